/*
 * Exercises the Stream read and write API through MemoryStream, an in-memory stream whose optional
 * second constructor argument caps how many bytes writes may store. Table rows pair values with
 * their expected bytes for the compressed integer codecs. The typed, array, string and text
 * readers are checked on round trips and on cut or malformed input. Most tests write into a stream
 * and then read back from the same object starting at its first byte, so reads must follow the
 * write order. Failures show as a return of 0, the flag from getError or, for the allocating
 * string readers, a thrown const char* message.
 */
#include "core/Stream.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "MemoryStream.h"

namespace {

// Casts each int to char, so 0x80 to 0xff give those byte patterns and 0 stays an embedded byte
// instead of ending the string.
std::string bytes(std::initializer_list<int> list) {
	std::string ret;
	for (int b : list) ret += (char)b;
	return ret;
}

std::string hex(const std::string &s) {
	std::string ret;
	char b[4];
	for (unsigned char c : s) {
		// Four bytes hold a space, two hex digits and the terminator; only the first byte goes
		// without a leading space, so {0x02, 0x01} gives "02 01".
		snprintf(b, sizeof(b), ret.empty() ? "%02X" : " %02X", c);
		ret += b;
	}
	return ret;
}

// -- Compressed integers

struct Int2Case {
	const char *name;
	int32_t value;
	std::string encoded;
	bool written; // the writer produces these bytes; otherwise a form only the reader meets
};

// Pairs of rows such as 62 and 63 or 8190 and 8191 pin the value at which the writer moves to one
// more byte; rows marked false hold encodings the reader must accept though the writer never emits
// them.
const Int2Case kInt2Cases[] = {
	{"zero", 0, bytes({0x00}), true},
	{"one_byte_max", 62, bytes({0x3e}), true},
	{"63_takes_two_bytes", 63, bytes({0xbf, 0x00}), true},
	{"minus_one", -1, bytes({0x41}), true},
	{"minus_62", -62, bytes({0x7e}), true},
	{"minus_63", -63, bytes({0xff, 0x00}), true},
	{"two_byte_max", 8190, bytes({0xbe, 0x7f}), true},
	{"8191_takes_three_bytes", 8191, bytes({0xbf, 0xff, 0x00}), true},
	{"three_byte_max", 0xffffe, bytes({0xbe, 0xff, 0x7f}), true},
	{"four_byte_min", 0xfffff, bytes({0xbf, 0xff, 0xff, 0x00}), true},
	{"four_byte_max", 0x7fffffe, bytes({0xbe, 0xff, 0xff, 0x7f}), true},
	{"five_byte_min", 0x7ffffff, bytes({0xbf, 0xff, 0xff, 0xff, 0x00}), true},
	{"int_max", INT_MAX, bytes({0xbf, 0xff, 0xff, 0xff, 0x0f}), true},
	{"int_min", INT_MIN, bytes({0xc0, 0x80, 0x80, 0x80, 0x10}), true},
	{"int_min_plus_one", INT_MIN + 1, bytes({0xff, 0xff, 0xff, 0xff, 0x0f}), true},
	{"short_form_of_63", 63, bytes({0x3f}), false},
	{"negative_zero", 0, bytes({0x40}), false},
	{"fifth_byte_more_bit_ignored", 1 << 27, bytes({0x80, 0x80, 0x80, 0x80, 0x81}), false},
	// the magnitude 0xffffffff wraps: defined, not a crash
	{"all_ones", 1, bytes({0xff, 0xff, 0xff, 0xff, 0xff}), false},
};

// Prints only the row name, so a failure names the case instead of dumping its byte string.
void PrintTo(const Int2Case &c, std::ostream *os) {
	*os << c.name;
}

class StreamInt2 : public testing::TestWithParam<Int2Case> {};

TEST_P(StreamInt2, EncodesAndDecodes) {
	const Int2Case &c = GetParam();
	if (c.written) {
		MemoryStream out;
		EXPECT_EQ(out.writeInt2(c.value), 1);
		EXPECT_EQ(hex(out.bytes), hex(c.encoded));
	}
	// Appending X checks that the reader consumes exactly the encoded bytes: one that stops short
	// or runs over would not return X next.
	MemoryStream in(c.encoded + "X");
	EXPECT_EQ(in.readInt2(), c.value);
	EXPECT_EQ(in.readChar(), 'X');
	EXPECT_EQ(in.getError(), 0);
}

// The generator turns each row's name into the test name, so names must be unique and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Stream, StreamInt2, testing::ValuesIn(kInt2Cases),
	[](const testing::TestParamInfo<Int2Case> &i) { return std::string(i.param.name); });

