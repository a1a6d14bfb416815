// Welding by classes: the welds' result (MeshWeld.h) from classes of their records, found by
// sorting the bits of one lane of values at a time, where the comparison makes such classes.
//
// The weld's comparison decides by the first lane whose values differ by more than EPSILON.
// Where the values of one lane fall into clusters, every two values of a cluster within EPSILON
// and every two of different clusters further apart, that lane compares as its clusters are
// ordered. When this holds lane by lane (for the values of a lane among the records whose
// earlier lanes fall into the same clusters), a record sorts before another exactly when its
// class (its clusters, lane by lane) comes first. The sort then makes the very same exchanges on
// the records' classes as on the records, and leaves each class whole and the classes in order.
// A class of copies (records of the same bits in everything the weld writes back) whose every
// two tangent directions pass their test merges into one vertex, whatever order the sort leaves
// it in: when every class is such, the weld needs no sort. Otherwise the records' classes are
// sorted in the records' place (WeldClassOrder: the same exchanges, on keys of integers) and
// merged as the records would be. Where values chain (a run of values each within EPSILON of the
// next, spanning more), the comparison orders the run's records by more than their classes: the
// run's records make one chained class, whose records the sort compares by their values. NaN
// makes no classes: the weld then sorts the records themselves.
#pragma once

#include "core/Parallel.h"
#include "core/RadixSort.h"
#include "math/Vec.h"
#include "mesh/MeshWeld.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

// -- Tangent directions of a class

// 1 when direction d is of near unit length, within 42 degrees of r and of r's handedness (a w of
// the same value, not near 0). Any two directions that pass for one r are less than 85 degrees
// apart (a dot product above 0.1) and agree in handedness: weldCompareDirections answers 0.
inline int weldNearDirection(const vec4 &d, const vec4 &r) {
	const float length = d.x * d.x + d.y * d.y + d.z * d.z;
	const float cosine = d.x * r.x + d.y * r.y + d.z * r.z;
	return length >= 0.99f && length <= 1.01f && cosine >= 0.75f && d.w == r.w && r.w * r.w >= EPSILON;
}

// Classes larger than this whose directions are not all near the first one's are not tested pair
// by pair.
const int WeldPairLimit = 64;

// 1 when every two of the count directions direction(i) (vec4) pass weldCompareDirections
// (answer 0); 0 when some pair does not, or when that is not known without testing more than
// WeldPairLimit directions pair by pair.
template <class Direction>
int weldDirectionsAgree(int count, const Direction &direction) {
	const vec4 first = direction(0);
	int near = 1;
	for (int i = 0; i < count && near; i++) near = weldNearDirection(direction(i), first);
	if (near) return 1;
	if (count > WeldPairLimit) return 0;
	for (int i = 0; i < count; i++) {
		const vec4 a = direction(i);
		for (int k = i + 1; k < count; k++) {
			const vec4 b = direction(k);
			if (weldCompareDirections(&a.x, &b.x) != 0) return 0;
		}
	}
	return 1;
}

// -- Passes on several threads

// Calls write(i, k) for every k in [0, count) with keep(k), i counting those before it, after
// start(n) with their number n; returns n.
template <class Keep, class Start, class Write>
int weldCollect(int count, const Keep &keep, const Start &start, const Write &write) {
	const int blocks = (count + WeldGrain - 1) / WeldGrain;
	const std::unique_ptr<int[]> first = weldBlockSums(count, [&keep](int k) { return keep(k) ? 1 : 0; });
	start(first[blocks]);
	Parallel::forEach(blocks, [&](int b) {
		int i = first[b];
		for (int k = b * WeldGrain, end = std::min(count, k + WeldGrain); k < end; k++) {
			if (keep(k)) write(i++, k);
		}
	});
	return first[blocks];
}

