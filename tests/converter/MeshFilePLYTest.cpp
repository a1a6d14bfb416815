/*
 * Tests the PLY loader against real corpus files, invalid corpus files and many made-up texts,
 * each written to a temporary file and read through loadWith. On success a test checks the single
 * surface's positions, triangle count, bounds and the one-line warning about unread properties. On
 * failure it checks that exactly one message comes back and no surface is left. Further tests
 * check how decimal numbers are read, how polygons are triangulated, the step budget for
 * triangulation and every truncated prefix of a cube, and compare the corpus with what Assimp
 * reads from the same files.
 */
#include "converter/importers/MeshFilePLY.h"
#include "mesh/Mesh.h"

#include "AssimpArea.h"
#include "ImporterTestUtil.h"
#include "PolygonFixtures.h"
#include "support/Files.h"
#include "support/TempDir.h"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <sstream>
#include <string>

namespace {

// These are format strings whose %s withPath fills with the file's path. They separate a refused
// header or layout from failures inside the vertex lines and inside the face lines.
const char *const kCantParse = "MeshFilePLY::load(): can't parse \"%s\" file\n";
const char *const kCantParseVertices = "MeshFilePLY::load(): can't parse vertices from \"%s\" file\n";
const char *const kCantParseFaces = "MeshFilePLY::load(): can't parse faces from \"%s\" file\n";

// -- Real files

// The warning of a load that leaves out properties, naming them element by element.
std::string unreadWarning(const std::string &path, const std::string &properties) {
	return "MeshFilePLY::load(): properties not read in \"" + path + "\" file: " + properties + "\n";
}

// Counts and extremes taken from the files' own vertex and face lines, and the properties of
// their headers that are not read.
struct CorpusCase {
	const char *file;
	int vertices;
	int triangles;
	// These are the exact bound-box corners, compared within 1e-6. cube_uv's -1.000001 is kept
	// because a file value makes its box reach slightly past -1 on y.
	float min[3];
	float max[3];
	// Null means the load must be silent. Otherwise this is the exact list the warning names, as
	// "element prop prop ...", with further elements after "; ".
	const char *unread;
};

// Each entry becomes one PlyCorpus case. Normals and tangents must also come to one per vertex,
// even though the warnings show the files' own nx ny nz are never read.
const CorpusCase kCorpus[] = {
	{"cube.ply", 8, 12, {0, 0, 0}, {1, 1, 1}, nullptr},
	{"cube_uv.ply", 24, 12, {-1, -1.000001f, -1}, {1, 1, 1}, "vertex nx ny nz s t"},
	{"Wuson.ply", 11184, 3732, {-0.459976f, -0.000566f, -1.622242f}, {0.459976f, 1.515251f, 1.622242f},
		"vertex nx ny nz s t"},
	{"float-color.ply", 3, 1, {0, 0, 0}, {200, 200, 0}, "vertex red green blue alpha"},
};

class PlyCorpus : public testing::TestWithParam<CorpusCase> {};

// The single surface takes the file name, without its directory, as its name, and the loader fills
// exactly one target.
TEST_P(PlyCorpus, LoadsEveryTriangleWithinTheFileBounds) {
	const CorpusCase &c = GetParam();
	const std::string path = std::string(Q_TEST_DATA) + "/corpus/ply/" + c.file;
	Mesh mesh;
	Loaded r = loadWith<MeshFilePLY>(mesh, path);
	ASSERT_EQ(r.ret, 1) << r.errors;
	EXPECT_EQ(r.errors, c.unread ? unreadWarning(path, c.unread) : "");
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
		// This reads the bound box's x, y and z as three consecutive floats, indexed by i.
		EXPECT_NEAR((&mesh.bound_box.getMin().x)[i], c.min[i], 1e-6);
		EXPECT_NEAR((&mesh.bound_box.getMax().x)[i], c.max[i], 1e-6);
	}
}

// Parameter names may hold only letters, digits and underscores, so "float-color.ply" becomes
// "float_color_ply".
INSTANTIATE_TEST_SUITE_P(MeshFilePLY, PlyCorpus, testing::ValuesIn(kCorpus),
	[](const testing::TestParamInfo<CorpusCase> &i) {
		std::string name = i.param.file;
		// The cast keeps a byte above 127 from reaching isalnum as a negative value, which is
		// undefined.
		std::replace_if(name.begin(), name.end(), [](char ch) { return !std::isalnum((unsigned char)ch); }, '_');
		return name;
	});

