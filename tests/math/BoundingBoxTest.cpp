/*
 * Checks BoundingBox against expected corners and results. It covers the empty box and one made
 * empty by a NaN, validity decided by x alone, growth by points, boxes and spheres, and
 * containment and touching. It also covers the pyramids beyond each face, segments, distances,
 * corners and face planes, compare, and transforms. Most tests run a table of named cases through
 * one lambda each, and SCOPED_TRACE names the case that fails. The helpers corners and contains
 * compare with tolerances, while affine and wide build one random matrix in float and in double so
 * both transform paths can be checked against the same points.
 */
#include "MathTestUtil.h"

#include "math/BoundingBox.h"
#include "math/BoundingSphere.h"

#include <functional>
#include <vector>

namespace {

// The corners an empty box reports, with min above max on every axis: a default, cleared or
// set-from-empty-sphere box must match these exactly.
const vec3 kEmptyMin(INF, INF, INF);
const vec3 kEmptyMax(-INF, -INF, -INF);

::testing::AssertionResult corners(const BoundingBox &bb, const vec3 &min, const vec3 &max) {
	::testing::AssertionResult r = closeTo(bb.getMin(), min, 1e-6);
	// Min is checked first, so a box wrong at both corners reports only the min failure; the tag
	// tells the two messages from closeTo apart.
	if (!r) return r << " (min)";
	r = closeTo(bb.getMax(), max, 1e-6);
	if (!r) return r << " (max)";
	return ::testing::AssertionSuccess();
}

// 0 <= value - bound within a tolerance that grows with the magnitude.
bool atMost(float a, float b) { return a <= b + 1e-5f * std::fmax(1.0f, std::fmax(std::fabs(a), std::fabs(b))); }

// Inclusive on all six bounds with atMost's slack, so a transformed point that rounds onto a face
// still counts; near coordinate 20 the slack is 1e-5 * 20 = 2e-4.
bool contains(const BoundingBox &bb, const vec3 &p) {
	const vec3 &lo = bb.getMin(), &hi = bb.getMax();
	return atMost(lo.x, p.x) && atMost(p.x, hi.x) && atMost(lo.y, p.y) && atMost(p.y, hi.y) && atMost(lo.z, p.z) &&
		atMost(p.z, hi.z);
}

// An affine matrix with rotation, non-uniform scale, shear and translation.
mat4 affine(MathRandom &rnd) {
	// The z scale is negated, so every matrix mirrors space and each axis scale has a magnitude
	// between 0.2 and 3.
	mat4 m = translate(rnd.vector(20.0f)) * rotate(rnd.rotation()) *
		scale(rnd.uniform(0.2f, 3.0f), rnd.uniform(0.2f, 3.0f), -rnd.uniform(0.2f, 3.0f));
	// Element 4 is neither on the diagonal nor among the translation entries, so changing it after
	// the product skews the axes without moving the origin.
	m.m[4] += rnd.uniform(-1.0f, 1.0f);
	return m;
}

// Widens the first three components of each of the four columns to double, giving the dmat4x3 that
// the double-precision transform overloads take.
dmat4x3 wide(const mat4 &m) {
	dmat4x3 d;
	for (int c = 0; c < 4; c++) d.setColumn3(c, dvec3(m.getColumn3(c)));
	return d;
}

} // namespace

