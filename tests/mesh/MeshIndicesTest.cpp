/*
 * Tests the weld that turns a surface's corners into shared vertices (Mesh::createIndices), its
 * inverse removeIndices, remapCVertex, and the sorting primitive weldVertices. After a weld,
 * positions, morph positions and skin weights live in coordinate vertices reached through
 * cindices, while normals, tangents, texture sets and colours live in attribute vertices reached
 * through tindices. Each test checks the counts on both sides and that every corner still reads
 * its old values. Hand-built cases pin the tolerance, mirrored mappings, the tangent angle and the
 * search window; a table of damaged surfaces pins each refusal message and what it leaves changed;
 * seeded random surfaces must match reference::createIndices bit for bit on one and four threads.
 */
#include "mesh/Mesh.h"
#include "mesh/MeshWeld.h"

#include "MeshTestUtil.h"
#include "ReferenceWeld.h"
#include "support/ThreadCount.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

// Every weld in this file goes through here. 1 means the surface was welded; 0 is a refusal, which
// the failure tests see as one message on standard error.
int weld(Mesh &mesh, int surface = 0) {
	return mesh.createIndices(surface);
}

// -- Welding behaviour

TEST(MeshCreateIndices, CornerCubeWeldsToEightPositionsAndTwentyFourAttributeVertices) {
	Mesh mesh = oneSurfaceMesh();
	makeCornerCube(mesh.surfaces[0]);
	// The copy is taken before the weld, so its corner k holds the values that corner k must still
	// read through the new index lists.
	Mesh::Surface corners = mesh.surfaces[0];
	ASSERT_EQ(weld(mesh), 1);
	const Mesh::Surface &s = mesh.surfaces[0];
	// Each of the 8 positions ends up carrying 3 attribute vertices, 24 in all, while all 36
	// corners keep their own entry in both index lists.
	EXPECT_EQ(s.targets[0].vertices.size(), 8);
	EXPECT_EQ(s.targets[0].normals.size(), 24);
	EXPECT_EQ(s.texcoords_0.size(), 24);
	EXPECT_EQ(s.cindices.size(), 36);
	EXPECT_EQ(s.tindices.size(), 36);
	for (int k = 0; k < 36; k++) {
		SCOPED_TRACE(k);
		EXPECT_TRUE(sameCorner(cornerValues(s, k), cornerValues(corners, k)));
	}
}

// Two triangles whose first corners lie dx apart in x.
struct NearCase {
	const char *name;
	// Offset of corner 3 from corner 0, which sits at the origin.
	float dx;
	// Coordinate vertices expected: 5 when corners 0 and 3 merge, 6 when they stay apart.
	int vertices;
};

// A |dx| of 5e-7 lies within the tolerance and welds; 2e-6 in either direction lies beyond it and
// keeps 6 vertices.
const NearCase kNearCases[] = {
	{"equal", 0.0f, 5},
	{"within_tolerance", 5e-7f, 5},
	{"beyond_tolerance", 2e-6f, 6},
	{"negative_beyond_tolerance", -2e-6f, 6},
};

class MeshWeldNear : public testing::TestWithParam<NearCase> {};

TEST_P(MeshWeldNear, PositionsWeldWithinOneMillionth) {
	const NearCase &c = GetParam();
	Mesh mesh = oneSurfaceMesh();
	// All six positions differ except possibly corners 0 and 3, so the count alone tells whether
	// they merged.
	mesh.surfaces[0].targets[0].vertices = makeVector<vec3>(
		{vec3(0, 0, 0), vec3(1, 0, 0), vec3(0, 1, 0), vec3(c.dx, 0, 0), vec3(0, -1, 0), vec3(1, -1, 0)});
	ASSERT_EQ(weld(mesh), 1);
	const Mesh::Surface &s = mesh.surfaces[0];
	EXPECT_EQ(s.targets[0].vertices.size(), c.vertices);
	EXPECT_EQ(s.cindices[0] == s.cindices[3], c.vertices == 5);
}

// The name function turns each case's name into the test's suffix, so a failing case is reported
// by name rather than by index.
INSTANTIATE_TEST_SUITE_P(MeshCreateIndices, MeshWeldNear, testing::ValuesIn(kNearCases),
	[](const testing::TestParamInfo<NearCase> &i) { return std::string(i.param.name); });

// Two triangles on the plane z = 0 sharing the edge (0,0)-(1,0); the first maps (x, y) to (u, v).
// The second maps its third corner to `below`: (0, -1) continues the mapping, (0, 1) mirrors it
// (same tangent direction, opposite handedness).
struct MappingCase {
	const char *name;
	vec2 below;
	// Attribute vertices expected after the weld; the positions always come to 4.
	int attribute_vertices;
};

const MappingCase kMappingCases[] = {
	{"continuous", vec2(0, -1), 4},
	{"mirrored", vec2(0, 1), 6},
};

class MeshWeldMapping : public testing::TestWithParam<MappingCase> {};

TEST_P(MeshWeldMapping, MirroredTextureMappingStaysSplit) {
	const MappingCase &c = GetParam();
	Mesh mesh = oneSurfaceMesh();
	Mesh::Surface &s = mesh.surfaces[0];
	s.targets[0].vertices = makeVector<vec3>(
		{vec3(0, 0, 0), vec3(1, 0, 0), vec3(0, 1, 0), vec3(1, 0, 0), vec3(0, 0, 0), vec3(0, -1, 0)});
	s.targets[0].normals = makeVector<vec3>(std::vector<vec3>(6, vec3(0, 0, 1)));
	// Corners 3 and 4 repeat the positions and texture coordinates of corners 1 and 0. In the
	// continuous case they merge to 4 attribute vertices; in the mirrored case the second
	// triangle's opposite handedness keeps all 6 apart, even though their coordinates match.
	s.texcoords_0 = makeVector<vec2>({vec2(0, 0), vec2(1, 0), vec2(0, 1), vec2(1, 0), vec2(0, 0), c.below});
	ASSERT_EQ(weld(mesh), 1);
	EXPECT_EQ(s.targets[0].vertices.size(), 4);
	EXPECT_EQ(s.texcoords_0.size(), c.attribute_vertices);
	// The weld reads the mapping's handedness without producing tangents for a surface that had
	// none.
	EXPECT_EQ(s.targets[0].tangents.size(), 0);
}

