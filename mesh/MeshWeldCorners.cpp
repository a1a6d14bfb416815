// Mesh::weldCorners: the weld of createIndices for a surface given as lists and index triples,
// without laying the lists out per corner first.
//
// The keys hold list indices instead of values. A comparison reads the values through them, and
// two keys with one index hold the same values without reading them. Each key stands for the
// same values, in the same order, as createIndices's key of its corner, so both welds make the
// very same comparisons and exchanges, and write back the same values.
//
// Mostly, though, neither weld sorts the corners by their values: their classes (see
// mesh/MeshWeldClasses.h) are found from the distinct positions the corners name, then from the
// normals and texture coordinates of each position's corners, and give the sort's result in a
// few passes over the corners, or sort in the corners' place as their classes.
#include "mesh/Mesh.h"

#include "core/Parallel.h"
#include "math/Triangle.h"
#include "mesh/MeshWeld.h"
#include "mesh/MeshWeldClasses.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <emmintrin.h>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace {


// -- Coordinate weld: the position of each corner.

struct CoordinateKey {
	int32_t position;
	int32_t corner;
};

struct CompareCoordinates {
	const vec3 *positions;

	void prefetch(const CoordinateKey &a) const { __builtin_prefetch(&positions[a.position]); }
	void prefetch(const Mesh::ListCorner &a) const { __builtin_prefetch(&positions[a.position]); }

	int operator()(const CoordinateKey &a, const CoordinateKey &b) const { return compare(a.position, b.position); }
	int operator()(const Mesh::ListCorner &a, const Mesh::ListCorner &b) const { return compare(a.position, b.position); }

	__attribute__((always_inline)) int compare(int a, int b) const {
		if (a == b) return 0;
		return weldCompareLanes<3>(&positions[a].x, &positions[b].x);
	}
};

// -- Attribute weld: position, normal and texture coordinates of each corner, then the tangent
// direction of its triangle.

// What a sort by the attribute weld's comparison tells of the coordinate weld's sort of the same
// corners (see weld_sorting_corners): whether a comparison outside the sort's leaves
// (WeldTwinLeaves) answered "before" for two corners whose positions compare equal, where the
// coordinate weld's comparison answers "not before"; and the coordinate weld's order of each leaf
// in which one did.
struct WeldTwinWatch {
	std::atomic<int> outside{0};
	std::mutex mutex;
	std::vector<std::pair<int, std::vector<Mesh::ListCorner>>> leaves; // first position, corners
};

// While a thread sorts a leaf of the watched sort: that leaf's flag.
thread_local int *leaf_differs = nullptr;

// NormalOf: each corner's normal index is normal_of[corner], its normal field holding something
// else (see CompareCornersInPlace).
template <int Texcoords, int NormalOf = 0>
struct CompareAttributes {
	const vec3 *positions;
	const vec3 *normals;
	const vec2 *texcoords;
	const vec4 *directions;
	// When not null, told of every comparison that answers "before" for two corners whose
	// positions compare equal.
	WeldTwinWatch *watch;
	const int32_t *normal_of = nullptr;

	CompareAttributes watching(WeldTwinWatch *w) const {
		CompareAttributes c = *this;
		c.watch = w;
		return c;
	}

	void prefetch(const Mesh::ListCorner &a) const {
		__builtin_prefetch(&positions[a.position]);
		if (!NormalOf) __builtin_prefetch(&normals[a.normal]);
	}

	int normal(const Mesh::ListCorner &a) const { return NormalOf ? normal_of[a.corner] : a.normal; }

	// note: the positions decide most comparisons, inline; the rest is a call, which keeps the
	// sorts' loops small enough for the compiler to inline the comparisons of lanes into them
	__attribute__((always_inline)) int operator()(const Mesh::ListCorner &a, const Mesh::ListCorner &b) const {
		const int ret = position_order(a, b);
		return ret != 0 ? ret : same_position(a, b);
	}

	// Whether a sorts before b, the sorts' only question: the comparison without the directions'
	// test, which never answers "before".
	__attribute__((always_inline)) bool before(const Mesh::ListCorner &a, const Mesh::ListCorner &b) const {
		const int ret = position_order(a, b);
		return ret != 0 ? ret < 0 : same_position_before(a, b);
	}

