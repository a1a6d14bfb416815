#include "converter/importers/MeshFilePLY.h"
#include "mesh/Mesh.h"

#include "ImporterTestUtil.h"
#include "support/Files.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>

namespace {

const char *const kCantParse = "MeshFilePLY::load(): can't parse \"%s\" file\n";
const char *const kCantParseVertices = "MeshFilePLY::load(): can't parse vertices from \"%s\" file\n";
const char *const kCantParseFaces = "MeshFilePLY::load(): can't parse faces from \"%s\" file\n";

// -- Real files

// Counts and extremes taken from the files' own vertex and face lines.
struct CorpusCase {
	const char *file;
	int vertices;
	int triangles;
	float min[3];
	float max[3];
};

const CorpusCase kCorpus[] = {
	{"cube.ply", 8, 12, {0, 0, 0}, {1, 1, 1}},
	{"cube_uv.ply", 24, 12, {-1, -1.000001f, -1}, {1, 1, 1}},
	{"Wuson.ply", 11184, 3732, {-0.459976f, -0.000566f, -1.622242f}, {0.459976f, 1.515251f, 1.622242f}},
	{"float-color.ply", 3, 1, {0, 0, 0}, {200, 200, 0}},
};

class PlyCorpus : public testing::TestWithParam<CorpusCase> {};

TEST_P(PlyCorpus, LoadsEveryTriangleWithinTheFileBounds) {
	const CorpusCase &c = GetParam();
	const std::string path = std::string(Q_TEST_DATA) + "/corpus/ply/" + c.file;
	Mesh mesh;
	Loaded r = loadWith<MeshFilePLY>(mesh, path);
	ASSERT_EQ(r.ret, 1) << r.errors;
	EXPECT_EQ(r.errors, "");
	expectValidMesh(mesh);
	ASSERT_EQ(mesh.surfaces.size(), 1);
	const Mesh::Surface &s = mesh.surfaces[0];
	EXPECT_STREQ(s.name.get(), c.file);
	ASSERT_EQ(s.targets.size(), 1);
	EXPECT_EQ(s.targets[0].vertices.size(), c.vertices);
	EXPECT_EQ(s.cindices.size(), 3 * c.triangles);
	EXPECT_EQ(s.targets[0].normals.size(), c.vertices);
	EXPECT_EQ(s.targets[0].tangents.size(), c.vertices);
	for (int i = 0; i < 3; i++) {
		SCOPED_TRACE(i);
		EXPECT_NEAR((&mesh.bound_box.getMin().x)[i], c.min[i], 1e-6);
		EXPECT_NEAR((&mesh.bound_box.getMax().x)[i], c.max[i], 1e-6);
	}
}

INSTANTIATE_TEST_SUITE_P(MeshFilePLY, PlyCorpus, testing::ValuesIn(kCorpus),
	[](const testing::TestParamInfo<CorpusCase> &i) {
		std::string name = i.param.file;
		std::replace_if(name.begin(), name.end(), [](char ch) { return !std::isalnum((unsigned char)ch); }, '_');
		return name;
	});

TEST(MeshFilePLY, InvalidCorpusFilesAreRefusedWithOneMessage) {
	const struct {
		const char *file;
		const char *message;
	} cases[] = {
		{"empty.ply", kCantParse},
		// a binary header without a face element or an end, then binary bytes
		{"crash-30d6d0f7c529b3b66b4131700b7a4580cd7082df.ply", kCantParse},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.file);
		const std::string path = std::string(Q_TEST_DATA) + "/corpus/invalid/" + c.file;
		Mesh mesh;
		Loaded r = loadWith<MeshFilePLY>(mesh, path);
		EXPECT_EQ(r.ret, 0);
		EXPECT_EQ(r.errors, withPath(c.message, path));
		EXPECT_EQ(mesh.surfaces.size(), 0);
	}
}

// -- Made-up files

#define PLY_HEADER(vertices, faces) \
	"ply\nformat ascii 1.0\nelement vertex " #vertices "\nproperty float x\nproperty float y\nproperty float z\n" \
	"element face " #faces "\nproperty list uchar int vertex_indices\nend_header\n"

#define TRIANGLE_VERTICES "0 0 0\n1 0 0\n0 1 0\n"

const char *const kCube = PLY_HEADER(8, 6) "0 0 0\n0 0 1\n0 1 1\n0 1 0\n1 0 0\n1 0 1\n1 1 1\n1 1 0\n"
	"4 0 1 2 3\n4 7 6 5 4\n4 0 4 5 1\n4 1 5 6 2\n4 2 6 7 3\n4 3 7 4 0\n";

// Index tokens at either side of the 1023 bytes the reader's token buffer holds: the longer one
// would read as its first 1023 zeros, vertex 0.
const std::string kLongestIndex = PLY_HEADER(3, 1) TRIANGLE_VERTICES "3 0 1 " + std::string(1022, '0') + "2\n";
const std::string kIndexPastTheBuffer = PLY_HEADER(3, 1) TRIANGLE_VERTICES "3 0 1 " + std::string(1023, '0') + "2\n";