// base[k] becomes the sum of size(i) for i < k, for k up to count; returns the whole sum.
template <class Size>
int weldPrefixSums(int count, const Size &size, int32_t *base) {
	const int blocks = (count + WeldGrain - 1) / WeldGrain;
	const std::unique_ptr<int[]> first = weldBlockSums(count, size);
	Parallel::forEach(blocks, [&](int b) {
		int n = first[b];
		for (int k = b * WeldGrain, end = std::min(count, k + WeldGrain); k < end; k++) {
			base[k] = n;
			n += size(k);
		}
	});
	base[count] = first[blocks];
	return first[blocks];
}

// -- Classes by lanes

// An item's class so far and the ordered bits of its value in the next lane.
struct WeldLaneRecord {
	static const int Words = 2;
	uint32_t key[2];
	int32_t item;
};

// Splits the classes of count items by one lane: records[i] holds (klass[item], the lane's value
// as orderedBits, item), and work has room for count more. Values within EPSILON of their
// neighbour in one class stay together; klass[item] becomes the item's new class, numbered in
// the order of the old classes and of the values, and classes their count. Where the values of a
// new class span more than EPSILON (they chain), the comparison orders its items by more than
// their classes: the class stays whole in every later lane, marked in chained. chained holds a
// flag for each old class (or nothing: none is chained), and on return one for each new class
// (or nothing). Returns the records so sorted (in records or work); null when a value is NaN.
inline const WeldLaneRecord *weldSplitClasses(WeldLaneRecord *records, WeldLaneRecord *work, int count,
	int32_t *klass, int &classes, std::vector<uint8_t> &chained) {
	const WeldLaneRecord *sorted = radixSort(records, work, count);
	std::vector<uint8_t> split;
	split.reserve(count);
	int any = 0;
	classes = 0;
	float first = 0.0f, previous = 0.0f;
	for (int i = 0; i < count; i++) {
		const WeldLaneRecord &r = sorted[i];
		const float value = orderedFloat(r.key[1]);
		if (value != value) return nullptr;
		const int whole = !chained.empty() && chained[r.key[0]];
		if (i == 0 || r.key[0] != sorted[i - 1].key[0] || (!whole && weldCompareLanes<1>(&previous, &value) < 0)) {
			classes++;
			split.push_back((uint8_t)whole);
			any |= whole;
			first = value;
		} else if (!whole && !split.back() && weldCompareLanes<1>(&first, &value) != 0) {
			split.back() = 1;
			any = 1;
		}
		previous = value;
		klass[r.item] = classes - 1;
	}
	if (!any) split = std::vector<uint8_t>();
	chained.swap(split);
	return sorted;
}

// Splits the classes of count items (klass[item], classes of them, chained as weldSplitClasses
// marks them) by lanes [begin, end) of float values value(item, lane), as the weld's comparison
// orders them (see above). records and work have room for count records each. Returns the
// records sorted by class; null when a value is NaN.
template <class Value>
const WeldLaneRecord *weldSplitByLanes(int count, int begin, int end, const Value &value, WeldLaneRecord *records,
	WeldLaneRecord *work, int32_t *klass, int &classes, std::vector<uint8_t> &chained) {
	const WeldLaneRecord *sorted = nullptr;
	for (int lane = begin; lane < end; lane++) {
		Parallel::forRanges(count, WeldGrain, [&](int first, int last) {
			for (int i = first; i < last; i++) {
				records[i] = WeldLaneRecord{{(uint32_t)klass[i], orderedBits(value(i, lane))}, i};
			}
		});
		sorted = weldSplitClasses(records, work, count, klass, classes, chained);
		if (!sorted) return nullptr;
	}
	return sorted;
}

// Groups of at most this many items are split on the stack (weldSplitFew).
const int WeldFewItems = 32;

