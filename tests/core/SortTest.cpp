#include "core/Sort.h"

#include "core/TrackedElement.h"

#include "SortKeys.h"
#include "support/ReferenceSort.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

enum class Algorithm { Quick, Heap };

template <class T, class Before, class P>
void runSort(Algorithm algorithm, T *data, int count, Before before, P *payload) {
	if (algorithm == Algorithm::Quick) quickSort(data, count, before, payload);
	else heapSort(data, count, before, payload);
}

const char *algorithmName(Algorithm algorithm) {
	return algorithm == Algorithm::Quick ? "quickSort" : "heapSort";
}

// The keys are in order and the payload is a permutation that maps every key to its original.
template <class T, class P>
void expectSortedInStep(const std::vector<T> &original, const std::vector<T> &keys, const std::vector<P> &payload) {
	std::vector<T> expected = original;
	std::sort(expected.begin(), expected.end());
	EXPECT_EQ(keys, expected);
	ASSERT_EQ(payload.size(), original.size());
	std::vector<char> seen(original.size(), 0);
	for (size_t k = 0; k < payload.size(); k++) {
		ASSERT_GE(payload[k], 0);
		ASSERT_LT((size_t)payload[k], original.size());
		ASSERT_FALSE(seen[payload[k]]) << "payload " << payload[k] << " appears twice";
		seen[payload[k]] = 1;
		ASSERT_EQ(keys[k], original[payload[k]]) << "position " << k;
	}
}

template <class P>
std::vector<P> identity(int count) {
	std::vector<P> payload(count);
	for (int i = 0; i < count; i++) payload[i] = i;
	return payload;
}

// -- Results against std::sort

enum class Keys { Distinct, FewValues, Sorted, Reversed, Equal, Sawtooth };

struct SortCase {
	const char *name;
	int count;
	Keys keys;
};

const SortCase kSortCases[] = {
	{"empty", 0, Keys::Distinct},
	{"one", 1, Keys::Distinct},
	{"two_reversed", 2, Keys::Reversed},
	{"three_distinct", 3, Keys::Distinct},
	{"insertion_only_33", 33, Keys::Distinct},
	{"partitioned_34", 34, Keys::Distinct},
	{"few_values_35", 35, Keys::FewValues},
	{"distinct_1000", 1000, Keys::Distinct},
	{"few_values_1000", 1000, Keys::FewValues},
	{"sorted_1000", 1000, Keys::Sorted},
	{"reversed_1000", 1000, Keys::Reversed},
	{"equal_1000", 1000, Keys::Equal},
	{"sawtooth_1000", 1000, Keys::Sawtooth},
	{"distinct_100003", 100003, Keys::Distinct},
	{"few_values_100003", 100003, Keys::FewValues},
};

void PrintTo(const SortCase &c, std::ostream *os) { *os << c.name; }

std::vector<int> makeKeys(const SortCase &c) {
	std::mt19937 random(1234 + c.count);
	std::vector<int> keys(c.count);
	for (int i = 0; i < c.count; i++) {
		switch (c.keys) {
		case Keys::Distinct: keys[i] = i * 7 - c.count; break;
		case Keys::FewValues: keys[i] = (int)(random() % 5); break;
		case Keys::Sorted: keys[i] = i; break;
		case Keys::Reversed: keys[i] = c.count - i; break;
		case Keys::Equal: keys[i] = 3; break;
		case Keys::Sawtooth: keys[i] = i % 37; break;
		}
	}
	if (c.keys == Keys::Distinct) std::shuffle(keys.begin(), keys.end(), random);
	return keys;
}

class SortResult : public testing::TestWithParam<SortCase> {};

