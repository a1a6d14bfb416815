/*
 * Checks Mesh's per-element accessors against a small fixture with one surface and two unequal
 * targets. Two parameterised tables drive every getter and setter with a bad surface, target or
 * element index. Each call must write exactly one "bad index" or "bad count" line to stderr;
 * getters must return a neutral value and setters must leave the surface untouched. The remaining
 * tests cover which array each accessor reaches, how colours and bones are packed, how the paired
 * cindex/tindex lists behave, and how counts, vertex totals, the cindex map, name lookup and
 * sorting work.
 */
#include "mesh/Mesh.h"

#include "MeshTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

// One surface with two targets: two vertices each, one normal, one tangent; two texture
// coordinates of each set, two colours, one weight and three corners.
Mesh smallMesh() {
	Mesh mesh = oneSurfaceMesh();
	Mesh::Surface &s = mesh.surfaces[0];
	s.targets.resize(2);
	for (Mesh::Target &t : s.targets) {
		t.vertices = makeVector<vec3>({vec3(1, 2, 3), vec3(4, 5, 6)});
		t.normals = makeVector<vec3>({vec3(0, 0, 1)});
		t.tangents = makeVector<quat>({quat(vec4(0, 0, 1, 0))});
	}
	// Shrinking the second target to one vertex makes vertex 1 valid in target 0 but out of range
	// in target 1.
	s.targets[1].vertices.resize(1);
	s.texcoords_0 = makeVector<vec2>({vec2(1, 2), vec2(3, 4)});
	s.texcoords_1 = s.texcoords_0;
	s.colors = makeVector<bvec4>({bvec4(1, 2, 3, 4), bvec4(5, 6, 7, 8)});
	s.weights = makeVector<Mesh::Weight>({Mesh::Weight{{1, 2, 3, 4}, {0.1f, 0.2f, 0.3f, 0.4f}, 4}});
	s.cindices = makeVector<int>({0, 1, 0});
	// Corner 1 has cindex 1 but tindex 0, which the getIndex tests rely on as the one mismatching
	// corner.
	s.tindices = makeVector<int>({0, 0, 1});
	return mesh;
}

struct BadGetCase {
	const char *name;
	// returns_neutral makes the bad call and reports whether the result is the neutral value.
	// message is the exact stderr text expected, so a second log line would fail the test.
	std::function<bool(const Mesh &)> returns_neutral;
	const char *message;
};

bool isZero(const vec3 &v) {
	return v.x == 0 && v.y == 0 && v.z == 0;
}