// Every query returns int, so each is compared with 0 or 1. The same queries pass on a box from -2
// to 2, which shows that the zeros come from the empty or NaN box and not from the arguments.
TEST(BoundingBox, EmptyBoxAnswersNothing) {
	const BoundingBox empty;
	EXPECT_FALSE(empty.isValid());
	EXPECT_TRUE(corners(empty, kEmptyMin, kEmptyMax));
	const BoundingBox unit(vec3(-1, -1, -1), vec3(1, 1, 1));
	const BoundingSphere ball(vec3(0, 0, 0), 1.0f);
	const struct {
		const char *name;
		std::function<int(const BoundingBox &)> test;
	} tests[] = {
		{"point", [](const BoundingBox &b) { return b.inside(vec3(0, 0, 0)); }},
		{"point and radius", [](const BoundingBox &b) { return b.inside(vec3(0, 0, 0), 1e10f); }},
		{"corners", [](const BoundingBox &b) { return b.inside(vec3(-1, -1, -1), vec3(1, 1, 1)); }},
		{"sphere", [&](const BoundingBox &b) { return b.inside(ball); }},
		{"box", [&](const BoundingBox &b) { return b.inside(unit); }},
		{"sphere wholly", [&](const BoundingBox &b) { return b.insideAll(ball); }},
		{"box wholly", [&](const BoundingBox &b) { return b.insideAll(unit); }},
		{"face", [](const BoundingBox &b) { return b.insideFace(0, vec3(0, 0, 0)); }},
		{"ray", [](const BoundingBox &b) { return b.rayIntersection(vec3(-5, 0, 0), vec3(10, 0, 0)); }},
		{"ray with reciprocals", [](const BoundingBox &b) { return b.rayIntersectionInv(vec3(-5, 0, 0), vec3(0.1f, INFINITY, INFINITY)); }},
		{"segment", [](const BoundingBox &b) { return b.getIntersection(vec3(-5, 0, 0), vec3(5, 0, 0)); }},
	};
	// the empty box, a box made empty by a NaN, and the reverse: an empty argument
	BoundingBox nan(vec3(NAN, 0, 0), vec3(1, 1, 1));
	for (const auto &t : tests) {
		SCOPED_TRACE(t.name);
		EXPECT_EQ(t.test(empty), 0);
		EXPECT_EQ(t.test(nan), 0);
		// This box holds every argument, including the ray from x = -5 with direction length 10
		// and the segment from -5 to 5.
		EXPECT_EQ(t.test(BoundingBox(vec3(-2, -2, -2), vec3(2, 2, 2))), 1);
	}
	// Now the argument is the empty one: a valid box neither overlaps nor holds an empty box or a
	// default sphere.
	EXPECT_EQ(unit.inside(empty), 0);
	EXPECT_EQ(unit.insideAll(empty), 0);
	EXPECT_EQ(unit.inside(BoundingSphere()), 0);
	EXPECT_EQ(unit.insideAll(BoundingSphere()), 0);
	// An empty box is infinitely far both from the origin and from a given point.
	EXPECT_EQ(empty.distance(), INF);
	EXPECT_EQ(empty.distance(vec3(1, 2, 3)), INF);
}

TEST(BoundingBox, ValidityLooksAtXOnly) {
	// y in the wrong order: still valid, so growing merges instead of starting over
	BoundingBox bb(vec3(0, 5, 0), vec3(1, 4, 1));
	EXPECT_TRUE(bb.isValid());
	EXPECT_NE(bb.distance(vec3(0.5f, 4.5f, 0.5f)), INF);
	// Merging takes per-axis min and max: x gives min(0, 2) = 0 and max(1, 2) = 2, y gives min(5,
	// 0) = 0 while max stays 4, and z is unchanged, giving (0,0,0)-(2,4,1).
	bb.expand(vec3(2, 0, 0));
	EXPECT_TRUE(corners(bb, vec3(0, 0, 0), vec3(2, 4, 1)));
	// A box with zero x extent, min.x equal to max.x, is still valid.
	BoundingBox flat(vec3(3, 0, 0), vec3(3, 1, 1));
	EXPECT_TRUE(flat.isValid());
}

// -- Growth

namespace {
// Each case copies start, lets grow change the copy, and expects exactly the corners min and max.
struct GrowCase {
	const char *name;
	BoundingBox start;
	std::function<void(BoundingBox &)> grow;
	vec3 min, max;
};

} // namespace

