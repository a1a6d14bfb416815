#include "MathTestUtil.h"

#include "math/ClosestPoints.h"
#include "math/PointTests.h"

#include <algorithm>

// Nearest points as tables of the cases that decide, then random shapes against a reference
// that searches in double.

namespace {

dvec3 wide(const vec3 &v) { return dvec3(v); }

// The reference computes in long double, finer than either form under test.
struct Exact {
	long double x, y, z;
	Exact(const dvec3 &v) : x(v.x), y(v.y), z(v.z) {}
	Exact(long double x, long double y, long double z) : x(x), y(y), z(z) {}
	Exact operator+(const Exact &o) const { return {x + o.x, y + o.y, z + o.z}; }
	Exact operator-(const Exact &o) const { return {x - o.x, y - o.y, z - o.z}; }
	Exact operator*(long double s) const { return {x * s, y * s, z * s}; }
};
long double dot(const Exact &a, const Exact &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
long double length(const Exact &a) { return std::sqrt(dot(a, a)); }

// The point of segment a-b nearest to p; a zero-length segment is its start.
Exact nearest(const Exact &p, const Exact &a, const Exact &b) {
	const Exact e = b - a;
	const long double l2 = dot(e, e);
	long double t = l2 > 0 ? dot(p - a, e) / l2 : 0;
	t = t < 0 ? 0 : t > 1 ? 1 : t;
	return a + e * t;
}

// The distance between two segments: the distance from a point of the first to the second is
// convex along the first, so a ternary search finds its minimum.
long double segmentsDistance(const Exact &a0, const Exact &a1, const Exact &b0, const Exact &b1) {
	auto at = [&](long double s) {
		const Exact p = a0 + (a1 - a0) * s;
		return length(p - nearest(p, b0, b1));
	};
	long double lo = 0, hi = 1;
	for (int i = 0; i < 200; i++) {
		const long double m1 = lo + (hi - lo) / 3, m2 = hi - (hi - lo) / 3;
		if (at(m1) < at(m2)) hi = m2;
		else lo = m1;
	}
	return std::min({at(lo), at(0), at(1)});
}

// The distance from p to the segment a-b.
long double offSegment(const Exact &p, const Exact &a, const Exact &b) { return length(p - nearest(p, a, b)); }

// p lies on the segment a-b (within tolerance).
bool onSegment(const vec3 &p, const vec3 &a, const vec3 &b, double tolerance) {
	return offSegment(wide(p), wide(a), wide(b)) <= tolerance;
}

} // namespace

TEST(ClosestPoints, PointOnSegmentAndProjection) {
	const struct {
		const char *name;
		vec3 p, a, b, want;
	} cases[] = {
		{"beyond the end", vec3(5, 1, 0), vec3(0, 0, 0), vec3(1, 0, 0), vec3(1, 0, 0)},
		{"before the start", vec3(-5, 1, 0), vec3(0, 0, 0), vec3(1, 0, 0), vec3(0, 0, 0)},
		{"over the inside", vec3(0.25f, 3, -4), vec3(0, 0, 0), vec3(1, 0, 0), vec3(0.25f, 0, 0)},
		{"a segment of length 0.0001 is its start", vec3(5, 1, 0), vec3(2, 0, 0), vec3(2.0001f, 0, 0), vec3(2, 0, 0)},
		{"a zero-length segment", vec3(5, 1, 0), vec3(2, 0, 0), vec3(2, 0, 0), vec3(2, 0, 0)},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		vec3 ret(9, 9, 9);
		closestPointOnSegment(c.p, c.a, c.b, ret);
		EXPECT_TRUE(closeTo(ret, c.want, 1e-7));
		dvec3 dret;
		closestPointOnSegment(wide(c.p), wide(c.a), wide(c.b), dret);
		EXPECT_TRUE(closeTo(vec3(dret), c.want, 1e-7));
	}
	// the result may be the point itself
	vec3 p(5, 1, 0);
	closestPointOnSegment(p, vec3(0, 0, 0), vec3(1, 0, 0), p);
	EXPECT_EQ(p, vec3(1, 0, 0));

	const vec3 projected = projectOnPlane(vec3(1, 2, 3), vec3_pos_z);
	EXPECT_EQ(projected, vec3(1, 2, 0));
	EXPECT_EQ(projected.w, 0.0f);
	const dvec3 n = normalize(dvec3(1, 1, 0));
	EXPECT_NEAR(dot(projectOnPlane(dvec3(3, -1, 2), n), n), 0.0, 1e-15);
}

TEST(ClosestPoints, PointOnTriangle) {
	const vec3 p0(0, 0, 0), p1(2, 0, 0), p2(0, 2, 0);
	const struct {
		const char *name;
		vec3 p, want;
		int over;
	} cases[] = {
		{"over the inside: the foot", vec3(0.25f, 0.25f, 3), vec3(0.25f, 0.25f, 0), 1},
		{"beyond a corner", vec3(3, -1, 0), vec3(2, 0, 0), 0},
		{"beside the edge p0-p1", vec3(1, -1, 1), vec3(1, 0, 0), 0},
		{"beside the edge p0-p2", vec3(-1, 1, 0), vec3(0, 1, 0), 0},
		{"beside the edge p1-p2", vec3(2, 2, -1), vec3(1, 1, 0), 0},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		vec3 ret;
		EXPECT_EQ(closestPointOnTriangle(c.p, p0, p1, p2, ret), c.over);
		EXPECT_TRUE(closeTo(ret, c.want, 1e-7));
		dvec3 dret;
		EXPECT_EQ(closestPointOnTriangle(wide(c.p), wide(p0), wide(p1), wide(p2), dret), c.over);
		EXPECT_TRUE(closeTo(vec3(dret), c.want, 1e-7));
	}
	// a collapsed triangle is its longest edge
	vec3 ret;
	EXPECT_EQ(closestPointOnTriangle(vec3(1, 1, 0), p0, p1, p1 * 0.5f, ret), 0);
	EXPECT_TRUE(closeTo(ret, vec3(1, 0, 0), 1e-7));

	// random triangles: the result lies on the triangle and is as near as the nearest edge or foot
	MathRandom random;
	for (int i = 0; i < 300; i++) {
		SCOPED_TRACE(i);
		const vec3 a = random.vector(5), b = random.vector(5), c = random.vector(5), p = random.vector(8);
		const vec3 n = normalize(cross(b - a, c - a));
		const float distance = pointTriangleDistance(p, a, b, c, vec4(n, -dot(n, a)));
		vec3 q;
		const int over = closestPointOnTriangle(p, a, b, c, q);
		EXPECT_EQ(over, pointTriangleInside(p, a, b, c));
		EXPECT_TRUE(closeTo(length(p - q), distance, 1e-5));
		EXPECT_LT(std::fabs(dot(n, q - a)), 1e-5f);
		float u, v;
		triangleBarycentric(q, a, b, c, u, v);
		EXPECT_LT(u + v, 1.0f + 1e-4f);
	}
}

TEST(ClosestPoints, SegmentPairs) {
	const float e = 1.0f / 128;
	const struct {
		const char *name;
		vec3 a0, a1, b0, b1;
		int general;
		vec3 ra, rb;
	} cases[] = {
		{"crossing above: the general solution", vec3(0, 0, 0), vec3(1, 0, 0), vec3(0.5f, -1, 1), vec3(0.5f, 1, 1), 1, vec3(0.5f, 0, 0),
			vec3(0.5f, 0, 1)},
		{"in line, apart: a1 and b0", vec3(0, 0, 0), vec3(1, 0, 0), vec3(2, 0, 0), vec3(3, 0, 0), 0, vec3(1, 0, 0), vec3(2, 0, 0)},
		{"a0 and b0", vec3(0, 0, 0), vec3(-1, 0, 0), vec3(0, 1, 0), vec3(0, 2, 0), 0, vec3(0, 0, 0), vec3(0, 1, 0)},
		{"a1 and b1", vec3(-1, 0, 0), vec3(0, 0, 0), vec3(0, 2, 0), vec3(0, 1, 0), 0, vec3(0, 0, 0), vec3(0, 1, 0)},
		{"a0 and b1", vec3(0, 0, 0), vec3(-1, 0, 0), vec3(0, 2, 0), vec3(0, 1, 0), 0, vec3(0, 0, 0), vec3(0, 1, 0)},
		{"b0 over the inside of a", vec3(0, 0, 0), vec3(4, 0, 0), vec3(1, 1, 0), vec3(1, 3, 1), 0, vec3(1, 0, 0), vec3(1, 1, 0)},
		{"b1 over the inside of a", vec3(0, 0, 0), vec3(4, 0, 0), vec3(1, 3, 1), vec3(1, 1, 0), 0, vec3(1, 0, 0), vec3(1, 1, 0)},
		{"a0 over the inside of b", vec3(1, 1, 0), vec3(1, 3, 1), vec3(0, 0, 0), vec3(4, 0, 0), 0, vec3(1, 1, 0), vec3(1, 0, 0)},
		{"a1 over the inside of b", vec3(1, 3, 1), vec3(1, 1, 0), vec3(0, 0, 0), vec3(4, 0, 0), 0, vec3(1, 1, 0), vec3(1, 0, 0)},
		{"parallel, overlapping: b0 over the inside of a", vec3(0, 0, 0), vec3(2, 0, 0), vec3(1, 1, 0), vec3(3, 1, 0), 0, vec3(1, 0, 0),
			vec3(1, 1, 0)},
		{"a is a point", vec3(1, 1, 1), vec3(1, 1, 1), vec3(0, 0, 0), vec3(4, 0, 0), 0, vec3(1, 1, 1), vec3(1, 0, 0)},
		{"b is a point", vec3(0, 0, 0), vec3(4, 0, 0), vec3(3, -2, 0), vec3(3, -2, 0), 0, vec3(3, 0, 0), vec3(3, -2, 0)},
		{"both are points", vec3(1, 1, 1), vec3(1, 1, 1), vec3(0, 2, 0), vec3(0, 2, 0), 0, vec3(1, 1, 1), vec3(0, 2, 0)},
		// the length under which a segment counts as a point stops growing at length 1
		{"a segment 10,000 long crossed by one 0.01 long", vec3(0, 0, 0), vec3(10000, 0, 0), vec3(5000, -0.003f, -0.004f),
			vec3(5000, 0.003f, 0.004f), 1, vec3(5000, 0, 0), vec3(5000, 0, 0)},
		// short segments get the general solution too, however far apart they are
		{"short perpendicular segments", vec3(0, 0, 0), vec3(2 * e, 0, 0), vec3(e, -e, 1), vec3(e, e, 1), 1, vec3(e, 0, 0), vec3(e, 0, 1)},
		{"short perpendicular segments far apart", vec3(0, 0, 0), vec3(2 * e, 0, 0), vec3(e, -e, 100000), vec3(e, e, 100000), 1,
			vec3(e, 0, 0), vec3(e, 0, 100000)},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		vec3 ra(9, 9, 9), rb(9, 9, 9);
		EXPECT_EQ(closestPointsOnSegments(c.a0, c.a1, c.b0, c.b1, ra, rb), c.general);
		EXPECT_TRUE(closeTo(ra, c.ra, 1e-6));
		EXPECT_TRUE(closeTo(rb, c.rb, 1e-6));
		dvec3 da, db;
		EXPECT_EQ(closestPointsOnSegments(wide(c.a0), wide(c.a1), wide(c.b0), wide(c.b1), da, db), c.general);
		EXPECT_TRUE(closeTo(vec3(da), c.ra, 1e-6));
		EXPECT_TRUE(closeTo(vec3(db), c.rb, 1e-6));
	}

	// the results may be inputs
	vec3 a0(0, 0, 0), a1(1, 0, 0), b0(2, 0, 0), b1(3, 0, 0);
	closestPointsOnSegments(a0, a1, b0, b1, b0, a0);
	EXPECT_EQ(b0, vec3(1, 0, 0));
	EXPECT_EQ(a0, vec3(2, 0, 0));

	// long parallel segments 1 apart, overlapping along half their length: rounding hides the
	// overlap from the end point tests, and the nearest pair of end points is 25 apart
	const vec3 p0(0.7f, -1.3f, 2.1f), u(30, 40, 0), w(0.8f, -0.6f, 0);
	vec3 ra, rb;
	closestPointsOnSegments(p0, p0 + u, p0 + u * 0.5f + w, p0 + u * 1.5f + w, ra, rb);
	EXPECT_TRUE(closeTo(length(ra - rb), 1.0, 1e-5));
	EXPECT_TRUE(onSegment(ra, p0, p0 + u, 1e-5));
	EXPECT_TRUE(onSegment(rb, p0 + u * 0.5f + w, p0 + u * 1.5f + w, 1e-5));

	// segments 100 long crossing (or passing 1 apart) at 1e-3 and 5e-4 radians, their ends 2h
	// apart across. A float general solution there is mostly rounding (it put the points up to 2.3
	// too far apart), so floats take them as parallel, within the spread h; doubles solve them (a
	// float bound had them parallel too, 0.025 too far apart)
	for (float h : {0.051f, 0.025f}) {
		for (float shift : {0.0f, 13.0f, 31.0f, 40.0f}) {
			for (float z : {0.0f, 1.0f}) {
				SCOPED_TRACE(testing::Message() << "h " << h << ", shift " << shift << ", z " << z);
				const vec3 b0(shift, -h, z), b1(shift + 100, h, z);
				closestPointsOnSegments(vec3(0, 0, 0), vec3(100, 0, 0), b0, b1, ra, rb);
				EXPECT_NEAR(length(ra - rb), z, h);
				EXPECT_TRUE(onSegment(ra, vec3(0, 0, 0), vec3(100, 0, 0), 1e-5));
				EXPECT_TRUE(onSegment(rb, b0, b1, 1e-4));
				dvec3 da, db;
				EXPECT_EQ(closestPointsOnSegments(dvec3(0, 0, 0), dvec3(100, 0, 0), wide(b0), wide(b1), da, db), 1);
				EXPECT_NEAR(length(da - dvec3(shift + 50, 0, 0)), 0.0, 1e-7);
				EXPECT_NEAR(length(db - dvec3(shift + 50, 0, z)), 0.0, 1e-7);
			}
		}
	}

	// past the float switch both forms solve in double: segments 48 and 400 long crossing at 0.012
	// to 0.016 radians get the double form's points, rounded, about a float's rounding apart (a
	// float solution put them up to 0.025 apart at length 48, 0.27 at 400)
	const struct {
		const char *name;
		float length, angle;
	} crossings[] = {
		{"48 at 0.012", 48, 0.012f}, {"48 at 0.014", 48, 0.014f}, {"48 at 0.016", 48, 0.016f},
		{"400 at 0.012", 400, 0.012f}, {"400 at 0.014", 400, 0.014f}, {"400 at 0.016", 400, 0.016f},
	};
	for (const auto &c : crossings) {
		for (int i = 0; i < 50; i++) {
			const float shift = c.length * i / 100, h = c.length * c.angle / 2;
			SCOPED_TRACE(testing::Message() << c.name << ", shift " << shift);
			const vec3 a1(c.length, 0, 0), b0(shift, -h, 0), b1(shift + c.length, h, 0);
			EXPECT_EQ(closestPointsOnSegments(vec3(0, 0, 0), a1, b0, b1, ra, rb), 1);
			dvec3 da, db;
			EXPECT_EQ(closestPointsOnSegments(dvec3(0, 0, 0), wide(a1), wide(b0), wide(b1), da, db), 1);
			EXPECT_EQ(ra, vec3(da));
			EXPECT_EQ(rb, vec3(db));
			EXPECT_LE(length(ra - rb), 2.5e-7f * c.length);
		}
	}

	// random pairs, crossing, parallel and nearly parallel: points on their segments, as near as
	// the true distance
	MathRandom random;
	for (int i = 0; i < 1500; i++) {
		SCOPED_TRACE(i);
		const vec3 a0 = random.vector(5), a1 = random.vector(5), b0 = random.vector(5);
		const vec3 along = b0 + (a1 - a0) * random.uniform(-2, 2);
		const vec3 b1 = i % 3 == 0 ? random.vector(5) : i % 3 == 1 ? along : along + random.vector(1e-3f);
		closestPointsOnSegments(a0, a1, b0, b1, ra, rb);
		EXPECT_TRUE(onSegment(ra, a0, a1, 1e-5));
		EXPECT_TRUE(onSegment(rb, b0, b1, 1e-5));
		EXPECT_TRUE(closeTo(length(ra - rb), (double)segmentsDistance(wide(a0), wide(a1), wide(b0), wide(b1)), 5e-5));
	}
}

// The tolerances of the end point and degenerate cases scale with the segments, as the parallel
// bound does: at every scale the pairs are as near as the true distance and lie on their
// segments, in float and in double. (Against a fixed 1e-6, segments about 1e-3 long came out up
// to 1.17 times too far apart, 1e-4 long 3.5 times, and a point could fall off its segment.)
TEST(ClosestPoints, SegmentPairsAtEveryScale) {
	const struct {
		const char *name;
		float scale;
	} cases[] = {
		{"1e-4", 1e-4f}, {"1e-3", 1e-3f}, {"1e-2", 1e-2f}, {"1", 1.0f}, {"1e2", 1e2f}, {"1e4", 1e4f},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		// the worst distance error and distance off a segment, in units of the scale, and where
		double worst_float = 0, worst_double = 0, worst_off = 0;
		int at_float = -1, at_double = -1, at_off = -1;
		auto track = [](double value, int i, double &worst, int &at) {
			if (!(value <= worst)) {
				worst = value;
				at = i;
			}
		};
		MathRandom random;
		for (int i = 0; i < 1500; i++) {
			// crossing, parallel and nearly parallel, as at the ordinary scale above
			const vec3 a0 = random.vector(5), a1 = random.vector(5), b0 = random.vector(5);
			const vec3 along = b0 + (a1 - a0) * random.uniform(-2, 2);
			const vec3 b1 = i % 3 == 0 ? random.vector(5) : i % 3 == 1 ? along : along + random.vector(1e-3f);
			const vec3 p[4] = {a0 * c.scale, a1 * c.scale, b0 * c.scale, b1 * c.scale};
			const Exact e[4] = {wide(p[0]), wide(p[1]), wide(p[2]), wide(p[3])};
			const long double distance = segmentsDistance(e[0], e[1], e[2], e[3]);

			vec3 ra, rb;
			closestPointsOnSegments(p[0], p[1], p[2], p[3], ra, rb);
			track(std::fabs(length(Exact(wide(ra)) - Exact(wide(rb))) - distance) / c.scale, i, worst_float, at_float);
			track(std::max(offSegment(wide(ra), e[0], e[1]), offSegment(wide(rb), e[2], e[3])) / c.scale, i, worst_off, at_off);

			dvec3 da, db;
			closestPointsOnSegments(wide(p[0]), wide(p[1]), wide(p[2]), wide(p[3]), da, db);
			track(std::fabs(length(Exact(da) - Exact(db)) - distance) / c.scale, i, worst_double, at_double);
			track(std::max(offSegment(da, e[0], e[1]), offSegment(db, e[2], e[3])) / c.scale, i, worst_off, at_off);
		}
		EXPECT_LE(worst_float, 5e-5) << "float, pair " << at_float;
		EXPECT_LE(worst_double, 5e-5) << "double, pair " << at_double;
		EXPECT_LE(worst_off, 1e-5) << "pair " << at_off;
	}
}
