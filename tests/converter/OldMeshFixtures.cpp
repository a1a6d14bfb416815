// The older engine .mesh files written field by field from their byte layouts, one append per
// field, without the importer's code or the project's streams.
#include "OldMeshFixtures.h"

#include "LittleEndian.h"

#include <cmath>

using namespace le;

namespace {

// The int32 at the start of the file, by version.
int32_t magicOf(int version) {
	switch (version) {
	case 1: return 0x3130696D; // "mi01"
	case 4: return 0x3430696D; // "mi04"
	default: return 0x3830696D; // "mi08"
	}
}

int32_t orTrue(int32_t written, size_t value) {
	return written != -1 ? written : (int32_t)value;
}

// -- Versions 1 and 4: each surface whole, one record per vertex

void putVersion1or4(Bytes &out, int version, const std::vector<OldMeshSurface> &surfaces, int32_t surface_count) {
	put_i32(out, orTrue(surface_count, surfaces.size())); // surface count
	for (const OldMeshSurface &s : surfaces) {
		put_name128(out, s.name); // surface name, 128 bytes NUL-padded
		put_i32(out, orTrue(s.vertex_count, s.positions.size())); // vertex count
		for (size_t v = 0; v < s.positions.size(); v++) {
			const std::array<float, 3> n = v < s.normals.size() ? s.normals[v] : std::array<float, 3>{};
			const std::array<float, 2> t0 = v < s.texcoords_0.size() ? s.texcoords_0[v] : std::array<float, 2>{};
			const std::array<float, 2> t1 = v < s.texcoords_1.size() ? s.texcoords_1[v] : std::array<float, 2>{};
			put_f32(out, s.positions[v][0]); // vertex: position x
			put_f32(out, s.positions[v][1]); // vertex: position y
			put_f32(out, s.positions[v][2]); // vertex: position z
			put_f32(out, n[0]); // vertex: normal x
			put_f32(out, n[1]); // vertex: normal y
			put_f32(out, n[2]); // vertex: normal z
			put_f32(out, t0[0]); // vertex: texture coordinate 0 u
			put_f32(out, t0[1]); // vertex: texture coordinate 0 v
			if (version == 4) {
				put_f32(out, t1[0]); // vertex: texture coordinate 1 u (version 4 only)
				put_f32(out, t1[1]); // vertex: texture coordinate 1 v (version 4 only)
			}
		}
		put_i32(out, orTrue(s.triangle_count, s.indices.size() / 3)); // triangle count
		for (int32_t index : s.indices) put_i32(out, index); // indices, int32 each
	}
}

// -- Version 8: bounds, every surface header, then every surface's data

// Bounds the importer must drop: far from any fixture's geometry, so that a reader which kept
// them, or read them with another width, shows in the rebuilt bounds or in the fields after them.
void putPlaceholderBounds(Bytes &out, float base) {
	put_f32(out, base - 100.0f); // box min x
	put_f32(out, base - 101.0f); // box min y
	put_f32(out, base - 102.0f); // box min z
	put_f32(out, base + 100.0f); // box max x
	put_f32(out, base + 101.0f); // box max y
	put_f32(out, base + 102.0f); // box max z
	put_f32(out, base + 1.0f); // sphere centre x
	put_f32(out, base + 2.0f); // sphere centre y
	put_f32(out, base + 3.0f); // sphere centre z
	put_f32(out, base + 500.0f); // sphere radius
}

void putVersion8(Bytes &out, const std::vector<OldMeshSurface> &surfaces, int32_t surface_count) {
	putPlaceholderBounds(out, 0.0f); // mesh box min, max; mesh sphere centre, radius
	put_i32(out, orTrue(surface_count, surfaces.size())); // surface count
	for (size_t i = 0; i < surfaces.size(); i++) {
		const OldMeshSurface &s = surfaces[i];
		put_string(out, s.name, s.name_length); // surface name: string
		putPlaceholderBounds(out, 1000.0f * (float)(i + 1)); // surface box min, max; sphere centre, radius
	}
	for (const OldMeshSurface &s : surfaces) {
		const int32_t vertex_count = orTrue(s.vertex_count, s.positions.size());
		put_i32(out, vertex_count); // vertex count
		for (size_t v = 0; v < s.positions.size(); v++) {
			const std::array<uint16_t, 3> n = v < s.packed_normals.size() ? s.packed_normals[v] : std::array<uint16_t, 3>{};
			put_f32(out, s.positions[v][0]); // vertex: position x
			put_f32(out, s.positions[v][1]); // vertex: position y
			put_f32(out, s.positions[v][2]); // vertex: position z
			put_u16(out, n[0]); // vertex: normal x, uint16
			put_u16(out, n[1]); // vertex: normal y, uint16
			put_u16(out, n[2]); // vertex: normal z, uint16
		}
		put_i32(out, orTrue(s.texcoords_0_count, s.texcoords_0.size())); // texcoords_0 count
		for (const std::array<float, 2> &t : s.texcoords_0) {
			put_f32(out, t[0]); // texcoords_0: u
			put_f32(out, t[1]); // texcoords_0: v
		}
		put_i32(out, orTrue(s.texcoords_1_count, s.texcoords_1.size())); // texcoords_1 count
		for (const std::array<float, 2> &t : s.texcoords_1) {
			put_f32(out, t[0]); // texcoords_1: u
			put_f32(out, t[1]); // texcoords_1: v
		}
		put_i32(out, orTrue(s.triangle_count, s.indices.size() / 3)); // triangle count
		for (int32_t index : s.indices) {
			if (vertex_count <= 65535) {
				put_u16(out, (uint16_t)index); // indices: uint16 while the vertex count is at most 65535
			} else {
				put_i32(out, index); // indices: int32 from 65536 vertices on
			}
		}
	}
}

// The uint16 that reads back as n through u / 65535 * 2 - 1.
std::array<uint16_t, 3> packNormal(const std::array<float, 3> &n) {
	std::array<uint16_t, 3> u;
	for (int i = 0; i < 3; i++) u[i] = (uint16_t)std::lround((n[i] + 1.0) * 0.5 * 65535.0);
	return u;
}

} // namespace

