#include "converter/importers/PolygonTriangulator.h"

#include "PolygonFixtures.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

using Result = PolygonTriangulator::Result;

// The corner numbers of the triangles the result stands for: the fan or the clipped ones.
std::vector<int> trianglesOf(const PolygonTriangulator &t, Result r, int n) {
	std::vector<int> out;
	if (r == PolygonTriangulator::Clipped) return std::vector<int>(t.triangles(), t.triangles() + 3 * (n - 2));
	for (int k = 2; k < n; k++) out.insert(out.end(), {0, k - 1, k});
	return out;
}

dvec3 newellNormal(const std::vector<vec3> &p) {
	dvec3 n;
	for (size_t i = 0; i < p.size(); i++) {
		const dvec3 a(p[i]), b(p[(i + 1) % p.size()]);
		n.x += (a.y - b.y) * (a.z + b.z);
		n.y += (a.z - b.z) * (a.x + b.x);
		n.z += (a.x - b.x) * (a.y + b.y);
	}
	return n;
}

TEST(PolygonTriangulator, TrianglesCoverEverySimplePolygonOnceAndTurnItsWay) {
	for (const PolygonCase &c : polygonCases()) {
		for (bool tilted : {false, true}) {
			SCOPED_TRACE(c.name + (tilted ? " tilted" : ""));
			const std::vector<vec3> p = placed(c.outline, tilted);
			const int n = (int)p.size();
			PolygonTriangulator t;
			int64_t budget = PolygonTriangulator::budget(0);
			const Result r = t.triangulate(p.data(), n, budget);
			if (!c.simple) {
				EXPECT_EQ(r, PolygonTriangulator::NotSimple);
				continue;
			}
			// tilted, a corner along an edge may turn a little either way after rounding
			if (!c.convex) {
				ASSERT_EQ(r, PolygonTriangulator::Clipped);
			} else if (!tilted) {
				ASSERT_EQ(r, PolygonTriangulator::KeepFan);
			}
			const std::vector<int> triangles = trianglesOf(t, r, n);
			ASSERT_EQ(triangles.size(), size_t(3 * (n - 2)));
			const dvec3 normal = newellNormal(p);
			double sum = 0.0;
			for (size_t i = 0; i < triangles.size(); i += 3) {
				for (int k = 0; k < 3; k++) {
					ASSERT_GE(triangles[i + k], 0);
					ASSERT_LT(triangles[i + k], n);
				}
				const dvec3 a(p[triangles[i]]), b(p[triangles[i + 1]]), d(p[triangles[i + 2]]);
				const dvec3 facing = cross(b - a, d - a);
				EXPECT_GE(dot(facing, normal), -1e-9 * length(normal)) << "triangle " << i / 3 << " turns back";
				sum += length(facing) / 2.0;
			}
			EXPECT_NEAR(sum, trueArea(c), 1e-5 * trueArea(c));
		}
	}
}

// Polygons of no area: on a line the fan is as good as any; an outline whose parts cancel out
// crosses itself.
TEST(PolygonTriangulator, PolygonsOfNoAreaKeepTheirFan) {
	const struct {
		const char *name;
		std::vector<vec3> points;
		Result result;
	} cases[] = {
		{"one_point", {vec3(1, 2, 3), vec3(1, 2, 3), vec3(1, 2, 3), vec3(1, 2, 3)}, PolygonTriangulator::KeepFan},
		{"on_a_line_back_and_forth", {vec3(0, 0, 0), vec3(1, 1, 1), vec3(3, 3, 3), vec3(2, 2, 2)}, PolygonTriangulator::KeepFan},
		{"symmetric_bowtie_in_space", {vec3(0, 0, 0), vec3(2, 2, 1), vec3(2, 0, 1), vec3(0, 2, 0)}, PolygonTriangulator::NotSimple},
		{"nan_corner", {vec3(0, 0, 0), vec3(1, 0, 0), vec3(std::numeric_limits<float>::quiet_NaN(), 1, 0), vec3(0, 1, 0)},
			PolygonTriangulator::KeepFan},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		PolygonTriangulator t;
		int64_t budget = PolygonTriangulator::budget(0);
		EXPECT_EQ(t.triangulate(c.points.data(), (int)c.points.size(), budget), c.result);
	}
}

// A comb of 2000 teeth: each ear test looks at every reflex corner, some million steps. The same
// polygon takes the same steps every time; with fewer it is left undecided.
TEST(PolygonTriangulator, WorkIsTakenFromTheBudget) {
	const std::vector<vec3> p = placed(comb(2000, true), false);
	const int n = (int)p.size();
	PolygonTriangulator t;
	int64_t first = PolygonTriangulator::budget(0), second = first;
	ASSERT_EQ(t.triangulate(p.data(), n, first), PolygonTriangulator::Clipped);
	ASSERT_EQ(t.triangulate(p.data(), n, second), PolygonTriangulator::Clipped);
	EXPECT_EQ(first, second);
	const int64_t steps = PolygonTriangulator::budget(0) - first;
	EXPECT_GT(steps, 1000000);
	int64_t short_budget = steps - 1;
	EXPECT_EQ(t.triangulate(p.data(), n, short_budget), PolygonTriangulator::OverBudget);
	int64_t exact = steps;
	EXPECT_EQ(t.triangulate(p.data(), n, exact), PolygonTriangulator::Clipped);
	EXPECT_EQ(exact, 0);
}

TEST(PolygonTriangulator, FileBudgetHasAFloorAndGrowsWithTheCorners) {
	EXPECT_EQ(PolygonTriangulator::budget(0), PolygonTriangulator::budget(1000));
	EXPECT_EQ(PolygonTriangulator::budget(int64_t(1) << 30), int64_t(256) << 30);
}

} // namespace
