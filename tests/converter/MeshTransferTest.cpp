// MeshTransfer: a mesh comes back from its bytes bit for bit, into a fresh or a reused mesh, and
// bytes that are not one whole packed mesh are refused without a read outside them.
#include "converter/importers/MeshTransfer.h"

#include "SameMesh.h"
#include "mesh/MeshFormatTestUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Every record and array of the mesh: the small mesh of the format tests, with normals on both
// targets, a frame whose rotations are not animated, a second surface without a name and a
// triangle tree.
Mesh fullMesh() {
	Mesh mesh = smallMesh();
	Mesh::Frame &frame = mesh.animations[0].frames[1];
	meshFillFrame(frame, frame.xyz.get(), frame.xyz.size(), nullptr, 0, frame.scale.get(), frame.scale.size());
	Mesh::Surface &s = mesh.surfaces[0];
	for (Mesh::Target &t : s.targets) {
		for (int i = 0; i < t.vertices.size(); i++) t.normals.append(normalize(vec3(0.25f * i, 1, 0.5f)));
	}
	s.targets[1].tangents = s.targets[0].tangents;
	s.texcoords_1[1] = vec2(0.5f, 0.25f);
	EXPECT_EQ(mesh.createIntersection(0), 1);
	mesh.surfaces.append(s);
	mesh.surfaces[1].name = "";
	mesh.surfaces[1].targets[1].name = "";
	return mesh;
}

TEST(MeshTransfer, MeshComesBackBitForBit) {
	const Mesh mesh = fullMesh();
	Vector<char> bytes;
	ASSERT_EQ(meshPack(mesh, bytes), 1);

	Mesh fresh;
	ASSERT_EQ(meshUnpack(fresh, bytes.get(), bytes.size()), 1);
	expectSameMesh(mesh, fresh);

	// a reused mesh whose old records are larger shows nothing of them
	Mesh reused = fullMesh();
	reused.surfaces.append(reused.surfaces[0]);
	for (Mesh::Surface &s : reused.surfaces) s.targets.append(s.targets[0]);
	reused.animations[0].frames.append(reused.animations[0].frames[0]);
	reused.clear();
	ASSERT_EQ(meshUnpack(reused, bytes.get(), bytes.size()), 1);
	expectSameMesh(mesh, reused);

	Mesh empty;
	Vector<char> empty_bytes;
	ASSERT_EQ(meshPack(empty, empty_bytes), 1);
	ASSERT_EQ(meshUnpack(fresh, empty_bytes.get(), empty_bytes.size()), 1);
	expectSameMesh(empty, fresh);
}

TEST(MeshTransfer, BytesThatAreNotOneWholeMeshAreRefused) {
	Vector<char> bytes;
	ASSERT_EQ(meshPack(fullMesh(), bytes), 1);
	const std::string whole(bytes.get(), (size_t)bytes.size());
	// every cut, and one byte too many; each in a buffer of its own, so that a read past it is seen
	for (size_t size = 0; size <= whole.size() + 1; size++) {
		std::string cut = size <= whole.size() ? whole.substr(0, size) : whole + "x";
		if (size == whole.size()) continue;
		Vector<char> copy;
		copy.resize((int)cut.size());
		if (!cut.empty()) memcpy(copy.get(), cut.data(), cut.size());
		Mesh mesh = fullMesh();
		ASSERT_EQ(meshUnpack(mesh, copy.get(), copy.size()), 0) << size;
		ASSERT_EQ(mesh.bones.size() + mesh.animations.size() + mesh.surfaces.size(), 0) << size;
	}
	// a count that claims more than the bytes hold
	std::string huge = whole;
	const int32_t count = 0x7fffffff;
	memcpy(&huge[0], &count, sizeof(count));
	Mesh mesh;
	EXPECT_EQ(meshUnpack(mesh, huge.data(), (int)huge.size()), 0);
}

// What a mesh and a sampled animation take is known before either is made: the bytes meshPack
// appends, and those of an animation's frames of every channel of its bones.
TEST(MeshTransfer, PackedBytesAreKnownBeforeThePack) {
	Mesh mesh = fullMesh();
	Vector<char> bytes;
	ASSERT_EQ(meshPack(mesh, bytes), 1);
	EXPECT_EQ(meshPackedBytes(mesh), bytes.size());

	mesh.animations.append(Mesh::Animation());
	Mesh::Animation &a = mesh.animations[mesh.animations.size() - 1];
	a.name = "Walk";
	for (int16_t bone : {0, 2, 1}) a.bones.append(bone);
	const int64_t without = meshPackedBytes(mesh) - (int64_t)meshPackedAnimationBytes(a, 0.0);
	const double expected = (double)without + meshPackedAnimationBytes(a, 7.0);
	a.setFrames(7, 3, 1, 1, 1);
	EXPECT_EQ((double)meshPackedBytes(mesh), expected);
	bytes.clear();
	ASSERT_EQ(meshPack(mesh, bytes), 1);
	EXPECT_EQ(meshPackedBytes(mesh), bytes.size());
}

} // namespace
