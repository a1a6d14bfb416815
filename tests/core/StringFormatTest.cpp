/*
 * Tests String's printf-style formatter and sscanf-style scanner with tables of formats and
 * expected results. The formatted helper reaches String::vformat through a va_list, and text turns
 * a String into std::string by its size. The format rows record where the formatter departs from
 * the C library: l, ll and L with integers take 64-bit arguments, L with floats takes a double,
 * and an unknown conversion such as %q or %hd ends the output there. The scan tests preset their
 * slots with -99, so the comparisons show which arguments were stored and the count how many
 * conversions were counted.
 */
#include "core/String.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace {

// Formats through the va_list entry, bypassing the compiler's printf checks, so the tables can
// hold formats that the C library's grammar would reject.
InlineString formatted(const char *format, ...) {
	va_list args;
	va_start(args, format);
	InlineString ret = String::vformat(format, args);
	va_end(args);
	return ret;
}

std::string text(const String &s) {
	return std::string(s.get(), (size_t)s.size());
}

// -- Formatting

struct FormatCase {
	const char *name;
	InlineString (*make)();
	const char *expected;
};

const FormatCase kFormatCases[] = {
	{"int", [] { return formatted("%d items", 3); }, "3 items"},
	{"int_min", [] { return formatted("%d", INT32_MIN); }, "-2147483648"},
	{"width_precision", [] { return formatted("%5.2f", 3.14159); }, " 3.14"},
	{"exponent", [] { return formatted("%e|%G", 1234.5, 0.00001); }, "1.234500e+03|1E-05"},
	{"long_double_flag_is_double", [] { return formatted("%Lf", 1.5); }, "1.500000"},
	{"hex", [] { return formatted("%x %X %#o", 255, 255, 8); }, "ff FF 010"},
	{"int64_l", [] { return formatted("%ld", (int64_t)1 << 40); }, "1099511627776"},
	{"int64_ll", [] { return formatted("%lld", INT64_MIN); }, "-9223372036854775808"},
	{"int64_L", [] { return formatted("%Lx", (int64_t)0xfedcba9876543210ll); }, "fedcba9876543210"},
	{"int64_then_int", [] { return formatted("%lu %d", (int64_t)5000000000ll, 7); }, "5000000000 7"},
	{"unsigned_32", [] { return formatted("%u", -1); }, "4294967295"},
	{"chars", [] { return formatted("%c%c%3c", 'o', 'k', '!'); }, "ok  !"},
	{"string", [] { return formatted("[%s]", "abc"); }, "[abc]"},
	{"null_string", [] { return formatted("[%s]", static_cast<const char *>(nullptr)); }, "[]"},
	{"string_width", [] { return formatted("%-4s|%4s", "ab", "cd"); }, "ab  |  cd"},
	{"string_precision", [] { return formatted("%.2s", "abcdef"); }, "ab"},
	{"percent", [] { return formatted("100%%"); }, "100%"},
	{"unknown_conversion_ends", [] { return formatted("a%qb%d", 1); }, "a"},
	{"short_modifier_ends", [] { return formatted("a%hd", 1); }, "a"},
	{"lone_percent_at_end", [] { return formatted("abc%"); }, "abc"},
	{"flags_at_end", [] { return formatted("abc%-05"); }, "abc"},
	{"no_conversion", [] { return formatted("plain text"); }, "plain text"},
};

void PrintTo(const FormatCase &c, std::ostream *os) {
	*os << c.name;
}

class StringFormat : public testing::TestWithParam<FormatCase> {};

