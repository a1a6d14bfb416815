// weldVertices: merges records that compare equal, the step under Mesh::createIndices and
// Mesh::weldCorners. The records are sorted by quickSort (on several threads, with quickSort's
// own result), then each one joins an equal record among the last 16 unique ones (newest first)
// or becomes unique itself. The result depends only on the records, the comparator and that
// fixed sort: equal input always welds the same way, on any number of threads. The comparisons
// of the two welds' values are here too, so that every weld compares the same way.
#pragma once

#include "core/Parallel.h"
#include "core/ParallelSort.h"
#include "math/MathLib.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>

// Loops of the welds over this many elements or fewer run on one thread.
const int WeldGrain = 1 << 14;

// The weld's comparison of n float lanes in order: the first lane whose difference exceeds
// EPSILON decides (1 when a's is larger, -1 when smaller); 0 when none does. Lanes that hold
// the same bits are equal, NaN included.
// note: forced inline, as the sorts' loops are too large for the compiler to inline it on its
// own, and a call costs as much as the comparison of one lane that decides most
__attribute__((always_inline)) inline int weldCompareLanes(const float *a, const float *b, int n) {
	for (int i = 0; i < n; i++) {
		float d = a[i] - b[i];
		if (d > EPSILON) return 1;
		if (d < -EPSILON) return -1;
	}
	return 0;
}

template <int N>
__attribute__((always_inline)) inline int weldCompareLanes(const float *a, const float *b) {
	return weldCompareLanes(a, b, N);
}

// The attribute weld's last test, on two tangent directions with their handedness in w: 0 when
// they are less than 90 degrees apart and agree in handedness, else 1 (whichever comes first).
inline int weldCompareDirections(const float *a, const float *b) {
	if (a[0] * b[0] + a[1] * b[1] + a[2] * b[2] < EPSILON) return 1;
	if (a[3] * b[3] < EPSILON) return 1;
	return 0;
}

// The merge's window: a record joins an equal one among the last this many unique records, or
// becomes unique itself.
const int WeldWindow = 16;

// The merge after the sort, on records sorted by compare: each record joins an equal one among
// the last WeldWindow unique records (newest first) or becomes the next unique record, moved down
// to its position. origin(k) is the position before the sort of the record now at k, asked before
// that record moves; remap[origin(k)] receives its unique index, and moved(u, k) is called when
// the record at k becomes unique record u. Returns the unique count (count must be at least 1).
template <class T, class Compare, class Origin, class Moved>
int weldMerge(T *records, int count, Compare compare, int *remap, Origin origin, Moved moved) {
	// note: the window keeps the merge linear; equal records end next to each other in sorted
	// order unless an inconsistent comparator (the tangent test answers 1 both ways) splits them.
	remap[origin(0)] = 0;
	int unique = 1;
	for (int k = 1; k < count; k++) {
		int source = origin(k);
		int found = -1;
		int stop = unique > WeldWindow ? unique - WeldWindow : 0;
		for (int p = unique - 1; p >= stop; p--) {
			if (compare(records[k], records[p]) == 0) {
				found = p;
				break;
			}
		}
		if (found >= 0) {
			remap[source] = found;
			continue;
		}
		if (unique != k) records[unique] = records[k];
		moved(unique, k);
		remap[source] = unique;
		unique++;
	}
	return unique;
}

// Whether a sorts before b by compare, the sorts' only question: compare.before(a, b) where the
// comparison has one (one that leaves out a last test that never answers "before", as the
// tangent directions' test), else compare(a, b) < 0.
template <class Compare, class T>
__attribute__((always_inline)) inline auto weld_before(const Compare &compare, const T &a, const T &b, int)
	-> decltype(compare.before(a, b)) {
	return compare.before(a, b);
}

template <class Compare, class T>
__attribute__((always_inline)) inline bool weld_before(const Compare &compare, const T &a, const T &b, long) {
	return compare(a, b) < 0;
}

template <class Compare, class T>
__attribute__((always_inline)) inline bool weldBefore(const Compare &compare, const T &a, const T &b) {
	return weld_before(compare, a, b, 0);
}

// The sorts' ordering of a comparison: weldBefore, and the comparison's orders() where it has one
// (the sorts then partition by blocks, see sort_partition).
template <class Compare>
struct WeldOrdering {
	const Compare *compare;

