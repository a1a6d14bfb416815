// The classes that the welds find without sorting their records: split on the stack for a few
// items (weldSplitFew) exactly as by radixSort (weldSplitByLanes), with the same chained classes,
// NaN refused by both.
#include "mesh/MeshWeldClasses.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <vector>

namespace {

// Values a few EPSILON apart or less, signed zeros and now and then NaN, in up to 4 lanes.
TEST(MeshWeldClasses, FewItemsSplitAsRadixSortSplitsThem) {
	const float steps[] = {0.0f, -0.0f, 0.5e-6f, 0.9e-6f, 1.5e-6f, 3e-6f, 1.0f, -1.0f};
	int failed = 0, split = 0, with_chain = 0;
	for (unsigned seed = 1; seed <= 2000; seed++) {
		SCOPED_TRACE(seed);
		std::mt19937 rng(seed);
		const int count = 1 + (int)(rng() % WeldFewItems), lanes = 1 + (int)(rng() % 4);
		std::vector<float> value((size_t)count * lanes);
		for (float &v : value) v = steps[rng() % (seed % 3 == 0 ? 8 : 3)] + steps[6 + rng() % 2] * (float)(rng() % 2);
		if (seed % 50 == 0) value[rng() % value.size()] = std::numeric_limits<float>::quiet_NaN();

		std::vector<int32_t> few_class(count), order(count);
		std::vector<uint8_t> few_chained(WeldFewItems);
		const int few = weldSplitFew(count, lanes, value.data(), few_class.data(), few_chained.data(), order.data());

		std::vector<WeldLaneRecord> records(2 * (size_t)count);
		std::vector<int32_t> klass(count, 0);
		std::vector<uint8_t> chained;
		int classes = 1;
		const WeldLaneRecord *sorted = weldSplitByLanes(count, 0, lanes,
			[&](int i, int lane) { return value[(size_t)i * lanes + lane]; }, records.data(), records.data() + count,
			klass.data(), classes, chained);
		ASSERT_EQ(few < 0, sorted == nullptr);
		if (!sorted) {
			failed++;
			continue;
		}
		split += classes > 1;
		EXPECT_EQ(few, classes);
		EXPECT_EQ(few_class, klass);
		for (int k = 0; k < count; k++) EXPECT_EQ(order[k], sorted[k].item);
		for (int k = 0; k < classes; k++) {
			EXPECT_EQ(few_chained[k], chained.empty() ? 0 : chained[k]) << "class " << k;
			with_chain += !chained.empty() && chained[k];
		}
	}
	// Every kind of outcome comes up often.
	EXPECT_GT(failed, 20);
	EXPECT_GT(split, 500);
	EXPECT_GT(with_chain, 100);
}

} // namespace
