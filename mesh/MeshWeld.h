// weldVertices: merges records that compare equal, the step under Mesh::createIndices and
// Mesh::weldCorners. The records are sorted by quickSort (on several threads, with quickSort's
// own result), then each one joins an equal record among the last 16 unique ones (newest first)
// or becomes unique itself. The result depends only on the records, the comparator and that
// fixed sort: equal input always welds the same way, on any number of threads. The comparisons
// of the two welds' values are here too, so that every weld compares the same way.
#pragma once

#include "core/ParallelSort.h"
#include "math/MathLib.h"

// The weld's comparison of n float lanes in order: the first lane whose difference exceeds
// EPSILON decides (1 when a's is larger, -1 when smaller); 0 when none does. Lanes that hold
// the same bits are equal, NaN included.
template <int N>
inline int weldCompareLanes(const float *a, const float *b) {
	for (int i = 0; i < N; i++) {
		float d = a[i] - b[i];
		if (d > EPSILON) return 1;
		if (d < -EPSILON) return -1;
	}
	return 0;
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
	parallelQuickSort(records, count, [&compare](const T &a, const T &b) { return compare(a, b) < 0; }, sources);
	return weldMerge(records, count, compare, remap, [sources](int k) { return sources[k]; },
		[sources](int u, int k) { sources[u] = sources[k]; });
}