std::vector<unsigned char> buildOldMesh(int version, const std::vector<OldMeshSurface> &surfaces,
	int32_t surface_count) {
	Bytes out;
	put_i32(out, magicOf(version)); // magic
	if (version == 8) {
		putVersion8(out, surfaces, surface_count);
	} else {
		putVersion1or4(out, version, surfaces, surface_count);
	}
	return out;
}

std::vector<OldMeshSurface> oldMeshFixture(int version) {
	// A quad in z = 0 whose corners have normals of their own, so that a corner read through
	// the wrong index shows.
	OldMeshSurface body;
	body.name = "body";
	body.positions = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
	body.normals = {{0, 0, 1}, {0.6f, 0, 0.8f}, {0, 0.6f, 0.8f}, {-0.6f, 0, 0.8f}};
	body.texcoords_0 = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
	if (version != 1) body.texcoords_1 = {{0.5f, 0.25f}, {0.75f, 0.25f}, {0.75f, 0.5f}, {0.5f, 0.5f}};
	body.indices = {0, 1, 2, 0, 2, 3};

	OldMeshSurface empty;
	empty.name = "empty";

	// With the quad it spans (-1, -4, 0) to (2, 1, 3).
	OldMeshSurface lid;
	lid.name = "lid";
	lid.positions = {{0, -4, 1}, {2, -2, 3}, {0, -2, 3}};
	lid.normals = {{0.8f, -0.6f, 0}, {0, 0, -1}, {-0.6f, 0, 0.8f}};
	lid.texcoords_0 = {{0.125f, 0.875f}, {0.25f, 0.5f}, {0.375f, 0.625f}};
	lid.indices = {0, 1, 2};

	std::vector<OldMeshSurface> surfaces = {body, empty, lid};
	if (version == 8) {
		for (OldMeshSurface &s : surfaces) {
			for (const std::array<float, 3> &n : s.normals) s.packed_normals.push_back(packNormal(n));
		}
	}
	return surfaces;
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
