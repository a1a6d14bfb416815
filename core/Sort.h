// In-place sorting of a key array with a payload array moved in step: quickSort (an iterative
// introsort with heap-sort fallbacks that bound its time by O(n log n)), heapSort and its step
// siftDown. Not stable. The exchange sequence is fixed, so equal keys always end in the same order
// for the same input. No allocation; keys that are not consistently ordered give no useful order
// but never leave the range.
#pragma once

#include <algorithm>
#include <cstdint>
#include <type_traits>
#include <utility>

// The ordering given to the sorts is a predicate object: before(a, b) is true when a sorts before
// b. SortLess uses the key's operator<; SortCompare wraps a three-way comparison function that
// returns below 0, 0 or above 0.
struct SortLess {
	template <class T>
	bool operator()(const T &a, const T &b) const {
		return a < b;
	}
};

template <class T>
struct SortCompare {
	explicit SortCompare(int (*function)(const T &, const T &)) : function(function) {}
	bool operator()(const T &a, const T &b) const {
		return function(a, b) < 0;
	}
	int (*function)(const T &, const T &);
};

// Records are exchanged with their own copy and assignment, never bitwise.
template <class T>
inline void sort_exchange(T &a, T &b) {
	T t(a);
	a = b;
	b = t;
}

// The payload argument of the sorts is a pointer to the payload array, or SortNoPayload() to
// sort the keys alone (for keys that carry what a payload would).
struct SortNoPayload {
	SortNoPayload operator+(int) const { return *this; }
};

template <class P>
inline void sort_exchange_payload(P *payload, int a, int b) {
	sort_exchange(payload[a], payload[b]);
}

inline void sort_exchange_payload(SortNoPayload, int, int) {}

// A payload entry held aside, moved and put back, as sort_insertion moves its keys.
template <class P>
inline P sort_take_payload(P *payload, int a) {
	return payload[a];
}

inline SortNoPayload sort_take_payload(SortNoPayload, int) { return SortNoPayload(); }

template <class P>
inline void sort_move_payload(P *payload, int to, int from) {
	payload[to] = payload[from];
}

inline void sort_move_payload(SortNoPayload, int, int) {}

template <class P>
inline void sort_put_payload(P *payload, int a, const P &value) {
	payload[a] = value;
}

inline void sort_put_payload(SortNoPayload, int, SortNoPayload) {}

// Restores the max-heap order of the subtree at root within data[0..last], moving payload in step.
template <class T, class Before, class P>
void siftDown(T *data, int root, int last, Before before, P payload) {
	// 64-bit child index: 2 * root + 1 passes the int range for roots beyond 2^30.
	long long child = 2LL * root + 1;
	while (child <= last) {
		int c = (int)child;
		if (c < last && before(data[c], data[c + 1])) c++;
		if (before(data[c], data[root])) break;
		sort_exchange(data[root], data[c]);
		sort_exchange_payload(payload, root, c);
		root = c;
		child = 2LL * root + 1;
	}
}

// Sorts data[0..count-1] ascending by heap sort; payload[k] follows data[k].
template <class T, class Before, class P>
void heapSort(T *data, int count, Before before, P payload) {
	if (data == nullptr || count <= 1) return;
	for (int root = (count - 2) / 2; root >= 0; root--) {
		siftDown(data, root, count - 1, before, payload);
	}
	for (int last = count - 1; last > 0; last--) {
		sort_exchange(data[0], data[last]);
		sort_exchange_payload(payload, 0, last);
		siftDown(data, 0, last - 1, before, payload);
	}
}

// -- The steps of quickSort, shared with parallelQuickSort (core/ParallelSort.h)

inline int sort_bits(int count) {
	int bits = 0;
	for (unsigned n = (unsigned)count; n != 0; n >>= 1) bits++;
	return bits;
}

// quickSort's budget of returns to its bottom-most range: 3/2 x the binary digits of count.
inline int sort_budget(int count) {
	return (3 * sort_bits(count)) / 2;
}

// The partitions any range of a sort of count keys may have above it before it is heap sorted
// instead: twice the binary digits of count, and 16 more. Middle pivots on random keys nest about
// twice the digits deep, so only crafted orders spend it; they then cost O(n log n), not O(n^2).
inline int sort_depth(int count) {
	return 2 * sort_bits(count) + 16;
}