	__attribute__((always_inline)) int position_order(const Mesh::ListCorner &a, const Mesh::ListCorner &b) const {
		return a.position == b.position ? 0 : weldCompareLanes<3>(&positions[a.position].x, &positions[b.position].x);
	}

	// The comparison of two corners whose positions compare equal.
	__attribute__((noinline)) int same_position(const Mesh::ListCorner &a, const Mesh::ListCorner &b) const {
		const int ret = same_values(a, b);
		if (ret != 0) return ret;
		// note: the directions' test never answers "before"
		return weldCompareDirections(&directions[a.corner / 3].x, &directions[b.corner / 3].x);
	}

	__attribute__((noinline)) bool same_position_before(const Mesh::ListCorner &a, const Mesh::ListCorner &b) const {
		return same_values(a, b) < 0;
	}

	// The normals and texture coordinates of two corners whose positions compare equal.
	__attribute__((always_inline)) int same_values(const Mesh::ListCorner &a, const Mesh::ListCorner &b) const {
		int ret;
		const int na = normal(a), nb = normal(b);
		if (na != nb && (ret = weldCompareLanes<3>(&normals[na].x, &normals[nb].x)) != 0) return note(ret);
		if (Texcoords && a.texcoord != b.texcoord &&
			(ret = weldCompareLanes<2>(&texcoords[a.texcoord].x, &texcoords[b.texcoord].x)) != 0) {
			return note(ret);
		}
		return 0;
	}

	int note(int ret) const {
		if (ret < 0 && watch) {
			if (leaf_differs) *leaf_differs = 1;
			else if (!watch->outside.load(std::memory_order_relaxed)) watch->outside.store(1, std::memory_order_relaxed);
		}
		return ret;
	}
};

// -- The corners' own sorts, where their values make no classes worth sorting

// The corners themselves as their keys, whose field X (texture coordinates unused or read no
// more, or the normal kept aside) holds the x of the corner's position (as the bits of the float):
// compare's first lane, which decides most comparisons alone, without reading the lists.
template <class Compare, int32_t Mesh::ListCorner::*X = &Mesh::ListCorner::texcoord>
struct CompareCornersInPlace {
	Compare compare;

	void prefetch(const Mesh::ListCorner &a) const { compare.prefetch(a); }

	CompareCornersInPlace watching(WeldTwinWatch *w) const { return CompareCornersInPlace{compare.watching(w)}; }

	__attribute__((always_inline)) int operator()(const Mesh::ListCorner &a, const Mesh::ListCorner &b) const {
		const int ret = x_order(a, b);
		return ret != 0 ? ret : compare(a, b);
	}

	// note: corners of one position, which the insertions at the leaves mostly meet, share their x
	__attribute__((always_inline)) bool before(const Mesh::ListCorner &a, const Mesh::ListCorner &b) const {
		const int ret = a.position == b.position ? 0 : x_order(a, b);
		return ret != 0 ? ret < 0 : weldBefore(compare, a, b);
	}