// weldSplitByLanes for count items (at most WeldFewItems) all of class 0, by insertion: their
// values value[i * lanes + lane], their classes to klass[i], each class's chained flag to
// chained[class], and order[k] the item at sorted position k. Returns the class count; -1 when
// a value is NaN.
inline int weldSplitFew(int count, int lanes, const float *value, int32_t *klass, uint8_t *chained, int32_t *order) {
	uint32_t bits[WeldFewItems];
	int32_t split[WeldFewItems];
	uint8_t whole[WeldFewItems];
	for (int i = 0; i < count; i++) klass[i] = 0;
	chained[0] = 0;
	int classes = 1;
	for (int lane = 0; lane < lanes; lane++) {
		// in order of class and value, items of both alike in their order, as radixSort leaves them
		for (int i = 0; i < count; i++) {
			bits[i] = orderedBits(value[i * lanes + lane]);
			int k = i;
			for (; k > 0; k--) {
				const int other = order[k - 1];
				if (klass[other] < klass[i] || (klass[other] == klass[i] && bits[other] <= bits[i])) break;
				order[k] = other;
			}
			order[k] = i;
		}
		// the walk of weldSplitClasses
		std::copy(chained, chained + classes, whole);
		classes = 0;
		float first = 0.0f, previous = 0.0f;
		for (int k = 0; k < count; k++) {
			const int item = order[k];
			const float v = orderedFloat(bits[item]);
			if (v != v) return -1;
			const int kept = whole[klass[item]];
			if (k == 0 || klass[item] != klass[order[k - 1]] || (!kept && weldCompareLanes<1>(&previous, &v) < 0)) {
				chained[classes++] = (uint8_t)kept;
				first = v;
			} else if (!kept && weldCompareLanes<1>(&first, &v) != 0) {
				chained[classes - 1] = 1;
			}
			previous = v;
			split[item] = classes - 1;
		}
		std::copy(split, split + count, klass);
	}
	return classes;
}

// The first of lanes whose count values value[i * lanes + lane] do not all lie within EPSILON of
// each other; lanes when there is none, -1 when a value is NaN. Each lane before it leaves items
// of one class one class, unchained: it splits nothing.
inline int weldFirstSpreadLane(int count, int lanes, const float *value) {
	int spread = lanes;
	for (int lane = 0; lane < lanes; lane++) {
		float low = value[lane], high = value[lane];
		for (int i = 0; i < count; i++) {
			const float v = value[(size_t)i * lanes + lane];
			if (v != v) return -1;
			low = std::min(low, v);
			high = std::max(high, v);
		}
		if (spread == lanes && weldCompareLanes<1>(&low, &high) != 0) spread = lane;
	}
	return spread;
}

// After weldSplitByLanes: first[k] becomes an item of class k; returns 1 when every item is a
// copy of its class's first, same(item, first) (the class merges into one vertex whatever its
// order), else 0.
template <class Same>
int weldFirstOfClasses(const WeldLaneRecord *sorted, int count, const int32_t *klass, const Same &same, int32_t *first) {
	int copies = 1;
	for (int i = 0; i < count; i++) {
		const int item = sorted[i].item;
		const int k = klass[item];
		if (i == 0 || klass[sorted[i - 1].item] != k) first[k] = item;
		else if (copies && !same(item, first[k])) copies = 0;
	}
	return copies;
}

// -- Classes of attributes

// A group of at least this many corners is large: its corners' places are taken a range at a time.
const int WeldLargeGroup = 1024;

// A few slots of groups for one range of corners, by the group's low bits; a slot of group -1 is free.
struct WeldGroupSlots {
	struct Slot {
		int32_t group, count;
	};
	Slot slot[64];

	WeldGroupSlots() {
		for (Slot &s : slot) s = {-1, 0};
	}

	Slot &of(int group) { return slot[group & 63]; }
};