// Both files must fail with the header-level message only, so no vertex or face message may follow
// it.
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

// These are the three vertex lines that the PLY_HEADER(3, ...) cases pair with face lines such as
// "3 0 1 2".
#define TRIANGLE_VERTICES "0 0 0\n1 0 0\n0 1 0\n"

// The six quads, each "4 a b c d", fan into the 12 triangles that cube_of_quads counts.
const char *const kCube = PLY_HEADER(8, 6) "0 0 0\n0 0 1\n0 1 1\n0 1 0\n1 0 0\n1 0 1\n1 1 1\n1 1 0\n"
	"4 0 1 2 3\n4 7 6 5 4\n4 0 4 5 1\n4 1 5 6 2\n4 2 6 7 3\n4 3 7 4 0\n";

// Index tokens at either side of the 1023 bytes the reader's token buffer holds: the longer one
// would read as its first 1023 zeros, vertex 0.
const std::string kLongestIndex = PLY_HEADER(3, 1) TRIANGLE_VERTICES "3 0 1 " + std::string(1022, '0') + "2\n";
// This token is 1024 characters, 1023 zeros then "2", so cutting it at the buffer would leave an
// all-zero index. It must fail with the face message, while kLongestIndex, 1023 characters, loads
// as index 2.
const std::string kIndexPastTheBuffer = PLY_HEADER(3, 1) TRIANGLE_VERTICES "3 0 1 " + std::string(1023, '0') + "2\n";

// Every position and the triangles' indices: "(1 2 3) (4 5 6) (7 8 10) | 0 1 2".
std::string describePly(const Mesh &mesh) {
	// Default stream formatting prints 10.0f as "10", which the READ strings rely on.
	std::ostringstream out;
	const Mesh::Surface &s = mesh.surfaces[0];
	for (const vec3 &p : s.targets[0].vertices) out << "(" << p.x << " " << p.y << " " << p.z << ") ";
	out << "|";
	for (int i : s.cindices) out << " " << i;
	return out.str();
}

// The header is refused before any body is read when the vertex element lacks scalar x, y or z.
const char *const kNoCoordinates = "MeshFilePLY::load(): can't find x, y and z of vertices in \"%s\" file\n";
// Likewise, the face element needs a list property named vertex_indices or vertex_index.
const char *const kNoIndices = "MeshFilePLY::load(): can't find the vertex indices of faces in \"%s\" file\n";

// A file of the header lines between the format and end_header, and of the body.
#define LAYOUT(header, body) "ply\nformat ascii 1.0\n" header "end_header\n" body
// The warning keeps a %s for the path, and its properties are joined as the loader writes them.
#define UNREAD(properties) "MeshFilePLY::load(): properties not read in \"%s\" file: " properties "\n"
#define XYZ "property float x\nproperty float y\nproperty float z\n"
#define INDICES "property list uchar int vertex_indices\n"
// BODY matches an XYZ vertex layout and one triangle. Its z of 10 makes a swapped coordinate show
// up in READ.
#define BODY "1 2 3\n4 5 6\n7 8 10\n3 0 1 2\n"
// This is describePly's text for BODY's positions and triangle, expected wherever a case gives
// read.
#define READ "(1 2 3) (4 5 6) (7 8 10) | 0 1 2"

// One made-up file and its expected outcome, run by PlyText.
struct PlyCase {
	const char *name;
	const char *text;
	int triangles;              // 0: the load fails
	const char *message;        // on failure the error, on success the warning, if any (%s: the path)
	const char *read = nullptr; // if given, describePly of the mesh
};

