/*
 * Checks BoundingSphere through table cases and random rounds: the empty state, building from
 * points, growth by points, spheres and boxes, containment and intersection queries, the compare
 * tolerance, and transforms by float and double matrices. Each table row runs under SCOPED_TRACE
 * with its name, so a failure names its case. The helper sphere compares centre and radius to
 * 1e-6. The helper holds checks containment with a small relative and absolute slack, so the
 * random rounds pass despite float rounding.
 */
#include "MathTestUtil.h"

#include "math/BoundingBox.h"
#include "math/BoundingSphere.h"

#include <functional>
#include <vector>

namespace {

::testing::AssertionResult sphere(const BoundingSphere &bs, const vec3 &center, float radius) {
	::testing::AssertionResult r = closeTo(bs.getCenter(), center, 1e-6);
	// Returning here skips the radius check, so only the first mismatch is reported, tagged with
	// the part that failed.
	if (!r) return r << " (centre)";
	r = closeTo(bs.getRadius(), radius, 1e-6);
	if (!r) return r << " (radius)";
	return ::testing::AssertionSuccess();
}

// The point lies in the sphere up to rounding.
bool holds(const BoundingSphere &bs, const vec3 &p) {
	// The slack is 1e-6 of the radius plus 1e-6: for radius 3, a point up to 3.000004 from the
	// centre still counts.
	return length(p - bs.getCenter()) <= bs.getRadius() * (1.0f + 1e-6f) + 1e-6f;
}

// A sphere is held when its centre distance plus its radius fits, with the same slack; radius 2 at
// the origin holds radius 1 at (1, 0, 0) exactly, since 1 + 1 = 2.
bool holds(const BoundingSphere &bs, const BoundingSphere &other) {
	return length(other.getCenter() - bs.getCenter()) + other.getRadius() <= bs.getRadius() * (1.0f + 1e-6f) + 1e-6f;
}

} // namespace

// Every query must answer 0 for the default sphere, a zero radius and a NaN radius. It must answer
// 1 for radius 3, which shows each lambda can answer 1 at all, so the zeros are not vacuous. A
// default sphere has centre (0, 0, 0) and radius -1.
TEST(BoundingSphere, EmptySphereAnswersNothing) {
	const BoundingSphere empty;
	EXPECT_FALSE(empty.isValid());
	EXPECT_TRUE(sphere(empty, vec3(0, 0, 0), -1.0f));
	const BoundingBox box(vec3(-1, -1, -1), vec3(1, 1, 1));
	const BoundingSphere ball(vec3(0, 0, 0), 1.0f);
	const struct {
		const char *name;
		// The queries return int, so every lambda compares with 0 and 1 alike.
		std::function<int(const BoundingSphere &)> test;
	} tests[] = {
		{"point", [](const BoundingSphere &s) { return s.inside(vec3(0, 0, 0)); }},
		{"point and margin", [](const BoundingSphere &s) { return s.inside(vec3(0, 0, 0), 10.0f); }},
		{"corners", [](const BoundingSphere &s) { return s.inside(vec3(-1, -1, -1), vec3(1, 1, 1)); }},
		{"box", [&](const BoundingSphere &s) { return s.inside(box); }},
		{"sphere", [&](const BoundingSphere &s) { return s.inside(ball); }},
		{"box wholly", [&](const BoundingSphere &s) { return s.insideAll(box); }},
		{"sphere wholly", [&](const BoundingSphere &s) { return s.insideAll(ball); }},
		{"ray", [](const BoundingSphere &s) { return s.rayIntersection(vec3(-5, 0, 0), vec3(10, 0, 0)); }},
		{"segment", [](const BoundingSphere &s) { return s.getIntersection(vec3(-5, 0, 0), vec3(5, 0, 0)); }},
	};
	for (const auto &t : tests) {
		SCOPED_TRACE(t.name);
		EXPECT_EQ(t.test(empty), 0);
		// A zero radius counts as empty here: even the centre point gives 0.
		EXPECT_EQ(t.test(BoundingSphere(vec3(0, 0, 0), 0.0f)), 0);
		EXPECT_EQ(t.test(BoundingSphere(vec3(0, 0, 0), NAN)), 0);
		EXPECT_EQ(t.test(BoundingSphere(vec3(0, 0, 0), 3.0f)), 1);
	}
	// In the reverse direction, a valid sphere gives 0 against an empty sphere or an empty box,
	// for both partial and whole containment.
	EXPECT_EQ(ball.inside(BoundingSphere()), 0);
	EXPECT_EQ(ball.insideAll(BoundingSphere()), 0);
	EXPECT_EQ(ball.inside(BoundingBox()), 0);
	EXPECT_EQ(ball.insideAll(BoundingBox()), 0);
	// An empty sphere has no distance, so both forms give INF rather than a negative value.
	EXPECT_EQ(empty.distance(), INF);
	EXPECT_EQ(empty.distance(vec3(1, 2, 3)), INF);
}