TEST_P(SortResult, MatchesStdSortWithPayloadInStep) {
	const std::vector<int> original = makeKeys(GetParam());
	const int count = (int)original.size();
	for (Algorithm algorithm : {Algorithm::Quick, Algorithm::Heap}) {
		SCOPED_TRACE(algorithmName(algorithm));
		std::vector<int> keys = original;
		std::vector<int> payload = identity<int>(count);
		runSort(algorithm, keys.data(), count, SortLess(), payload.data());
		expectSortedInStep(original, keys, payload);

		// Float keys with 64-bit payload, as the vertex-cache ordering uses them.
		std::vector<float> fOriginal(original.begin(), original.end());
		std::vector<float> fKeys = fOriginal;
		std::vector<int64_t> fPayload = identity<int64_t>(count);
		runSort(algorithm, fKeys.data(), count, SortLess(), fPayload.data());
		expectSortedInStep(fOriginal, fKeys, fPayload);
	}
}

INSTANTIATE_TEST_SUITE_P(Sort, SortResult, testing::ValuesIn(kSortCases),
	[](const testing::TestParamInfo<SortCase> &i) { return std::string(i.param.name); });

TEST(Sort, NothingHappensWithoutTwoElements) {
	int key = 5, payload = 9;
	for (Algorithm algorithm : {Algorithm::Quick, Algorithm::Heap}) {
		runSort(algorithm, (int *)nullptr, 10, SortLess(), &payload);
		runSort(algorithm, &key, 1, SortLess(), &payload);
		runSort(algorithm, &key, 0, SortLess(), &payload);
		runSort(algorithm, &key, -3, SortLess(), &payload);
	}
	EXPECT_EQ(key, 5);
	EXPECT_EQ(payload, 9);
}

// -- Exchange sequence of quickSort

// The insertion pass moves each element in front of the equal ones before it.
TEST(QuickSort, InsertionMovesPastEqualKeys) {
	int keys[] = {2, 1, 1};
	int payload[] = {0, 1, 2};
	quickSort(keys, 3, SortLess(), payload);
	EXPECT_EQ(std::vector<int>(keys, keys + 3), (std::vector<int>{1, 1, 2}));
	EXPECT_EQ(std::vector<int>(payload, payload + 3), (std::vector<int>{2, 1, 0}));
}

struct EqualKeysCase {
	int count;
	std::vector<std::pair<int, int>> runs; // expected payload: runs from first to last, inclusive
};

// With all keys equal the payload shows the exchange sequence: up to 33 elements the insertion
// pass reverses them; from 34 on, the partition first exchanges the two ends pairwise, meeting in
// the middle, and then each part is reversed again by insertion.
TEST(QuickSort, EqualKeysShowTheInsertionThreshold) {
	const EqualKeysCase cases[] = {
		{33, {{32, 0}}},
		{34, {{17, 33}, {0, 16}}},
		{35, {{18, 34}, {17, 17}, {0, 16}}},
	};
	for (const EqualKeysCase &c : cases) {
		SCOPED_TRACE(c.count);
		std::vector<int> keys(c.count, 4);
		std::vector<int> payload = identity<int>(c.count);
		quickSort(keys.data(), c.count, SortLess(), payload.data());
		std::vector<int> expected;
		for (const auto &run : c.runs) {
			int step = run.first <= run.second ? 1 : -1;
			for (int v = run.first; v != run.second + step; v += step) expected.push_back(v);
		}
		EXPECT_EQ(payload, expected);
	}
}

TEST(QuickSort, SortedInputStaysInPlace) {
	std::vector<float> keys(1000);
	for (int i = 0; i < 1000; i++) keys[i] = i * 0.5f - 100.0f;
	const std::vector<float> original = keys;
	std::vector<int> payload = identity<int>(1000);
	quickSort(keys.data(), 1000, SortLess(), payload.data());
	EXPECT_EQ(keys, original);
	EXPECT_EQ(payload, identity<int>(1000));
}

// -- Heap-sort fallback

// Records the lowest and highest positions of comparisons between two elements of the array
// more than one slot apart. Partitions compare elements with a copy of the pivot and insertion
// compares neighbours, so only heap sort makes them.
struct FarComparisons {
	const int *data;
	int count;
	int lowest = -1;
	int highest = -1;
};

