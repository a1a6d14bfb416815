/*
 * Tests MeshFileMESH on the old mi01, mi04 and mi08 mesh files. Each test builds bytes with
 * buildOldMesh from oldMeshFixture, sometimes after changing the fixture first, and writes them
 * into a TempDir. It then loads them through loadWith, which catches everything written to
 * standard error, and checks the surfaces, welded indices, attributes and rebuilt bounds, or the
 * single message of a refused file. Parameterised suites run each check per version, per index
 * width and per damaged field.
 */
#include "converter/importers/MeshFileMESH.h"
#include "mesh/Mesh.h"

#include "ImporterTestUtil.h"
#include "OldMeshFixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Writes only the first size bytes, which lets the truncation test write every prefix. The trunc
// flag clears what an earlier, longer write left at the same path.
void writeBytes(const std::string &path, const std::vector<unsigned char> &bytes, size_t size) {
	std::ofstream f(path, std::ios::binary | std::ios::trunc);
	f.write(reinterpret_cast<const char *>(bytes.data()), (std::streamsize)size);
}

// Writes the file and loads it into a fresh mesh.
Loaded loadBytes(Mesh &mesh, const TempDir &dir, const std::vector<unsigned char> &bytes) {
	// The path is always input.mesh, which is why the refusal tests build their expected messages
	// with withPath(c.message, dir / "input.mesh").
	std::string path = dir / "input.mesh";
	writeBytes(path, bytes, bytes.size());
	return loadWith<MeshFileMESH>(mesh, path);
}

// What an mi08 normal reads as: each uint16 as u / 65535 * 2 - 1, then normalised.
std::array<double, 3> unpackNormal(const std::array<uint16_t, 3> &u) {
	std::array<double, 3> n;
	// For example, u = 0 reads as -1 and u = 65535 as 1. No uint16 maps to exactly 0, since that
	// would need u = 32767.5, so the length below is never zero.
	for (int i = 0; i < 3; i++) n[i] = u[i] / 65535.0 * 2.0 - 1.0;
	double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
	for (double &c : n) c /= length;
	return n;
}

// Uses exact equality with no tolerance, so the values are compared as the fixture gives them.
void expectVec3(const vec3 &v, const std::array<float, 3> &e) {
	EXPECT_EQ(v.x, e[0]);
	EXPECT_EQ(v.y, e[1]);
	EXPECT_EQ(v.z, e[2]);
}

void expectVec2(const vec2 &v, const std::array<float, 2> &e) {
	EXPECT_EQ(v.x, e[0]);
	EXPECT_EQ(v.y, e[1]);
}

// -- Each version

class OldMeshVersion : public testing::TestWithParam<int> {};

