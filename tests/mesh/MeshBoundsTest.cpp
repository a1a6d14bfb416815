/*
 * Tests Mesh::createBounds. For each surface it fits an axis-aligned box over the vertices of
 * every morph target and a sphere centred on that box, reaching the farthest vertex; surface
 * bounds are then combined into the mesh bounds. A surface index of -1 walks every surface and
 * resets the mesh bounds to their union, while a single index only merges that surface into the
 * current mesh bounds. Boxes are compared bit for bit, since a box is the exact minimum and
 * maximum of its input. A single empty or out-of-range surface is refused with a stderr line and
 * keeps its stored bounds, while the -1 walk empties such surfaces silently.
 */
#include "mesh/Mesh.h"

#include "MeshTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

using Targets = std::vector<std::vector<vec3>>;

// Replaces the surface's targets with the given vertex lists; only the vertices of each target are
// set.
void setTargets(Mesh::Surface &s, const Targets &targets) {
	s.targets.resize((int)targets.size());
	for (size_t t = 0; t < targets.size(); t++) s.targets[(int)t].vertices = makeVector(targets[t]);
}

// Bit-exact comparison, so a rounded corner or a -0 in place of 0 fails; the failure messages
// print the actual corners.
void expectBox(const BoundingBox &box, const vec3 &min, const vec3 &max) {
	EXPECT_TRUE(sameBits(box.getMin(), min)) << box.getMin().x << " " << box.getMin().y << " " << box.getMin().z;
	EXPECT_TRUE(sameBits(box.getMax(), max)) << box.getMax().x << " " << box.getMax().y << " " << box.getMax().z;
}

// -- One surface

struct BoundsCase {
	const char *name;
	Targets targets;
	vec3 min, max;
	float radius;
};

// In one_target the box is (0,0,0)-(2,4,0) with centre (1,2,0), and every vertex lies sqrt(1 + 4)
// = sqrt(5) from that centre. In later_target_without_vertices the empty second target adds
// nothing: the centre is (2,2,2) and the radius is sqrt(1 + 0 + 1).
const BoundsCase kBoundsCases[] = {
	{"one_target", {{vec3(0, 0, 0), vec3(2, 0, 0), vec3(0, 4, 0)}}, vec3(0, 0, 0), vec3(2, 4, 0), std::sqrt(5.0f)},
	{"second_target_moved_by_10_in_x",
		{{vec3(0, 0, 0), vec3(1, 0, 0), vec3(0, 1, 0)}, {vec3(10, 0, 0), vec3(11, 0, 0), vec3(10, 1, 0)}}, vec3(0, 0, 0),
		vec3(11, 1, 0), std::sqrt(5.5f * 5.5f + 0.25f)},
	{"farthest_vertex_in_last_target",
		{{vec3(-0.5f, 0, 0), vec3(0.5f, 0, 0)}, {vec3(0, 0, 0), vec3(0, 0, 0)}, {vec3(1, -1, 1), vec3(-1, 1, -1)}},
		vec3(-1, -1, -1), vec3(1, 1, 1), std::sqrt(3.0f)},
	{"later_target_without_vertices", {{vec3(1, 2, 3), vec3(3, 2, 1)}, {}}, vec3(1, 2, 1), vec3(3, 2, 3), std::sqrt(2.0f)},
	// Nine vertices: the radius search runs in blocks of four plus a tail; only the last vertex
	// lies at a corner of the box.
	{"farthest_vertex_in_tail",
		{{vec3(1, 0, 0), vec3(-1, 0, 0), vec3(0, 1, 0), vec3(0, -1, 0), vec3(0, 0, 1), vec3(0, 0, -1),
			vec3(0.1f, 0.1f, 0.1f), vec3(0.2f, 0, 0), vec3(0.9f, 0.9f, 0)}},
		vec3(-1, -1, -1), vec3(1, 1, 1), std::sqrt(0.9f * 0.9f + 0.9f * 0.9f)},
	{"one_vertex", {{vec3(4, 5, 6)}}, vec3(4, 5, 6), vec3(4, 5, 6), 0.0f},
	// squared distances past the floats, the radius within them
	{"far_apart", {{vec3(-3e30f, 0, 0), vec3(3e30f, 0, 0), vec3(0, 4e30f, -1e20f)}}, vec3(-3e30f, 0, -1e20f),
		vec3(3e30f, 4e30f, 0), (float)std::sqrt(3e30 * 3e30 + 2e30 * 2e30)},
};

class MeshCreateBounds : public testing::TestWithParam<BoundsCase> {};