struct WatchFar {
	FarComparisons *far;

	bool operator()(const int &a, const int &b) const {
		std::less<const int *> less;
		auto inside = [&](const int *p) { return !less(p, far->data) && less(p, far->data + far->count); };
		if (inside(&a) && inside(&b) && std::abs(&a - &b) >= 2) {
			int low = (int)(std::min(&a, &b) - far->data), high = (int)(std::max(&a, &b) - far->data);
			if (far->lowest < 0 || low < far->lowest) far->lowest = low;
			if (high > far->highest) far->highest = high;
		}
		return a < b;
	}
};

// A first partition that splits evenly without an exchange (the middle key is the median and
// every smaller key lies left of it), leaving middleLargestKeys (half) as its left part.
std::vector<int> evenSplitKeys(int half) {
	std::vector<int> keys = middleLargestKeys(half);
	for (int k = 0; k <= half; k++) keys.push_back(half + k);
	return keys;
}

struct FallbackCase {
	const char *name;
	std::vector<int> keys;
	int heapLast; // last position of the heap-sorted range, -1 for none
};

// The budget is 1.5 x the bits of the count (15 for 1000): the pop that spends it heap sorts
// what is left. 40 elements shrink to 33 and finish by insertion before that. After an even
// split the left part waits at the bottom, so only its pops spend budget (16 for 2001: one for
// the first pop, then 15 more for the left part's ranges of 1000 down to 986 elements).
TEST(QuickSort, UnbalancedPartitionsFallBackToHeapSort) {
	const FallbackCase cases[] = {
		{"middle_largest_40", middleLargestKeys(40), -1},
		{"middle_largest_100", middleLargestKeys(100), 100 - 10},
		{"middle_largest_1000", middleLargestKeys(1000), 1000 - 15},
		{"middle_largest_5000", middleLargestKeys(5000), 5000 - 19},
		{"even_split_then_left_middle_largest", evenSplitKeys(1000), 985},
	};
	for (const FallbackCase &c : cases) {
		SCOPED_TRACE(c.name);
		const int count = (int)c.keys.size();
		std::vector<int> keys = c.keys;
		std::vector<int> payload = identity<int>(count);
		FarComparisons far{keys.data(), count};
		quickSort(keys.data(), count, WatchFar{&far}, payload.data());
		EXPECT_EQ(far.lowest, c.heapLast < 0 ? -1 : 0);
		EXPECT_EQ(far.highest, c.heapLast);
		expectSortedInStep(c.keys, keys, payload);
	}
}

// A range handed away by the chain may meet unbalanced partitions too: past sort_depth (2 x 14 +
// 16 = 44 for 10001 keys) partitions above it, it is heap sorted, and the sort stays within
// O(n log n) comparisons (without the depth budget: about 12.5 million).
TEST(QuickSort, RangesPastTheDepthBudgetAreHeapSorted) {
	const int half = 5000;
	const std::vector<int> original = handedAwayMiddleLargestKeys(2 * half + 1);
	const int count = (int)original.size();
	ASSERT_EQ(sort_depth(count), 44);
	std::vector<int> keys = original;
	std::vector<int> payload = identity<int>(count);
	FarComparisons far{keys.data(), count};
	long comparisons = 0;
	quickSort(keys.data(), count,
		[&](const int &a, const int &b) {
			comparisons++;
			return WatchFar{&far}(a, b);
		},
		payload.data());
	expectSortedInStep(original, keys, payload);
	// the right part at depth 0: each of its 43 partitions moved one largest key to its end
	EXPECT_EQ(far.lowest, half + 1);
	EXPECT_EQ(far.highest, count - 1 - 43);
	EXPECT_LT(comparisons, 40L * count);
}