// Indices go out of range in every direction: negative, past the end, a valid element in a short
// target, and a missing target or surface. Neutral values are zero vectors, a default quat, −1 for
// indices and bones, 0 for counts and an empty target name.
const BadGetCase kBadGetCases[] = {
	{"vertex_past_end", [](const Mesh &m) { return isZero(m.getVertex(2, 0, 0)); }, "Mesh::getVertex(): bad index\n"},
	{"vertex_of_short_target", [](const Mesh &m) { return isZero(m.getVertex(1, 0, 1)); }, "Mesh::getVertex(): bad index\n"},
	{"vertex_of_bad_target", [](const Mesh &m) { return isZero(m.getVertex(0, 0, 2)); }, "Mesh::getVertex(): bad index\n"},
	{"vertex_of_bad_surface", [](const Mesh &m) { return isZero(m.getVertex(0, -1, 0)); }, "Mesh::getVertex(): bad index\n"},
	{"normal", [](const Mesh &m) { return isZero(m.getNormal(1, 0, 0)); }, "Mesh::getNormal(): bad index\n"},
	{"tangent", [](const Mesh &m) { return sameBits(m.getTangent(-1, 0, 0), quat()); }, "Mesh::getTangent(): bad index\n"},
	{"texcoord_0", [](const Mesh &m) { return sameBits(m.getTexCoord0(2, 0), vec2(0, 0)); }, "Mesh::getTexCoord0(): bad index\n"},
	{"texcoord_1", [](const Mesh &m) { return sameBits(m.getTexCoord1(0, 1), vec2(0, 0)); }, "Mesh::getTexCoord1(): bad index\n"},
	{"color",
		[](const Mesh &m) {
			vec4 c = m.getColor(2, 0);
			return c.x == 0 && c.y == 0 && c.z == 0 && c.w == 0;
		},
		"Mesh::getColor(): bad index\n"},
	{"cindex", [](const Mesh &m) { return m.getCIndex(3, 0) == -1; }, "Mesh::getCIndex(): bad index\n"},
	{"tindex", [](const Mesh &m) { return m.getTIndex(-1, 0) == -1; }, "Mesh::getTIndex(): bad index\n"},
	{"index", [](const Mesh &m) { return m.getIndex(3, 0) == -1; }, "Mesh::getIndex(): bad index\n"},
	{"weight_bones",
		[](const Mesh &m) {
			ivec4 b = m.getWeightBones(1, 0);
			return b.x == -1 && b.y == -1 && b.z == -1 && b.w == -1;
		},
		"Mesh::getWeightBones(): bad index\n"},
	{"weight_weights",
		[](const Mesh &m) {
			vec4 w = m.getWeightWeights(1, 0);
			return w.x == 0 && w.y == 0 && w.z == 0 && w.w == 0;
		},
		"Mesh::getWeightWeights(): bad index\n"},
	{"weight_count", [](const Mesh &m) { return m.getWeightCount(1, 0) == 0; }, "Mesh::getWeightCount(): bad index\n"},
	{"num_vertices", [](const Mesh &m) { return m.getNumVertices(0, 5) == 0; }, "Mesh::getNumVertices(): bad index\n"},
	{"num_colors", [](const Mesh &m) { return m.getNumColors(1) == 0; }, "Mesh::getNumColors(): bad index\n"},
	{"target_name", [](const Mesh &m) { return std::string(m.getSurfaceTargetName(0, 2)).empty(); },
		"Mesh::getSurfaceTargetName(): bad index\n"},
	{"find_target", [](const Mesh &m) { return m.findSurfaceTarget(3, "") == -1; }, "Mesh::findSurfaceTarget(): bad index\n"},
	{"num_cvertex", [](const Mesh &m) { return m.getNumCVertex(1) == 0; }, "Mesh::getNumCVertex(): bad index\n"},
};

class MeshAccessorBadGet : public testing::TestWithParam<BadGetCase> {};

TEST_P(MeshAccessorBadGet, LogsAndReturnsTheNeutralValue) {
	const BadGetCase &c = GetParam();
	Mesh mesh = smallMesh();
	// Capture must start before the call so its log line is caught.
	testing::internal::CaptureStderr();
	EXPECT_TRUE(c.returns_neutral(mesh));
	EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
}

INSTANTIATE_TEST_SUITE_P(MeshAccessors, MeshAccessorBadGet, testing::ValuesIn(kBadGetCases),
	[](const testing::TestParamInfo<BadGetCase> &i) { return std::string(i.param.name); });

struct BadSetCase {
	const char *name;
	std::function<void(Mesh &)> call;
	const char *message;
};

