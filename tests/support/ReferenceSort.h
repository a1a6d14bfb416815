// quickSort in its plain form, exchange by exchange: partitions whose scans step through the
// range one comparison at a time, insertion by exchanges of neighbours, the chain of bottom-most
// ranges with its budget, and the depth bound of every other range. The tests hold core/Sort.h's
// quickSort to its final order, keys and payload, under orderings that are not consistent too
// (a comparison within a tolerance), where that order is all the weld rests on.
#pragma once

#include "core/Sort.h"

#include <utility>

namespace reference {

template <class T, class P>
void exchange(T *data, P *payload, int a, int b) {
	std::swap(data[a], data[b]);
	std::swap(payload[a], payload[b]);
}

template <class T, class Before, class P>
void insertion(T *data, int first, int last, Before before, P *payload) {
	for (int p = first + 1; p <= last; p++) {
		for (int k = p; k > first && !before(data[k - 1], data[k]); k--) exchange(data, payload, k - 1, k);
	}
}

template <class T, class Before, class P>
void partition(T *data, int first, int last, Before before, P *payload, int &i, int &j) {
	T pivot(data[first + (last - first) / 2]);
	i = first;
	j = last;
	do {
		while (i < last && before(data[i], pivot)) i++;
		while (j > first && before(pivot, data[j])) j--;
		if (i > j) break;
		exchange(data, payload, i, j);
		i++;
		j--;
	} while (i <= j);
}

// A range that is not the bottom-most one, depth partitions left to it.
template <class T, class Before, class P>
void range(T *data, int first, int last, Before before, P *payload, int depth) {
	if (first >= last) return;
	if (last - first + 1 <= 33) {
		insertion(data, first, last, before, payload);
		return;
	}
	if (depth <= 0) {
		heapSort(data + first, last - first + 1, before, payload + first);
		return;
	}
	int i, j;
	partition(data, first, last, before, payload, i, j);
	// the smaller part first, as the stack of pending ranges takes it
	if (j - first >= last - i) {
		range(data, i, last, before, payload, depth - 1);
		range(data, first, j, before, payload, depth - 1);
	} else {
		range(data, first, j, before, payload, depth - 1);
		range(data, i, last, before, payload, depth - 1);
	}
}

template <class T, class Before, class P>
void quickSort(T *data, int count, Before before, P *payload) {
	if (data == nullptr || count < 2) return;
	int first = 0, last = count - 1;
	int budget = sort_budget(count), depth = sort_depth(count);
	while (first < last) {
		if (--budget == 0) {
			heapSort(data + first, last - first + 1, before, payload + first);
			return;
		}
		if (last - first + 1 <= 33) {
			insertion(data, first, last, before, payload);
			return;
		}
		int i, j;
		partition(data, first, last, before, payload, i, j);
		depth--;
		if (j - first >= last - i) {
			range(data, i, last, before, payload, depth);
			last = j;
		} else {
			range(data, first, j, before, payload, depth);
			first = i;
		}
	}
}

} // namespace reference