	// The first lane alone for a block of keys against one (see sort_partition): later where it
	// exceeds key's by more than EPSILON, earlier where it falls short by more; four keys a step.
	static void orders(const Mesh::ListCorner *keys, int n, const Mesh::ListCorner &key, uint64_t &later, uint64_t &earlier) {
		static_assert(sizeof(Mesh::ListCorner) == 4 * sizeof(float), "a key is one vector of four lanes");
		constexpr int lane = X == &Mesh::ListCorner::position ? 0 : X == &Mesh::ListCorner::normal ? 1 : X == &Mesh::ListCorner::texcoord ? 2 : 3;
		float x;
		std::memcpy(&x, &(key.*X), sizeof(float));
		const __m128 pivot = _mm_set1_ps(x), above = _mm_set1_ps(EPSILON), below = _mm_set1_ps(-EPSILON);
		uint64_t l = 0, e = 0;
		int k = 0;
		for (; k + 4 <= n; k += 4) {
			const float *f = reinterpret_cast<const float *>(keys + k);
			const __m128 x01 = _mm_shuffle_ps(_mm_loadu_ps(f), _mm_loadu_ps(f + 4), _MM_SHUFFLE(lane, lane, lane, lane));
			const __m128 x23 = _mm_shuffle_ps(_mm_loadu_ps(f + 8), _mm_loadu_ps(f + 12), _MM_SHUFFLE(lane, lane, lane, lane));
			const __m128 d = _mm_sub_ps(_mm_shuffle_ps(x01, x23, _MM_SHUFFLE(2, 0, 2, 0)), pivot);
			l |= (uint64_t)_mm_movemask_ps(_mm_cmpgt_ps(d, above)) << k;
			e |= (uint64_t)_mm_movemask_ps(_mm_cmplt_ps(d, below)) << k;
		}
		for (; k < n; k++) {
			float v;
			std::memcpy(&v, &(keys[k].*X), sizeof(float));
			const float d = v - x;
			l |= (uint64_t)(d > EPSILON) << k;
			e |= (uint64_t)(d < -EPSILON) << k;
		}
		later = l;
		earlier = e;
	}

	__attribute__((always_inline)) static int x_order(const Mesh::ListCorner &a, const Mesh::ListCorner &b) {
		float xa, xb;
		std::memcpy(&xa, &(a.*X), sizeof(float));
		std::memcpy(&xb, &(b.*X), sizeof(float));
		return weldCompareLanes<1>(&xa, &xb);
	}
};

// -- Classes

template <int N>
int same_bits(const float *a, const float *b) {
	return std::memcmp(a, b, N * sizeof(float)) == 0;
}

// The x of each corner's position into its texture-coordinate field (unused, or read no more), as
// the bits of the float, for CompareCornersInPlace.
void x_in_texcoord(const vec3 *positions, Mesh::ListCorner *corners, int num) {
	Parallel::forRanges(num, WeldGrain, [&](int begin, int end) {
		for (int j = begin; j < end; j++) std::memcpy(&corners[j].texcoord, &positions[corners[j].position].x, sizeof(float));
	});
}

// The coordinate weld's classes: klass[j] for each corner, in order, chained as weldSplitClasses
// marks them. Returns their count, with copies 1 when each class holds one position's bits, which
// then fill vertices (a class's vertex); -1 when a position is NaN or when a class chains: the
// corners then sort themselves.
// note: a chained class is no class of copies, so every corner would be sorted by its class; the
// corners' own sort serves both welds at once, where the classes' took a sort for each and the
// splits of the other lanes before them (a fan whose rim chains in places took a third more)
int position_classes(const vec3 *positions, const Mesh::ListCorner *corners, int num, int32_t *klass,
	Vector<vec3> &vertices, int &copies) {
	// The items to class: the distinct positions that the corners name, named[i] (slot[p] = i,
	// -1 for the others), where the list is not much longer than the corners; else the corners
	// themselves (a surface of a file whose surfaces share one long list).
	std::atomic<int> last{0};
	Parallel::forRanges(num, WeldGrain, [&](int begin, int end) {
		int most = 0;
		for (int j = begin; j < end; j++) most = std::max(most, corners[j].position);
		for (int seen = last.load(); most > seen && !last.compare_exchange_weak(seen, most);) {
		}
	});
	const int count = last.load() + 1;
	const int by_position = count <= 4LL * num;
	std::unique_ptr<int32_t[]> slot, named;
	int items = num;
	if (by_position) {
		slot.reset(new int32_t[(size_t)count]);
		Parallel::forRanges(count, WeldGrain, [&](int begin, int end) { std::fill(slot.get() + begin, slot.get() + end, -1); });
		Parallel::forRanges(num, WeldGrain, [&](int begin, int end) {
			for (int j = begin; j < end; j++) __atomic_store_n(&slot[corners[j].position], 0, __ATOMIC_RELAXED);
		});
		items = weldCollect(count, [&](int p) { return slot[p] >= 0; },
			[&](int n) { named.reset(new int32_t[(size_t)n]); }, [&](int i, int p) {
				named[i] = p;
				slot[p] = i;
			});
	}
	auto position = [&](int i) { return by_position ? named[i] : corners[i].position; };

	// Classed by corner, the items' classes are the corners'.
	std::unique_ptr<WeldLaneRecord[]> records(new WeldLaneRecord[(size_t)items * 2]);
	std::unique_ptr<int32_t[]> item_classes;
	int32_t *item_class = klass;
	if (by_position) {
		item_classes.reset(new int32_t[(size_t)items]);
		item_class = item_classes.get();
	}
	std::fill(item_class, item_class + items, 0);
	int classes = 1;
	std::vector<uint8_t> chained;
	// x first: where it chains, the rest is not worth splitting
	auto split = [&](int begin, int end) {
		return weldSplitByLanes(items, begin, end, [&](int i, int lane) { return (&positions[position(i)].x)[lane]; },
			records.get(), records.get() + items, item_class, classes, chained);
	};
	const WeldLaneRecord *sorted = split(0, 1);
	if (!sorted || !chained.empty() || !(sorted = split(1, 3)) || !chained.empty()) return -1;
	std::unique_ptr<int32_t[]> first(new int32_t[(size_t)classes]);
	copies = weldFirstOfClasses(sorted, items, item_class,
		[&](int a, int b) { return same_bits<3>(&positions[position(a)].x, &positions[position(b)].x); }, first.get());
	records.reset();
	if (by_position) {
		Parallel::forRanges(items, WeldGrain, [&](int begin, int end) {
			for (int i = begin; i < end; i++) slot[named[i]] = item_class[i];
		});
		Parallel::forRanges(num, WeldGrain, [&](int begin, int end) {
			for (int j = begin; j < end; j++) klass[j] = slot[corners[j].position];
		});
	}
	if (copies) {
		vertices.resize(classes);
		vec3 *out = vertices.get();
		Parallel::forRanges(classes, WeldGrain, [&](int begin, int end) {
			for (int u = begin; u < end; u++) out[u] = positions[position(first[u])];
		});
	}
	return classes;
}