// Order matters: VertexLineGivesItsFirstThreeNumbers takes entry 2,
// extra_vertex_and_face_properties, by position.
const PlyCase kPlyCases[] = {
	{"cube_of_quads", kCube, 12, nullptr},
	{"pentagon", PLY_HEADER(5, 1) TRIANGLE_VERTICES "1 1 0\n-1 1 0\n5 0 1 2 3 4\n", 3, nullptr},
	{"extra_vertex_and_face_properties",
		"ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
		"property uchar red\nproperty uchar green\nproperty uchar blue\nelement face 1\n"
		"property list uchar int vertex_indices\nproperty uchar flags\nend_header\n"
		"1 2 3 255 0 0\n4 5 6 0 255 0\n7 8 10 0 0 255\n3 0 1 2 9\n",
		1, UNREAD("vertex red green blue; face flags")},
	{"blank_lines_and_crlf",
		"ply\r\nformat ascii 1.0\r\nelement vertex 3\r\nproperty float x\r\nproperty float y\r\nproperty float z\r\n"
		"element face 1\r\nproperty list uchar int vertex_indices\r\nend_header\r\n\r\n0 0 0\r\n1 0 0\r\n\r\n0 1 0\r\n3 0 1 2",
		1, nullptr},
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
	// a word that is not wholly a decimal integer is no count or index: each read as its prefix
	{"index_with_a_tail", PLY_HEADER(3, 1) TRIANGLE_VERTICES "3 0 1 2abc\n", 0, kCantParseFaces},
	{"index_with_a_point", PLY_HEADER(3, 1) TRIANGLE_VERTICES "3 0 1.5 2\n", 0, kCantParseFaces},
	{"hex_index", PLY_HEADER(3, 1) TRIANGLE_VERTICES "3 0 0x1 2\n", 0, kCantParseFaces},
	{"corner_count_with_a_point", PLY_HEADER(3, 1) TRIANGLE_VERTICES "3.0 0 1 2\n", 0, kCantParseFaces},
	{"vertex_count_with_a_tail", PLY_HEADER(3x, 1) TRIANGLE_VERTICES "3 0 1 2\n", 0, kCantParse},
	{"signed_index", PLY_HEADER(3, 1) TRIANGLE_VERTICES "+3 0 +1 2\n", 1, nullptr},
	{"corner_count_beyond_int32", PLY_HEADER(3, 1) TRIANGLE_VERTICES "4294967299 0 1 2\n", 0, kCantParseFaces},
	{"vertex_count_beyond_int32", PLY_HEADER(4294967299, 1) TRIANGLE_VERTICES "3 0 1 2\n", 0, kCantParse},
	{"longest_index_token", kLongestIndex.c_str(), 1, nullptr},
	{"index_token_past_the_buffer", kIndexPastTheBuffer.c_str(), 0, kCantParseFaces},
	// Properties are read by their names, as the header lays them out, or the file is refused.
	{"coordinates_in_any_order_after_a_colour",
		LAYOUT("element vertex 3\nproperty uchar red\nproperty float z\nproperty float y\nproperty float x\n"
			   "element face 1\n" INDICES,
			"255 3 2 1\n0 6 5 4\n9 10 8 7\n3 0 1 2\n"),
		1, UNREAD("vertex red"), READ},
	{"flags_before_the_index_list",
		LAYOUT("element vertex 3\n" XYZ "element face 1\nproperty int flags\n" INDICES, "1 2 3\n4 5 6\n7 8 10\n9 3 0 1 2\n"), 1,
		UNREAD("face flags"), READ},
	{"lists_before_the_coordinates_and_the_indices",
		LAYOUT("element vertex 3\nproperty list uchar float weights\n" XYZ
			   "element face 1\nproperty list uchar float texcoord\n" INDICES,
			"2 0.5 0.5 1 2 3\n0 4 5 6\n1 9 7 8 10\n6 0 0 1 0 0 1 3 0 1 2\n"),
		1, UNREAD("vertex weights; face texcoord"), READ},
	{"index_list_named_vertex_index",
		LAYOUT("element vertex 3\n" XYZ "element face 1\nproperty list uchar int vertex_index\n", BODY), 1, nullptr, READ},
	{"every_type_name",
		LAYOUT("element vertex 3\nproperty double x\nproperty int16 y\nproperty uint z\nproperty int8 w\n"
			   "element face 1\nproperty list uint8 uint32 vertex_indices\n",
			"1 2 3 0\n4 5 6 0\n7 8 10 0\n3 0 1 2\n"),
		1, UNREAD("vertex w"), READ},
	{"element_between_vertices_and_faces_is_passed_over",
		LAYOUT("element vertex 3\n" XYZ "element material 2\nproperty uchar red\nproperty uchar green\nelement face 1\n" INDICES,
			"1 2 3\n4 5 6\n7 8 10\n255 0\n0 255\n3 0 1 2\n"),
		1, UNREAD("material red green"), READ},
	{"faces_before_vertices",
		LAYOUT("element face 1\n" INDICES "element vertex 3\n" XYZ, "3 0 1 2\n1 2 3\n4 5 6\n7 8 10\n"), 1, nullptr, READ},
	{"element_after_the_faces",
		LAYOUT("element vertex 3\n" XYZ "element face 1\n" INDICES "element edge 1\nproperty int vertex1\n", BODY "0\n"), 1,
		UNREAD("edge vertex1"), READ},
	{"no_z", LAYOUT("element vertex 3\nproperty float x\nproperty float y\nelement face 1\n" INDICES, "1 2\n4 5\n7 8\n3 0 1 2\n"),
		0, kNoCoordinates},
	{"coordinate_as_a_list",
		LAYOUT("element vertex 3\nproperty float x\nproperty float y\nproperty list uchar float z\nelement face 1\n" INDICES,
			"1 2 1 3\n4 5 1 6\n7 8 1 10\n3 0 1 2\n"),
		0, kNoCoordinates},
	{"no_property_lines", LAYOUT("element vertex 3\nelement face 1\n", BODY), 0, kNoCoordinates},
	{"no_index_list", LAYOUT("element vertex 3\n" XYZ "element face 1\nproperty list uchar int corners\n", BODY), 0,
		kNoIndices},
	{"index_list_as_one_number", LAYOUT("element vertex 3\n" XYZ "element face 1\nproperty int vertex_indices\n", BODY), 0,
		kNoIndices},
	{"vertex_line_short_of_a_coordinate",
		LAYOUT("element vertex 3\nproperty uchar red\nproperty float z\nproperty float y\nproperty float x\n"
			   "element face 1\n" INDICES,
			"255 3 2\n0 6 5 4\n9 10 8 7\n3 0 1 2\n"),
		0, kCantParseVertices},
	{"list_count_beyond_the_line",
		LAYOUT("element vertex 3\nproperty list uchar float weights\n" XYZ "element face 1\n" INDICES,
			"9 0.5 0.5 1 2 3\n0 4 5 6\n1 9 7 8 10\n3 0 1 2\n"),
		0, kCantParseVertices},
	{"negative_list_count_before_the_indices",
		LAYOUT("element vertex 3\n" XYZ "element face 1\nproperty list uchar float texcoord\n" INDICES,
			"1 2 3\n4 5 6\n7 8 10\n-1 3 0 1 2\n"),
		0, kCantParseFaces},
	{"flags_missing_before_the_indices",
		LAYOUT("element vertex 3\n" XYZ "element face 1\nproperty int flags\n" INDICES, BODY), 0, kCantParseFaces},
	{"two_vertex_elements",
		LAYOUT("element vertex 3\n" XYZ "element vertex 3\n" XYZ "element face 1\n" INDICES,
			"1 2 3\n4 5 6\n7 8 10\n1 2 3\n4 5 6\n7 8 10\n3 0 1 2\n"),
		0, kCantParse},
	{"element_before_the_vertices_longer_than_the_text",
		LAYOUT("element material 90\nproperty uchar red\nelement vertex 3\n" XYZ "element face 1\n" INDICES, BODY), 0,
		kCantParseVertices},
};