struct UInt2Case {
	const char *name;
	uint32_t value;
	std::string encoded;
	bool written;
};

// Here one byte holds up to 126 and 127 already needs two, while a lone 0x7f is still read back as
// 127.
const UInt2Case kUInt2Cases[] = {
	{"zero", 0, bytes({0x00}), true},
	{"one_byte_max", 126, bytes({0x7e}), true},
	{"127_takes_two_bytes", 127, bytes({0xff, 0x00}), true},
	{"two_byte_max", 16382, bytes({0xfe, 0x7f}), true},
	{"16383_takes_three_bytes", 16383, bytes({0xff, 0xff, 0x00}), true},
	{"leb128_example", 624485, bytes({0xe5, 0x8e, 0x26}), true},
	{"four_byte_max", 0xffffffe, bytes({0xfe, 0xff, 0xff, 0x7f}), true},
	{"five_byte_min", 0xfffffff, bytes({0xff, 0xff, 0xff, 0xff, 0x00}), true},
	{"uint_max", UINT32_MAX, bytes({0xff, 0xff, 0xff, 0xff, 0x0f}), true},
	{"short_form_of_127", 127, bytes({0x7f}), false},
	{"bits_past_32_dropped", 0, bytes({0x80, 0x80, 0x80, 0x80, 0x90}), false},
};

void PrintTo(const UInt2Case &c, std::ostream *os) {
	*os << c.name;
}

class StreamUInt2 : public testing::TestWithParam<UInt2Case> {};

TEST_P(StreamUInt2, EncodesAndDecodes) {
	const UInt2Case &c = GetParam();
	if (c.written) {
		MemoryStream out;
		EXPECT_EQ(out.writeUInt2(c.value), 1);
		EXPECT_EQ(hex(out.bytes), hex(c.encoded));
	}
	MemoryStream in(c.encoded + "X");
	EXPECT_EQ(in.readUInt2(), c.value);
	EXPECT_EQ(in.readChar(), 'X');
	EXPECT_EQ(in.getError(), 0);
}

INSTANTIATE_TEST_SUITE_P(Stream, StreamUInt2, testing::ValuesIn(kUInt2Cases),
	[](const testing::TestParamInfo<UInt2Case> &i) { return std::string(i.param.name); });

TEST(Stream, CompressedWritersStopAtTheFirstByteThatFails) {
	// INT_MIN and UINT32_MAX both take five bytes, so every limit from 0 to 4 cuts the write; the
	// writer must leave exactly limit bytes and return 0.
	for (size_t limit = 0; limit < 5; limit++) {
		SCOPED_TRACE(limit);
		MemoryStream s(std::string(), limit);
		EXPECT_EQ(s.writeInt2(INT_MIN), 0);
		EXPECT_EQ(s.bytes.size(), limit);
		EXPECT_EQ(s.getError(), 1);
		MemoryStream u(std::string(), limit);
		EXPECT_EQ(u.writeUInt2(UINT32_MAX), 0);
		EXPECT_EQ(u.bytes.size(), limit);
	}
}

TEST(Stream, CompressedReaderAtTheEndStopsWithTheErrorFlag) {
	// The third byte of 8191's encoding is missing; the reader still returns the value built from
	// the two bytes it got, with the flag set.
	MemoryStream s(bytes({0xbf, 0xff}));
	EXPECT_EQ(s.readInt2(), 8191);
	EXPECT_EQ(s.getError(), 1);
}

// -- Typed values