// Surface 1, target 2 and negative indices are all out of range for smallMesh. The two "bad count"
// cases pass valid indices with a negative count, so only the count is wrong.
const BadSetCase kBadSetCases[] = {
	{"vertex_negative", [](Mesh &m) { m.setVertex(-1, vec3(9, 9, 9), 0, 0); }, "Mesh::setVertex(): bad index\n"},
	{"vertex_of_short_target", [](Mesh &m) { m.setVertex(1, vec3(9, 9, 9), 0, 1); }, "Mesh::setVertex(): bad index\n"},
	{"normal", [](Mesh &m) { m.setNormal(1, vec3(9, 9, 9), 0, 0); }, "Mesh::setNormal(): bad index\n"},
	{"tangent", [](Mesh &m) { m.setTangent(1, quat(), 0, 1); }, "Mesh::setTangent(): bad index\n"},
	{"texcoord_0", [](Mesh &m) { m.setTexCoord0(2, vec2(9, 9), 0); }, "Mesh::setTexCoord0(): bad index\n"},
	{"texcoord_1", [](Mesh &m) { m.setTexCoord1(0, vec2(9, 9), 4); }, "Mesh::setTexCoord1(): bad index\n"},
	{"color", [](Mesh &m) { m.setColor(2, vec4(1, 1, 1, 1), 0); }, "Mesh::setColor(): bad index\n"},
	{"cindex", [](Mesh &m) { m.setCIndex(3, 0, 0); }, "Mesh::setCIndex(): bad index\n"},
	{"tindex", [](Mesh &m) { m.setTIndex(3, 0, 0); }, "Mesh::setTIndex(): bad index\n"},
	{"index", [](Mesh &m) { m.setIndex(3, 0, 0); }, "Mesh::setIndex(): bad index\n"},
	{"weight_bones", [](Mesh &m) { m.setWeightBones(1, ivec4(0, 0, 0, 0), 0); }, "Mesh::setWeightBones(): bad index\n"},
	{"weight_weights", [](Mesh &m) { m.setWeightWeights(-1, vec4(0, 0, 0, 0), 0); }, "Mesh::setWeightWeights(): bad index\n"},
	{"weight_count", [](Mesh &m) { m.setWeightCount(1, 2, 0); }, "Mesh::setWeightCount(): bad index\n"},
	{"add_vertex", [](Mesh &m) { m.addVertex(vec3(), 0, 2); }, "Mesh::addVertex(): bad index\n"},
	{"add_index", [](Mesh &m) { m.addIndex(0, 1); }, "Mesh::addIndex(): bad index\n"},
	{"num_normals", [](Mesh &m) { m.setNumNormals(5, 0, -1); }, "Mesh::setNumNormals(): bad index\n"},
	{"num_normals_negative", [](Mesh &m) { m.setNumNormals(-1, 0, 0); }, "Mesh::setNumNormals(): bad count\n"},
	{"num_indices_negative", [](Mesh &m) { m.setNumIndices(-3, 0); }, "Mesh::setNumIndices(): bad count\n"},
	{"num_targets", [](Mesh &m) { m.setNumSurfaceTargets(1, 1); }, "Mesh::setNumSurfaceTargets(): bad index\n"},
	{"target_name", [](Mesh &m) { m.setSurfaceTargetName(0, 2, "x"); }, "Mesh::setSurfaceTargetName(): bad index\n"},
};

class MeshAccessorBadSet : public testing::TestWithParam<BadSetCase> {};

TEST_P(MeshAccessorBadSet, LogsAndChangesNothing) {
	const BadSetCase &c = GetParam();
	Mesh mesh = smallMesh();
	// The copy is taken before the call, so sameSurface can show that every array is unchanged.
	const Mesh before = mesh;
	testing::internal::CaptureStderr();
	c.call(mesh);
	EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
	ASSERT_EQ(mesh.surfaces.size(), 1);
	EXPECT_TRUE(sameSurface(mesh.surfaces[0], before.surfaces[0]));
	// Target 1's name stays empty, so no setter (including setSurfaceTargetName on target 2)
	// spills onto a neighbouring target.
	EXPECT_STREQ(mesh.surfaces[0].targets[1].name.get(), "");
}

INSTANTIATE_TEST_SUITE_P(MeshAccessors, MeshAccessorBadSet, testing::ValuesIn(kBadSetCases),
	[](const testing::TestParamInfo<BadSetCase> &i) { return std::string(i.param.name); });

TEST(MeshAccessors, SettersAndGettersReachTheirOwnArray) {
	Mesh mesh = smallMesh();
	// Arguments run element, value, surface, target; writing target 1 must leave target 0's vertex
	// 0 at (1, 2, 3).
	mesh.setVertex(0, vec3(7, 8, 9), 0, 1);
	EXPECT_TRUE(sameBits(mesh.surfaces[0].targets[1].vertices[0], vec3(7, 8, 9)));
	EXPECT_TRUE(sameBits(mesh.getVertex(0, 0, 0), vec3(1, 2, 3)));
	// addNormal grows only target 1's normals, from 1 to 2.
	mesh.addNormal(vec3(1, 0, 0), 0, 1);
	EXPECT_EQ(mesh.getNumNormals(0, 1), 2);
	EXPECT_EQ(mesh.getNumNormals(0, 0), 1);
	mesh.setTexCoord1(1, vec2(5, 6), 0);
	EXPECT_TRUE(sameBits(mesh.getTexCoord1(1, 0), vec2(5, 6)));
	EXPECT_TRUE(sameBits(mesh.getTexCoord0(1, 0), vec2(3, 4)));
	mesh.setWeightCount(0, 2, 0);
	EXPECT_EQ(mesh.getWeightCount(0, 0), 2);
	mesh.setSurfaceTargetName(0, 1, "smile");
	EXPECT_STREQ(mesh.getSurfaceTargetName(0, 1), "smile");
	// findSurfaceTarget returns the index of the named target, and −1 for an unknown name.
	EXPECT_EQ(mesh.findSurfaceTarget(0, "smile"), 1);
	EXPECT_EQ(mesh.findSurfaceTarget(0, "frown"), -1);
}

