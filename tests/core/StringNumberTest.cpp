#include "core/String.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

std::string text(const String &s) {
	return std::string(s.get(), (size_t)s.size());
}

std::string cFormat(const char *format, double value) {
	char buffer[512];
	snprintf(buffer, sizeof(buffer), format, value);
	return buffer;
}

// -- Character classes

TEST(StringNumber, CharacterClasses) {
	struct Case {
		int c;
		int space, digit, lower, upper, alpha;
	};
	const Case cases[] = {
		{' ', 1, 0, 0, 0, 0}, {'\t', 1, 0, 0, 0, 0}, {'\n', 0, 0, 0, 0, 0}, {'\r', 0, 0, 0, 0, 0},
		{'0', 0, 1, 0, 0, 0}, {'9', 0, 1, 0, 0, 0}, {'a', 0, 0, 1, 0, 1}, {'z', 0, 0, 1, 0, 1},
		{'A', 0, 0, 0, 1, 1}, {'Z', 0, 0, 0, 1, 1}, {'@', 0, 0, 0, 0, 0}, {0xC3, 0, 0, 0, 0, 0},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.c);
		EXPECT_EQ(String::isSpace(c.c), c.space);
		EXPECT_EQ(String::isDigit(c.c), c.digit);
		EXPECT_EQ(String::isLower(c.c), c.lower);
		EXPECT_EQ(String::isUpper(c.c), c.upper);
		EXPECT_EQ(String::isAlpha(c.c), c.alpha);
	}
}

// -- Integer parsing

struct IntegerCase {
	const char *text;
	int32_t as_int;
	int64_t as_long;
};

const IntegerCase kIntegerCases[] = {
	{"  -42x", -42, -42},
	{"\t+7", 7, 7},
	{"- 7", 0, 0},
	{"012", 12, 12},
	{"0x1F", 31, 31},
	{"0XfF", 255, 255},
	{"-0x10", -16, -16},
	{"0b101", 5, 5},
	{"0B102", 2, 2},
	{"0o17", 15, 15},
	{"0o8", 0, 0},
	{"0x", 0, 0},
	{"0", 0, 0},
	{"", 0, 0},
	{"abc", 0, 0},
	{"12 34", 12, 12},
	{"2147483647", 2147483647, 2147483647},
	{"2147483648", INT32_MIN, 2147483648ll},
	{"-2147483648", INT32_MIN, -2147483648ll},
	{"4294967297", 1, 4294967297ll},
	{"0xffffffff", -1, 0xffffffffll},
	{"9223372036854775807", -1, INT64_MAX},
	{"9223372036854775808", 0, INT64_MIN},
	{"-9223372036854775808", 0, INT64_MIN},
	{"0xffffffffffffffff", -1, -1},
	{"18446744073709551617", 1, 1},
};

TEST(StringNumber, ParsesIntegersWrapping) {
	for (const IntegerCase &c : kIntegerCases) {
		SCOPED_TRACE(c.text);
		EXPECT_EQ(String::atoi(c.text), c.as_int);
		EXPECT_EQ(String::atol(c.text), c.as_long);
	}
}

TEST(StringNumber, LongDigitRunsKeepWrapping) {
	const std::string ones = "0x" + std::string(100, 'f');
	EXPECT_EQ(String::atoi(ones.c_str()), -1);
	EXPECT_EQ(String::atol(ones.c_str()), -1);
	const std::string tens = "-1" + std::string(64, '0');
	EXPECT_EQ(String::atoi(tens.c_str()), 0);
	EXPECT_EQ(String::atol(tens.c_str()), 0);
}

// -- Floating-point parsing

// Mantissas whose digits alone pass the range of double, with an exponent that brings the value
// back: the value is the finite one, as close as the ordinary sums come.
std::vector<std::string> longMantissas() {
	std::string digits;
	for (int i = 0; i < 40; i++) digits += "1234567890";
	return {
		digits + "e-400",
		"1" + std::string(399, '0') + "e-400",
		"-" + std::string(400, '9') + "e-390",
		"1" + std::string(350, '0') + ".5e-340",
		"0." + std::string(399, '0') + "1e400",
		"0." + std::string(330, '0') + digits + "e335",
	};
}

