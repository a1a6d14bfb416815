#include "MathTestUtil.h"

#include "math/PointTests.h"

#include <vector>

// Points against triangles and convex polygons: tables of the cases that matter, then random
// shapes against a reference that looks at every edge in double.

namespace {

const vec3 kTriangle[3] = {vec3(0, 0, 0), vec3(1, 0, 0), vec3(0, 1, 0)};
const vec3 kSquare[4] = {vec3(0, 0, 0), vec3(1, 0, 0), vec3(1, 1, 0), vec3(0, 1, 0)};
const int kSquareIndices[4] = {0, 1, 2, 3};
const unsigned short kSquareShorts[4] = {0, 1, 2, 3};

dvec3 wide(const vec3 &v) { return dvec3(v); }

// Distance from p to the segment a-b, in double.
double segmentDistance(const dvec3 &p, const dvec3 &a, const dvec3 &b) {
	const dvec3 e = b - a;
	double t = dot(p - a, e) / length2(e);
	t = t < 0 ? 0 : t > 1 ? 1 : t;
	return length(p - (a + e * t));
}

// A convex polygon: a regular n-gon of radius r turned into a random plane, and the plane.
struct Polygon {
	std::vector<vec3> vertices;
	std::vector<int> indices;
	vec3 normal;
	vec4 plane;
};

Polygon randomPolygon(MathRandom &random, int n) {
	Polygon poly;
	poly.normal = random.axis();
	const vec3 x = normalize(cross(poly.normal, random.axis()));
	const vec3 y = cross(poly.normal, x);
	const vec3 centre = random.vector(10);
	const float r = random.uniform(0.5f, 3);
	// counter-clockwise seen from the normal, stored backwards so the indices must be followed
	poly.vertices.resize(size_t(n));
	poly.indices.resize(size_t(n));
	for (int i = 0; i < n; i++) {
		const float a = 6.2831853f * float(i) / float(n);
		poly.vertices[size_t(n - 1 - i)] = centre + x * (r * std::cos(a)) + y * (r * std::sin(a));
		poly.indices[size_t(i)] = n - 1 - i;
	}
	poly.plane = vec4(poly.normal, -dot(poly.normal, centre));
	return poly;
}

} // namespace

TEST(PointTests, PointInTriangle) {
	const vec3 &a = kTriangle[0], &b = kTriangle[1], &c = kTriangle[2];
	const struct {
		const char *name;
		vec3 p;
		int inside;
	} cases[] = {
		{"over the inside, the height plays no part", vec3(0.25f, 0.25f, 5), 1},
		{"a corner", vec3(1, 0, -3), 1},
		{"on an edge", vec3(0.5f, 0.5f, 0), 1},
		{"outside the long edge", vec3(0.6f, 0.6f, 0), 0},
		{"outside a short edge", vec3(0.5f, -0.01f, 0), 0},
	};
	for (const auto &t : cases) {
		SCOPED_TRACE(t.name);
		EXPECT_EQ(pointTriangleInside(t.p, a, b, c), t.inside);
		EXPECT_EQ(pointTriangleInside(t.p, a, c, b), t.inside) << "either winding";
		EXPECT_EQ(pointTriangleInside(t.p, a, b, c, vec3_neg_z), t.inside) << "either sign of the normal";
		EXPECT_EQ(pointTriangleInside(wide(t.p), wide(a), wide(b), wide(c)), t.inside);
	}
	// projected along a slanted normal, the point lands elsewhere
	EXPECT_EQ(pointTriangleInside(vec3(0.25f, 0.25f, 5), a, b, c, vec3(1, 0, 1)), 0);
	EXPECT_EQ(pointTriangleInside(vec3(5.25f, 0.25f, 5), a, b, c, vec3(1, 0, 1)), 1);
	// degenerate: a collapsed triangle, or a normal in the triangle's plane
	EXPECT_EQ(pointTriangleInside(vec3(0.5f, 0, 0), a, b, b), 0);
	EXPECT_EQ(pointTriangleInside(vec3(0.25f, 0.25f, 0), a, b, c, vec3_pos_x), 0);
}