TEST(Stream, TypedValuesKeepLittleEndianOrderAndSwappedFormsReverseIt) {
	MemoryStream s;
	s.writeShort(0x0102);
	s.writeShortSwapped(0x0102);
	s.writeUShort(0xfffe);
	s.writeUShortSwapped(0xfffe);
	s.writeInt(0x01020304);
	s.writeIntSwapped(0x01020304);
	s.writeUInt(0x80000001u);
	s.writeUIntSwapped(0x80000001u);
	s.writeLong(0x0102030405060708);
	s.writeLongSwapped(0x0102030405060708);
	s.writeFloat(1.0f);
	s.writeFloatSwapped(1.0f);
	s.writeDouble(-2.0);
	s.writeDoubleSwapped(-2.0);
	// Plain forms come out little-endian and swapped forms big-endian: 0x0102 as 02 01 then 01 02,
	// and 1.0f as 00 00 80 3F then 3F 80 00 00.
	EXPECT_EQ(hex(s.bytes), "02 01 01 02 FE FF FF FE 04 03 02 01 01 02 03 04 01 00 00 80 80 00 00 01 "
		"08 07 06 05 04 03 02 01 01 02 03 04 05 06 07 08 00 00 80 3F 3F 80 00 00 "
		"00 00 00 00 00 00 00 C0 C0 00 00 00 00 00 00 00");

	EXPECT_EQ(s.readShort(), 0x0102);
	EXPECT_EQ(s.readShortSwapped(), 0x0102);
	EXPECT_EQ(s.readUShort(), 0xfffe);
	EXPECT_EQ(s.readUShortSwapped(), 0xfffe);
	EXPECT_EQ(s.readInt(), 0x01020304);
	EXPECT_EQ(s.readIntSwapped(), 0x01020304);
	EXPECT_EQ(s.readUInt(), 0x80000001u);
	EXPECT_EQ(s.readUIntSwapped(), 0x80000001u);
	EXPECT_EQ(s.readLong(), 0x0102030405060708);
	EXPECT_EQ(s.readLongSwapped(), 0x0102030405060708);
	EXPECT_EQ(s.readFloat(), 1.0f);
	EXPECT_EQ(s.readFloatSwapped(), 1.0f);
	EXPECT_EQ(s.readDouble(), -2.0);
	EXPECT_EQ(s.readDoubleSwapped(), -2.0);
	EXPECT_EQ(s.getError(), 0);
}

TEST(Stream, ArraysGoThroughOneTransferAndSwapEveryElement) {
	const int32_t values[3] = {1, -2, 0x01020304};
	MemoryStream s;
	EXPECT_EQ(s.writeIntArray(values, 3), 1);
	EXPECT_EQ(s.writeIntArraySwapped(values, 3), 1);
	EXPECT_EQ(hex(s.bytes), "01 00 00 00 FE FF FF FF 04 03 02 01 00 00 00 01 FF FF FF FE 01 02 03 04");
	int32_t plain[3] = {}, swapped[3] = {};
	EXPECT_EQ(s.readIntArray(plain, 3), 1);
	EXPECT_EQ(s.readIntArraySwapped(swapped, 3), 1);
	for (int i = 0; i < 3; i++) {
		EXPECT_EQ(plain[i], values[i]);
		EXPECT_EQ(swapped[i], values[i]);
	}

	// Three ints need 12 bytes but the limit is 10; the swapped writer leaves 8 bytes, returns 0
	// and sets the flag.
	MemoryStream cut(std::string(), 10);
	EXPECT_EQ(cut.writeIntArraySwapped(values, 3), 0);
	EXPECT_EQ(cut.bytes.size(), 8u);
	EXPECT_EQ(cut.getError(), 1);
}

// Each read asks for more than the stream holds: the value is 0, never the partial bytes.
struct ShortReadCase {
	const char *name;
	std::string data;
	int (*read)(Stream &s);
};

