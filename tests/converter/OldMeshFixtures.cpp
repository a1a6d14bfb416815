#include "OldMeshFixtures.h"

#include <algorithm>
#include <cstring>

namespace {

class Bytes {
public:
	explicit Bytes(std::vector<unsigned char> &out) : out(out) {}

	void u8(unsigned v) { out.push_back((unsigned char)v); }
	void u16(unsigned v) {
		u8(v & 0xff);
		u8((v >> 8) & 0xff);
	}
	void i32(int32_t v) {
		uint32_t u = (uint32_t)v;
		for (int i = 0; i < 4; i++) u8((u >> (8 * i)) & 0xff);
	}
	void f32(float v) {
		uint32_t u;
		std::memcpy(&u, &v, 4);
		i32((int32_t)u);
	}
	void text(const char *magic) {
		for (const char *c = magic; *c; c++) u8((unsigned char)*c);
	}

private:
	std::vector<unsigned char> &out;
};

template <class T, size_t N>
std::array<T, N> entry(const std::vector<std::array<T, N>> &list, size_t i) {
	return i < list.size() ? list[i] : std::array<T, N>{};
}

int32_t chosen(int32_t override_value, size_t true_value) {
	return override_value != -1 ? override_value : (int32_t)true_value;
}

} // namespace

std::vector<unsigned char> buildOldMesh(int version, const std::vector<OldMeshSurface> &surfaces,
	int32_t surface_count) {
	std::vector<unsigned char> out;
	Bytes b(out);
	b.text(version == 1 ? "mi01" : version == 4 ? "mi04" : "mi08");

	if (version != 8) {
		b.i32(chosen(surface_count, surfaces.size()));
		for (const OldMeshSurface &s : surfaces) {
			char name[128] = {};
			std::memcpy(name, s.name.data(), std::min(s.name.size(), sizeof(name)));
			for (char c : name) b.u8((unsigned char)c);
			b.i32(chosen(s.vertex_count, s.positions.size()));
			for (size_t v = 0; v < s.positions.size(); v++) {
				for (float f : s.positions[v]) b.f32(f);
				for (float f : entry(s.normals, v)) b.f32(f);
				for (float f : entry(s.texcoords_0, v)) b.f32(f);
				if (version == 4) {
					for (float f : entry(s.texcoords_1, v)) b.f32(f);
				}
			}
			b.i32(chosen(s.triangle_count, s.indices.size() / 3));
			for (int32_t i : s.indices) b.i32(i);
		}
		return out;
	}

	for (int i = 0; i < 10; i++) b.f32(0.5f * (float)i); // mesh box and sphere, not read back
	b.i32(chosen(surface_count, surfaces.size()));
	for (const OldMeshSurface &s : surfaces) {
		b.i32(chosen(s.name_length, s.name.size() + 1));
		b.text(s.name.c_str());
		b.u8(0);
		for (int i = 0; i < 8; i++) b.f32(-1.0f); // surface box and sphere
	}
	for (const OldMeshSurface &s : surfaces) {
		int32_t num_vertices = chosen(s.vertex_count, s.positions.size());
		b.i32(num_vertices);
		for (size_t v = 0; v < s.positions.size(); v++) {
			for (float f : s.positions[v]) b.f32(f);
			for (uint16_t u : entry(s.packed_normals, v)) b.u16(u);
		}
		b.i32(chosen(s.texcoords_0_count, s.texcoords_0.size()));
		for (const auto &t : s.texcoords_0) {
			b.f32(t[0]);
			b.f32(t[1]);
		}
		b.i32(chosen(s.texcoords_1_count, s.texcoords_1.size()));
		for (const auto &t : s.texcoords_1) {
			b.f32(t[0]);
			b.f32(t[1]);
		}
		b.i32(chosen(s.triangle_count, s.indices.size() / 3));
		for (int32_t i : s.indices) {
			if (num_vertices <= 65535) b.u16((unsigned)i & 0xffff);
			else b.i32(i);
		}
	}
	return out;
}

std::vector<OldMeshSurface> oldMeshFixture(int version) {
	OldMeshSurface body;
	body.name = "body";
	body.positions = {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0, 1, 0}};
	body.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
	body.packed_normals = {{32768, 32768, 65535}, {65535, 32768, 32768}, {32768, 65535, 32768}, {0, 32768, 32768}};
	body.texcoords_0 = {{0, 0}, {1, 0}, {1, 0.5f}, {0, 0.5f}};
	if (version != 1) body.texcoords_1 = {{0.25f, 0.25f}, {0.75f, 0.25f}, {0.75f, 0.75f}, {0.25f, 0.75f}};
	body.indices = {0, 1, 2, 0, 2, 3};

	OldMeshSurface empty;
	empty.name = "empty";

	OldMeshSurface lid;
	lid.name = "lid";
	lid.positions = {{0, 0, 3}, {-1, 0, 3}, {0, -4, 3}};
	lid.normals = {{0, 0, -1}, {0, 0, -1}, {0, 0, -1}};
	lid.packed_normals = {{32768, 32768, 0}, {32768, 32768, 0}, {32768, 32768, 0}};
	lid.texcoords_0 = {{0.5f, 0.5f}, {0, 0.5f}, {0.5f, 0}};
	lid.indices = {0, 1, 2};
	return {body, empty, lid};
}

std::vector<unsigned char> oneTriangleOldMesh() {
	OldMeshSurface s;
	s.name = "old";
	s.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
	s.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
	s.texcoords_0 = {{0, 0}, {1, 0}, {0, 1}};
	s.indices = {0, 1, 2};
	return buildOldMesh(1, {s});
}
