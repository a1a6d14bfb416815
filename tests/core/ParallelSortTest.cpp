// parallelQuickSort leaves keys and payload exactly as quickSort does, for any thread count:
// equal keys (whose final order only the exchange sequence decides), the heap-sort fallback in
// the chain of bottom-most ranges, records under a tolerance comparison that is not transitive,
// and an ordering that answers "before" both ways; keys sorted without a payload take the same
// exchanges, and so do leaves that sort ranges of up to a size whole. Parallel's batches run
// every task once, and a task's exception reaches the caller; a child made by fork has threads of
// its own; idle threads leave a process limited in address space room for its data.
#include "core/Parallel.h"
#include "core/ParallelSort.h"
#include "core/Sort.h"
#include "core/platform/ChildProcess.h"
#include "support/AddressSpace.h"
#include "support/ThreadCount.h"

#include "SortKeys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <random>
#include <sys/resource.h>
#include <unistd.h>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

const int kThreadCounts[] = {2, 3, 8};

// Leaves that sort every range of up to Unit keys whole, as sort_range would, and note it.
template <int Unit>
struct NotedUnits : SortLeaves {
	static constexpr int unit = Unit;
	std::mutex *mutex;
	std::vector<std::pair<int, int>> *units;

	template <class T, class Before, class P>
	void range(T *data, int first, int last, Before before, P payload, int depth) const {
		sort_range(data, first, last, before, payload, depth);
		std::lock_guard<std::mutex> lock(*mutex);
		units->push_back({first, last});
	}
};

// The sort given leaves whose ranges are sorted whole (SortLeaves::range) ends as without them,
// and hands them disjoint ranges of up to Unit keys (some, where any range is handed out).
template <int Unit, class T, class Before, class Sort>
void expectSameWithUnits(const std::vector<T> &keys, const std::vector<T> &expected, Before before, const Sort &sort,
	bool handed_out) {
	const int count = (int)keys.size();
	std::mutex mutex;
	std::vector<std::pair<int, int>> units;
	std::vector<T> sorted = keys;
	sort(sorted.data(), count, before, NotedUnits<Unit>{{}, &mutex, &units});
	ASSERT_TRUE(sorted == expected);
	std::sort(units.begin(), units.end());
	EXPECT_EQ(!units.empty(), handed_out);
	for (size_t u = 0; u < units.size(); u++) {
		EXPECT_LE(units[u].second - units[u].first + 1, Unit);
		if (u > 0) {
			EXPECT_GT(units[u].first, units[u - 1].second);
		}
	}
}

// Sorts copies of keys with quickSort and with parallelQuickSort on each thread count, and
// expects the same keys and payload from both; also with leaves that sort small and large units
// of the keys whole.
template <class T, class Before>
void expectSameAsQuickSort(const std::vector<T> &keys, Before before, bool handed_out = true) {
	const int count = (int)keys.size();
	std::vector<T> expected = keys;
	std::vector<int> expected_payload(count);
	for (int i = 0; i < count; i++) expected_payload[i] = i;
	quickSort(expected.data(), count, before, expected_payload.data());
	for (int threads : kThreadCounts) {
		SCOPED_TRACE("threads " + std::to_string(threads));
		ThreadCount scope(threads);
		std::vector<T> sorted = keys;
		std::vector<int> payload(count);
		for (int i = 0; i < count; i++) payload[i] = i;
		parallelQuickSort(sorted.data(), count, before, payload.data());
		ASSERT_TRUE(sorted == expected);
		ASSERT_TRUE(payload == expected_payload);
		// without a payload the keys take the same exchanges
		std::vector<T> alone = keys;
		parallelQuickSort(alone.data(), count, before, SortNoPayload());
		ASSERT_TRUE(alone == expected);
		auto parallel = [](T *data, int n, Before b, const auto &leaves) { parallelQuickSort(data, n, b, SortNoPayload(), leaves); };
		expectSameWithUnits<1000>(keys, expected, before, parallel, handed_out);
		expectSameWithUnits<(1 << 18)>(keys, expected, before, parallel, handed_out);
	}
	auto sequential = [](T *data, int n, Before b, const auto &leaves) { quickSort(data, n, b, SortNoPayload(), leaves); };
	expectSameWithUnits<1000>(keys, expected, before, sequential, handed_out);
	expectSameWithUnits<(1 << 18)>(keys, expected, before, sequential, handed_out);
}

struct Less {
	bool operator()(const int &a, const int &b) const { return a < b; }
};