// optimal 0 takes the bounding box centre, while 1 searches for the farthest pair. For skewed, the
// box is [0, 10] x [0, 1] with centre (5, 0.5, 0), reaching (0, 0, 0) at sqrt(25.25). The pair
// search takes the midpoint (5, 0, 0) of the 10-long pair, radius 5, and (1, 1, 0) at sqrt(17)
// stays inside.
TEST(BoundingSphere, SetFromPoints) {
	const vec3 square[4] = {vec3(0, 0, 0), vec3(1, 0, 0), vec3(1, 1, 0), vec3(0, 1, 0)};
	const vec3 same[3] = {vec3(2, 2, 2), vec3(2, 2, 2), vec3(2, 2, 2)};
	// a long thin set whose box centre lies off the best pair's midpoint
	const vec3 skewed[3] = {vec3(0, 0, 0), vec3(10, 0, 0), vec3(1, 1, 0)};
	const struct {
		const char *name;
		const vec3 *points;
		int num, optimal;
		vec3 center;
		float radius;
	} cases[] = {
		{"no points", square, 0, 1, vec3(0, 0, 0), -1.0f},
		{"one point is empty", square + 2, 1, 1, vec3(1, 1, 0), -1.0f},
		{"coinciding points are empty", same, 3, 0, vec3(2, 2, 2), -1.0f},
		{"coinciding points are empty, optimal", same, 3, 1, vec3(2, 2, 2), -1.0f},
		{"two points", square, 2, 1, vec3(0.5f, 0, 0), 0.5f},
		{"square from its box", square, 4, 0, vec3(0.5f, 0.5f, 0), std::sqrt(0.5f)},
		{"square, pair search", square, 4, 1, vec3(0.5f, 0.5f, 0), std::sqrt(0.5f)},
		{"skewed from its box", skewed, 3, 0, vec3(5, 0.5f, 0), std::sqrt(25.25f)},
		{"skewed, pair search", skewed, 3, 1, vec3(5, 0, 0), 5.0f},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		// Starting from a valid sphere shows that set overwrites it. Rows with fewer than two
		// distinct points still take their centre but end with radius -1.
		BoundingSphere bs(vec3(9, 9, 9), 9.0f);
		bs.set(c.points, c.num, c.optimal);
		EXPECT_TRUE(sphere(bs, c.center, c.radius));
		// The constructor must give the same sphere as set.
		EXPECT_TRUE(sphere(BoundingSphere(c.points, c.num, c.optimal), c.center, c.radius));
	}
}

// -- Growth

namespace {
struct GrowCase {
	const char *name;
	BoundingSphere start;
	std::function<void(BoundingSphere &)> grow;
	vec3 center;
	float radius;
};

} // namespace

