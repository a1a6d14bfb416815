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

// Sorts keys that carry their corner and makes weldMerge's decisions without moving the keys: a
// key that joins an earlier unique key has its position replaced by -1 - that key's unique
// index; the unique keys keep theirs. Returns the unique count.
//
// note: the merge must run in order, since each decision rests on the unique keys before it;
// the rest (indices, values) is left to write_keys, on several threads.
template <class Key, class Compare>
int weld_keys(Key *keys, int count, Compare compare) {
	parallelQuickSort(keys, count, [&compare](const Key &a, const Key &b) { return compare(a, b) < 0; }, SortNoPayload());
	const int window = 16;
	int recent[window]; // the positions of the last unique keys, unique index u at u % window
	recent[0] = 0;
	int unique = 1;
	for (int k = 1; k < count; k++) {
		if (k + PrefetchDistance < count) compare.prefetch(keys[k + PrefetchDistance]);
		int found = -1;
		const int stop = unique > window ? unique - window : 0;
		for (int u = unique - 1; u >= stop; u--) {
			if (compare(keys[k], keys[recent[u % window]]) == 0) {
				found = u;
				break;
			}
		}
		if (found >= 0) {
			keys[k].position = -1 - found;
		} else {
			recent[unique % window] = k;
			unique++;
		}
	}
	return count > 0 ? unique : 0;
}

// After weld_keys: remap[corner] is every key's unique index, and write(u, key) is called for
// the u-th unique key.
template <class Key, class Write>
void write_keys(const Key *keys, int count, int *remap, const Write &write) {
	const int blocks = (count + Grain - 1) / Grain;
	std::unique_ptr<int[]> first(new int[(size_t)blocks + 1]); // unique keys before each block
	Parallel::forEach(blocks, [&](int b) {
		int n = 0;
		for (int k = b * Grain, end = std::min(count, k + Grain); k < end; k++) n += keys[k].position >= 0;
		first[b + 1] = n;
	});
	first[0] = 0;
	for (int b = 0; b < blocks; b++) first[b + 1] += first[b];
	Parallel::forEach(blocks, [&](int b) {
		int u = first[b];
		for (int k = b * Grain, end = std::min(count, k + Grain); k < end; k++) {
			const Key &key = keys[k];
			if (key.position < 0) {
				remap[key.corner] = -1 - key.position;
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
	const int num_cvertex = weld_keys(coordinates.get(), num, CompareCoordinates{positions});
	s.cindices.resize(num);
	target.vertices.resize(num_cvertex);
	vec3 *vertices = target.vertices.get();
	write_keys(coordinates.get(), num, s.cindices.get(),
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
		? weld_keys(corners, num, CompareAttributes<1>{positions, normals, texcoords, directions.get()})
		: weld_keys(corners, num, CompareAttributes<0>{positions, normals, texcoords, directions.get()});
	directions.reset();
	s.tindices.resize(num);
	target.normals.clear();
	target.normals.resize(num_tvertex);
	if (texcoords) s.texcoords_0.resize(num_tvertex);
	else s.texcoords_0.clear();
	vec3 *out_normals = target.normals.get();
	vec2 *out_texcoords = s.texcoords_0.get();
	write_keys(corners, num, s.tindices.get(), [&](int u, const ListCorner &key) {
		out_normals[u] = normals[key.normal];
		if (texcoords) out_texcoords[u] = texcoords[key.texcoord];
	});
	target.normals.shrink();
	s.texcoords_0.shrink();
}