TEST(BoundingBox, Growth) {
	const vec3 pts[3] = {vec3(1, 2, 3), vec3(-1, 5, 0), vec3(2, -2, 1)};
	const BoundingBox unit(vec3(0, 0, 0), vec3(1, 1, 1));
	const BoundingBox empty;
	// Expanding an empty box by one point pads it by 1e-4 each way, while set from one point gives
	// zero size. Points span x 1,-1,2; y 2,5,-2; z 3,0,1, hence (-1,-2,0)-(2,5,3). A sphere adds
	// its centre plus or minus the radius, for example (1,2,3) +/- 2 gives (-1,0,1)-(3,4,5); a
	// radius-0 sphere is treated like an empty one.
	const GrowCase cases[] = {
		{"empty by a point: the point +/- 1e-4", empty, [](BoundingBox &b) { b.expand(vec3(1, 2, 3)); },
			vec3(1 - 1e-4f, 2 - 1e-4f, 3 - 1e-4f), vec3(1 + 1e-4f, 2 + 1e-4f, 3 + 1e-4f)},
		{"valid by a point outside", unit, [](BoundingBox &b) { b.expand(vec3(2, -1, 0.5f)); }, vec3(0, -1, 0), vec3(2, 1, 1)},
		{"valid by a point inside", unit, [](BoundingBox &b) { b.expand(vec3(0.5f, 0.5f, 0.5f)); }, vec3(0, 0, 0), vec3(1, 1, 1)},
		{"empty by zero points stays empty", empty, [&](BoundingBox &b) { b.expand(pts, 0); }, kEmptyMin, kEmptyMax},
		{"valid by zero points", unit, [&](BoundingBox &b) { b.expand(pts, 0); }, vec3(0, 0, 0), vec3(1, 1, 1)},
		{"set from one point: zero size", unit, [&](BoundingBox &b) { b.set(pts, 1); }, vec3(1, 2, 3), vec3(1, 2, 3)},
		{"empty by points", empty, [&](BoundingBox &b) { b.expand(pts, 3); }, vec3(-1, -2, 0), vec3(2, 5, 3)},
		{"valid by points", unit, [&](BoundingBox &b) { b.expand(pts + 1, 2); }, vec3(-1, -2, 0), vec3(2, 5, 1)},
		{"set from points forgets the old box", BoundingBox(vec3(-9, -9, -9), vec3(9, 9, 9)),
			[&](BoundingBox &b) { b.set(pts, 3); }, vec3(-1, -2, 0), vec3(2, 5, 3)},
		{"empty by a box: a copy", empty, [&](BoundingBox &b) { b.expand(BoundingBox(vec3(1, 1, 1), vec3(2, 3, 4))); },
			vec3(1, 1, 1), vec3(2, 3, 4)},
		{"valid by a box", unit, [&](BoundingBox &b) { b.expand(BoundingBox(vec3(0.5f, -1, 0.5f), vec3(2, 0.5f, 0.5f))); },
			vec3(0, -1, 0), vec3(2, 1, 1)},
		{"valid by an empty box", unit, [&](BoundingBox &b) { b.expand(empty); }, vec3(0, 0, 0), vec3(1, 1, 1)},
		{"empty by an empty box", empty, [&](BoundingBox &b) { b.expand(empty); }, kEmptyMin, kEmptyMax},
		{"empty by a sphere", empty, [](BoundingBox &b) { b.expand(BoundingSphere(vec3(1, 2, 3), 2)); }, vec3(-1, 0, 1),
			vec3(3, 4, 5)},
		{"valid by a sphere", unit, [](BoundingBox &b) { b.expand(BoundingSphere(vec3(1, 1, 1), 0.5f)); }, vec3(0, 0, 0),
			vec3(1.5f, 1.5f, 1.5f)},
		{"valid by an empty sphere", unit, [](BoundingBox &b) { b.expand(BoundingSphere()); }, vec3(0, 0, 0), vec3(1, 1, 1)},
		{"valid by a sphere of radius 0", unit, [](BoundingBox &b) { b.expand(BoundingSphere(vec3(5, 5, 5), 0)); },
			vec3(0, 0, 0), vec3(1, 1, 1)},
		{"set from a sphere", unit, [](BoundingBox &b) { b.set(BoundingSphere(vec3(5, 5, 5), 1)); }, vec3(4, 4, 4),
			vec3(6, 6, 6)},
		{"set from an empty sphere", unit, [](BoundingBox &b) { b.set(BoundingSphere()); }, kEmptyMin, kEmptyMax},
		{"clear", unit, [](BoundingBox &b) { b.clear(); }, kEmptyMin, kEmptyMax},
	};
	// Each case starts from its own copy, so the shared unit and empty boxes stay unchanged
	// between cases.
	for (const GrowCase &c : cases) {
		SCOPED_TRACE(c.name);
		BoundingBox bb = c.start;
		c.grow(bb);
		EXPECT_TRUE(corners(bb, c.min, c.max));
	}
	// The point-array and sphere constructors give the same corners as set would.
	EXPECT_TRUE(corners(BoundingBox(pts, 3), vec3(-1, -2, 0), vec3(2, 5, 3)));
	EXPECT_TRUE(corners(BoundingBox(BoundingSphere(vec3(0, 0, 0), 1)), vec3(-1, -1, -1), vec3(1, 1, 1)));
}

