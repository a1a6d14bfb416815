/*
 * Checks the UTF-8 helpers of String: single code points up to 0x1FFFFF, conversion of whole texts
 * to and from UTF-16 and UTF-32, counting and cutting by code points, and wildcard matching. The
 * decoder never rejects malformed input: it takes continuation bits without checking them and
 * treats a NUL as a missing byte of zero bits. Bounded conversions write into heap buffers of
 * exactly the stated size, so the sanitizer build catches a write past them. Filler values show
 * which slots were written.
 */
#include "core/String.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

// Built from pointer and size rather than up to a NUL, so embedded NULs take part in comparisons.
std::string text(const String &s) {
	return std::string(s.get(), (size_t)s.size());
}

// -- Single code points

TEST(StringUtf, EncodeAndDecode) {
	struct Case {
		unsigned code;
		std::string bytes;
	};
	const Case cases[] = {
		{0x41, "\x41"},
		{0x7F, "\x7F"},
		{0x80, "\xC2\x80"},
		{0xE9, "\xC3\xA9"},
		{0x7FF, "\xDF\xBF"},
		{0x800, "\xE0\xA0\x80"},
		{0x939, "\xE0\xA4\xB9"},
		{0x20AC, "\xE2\x82\xAC"},
		{0xFFFF, "\xEF\xBF\xBF"},
		{0x10000, "\xF0\x90\x80\x80"},
		{0x1F600, "\xF0\x9F\x98\x80"},
		{0x10FFFF, "\xF4\x8F\xBF\xBF"},
		{0x1FFFFF, "\xF7\xBF\xBF\xBF"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.code);
		char out[4];
		// The array form writes 1 to 4 bytes with no terminator and returns the count; the String
		// form must give the same bytes.
		int n = String::utf8Encode(c.code, out);
		EXPECT_EQ(std::string(out, (size_t)n), c.bytes);
		EXPECT_EQ(text(String::utf8Encode(c.code)), c.bytes);
		unsigned code = 0;
		EXPECT_EQ(String::utf8Decode(c.bytes.c_str(), code), (int)c.bytes.size());
		EXPECT_EQ(code, c.code);
	}
}

TEST(StringUtf, EncodeAboveRangeWritesNothing) {
	char out[4] = {'x', 'x', 'x', 'x'};
	// Values past 0x1FFFFF, the 21 bits that four bytes can carry, return 0 and leave out
	// untouched.
	EXPECT_EQ(String::utf8Encode(0x200000u, out), 0);
	EXPECT_EQ(String::utf8Encode(0xFFFFFFFFu, out), 0);
	EXPECT_EQ(std::string(out, 4), "xxxx");
	EXPECT_EQ(String::utf8Encode(0x200000u).size(), 0);
}

TEST(StringUtf, EveryValueRoundTripsThroughUtf8) {
	for (unsigned v = 0; v <= 0x1FFFFF; v++) {
		// Zeroed, so the byte after even the longest four-byte sequence is a NUL that ends
		// decoding.
		char out[5] = {};
		int n = String::utf8Encode(v, out);
		unsigned code = ~0u;
		int used = String::utf8Decode(out, code);
		// 0 encodes as a NUL byte, which decoding takes as a sequence of its own
		if (code != v || used != n) {
			ADD_FAILURE() << "value " << v << " decoded as " << code << " with " << used << " of " << n << " bytes";
			return;
		}
	}
}

TEST(StringUtf, DecodeMalformed) {
	struct Case {
		const char *name;
		const char *bytes;
		unsigned code;
		int used;
	};
	// Trace for \xE2\x82: lead bits 0x2 and continuation 0x02 give 0x82. The NUL then counts as a
	// zero continuation, so 0x82 << 6 = 0x2080 with 2 bytes used. For \xC3\x29 only the low 6 bits
	// of 0x29 are taken, so 0x03 << 6 | 0x29 = 0xE9.
	const Case cases[] = {
		{"lone_continuation", "\x80", 0x80, 1},
		{"lead_cut_by_nul", "\xC3", 0xC0, 1},
		{"three_cut_after_two", "\xE2\x82", 0x2080, 2},
		{"four_cut_after_one", "\xF0", 0, 1},
		{"continuation_high_bits_ignored", "\xC3\x29", 0xE9, 2},
		{"lead_f8_takes_three_bits", "\xF8\x80\x80\x80", 0, 4},
		{"overlong_kept", "\xC0\x80", 0, 2},
		{"nul", "", 0, 1},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		unsigned code = ~0u;
		EXPECT_EQ(String::utf8Decode(c.bytes, code), c.used);
		EXPECT_EQ(code, c.code);
	}
}

