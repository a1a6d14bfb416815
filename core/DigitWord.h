// Eight bytes of text as one 64-bit word, for readers whose buffers are padded so that the eight
// bytes from any byte of their text may be read: how many digits lead the word and their value, in
// a few steps on the word where a loop took a round and a branch for each digit.
#pragma once

#include <cstdint>
#include <cstring>

namespace DigitWord {

// The eight bytes at s, each less '0' (a digit's byte then holds its value); count is set to the
// number of digits the word starts with, 8 when all of its bytes are digits.
inline uint64_t load(const char *s, int &count) {
	uint64_t bytes;
	std::memcpy(&bytes, s, sizeof(bytes));
	const uint64_t values = bytes ^ 0x3030303030303030ull;
	// every byte that is no digit gets its top bit: the carry out of a byte of 0x8a or more only
	// runs on into later bytes
	const uint64_t others = ((values + 0x7676767676767676ull) | values) & 0x8080808080808080ull;
	count = others != 0 ? __builtin_ctzll(others) / 8 : 8;
	return values;
}

// The value of eight digit bytes, the first one lowest: each byte pair, each pair of pairs and
// each half summed in place.
inline uint32_t sum(uint64_t v) {
	v = (v * (10 * 256 + 1)) >> 8;
	v = ((v & 0x00ff00ff00ff00ffull) * (100 * 65536 + 1)) >> 16;
	v = ((v & 0x0000ffff0000ffffull) * (10000ull * 65536 * 65536 + 1)) >> 32;
	return (uint32_t)v;
}

// The value of the first count (0 to 8) digits of a word from load.
inline uint32_t value(uint64_t values, int count) {
	// the digits to the top bytes and zeros below them, in two shifts as one of 64 bits is undefined
	const int shift = 32 - 4 * count;
	return sum((values << shift) << shift);
}

// value for a count of 1 to 8, in one shift.
inline uint32_t leadingValue(uint64_t values, int count) {
	return sum(values << (64 - 8 * count));
}

} // namespace DigitWord
