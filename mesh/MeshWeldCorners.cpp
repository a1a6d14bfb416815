// Mesh::weldCorners: the weld of createIndices for a surface given as lists and index triples,
// without laying the lists out per corner first.
//
// The keys hold list indices instead of values. A comparison reads the values through them, and
// two keys with one index hold the same values without reading them. Each key stands for the
// same values, in the same order, as createIndices's key of its corner, so both welds make the
// very same comparisons and exchanges, and write back the same values.
#include "mesh/Mesh.h"

#include "core/Parallel.h"
#include "math/Triangle.h"
#include "mesh/MeshWeld.h"

#include <algorithm>
#include <cstdint>
#include <memory>

namespace {

// Loops over this many elements or fewer run on one thread.
const int Grain = 1 << 14;

// -- Coordinate weld: the position of each corner.

struct CoordinateKey {
	int32_t position;
	int32_t corner;
};

struct CompareCoordinates {
	const vec3 *positions;

	void prefetch(const CoordinateKey &a) const { __builtin_prefetch(&positions[a.position]); }

	int operator()(const CoordinateKey &a, const CoordinateKey &b) const {
		if (a.position == b.position) return 0;
		return weldCompareLanes<3>(&positions[a.position].x, &positions[b.position].x);
	}
};

// -- Attribute weld: position, normal and texture coordinates of each corner, then the tangent
// direction of its triangle.

template <int Texcoords>
struct CompareAttributes {
	const vec3 *positions;
	const vec3 *normals;
	const vec2 *texcoords;
	const vec4 *directions;

	void prefetch(const Mesh::ListCorner &a) const {
		__builtin_prefetch(&positions[a.position]);
		__builtin_prefetch(&normals[a.normal]);
	}

	int operator()(const Mesh::ListCorner &a, const Mesh::ListCorner &b) const {
		int ret;
		if (a.position != b.position &&
			(ret = weldCompareLanes<3>(&positions[a.position].x, &positions[b.position].x)) != 0) {
			return ret;
		}
		if (a.normal != b.normal &&
			(ret = weldCompareLanes<3>(&normals[a.normal].x, &normals[b.normal].x)) != 0) {
			return ret;
		}
		if (Texcoords && a.texcoord != b.texcoord &&
			(ret = weldCompareLanes<2>(&texcoords[a.texcoord].x, &texcoords[b.texcoord].x)) != 0) {
			return ret;
		}
		return weldCompareDirections(&directions[a.corner / 3].x, &directions[b.corner / 3].x);
	}
};

// Keys are merged this many keys ahead of the data their comparisons read.
const int PrefetchDistance = 16;

// weldMerge's rule on sorted keys, one key at a time, without moving them: the positions of the
// last unique keys (unique index u at u % WeldWindow) and how many there were. Each decision
// rests on this state alone.
template <class Key, class Compare>
struct Merger {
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
			if (k + PrefetchDistance < end) compare.prefetch(keys[k + PrefetchDistance]);
			decisions[k] = (uint8_t)step(k);
		}
		return unique - before;
	}
};

// Keys merged by one thread at least, and the keys before a piece whose merge guesses the state
// it starts from.
const int MergeGrain = 1 << 15;
const int MergeLead = 512;

