/*
 * Tests Mesh::check and its parts, checkSurface and checkBones, which return 1 for a sound mesh
 * and otherwise 0 with a one-line reason. A mesh from soundMesh passes, and each damage case then
 * breaks one count, index, range or value and must produce its exact reason. Further tests cover
 * long lists checked on several threads, where the reason must name the first fault in checking
 * order. Others check that finite edge values and unused slots pass, and that surfaces without
 * attribute arrays or without indices pass.
 */
#include "mesh/Mesh.h"

#include "MeshTestUtil.h"
#include "support/ThreadCount.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <functional>
#include <limits>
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
	// Each frame holds one rotation per animated bone and leaves positions and scales empty.
	for (Mesh::Frame &f : a.frames) f.rot.resize(2);
	mesh.surfaces.resize(2);
	for (Mesh::Surface &s : mesh.surfaces) makeCornerCube(s);
	Mesh::Surface &skinned = mesh.surfaces[1];
	skinned.targets.resize(2);
	// The second target copies the first, so the two agree in vertex and normal counts.
	skinned.targets[1].vertices = skinned.targets[0].vertices;
	skinned.targets[1].normals = skinned.targets[0].normals;
	// One weight is appended per corner before createIndices welds the cube; the damage reasons
	// show 8 vertices, 24 attribute vertices and 36 indices afterwards.
	for (int k = 0; k < 36; k++) {
		const vec3 &p = skinned.targets[0].vertices[k];
		// The bone comes from the corner's octant code modulo 3. For example, x > 0, y > 0 and z
		// <= 0 give (1 + 2) % 3 = 0. Each weight uses one slot with full weight.
		int16_t bone = (int16_t)(((p.x > 0) + 2 * (p.y > 0) + 4 * (p.z > 0)) % 3);
		skinned.weights.append(Mesh::Weight{{bone, 0, 0, 0}, {1, 0, 0, 0}, 1});
	}
	EXPECT_EQ(mesh.createIndices(-1), 1);
	return mesh;
}

const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

struct DamageCase {
	const char *name;
	std::function<void(Mesh &)> damage;
	const char *reason;
};

// Where a case first resizes an empty array to a matching length (tangents or texcoords_1 to 24,
// frame positions or scales to 2 in every frame), the count check passes, so the non-finite value
// is what gets reported.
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
			// With normals and texcoords gone there are no attribute vertices. The other tindices
			// are positive yet go unreported, so only the negative one fails.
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
			// Animations are removed too: their bones 1 and 2 would be out of range, and bones are
			// checked before surfaces.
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
	// Values that are not finite, one row for each kind of array.
	{"vertex_infinite", [](Mesh &m) { m.surfaces[1].targets[1].vertices[5].y = kInf; },
		"surface 1: target 1 vertex 5 is not finite"},
	{"normal_nan", [](Mesh &m) { m.surfaces[0].targets[0].normals[23].z = kNaN; },
		"surface 0: target 0 normal 23 is not finite"},
	{"tangent_nan",
		[](Mesh &m) {
			m.surfaces[1].targets[1].tangents.resize(24);
			m.surfaces[1].targets[1].tangents[3].w = kNaN;
		},
		"surface 1: target 1 tangent 3 is not finite"},
	{"texcoord_negative_infinite", [](Mesh &m) { m.surfaces[0].texcoords_0[0].x = -kInf; },
		"surface 0: texcoords_0 0 is not finite"},
	{"second_texcoord_nan",
		[](Mesh &m) {
			m.surfaces[1].texcoords_1.resize(24);
			m.surfaces[1].texcoords_1[23].y = kNaN;
		},
		"surface 1: texcoords_1 23 is not finite"},
	{"weight_nan", [](Mesh &m) { m.surfaces[1].weights[2].weights[0] = kNaN; }, "surface 1: weight 2 slot 0 is not finite"},
	{"bind_position_infinite", [](Mesh &m) { m.bones[2].position.x = kInf; }, "bone 2: position is not finite"},
	{"bind_rotation_nan", [](Mesh &m) { m.bones[0].rotation.w = kNaN; }, "bone 0: rotation is not finite"},
	{"bind_scale_infinite", [](Mesh &m) { m.bones[1].scale.z = -kInf; }, "bone 1: scale is not finite"},
	{"frame_rotation_nan", [](Mesh &m) { m.animations[0].frames[1].rot[1].y = kNaN; },
		"animation 0 frame 1: rotation 1 is not finite"},
	{"frame_position_infinite",
		[](Mesh &m) {
			for (Mesh::Frame &f : m.animations[0].frames) f.xyz.resize(2);
			m.animations[0].frames[0].xyz[1].z = kInf;
		},
		"animation 0 frame 0: position 1 is not finite"},
	{"frame_scale_nan",
		[](Mesh &m) {
			for (Mesh::Frame &f : m.animations[0].frames) f.scale.resize(2);
			m.animations[0].frames[1].scale[0].x = kNaN;
		},
		"animation 0 frame 1: scale 0 is not finite"},
};

