// Whether two meshes hold the same records, every value compared as its bytes (names, bones,
// animation channels, surfaces with every array, bounds and the triangle tree).
#pragma once

#include "mesh/Mesh.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Sizes are asserted first, so the memcmp never reads past the shorter array. A failed ASSERT_EQ
// returns only from this helper, not from its caller. With size zero nothing is compared and get()
// is not read. Comparing bytes means two NaNs with the same bits match, while 0.0 and -0.0 differ.
template <class T>
void expectSameBytes(const Vector<T> &a, const Vector<T> &b, const char *what) {
	ASSERT_EQ(a.size(), b.size()) << what;
	if (a.size() == 0) return;
	EXPECT_EQ(memcmp(a.get(), b.get(), sizeof(T) * (size_t)a.size()), 0) << what;
}

// Compares all sizeof(T) bytes of the object, so any padding inside T is compared too.
template <class T>
void expectSameValue(const T &a, const T &b, const char *what) {
	EXPECT_EQ(memcmp(&a, &b, sizeof(T)), 0) << what;
}

// Compares bones, then animations, then surfaces, then the mesh's own bounds. Each count is
// asserted before its loop, so a mismatch stops the function rather than indexing past the shorter
// mesh.
inline void expectSameMesh(const Mesh &a, const Mesh &b) {
	ASSERT_EQ(a.bones.size(), b.bones.size());
	for (int i = 0; i < a.bones.size(); i++) {
		// EXPECT_STREQ compares names as C strings, so equal text in different buffers matches.
		EXPECT_STREQ(a.bones[i].name.get(), b.bones[i].name.get());
		EXPECT_EQ(a.bones[i].parent, b.bones[i].parent);
		expectSameValue(a.bones[i].position, b.bones[i].position, "position");
		expectSameValue(a.bones[i].rotation, b.bones[i].rotation, "rotation");
		expectSameValue(a.bones[i].scale, b.bones[i].scale, "scale");
	}
	ASSERT_EQ(a.animations.size(), b.animations.size());
	for (int i = 0; i < a.animations.size(); i++) {
		EXPECT_STREQ(a.animations[i].name.get(), b.animations[i].name.get());
		expectSameBytes(a.animations[i].bones, b.animations[i].bones, "animation bones");
		// The frame count is asserted before the per-frame loop, and SCOPED_TRACE(f) names the
		// failing frame.
		ASSERT_EQ(a.animations[i].frames.size(), b.animations[i].frames.size());
		for (int f = 0; f < a.animations[i].frames.size(); f++) {
			SCOPED_TRACE(f);
			expectSameBytes(a.animations[i].frames[f].xyz, b.animations[i].frames[f].xyz, "xyz");
			expectSameBytes(a.animations[i].frames[f].rot, b.animations[i].frames[f].rot, "rot");
			expectSameBytes(a.animations[i].frames[f].scale, b.animations[i].frames[f].scale, "scale");
		}
	}
	ASSERT_EQ(a.surfaces.size(), b.surfaces.size());
	for (int i = 0; i < a.surfaces.size(); i++) {
		// Failures inside this loop carry the surface index.
		SCOPED_TRACE(i);
		const Mesh::Surface &x = a.surfaces[i], &y = b.surfaces[i];
		EXPECT_STREQ(x.name.get(), y.name.get());
		expectSameValue(x.bound_box, y.bound_box, "box");
		expectSameValue(x.bound_sphere, y.bound_sphere, "sphere");
		// Each target's vertices, normals and tangents are compared in the same order.
		ASSERT_EQ(x.targets.size(), y.targets.size());
		for (int t = 0; t < x.targets.size(); t++) {
			EXPECT_STREQ(x.targets[t].name.get(), y.targets[t].name.get());
			expectSameBytes(x.targets[t].vertices, y.targets[t].vertices, "vertices");
			expectSameBytes(x.targets[t].normals, y.targets[t].normals, "normals");
			expectSameBytes(x.targets[t].tangents, y.targets[t].tangents, "tangents");
		}
		expectSameBytes(x.weights, y.weights, "weights");
		expectSameBytes(x.texcoords_0, y.texcoords_0, "texcoords_0");
		expectSameBytes(x.texcoords_1, y.texcoords_1, "texcoords_1");
		expectSameBytes(x.colors, y.colors, "colors");
		expectSameBytes(x.cindices, y.cindices, "cindices");
		expectSameBytes(x.tindices, y.tindices, "tindices");
		expectSameBytes(x.intersection_nodes, y.intersection_nodes, "tree nodes");
		expectSameBytes(x.intersection_triangles, y.intersection_triangles, "tree triangles");
	}
	expectSameValue(a.bound_box, b.bound_box, "mesh box");
	expectSameValue(a.bound_sphere, b.bound_sphere, "mesh sphere");
}

} // namespace