// The double and long rows compare with zero because casting the value to int could turn nonzero
// partial bytes into 0.
const ShortReadCase kShortReadCases[] = {
	{"empty_char", "", [](Stream &s) { return (int)s.readChar(); }},
	{"int_from_three_bytes", "\x11\x22\x33", [](Stream &s) { return (int)s.readInt(); }},
	{"swapped_int_from_three_bytes", "\x11\x22\x33", [](Stream &s) { return (int)s.readIntSwapped(); }},
	{"short_from_one_byte", "\x11", [](Stream &s) { return (int)s.readShort(); }},
	{"double_from_seven_bytes", "\x11\x22\x33\x44\x55\x66\x77", [](Stream &s) { return (int)(s.readDouble() != 0.0); }},
	{"long_from_seven_bytes", "\x11\x22\x33\x44\x55\x66\x77", [](Stream &s) { return (int)(s.readLong() != 0); }},
	{"array_of_three_from_ten_bytes", std::string(10, '\x01'), [](Stream &s) {
		 // The array readers return 1 on success, so 0 here is their failure result; twelve bytes
		 // are asked for and ten are there.
		 int32_t v[3];
		 return s.readIntArray(v, 3);
	 }},
	{"swapped_array_of_two_from_three_bytes", "\x11\x22\x33", [](Stream &s) {
		 uint16_t v[2];
		 return s.readUShortArraySwapped(v, 2);
	 }},
};

TEST(Stream, ShortReadsGiveZeroAndSetTheErrorFlag) {
	for (const ShortReadCase &c : kShortReadCases) {
		SCOPED_TRACE(c.name);
		// A fresh stream per row keeps one row's error flag out of the next.
		MemoryStream s(c.data);
		EXPECT_EQ(c.read(s), 0);
		EXPECT_EQ(s.getError(), 1);
	}
}

// -- Strings

TEST(Stream, StringWritersCountTheTerminator) {
	MemoryStream s;
	EXPECT_EQ(s.writeString2(""), 1);
	EXPECT_EQ(s.writeString("ab"), 1);
	s.setByteSwap(1);
	EXPECT_EQ(s.writeString("ab"), 1);
	// The length prefix counts the terminator: "" becomes 01 00, "ab" becomes 03 00 00 00 then 61
	// 62 00, and after setByteSwap(1) only the length flips to 00 00 00 03.
	EXPECT_EQ(hex(s.bytes), "01 00 03 00 00 00 61 62 00 00 00 00 03 61 62 00");
	// Each string must be read with the swap setting it was written with, so the flag is reset
	// before the first two reads.
	s.setByteSwap(0);
	EXPECT_STREQ(s.readString2().get(), "");
	EXPECT_STREQ(s.readString().get(), "ab");
	s.setByteSwap(1);
	EXPECT_STREQ(s.readString().get(), "ab");

	MemoryStream cut(std::string(), 3);
	// "abc" needs a length byte plus four text bytes, more than the limit of 3.
	EXPECT_EQ(cut.writeString2("abc"), 0);
}

TEST(Stream, StringsUpTo1023BytesStayInline) {
	// 1023 characters plus the terminator just fill the 1024-byte inline area; 1024 and more move
	// to a block of exactly length plus one bytes.
	for (int length : {0, 1023, 1024, 5000}) {
		SCOPED_TRACE(length);
		const std::string text(length, 'q');
		MemoryStream s;
		s.writeString2(text.c_str());
		const StringBuffer b = s.readString2();
		EXPECT_EQ(std::string(b.get()), text);
		EXPECT_EQ(b.size(), length);
		// The text is inline when its pointer lies inside the StringBuffer object itself.
		const bool inline_area = b.get() >= reinterpret_cast<const char *>(&b) && b.get() < reinterpret_cast<const char *>(&b + 1);
		EXPECT_EQ(inline_area, length < 1024);
		EXPECT_EQ(b.getCapacity(), length < 1024 ? 1024 : length + 1);
	}
}

struct BadStringCase {
	const char *name;
	bool compressed;
	std::string data;
};