TEST_P(StringFormat, GivesText) {
	const FormatCase &c = GetParam();
	EXPECT_EQ(text(c.make()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(String, StringFormat, testing::ValuesIn(kFormatCases),
	[](const testing::TestParamInfo<FormatCase> &i) { return std::string(i.param.name); });

TEST(StringFormat, PointerMatchesCLibrary) {
	int value = 0;
	char expected[64];
	// Addresses differ between runs, so the expected text is made by snprintf at run time.
	snprintf(expected, sizeof(expected), "%p", static_cast<void *>(&value));
	EXPECT_EQ(text(String::format("%p", static_cast<void *>(&value))), expected);
}

TEST(StringFormat, PlainStringIsAppendedWhole) {
	const std::string long_text(5000, 'q');
	InlineString s = String::format("<%s>", long_text.c_str());
	EXPECT_EQ(text(s), "<" + long_text + ">");
}

TEST(StringFormat, LongConversionIsCutToItsBuffer) {
	// The padded conversion is cut to 1023 characters before | is appended, giving 1024, with 1 at
	// index 0 and a space at 1022.
	InlineString wide = formatted("%-2000d|", 1);
	EXPECT_EQ(wide.size(), 1024);
	EXPECT_EQ(wide[0], '1');
	EXPECT_EQ(wide[1022], ' ');
	EXPECT_EQ(wide[1023], '|');

	const std::string long_text(3000, 's');
	// A width sends %s through the same limit, unlike the plain %s above, which is appended whole.
	InlineString padded = formatted("%-5s|", long_text.c_str());
	EXPECT_EQ(padded.size(), 1024);
}

TEST(StringFormat, PrintfReplacesText) {
	String s("old text");
	s.printf("%d-%s", 5, "new");
	EXPECT_EQ(text(s), "5-new");
}

// -- Scanning

struct ScanIntCase {
	const char *text;
	const char *format;
	int count;
	int32_t values[3]; // slots not stored keep -99
};

// Unlike the C library, a %d with no digits stores 0 and still counts, as 1//3 and abc show; a
// blank in the format needs a blank in the text, so a5 fails with "a %d"; %x takes no 0x prefix
// and stops after the 0.
const ScanIntCase kScanIntCases[] = {
	{"7/8/9", "%d/%d/%d", 3, {7, 8, 9}},
	{"1//3", "%d/%d/%d", 3, {1, 0, 3}},
	{"12", "%d %d", 1, {12, -99, -99}},
	{"  42  -7", "%d %i", 2, {42, -7, -99}},
	{"b5", "a%d", 0, {-99, -99, -99}},
	{"a5", "a%d", 1, {5, -99, -99}},
	{"a 5", "a %d", 1, {5, -99, -99}},
	{"a5", "a %d", 0, {-99, -99, -99}},
	{"12345", "%2d%d", 2, {12, 345, -99}},
	{"7fffffff", "%x", 1, {2147483647, -99, -99}},
	{"ff 10", "%X %x", 2, {255, 16, -99}},
	{"0x1f", "%x", 1, {0, -99, -99}},
	{"abc", "%d", 1, {0, -99, -99}},
	{"12abc 4", "%d %d", 2, {12, 4, -99}},
	{"1\t2\r\n3", "%d %d %d", 3, {1, 2, 3}},
	{"5 6", "%d %q %d", 1, {5, -99, -99}},
	{"5%", "%d%%", 1, {5, -99, -99}},
	{"", "%d", 0, {-99, -99, -99}},
	{"   ", "%d", 0, {-99, -99, -99}},
};

TEST(StringScan, Integers) {
	for (const ScanIntCase &c : kScanIntCases) {
		SCOPED_TRACE(std::string(c.text) + " with " + c.format);
		int32_t v[3] = {-99, -99, -99};
		// Slots beyond the format's conversions stay at -99.
		EXPECT_EQ(String::sscanf(c.text, c.format, &v[0], &v[1], &v[2]), c.count);
		for (int i = 0; i < 3; i++) EXPECT_EQ(v[i], c.values[i]) << "slot " << i;
	}
}

struct ScanFloatCase {
	const char *text;
	const char *format;
	int count;
	float values[3];
};

// The blank after v in the format needs a blank in the text, so v1.5 gives 0; 1e39 is beyond float
// range and stores HUGE_VALF.
const ScanFloatCase kScanFloatCases[] = {
	{"v 1.5 2 -3", "v %f %f %f", 3, {1.5f, 2.0f, -3.0f}},
	{"v1.5 2 -3", "v %f %f %f", 0, {-99, -99, -99}},
	{"vt 0.25 0.75", "vt %f %f %f", 2, {0.25f, 0.75f, -99}},
	{"1e2,-2.5e-1", "%g,%e", 2, {100.0f, -0.25f, -99}},
	{"1e39", "%f", 1, {HUGE_VALF, -99, -99}},
};

TEST(StringScan, Floats) {
	for (const ScanFloatCase &c : kScanFloatCases) {
		SCOPED_TRACE(std::string(c.text) + " with " + c.format);
		float v[3] = {-99, -99, -99};
		EXPECT_EQ(String::sscanf(c.text, c.format, &v[0], &v[1], &v[2]), c.count);
		for (int i = 0; i < 3; i++) EXPECT_EQ(v[i], c.values[i]) << "slot " << i;
	}
}

TEST(StringScan, LongForms) {
	struct Case {
		const char *text;
		const char *format;
		int64_t value;
	};
	// %ld reads an int32 and widens it; %lx reads the whole 64-bit value
	const Case cases[] = {
		{"-5", "%ld", -5},
		{"3000000000", "%ld", -1294967296},
		{"ffffffffff", "%lx", 0xffffffffffll},
		{"ffffffffffffffff", "%Lx", -1},
	};
	// 3000000000 is above INT32_MAX, so %ld keeps 3000000000 - 4294967296 = -1294967296.
	for (const Case &c : cases) {
		SCOPED_TRACE(std::string(c.text) + " with " + c.format);
		int64_t value = 99;
		EXPECT_EQ(String::sscanf(c.text, c.format, &value), 1);
		EXPECT_EQ(value, c.value);
	}
	double d = 0;
	// %lf stores a double equal to what String::atod gives for the same text.
	EXPECT_EQ(String::sscanf("0.1", "%lf", &d), 1);
	EXPECT_EQ(d, String::atod("0.1"));
}

TEST(StringScan, StringsAndChars) {
	char buffer[8] = "#######";
	// %s takes the buffer and then its size as an int; the width 2 stops after ab.
	EXPECT_EQ(String::sscanf("abc", "%2s", buffer, (int)sizeof(buffer)), 1);
	EXPECT_STREQ(buffer, "ab");

	char first[8], second[8];
	// Blanks before the literal usemtl are skipped, and the double blank after it is absorbed by
	// the one in the format.
	EXPECT_EQ(String::sscanf("  usemtl  red/x", "usemtl %s", first, (int)sizeof(first)), 1);
	EXPECT_STREQ(first, "red/x");
	// The first %s ends before the = that follows it in the format, while the last %s takes the ;
	// as well.
	EXPECT_EQ(String::sscanf("key=value;", "%s=%s", first, (int)sizeof(first), second, (int)sizeof(second)), 2);
	EXPECT_STREQ(first, "key");
	EXPECT_STREQ(second, "value;");

	char c = 0, d = 0;
	EXPECT_EQ(String::sscanf("x", "%c", &c), 1);
	EXPECT_EQ(c, 'x');
	// %c skips leading blanks, unlike the C library's %c.
	EXPECT_EQ(String::sscanf("  pq", "%c%c", &c, &d), 2);
	EXPECT_EQ(c, 'p');
	EXPECT_EQ(d, 'q');
}

TEST(StringScan, LongTokenIsCutToTheGivenBuffer) {
	// the token is consumed whole; only its start is stored
	char guard_before[4] = "ggg", buffer[4], guard_after[4] = "ggg";
	int value = 0;
	EXPECT_EQ(String::sscanf("abcdefghij 7", "%s %d", buffer, (int)sizeof(buffer), &value), 2);
	EXPECT_STREQ(buffer, "abc");
	EXPECT_EQ(value, 7);
	EXPECT_STREQ(guard_before, "ggg");
	EXPECT_STREQ(guard_after, "ggg");

	char untouched = 'u';
	// With size 0 nothing is stored, but the conversion still counts.
	EXPECT_EQ(String::sscanf("abc", "%s", &untouched, 0), 1);
	EXPECT_EQ(untouched, 'u');
}

TEST(StringScan, MemberScansItsOwnText) {
	String line("f 1/2/3 4/5/6");
	int32_t v[6] = {};
	EXPECT_EQ(line.scanf("f %d/%d/%d %d/%d/%d", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]), 6);
	for (int i = 0; i < 6; i++) EXPECT_EQ(v[i], i + 1);
	int32_t n = -1;
	// A null text gives 0 and stores nothing.
	EXPECT_EQ(String::sscanf(nullptr, "%d", &n), 0);
	EXPECT_EQ(n, -1);
}

} // namespace
