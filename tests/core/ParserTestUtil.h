// Runs of the preprocessor for the Parser tests: the result, what went to standard error, and the
// line of every position of the result.
#pragma once

#include "core/Parser.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

struct Preprocessed {
	bool ok = false;
	std::string out;
	std::string err;
	std::vector<int> lines; // get_line of each position of out
};

// The result of a preprocessor entry (preprocessor or load), taken over and freed.
inline Preprocessed preprocessed(Parser &parser, const std::function<char *()> &run) {
	Preprocessed p;
	testing::internal::CaptureStderr();
	std::unique_ptr<char[]> result(run());
	p.err = testing::internal::GetCapturedStderr();
	p.ok = result != nullptr;
	if (p.ok) {
		p.out = result.get();
		for (size_t i = 0; i < p.out.size(); i++) p.lines.push_back(parser.get_line((int)i));
	}
	return p;
}

inline Preprocessed preprocess(Parser &parser, const std::string &text, const char *name = "in.c", int includesOnly = 0) {
	return preprocessed(parser, [&] { return parser.preprocessor(text.c_str(), name, includesOnly); });
}

// What a call throws, or "" when it returns.
inline std::string thrown(const std::function<void()> &call) {
	try {
		call();
	} catch (const char *message) {
		return message;
	}
	return "";
}
