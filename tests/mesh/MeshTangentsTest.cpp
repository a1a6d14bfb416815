#include "mesh/Mesh.h"

#include "math/Triangle.h"

#include "MeshGeometryTestUtil.h"
#include "MeshTestUtil.h"
#include "support/ThreadCount.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

// A w raised to 0.001 turns the frame's axes by up to 0.002.
const float kFrameTolerance = 3e-3f;

void expectNear(const vec3 &actual, const vec3 &expected, float tolerance) {
	EXPECT_NEAR(actual.x, expected.x, tolerance);
	EXPECT_NEAR(actual.y, expected.y, tolerance);
	EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// The unit square on z = 0, facing +z (or -z when `down`), as two triangles indexed with the same
// 4 vertices in both spaces; normals along its facing and texture coordinates (su x, sv y).
Mesh quad(bool down, float su, float sv) {
	Mesh mesh = oneSurfaceMesh();
	Mesh::Surface &s = mesh.surfaces[0];
	s.targets[0].vertices = makeVector<vec3>({vec3(0, 0, 0), vec3(1, 0, 0), vec3(1, 1, 0), vec3(0, 1, 0)});
	s.cindices = down ? makeVector<int>({0, 2, 1, 0, 3, 2}) : makeVector<int>({0, 1, 2, 0, 2, 3});
	s.tindices = s.cindices;
	for (const vec3 &p : s.targets[0].vertices) {
		s.targets[0].normals.append(vec3(0.0f, 0.0f, down ? -1.0f : 1.0f));
		s.texcoords_0.append(vec2(su * p.x, sv * p.y));
	}
	return mesh;
}

// -- Frames of a quad

struct QuadCase {
	const char *name;
	bool down;
	float su, sv;
	vec3 tangent;     // the direction of growing u
	float handedness; // of the encoded tangent
	float w;          // of the stored quaternion
};

const QuadCase kQuadCases[] = {
	{"u_along_x_v_along_y", false, 1.0f, 1.0f, vec3(1, 0, 0), 1.0f, 1.0f},
	{"u_mirrored", false, -1.0f, 1.0f, vec3(-1, 0, 0), -1.0f, -0.001f},
	{"v_mirrored", false, 1.0f, -1.0f, vec3(1, 0, 0), -1.0f, -1.0f},
	// A half turn about x: w would be 0 and is raised to keep the handedness readable.
	{"facing_down_w_raised", true, 1.0f, -1.0f, vec3(1, 0, 0), 1.0f, 0.001f},
};

class MeshTangentsQuad : public testing::TestWithParam<QuadCase> {};

TEST_P(MeshTangentsQuad, FramesCarryTheTangentAndTheHandedness) {
	const QuadCase &c = GetParam();
	Mesh mesh = quad(c.down, c.su, c.sv);
	ASSERT_EQ(mesh.createTangents(0, 0), 1);
	const Mesh::Target &t = mesh.surfaces[0].targets[0];
	ASSERT_EQ(t.tangents.size(), 4);
	for (int a = 0; a < 4; a++) {
		SCOPED_TRACE(a);
		const quat &q = t.tangents[a];
		EXPECT_EQ(q.w, c.w);
		const vec4 tangent = q.getTangent4();
		expectNear(vec3(tangent), c.tangent, kFrameTolerance);
		EXPECT_EQ(tangent.w, c.handedness);
		expectNear(q.getNormal(), t.normals[a], kFrameTolerance);
	}
}

INSTANTIATE_TEST_SUITE_P(MeshTangents, MeshTangentsQuad, testing::ValuesIn(kQuadCases),
	[](const testing::TestParamInfo<QuadCase> &i) { return std::string(i.param.name); });

// Two triangles on z = 0 meet at attribute vertex 0, both mapped with u growing along (1, 1),
// the second mirrored in v. Their handednesses cancel there: that frame falls back to the x axis
// with handedness +1, while the other vertices keep their own mapping.
TEST(MeshTangents, CancellingHandednessFallsBackToAFixedAxis) {
	Mesh mesh = oneSurfaceMesh();
	Mesh::Surface &s = mesh.surfaces[0];
	s.targets[0].vertices = makeVector<vec3>({vec3(0, 0, 0), vec3(1, 0, 0), vec3(0, 1, 0), vec3(0, -1, 0)});
	s.cindices = makeVector<int>({0, 1, 2, 0, 3, 1});
	s.tindices = makeVector<int>({0, 1, 2, 0, 3, 4});
	s.texcoords_0 = makeVector<vec2>({vec2(0, 0), vec2(1, -1), vec2(1, 1), vec2(-1, 1), vec2(1, 1)});
	s.targets[0].normals = makeVector<vec3>(std::vector<vec3>(5, vec3(0, 0, 1)));
	ASSERT_EQ(mesh.createTangents(0, 0), 1);
	const Vector<quat> &q = s.targets[0].tangents;
	ASSERT_EQ(q.size(), 5);
	EXPECT_TRUE(sameBits(q[0], quat()));
	const vec3 diagonal = normalize(vec3(1, 1, 0));
	expectNear(q[1].getTangent(), diagonal, kFrameTolerance);
	EXPECT_GT(q[1].w, 0.0f);
	expectNear(q[3].getTangent(), diagonal, kFrameTolerance);
	EXPECT_LT(q[3].w, 0.0f);
}

// A normal of any length stands for its direction: a file may hold normals that are not unit. A
// normal as long as a float holds, or long enough for the products of the frame's axes to pass
// it, gave NaN or a frame without its tangent; a normal of length 2 or 0.5 or one tilted off
// unit skewed the frame (a normal (0.3, 0, 2) came back 4 degrees off its direction).
TEST(MeshTangents, NormalsOfAnyLengthKeepTheirDirection) {
	for (const vec3 &normal : {vec3(3e38f, 3e38f, 3e38f), vec3(0, 0, 1e20f), vec3(0, 0, 1e15f), vec3(-1e19f, 0, 1e19f),
			 vec3(0.3f, 0, 2), vec3(0, -0.5f, 0), vec3(1, 1, 1), vec3(0, 0.02f, 0.03f)}) {
		SCOPED_TRACE(testing::Message() << normal.x << " " << normal.y << " " << normal.z);
		Mesh mesh = quad(false, 1.0f, 1.0f);
		for (vec3 &n : mesh.surfaces[0].targets[0].normals) n = normal;
		ASSERT_EQ(mesh.createTangents(0, 0), 1);
		const Vector<quat> &frames = mesh.surfaces[0].targets[0].tangents;
		ASSERT_EQ(frames.size(), 4);
		for (const quat &q : frames) {
			EXPECT_NEAR(dot(q, q), 1.0f, 1e-5f);
			expectNear(q.getNormal(), unitVector(normal), kFrameTolerance);
			EXPECT_NEAR(dot(q.getTangent(), unitVector(normal)), 0.0f, kFrameTolerance);
		}
	}
}

// -- Without texture coordinates or normals

TEST(MeshTangents, WithoutTextureCoordinatesTheTangentIsPerpendicular) {
	Mesh mesh = oneSurfaceMesh();
	makeIndexedCube(mesh.surfaces[0]);
	ASSERT_EQ(mesh.createTangents(0, 0), 1);
	const Mesh::Target &t = mesh.surfaces[0].targets[0];
	// Smooth normals first, one per attribute vertex: the cube's diagonals.
	ASSERT_EQ(t.normals.size(), 8);
	ASSERT_EQ(t.tangents.size(), 8);
	for (int a = 0; a < 8; a++) {
		SCOPED_TRACE(a);
		expectNear(t.normals[a], normalize(t.vertices[a]), 1e-6f);
		const quat &q = t.tangents[a];
		EXPECT_NEAR(dot(q, q), 1.0f, 1e-5f);
		expectNear(q.getNormal(), t.normals[a], kFrameTolerance);
		EXPECT_NEAR(dot(q.getTangent(), t.normals[a]), 0.0f, kFrameTolerance);
	}
}

// A floor of four triangles and a wall of three meet at the origin: its normal takes each
// plane once, halfway between them, not weighted by the triangle counts.
TEST(MeshTangents, MissingNormalsCountEachPlaneOnce) {
	Mesh mesh = oneSurfaceMesh();
	Mesh::Surface &s = mesh.surfaces[0];
	s.targets[0].vertices = makeVector<vec3>({vec3(0, 0, 0), vec3(0, -1, 0), vec3(-1, -1, 0), vec3(-1, 0, 0),
		vec3(-1, 1, 0), vec3(0, 1, 0), vec3(0, -1, 1), vec3(0, 1, 1)});
	s.cindices = makeVector<int>({0, 2, 1, 0, 3, 2, 0, 4, 3, 0, 5, 4, 0, 1, 6, 0, 6, 7, 0, 7, 5});
	s.tindices = s.cindices;
	ASSERT_EQ(mesh.createTangents(0, 0), 1);
	expectNear(s.targets[0].normals[0], normalize(vec3(-1, 0, 1)), 1e-6f);
	EXPECT_EQ(s.targets[0].tangents.size(), 8);
}

// A surface without attribute arrays names its attribute vertices only through its tindices, and
// a sound one may name more than it has coordinate vertices (a shape saved without its normals):
// frames and another target's normals span every name. Names past the vertices and the corners
// are renumbered in their order, so that a crafted file never makes an array larger than that.
TEST(MeshTangents, SurfaceWithoutAttributeArraysTakesEveryTindex) {
	const struct {
		const char *name;
		int tindex;    // given to corner 4 of the cube, whose vertices are 8 and corners 36
		int span;      // the attribute vertices written
		int renumbered; // corner 4's name afterwards
	} cases[] = {
		{"past_the_vertices", 8, 9, 8},
		{"past_the_corners", 1 << 30, 9, 8},
	};
	for (const auto &c : cases) {
		for (bool tangents : {true, false}) {
			SCOPED_TRACE(std::string(c.name) + (tangents ? " tangents" : " normals of target 1"));
			Mesh mesh = oneSurfaceMesh();
			Mesh::Surface &s = mesh.surfaces[0];
			makeIndexedCube(s);
			s.tindices[4] = c.tindex;
			if (!tangents) {
				s.targets.resize(2);
				s.targets[1].vertices = s.targets[0].vertices;
			}
			ASSERT_EQ(tangents ? mesh.createTangents(0, 0) : mesh.createNormals(0, 1), 1);
			const Mesh::Target &t = s.targets[tangents ? 0 : 1];
			ASSERT_EQ(t.normals.size(), c.span);
			EXPECT_EQ(t.tangents.size(), tangents ? c.span : 0);
			EXPECT_EQ(s.tindices[4], c.renumbered);
			for (int k = 0; k < 36; k++) {
				if (k == 4) continue;
				EXPECT_EQ(s.tindices[k], s.cindices[k]) << k;
			}
			// the corner's smooth normal reaches its own attribute vertex
			expectNear(t.normals[c.renumbered], normalize(s.targets[0].vertices[s.cindices[4]]), 1e-6f);
			InlineString reason;
			EXPECT_TRUE(mesh.check(reason)) << reason.get();
		}
	}
}

// -- Targets and surfaces

// Every sum adds its triangles in one order on any number of threads: a vertex's triangles lie
// anywhere in the list, and each thread owns a part of the vertices.
TEST(MeshTangents, FramesAreTheSameOnAnyNumberOfThreads) {
	const int num_vertices = 60000, num_triangles = 150000;
	Mesh mesh = oneSurfaceMesh();
	Mesh::Surface &s = mesh.surfaces[0];
	uint32_t state = 99;
	auto next = [&state](uint32_t n) {
		state = state * 1664525u + 1013904223u;
		return (state >> 8) % n;
	};
	for (int i = 0; i < num_vertices; i++) {
		s.targets[0].vertices.append(vec3((float)next(1000), (float)next(1000), (float)next(50)));
		s.targets[0].normals.append(normalize(vec3((float)next(10) - 5.0f, (float)next(10) - 5.0f, 3.0f)));
		s.texcoords_0.append(vec2((float)next(100) * 0.01f, (float)next(100) * 0.01f));
	}
	for (int i = 0; i < 3 * num_triangles; i++) s.cindices.append((int)next(num_vertices));
	s.tindices = s.cindices;
	Mesh one = mesh;
	{
		ThreadCount threads(1);
		ASSERT_TRUE(one.createTangents(0, 0));
	}
	ThreadCount threads(8);
	ASSERT_TRUE(mesh.createTangents(0, 0));
	const Vector<quat> &expected = one.surfaces[0].targets[0].tangents, &actual = s.targets[0].tangents;
	ASSERT_EQ(actual.size(), num_vertices);
	int different = 0;
	for (int i = 0; i < num_vertices; i++) different += !sameBits(actual[i], expected[i]);
	EXPECT_EQ(different, 0);
}

TEST(MeshTangents, EveryTargetOfEverySurface) {
	Mesh mesh;
	mesh.surfaces.resize(2);
	for (Mesh::Surface &s : mesh.surfaces) {
		makeCornerCube(s);
		s.targets.resize(2);
		for (const vec3 &p : s.targets[0].vertices) s.targets[1].vertices.append(vec3(-p.y, p.x, p.z));
		s.targets[1].normals = s.targets[0].normals;
	}
	ASSERT_EQ(mesh.createIndices(-1), 1);
	ASSERT_EQ(mesh.createNormals(0.0f, -1, -1), 1);
	ASSERT_EQ(mesh.createTangents(-1, -1), 1);
	for (const Mesh::Surface &s : mesh.surfaces) {
		for (int t = 0; t < 2; t++) {
			SCOPED_TRACE(t);
			const Mesh::Target &target = s.targets[t];
			ASSERT_EQ(target.tangents.size(), target.normals.size());
			for (int k = 0; k < s.cindices.size(); k++) {
				const quat &q = target.tangents[s.tindices[k]];
				expectNear(q.getNormal(), target.normals[s.tindices[k]], kFrameTolerance);
			}
		}
	}
}

// -- Refusals

struct RefusalCase {
	const char *name;
	std::function<void(Mesh &)> damage;
	int target;
	const char *message; // after "Mesh::createTangents(): "
};

const RefusalCase kRefusalCases[] = {
	{"no_targets", [](Mesh &m) { m.surfaces[0].targets.clear(); }, -1, "surface is empty\n"},
	{"no_vertices", [](Mesh &m) { m.surfaces[0].targets[0].vertices.clear(); }, -1, "surface is empty\n"},
	{"no_such_target", [](Mesh &) {}, 1, "bad target 1\n"},
	{"unindexed", [](Mesh &m) { m.surfaces[0].cindices.clear(), m.surfaces[0].tindices.clear(); }, 0,
		"surface indices are empty\n"},
	{"index_counts_differ", [](Mesh &m) { m.surfaces[0].cindices.resize(33); }, 0, "surface indices are empty\n"},
	{"cindex_out_of_range", [](Mesh &m) { m.surfaces[0].cindices[2] = 12; }, 0,
		"damaged surface \"surface 0: cindex 12 is out of 8 vertices\"\n"},
};

class MeshTangentsRefusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(MeshTangentsRefusal, LogsOneMessageAndChangesNothing) {
	const RefusalCase &c = GetParam();
	Mesh mesh = oneSurfaceMesh();
	makeIndexedCube(mesh.surfaces[0]);
	c.damage(mesh);
	const Mesh before = mesh;
	testing::internal::CaptureStderr();
	EXPECT_EQ(mesh.createTangents(0, c.target), 0);
	EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string("Mesh::createTangents(): ") + c.message);
	EXPECT_TRUE(sameSurface(mesh.surfaces[0], before.surfaces[0]));
}

