// radixSort gives the one stable order of its records on any number of threads, skipping digits
// that all records share; orderedBits orders floats as their values, both zeros alike.
#include "core/RadixSort.h"

#include "support/ThreadCount.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

struct Record {
	static const int Words = 2;
	uint32_t key[2];
	int32_t value;
};

bool keyLess(const Record &a, const Record &b) {
	return a.key[0] != b.key[0] ? a.key[0] < b.key[0] : a.key[1] < b.key[1];
}

// Sizes below and above the insertion path and the piece size of a thread; keys of many
// duplicates (stability shows), of a shared high digit (skipped passes) and spread over all bits.
TEST(RadixSort, StableOrderOnAnyNumberOfThreads) {
	struct Case {
		const char *name;
		int count;
		uint32_t high_mask, low_mask;
	};
	const Case cases[] = {{"tiny", 5, 0, 3}, {"insertion_edge", 63, 1, 7}, {"short_digits", 64, 1, 0xffffffffu},
		{"short_digits_edge", 65535, 0xffffffffu, 0xffffffffu}, {"duplicates", 100000, 0, 15},
		{"shared_high_digit", 70000, 0x00000000u, 0x000fffffu}, {"all_bits", 200000, 0xffffffffu, 0xffffffffu}};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		std::mt19937 rng(7);
		std::vector<Record> input(c.count);
		for (int i = 0; i < c.count; i++) input[i] = Record{{(uint32_t)rng() & c.high_mask, (uint32_t)rng() & c.low_mask}, i};
		std::vector<Record> expected = input;
		std::stable_sort(expected.begin(), expected.end(), keyLess);
		for (int threads : {1, 3, 8}) {
			SCOPED_TRACE(threads);
			ThreadCount count(threads);
			std::vector<Record> records = input, work(c.count);
			const Record *sorted = radixSort(records.data(), work.data(), c.count);
			ASSERT_TRUE(sorted == records.data() || sorted == work.data());
			for (int i = 0; i < c.count; i++) ASSERT_EQ(sorted[i].value, expected[i].value) << "position " << i;
		}
	}
}

TEST(RadixSort, NothingOrOneRecord) {
	Record one{{5, 6}, 42};
	EXPECT_EQ(radixSort(&one, (Record *)nullptr, 1), &one);
	EXPECT_EQ(one.value, 42);
	EXPECT_EQ(radixSort((Record *)nullptr, (Record *)nullptr, 0), nullptr);
}

TEST(RadixSort, OrderedBitsFollowTheValues) {
	const float inf = std::numeric_limits<float>::infinity();
	const float values[] = {-inf, -3e38f, -1.0f, -1e-30f, -1e-45f, 0.0f, 1e-45f, 1e-30f, 1.0f, 1.0000001f, 3e38f, inf};
	for (size_t i = 0; i + 1 < sizeof(values) / sizeof(values[0]); i++) {
		EXPECT_LT(orderedBits(values[i]), orderedBits(values[i + 1])) << values[i] << " " << values[i + 1];
	}
	EXPECT_EQ(orderedBits(-0.0f), orderedBits(0.0f));
	for (float v : values) {
		const float back = orderedFloat(orderedBits(v));
		EXPECT_EQ(std::memcmp(&back, &v, sizeof(v)), 0) << v;
	}
	EXPECT_FALSE(std::signbit(orderedFloat(orderedBits(-0.0f))));
	EXPECT_TRUE(std::isnan(orderedFloat(orderedBits(std::numeric_limits<float>::quiet_NaN()))));
}

} // namespace