// The attribute weld's classes, after the coordinate weld: the corners of each class of their
// positions (in each corner's work field, corner; of positions classes, none chained) split by
// normal and texture coordinates. Each corner's class, in order, takes the place of its
// position's; returns their count, with first a corner of each class, chained, and simple 1 when
// each class becomes one attribute vertex; -1 when a value is NaN.
int attribute_classes(const vec3 *normals, const vec2 *texcoords, Mesh::ListCorner *corners, int num, int positions,
	const vec4 *directions, std::unique_ptr<int32_t[]> &first, std::vector<uint8_t> &chained, int &simple) {
	auto same = [&](int j, int r) {
		const Mesh::ListCorner &a = corners[j], &b = corners[r];
		if (a.normal != b.normal && !same_bits<3>(&normals[a.normal].x, &normals[b.normal].x)) return 0;
		if (texcoords && a.texcoord != b.texcoord && !same_bits<2>(&texcoords[a.texcoord].x, &texcoords[b.texcoord].x)) {
			return 0;
		}
		return 1;
	};
	auto values = [&](int j, float *out) {
		const Mesh::ListCorner &c = corners[j];
		std::memcpy(out, &normals[c.normal].x, 3 * sizeof(float));
		if (texcoords) std::memcpy(out + 3, &texcoords[c.texcoord].x, 2 * sizeof(float));
	};
	auto direction = [&](int j) { return directions[j / 3]; };
	return weldSplitGroups(num, [corners](int j) { return corners[j].corner; }, positions, texcoords ? 5 : 3, values, same,
		direction, [corners](int j) -> int32_t & { return corners[j].corner; }, first, chained, simple);
}

// -- The sort

// The coordinate weld's sort of keys: cindices and vertices. Returns the vertex count.
template <class Key, class Compare>
int sort_positions(const vec3 *positions, const Mesh::ListCorner *corners, Key *keys, int num,
	const Compare &compare, Vector<int> &cindices, Vector<vec3> &vertices) {
	std::unique_ptr<uint8_t[]> decisions(new uint8_t[(size_t)num]);
	const int num_cvertex = weldSortKeys(keys, num, compare, decisions.get());
	cindices.resize(num);
	vertices.resize(num_cvertex);
	vec3 *out = vertices.get();
	weldWriteKeys(keys, num, decisions.get(), cindices.get(),
		[&](int u, const Key &key) { out[u] = positions[corners[key.corner].position]; });
	return num_cvertex;
}