TEST(BoundingSphere, Growth) {
	const BoundingSphere unit(vec3(0, 0, 0), 1.0f);
	const BoundingSphere empty;
	// In the order given, (3, 0, 0) moves the unit sphere to centre 1 with radius 2, (0.5, 0, 0)
	// is inside, and (-3, 0, 0) brings it to centre 0 with radius 3. The first two points alone
	// span [0.5, 3], giving centre 1.75 and radius 1.25.
	const vec3 pts[3] = {vec3(3, 0, 0), vec3(0.5f, 0, 0), vec3(-3, 0, 0)};
	// Full growth moves the centre so the far side stays put: the unit sphere and a sphere at (4,
	// 0, 0) of radius 1 span [-1, 5], giving centre 2 and radius 3. When one sphere contains the
	// other, as with centre (0, 1, 0) and radius 2, the larger sphere is the result. The
	// radius-only forms keep a valid centre and stretch the radius to the farthest point; for the
	// box (1, 1, 1)-(2, 2, 2) that is its corner at sqrt(12). On an empty sphere they act like
	// full growth.
	const GrowCase cases[] = {
		{"empty by a point: radius 1e-4", empty, [](BoundingSphere &s) { s.expand(vec3(1, 2, 3)); }, vec3(1, 2, 3), 1e-4f},
		{"by a point inside", unit, [](BoundingSphere &s) { s.expand(vec3(0.5f, 0.5f, 0)); }, vec3(0, 0, 0), 1.0f},
		{"by a point on the surface", unit, [](BoundingSphere &s) { s.expand(vec3(0, 1, 0)); }, vec3(0, 0, 0), 1.0f},
		// the far side (-1, 0, 0) stays on the sphere, the point lands on it
		{"by a point outside", unit, [](BoundingSphere &s) { s.expand(vec3(3, 0, 0)); }, vec3(1, 0, 0), 2.0f},
		{"valid by points, in order", unit, [&](BoundingSphere &s) { s.expand(pts, 3); }, vec3(0, 0, 0), 3.0f},
		{"empty by points: box centre", empty, [&](BoundingSphere &s) { s.expand(pts, 2); }, vec3(1.75f, 0, 0), 1.25f},
		{"empty by zero points", empty, [&](BoundingSphere &s) { s.expand(pts, 0); }, vec3(0, 0, 0), -1.0f},
		{"empty by a sphere: a copy", empty, [](BoundingSphere &s) { s.expand(BoundingSphere(vec3(1, 2, 3), 2)); }, vec3(1, 2, 3), 2.0f},
		{"by an empty sphere", unit, [&](BoundingSphere &s) { s.expand(empty); }, vec3(0, 0, 0), 1.0f},
		{"by a sphere 5e-7 off centre: larger radius", unit,
			[](BoundingSphere &s) { s.expand(BoundingSphere(vec3(5e-7f, 0, 0), 2)); }, vec3(0, 0, 0), 2.0f},
		{"by a sphere around it", unit, [](BoundingSphere &s) { s.expand(BoundingSphere(vec3(1, 0, 0), 3)); }, vec3(1, 0, 0), 3.0f},
		{"by a sphere inside", unit, [](BoundingSphere &s) { s.expand(BoundingSphere(vec3(0.5f, 0, 0), 0.5f)); }, vec3(0, 0, 0), 1.0f},
		{"by a sphere apart", unit, [](BoundingSphere &s) { s.expand(BoundingSphere(vec3(4, 0, 0), 1)); }, vec3(2, 0, 0), 3.0f},
		{"by an overlapping sphere", unit, [](BoundingSphere &s) { s.expand(BoundingSphere(vec3(0, 1, 0), 2)); }, vec3(0, 1, 0), 2.0f},
		{"empty by a box: centre and half diagonal", empty,
			[](BoundingSphere &s) { s.expand(BoundingBox(vec3(0, 0, 0), vec3(2, 2, 2))); }, vec3(1, 1, 1), std::sqrt(3.0f)},
		{"by an empty box", unit, [](BoundingSphere &s) { s.expand(BoundingBox()); }, vec3(0, 0, 0), 1.0f},
		{"set from a box", unit, [](BoundingSphere &s) { s.set(BoundingBox(vec3(-1, 0, 0), vec3(1, 0, 0))); }, vec3(0, 0, 0), 1.0f},
		{"clear", unit, [](BoundingSphere &s) { s.clear(); }, vec3(0, 0, 0), -1.0f},
		{"radius only: empty by a point", empty, [](BoundingSphere &s) { s.expandRadius(vec3(1, 2, 3)); }, vec3(1, 2, 3), 1e-4f},
		{"radius only: by a point", unit, [](BoundingSphere &s) { s.expandRadius(vec3(3, 0, 0)); }, vec3(0, 0, 0), 3.0f},
		{"radius only: by points", unit, [&](BoundingSphere &s) { s.expandRadius(pts + 1, 2); }, vec3(0, 0, 0), 3.0f},
		{"radius only: empty by points", empty, [&](BoundingSphere &s) { s.expandRadius(pts, 2); }, vec3(1.75f, 0, 0), 1.25f},
		{"radius only: by a sphere", unit, [](BoundingSphere &s) { s.expandRadius(BoundingSphere(vec3(2, 0, 0), 1)); }, vec3(0, 0, 0), 3.0f},
		{"radius only: empty by a sphere", empty, [](BoundingSphere &s) { s.expandRadius(BoundingSphere(vec3(2, 0, 0), 1)); },
			vec3(2, 0, 0), 1.0f},
		{"radius only: by a box", unit, [](BoundingSphere &s) { s.expandRadius(BoundingBox(vec3(1, 1, 1), vec3(2, 2, 2))); },
			vec3(0, 0, 0), std::sqrt(12.0f)},
		{"radius only: empty by a box", empty, [](BoundingSphere &s) { s.expandRadius(BoundingBox(vec3(0, 0, 0), vec3(2, 2, 2))); },
			vec3(1, 1, 1), std::sqrt(3.0f)},
		{"radius only: by empty things", unit, [](BoundingSphere &s) {
			 // Neither an empty box nor an empty sphere changes a valid sphere's radius.
			 s.expandRadius(BoundingBox());
			 s.expandRadius(BoundingSphere());
		 },
			vec3(0, 0, 0), 1.0f},
	};
	for (const GrowCase &c : cases) {
		SCOPED_TRACE(c.name);
		// Each case grows a copy, so the shared start spheres stay unchanged for later rows.
		BoundingSphere bs = c.start;
		c.grow(bs);
		EXPECT_TRUE(sphere(bs, c.center, c.radius));
	}
}

