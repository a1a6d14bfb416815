#include "converter/importers/MeshFileOBJ.h"

#include "ObjTestUtil.h"
#include "PolygonFixtures.h"
#include "mesh/MeshTestUtil.h"
#include "support/ThreadCount.h"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

class ObjTest : public testing::Test {
protected:
	void SetUp() override { ASSERT_FALSE(dir.path().empty()); }
	TempDir dir;
};

// Position k at (k, k * k, 0): no three of them on a line, and describe() shows k.
std::string positions(int n) {
	std::string text;
	for (int k = 1; k <= n; k++) text += "v " + std::to_string(k) + " " + std::to_string(k * k) + " 0\n";
	return text;
}

// -- Faces, indices and surfaces

struct FaceCase {
	std::string name;
	std::string text;
	std::string expected; // describe() of the mesh; empty when the load must fail
};

std::string fanOf(int n) {
	std::string text = positions(n) + "f";
	std::string expected = "case.obj[";
	for (int k = 1; k <= n; k++) text += " " + std::to_string(k);
	for (int k = 2; k < n; k++) expected += (k > 2 ? ",1 " : "1 ") + std::to_string(k) + " " + std::to_string(k + 1);
	return text + "\n|" + expected + "]";
}

// Enough surfaces that their list grows several times while earlier ones hold corners.
FaceCase manySurfaces() {
	FaceCase c = {"many_surfaces_keep_their_triangles", positions(4), ""};
	for (int i = 0; i < 40; i++) {
		c.text += "g s" + std::to_string(i) + "\nf 1 2 3 4\n";
		c.expected += (i ? " s" : "s") + std::to_string(i) + "[1 2 3,1 3 4]";
	}
	return c;
}

std::vector<FaceCase> faceCases() {
	const std::string p4 = positions(4);
	std::string fan = fanOf(2000);
	size_t bar = fan.find('|');
	return {
		manySurfaces(),
		{"quad_is_a_fan", p4 + "f 1 2 3 4\n", "case.obj[1 2 3,1 3 4]"},
		{"faces_below_three_corners_add_nothing", p4 + "f 1 2\nf 1\nf\nf 2 3 4\n", "case.obj[2 3 4]"},
		{"polygon_of_2000_corners_is_whole", fan.substr(0, bar), fan.substr(bar + 1)},
		{"corner_forms", p4 + "vt 0 0\nvn 0 0 1\nf 1/1 2//1 3/1/1\nf 1/1/1 3 4//1\n", "case.obj[1 2 3,1 3 4]"},
		{"negative_counts_back_from_the_last_read", positions(3) + "f -3 -2 -1\nv 4 16 0\nf -4 -2 -1\n",
			"case.obj[1 2 3,1 3 4]"},
		{"zero_and_past_the_end_drop_their_triangle", p4 + "f 0 1 2\nf 1 2 5\nf -5 1 2\nf 1 2 3 5\n", "case.obj[1 2 3]"},
		{"values_beyond_int32_are_no_index", p4 + "f 4294967297 2 3\nf 1 2 -4294967295\nf 2147483648 1 2\nf 2 3 4\n",
			"case.obj[2 3 4]"},
		{"token_over_1023_bytes_is_no_index", p4 + "f 1 2 " + std::string(1022, '0') + "3\nf 2 3 " + std::string(1023, '0') + "4\n",
			"case.obj[1 2 3]"},
		{"index_tokens_read_like_atoi", p4 + "f 0x1 0b10 +3abc\n", "case.obj[1 2 3]"},
		// "/2" after "1//1" is a corner of its own whose empty position reads as 0: its triangle drops
		{"slash_after_a_corner_starts_another", p4 + "vn 0 0 1\nf 1//1/2 2 3\n", "case.obj[1 2 3]"},
		{"junk_corner_drops_only_its_triangles", p4 + "f 1 2 3 # note\n", "case.obj[1 2 3]"},
		{"keyword_then_tab_is_ignored", p4 + "f\t1 2 3\nv\t5 25 0\nf 1 2 -1\n", "case.obj[1 2 4]"},
		{"line_breaks_and_blank_runs", "  v 1 1 0 7\r\nv  2\t4   0\r\r\n\n\tv 3 9 0\rf 1 2 3\r\n", "case.obj[1 2 3]"},
		{"groups_and_materials_name_surfaces", p4 + "g a\nusemtl m\nf 1 2 3\nusemtl n\nf 1 3 4\ng b\nf 2 3 4\n",
			"a-m[1 2 3] a-n[1 3 4] b[2 3 4]"},
		{"material_without_group", p4 + "usemtl m\nf 1 2 3\n", "m[1 2 3]"},
		{"name_is_the_rest_of_the_line", p4 + "g \t two words\nf 1 2 3\n", "two words[1 2 3]"},
		{"surfaces_without_faces_are_left_out", p4 + "f 1 2 3\ng empty\nusemtl x\ng last\nf 1 2\n", "case.obj[1 2 3]"},
		{"surface_of_dropped_triangles_is_left_out", p4 + "g a\nf 1 2 3\ng bad\nf 1 2 9\ng c\nf 2 3 4\n", "a[1 2 3] c[2 3 4]"},
		{"utf8_byte_order_mark_is_skipped", "\xEF\xBB\xBF" + positions(3) + "f 1 2 3\n", "case.obj[1 2 3]"},
		{"empty_file", "", ""},
		{"points_only", p4 + "p 1 2 3\n", ""},
		{"only_dropped_triangles", p4 + "f 1 2 5\nf 0 1 2\n", ""},
		{"binary_junk", std::string("\x7f" "ELF\x02\x01\x01\x00\x00\x00f 1 2 3\n", 18) + p4, ""},
	};
}