// GoogleTest finds this by argument-dependent lookup in the same namespace as PlyCase. Failure
// output then shows the case name rather than the struct's bytes.
void PrintTo(const PlyCase &c, std::ostream *os) {
	*os << c.name;
}

class PlyText : public testing::TestWithParam<PlyCase> {};

// Each case gets its own TempDir, so files of different cases never meet.
TEST_P(PlyText, LoadsItsTrianglesOrFailsWithItsMessage) {
	const PlyCase &c = GetParam();
	TempDir dir;
	const std::string path = dir / "case.ply";
	writeBytes(path, c.text);
	Mesh mesh;
	Loaded r = loadWith<MeshFilePLY>(mesh, path);
	// A triangle count of zero chooses the failure branch. There the message is the error, and no
	// surface may be left behind.
	if (c.triangles == 0) {
		EXPECT_EQ(r.ret, 0);
		EXPECT_EQ(r.errors, withPath(c.message, path));
		EXPECT_EQ(mesh.surfaces.size(), 0);
		return;
	}
	ASSERT_EQ(r.ret, 1) << r.errors;
	// A success with message null must be wholly silent. Otherwise its warning must match exactly,
	// path included.
	EXPECT_EQ(r.errors, c.message ? withPath(c.message, path) : "");
	expectValidMesh(mesh);
	ASSERT_EQ(mesh.surfaces.size(), 1);
	EXPECT_EQ(mesh.surfaces[0].cindices.size(), 3 * c.triangles);
	if (c.read) {
		EXPECT_EQ(describePly(mesh), c.read);
	}
}

