// parallelQuickSort: quickSort (core/Sort.h) on the threads of Parallel, with exactly its result:
// the same final order of keys and payload, equal keys and inconsistent orderings included.
//
// quickSort is a chain of partitions of its bottom-most range, the only one that spends the
// budget of returns; each partition hands its smaller part, with the depth it sits at, to
// sort_range, which sorts it completely and touches nothing else. Here the calling thread runs
// that chain, step for step, and the parts it hands out go to a shared list of disjoint ranges
// with their depths. Every thread takes ranges from the list; a large range is partitioned (or
// heap sorted at depth 0) as sort_range would and one part goes back to the list. Each range thus
// meets the very partitions, heap sorts and insertions it would meet in quickSort, only in another
// order, and ranges never overlap, so the order of work cannot change the result.
#pragma once

#include "core/Parallel.h"
#include "core/Sort.h"

#include <condition_variable>
#include <mutex>
#include <new>
#include <vector>

// Below this many elements, and on one thread, parallelQuickSort is quickSort itself.
const int ParallelSortMinimum = 1 << 16;

template <class T, class Before, class P>
class ParallelSortJob {
public:
	ParallelSortJob(T *data, Before before, P payload) : data(data), before(before), payload(payload) {}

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
		sort_range(data, first, last, before, payload, depth);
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
		sort_range(data, range.first, range.last, before, payload, range.depth);
	}

	T *data;
	Before before;
	P payload;
	std::mutex mutex;
	std::condition_variable changed;
	std::vector<Range> pending;
	int busy = 0;       // ranges taken and not yet sorted
	bool closed = false;
};

// Sorts data[0..count-1] exactly as quickSort (data, count, before, payload) does. before must
// be safe to call from several threads at once.
template <class T, class Before, class P>
void parallelQuickSort(T *data, int count, Before before, P payload) {
	const int threads = Parallel::getThreads();
	if (data == nullptr || count < ParallelSortMinimum || threads < 2) {
		quickSort(data, count, before, payload);
		return;
	}
	ParallelSortJob<T, Before, P> job(data, before, payload);
	Parallel::run(threads, [&](int task) {
		if (task > 0) {
			job.work();
			return;
		}
		// quickSort's chain, each smaller part handed to the list instead of sort_range.
		sort_chain(data, count, before, payload, [&job](int first, int last, int depth) { job.add(first, last, depth); });
		job.close();
		job.work();
	});
}