// Sorts data[first..last] by insertion. Equal neighbours are exchanged too: each element moves
// in front of its equals.
//
// note: each exchange moves the inserted element one place down, so it is held aside and the
// elements it passes move up one place each: the same comparisons and the same final order as
// the exchanges, with one copy per place instead of three.
template <class T, class Before, class P>
void sort_insertion(T *data, int first, int last, Before before, P payload) {
	for (int p = first + 1; p <= last; p++) {
		if (before(data[p - 1], data[p])) continue;
		T held(data[p]);
		const auto held_payload = sort_take_payload(payload, p);
		int k = p;
		do {
			data[k] = data[k - 1];
			sort_move_payload(payload, k, k - 1);
			k--;
		} while (k > first && !before(data[k - 1], held));
		data[k] = held;
		sort_put_payload(payload, k, held_payload);
	}
}

// An ordering may also tell at small cost, for most keys of a block, where they stand against
// one key: before.orders(keys, n, key, later, earlier), n at most 64, sets bit k of later where
// keys[k] is not before key and key is before keys[k], and bit k of earlier where the reverse;
// before is asked for the others. sort_partition then tests ranges of keys without a branch per
// key.
template <class Before, class T>
auto sort_has_orders(const Before &before, const T &key, int)
	-> decltype(before.orders(&key, 1, key, std::declval<uint64_t &>(), std::declval<uint64_t &>()), std::true_type());

template <class Before, class T>
std::false_type sort_has_orders(const Before &, const T &, long);

// Ranges of at least this many keys are partitioned by blocks where the ordering has orders().
const int SortBlockMinimum = 128;

// The stops among keys[0..n-1], n at most 64, as bits: to left those of sort_partition's left
// scan (keys not before the pivot), to right those of its right scan (keys the pivot is not
// before); either may be null. One call of orders(), where the ordering has it, serves both;
// before is asked of the keys it leaves.
template <class T, class Before>
void sort_stops(const T *keys, int n, const T &pivot, const Before &before, uint64_t *left, uint64_t *right) {
	uint64_t later = 0, earlier = 0;
	if constexpr (decltype(sort_has_orders(before, pivot, 0))::value) before.orders(keys, n, pivot, later, earlier);
	if (left) *left = later;
	if (right) *right = earlier;
	for (uint64_t asked = ~(later | earlier) & (n == 64 ? ~0ull : (1ull << n) - 1); asked != 0; asked &= asked - 1) {
		const int k = __builtin_ctzll(asked);
		if (left) *left |= (uint64_t)!before(keys[k], pivot) << k;
		if (right) *right |= (uint64_t)!before(pivot, keys[k]) << k;
	}
}

// sort_partition of data[first..last] by blocks of 64 keys, with the very same exchanges and
// result.
//
// note: the k-th exchange of sort_partition swaps the k-th left stop from the left with the k-th
// right stop from the right, for as long as the first lies before the second (see
// ParallelPartition, core/ParallelSort.h): the stops of the keys as they were, which are still in
// place between the last exchange's two keys. Each scan tests a block of keys at once as it
// reaches it; a stop it finds at or beyond the other scan's last exchange can only end the
// exchanges, as the key there, a stop of this scan, would end them.
template <class T, class Before, class P>
void sort_partition_blocks(T *data, int first, int last, Before before, P payload, int &i_out, int &j_out) {
	const T pivot(data[first + (last - first) / 2]);
	T *const keys = data + first;
	const int size = last - first + 1;
	const int words = (size + 63) / 64;
	int left_word = -1, right_word = words;
	uint64_t left = 0, right = 0; // stops of the current words not yet taken
	int left_end = size - 1, right_end = 0; // where the scans stop at the latest
	int exchanges = 0;
	// the next left stop, size for none before left_end
	auto next_left = [&]() {
		while (left == 0) {
			if (++left_word == words || 64 * left_word > left_end) {
				left_word = words - 1;
				return size;
			}
			const int begin = 64 * left_word;
			sort_stops(keys + begin, std::min(64, size - begin), pivot, before, &left, nullptr);
		}
		const int l = 64 * left_word + __builtin_ctzll(left);
		left &= left - 1;
		return l;
	};
	// the next right stop, -1 for none after right_end
	auto next_right = [&]() {
		while (right == 0) {
			if (--right_word < 0 || std::min(64 * right_word + 63, size - 1) < right_end) {
				right_word = 0;
				return -1;
			}
			const int begin = 64 * right_word;
			sort_stops(keys + begin, std::min(64, size - begin), pivot, before, nullptr, &right);
		}
		const int bit = 63 - __builtin_clzll(right);
		right &= ~(1ull << bit);
		return 64 * right_word + bit;
	};
	int l, r;
	for (;;) {
		l = next_left();
		r = next_right();
		if (l >= r) break;
		sort_exchange(keys[l], keys[r]);
		sort_exchange_payload(payload, first + l, first + r);
		exchanges++;
		right_end = l;
		left_end = r;
	}
	// the last round: the scans stop at their ends or at the next stops
	int i = right_end + 1, j = left_end - 1;
	if (exchanges == 0 || i <= j) {
		i = std::min(l, left_end);
		j = std::max(r, right_end);
		// note: i == j is the key both scans stop at
		if (i == j) {
			i++;
			j--;
		}
	}
	i_out = first + i;
	j_out = first + j;
}