// Sorted and reversed input split evenly around the middle element: no fallback there.
TEST(QuickSort, EvenSplitsNeedNoFallback) {
	const int count = 5000;
	std::vector<int> sorted = identity<int>(count);
	std::vector<int> reversed(sorted.rbegin(), sorted.rend());
	for (const std::vector<int> *input : {&sorted, &reversed}) {
		std::vector<int> keys = *input;
		std::vector<int> payload = identity<int>(count);
		FarComparisons far{keys.data(), count};
		quickSort(keys.data(), count, WatchFar{&far}, payload.data());
		EXPECT_EQ(far.highest, -1);
		expectSortedInStep(*input, keys, payload);
	}
}

// -- Against the plain form

// Keys whose order within a tolerance is not consistent (a ~ b and b ~ c, yet a before c), as the
// weld's comparison within EPSILON is, and a key of its own position to show every move.
struct ToleranceKey {
	float value;
	int origin;
};

struct BeforeWithin {
	float tolerance;
	bool operator()(const ToleranceKey &a, const ToleranceKey &b) const { return a.value - b.value < -tolerance; }
};

// The same ordering telling keys more than twice the tolerance from the other key by blocks
// (orders(), which sort_partition takes where it can), and asked for the rest.
struct BeforeWithinByBlocks : BeforeWithin {
	void orders(const ToleranceKey *keys, int n, const ToleranceKey &key, uint64_t &later, uint64_t &earlier) const {
		later = earlier = 0;
		for (int k = 0; k < n; k++) {
			const float d = keys[k].value - key.value;
			later |= (uint64_t)(d > 2.0f * tolerance) << k;
			earlier |= (uint64_t)(d < -2.0f * tolerance) << k;
		}
	}
};

// quickSort ends in the very order, keys and payload, of its plain form (support/ReferenceSort.h),
// exchange by exchange, on values that chain within the tolerance: around the insertion
// threshold, on ranges that partition many times, and where the chain's budget runs out and heap
// sorts the rest. With the payload in an array of its own and with none (the keys carry it).
TEST(QuickSort, SameOrderAsThePlainFormUnderATolerance) {
	const int counts[] = {2, 3, 5, 16, 31, 32, 33, 34, 35, 36, 40, 66, 67, 68, 100, 257, 1000, 4099};
	for (int seed = 0; seed < 40; seed++) {
		std::mt19937 random(seed);
		for (int count : counts) {
			for (int shape = 0; shape < 3; shape++) {
				SCOPED_TRACE(testing::Message() << "seed " << seed << " count " << count << " shape " << shape);
				const BeforeWithin before{1.0f};
				// 0: values in a span of a quarter of the tolerance per key, so that most chain;
				// 1: few distinct values; 2: middleLargestKeys spread within the tolerance
				std::vector<ToleranceKey> original(count);
				const std::vector<int> largest = shape == 2 ? middleLargestKeys(count) : std::vector<int>();
				for (int i = 0; i < count; i++) {
					float v;
					if (shape == 0) v = std::uniform_real_distribution<float>(0.0f, 0.25f * count)(random);
					else if (shape == 1) v = (float)(random() % 4);
					else v = largest[i] * 1.5f + (float)(random() % 3) * 0.45f;
					original[i] = ToleranceKey{v, i};
				}
				std::vector<ToleranceKey> expected = original, keys = original, alone = original, blocks = original;
				std::vector<int> expected_payload = identity<int>(count), payload = identity<int>(count);
				std::vector<int> blocks_payload = identity<int>(count);
				reference::quickSort(expected.data(), count, before, expected_payload.data());
				quickSort(keys.data(), count, before, payload.data());
				quickSort(alone.data(), count, before, SortNoPayload());
				quickSort(blocks.data(), count, BeforeWithinByBlocks{before}, blocks_payload.data());
				for (int k = 0; k < count; k++) {
					ASSERT_EQ(keys[k].origin, expected[k].origin) << "position " << k;
					ASSERT_EQ(payload[k], expected_payload[k]) << "position " << k;
					ASSERT_EQ(alone[k].origin, expected[k].origin) << "position " << k;
					ASSERT_EQ(blocks[k].origin, expected[k].origin) << "position " << k;
					ASSERT_EQ(blocks_payload[k], expected_payload[k]) << "position " << k;
				}
			}
		}
	}
}

