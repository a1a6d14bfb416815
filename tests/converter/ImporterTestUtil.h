// Helpers for the tests of the binary and PLY importers: a load with its messages caught, and the
// checks these tests share.
#pragma once

#include "mesh/Mesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

struct Loaded {
	int ret;
	std::string errors; // everything written to standard error
};

// Loads the named file with a fresh Importer.
template <class Importer>
Loaded loadWith(Mesh &mesh, const std::string &path) {
	testing::internal::CaptureStderr();
	Importer importer;
	int ret = importer.load(mesh, path.c_str());
	return {ret, testing::internal::GetCapturedStderr()};
}

// The message with the file's path in place of its one %s.
inline std::string withPath(const char *message, const std::string &path) {
	std::string s = message;
	size_t at = s.find("%s");
	return at == std::string::npos ? s : s.replace(at, 2, path);
}

inline void expectValidMesh(const Mesh &mesh) {
	InlineString reason;
	EXPECT_EQ(mesh.check(reason), 1) << reason.get();
}

inline int lines(const std::string &s) {
	return (int)std::count(s.begin(), s.end(), '\n');
}

} // namespace
