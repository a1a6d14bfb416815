#include "mesh/Mesh.h"

#include "MeshTestUtil.h"
#include "support/ThreadCount.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// A sound mesh: three bones (0 the root), an animation of bones 1 and 2 over two frames, and
// two welded cubes, the second skinned and with a morph target.
Mesh soundMesh() {
	Mesh mesh;
	mesh.bones.resize(3);
	mesh.bones[0].parent = -1;
	mesh.bones[1].parent = 0;
	mesh.bones[2].parent = 1;
	mesh.animations.resize(1);
	Mesh::Animation &a = mesh.animations[0];
	a.bones = makeVector<int16_t>({1, 2});
	a.frames.resize(2);
	for (Mesh::Frame &f : a.frames) f.rot.resize(2);
	mesh.surfaces.resize(2);
	for (Mesh::Surface &s : mesh.surfaces) makeCornerCube(s);
	Mesh::Surface &skinned = mesh.surfaces[1];
	skinned.targets.resize(2);
	skinned.targets[1].vertices = skinned.targets[0].vertices;
	skinned.targets[1].normals = skinned.targets[0].normals;
	for (int k = 0; k < 36; k++) {
		const vec3 &p = skinned.targets[0].vertices[k];
		int16_t bone = (int16_t)(((p.x > 0) + 2 * (p.y > 0) + 4 * (p.z > 0)) % 3);
		skinned.weights.append(Mesh::Weight{{bone, 0, 0, 0}, {1, 0, 0, 0}, 1});
	}
	EXPECT_EQ(mesh.createIndices(-1), 1);
	return mesh;
}

struct DamageCase {
	const char *name;
	std::function<void(Mesh &)> damage;
	const char *reason;
};

const DamageCase kDamageCases[] = {
	{"no_targets", [](Mesh &m) { m.surfaces[0].targets.resize(0); }, "surface 0: no targets"},
	{"target_vertices", [](Mesh &m) { m.surfaces[1].targets[1].vertices.resize(7); },
		"surface 1: target 1 has 7 vertices, target 0 has 8"},
	{"weights", [](Mesh &m) { m.surfaces[1].weights.resize(9); }, "surface 1: 9 weights for 8 vertices"},
	{"normals", [](Mesh &m) { m.surfaces[0].targets[0].normals.resize(23); },
		"surface 0: target 0 has 23 normals for 24 attribute vertices"},
	{"target_tangents", [](Mesh &m) { m.surfaces[1].targets[1].tangents.resize(3); },
		"surface 1: target 1 has 3 tangents for 24 attribute vertices"},
	{"colors", [](Mesh &m) { m.surfaces[0].colors.resize(25); }, "surface 0: 25 colors for 24 attribute vertices"},
	{"index_lengths", [](Mesh &m) { m.surfaces[0].tindices.resize(33); }, "surface 0: 36 cindices and 33 tindices"},
	{"partial_triangle",
		[](Mesh &m) {
			m.surfaces[1].cindices.resize(35);
			m.surfaces[1].tindices.resize(35);
		},
		"surface 1: 35 indices are not whole triangles"},
	{"cindex_past_end", [](Mesh &m) { m.surfaces[0].cindices[17] = 8; }, "surface 0: cindex 8 is out of 8 vertices"},
	{"cindex_negative", [](Mesh &m) { m.surfaces[0].cindices[0] = -1; }, "surface 0: cindex -1 is out of 8 vertices"},
	{"tindex_past_end", [](Mesh &m) { m.surfaces[1].tindices[2] = 24; },
		"surface 1: tindex 24 is out of 24 attribute vertices"},
	{"tindex_negative_without_attributes",
		[](Mesh &m) {
			Mesh::Surface &s = m.surfaces[0];
			s.targets[0].normals.resize(0);
			s.texcoords_0.resize(0);
			s.tindices[5] = -3;
		},
		"surface 0: tindex -3 is out of 0 attribute vertices"},
	{"weight_slots", [](Mesh &m) { m.surfaces[1].weights[4].count = 5; }, "surface 1: weight 4 uses 5 slots"},
	{"weight_bone", [](Mesh &m) { m.surfaces[1].weights[6].bones[0] = 3; }, "surface 1: weight 6 bone 3 is out of 3 bones"},
	{"weight_bone_without_skeleton",
		[](Mesh &m) {
			m.bones.resize(0);
			m.animations.resize(0);
			m.surfaces[1].weights[0].bones[0] = 0;
		},
		"surface 1: weight 0 bone 0 is out of 0 bones"},
	{"parent_past_end", [](Mesh &m) { m.bones[2].parent = 3; }, "bone 2: parent 3 is out of 3 bones"},
	{"parent_below_root", [](Mesh &m) { m.bones[1].parent = -2; }, "bone 1: parent -2 is out of 3 bones"},
	{"parent_self", [](Mesh &m) { m.bones[2].parent = 2; }, "bone 2: parent cycle"},
	{"parent_cycle", [](Mesh &m) { m.bones[0].parent = 2; }, "bone 0: parent cycle"},
	{"animated_bone", [](Mesh &m) { m.animations[0].bones[1] = 3; }, "animation 0: bone 3 is out of 3 bones"},
	{"frame_channel", [](Mesh &m) { m.animations[0].frames[1].xyz.resize(1); },
		"animation 0 frame 1: 1 positions for 2 bones"},
};