// The attribute weld's outputs from the corners sorted and merged: tindices, normals and texture
// coordinates.
void write_attributes(const vec3 *normals, const vec2 *texcoords, const Mesh::ListCorner *corners, int num,
	const uint8_t *decisions, int num_tvertex, Vector<int> &tindices, Vector<vec3> &out_normals,
	Vector<vec2> &out_texcoords) {
	tindices.resize(num);
	out_normals.resize(num_tvertex);
	if (texcoords) out_texcoords.resize(num_tvertex);
	vec3 *on = out_normals.get();
	vec2 *ot = out_texcoords.get();
	weldWriteKeys(corners, num, decisions, tindices.get(), [&](int u, const Mesh::ListCorner &key) {
		on[u] = normals[key.normal];
		if (texcoords) ot[u] = texcoords[key.texcoord];
	});
}

// The attribute weld's sort of the corners themselves: tindices, normals and texture
// coordinates. The directions are freed once they have been read. Returns the vertex count.
template <class Compare>
int sort_attributes(const vec3 *normals, const vec2 *texcoords, Mesh::ListCorner *corners, int num,
	const Compare &compare, std::unique_ptr<vec4[]> &directions, Vector<int> &tindices, Vector<vec3> &out_normals,
	Vector<vec2> &out_texcoords) {
	std::unique_ptr<uint8_t[]> decisions(new uint8_t[(size_t)num]);
	const int num_tvertex = weldSortKeys(corners, num, compare, decisions.get());
	directions.reset();
	write_attributes(normals, texcoords, corners, num, decisions.get(), num_tvertex, tindices, out_normals, out_texcoords);
	return num_tvertex;
}

// The attribute weld's sort: of the corners' classes (in their position field) where by_class,
// by compare within a chained class (its corners' positions compare equal) and by their
// directions within another; else of the corners themselves by compare, in their place.
// note: keys that held the corner's x beside it (as the coordinate weld's do) would cost a key per
// corner at the weld's peak: without texture coordinates the corners hold the x themselves
template <class Compare>
void sort_attribute_classes(const Compare &compare, int by_class, const std::vector<uint8_t> &chained,
	Mesh::ListCorner *corners, int num, std::unique_ptr<vec4[]> &directions, Vector<int> &tindices,
	Vector<vec3> &out_normals, Vector<vec2> &out_texcoords) {
	if (!by_class && !compare.texcoords) {
		x_in_texcoord(compare.positions, corners, num);
		sort_attributes(compare.normals, compare.texcoords, corners, num, CompareCornersInPlace<Compare>{compare},
			directions, tindices, out_normals, out_texcoords);
		return;
	}
	if (!by_class) {
		sort_attributes(compare.normals, compare.texcoords, corners, num, compare, directions, tindices, out_normals,
			out_texcoords);
		return;
	}
	const vec4 *d = directions.get();
	auto klass = [](const Mesh::ListCorner &c) { return c.position; };
	auto differ = [d](const Mesh::ListCorner &a, const Mesh::ListCorner &b) {
		return weldCompareDirections(&d[a.corner / 3].x, &d[b.corner / 3].x);
	};
	if (chained.empty()) {
		sort_attributes(compare.normals, compare.texcoords, corners, num,
			weldClassOrder<Mesh::ListCorner>(klass, differ, WeldNeverBefore()), directions, tindices, out_normals,
			out_texcoords);
		return;
	}
	// note: two corners of one class hold its number in their position field, so compare takes
	// their positions as equal and goes on to their values
	sort_attributes(compare.normals, compare.texcoords, corners, num,
		weldClassOrder<Mesh::ListCorner>(klass,
			[&](const Mesh::ListCorner &a, const Mesh::ListCorner &b) {
				return chained[a.position] ? compare(a, b) : differ(a, b);
			},
			[&](const Mesh::ListCorner &a, const Mesh::ListCorner &b) {
				return chained[a.position] && compare.before(a, b);
			}),
		directions, tindices, out_normals, out_texcoords);
}