// Each expansion must keep holding everything held before: the earlier sphere, the other sphere,
// the point and all eight box corners. other is checked again at the end because later growth
// moves the centre.
TEST(BoundingSphere, GrownSphereHoldsWhatItGrewBy) {
	MathRandom rnd;
	for (int round = 0; round < 100; round++) {
		BoundingSphere bs(rnd.vector(5.0f), rnd.uniform(0.1f, 3.0f));
		const BoundingSphere other(rnd.vector(5.0f), rnd.uniform(0.1f, 3.0f));
		const vec3 lo = rnd.vector(5.0f);
		const BoundingBox box(lo, lo + vec3(rnd.uniform(0, 6), rnd.uniform(0, 6), rnd.uniform(0, 6)));
		const vec3 p = rnd.vector(10.0f);
		const BoundingSphere before = bs;
		bs.expand(other);
		EXPECT_TRUE(holds(bs, before)) << round;
		EXPECT_TRUE(holds(bs, other)) << round;
		bs.expand(p);
		EXPECT_TRUE(holds(bs, p)) << round;
		bs.expand(box);
		vec3 corners[8];
		box.getPoints(corners);
		for (const vec3 &c : corners) EXPECT_TRUE(holds(bs, c)) << round;
		EXPECT_TRUE(holds(bs, other)) << round;
	}
}

// -- Tests