TEST(PointTests, TriangleDistanceAndBarycentric) {
	const vec3 &a = kTriangle[0], &b = kTriangle[1], &c = kTriangle[2];
	const vec4 plane(0, 0, 1, 0);
	EXPECT_EQ(pointTriangleDistance(vec3(0.25f, 0.25f, 5), a, b, c, plane), 5.0f);
	EXPECT_EQ(pointTriangleDistance(vec3(2, 0, 0), a, b, c, plane), 1.0f);
	EXPECT_FLOAT_EQ(pointTriangleDistance(vec3(1, 1, 0), a, b, c, plane), std::sqrt(0.5f));
	EXPECT_EQ(pointTriangleDistance(dvec3(0.25, 0.25, -5), wide(a), wide(b), wide(c), dvec4(0, 0, 1, 0)), 5.0);
	// a degenerate triangle measures to its edges
	EXPECT_EQ(pointTriangleDistance(vec3(0.5f, 2, 0), a, b, b, vec4_zero), 2.0f);
	EXPECT_EQ(pointTriangleDistance(vec3(3, 4, 0), a, a, a, vec4_zero), 5.0f);

	float u = -1, v = -1;
	triangleBarycentric(vec3(0.25f, 0.5f, 0), a, b, c, u, v);
	EXPECT_FLOAT_EQ(u, 0.25f);
	EXPECT_FLOAT_EQ(v, 0.5f);
	double du = -1, dv = -1;
	triangleBarycentric(dvec3(0.25, 0.5, 0), wide(a), wide(b), wide(c), du, dv);
	EXPECT_DOUBLE_EQ(du, 0.25);
	EXPECT_DOUBLE_EQ(dv, 0.5);
	// outside, the unsigned ratios no longer tell the side: (-1, 0) reads as (1, 0)
	triangleBarycentric(vec3(-1, 0, 0), a, b, c, u, v);
	EXPECT_FLOAT_EQ(u, 1.0f);
	EXPECT_FLOAT_EQ(v, 0.0f);
	for (const vec3 &q : {a, b}) {
		u = v = -1;
		triangleBarycentric(vec3(0.3f, 0.3f, 0), a, q, q, u, v);
		EXPECT_EQ(u, 0.0f);
		EXPECT_EQ(v, 0.0f);
	}
	// a sliver whose doubled area, 5e-7, is below 1e-6 counts as degenerate too
	u = v = -1;
	triangleBarycentric(vec3(0.5f, 0, 0), a, b, vec3(0.5f, 5e-7f, 0), u, v);
	EXPECT_EQ(u, 0.0f);
	EXPECT_EQ(v, 0.0f);

	// random triangles against a reference over the foot and the three edges, in double
	MathRandom random;
	for (int i = 0; i < 300; i++) {
		const vec3 p0 = random.vector(5), p1 = random.vector(5), p2 = random.vector(5), p = random.vector(8);
		const vec3 n = normalize(cross(p1 - p0, p2 - p0));
		const vec4 pl(n, -dot(n, p0));
		double want = std::min({segmentDistance(wide(p), wide(p0), wide(p1)), segmentDistance(wide(p), wide(p1), wide(p2)),
			segmentDistance(wide(p), wide(p2), wide(p0))});
		if (pointTriangleInside(p, p0, p1, p2)) want = std::fabs(dot(wide(n), wide(p)) + pl.w);
		EXPECT_TRUE(closeTo(pointTriangleDistance(p, p0, p1, p2, pl), want, 1e-5)) << i;
		float bu, bv;
		triangleBarycentric(p0 + (p1 - p0) * 0.2f + (p2 - p0) * 0.3f, p0, p1, p2, bu, bv);
		EXPECT_TRUE(closeTo(bu, 0.2, 1e-4));
		EXPECT_TRUE(closeTo(bv, 0.3, 1e-4));
	}
}

