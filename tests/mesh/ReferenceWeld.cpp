/*
 * Rebuilds a surface's indices with two welds over per-corner WeldVertex records. The first weld
 * keys on position and skin weight and yields the coordinate vertices and cindices. The second
 * keys on position, normal, texcoords, color, weight and tangent direction and yields the
 * attribute vertices and tindices. Normals and tangent directions that are missing are derived per
 * triangle between the two welds. Each weld sorts with reference::quickSort, carrying corner
 * indices as payload, and then compacts equal records. Each record's morph data lives in one
 * shared WeldTarget buffer that the records point into.
 */
#include "ReferenceWeld.h"

#include "math/Triangle.h"
#include "support/ReferenceSort.h"

#include <vector>

namespace reference {

namespace {

// Values within EPSILON compare equal, so equality is not transitive: a≈b and b≈c need not give
// a≈c.
int compareFloat(float a, float b) {
	float d = a - b;
	if (d > EPSILON) return 1;
	if (d < -EPSILON) return -1;
	return 0;
}

int compareInt(int a, int b) {
	if (a > b) return 1;
	if (a < b) return -1;
	return 0;
}

// Counts are compared first, so only the first count bone and weight pairs are read and entries
// past count never affect the result.
int compareWeight(const Mesh::Weight &a, const Mesh::Weight &b) {
	if (int ret = compareInt(a.count, b.count)) return ret;
	for (int i = 0; i < a.count; i++) {
		if (int ret = compareInt(a.bones[i], b.bones[i])) return ret;
		if (int ret = compareFloat(a.weights[i], b.weights[i])) return ret;
	}
	return 0;
}

} // namespace

int compareCVertex(const WeldVertex &a, const WeldVertex &b) {
	if (int ret = compareFloat(a.position.x, b.position.x)) return ret;
	if (int ret = compareFloat(a.position.y, b.position.y)) return ret;
	if (int ret = compareFloat(a.position.z, b.position.z)) return ret;
	return compareWeight(a.weight, b.weight);
}

int compareTVertex(const WeldVertex &a, const WeldVertex &b) {
	const float fa[] = {a.position.x, a.position.y, a.position.z, a.normal.x, a.normal.y, a.normal.z,
		a.texcoord_0.x, a.texcoord_0.y, a.texcoord_1.x, a.texcoord_1.y};
	const float fb[] = {b.position.x, b.position.y, b.position.z, b.normal.x, b.normal.y, b.normal.z,
		b.texcoord_0.x, b.texcoord_0.y, b.texcoord_1.x, b.texcoord_1.y};
	for (int i = 0; i < 10; i++) {
		if (int ret = compareFloat(fa[i], fb[i])) return ret;
	}
	if (int ret = compareInt(a.color.x, b.color.x)) return ret;
	if (int ret = compareInt(a.color.y, b.color.y)) return ret;
	if (int ret = compareInt(a.color.z, b.color.z)) return ret;
	if (int ret = compareInt(a.color.w, b.color.w)) return ret;
	if (int ret = compareWeight(a.weight, b.weight)) return ret;
	// Directions match only when their dot product is at least EPSILON and their w values share a
	// sign; w of 1 against -1 gives a product of -1, so 1 is returned.
	float d = a.direction.x * b.direction.x + a.direction.y * b.direction.y + a.direction.z * b.direction.z;
	if (d < EPSILON) return 1;
	if (a.direction.w * b.direction.w < EPSILON) return 1;
	return 0;
}

// Corner i's unique index lands in remap[i]; records ends with the unique ones at the front, in
// sorted order.
int weldVertices(WeldVertex *records, int *remap, int count, int (*compare)(const WeldVertex &, const WeldVertex &)) {
	if (count == 0) return 0;
	// The payload travels with the sort, so order[k] becomes the input index of the record now at
	// sorted position k.
	std::vector<int> order(count);
	for (int i = 0; i < count; i++) order[i] = i;
	reference::quickSort(records, count, SortCompare<WeldVertex>(compare), order.data());
	// The first sorted record always opens unique slot 0.
	remap[order[0]] = 0;
	int unique = 1;
	for (int k = 1; k < count; k++) {
		int found = -1;
		// Only the last 16 unique records are searched, so with the tolerance comparison an equal
		// record further back becomes a new vertex.
		for (int p = unique - 1; p >= 0 && p >= unique - 16; p--) {
			if (compare(records[k], records[p]) == 0) {
				found = p;
				break;
			}
		}
		if (found >= 0) {
			remap[order[k]] = found;
		} else {
			// This in-place compaction never overwrites an unread record, because unique is at
			// most k.
			records[unique] = records[k];
			remap[order[k]] = unique;
			unique++;
		}
	}
	return unique;
}

int createIndices(Mesh::Surface &s) {
	if (s.targets.size() == 0 || s.targets[0].vertices.size() == 0) return 0;
	const int num_targets = s.targets.size();
	// Without cindices, every corner starts as its own coordinate vertex.
	const int corners = s.cindices.size() ? s.cindices.size() : s.targets[0].vertices.size();

	// Gather the coordinates.
	std::vector<WeldVertex> records(corners);
	// Each corner gets num_targets - 1 slots; with a single target the buffer is empty.
	std::vector<WeldTarget> targets((size_t)(num_targets - 1) * corners);
	for (int j = 0; j < corners; j++) {
		WeldVertex &r = records[j];
		r.targets = targets.data() + (size_t)j * (num_targets - 1);
		int c = s.cindices.size() ? s.cindices[j] : j;
		r.position = s.targets[0].vertices[c];
		for (int t = 1; t < num_targets; t++) r.targets[t - 1].vertex = s.targets[t].vertices[c];
		if (s.weights.size()) r.weight = s.weights[c];
		else r.weight.count = 0;
	}

	// Coordinate weld on a copy.
	const int had_weights = s.weights.size() > 0;
	// The copy is compacted, so records stay in corner order for the attribute gather. The copied
	// records still point into the same targets buffer.
	std::vector<WeldVertex> copy = records;
	s.cindices.resize(corners);
	// cindices is rewritten here as corner to welded coordinate vertex.
	int m = weldVertices(copy.data(), s.cindices.get(), corners, compareCVertex);
	for (int t = 0; t < num_targets; t++) {
		Vector<vec3> &vertices = s.targets[t].vertices;
		vertices.resize(m);
		for (int u = 0; u < m; u++) vertices[u] = t == 0 ? copy[u].position : copy[u].targets[t - 1].vertex;
		vertices.shrink();
	}
	if (had_weights) {
		s.weights.resize(m);
		for (int u = 0; u < m; u++) s.weights[u] = copy[u].weight;
		s.weights.shrink();
	}

	// Gather the attributes.
	const Mesh::Target &t0 = s.targets[0];
	const int has_normals = t0.normals.size() > 0;
	const int has_tangents = t0.tangents.size() > 0;
	const int has_texcoords_0 = s.texcoords_0.size() > 0;
	const int has_texcoords_1 = s.texcoords_1.size() > 0;
	const int has_colors = s.colors.size() > 0;
	for (int j = 0; j < corners; j++) {
		WeldVertex &r = records[j];
		// Attributes are read through the old tindices, which are only replaced at the second
		// weld.
		int a = s.tindices.size() ? s.tindices[j] : j;
		if (has_normals) {
			r.normal = t0.normals[a];
			for (int t = 1; t < num_targets; t++) r.targets[t - 1].normal = s.targets[t].normals[a];
		}
		if (has_tangents) {
			r.tangent = t0.tangents[a];
			r.direction = r.tangent.getTangent4();
			// With tangents but no normals, each corner's normal comes from its tangent.
			if (!has_normals) r.normal = r.tangent.getNormal();
			for (int t = 1; t < num_targets; t++) r.targets[t - 1].tangent = s.targets[t].tangents[a];
		}
		r.texcoord_0 = has_texcoords_0 ? s.texcoords_0[a] : vec2_zero;
		r.texcoord_1 = has_texcoords_1 ? s.texcoords_1[a] : vec2_zero;
		r.color = has_colors ? s.colors[a] : bvec4_one;
	}

	// Fill in what is missing.
	if (!has_normals && !has_tangents) {
		// Each triangle's normal is summed into every welded coordinate vertex it touches, so
		// corners sharing a position get one smoothed normal. Corners are read three at a time as
		// triangles.
		std::vector<vec3> normals(m);
		for (int k = 0; k < corners; k += 3) {
			int c0 = s.cindices[k], c1 = s.cindices[k + 1], c2 = s.cindices[k + 2];
			vec3 n = triangleNormal(t0.vertices[c0], t0.vertices[c1], t0.vertices[c2]);
			normals[c0] += n;
			normals[c1] += n;
			normals[c2] += n;
		}
		for (int u = 0; u < m; u++) normals[u] = normalize(normals[u]);
		for (int j = 0; j < corners; j++) records[j].normal = normals[s.cindices[j]];
	}
	// Derived directions only steer the second weld. Tangents are written back only when
	// has_tangents is set.
	if (!has_tangents) {
		for (int k = 0; k < corners; k += 3) {
			WeldVertex *r = &records[k];
			vec4 d = has_texcoords_0
				? triangleTangent(r[0].position, r[1].position, r[2].position, r[0].texcoord_0, r[1].texcoord_0, r[2].texcoord_0)
				: perpendicularTangent(r[0].position, r[1].position, r[2].position);
			r[0].direction = r[1].direction = r[2].direction = d;
		}
	}

	// Attribute weld.
	s.tindices.resize(corners);
	// records is compacted in place, so records[u] for u < m2 are the attribute vertices.
	int m2 = weldVertices(records.data(), s.tindices.get(), corners, compareTVertex);

	// Write the attributes back.
	for (int t = 0; t < num_targets; t++) {
		Mesh::Target &target = s.targets[t];
		// An absent channel is sized to zero, so normals derived above never reach the surface.
		target.normals.resize(has_normals ? m2 : 0);
		target.tangents.resize(has_tangents ? m2 : 0);
		for (int u = 0; u < target.normals.size(); u++) {
			target.normals[u] = t == 0 ? records[u].normal : records[u].targets[t - 1].normal;
		}
		for (int u = 0; u < target.tangents.size(); u++) {
			target.tangents[u] = t == 0 ? records[u].tangent : records[u].targets[t - 1].tangent;
		}
		target.normals.shrink();
		target.tangents.shrink();
	}
	if (has_texcoords_0) {
		s.texcoords_0.resize(m2);
		for (int u = 0; u < m2; u++) s.texcoords_0[u] = records[u].texcoord_0;
		s.texcoords_0.shrink();
	}
	if (has_texcoords_1) {
		s.texcoords_1.resize(m2);
		for (int u = 0; u < m2; u++) s.texcoords_1[u] = records[u].texcoord_1;
		s.texcoords_1.shrink();
	}
	if (has_colors) {
		s.colors.resize(m2);
		for (int u = 0; u < m2; u++) s.colors[u] = records[u].color;
		s.colors.shrink();
	}
	return 1;
}

} // namespace reference