// -- Whole texts over every code point

// Every scalar value (0 excluded: it terminates) as UTF-8.
std::string allScalarValues(std::vector<uint32_t> &codes) {
	std::string ret;
	// Starts at 1 because 0 would end the NUL-terminated text. It skips 0xD800-0xDFFF because
	// encoded surrogates pass through to UTF-16 unpaired and would fail the pair check below.
	for (unsigned v = 1; v <= 0x10FFFF; v++) {
		if (v >= 0xD800 && v <= 0xDFFF) continue;
		codes.push_back(v);
		char out[4];
		ret.append(out, (size_t)String::utf8Encode(v, out));
	}
	return ret;
}

TEST(StringUtf, EveryCodePointRoundTrips) {
	std::vector<uint32_t> codes;
	std::string utf8 = allScalarValues(codes);
	int supplementary = 0;
	for (uint32_t v : codes) supplementary += v > 0xFFFF;

	// Each value above 0xFFFF takes two units, plus one slot for the terminator; the 0xAAAA filler
	// shows whether the terminator slot was written.
	std::vector<uint16_t> utf16(codes.size() + supplementary + 1, 0xAAAA);
	int units = String::toUtf16(utf8.c_str(), utf16.data(), (int)utf16.size());
	ASSERT_EQ(units, (int)(codes.size() + supplementary));
	EXPECT_EQ(utf16[units], 0);
	EXPECT_EQ(text(String::fromUtf16(utf16.data())), utf8);
	// every unit is in range and every surrogate stands in a well-formed pair
	for (int i = 0; i < units; i++) {
		if (utf16[i] >= 0xD800 && utf16[i] <= 0xDBFF) {
			ASSERT_TRUE(i + 1 < units && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) << i;
			i++;
		} else {
			ASSERT_FALSE(utf16[i] >= 0xDC00 && utf16[i] <= 0xDFFF) << i;
		}
	}

	// One slot per code point plus the terminator, which pop_back drops before comparing with
	// codes and push_back restores for fromUtf32.
	std::vector<uint32_t> utf32(codes.size() + 1, 0xAAAAAAAA);
	int values = String::toUtf32(utf8.c_str(), utf32.data(), (int)utf32.size());
	ASSERT_EQ(values, (int)codes.size());
	EXPECT_EQ(utf32[values], 0u);
	utf32.pop_back();
	EXPECT_TRUE(utf32 == codes);
	utf32.push_back(0);
	EXPECT_EQ(text(String::fromUtf32(utf32.data())), utf8);

	EXPECT_EQ(String::utf8Length(utf8.c_str()), (int)codes.size());
}

TEST(StringUtf, KnownUtf16Units) {
	struct Case {
		const char *utf8;
		std::u16string utf16;
	};
	const Case cases[] = {
		{"a\xC3\xA9\xE2\x82\xAC", u"a\u00E9\u20AC"},
		{"\xF0\x9F\x98\x80", u"\U0001F600"},
		{"\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", u"\U00010000\U0010FFFF"},
		{"", u""},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.utf8);
		uint16_t out[16];
		int n = String::toUtf16(c.utf8, out, 16);
		EXPECT_EQ(std::u16string(out, out + n), c.utf16);
		EXPECT_EQ(out[n], 0);
		std::vector<uint16_t> in(c.utf16.begin(), c.utf16.end());
		in.push_back(0);
		EXPECT_EQ(text(String::fromUtf16(in.data())), c.utf8);
	}
}

// -- Surrogates