TEST(MeshAccessors, ColoursAreClampedTruncatedBytes) {
	Mesh mesh = smallMesh();
	// Channels are clamped to [0, 1] and scaled by 255 with truncation. So 1.2 → 255, 0.5 → 127.5
	// → 127 and −0.1 → 0, and 127 reads back as 127/255 ≈ 0.498.
	mesh.setColor(0, vec4(1.2f, 0.5f, -0.1f, 1.0f), 0);
	const bvec4 &c = mesh.surfaces[0].colors[0];
	EXPECT_EQ(std::vector<int>({c.x, c.y, c.z, c.w}), std::vector<int>({255, 127, 0, 255}));
	vec4 back = mesh.getColor(0, 0);
	EXPECT_FLOAT_EQ(back.x, 1.0f);
	EXPECT_NEAR(back.y, 0.498f, 1e-3f);
	EXPECT_EQ(back.z, 0.0f);
	EXPECT_FLOAT_EQ(back.w, 1.0f);

	// NaN becomes 0 and 0.999·255 = 254.7 truncates to 254. The huge values clamp to 255 and 0.
	// The color lands at index 2 because smallMesh already holds two.
	mesh.addColor(vec4(NAN, 0.999f, 1e30f, -1e30f), 0);
	const bvec4 &d = mesh.surfaces[0].colors[2];
	EXPECT_EQ(std::vector<int>({d.x, d.y, d.z, d.w}), std::vector<int>({0, 254, 255, 0}));
}

TEST(MeshAccessors, WeightBonesKeepTheLowSixteenBits) {
	Mesh mesh = smallMesh();
	// Only the low sixteen bits are stored and they read back signed. So 70000 − 65536 = 4464,
	// 40000 − 65536 = −25536, and −1 survives as −1.
	mesh.setWeightBones(0, ivec4(70000, 1, -1, 40000), 0);
	EXPECT_EQ(mesh.surfaces[0].weights[0].bones[0], 4464);
	ivec4 b = mesh.getWeightBones(0, 0);
	EXPECT_EQ(std::vector<int>({b.x, b.y, b.z, b.w}), std::vector<int>({4464, 1, -1, -25536}));
	mesh.setWeightWeights(0, vec4(0.5f, 0.25f, 0.125f, 0.0625f), 0);
	vec4 w = mesh.getWeightWeights(0, 0);
	EXPECT_EQ(std::vector<float>({w.x, w.y, w.z, w.w}), std::vector<float>({0.5f, 0.25f, 0.125f, 0.0625f}));
}