TEST_P(OldMeshVersion, FixtureLoadsIntoWeldedSurfacesWithoutTheEmptyOne) {
	const int version = GetParam();
	const std::vector<OldMeshSurface> fixture = oldMeshFixture(version);
	TempDir dir;
	Mesh mesh;
	Loaded r = loadBytes(mesh, dir, buildOldMesh(version, fixture));
	ASSERT_EQ(r.ret, 1) << r.errors;
	EXPECT_EQ(r.errors, "");
	expectValidMesh(mesh);
	ASSERT_EQ(mesh.surfaces.size(), 2);

	// Fixture surface 1 is the one without triangles and is dropped, so mesh surface i matches
	// fixture surface 0 or 2.
	const OldMeshSurface *expected[2] = {&fixture[0], &fixture[2]};
	for (int i = 0; i < 2; i++) {
		const OldMeshSurface &e = *expected[i];
		const Mesh::Surface &s = mesh.surfaces[i];
		SCOPED_TRACE(e.name);
		EXPECT_STREQ(s.name.get(), e.name.c_str());
		ASSERT_EQ(s.targets.size(), 1);
		EXPECT_STREQ(s.targets[0].name.get(), "");
		// As many vertices as the fixture has positions, and one cindex per fixture index: the
		// load neither adds nor loses corners.
		EXPECT_EQ(s.targets[0].vertices.size(), (int)e.positions.size());
		ASSERT_EQ(s.cindices.size(), (int)e.indices.size());
		// mi04 always has a second texture set, mi08 has one only where the fixture gives one, and
		// mi01 never does.
		const bool second_set = version == 4 || (version == 8 && !e.texcoords_1.empty());
		ASSERT_EQ(s.texcoords_1.size() > 0, second_set);
		for (size_t k = 0; k < e.indices.size(); k++) {
			SCOPED_TRACE(k);
			// v indexes the fixture's arrays; c (from cindices) indexes the loaded positions, and
			// t (from tindices) indexes the loaded normals and texture coordinates.
			const int v = e.indices[k];
			const int c = s.cindices[(int)k];
			const int t = s.tindices[(int)k];
			expectVec3(s.targets[0].vertices[c], e.positions[v]);
			// mi08 normals are packed as uint16, so they are compared with a tolerance after the
			// same unpacking; the other versions store floats, which are compared exactly.
			if (version == 8) {
				std::array<double, 3> n = unpackNormal(e.packed_normals[v]);
				EXPECT_NEAR(s.targets[0].normals[t].x, n[0], 1e-6);
				EXPECT_NEAR(s.targets[0].normals[t].y, n[1], 1e-6);
				EXPECT_NEAR(s.targets[0].normals[t].z, n[2], 1e-6);
			} else {
				expectVec3(s.targets[0].normals[t], e.normals[v]);
			}
			expectVec2(s.texcoords_0[t], e.texcoords_0[v]);
			// mi04 stores a second set for every vertex, zeros where the fixture gives none
			if (second_set) {
				expectVec2(s.texcoords_1[t], e.texcoords_1.empty() ? std::array<float, 2>{} : e.texcoords_1[v]);
			}
		}
	}

	// The stored bounds are dropped; the rebuilt ones hold both surfaces.
	EXPECT_NEAR(mesh.bound_box.getMin().x, -1.0f, 1e-6);
	EXPECT_NEAR(mesh.bound_box.getMin().y, -4.0f, 1e-6);
	EXPECT_NEAR(mesh.bound_box.getMin().z, 0.0f, 1e-6);
	EXPECT_NEAR(mesh.bound_box.getMax().x, 2.0f, 1e-6);
	EXPECT_NEAR(mesh.bound_box.getMax().y, 1.0f, 1e-6);
	EXPECT_NEAR(mesh.bound_box.getMax().z, 3.0f, 1e-6);
}

// Covers every prefix from 0 bytes up to one byte short of the whole file. Each must fail with
// exactly one line of output and leave no surface behind.
TEST_P(OldMeshVersion, EveryTruncationFailsWithOneMessageAndAnEmptyMesh) {
	const int version = GetParam();
	const std::vector<unsigned char> bytes = buildOldMesh(version, oldMeshFixture(version));
	TempDir dir;
	const std::string path = dir / "cut.mesh";
	for (size_t size = 0; size < bytes.size(); size++) {
		SCOPED_TRACE(size);
		writeBytes(path, bytes, size);
		// A fresh mesh for each cut, so that no surfaces are left over from the cut before.
		Mesh mesh;
		Loaded r = loadWith<MeshFileMESH>(mesh, path);
		EXPECT_EQ(r.ret, 0);
		EXPECT_EQ(lines(r.errors), 1) << r.errors;
		EXPECT_EQ(mesh.surfaces.size(), 0);
	}
}

// Inserts a copy of surface 2 with its indices cleared as the new surface 1. It and the fixture's
// own empty surface must both be left out.
TEST_P(OldMeshVersion, SurfacesWithoutTrianglesAreLeftOut) {
	const int version = GetParam();
	std::vector<OldMeshSurface> fixture = oldMeshFixture(version);
	OldMeshSurface loose = fixture[2];
	loose.name = "loose";
	loose.indices.clear();
	fixture.insert(fixture.begin() + 1, loose);
	TempDir dir;
	Mesh mesh;
	Loaded r = loadBytes(mesh, dir, buildOldMesh(version, fixture));
	ASSERT_EQ(r.ret, 1) << r.errors;
	EXPECT_EQ(r.errors, "");
	ASSERT_EQ(mesh.surfaces.size(), 2);
	EXPECT_STREQ(mesh.surfaces[0].name.get(), "body");
	EXPECT_STREQ(mesh.surfaces[1].name.get(), "lid");
	EXPECT_EQ(mesh.surfaces[1].cindices.size(), 3);
}

// Names the instances mi01, mi04 and mi08.
INSTANTIATE_TEST_SUITE_P(MeshFileMESH, OldMeshVersion, testing::Values(1, 4, 8),
	[](const testing::TestParamInfo<int> &i) { return "mi0" + std::to_string(i.param); });