void PrintTo(const FaceCase &c, std::ostream *os) {
	*os << c.name;
}

class ObjFaces : public ObjTest, public testing::WithParamInterface<FaceCase> {};

TEST_P(ObjFaces, LoadAsDescribed) {
	const FaceCase &c = GetParam();
	Loaded l = loadObjText(dir, c.text);
	if (c.expected.empty()) {
		EXPECT_EQ(l.result, 0);
		EXPECT_EQ(l.errors, "MeshFileOBJ::load(): no triangles in \"" + (dir / "case.obj") + "\" file\n");
		EXPECT_EQ(l.mesh.surfaces.size(), 0);
		return;
	}
	ASSERT_EQ(l.result, 1) << l.errors;
	EXPECT_EQ(l.errors, "");
	EXPECT_TRUE(validMesh(l.mesh));
	EXPECT_EQ(describe(l.mesh), c.expected);
}

INSTANTIATE_TEST_SUITE_P(MeshFileOBJ, ObjFaces, testing::ValuesIn(faceCases()),
	[](const testing::TestParamInfo<FaceCase> &i) { return i.param.name; });

// MeshFile::load clears the mesh before a load, which keeps the old records' storage.
TEST_F(ObjTest, LoadIntoAClearedMeshGivesWhatAFreshMeshGets) {
	Loaded l = loadObj(std::string(Q_TEST_DATA) + "/corpus/obj/spider.obj");
	ASSERT_EQ(l.result, 1) << l.errors;
	l.mesh.clear();
	std::string text = positions(4) + "g a\nf 1 2 3 4\ng b\nf 4 3 2\n";
	writeBytes(dir / "case.obj", text);
	ASSERT_EQ(MeshFileOBJ().load(l.mesh, (dir / "case.obj").c_str()), 1);
	Loaded fresh = loadObjText(dir, text);
	ASSERT_EQ(fresh.result, 1) << fresh.errors;
	ASSERT_EQ(l.mesh.surfaces.size(), 2);
	for (int i = 0; i < 2; i++) EXPECT_TRUE(sameSurface(l.mesh.surfaces[i], fresh.mesh.surfaces[i])) << i;
	EXPECT_EQ(describe(l.mesh), "a[1 2 3,1 3 4] b[4 3 2]");
}

// -- Normals and texture coordinates

// The corner of surface 0 at the position with that x.
CornerValues cornerAt(const Mesh &mesh, float x) {
	const Mesh::Surface &s = mesh.surfaces[0];
	for (int k = 0; k < s.cindices.size(); k++) {
		if (cornerPosition(s, k).x == x) return cornerValues(s, k);
	}
	ADD_FAILURE() << "no corner at x " << x;
	return CornerValues();
}

TEST_F(ObjTest, WithoutNormalsEachPositionSumsTheUnitNormalsAroundIt) {
	// two triangles meeting at a right angle along the edge from position 1 to position 2
	Loaded l = loadObjText(dir, "v 1 0 0\nv 2 0 0\nv 3 1 0\nv 4 0 1\nf 1 2 3\nf 1 4 2\n");
	ASSERT_EQ(l.result, 1) << l.errors;
	EXPECT_TRUE(validMesh(l.mesh));
	const float h = 1.0f / std::sqrt(2.0f);
	const struct {
		float x;
		vec3 normal;
	} expected[] = {{1, vec3(0, h, h)}, {2, vec3(0, h, h)}, {3, vec3(0, 0, 1)}, {4, vec3(0, 1, 0)}};
	for (const auto &e : expected) {
		SCOPED_TRACE(e.x);
		CornerValues v = cornerAt(l.mesh, e.x);
		ASSERT_EQ(v.normals.size(), 1u);
		EXPECT_NEAR(v.normals[0].x, e.normal.x, 1e-6f);
		EXPECT_NEAR(v.normals[0].y, e.normal.y, 1e-6f);
		EXPECT_NEAR(v.normals[0].z, e.normal.z, 1e-6f);
	}
	EXPECT_EQ(l.mesh.surfaces[0].texcoords_0.size(), 0);
}

