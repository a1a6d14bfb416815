// Helpers for the mesh tests: building small surfaces, reading a surface per corner, and
// comparing surfaces bit for bit.
#pragma once

#include "mesh/Mesh.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

// The values one corner reads through the index lists (or directly when unindexed); absent
// arrays give defaults.
struct CornerValues {
	// Filled in target order. Normals and tangents get an entry only from targets whose arrays are
	// non-empty, so they can hold fewer entries than vertices.
	std::vector<vec3> vertices; // one per target
	std::vector<vec3> normals;
	std::vector<quat> tangents;
	// Stays default-constructed when the surface has no weights; the texcoords and colour below
	// behave the same way.
	Mesh::Weight weight;
	vec2 texcoord_0, texcoord_1;
	bvec4 color;
};

// Positions and weights are read through cindices, and normals, tangents, texcoords and colours
// through tindices. Each read falls back to the corner number when its list is empty. Example:
// with cindices[4] = 2 and no tindices, corner 4 reads vertex 2 but normal 4. The indices must lie
// within the arrays; nothing here checks them.
inline CornerValues cornerValues(const Mesh::Surface &s, int corner) {
	CornerValues v;
	int c = s.cindices.size() ? s.cindices[corner] : corner;
	int t = s.tindices.size() ? s.tindices[corner] : corner;
	for (const Mesh::Target &target : s.targets) {
		v.vertices.push_back(target.vertices[c]);
		if (target.normals.size()) v.normals.push_back(target.normals[t]);
		if (target.tangents.size()) v.tangents.push_back(target.tangents[t]);
	}
	if (s.weights.size()) v.weight = s.weights[c];
	if (s.texcoords_0.size()) v.texcoord_0 = s.texcoords_0[t];
	if (s.texcoords_1.size()) v.texcoord_1 = s.texcoords_1[t];
	if (s.colors.size()) v.color = s.colors[t];
	return v;
}

// Compares stored bits, not values, so +0 and -0 differ and a NaN matches a NaN with the same
// bits. Copies and exact formulas are held to this.
inline bool sameBits(float a, float b) {
	return std::memcmp(&a, &b, sizeof(float)) == 0;
}
inline bool sameBits(const vec2 &a, const vec2 &b) {
	return sameBits(a.x, b.x) && sameBits(a.y, b.y);
}
inline bool sameBits(const vec3 &a, const vec3 &b) {
	return sameBits(a.x, b.x) && sameBits(a.y, b.y) && sameBits(a.z, b.z);
}
inline bool sameBits(const quat &a, const quat &b) {
	return sameBits(a.x, b.x) && sameBits(a.y, b.y) && sameBits(a.z, b.z) && sameBits(a.w, b.w);
}
inline bool sameBits(const bvec4 &a, const bvec4 &b) {
	return a == b;
}
inline bool sameBits(int a, int b) {
	return a == b;
}
// Compares count first, then all four slots, including slots beyond count, so unused slots must
// match too.
inline bool sameBits(const Mesh::Weight &a, const Mesh::Weight &b) {
	if (a.count != b.count) return false;
	for (int i = 0; i < 4; i++) {
		if (a.bones[i] != b.bones[i] || !sameBits(a.weights[i], b.weights[i])) return false;
	}
	return true;
}

// Array lengths are compared first, so a corner from a surface with fewer normal or tangent arrays
// fails even when the shared entries agree.
inline bool sameCorner(const CornerValues &a, const CornerValues &b) {
	if (a.vertices.size() != b.vertices.size() || a.normals.size() != b.normals.size() ||
		a.tangents.size() != b.tangents.size()) {
		return false;
	}
	for (size_t i = 0; i < a.vertices.size(); i++) {
		if (!sameBits(a.vertices[i], b.vertices[i])) return false;
	}
	for (size_t i = 0; i < a.normals.size(); i++) {
		if (!sameBits(a.normals[i], b.normals[i])) return false;
	}
	for (size_t i = 0; i < a.tangents.size(); i++) {
		if (!sameBits(a.tangents[i], b.tangents[i])) return false;
	}
	return sameBits(a.weight, b.weight) && sameBits(a.texcoord_0, b.texcoord_0) && sameBits(a.texcoord_1, b.texcoord_1) &&
		sameBits(a.color, b.color);
}

// Returns a gtest result that names the array and the first differing entry, so an EXPECT_TRUE
// failure shows where the difference lies; a size mismatch is reported before any entry is
// compared.
template <class T>
::testing::AssertionResult sameArray(const char *what, const Vector<T> &a, const Vector<T> &b) {
	if (a.size() != b.size()) return ::testing::AssertionFailure() << what << ": " << a.size() << " vs " << b.size() << " entries";
	for (int i = 0; i < a.size(); i++) {
		if (!sameBits(a[i], b[i])) return ::testing::AssertionFailure() << what << ": entry " << i << " differs";
	}
	return ::testing::AssertionSuccess();
}