// -- Containment and touching

namespace {
struct TestCase {
	const char *name;
	std::function<int(const BoundingBox &)> test;
	int expected;
};

} // namespace

TEST(BoundingBox, ContainmentAndTouching) {
	const BoundingBox box(vec3(0, 0, 0), vec3(1, 1, 1));
	const TestCase cases[] = {
		{"point inside", [](const BoundingBox &b) { return b.inside(vec3(0.5f, 0.5f, 0.5f)); }, 1},
		{"point on a face", [](const BoundingBox &b) { return b.inside(vec3(1, 0.5f, 0.5f)); }, 1},
		{"point on a corner", [](const BoundingBox &b) { return b.inside(vec3(0, 0, 0)); }, 1},
		{"point just outside", [](const BoundingBox &b) { return b.inside(vec3(0.5f, 1.0001f, 0.5f)); }, 0},
		{"point inside, radius 0", [](const BoundingBox &b) { return b.inside(vec3(0.5f, 0.5f, 0.5f), 0.0f); }, 0},
		{"point inside, radius 0.1", [](const BoundingBox &b) { return b.inside(vec3(0.5f, 0.5f, 0.5f), 0.1f); }, 1},
		{"point 0.5 away, radius 0.5 (touching)", [](const BoundingBox &b) { return b.inside(vec3(1.5f, 0.5f, 0.5f), 0.5f); }, 0},
		{"point 0.5 away, radius 0.6", [](const BoundingBox &b) { return b.inside(vec3(1.5f, 0.5f, 0.5f), 0.6f); }, 1},
		{"point off a corner", [](const BoundingBox &b) { return b.inside(vec3(2, 2, 1), 1.5f); }, 1},
		{"box sharing a face", [](const BoundingBox &b) { return b.inside(BoundingBox(vec3(1, 0, 0), vec3(2, 1, 1))); }, 1},
		{"box sharing an edge by corners", [](const BoundingBox &b) { return b.inside(vec3(1, 1, 0), vec3(2, 2, 1)); }, 1},
		{"box apart", [](const BoundingBox &b) { return b.inside(BoundingBox(vec3(1.01f, 0, 0), vec3(2, 1, 1))); }, 0},
		{"box apart in z only", [](const BoundingBox &b) { return b.inside(vec3(0, 0, -2), vec3(1, 1, -1)); }, 0},
		{"box around it", [](const BoundingBox &b) { return b.inside(BoundingBox(vec3(-1, -1, -1), vec3(2, 2, 2))); }, 1},
		{"sphere overlapping", [](const BoundingBox &b) { return b.inside(BoundingSphere(vec3(1.5f, 0.5f, 0.5f), 0.6f)); }, 1},
		{"sphere touching", [](const BoundingBox &b) { return b.inside(BoundingSphere(vec3(1.5f, 0.5f, 0.5f), 0.5f)); }, 0},
		{"sphere of radius 0 inside", [](const BoundingBox &b) { return b.inside(BoundingSphere(vec3(0.5f, 0.5f, 0.5f), 0)); }, 0},
		{"equal box wholly inside", [](const BoundingBox &b) { return b.insideAll(b); }, 1},
		{"box poking out", [](const BoundingBox &b) { return b.insideAll(BoundingBox(vec3(0.5f, 0.5f, 0.5f), vec3(1.1f, 1, 1))); }, 0},
		{"box inside", [](const BoundingBox &b) { return b.insideAll(BoundingBox(vec3(0.2f, 0.2f, 0.2f), vec3(0.8f, 1, 0.8f))); }, 1},
		{"sphere touching every face", [](const BoundingBox &b) { return b.insideAll(BoundingSphere(vec3(0.5f, 0.5f, 0.5f), 0.5f)); }, 1},
		{"sphere poking out", [](const BoundingBox &b) { return b.insideAll(BoundingSphere(vec3(0.5f, 0.5f, 0.6f), 0.5f)); }, 0},
		{"sphere of radius 0 wholly", [](const BoundingBox &b) { return b.insideAll(BoundingSphere(vec3(0.5f, 0.5f, 0.5f), 0)); }, 0},
	};
	for (const TestCase &c : cases) {
		SCOPED_TRACE(c.name);
		EXPECT_EQ(c.test(box), c.expected);
	}
}