// Names come from the name field as they stand, so each must be unique and a valid identifier.
INSTANTIATE_TEST_SUITE_P(MeshFilePLY, PlyText, testing::ValuesIn(kPlyCases),
	[](const testing::TestParamInfo<PlyCase> &i) { return std::string(i.param.name); });

// The file's quads "4 0 1 2 3" and "4 7 6 5 4" give (0,1,2),(0,2,3) and (7,6,5),(7,5,4). The
// tindices equal the cindices, so vertices keep their file order.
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
	// That case adds colour values after x y z, and a flags value after the index list.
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

// A long header names as many properties as fit a line, and counts the rest.
TEST(MeshFilePLY, WarningOfManyUnreadPropertiesIsOneLine) {
	std::string text = "ply\nformat ascii 1.0\nelement vertex 3\n" XYZ;
	std::string values;
	for (int i = 0; i < 100; i++) {
		text += "property float extra" + std::to_string(i) + "\n";
		values += " 0";
	}
	text += "element face 1\n" INDICES "end_header\n";
	// Each vertex line carries its three coordinates and then the 100 zeros for the extra
	// properties.
	for (const char *p : {"1 2 3", "4 5 6", "7 8 10"}) text += p + values + "\n";
	text += "3 0 1 2\n";
	TempDir dir;
	const std::string path = dir / "many.ply";
	writeBytes(path, text);
	Mesh mesh;
	Loaded r = loadWith<MeshFilePLY>(mesh, path);
	ASSERT_EQ(r.ret, 1) << r.errors;
	// The warning stays one line: its head names extra0 and extra1, and it ends with a count and "
	// more".
	EXPECT_EQ(lines(r.errors), 1);
	const std::string start = unreadWarning(path, "vertex extra0 extra1");
	// The final newline of start is left out of the comparison, because the warning goes on after
	// extra1 rather than ending there.
	EXPECT_EQ(r.errors.compare(0, start.size() - 1, start, 0, start.size() - 1), 0) << r.errors;
	EXPECT_NE(r.errors.find(" more\n"), std::string::npos) << r.errors;
	EXPECT_LT(r.errors.size(), 400u);
}

// -- Numbers