TEST(ParallelQuickSort, IntegerKeysOfManyShapes) {
	const int count = 300007;
	std::mt19937 random(7);
	struct Shape {
		const char *name;
		std::vector<int> keys;
	};
	std::vector<Shape> shapes;
	std::vector<int> keys(count);
	for (int &k : keys) k = (int)(random() % 1000000);
	shapes.push_back({"distinct", keys});
	for (int &k : keys) k = (int)(random() % 7);
	shapes.push_back({"few_values", keys});
	for (int i = 0; i < count; i++) keys[i] = i;
	shapes.push_back({"sorted", keys});
	for (int i = 0; i < count; i++) keys[i] = count - i;
	shapes.push_back({"reversed", keys});
	for (int i = 0; i < count; i++) keys[i] = 5;
	shapes.push_back({"equal", keys});
	for (int i = 0; i < count; i++) keys[i] = i < count / 2 ? i : count - i;
	shapes.push_back({"organ_pipe", keys});
	shapes.push_back({"middle_largest", middleLargestKeys(count)});
	// An even first split leaves the fallback to the chain's left part, while the right part is
	// sorted by other threads.
	std::vector<int> split = middleLargestKeys(count / 2);
	for (int k = 0; k <= count / 2; k++) split.push_back(count / 2 + k);
	shapes.push_back({"even_split_then_middle_largest", split});
	// The right part goes to other threads and is heap sorted past the depth budget.
	shapes.push_back({"even_split_then_right_middle_largest", handedAwayMiddleLargestKeys(count)});
	for (const Shape &shape : shapes) {
		SCOPED_TRACE(shape.name);
		// every partition of middle_largest peels a single key off, which is sorted as it is
		expectSameAsQuickSort(shape.keys, Less(), std::string(shape.name) != "middle_largest");
	}
}

// Records compared lane by lane with a tolerance, as the vertex weld compares them: keys 5e-7
// apart compare equal, so the order is not transitive and equal keys are not identical.
struct Lanes {
	float v[3];
	bool operator==(const Lanes &o) const { return v[0] == o.v[0] && v[1] == o.v[1] && v[2] == o.v[2]; }
};

struct BeforeWithTolerance {
	bool operator()(const Lanes &a, const Lanes &b) const {
		for (int i = 0; i < 3; i++) {
			float d = a.v[i] - b.v[i];
			if (d > 1e-6f) return false;
			if (d < -1e-6f) return true;
		}
		return false;
	}
};

TEST(ParallelQuickSort, RecordsUnderAToleranceComparison) {
	std::mt19937 random(11);
	std::vector<Lanes> keys(200000);
	for (Lanes &k : keys) {
		for (float &v : k.v) v = (float)(random() % 50) * 5e-7f;
	}
	expectSameAsQuickSort(keys, BeforeWithTolerance());
}

// An ordering that is no order at all: a fixed pseudo-random answer for every pair of keys.
struct Arbitrary {
	bool operator()(const uint32_t &a, const uint32_t &b) const {
		uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u;
		h ^= h >> 15;
		return (h & 1) != 0;
	}
};

TEST(ParallelQuickSort, InconsistentOrderingStillGivesQuickSortsResult) {
	std::mt19937 random(13);
	std::vector<uint32_t> keys(150000);
	for (uint32_t &k : keys) k = random() % 5000;
	expectSameAsQuickSort(keys, Arbitrary());
}

// One partition by the threads against sort_partition, on ranges of every length around the
// 64-key words of its masks, with keys of few values (many stops on both sides, scans that meet
// on a key both stop at) and under an ordering that is no order at all; each also told by
// blocks.
TEST(ParallelPartition, SameExchangesAndPartsAsSortPartition) {
	std::vector<int> sizes;
	for (int size = 2; size <= 300; size++) sizes.push_back(size);
	forEachPartitionCase(17, sizes, [](const std::vector<uint32_t> &keys, int first, int last) {
		auto check = [&](auto before) {
			expectSamePartition(keys, first, last, before, [](auto &&... a) { sort_partition(a...); },
				[&](uint32_t *data, int f, int l, auto b, int *payload, int &i, int &j) {
					ParallelPartition<uint32_t, decltype(b), int *> partition(data, b, payload, (int)keys.size());
					partition.run(f, l, i, j);
				});
		};
		check([](const uint32_t &a, const uint32_t &b) { return a < b; });
		check(Arbitrary());
		check(LessByBlocks());
		check(PartlyByBlocks());
		check(NoOrderByBlocks());
	});
}

TEST(Parallel, BatchesRunEveryTaskAndRangeOnce) {
	for (int threads : {1, 3, 8}) {
		SCOPED_TRACE("threads " + std::to_string(threads));
		ThreadCount scope(threads);
		std::vector<std::atomic<int>> runs(5);
		Parallel::run(5, [&](int i) { runs[i]++; });
		for (std::atomic<int> &r : runs) EXPECT_EQ(r.load(), 1);
		int empty_calls = 0;
		Parallel::run(0, [&](int) { empty_calls++; });
		EXPECT_EQ(empty_calls, 0);

		for (int count : {0, 1, 99, 100000}) {
			std::vector<std::atomic<int>> seen(count);
			std::atomic<int> calls{0};
			Parallel::forRanges(count, 1000, [&](int begin, int end) {
				calls++;
				for (int i = begin; i < end; i++) seen[i]++;
			});
			for (std::atomic<int> &s : seen) ASSERT_EQ(s.load(), 1);
			EXPECT_LE(calls.load(), std::max(1, std::min(threads, count / 1000)));
		}
	}
}