// -- Version details

TEST(MeshFileMESH, LongVersionOneNameKeepsItsFirst127Bytes) {
	// A name of 128 bytes fills its whole field; the load keeps 127 of them.
	std::vector<OldMeshSurface> fixture = oldMeshFixture(1);
	fixture[0].name = std::string(128, 'n');
	TempDir dir;
	Mesh mesh;
	Loaded r = loadBytes(mesh, dir, buildOldMesh(1, fixture));
	ASSERT_EQ(r.ret, 1) << r.errors;
	EXPECT_EQ(std::string(mesh.surfaces[0].name.get()), std::string(127, 'n'));
}

TEST(MeshFileMESH, Version8NormalIsUnpackedAndNormalised) {
	std::vector<OldMeshSurface> fixture = oldMeshFixture(8);
	// Gives all four vertices of surface 0 the same packed normal.
	fixture[0].packed_normals.assign(4, {65535, 32767, 0});
	TempDir dir;
	Mesh mesh;
	Loaded r = loadBytes(mesh, dir, buildOldMesh(8, fixture));
	ASSERT_EQ(r.ret, 1) << r.errors;
	// (65535, 32767, 0) reads as (1, -1/65536, -1) before normalising
	const double y = -0.0000152587890625;
	// The length is sqrt(1 + y*y + 1) for the unpacked (1, y, -1).
	const double length = std::sqrt(2.0 + y * y);
	const vec3 &n = mesh.surfaces[0].targets[0].normals[0];
	EXPECT_NEAR(n.x, 1.0 / length, 1e-7);
	// The tolerance on y is tighter because y itself is only about 1.5e-5.
	EXPECT_NEAR(n.y, y / length, 1e-9);
	EXPECT_NEAR(n.z, -1.0 / length, 1e-7);
}

// mi08 indices are uint16 up to 65535 vertices and int32 from 65536 on; a reader of the wrong
// width fails on the misread counts or gives other corners.
class OldMeshIndexWidth : public testing::TestWithParam<int> {};

// The two parameters sit on either side of the switch from 2-byte to 4-byte indices, and the
// triangles name the last two vertices.
TEST_P(OldMeshIndexWidth, LastVerticesAreReachedThroughTheirWidth) {
	const int num_vertices = GetParam();
	OldMeshSurface s;
	s.name = "wide";
	// The positions (i, i % 7, 0) all differ, so each corner's position shows which vertex it
	// reached.
	for (int i = 0; i < num_vertices; i++) s.positions.push_back({(float)i, (float)(i % 7), 0.0f});
	s.indices = {0, num_vertices - 2, num_vertices - 1, num_vertices - 1, 1, 0};
	TempDir dir;
	Mesh mesh;
	const std::vector<unsigned char> bytes = buildOldMesh(8, {s});
	const size_t index_bytes = num_vertices <= 65535 ? 2 : 4;
	// magic, mesh box and sphere, surface count, name "wide" with its box and sphere, vertex
	// count, vertices of 3 floats and 3 uint16, the two texture set counts, triangle count, indices
	ASSERT_EQ(bytes.size(), 4 + 40 + 4 + (4 + 5 + 40) + 4 + (size_t)num_vertices * 18 + 4 + 4 + 4 + 6 * index_bytes);
	// The size check above pins the width: 65535 vertices give 1,179,755 bytes, with 12 bytes of
	// indices, and 65536 give 1,179,785, with 24.
	Loaded r = loadBytes(mesh, dir, bytes);
	ASSERT_EQ(r.ret, 1) << r.errors;
	expectValidMesh(mesh);
	const Mesh::Surface &m = mesh.surfaces[0];
	ASSERT_EQ(m.cindices.size(), 6);
	for (int k = 0; k < 6; k++) {
		SCOPED_TRACE(k);
		expectVec3(m.targets[0].vertices[m.cindices[k]], s.positions[s.indices[k]]);
	}
}

INSTANTIATE_TEST_SUITE_P(MeshFileMESH, OldMeshIndexWidth, testing::Values(65535, 65536),
	[](const testing::TestParamInfo<int> &i) { return "vertices_" + std::to_string(i.param); });

// -- Refused files