INSTANTIATE_TEST_SUITE_P(MeshCreateIndices, MeshWeldMapping, testing::ValuesIn(kMappingCases),
	[](const testing::TestParamInfo<MappingCase> &i) { return std::string(i.param.name); });

// Two triangles sharing two corners, with given tangent frames: the first triangle's frame is
// the identity (tangent +x, handedness +1), the second triangle's is `frame`.
struct TangentCase {
	const char *name;
	quat frame;
	// Attribute vertices expected; normals and tangents are both checked against it.
	int attribute_vertices;
};

// A turn of 89 degrees still welds, while 90 and 180 do not, so the limit lies between them; the
// other_handedness frame splits even though its direction matches.
const TangentCase kTangentCases[] = {
	{"same", quat(), 4},
	{"turned_89_degrees", quat(vec3(0, 0, 1), 89.0f), 4},
	{"turned_90_degrees", quat(vec3(0, 0, 1), 90.0f), 6},
	{"turned_180_degrees", quat(vec3(0, 0, 1), 180.0f), 6},
	{"other_handedness", quat(vec4(0, 0, 0, -1)), 6},
};

class MeshWeldTangent : public testing::TestWithParam<TangentCase> {};

TEST_P(MeshWeldTangent, TangentDirectionsWeldBelowNinetyDegreesWithOneHandedness) {
	const TangentCase &c = GetParam();
	Mesh mesh = oneSurfaceMesh();
	Mesh::Surface &s = mesh.surfaces[0];
	s.targets[0].vertices = makeVector<vec3>(
		{vec3(0, 0, 0), vec3(1, 0, 0), vec3(0, 1, 0), vec3(1, 0, 0), vec3(0, 0, 0), vec3(0, -1, 0)});
	s.targets[0].normals = makeVector<vec3>(std::vector<vec3>(6, vec3(0, 0, 1)));
	// Corners 3 and 4 share positions and normals with corners 1 and 0, so only the tangent frame
	// decides whether they merge.
	s.targets[0].tangents = makeVector<quat>({quat(), quat(), quat(), c.frame, c.frame, c.frame});
	ASSERT_EQ(weld(mesh), 1);
	EXPECT_EQ(s.targets[0].tangents.size(), c.attribute_vertices);
	// Normals split together with tangents, because one attribute vertex carries every attribute
	// array for its corners.
	EXPECT_EQ(s.targets[0].normals.size(), c.attribute_vertices);
}

INSTANTIATE_TEST_SUITE_P(MeshCreateIndices, MeshWeldTangent, testing::ValuesIn(kTangentCases),
	[](const testing::TestParamInfo<TangentCase> &i) { return std::string(i.param.name); });

TEST(MeshCreateIndices, MergedCornersKeepTheMorphDataOfTheFirstInSortOrder) {
	// Corners 0 and 3 share base position and weight but move to different places in target 1.
	Mesh mesh = oneSurfaceMesh();
	Mesh::Surface &s = mesh.surfaces[0];
	// Target 1 gives corners 0 and 3 the positions x = 10 and x = 20. Only target 0 decides the
	// merge, so one of these two must be dropped.
	s.targets.resize(2);
	s.targets[0].vertices = makeVector<vec3>(
		{vec3(0, 0, 0), vec3(1, 0, 0), vec3(0, 1, 0), vec3(0, 0, 0), vec3(0, -1, 0), vec3(1, -1, 0)});
	s.targets[1].vertices = makeVector<vec3>(
		{vec3(10, 0, 0), vec3(1, 0, 0), vec3(0, 1, 0), vec3(20, 0, 0), vec3(0, -1, 0), vec3(1, -1, 0)});
	ASSERT_EQ(weld(mesh), 1);
	// Every target shrinks to the same 5 coordinate vertices.
	ASSERT_EQ(s.targets[0].vertices.size(), 5);
	ASSERT_EQ(s.targets[1].vertices.size(), 5);
	ASSERT_EQ(s.cindices[0], s.cindices[3]);
	// The insertion pass that finishes small sorts moves each record in front of its equals, so
	// corner 3 sorts before corner 0 and its morph position survives.
	EXPECT_TRUE(sameBits(s.targets[1].vertices[s.cindices[0]], vec3(20, 0, 0)));
}

TEST(MeshCreateIndices, AbsentArraysStayAbsent) {
	Mesh mesh = oneSurfaceMesh();
	Mesh::Surface &s = mesh.surfaces[0];
	s.targets.resize(2);
	s.targets[0].vertices = makeVector<vec3>(
		{vec3(0, 0, 0), vec3(1, 0, 0), vec3(0, 1, 0), vec3(1, 0, 0), vec3(1, 1, 0), vec3(0, 1, 0)});
	s.targets[1].vertices = s.targets[0].vertices;
	s.targets[1].normals = makeVector<vec3>(std::vector<vec3>(6, vec3(0, 0, 1))); // ignored without target 0's
	ASSERT_EQ(weld(mesh), 1);
	// Corners 1 and 3 share (1,0,0) and corners 2 and 5 share (0,1,0), which gives 4 positions.
	EXPECT_EQ(s.targets[0].vertices.size(), 4);
	for (const Mesh::Target &t : s.targets) {
		EXPECT_EQ(t.normals.size(), 0);
		EXPECT_EQ(t.tangents.size(), 0);
	}
	EXPECT_EQ(s.weights.size(), 0);
	EXPECT_EQ(s.texcoords_0.size(), 0);
	EXPECT_EQ(s.texcoords_1.size(), 0);
	EXPECT_EQ(s.colors.size(), 0);
	// With no attribute data, the attribute side still gets an index for each of the 6 corners.
	EXPECT_EQ(s.tindices.size(), 6);
}