TEST_F(ObjTest, TrianglesWithoutGivenAttributesTakeTheDefaults) {
	Loaded l = loadObjText(dir, positions(6) +
		"vn 1 0 0\nvt 0.25 0.75\n"
		"f 1/1/1 2/1/1 3/1/1\n" // both given
		"f 4//1 5 6//1\n"       // one corner without normal or texture coordinate
		"f 1/1 5/2 6/1\n");     // a texture index past the list
	ASSERT_EQ(l.result, 1) << l.errors;
	EXPECT_TRUE(validMesh(l.mesh));
	const Mesh::Surface &s = l.mesh.surfaces[0];
	const vec3 normals[3] = {vec3(1, 0, 0), vec3(0, 0, 1), vec3(0, 0, 1)};
	const vec2 texcoords[3] = {vec2(0.25f, 0.25f), vec2(0, 0), vec2(0, 0)};
	for (int k = 0; k < s.cindices.size(); k++) {
		SCOPED_TRACE(k);
		CornerValues v = cornerValues(s, k);
		ASSERT_EQ(v.normals.size(), 1u);
		EXPECT_TRUE(sameBits(v.normals[0], normals[k / 3]));
		EXPECT_TRUE(sameBits(v.texcoord_0, texcoords[k / 3]));
	}
}

// -- Polygons

std::string objOfPolygon(const std::vector<vec3> &points) {
	std::ostringstream out;
	out.precision(9);
	for (const vec3 &p : points) out << "v " << p.x << " " << p.y << " " << p.z << "\n";
	out << "f";
	for (size_t k = 1; k <= points.size(); k++) out << " " << k;
	out << "\n";
	return out.str();
}

// A polygon that is not convex was fanned into triangles that overlap and turn back (a U of area 7
// gave 11); now its triangles cover it once. One that crosses itself keeps the fan and warns.
TEST_F(ObjTest, TrianglesCoverEachPolygonOnce) {
	for (const PolygonCase &c : polygonCases()) {
		for (bool tilted : {false, true}) {
			SCOPED_TRACE(c.name + (tilted ? " tilted" : ""));
			const std::vector<vec3> points = placed(c.outline, tilted);
			const int n = (int)points.size();
			Loaded l = loadObjText(dir, objOfPolygon(points));
			ASSERT_EQ(l.result, 1) << l.errors;
			EXPECT_TRUE(validMesh(l.mesh));
			const Mesh::Surface &s = l.mesh.surfaces[0];
			ASSERT_EQ(s.cindices.size(), 3 * (n - 2));
			if (c.simple) {
				EXPECT_EQ(l.errors, "");
				EXPECT_NEAR(trianglesArea(s), trueArea(c), 1e-5 * trueArea(c));
				continue;
			}
			EXPECT_EQ(l.errors, "MeshFileOBJ::load(): 1 self-intersecting polygon in \"" + (dir / "case.obj") +
				"\" file is fan-triangulated\n");
			for (int k = 0; k < s.cindices.size(); k++) {
				const int corner = k % 3 == 0 ? 0 : k / 3 + k % 3;
				EXPECT_TRUE(sameBits(cornerPosition(s, k), points[corner])) << k;
			}
		}
	}
}

// The polygons of a file that cross themselves, in any surface, are told of in one warning.
TEST_F(ObjTest, SelfIntersectingPolygonsOfAFileGiveOneWarning) {
	std::string text = "v 0 0 0\nv 2 2 0\nv 2 0 0\nv 0 2 0\nv 1 3 0\n";
	// two bowties and a pentagon whose second edge crosses its fourth, beside a square
	text += "f 1 2 3 4\nf 1 3 2 4\nf 1 2 3 5 4\ng other\nf 4 3 2 1\n";
	Loaded l = loadObjText(dir, text);
	ASSERT_EQ(l.result, 1) << l.errors;
	EXPECT_EQ(l.errors, "MeshFileOBJ::load(): 3 self-intersecting polygons in \"" + (dir / "case.obj") +
		"\" file are fan-triangulated\n");
}