// Appends a copy of the surface's vertex 0, every value the same, and a triangle that uses it.
OldMeshSurface *addTwin(OldMeshSurface &s) {
	// Copies vertex 0 into the new vertex 4. The weld would merge the two unless a NaN later set
	// on vertex 0 keeps them apart.
	s.positions.push_back(s.positions[0]);
	s.normals.push_back(s.normals[0]);
	// Packed normals and the second texture set exist only in some versions, so they are copied
	// only when present.
	if (!s.packed_normals.empty()) s.packed_normals.push_back(s.packed_normals[0]);
	s.texcoords_0.push_back(s.texcoords_0[0]);
	if (!s.texcoords_1.empty()) s.texcoords_1.push_back(s.texcoords_1[0]);
	// Index 4 is the new vertex only because surface 0 has four vertices, as the
	// index_past_vertices messages below also show.
	s.indices.insert(s.indices.end(), {4, 1, 2});
	return &s;
}

// damage changes the fixture surfaces, or the surface count that is written, before the bytes are
// built.
struct BadCase {
	const char *name;
	int version;
	void (*damage)(std::vector<OldMeshSurface> &surfaces, int32_t &surface_count);
	const char *message; // %s: the file's path
};

// Worked case: nan_position_x_mi08 damages fixture surface 2, yet the message says surface 1,
// because the empty fixture surface 1 is dropped before the surfaces are numbered.
const BadCase kBadCases[] = {
	{"index_past_vertices_mi01", 1, [](auto &s, auto &) { s[0].indices[5] = 4; },
		"MeshFileMESH::load(): index 4 is out of 4 vertices in \"%s\" file\n"},
	{"negative_index_mi04", 4, [](auto &s, auto &) { s[2].indices[0] = -1; },
		"MeshFileMESH::load(): index -1 is out of 3 vertices in \"%s\" file\n"},
	{"index_past_vertices_mi08", 8, [](auto &s, auto &) { s[0].indices[1] = 4; },
		"MeshFileMESH::load(): index 4 is out of 4 vertices in \"%s\" file\n"},
	{"triangles_without_vertices_mi08", 8,
		[](auto &s, auto &) {
			// Clearing the positions and texture sets leaves the triangles naming vertices that no
			// longer exist, so index 0 is out of 0 vertices.
			s[0].positions.clear();
			s[0].texcoords_0.clear();
			s[0].texcoords_1.clear();
		},
		"MeshFileMESH::load(): index 0 is out of 0 vertices in \"%s\" file\n"},
	{"negative_vertex_count_mi01", 1, [](auto &s, auto &) { s[0].vertex_count = -2; },
		"MeshFileMESH::load(): wrong number of vertices -2 in \"%s\" file\n"},
	{"vertex_count_past_the_end_mi04", 4, [](auto &s, auto &) { s[2].vertex_count = 4; },
		"MeshFileMESH::load(): wrong number of vertices 4 in \"%s\" file\n"},
	{"largest_vertex_count_mi08", 8, [](auto &s, auto &) { s[0].vertex_count = 0x7fffffff; },
		"MeshFileMESH::load(): wrong number of vertices 2147483647 in \"%s\" file\n"},
	{"triangle_count_past_the_end_mi01", 1, [](auto &s, auto &) { s[2].triangle_count = 2; },
		"MeshFileMESH::load(): wrong number of triangles 2 in \"%s\" file\n"},
	{"surface_count_past_the_end_mi04", 4, [](auto &, auto &count) { count = 1000000; },
		"MeshFileMESH::load(): wrong number of surfaces 1000000 in \"%s\" file\n"},
	{"negative_surface_count_mi08", 8, [](auto &, auto &count) { count = -2; },
		"MeshFileMESH::load(): wrong number of surfaces -2 in \"%s\" file\n"},
	{"texcoords_0_for_fewer_vertices_mi08", 8, [](auto &s, auto &) { s[0].texcoords_0.pop_back(); },
		"MeshFileMESH::load(): wrong number of texcoords_0 3 for 4 vertices in \"%s\" file\n"},
	{"texcoords_1_for_more_vertices_mi08", 8, [](auto &s, auto &) { s[0].texcoords_1.push_back({1, 1}); },
		"MeshFileMESH::load(): wrong number of texcoords_1 5 for 4 vertices in \"%s\" file\n"},
	{"texcoords_count_past_the_end_mi08", 8, [](auto &s, auto &) { s[2].texcoords_1_count = 3; },
		"MeshFileMESH::load(): wrong number of texcoords_1 3 in \"%s\" file\n"},
	{"name_length_zero_mi08", 8, [](auto &s, auto &) { s[1].name_length = 0; },
		"Stream::readString(): can't read string\n"},
	{"name_without_terminator_mi08", 8, [](auto &s, auto &) { s[0].name_length = 4; },
		"Stream::readString(): can't read string\n"},
	// A NaN that the weld takes for equal to a finite value beside it, and merged away when the
	// value check came after the weld: in x or y of a position, and in a normal or texture
	// coordinate of a vertex that a copy of it (addTwin) shares the place with.
	{"nan_position_x_mi01", 1, [](auto &s, auto &) { s[0].positions[1][0] = NAN; },
		"MeshFileMESH::load(): surface 0: target 0 vertex 1 is not finite in \"%s\" file\n"},
	{"nan_position_y_mi04", 4, [](auto &s, auto &) { s[0].positions[1][1] = NAN; },
		"MeshFileMESH::load(): surface 0: target 0 vertex 1 is not finite in \"%s\" file\n"},
	{"nan_position_x_mi08", 8, [](auto &s, auto &) { s[2].positions[1][0] = NAN; },
		"MeshFileMESH::load(): surface 1: target 0 vertex 1 is not finite in \"%s\" file\n"},
	{"nan_normal_mi01", 1, [](auto &s, auto &) { addTwin(s[0])->normals[0][1] = NAN; },
		"MeshFileMESH::load(): surface 0: target 0 normal 0 is not finite in \"%s\" file\n"},
	{"nan_texcoord_mi04", 4, [](auto &s, auto &) { addTwin(s[0])->texcoords_1[0][0] = NAN; },
		"MeshFileMESH::load(): surface 0: texcoords_1 0 is not finite in \"%s\" file\n"},
	{"nan_texcoord_mi08", 8, [](auto &s, auto &) { addTwin(s[0])->texcoords_1[0][1] = NAN; },
		"MeshFileMESH::load(): surface 0: texcoords_1 0 is not finite in \"%s\" file\n"},
};