TEST(MeshCreateIndices, WeightsTellCornersApartSlotBySlot) {
	// Corners 0 and 3 share a position; weights decide. Slots past the count take no part. With
	// pair_first no other position sorts before theirs.
	struct Case {
		const char *name;
		Mesh::Weight a, b;
		bool merged;
		// Moves corner 4 from (0,-1,0) to (2,-1,0).
		bool pair_first = false;
	};
	// The factors 0.5000005 and 0.500002 lie 5e-7 and 2e-6 from 0.5, on either side of the same
	// tolerance used for positions. Slots past the count may hold any bone and factor.
	const Case cases[] = {
		{"equal", {{1, 2, 0, 0}, {0.5f, 0.5f, 0, 0}, 2}, {{1, 2, 0, 0}, {0.5f, 0.5f, 0, 0}, 2}, true},
		{"unused_slots_differ", {{1, 2, 7, 0}, {0.5f, 0.5f, 9, 0}, 2}, {{1, 2, -3, 4}, {0.5f, 0.5f, 1, 2}, 2}, true},
		{"factor_within_tolerance", {{1, 0, 0, 0}, {0.5f, 0, 0, 0}, 1}, {{1, 0, 0, 0}, {0.5000005f, 0, 0, 0}, 1}, true},
		{"factor_beyond_tolerance", {{1, 0, 0, 0}, {0.5f, 0, 0, 0}, 1}, {{1, 0, 0, 0}, {0.500002f, 0, 0, 0}, 1}, false},
		{"other_bone", {{1, 0, 0, 0}, {1, 0, 0, 0}, 1}, {{2, 0, 0, 0}, {1, 0, 0, 0}, 1}, false},
		{"other_count", {{1, 0, 0, 0}, {1, 0, 0, 0}, 1}, {{1, 0, 0, 0}, {1, 0, 0, 0}, 2}, false},
		{"other_bone_sorting_first", {{1, 0, 0, 0}, {1, 0, 0, 0}, 1}, {{2, 0, 0, 0}, {1, 0, 0, 0}, 1}, false, true},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		Mesh mesh = oneSurfaceMesh();
		Mesh::Surface &s = mesh.surfaces[0];
		s.targets[0].vertices = makeVector<vec3>({vec3(0, 0, 0), vec3(1, 0, 0), vec3(0, 1, 0), vec3(0, 0, 0),
			c.pair_first ? vec3(2, -1, 0) : vec3(0, -1, 0), vec3(1, -1, 0)});
		// Every other corner weighs fully on bone 0, so it never matches the pair's weights on
		// bone 1 or 2.
		Mesh::Weight other = {{0, 0, 0, 0}, {1, 0, 0, 0}, 1};
		s.weights = makeVector<Mesh::Weight>({c.a, other, other, c.b, other, other});
		ASSERT_EQ(weld(mesh), 1);
		EXPECT_EQ(s.cindices[0] == s.cindices[3], c.merged);
		// Weights sit on the coordinate side, one per coordinate vertex.
		EXPECT_EQ(s.weights.size(), s.targets[0].vertices.size());
		// each corner keeps its bones
		EXPECT_EQ(s.weights[s.cindices[0]].bones[0], c.a.bones[0]);
		EXPECT_EQ(s.weights[s.cindices[3]].bones[0], c.b.bones[0]);
	}
}

TEST(MeshCreateIndices, EqualCornersFoundSixteenVerticesBackButNotSeventeen) {
	// Corner a sorts first, then `between` corners with x = -5e-7, then b with x = 8e-7: a and b
	// are equal, each r is after a and before b. Far corners pad to whole triangles.
	for (int between : {15, 16}) {
		SCOPED_TRACE(between);
		Mesh mesh = oneSurfaceMesh();
		Mesh::Surface &s = mesh.surfaces[0];
		s.targets[0].vertices.append(vec3(0, 0, 0));
		// These corners lie 5e-7 from a, within the tolerance, but 1.3e-6 from b, beyond it. No
		// chain therefore links a to b, and only a direct look back can merge them.
		for (int k = 1; k <= between; k++) s.targets[0].vertices.append(vec3(-5e-7f, (float)k, 0));
		s.targets[0].vertices.append(vec3(8e-7f, 0, 0));
		while (s.targets[0].vertices.size() % 3) s.targets[0].vertices.append(vec3(100.0f * s.targets[0].vertices.size(), 0, 0));
		int corners = s.targets[0].vertices.size();
		Mesh::Surface expected = s;
		// The reference weld runs on a copy, and sameSurface compares the two results whole.
		ASSERT_EQ(reference::createIndices(expected), 1);
		ASSERT_EQ(weld(mesh), 1);
		EXPECT_TRUE(sameSurface(s, expected));
		bool merged = s.cindices[0] == s.cindices[between + 1];
		EXPECT_EQ(merged, between == 15);
		// Worked counts: with 15 between, 18 corners weld to 17 vertices; with 16 between, all 18
		// stay.
		EXPECT_EQ(s.targets[0].vertices.size(), merged ? corners - 1 : corners);
	}
}