INSTANTIATE_TEST_SUITE_P(MeshTangents, MeshTangentsRefusal, testing::ValuesIn(kRefusalCases),
	[](const testing::TestParamInfo<RefusalCase> &i) { return std::string(i.param.name); });

// -- Jointly over several surfaces

// A roof: surface 0 the flat half x in [-1, 0], surface 1 the half rising at 45 degrees from
// x = 0, both mapped with u growing along x and v along y, each with its own flat normals.
Mesh roof() {
	Mesh mesh;
	mesh.surfaces.resize(2);
	const float xs[2][2] = {{-1.0f, 0.0f}, {0.0f, 1.0f}};
	for (int i = 0; i < 2; i++) {
		Mesh::Surface &s = mesh.surfaces[i];
		s.targets.resize(1);
		const float x0 = xs[i][0], x1 = xs[i][1];
		auto at = [i](float x, float y) { return vec3(x, y, i == 1 ? x : 0.0f); };
		s.targets[0].vertices = makeVector<vec3>({at(x0, 0), at(x1, 0), at(x1, 1), at(x0, 1)});
		s.texcoords_0 = makeVector<vec2>({vec2(x0, 0), vec2(x1, 0), vec2(x1, 1), vec2(x0, 1)});
		const vec3 normal = i == 1 ? normalize(vec3(-1, 0, 1)) : vec3(0, 0, 1);
		s.targets[0].normals = makeVector<vec3>(std::vector<vec3>(4, normal));
		s.cindices = makeVector<int>({0, 1, 2, 0, 2, 3});
		s.tindices = s.cindices;
	}
	return mesh;
}