struct DoubleCase {
	const char *text;
	double value;
	int whole; // isNumber: atod reads the whole text
};

const DoubleCase kDoubleCases[] = {
	{"1.5e3", 1500.0, 1},
	{"-.5", -0.5, 1},
	{"5.", 5.0, 1},
	{"1e", 1.0, 1},
	{"1e+", 1.0, 1},
	{"2E-2", 0.02, 1},
	{"  +7.25", 7.25, 1},
	{"1.5x", 1.5, 0},
	{"abc", 0.0, 0},
	{"", 0.0, 0},
	{"e5", 0.0, 0},
	{".e5", 0.0, 0},
	{"0e400", 0.0, 1},
	{"1e400", HUGE_VAL, 1},
	{"-1e400", -HUGE_VAL, 1},
	{"1e-400", 0.0, 1},
	{"inf", 0.0, 0},
	{"nan", 0.0, 0},
	{"0x10", 0.0, 0},
	{"1 2", 1.0, 0},
	// no blanks between the 'e' and its exponent
	{"1e 5", 1.0, 0},
	{"1e\t-5", 1.0, 0},
	{"2.5E +3", 2.5, 0},
	{"9007199254740993", 9007199254740992.0, 1},
	// a sign or a point alone is no number; a decimal comma ends it; blanks only lead
	{"-", 0.0, 0},
	{"+", 0.0, 0},
	{".", 0.0, 0},
	{"-.", 0.0, 0},
	{"+.5", 0.5, 1},
	{"0,01", 0.0, 0},
	{"1.5m", 1.5, 0},
	{" \t", 0.0, 0},
	{"2 ", 2.0, 0},
	{"2\n", 2.0, 0},
	{"--2", 0.0, 0},
};

TEST(StringNumber, ParsesDoubles) {
	for (const DoubleCase &c : kDoubleCases) {
		SCOPED_TRACE(c.text);
		EXPECT_EQ(String::atod(c.text), c.value);
		EXPECT_EQ(String::isNumber(c.text), c.whole);
	}
	EXPECT_TRUE(std::signbit(String::atod("-0")));
	EXPECT_TRUE(std::signbit(String::atod("-0e400")));
	for (const std::string &s : longMantissas()) EXPECT_EQ(String::isNumber(s.c_str()), 1) << s;
}

TEST(StringNumber, LongMantissasKeepTheirFiniteValue) {
	for (const std::string &s : longMantissas()) {
		SCOPED_TRACE(s);
		const double expected = strtod(s.c_str(), nullptr);
		const double value = String::atod(s.c_str());
		ASSERT_TRUE(std::isfinite(expected));
		EXPECT_NEAR(value, expected, std::fabs(expected) * 1e-14);
		EXPECT_NEAR(String::atof(s.c_str()), (float)expected, std::fabs((float)expected) * 1e-6f);
	}
	// without an exponent to bring them back they stay out of range
	EXPECT_EQ(String::atod(std::string(400, '9').c_str()), HUGE_VAL);
	EXPECT_EQ(String::atod(("0." + std::string(400, '0') + "1").c_str()), 0.0);
}

TEST(StringNumber, ParsesFloats) {
	EXPECT_EQ(String::atof("0.1"), 0.1f);
	EXPECT_EQ(String::atof("-2.5"), -2.5f);
	EXPECT_EQ(String::atof("3.4028235e38"), FLT_MAX);
	EXPECT_EQ(String::atof("1e39"), HUGE_VALF);
	EXPECT_EQ(String::atof("-1e39"), -HUGE_VALF);
	EXPECT_EQ(String::atof("1e-50"), 0.0f);
}