TEST(MeshCreateIndices, EveryCornerKeepsItsValuesThroughRemoveAndCreate) {
	// A cube with weights, a second target, a second texture set and colours; distinct values
	// lie far apart, so welding is exact and the weld of the expanded surface is the same.
	Mesh mesh = oneSurfaceMesh();
	Mesh::Surface &s = mesh.surfaces[0];
	makeCornerCube(s);
	s.targets.resize(2);
	for (int k = 0; k < 36; k++) {
		const vec3 p = s.targets[0].vertices[k];
		s.targets[1].vertices.append(p * 2.0f + vec3(0, 0, 1));
		s.targets[1].normals.append(s.targets[0].normals[k] * -1.0f);
		// octant numbers a position's sign pattern from 0 to 7. Used as the first bone, it keeps
		// the weights exactly equal among corners at one cube vertex, so weights never split the 8
		// positions.
		int octant = (p.x > 0) + 2 * (p.y > 0) + 4 * (p.z > 0);
		Mesh::Weight w = {{(int16_t)octant, 9, 0, 0}, {0.75f, 0.25f, 0, 0}, 2};
		s.weights.append(w);
		// The second texture set and the colours are constant over each run of six corners, so the
		// attribute side stays at the 24 asserted below.
		s.texcoords_1.append(vec2((float)(k / 6), 0.5f));
		s.colors.append(bvec4((uint8_t)(k / 6 * 40), 0, 255, 255));
	}
	ASSERT_EQ(weld(mesh), 1);
	ASSERT_EQ(s.targets[0].vertices.size(), 8);
	ASSERT_EQ(s.colors.size(), 24);
	// The welded corner values are recorded once, then compared after the expansion and again
	// after the second weld.
	std::vector<CornerValues> welded;
	for (int k = 0; k < 36; k++) welded.push_back(cornerValues(s, k));

	// removeIndices expands every array back to one entry per corner and empties both index lists.
	ASSERT_EQ(mesh.removeIndices(0), 1);
	EXPECT_EQ(s.cindices.size(), 0);
	EXPECT_EQ(s.tindices.size(), 0);
	EXPECT_EQ(s.targets[1].vertices.size(), 36);
	EXPECT_EQ(s.weights.size(), 36);
	EXPECT_EQ(s.colors.size(), 36);
	for (int k = 0; k < 36; k++) {
		SCOPED_TRACE(k);
		EXPECT_TRUE(sameCorner(cornerValues(s, k), welded[k]));
	}

	// Welding the expanded surface again gives the same counts and the same per-corner values.
	ASSERT_EQ(weld(mesh), 1);
	EXPECT_EQ(s.targets[0].vertices.size(), 8);
	EXPECT_EQ(s.targets[1].normals.size(), 24);
	for (int k = 0; k < 36; k++) {
		SCOPED_TRACE(k);
		EXPECT_TRUE(sameCorner(cornerValues(s, k), welded[k]));
	}
}

TEST(MeshRemoveIndices, UnindexedSurfaceIsUnchanged) {
	Mesh mesh = oneSurfaceMesh();
	makeCornerCube(mesh.surfaces[0]);
	Mesh::Surface before = mesh.surfaces[0];
	// With -1, a surface that has no index lists is accepted and left bit for bit as it was.
	ASSERT_EQ(mesh.removeIndices(-1), 1);
	EXPECT_TRUE(sameSurface(mesh.surfaces[0], before));
}

TEST(MeshRemapCVertex, CoordinateVerticesFollowTheAttributeOrder) {
	Mesh mesh = oneSurfaceMesh();
	Mesh::Surface &s = mesh.surfaces[0];
	makeCornerCube(s);
	Mesh::Surface corners = s;
	ASSERT_EQ(weld(mesh), 1);
	// remapCVertex duplicates coordinate vertices so they line up with the attribute vertices.
	// cindices becomes equal to tindices, and there are 24 positions.
	ASSERT_EQ(mesh.remapCVertex(0), 1);
	EXPECT_TRUE(sameArray("cindices", s.cindices, s.tindices));
	EXPECT_EQ(s.targets[0].vertices.size(), 24);
	for (int k = 0; k < 36; k++) {
		SCOPED_TRACE(k);
		EXPECT_TRUE(sameCorner(cornerValues(s, k), cornerValues(corners, k)));
	}

	// Without index lists both spaces are in corner order already.
	Mesh unindexed = oneSurfaceMesh();
	makeCornerCube(unindexed.surfaces[0]);
	ASSERT_EQ(unindexed.remapCVertex(0), 1);
	EXPECT_TRUE(sameSurface(unindexed.surfaces[0], corners));
}

TEST(MeshCreateIndices, AllSurfacesInOrderStoppingAtTheFirstFailure) {
	Mesh mesh;
	mesh.surfaces.resize(3);
	makeCornerCube(mesh.surfaces[0]);
	// Surface 1 has one target with no vertices and is refused as empty.
	mesh.surfaces[1].targets.resize(1); // empty
	makeCornerCube(mesh.surfaces[2]);
	testing::internal::CaptureStderr();
	// Surfaces run in order. Surface 0 is welded to 8 positions before the refusal; surface 2 is
	// never reached and keeps its 36.
	EXPECT_EQ(mesh.createIndices(-1), 0);
	EXPECT_EQ(testing::internal::GetCapturedStderr(), "Mesh::createIndices(): surface is empty\n");
	EXPECT_EQ(mesh.surfaces[0].targets[0].vertices.size(), 8);
	EXPECT_EQ(mesh.surfaces[2].targets[0].vertices.size(), 36);

	// Dropping the bad surfaces and rebuilding the cube lets the same call succeed.
	mesh.surfaces.resize(1);
	makeCornerCube(mesh.surfaces[0]);
	EXPECT_EQ(mesh.createIndices(-1), 1);
	EXPECT_EQ(mesh.surfaces[0].targets[0].vertices.size(), 8);
}

// -- Refused input

enum class Stage { Coordinates, Attributes };

struct FailureCase {
	const char *name;
	std::function<void(Mesh::Surface &)> damage; // applied to the per-corner cube
	const char *message;
	// A Coordinates refusal leaves the surface untouched. An Attributes refusal comes after the
	// coordinate weld has already been applied.
	Stage stage;
};