// One tangent direction per triangle, from its corners' own values.
std::unique_ptr<vec4[]> triangle_directions(const vec3 *positions, const vec2 *texcoords,
	const Mesh::ListCorner *corners, int num) {
	const int num_triangles = num / 3;
	std::unique_ptr<vec4[]> directions(new vec4[(size_t)num_triangles]);
	Parallel::forRanges(num_triangles, WeldGrain / 3, [&](int begin, int end) {
		triangleTangents(
			positions, texcoords, begin, end, [&](int c) { return corners[c].position; },
			[&](int c) { return corners[c].texcoord; }, directions.get() + begin);
	});
	return directions;
}

// The leaves of the attribute weld's watched sort (see weld_sorting_corners): its ranges of up to
// `unit` corners are each sorted as SortLeaves sorts them, and where a comparison in one answered
// "before" for two corners whose positions compare equal, sorted again from the same order by
// coordinates, the coordinate weld's comparison, for the watch.
template <class Coordinates>
struct WeldTwinLeaves : SortLeaves {
	// note: a range sorted whole costs a copy of its corners, once for each; where near copies of
	// positions meet in a larger range, the coordinate weld sorts all corners again
	static constexpr int unit = 1 << 14;

	WeldTwinWatch *watch;
	Coordinates coordinates;

	WeldTwinLeaves(WeldTwinWatch *watch, const Coordinates &coordinates) : watch(watch), coordinates(coordinates) {}

	// note: this runs on the sort's threads, which must not throw: without room for the copy or
	// the list, the range counts as one that met such an answer outside the leaves
	template <class Before>
	void range(Mesh::ListCorner *data, int first, int last, Before before, SortNoPayload, int depth) const {
		const int n = last - first + 1;
		std::vector<Mesh::ListCorner> saved;
		try {
			saved.assign(data + first, data + last + 1);
		} catch (const std::bad_alloc &) {
			sort_range(data + first, 0, n - 1, before, SortNoPayload(), depth);
			watch->outside.store(1);
			return;
		}
		int differs = 0;
		leaf_differs = &differs;
		sort_range(data + first, 0, n - 1, before, SortNoPayload(), depth);
		leaf_differs = nullptr;
		if (!differs) return;
		sort_range(saved.data(), 0, n - 1,
			[this](const Mesh::ListCorner &a, const Mesh::ListCorner &b) { return coordinates(a, b) < 0; },
			SortNoPayload(), depth);
		std::lock_guard<std::mutex> lock(watch->mutex);
		try {
			watch->leaves.emplace_back(first, std::move(saved));
		} catch (const std::bad_alloc &) {
			watch->outside.store(1);
		}
	}
};

// The attribute weld's sort of the corners themselves by compare, watched: watch is told of the
// coordinate weld's order.
template <class Compare, class Coordinates>
void sort_attributes_watched(Mesh::ListCorner *corners, int num, const Compare &compare,
	const Coordinates &coordinates, WeldTwinWatch &watch) {
	const Compare watching = compare.watching(&watch);
	parallelQuickSort(corners, num, WeldOrdering<Compare>{&watching}, SortNoPayload(),
		WeldTwinLeaves<Coordinates>(&watch, coordinates));
}