// Every array of the two surfaces holds the same bits.
inline ::testing::AssertionResult sameSurface(const Mesh::Surface &a, const Mesh::Surface &b) {
	// Stops at the first differing array. Only targets, weights, texcoords, colours and both index
	// lists are compared; bounds and other surface fields are not.
	if (a.targets.size() != b.targets.size()) return ::testing::AssertionFailure() << "target counts differ";
	for (int t = 0; t < a.targets.size(); t++) {
		std::string prefix = "target " + std::to_string(t) + " ";
		::testing::AssertionResult r = sameArray((prefix + "vertices").c_str(), a.targets[t].vertices, b.targets[t].vertices);
		if (r) r = sameArray((prefix + "normals").c_str(), a.targets[t].normals, b.targets[t].normals);
		if (r) r = sameArray((prefix + "tangents").c_str(), a.targets[t].tangents, b.targets[t].tangents);
		if (!r) return r;
	}
	::testing::AssertionResult r = sameArray("weights", a.weights, b.weights);
	if (r) r = sameArray("texcoords_0", a.texcoords_0, b.texcoords_0);
	if (r) r = sameArray("texcoords_1", a.texcoords_1, b.texcoords_1);
	if (r) r = sameArray("colors", a.colors, b.colors);
	if (r) r = sameArray("cindices", a.cindices, b.cindices);
	if (r) r = sameArray("tindices", a.tindices, b.tindices);
	return r;
}

// Every frame's entries of the channel lie in one block, frame after frame, that no frame owns.
template <class T>
::testing::AssertionResult oneBlock(const Mesh::Animation &a, Vector<T> Mesh::Frame::*channel) {
	// Null until the first non-empty frame, so the first block start is accepted wherever it lies.
	// Empty frames skip the adjacency check but still must not own storage. Example: frames with
	// 2, 0 and 2 entries pass when frame 2 starts right after frame 0's two entries.
	const T *next = nullptr;
	for (int f = 0; f < a.frames.size(); f++) {
		const Vector<T> &v = a.frames[f].*channel;
		if (v.isOwner()) return ::testing::AssertionFailure() << "frame " << f << " owns its entries";
		if (v.size() == 0) continue;
		if (next && v.get() != next) return ::testing::AssertionFailure() << "frame " << f << " lies apart";
		next = v.get() + v.size();
	}
	return ::testing::AssertionSuccess();
}

// Checks xyz, then rot, then scale, and returns the first failure.
inline ::testing::AssertionResult oneBlockPerChannel(const Mesh::Animation &a) {
	::testing::AssertionResult r = oneBlock(a, &Mesh::Frame::xyz);
	if (r) r = oneBlock(a, &Mesh::Frame::rot);
	if (r) r = oneBlock(a, &Mesh::Frame::scale);
	return r;
}

template <class T>
Vector<T> makeVector(const std::vector<T> &values) {
	Vector<T> v;
	for (const T &value : values) v.append(value);
	return v;
}

// A mesh of one surface with one target.
inline Mesh oneSurfaceMesh() {
	Mesh mesh;
	mesh.surfaces.resize(1);
	mesh.surfaces[0].targets.resize(1);
	return mesh;
}

// The unit cube around the origin given per corner: 36 corners, one normal per face and the
// texture square (0,0)-(1,1) on every face, triangles counter-clockwise seen from outside.
inline void makeCornerCube(Mesh::Surface &s) {
	// n is the outward normal, and u and v span the face with u × v = n; for face 0, (0,1,0) ×
	// (0,0,1) = (1,0,0). This gives the counter-clockwise winding.
	struct Face {
		vec3 n, u, v;
	};
	const Face faces[6] = {
		{vec3(1, 0, 0), vec3(0, 1, 0), vec3(0, 0, 1)},
		{vec3(-1, 0, 0), vec3(0, 0, 1), vec3(0, 1, 0)},
		{vec3(0, 1, 0), vec3(0, 0, 1), vec3(1, 0, 0)},
		{vec3(0, -1, 0), vec3(1, 0, 0), vec3(0, 0, 1)},
		{vec3(0, 0, 1), vec3(1, 0, 0), vec3(0, 1, 0)},
		{vec3(0, 0, -1), vec3(0, 1, 0), vec3(1, 0, 0)},
	};
	const vec2 square[4] = {vec2(0, 0), vec2(1, 0), vec2(1, 1), vec2(0, 1)};
	// Splits the square into the triangles 0-1-2 and 0-2-3, both keeping the square's turning
	// direction.
	const int corners[6] = {0, 1, 2, 0, 2, 3};
	s = Mesh::Surface();
	s.targets.resize(1);
	s.targets[0] = Mesh::Target(); // storage kept by the assignment above may hold an old target
	for (const Face &f : faces) {
		for (int c : corners) {
			const vec2 &q = square[c];
			// Face centre plus offsets of ±0.5. Example: face 0 with q = (1,1) gives (0.5, 0.5,
			// 0.5).
			s.targets[0].vertices.append(f.n * 0.5f + f.u * (q.x - 0.5f) + f.v * (q.y - 0.5f));
			s.targets[0].normals.append(f.n);
			// One texcoord per corner at the same index as the vertex; the cube has no index
			// lists.
			s.texcoords_0.append(q);
		}
	}
}