// Identity index lists, where corner k reads vertex k on both sides, so the index checks run on an
// otherwise unchanged cube.
void indexCorners(Mesh::Surface &s) {
	for (int k = 0; k < 36; k++) {
		s.cindices.append(k);
		s.tindices.append(k);
	}
}

// Shortens every per-corner array together to 35, so only the corner count is wrong: 35 is not a
// multiple of 3.
void dropLast(Mesh::Surface &s) {
	s.targets[0].vertices.resize(35);
	s.targets[0].normals.resize(35);
	s.texcoords_0.resize(35);
}

// A second target copying target 0's positions and normals. It is sound until a case shortens it.
void addTarget(Mesh::Surface &s) {
	s.targets.resize(2);
	s.targets[1].vertices = s.targets[0].vertices;
	s.targets[1].normals = s.targets[0].normals;
}

// Gives one identity tangent per corner to each target present at the time of the call, so cases
// call it after addTarget when both targets need tangents.
void addTangents(Mesh::Surface &s) {
	for (Mesh::Target &t : s.targets) t.tangents = makeVector<quat>(std::vector<quat>(36, quat()));
}

// Weights of one slot on bone 0 for all 36 corners.
void addWeights(Mesh::Surface &s) {
	s.weights = makeVector<Mesh::Weight>(std::vector<Mesh::Weight>(36, Mesh::Weight{{0, 0, 0, 0}, {1, 0, 0, 0}, 1}));
}

// Each message gives the bad value followed by the length or count it was checked against; the
// weight count instead gives the count and then the corner. For example, "bad tindex 20 20" is
// index 20 checked against 20 texture coordinates.
const FailureCase kFailureCases[] = {
	{"no_targets", [](Mesh::Surface &s) { s.targets.resize(0); }, "Mesh::createIndices(): surface is empty\n",
		Stage::Coordinates},
	{"no_vertices", [](Mesh::Surface &s) { s.targets[0].vertices.resize(0); },
		"Mesh::createIndices(): surface is empty\n", Stage::Coordinates},
	{"target_vertex",
		[](Mesh::Surface &s) {
			addTarget(s);
			// Target 1 is one vertex short of the 36 corners.
			s.targets[1].vertices.resize(35);
		},
		"Mesh::createIndices(): bad target vertex 35 36\n", Stage::Coordinates},
	{"target_vertex_indexed",
		[](Mesh::Surface &s) {
			indexCorners(s);
			addTarget(s);
			// A longer target is refused too: 40 against 36.
			s.targets[1].vertices.resize(40);
		},
		"Mesh::createIndices(): bad target vertex 40 36\n", Stage::Coordinates},
	{"weights",
		[](Mesh::Surface &s) {
			addWeights(s);
			s.weights.resize(35);
		},
		"Mesh::createIndices(): bad weights 35 36\n", Stage::Coordinates},
	{"weight_count",
		[](Mesh::Surface &s) {
			addWeights(s);
			// A count of 5 exceeds the four slots of a weight.
			s.weights[7].count = 5;
		},
		"Mesh::createIndices(): bad weight count 5 7\n", Stage::Coordinates},
	{"corner_count", dropLast, "Mesh::createIndices(): bad corner count 35\n", Stage::Coordinates},
	{"corner_count_indexed",
		[](Mesh::Surface &s) {
			indexCorners(s);
			// 34 corners do not make whole triangles.
			s.cindices.resize(34);
			s.tindices.resize(34);
		},
		"Mesh::createIndices(): bad corner count 34\n", Stage::Coordinates},
	{"cindex_past_end",
		[](Mesh::Surface &s) {
			indexCorners(s);
			// Index 36 is one past the 36 vertices.
			s.cindices[5] = 36;
		},
		"Mesh::createIndices(): bad cindex 36 36\n", Stage::Coordinates},
	{"cindex_negative",
		[](Mesh::Surface &s) {
			indexCorners(s);
			s.cindices[35] = -1;
		},
		"Mesh::createIndices(): bad cindex -1 36\n", Stage::Coordinates},
	{"tindices",
		[](Mesh::Surface &s) {
			indexCorners(s);
			// tindices is checked only at the attribute stage, after the coordinates have been
			// welded.
			s.tindices.resize(33);
		},
		"Mesh::createIndices(): bad tindices 33 36\n", Stage::Attributes},
	{"target_normals_indexed",
		[](Mesh::Surface &s) {
			indexCorners(s);
			addTarget(s);
			// A further target's normals are checked on the attribute side, with the length taken
			// from the attribute vertices.
			s.targets[1].normals.resize(30);
		},
		"Mesh::createIndices(): bad target normals 30 36\n", Stage::Attributes},
	{"target_tangents_indexed",
		[](Mesh::Surface &s) {
			indexCorners(s);
			addTarget(s);
			addTangents(s);
			s.targets[1].tangents.resize(10);
		},
		"Mesh::createIndices(): bad target tangents 10 36\n", Stage::Attributes},
	{"tindex_past_texcoords",
		[](Mesh::Surface &s) {
			indexCorners(s);
			// With texcoords_0 shrunk to 20, the identity index 20 is the first one out of range.
			s.texcoords_0.resize(20);
		},
		"Mesh::createIndices(): bad tindex 20 20\n", Stage::Attributes},
	{"tindex_negative",
		[](Mesh::Surface &s) {
			indexCorners(s);
			s.tindices[3] = -7;
		},
		"Mesh::createIndices(): bad tindex -7 36\n", Stage::Attributes},
	{"normals", [](Mesh::Surface &s) { s.targets[0].normals.resize(35); }, "Mesh::createIndices(): bad normals 35 36\n",
		Stage::Attributes},
	{"target_normals",
		[](Mesh::Surface &s) {
			addTarget(s);
			s.targets[1].normals.resize(5);
		},
		"Mesh::createIndices(): bad target normals 5 36\n", Stage::Attributes},
	{"tangents",
		[](Mesh::Surface &s) {
			addTangents(s);
			// Too many tangents are refused as well: 37 against 36.
			s.targets[0].tangents.resize(37);
		},
		"Mesh::createIndices(): bad tangents 37 36\n", Stage::Attributes},
	{"target_tangents",
		[](Mesh::Surface &s) {
			addTarget(s);
			addTangents(s);
			s.targets[1].tangents.resize(2);
		},
		"Mesh::createIndices(): bad target tangents 2 36\n", Stage::Attributes},
	{"texcoords_0", [](Mesh::Surface &s) { s.texcoords_0.resize(12); }, "Mesh::createIndices(): bad texcoords_0 12 36\n",
		Stage::Attributes},
	{"texcoords_1", [](Mesh::Surface &s) { s.texcoords_1.resize(1); }, "Mesh::createIndices(): bad texcoords_1 1 36\n",
		Stage::Attributes},
	{"colors", [](Mesh::Surface &s) { s.colors.resize(35); }, "Mesh::createIndices(): bad colors 35 36\n",
		Stage::Attributes},
};