// A polygon is clipped from the corners its fan was made of: each corner keeps its own texture
// coordinate and normal. A polygon one of whose corners has none gives the default to every
// triangle, which the fan gave only to the triangles with that corner.
TEST_F(ObjTest, ClippedPolygonsKeepTheAttributesOfTheirCorners) {
	const std::vector<dvec2> u = polygonCases()[3].outline;
	ASSERT_EQ(polygonCases()[3].name, "u_octagon");
	std::string records;
	for (size_t k = 0; k < u.size(); k++) {
		const std::string x = std::to_string(u[k].x), y = std::to_string(u[k].y);
		records += "v " + x + " " + y + " 0\nvt " + std::to_string(u[k].x / 4) + " " + std::to_string(u[k].y / 4) + "\nvn " + x + " " + y + " 1\n";
	}
	const struct {
		const char *name;
		const char *face;
		bool normals, texcoords; // given to every triangle
	} cases[] = {
		{"both", "f 1/1/1 2/2/2 3/3/3 4/4/4 5/5/5 6/6/6 7/7/7 8/8/8\n", true, true},
		{"texture_coordinates", "f 1/1 2/2 3/3 4/4 5/5 6/6 7/7 8/8\n", false, true},
		{"one_corner_without_a_normal", "f 1/1/1 2/2/2 3/3/3 4/4/4 5/5/5 6/6 7/7/7 8/8/8\n", false, true},
		{"one_corner_without_a_texture_coordinate", "f 1/1/1 2/2/2 3/3/3 4//4 5/5/5 6/6/6 7/7/7 8/8/8\n", true, false},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		Loaded l = loadObjText(dir, records + c.face);
		ASSERT_EQ(l.result, 1) << l.errors;
		EXPECT_EQ(l.errors, "");
		EXPECT_TRUE(validMesh(l.mesh));
		const Mesh::Surface &s = l.mesh.surfaces[0];
		ASSERT_EQ(s.cindices.size(), 18);
		EXPECT_NEAR(trianglesArea(s), 7.0, 1e-6);
		for (int k = 0; k < s.cindices.size(); k++) {
			SCOPED_TRACE(k);
			const CornerValues v = cornerValues(s, k);
			const vec3 p = v.vertices[0];
			ASSERT_EQ(v.normals.size(), 1u);
			const vec3 normal = c.normals ? vec3(p.x, p.y, 1.0f) : vec3(0.0f, 0.0f, 1.0f);
			EXPECT_TRUE(sameBits(v.normals[0], normal));
			const vec2 texcoord = c.texcoords ? vec2(std::stof(std::to_string(p.x / 4)), 1.0f - std::stof(std::to_string(p.y / 4)))
											  : vec2(0.0f, 0.0f);
			EXPECT_TRUE(sameBits(v.texcoord_0, texcoord));
		}
	}
}

// Polygons that take more steps to triangulate than their file may fail the load, whichever thread
// takes which of them; one copy fewer loads. Each comb on its side takes millions of steps.
TEST_F(ObjTest, PolygonsBeyondTheirBudgetFailTheLoad) {
	const std::vector<vec3> points = placed(comb(2000, true), false);
	const int copies = copiesBeyondTheBudget(points);
	ASSERT_LE(copies, 4);
	const std::string polygon = objOfPolygon(points);
	const std::string face = polygon.substr(polygon.find("\nf ") + 1);
	std::string text = polygon;
	for (int i = 1; i < copies - 1; i++) text += face;
	{
		Loaded l = loadObjText(dir, text);
		ASSERT_EQ(l.result, 1) << l.errors;
		EXPECT_EQ(l.errors, "");
	}
	text += face;
	for (int threads : {1, 8}) {
		SCOPED_TRACE(threads);
		ThreadCount count(threads);
		Loaded l = loadObjText(dir, text);
		EXPECT_EQ(l.result, 0);
		EXPECT_EQ(l.errors, "MeshFileOBJ::load(): polygons of \"" + (dir / "case.obj") +
			"\" file take too many steps to triangulate\n");
		EXPECT_EQ(l.mesh.surfaces.size(), 0);
	}
}

// Each token of a "v" line is read by String::atof as far as it is a number.
TEST_F(ObjTest, NumbersReadLikeStringAtof) {
	const char *tokens[] = {"1", "-0", "+2.", ".5", "-.5e1", "3.1+e2", "1e+2", "1E-2", "1e", "2.e01", "1,5", "0x10", "nan",
		"--1", "1e-50", "123456789012345678901234567890", "0.1000000000000000055511151231257827", "7.038531e-26",
		"340282346638528859811704183484516925440", "1.17549435e-38"};
	for (const char *token : tokens) {
		SCOPED_TRACE(token);
		Loaded l = loadObjText(dir, std::string("v ") + token + " 0 0\nv 0 1 0\nv 0 0 1\nf 1 2 3\n");
		ASSERT_EQ(l.result, 1) << l.errors;
		const Mesh::Surface &s = l.mesh.surfaces[0];
		EXPECT_TRUE(sameBits(cornerPosition(s, 0).x, String::atof(token)));
	}
	// a number's token ends at the blank, even where the number looks unfinished
	Loaded l = loadObjText(dir, "v 1e -5 0\nv 0 1 0\nv 0 0 1\nf 1 2 3\n");
	ASSERT_EQ(l.result, 1) << l.errors;
	vec3 p = cornerPosition(l.mesh.surfaces[0], 0);
	EXPECT_EQ(p.x, 1.0f);
	EXPECT_EQ(p.y, -5.0f);
}

// -- Text encodings