class OldMeshBad : public testing::TestWithParam<BadCase> {};

TEST_P(OldMeshBad, IsRefusedWithOneMessageAndAnEmptyMesh) {
	const BadCase &c = GetParam();
	std::vector<OldMeshSurface> fixture = oldMeshFixture(c.version);
	// Stays -1 unless a case's damage sets it, and is then handed to buildOldMesh.
	int32_t surface_count = -1;
	c.damage(fixture, surface_count);
	TempDir dir;
	Mesh mesh;
	Loaded r = loadBytes(mesh, dir, buildOldMesh(c.version, fixture, surface_count));
	EXPECT_EQ(r.ret, 0);
	// The whole stderr text must equal the one message, with the temp path put in its place.
	EXPECT_EQ(r.errors, withPath(c.message, dir / "input.mesh"));
	EXPECT_EQ(mesh.surfaces.size(), 0);
}

INSTANTIATE_TEST_SUITE_P(MeshFileMESH, OldMeshBad, testing::ValuesIn(kBadCases),
	[](const testing::TestParamInfo<BadCase> &i) { return std::string(i.param.name); });

TEST(MeshFileMESH, UnknownMagicIsNamedInHex) {
	std::vector<unsigned char> bytes = buildOldMesh(1, oldMeshFixture(1));
	// Turns "mi01" into "mi02". The message shows the four magic bytes as a little-endian uint32:
	// 0x32, 0x30, 0x69 and 0x6d from high byte to low.
	bytes[3] = '2'; // "mi02"
	TempDir dir;
	Mesh mesh;
	Loaded r = loadBytes(mesh, dir, bytes);
	EXPECT_EQ(r.ret, 0);
	EXPECT_EQ(r.errors,
		withPath("MeshFileMESH::load(): unknown magic 0x3230696d in \"%s\" file\n", dir / "input.mesh"));
}

// Nothing is written to the directory, so the open itself fails and only the path appears in the
// message.
TEST(MeshFileMESH, MissingFileCannotBeOpened) {
	TempDir dir;
	Mesh mesh;
	Loaded r = loadWith<MeshFileMESH>(mesh, dir / "missing.mesh");
	EXPECT_EQ(r.ret, 0);
	EXPECT_EQ(r.errors, withPath("MeshFileMESH::load(): can't open \"%s\" file\n", dir / "missing.mesh"));
}

} // namespace