// Classes of num corners that earlier lanes have split into groups (group(j), groups of them, in
// the comparison's order, none of them chained), split further by lanes [0, lanes) of values that
// values(j, out) writes. same(j, r) is 1 when corner j's lanes, and everything the weld writes back
// for it, are the same bits as corner r's; direction(j) is its tangent direction (vec4). klass(j),
// a reference, becomes corner j's class, in the comparison's order (it may be group(j)'s place: a
// corner's group is read before its class is written), first a corner of each class, and chained a
// mark for each class (or nothing: none is chained): a class whose values chain in these lanes is
// marked 1, compared by them. Returns the class count, with simple 1 when every class merges into
// one vertex whatever its order; -1 when a value is NaN.
template <class Group, class Values, class Same, class Direction, class Klass>
int weldSplitGroups(int num, const Group &group, int groups, int lanes,
	const Values &values, const Same &same, const Direction &direction, const Klass &klass,
	std::unique_ptr<int32_t[]> &first, std::vector<uint8_t> &chained, int &simple) {
	// Mostly a group is one class of copies whose directions are all near any one's.
	// mixed[g] marks the groups where that is not so.
	// note: which corner any[g] holds depends on the threads; it decides only which groups are
	// looked at more closely below, never what they become.
	std::unique_ptr<int32_t[]> any(new int32_t[(size_t)groups]);
	Parallel::forRanges(num, WeldGrain, [&](int begin, int end) {
		for (int j = begin; j < end; j++) __atomic_store_n(&any[group(j)], j, __ATOMIC_RELAXED);
	});
	std::unique_ptr<uint8_t[]> mixed(new uint8_t[(size_t)groups]());
	std::atomic<int> any_mixed{0};
	Parallel::forRanges(num, WeldGrain, [&](int begin, int end) {
		int found = 0;
		for (int j = begin; j < end; j++) {
			const int g = group(j);
			const int r = any[g];
			if (!same(j, r) || !weldNearDirection(direction(j), direction(r))) {
				// note: marked once, as a fan's centre, met by every thread, would pass its cache line
				// from thread to thread for each of its corners
				if (!__atomic_load_n(&mixed[g], __ATOMIC_RELAXED)) __atomic_store_n(&mixed[g], 1, __ATOMIC_RELAXED);
				found = 1;
			}
		}
		if (found) any_mixed.store(1, std::memory_order_relaxed);
	});

	// The corners of the mixed groups, group by group: members[start[g]..start[g + 1]), each
	// group's split as the welds split items (weldSplitByLanes), laid out class by class, in
	// order, with each one's class (from 0 in each group) in member_class and its mark in
	// member_chained; classes[g] counts them.
	std::unique_ptr<int32_t[]> start, members, member_class, classes;
	std::unique_ptr<uint8_t[]> member_chained;
	std::atomic<int> any_chained{0};
	simple = 1;
	if (any_mixed.load()) {
		start.reset(new int32_t[(size_t)groups + 1]);
		std::unique_ptr<std::atomic<int32_t>[]> place(new std::atomic<int32_t>[(size_t)groups]);
		Parallel::forRanges(groups, WeldGrain, [&](int begin, int end) {
			for (int g = begin; g < end; g++) place[g].store(0, std::memory_order_relaxed);
		});
		// A range counts into a few slots of its own, and adds a slot to place[g] when another group
		// takes it: a group of many corners (a fan's centre, a pole) made every thread add to one
		// counter, which cost more on eight threads than on one.
		Parallel::forRanges(num, WeldGrain, [&](int begin, int end) {
			WeldGroupSlots slots;
			for (int j = begin; j < end; j++) {
				const int g = group(j);
				if (!mixed[g]) continue;
				WeldGroupSlots::Slot &slot = slots.of(g);
				if (slot.group != g) {
					if (slot.group >= 0) place[slot.group].fetch_add(slot.count, std::memory_order_relaxed);
					slot = {g, 0};
				}
				slot.count++;
			}
			for (const WeldGroupSlots::Slot &slot : slots.slot) {
				if (slot.group >= 0) place[slot.group].fetch_add(slot.count, std::memory_order_relaxed);
			}
		});
		const int total = weldPrefixSums(groups, [&](int g) { return place[g].load(std::memory_order_relaxed); }, start.get());
		std::atomic<int> any_large{0};
		Parallel::forRanges(groups, WeldGrain, [&](int begin, int end) {
			int large = 0;
			for (int g = begin; g < end; g++) {
				place[g].store(start[g], std::memory_order_relaxed);
				large |= start[g + 1] - start[g] >= WeldLargeGroup;
			}
			if (large) any_large.store(1, std::memory_order_relaxed);
		});
		// note: the corners of a group land in any order; its classes do not depend on it
		members.reset(new int32_t[(size_t)total]);
		const bool large = any_large.load();
		Parallel::forRanges(num, WeldGrain, [&](int begin, int end) {
			// A range takes the places of its corners of a large group at once, one slot for
			// each group (the first to claim it; another group of its slot takes its places one
			// by one).
			WeldGroupSlots slots;
			if (large) {
				for (int j = begin; j < end; j++) {
					const int g = group(j);
					if (!mixed[g] || start[g + 1] - start[g] < WeldLargeGroup) continue;
					WeldGroupSlots::Slot &slot = slots.of(g);
					if (slot.group < 0) slot.group = g;
					if (slot.group == g) slot.count++;
				}
				for (WeldGroupSlots::Slot &slot : slots.slot) {
					if (slot.group >= 0) slot.count = place[slot.group].fetch_add(slot.count, std::memory_order_relaxed);
				}
			}
			for (int j = begin; j < end; j++) {
				const int g = group(j);
				if (!mixed[g]) continue;
				WeldGroupSlots::Slot &slot = slots.of(g);
				members[slot.group == g ? slot.count++ : place[g].fetch_add(1, std::memory_order_relaxed)] = j;
			}
		});
		place.reset();

		member_class.reset(new int32_t[(size_t)total]);
		member_chained.reset(new uint8_t[(size_t)total]);
		classes.reset(new int32_t[(size_t)groups]);
		std::atomic<int> failed{0}, sorted_classes{0};
		const int blocks = (groups + WeldGrain - 1) / WeldGrain;
		Parallel::forEach(blocks, [&](int b) {
			std::vector<WeldLaneRecord> records;
			std::vector<int32_t> unsorted(WeldFewItems), order(WeldFewItems);
			std::vector<float> value((size_t)WeldFewItems * lanes);
			std::vector<uint8_t> class_chained(WeldFewItems);
			// note: the flags go to the shared ones once a block: every small group set them, and
			// every thread then pulled one cache line from the others for each group
			int block_sorted = 0, block_chained = 0;
			for (int g = b * WeldGrain, end = std::min(groups, g + WeldGrain); g < end && !failed.load(std::memory_order_relaxed); g++) {
				if (!mixed[g]) continue;
				int32_t *member = members.get() + start[g];
				int32_t *mclass = member_class.get() + start[g];
				uint8_t *mchained = member_chained.get() + start[g];
				const int size = start[g + 1] - start[g];
				if (size > (int)unsorted.size()) {
					unsorted.resize(size);
					order.resize(size);
					value.resize((size_t)size * lanes);
				}
				std::copy(member, member + size, unsorted.begin());
				for (int i = 0; i < size; i++) values(member[i], value.data() + (size_t)i * lanes);
				if (size <= WeldFewItems) {
					class_chained.resize(WeldFewItems);
					classes[g] = weldSplitFew(size, lanes, value.data(), mclass, class_chained.data(), order.data());
				} else {
					std::fill(mclass, mclass + size, 0);
					class_chained.clear();
					classes[g] = 1;
					// The lanes whose values all lie within EPSILON of each other go unsorted: a fan's
					// centre, whose corners' normals differ in their last bits, is one class found
					// without a sort (its corners land in any order, which decides nothing).
					const int spread = weldFirstSpreadLane(size, lanes, value.data());
					if (spread < 0) {
						classes[g] = -1;
					} else if (spread == lanes) {
						for (int i = 0; i < size; i++) order[i] = i;
					} else {
						records.resize(2 * (size_t)size);
						const WeldLaneRecord *sorted = weldSplitByLanes(size, spread, lanes,
							[&](int i, int lane) { return value[(size_t)i * lanes + lane]; }, records.data(),
							records.data() + size, mclass, classes[g], class_chained);
						if (!sorted) classes[g] = -1;
						for (int i = 0; sorted && i < size; i++) order[i] = sorted[i].item;
					}
				}
				if (classes[g] < 0) {
					failed.store(1);
					break;
				}
				for (int i = 0; i < size; i++) member[i] = unsorted[order[i]];
				for (int i = 0; i < size; i++) unsorted[i] = mclass[order[i]];
				std::copy(unsorted.begin(), unsorted.begin() + size, mclass);
				for (int i = 0, next; i < size; i = next) {
					const int whole = !class_chained.empty() && class_chained[mclass[i]];
					int copies = !whole;
					for (next = i + 1; next < size && mclass[next] == mclass[i]; next++) {
						copies = copies && same(member[next], member[i]);
					}
					std::fill(mchained + i, mchained + next, (uint8_t)whole);
					block_chained |= whole;
					// a class of one corner is one vertex
					auto member_direction = [&](int n) { return direction(member[i + n]); };
					if (next - i > 1 && (!copies || !weldDirectionsAgree(next - i, member_direction))) {
						block_sorted = 1;
					}
				}
			}
			if (block_sorted) sorted_classes.store(1, std::memory_order_relaxed);
			if (block_chained) any_chained.store(1, std::memory_order_relaxed);
		});
		if (failed.load()) return -1;
		simple = !sorted_classes.load();
	}

	// Classes in order: those of group g from base[g].
	int count = groups;
	std::unique_ptr<int32_t[]> base;
	if (classes) {
		base.reset(new int32_t[(size_t)groups + 1]);
		count = weldPrefixSums(groups, [&](int g) { return mixed[g] ? classes[g] : 1; }, base.get());
	}
	first.reset(new int32_t[(size_t)count]);
	chained.assign(any_chained.load() ? (size_t)count : 0, 0);
	Parallel::forRanges(num, WeldGrain, [&](int begin, int end) {
		for (int j = begin; j < end; j++) {
			const int g = group(j);
			if (!mixed[g]) klass(j) = base ? base[g] : g;
		}
	});
	Parallel::forRanges(groups, WeldGrain, [&](int begin, int end) {
		for (int g = begin; g < end; g++) {
			const int at = base ? base[g] : g;
			if (!mixed[g]) {
				first[at] = any[g];
				continue;
			}
			for (int i = start[g]; i < start[g + 1]; i++) {
				klass(members[i]) = at + member_class[i];
				if (i == start[g] || member_class[i] != member_class[i - 1]) {
					first[at + member_class[i]] = members[i];
					if (!chained.empty()) chained[at + member_class[i]] = member_chained[i];
				}
			}
		}
	});
	return count;
}