std::string toUtf16(const std::string &utf8, int big_endian) {
	std::string out = big_endian ? "\xFE\xFF" : "\xFF\xFE";
	auto put = [&](unsigned u) {
		char hi = (char)(u >> 8), lo = (char)(u & 0xFF);
		out += big_endian ? hi : lo;
		out += big_endian ? lo : hi;
	};
	for (size_t i = 0; i < utf8.size();) {
		unsigned char b = (unsigned char)utf8[i];
		int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
		unsigned code = n == 1 ? b : b & (0x3F >> (n - 1));
		for (int j = 1; j < n; j++) code = code << 6 | ((unsigned char)utf8[i + j] & 0x3F);
		i += (size_t)n;
		if (code >= 0x10000) {
			put(0xD800 + ((code - 0x10000) >> 10));
			put(0xDC00 + ((code - 0x10000) & 0x3FF));
		} else {
			put(code);
		}
	}
	return out;
}

TEST_F(ObjTest, Utf16ReadsLikeItsUtf8Form) {
	// U+1F600 needs a surrogate pair
	const std::string utf8 = positions(4) + "g gr\xF0\x9F\x98\x80up \xC3\xA9\xE2\x82\xAC\nf 1 2 3 4\n";
	const std::string expected = "gr\xF0\x9F\x98\x80up \xC3\xA9\xE2\x82\xAC[1 2 3,1 3 4]";
	Loaded reference = loadObjText(dir, utf8);
	ASSERT_EQ(reference.result, 1) << reference.errors;
	EXPECT_EQ(describe(reference.mesh), expected);
	const struct {
		const char *name;
		std::string bytes;
	} cases[] = {
		{"little_endian", toUtf16(utf8, 0)},
		{"big_endian", toUtf16(utf8, 1)},
		{"odd_last_byte", toUtf16(utf8, 0) + "\x41"},
		{"stops_at_a_zero_unit", toUtf16(utf8, 1) + std::string("\0\0", 2) + toUtf16("f 1 3 4\n", 1).substr(2)},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		Loaded l = loadObjText(dir, c.bytes);
		ASSERT_EQ(l.result, 1) << l.errors;
		EXPECT_EQ(l.errors, "");
		EXPECT_EQ(describe(l.mesh), expected);
	}
}

TEST_F(ObjTest, LoneSurrogateBecomesAReplacementCharacter) {
	std::string bytes = toUtf16(positions(3) + "g a", 0);
	bytes += std::string("\x00\xD8", 2) + toUtf16("b\nf 1 2 3\n", 0).substr(2);
	Loaded l = loadObjText(dir, bytes);
	ASSERT_EQ(l.result, 1) << l.errors;
	EXPECT_EQ(describe(l.mesh), "a\xEF\xBF\xBD" "b[1 2 3]");
}

// -- Files

TEST_F(ObjTest, MissingFileIsReportedAndLeavesTheMeshAlone) {
	Loaded l = loadObj(dir / "missing.obj");
	EXPECT_EQ(l.result, 0);
	EXPECT_EQ(l.errors, "MeshFileOBJ::load(): can't open \"" + (dir / "missing.obj") + "\" file\n");
	EXPECT_EQ(l.mesh.surfaces.size(), 0);
}

// A file that gives fewer bytes than its size claims (a sysfs attribute behind an .obj link) is a
// failed read: what came may be only a prefix of the file.
TEST_F(ObjTest, ShortReadFails) {
	const std::string target = shortReadingFile();
	if (target.empty()) GTEST_SKIP() << "no file here reads shorter than its size";
	ASSERT_EQ(symlink(target.c_str(), (dir / "short.obj").c_str()), 0);
	Loaded l = loadObj(dir / "short.obj");
	EXPECT_EQ(l.result, 0);
	EXPECT_EQ(l.errors, "MeshFileOBJ::load(): can't read \"" + (dir / "short.obj") + "\" file\n");
	EXPECT_EQ(l.mesh.surfaces.size(), 0);
}

const std::string kCorpus = std::string(Q_TEST_DATA) + "/corpus/";

struct CorpusCase {
	const char *file;
	int triangles;      // counted by hand, beside the independent reader's count
	const char *surfaces; // names in order, blank-separated
	bool crossing = false; // a face crosses itself: one warning
};

const CorpusCase kCorpusCases[] = {
	{"obj/box.obj", 12, "Default"},
	// one face goes round the square 234 times
	{"obj/box_longline.obj", 934 + 2 * 5, "Defauli", true},
	// a "usemtl" after a face starts a surface, even for the material in use
	{"obj/cube_usemtl.obj", 12,
		"cube-mtl3 cube-mtl3 cube-mtl cube-mtl cube-mtl cube-mtl2 cube-mtl2 cube-mtl2 cube-mtl2 cube-mtl cube-mtl cube-mtl"},
	{"obj/number_formats.obj", 1, "number_formats.obj"},
	{"obj/spider.obj", 1368, nullptr},
	{"obj/testmixed.obj", 12, "Default"},
	{"obj/multiple_spaces.obj", 1, "multiple_spaces.obj"},
	{"obj/box_without_lineending.obj", 12, "Default"},
	{"obj/concave_polygon.obj", 64, "default-test"},
};