// Random decimal text: up to 17 digits with or without a point, optionally with an exponent
// that keeps the value in the normal range.
std::string randomDecimal(std::mt19937_64 &rng, bool integer) {
	std::string s;
	if (rng() & 1) s += '-';
	const int digits = 1 + (int)(rng() % (integer ? 15 : 17));
	const int point = integer ? digits : (int)(rng() % (size_t)(digits + 1));
	for (int i = 0; i < digits; i++) {
		if (i == point) s += '.';
		s += (char)('0' + rng() % 10);
	}
	if (integer) {
		if (rng() & 1) s += "e" + std::to_string(rng() % 23);
	} else if (rng() & 1) {
		s += "e" + std::to_string((int)(rng() % 560) - 280);
	}
	return s;
}

TEST(StringNumber, IntegersParseExactlyAsCLibrary) {
	// integer mantissas below 2^53 times exact powers of ten round once, as strtod does
	std::mt19937_64 rng(7);
	for (int i = 0; i < 100000; i++) {
		const std::string s = randomDecimal(rng, true);
		ASSERT_EQ(String::atod(s.c_str()), strtod(s.c_str(), nullptr)) << s;
	}
}

TEST(StringNumber, DecimalsParseCloseToCLibrary) {
	// fractions and negative powers of ten add a few roundings: a few units in the last place
	std::mt19937_64 rng(11);
	for (int i = 0; i < 100000; i++) {
		const std::string s = randomDecimal(rng, false);
		const double expected = strtod(s.c_str(), nullptr);
		const double value = String::atod(s.c_str());
		ASSERT_LE(std::fabs(value - expected), std::fabs(expected) * 1e-15) << s;
	}
}

uint32_t floatBits(float value) {
	uint32_t bits;
	memcpy(&bits, &value, 4);
	return bits;
}

// The bounded atof gives the bits atof gives for a copy of the text up to end.
void expectBoundedLikeAtof(const std::string &text, size_t end) {
	const std::string copy = text.substr(0, end);
	const float expected = String::atof(copy.c_str());
	const float bounded = String::atof(text.c_str(), text.c_str() + end);
	ASSERT_EQ(floatBits(expected), floatBits(bounded)) << "\"" << text << "\" up to " << end;
}

TEST(StringNumber, BoundedFloatsReadLikeAtofBitForBit) {
	std::vector<std::string> tricky = {"", "-", "+", ".", "-.", "5.", ".5", "-0", "-0.0e5", "+7", "- 7", "  \t-3.25", "1e",
		"1e-", "1e+", "1e 5", "1e\t-5", "2E-2", "1.5e3x", "0x1F", "--1", "+-1", "1..5", "1.5.5", "1e5e5",
		"3.4028235e38", "3.4028236e38", "3.40282357e38", "1e39", "-1e39", "1e-46", "1.4e-45", "7e-46",
		"123456789012345678901234567890", "999999999999999", "9999999999999999", "99999999999999999999",
		"9007199254740993", "0.000000000000000000000000000000000000012345678901234567890",
		"0.1234567890123456789012345678901234567890123456789", "1e400", "0e400", "-0e400",
		"1000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
		"0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
		"0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
		"0000000000000000000000000000000000000000000000000000000000000000000000000000000000000e-400"};
	// a NUL ends the text wherever end lies
	tricky.push_back(std::string("12\0" "34", 5));
	tricky.push_back(std::string("1.5\0" "e3", 6));
	for (const std::string &text : longMantissas()) tricky.push_back(text);
	for (const std::string &text : tricky) {
		for (size_t end = 0; end <= text.size(); end++) expectBoundedLikeAtof(text, end);
	}
	// Formatted values as files hold them, and random text from the characters numbers use.
	std::mt19937_64 rng(17);
	const char *formats[] = {"%.6f", "%.9g", "%g", "%.17e", "%.3f", "%.12f"};
	for (int i = 0; i < 200000; i++) {
		double magnitude = std::ldexp((double)(rng() >> 11) / 9007199254740992.0, (int)(rng() % 120) - 60);
		const std::string text = cFormat(formats[i % 6], (rng() & 1) ? -magnitude : magnitude);
		expectBoundedLikeAtof(text, text.size());
	}
	const char alphabet[] = "0123456789012345678901234567890123456789..eE--++ \tx";
	for (int i = 0; i < 200000; i++) {
		std::string text;
		const int length = (int)(rng() % 30);
		for (int k = 0; k < length; k++) text += alphabet[rng() % (sizeof(alphabet) - 1)];
		expectBoundedLikeAtof(text, text.size());
		expectBoundedLikeAtof(text, (size_t)(rng() % (text.size() + 1)));
	}
}