struct PlyCase {
	const char *name;
	const char *text;
	int triangles;       // on success
	const char *message; // on failure (%s: the path), else null
};

const PlyCase kPlyCases[] = {
	{"cube_of_quads", kCube, 12, nullptr},
	{"pentagon", PLY_HEADER(5, 1) TRIANGLE_VERTICES "1 1 0\n-1 1 0\n5 0 1 2 3 4\n", 3, nullptr},
	{"extra_vertex_and_face_properties",
		"ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
		"property uchar red\nproperty uchar green\nproperty uchar blue\nelement face 1\n"
		"property list uchar int vertex_indices\nproperty uchar flags\nend_header\n"
		"1 2 3 255 0 0\n4 5 6 0 255 0\n7 8 10 0 0 255\n3 0 1 2 9\n",
		1, nullptr},
	{"blank_lines_and_crlf", "ply\r\nformat ascii 1.0\r\nelement vertex 3\r\nelement face 1\r\nend_header\r\n\r\n"
		"0 0 0\r\n1 0 0\r\n\r\n0 1 0\r\n3 0 1 2", 1, nullptr},
	{"binary_little_endian",
		"ply\nformat binary_little_endian 1.0\nelement vertex 3\nelement face 1\nend_header\n\x01\x02\x03\x04",
		0, kCantParseVertices},
	{"binary_big_endian", "ply\nformat binary_big_endian 1.0\nelement vertex 3\nelement face 1\nend_header\nxxxx", 0,
		kCantParseVertices},
	{"unknown_format",
		"ply\nformat utf8 1.0\nelement vertex 3\nelement face 1\nend_header\n" TRIANGLE_VERTICES "3 0 1 2\n", 0,
		kCantParse},
	{"point_cloud", "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nend_header\n" TRIANGLE_VERTICES, 0,
		kCantParse},
	{"no_faces", PLY_HEADER(3, 0) TRIANGLE_VERTICES, 0, kCantParse},
	{"negative_face_count", PLY_HEADER(3, -1) TRIANGLE_VERTICES "3 0 1 2\n", 0, kCantParse},
	{"no_end_of_header", "ply\nformat ascii 1.0\nelement vertex 3\nelement face 1\n" TRIANGLE_VERTICES "3 0 1 2\n", 0,
		kCantParse},
	{"nothing_after_header", "ply\nformat ascii 1.0\nelement vertex 3\nelement face 1\nend_header", 0, kCantParse},
	{"vertex_line_of_two_numbers", PLY_HEADER(3, 1) "0 0 0\n1 0\n0 1 0\n3 0 1 2\n", 0, kCantParseVertices},
	{"vertex_count_beyond_the_text", PLY_HEADER(100000000, 1) TRIANGLE_VERTICES "3 0 1 2\n", 0, kCantParseVertices},
	{"face_count_beyond_the_text", PLY_HEADER(3, 1000000000) TRIANGLE_VERTICES "3 0 1 2\n", 0, kCantParseFaces},
	{"fewer_face_lines_than_counted", PLY_HEADER(3, 2) TRIANGLE_VERTICES "3 0 1 2\n", 0, kCantParseFaces},
	{"surplus_vertex_line_read_as_face", PLY_HEADER(3, 1) TRIANGLE_VERTICES "1 1 0\n3 0 1 2\n", 0, kCantParseFaces},
	{"two_corners", PLY_HEADER(3, 1) TRIANGLE_VERTICES "2 0 1\n", 0, kCantParseFaces},
	{"short_face_line", PLY_HEADER(4, 1) TRIANGLE_VERTICES "1 1 0\n4 0 1 2\n", 0, kCantParseFaces},
	{"corner_count_beyond_the_line", PLY_HEADER(3, 1) TRIANGLE_VERTICES "2147483647 0 1 2\n", 0, kCantParseFaces},
	{"index_past_the_vertices", PLY_HEADER(3, 1) TRIANGLE_VERTICES "3 0 1 3\n", 0, kCantParseFaces},
	{"negative_index", PLY_HEADER(3, 1) TRIANGLE_VERTICES "3 -1 0 1\n", 0, kCantParseFaces},
	{"slash_for_an_index", PLY_HEADER(3, 1) TRIANGLE_VERTICES "3 0 / 2\n", 0, kCantParseFaces},
	// numbers that would wrap around int32 into a small count or index
	{"index_beyond_int32", PLY_HEADER(3, 1) TRIANGLE_VERTICES "3 0 1 4294967298\n", 0, kCantParseFaces},
	{"hex_index_beyond_int32", PLY_HEADER(3, 1) TRIANGLE_VERTICES "3 0 1 0x100000002\n", 0, kCantParseFaces},
	{"corner_count_beyond_int32", PLY_HEADER(3, 1) TRIANGLE_VERTICES "4294967299 0 1 2\n", 0, kCantParseFaces},
	{"vertex_count_beyond_int32", PLY_HEADER(4294967299, 1) TRIANGLE_VERTICES "3 0 1 2\n", 0, kCantParse},
	{"longest_index_token", kLongestIndex.c_str(), 1, nullptr},
	{"index_token_past_the_buffer", kIndexPastTheBuffer.c_str(), 0, kCantParseFaces},
};