// The partition by blocks of 64 keys against the plain partition, on ranges of every length
// around the words: keys of few values (many stops on both sides, scans that meet on a key both
// stop at) and many; told by blocks entirely, partly (the rest asked), and not at all under an
// ordering that is no order (every key asked, each answer fixed for its pair).
TEST(QuickSort, PartitionByBlocksMakesThePlainExchanges) {
	std::vector<int> sizes;
	for (int size = 2; size <= 200; size++) sizes.push_back(size);
	for (int size : {255, 256, 257, 511, 1000, 4099}) sizes.push_back(size);
	forEachPartitionCase(23, sizes, [](const std::vector<uint32_t> &keys, int first, int last) {
		auto check = [&](auto before) {
			expectSamePartition(keys, first, last, before,
				[](auto &&... a) { reference::partition(a...); }, [](auto &&... a) { sort_partition_blocks(a...); });
		};
		check(LessByBlocks());
		check(PartlyByBlocks());
		check(NoOrderByBlocks());
	});
}

// -- Records

int compareTracked(const TrackedElement &a, const TrackedElement &b) {
	return a.value() - b.value();
}

class SortRecords : public TrackedElementTest {};

// Records are exchanged through copies and assignments; an element that points into itself
// must come out intact.
TEST_F(SortRecords, ThreeWayComparatorOnSelfPointingRecords) {
	std::mt19937 random(5);
	std::vector<int> values(3000);
	for (int &v : values) v = (int)(random() % 200);
	for (Algorithm algorithm : {Algorithm::Quick, Algorithm::Heap}) {
		SCOPED_TRACE(algorithmName(algorithm));
		{
			std::vector<TrackedElement> keys(values.begin(), values.end());
			std::vector<int> payload = identity<int>((int)values.size());
			runSort(algorithm, keys.data(), (int)keys.size(), SortCompare<TrackedElement>(compareTracked), payload.data());
			std::vector<int> sorted;
			for (const TrackedElement &e : keys) sorted.push_back(e.value());
			expectSortedInStep(values, sorted, payload);
		}
		EXPECT_EQ(TrackedElement::live(), 0);
	}
}

// -- siftDown

struct SiftCase {
	std::vector<int> keys;
	int root;
	int last;
	std::vector<int> expected;
	std::vector<int> payload;
};

// A child equal to its parent is exchanged with it; of two equal children the left one is taken.
TEST(SiftDown, RestoresTheHeapWithinLast) {
	const SiftCase cases[] = {
		{{1, 9, 8, 3, 4, 7, 6}, 0, 6, {9, 4, 8, 3, 1, 7, 6}, {1, 4, 2, 3, 0, 5, 6}},
		{{1, 5, 9}, 0, 1, {5, 1, 9}, {1, 0, 2}},
		{{2, 5, 9, 1, 0}, 1, 4, {2, 5, 9, 1, 0}, {0, 1, 2, 3, 4}},
		{{0, 3, 3}, 0, 2, {3, 0, 3}, {1, 0, 2}},
		{{3, 3, 0}, 0, 2, {3, 3, 0}, {1, 0, 2}},
	};
	for (const SiftCase &c : cases) {
		SCOPED_TRACE(testing::PrintToString(c.keys));
		std::vector<int> keys = c.keys;
		std::vector<int> payload = identity<int>((int)keys.size());
		siftDown(keys.data(), c.root, c.last, SortLess(), payload.data());
		EXPECT_EQ(keys, c.expected);
		EXPECT_EQ(payload, c.payload);
	}
}

// -- Orderings that are not consistent

// Fails the test when the sort hands it an element of the guard zones around the range.
template <class T, class Before>
struct GuardedOrder {
	const T *buffer;
	const T *bufferEnd;
	const T *first;
	const T *end;
	int *outside;
	Before before;