TEST(BoundingSphere, ContainmentAndTouching) {
	const BoundingSphere s(vec3(0, 0, 0), 1.0f);
	// The boundary rules differ by query. A box whose face x = 1 meets the unit sphere at one
	// point gives 0, while spheres touching at (1, 0, 0) give 1. For the box off a corner, its
	// nearest point (0.7, 0.7, 0.7) lies sqrt(1.47), about 1.21, from the centre. For whole
	// containment, an equal sphere gives 0, yet one touching from inside gives 1. The corner (0.6,
	// 0.6, 0.6) lies about 1.04 out, and the small box's corners about 0.87 from the centre.
	const struct {
		const char *name;
		std::function<int(const BoundingSphere &)> test;
		int expected;
	} cases[] = {
		{"point on the surface", [](const BoundingSphere &b) { return b.inside(vec3(0, 1, 0)); }, 1},
		{"point just outside", [](const BoundingSphere &b) { return b.inside(vec3(0, 1.0001f, 0)); }, 0},
		{"point within the margin", [](const BoundingSphere &b) { return b.inside(vec3(0, 1.4f, 0), 0.5f); }, 1},
		{"point on the margin", [](const BoundingSphere &b) { return b.inside(vec3(0, 1.5f, 0), 0.5f); }, 1},
		{"point beyond the margin", [](const BoundingSphere &b) { return b.inside(vec3(0, 1.6f, 0), 0.5f); }, 0},
		{"box touching (strict)", [](const BoundingSphere &b) { return b.inside(vec3(1, -1, -1), vec3(2, 1, 1)); }, 0},
		{"box overlapping", [](const BoundingSphere &b) { return b.inside(BoundingBox(vec3(0.9f, -1, -1), vec3(2, 1, 1))); }, 1},
		{"box around the centre", [](const BoundingSphere &b) { return b.inside(BoundingBox(vec3(-5, -5, -5), vec3(5, 5, 5))); }, 1},
		{"box off a corner", [](const BoundingSphere &b) { return b.inside(BoundingBox(vec3(0.7f, 0.7f, 0.7f), vec3(2, 2, 2))); }, 0},
		{"touching spheres overlap", [](const BoundingSphere &b) { return b.inside(BoundingSphere(vec3(2, 0, 0), 1)); }, 1},
		{"spheres apart", [](const BoundingSphere &b) { return b.inside(BoundingSphere(vec3(2.1f, 0, 0), 1)); }, 0},
		{"equal sphere is not wholly inside", [](const BoundingSphere &b) { return b.insideAll(b); }, 0},
		{"sphere touching from inside", [](const BoundingSphere &b) { return b.insideAll(BoundingSphere(vec3(0.5f, 0, 0), 0.5f)); }, 1},
		{"sphere poking out", [](const BoundingSphere &b) { return b.insideAll(BoundingSphere(vec3(0.6f, 0, 0), 0.5f)); }, 0},
		{"small box inside", [](const BoundingSphere &b) { return b.insideAll(BoundingBox(vec3(-0.5f, -0.5f, -0.5f), vec3(0.5f, 0.5f, 0.5f))); }, 1},
		{"box with a corner outside", [](const BoundingSphere &b) { return b.insideAll(BoundingBox(vec3(0, 0, 0), vec3(0.6f, 0.6f, 0.6f))); }, 0},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		EXPECT_EQ(c.test(s), c.expected);
	}
}

TEST(BoundingSphere, SegmentsAndDistances) {
	const BoundingSphere s(vec3(0, 0, 0), 1.0f);
	const struct {
		const char *name;
		// d spans the whole segment, not an unbounded direction. Both calls must agree with the
		// segment ending at p + d, so stops short, starting at -3, ends at -1.5 and misses. A zero
		// d tests only whether p lies in the sphere.
		vec3 p, d;
		int expected;
	} cases[] = {
		{"through", vec3(-2, 0, 0), vec3(4, 0, 0), 1},
		{"tangent", vec3(-2, 1, 0), vec3(4, 0, 0), 1},
		{"passes beside", vec3(-2, 1.01f, 0), vec3(4, 0, 0), 0},
		{"stops short", vec3(-3, 0, 0), vec3(1.5f, 0, 0), 0},
		{"points away", vec3(2, 0, 0), vec3(1, 0, 0), 0},
		{"starts inside", vec3(0.5f, 0, 0), vec3(5, 5, 0), 1},
		{"zero direction inside", vec3(0.5f, 0, 0), vec3(0, 0, 0), 1},
		{"zero direction outside", vec3(1.5f, 0, 0), vec3(0, 0, 0), 0},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		EXPECT_EQ(s.rayIntersection(c.p, c.d), c.expected);
		EXPECT_EQ(s.getIntersection(c.p, c.p + c.d), c.expected);
	}
	// distance() is the origin's distance to the centre minus the radius, negative when the origin
	// is inside: 0 - 1 = -1 here, and 5 - 2 = 3 for centre (0, 3, 4) with radius 2. From (3, 4, 0)
	// it is 5 - 1 = 4.
	EXPECT_EQ(s.distance(), -1.0f);
	EXPECT_TRUE(closeTo(s.distance(vec3(3, 4, 0)), 4.0, 1e-6));
	EXPECT_TRUE(closeTo(BoundingSphere(vec3(0, 3, 4), 2).distance(), 3.0, 1e-6));
}