// Both welds where a class of positions chains (see position_classes): the corners sort
// themselves, the attribute weld first, and the coordinate weld mostly takes its order.
//
// note: the attribute weld's comparison is the coordinate weld's, but where two positions compare
// equal: there it may answer "before" (by normal or texture coordinates), where the coordinate
// weld's answers "not before" (the directions' test never answers "before"). Both sorts start
// from the corners' order and make the same exchanges for as long as their answers agree. So
// where no comparison outside the ranges of up to WeldTwinLeaves::unit corners met such an
// answer, the coordinate weld's sort would meet the very same such ranges, holding the very same
// corners in the same order, and sort every one the same way but those that met one: those the
// leaves sort again by coordinates from their order. Otherwise the corners go back to their own
// order and sort by coordinates. The sorts by values read the x of each corner's position from
// the corner itself (CompareCornersInPlace): from its texture-coordinate field, unused or read no
// more, or with texture coordinates from its normal field, the normals' indices kept aside by
// corner while the attribute weld sorts.
void weld_sorting_corners(Mesh::Surface &s, const vec3 *positions, const vec3 *normals, const vec2 *texcoords,
	Mesh::ListCorner *corners, int num) {
	Mesh::Target &target = s.targets[0];
	std::unique_ptr<vec4[]> directions = triangle_directions(positions, texcoords, corners, num);
	const CompareCoordinates coordinates{positions};
	const CompareCornersInPlace<CompareCoordinates> coordinates_by_x{coordinates};
	WeldTwinWatch watch;
	std::unique_ptr<uint8_t[]> decisions(new uint8_t[(size_t)num]);
	int num_tvertex;
	if (texcoords) {
		std::unique_ptr<int32_t[]> normal_of(new int32_t[(size_t)num]);
		Parallel::forRanges(num, WeldGrain, [&](int begin, int end) {
			for (int j = begin; j < end; j++) {
				Mesh::ListCorner &c = corners[j];
				c.corner = j;
				normal_of[j] = c.normal;
				std::memcpy(&c.normal, &positions[c.position].x, sizeof(float));
			}
		});
		using ByNormalOf = CompareAttributes<1, 1>;
		sort_attributes_watched(corners, num,
			CompareCornersInPlace<ByNormalOf, &Mesh::ListCorner::normal>{
				ByNormalOf{positions, normals, texcoords, directions.get(), nullptr, normal_of.get()}},
			CompareCornersInPlace<CompareCoordinates, &Mesh::ListCorner::normal>{coordinates}, watch);
		Parallel::forRanges(num, WeldGrain, [&](int begin, int end) {
			for (int k = begin; k < end; k++) corners[k].normal = normal_of[corners[k].corner];
		});
		normal_of.reset();
		num_tvertex = weldMergeDecisions(corners, num,
			CompareAttributes<1>{positions, normals, texcoords, directions.get(), nullptr}, decisions.get());
	} else {
		Parallel::forRanges(num, WeldGrain, [&](int begin, int end) {
			for (int j = begin; j < end; j++) corners[j].corner = j;
		});
		x_in_texcoord(positions, corners, num);
		const CompareCornersInPlace<CompareAttributes<0>> compare{{positions, normals, texcoords, directions.get(), nullptr}};
		sort_attributes_watched(corners, num, compare, coordinates_by_x, watch);
		num_tvertex = weldMergeDecisions(corners, num, compare, decisions.get());
	}
	directions.reset();
	write_attributes(normals, texcoords, corners, num, decisions.get(), num_tvertex, s.tindices, target.normals,
		s.texcoords_0);
	target.normals.shrink();
	s.texcoords_0.shrink();

	int num_cvertex;
	if (watch.outside.load()) {
		// each corner to its own place: every exchange puts one there for good
		for (int j = 0; j < num; j++) {
			while (corners[j].corner != j) std::swap(corners[j], corners[corners[j].corner]);
		}
		if (texcoords) x_in_texcoord(positions, corners, num);
		num_cvertex = weldSortKeys(corners, num, coordinates_by_x, decisions.get());
	} else {
		for (const auto &leaf : watch.leaves) std::copy(leaf.second.begin(), leaf.second.end(), corners + leaf.first);
		num_cvertex = weldMergeDecisions(corners, num, coordinates, decisions.get());
	}
	s.cindices.resize(num);
	target.vertices.resize(num_cvertex);
	vec3 *out = target.vertices.get();
	weldWriteKeys(corners, num, decisions.get(), s.cindices.get(),
		[&](int u, const Mesh::ListCorner &key) { out[u] = positions[key.position]; });
	target.vertices.shrink();
}

} // namespace