// The merge's decisions for sorted keys (see Merger::step), the very ones of one merge in order;
// returns the unique count.
//
// note: the state a piece of keys starts from is the outcome of every key before it, but it
// rarely reaches back further than a few unique keys: equal keys lie next to each other once
// sorted. So each piece starts from the state that merging the MergeLead keys before it alone
// gives, on several threads; then, in order, a piece whose guessed state differs from the state
// the piece before it ended in is merged again from the right one.
template <class Key, class Compare>
int merge_decisions(const Key *keys, int count, const Compare &compare, uint8_t *decisions) {
	if (count <= 0) return 0;
	decisions[0] = 0;
	const int pieces = Parallel::getThreads() < 2 ? 1 : (count + MergeGrain - 1) / MergeGrain;
	if (pieces < 2) {
		Merger<Key, Compare> merger{keys, compare, {}, 0};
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
		Merger<Key, Compare> merger{keys, compare, {}, 0};
		if (p == 0) {
			merger.start(0);
			c.begin = 1;
		} else {
			const int lead = c.begin > MergeLead ? c.begin - MergeLead : 0;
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
			Merger<Key, Compare> merger{keys, compare, {}, 0};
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
int weld_keys(Key *keys, int count, Compare compare, uint8_t *decisions) {
	parallelQuickSort(keys, count, [&compare](const Key &a, const Key &b) { return compare(a, b) < 0; }, SortNoPayload());
	return merge_decisions(keys, count, compare, decisions);
}

// After weld_keys: remap[corner] is every key's unique index, and write(u, key) is called for
// the u-th unique key.
template <class Key, class Write>
void write_keys(const Key *keys, int count, const uint8_t *decisions, int *remap, const Write &write) {
	const int blocks = (count + Grain - 1) / Grain;
	std::unique_ptr<int[]> first(new int[(size_t)blocks + 1]); // unique keys before each block
	Parallel::forEach(blocks, [&](int b) {
		int n = 0;
		for (int k = b * Grain, end = std::min(count, k + Grain); k < end; k++) n += decisions[k] == 0;
		first[b + 1] = n;
	});
	first[0] = 0;
	for (int b = 0; b < blocks; b++) first[b + 1] += first[b];
	Parallel::forEach(blocks, [&](int b) {
		int u = first[b];
		for (int k = b * Grain, end = std::min(count, k + Grain); k < end; k++) {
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
	if (num <= 0) {
		target.vertices.clear();
		target.normals.clear();
		s.texcoords_0.clear();
		s.cindices.clear();
		s.tindices.clear();
		return;
	}

	// The coordinate weld first: its keys go before the attribute weld's directions come.
	std::unique_ptr<CoordinateKey[]> coordinates(new CoordinateKey[(size_t)num]);
	Parallel::forRanges(num, Grain, [&](int begin, int end) {
		for (int j = begin; j < end; j++) {
			corners[j].corner = j;
			coordinates[j] = CoordinateKey{corners[j].position, j};
		}
	});
	std::unique_ptr<uint8_t[]> decisions(new uint8_t[(size_t)num]);
	const int num_cvertex = weld_keys(coordinates.get(), num, CompareCoordinates{positions}, decisions.get());
	s.cindices.resize(num);
	target.vertices.resize(num_cvertex);
	vec3 *vertices = target.vertices.get();
	write_keys(coordinates.get(), num, decisions.get(), s.cindices.get(),
		[&](int u, const CoordinateKey &key) { vertices[u] = positions[key.position]; });
	coordinates.reset();
	target.vertices.shrink();

	// One tangent direction per triangle, from its corners' own values.
	const int num_triangles = num / 3;
	std::unique_ptr<vec4[]> directions(new vec4[(size_t)num_triangles]);
	Parallel::forRanges(num_triangles, Grain / 3, [&](int begin, int end) {
		for (int k = begin; k < end; k++) {
			const ListCorner *c = corners + 3 * k;
			const vec3 p0 = positions[c[0].position];
			const vec3 p1 = positions[c[1].position];
			const vec3 p2 = positions[c[2].position];
			if (texcoords) {
				directions[k] = triangleTangent(p0, p1, p2, texcoords[c[0].texcoord], texcoords[c[1].texcoord],
					texcoords[c[2].texcoord]);
			} else {
				directions[k] = perpendicularTangent(p0, p1, p2);
			}
		}
	});

	const int num_tvertex = texcoords
		? weld_keys(corners, num, CompareAttributes<1>{positions, normals, texcoords, directions.get()}, decisions.get())
		: weld_keys(corners, num, CompareAttributes<0>{positions, normals, texcoords, directions.get()}, decisions.get());
	directions.reset();
	s.tindices.resize(num);
	target.normals.clear();
	target.normals.resize(num_tvertex);
	if (texcoords) s.texcoords_0.resize(num_tvertex);
	else s.texcoords_0.clear();
	vec3 *out_normals = target.normals.get();
	vec2 *out_texcoords = s.texcoords_0.get();
	write_keys(corners, num, decisions.get(), s.tindices.get(), [&](int u, const ListCorner &key) {
		out_normals[u] = normals[key.normal];
		if (texcoords) out_texcoords[u] = texcoords[key.texcoord];
	});
	target.normals.shrink();
	s.texcoords_0.shrink();
}