// 0x41 is the compressed -1 and 0, 0, 0, 0x80 the little-endian INT_MIN; each row has a length
// below one, a length or text cut short, or no NUL where the length puts the last byte.
const BadStringCase kBadStringCases[] = {
	{"compressed_length_zero", true, bytes({0x00, 0x00})},
	{"compressed_length_negative", true, bytes({0x41, 'a', 0x00})},
	{"compressed_length_past_end", true, bytes({0x05, 'a', 'b', 0x00})},
	{"compressed_no_terminator", true, bytes({0x03, 'a', 'b', 'c'})},
	{"compressed_nothing", true, ""},
	{"length_zero", false, bytes({0, 0, 0, 0})},
	{"length_int_min", false, bytes({0, 0, 0, 0x80, 0})},
	{"length_past_end", false, bytes({4, 0, 0, 0, 'a', 'b', 0})},
	{"no_terminator", false, bytes({2, 0, 0, 0, 'a', 'b'})},
	{"length_cut", false, bytes({2, 0})},
};

void PrintTo(const BadStringCase &c, std::ostream *os) {
	*os << c.name;
}

class StreamBadString : public testing::TestWithParam<BadStringCase> {};

TEST_P(StreamBadString, ThrowsTheReadersMessage) {
	const BadStringCase &c = GetParam();
	MemoryStream s(c.data);
	const char *message = nullptr;
	try {
		// The allocating readers throw a string literal, whose text must name the reader that was
		// called.
		if (c.compressed) s.readString2();
		else s.readString();
	} catch (const char *m) {
		message = m;
	}
	ASSERT_NE(message, nullptr);
	EXPECT_STREQ(message, c.compressed ? "Stream::readString2(): can't read string\n" : "Stream::readString(): can't read string\n");

	MemoryStream again(c.data);
	// The buffer starts non-empty so the check shows that a failing reader writes an empty string
	// into it and returns 0.
	char buffer[16] = "untouched";
	EXPECT_EQ(c.compressed ? again.readString2(buffer, sizeof(buffer)) : again.readString(buffer, sizeof(buffer)), 0);
	EXPECT_STREQ(buffer, "");
}

INSTANTIATE_TEST_SUITE_P(Stream, StreamBadString, testing::ValuesIn(kBadStringCases),
	[](const testing::TestParamInfo<BadStringCase> &i) { return std::string(i.param.name); });

TEST(Stream, BufferStringReadersRefuseTextsThatDoNotFit) {
	MemoryStream s;
	s.writeString2("abc");
	s.writeString2("abc");
	char buffer[4];
	// "abc" needs four bytes with its terminator, so a size of 3 is refused.
	EXPECT_EQ(s.readString2(buffer, 3), 0);
	// A fresh stream starts at the first string again, whatever the failed read consumed.
	MemoryStream t(s.bytes);
	EXPECT_EQ(t.readString2(buffer, 4), 1);
	EXPECT_STREQ(buffer, "abc");
}

// -- Text readers

struct TextCase {
	const char *name;
	std::string data;
	StringBuffer (Stream::*reader)();
	std::vector<std::string> expected; // the results of successive calls
};

// Trailing empty results show each reader returns an empty buffer once the data is used up;
// readToken skips spaces, tabs and line breaks, keeps blanks inside quotes and keeps the backslash
// of an escaped quote, while readLine keeps the newline but drops carriage returns.
const TextCase kTextCases[] = {
	{"tokens_between_blanks", " \t a\tbc\r\n\nd ", &Stream::readToken, {"a", "bc", "d", ""}},
	{"quoted_token_keeps_blanks", "\"x y\"z w", &Stream::readToken, {"x y", "z", "w", ""}},
	{"escaped_quote_kept_with_backslash", "\"a\\\"b\" c", &Stream::readToken, {"a\\\"b", "c"}},
	{"empty_quoted_token", "\"\" x", &Stream::readToken, {"", "x"}},
	{"unterminated_quote_ends_at_end", "\"abc", &Stream::readToken, {"abc", ""}},
	{"lines_drop_carriage_returns", "x\r\ny\n\nz", &Stream::readLine, {"x\n", "y\n", "\n", "z", ""}},
	{"all_bytes_even_nul", std::string("a\0b\n", 4), &Stream::readAll, {std::string("a\0b\n", 4), ""}},
};