	template <class T>
	__attribute__((always_inline)) bool operator()(const T &a, const T &b) const {
		return weldBefore(*compare, a, b);
	}

	template <class T, class C = Compare>
	__attribute__((always_inline)) auto orders(const T *keys, int n, const T &key, uint64_t &later, uint64_t &earlier) const
		-> decltype(std::declval<const C &>().orders(keys, n, key, later, earlier)) {
		return compare->orders(keys, n, key, later, earlier);
	}
};

// Sorts records[0..count-1] by compare (a three-way comparison: below 0, 0, above 0) and
// compacts them in place: returns the number u of unique records, which then fill positions 0
// to u-1 in sorted order, each holding the value of the first record of its group.
// remap[i] is the unique index of the record that was at position i before the call;
// sources[k] (room for count entries, used as work space) is on return, for k < u, the
// position before the call of unique record k. Records equal within the comparator but more
// than 16 unique records apart stay distinct. count 0 returns 0 and touches nothing.
template <class T, class Compare>
int weldVertices(T *records, int *remap, int count, Compare compare, int *sources) {
	if (count <= 0) return 0;
	for (int i = 0; i < count; i++) sources[i] = i;
	parallelQuickSort(records, count, WeldOrdering<Compare>{&compare}, sources);
	return weldMerge(records, count, compare, remap, [sources](int k) { return sources[k]; },
		[sources](int u, int k) { sources[u] = sources[k]; });
}

// -- Merging sorted keys on several threads
// The keys are records that carry their corner (a member corner) where the sort would move a
// payload.

// Keys are merged this many keys ahead of the data their comparisons read.
const int WeldPrefetchDistance = 16;

// weldMerge's rule on sorted keys, one key at a time, without moving them: the positions of the
// last unique keys (unique index u at u % WeldWindow) and how many there were. Each decision
// rests on this state alone.
template <class Key, class Compare>
struct WeldMerger {
	const Key *keys;
	Compare compare;
	int recent[WeldWindow];
	int unique;

	// The key at k as the first unique key.
	void start(int k) {
		recent[0] = k;
		unique = 1;
	}

	// The decision for the key at k: 0 when it becomes unique, else d when it joins the unique key
	// d places back (1 the newest).
	int step(int k) {
		const int stop = unique > WeldWindow ? unique - WeldWindow : 0;
		for (int u = unique - 1; u >= stop; u--) {
			if (compare(keys[k], keys[recent[u % WeldWindow]]) == 0) return unique - u;
		}
		recent[unique % WeldWindow] = k;
		unique++;
		return 0;
	}

	// The positions of the last unique keys, newest first; returns their count.
	int save(int *list) const {
		const int n = unique < WeldWindow ? unique : WeldWindow;
		for (int i = 0; i < n; i++) list[i] = recent[(unique - 1 - i) % WeldWindow];
		return n;
	}

	// The state that save gave.
	void load(const int *list, int n) {
		for (int i = 0; i < n; i++) recent[(n - 1 - i) % WeldWindow] = list[i];
		unique = n;
	}

	// Decisions for keys [begin, end); returns how many became unique.
	int run(int begin, int end, uint8_t *decisions) {
		const int before = unique;
		for (int k = begin; k < end; k++) {
			if (k + WeldPrefetchDistance < end) compare.prefetch(keys[k + WeldPrefetchDistance]);
			decisions[k] = (uint8_t)step(k);
		}
		return unique - before;
	}
};

// Keys merged by one thread at least, and the keys before a piece whose merge guesses the state
// it starts from.
const int WeldMergeGrain = 1 << 15;
const int WeldMergeLead = 512;

