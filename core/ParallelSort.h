// parallelQuickSort: quickSort (core/Sort.h) on the threads of Parallel, with exactly its result:
// the same final order of keys and payload, equal keys and inconsistent orderings included.
//
// quickSort is a chain of partitions of its bottom-most range, the only one that spends the
// budget of returns; each partition hands its smaller part, with the depth it sits at, to
// sort_range, which sorts it completely and touches nothing else. Here the large ranges come
// first: the chain's, then those it handed out and their parts, each partitioned by all threads
// together (ParallelPartition: the very exchanges of sort_partition). Then every thread takes
// ranges from a shared list of disjoint ranges with their depths, while the calling thread runs
// the rest of the chain, step for step, and adds the parts it hands out; a large range is
// partitioned (or heap sorted at depth 0) as sort_range would and one part goes back to the list.
// Each range thus meets the very partitions, heap sorts and insertions it would meet in
// quickSort, only in another order, and ranges never overlap, so the order of work cannot change
// the result.
#pragma once

#include "core/Parallel.h"
#include "core/Sort.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

// Below this many elements, and on one thread, parallelQuickSort is quickSort itself.
const int ParallelSortMinimum = 1 << 16;

// sort_partition of one large range, by several threads, with the very same exchanges.
//
// note: sort_partition's left scan stops at keys that are not before the pivot ("left stops"),
// its right scan at keys the pivot is not before ("right stops"). Between the scans every key is
// still where it was, and neither scan passes the key that the other scan's last exchange left
// behind it, which stops it. So the k-th exchange swaps the k-th left stop from the left with
// the k-th right stop from the right, for as long as the first lies before the second. With both
// tests made once for every key, in parallel, the exchanges are known in advance; they touch
// disjoint pairs, so the threads make them in any order. The tests are pure functions of the keys
// and the pivot's copy, so an inconsistent ordering meets the same answers as in sort_partition.
template <class T, class Before, class P>
class ParallelPartition {
public:
	// Room for ranges of up to count keys.
	ParallelPartition(T *data, Before before, P payload, int count)
		: data(data), before(before), payload(payload), capacity(count / 64 + 1),
		  left(new uint64_t[capacity]), right(new uint64_t[capacity]), left_rank(new int[capacity]),
		  right_rank(new int[capacity]) {}

	// Partitions data[first..last] as sort_partition does: the parts still to sort are [first, j]
	// and [i, last].
	void run(int first, int last, int &i, int &j) {
		base = first;
		size = last - first + 1;
		words = (size + 63) / 64;
		test(T(data[first + (last - first) / 2]));
		// Ranks: left stops in the words before each word, right stops in the words after it.
		int left_count = 0, right_count = 0;
		for (int w = 0; w < words; w++) {
			left_rank[w] = left_count;
			left_count += popcount(left[w]);
		}
		for (int w = words - 1; w >= 0; w--) {
			right_rank[w] = right_count;
			right_count += popcount(right[w]);
		}
		// The exchanges: the first k whose left stop does not lie before its right stop ends them.
		int low = 0, high = std::min(left_count, right_count);
		while (low < high) {
			const int k = low + (high - low) / 2;
			if (left_stop(k) < right_stop(k)) low = k + 1;
			else high = k;
		}
		const int exchanges = low;
		Parallel::forRanges(exchanges, ExchangeGrain, [&](int begin, int end) { exchange(begin, end); });
		finish(exchanges, i, j);
		i += base;
		j += base;
	}

private:
	// Keys tested by one thread at least, and exchanges made by one thread at least.
	static const int TestGrain = 1 << 12;
	static const int ExchangeGrain = 1 << 11;

	static int popcount(uint64_t bits) { return __builtin_popcountll(bits); }

	// Sets the stops' bits of the range: two tests against the pivot for every key (see sort_stops).
	void test(const T &pivot) {
		Parallel::forRanges(words, TestGrain / 64, [&](int begin, int end) {
			for (int w = begin; w < end; w++) {
				const int first = 64 * w, stop = std::min(first + 64, size);
				uint64_t l, r;
				sort_stops(data + base + first, stop - first, pivot, before, &l, &r);
				left[w] = l;
				right[w] = r;
			}
		});
	}

