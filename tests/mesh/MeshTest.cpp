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

// -- Frame channels in blocks

// Frames of two bones filled the way an importer fills them, each channel a Vector of its own:
// positions and rotations in every frame, scales in none.
Mesh importedFrames(int num) {
	Mesh mesh;
	mesh.bones.resize(2);
	mesh.animations.resize(1);
	Mesh::Animation &a = mesh.animations[0];
	a.bones = makeVector<int16_t>({0, 1});
	a.frames.resize(num);
	for (int f = 0; f < num; f++) {
		Mesh::Frame &frame = a.frames[f];
		for (int k = 0; k < 2; k++) {
			frame.xyz.append(vec3((float)f, (float)k, 1.0f));
			frame.rot.append(quat(vec3(0, 0, 1), 10.0f * f + k));
		}
	}
	return mesh;
}

::testing::AssertionResult sameFrames(const Mesh::Animation &a, const Mesh::Animation &b) {
	if (a.frames.size() != b.frames.size()) return ::testing::AssertionFailure() << "frame counts differ";
	for (int f = 0; f < a.frames.size(); f++) {
		const Mesh::Frame &x = a.frames[f], &y = b.frames[f];
		::testing::AssertionResult r = sameArray("xyz", x.xyz, y.xyz);
		if (r) r = sameArray("rot", x.rot, y.rot);
		if (r) r = sameArray("scale", x.scale, y.scale);
		if (!r) return r << " in frame " << f;
	}
	return ::testing::AssertionSuccess();
}

TEST(MeshFrames, PackingGathersEachChannelIntoOneBlock) {
	Mesh mesh = importedFrames(5);
	const Mesh original = importedFrames(5);
	Mesh::Animation &a = mesh.animations[0];
	EXPECT_FALSE(oneBlockPerChannel(a));
	a.packFrames();
	EXPECT_TRUE(oneBlockPerChannel(a));
	EXPECT_TRUE(sameFrames(a, original.animations[0]));
	// the blocks hold exactly the entries; the frames' channels are counted with them
	EXPECT_EQ(mesh.getMemoryUsage(), (int64_t)(sizeof(Mesh) + 2 * sizeof(Mesh::Bone) + sizeof(Mesh::Animation) +
		2 * sizeof(int16_t) + 5 * sizeof(Mesh::Frame) + 5 * 2 * (sizeof(vec3) + sizeof(quat))));
}

TEST(MeshFrames, CopiesAreCompactAndStandAlone) {
	Mesh *original = new Mesh(importedFrames(4));
	Mesh copy(*original);
	Mesh assigned;
	assigned = copy;
	for (const Mesh *m : {&copy, &assigned}) {
		EXPECT_TRUE(oneBlockPerChannel(m->animations[0]));
		EXPECT_TRUE(sameFrames(m->animations[0], original->animations[0]));
	}
	copy.animations[0].frames[2].rot[1] = quat(vec3(1, 0, 0), 33);
	EXPECT_FALSE(sameBits(original->animations[0].frames[2].rot[1], copy.animations[0].frames[2].rot[1]));
	EXPECT_FALSE(sameBits(assigned.animations[0].frames[2].rot[1], copy.animations[0].frames[2].rot[1]));
	// an assignment to itself keeps everything
	Mesh::Animation &a = assigned.animations[0];
	a = *&a;
	EXPECT_TRUE(sameFrames(a, original->animations[0]));
	// the copies outlive the original (the sanitizer build sees any storage they still share)
	const Mesh expected = importedFrames(4);
	delete original;
	EXPECT_TRUE(sameFrames(assigned.animations[0], expected.animations[0]));
}