TEST(BoundingBox, InsideFace) {
	const struct {
		const char *name;
		BoundingBox box;
		vec3 point;
		// Each face's flag says whether the box reaches into the pyramid from the point through
		// that face.
		int faces[6]; // +x, -x, +y, -y, +z, -z
	} cases[] = {
		{"point inside the box", BoundingBox(vec3(-1, -1, -1), vec3(1, 1, 1)), vec3(0.5f, 0, 0), {1, 1, 1, 1, 1, 1}},
		{"box ahead along +x", BoundingBox(vec3(2, -1, -1), vec3(3, 1, 1)), vec3(0, 0, 0), {1, 0, 0, 0, 0, 0}},
		{"box ahead along -z", BoundingBox(vec3(-1, -1, -3), vec3(1, 1, -2)), vec3(0, 0, 0), {0, 0, 0, 0, 0, 1}},
		{"box on the 45-degree diagonal reaches both faces", BoundingBox(vec3(1, 1.5f, -0.1f), vec3(2, 3, 0.1f)), vec3(0, 0, 0),
			{1, 0, 1, 0, 0, 0}},
		{"box beyond the pyramid's side", BoundingBox(vec3(1, 2.5f, -0.1f), vec3(2, 3, 0.1f)), vec3(0, 0, 0), {0, 0, 1, 0, 0, 0}},
		{"box touching the pyramid's edge", BoundingBox(vec3(1, 2, -0.1f), vec3(2, 3, 0.1f)), vec3(0, 0, 0), {1, 0, 1, 0, 0, 0}},
	};
	// Seen from the origin, the +x pyramid holds points with |y| <= x. The box from (1,1.5) to
	// (2,3) has (2,1.5) in it; from y 2.5 the box's x of at most 2 is too small; at y 2 it touches
	// at (2,2), which counts.
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		for (int face = 0; face < 6; face++) EXPECT_EQ(c.box.insideFace(face, c.point), c.faces[face]) << "face " << face;
		// Face numbers outside 0 to 5 give 0 rather than failing.
		EXPECT_EQ(c.box.insideFace(6, c.point), 0);
		EXPECT_EQ(c.box.insideFace(-1, c.point), 0);
	}
}

// Each case is tried three ways: direction, reciprocal direction, and the segment from p to p + d.
// All agree, so d also bounds the length.
TEST(BoundingBox, SegmentsAndDistances) {
	const BoundingBox box(vec3(0, 0, 0), vec3(1, 1, 1));
	const struct {
		const char *name;
		vec3 p, d;
		int expected;
	} cases[] = {
		{"through", vec3(-1, 0.5f, 0.5f), vec3(3, 0, 0), 1},
		{"ends on the surface", vec3(-1, 0.5f, 0.5f), vec3(1, 0, 0), 0},
		{"grazes an edge", vec3(0, 2, 0.5f), vec3(2, -2, 0), 1},
		{"-0.0 direction component", vec3(-1, 0.5f, 0.5f), vec3(3, -0.0f, 0), 1},
		{"misses", vec3(-1, 1.5f, 0.5f), vec3(3, 0, 0), 0},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		EXPECT_EQ(box.rayIntersection(c.p, c.d), c.expected);
		// 1/0 gives +infinity and 1/-0.0 gives -infinity, so the -0.0 case puts an infinity of the
		// other sign into the reciprocal form.
		EXPECT_EQ(box.rayIntersectionInv(c.p, vec3(1.0f / c.d.x, 1.0f / c.d.y, 1.0f / c.d.z)), c.expected);
		EXPECT_EQ(box.getIntersection(c.p, c.p + c.d), c.expected);
	}
	// A point on the z = 1 face has distance 0; with no argument the distance is measured from the
	// origin, which here lies on the corner.
	EXPECT_EQ(box.distance(vec3(0.5f, 0.2f, 1)), 0.0f);
	EXPECT_EQ(box.distance(), 0.0f);
	// The nearest box point to (4,5,0.5) is (1,1,0.5), an offset of (3,4,0), hence 5; likewise
	// (3,4,-1)-(5,5,1) is nearest the origin at (3,4,0).
	EXPECT_TRUE(closeTo(box.distance(vec3(4, 5, 0.5f)), 5.0, 1e-6));
	EXPECT_TRUE(closeTo(BoundingBox(vec3(3, 4, -1), vec3(5, 5, 1)).distance(), 5.0, 1e-6));
}

