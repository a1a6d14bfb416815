/*
 * Checks quaternion construction, queries, arithmetic, interpolation and the angle helpers against
 * hand-worked values, or against a second way of building the same rotation. It relies on closeTo
 * and sameRotation from the shared test header. The local components helper compares a
 * quaternion's raw x, y, z, w. sameRotation accepts either sign, for cases where only the rotation
 * matters.
 */
#include "MathTestUtil.h"

namespace {

// With tolerance 0.0 the closeTo bound is 0 times the scale, so only exactly equal components
// pass.
static ::testing::AssertionResult components(const quat &q, float x, float y, float z, float w, double tolerance) {
	const float got[4] = {q.x, q.y, q.z, q.w};
	const float want[4] = {x, y, z, w};
	return closeTo(got, want, 4, tolerance);
}

// -- Construction

TEST(Quat, AxisAngleAndEulerConstruction) {
	quat z90(vec3_pos_z, 90.0f);
	// 90 degrees about +z has a half angle of 45 degrees, so z and w are both sin 45 = cos 45 =
	// 0.7071068.
	EXPECT_TRUE(components(z90, 0, 0, 0.7071068f, 0.7071068f, 1e-7));
	EXPECT_TRUE(closeTo(z90 * vec3_pos_x, vec3_pos_y, 1e-7));
	// A zero axis leaves x, y and z at zero, yet w still takes the cosine of half the angle,
	// exactly.
	EXPECT_TRUE(components(quat(0, 0, 0, 30.0f), 0, 0, 0, std::cos(15.0f * DEG2RAD), 0.0));
	// An axis of length 5 gives the same result as the unit z axis.
	EXPECT_TRUE(components(quat(0, 0, 5, 90.0f), 0, 0, 0.7071068f, 0.7071068f, 1e-7));
	EXPECT_TRUE(components(quat(vec4(1, 2, 3, 4)), 1, 2, 3, 4, 0.0));

	quat euler(10.0f, 20.0f, 30.0f);
	quat product = quat(vec3_pos_x, 10.0f) * quat(vec3_pos_y, 20.0f) * quat(vec3_pos_z, 30.0f);
	// The Euler constructor matches the product of x, then y, then z rotations in that order of
	// multiplication.
	EXPECT_TRUE(components(euler, product.x, product.y, product.z, product.w, 1e-7));
	quat set;
	set.set(10.0f, 20.0f, 30.0f);
	EXPECT_TRUE(components(set, euler.x, euler.y, euler.z, euler.w, 0.0));

	// from a basis, a mat4 and a dmat4x3: the same rotation
	mat3 r = rotate3(vec3(1, -1, 2), 65.0f);
	quat q(r);
	// Tolerance 0 here means the rotations are equal or exact negations component by component.
	// The translation in the mat4 plays no part.
	EXPECT_TRUE(sameRotation(quat(r.getColumn(0), r.getColumn(1), r.getColumn(2)), q, 0.0));
	EXPECT_TRUE(sameRotation(quat(translate(5, 6, 7) * mat4(r)), q, 0.0));
	EXPECT_TRUE(sameRotation(quat(dmat4x3(r)), q, 0.0));
	EXPECT_TRUE(sameRotation(q, quat(vec3(1, -1, 2), 65.0f), 1e-6));
}

// -- Queries

struct AxisAngleCase {
	const char *name;
	quat q;
	vec3 axis;
	float angle;
};

TEST(Quat, GetAxisAngle) {
	// Angles come back signed: 270 degrees is read as -90 about the same axis. Both the identity
	// and its negation give a zero axis.
	const AxisAngleCase cases[] = {
		{"identity", quat_identity, vec3(0, 0, 0), 0.0f},
		{"negated identity", quat(vec4(0, 0, 0, -1)), vec3(0, 0, 0), 0.0f},
		{"270 reads as -90", quat(vec3(0, 1, 0), 270.0f), vec3(0, 1, 0), -90.0f},
		{"60 about a tilted axis", quat(vec3(1, 1, 0), 60.0f), normalize(vec3(1, 1, 0)), 60.0f},
		{"w beyond 1 clamps", quat(vec4(0, 0, 0, 1.5f)), vec3(0, 0, 0), 0.0f},
	};
	for (const AxisAngleCase &c : cases) {
		SCOPED_TRACE(c.name);
		vec3 axis;
		float angle;
		c.q.getAxisAngle(axis, angle);
		EXPECT_TRUE(closeTo(axis, c.axis, 1e-6));
		// The scale of closeTo grows with the angle, so for -90 the absolute slack is about 0.009
		// degrees.
		EXPECT_TRUE(closeTo(angle, c.angle, 1e-4));
	}
}

TEST(Quat, TangentFrameAxes) {
	quat q(vec3(2, 1, -1), 75.0f);
	mat3 r = q.getMat3();
	EXPECT_TRUE(closeTo(q.getTangent(), r.getColumn(0), 0.0));
	EXPECT_TRUE(closeTo(q.getBinormal(), r.getColumn(1), 0.0));
	EXPECT_TRUE(closeTo(q.getNormal(), r.getColumn(2), 0.0));
	// The w of getTangent4 carries the sign of the quaternion's w. Negating q flips the binormal
	// and sets w to -1.
	EXPECT_EQ(q.getTangent4().w, 1.0f);
	quat mirrored = q * -1.0f;
	EXPECT_TRUE(closeTo(mirrored.getBinormal(), -r.getColumn(1), 1e-7));
	EXPECT_EQ(mirrored.getTangent4().w, -1.0f);
	// the sign bit of a negative zero counts
	vec4 t = quat(vec4(0, 0, 0, -0.0f)).getTangent4();
	EXPECT_TRUE(closeTo(t, vec4(1, 0, 0, -1), 0.0));
	EXPECT_EQ(r.getColumn(0).w, 0.0f);
}

// -- Arithmetic

TEST(Quat, ArithmeticAndComparison) {
	// Inequality uses a tolerance: a w off by 5e-7 still compares equal, while 2e-6 does not.
	EXPECT_FALSE(quat_identity != quat(vec4(0, 0, 0, 0.9999995f)));
	EXPECT_TRUE(quat_identity != quat(vec4(0, 0, 0, 0.999998f)));
	quat q(vec3(3, 1, 2), 110.0f);
	quat p(vec3(-1, 4, 0), 35.0f);
	EXPECT_TRUE(sameRotation(q / q, quat_identity, 1e-6));
	EXPECT_TRUE(components((q * p) / p, q.x, q.y, q.z, q.w, 1e-6));
	// q0 * q1 applies q1 first
	vec3 v(1, 2, 3);
	EXPECT_TRUE(closeTo((q * p) * v, q * (p * v), 1e-6));
	quat r = q;
	// Multiplying r by itself in place must give exactly q * q, so the operator cannot overwrite r
	// before reading both operands.
	r *= r;
	EXPECT_TRUE(components(r, (q * q).x, (q * q).y, (q * q).z, (q * q).w, 0.0));
	EXPECT_TRUE(components(-q, -q.x, -q.y, -q.z, -q.w, 0.0));
	// a row vector times R(q) rotates backwards
	EXPECT_TRUE(closeTo(v * q, inverse(q) * v, 1e-6));
	EXPECT_TRUE(closeTo(vec3(q * dvec3(v)), q * v, 1e-6));
	EXPECT_TRUE(closeTo(vec3(dvec3(v) * q), v * q, 1e-6));
	// a zero quaternion has no inverse direction and stays finite
	quat zero_inverse = inverse(quat_zero);
	EXPECT_EQ(zero_inverse.w, 0.0f);
}

// -- Interpolation

TEST(Quat, Slerp) {
	quat a(vec3_pos_z, 20.0f);
	quat b(vec3_pos_z, 80.0f);
	EXPECT_TRUE(sameRotation(slerp(a, b, 0.5f), quat(vec3_pos_z, 50.0f), 1e-6));
	EXPECT_TRUE(sameRotation(slerp(a, b, 0.25f), quat(vec3_pos_z, 35.0f), 1e-6));
	// the shorter arc: b negated is the same rotation
	EXPECT_TRUE(sameRotation(slerp(a, -b, 0.5f), quat(vec3_pos_z, 50.0f), 1e-6));
	// q and -q: the linear weights, with the second negated
	quat q(vec3(1, 2, 3), 40.0f);
	// With both ends equal up to sign, the result is q itself: 0.5q + 0.5(-(-q)).
	EXPECT_TRUE(components(slerp(q, -q, 0.5f), q.x, q.y, q.z, q.w, 1e-7));
	// never extrapolates
	const quat ends[] = {slerp(a, b, -1.0f), slerp(a, b, 0.0f), slerp(a, b, std::nanf(""))};
	for (const quat &e : ends) EXPECT_TRUE(components(e, a.x, a.y, a.z, a.w, 0.0));
	EXPECT_TRUE(components(slerp(a, b, 2.0f), b.x, b.y, b.z, b.w, 0.0));
	EXPECT_TRUE(components(slerp(a, b, 1.0f), b.x, b.y, b.z, b.w, 0.0));
}

// -- Angles

TEST(Quat, Angles) {
	// A zero second vector reads as 180 degrees, exactly.
	EXPECT_TRUE(closeTo(getAngle(vec3(1, 0, 0), vec3(0, 0, 0)), 180.0, 0.0));
	EXPECT_TRUE(closeTo(getAngle(vec3(2, 0, 0), vec3(1, 1, 0)), 45.0, 1e-5));
	EXPECT_TRUE(closeTo(getAngle(vec3(1, 0, 0), vec3(0, 1, 0), vec3_pos_z), 90.0, 1e-6));
	// The reference axis sets the sign only: reversing it turns +90 into -90, and its length of 3
	// plays no part.
	EXPECT_TRUE(closeTo(getAngle(vec3(1, 0, 0), vec3(0, 1, 0), vec3(0, 0, -3)), -90.0, 1e-6));
	EXPECT_TRUE(closeTo(getAngle(quat(vec3_pos_x, 10.0f), quat(vec3_pos_x, 70.0f)), 60.0, 1e-4));
	// The rotations are 200 degrees apart, but the angle is measured the short way round, giving
	// 160.
	EXPECT_TRUE(closeTo(getAngle(quat(vec3_pos_x, -100.0f), quat(vec3_pos_x, 100.0f)), 160.0, 1e-4));
	EXPECT_TRUE(closeTo(getAngle(quat_identity, quat_identity), 0.0, 1e-6));
}

TEST(Quat, TwistAngle) {
	const struct {
		const char *name;
		quat q;
		vec3 v;
		float angle;
	} cases[] = {
		{"pure twist", quat(vec3_pos_z, 40.0f), vec3_pos_z, 40.0f},
		{"negative twist", quat(vec3_pos_z, -25.0f), vec3_pos_z, -25.0f},
		{"about the opposite direction", quat(vec3_pos_z, 40.0f), vec3_neg_z, -40.0f},
		{"swing after twist", quat(vec3_pos_x, 30.0f) * quat(vec3_pos_z, 40.0f), vec3_pos_z, 40.0f},
		{"pure swing", quat(vec3_pos_y, 50.0f), vec3_pos_z, 0.0f},
	};
	// Only the twist about v counts. A swing applied after it leaves 40, a pure swing gives 0, and
	// the opposite v flips the sign.
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		EXPECT_TRUE(closeTo(twistAngle(c.q, c.v), c.angle, 1e-4));
	}
}