	bool operator()(const T &a, const T &b) const {
		check(&a);
		check(&b);
		return before(a, b);
	}
	void check(const T *p) const {
		std::less<const T *> less;
		bool inBuffer = !less(p, buffer) && less(p, bufferEnd);
		bool inRange = !less(p, first) && less(p, end);
		if (inBuffer && !inRange) (*outside)++;
	}
};

struct RandomAnswers {
	std::mt19937 *random;
	bool operator()(float, float) const { return (*random)() & 1; }
};
struct AlwaysBefore {
	bool operator()(float, float) const { return true; }
};
struct LessOrEqual {
	bool operator()(float a, float b) const { return a <= b; }
};

enum class Order { NaNFew, NaNHalf, NaNAll, Random, Always, LessEqual };

struct BadOrderCase {
	const char *name;
	Order order;
};

const BadOrderCase kBadOrders[] = {
	{"nan_keys_few", Order::NaNFew},
	{"nan_keys_half", Order::NaNHalf},
	{"nan_keys_all", Order::NaNAll},
	{"random_answers", Order::Random},
	{"always_before", Order::Always},
	{"less_or_equal", Order::LessEqual},
};

void PrintTo(const BadOrderCase &c, std::ostream *os) { *os << c.name; }

class SortBadOrder : public testing::TestWithParam<BadOrderCase> {};

// No order is promised, but the sort stays within the range and keys and payload stay in step.
TEST_P(SortBadOrder, StaysInRange) {
	const Order order = GetParam().order;
	const int guard = 64;
	const float canary = -12345.0f;
	std::mt19937 random(99);
	for (int count : {34, 100, 1000, 20000}) {
		for (Algorithm algorithm : {Algorithm::Quick, Algorithm::Heap}) {
			SCOPED_TRACE(testing::Message() << algorithmName(algorithm) << " count " << count);
			std::vector<float> buffer(count + 2 * guard, canary);
			float *data = buffer.data() + guard;
			for (int i = 0; i < count; i++) {
				float v = (float)(random() % 1000);
				bool nan = (order == Order::NaNFew && random() % 10 == 0) || (order == Order::NaNHalf && random() % 2 == 0) || order == Order::NaNAll;
				data[i] = nan ? std::numeric_limits<float>::quiet_NaN() : v;
			}
			const std::vector<float> original(data, data + count);
			std::vector<int> payload = identity<int>(count);
			int outside = 0;
			auto guarded = [&](auto before) {
				using Before = decltype(before);
				GuardedOrder<float, Before> g{buffer.data(), buffer.data() + buffer.size(), data, data + count, &outside, before};
				runSort(algorithm, data, count, g, payload.data());
			};
			switch (order) {
			case Order::NaNFew:
			case Order::NaNHalf:
			case Order::NaNAll: guarded(SortLess()); break;
			case Order::Random: guarded(RandomAnswers{&random}); break;
			case Order::Always: guarded(AlwaysBefore()); break;
			case Order::LessEqual: guarded(LessOrEqual()); break;
			}
			EXPECT_EQ(outside, 0);
			for (int i = 0; i < guard; i++) {
				ASSERT_EQ(buffer[i], canary);
				ASSERT_EQ(buffer[guard + count + i], canary);
			}
			std::vector<char> seen(count, 0);
			for (int k = 0; k < count; k++) {
				ASSERT_TRUE(payload[k] >= 0 && payload[k] < count && !seen[payload[k]]);
				seen[payload[k]] = 1;
				ASSERT_EQ(std::memcmp(&data[k], &original[payload[k]], sizeof(float)), 0) << "position " << k;
			}
		}
	}
}

INSTANTIATE_TEST_SUITE_P(Sort, SortBadOrder, testing::ValuesIn(kBadOrders),
	[](const testing::TestParamInfo<BadOrderCase> &i) { return std::string(i.param.name); });

} // namespace
