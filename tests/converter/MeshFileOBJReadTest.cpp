#include "converter/importers/MeshFileOBJ.h"

#include "AssimpArea.h"
#include "ObjTestUtil.h"
#include "PolygonFixtures.h"
#include "mesh/MeshTestUtil.h"
#include "support/ThreadCount.h"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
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
	std::string expected;   // describe() of the mesh, when the load succeeds
	std::string error = ""; // else the message, with FILE for the quoted path
};

// The reader's message for error with the path in place of FILE.
std::string message(const std::string &error, const std::string &path) {
	std::string text = error;
	text.replace(text.find("FILE"), 4, "\"" + path + "\"");
	return "MeshFileOBJ::load(): " + text + "\n";
}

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
		{"empty_texture_or_normal_index_is_none", p4 + "vt 0 0\nvn 0 0 1\nf 1/ 2// 3/1/\n", "case.obj[1 2 3]"},
		{"negative_counts_back_from_the_last_read", positions(3) + "f -3 -2 -1\nv 4 16 0\nf -4 -2 -1\n",
			"case.obj[1 2 3,1 3 4]"},
		{"token_of_1023_bytes_is_an_index", p4 + "f 1 2 " + std::string(1022, '0') + "3\n", "case.obj[1 2 3]"},
		{"index_tokens_read_like_atoi", p4 + "f 0x1 0b10 +3abc\n", "case.obj[1 2 3]"},
		{"keyword_then_tab", p4 + "f\t1 2 3\nv\t5 25 0\nf 1 2 -1\n", "case.obj[1 2 3,1 2 5]"},
		// with the attributes given, a texture or normal line not read would leave its index naming nothing
		{"every_keyword_ends_at_a_blank", p4 + "vt\t0 0\nvn\t0 0 1\ng\ta\nusemtl\tm\nf\t1/1/1 2/1/1 3/1/1\n", "a-m[1 2 3]"},
		{"line_breaks_and_blank_runs", "  v 1 1 0 7\r\nv  2\t4   0\r\r\n\n\tv 3 9 0\rf 1 2 3\r\n", "case.obj[1 2 3]"},
		// A line that ends in a backslash goes on with the next, after any line end.
		{"position_goes_on", "v \\\n1 1 0\nv 2 4 \\\r\n0\nv 3\\\r9 0\nf 1 2 3\n", "case.obj[1 2 3]"},
		{"face_goes_on", p4 + "f 1 2 \\\n3 4\nf 4\\\r\n3\\\r2\n", "case.obj[1 2 3,1 3 4,4 3 2]"},
		{"comment_goes_on_over_a_face", p4 + "# note \\\nf 1 2 4\nf 1 2 3\n", "case.obj[1 2 3]"},
		{"name_goes_on", p4 + "g a\\\nb\nf 1 2 3\n", "a b[1 2 3]"},
		{"backslash_at_the_end_of_the_text", p4 + "f 1 2 3 \\", "case.obj[1 2 3]"},
		{"backslash_within_a_line_is_no_blank", p4 + "v 5 \\ 25 0\nf 1 2 3\n", "", "bad number in FILE file at line 5"},
		{"groups_and_materials_name_surfaces", p4 + "g a\nusemtl m\nf 1 2 3\nusemtl n\nf 1 3 4\ng b\nf 2 3 4\n",
			"a-m[1 2 3] a-n[1 3 4] b[2 3 4]"},
		{"material_without_group", p4 + "usemtl m\nf 1 2 3\n", "m[1 2 3]"},
		{"name_is_the_rest_of_the_line", p4 + "g \t two words\nf 1 2 3\n", "two words[1 2 3]"},
		{"surfaces_without_faces_are_left_out", p4 + "f 1 2 3\ng empty\nusemtl x\ng last\nf 1 2\n", "case.obj[1 2 3]"},
		{"utf8_byte_order_mark_is_skipped", "\xEF\xBB\xBF" + positions(3) + "f 1 2 3\n", "case.obj[1 2 3]"},
		{"empty_file", "", "", "no triangles in FILE file"},
		{"points_only", p4 + "p 1 2 3\n", "", "no triangles in FILE file"},
		// a face that names nothing among good ones fails the file, at its line
		{"bad_face_among_good_ones", p4 + "g a\nf 1 2 3\ng bad\nf 1 2 9\ng c\nf 2 3 4\n", "", "bad face index in FILE file at line 8"},
		{"only_bad_faces", p4 + "f 1 2 5\nf 0 1 2\n", "", "bad face index in FILE file at line 5"},
		{"binary_junk", std::string("\x7f" "ELF\x02\x01\x01\x00\x00\x00f 1 2 3\n", 18) + p4, "", "NUL byte in FILE file at line 1"},
	};
}

void PrintTo(const FaceCase &c, std::ostream *os) {
	*os << c.name;
}