TEST(BoundingBox, CornersAndFacePlanes) {
	const BoundingBox box(vec3(-1, -2, -3), vec3(4, 5, 6));
	vec3 points[8];
	// The fourth component is preset to 7 to show that getPoints writes only x, y and z.
	for (vec3 &p : points) p.w = 7.0f;
	box.getPoints(points);
	// Corner i takes max x when bit 0 is set, max y for bit 1 and max z for bit 2.
	const vec3 expected[8] = {vec3(-1, -2, -3), vec3(4, -2, -3), vec3(-1, 5, -3), vec3(4, 5, -3),
		vec3(-1, -2, 6), vec3(4, -2, 6), vec3(-1, 5, 6), vec3(4, 5, 6)};
	for (int i = 0; i < 8; i++) {
		EXPECT_TRUE(closeTo(points[i], expected[i], 0.0)) << i;
		EXPECT_EQ(points[i].w, 7.0f) << i;
	}
	vec4 planes[6];
	box.getPlanes(planes);
	// each face's plane is 0 on the face's corners and positive just beyond that face, outside
	const vec3 beyond[6] = {vec3(5, 0, 0), vec3(-2, 0, 0), vec3(0, 6, 0), vec3(0, -3, 0), vec3(0, 0, 7), vec3(0, 0, -4)};
	for (int f = 0; f < 6; f++) {
		SCOPED_TRACE(f);
		// Normals come out with length exactly 1, so plane values are true distances.
		EXPECT_EQ(length(vec3(planes[f])), 1.0f);
		EXPECT_GT(dot(vec4(beyond[f], 1.0f), planes[f]), 0.0f);
		EXPECT_LT(dot(vec4(0, 0, 0, 1), planes[f]), 0.0f);
		int onFace = 0;
		for (const vec3 &p : points) {
			float d = dot(vec4(p, 1.0f), planes[f]);
			EXPECT_LE(d, 0.0f);
			if (d == 0.0f) onFace++;
		}
		// Exactly four corners give exact zeros, so no face plane carries rounding error at its
		// own corners.
		EXPECT_EQ(onFace, 4);
	}
}

// Each of the six corner components is shifted in turn: 0.5e-6 still compares equal at coordinates
// up to 6, and 2e-6 does not.
TEST(BoundingBox, Compare) {
	const BoundingBox box(vec3(1, 2, 3), vec3(4, 5, 6));
	for (int c = 0; c < 6; c++) {
		SCOPED_TRACE(c);
		float near[6] = {1, 2, 3, 4, 5, 6}, far[6] = {1, 2, 3, 4, 5, 6};
		near[c] += 0.5e-6f;
		far[c] += 2e-6f;
		EXPECT_EQ(box.compare(BoundingBox(vec3(near[0], near[1], near[2]), vec3(near[3], near[4], near[5]))), 1);
		EXPECT_EQ(box.compare(BoundingBox(vec3(far[0], far[1], far[2]), vec3(far[3], far[4], far[5]))), 0);
	}
}

// -- Transforms