TEST(ObjCorpus, FilesOfOtherToolsLoadWithTheirTrianglesAndBounds) {
	for (const CorpusCase &c : kCorpusCases) {
		SCOPED_TRACE(c.file);
		std::string path = kCorpus + c.file;
		ObjExpectation e = expectObj(readBytes(path));
		EXPECT_EQ(e.triangles, c.triangles);
		Loaded l = loadObj(path);
		ASSERT_EQ(l.result, 1) << l.errors;
		EXPECT_EQ(l.errors, c.crossing ? "MeshFileOBJ::load(): 1 self-intersecting polygon in \"" + path +
				"\" file is fan-triangulated\n"
									   : "");
		EXPECT_TRUE(validMesh(l.mesh));
		EXPECT_TRUE(meetsExpectation(l.mesh, e));
		if (c.surfaces) {
			std::string names;
			for (const Mesh::Surface &s : l.mesh.surfaces) names += (names.empty() ? "" : " ") + std::string(s.name.get());
			EXPECT_EQ(names, c.surfaces);
		}
	}
}

// LightWave's export of a ring: one polygon of 66 corners whose outline goes round the outside,
// along a cut to the inside, round it the other way and back along the cut. Its fan covered
// 3.22 where the ring's area, and Assimp's reading, are 0.2455.
TEST(ObjCorpus, ConcavePolygonCoversItsAreaAsAssimpReadsIt) {
	const std::string path = kCorpus + "obj/concave_polygon.obj";
	std::vector<dvec2> outline; // (y, z): the polygon lies at x = -1.146
	{
		std::vector<dvec2> positions;
		std::istringstream lines(readBytes(path));
		std::string line;
		while (std::getline(lines, line)) {
			std::istringstream words(line.substr(std::min<size_t>(2, line.size())));
			if (line.compare(0, 2, "v ") == 0) {
				double x, y, z;
				words >> x >> y >> z;
				positions.push_back(dvec2(y, z));
			} else if (line.compare(0, 2, "f ") == 0) {
				std::string word;
				while (words >> word) outline.push_back(positions[std::stoul(word) - 1]);
			}
		}
	}
	ASSERT_EQ(outline.size(), 66u);
	const double area = std::fabs(twiceArea(outline)) / 2.0;
	EXPECT_NEAR(area, 0.2455, 0.0001);

	Assimp::Importer importer;
	const aiScene *scene = importer.ReadFile(path, aiProcess_Triangulate);
	ASSERT_NE(scene, nullptr) << importer.GetErrorString();
	double assimp_area = 0.0;
	for (unsigned m = 0; m < scene->mNumMeshes; m++) {
		const aiMesh *am = scene->mMeshes[m];
		for (unsigned f = 0; f < am->mNumFaces; f++) {
			const aiFace &face = am->mFaces[f];
			ASSERT_EQ(face.mNumIndices, 3u);
			const aiVector3D &a = am->mVertices[face.mIndices[0]], &b = am->mVertices[face.mIndices[1]],
							 &c = am->mVertices[face.mIndices[2]];
			assimp_area += length(cross(dvec3(b.x - a.x, b.y - a.y, b.z - a.z), dvec3(c.x - a.x, c.y - a.y, c.z - a.z))) / 2.0;
		}
	}
	EXPECT_NEAR(assimp_area, area, 1e-5);

	Loaded l = loadObj(path);
	ASSERT_EQ(l.result, 1) << l.errors;
	EXPECT_EQ(l.errors, "");
	ASSERT_EQ(l.mesh.surfaces.size(), 1);
	EXPECT_EQ(l.mesh.surfaces[0].cindices.size(), 3 * 64);
	EXPECT_NEAR(trianglesArea(l.mesh.surfaces[0]), area, 1e-5);
}

TEST(ObjCorpus, BoxSpansTheUnitCubeAroundTheOrigin) {
	Loaded l = loadObj(kCorpus + "obj/box.obj");
	ASSERT_EQ(l.result, 1) << l.errors;
	ObjExpectation e;
	for (int j = 0; j < 3; j++) {
		e.min[j] = -0.5f;
		e.max[j] = 0.5f;
	}
	e.triangles = 12;
	EXPECT_TRUE(meetsExpectation(l.mesh, e));
	EXPECT_EQ(l.mesh.surfaces[0].targets[0].vertices.size(), 8);
}