class MeshCheckDamage : public testing::TestWithParam<DamageCase> {};

TEST_P(MeshCheckDamage, IsFoundWithItsReason) {
	const DamageCase &c = GetParam();
	Mesh mesh = soundMesh();
	InlineString reason;
	ASSERT_EQ(mesh.check(reason), 1) << reason.get();
	c.damage(mesh);
	EXPECT_EQ(mesh.check(reason), 0);
	EXPECT_STREQ(reason.get(), c.reason);
}

INSTANTIATE_TEST_SUITE_P(Mesh, MeshCheckDamage, testing::ValuesIn(kDamageCases),
	[](const testing::TestParamInfo<DamageCase> &i) { return std::string(i.param.name); });

// Long index lists are checked on several threads: a bad index anywhere is found, and the reason
// names the first one in order.
TEST(MeshCheck, BadIndexInALongListIsFoundFirstInOrder) {
	ThreadCount threads(8);
	Mesh mesh = soundMesh();
	Mesh::Surface &s = mesh.surfaces[0];
	const int n = 300000;
	s.cindices.resize(n);
	s.tindices.resize(n);
	for (int k = 36; k < n; k++) {
		s.cindices[k] = s.cindices[k % 36];
		s.tindices[k] = s.tindices[k % 36];
	}
	InlineString reason;
	ASSERT_EQ(mesh.check(reason), 1) << reason.get();
	s.tindices[n - 1] = 24;
	EXPECT_EQ(mesh.check(reason), 0);
	EXPECT_STREQ(reason.get(), "surface 0: tindex 24 is out of 24 attribute vertices");
	s.cindices[250000] = -5;
	s.tindices[200001] = -7;
	EXPECT_EQ(mesh.check(reason), 0);
	EXPECT_STREQ(reason.get(), "surface 0: tindex -7 is out of 24 attribute vertices");
}

TEST(MeshCheck, WeldedSurfacesWithoutAttributesPass) {
	// Without attribute arrays the weld still tells corners apart by their derived normals and
	// tangent directions, so tindices may pass the vertex count.
	Mesh mesh = oneSurfaceMesh();
	makeCornerCube(mesh.surfaces[0]);
	mesh.surfaces[0].targets[0].normals.resize(0);
	mesh.surfaces[0].texcoords_0.resize(0);
	ASSERT_EQ(mesh.createIndices(0), 1);
	InlineString reason;
	EXPECT_EQ(mesh.check(reason), 1) << reason.get();
	EXPECT_EQ(mesh.checkSurface(0, reason), 1);
	EXPECT_EQ(mesh.checkBones(reason), 1);
	EXPECT_EQ(mesh.checkSurface(1, reason), 0);
	EXPECT_STREQ(reason.get(), "surface 1: no such surface");
}

TEST(MeshCheck, UnindexedSurfacesPass) {
	Mesh mesh = oneSurfaceMesh();
	makeCornerCube(mesh.surfaces[0]);
	InlineString reason;
	EXPECT_EQ(mesh.check(reason), 1) << reason.get();
}

} // namespace