TEST(BoundingBox, TransformedBoxContainsTheTransformedPoints) {
	// Fifty rounds of twenty points within 10 of an offset up to 50, each under a fresh mirrored,
	// sheared affine matrix.
	MathRandom rnd;
	for (int round = 0; round < 50; round++) {
		std::vector<vec3> points;
		const vec3 offset = rnd.vector(50.0f);
		for (int i = 0; i < 20; i++) points.push_back(offset + rnd.vector(10.0f));
		const BoundingBox bb(points.data(), int(points.size()));
		const BoundingSphere bs(points.data(), int(points.size()), 0);
		const mat4 m = affine(rnd);
		// The float product, the double 4x3 product and the constructor taking a matrix must each
		// hold every transformed point.
		const BoundingBox forms[] = {m * bb, wide(m) * bb, BoundingBox(bb, m)};
		BoundingBox clipped = bb, clippedWide = bb;
		// The sphere is transformed along with the box and clips it, as TransformCases shows with
		// numbers.
		clipped.setTransform(bs, m);
		clippedWide.setTransform(bs, wide(m));
		for (const vec3 &p : points) {
			const vec3 q = m * p;
			for (const BoundingBox &f : forms) EXPECT_TRUE(contains(f, q)) << round;
			EXPECT_TRUE(contains(clipped, q)) << round;
			EXPECT_TRUE(contains(clippedWide, q)) << round;
		}
		// clipping never grows the box
		EXPECT_TRUE(forms[0].insideAll(clipped)) << round;
		// The float and double products agree within compare's tolerance.
		EXPECT_TRUE(forms[1].compare(forms[0])) << round;
	}
}

TEST(BoundingBox, TransformCases) {
	const BoundingBox unit(vec3(-1, -1, -1), vec3(1, 1, 1));
	const float s = std::sqrt(2.0f);
	const struct {
		const char *name;
		BoundingBox box;
		mat4 m;
		vec3 min, max;
	} cases[] = {
		{"translation", unit, translate(1, 2, 3), vec3(0, 1, 2), vec3(2, 3, 4)},
		{"axis scale with a mirror", BoundingBox(vec3(0, 0, 0), vec3(1, 2, 3)), scale(2, -1, 0.5f), vec3(0, -2, 0), vec3(2, 0, 1.5f)},
		{"45 degrees about z", unit, rotateZ(45.0f), vec3(-s, -s, -1), vec3(s, s, 1)},
		{"empty box under a uniform scale", BoundingBox(), scale(2, 2, 2), kEmptyMin * 2.0f, kEmptyMax * 2.0f},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		BoundingBox bb = c.box;
		bb.setTransform(c.m);
		EXPECT_TRUE(corners(bb, c.min, c.max));
		// Transforming keeps an empty box empty, since infinities scaled by 2 stay infinite.
		EXPECT_EQ(bb.isValid(), c.box.isValid());
	}
	BoundingBox rotated;
	rotated.setTransform(rotate(vec3(1, 2, 3), 30.0f));
	EXPECT_FALSE(rotated.isValid());
	// a flat disk's sphere clips the corners a 45-degree turn adds to its box
	const BoundingBox disk(vec3(-1, -1, 0), vec3(1, 1, 0));
	BoundingBox bb = disk;
	// The rotation alone would widen the disk's box to +/- sqrt 2; the unit sphere holds it to +/-
	// 1.
	bb.setTransform(BoundingSphere(vec3(0, 0, 0), 1.0f), rotateZ(45.0f));
	EXPECT_TRUE(corners(bb, vec3(-1, -1, 0), vec3(1, 1, 0)));
	// the sphere's radius scales exactly by the longest column
	bb = BoundingBox(vec3(-10, -10, -10), vec3(10, 10, 10));
	// The centre moves to (3,0,0) and the radius becomes 3, far inside the box scaled to +/- 30,
	// so the sphere decides every bound.
	bb.setTransform(BoundingSphere(vec3(1, 0, 0), 1.0f), scale(3, 3, 3));
	EXPECT_TRUE(corners(bb, vec3(0, -3, -3), vec3(6, 3, 3)));
	bb = BoundingBox(vec3(-10, -10, -10), vec3(10, 10, 10));
	// The box would span 10, 20 and 5 on its axes, but the radius becomes max(1, 2, 0.5) = 2,
	// giving +/- 2 even along z.
	bb.setTransform(BoundingSphere(vec3(0, 0, 0), 1.0f), scale(1, 2, 0.5f));
	EXPECT_TRUE(corners(bb, vec3(-2, -2, -2), vec3(2, 2, 2)));
}