TEST(MeshAccessors, BothIndexListsAtOnce) {
	Mesh mesh = smallMesh();
	testing::internal::CaptureStderr();
	// When the two lists disagree, getIndex logs "bad indices" once and returns the cindex (1).
	// Corner 0 matches and logs nothing, so exactly one line is captured.
	EXPECT_EQ(mesh.getIndex(1, 0), 1); // tindex 0 differs
	EXPECT_EQ(mesh.getIndex(0, 0), 0);
	EXPECT_EQ(testing::internal::GetCapturedStderr(), "Mesh::getIndex(): bad indices\n");

	// setIndex and addIndex write the same value into both lists, so corner 1 becomes 7 in each
	// and 8 is appended to each.
	mesh.setIndex(1, 7, 0);
	mesh.addIndex(8, 0);
	EXPECT_EQ(mesh.getNumIndices(0), 4);
	EXPECT_EQ(std::vector<int>(mesh.surfaces[0].cindices.begin(), mesh.surfaces[0].cindices.end()), std::vector<int>({0, 7, 0, 8}));
	EXPECT_EQ(std::vector<int>(mesh.surfaces[0].tindices.begin(), mesh.surfaces[0].tindices.end()), std::vector<int>({0, 7, 1, 8}));

	// A tindex list shorter than the cindex list: the missing tindex counts as different.
	mesh.setNumTIndices(2, 0);
	testing::internal::CaptureStderr();
	// Corner 3 has no tindex, so getIndex logs and falls back to the cindex 8.
	EXPECT_EQ(mesh.getIndex(3, 0), 8);
	EXPECT_EQ(testing::internal::GetCapturedStderr(), "Mesh::getIndex(): bad indices\n");
	testing::internal::CaptureStderr();
	// setIndex needs the corner in both lists; tindices is only 2 long, so the call is rejected
	// and cindex 3 keeps 8.
	mesh.setIndex(3, 1, 0);
	EXPECT_EQ(testing::internal::GetCapturedStderr(), "Mesh::setIndex(): bad index\n");
	EXPECT_EQ(mesh.getCIndex(3, 0), 8);
}

TEST(MeshAccessors, CountsReserveExactlyAndShowKeptEntries) {
	Mesh mesh = oneSurfaceMesh();
	// setNumTangents reserves exactly the requested capacity, and the new entries read as a
	// default quat.
	mesh.setNumTangents(3, 0, 0);
	EXPECT_EQ(mesh.surfaces[0].targets[0].tangents.getCapacity(), 3);
	for (int i = 0; i < 3; i++) EXPECT_TRUE(sameBits(mesh.getTangent(i, 0, 0), quat()));
	mesh.setTangent(2, quat(vec4(1, 0, 0, 0)), 0, 0);
	// Shrinking to 1 and growing back to 3 brings the old value at index 2 back, so a shrink only
	// hides the entries past the new count.
	mesh.setNumTangents(1, 0, 0);
	mesh.setNumTangents(3, 0, 0);
	EXPECT_TRUE(sameBits(mesh.getTangent(2, 0, 0), quat(vec4(1, 0, 0, 0))));

	// Newly created weights start with count 0 and every bone and weight lane at 0.
	mesh.setNumWeights(2, 0);
	for (int i = 0; i < 2; i++) {
		const Mesh::Weight &w = mesh.surfaces[0].weights[i];
		EXPECT_EQ(w.count, 0);
		for (int k = 0; k < 4; k++) {
			EXPECT_EQ(w.bones[k], 0);
			EXPECT_EQ(w.weights[k], 0.0f);
		}
	}

	// Growing the target list gives the new target 2 an empty vertex array.
	mesh.setNumSurfaceTargets(0, 3);
	EXPECT_EQ(mesh.getNumSurfaceTargets(0), 3);
	EXPECT_EQ(mesh.getNumVertices(0, 2), 0);
}

TEST(MeshAccessors, VertexCountsOfBothSpaces) {
	Mesh mesh = smallMesh();
	// The coordinate count follows the larger of target 0's vertices and the weights (2, then 5).
	// The texture count follows the largest of the colours, both texcoord sets and target 0's
	// normals and tangents (2, 7, 9). With those all emptied it drops to 0 while the 5 weights
	// keep the coordinate count.
	EXPECT_EQ(mesh.getNumCVertex(0), 2);
	EXPECT_EQ(mesh.getNumTVertex(0), 2);
	mesh.setNumWeights(5, 0);
	mesh.setNumColors(7, 0);
	EXPECT_EQ(mesh.getNumCVertex(0), 5);
	EXPECT_EQ(mesh.getNumTVertex(0), 7);
	mesh.setNumTangents(9, 0, 0);
	mesh.setNumNormals(12, 0, 1); // further targets do not count
	EXPECT_EQ(mesh.getNumTVertex(0), 9);
	mesh.setNumSurfaceTargets(0, 0);
	mesh.setNumColors(0, 0);
	mesh.setNumTexCoords0(0, 0);
	mesh.setNumTexCoords1(0, 0);
	EXPECT_EQ(mesh.getNumCVertex(0), 5);
	EXPECT_EQ(mesh.getNumTVertex(0), 0);
}

