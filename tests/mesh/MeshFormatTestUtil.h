// Helpers for the .mesh and .anim tests: a byte builder that lays files out by hand, file
// access, the small mesh both formats are checked on, and the run of a load that must fail.
#pragma once

#include "mesh/Mesh.h"

#include "MeshTestUtil.h"
#include "support/Files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

// Little-endian values and compressed integers appended to a byte string.
struct Bytes {
	std::string s;

	Bytes &u8(int v) {
		s += (char)(unsigned char)v;
		return *this;
	}
	Bytes &u16(int v) { return u8(v & 0xff).u8((v >> 8) & 0xff); }
	Bytes &i16(int v) { return u16(v & 0xffff); }
	Bytes &i32(uint32_t v) { return u16((int)(v & 0xffff)).u16((int)(v >> 16)); }
	Bytes &f32(float f) {
		uint32_t u;
		std::memcpy(&u, &f, 4);
		return i32(u);
	}
	Bytes &vec(float x, float y, float z) { return f32(x).f32(y).f32(z); }
	Bytes &quat4f(float x, float y, float z, float w) { return vec(x, y, z).f32(w); }
	Bytes &quat4s(int x, int y, int z, int w) { return i16(x).i16(y).i16(z).i16(w); }
	Bytes &magic(const char *m) {
		s.append(m, 4);
		return *this;
	}
	// The compressed signed integer: a first byte of more bit, sign bit and six bits, then 7-bit
	// groups (5 bits in the fifth byte); each byte count is used up to one below its largest
	// magnitude.
	Bytes &cint(int v) {
		uint32_t m = v < 0 ? 0u - (uint32_t)v : (uint32_t)v;
		const uint32_t limits[4] = {62, 8190, 0xffffe, 0x7fffffe};
		int extra = 0;
		while (extra < 4 && m > limits[extra]) extra++;
		u8((int)(m & 0x3f) | (v < 0 ? 0x40 : 0) | (extra > 0 ? 0x80 : 0));
		for (int i = 1; i <= extra; i++) {
			int bits = (int)(m >> (6 + 7 * (i - 1))) & (i == 4 ? 0x1f : 0x7f);
			u8(bits | (i < extra ? 0x80 : 0));
		}
		return *this;
	}
	Bytes &str(const char *text) {
		cint((int)std::strlen(text) + 1);
		s += text;
		return u8(0);
	}
	// An empty box and sphere: min 1e9, max -1e9, centre 0, radius -1.
	Bytes &emptyBounds() { return vec(1e9f, 1e9f, 1e9f).vec(-1e9f, -1e9f, -1e9f).vec(0, 0, 0).f32(-1.0f); }
	size_t size() const { return s.size(); }
};

// The compressed form of the largest int32, five bytes.
const std::string HugeCount("\xbf\xff\xff\xff\x0f", 5);

inline int lineCount(const std::string &text) {
	int n = 0;
	for (char c : text) n += c == '\n';
	return n;
}

inline bool isCleared(const Mesh &mesh) {
	return mesh.bones.size() == 0 && mesh.animations.size() == 0 && mesh.surfaces.size() == 0 && !mesh.bound_box.isValid();
}