TEST(MeshFrames, AChannelThatGrowsLeavesTheBlock) {
	Mesh mesh = importedFrames(3);
	Mesh::Animation &a = mesh.animations[0];
	a.packFrames();
	const int64_t packed = mesh.getMemoryUsage();
	a.frames[0].xyz.append(vec3(7, 7, 7));
	EXPECT_TRUE(a.frames[0].xyz.isOwner());
	EXPECT_TRUE(sameBits(a.frames[0].xyz[2], vec3(7, 7, 7)));
	EXPECT_TRUE(sameBits(a.frames[0].xyz[1], vec3(0, 1, 1)));
	EXPECT_TRUE(sameBits(a.frames[1].xyz[0], vec3(1, 0, 1)));
	EXPECT_EQ(mesh.getMemoryUsage(), packed + a.frames[0].xyz.getCapacity() * (int64_t)sizeof(vec3));
}

TEST(MeshFrames, SetAndAddChannels) {
	Mesh mesh = importedFrames(3);
	Mesh::Animation &a = mesh.animations[0];
	a.addChannels(2, 1, 0, 1);
	EXPECT_TRUE(oneBlock(a, &Mesh::Frame::xyz));
	EXPECT_TRUE(oneBlock(a, &Mesh::Frame::scale));
	EXPECT_TRUE(sameFrames(Mesh(mesh).animations[0], a));
	for (int f = 0; f < 3; f++) {
		ASSERT_EQ(a.frames[f].scale.size(), 2);
		EXPECT_TRUE(sameBits(a.frames[f].scale[1], vec3(1, 1, 1)));
		EXPECT_TRUE(sameBits(a.frames[f].xyz[1], vec3((float)f, 1, 1)));
	}
	// frames set anew hold element defaults in the channels asked for, and nothing of before
	a.setFrames(4, 2, 0, 1, 1);
	EXPECT_TRUE(oneBlockPerChannel(a));
	for (const Mesh::Frame &frame : a.frames) {
		EXPECT_EQ(frame.xyz.size(), 0);
		ASSERT_EQ(frame.rot.size(), 2);
		EXPECT_TRUE(sameBits(frame.rot[0], quat()));
		EXPECT_TRUE(sameBits(frame.scale[1], vec3()));
	}
}

// A frame without entries in a channel, packed among frames with entries, still copies to and
// from them as any Vector does (it once shared the next frame's start, which made the copy a
// no-op).
TEST(MeshFrames, FramesWithAndWithoutAChannelCopyBetweenThemselves) {
	for (int empty_to_full = 0; empty_to_full < 2; empty_to_full++) {
		Mesh mesh = importedFrames(3);
		Mesh::Animation &a = mesh.animations[0];
		a.frames[0].xyz.clear();
		a.packFrames();
		const Mesh::Frame source = empty_to_full ? a.frames[0] : a.frames[1];
		if (empty_to_full) {
			a.frames[1] = a.frames[0];
		} else {
			a.frames[0] = a.frames[1];
		}
		Mesh::Frame &target = a.frames[empty_to_full ? 1 : 0];
		EXPECT_TRUE(sameArray("xyz", target.xyz, source.xyz)) << empty_to_full;
		target.xyz.swap(a.frames[2].xyz);
		EXPECT_TRUE(sameBits(target.xyz[1], vec3(2, 1, 1))) << empty_to_full;
	}
}

// Frames kept in storage beyond the count, as a cleared mesh keeps them, never lean on a block
// that was let go: when the count rises again they show no entries.
TEST(MeshFrames, KeptFramesNeverLeanOnFreedBlocks) {
	Mesh mesh = importedFrames(2);
	Mesh::Animation &a = mesh.animations[0];
	a.setFrames(6, 2, 1, 1, 1);
	a.setFrames(2, 1, 1, 0, 0);
	a.frames.resize(6);
	for (int f = 2; f < 6; f++) {
		EXPECT_EQ(a.frames[f].xyz.size() + a.frames[f].rot.size() + a.frames[f].scale.size(), 0) << f;
		a.frames[f].xyz.append(vec3(1, 2, 3)); // the sanitizer build sees any freed storage
		EXPECT_TRUE(a.frames[f].xyz.isOwner()) << f; // and any build a slice kept of it
	}
	mesh.clear();
	mesh.animations.resize(1);
	mesh.animations[0].packFrames();
	EXPECT_TRUE(oneBlockPerChannel(mesh.animations[0]));
}

} // namespace