// Callers on several threads issue batches with pauses between them, and with a last task that
// pauses, shorter and longer than the pool's spin: pool threads take work while spinning, while
// asleep and in between, and callers wait for tasks both ways. A lost wake-up hangs here, a task
// run twice or never is counted.
TEST(Parallel, BatchesFromSeveralCallersWithPausesBetween) {
	ThreadCount scope(4);
	const int callers = 3, batches = 200;
	std::atomic<int> wrong{0};
	std::vector<std::thread> threads;
	for (int c = 0; c < callers; c++) {
		threads.emplace_back([&, c] {
			std::mt19937 random((unsigned)c);
			for (int b = 0; b < batches; b++) {
				std::atomic<int> runs[6] = {};
				const auto task_pause = std::chrono::microseconds(random() % 400);
				Parallel::run(6, [&](int i) {
					if (i == 5) std::this_thread::sleep_for(task_pause);
					runs[i]++;
				});
				for (std::atomic<int> &r : runs) wrong += r.load() != 1;
				std::this_thread::sleep_for(std::chrono::microseconds(random() % 400));
			}
		});
	}
	for (std::thread &t : threads) t.join();
	EXPECT_EQ(wrong.load(), 0);
}

// An exception may not leave a thread (that ends the process): the first one is thrown again on
// the calling thread once every running task has returned.
TEST(Parallel, ATaskThatThrowsIsThrownOnTheCaller) {
	for (int thrower : {0, 2}) {
		SCOPED_TRACE("task " + std::to_string(thrower));
		std::vector<std::atomic<int>> done(4);
		EXPECT_THROW(Parallel::run(4,
						 [&](int i) {
							 if (i == thrower) throw std::bad_alloc();
							 done[i]++;
						 }),
			std::bad_alloc);
		for (int i = 0; i < 4; i++) EXPECT_EQ(done[i].load(), i == thrower ? 0 : 1) << i;
	}
}

// Task 0 waits (for a while) until task 1 has begun: only another thread can begin it then.
int secondTaskRanAlongside() {
	std::atomic<bool> begun{false};
	std::atomic<bool> seen{false};
	Parallel::run(2, [&](int i) {
		if (i == 1) {
			begun = true;
			return;
		}
		const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
		while (!begun && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
		seen = begun.load();
	});
	return seen;
}

// The threads of the pool are not the child's: the child runs batches on threads of its own.
TEST(Parallel, AForkedChildHasThreadsOfItsOwn) {
	ThreadCount scope(4);
	ASSERT_TRUE(secondTaskRanAlongside());
	Vector<char> output;
	String errors, reason;
	int outcome = ChildProcess::run(
		[](Vector<char> &) {
			if (!secondTaskRanAlongside()) return 0;
			std::vector<int> keys(ParallelSortMinimum * 2), expected;
			for (int i = 0; i < (int)keys.size(); i++) keys[i] = (i * 7919) % 10007;
			expected = keys;
			std::sort(expected.begin(), expected.end());
			parallelQuickSort(keys.data(), (int)keys.size(), Less(), SortNoPayload());
			return keys == expected ? 1 : 0;
		},
		output, errors, reason);
	EXPECT_EQ(outcome, ChildProcess::Succeeded) << reason.get() << errors.get();
}

// The pool's threads wait for work for the life of the process, and their stacks count against a
// limit of address space (ulimit -v): with the system's 8 MB stacks, a batch on 16 threads took
// all of 64 MB and the next conversion of a run failed for want of memory.
TEST(Parallel, IdleThreadsLeaveRoomForData) {
#if defined(__SANITIZE_ADDRESS__)
	GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit";
#endif
	Vector<char> output;
	String errors, reason;
	int outcome = ChildProcess::run(
		[](Vector<char> &) {
			if (!limitAddressSpace((size_t)64 << 20)) return 0;
			Parallel::setThreads(16);
			std::atomic<int> runs{0};
			Parallel::run(16, [&](int) { runs++; });
			void *data = malloc((size_t)40 << 20);
			const int fits = data != nullptr && runs.load() == 16;
			free(data);
			return fits;
		},
		output, errors, reason);
	EXPECT_EQ(outcome, ChildProcess::Succeeded) << reason.get() << errors.get();
}

} // namespace