TEST(Stream, TextReaders) {
	for (const TextCase &c : kTextCases) {
		SCOPED_TRACE(c.name);
		MemoryStream s(c.data);
		for (const std::string &e : c.expected) {
			const StringBuffer b = (s.*c.reader)();
			// Comparing by size rather than up to the terminator lets the embedded NUL from
			// readAll count.
			EXPECT_EQ(std::string(b.get(), (size_t)b.size()), e);
		}
	}
}

TEST(Stream, LongTokensMoveToTheHeap) {
	const std::string token(3000, 't');
	// 3000 characters exceed the 1024-byte inline area.
	MemoryStream s(token + " next");
	const StringBuffer b = s.readToken();
	EXPECT_EQ(std::string(b.get()), token);
	EXPECT_STREQ(s.readToken().get(), "next");
}

TEST(Stream, BufferTextReadersConsumeWholeTokensAndLines) {
	MemoryStream s("abcdef gh\nlong line\nz");
	char buffer[4];
	// The return is the number of characters stored: the buffer keeps three plus the terminator
	// while the whole token abcdef is consumed, so the next call gets gh.
	EXPECT_EQ(s.readToken(buffer, 4), 3);
	EXPECT_STREQ(buffer, "abc");
	EXPECT_EQ(s.readToken(buffer, 4), 2);
	EXPECT_STREQ(buffer, "gh");
	EXPECT_EQ(s.readLine(buffer, 4), 3);
	EXPECT_STREQ(buffer, "lon");
	// A size of 1 leaves room only for the terminator, so the line z is consumed and nothing is
	// stored.
	EXPECT_EQ(s.readLine(buffer, 1), 0);
	EXPECT_STREQ(buffer, "");
	EXPECT_EQ(s.getError(), 1); // the last line met the end
}

// -- Output and copies

TEST(Stream, PrintfWritesLongTextWhole) {
	const std::string text(10000, 'p');
	MemoryStream s;
	// The 10000-character argument must reach the stream whole, not cut.
	EXPECT_EQ(s.printf("%d:%s|", 42, text.c_str()), 1);
	EXPECT_EQ(s.bytes, "42:" + text + "|");
	// An empty string still counts as success.
	EXPECT_EQ(s.puts(""), 1);

	MemoryStream cut(std::string(), 100);
	// With a 100-byte limit the 10000 bytes cannot fit, so printf returns 0.
	EXPECT_EQ(cut.printf("%s", text.c_str()), 0);
}

TEST(Stream, CopiesMoveWholeElementsTheSourceHolds) {
	struct Case {
		const char *name;
		// size is bytes per element, count the elements asked for and copied the whole elements
		// expected; source_error is the flag the source should end with.
		size_t source_bytes;
		size_t size;
		size_t count;
		size_t copied;
		int source_error;
	};
	// more_than_source copies 2 of 3 four-byte elements and leaves 2 bytes behind; in
	// hostile_count, count times size is beyond the range of size_t, yet only the one eight-byte
	// element the source holds is copied.
	const Case cases[] = {
		{"small", 12, 4, 3, 3, 0},
		{"larger_than_stack_buffer", 10000, 2, 5000, 5000, 0},
		{"more_than_source", 10, 4, 3, 2, 1},
		{"hostile_count", 10, 8, (size_t)-1 / 4, 1, 1},
		{"empty_source", 0, 1, 1, 0, 1},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		std::string data;
		// Bytes i*7 vary by position, so a copy that starts or ends in the wrong place shows in
		// the compare.
		for (size_t i = 0; i < c.source_bytes; i++) data += (char)(i * 7);
		MemoryStream from(data), to;
		EXPECT_EQ(from.copyTo(to, c.size, c.count), c.copied);
		EXPECT_EQ(to.bytes, data.substr(0, c.copied * c.size));
		EXPECT_EQ(from.getError(), c.source_error);

		// copyFrom, called from the destination's side, must give the same count and bytes as
		// copyTo.
		MemoryStream from2(data), to2;
		EXPECT_EQ(to2.copyFrom(from2, c.size, c.count), c.copied);
		EXPECT_EQ(to2.bytes, to.bytes);
	}
}

} // namespace