// -- Sorting classes in the records' place

// The comparison of keys by their classes, klass(key), numbered in the weld's order, and within a
// class by differ(a, b), the weld's comparison of two records of one class (of a chained class,
// by their values). Keys sorted by it (weldSortKeys) take the very exchanges of the records they
// stand for.
// differ_before(a, b) answers differ(a, b) < 0 (weldBefore), without the tests that never answer
// "before".
template <class Key, class Klass, class Differ, class DifferBefore>
struct WeldClassOrder {
	Klass klass;
	Differ differ;
	DifferBefore differ_before;

	void prefetch(const Key &) const {}

	int operator()(const Key &a, const Key &b) const {
		const int ka = klass(a), kb = klass(b);
		if (ka != kb) return ka < kb ? -1 : 1;
		return differ(a, b);
	}

	bool before(const Key &a, const Key &b) const {
		const int ka = klass(a), kb = klass(b);
		if (ka != kb) return ka < kb;
		return differ_before(a, b);
	}
};

template <class Key, class Klass, class Differ, class DifferBefore>
WeldClassOrder<Key, Klass, Differ, DifferBefore> weldClassOrder(const Klass &klass, const Differ &differ,
	const DifferBefore &differ_before) {
	return WeldClassOrder<Key, Klass, Differ, DifferBefore>{klass, differ, differ_before};
}

template <class Key, class Klass, class Differ>
auto weldClassOrder(const Klass &klass, const Differ &differ) {
	return weldClassOrder<Key>(klass, differ, [differ](const Key &a, const Key &b) { return differ(a, b) < 0; });
}

// The differ_before of a differ that answers only 0 or 1, as the tangent directions' test.
struct WeldNeverBefore {
	template <class Key>
	bool operator()(const Key &, const Key &) const {
		return false;
	}
};