// malformed.obj and malformed2.obj are sound meshes for this reader: the first has faces with
// indices 0 and 12 of 8 positions, which drop only the triangles that use them (9 of 12 remain);
// the second names a material that no library defines and has a bare "f" line, neither of which
// the reader looks at.
TEST(ObjCorpus, InvalidFilesAreRejectedWithAMessageOrLoadTheirSoundTriangles) {
	const struct {
		const char *file;
		int triangles; // 0: rejected
	} expected[] = {{"empty.obj", 0}, {"malformed.obj", 9}, {"malformed2.obj", 10}};
	int seen = 0;
	for (const auto &entry : std::filesystem::directory_iterator(kCorpus + "invalid")) {
		if (entry.path().extension() != ".obj") continue;
		std::string path = entry.path().string();
		SCOPED_TRACE(path);
		const auto *e = std::find_if(std::begin(expected), std::end(expected),
			[&](const auto &x) { return entry.path().filename() == x.file; });
		ASSERT_NE(e, std::end(expected)) << "a new file: say what it should give";
		seen++;
		EXPECT_EQ(expectObj(readBytes(path)).triangles, e->triangles);
		Loaded l = loadObj(path);
		if (e->triangles == 0) {
			EXPECT_EQ(l.result, 0);
			EXPECT_EQ(l.errors, "MeshFileOBJ::load(): no triangles in \"" + path + "\" file\n");
		} else {
			ASSERT_EQ(l.result, 1) << l.errors;
			EXPECT_TRUE(validMesh(l.mesh));
			EXPECT_TRUE(meetsExpectation(l.mesh, expectObj(readBytes(path))));
		}
	}
	EXPECT_EQ(seen, 3);
}

TEST_F(ObjTest, FilesCutAtEveryByteLoadWhatTheyHoldOrFailWithAMessage) {
	for (const char *file : {"obj/box.obj", "obj/cube_usemtl.obj"}) {
		std::string bytes = readBytes(kCorpus + file);
		for (size_t n = 0; n <= bytes.size(); n++) {
			SCOPED_TRACE(std::string(file) + " cut at " + std::to_string(n));
			std::string cut = bytes.substr(0, n);
			ObjExpectation e = expectObj(cut);
			Loaded l = loadObjText(dir, cut);
			if (e.triangles == 0) {
				ASSERT_EQ(l.result, 0);
				ASSERT_NE(l.errors.find("no triangles"), std::string::npos) << l.errors;
				continue;
			}
			ASSERT_EQ(l.result, 1) << l.errors;
			ASSERT_EQ(l.errors, "");
			ASSERT_TRUE(validMesh(l.mesh));
			ASSERT_TRUE(meetsExpectation(l.mesh, e));
		}
	}
}

// Large files are parsed in stretches on several threads; the stretches must read what one pass
// reads. The text crosses its cuts with every kind of line: relative and forward indices, names
// that rename or start surfaces, blank runs, CRLF and lone-CR ends, comments and polygons.
// Without normals the "vn" lines become comments, and the positions get smooth normals.
std::string mixedText(int lines, bool normals = true) {
	std::string text;
	unsigned state = 7;
	auto next = [&state]() {
		state = state * 1103515245u + 12345u;
		return (state >> 8) % 1000;
	};
	int vertices = 0;
	for (int i = 0; i < lines; i++) {
		unsigned r = next();
		const char *end = r % 13 == 0 ? "\r\n" : r % 17 == 0 ? "\r" : "\n";
		if (r < 350) {
			text += "v " + std::to_string(next() * 0.01) + " " + std::to_string(r) + " -" + std::to_string(next()) + end;
			vertices++;
		} else if (r < 420) {
			text += (normals ? "vn 0 " : "# 0 ") + std::to_string(next() * 0.001) + " 1" + end;
		} else if (r < 480) {
			text += "vt 0." + std::to_string(next()) + " " + std::to_string(next() % 2) + end;
		} else if (r < 900 && vertices > 3) {
			text += "f";
			int corners = 3 + (int)(next() % 3);
			for (int c = 0; c < corners; c++) {
				int k = next() % 5 == 0 ? -(int)(1 + next() % 4) : 1 + (int)(next() % (vertices + 2));
				text += " " + std::to_string(k);
				if (next() % 3 == 0) text += "/" + std::to_string(1 + next() % 50) + "/-1";
				else if (next() % 4 == 0) text += "//" + std::to_string(1 + next() % 40);
			}
			text += end;
		} else if (r < 930) {
			text += "g part" + std::to_string(next() % 5) + end;
		} else if (r < 950) {
			text += "usemtl m" + std::to_string(next() % 3) + end;
		} else if (r < 970) {
			text += "\n\n  \t";
		} else {
			text += "# comment " + std::to_string(r) + end;
		}
	}
	return text;
}

