/*
 * Checks StringTokens, which splits a text at any byte of a delimiter set. Runs of delimiters and
 * delimiters at either end give no empty tokens. A backslash before a delimiter keeps that
 * delimiter inside the token and is itself dropped. A backslash before any other byte, or at the
 * end, stays. The table cases run as a parameterized suite named after each case, and a second
 * test builds long texts and many tokens to check the capacity the token storage reaches.
 */
#include "core/StringTokens.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> tokens(const StringTokens &t) {
	std::vector<std::string> ret;
	for (int i = 0; i < t.size(); i++) ret.push_back(t[i]);
	return ret;
}

struct TokensCase {
	const char *name;
	const char *text;
	const char *delimiters;
	std::vector<std::string> expected;
};

const TokensCase kTokensCases[] = {
	{"runs_of_delimiters", "ab,,c", ",", {"ab", "c"}},
	{"leading_and_trailing", ",,a,b,,", ",", {"a", "b"}},
	{"only_delimiters", ",,,", ",", {}},
	{"empty", "", ",", {}},
	{"no_delimiter", "abc", ",", {"abc"}},
	{"escaped_delimiter", "a,b\\,c", ",", {"a", "b,c"}},
	{"escaped_delimiter_opens_token", "\\,a", ",", {",a"}},
	{"backslash_before_other_byte", "a\\b,c", ",", {"a\\b", "c"}},
	{"trailing_backslash", "a,b\\", ",", {"a", "b\\"}},
	{"several_delimiters", "a b\tc \t d", " \t", {"a", "b", "c", "d"}},
	{"no_delimiters_given", "a b", "", {"a b"}},
};

void PrintTo(const TokensCase &c, std::ostream *os) {
	*os << c.name;
}

class StringTokensSplit : public testing::TestWithParam<TokensCase> {};

TEST_P(StringTokensSplit, Tokens) {
	const TokensCase &c = GetParam();
	StringTokens t(c.text, c.delimiters);
	EXPECT_EQ(tokens(t), c.expected);
}

INSTANTIATE_TEST_SUITE_P(StringTokens, StringTokensSplit, testing::ValuesIn(kTokensCases),
	[](const testing::TestParamInfo<TokensCase> &i) { return std::string(i.param.name); });

// Texts at and past the inline buffer, and token counts past the inline offsets; the sanitizer
// build catches a write past either inline area.
TEST(StringTokens, LongTextsAndManyTokens) {
	struct Case {
		const char *name;
		int tokens;
		int token_size;
		int capacity;
	};
	// The expected capacities follow 256, 514, 1030, 2062, each step twice the previous plus 2. So
	// 300 tokens need one step and 1100 need three.
	const Case cases[] = {
		{"text_of_255_bytes", 1, 255, 256},
		{"text_of_256_bytes", 1, 256, 256},
		{"256_tokens_fit", 256, 1, 256},
		{"300_tokens_grow_once", 300, 1, 514},
		{"1100_tokens_grow_thrice", 1100, 1, 2062},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		std::string text;
		std::vector<std::string> expected;
		for (int i = 0; i < c.tokens; i++) {
			std::string token(c.token_size, (char)('a' + i % 26));
			expected.push_back(token);
			text += token;
			if (i + 1 < c.tokens) text += ',';
		}
		StringTokens t(text.c_str(), ",");
		EXPECT_EQ(tokens(t), expected);
		EXPECT_EQ(t.getCapacity(), c.capacity);
	}
}

} // namespace
