#include "core/DigitWord.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

namespace {

// Every count of leading digits, before each byte next to the digits and others, with random
// digits: load counts them, and value (and leadingValue from one digit on) sums them.
TEST(DigitWord, CountsAndSumsTheLeadingDigits) {
	std::mt19937 rng(5);
	const char follows[] = {'/', ':', ' ', '.', '\0', '\x80', '\xb0', '\xb9', '\xff', 'a'};
	for (int count = 0; count <= 8; count++) {
		for (char follow : follows) {
			for (int round = 0; round < 200; round++) {
				std::string text;
				uint32_t expected = 0;
				for (int i = 0; i < count; i++) {
					const int digit = (int)(rng() % 10);
					text += (char)('0' + digit);
					expected = expected * 10 + (uint32_t)digit;
				}
				text += follow;
				text.resize(16, '7');
				int n = -1;
				const uint64_t values = DigitWord::load(text.c_str(), n);
				ASSERT_EQ(n, count) << text;
				ASSERT_EQ(DigitWord::value(values, count), expected) << text;
				if (count > 0) {
					ASSERT_EQ(DigitWord::leadingValue(values, count), expected) << text;
				}
			}
		}
	}
}

} // namespace