class MeshCheckDamage : public testing::TestWithParam<DamageCase> {};

TEST_P(MeshCheckDamage, IsFoundWithItsReason) {
	const DamageCase &c = GetParam();
	Mesh mesh = soundMesh();
	InlineString reason;
	// The undamaged mesh must pass first, so the later reason comes from the damage alone.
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
	// The 300000 indices repeat the first 36, so they stay whole triangles and in range. The bad
	// tindex at the end is found first. Then the tindex at 200001 comes before both the cindex at
	// 250000 and the last tindex, so it alone is named.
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

// The largest and smallest floats, denormals and negative zero are values like any other; so is
// whatever lies where no value is kept: the slots past a weight's count and a vec3's fourth lane.
TEST(MeshCheck, FiniteValuesAtTheEdgesAndUnusedSlotsPass) {
	Mesh mesh = soundMesh();
	Mesh::Surface &s = mesh.surfaces[1];
	s.targets[0].vertices[0] = vec3(FLT_MAX, -FLT_MAX, FLT_TRUE_MIN);
	s.targets[1].normals[1] = vec3(-0.0f, FLT_MIN / 2, 1e30f);
	s.texcoords_0[2] = vec2(-1e38f, 1e-40f);
	// The w lane of a vec3 is unused, and weight slots 1 and 3 lie past the weight's count of 1,
	// so non-finite values there are ignored.
	s.targets[0].vertices[3].w = kNaN;
	s.weights[4].weights[3] = kNaN;
	s.weights[4].weights[1] = kInf;
	mesh.bones[1].position = vec3(FLT_MAX, 0.0f, -0.0f);
	mesh.animations[0].frames[0].rot[0] = quat(vec4(FLT_TRUE_MIN, 0, 0, 1));
	InlineString reason;
	EXPECT_EQ(mesh.check(reason), 1) << reason.get();
}

// Long arrays and animations are checked on several threads: a value anywhere is found, and the
// reason names the first one in order.
TEST(MeshCheck, NonFiniteValueInALongArrayIsFoundFirstInOrder) {
	// The attribute arrays grow to 400000 finite entries and the animation to 100000 frames of
	// default rotations, so the mesh still passes before any value is broken.
	ThreadCount threads(8);
	Mesh mesh = soundMesh();
	Mesh::Surface &s = mesh.surfaces[0];
	const int n = 400000;
	s.texcoords_0.resize(n);
	s.targets[0].normals.resize(n);
	for (int i = 24; i < n; i++) {
		s.texcoords_0[i] = vec2(i * 1e-6f, 1.0f);
		s.targets[0].normals[i] = vec3(0, 0, 1);
	}
	Mesh::Animation &a = mesh.animations[0];
	a.frames.resize(100000);
	for (Mesh::Frame &f : a.frames) f.rot.resize(2);
	InlineString reason;
	ASSERT_EQ(mesh.check(reason), 1) << reason.get();

	s.texcoords_0[n - 1].y = kNaN;
	EXPECT_EQ(mesh.check(reason), 0);
	EXPECT_STREQ(reason.get(), "surface 0: texcoords_0 399999 is not finite");
	s.texcoords_0[300001].x = kInf;
	s.texcoords_0[150000].x = -kInf;
	EXPECT_EQ(mesh.check(reason), 0);
	EXPECT_STREQ(reason.get(), "surface 0: texcoords_0 150000 is not finite");
	// The normal at 380000 is named even though texcoords 150000 is still bad, because target
	// normals are checked before texcoords.
	s.targets[0].normals[380000].y = kNaN;
	EXPECT_EQ(mesh.check(reason), 0);
	EXPECT_STREQ(reason.get(), "surface 0: target 0 normal 380000 is not finite");

	// the bones come first
	a.frames[99999].rot[0].x = kInf;
	EXPECT_EQ(mesh.check(reason), 0);
	EXPECT_STREQ(reason.get(), "animation 0 frame 99999: rotation 0 is not finite");
	// Frame 30000 comes before 70000 and 99999, so its rotation is the one named.
	a.frames[70000].rot[1].z = kNaN;
	a.frames[30000].rot[1].w = kNaN;
	EXPECT_EQ(mesh.check(reason), 0);
	EXPECT_STREQ(reason.get(), "animation 0 frame 30000: rotation 1 is not finite");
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
	// checkSurface refuses an index past the last surface with a reason of its own.
	EXPECT_EQ(mesh.checkSurface(1, reason), 0);
	EXPECT_STREQ(reason.get(), "surface 1: no such surface");
}

TEST(MeshCheck, UnindexedSurfacesPass) {
	// Without createIndices the cube has no index lists, and check accepts that.
	Mesh mesh = oneSurfaceMesh();
	makeCornerCube(mesh.surfaces[0]);
	InlineString reason;
	EXPECT_EQ(mesh.check(reason), 1) << reason.get();
}

} // namespace
