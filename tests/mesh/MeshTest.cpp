#include "mesh/Mesh.h"

#include "MeshTestUtil.h"

#include <gtest/gtest.h>

namespace {

TEST(Mesh, NewMeshHoldsOnlyItsRecord) {
	Mesh mesh;
	EXPECT_EQ(mesh.bones.size(), 0);
	EXPECT_EQ(mesh.animations.size(), 0);
	EXPECT_EQ(mesh.surfaces.size(), 0);
	EXPECT_EQ(mesh.getMemoryUsage(), (int64_t)sizeof(Mesh));
}

TEST(Mesh, RecordDefaults) {
	Mesh::Bone bone;
	EXPECT_STREQ(bone.name.get(), "");
	EXPECT_TRUE(sameBits(bone.position, vec3(0, 0, 0)));
	EXPECT_TRUE(sameBits(bone.rotation, quat()));
	EXPECT_TRUE(sameBits(bone.scale, vec3(0, 0, 0)));
	Mesh::Weight weight;
	EXPECT_TRUE(sameBits(weight, Mesh::Weight{{0, 0, 0, 0}, {0, 0, 0, 0}, 0}));
	Mesh::Node node;
	EXPECT_EQ(node.left, -1);
	EXPECT_EQ(node.right, -1);
}

// Two bones, an animation of three frames with two channels, a surface with a target.
Mesh filledMesh() {
	Mesh mesh;
	mesh.bones.resize(2);
	mesh.animations.resize(1);
	Mesh::Animation &a = mesh.animations[0];
	a.bones = makeVector<int16_t>({0, 1});
	a.frames.resize(3);
	for (Mesh::Frame &f : a.frames) {
		f.xyz.resize(2);
		f.rot.resize(2);
	}
	mesh.surfaces.resize(1);
	makeCornerCube(mesh.surfaces[0]);
	mesh.surfaces[0].intersection_nodes.resize(5);
	return mesh;
}

int64_t expectedUsage(const Mesh &mesh) {
	const Mesh::Surface &s = mesh.surfaces[0];
	const Mesh::Target &t = s.targets[0];
	return (int64_t)sizeof(Mesh) + 2 * sizeof(Mesh::Bone) + sizeof(Mesh::Animation) + 2 * sizeof(int16_t) +
		3 * sizeof(Mesh::Frame) + 3 * 2 * (sizeof(vec3) + sizeof(quat)) + sizeof(Mesh::Surface) +
		s.targets.getCapacity() * sizeof(Mesh::Target) +
		t.vertices.getCapacity() * sizeof(vec3) + t.normals.getCapacity() * sizeof(vec3) +
		s.texcoords_0.getCapacity() * sizeof(vec2) + 5 * sizeof(Mesh::Node);
}

TEST(Mesh, MemoryUsageCountsCapacities) {
	Mesh mesh = filledMesh();
	EXPECT_EQ(mesh.getMemoryUsage(), expectedUsage(mesh));
}

TEST(Mesh, ClearKeepsStorage) {
	Mesh mesh = filledMesh();
	mesh.bound_box.set(vec3(0, 0, 0), vec3(1, 1, 1));
	mesh.bound_sphere.set(vec3(0, 0, 0), 2.0f);
	mesh.clear();
	EXPECT_FALSE(mesh.bound_box.isValid());
	EXPECT_FALSE(mesh.bound_sphere.isValid());
	EXPECT_EQ(mesh.bones.size(), 0);
	EXPECT_EQ(mesh.animations.size(), 0);
	EXPECT_EQ(mesh.surfaces.size(), 0);
	EXPECT_EQ(mesh.getMemoryUsage(),
		(int64_t)(sizeof(Mesh) + 2 * sizeof(Mesh::Bone) + sizeof(Mesh::Animation) + sizeof(Mesh::Surface)));
	mesh.surfaces.resize(1); // the kept record shows again
	EXPECT_EQ(mesh.surfaces[0].targets[0].vertices.size(), 36);
}

TEST(Mesh, CopiesAreDeep) {
	Mesh mesh = filledMesh();
	Mesh copy(mesh);
	copy.surfaces[0].targets[0].vertices[0] = vec3(9, 9, 9);
	copy.animations[0].frames[1].xyz[1] = vec3(9, 9, 9);
	EXPECT_FALSE(sameBits(mesh.surfaces[0].targets[0].vertices[0], vec3(9, 9, 9)));
	EXPECT_FALSE(sameBits(mesh.animations[0].frames[1].xyz[1], vec3(9, 9, 9)));
	EXPECT_TRUE(sameArray("normals", copy.surfaces[0].targets[0].normals, mesh.surfaces[0].targets[0].normals));
	Mesh assigned;
	assigned = mesh;
	EXPECT_EQ(assigned.getMemoryUsage(), copy.getMemoryUsage()); // both reserve exactly
	EXPECT_TRUE(sameSurface(assigned.surfaces[0], mesh.surfaces[0]));
}

} // namespace