	// The position (from the range's start) of the k-th left stop from the left.
	int left_stop(int k) const {
		const int w = (int)(std::upper_bound(left_rank.get(), left_rank.get() + words, k) - left_rank.get()) - 1;
		uint64_t bits = left[w];
		for (int n = k - left_rank[w]; n > 0; n--) bits &= bits - 1;
		return 64 * w + __builtin_ctzll(bits);
	}

	// The position of the k-th right stop from the right.
	int right_stop(int k) const {
		// right_rank falls with w: the word is the first whose rank is k or less
		const int w = (int)(std::lower_bound(right_rank.get(), right_rank.get() + words, k,
								[](int rank, int value) { return rank > value; }) -
			right_rank.get());
		uint64_t bits = right[w];
		for (int n = k - right_rank[w]; n > 0; n--) bits &= ~(1ull << (63 - __builtin_clzll(bits)));
		return 64 * w + 63 - __builtin_clzll(bits);
	}

	// The first left stop at p or after it; size when there is none.
	int next_left_stop(int p) const {
		if (p >= size) return size;
		int w = p / 64;
		uint64_t bits = left[w] & (~0ull << (p % 64));
		while (bits == 0) {
			if (++w == words) return size;
			bits = left[w];
		}
		return 64 * w + __builtin_ctzll(bits);
	}

	// The last right stop at p or before it; -1 when there is none.
	int previous_right_stop(int p) const {
		if (p < 0) return -1;
		int w = p / 64;
		uint64_t bits = right[w] & (~0ull >> (63 - p % 64));
		while (bits == 0) {
			if (--w < 0) return -1;
			bits = right[w];
		}
		return 64 * w + 63 - __builtin_clzll(bits);
	}

	// Makes exchanges [begin, end).
	void exchange(int begin, int end) {
		int l = left_stop(begin), r = right_stop(begin);
		for (int k = begin;;) {
			sort_exchange(data[base + l], data[base + r]);
			sort_exchange_payload(payload, base + l, base + r);
			if (++k == end) break;
			l = next_left_stop(l + 1);
			r = previous_right_stop(r - 1);
		}
	}

	// The last round of sort_partition's loop after the exchanges: its scans and where they end.
	void finish(int exchanges, int &i, int &j) const {
		// the scans stop at the range's ends, or at the keys of the last exchange
		int left_end = size - 1, right_end = 0;
		i = 0;
		j = size - 1;
		if (exchanges > 0) {
			right_end = left_stop(exchanges - 1);
			left_end = right_stop(exchanges - 1);
			i = right_end + 1;
			j = left_end - 1;
			if (i > j) return;
		}
		i = std::min(next_left_stop(i), left_end);
		j = std::max(previous_right_stop(j), right_end);
		// note: i < j would be one more exchange; i == j is the key both scans stop at
		if (i == j) {
			i++;
			j--;
		}
	}

	T *data;
	Before before;
	P payload;
	const int capacity; // words
	std::unique_ptr<uint64_t[]> left;
	std::unique_ptr<uint64_t[]> right;
	std::unique_ptr<int[]> left_rank;
	std::unique_ptr<int[]> right_rank;
	int base = 0, size = 0, words = 0;
};

template <class T, class Before, class P, class Leaves>
class ParallelSortJob {
public:
	ParallelSortJob(T *data, Before before, P payload, const Leaves &leaves)
		: data(data), before(before), payload(payload), leaves(leaves) {}

	// Sorts [first, last] completely, sooner or later, on some thread, with depth partitions
	// left to it as in sort_range.
	void add(int first, int last, int depth) {
		if (first >= last) return;
		{
			std::lock_guard<std::mutex> lock(mutex);
			try {
				pending.push_back({first, last, depth});
				changed.notify_one();
				return;
			} catch (const std::bad_alloc &) {
				// note: an exception here would leave the other threads waiting for ranges
			}
		}
		// no room on the list: sorted here, exactly as by the thread that would have taken it
		sort_range(data, first, last, before, payload, depth, leaves);
	}

