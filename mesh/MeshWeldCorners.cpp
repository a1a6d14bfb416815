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

// Sorts keys that carry their corner and merges the equal ones: remap[corner] is the corner's
// unique index, and the unique keys come first. Returns their count.
template <class Key, class Compare>
int weld_keys(Key *keys, int count, Compare compare, int *remap) {
	parallelQuickSort(keys, count, [&compare](const Key &a, const Key &b) { return compare(a, b) < 0; }, SortNoPayload());
	return weldMerge(keys, count, compare, remap, [keys](int k) { return keys[k].corner; }, [](int, int) {});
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

	// One tangent direction per triangle, from its corners' own values.
	const int num_triangles = num / 3;
	std::unique_ptr<vec4[]> directions(new vec4[(size_t)num_triangles]);
	std::unique_ptr<CoordinateKey[]> coordinates(new CoordinateKey[(size_t)num]);
	Parallel::forRanges(num_triangles, Grain / 3, [&](int begin, int end) {
		for (int k = begin; k < end; k++) {
			ListCorner *c = corners + 3 * k;
			const vec3 p0 = positions[c[0].position];
			const vec3 p1 = positions[c[1].position];
			const vec3 p2 = positions[c[2].position];
			if (texcoords) {
				directions[k] = triangleTangent(p0, p1, p2, texcoords[c[0].texcoord], texcoords[c[1].texcoord],
					texcoords[c[2].texcoord]);
			} else {
				directions[k] = perpendicularTangent(p0, p1, p2);
			}
			for (int j = 3 * k; j < 3 * k + 3; j++) {
				corners[j].corner = j;
				coordinates[j] = CoordinateKey{corners[j].position, j};
			}
		}
	});

	s.cindices.resize(num);
	const int num_cvertex = weld_keys(coordinates.get(), num, CompareCoordinates{positions}, s.cindices.get());
	target.vertices.resize(num_cvertex);
	vec3 *vertices = target.vertices.get();
	Parallel::forRanges(num_cvertex, Grain, [&](int begin, int end) {
		for (int u = begin; u < end; u++) vertices[u] = positions[coordinates[u].position];
	});
	coordinates.reset();
	target.vertices.shrink();

	s.tindices.resize(num);
	const int num_tvertex = texcoords
		? weld_keys(corners, num, CompareAttributes<1>{positions, normals, texcoords, directions.get()}, s.tindices.get())
		: weld_keys(corners, num, CompareAttributes<0>{positions, normals, texcoords, directions.get()}, s.tindices.get());
	directions.reset();
	target.normals.clear();
	target.normals.resize(num_tvertex);
	if (texcoords) s.texcoords_0.resize(num_tvertex);
	else s.texcoords_0.clear();
	vec3 *out_normals = target.normals.get();
	vec2 *out_texcoords = s.texcoords_0.get();
	Parallel::forRanges(num_tvertex, Grain, [&](int begin, int end) {
		for (int u = begin; u < end; u++) {
			out_normals[u] = normals[corners[u].normal];
			if (texcoords) out_texcoords[u] = texcoords[corners[u].texcoord];
		}
	});
	target.normals.shrink();
	s.texcoords_0.shrink();
}