TEST(MeshAccessors, CIndexMapGivesTheLastCornersCoordinateVertex) {
	Mesh mesh = smallMesh();
	Mesh::Surface &s = mesh.surfaces[0];
	// For each coordinate vertex, the map holds the tindex of the last corner that uses it. Vertex
	// 0 last appears at corner 4 (tindex 1) and vertex 1 at corner 5 (tindex 1). A return of 1
	// signals success.
	s.cindices = makeVector<int>({0, 1, 1, 1, 0, 1});
	s.tindices = makeVector<int>({1, 1, 0, 0, 1, 1});
	Vector<int> map;
	ASSERT_EQ(mesh.getCIndexMap(map, 0), 1);
	EXPECT_EQ(std::vector<int>(map.begin(), map.end()), std::vector<int>({1, 1}));

	s.cindices.clear();
	s.tindices.clear();
	// With no corners, the map is 5 zeros, the same length as the colour count.
	s.colors.resize(5);
	ASSERT_EQ(mesh.getCIndexMap(map, 0), 1);
	EXPECT_EQ(std::vector<int>(map.begin(), map.end()), std::vector<int>(5, 0));
}

TEST(MeshAccessors, FindReturnsTheFirstOfEqualNames) {
	Mesh mesh;
	// "arm" appears twice, so every find must return the first match, index 1; a nullptr name
	// finds nothing.
	const char *names[] = {"root", "arm", "arm", "leg"};
	for (const char *name : names) {
		Mesh::Bone bone;
		bone.name = name;
		mesh.bones.append(bone);
		Mesh::Animation animation;
		animation.name = name;
		mesh.animations.append(animation);
		Mesh::Surface surface;
		surface.name = name;
		mesh.surfaces.append(surface);
	}
	EXPECT_EQ(mesh.findBone("arm"), 1);
	EXPECT_EQ(mesh.findAnimation("leg"), 3);
	EXPECT_EQ(mesh.findSurface("root"), 0);
	EXPECT_EQ(mesh.findBone("tail"), -1);
	EXPECT_EQ(mesh.findSurface(nullptr), -1);
}

TEST(MeshAccessors, SortsMoveEveryArrayWithItsRecord) {
	Mesh mesh;
	// Sorting by name orders b, a, c as a, b, c, so from[i] is the original index of the record
	// now at i. Every array is tagged with that index to show it moved with its record.
	const char *names[] = {"b", "a", "c"};
	for (int i = 0; i < 3; i++) {
		Mesh::Surface surface;
		surface.name = names[i];
		surface.targets.resize(1);
		surface.targets[0].vertices.append(vec3((float)i, 0, 0));
		surface.cindices.append(i);
		surface.tindices.append(10 + i);
		// Record 0 gets zero weights, so an empty array must also travel with its record.
		surface.weights.resize(i);
		surface.texcoords_0.resize(i + 1);
		surface.intersection_triangles.append(20 + i);
		mesh.surfaces.append(surface);
		Mesh::Animation animation;
		animation.name = names[i];
		animation.bones.append((int16_t)i);
		animation.frames.resize(i + 1);
		mesh.animations.append(animation);
	}
	mesh.sortSurfaces();
	mesh.sortAnimations();
	const int from[] = {1, 0, 2};
	for (int i = 0; i < 3; i++) {
		SCOPED_TRACE(i);
		const Mesh::Surface &s = mesh.surfaces[i];
		const int j = from[i];
		EXPECT_STREQ(s.name.get(), names[j]);
		EXPECT_EQ(s.targets[0].vertices[0].x, (float)j);
		EXPECT_EQ(s.cindices[0], j);
		EXPECT_EQ(s.tindices[0], 10 + j);
		EXPECT_EQ(s.weights.size(), j);
		EXPECT_EQ(s.texcoords_0.size(), j + 1);
		EXPECT_EQ(s.intersection_triangles[0], 20 + j);
		const Mesh::Animation &a = mesh.animations[i];
		EXPECT_STREQ(a.name.get(), names[j]);
		EXPECT_EQ(a.bones[0], j);
		EXPECT_EQ(a.frames.size(), j + 1);
	}
}

} // namespace
