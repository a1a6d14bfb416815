// Key sets that drive quickSort down its rarer paths, for the sort tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

// Distinct keys whose middle element is the largest of its range at every partition. The
// partition then moves it to the end, so the bottom-most range comes back one element shorter
// each time: the chain spends its budget and heap sorts the rest.
inline std::vector<int> middleLargestKeys(int count) {
	std::vector<int> from(count); // from[k]: the original position now at k
	for (int i = 0; i < count; i++) from[i] = i;
	std::vector<int> keys(count);
	int last = count - 1;
	for (; last > 32; last--) {
		keys[from[last / 2]] = last;
		std::swap(from[last / 2], from[last]);
	}
	for (int k = 0; k <= last; k++) keys[from[k]] = k;
	return keys;
}

// Keys whose first partition splits evenly and whose part that quickSort hands away rather than
// keep at its bottom (the right one for an odd count, the left one for an even count) is
// middleLargestKeys, the other part sorted: every partition below peels one key off that part,
// so without a depth budget over the whole recursion it takes about (count / 2)^2 / 2
// comparisons.
inline std::vector<int> handedAwayMiddleLargestKeys(int count) {
	const int mid = (count - 1) / 2;
	const int left = mid, right = count - 1 - mid;
	std::vector<int> keys;
	if (left >= right) {
		for (int k = 0; k <= mid; k++) keys.push_back(k);
		for (int key : middleLargestKeys(right)) keys.push_back(mid + 1 + key);
	} else {
		keys = middleLargestKeys(left);
		for (int k = mid; k < count; k++) keys.push_back(k);
	}
	return keys;
}

// Orderings of integer keys that tell keys apart by blocks (orders(), which the partitions take
// where they can): all of them, some of them (the rest asked), and none, under an ordering that
// is no order at all (a fixed pseudo-random answer for every pair).
struct LessByBlocks {
	bool operator()(const uint32_t &a, const uint32_t &b) const { return a < b; }
	void orders(const uint32_t *keys, int n, const uint32_t &key, uint64_t &later, uint64_t &earlier) const {
		later = earlier = 0;
		for (int k = 0; k < n; k++) {
			later |= (uint64_t)(keys[k] > key) << k;
			earlier |= (uint64_t)(keys[k] < key) << k;
		}
	}
};

struct PartlyByBlocks : LessByBlocks {
	void orders(const uint32_t *keys, int n, const uint32_t &key, uint64_t &later, uint64_t &earlier) const {
		LessByBlocks::orders(keys, n, key, later, earlier);
		later &= 0x5555555555555555ull;
		earlier &= 0x3333333333333333ull;
	}
};

struct NoOrderByBlocks {
	bool operator()(const uint32_t &a, const uint32_t &b) const {
		uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u;
		h ^= h >> 15;
		return (h & 1) != 0;
	}
	void orders(const uint32_t *, int, const uint32_t &, uint64_t &later, uint64_t &earlier) const { later = earlier = 0; }
};

// The partitions' test cases: for keys of 2, 3 and 1000 values (few values: many stops on both
// sides, scans that meet on a key both stop at) and each size, check(keys, first, last) with a
// range of that size amid other keys.
template <class Check>
void forEachPartitionCase(unsigned seed, const std::vector<int> &sizes, const Check &check) {
	std::mt19937 random(seed);
	for (int values : {2, 3, 1000}) {
		for (int size : sizes) {
			SCOPED_TRACE("values " + std::to_string(values) + ", size " + std::to_string(size));
			std::vector<uint32_t> keys(size + 10);
			for (uint32_t &k : keys) k = random() % values;
			check(keys, 5, 5 + size - 1);
		}
	}
}

// Partitions copies of keys[first..last] by expected and by tested, each called as
// (data, first, last, before, payload, i, j), and expects the same keys, payload and parts.
template <class Before, class Expected, class Tested>
void expectSamePartition(const std::vector<uint32_t> &keys, int first, int last, Before before, const Expected &expected,
	const Tested &tested) {
	std::vector<uint32_t> expected_keys = keys, keys_parted = keys;
	std::vector<int> expected_payload(keys.size()), payload(keys.size());
	for (int i = 0; i < (int)keys.size(); i++) expected_payload[i] = payload[i] = i;
	int ei, ej, i, j;
	expected(expected_keys.data(), first, last, before, expected_payload.data(), ei, ej);
	tested(keys_parted.data(), first, last, before, payload.data(), i, j);
	ASSERT_EQ(i, ei);
	ASSERT_EQ(j, ej);
	ASSERT_TRUE(keys_parted == expected_keys);
	ASSERT_TRUE(payload == expected_payload);
}