// The tangent frame of the attribute vertex at position p.
quat frameAt(const Mesh::Surface &s, const vec3 &p) {
	for (int k = 0; k < s.cindices.size(); k++) {
		if (sameBits(s.targets[0].vertices[s.cindices[k]], p)) return s.targets[0].tangents[s.tindices[k]];
	}
	ADD_FAILURE() << "no corner at (" << p.x << ", " << p.y << ", " << p.z << ")";
	return quat();
}

TEST(MeshTangentsJoint, FramesAgreeAcrossTheSeam) {
	Mesh apart = roof();
	ASSERT_EQ(apart.createTangents(-1, -1), 1);
	Mesh joint = roof();
	ASSERT_EQ(joint.createTangents(60.0f, makeVector<int>({0, 1})), 1);

	for (const vec3 &seam : {vec3(0, 0, 0), vec3(0, 1, 0)}) {
		// Apart, each surface frames the seam in its own plane; jointly both take one frame about
		// the smoothed normal.
		EXPECT_FALSE(sameBits(frameAt(apart.surfaces[0], seam), frameAt(apart.surfaces[1], seam)));
		const quat q = frameAt(joint.surfaces[0], seam);
		EXPECT_TRUE(sameBits(q, frameAt(joint.surfaces[1], seam)));
		expectNear(q.getNormal(), normalize(vec3(0, 0, 1) + normalize(vec3(-1, 0, 1))), kFrameTolerance);
	}
	// Away from the seam the flat frames stay; each surface is indexed again with its own normals.
	expectNear(frameAt(joint.surfaces[0], vec3(-1, 0, 0)).getTangent(), vec3(1, 0, 0), kFrameTolerance);
	for (int i = 0; i < 2; i++) {
		const Mesh::Surface &s = joint.surfaces[i];
		EXPECT_EQ(s.cindices.size(), 6);
		EXPECT_EQ(s.targets[0].vertices.size(), 4);
		EXPECT_EQ(s.targets[0].tangents.size(), s.targets[0].normals.size());
		for (int a = 0; a < s.targets[0].normals.size(); a++) {
			EXPECT_TRUE(sameBits(s.targets[0].normals[a], roof().surfaces[i].targets[0].normals[0]));
		}
	}
}

