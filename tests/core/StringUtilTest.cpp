/*
 * Checks String's byte-level helpers: trimming, replacing a byte or a text, substrings padded with
 * spaces, and escaping with its inverse. A null argument to replace gives an empty result.
 * Substrings are taken from both a C string and a String and must agree; the String form is
 * bounded by its stored length, so embedded NULs survive. Positions far past either end must not
 * overflow.
 */
#include "core/String.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

std::string text(const String &s) {
	return std::string(s.get(), (size_t)s.size());
}

// -- Trimming

TEST(StringUtil, Trim) {
	struct Case {
		const char *text;
		const char *chars;
		const char *expected;
	};
	// With no chars given only spaces are trimmed, so tabs stay; otherwise any byte in chars is
	// trimmed from both ends, as xxaxy with xy gives a.
	const Case cases[] = {
		{"  ab ", nullptr, "ab"},
		{"\tab\t", nullptr, "\tab\t"},
		{"a b", nullptr, "a b"},
		{"xxaxy", "xy", "a"},
		{"xyyx", "xy", ""},
		{"   ", nullptr, ""},
		{"", nullptr, ""},
		{"\"name\"", "\"", "name"},
		{"a", "xy", "a"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.text);
		EXPECT_EQ(text(String::trim(c.text, c.chars)), c.expected);
	}
}

// -- Replacing

TEST(StringUtil, ReplaceByte) {
	EXPECT_EQ(text(String::replace("a\\b\\c", '\\', '/')), "a/b/c");
	EXPECT_EQ(text(String::replace("abc", 'x', 'y')), "abc");
	EXPECT_EQ(text(String::replace(nullptr, 'a', 'b')), "");
}

TEST(StringUtil, ReplaceText) {
	struct Case {
		const char *text, *from, *to, *expected;
	};
	// Matches are replaced left to right without overlap, and the output is not searched again. So
	// aaa with aa gives b then the left-over a, and abab with b to bb does not loop. An empty from
	// leaves the text as it is.
	const Case cases[] = {
		{"aaa", "aa", "b", "ba"},
		{"abcabc", "bc", "XYZ", "aXYZaXYZ"},
		{"abc", "abc", "", ""},
		{"abab", "b", "bb", "abbabb"},
		{"abc", "x", "y", "abc"},
		{"abc", "", "y", "abc"},
		{"", "a", "b", ""},
		{nullptr, "a", "b", ""},
		{"abc", nullptr, "b", ""},
		{"abc", "a", nullptr, ""},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(std::string(c.text ? c.text : "(null)") + " " + (c.from ? c.from : "(null)"));
		EXPECT_EQ(text(String::replace(c.text, c.from, c.to)), c.expected);
	}
}

TEST(StringUtil, ReplaceGrowsPastInlineBuffer) {
	// 200 one-byte matches become 400 bytes, so the result must grow beyond the inline buffer.
	std::string source(200, 'a'), expected;
	for (int i = 0; i < 200; i++) expected += "bc";
	EXPECT_EQ(text(String::replace(source.c_str(), "a", "bc")), expected);
}

// -- Substrings

struct SubstrCase {
	const char *name;
	const char *text;
	int pos;
	int count;
	const char *expected;
};

// A count of -1 runs to the end and any other negative count gives nothing. Each position outside
// the text gives a space, so pos -1 count 5 on abc pads one space on each side.
const SubstrCase kSubstrCases[] = {
	{"padded_both_sides", "abc", -1, 5, " abc "},
	{"to_the_end", "abc", 1, -1, "bc"},
	{"past_the_end", "abc", 5, -1, ""},
	{"at_the_end", "abc", 3, -1, ""},
	{"negative_to_the_end", "abc", -2, -1, "  abc"},
	{"inside", "abcdef", 2, 3, "cde"},
	{"beyond_gives_blanks", "abc", 4, 2, "  "},
	{"zero_count", "abc", 1, 0, ""},
	{"negative_count", "abc", 1, -5, ""},
	{"empty_text", "", -1, 2, "  "},
};

void PrintTo(const SubstrCase &c, std::ostream *os) {
	*os << c.name;
}

class StringSubstr : public testing::TestWithParam<SubstrCase> {};

TEST_P(StringSubstr, CStringAndStringAgree) {
	const SubstrCase &c = GetParam();
	EXPECT_EQ(text(String::substr(c.text, c.pos, c.count)), c.expected);
	EXPECT_EQ(text(String::substr(String(c.text), c.pos, c.count)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(StringUtil, StringSubstr, testing::ValuesIn(kSubstrCases),
	[](const testing::TestParamInfo<SubstrCase> &i) { return std::string(i.param.name); });

TEST(StringUtil, SubstrOfStringUsesItsLength) {
	// a String may hold a NUL; its length field, not strlen, bounds the bytes
	String s;
	s.assign("ab\0cd", 5);
	EXPECT_EQ(text(String::substr(s, 1, 4)), std::string("b\0cd", 4));
}

TEST(StringUtil, SubstrFromFarLeftHasNoOverflow) {
	// length - pos does not fit an int; the result is only blanks however far it reaches
	InlineString s = String::substr("abc", INT_MIN, 3);
	EXPECT_EQ(text(s), "   ");
	EXPECT_EQ(text(String::substr("abc", INT_MAX, 2)), "  ");
}

// -- Escaping

TEST(StringUtil, Escape) {
	EXPECT_EQ(text(String::escape("a\tb\nc\rd\"e\\f")), "a\\tb\\nc\\rd\\\"e\\\\f");
	EXPECT_EQ(text(String::escape("\x01 plain")), "\x01 plain");
}

TEST(StringUtil, Unescape) {
	struct Case {
		const char *name;
		const char *text;
		std::string expected;
	};
	// Octal escapes need exactly three octal digits: \0123 takes 012, a newline, and leaves 3,
	// while \07 and \089 stay as written. Unknown escapes keep their backslash, and scanning goes
	// on after them.
	const Case cases[] = {
		{"controls", "\\t\\n\\r", "\t\n\r"},
		{"quote_and_backslash", "\\\"\\\\", "\"\\"},
		{"octal_63", "\\077", "?"},
		{"octal_zero", "a\\000b", std::string("a\0b", 3)},
		{"octal_then_digit", "\\0123", "\n3"},
		{"not_octal_digits", "\\089", "\\089"},
		{"one_octal_digit", "\\07", "\\07"},
		{"unknown_escape", "\\q", "\\q"},
		{"unknown_escape_then_more", "\\qx\\t", "\\qx\t"},
		{"trailing_backslash", "ab\\", "ab\\"},
		{"plain", "plain text", "plain text"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		EXPECT_EQ(text(String::unescape(c.text)), c.expected);
	}
}

TEST(StringUtil, UnescapeUndoesEscape) {
	std::string all;
	// All printable ASCII plus controls and backslash sequences that look like escapes. Escape
	// must double each backslash for unescape to bring them back unchanged.
	for (int c = 0x20; c < 0x7F; c++) all += (char)c;
	all += "\t\n\r\"\\\\\"\\0\\077";
	const char *texts[] = {all.c_str(), "", "\\", "\\\\\\", "\"quoted\"", "C:\\dir\\file"};
	for (const char *t : texts) {
		SCOPED_TRACE(t);
		InlineString escaped = String::escape(t);
		EXPECT_EQ(text(String::unescape(escaped.get())), t);
	}
}

} // namespace