class MeshCreateIndicesRefuses : public testing::TestWithParam<FailureCase> {};

TEST_P(MeshCreateIndicesRefuses, WithOneMessage) {
	const FailureCase &c = GetParam();
	Mesh mesh = oneSurfaceMesh();
	Mesh::Surface &s = mesh.surfaces[0];
	makeCornerCube(s);
	c.damage(s);
	// The copy is taken after the damage, so comparisons are made against the damaged input.
	Mesh::Surface before = s;
	testing::internal::CaptureStderr();
	EXPECT_EQ(weld(mesh), 0);
	EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
	// A coordinate-stage refusal leaves the whole surface as given.
	if (c.stage == Stage::Coordinates) {
		EXPECT_TRUE(sameSurface(s, before));
		return;
	}
	// The coordinate weld is done; the attribute side is as it was.
	EXPECT_EQ(s.targets[0].vertices.size(), 8);
	EXPECT_EQ(s.cindices.size(), 36);
	EXPECT_TRUE(sameArray("tindices", s.tindices, before.tindices));
	EXPECT_TRUE(sameArray("normals", s.targets[0].normals, before.targets[0].normals));
	EXPECT_TRUE(sameArray("texcoords_0", s.texcoords_0, before.texcoords_0));
}

INSTANTIATE_TEST_SUITE_P(MeshCreateIndices, MeshCreateIndicesRefuses, testing::ValuesIn(kFailureCases),
	[](const testing::TestParamInfo<FailureCase> &i) { return std::string(i.param.name); });

// A further target without the normals or tangents of target 0 passes the soundness check, so the
// weld takes it too, per corner or indexed: it stays without them and every corner keeps its values.
TEST(MeshCreateIndices, FurtherTargetMayLackTheNormalsOrTangentsOfTargetZero) {
	// Covers per-corner and indexed input, each with target 1 lacking either its normals or its
	// tangents.
	for (bool indexed : {false, true}) {
		for (bool without_normals : {true, false}) {
			SCOPED_TRACE(std::string(indexed ? "indexed" : "per corner") + (without_normals ? ", no normals" : ", no tangents"));
			Mesh mesh = oneSurfaceMesh();
			Mesh::Surface &s = mesh.surfaces[0];
			makeCornerCube(s);
			if (indexed) indexCorners(s);
			addTarget(s);
			addTangents(s);
			if (without_normals) s.targets[1].normals.clear();
			else s.targets[1].tangents.clear();
			InlineString reason;
			// check must accept the input first, so any later refusal would be the weld's own.
			ASSERT_EQ(mesh.check(reason), 1) << reason.get();
			const Mesh::Surface before = s;
			testing::internal::CaptureStderr();
			ASSERT_EQ(weld(mesh), 1);
			// A successful weld prints nothing.
			EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
			EXPECT_EQ(mesh.check(reason), 1) << reason.get();
			EXPECT_EQ(s.targets[0].vertices.size(), 8);
			EXPECT_EQ(s.targets[0].normals.size(), 24);
			EXPECT_EQ(s.targets[0].tangents.size(), 24);
			// The missing array stays empty, while the present one is welded to 24 like target
			// 0's.
			EXPECT_EQ(s.targets[1].normals.size(), without_normals ? 0 : 24);
			EXPECT_EQ(s.targets[1].tangents.size(), without_normals ? 24 : 0);
			for (int k = 0; k < 36; k++) EXPECT_TRUE(sameCorner(cornerValues(s, k), cornerValues(before, k))) << k;
		}
	}
}