TEST_F(ObjTest, StretchesParsedOnSeveralThreadsReadLikeOnePass) {
	// smooth normals are shared out between threads from 2 x 16384 positions on
	for (bool normals : {true, false}) {
		SCOPED_TRACE(normals ? "normals read" : "smooth normals made");
		const std::string text = mixedText(normals ? 60000 : 100000, normals);
		ASSERT_GT(text.size(), 8u * 64 * 1024); // several stretches on 8 threads
		Loaded one, many;
		{
			ThreadCount threads(1);
			one = loadObjText(dir, text);
		}
		for (int count : {3, 8}) {
			SCOPED_TRACE(count);
			ThreadCount threads(count);
			many = loadObjText(dir, text);
			ASSERT_EQ(one.result, 1) << one.errors;
			ASSERT_EQ(many.result, 1) << many.errors;
			ASSERT_GT(one.mesh.surfaces.size(), 5);
			ASSERT_EQ(one.mesh.surfaces.size(), many.mesh.surfaces.size());
			for (int i = 0; i < one.mesh.surfaces.size(); i++) {
				EXPECT_EQ(std::string(one.mesh.surfaces[i].name.get()), many.mesh.surfaces[i].name.get());
				EXPECT_TRUE(sameSurface(one.mesh.surfaces[i], many.mesh.surfaces[i]));
			}
		}
	}
}

// Stretches are read in blocks of 64 KiB: lines longer than a block cross several, and the first
// NUL ends the text wherever it falls, also inside a long line or a stretch's first line.
TEST_F(ObjTest, LongLinesAndANulAnywhereReadLikeOnePass) {
	std::string text = mixedText(30000);
	std::string fan = "f";
	for (int k = 0; k < 20000; k++) fan += " " + std::to_string(1 + k % 3) + " -" + std::to_string(1 + k % 2);
	text.insert(text.find('\n', text.size() / 3) + 1, "# " + std::string(150000, 'c') + "\n" + fan + "\n");
	ASSERT_GT(text.size(), 4u * 150000);
	for (double at : {1.0, 0.05, 0.34, 0.36, 0.6, 0.99}) {
		std::string cut = text;
		if (at < 1.0) cut[(size_t)(at * (double)text.size())] = '\0';
		SCOPED_TRACE("NUL at " + std::to_string(at));
		const ObjExpectation e = expectObj(cut);
		ASSERT_GT(e.triangles, 0);
		Loaded one;
		{
			ThreadCount threads(1);
			one = loadObjText(dir, cut);
		}
		ASSERT_EQ(one.result, 1) << one.errors;
		EXPECT_TRUE(meetsExpectation(one.mesh, e));
		ThreadCount threads(8);
		Loaded many = loadObjText(dir, cut);
		ASSERT_EQ(many.result, 1) << many.errors;
		ASSERT_EQ(one.mesh.surfaces.size(), many.mesh.surfaces.size());
		for (int i = 0; i < one.mesh.surfaces.size(); i++) {
			EXPECT_EQ(std::string(one.mesh.surfaces[i].name.get()), many.mesh.surfaces[i].name.get());
			EXPECT_TRUE(sameSurface(one.mesh.surfaces[i], many.mesh.surfaces[i]));
		}
	}
}

// A file of 4 x 80,000 bytes is read in four stretches cut at its quarters. Each record lies in
// exactly one stretch however a cut meets it: a line that starts at a cut, a stretch with no line
// end of its own whose line ends right at the next cut, and a "\r\n" split by a cut.
TEST_F(ObjTest, RecordsMetByStretchCutsAreReadOnce) {
	const size_t quarter = 80000;
	// faces up to end, then a comment that ends the text at end with line_end
	auto fill_to = [](std::string &text, size_t end, const char *line_end) {
		while (text.size() + 32 < end) text += "f 1 2 3\nf 3 -2 -1\n";
		text += "#";
		text.append(end - text.size() - strlen(line_end), 'c');
		text += line_end;
	};
	std::string text = "v 0 0 0\nv 1 0 0\nv 0 1 2\n";
	fill_to(text, quarter, "\n");
	text += "#";
	text.append(2 * quarter - text.size(), 'c');
	text += "\nf 2 3 1\n";
	fill_to(text, 3 * quarter, "\r");
	text += "\nf 1 3 2\n";
	fill_to(text, 4 * quarter, "\n");
	ASSERT_EQ(text[quarter - 1], '\n');
	ASSERT_EQ(text.find('\n', quarter), 2 * quarter);
	ASSERT_EQ(text.substr(3 * quarter - 1, 2), "\r\n");
	ASSERT_EQ(text.size(), 4 * quarter);
	const ObjExpectation e = expectObj(text);
	for (int threads : {1, 4}) {
		SCOPED_TRACE(threads);
		ThreadCount count(threads);
		Loaded loaded = loadObjText(dir, text);
		ASSERT_EQ(loaded.result, 1) << loaded.errors;
		EXPECT_TRUE(meetsExpectation(loaded.mesh, e));
	}
}

} // namespace