// atofPlain takes a plain number (length its length) or leaves the text to atof (length 0).
struct PlainCase {
	const char *text;
	size_t length;
};

const PlainCase kPlainCases[] = {
	{"0", 1},
	{"-0", 2},
	{"+7", 2},
	{"5.", 2},
	{".5", 2},
	{"-.5", 3},
	{"0.141443 0.053222", 8},
	{"-12.5/3", 5},
	// atof stops where these stop
	{"1.5.5", 3},
	{"2,5", 1},
	{"0x10", 1},
	{"1.5x", 3},
	{"999999999999999", 15},
	{"0000000000000000000001.25", 25},
	{"0.12345678901234567890123456789012", 34},
	// more digits than the first loops of atof sum, an exponent, or no number
	{"9999999999999999", 0},
	{"0.123456789012345678901234567890123", 0},
	{"1e5", 0},
	{"1E5", 0},
	{"-2.5e-3", 0},
	{"1e", 0},
	{"1.e", 0},
	{"", 0},
	{"-", 0},
	{"+", 0},
	{".", 0},
	{"-.", 0},
	{".e1", 0},
	{" 1", 0},
	{"\t1", 0},
	{"--1", 0},
	{"inf", 0},
	{"nan", 0},
};

// Where atofPlain takes text, it gives the bits atof gives, and stops where atof stops: what
// follows would not go on with the number.
void expectPlainLikeAtof(const std::string &text, size_t &taken) {
	float value = 7.0f;
	const char *end = String::atofPlain(text.c_str(), value);
	if (end == nullptr) {
		ASSERT_EQ(value, 7.0f) << "\"" << text << "\"";
		return;
	}
	taken++;
	const std::string number = text.substr(0, (size_t)(end - text.c_str()));
	ASSERT_EQ(floatBits(value), floatBits(String::atof(text.c_str()))) << "\"" << text << "\"";
	ASSERT_EQ(String::isNumber(number.c_str()), 1) << "\"" << text << "\"";
	if (*end != 0) {
		ASSERT_EQ(String::isNumber((number + *end).c_str()), 0) << "\"" << text << "\"";
	}
}

TEST(StringNumber, PlainFloatsReadLikeAtofBitForBit) {
	for (const PlainCase &c : kPlainCases) {
		SCOPED_TRACE(c.text);
		float value = 7.0f;
		const char *end = String::atofPlain(c.text, value);
		EXPECT_EQ(end == nullptr ? 0 : (size_t)(end - c.text), c.length);
		size_t taken = 0;
		expectPlainLikeAtof(c.text, taken);
	}
	// Random numbers in every spelling: signs, leading zeros, long mantissas on either side of the
	// point, exponents, and what may follow a number in a file.
	std::mt19937_64 rng(23);
	auto digits = [&rng](int most) {
		std::string s;
		const int n = (int)(rng() % (size_t)(most + 1));
		for (int i = 0; i < n; i++) s += (char)('0' + rng() % 10);
		return s;
	};
	const char *signs[] = {"", "", "-", "+"};
	const char *follows[] = {"", " ", "/", "\n", "x", ",5", ".5", "e", "e-7"};
	size_t taken = 0;
	const int count = 300000;
	for (int i = 0; i < count; i++) {
		std::string text = signs[rng() % 4];
		if (rng() % 4 == 0) text += std::string(rng() % 25, '0');
		text += digits(rng() % 3 == 0 ? 20 : 6);
		if (rng() % 4 != 0) text += "." + digits(rng() % 3 == 0 ? 40 : 8);
		if (rng() % 5 == 0) text += std::string(rng() % 2 ? "e" : "E") + signs[rng() % 4] + digits(3);
		text += follows[rng() % 9];
		expectPlainLikeAtof(text, taken);
	}
	// most of them are plain
	EXPECT_GT(taken, (size_t)count / 3);
}