void Mesh::weldCorners(int surface, const vec3 *positions, const vec3 *normals, const vec2 *texcoords,
	ListCorner *corners, int num) {
	Surface &s = surfaces[surface];
	s.targets.resize(1);
	Target &target = s.targets[0];
	target.tangents.clear();
	s.weights.clear();
	s.texcoords_1.clear();
	s.colors.clear();
	target.vertices.clear();
	target.normals.clear();
	s.texcoords_0.clear();
	s.cindices.clear();
	s.tindices.clear();
	if (num <= 0) return;

	// The coordinate weld first: its work arrays go before the attribute weld's directions come.
	// Where its classes are not copies, they are sorted in the corners' place (each class welds
	// whole). The classes stay in the corners' work field for the attribute weld. Where a class
	// chains, both welds sort the corners themselves instead.
	s.cindices.resize(num);
	int copies = 0;
	const int positions_classes = position_classes(positions, corners, num, s.cindices.get(), target.vertices, copies);
	if (positions_classes < 0) {
		s.cindices.clear();
		s.cindices.shrink();
		weld_sorting_corners(s, positions, normals, texcoords, corners, num);
		return;
	}
	const int32_t *klass = s.cindices.get();
	Parallel::forRanges(num, WeldGrain, [&](int begin, int end) {
		for (int j = begin; j < end; j++) corners[j].corner = klass[j];
	});
	if (!copies) {
		std::unique_ptr<CoordinateKey[]> keys(new CoordinateKey[(size_t)num]);
		Parallel::forRanges(num, WeldGrain, [&](int begin, int end) {
			for (int j = begin; j < end; j++) keys[j] = CoordinateKey{corners[j].corner, j};
		});
		sort_positions(positions, corners, keys.get(), num,
			weldClassOrder<CoordinateKey>([](const CoordinateKey &key) { return key.position; },
				[](const CoordinateKey &, const CoordinateKey &) { return 0; }, WeldNeverBefore()),
			s.cindices, target.vertices);
	}
	target.vertices.shrink();

	std::unique_ptr<vec4[]> directions = triangle_directions(positions, texcoords, corners, num);

	// The attribute weld: its classes welded straight away where they are simple, else sorted in
	// the corners' place (a corner's position gives way to its class; a chained class's corners
	// compare by their values), else the corners sorted. The outputs are taken once the directions
	// have gone.
	std::unique_ptr<int32_t[]> first;
	std::vector<uint8_t> chained;
	int simple = 0;
	const int num_tvertex =
		attribute_classes(normals, texcoords, corners, num, positions_classes, directions.get(), first, chained, simple);
	if (num_tvertex >= 0 && simple) {
		directions.reset();
		s.tindices.resize(num);
		int *welded = s.tindices.get();
		Parallel::forRanges(num, WeldGrain, [&](int begin, int end) {
			for (int j = begin; j < end; j++) welded[j] = corners[j].corner;
		});
		target.normals.resize(num_tvertex);
		if (texcoords) s.texcoords_0.resize(num_tvertex);
		vec3 *on = target.normals.get();
		vec2 *ot = s.texcoords_0.get();
		Parallel::forRanges(num_tvertex, WeldGrain, [&](int begin, int end) {
			for (int t = begin; t < end; t++) {
				const ListCorner &c = corners[first[t]];
				on[t] = normals[c.normal];
				if (texcoords) ot[t] = texcoords[c.texcoord];
			}
		});
	} else {
		first.reset();
		Parallel::forRanges(num, WeldGrain, [&](int begin, int end) {
			for (int j = begin; j < end; j++) {
				if (num_tvertex >= 0) corners[j].position = corners[j].corner;
				corners[j].corner = j;
			}
		});
		if (texcoords) {
			sort_attribute_classes(CompareAttributes<1>{positions, normals, texcoords, directions.get(), nullptr}, num_tvertex >= 0,
				chained, corners, num, directions, s.tindices, target.normals, s.texcoords_0);
		} else {
			sort_attribute_classes(CompareAttributes<0>{positions, normals, texcoords, directions.get(), nullptr}, num_tvertex >= 0,
				chained, corners, num, directions, s.tindices, target.normals, s.texcoords_0);
		}
	}
	target.normals.shrink();
	s.texcoords_0.shrink();
}