TEST(MeshIndices, IndicesOutOfRangeAreRefusedByEveryOperation) {
	struct Case {
		const char *name;
		std::function<void(Mesh::Surface &)> damage;
		std::function<int(Mesh &)> run;
		const char *message;
	};
	const Case cases[] = {
		{"remove_cindex", [](Mesh::Surface &s) { s.cindices[4] = 8; }, [](Mesh &m) { return m.removeIndices(0); },
			"Mesh::removeIndices(): bad cindex 8 8\n"},
		{"remove_tindex", [](Mesh::Surface &s) { s.tindices[4] = -2; }, [](Mesh &m) { return m.removeIndices(0); },
			"Mesh::removeIndices(): bad tindex -2 24\n"},
		{"remove_tindex_past_short_array",
			[](Mesh::Surface &s) {
				// Shortening texcoords_0 to 23 makes 23 the bound, so index 23 is out of range.
				s.texcoords_0.resize(23);
				s.tindices[0] = 23;
			},
			[](Mesh &m) { return m.removeIndices(0); }, "Mesh::removeIndices(): bad tindex 23 23\n"},
		{"remap_tindex", [](Mesh::Surface &s) { s.tindices[0] = 24; }, [](Mesh &m) { return m.remapCVertex(0); },
			"Mesh::getCIndexMap(): bad tindex 24 24\n"},
		{"remap_cindex", [](Mesh::Surface &s) { s.cindices[0] = 9; }, [](Mesh &m) { return m.remapCVertex(0); },
			"Mesh::remapCVertex(): bad cindex 9 8\n"},
		{"remap_lengths", [](Mesh::Surface &s) { s.tindices.resize(30); }, [](Mesh &m) { return m.remapCVertex(0); },
			"Mesh::getCIndexMap(): bad tindices 30 36\n"},
		{"remove_empty", [](Mesh::Surface &s) { s.targets[0].vertices.resize(0); },
			[](Mesh &m) { return m.removeIndices(0); }, "Mesh::removeIndices(): surface is empty\n"},
		{"create_surface", [](Mesh::Surface &) {}, [](Mesh &m) { return m.createIndices(1); },
			"Mesh::createIndices(): bad surface 1\n"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		Mesh mesh = oneSurfaceMesh();
		makeCornerCube(mesh.surfaces[0]);
		// Each case damages an already welded cube of 8 coordinate and 24 attribute vertices, so
		// the messages check against 8 and 24.
		ASSERT_EQ(weld(mesh), 1);
		c.damage(mesh.surfaces[0]);
		Mesh::Surface before = mesh.surfaces[0];
		testing::internal::CaptureStderr();
		EXPECT_EQ(c.run(mesh), 0);
		// Messages name the method that found the fault, so the remapCVertex cases on tindices
		// appear as Mesh::getCIndexMap().
		EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
		// Every refusal leaves the surface unchanged.
		EXPECT_TRUE(sameSurface(mesh.surfaces[0], before));
	}
}

// -- weldVertices

int compareInt(const int &a, const int &b) {
	// Three-way comparison: -1 when a is smaller, otherwise the bool a > b, which gives 1 or 0.
	return a < b ? -1 : a > b;
}

TEST(MeshWeldVertices, NothingOrOneRecord) {
	int records[1] = {42};
	int remap[1] = {-5};
	int sources[1] = {-5};
	// With no records, nothing is written and the result is 0.
	EXPECT_EQ(weldVertices(records, remap, 0, compareInt, sources), 0);
	EXPECT_EQ(remap[0], -5);
	EXPECT_EQ(sources[0], -5);
	// A single record forms its own class, so both remap and sources point at 0.
	EXPECT_EQ(weldVertices(records, remap, 1, compareInt, sources), 1);
	EXPECT_EQ(remap[0], 0);
	EXPECT_EQ(sources[0], 0);
	EXPECT_EQ(records[0], 42);
}

TEST(MeshWeldVertices, UniqueRecordsInSortOrderWithRemapAndSources) {
	int records[] = {5, 3, 5, 1, 3, 3};
	int remap[6], sources[6];
	// Six records hold three distinct values, so 3 unique records remain.
	ASSERT_EQ(weldVertices(records, remap, 6, compareInt, sources), 3);
	EXPECT_EQ(std::vector<int>(records, records + 3), (std::vector<int>{1, 3, 5}));
	// Each input maps to its unique record's slot: 5 goes to 2, 3 goes to 1, and 1 goes to 0.
	EXPECT_EQ(std::vector<int>(remap, remap + 6), (std::vector<int>{2, 1, 2, 0, 1, 1}));
	const int input[] = {5, 3, 5, 1, 3, 3};
	// sources[u] names one input position holding record u, whichever of the equal ones it is.
	for (int u = 0; u < 3; u++) EXPECT_EQ(input[sources[u]], records[u]);
}

// -- Against the reference weld

// Coarse values with offsets around the tolerance, so that ties, chains of near values and the
// 16-record window all come into play; or, apart, coarse values only (and -0 beside 0), whose
// classes the weld finds without sorting the corners.
struct SurfaceGenerator {
	// Seeded, so each seed rebuilds the same surface.
	std::mt19937 rng;
	bool apart;

	explicit SurfaceGenerator(unsigned seed, bool apart = false) : rng(seed), apart(apart) {}

	int uniform(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
	bool chance(int percent) { return uniform(100) < percent; }
	float near(float step, int steps) {
		// Four zeros make exact grid values common. The ±4e-7 pair differs by 8e-7 and welds. The
		// ±9e-7 pair differs by 1.8e-6, yet each lies within 9e-7 of the grid value, forming
		// chains. Offsets of 1.5e-6 and 3e-6 lie beyond the tolerance.
		static const float offsets[] = {0, 0, 0, 0, 4e-7f, -4e-7f, 9e-7f, -9e-7f, 1.5e-6f, -1.5e-6f, 3e-6f};
		// In apart mode, one draw in ten is -0, which sits beside the +0 that step times zero
		// gives.
		if (apart) return chance(10) ? -0.0f : step * uniform(steps);
		return step * uniform(steps) + offsets[uniform(11)];
	}
	float any() { return std::uniform_real_distribution<float>(-2.0f, 2.0f)(rng); }
	vec3 anyVec3() { return vec3(any(), any(), any()); }
	quat anyQuat() { return quat(vec4(any(), any(), any(), any())); }
	// A grid of 0, 0.5 and 1 in x and y, and of 0 and 0.5 in z.
	vec3 position() { return vec3(near(0.5f, 3), near(0.5f, 3), near(0.5f, 2)); }
	vec3 normal() {
		static const vec3 directions[] = {vec3(0, 0, 1), vec3(0, 1, 0), vec3(1, 0, 0), vec3(0, 0, -1)};
		const vec3 &d = directions[uniform(4)];
		// near(1, 1) is just the offset, because uniform(1) always returns 0.
		return vec3(d.x + near(1, 1), d.y + near(1, 1), d.z + near(1, 1));
	}
	quat tangent() {
		static const float angles[] = {0, 0, 45, 89, 90, 91, 180, 270};
		// The axis is (0,0,1) or (0,0.3,1), and the angles cluster around 90 degrees on both
		// sides.
		quat q(vec3(0.0f, 0.3f * uniform(2), 1.0f), angles[uniform(8)]);
		q.x += near(1, 1);
		// Negated in 30% of draws.
		return chance(30) ? -q : q;
	}
	vec2 texcoord() { return vec2(near(0.5f, 3), near(0.5f, 3)); }
	bvec4 color() {
		// The last two colours differ only in alpha, by one.
		static const bvec4 palette[] = {bvec4(255, 255, 255, 255), bvec4(255, 0, 0, 255), bvec4(255, 0, 0, 254)};
		return palette[uniform(3)];
	}
	Mesh::Weight weight() {
		Mesh::Weight w;
		// The count runs from 0 to 4. Slots past the count get stray bones from -50 to 49 and
		// arbitrary factors, which must not matter.
		w.count = uniform(5);
		for (int i = 0; i < 4; i++) {
			w.bones[i] = (int16_t)(i < w.count ? uniform(3) : uniform(100) - 50);
			w.weights[i] = i < w.count ? near(0.25f, 3) : any();
		}
		return w;
	}

	// One surface; `cindexed` and `tindexed` choose which sides come with index lists.
	void surface(Mesh::Surface &s, int triangles, bool cindexed, bool tindexed) {
		const int corners = triangles * 3;
		const int num_targets = 1 + uniform(3);
		// An indexed side gets between 1 and `corners` vertices; an unindexed side gets one per
		// corner.
		const int cvertices = cindexed ? 1 + uniform(corners) : corners;
		const int tvertices = tindexed ? 1 + uniform(corners) : corners;
		s.targets.resize(num_targets);
		// Each array is present or absent for the whole surface, the same for every target.
		const bool normals = chance(50), tangents = chance(40), texcoords_0 = chance(60), texcoords_1 = chance(30),
				   colors = chance(30), weights = chance(40);
		for (int t = 0; t < num_targets; t++) {
			Mesh::Target &target = s.targets[t];
			// Further targets get unrelated values: only the representative corner's may survive.
			for (int i = 0; i < cvertices; i++) target.vertices.append(t == 0 ? position() : anyVec3());
			for (int i = 0; normals && i < tvertices; i++) target.normals.append(t == 0 ? normal() : anyVec3());
			for (int i = 0; tangents && i < tvertices; i++) target.tangents.append(t == 0 ? tangent() : anyQuat());
		}
		for (int i = 0; weights && i < cvertices; i++) s.weights.append(weight());
		for (int i = 0; texcoords_0 && i < tvertices; i++) s.texcoords_0.append(texcoord());
		for (int i = 0; texcoords_1 && i < tvertices; i++) s.texcoords_1.append(texcoord());
		for (int i = 0; colors && i < tvertices; i++) s.colors.append(color());
		// Random indices can leave some vertices unreferenced.
		for (int k = 0; cindexed && k < corners; k++) s.cindices.append(uniform(cvertices));
		for (int k = 0; tindexed && k < corners; k++) s.tindices.append(uniform(tvertices));
	}
};

TEST(MeshCreateIndices, MatchesTheReferenceWeldBitForBit) {
	int welded_apart = 0;
	for (unsigned seed = 1; seed <= 800; seed++) {
		SCOPED_TRACE(seed);
		// Seeds above 400 draw apart values.
		SurfaceGenerator g(seed, seed > 400);
		// Every tenth seed gets 100 to 699 triangles; the others get 1 to 40.
		const int triangles = seed % 10 == 0 ? 100 + g.uniform(600) : 1 + g.uniform(40);
		// Bit 0 of the mode gives cindices and bit 1 gives tindices, so the four seeds in each run
		// of four cover every combination.
		const int mode = seed % 4;
		Mesh mesh = oneSurfaceMesh();
		g.surface(mesh.surfaces[0], triangles, mode & 1, mode & 2);
		Mesh::Surface expected = mesh.surfaces[0];
		ASSERT_EQ(reference::createIndices(expected), 1);
		ASSERT_EQ(weld(mesh), 1);
		ASSERT_TRUE(sameSurface(mesh.surfaces[0], expected));
		int corners = expected.cindices.size();
		int attribute_vertices = 0;
		// The attribute vertex count is the highest tindex plus one.
		for (int k = 0; k < corners; k++) attribute_vertices = std::max(attribute_vertices, expected.tindices[k] + 1);
		// Counts surfaces where the attribute vertices are fewer than the corners, so some did
		// weld, yet more than the positions.
		if (attribute_vertices < corners && attribute_vertices > expected.targets[0].vertices.size()) welded_apart++;
	}
	// The generator must give surfaces whose corners weld in one space and stay apart in the other.
	EXPECT_GT(welded_apart, 100);
}

// More corners than one thread sorts, splits or merges alone, on one and on several threads.
TEST(MeshCreateIndices, MatchesTheReferenceWeldOnManyCornersOnAnyNumberOfThreads) {
	for (unsigned seed = 1; seed <= 4; seed++) {
		SCOPED_TRACE(seed);
		SurfaceGenerator g(seed, seed > 1);
		Mesh mesh = oneSurfaceMesh();
		// 30000 triangles make 90000 corners. Seed 1 is cindexed, 2 is tindexed, 3 is both and 4
		// is neither; only seed 1 uses near values.
		g.surface(mesh.surfaces[0], 30000, seed & 1, seed & 2);
		Mesh::Surface expected = mesh.surfaces[0];
		ASSERT_EQ(reference::createIndices(expected), 1);
		for (int threads : {1, 4}) {
			SCOPED_TRACE(threads);
			// Each thread count welds a fresh copy, and both results must equal the one reference.
			ThreadCount count(threads);
			Mesh actual = mesh;
			ASSERT_EQ(weld(actual), 1);
			EXPECT_TRUE(sameSurface(actual.surfaces[0], expected));
		}
	}
}

} // namespace
