// weldVertices: merges records that compare equal, the step under Mesh::createIndices. The
// records are sorted by quickSort (on several threads, with quickSort's own result), then each
// one joins an equal record among the last 16 unique ones (newest first) or becomes unique
// itself. The result depends only on the records, the comparator and that fixed sort: equal
// input always welds the same way, on any number of threads.
#pragma once

#include "core/ParallelSort.h"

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

	// note: the window keeps the merge linear; equal records end next to each other in sorted
	// order unless an inconsistent comparator (the tangent test answers 1 both ways) splits them.
	const int window = 16;
	remap[sources[0]] = 0;
	int unique = 1;
	for (int k = 1; k < count; k++) {
		int source = sources[k];
		int found = -1;
		int stop = unique > window ? unique - window : 0;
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
		sources[unique] = source;
		remap[source] = unique;
		unique++;
	}
	return unique;
}
