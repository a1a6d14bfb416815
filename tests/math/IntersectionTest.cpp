/*
 * Checks the intersection predicates against tables of hand-built cases, each run through the
 * float and double overloads and, for boxes, also through the forms that take a precomputed
 * reciprocal direction. Each table row holds a name, the query geometry and the expected 0 or 1,
 * and SCOPED_TRACE adds the name to any failure. The plane test drives the line, ray and segment
 * variants over one shared table and also checks the written point, using a sentinel to show that
 * a miss leaves the output alone. Boundary rows pin down the ends t = 0 and t = 1, grazing
 * contacts and signed zeros.
 */
#include "MathTestUtil.h"

#include "math/Intersection.h"

// Every case runs in float and in double; the box cases also through the reciprocal form.

namespace {

// Float to double widening is exact, so the double overloads see exactly the values the float ones
// saw.
dvec3 wide(const vec3 &v) { return dvec3(v); }

} // namespace

// -- Segment and box

namespace {
struct BoxCase {
	const char *name;
	vec3 p, d;
	int expected;
};

} // namespace

TEST(Intersection, SegmentAndBox) {
	const vec3 lo(0, 0, 0), hi(1, 1, 1);
	// The table fixes the boundary rules: touching the box only at t = 1, or only at t = 0 while
	// leaving, is a miss, but sliding along a face, grazing an edge or corner, or a zero-length
	// segment inside the box is a hit.
	const BoxCase cases[] = {
		{"through the middle", vec3(-1, 0.5f, 0.5f), vec3(3, 0, 0), 1},
		{"diagonal through corners", vec3(-1, -1, -1), vec3(3, 3, 3), 1},
		{"starts inside", vec3(0.5f, 0.5f, 0.5f), vec3(0.1f, 0, 0), 1},
		{"zero length inside", vec3(0.5f, 0.5f, 0.5f), vec3(0, 0, 0), 1},
		{"zero length outside", vec3(1.5f, 0.5f, 0.5f), vec3(0, 0, 0), 0},
		{"stops short", vec3(-1, 0.5f, 0.5f), vec3(0.5f, 0, 0), 0},
		{"ends on the surface (t = 1)", vec3(-1, 0.5f, 0.5f), vec3(1, 0, 0), 0},
		{"starts on the surface going away (t = 0)", vec3(1, 0.5f, 0.5f), vec3(1, 0, 0), 0},
		{"starts on the surface going in", vec3(1, 0.5f, 0.5f), vec3(-1, 0, 0), 1},
		{"points away", vec3(-1, 0.5f, 0.5f), vec3(-3, 0, 0), 0},
		{"parallel outside the y slab", vec3(-1, 1.5f, 0.5f), vec3(3, 0, 0), 0},
		{"passes beside diagonally", vec3(-1, 2, 0.5f), vec3(3, -0.5f, 0), 0},
		{"grazes an edge", vec3(0, 2, 0.5f), vec3(2, -2, 0), 1},
		{"just misses the edge", vec3(0, 2.001f, 0.5f), vec3(2, -2, 0), 0},
		{"grazes a corner", vec3(0, 2, 2), vec3(2, -2, -2), 1},
		{"slides along the y = max face", vec3(-1, 1, 0.5f), vec3(3, 0, 0), 1},
		{"slides along the x = max face", vec3(1, -1, 0.5f), vec3(0, 3, 0), 1},
		{"slides along the x = min face", vec3(0, -1, 0.5f), vec3(0, 3, 0), 1},
		{"slides along the z = min face", vec3(-1, 0.5f, 0), vec3(3, 0, 0), 1},
		{"-0.0 in y inside the y slab", vec3(-1, 0.5f, 0.5f), vec3(3, -0.0f, 0), 1},
		{"-0.0 in y and z", vec3(-1, 0.5f, 0.5f), vec3(3, -0.0f, -0.0f), 1},
		{"-0.0 going backwards", vec3(2, 0.5f, 0.5f), vec3(-3, -0.0f, 0), 1},
		{"-0.0 in y outside the y slab", vec3(-1, 1.5f, 0.5f), vec3(3, -0.0f, 0), 0},
		{"-0.0 sliding along the x = max face", vec3(1, -1, 0.5f), vec3(-0.0f, 3, 0), 1},
	};
	for (const BoxCase &c : cases) {
		SCOPED_TRACE(c.name);
		// A zero component of d gives an infinite reciprocal, and 1.0f / -0.0f is -inf rather than
		// +inf, so the -0.0 rows check that the reciprocal form handles either sign of infinity.
		const vec3 inv(1.0f / c.d.x, 1.0f / c.d.y, 1.0f / c.d.z);
		// Built from the widened components rather than by widening inv, so these reciprocals are
		// rounded in double.
		const dvec3 dinv(1.0 / double(c.d.x), 1.0 / double(c.d.y), 1.0 / double(c.d.z));
		// All four forms must give the same answer for every row.
		EXPECT_EQ(rayBoxIntersection(c.p, c.d, lo, hi), c.expected);
		EXPECT_EQ(rayBoxIntersectionInv(c.p, inv, lo, hi), c.expected);
		EXPECT_EQ(rayBoxIntersection(wide(c.p), wide(c.d), wide(lo), wide(hi)), c.expected);
		EXPECT_EQ(rayBoxIntersectionInv(wide(c.p), dinv, wide(lo), wide(hi)), c.expected);
	}
}