TEST(StringUtf, FromUtf16Surrogates) {
	struct Case {
		const char *name;
		std::vector<uint16_t> units;
		std::string utf8;
	};
	// Every unpaired surrogate becomes this three-byte sequence. When a high surrogate is followed
	// by something other than a low one, that next unit is decoded on its own, as in
	// high_then_ascii.
	const std::string fffd = "\xEF\xBF\xBD";
	const Case cases[] = {
		{"pair_joins", {0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
		{"lowest_pair", {0xD800, 0xDC00}, "\xF0\x90\x80\x80"},
		{"highest_pair", {0xDBFF, 0xDFFF}, "\xF4\x8F\xBF\xBF"},
		{"lone_high", {0xD800}, fffd},
		{"lone_low", {0xDC00}, fffd},
		{"high_then_ascii", {0xD83D, 'A'}, fffd + "A"},
		{"reversed_pair", {0xDE00, 0xD83D}, fffd + fffd},
		{"two_highs_then_low", {0xD83D, 0xD83D, 0xDE00}, fffd + "\xF0\x9F\x98\x80"},
		{"pair_then_lone_low", {0xD83D, 0xDE00, 0xDE00}, "\xF0\x9F\x98\x80" + fffd},
		{"high_then_bmp", {0xDBFF, 0xE000}, fffd + "\xEE\x80\x80"},
		{"edges_of_bmp", {0xD7FF, 0xE000}, "\xED\x9F\xBF\xEE\x80\x80"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		std::vector<uint16_t> units = c.units;
		units.push_back(0);
		EXPECT_EQ(text(String::fromUtf16(units.data())), c.utf8);
	}
}

TEST(StringUtf, ToUtf16OfNonScalarValues) {
	struct Case {
		const char *name;
		const char *utf8;
		std::vector<uint16_t> units;
	};
	const Case cases[] = {
		// surrogates written in UTF-8 pass through as they are
		{"encoded_surrogate", "\xED\xA0\x80", {0xD800}},
		// no surrogate pair reaches past 0x10FFFF
		{"above_range", "\xF4\x90\x80\x80", {0xFFFD}},
		{"largest_lead", "\xF7\xBF\xBF\xBFx", {0xFFFD, 'x'}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		uint16_t out[8];
		int n = String::toUtf16(c.utf8, out, 8);
		EXPECT_EQ(std::vector<uint16_t>(out, out + n), c.units);
	}
}

// -- Bounded output

TEST(StringUtf, ToUtf16StopsAtSize) {
	struct Case {
		const char *name;
		const char *utf8;
		int size;
		std::vector<uint16_t> units;
	};
	// size counts the terminator, and a pair needs two units plus it. With size 2, or in
	// square_after_text where a and b already use 2 of 4 slots, a single 0x25A1 stands in for the
	// pair, and conversion stops, dropping the rest.
	const Case cases[] = {
		{"pair_fits", "\xF0\x9F\x98\x80", 3, {0xD83D, 0xDE00}},
		{"pair_becomes_square", "\xF0\x9F\x98\x80", 2, {0x25A1}},
		{"square_fills_output", "\xF0\x9F\x98\x80" "ab", 2, {0x25A1}},
		{"square_after_text", "ab\xF0\x9F\x98\x80" "cd", 4, {'a', 'b', 0x25A1}},
		{"terminator_only", "\xF0\x9F\x98\x80", 1, {}},
		{"bmp_cut", "abcdef", 4, {'a', 'b', 'c'}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		// exactly size slots on the heap, so the sanitizer build sees a write past them
		uint16_t *out = new uint16_t[(size_t)c.size];
		int n = String::toUtf16(c.utf8, out, c.size);
		EXPECT_EQ(std::vector<uint16_t>(out, out + n), c.units);
		EXPECT_EQ(out[n], 0);
		delete[] out;
	}
}

TEST(StringUtf, ToUtf32StopsAtSize) {
	const char *utf8 = "a\xC3\xA9\xF0\x9F\x98\x80z";
	// The text holds 4 code points and one slot is always left for the terminator. So sizes 1 to 4
	// give size - 1 values, and 5 or more give all 4.
	for (int size = 1; size <= 6; size++) {
		SCOPED_TRACE(size);
		uint32_t *out = new uint32_t[(size_t)size];
		int n = String::toUtf32(utf8, out, size);
		EXPECT_EQ(n, size < 5 ? size - 1 : 4);
		const uint32_t expected[] = {'a', 0xE9, 0x1F600, 'z'};
		for (int i = 0; i < n; i++) EXPECT_EQ(out[i], expected[i]);
		EXPECT_EQ(out[n], 0u);
		delete[] out;
	}
}

TEST(StringUtf, ConversionsIntoNoRoomWriteNothing) {
	uint16_t u16 = 0xAAAA;
	uint32_t u32 = 0xAAAAAAAA;
	// With size 0 not even the terminator fits, so nothing is written and the fillers stay.
	EXPECT_EQ(String::toUtf16("abc", &u16, 0), 0);
	EXPECT_EQ(String::toUtf32("abc", &u32, 0), 0);
	EXPECT_EQ(u16, 0xAAAA);
	EXPECT_EQ(u32, 0xAAAAAAAAu);
}

TEST(StringUtf, FromUtf32SkipsValuesAboveRange) {
	const uint32_t values[] = {'a', 0x200000, 0x1FFFFF, 0xFFFFFFFF, 'b', 0};
	// 0x200000 and 0xFFFFFFFF encode to no bytes and vanish; 0x1FFFFF, the largest four-byte
	// value, is kept.
	EXPECT_EQ(text(String::fromUtf32(values)), "a\xF7\xBF\xBF\xBF" "b");
}

// -- Counting and cutting by code points

TEST(StringUtf, Length) {
	struct Case {
		const char *utf8;
		int length;
	};
	// Each lead byte counts one code point whatever follows it. \x80\x80 is two lone
	// continuations. In \xE2\x82ab the three-byte lead takes \x82 and a as its continuations,
	// leaving b as the second.
	const Case cases[] = {
		{"a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", 4},
		{"", 0},
		{"\x80\x80", 2},
		{"a\xF0\x9F", 2},
		{"\xE2\x82" "ab", 2},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.utf8);
		EXPECT_EQ(String::utf8Length(c.utf8), c.length);
	}
}

TEST(StringUtf, Substr) {
	struct Case {
		const char *name;
		const char *utf8;
		int pos;
		int count;
		const char *expected;
	};
	const char *text3 = "a\xC3\xA9\xE2\x82\xAC";
	// pos and count are in code points, and each position before the start or past the end becomes
	// one space, so pos -1 with count 3 gives a space and the first two code points. A count of -1
	// runs to the end, with the padding for a negative pos in front. In cut_sequence the truncated
	// four-byte lead counts as one code point, followed by one space.
	const Case cases[] = {
		{"middle", text3, 1, 2, "\xC3\xA9\xE2\x82\xAC"},
		{"padded_left", text3, -1, 3, " a\xC3\xA9"},
		{"to_the_end", text3, 1, -1, "\xC3\xA9\xE2\x82\xAC"},
		{"padded_right", text3, 2, 3, "\xE2\x82\xAC  "},
		{"past_the_end", text3, 3, 2, "  "},
		{"negative_to_the_end", text3, -2, -1, "  a\xC3\xA9\xE2\x82\xAC"},
		{"zero_count", text3, 0, 0, ""},
		{"cut_sequence", "a\xF0\x9F", 1, 2, "\xF0\x9F "},
		{"far_left", "ab", INT_MIN, 2, "  "},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		EXPECT_EQ(text(String::utf8Substr(c.utf8, c.pos, c.count)), c.expected);
	}
}

// -- Wildcard match

TEST(StringUtf, Match) {
	struct Case {
		const char *pattern;
		const char *text;
		int expected;
	};
	// In these cases * matches any run and ? matches one byte, or nothing at the end of the text.
	// | separates alternatives, any of which may match, and bytes compare case-sensitively. In
	// abc*bc against abc, the rest bc is compared with the last two bytes, which may overlap the
	// part already matched.
	const Case cases[] = {
		{"*", "", 1},
		{"*", "anything", 1},
		{"*.mesh", "a.mesh", 1},
		{"*.mesh", ".mesh", 1},
		{"*.mesh", "mesh", 0},
		{"*.mesh", "a.mesh2", 0},
		{"a?c", "abc", 1},
		{"a?c", "ac", 0},
		{"ab?", "abc", 1},
		{"ab?", "ab", 1},
		{"ab?", "abcd", 0},
		{"a*c", "abc", 1},
		{"a*c", "ac", 1},
		{"a*c", "abd", 0},
		{"a*", "abc", 1},
		{"*c", "abc", 1},
		// the rest after '*' is compared with the last bytes only: no search for "b"
		{"a*b*", "axbz", 1},
		{"a*b*", "axxbyy", 0},
		{"a*bc", "abc", 1},
		{"abc*bc", "abc", 1},
		{"a*??", "a", 1},
		{"obj|mesh", "mesh", 1},
		{"obj|mesh", "obj", 1},
		{"obj|mesh", "objx", 0},
		{"objx|mesh", "obj", 0},
		{"x|*", "y", 1},
		{"a*|b", "ax", 1},
		{"*.obj|*.dae", "scene.dae", 1},
		{"*.obj|*.dae", "scene.fbx", 0},
		{"|a", "", 1},
		{"", "", 1},
		{"", "a", 0},
		{"abc", "ab", 0},
		{"ab", "abc", 0},
		{"ABC", "abc", 0},
	};
	for (const Case &c : cases) {
		EXPECT_EQ(String::match(c.pattern, c.text), c.expected) << "\"" << c.pattern << "\" against \"" << c.text << "\"";
	}
}

} // namespace