// Two bones; one animation of both over three frames (positions, rotations and scales, each
// changing somewhere); one surface of one triangle with two targets, tangents on target 0, skin
// weights of one and two slots, texture coordinates, an all-zero second texture set, colours.
// Moving positions and scales span 2 or 4, which the 16-bit steps of the .anim format hold
// exactly.
inline Mesh smallMesh() {
	Mesh mesh;
	mesh.bound_box.set(vec3(0, 0, 0), vec3(1, 1, 1));
	mesh.bound_sphere.set(vec3(0.5f, 0.5f, 0.5f), 0.875f);

	mesh.bones.resize(2);
	mesh.bones[0].name = "root";
	mesh.bones[0].parent = -1;
	mesh.bones[0].position = vec3(0, 0, 1);
	mesh.bones[0].rotation = quat();
	mesh.bones[0].scale = vec3(1, 1, 1);
	mesh.bones[1].name = "arm";
	mesh.bones[1].parent = 0;
	mesh.bones[1].position = vec3(0.5f, 0, 0);
	mesh.bones[1].rotation = quat(vec4(0, 0, 0.6f, 0.8f));
	mesh.bones[1].scale = vec3(1, 1, 1);

	mesh.animations.resize(1);
	Mesh::Animation &a = mesh.animations[0];
	a.name = "wave";
	a.bones.append(0);
	a.bones.append(1);
	a.frames.resize(3);
	const float y[3] = {0, 4, 4};
	for (int f = 0; f < 3; f++) {
		Mesh::Frame &frame = a.frames[f];
		frame.xyz.resize(2);
		frame.rot.resize(2);
		frame.scale.resize(2);
		frame.xyz[0] = vec3(2, y[f], 2);
		frame.xyz[1] = vec3(0, 0, 0);
		frame.rot[0] = quat();
		frame.rot[1] = f < 2 ? quat(vec4(0, 0, 0.6f, 0.8f)) : quat();
		frame.scale[0] = vec3(1, 1, 1);
		frame.scale[1] = f == 0 ? vec3(1, 1, 1) : vec3(3, 1, 1);
	}

	mesh.surfaces.resize(1);
	Mesh::Surface &s = mesh.surfaces[0];
	s.name = "body";
	s.bound_box.set(vec3(0, 0, 0), vec3(1, 1, 1));
	s.bound_sphere.set(vec3(0.5f, 0.5f, 0.5f), 0.875f);
	s.targets.resize(2);
	s.targets[0].name = "base";
	s.targets[1].name = "smile";
	for (int i = 0; i < 3; i++) {
		vec3 p(i == 1 ? 1.0f : 0.0f, i == 2 ? 1.0f : 0.0f, 0.0f);
		s.targets[0].vertices.append(p);
		s.targets[1].vertices.append(p + vec3(0, 0, 1));
	}
	s.targets[0].tangents.append(quat());
	s.targets[0].tangents.append(quat(vec4(0, 0, 0, -1)));
	s.targets[0].tangents.append(quat(vec4(0.6f, 0, 0, 0.8f)));
	s.weights.append(Mesh::Weight{{0, 1, 0, 0}, {0.25f, 0.75f, 0, 0}, 2});
	s.weights.append(Mesh::Weight{{1, 0, 0, 0}, {1.0f, 0, 0, 0}, 1});
	s.weights.append(Mesh::Weight{{1, 0, 0, 0}, {0.5f, 0.5f, 0, 0}, 2});
	s.texcoords_0.append(vec2(0, 0));
	s.texcoords_0.append(vec2(1, 0));
	s.texcoords_0.append(vec2(0, 1));
	s.texcoords_1.resize(3);
	s.colors.append(bvec4(255, 0, 0, 255));
	s.colors.append(bvec4(0, 255, 0, 255));
	s.colors.append(bvec4(0, 0, 255, 128));
	for (int i = 0; i < 3; i++) {
		s.cindices.append(i);
		s.tindices.append(i);
	}
	return mesh;
}

inline void smallBindPose(Bytes &b) {
	b.vec(0, 0, 1).quat4f(0, 0, 0, 1).vec(1, 1, 1);
	b.vec(0.5f, 0, 0).quat4f(0, 0, 0.6f, 0.8f).vec(1, 1, 1);
}

// Runs a load that must fail: 0, the mesh cleared, and on standard error exactly the one
// message given ("{}" stands for the file's name; empty for none).
template <class Load>
void expectLoadFails(Load load, const std::string &path, std::string message) {
	size_t at = message.find("{}");
	if (at != std::string::npos) message.replace(at, 2, path);
	Mesh mesh = smallMesh();
	testing::internal::CaptureStderr();
	int ret = load(mesh, path.c_str());
	std::string err = testing::internal::GetCapturedStderr();
	EXPECT_EQ(ret, 0);
	EXPECT_TRUE(isCleared(mesh));
	EXPECT_EQ(err, message);
}

} // namespace