// Partitions data[first..last] around a copy of its middle element: on return the parts still
// to sort are [first, j] and [i, last].
template <class T, class Before, class P>
void sort_partition(T *data, int first, int last, Before before, P payload, int &i_out, int &j_out) {
	if constexpr (decltype(sort_has_orders(before, *data, 0))::value) {
		if (last - first + 1 >= SortBlockMinimum) {
			sort_partition_blocks(data, first, last, before, payload, i_out, j_out);
			return;
		}
	}
	// note: the scans are bounded by the range. A consistent ordering always stops them inside
	// it (at the pivot's slot, or at a slot an exchange just filled), so the bounds change
	// nothing then; an inconsistent one (x before x, or answers that change) could run past.
	// The scans run on locals: through the references every step would be a store the
	// exchanges' writes to data might alias.
	const T pivot(data[first + (last - first) / 2]);
	int i = first;
	int j = last;
	do {
		while (i < last && before(data[i], pivot)) i++;
		while (j > first && before(pivot, data[j])) j--;
		if (i > j) break;
		if (i != j) { // an exchange with itself changes nothing
			sort_exchange(data[i], data[j]);
			sort_exchange_payload(payload, i, j);
		}
		i++;
		j--;
	} while (i <= j);
	i_out = i;
	j_out = j;
}

// Ranges of at most this many elements are finished by insertion.
const int SortInsertionMax = 33;

// The leaves of quickSort: the ranges it finishes by insertion, or by heap sort where a budget is
// spent, and the ranges of up to `unit` elements that sort_range meets, each sorted whole by
// range(), as sort_range (with these leaves) sorts it. Sorts may be given leaves of their own that
// do more around the same steps.
struct SortLeaves {
	static constexpr int unit = 0;

	template <class T, class Before, class P>
	void range(T *, int, int, Before, P, int) const {}

	template <class T, class Before, class P>
	void insertion(T *data, int first, int last, Before before, P payload) const {
		sort_insertion(data, first, last, before, payload);
	}

	template <class T, class Before, class P>
	void heap(T *data, int first, int last, Before before, P payload) const {
		heapSort(data + first, last - first + 1, before, payload + first);
	}
};

// 1 when the left part [first, j] of a partition is the one quickSort sorts last: the larger
// (the left on a tie).
inline int sort_left_is_larger(int first, int last, int i, int j) {
	return j - first >= last - i;
}