	// No more ranges come from the chain: the threads return once the list is done.
	void close() {
		std::lock_guard<std::mutex> lock(mutex);
		closed = true;
		changed.notify_all();
	}

	// Sorts ranges of the list until it is closed and every range is sorted.
	void work() {
		Range range;
		while (take(range)) {
			sort(range);
			std::lock_guard<std::mutex> lock(mutex);
			busy--;
			if (busy == 0 && pending.empty()) changed.notify_all();
		}
	}

private:
	struct Range {
		int first;
		int last;
		int depth;
	};

	// Ranges up to this size are sorted by one thread without handing anything out.
	static const int Grain = 1 << 13;

	int take(Range &range) {
		std::unique_lock<std::mutex> lock(mutex);
		changed.wait(lock, [this] { return !pending.empty() || (closed && busy == 0); });
		if (pending.empty()) return 0;
		range = pending.back();
		pending.pop_back();
		busy++;
		return 1;
	}

	void sort(Range range) {
		// note: a range at depth 0 is heap sorted whole, as sort_range does
		while (range.last - range.first + 1 > Grain && range.depth > 0) {
			int i, j;
			sort_partition(data, range.first, range.last, before, payload, i, j);
			range.depth--;
			// note: which part waits does not matter here, unlike in quickSort's chain
			add(i, range.last, range.depth);
			range.last = j;
		}
		sort_range(data, range.first, range.last, before, payload, range.depth, leaves);
	}

	T *data;
	Before before;
	P payload;
	const Leaves &leaves;
	std::mutex mutex;
	std::condition_variable changed;
	std::vector<Range> pending;
	int busy = 0;       // ranges taken and not yet sorted
	bool closed = false;
};

// Sorts data[0..count-1] exactly as quickSort (data, count, before, payload, leaves) does. before
// must be safe to call from several threads at once, and its answer must depend on the two keys
// alone; so must leaves.
template <class T, class Before, class P, class Leaves = SortLeaves>
void parallelQuickSort(T *data, int count, Before before, P payload, const Leaves &leaves = Leaves()) {
	const int threads = Parallel::getThreads();
	if (data == nullptr || count < ParallelSortMinimum || threads < 2) {
		quickSort(data, count, before, payload, leaves);
		return;
	}
	ParallelSortJob<T, Before, P, Leaves> job(data, before, payload, leaves);
	SortChain chain(count);
	// Ranges this large are partitioned by all threads; smaller ones each by one thread, which
	// hands out one part of each of its partitions to the others.
	// note: a partition by all threads tests every key twice, from memory that the threads share,
	// so it pays only while there are fewer ranges than threads
	const int large = std::max(ParallelSortMinimum, (int)(2LL * count / threads));
	{
		ParallelPartition<T, Before, P> partition(data, before, payload, count);
		struct Range {
			int first;
			int last;
			int depth;
		};
		std::vector<Range> ranges;
		auto hand_out = [&ranges](int first, int last, int depth) {
			if (first < last) ranges.push_back({first, last, depth});
		};
		// note: the chain's last unit of budget is left to its heap sort on the calling thread
		while (chain.last - chain.first + 1 >= large && chain.budget > 1) {
			chain.budget--;
			int i, j;
			partition.run(chain.first, chain.last, i, j);
			sort_chain_split(chain, i, j, hand_out);
		}
		while (!ranges.empty()) {
			const Range range = ranges.back();
			ranges.pop_back();
			if (range.last - range.first + 1 < large || range.depth <= 0) {
				job.add(range.first, range.last, range.depth);
				continue;
			}
			int i, j;
			partition.run(range.first, range.last, i, j);
			hand_out(range.first, j, range.depth - 1);
			hand_out(i, range.last, range.depth - 1);
		}
	}
	Parallel::run(threads, [&](int task) {
		if (task > 0) {
			job.work();
			return;
		}
		// the rest of quickSort's chain, each smaller part handed to the list instead of sort_range
		sort_chain(
			data, chain, before, payload, [&job](int first, int last, int depth) { job.add(first, last, depth); }, leaves);
		job.close();
		job.work();
	});
}