// A surface with fewer targets lends its last one to the further levels.
TEST(MeshTangentsJoint, EveryTargetLevel) {
	Mesh mesh = roof();
	Mesh::Surface &s = mesh.surfaces[0];
	s.targets.resize(2);
	for (const vec3 &p : s.targets[0].vertices) s.targets[1].vertices.append(p + vec3(0, 0, 0.5f * p.x));
	s.targets[1].normals = s.targets[0].normals;
	ASSERT_EQ(mesh.createTangents(30.0f, makeVector<int>({0, 1})), 1);
	for (int t = 0; t < 2; t++) {
		EXPECT_EQ(s.targets[t].tangents.size(), s.targets[t].normals.size()) << t;
	}
	EXPECT_EQ(mesh.surfaces[1].targets[0].tangents.size(), mesh.surfaces[1].targets[0].normals.size());
	// Target 1 tilts the flat half, so its frames differ from target 0's.
	EXPECT_FALSE(sameBits(s.targets[1].tangents[0], s.targets[0].tangents[0]));
}

TEST(MeshTangentsJoint, RefusesBeforeAnyChange) {
	struct {
		const char *name;
		std::vector<int> list;
		std::function<void(Mesh &)> damage;
		const char *message;
	} const cases[] = {
		{"no_such_surface", {0, 2}, [](Mesh &) {}, "Mesh::createTangents(): bad surface 2\n"},
		{"damaged_surface", {0, 1}, [](Mesh &m) { m.surfaces[1].cindices[1] = 4; },
			"Mesh::createTangents(): damaged surface \"surface 1: cindex 4 is out of 4 vertices\"\n"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		Mesh mesh = roof();
		c.damage(mesh);
		const Mesh before = mesh;
		testing::internal::CaptureStderr();
		EXPECT_EQ(mesh.createTangents(30.0f, makeVector(c.list)), 0);
		EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
		for (int i = 0; i < 2; i++) EXPECT_TRUE(sameSurface(mesh.surfaces[i], before.surfaces[i]));
	}
}

// Surface 1 unindexed with 4 positions: the merged surface is no whole number of triangles.
// Surface 0 stays expanded to one entry per corner.
TEST(MeshTangentsJoint, FailingAfterTheExpansionLeavesItInPlace) {
	Mesh mesh = roof();
	Mesh::Surface &s = mesh.surfaces[1];
	s.cindices.clear();
	s.tindices.clear();
	s.targets[0].normals.clear();
	testing::internal::CaptureStderr();
	EXPECT_EQ(mesh.createTangents(30.0f, makeVector<int>({0, 1})), 0);
	EXPECT_EQ(testing::internal::GetCapturedStderr(),
		"Mesh::createIndices(): bad corner count 10\nMesh::createTangents(): can't create indices\n");
	EXPECT_EQ(mesh.surfaces[0].cindices.size(), 0);
	EXPECT_EQ(mesh.surfaces[0].targets[0].vertices.size(), 6);
}

TEST(MeshTangentsJoint, EmptyListChangesNothing) {
	Mesh mesh = roof();
	const Mesh before = mesh;
	EXPECT_EQ(mesh.createTangents(30.0f, Vector<int>()), 1);
	for (int i = 0; i < 2; i++) EXPECT_TRUE(sameSurface(mesh.surfaces[i], before.surfaces[i]));
}

} // namespace