// Text in a padded buffer as a reader holds it: a NUL and 15 more readable bytes after it, here
// digits, which must not be taken for the number's.
struct PaddedText {
	std::vector<char> bytes;
	explicit PaddedText(const std::string &text) : bytes(text.begin(), text.end()) {
		bytes.push_back(0);
		bytes.insert(bytes.end(), 15, '7');
	}
	const char *get() const { return bytes.data(); }
};

// atofPadded takes the texts atofPlain takes, stops where it stops, and gives the bits that the
// general parse gives for the text up to there; readPaddedDecimal reads as readDecimal.
void expectPaddedLikePlain(const std::string &text) {
	const PaddedText padded(text);
	float value = 7.0f, plain = 7.0f;
	const char *end = String::atofPadded(padded.get(), value);
	const char *plain_end = String::atofPlain(text.c_str(), plain);
	ASSERT_EQ(end == nullptr, plain_end == nullptr) << "\"" << text << "\"";
	if (end == nullptr) {
		ASSERT_EQ(floatBits(value), floatBits(7.0f)) << "\"" << text << "\"";
	} else {
		ASSERT_EQ(end - padded.get(), plain_end - text.c_str()) << "\"" << text << "\"";
		ASSERT_EQ(floatBits(value), floatBits(String::atof(padded.get(), end))) << "\"" << text << "\"";
	}
	float read = 7.0f, read_plain = 7.0f;
	end = String::readPaddedDecimal(padded.get(), read);
	plain_end = String::readDecimal(text.c_str(), read_plain);
	ASSERT_EQ(end == nullptr ? -1 : end - padded.get(), plain_end == nullptr ? -1 : plain_end - text.c_str()) << "\"" << text << "\"";
	ASSERT_EQ(floatBits(read), floatBits(read_plain)) << "\"" << text << "\"";
}

TEST(StringNumber, PaddedFloatsReadLikeTheGeneralParse) {
	// Every length of integer and fraction up to past the words read at once (8 and 16 digits)
	// and past what atof sums exactly (15 integer digits, 32 fraction digits), with nines, leading
	// zeros and mixed digits, each sign, and what may follow a number (the bytes next to the
	// digits among them).
	auto spell = [](int length, int kind) {
		if (length == 0) return std::string();
		if (kind == 0) return std::string((size_t)length, '9');
		if (kind == 1) return std::string((size_t)length - 1, '0') + "7";
		std::string s;
		for (int i = 0; i < length; i++) s += (char)('1' + (i * 7) % 9);
		return s;
	};
	const int fractions[] = {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 31, 32, 33};
	const char *signs[] = {"", "-", "+"};
	const char *follows[] = {"", " 1", "\t", "\r\n", "\n", "e5", "E-2", ".5", "/2", ":2", "\xb5", "x", "--"};
	for (int whole = 0; whole <= 17; whole++) {
		for (int fraction : fractions) {
			for (int kind = 0; kind < 9; kind++) {
				const std::string number = spell(whole, kind % 3) + (fraction < 0 ? "" : "." + spell(fraction, kind / 3));
				for (const char *sign : signs) {
					for (const char *follow : follows) expectPaddedLikePlain(sign + number + follow);
				}
			}
		}
	}
	for (const char *text : {"", ".", "-", "+", "-.", "+.e1", "e5", " 1", "\t1", "--1", "1..5", "0x10", "inf"}) {
		expectPaddedLikePlain(text);
	}
	// Texts whose float the order of the sums decides: summed backwards, in two halves or with
	// fused multiply-adds, each rounds to a neighbouring float.
	for (const char *text : {"0.511631816625595", "0.914913147687912", "0.70128270983696", "1.518885552883148",
			 "3.694337725639343", "0.896940916776657"}) {
		for (const char *sign : signs) expectPaddedLikePlain(sign + std::string(text));
	}
	// Numbers as files hold them: 1 to 12 decimals, up to 8 integer digits.
	std::mt19937_64 rng(37);
	const char *ends[] = {"", " ", "\n", "\r\n", "\t"};
	for (int i = 0; i < 300000; i++) {
		std::string text = signs[rng() % 3];
		const int whole = (int)(rng() % 9), decimals = 1 + (int)(rng() % 12);
		for (int k = 0; k < whole; k++) text += (char)('0' + rng() % 10);
		text += '.';
		for (int k = 0; k < decimals; k++) text += (char)('0' + rng() % 10);
		expectPaddedLikePlain(text + ends[rng() % 5]);
	}
}