// Each of x, y, z and the radius is shifted in turn: 0.5e-6 still compares equal, giving 1, while
// 2e-6 gives 0. So the tolerance lies between these values for every component.
TEST(BoundingSphere, Compare) {
	const float base[4] = {1, 2, 3, 4};
	const BoundingSphere s(vec3(1, 2, 3), 4);
	for (int c = 0; c < 4; c++) {
		SCOPED_TRACE(c);
		float near[4] = {base[0], base[1], base[2], base[3]}, far[4] = {base[0], base[1], base[2], base[3]};
		near[c] += 0.5e-6f;
		far[c] += 2e-6f;
		EXPECT_EQ(s.compare(BoundingSphere(vec3(near[0], near[1], near[2]), near[3])), 1);
		EXPECT_EQ(s.compare(BoundingSphere(vec3(far[0], far[1], far[2]), far[3])), 0);
	}
}

// -- Transforms

TEST(BoundingSphere, TransformedSphereHoldsTheTransformedPoints) {
	MathRandom rnd;
	for (int round = 0; round < 50; round++) {
		std::vector<vec3> points;
		const vec3 offset = rnd.vector(50.0f);
		for (int i = 0; i < 20; i++) points.push_back(offset + rnd.vector(10.0f));
		// round % 2 alternates between the box centre and the pair search.
		const BoundingSphere bs(points.data(), int(points.size()), round % 2);
		// A negative z scale mirrors the sphere, and the extra amount added to one element of m
		// gives a matrix beyond translate, rotate and scale.
		mat4 m = translate(rnd.vector(20.0f)) * rotate(rnd.rotation()) *
			scale(rnd.uniform(0.2f, 3.0f), rnd.uniform(0.2f, 3.0f), -rnd.uniform(0.2f, 3.0f));
		m.m[4] += rnd.uniform(-1.0f, 1.0f);
		dmat4x3 d;
		// d holds the first three components of each of m's four columns in double, so d * bs is
		// the double form of m * bs.
		for (int c = 0; c < 4; c++) d.setColumn3(c, dvec3(m.getColumn3(c)));
		const BoundingSphere forms[] = {m * bs, d * bs, BoundingSphere(bs, m)};
		for (const BoundingSphere &f : forms) {
			// The check uses the transformed source points rather than the sphere's own surface,
			// so each form must bound everything the original bounded.
			for (const vec3 &p : points) EXPECT_TRUE(holds(f, m * p)) << round;
		}
		// The float and double forms must agree within compare's tolerance.
		EXPECT_TRUE(forms[1].compare(forms[0])) << round;
	}
	// points on the surface stay inside under a uniform scale: the radius scales exactly
	const BoundingSphere unit(vec3(1, 2, 3), 1.0f);
	// Centre (1, 2, 3) times 3 is (3, 6, 9), and radius 1 becomes 3.
	const BoundingSphere scaled = scale(3, 3, 3) * unit;
	EXPECT_TRUE(sphere(scaled, vec3(3, 6, 9), 3.0f));
	// The largest scale factor, 5, sets the radius, 2 * 5 = 10, and a rotation about the origin
	// keeps the centre at zero.
	EXPECT_TRUE(sphere(rotateX(30.0f) * scale(1, 5, 2) * BoundingSphere(vec3(0, 0, 0), 2.0f), vec3(0, 0, 0), 10.0f));
	// Transforming an empty sphere must leave it invalid, under both scale and rotation.
	EXPECT_FALSE((scale(2, 2, 2) * BoundingSphere()).isValid());
	EXPECT_FALSE((rotateZ(40.0f) * BoundingSphere()).isValid());
}
