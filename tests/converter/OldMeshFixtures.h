// Builders of the engine's older .mesh files ("mi01", "mi04", "mi08"), written from the byte
// layouts with plain little-endian appends, so that the importer is checked against an encoding
// made apart from it. Counts can be overridden to make damaged files.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct OldMeshSurface {
	std::string name;
	std::vector<std::array<float, 3>> positions;
	// mi01 and mi04 store float normals, mi08 three uint16 u that read as u / 65535 * 2 - 1.
	// A vertex without an entry gets zeros.
	std::vector<std::array<float, 3>> normals;
	std::vector<std::array<uint16_t, 3>> packed_normals;
	// mi01 and mi04 store one of each per vertex (zeros where missing; mi01 has no second set);
	// mi08 stores each list as it stands, after its count.
	std::vector<std::array<float, 2>> texcoords_0;
	std::vector<std::array<float, 2>> texcoords_1;
	std::vector<int32_t> indices;

	// Written in place of the true values when not -1.
	int32_t vertex_count = -1;
	int32_t texcoords_0_count = -1; // mi08
	int32_t texcoords_1_count = -1; // mi08
	int32_t triangle_count = -1;
	int32_t name_length = -1; // mi08: the string's length field, which counts the NUL
};

// The whole file of version 1, 4 or 8. surface_count -1 writes the true count. mi08 indices are
// uint16 while the written vertex count is at most 65535, else int32. mi08 stores bounds the
// importer drops (the mesh's box and sphere, 40 bytes, and 40 more after each surface's name):
// they are written as placeholders far from the geometry.
std::vector<unsigned char> buildOldMesh(int version, const std::vector<OldMeshSurface> &surfaces,
	int32_t surface_count = -1);

// The small fixture of each version: a quad "body" (4 vertices, 2 triangles), a surface "empty"
// without vertices and a triangle "lid". mi04 and mi08 give "body" a second texture set; mi08's
// "lid" has none.
std::vector<OldMeshSurface> oldMeshFixture(int version);

// A "mi01" file of one surface "old" holding one triangle, with normals and texture coordinates.
std::vector<unsigned char> oneTriangleOldMesh();