// -- Integer printing

struct IntegerTextCase {
	int64_t value;
	int base;
	const char *as_int; // itoa of the value narrowed to int32
	const char *as_long;
};

const IntegerTextCase kIntegerTextCases[] = {
	{255, 16, "0xff", "0xff"},
	{-1, 16, "0xffffffff", "0xffffffffffffffff"},
	{-5, 10, "-5", "-5"},
	{5, 2, "0b101", "0b101"},
	{-1, 2, "0b11111111111111111111111111111111", "0b1111111111111111111111111111111111111111111111111111111111111111"},
	{8, 8, "0o10", "0o10"},
	{0, 10, "0", "0"},
	{0, 16, "0x0", "0x0"},
	{5, 3, "12", "12"},
	{-1, 3, "102002022201221111210", "11112220022122120101211020120210210211220"},
	{35, 12, "2b", "2b"},
	{7, 1, "", ""},
	{7, 17, "", ""},
	{7, 0, "", ""},
	{INT32_MIN, 10, "-2147483648", "-2147483648"},
	{INT64_MIN, 10, "0", "-9223372036854775808"},
	{INT64_MAX, 16, "0xffffffff", "0x7fffffffffffffff"},
};

TEST(StringNumber, PrintsIntegers) {
	for (const IntegerTextCase &c : kIntegerTextCases) {
		SCOPED_TRACE(std::to_string(c.value) + " base " + std::to_string(c.base));
		EXPECT_EQ(text(String::itoa((int32_t)c.value, c.base)), c.as_int);
		EXPECT_EQ(text(String::ltoa(c.value, c.base)), c.as_long);
	}
}

TEST(StringNumber, IntegersRoundTrip) {
	std::mt19937_64 rng(3);
	for (int i = 0; i < 10000; i++) {
		const int64_t value = (int64_t)rng();
		for (int base : {2, 8, 10, 16}) {
			ASSERT_EQ(String::atol(String::ltoa(value, base).get()), value) << value << " base " << base;
			ASSERT_EQ(String::atoi(String::itoa((int32_t)value, base).get()), (int32_t)value);
		}
	}
}

// -- Floating-point printing

struct DoubleTextCase {
	double value;
	int precision;
	int clamp;
	const char *expected;
};

const double kNaN = std::numeric_limits<double>::quiet_NaN();