TEST_P(MeshCreateBounds, BoxOverAllTargetsAndSphereAroundItsCentre) {
	const BoundsCase &c = GetParam();
	Mesh mesh = oneSurfaceMesh();
	setTargets(mesh.surfaces[0], c.targets);
	ASSERT_EQ(mesh.createBounds(0), 1);
	const Mesh::Surface &s = mesh.surfaces[0];
	expectBox(s.bound_box, c.min, c.max);
	EXPECT_TRUE(sameBits(s.bound_sphere.getCenter(), (c.min + c.max) * 0.5f));
	// The radius is compared to within a few ulps rather than bit for bit, because it comes from a
	// summed distance.
	EXPECT_FLOAT_EQ(s.bound_sphere.getRadius(), c.radius);
}

INSTANTIATE_TEST_SUITE_P(Mesh, MeshCreateBounds, testing::ValuesIn(kBoundsCases),
	[](const testing::TestParamInfo<BoundsCase> &i) { return std::string(i.param.name); });

TEST(MeshCreateBoundsRandom, BoxIsExactAndSphereReachesTheFarthestVertex) {
	// The fixed seed makes the rounds the same on every run. Each round uses one to three targets,
	// all with the same vertex count of 1 to 1000. The expected box is the running minimum and
	// maximum, and the expected radius is the distance from the reported centre to the farthest
	// vertex, summed in double, with a relative tolerance of 1e-6.
	std::mt19937 rng(7);
	std::uniform_real_distribution<float> coordinate(-100.0f, 100.0f);
	for (int round = 0; round < 20; round++) {
		SCOPED_TRACE(round);
		const int num_targets = 1 + round % 3;
		const int num_vertices = 1 + (int)(rng() % 1000);
		Targets targets(num_targets);
		vec3 lo(1e30f, 1e30f, 1e30f), hi(-1e30f, -1e30f, -1e30f);
		for (auto &t : targets) {
			for (int i = 0; i < num_vertices; i++) {
				t.push_back(vec3(coordinate(rng), coordinate(rng), coordinate(rng)));
				lo = min(lo, t.back());
				hi = max(hi, t.back());
			}
		}
		Mesh mesh = oneSurfaceMesh();
		setTargets(mesh.surfaces[0], targets);
		ASSERT_EQ(mesh.createBounds(0), 1);
		const Mesh::Surface &s = mesh.surfaces[0];
		expectBox(s.bound_box, vec3(lo.x, lo.y, lo.z), vec3(hi.x, hi.y, hi.z));
		const vec3 center = s.bound_sphere.getCenter();
		double farthest = 0.0;
		for (const auto &t : targets) {
			for (const vec3 &v : t) {
				const vec3 e = v - center;
				farthest = std::max(farthest, std::sqrt((double)e.x * e.x + (double)e.y * e.y + (double)e.z * e.z));
			}
		}
		EXPECT_NEAR(s.bound_sphere.getRadius(), farthest, farthest * 1e-6);
	}
}

// -- Failures

struct EmptyCase {
	const char *name;
	Targets targets;
};

const EmptyCase kEmptyCases[] = {
	{"no_targets", {}},
	{"target_0_without_vertices", {{}, {vec3(1, 1, 1)}}},
};

// A surface with no targets, or whose first target has no vertices, is refused even when a later
// target has some. Its old box and sphere remain, and the mesh box stays invalid.
TEST(MeshCreateBoundsFailure, EmptySurfaceIsRefusedAndKeepsItsBounds) {
	for (const EmptyCase &c : kEmptyCases) {
		SCOPED_TRACE(c.name);
		Mesh mesh = oneSurfaceMesh();
		Mesh::Surface &s = mesh.surfaces[0];
		setTargets(s, c.targets);
		s.bound_box.set(vec3(1, 2, 3), vec3(4, 5, 6));
		s.bound_sphere.set(vec3(7, 8, 9), 10.0f);
		testing::internal::CaptureStderr();
		EXPECT_EQ(mesh.createBounds(0), 0);
		EXPECT_EQ(testing::internal::GetCapturedStderr(), "Mesh::createBounds(): surface is empty\n");
		expectBox(s.bound_box, vec3(1, 2, 3), vec3(4, 5, 6));
		EXPECT_EQ(s.bound_sphere.getRadius(), 10.0f);
		EXPECT_FALSE(mesh.bound_box.isValid());
	}
}

TEST(MeshCreateBoundsFailure, BadSurfaceIndexIsRefused) {
	// Index 1 is one past the only surface, and -2 is below -1, which means all surfaces.
	for (int surface : {1, -2}) {
		SCOPED_TRACE(surface);
		Mesh mesh = oneSurfaceMesh();
		setTargets(mesh.surfaces[0], {{vec3(1, 1, 1)}});
		testing::internal::CaptureStderr();
		EXPECT_EQ(mesh.createBounds(surface), 0);
		EXPECT_EQ(testing::internal::GetCapturedStderr(), "Mesh::createBounds(): bad surface " + std::to_string(surface) + "\n");
	}
}

// -- The mesh bounds