TEST(Quat, RotateTowards) {
	const struct {
		const char *name;
		vec3 from, to;
		float max_angle;
		vec3 expected;
	} cases[] = {
		{"limited", vec3(1, 0, 0), vec3(0, 1, 0), 30.0f, vec3(0.8660254f, 0.5f, 0)},
		{"reaches the target", vec3(1, 0, 0), vec3(0, 1, 0), 120.0f, vec3(0, 1, 0)},
		{"target at its own length", vec3(1, 0, 0), vec3(0, 3, 0), 120.0f, vec3(0, 3, 0)},
		{"opposite: the axis is from x z", vec3(1, 0, 0), vec3(-1, 0, 0), 90.0f, vec3(0, 0, 1)},
		{"opposite along z: the axis is from x y", vec3(0, 0, 1), vec3(0, 0, -1), 90.0f, vec3(0, 1, 0)},
		{"negative turns towards -to", vec3(1, 0, 0), vec3(0, 1, 0), -30.0f, vec3(0.8660254f, -0.5f, 0)},
		{"no angle keeps from", vec3(1, 2, 3), vec3(0, 1, 0), 0.0f, vec3(1, 2, 3)},
	};
	// When the limit is hit, from turns by max_angle (cos 30, sin 30). When reached, the result is
	// to at its own length. A negative angle turns toward -to, and 0 returns from.
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		EXPECT_TRUE(closeTo(rotateTowards(c.from, c.to, c.max_angle), c.expected, 1e-6));
	}

	quat a(vec3_pos_y, 0.0f), b(vec3_pos_y, 90.0f);
	// A step of 100 degrees exceeds the 90-degree gap, so the result is exactly b, as it is when a
	// already equals b.
	EXPECT_TRUE(components(rotateTowards(a, b, 0.0f), a.x, a.y, a.z, a.w, 0.0));
	EXPECT_TRUE(sameRotation(rotateTowards(a, b, 30.0f), quat(vec3_pos_y, 30.0f), 1e-6));
	EXPECT_TRUE(components(rotateTowards(a, b, 100.0f), b.x, b.y, b.z, b.w, 0.0));
	EXPECT_TRUE(components(rotateTowards(b, b, 10.0f), b.x, b.y, b.z, b.w, 0.0));
}

TEST(Quat, SmoothWindow) {
	const vec4 range(0, 10, 20, 30);
	const struct {
		float x, expected;
	} cases[] = {{-5, 0}, {0, 0}, {5, 0.5f}, {10, 1}, {15, 1}, {20, 1}, {25, 0.5f}, {30, 0}, {40, 0}, {2.5f, 0.15625f}};
	// The window rises from 0 at 0 to 1 at 10, stays 1 up to 20, and falls to 0 at 30. At 2.5, t =
	// 0.25 and 3t² - 2t³ = 0.1875 - 0.03125 = 0.15625.
	for (const auto &c : cases) {
		SCOPED_TRACE(c.x);
		EXPECT_TRUE(closeTo(smoothWindow(c.x, range), c.expected, 1e-7));
	}
}

}  // namespace