class ObjFaces : public ObjTest, public testing::WithParamInterface<FaceCase> {};

TEST_P(ObjFaces, LoadAsDescribed) {
	const FaceCase &c = GetParam();
	Loaded l = loadObjText(dir, c.text);
	if (!c.error.empty()) {
		EXPECT_EQ(l.result, 0);
		EXPECT_EQ(l.errors, message(c.error, dir / "case.obj"));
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

// A face corner whose position, texture or normal index names nothing fails the file at its line
// (the eighth, among good faces), whatever the kind of nothing.
std::vector<FaceCase> badCornerCases() {
	const std::string before = positions(4) + "vt 0 0\nvn 0 0 1\nf 1/1/1 2/1/1 3/1/1\n", after = "\nf 2 3 4\n";
	const struct {
		const char *name;
		std::string face;
	} faces[] = {
		{"position_zero", "f 0 1 2"},
		{"position_past_the_end", "f 1 2 5"},
		{"position_past_the_end_in_a_polygon", "f 1 2 3 5"},
		// a face too small for a triangle names its corners all the same
		{"face_of_two_corners", "f 1 5"},
		{"face_of_one_corner", "f 0"},
		{"negative_before_the_first", "f -5 1 2"},
		// atoi would wrap these into the list: 4294967297 to 1
		{"position_beyond_int32", "f 4294967297 2 3"},
		{"negative_beyond_int32", "f 1 2 -4294967295"},
		{"int32_max_plus_one", "f 2147483648 1 2"},
		{"token_over_1023_bytes", "f 2 3 " + std::string(1023, '0') + "4"},
		// "/2" after "1//1" is a corner of its own, without a position
		{"corner_without_position", "f 1//1/2 2 3"},
		{"words_after_the_corners", "f 1 2 3 # note"},
		{"texcoord_zero", "f 1/0 2/1 3/1"},
		{"texcoord_past_the_end", "f 1/2 2/1 3/1"},
		{"normal_past_the_end", "f 1//2 2//1 3//1"},
		{"normal_before_the_first", "f 1/1/-2 2/1/1 3/1/1"},
		{"normal_beyond_int32", "f 1//4294967297 2//1 3//1"},
		// indices stand for the records read so far: a vertex further down is not yet one
		{"vertex_defined_further_down", "f 1 2 5\nv 5 25 0"},
	};
	std::vector<FaceCase> cases;
	for (const auto &f : faces) cases.push_back({f.name, before + f.face + after, "", "bad face index in FILE file at line 8"});
	return cases;
}

INSTANTIATE_TEST_SUITE_P(BadCorners, ObjFaces, testing::ValuesIn(badCornerCases()),
	[](const testing::TestParamInfo<FaceCase> &i) { return i.param.name; });

// The corners of the one surface that text loads into, each as spell(surface, corner) gives it,
// a blank after each.
template <class Spell>
std::string spellCorners(const TempDir &dir, const std::string &text, const Spell &spell) {
	Loaded l = loadObjText(dir, text);
	EXPECT_EQ(l.result, 1) << l.errors;
	if (l.result != 1 || l.mesh.surfaces.size() != 1) return "not one surface";
	std::string read;
	const Mesh::Surface &s = l.mesh.surfaces[0];
	for (int k = 0; k < s.cindices.size(); k++) read += spell(s, k) + " ";
	return read;
}

// An index token reads as String::atoi reads it, less 1, and BadIndex beyond int32, however it is
// spelt: signs, prefixes, leading zeros, digits past nine and letters after them, and each of the
// characters that end it.
TEST(ObjIndexTokens, ReadLikeAtoiLessOne) {
	std::mt19937_64 rng(31);
	const char *starts[] = {"", "", "", "", "-", "-", "+", "0", "00", "0x", "0b", "0o", "-0x"};
	const char *ends[] = {"", "/", " ", "\t", "\n", "\r", "abc/", "x ", "5"};
	for (int i = 0; i < 300000; i++) {
		std::string text = starts[rng() % 13];
		const int digits = (int)(rng() % 13);
		for (int k = 0; k < digits; k++) text += (char)('0' + rng() % 10);
		text += ends[rng() % 9];
		text += "9";
		const size_t length = std::min(text.find_first_of("/ \t\n\r"), text.size());
		const int64_t value = String::atol(text.substr(0, length).c_str());
		const int32_t expected = value > INT32_MAX || value <= -(int64_t)INT32_MAX ? MeshFileOBJ::BadIndex : (int32_t)(value - 1);
		int32_t index = 0;
		ASSERT_EQ(MeshFileOBJ::read_index(text.c_str(), index), length) << text;
		ASSERT_EQ(index, expected) << text;
	}
}

// The face lines of a file read their index tokens as read_index does, at every length of
// token (leading zeros) and sign, before each character that ends one, and in lines that go on.
TEST_F(ObjTest, FaceIndexTokensOfEveryLengthReadLikeReadIndex) {
	// values of six digits: every step of the reading of a token's digits adds some
	const int n = 200000;
	std::string text;
	for (int k = 1; k <= n; k++) text += "v " + std::to_string(k) + " " + std::to_string(k % 7) + " 0\n";
	for (int k = 1; k <= 40; k++) text += "vt " + std::to_string(k) + " 0\n";
	std::mt19937 rng(7);
	auto token = [&](int k, int count, std::string &spelt) {
		const int negative = (int)(rng() % 3 == 0);
		const std::string digits = std::to_string(negative ? count + 1 - k : k);
		const size_t length = std::max(digits.size(), (size_t)(1 + rng() % 11));
		spelt = (negative ? "-" : "") + std::string(length - digits.size(), '0') + digits;
	};
	const char *blanks[] = {" ", "\t", " \t ", " \\\n ", "\\\r\n"};
	const char *ends[] = {"\n", "\r\n", "\r", " \n", "\t\r\n"};
	std::string expected;
	for (int f = 0; f < 300; f++) {
		text += "f";
		// a face whose corners do not all name texture coordinates takes none
		const int textured = (int)(rng() % 2);
		for (int c = 0; c < 3; c++) {
			const int k = 1 + (int)(rng() % n), t = 1 + (int)(rng() % 40);
			std::string v, vt;
			token(k, n, v);
			token(t, 40, vt);
			text += blanks[rng() % 5];
			text += textured ? v + "/" + vt : v;
			expected += std::to_string(k) + "/" + std::to_string(textured ? t : 0) + " ";
		}
		text += f == 299 ? "" : ends[rng() % 5];
	}
	EXPECT_EQ(spellCorners(dir, text, [](const Mesh::Surface &s, int k) {
		return std::to_string((int)cornerPosition(s, k).x) + "/" + std::to_string((int)s.texcoords_0[s.tindices[k]].x);
	}), expected);
}

// Face corners of every form (v, v/t, v//n, v/t/n, empty tokens, mixed on a line) read as
// read_vertex reads them: tokens of 1 to 12 digits (leading zeros), negative, with '+' or a hex
// prefix, before each blank and line end, over joined lines and at the text's end. A triangle
// whose corners do not all give a normal or texture coordinate takes the default (0 below).
TEST_F(ObjTest, FaceCornersOfEveryFormReadLikeReadVertex) {
	const int n = 20000, num_texcoords = 40, num_normals = 30;
	std::string text;
	for (int k = 1; k <= n; k++) text += "v " + std::to_string(k) + " " + std::to_string(k % 7) + " 0\n";
	for (int k = 1; k <= num_texcoords; k++) text += "vt " + std::to_string(k) + " 0\n";
	// normal j points at the angle 0.1 j in the xy plane: apart from the default (0, 0, 1)
	for (int j = 1; j <= num_normals; j++) text += "vn " + std::to_string(std::cos(0.1 * j)) + " " + std::to_string(std::sin(0.1 * j)) + " 0\n";
	std::mt19937 rng(11);
	auto token = [&](int k, int count) {
		switch (rng() % 12) {
			case 0: return "+" + std::to_string(k);
			case 1: {
				char hex[16];
				std::snprintf(hex, sizeof(hex), "0x%x", k);
				return std::string(hex);
			}
			case 2: case 3: case 4: return "-" + std::to_string(count + 1 - k);
		}
		const std::string digits = std::to_string(k);
		const size_t length = std::max(digits.size(), (size_t)(1 + rng() % 12));
		return std::string(length - digits.size(), '0') + digits;
	};
	const char *blanks[] = {" ", "\t", " \t ", " \\\n ", "\\\r\n"};
	const char *ends[] = {"\n", "\r\n", "\r", " \n", "\t\r\n", "\t \r"};
	std::string expected;
	const int faces = 3000;
	for (int f = 0; f < faces; f++) {
		text += "f";
		int p[3], t[3], nn[3];
		for (int c = 0; c < 3; c++) {
			// v, v/t, v//n, v/t/n, and with empty tokens, which give nothing: v/, v//, v/t/
			const int form = (int)(rng() % 7);
			p[c] = 1 + (int)(rng() % n);
			t[c] = form == 1 || form == 3 || form == 6 ? 1 + (int)(rng() % num_texcoords) : 0;
			nn[c] = form == 2 || form == 3 ? 1 + (int)(rng() % num_normals) : 0;
			text += blanks[rng() % 5];
			text += token(p[c], n);
			if (form == 1) text += "/" + token(t[c], num_texcoords);
			if (form == 2) text += "//" + token(nn[c], num_normals);
			if (form == 3) text += "/" + token(t[c], num_texcoords) + "/" + token(nn[c], num_normals);
			if (form == 4) text += "/";
			if (form == 5) text += "//";
			if (form == 6) text += "/" + token(t[c], num_texcoords) + "/";
		}
		const bool textured = t[0] && t[1] && t[2], with_normals = nn[0] && nn[1] && nn[2];
		for (int c = 0; c < 3; c++) {
			expected += std::to_string(p[c]) + "/" + std::to_string(textured ? t[c] : 0) + "/" +
				std::to_string(with_normals ? nn[c] : 0) + " ";
		}
		text += f == faces - 1 ? "" : ends[rng() % 6];
	}
	EXPECT_EQ(spellCorners(dir, text, [](const Mesh::Surface &s, int k) {
		const CornerValues v = cornerValues(s, k);
		if (v.normals.size() != 1) return std::string("no normal");
		const vec3 normal = v.normals[0];
		const int j = normal.z > 0.5f ? 0 : (int)std::lround(std::atan2(normal.y, normal.x) / 0.1);
		return std::to_string((int)v.vertices[0].x) + "/" + std::to_string((int)v.texcoord_0.x) + "/" + std::to_string(j);
	}), expected);
}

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

// Assimp reads these fixtures as the reader does: a keyword ends at any blank, a line that ends
// in a backslash goes on with the next (a comment too), and a face that names nothing, or has
// words after its corners, fails the file.
TEST_F(ObjTest, ReadsKeywordsContinuedLinesAndBadFacesAsAssimpDoes) {
	const std::string p3 = "v 1 0 0\nv 0 1 0\nv 0 0 1\n";
	const struct {
		const char *name;
		std::string text;
	} cases[] = {
		{"tabs", "v\t1 0 0\nv 0\t1 0\nv\t 0 0 1\nf\t1 2 3\n"},
		{"position_goes_on", "v 1 \\\n2 3\n" + p3 + "f 1 2 3\nf 4 2 3\n"},
		{"face_goes_on_after_crlf", p3 + "f 1 2 \\\r\n3\r\nf 3 \\\r\n 1 2\r\n"},
		{"comment_goes_on", "# a \\\nv 9 9 9\n" + p3 + "f 1 2 3\n"},
		{"bad_index", p3 + "f 1 2 3\nf 1 2 9\n"},
		{"words_after_the_corners", p3 + "f 1 2 3 # note\n"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		Loaded ours = loadObjText(dir, c.text);
		Assimp::Importer importer;
		const aiScene *theirs = importer.ReadFile(dir / "case.obj", 0);
		if (theirs == nullptr) {
			EXPECT_EQ(ours.result, 0);
			continue;
		}
		ASSERT_EQ(ours.result, 1) << ours.errors;
		std::vector<std::string> a, b;
		for (const Mesh::Surface &s : ours.mesh.surfaces) {
			for (int k = 0; k < s.cindices.size(); k++) {
				const vec3 p = cornerPosition(s, k);
				a.push_back(std::to_string(p.x) + " " + std::to_string(p.y) + " " + std::to_string(p.z));
			}
		}
		for (unsigned m = 0; m < theirs->mNumMeshes; m++) {
			const aiMesh *mesh = theirs->mMeshes[m];
			for (unsigned f = 0; f < mesh->mNumFaces; f++) {
				for (unsigned k = 0; k < mesh->mFaces[f].mNumIndices; k++) {
					const aiVector3D p = mesh->mVertices[mesh->mFaces[f].mIndices[k]];
					b.push_back(std::to_string(p.x) + " " + std::to_string(p.y) + " " + std::to_string(p.z));
				}
			}
		}
		EXPECT_EQ(a, b);
		EXPECT_FALSE(a.empty());
	}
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
		"f 1/1 5/ 6/1\n");      // an empty texture index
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

// Triangles read before the file's first normal or texture coordinate take the defaults too,
// though the lists they will have are not known yet as they are read: here over several
// stretches, on one thread and on several.
TEST_F(ObjTest, TrianglesBeforeTheFirstNormalOrTextureCoordinateTakeTheDefaults) {
	const int rows = 150;
	std::string text;
	for (int y = 0; y < rows; y++) {
		for (int x = 0; x < rows; x++) text += "v " + std::to_string(x) + " " + std::to_string(y) + " 0\n";
	}
	auto quads = [&text, rows](int from, int to, const char *attributes) {
		for (int y = from; y < to; y++) {
			for (int x = 0; x + 1 < rows; x++) {
				const std::string a = std::to_string(y * rows + x + 1) + attributes, b = std::to_string(y * rows + x + 2) + attributes,
								  c = std::to_string((y + 1) * rows + x + 2) + attributes, d = std::to_string((y + 1) * rows + x + 1) + attributes;
				text += "f " + a + " " + b + " " + c + "\nf " + a + " " + c + " " + d + "\n";
			}
		}
	};
	quads(0, rows / 2, "");
	text += "vn 1 0 0\nvt 0.25 0.75\n";
	quads(rows / 2, rows - 1, "/1/1");
	ASSERT_GT(text.size(), 4u * 256 * 1024);
	const int before = 6 * (rows / 2) * (rows - 1);
	for (int threads : {1, 8}) {
		SCOPED_TRACE(threads);
		ThreadCount count(threads);
		Loaded l = loadObjText(dir, text);
		ASSERT_EQ(l.result, 1) << l.errors;
		const Mesh::Surface &s = l.mesh.surfaces[0];
		ASSERT_EQ(s.cindices.size(), 6 * (rows - 1) * (rows - 1));
		for (int k = 0; k < s.cindices.size(); k++) {
			const CornerValues v = cornerValues(s, k);
			ASSERT_EQ(v.normals.size(), 1u);
			ASSERT_TRUE(sameBits(v.normals[0], k < before ? vec3(0, 0, 1) : vec3(1, 0, 0))) << k;
			ASSERT_TRUE(sameBits(v.texcoord_0, k < before ? vec2(0, 0) : vec2(0.25f, 0.25f))) << k;
		}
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

// Each token of a "v" line that is wholly a number is read by String::atof.
TEST_F(ObjTest, NumbersReadLikeStringAtof) {
	const char *tokens[] = {"1", "-0", "+2.", ".5", "-.5e1", "1e+2", "1E-2", "2.e01", "1e-50", "123456789012345678901234567890",
		"0.1000000000000000055511151231257827", "7.038531e-26", "340282346638528859811704183484516925440", "1.17549435e-38",
		"-0.000015332", "1234567.1234567", "12345678.5", "0.123456789012345", "0.1234567890123456", "0.511631816625595"};
	for (const char *token : tokens) {
		SCOPED_TRACE(token);
		Loaded l = loadObjText(dir, std::string("v ") + token + " 0 0\nv 0 1 0\nv 0 0 1\nf 1 2 3\n");
		ASSERT_EQ(l.result, 1) << l.errors;
		const Mesh::Surface &s = l.mesh.surfaces[0];
		EXPECT_TRUE(sameBits(cornerPosition(s, 0).x, String::atof(token)));
	}
}

// A value of a "v", "vn" or "vt" line that is not wholly a number, or not finite, fails the file
// at its line, used or not: read as far as it is a number it would be some other value. What
// comes after the values read (x y z, u v) is not looked at.
TEST_F(ObjTest, ValueThatIsNotWhollyAFiniteNumberFailsAtItsLine) {
	const char *tokens[] = {"3.1+e2", "1e", "1e+", "1,5", "0,5", "0x10", "nan", "inf", "-inf", "--1", "-1.#IND", "1.#QNAN", ".", "-",
		"e5", "1..2", "1.2.3", "1e39", "-1e39", "1e400"};
	const char *lines[] = {"v T 0 0", "v 0 0 T", "vn 0 T 1", "vt T 0.5", "vt 0.5 T"};
	for (const char *token : tokens) {
		for (const char *line : lines) {
			std::string record = line;
			record.replace(record.find('T'), 1, token);
			SCOPED_TRACE(record);
			Loaded l = loadObjText(dir, "v 0 1 0\nv 0 0 1\n\nv 1 0 0\n" + record + "\nf 1 2 3\n");
			EXPECT_EQ(l.result, 0);
			EXPECT_EQ(l.errors, message("bad number in FILE file at line 5", dir / "case.obj"));
			EXPECT_EQ(l.mesh.surfaces.size(), 0);
		}
	}
	// past what is read
	Loaded l = loadObjText(dir, "v 0 1 0 w\nv 0 0 1 # c\nv 1 0 0\nvt 0 1 nan\nvn 0 0 1 x\nf 1/1/1 2/1/1 3/1/1\n");
	ASSERT_EQ(l.result, 1) << l.errors;
	EXPECT_EQ(l.errors, "");
}

// Colours written after a position's x y z are not read: one warning for the file, which loads
// what it holds; a fourth value alone is the position's weight, no colour.
TEST_F(ObjTest, VertexColoursAreNotReadWithOneWarning) {
	const struct {
		const char *name;
		const char *text;
		int warns;
	} cases[] = {
		{"rgb", "v 0 1 0 0.5 0.5 0.5\nv 0 0 1 1 0 0\nv 1 0 0 0 1 0\nf 1 2 3\n", 1},
		{"weight_and_rgb", "v 0 1 0 1 0.5 0.5 0.5\nv 0 0 1\nv 1 0 0\nf 1 2 3\n", 1},
		{"weight", "v 0 1 0 1\nv 0 0 1 1\nv 1 0 0 1\nf 1 2 3\n", 0},
		{"words", "v 0 1 0 # a b c\nv 0 0 1\nv 1 0 0\nf 1 2 3\n", 0},
		// the colours on the line that the position's goes on with
		{"rgb_on_the_next_line", "v 0 1 0 \\\n0.5 0.5 0.5\nv 0 0 1\nv 1 0 0\nf 1 2 3\n", 1},
		{"rgb_after_a_crlf", "v 0 1 0 0.5\\\r\n 0.5 0.5\r\nv 0 0 1\r\nv 1 0 0\r\nf 1 2 3\r\n", 1},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		Loaded l = loadObjText(dir, c.text);
		ASSERT_EQ(l.result, 1) << l.errors;
		EXPECT_EQ(l.errors, c.warns ? message("vertex colours in FILE file are not read", dir / "case.obj") : "");
		EXPECT_TRUE(validMesh(l.mesh));
		EXPECT_EQ(describe(l.mesh), "case.obj[0 0 1]");
	}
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

// A text file holds no NUL: one fails the file at its line wherever it is, also in a comment
// or as a UTF-16 zero unit, where reading on would lose what follows and reading past it guess.
TEST_F(ObjTest, NulFailsAtItsLine) {
	const std::string p3 = positions(3);
	const struct {
		const char *name;
		std::string text;
		int line;
	} cases[] = {
		{"in_a_comment", p3 + "# a " + std::string(1, '\0') + " b\nf 1 2 3\n", 4},
		{"in_a_face", p3 + "f 1 2 3\nf 1" + std::string(1, '\0') + "2 3\n", 5},
		{"at_the_end", p3 + "f 1 2 3\n" + std::string(1, '\0'), 5},
		{"after_crlf_and_cr", "v 1 1 0\r\nv 2 4 0\rv 3 9 0\r\n\r\n" + std::string(1, '\0'), 5},
		{"utf16_zero_unit", toUtf16(p3 + "g a\n", 1) + std::string("\0\0", 2) + toUtf16("f 1 2 3\n", 1).substr(2), 5},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		Loaded l = loadObjText(dir, c.text);
		EXPECT_EQ(l.result, 0);
		EXPECT_EQ(l.errors, message("NUL byte in FILE file at line " + std::to_string(c.line), dir / "case.obj"));
		EXPECT_EQ(l.mesh.surfaces.size(), 0);
	}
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
	int triangles;      // counted by hand, beside the independent reader's count; 0: the load fails
	const char *surfaces; // names in order, blank-separated
	const char *log;      // what the load says, with FILE for the quoted path
};

const CorpusCase kCorpusCases[] = {
	{"obj/box.obj", 12, "Default", nullptr},
	// one face goes round the square 234 times
	{"obj/box_longline.obj", 934 + 2 * 5, "Defauli", "1 self-intersecting polygon in FILE file is fan-triangulated"},
	// a "usemtl" after a face starts a surface, even for the material in use
	{"obj/cube_usemtl.obj", 12,
		"cube-mtl3 cube-mtl3 cube-mtl cube-mtl cube-mtl cube-mtl2 cube-mtl2 cube-mtl2 cube-mtl2 cube-mtl cube-mtl cube-mtl", nullptr},
	// "3.1+e2" is no number: read as far as it is one, it would be 3.1
	{"obj/number_formats.obj", 0, nullptr, "bad number in FILE file at line 11"},
	{"obj/cube_with_vertexcolors.obj", 12, "cube", "vertex colours in FILE file are not read"},
	{"obj/spider.obj", 1368, nullptr, nullptr},
	{"obj/testmixed.obj", 12, "Default", nullptr},
	{"obj/multiple_spaces.obj", 1, "multiple_spaces.obj", nullptr},
	{"obj/box_without_lineending.obj", 12, "Default", nullptr},
	{"obj/concave_polygon.obj", 64, "default-test", nullptr},
};

TEST(ObjCorpus, FilesOfOtherToolsLoadWithTheirTrianglesAndBounds) {
	for (const CorpusCase &c : kCorpusCases) {
		SCOPED_TRACE(c.file);
		std::string path = kCorpus + c.file;
		ObjExpectation e = expectObj(readBytes(path));
		EXPECT_EQ(e.triangles, c.triangles);
		Loaded l = loadObj(path);
		EXPECT_EQ(l.errors, c.log ? message(c.log, path) : "");
		if (c.triangles == 0) {
			EXPECT_EQ(l.result, 0);
			EXPECT_EQ(l.errors, expectedError(e, path));
			continue;
		}
		ASSERT_EQ(l.result, 1) << l.errors;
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

	EXPECT_NEAR(assimpFileArea(path), area, 1e-5);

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

// malformed.obj has faces with indices 12 and 0 of 8 positions: it fails at the first of them.
// malformed2.obj is a sound mesh for this reader: it names a material that no library defines
// and has a bare "f" line, neither of which the reader looks at.
TEST(ObjCorpus, InvalidFilesAreRejectedWithAMessageOrLoadTheirSoundTriangles) {
	const struct {
		const char *file;
		int triangles; // 0: rejected
		const char *error;
	} expected[] = {{"empty.obj", 0, "no triangles in FILE file"}, {"malformed.obj", 0, "bad face index in FILE file at line 23"},
		{"malformed2.obj", 10, nullptr}};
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
			EXPECT_EQ(l.errors, message(e->error, path));
			EXPECT_EQ(l.errors, expectedError(expectObj(readBytes(path)), path));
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
				ASSERT_EQ(l.errors, expectedError(e, dir / "case.obj"));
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
// reads. The text crosses its cuts with every kind of line: relative indices, names that rename
// or start surfaces, blank runs, CRLF and lone-CR ends, comments, polygons, and lines that go on
// over line ends. Without normals the "vn" lines become comments, and the positions get smooth
// normals. Every index names a record read before it.
std::string mixedText(int lines, bool normals = true) {
	std::string text;
	unsigned state = 7;
	auto next = [&state]() {
		state = state * 1103515245u + 12345u;
		return (state >> 8) % 1000;
	};
	int vertices = 0, texcoords = 0, normal_count = 0;
	for (int i = 0; i < lines; i++) {
		unsigned r = next();
		const char *end = r % 13 == 0 ? "\r\n" : r % 17 == 0 ? "\r" : "\n";
		// now and then a line goes on over a line end
		const std::string on = r % 11 == 0 ? std::string(" \\") + end : " ";
		if (r < 350) {
			text += "v " + std::to_string(next() * 0.01) + on + std::to_string(r) + " -" + std::to_string(next()) + end;
			vertices++;
		} else if (r < 420) {
			text += (normals ? "vn 0 " : "# 0 ") + std::to_string(next() * 0.001) + " 1" + end;
			normal_count += normals;
		} else if (r < 480) {
			text += "vt 0." + std::to_string(next()) + " " + std::to_string(next() % 2) + end;
			texcoords++;
		} else if (r < 900 && vertices > 3) {
			text += "f";
			int corners = 3 + (int)(next() % 3);
			for (int c = 0; c < corners; c++) {
				int k = next() % 5 == 0 ? -(int)(1 + next() % 4) : 1 + (int)(next() % vertices);
				text += (c == 1 ? on : " ") + std::to_string(k);
				if (next() % 3 == 0 && texcoords > 0) {
					text += "/" + std::to_string(1 + next() % texcoords);
					if (normal_count > 0) text += "/-1";
				} else if (next() % 4 == 0 && normal_count > 0) {
					text += "//" + std::to_string(1 + next() % normal_count);
				}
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

// Stretches are read in blocks of 64 KiB: lines longer than a block cross several. A NUL fails
// the file at its line wherever it falls, also inside a long line or a stretch's first line.
TEST_F(ObjTest, LongLinesReadLikeOnePassAndANulAnywhereFailsAtItsLine) {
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
		if (at < 1.0) {
			ASSERT_EQ(e.fault, "NUL byte");
			for (int count : {1, 8}) {
				SCOPED_TRACE(count);
				ThreadCount threads(count);
				Loaded l = loadObjText(dir, cut);
				EXPECT_EQ(l.result, 0);
				EXPECT_EQ(l.errors, expectedError(e, dir / "case.obj"));
			}
			continue;
		}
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

// Each stretch notes the first fault among its lines; the file fails at the first of all in the
// text (a NUL before any other, as it is found first), on any number of threads.
TEST_F(ObjTest, FirstFaultInTheTextFailsTheFileOnAnyThreadCount) {
	const std::string text = mixedText(60000);
	const struct {
		const char *name;
		std::vector<std::pair<double, std::string>> lines; // put in after the line end at that share
		const char *fault;
	} cases[] = {
		{"index_early", {{0.05, "f 1 2 0\n"}}, "bad face index"},
		{"number_late", {{0.9, "v 1 nan 0\n"}}, "bad number"},
		{"number_before_index", {{0.3, "vt 0.5 1e39\n"}, {0.7, "f 1 2 -9999999\n"}}, "bad number"},
		{"index_before_number", {{0.2, "f 1//99999 2 3\n"}, {0.8, "vn 1,0 0 0\n"}}, "bad face index"},
		{"index_before_nul", {{0.1, "f 0 1 2\n"}, {0.6, std::string("# \0\n", 4)}}, "NUL byte"},
		// both in one stretch, each kind first, in a triangle and in a face of one corner
		{"index_then_number_in_a_line_apart", {{0.5, "f 1 2 0\nvn 1,0 0 0\n"}}, "bad face index"},
		{"number_then_index_in_a_line_apart", {{0.5, "vn 1,0 0 0\nf 1 2 0\n"}}, "bad number"},
		{"lone_index_then_number", {{0.5, "f 99999\nv 1 nan 0\n"}}, "bad face index"},
		{"number_then_lone_index", {{0.5, "v 1 nan 0\nf 99999\n"}}, "bad number"},
	};
	ASSERT_GT(text.size(), 8u * 64 * 1024);
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		std::string faulty = text;
		// later lines first, so that the shares of the earlier stay where they were
		for (auto l = c.lines.rbegin(); l != c.lines.rend(); ++l) {
			faulty.insert(faulty.find('\n', (size_t)(l->first * (double)text.size())) + 1, l->second);
		}
		const ObjExpectation e = expectObj(faulty);
		ASSERT_EQ(e.fault, c.fault);
		for (int count : {1, 3, 8}) {
			SCOPED_TRACE(count);
			ThreadCount threads(count);
			Loaded l = loadObjText(dir, faulty);
			EXPECT_EQ(l.result, 0);
			EXPECT_EQ(l.errors, expectedError(e, dir / "case.obj"));
		}
	}
}

// The text loads as the independent reader reads it, on one thread and on four.
void expectReadOnOneAndFourThreads(const TempDir &dir, const std::string &text) {
	const ObjExpectation e = expectObj(text);
	for (int threads : {1, 4}) {
		SCOPED_TRACE(threads);
		ThreadCount count(threads);
		Loaded loaded = loadObjText(dir, text);
		ASSERT_EQ(loaded.result, 1) << loaded.errors;
		EXPECT_TRUE(meetsExpectation(loaded.mesh, e));
	}
}

// Faces whose lines end in eol, then a comment without a line end that fills text up to end.
void facesTo(std::string &text, size_t end, const char *eol) {
	const std::string faces = std::string("f 1 2 3") + eol + "f 3 -2 -1" + eol;
	while (text.size() + 20 < end) text += faces;
	text += "#";
	text.append(end - text.size(), 'c');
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
	expectReadOnOneAndFourThreads(dir, text);
}

// A line that goes on over a cut is read by the stretch it starts in, and the next one starts
// behind the first line end after its cut that no '\\' stands before: the '\\' or "\\\r" may lie
// just before the cut, or, for a line longer than a block, before the start of the next block.
// Here comments go on over the faces after them, which a stretch that started there would read.
TEST_F(ObjTest, LinesThatGoOnOverStretchCutsAreReadOnce) {
	const size_t quarter = 80000, block = 64 * 1024;
	std::string text = "v 0 0 0\nv 1 0 0\nv 0 1 2\n";
	// the second stretch reads a block from two bytes before its cut, then the block after it
	// behind the block's last two bytes
	const size_t second_block = quarter - 2 + block;
	facesTo(text, quarter - 10000, "\n");
	text.append(second_block - 2 - text.size(), 'c');
	text += "\\\r\nf 2 3 1\n";
	facesTo(text, 2 * quarter - 1, "\n");
	text += "\\\nf 1 3 2\n";
	facesTo(text, 3 * quarter - 2, "\n");
	text += "\\\r\nf 3 2 1\n";
	facesTo(text, 4 * quarter - 1, "\n");
	text += "\n";
	ASSERT_EQ(text.substr(second_block - 2, 3), "\\\r\n");
	ASSERT_EQ(text.substr(2 * quarter - 1, 2), "\\\n");
	ASSERT_EQ(text.substr(3 * quarter - 2, 3), "\\\r\n");
	ASSERT_EQ(text.size(), 4 * quarter);
	ASSERT_GT(expectObj(text).triangles, 0);
	expectReadOnOneAndFourThreads(dir, text);
}

// Text whose lines end in a lone '\r' (old Macintosh text) is cut at those line ends too, where
// a stretch that looked for '\n' alone read on to the text's end: here a lone '\r' right before a
// cut, "\\\r" that goes on over a cut and a "\r\n" split by one.
TEST_F(ObjTest, TextOfLoneCarriageReturnsIsCutAtItsLineEnds) {
	const size_t quarter = 80000;
	std::string text = "v 0 0 0\rv 1 0 0\rv 0 1 2\r";
	facesTo(text, quarter - 1, "\r");
	text += "\rf 2 3 1\r";
	facesTo(text, 2 * quarter - 1, "\r");
	text += "\\\rf 1 3 2\r";
	facesTo(text, 3 * quarter - 1, "\r");
	text += "\r\nf 3 2 1\r";
	facesTo(text, 4 * quarter - 1, "\r");
	text += "\r";
	ASSERT_EQ(text[quarter - 1], '\r');
	ASSERT_EQ(text.substr(2 * quarter - 1, 2), "\\\r");
	ASSERT_EQ(text.substr(3 * quarter - 1, 2), "\r\n");
	ASSERT_EQ(text.find('\n'), 3 * quarter);
	ASSERT_EQ(text.size(), 4 * quarter);
	ASSERT_GT(expectObj(text).triangles, 0);
	expectReadOnOneAndFourThreads(dir, text);
}

} // namespace