// Only a token that is wholly a decimal number is a coordinate: "nan" and "1,5" were read as 0 and
// 1 before. A number beyond float is refused with the values that are not finite.
TEST(MeshFilePLY, CoordinatesAreWhollyFiniteNumbers) {
	// 1e39 lies beyond float's range, so it parses as a number but becomes infinite. It is refused
	// with the surface, target and vertex numbering rather than the parse message.
	const char *const beyond = "MeshFilePLY::load(): surface 0: target 0 vertex 0 is not finite in \"%s\" file\n";
	const struct {
		const char *line;
		const char *message; // null: sound
	} cases[] = {
		{"1 nan 0", kCantParseVertices}, {"1 -nan 0", kCantParseVertices}, {"1 inf 0", kCantParseVertices},
		{"1 1abc 0", kCantParseVertices}, {"1 0x10 0", kCantParseVertices}, {"1 1,5 0", kCantParseVertices},
		{"1 1e 0", kCantParseVertices}, {"1 . 0", kCantParseVertices}, {"1 - 0", kCantParseVertices},
		{"1 1e+ 0", kCantParseVertices}, {"1 1e39 0", beyond}, {"-1e39 1 0", beyond},
		{"+1 .5 1.", nullptr}, {"-0 1e-3 1E+2", nullptr}, {"1e-50 2.5e1 -3", nullptr}, {"0001 2 3", nullptr},
	};
	TempDir dir;
	const std::string path = dir / "numbers.ply";
	for (const auto &c : cases) {
		SCOPED_TRACE(c.line);
		// The tested line is the first vertex. The other two vertices keep the triangle away from
		// it, so only that line decides the outcome.
		writeBytes(path, std::string(PLY_HEADER(3, 1)) + c.line + "\n5 5 5\n5 6 5\n3 0 1 2\n");
		Mesh mesh;
		Loaded r = loadWith<MeshFilePLY>(mesh, path);
		if (c.message) {
			EXPECT_EQ(r.ret, 0);
			EXPECT_EQ(r.errors, withPath(c.message, path));
			continue;
		}
		ASSERT_EQ(r.ret, 1) << r.errors;
		std::istringstream words(c.line);
		std::string word;
		const vec3 &p = mesh.surfaces[0].targets[0].vertices[0];
		// Each coordinate must equal strtof of its word, for example ".5" gives 0.5 and "1E+2"
		// gives 100. The value for "1e-50", below the smallest float, is whatever strtof returns.
		for (int k = 0; k < 3 && words >> word; k++) EXPECT_EQ((&p.x)[k], std::strtof(word.c_str(), nullptr));
	}
}

// -- Polygons

std::string plyOfPolygon(const std::vector<vec3> &points) {
	std::ostringstream out;
	out.precision(9);
	out << "ply\nformat ascii 1.0\nelement vertex " << points.size() << "\n" XYZ "element face 1\n" INDICES "end_header\n";
	for (const vec3 &p : points) out << p.x << " " << p.y << " " << p.z << "\n";
	out << points.size();
	for (size_t k = 0; k < points.size(); k++) out << " " << k;
	out << "\n";
	return out.str();
}

// A polygon that is not convex was fanned into triangles that overlap and turn back (a U of area 7
// gave 11); now its triangles cover it once. One that crosses itself keeps the fan and warns.
TEST(MeshFilePLY, TrianglesCoverEachPolygonOnce) {
	TempDir dir;
	const std::string path = dir / "polygon.ply";
	// Each fixture polygon is loaded both flat and tilted out of its plane.
	for (const PolygonCase &c : polygonCases()) {
		for (bool tilted : {false, true}) {
			SCOPED_TRACE(c.name + (tilted ? " tilted" : ""));
			const std::vector<vec3> points = placed(c.outline, tilted);
			const int n = (int)points.size();
			writeBytes(path, plyOfPolygon(points));
			Mesh mesh;
			Loaded r = loadWith<MeshFilePLY>(mesh, path);
			ASSERT_EQ(r.ret, 1) << r.errors;
			expectValidMesh(mesh);
			const Mesh::Surface &s = mesh.surfaces[0];
			// Any n-gon, simple or self-crossing, must give n-2 triangles.
			ASSERT_EQ(s.cindices.size(), 3 * (n - 2));
			if (c.simple) {
				EXPECT_EQ(r.errors, "");
				EXPECT_NEAR(trianglesArea(s), trueArea(c), 1e-5 * trueArea(c));
				continue;
			}
			EXPECT_EQ(r.errors,
				withPath("MeshFilePLY::load(): 1 self-intersecting polygon in \"%s\" file is fan-triangulated\n", path));
			// For a self-crossing polygon, fan triangle k-2 is (0, k-1, k). A pentagon gives
			// (0,1,2), (0,2,3) and (0,3,4).
			for (int k = 2; k < n; k++) {
				EXPECT_EQ(s.cindices[3 * (k - 2)], 0);
				EXPECT_EQ(s.cindices[3 * (k - 2) + 1], k - 1);
				EXPECT_EQ(s.cindices[3 * (k - 2) + 2], k);
			}
		}
	}
}