// Two unit boxes' worth of vertices around (0, 0, 0) and (10, 0, 0).
Mesh twoSurfaces() {
	Mesh mesh;
	mesh.surfaces.resize(2);
	setTargets(mesh.surfaces[0], {{vec3(-1, 0, 0), vec3(1, 0, 0), vec3(0, 1, 0), vec3(0, -1, 0)}});
	setTargets(mesh.surfaces[1], {{vec3(9, 0, 0), vec3(11, 0, 0)}, {vec3(10, -1, 0), vec3(10, 1, 0)}});
	return mesh;
}

TEST(MeshCreateBoundsUnion, AllSurfacesResetTheMeshBoundsToTheUnion) {
	Mesh mesh = twoSurfaces();
	mesh.bound_box.set(vec3(-50, -50, -50), vec3(50, 50, 50));
	mesh.bound_sphere.set(vec3(0, 0, 0), 100.0f);
	// The walk discards the preset mesh bounds: the box becomes the union of (-1,-1,0)-(1,1,0) and
	// (9,-1,0)-(11,1,0).
	ASSERT_EQ(mesh.createBounds(-1), 1);
	expectBox(mesh.surfaces[0].bound_box, vec3(-1, -1, 0), vec3(1, 1, 0));
	expectBox(mesh.surfaces[1].bound_box, vec3(9, -1, 0), vec3(11, 1, 0));
	EXPECT_FLOAT_EQ(mesh.surfaces[1].bound_sphere.getRadius(), 1.0f);
	expectBox(mesh.bound_box, vec3(-1, -1, 0), vec3(11, 1, 0));
	// The smallest sphere around the unit spheres at 0 and 10.
	EXPECT_TRUE(mesh.bound_sphere.getCenter() == vec3(5, 0, 0));
	// The sphere spans x = -1 to x = 11, so its radius is 6.
	EXPECT_FLOAT_EQ(mesh.bound_sphere.getRadius(), 6.0f);
}

TEST(MeshCreateBoundsUnion, OneSurfaceOnlyGrowsTheMeshBounds) {
	Mesh mesh = twoSurfaces();
	mesh.bound_box.set(vec3(-50, -50, -50), vec3(50, 50, 50));
	// Surface 1's box lies inside the preset box, so the mesh box is unchanged. The mesh sphere,
	// not set in this test, ends up equal to surface 1's sphere. Surface 0 is not visited, so its
	// box stays invalid.
	ASSERT_EQ(mesh.createBounds(1), 1);
	expectBox(mesh.bound_box, vec3(-50, -50, -50), vec3(50, 50, 50));
	EXPECT_TRUE(mesh.bound_sphere.getCenter() == vec3(10, 0, 0));
	EXPECT_FLOAT_EQ(mesh.bound_sphere.getRadius(), 1.0f);
	EXPECT_FALSE(mesh.surfaces[0].bound_box.isValid());
}

// An empty surface has nothing to bound: the walk gives it empty bounds and goes on.
TEST(MeshCreateBoundsUnion, WalkPassesOverEmptySurfaces) {
	for (const EmptyCase &c : kEmptyCases) {
		SCOPED_TRACE(c.name);
		Mesh mesh = twoSurfaces();
		// Surface 2 takes a copy of surface 1 before surface 1 is emptied, so the union and the
		// sphere come out the same as for two surfaces.
		mesh.surfaces.resize(3);
		mesh.surfaces[2] = mesh.surfaces[1];
		setTargets(mesh.surfaces[1], c.targets);
		mesh.surfaces[1].bound_box.set(vec3(1, 2, 3), vec3(4, 5, 6));
		mesh.surfaces[1].bound_sphere.set(vec3(7, 8, 9), 10.0f);
		testing::internal::CaptureStderr();
		EXPECT_EQ(mesh.createBounds(-1), 1);
		// No stderr output: the walk does not treat an empty surface as an error, and it replaces
		// that surface's preset bounds with empty ones (radius -1).
		EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
		EXPECT_FALSE(mesh.surfaces[1].bound_box.isValid());
		EXPECT_EQ(mesh.surfaces[1].bound_sphere.getRadius(), -1.0f);
		expectBox(mesh.surfaces[2].bound_box, vec3(9, -1, 0), vec3(11, 1, 0));
		expectBox(mesh.bound_box, vec3(-1, -1, 0), vec3(11, 1, 0));
		EXPECT_FLOAT_EQ(mesh.bound_sphere.getRadius(), 6.0f);
	}
}

TEST(MeshCreateBoundsUnion, NoSurfacesLeaveEmptyMeshBounds) {
	Mesh mesh;
	mesh.bound_box.set(vec3(-1, -1, -1), vec3(1, 1, 1));
	mesh.bound_sphere.set(vec3(0, 0, 0), 1.0f);
	// With no surfaces the walk still returns 1 and replaces the preset mesh bounds with empty
	// ones.
	EXPECT_EQ(mesh.createBounds(-1), 1);
	EXPECT_FALSE(mesh.bound_box.isValid());
	EXPECT_EQ(mesh.bound_sphere.getRadius(), -1.0f);
}

} // namespace
