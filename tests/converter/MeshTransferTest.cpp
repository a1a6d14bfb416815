// MeshTransfer: a mesh comes back from its bytes bit for bit, into a fresh or a reused mesh, and
// bytes that are not one whole packed mesh are refused without a read outside them.
#include "converter/importers/MeshTransfer.h"

#include "SameMesh.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Every record and array of the mesh with values of its own, channels of differing sizes among
// them (an empty channel is "not animated").
Mesh fullMesh() {
	Mesh mesh;
	float k = 0.5f;
	auto next = [&]() { return k += 0.25f; };
	for (const char *name : {"root", "arm"}) {
		mesh.bones.append(Mesh::Bone());
		Mesh::Bone &b = mesh.bones[mesh.bones.size() - 1];
		b.name = name;
		b.parent = (int16_t)(mesh.bones.size() - 2);
		b.position = vec3(next(), next(), next());
		b.rotation = quat(vec4(next(), next(), next(), next()));
		b.scale = vec3(next(), next(), next());
	}
	mesh.animations.resize(1);
	Mesh::Animation &a = mesh.animations[0];
	a.name = "walk";
	a.bones.append(1);
	a.bones.append(0);
	a.frames.resize(3);
	for (int f = 0; f < 3; f++) {
		const vec3 xyz[2] = {vec3(next(), next(), next()), vec3(next(), next(), next())};
		const quat rot[2] = {quat(vec4(next(), 0, 0, 1)), quat(vec4(0, next(), 0, 1))};
		const vec3 scale[2] = {vec3(next(), 1, 1), vec3(1, next(), 1)};
		meshFillFrame(a.frames[f], xyz, 2, rot, f == 1 ? 0 : 2, scale, f == 2 ? 0 : 2);
	}
	mesh.surfaces.resize(2);
	for (int s = 0; s < 2; s++) {
		Mesh::Surface &surface = mesh.surfaces[s];
		surface.name = s == 0 ? "body" : "";
		surface.targets.resize(2);
		for (int t = 0; t < 2; t++) {
			Mesh::Target &target = surface.targets[t];
			target.name = t == 0 ? "" : "smile";
			for (int v = 0; v < 3; v++) {
				target.vertices.append(vec3(next(), next(), next()));
				target.normals.append(vec3(next(), next(), next()));
				target.tangents.append(quat(vec4(next(), next(), next(), -next())));
			}
		}
		for (int v = 0; v < 3; v++) {
			Mesh::Weight w;
			w.count = 2;
			w.bones[0] = 1;
			w.weights[0] = next();
			w.weights[1] = next();
			surface.weights.append(w);
			surface.texcoords_0.append(vec2(next(), next()));
			surface.texcoords_1.append(vec2(next(), next()));
			surface.colors.append(bvec4(1, 2, (uint8_t)(3 + v), 4));
			surface.cindices.append(2 - v);
			surface.tindices.append(v);
		}
		Mesh::Node node;
		node.left = -1;
		node.begin = 0;
		node.end = 1;
		surface.intersection_nodes.append(node);
		surface.intersection_triangles.append(0);
	}
	mesh.createBounds(-1);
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

} // namespace