// Polygons that take more steps to triangulate than their file may fail the load; one copy fewer
// loads. Each comb on its side takes millions of steps.
TEST(MeshFilePLY, PolygonsBeyondTheirBudgetFailTheLoad) {
	const std::vector<vec3> points = placed(comb(2000, true), false);
	// copies faces of this comb exceed the budget and copies-1 do not. The bound of 4 keeps the
	// file and the run small.
	const int copies = copiesBeyondTheBudget(points);
	ASSERT_LE(copies, 4);
	const std::string one = plyOfPolygon(points);
	// Searching back from before the final newline finds the start of the face line. face then
	// holds that whole line, with its newline.
	const std::string face = one.substr(one.rfind('\n', one.size() - 2) + 1);
	TempDir dir;
	const std::string path = dir / "combs.ply";
	for (int n : {copies - 1, copies}) {
		SCOPED_TRACE(n);
		std::string text = one;
		// 14 is the length of "element face 1". The count becomes n, and the loop appends n-1 more
		// copies of the face.
		text.replace(text.find("element face 1"), 14, "element face " + std::to_string(n));
		for (int i = 1; i < n; i++) text += face;
		writeBytes(path, text);
		Mesh mesh;
		Loaded r = loadWith<MeshFilePLY>(mesh, path);
		// Below the budget the load must succeed silently. At it, the load fails with one message
		// and no surface.
		if (n < copies) {
			EXPECT_EQ(r.ret, 1);
			EXPECT_EQ(r.errors, "");
		} else {
			EXPECT_EQ(r.ret, 0);
			EXPECT_EQ(r.errors, withPath("MeshFilePLY::load(): polygons of \"%s\" file take too many steps to triangulate\n", path));
			EXPECT_EQ(mesh.surfaces.size(), 0);
		}
	}
}

// -- Assimp's reading

// Assimp reads the corpus files' positions and faces as we do, and what else it reads of them
// (normals, texture coordinates, colours) is what our warning names.
TEST(MeshFilePLY, CorpusReadsLikeAssimpAndTheRestIsNamed) {
	for (const CorpusCase &c : kCorpus) {
		SCOPED_TRACE(c.file);
		const std::string path = std::string(Q_TEST_DATA) + "/corpus/ply/" + c.file;
		Assimp::Importer importer;
		// Triangulating in Assimp makes its faces comparable to ours by total area, since their
		// index order may differ.
		const aiScene *scene = importer.ReadFile(path, aiProcess_Triangulate);
		ASSERT_NE(scene, nullptr) << importer.GetErrorString();
		double area = 0.0;
		unsigned others = 0;
		bool normals = false, texcoords = false, colours = false;
		for (unsigned m = 0; m < scene->mNumMeshes; m++) {
			const aiMesh *am = scene->mMeshes[m];
			normals |= am->HasNormals();
			texcoords |= am->HasTextureCoords(0);
			colours |= am->HasVertexColors(0);
			// Areas from every Assimp mesh are summed, because Assimp may split a file into
			// several meshes.
			area += assimpTrianglesArea(*am, others);
		}
		Mesh mesh;
		Loaded r = loadWith<MeshFilePLY>(mesh, path);
		ASSERT_EQ(r.ret, 1) << r.errors;
		EXPECT_NEAR(trianglesArea(mesh.surfaces[0]), area, 1e-5 * area);
		// the names the warning gives, each between blanks
		std::string unread = r.errors;
		std::replace(unread.begin(), unread.end(), '\n', ' ');
		EXPECT_EQ(normals, unread.find(" nx ny nz ") != std::string::npos) << r.errors;
		EXPECT_EQ(texcoords, unread.find(" s t ") != std::string::npos) << r.errors;
		EXPECT_EQ(colours, unread.find(" red green blue ") != std::string::npos) << r.errors;
	}
}

// Every prefix of the file, from empty to whole, either loads silently into a valid mesh or fails
// with a single line and no surface.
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

// A path that does not exist gives the open message, not a parse message.
TEST(MeshFilePLY, MissingFileCannotBeOpened) {
	TempDir dir;
	Mesh mesh;
	Loaded r = loadWith<MeshFilePLY>(mesh, dir / "missing.ply");
	EXPECT_EQ(r.ret, 0);
	EXPECT_EQ(r.errors, withPath("MeshFilePLY::load(): can't open \"%s\" file\n", dir / "missing.ply"));
}

} // namespace