TEST(Intersection, SegmentAndFlatBox) {
	// a box of zero thickness in z: a segment in its plane still meets it
	const vec3 lo(0, 0, 1), hi(1, 1, 1);
	// The segment lies in the box's own plane z = 1 and crosses it along x.
	EXPECT_EQ(rayBoxIntersection(vec3(-1, 0.5f, 1), vec3(3, 0, 0), lo, hi), 1);
	// Crossing the zero-thickness slab straight through, from z = 0 to z = 2, also counts as a
	// hit.
	EXPECT_EQ(rayBoxIntersection(vec3(0.5f, 0.5f, 0), vec3(0, 0, 2), lo, hi), 1);
	// At z = 1.5 the segment runs parallel to the slab and outside it.
	EXPECT_EQ(rayBoxIntersection(vec3(-1, 0.5f, 1.5f), vec3(3, 0, 0), lo, hi), 0);
}

// -- Line and triangle

namespace {
// p and d describe an unbounded line: the "triangle behind the start" row expects a hit with the
// triangle at negative t.
struct TriangleCase {
	const char *name;
	vec3 p, d;
	vec3 p0, p1, p2;
	int expected;
};

} // namespace

TEST(Intersection, LineAndTriangle) {
	// A right triangle in z = 0 whose long edge runs from b to c along x + y = 1.
	const vec3 a(0, 0, 0), b(1, 0, 0), c(0, 1, 0);
	// Corners and edges count as hits; 0.5001 puts the line just past the long edge, a line lying
	// in the plane misses, and a triangle with collinear corners never reports a hit.
	const TriangleCase cases[] = {
		{"through the middle from the front", vec3(0.25f, 0.25f, 1), vec3(0, 0, -1), a, b, c, 1},
		{"through the middle from the back", vec3(0.25f, 0.25f, -1), vec3(0, 0, 1), a, b, c, 1},
		{"other winding", vec3(0.25f, 0.25f, 1), vec3(0, 0, -1), a, c, b, 1},
		{"triangle behind the start", vec3(0.25f, 0.25f, -1), vec3(0, 0, -1), a, b, c, 1},
		{"slanted", vec3(0.2f, 0.2f, 1), vec3(0.1f, 0.1f, -1), a, b, c, 1},
		{"through a corner", vec3(0, 0, 1), vec3(0, 0, -1), a, b, c, 1},
		{"through a corner, other winding", vec3(1, 0, 1), vec3(0, 0, -1), a, c, b, 1},
		{"through the long edge", vec3(0.5f, 0.5f, 1), vec3(0, 0, -1), a, b, c, 1},
		{"beside the long edge", vec3(0.5f, 0.5001f, 1), vec3(0, 0, -1), a, b, c, 0},
		{"beside a short edge", vec3(-0.001f, 0.5f, 1), vec3(0, 0, -1), a, b, c, 0},
		{"parallel to the plane", vec3(-1, 0.25f, 0), vec3(1, 0, 0), a, b, c, 0},
		{"degenerate triangle", vec3(0.5f, 0, 1), vec3(0, 0, -1), a, b, vec3(2, 0, 0), 0},
	};
	for (const TriangleCase &t : cases) {
		SCOPED_TRACE(t.name);
		EXPECT_EQ(rayTriangleIntersection(t.p, t.d, t.p0, t.p1, t.p2), t.expected);
		EXPECT_EQ(rayTriangleIntersection(wide(t.p), wide(t.d), wide(t.p0), wide(t.p1), wide(t.p2)), t.expected);
	}
}

