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

// An even first split whose right part, which quickSort hands away rather than keep at its
// bottom, is middleLargestKeys: every partition below peels one element off it, so without a
// depth budget over the whole recursion it takes about (count / 2)^2 / 2 comparisons.
inline std::vector<int> evenSplitRightMiddleLargestKeys(int half) {
	std::vector<int> keys;
	for (int k = 0; k <= half; k++) keys.push_back(k);
	for (int key : middleLargestKeys(half)) keys.push_back(half + 1 + key);
	return keys;
}