// The merge's decisions for sorted keys (see WeldMerger::step), the very ones of one merge in order;
// returns the unique count.
//
// note: the state a piece of keys starts from is the outcome of every key before it, but it
// rarely reaches back further than a few unique keys: equal keys lie next to each other once
// sorted. So each piece starts from the state that merging the WeldMergeLead keys before it alone
// gives, on several threads; then, in order, a piece whose guessed state differs from the state
// the piece before it ended in is merged again from the right one.
template <class Key, class Compare>
int weldMergeDecisions(const Key *keys, int count, const Compare &compare, uint8_t *decisions) {
	if (count <= 0) return 0;
	decisions[0] = 0;
	const int pieces = Parallel::getThreads() < 2 ? 1 : (count + WeldMergeGrain - 1) / WeldMergeGrain;
	if (pieces < 2) {
		WeldMerger<Key, Compare> merger{keys, compare, {}, 0};
		merger.start(0);
		return 1 + merger.run(1, count, decisions);
	}
	struct Piece {
		int begin, end;
		int made; // unique keys
		int entry[WeldWindow], entry_size;
		int exit[WeldWindow], exit_size;
	};
	std::unique_ptr<Piece[]> piece(new Piece[(size_t)pieces]);
	Parallel::forEach(pieces, [&](int p) {
		Piece &c = piece[p];
		c.begin = (int)((long long)count * p / pieces);
		c.end = (int)((long long)count * (p + 1) / pieces);
		WeldMerger<Key, Compare> merger{keys, compare, {}, 0};
		if (p == 0) {
			merger.start(0);
			c.begin = 1;
		} else {
			const int lead = c.begin > WeldMergeLead ? c.begin - WeldMergeLead : 0;
			merger.start(lead);
			for (int k = lead + 1; k < c.begin; k++) merger.step(k);
		}
		c.entry_size = merger.save(c.entry);
		c.made = merger.run(c.begin, c.end, decisions) + (p == 0);
		c.exit_size = merger.save(c.exit);
	});
	int state[WeldWindow];
	int size = piece[0].exit_size;
	std::copy(piece[0].exit, piece[0].exit + size, state);
	int unique = piece[0].made;
	for (int p = 1; p < pieces; p++) {
		Piece &c = piece[p];
		if (c.entry_size != size || !std::equal(state, state + size, c.entry)) {
			WeldMerger<Key, Compare> merger{keys, compare, {}, 0};
			merger.load(state, size);
			c.made = merger.run(c.begin, c.end, decisions);
			c.exit_size = merger.save(c.exit);
		}
		unique += c.made;
		size = c.exit_size;
		std::copy(c.exit, c.exit + size, state);
	}
	return unique;
}

// Sorts keys that carry their corner, and the merge's decision for each. Returns the unique count.
template <class Key, class Compare>
int weldSortKeys(Key *keys, int count, Compare compare, uint8_t *decisions) {
	parallelQuickSort(keys, count, WeldOrdering<Compare>{&compare}, SortNoPayload());
	return weldMergeDecisions(keys, count, compare, decisions);
}

// first[b] is the sum of size(k) over the blocks of WeldGrain items before block b, for b up to
// the number of blocks (the whole sum): where each block's pass on its own thread starts.
template <class Size>
std::unique_ptr<int[]> weldBlockSums(int count, const Size &size) {
	const int blocks = (count + WeldGrain - 1) / WeldGrain;
	std::unique_ptr<int[]> first(new int[(size_t)blocks + 1]);
	first[0] = 0;
	Parallel::forEach(blocks, [&](int b) {
		int n = 0;
		for (int k = b * WeldGrain, end = std::min(count, k + WeldGrain); k < end; k++) n += size(k);
		first[b + 1] = n;
	});
	for (int b = 0; b < blocks; b++) first[b + 1] += first[b];
	return first;
}

// After weldSortKeys: remap[corner] is every key's unique index, and write(u, key) is called for
// the u-th unique key.
template <class Key, class Write>
void weldWriteKeys(const Key *keys, int count, const uint8_t *decisions, int *remap, const Write &write) {
	const int blocks = (count + WeldGrain - 1) / WeldGrain;
	// unique keys before each block
	const std::unique_ptr<int[]> first = weldBlockSums(count, [decisions](int k) { return decisions[k] == 0 ? 1 : 0; });
	Parallel::forEach(blocks, [&](int b) {
		int u = first[b];
		for (int k = b * WeldGrain, end = std::min(count, k + WeldGrain); k < end; k++) {
			const Key &key = keys[k];
			if (decisions[k] != 0) {
				remap[key.corner] = u - decisions[k];
			} else {
				remap[key.corner] = u;
				write(u++, key);
			}
		}
	});
}