// -- Planes

namespace {
// line, ray and segment are the expected results of the three kinds; point is compared only for a
// kind that hits.
struct PlaneCase {
	const char *name;
	vec3 p0, p1; // the ray runs from p0 along p1 - p0
	int line, ray, segment;
	vec3 point;
};

} // namespace

TEST(Intersection, LineRayAndSegmentAgainstAPlane) {
	// the plane z = 1
	const vec4 plane(0, 0, 1, -1);
	// The same plane as a point on it and its normal, for the point-normal overloads.
	const vec3 onPlane(3, 4, 1), normal(0, 0, 1);
	// Worked rows: "crosses slanted" reaches z = 1 at t = 1/4, giving (0.5, 0.5, 1); "segment
	// stops short" needs t = 2, so only line and ray hit; "plane behind the start" needs t = -1,
	// so only the line hits; in "nearly parallel" n . d = 5e-7 falls under the 1e-6 parallel
	// threshold, so every kind misses.
	const PlaneCase cases[] = {
		{"crosses", vec3(0, 0, 0), vec3(0, 0, 2), 1, 1, 1, vec3(0, 0, 1)},
		{"crosses slanted", vec3(0, 0, 0), vec3(2, 2, 4), 1, 1, 1, vec3(0.5f, 0.5f, 1)},
		{"crosses downwards", vec3(1, 1, 3), vec3(1, 1, -1), 1, 1, 1, vec3(1, 1, 1)},
		{"segment stops short", vec3(0, 0, 0), vec3(0, 0, 0.5f), 1, 1, 0, vec3(0, 0, 1)},
		{"plane behind the start", vec3(0, 0, 2), vec3(0, 0, 3), 1, 0, 0, vec3(0, 0, 1)},
		{"touches with the start (t = 0)", vec3(1, 2, 1), vec3(1, 2, 3), 1, 1, 1, vec3(1, 2, 1)},
		{"touches with the end (t = 1)", vec3(0, 0, 0), vec3(0, 0, 1), 1, 1, 1, vec3(0, 0, 1)},
		{"lies in the plane", vec3(0, 0, 1), vec3(1, 0, 1), 0, 0, 0, vec3()},
		{"parallel above", vec3(0, 0, 2), vec3(1, 0, 2), 0, 0, 0, vec3()},
		{"nearly parallel", vec3(0, 0, 0), vec3(1, 0, 5e-7f), 0, 0, 0, vec3()},
		{"zero length", vec3(0, 0, 0), vec3(0, 0, 0), 0, 0, 0, vec3()},
	};
	// Sentinel written into every output before the calls.
	const vec3 untouched(9, 9, 9);
	for (const PlaneCase &c : cases) {
		SCOPED_TRACE(c.name);
		const vec3 d = c.p1 - c.p0;
		const int expected[3] = {c.line, c.ray, c.segment};
		const char *kinds[3] = {"line", "ray", "segment"};
		for (int kind = 0; kind < 3; kind++) {
			SCOPED_TRACE(kinds[kind]);
			const int e = expected[kind];
			// On a miss the expected point is the sentinel, so any write to the output on a miss
			// fails the point checks.
			const vec3 expectedPoint = e ? c.point : untouched;
			vec3 r0 = untouched, r1 = untouched;
			dvec3 r2 = wide(untouched), r3 = wide(untouched);
			// The eight forms in order: float plane, float point-normal, the same two with an
			// output point, then the four double versions; the index is printed with a failure.
			int got[8];
			const dvec4 dplane(plane);
			const dvec3 p0 = wide(c.p0), p1 = wide(c.p1), dd = wide(d);
			if (kind == 0) {
				got[0] = linePlaneIntersection(c.p0, c.p1, plane);
				got[1] = linePlaneIntersection(c.p0, c.p1, onPlane, normal);
				got[2] = linePlaneIntersection(c.p0, c.p1, plane, r0);
				got[3] = linePlaneIntersection(c.p0, c.p1, onPlane, normal, r1);
				got[4] = linePlaneIntersection(p0, p1, dplane);
				got[5] = linePlaneIntersection(p0, p1, wide(onPlane), wide(normal));
				got[6] = linePlaneIntersection(p0, p1, dplane, r2);
				got[7] = linePlaneIntersection(p0, p1, wide(onPlane), wide(normal), r3);
			} else if (kind == 1) {
				// The ray overloads take the direction d instead of the second point.
				got[0] = rayPlaneIntersection(c.p0, d, plane);
				got[1] = rayPlaneIntersection(c.p0, d, onPlane, normal);
				got[2] = rayPlaneIntersection(c.p0, d, plane, r0);
				got[3] = rayPlaneIntersection(c.p0, d, onPlane, normal, r1);
				got[4] = rayPlaneIntersection(p0, dd, dplane);
				got[5] = rayPlaneIntersection(p0, dd, wide(onPlane), wide(normal));
				got[6] = rayPlaneIntersection(p0, dd, dplane, r2);
				got[7] = rayPlaneIntersection(p0, dd, wide(onPlane), wide(normal), r3);
			} else {
				got[0] = segmentPlaneIntersection(c.p0, c.p1, plane);
				got[1] = segmentPlaneIntersection(c.p0, c.p1, onPlane, normal);
				got[2] = segmentPlaneIntersection(c.p0, c.p1, plane, r0);
				got[3] = segmentPlaneIntersection(c.p0, c.p1, onPlane, normal, r1);
				got[4] = segmentPlaneIntersection(p0, p1, dplane);
				got[5] = segmentPlaneIntersection(p0, p1, wide(onPlane), wide(normal));
				got[6] = segmentPlaneIntersection(p0, p1, dplane, r2);
				got[7] = segmentPlaneIntersection(p0, p1, wide(onPlane), wide(normal), r3);
			}
			for (int g = 0; g < 8; g++) EXPECT_EQ(got[g], e) << "form " << g;
			EXPECT_TRUE(closeTo(r0, expectedPoint, 1e-6));
			EXPECT_TRUE(closeTo(r1, expectedPoint, 1e-6));
			// Double outputs are narrowed to float and held to the same 1e-6 tolerance.
			EXPECT_TRUE(closeTo(vec3(r2), expectedPoint, 1e-6));
			EXPECT_TRUE(closeTo(vec3(r3), expectedPoint, 1e-6));
		}
	}
}

TEST(Intersection, PlaneNormalLengthOnlyMovesTheParallelThreshold) {
	// t does not depend on the normal's length, but the parallel test compares the unscaled
	// n . direction with 1e-6
	vec3 r;
	// The normal (0, 0, 8) is eight times too long, yet the scale cancels: 8 / (8 * 4) = 0.25,
	// giving (0.25, 0.25, 1).
	ASSERT_EQ(segmentPlaneIntersection(vec3(0, 0, 0), vec3(1, 1, 4), vec3(0, 0, 1), vec3(0, 0, 8), r), 1);
	EXPECT_TRUE(closeTo(r, vec3(0.25f, 0.25f, 1), 1e-6));
	// With a unit normal, n . d = 5e-7 is below 1e-6, so the line counts as parallel.
	EXPECT_EQ(linePlaneIntersection(vec3(0, 0, 0), vec3(1, 0, 5e-7f), vec4(0, 0, 1, -1)), 0);
	// Scaling the plane by 4 lifts n . d to 2e-6, above the threshold, so the same line now hits.
	EXPECT_EQ(linePlaneIntersection(vec3(0, 0, 0), vec3(1, 0, 5e-7f), vec4(0, 0, 4, -4)), 1);
}