TEST(PointTests, PointInPolygon) {
	const struct {
		const char *name;
		vec3 p;
		vec3 normal;
		int inside;
	} cases[] = {
		{"over the inside", vec3(0.5f, 0.5f, 7), vec3_pos_z, 1},
		{"on an edge", vec3(1, 0.5f, 0), vec3_pos_z, 1},
		{"a corner", vec3(1, 1, 0), vec3_pos_z, 1},
		{"outside", vec3(1.5f, 0.5f, 0), vec3_pos_z, 0},
		{"the normal reversed: clockwise", vec3(0.5f, 0.5f, 7), vec3_neg_z, 0},
	};
	for (const auto &t : cases) {
		SCOPED_TRACE(t.name);
		EXPECT_EQ(pointPolygonInside(t.p, kSquare, kSquareIndices, 4, t.normal), t.inside);
		EXPECT_EQ(pointPolygonInside(t.p, kSquare, kSquareShorts, 4, t.normal), t.inside);
		const dvec3 square[4] = {wide(kSquare[0]), wide(kSquare[1]), wide(kSquare[2]), wide(kSquare[3])};
		EXPECT_EQ(pointPolygonInside(wide(t.p), square, kSquareIndices, 4, wide(t.normal)), t.inside);
		EXPECT_EQ(pointPolygonInside(wide(t.p), square, kSquareShorts, 4, wide(t.normal)), t.inside);
	}
	// no edges: nothing to be outside of
	EXPECT_EQ(pointPolygonInside(vec3(50, 50, 50), kSquare, kSquareIndices, 0, vec3_pos_z), 1);
	EXPECT_EQ(pointPolygonInside(vec3(50, 50, 50), kSquare, kSquareIndices, -3, vec3_pos_z), 1);
	// the indices pick the corners: a triangle of the square's first, third and fourth
	const int half[3] = {0, 2, 3};
	EXPECT_EQ(pointPolygonInside(vec3(0.25f, 0.75f, 0), kSquare, half, 3, vec3_pos_z), 1);
	EXPECT_EQ(pointPolygonInside(vec3(0.75f, 0.25f, 0), kSquare, half, 3, vec3_pos_z), 0);
}

TEST(PointTests, PolygonDistance) {
	const vec4 plane(0, 0, 1, 0);
	const struct {
		const char *name;
		vec3 p;
		float distance;
	} cases[] = {
		{"beside an edge", vec3(1.5f, 0.5f, 0), 0.5f},
		{"below the inside", vec3(0.5f, 0.5f, -2), 2},
		{"far outside", vec3(100001, 0.5f, 0), 100000},
		{"beyond a corner, above", vec3(-3, -4, 12), 13},
		{"outside the last edge only", vec3(-0.5f, 0.5f, 0), 0.5f},
	};
	for (const auto &t : cases) {
		SCOPED_TRACE(t.name);
		EXPECT_FLOAT_EQ(pointPolygonDistance(t.p, kSquare, kSquareIndices, 4, plane), t.distance);
		EXPECT_FLOAT_EQ(pointPolygonDistance(t.p, kSquare, kSquareShorts, 4, plane), t.distance);
	}
	EXPECT_EQ(pointPolygonDistance(vec3(5, 5, -3), kSquare, kSquareIndices, 0, plane), 3.0f);

	// random convex polygons against the nearest of all edges
	MathRandom random;
	for (int i = 0; i < 300; i++) {
		const Polygon poly = randomPolygon(random, 3 + i % 6);
		const int n = int(poly.indices.size());
		std::vector<unsigned short> shorts(poly.indices.begin(), poly.indices.end());
		const vec3 p = vec3(poly.plane) * -poly.plane.w + random.vector(5);
		const bool inside = pointPolygonInside(p, poly.vertices.data(), poly.indices.data(), n, poly.normal);
		double want = std::fabs(dot(wide(poly.normal), wide(p)) + poly.plane.w);
		if (!inside) {
			want = 1e30;
			for (int k = 0; k < n; k++) {
				want = std::min(want, segmentDistance(wide(p), wide(poly.vertices[size_t(poly.indices[size_t(k)])]),
										  wide(poly.vertices[size_t(poly.indices[size_t((k + 1) % n)])])));
			}
		}
		SCOPED_TRACE(i);
		EXPECT_TRUE(closeTo(pointPolygonDistance(p, poly.vertices.data(), poly.indices.data(), n, poly.plane), want, 1e-5));
		EXPECT_TRUE(closeTo(pointPolygonDistance(p, poly.vertices.data(), shorts.data(), n, poly.plane), want, 1e-5));
		std::vector<dvec3> dv;
		for (const vec3 &v : poly.vertices) dv.push_back(wide(v));
		EXPECT_TRUE(closeTo(pointPolygonDistance(wide(p), dv.data(), poly.indices.data(), n, dvec4(poly.plane)), want, 1e-5));
		EXPECT_EQ(pointPolygonInside(wide(p), dv.data(), shorts.data(), n, wide(poly.normal)), inside);
	}
}