// Sorts data[first..last] completely, as quickSort sorts every range that is not its bottom-most
// pending one: by partitions and insertion, each part of a partition one level deeper than its
// range; a range that must be partitioned at depth 0 is heap sorted instead.
template <class T, class Before, class P, class Leaves = SortLeaves>
void sort_range(T *data, int first, int last, Before before, P payload, int depth, const Leaves &leaves = Leaves()) {
	// note: a partition replaces the range it popped by two disjoint parts, the larger in the
	// range's slot and the smaller (at most half) above it, so the k-th pending range from the
	// bottom holds at most count / 2^(k-1) elements. Only ranges of 34 or more are partitioned:
	// an int32 count needs at most 27 entries, whatever the ordering does.
	int first_stack[32];
	int last_stack[32];
	int depth_stack[32];
	int top = 0;
	if (first >= last) return;
	first_stack[top] = first;
	last_stack[top] = last;
	depth_stack[top] = depth;
	top++;
	while (top > 0) {
		top--;
		first = first_stack[top];
		last = last_stack[top];
		depth = depth_stack[top];
		if (last - first + 1 <= Leaves::unit) {
			leaves.range(data, first, last, before, payload, depth);
			continue;
		}
		if (last - first + 1 <= SortInsertionMax) {
			leaves.insertion(data, first, last, before, payload);
			continue;
		}
		if (depth <= 0) {
			leaves.heap(data, first, last, before, payload);
			continue;
		}
		int i, j;
		sort_partition(data, first, last, before, payload, i, j);
		// Push the larger part first so the smaller one is sorted next; single elements are done.
		auto push = [&](int f, int l) {
			if (f >= l) return;
			first_stack[top] = f;
			last_stack[top] = l;
			depth_stack[top] = depth - 1;
			top++;
		};
		if (sort_left_is_larger(first, last, i, j)) {
			push(first, j);
			push(i, last);
		} else {
			push(i, last);
			push(first, j);
		}
	}
}

// The state of quickSort's chain of bottom-most partitions: the bottom-most range, the budget of
// returns left to it, and the depth its parts start at.
struct SortChain {
	explicit SortChain(int count) : first(0), last(count - 1), budget(sort_budget(count)), depth(sort_depth(count)) {}
	int first;
	int last;
	int budget;
	// note: the chain spends its budget long before this depth, so its own range never meets it
	int depth;
};

// Hands the smaller part of the chain's partition into [first, j] and [i, last] to
// smaller(first, last, depth) and keeps the larger one as the chain's range.
template <class Smaller>
void sort_chain_split(SortChain &chain, int i, int j, const Smaller &smaller) {
	chain.depth--;
	if (sort_left_is_larger(chain.first, chain.last, i, j)) {
		smaller(i, chain.last, chain.depth);
		chain.last = j;
	} else {
		smaller(chain.first, j, chain.depth);
		chain.first = i;
	}
}

// quickSort's chain of bottom-most partitions, from the state in chain to its end; each smaller
// part goes to smaller(first, last, depth), which must sort it completely, with depth partitions
// left to it (sort_range), before the sort's result is read.
template <class T, class Before, class P, class Smaller, class Leaves = SortLeaves>
void sort_chain(T *data, SortChain &chain, Before before, P payload, const Smaller &smaller, const Leaves &leaves = Leaves()) {
	while (chain.first < chain.last) {
		const int first = chain.first, last = chain.last;
		if (--chain.budget == 0) {
			leaves.heap(data, first, last, before, payload);
			return;
		}
		if (last - first + 1 <= SortInsertionMax) {
			leaves.insertion(data, first, last, before, payload);
			return;
		}
		int i, j;
		sort_partition(data, first, last, before, payload, i, j);
		sort_chain_split(chain, i, j, smaller);
	}
}

// Sorts data[0..count-1] ascending; payload[k] follows data[k] through every exchange.
// Ranges of up to 33 elements are finished by insertion; the rest are partitioned around their
// middle element. Each time the sort comes back to its bottom-most pending range it spends one
// unit of a budget of 3/2 x the binary digits of count; when it is spent, that range is heap
// sorted (large random input usually reaches it too, on a small last range). Any other range
// with sort_depth(count) partitions above it is heap sorted too, so that no order of keys takes
// more than O(n log n) comparisons.
//
// note: the bottom-most range is always the larger part of the previous bottom-most range, and
// the smaller part above it is sorted completely before the sort comes back to it. So the sort
// is a chain of partitions of bottom-most ranges, each handing its smaller part to sort_range,
// until a range is small enough for insertion, has no part left, or spends the budget.
//
// leaves finishes the ranges of up to 33 elements and those heap sorted (SortLeaves).
template <class T, class Before, class P, class Leaves = SortLeaves>
void quickSort(T *data, int count, Before before, P payload, const Leaves &leaves = Leaves()) {
	if (data == nullptr || count < 2) return;
	SortChain chain(count);
	sort_chain(
		data, chain, before, payload,
		[&](int first, int last, int depth) { sort_range(data, first, last, before, payload, depth, leaves); }, leaves);
}