void PrintTo(const PlyCase &c, std::ostream *os) {
	*os << c.name;
}

class PlyText : public testing::TestWithParam<PlyCase> {};

TEST_P(PlyText, LoadsItsTrianglesOrFailsWithItsMessage) {
	const PlyCase &c = GetParam();
	TempDir dir;
	const std::string path = dir / "case.ply";
	writeBytes(path, c.text);
	Mesh mesh;
	Loaded r = loadWith<MeshFilePLY>(mesh, path);
	if (c.message) {
		EXPECT_EQ(r.ret, 0);
		EXPECT_EQ(r.errors, withPath(c.message, path));
		EXPECT_EQ(mesh.surfaces.size(), 0);
		return;
	}
	ASSERT_EQ(r.ret, 1) << r.errors;
	EXPECT_EQ(r.errors, "");
	expectValidMesh(mesh);
	ASSERT_EQ(mesh.surfaces.size(), 1);
	EXPECT_EQ(mesh.surfaces[0].cindices.size(), 3 * c.triangles);
}

INSTANTIATE_TEST_SUITE_P(MeshFilePLY, PlyText, testing::ValuesIn(kPlyCases),
	[](const testing::TestParamInfo<PlyCase> &i) { return std::string(i.param.name); });

TEST(MeshFilePLY, PolygonsAreFannedAroundTheirFirstCornerWithTheFileIndices) {
	TempDir dir;
	const std::string path = dir / "cube.ply";
	writeBytes(path, kCube);
	Mesh mesh;
	Loaded r = loadWith<MeshFilePLY>(mesh, path);
	ASSERT_EQ(r.ret, 1) << r.errors;
	const Mesh::Surface &s = mesh.surfaces[0];
	const int expected[] = {0, 1, 2, 0, 2, 3, 7, 6, 5, 7, 5, 4};
	for (int k = 0; k < 12; k++) {
		SCOPED_TRACE(k);
		EXPECT_EQ(s.cindices[k], expected[k]);
		EXPECT_EQ(s.tindices[k], expected[k]);
	}
	const vec3 &p = s.targets[0].vertices[6];
	EXPECT_EQ(p.x, 1.0f);
	EXPECT_EQ(p.y, 1.0f);
	EXPECT_EQ(p.z, 1.0f);
}

TEST(MeshFilePLY, VertexLineGivesItsFirstThreeNumbers) {
	TempDir dir;
	const std::string path = dir / "colours.ply";
	writeBytes(path, kPlyCases[2].text);
	Mesh mesh;
	Loaded r = loadWith<MeshFilePLY>(mesh, path);
	ASSERT_EQ(r.ret, 1) << r.errors;
	const Vector<vec3> &v = mesh.surfaces[0].targets[0].vertices;
	ASSERT_EQ(v.size(), 3);
	EXPECT_EQ(v[0].x, 1.0f);
	EXPECT_EQ(v[0].y, 2.0f);
	EXPECT_EQ(v[0].z, 3.0f);
	EXPECT_EQ(v[2].z, 10.0f);
}

TEST(MeshFilePLY, EveryCutOfACubeLoadsOrFailsWithOneMessage) {
	const std::string text = readBytes(std::string(Q_TEST_DATA) + "/corpus/ply/cube.ply");
	ASSERT_FALSE(text.empty());
	TempDir dir;
	const std::string path = dir / "cut.ply";
	for (size_t size = 0; size <= text.size(); size++) {
		SCOPED_TRACE(size);
		writeBytes(path, text.substr(0, size));
		Mesh mesh;
		Loaded r = loadWith<MeshFilePLY>(mesh, path);
		if (r.ret) {
			EXPECT_EQ(r.errors, "");
			expectValidMesh(mesh);
		} else {
			EXPECT_EQ(lines(r.errors), 1) << r.errors;
			EXPECT_EQ(mesh.surfaces.size(), 0);
		}
	}
}

TEST(MeshFilePLY, MissingFileCannotBeOpened) {
	TempDir dir;
	Mesh mesh;
	Loaded r = loadWith<MeshFilePLY>(mesh, dir / "missing.ply");
	EXPECT_EQ(r.ret, 0);
	EXPECT_EQ(r.errors, withPath("MeshFilePLY::load(): can't open \"%s\" file\n", dir / "missing.ply"));
}

} // namespace