const DoubleTextCase kDoubleTextCases[] = {
	{0.0, 3, 0, "0.000"},
	{-0.0001, 3, 0, "0.000"},
	{-0.0, 1, 0, "0.0"},
	{kNaN, 3, 0, "0.000"},
	{0.001, 3, 0, "0.001"},
	{0.00000001, 8, 0, "0.00000001"},
	{0.000000009, 8, 0, "0.00000000"},
	{1.23456, 3, 0, "1.235"},
	{-1.23456, 3, 0, "-1.235"},
	{999.5, 2, 0, "999.50"},
	{1000.0, 2, 0, "1000.0"},
	{12345.678, 3, 0, "12345.7"},
	{9999.5, 3, 0, "9999.50"},
	{1234.5678, 4, 0, "1234.568"},
	{123456789.0, 8, 0, "123456789.00"},
	{1234567890.0, 8, 0, "1234567890.0"},
	{1.5, 1, 0, "1.5"},
	{1e20, 1, 0, "100000000000000000000.0"},
	{HUGE_VAL, 4, 0, "inf"},
	{2.5, 0, 0, "2"},
	{-3.5, 0, 0, "-4"},
	{0.1, 9, 0, "0.1"},
	{1.0 / 3.0, 12, 0, "0.333333333333"},
	{0.1, 17, 0, "0.10000000000000001"},
	{0.1, 20, 0, "0.10000000000000001"},
	{0.1, -2, 0, "0.10000000000000001"},
	{1234567.0, -1, 0, "1.23457e+06"},
	{2e9, 6, 1, "inf"},
	{1e9, 3, 1, "inf"},
	{999999999.0, 3, 1, "999999999.0"},
	{-1e9, 6, 1, "-inf"},
	{-999999999.0, 3, 1, "-999999999.0"},
	{kNaN, 3, 1, "-inf"},
	{kNaN, 12, 1, "-inf"},
	{2e9, 6, 0, "2000000000.0"},
};

TEST(StringNumber, PrintsDoubles) {
	for (const DoubleTextCase &c : kDoubleTextCases) {
		SCOPED_TRACE(cFormat("%.17g", c.value) + " precision " + std::to_string(c.precision) + " clamp " + std::to_string(c.clamp));
		EXPECT_EQ(text(String::dtoa(c.value, c.precision, c.clamp)), c.expected);
	}
}

// Decimals written for precision 1 to 8: one fewer for each decade from 1000 up, at least 1.
int fixedDecimals(double value, int precision) {
	const double magnitude = std::fabs(value);
	const int decade = magnitude < 1000.0 ? 2 : (int)std::floor(std::log10(magnitude));
	const int decimals = precision - (decade - 2);
	return decimals < 1 ? 1 : decimals;
}

TEST(StringNumber, DoublesMatchCLibraryFormats) {
	std::mt19937_64 rng(5);
	std::uniform_real_distribution<double> exponent(-10.0, 12.0);
	for (int i = 0; i < 20000; i++) {
		double value = std::pow(10.0, exponent(rng));
		if (rng() & 1) value = -value;
		for (int precision = 1; precision <= 8; precision++) {
			std::string expected;
			if (std::fabs(value) < std::pow(10.0, -precision)) expected = "0." + std::string((size_t)precision, '0');
			else expected = cFormat(("%." + std::to_string(fixedDecimals(value, precision)) + "f").c_str(), value);
			ASSERT_EQ(text(String::dtoa(value, precision)), expected) << cFormat("%.17g", value) << " precision " << precision;
		}
		for (int precision = 9; precision <= 16; precision++) {
			const std::string expected = cFormat(("%." + std::to_string(precision) + "g").c_str(), value);
			ASSERT_EQ(text(String::dtoa(value, precision)), expected);
		}
		ASSERT_EQ(text(String::dtoa(value, 0)), cFormat("%.0f", value));
		ASSERT_EQ(text(String::dtoa(value, -1)), cFormat("%g", value));
		ASSERT_EQ(text(String::dtoa(value, 17)), cFormat("%.17g", value));
	}
}

TEST(StringNumber, PrintsFloatsWidened) {
	EXPECT_EQ(text(String::ftoa(0.1f, 9)), "0.100000001");
	EXPECT_EQ(text(String::ftoa(2e9f, 6)), "2000000000.0");
	EXPECT_EQ(text(String::ftoa(0.5f, 3)), "0.500");
}

TEST(StringNumber, PrintsMemorySizes) {
	struct Case {
		uint64_t size;
		const char *expected;
	};
	const Case cases[] = {
		{0, "0B"},
		{1023, "1023B"},
		{1024, "1.0KB"},
		{1536, "1.5KB"},
		{1048575, "1024.0KB"},
		{1048576, "1.0MB"},
		{1073741823, "1024.0MB"},
		{1073741824, "1.0GB"},
		{5ull << 40, "5120.0GB"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.size);
		EXPECT_EQ(text(String::memory(c.size)), c.expected);
	}
}

} // namespace
