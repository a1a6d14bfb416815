// Key sets that drive quickSort down its rarer paths, for the sort tests.
#pragma once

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
