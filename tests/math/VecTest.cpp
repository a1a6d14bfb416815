// The standard headers come first on purpose: the library's sincos, min, max, clamp, lerp and
// rotate must stay unambiguous next to glibc's and the standard library's names.
#include <algorithm>
#include <climits>
#include <cmath>

#include "MathTestUtil.h"

namespace {

// -- bezier

struct BezierCase {
	const char *name;
	// x and y are the four control values of each axis, v is the x looked up and expected must
	// match bit for bit.
	float x[4];
	float y[4];
	float v;
	float expected;
};

// Every expectation here is exact equality, so ends and outside values must come back as a control
// y itself rather than an evaluated one. The exact-hit case works because at t = 0.5 the x
// polynomial gives 3·0.25·0.125 + 3·0.75·0.125 + 0.125 = 0.5, and y gives 3·1·0.125 + 0.125 = 0.5.
// Outside values give y0 on both the rising and the reversed curve.
TEST(Bezier, EndsOutsideAndExactHits) {
	const BezierCase cases[] = {
		{"v at x3 gives y3", {0, 0.25f, 0.75f, 1}, {0, 0, 1, 1}, 1.0f, 1.0f},
		{"v at x0 gives y0", {0, 0.25f, 0.75f, 1}, {0, 0, 1, 1}, 0.0f, 0.0f},
		{"v beyond x3 gives y0", {0, 0.25f, 0.75f, 1}, {0, 0, 1, 1}, 2.0f, 0.0f},
		{"v before x0 gives y0", {0, 0.25f, 0.75f, 1}, {0, 0, 1, 1}, -1.0f, 0.0f},
		{"first bisection step hits exactly", {0, 0.25f, 0.75f, 1}, {0, 0, 1, 1}, 0.5f, 0.5f},
		{"x3 test comes before x0 test", {0, 0, 0, 5e-7f}, {1, 2, 3, 4}, 0.0f, 4.0f},
		{"reversed curve", {1, 0.75f, 0.25f, 0}, {0, 0, 1, 1}, 0.0f, 1.0f},
		{"reversed curve outside", {1, 0.75f, 0.25f, 0}, {2, 0, 1, 3}, 1.5f, 2.0f},
	};
	for (const BezierCase &c : cases) {
		SCOPED_TRACE(c.name);
		EXPECT_EQ(bezier(c.x, c.y, c.v), c.expected);
		// The double y overload is run with the same float x, so both overloads must pick the same
		// t.
		const double yd[4] = {c.y[0], c.y[1], c.y[2], c.y[3]};
		EXPECT_EQ(bezier(c.x, yd, c.v), double(c.expected));
	}
}

// The curve's y where its x passes v, found independently in double.
static double bezierReference(const float *x, const float *y, double v) {
	// Evaluates one axis of the cubic in Bernstein form at parameter t.
	auto b = [](const float *c, double t) {
		double r = 1.0 - t;
		return c[0] * r * r * r + 3.0 * c[1] * r * r * t + 3.0 * c[2] * r * t * t + c[3] * t * t * t;
	};
	double lo = 0.0, hi = 1.0;
	for (int i = 0; i < 60; i++) {
		double t = (lo + hi) * 0.5;
		// When b(t) − v has the same sign as b(lo) − v, the crossing lies above t. Sixty halvings
		// shrink [lo, hi] below double resolution, so the midpoint's y is the reference.
		if ((b(x, t) - v) * (b(x, lo) - v) > 0.0) lo = t;
		else hi = t;
	}
	return b(y, (lo + hi) * 0.5);
}

TEST(Bezier, InteriorPointsFollowTheCurve) {
	// The x control values rise, so x(t) rises too and each v in (0, 2) is crossed exactly once.
	// The y values swing to make the curve far from linear.
	const float x[4] = {0.0f, 0.1f, 0.9f, 2.0f};
	const float y[4] = {1.0f, -3.0f, 5.0f, 2.0f};
	for (float v : {0.05f, 0.3f, 0.77f, 1.2f, 1.9f}) {
		SCOPED_TRACE(v);
		EXPECT_TRUE(closeTo(bezier(x, y, v), bezierReference(x, y, v), 1e-4));
	}
}

// -- Component-wise families

TEST(VectorFamilies, MinMaxClampSaturate) {
	// A tolerance of 0.0 makes closeTo demand exact components.
	EXPECT_TRUE(closeTo(min(vec3(1, 5, 3), vec3(2, 4, 3)), vec3(1, 4, 3), 0.0));
	EXPECT_TRUE(closeTo(max(vec3(1, 5, 3), vec3(2, 4, 3)), vec3(2, 5, 3), 0.0));
	// lo > hi: the two clamp rules part ways
	EXPECT_EQ(clamp(vec2(5, 5), vec2(3, 3), vec2(1, 1)).x, 1.0f);
	// vec2 and ivec2 return lo as soon as v < lo, so 0 gives 3. vec3 and vec4 apply hi last, so 0
	// becomes max(0, 3) = 3 and then min(3, 1) = 1.
	EXPECT_EQ(clamp(vec2(0, 0), vec2(3, 3), vec2(1, 1)).x, 3.0f);
	EXPECT_EQ(clamp(vec3(0, 0, 0), vec3(3, 3, 3), vec3(1, 1, 1)).x, 1.0f);
	EXPECT_EQ(clamp(vec4(0, 0, 0, 0), vec4(3, 3, 3, 3), vec4(1, 1, 1, 1)).w, 1.0f);
	EXPECT_EQ(clamp(ivec2(0, 9), ivec2(3, 3), ivec2(1, 1)), ivec2(3, 1));

	vec3 v(-1, 0.5f, 2);
	// The float vec3 carries a fourth lane. saturate writes it as 0, while the vec4 form clamps
	// its w like any other lane (3 → 1).
	v.w = 7.0f;
	vec3 s = saturate(v);
	EXPECT_TRUE(closeTo(s, vec3(0, 0.5f, 1), 0.0));
	EXPECT_EQ(s.w, 0.0f);
	EXPECT_TRUE(closeTo(saturate(vec4(-1, 0.5f, 2, 3)), vec4(0, 0.5f, 1, 1), 0.0));
	EXPECT_EQ(saturate(dvec2(-1, 2)).y, 1.0);
	EXPECT_EQ(saturate(vec2(-1, 2)), vec2(0, 1));

	// integer comparisons are signed, byte comparisons unsigned
	EXPECT_EQ(min(ivec4(-5, 1, 2, 3), ivec4(4, -1, 2, 0)), ivec4(-5, -1, 2, 0));
	// The bytes are compared as unsigned, so 200 and 255 win over 100 and 0.
	EXPECT_EQ(max(bvec4(200, 1, 0, 255), bvec4(100, 2, 0, 0)), bvec4(200, 2, 0, 255));
	// the double vec3 forms keep a's fourth lane
	dvec3 a(1, 2, 3), b(0, 5, 1);
	a.w = 9.0;
	EXPECT_EQ(min(a, b).w, 9.0);
	EXPECT_EQ(max(a, b).y, 5.0);
}

TEST(VectorFamilies, Lerp) {
	vec3 a(0, 0, 0), b(2, 4, 8);
	a.w = 5.0f;
	vec3 mid = lerp(a, b, 0.5f);
	EXPECT_TRUE(closeTo(mid, vec3(1, 2, 4), 0.0));
	// As with saturate, the float vec3 lerp drops a.w = 5 and leaves w at 0.
	EXPECT_EQ(mid.w, 0.0f);
	EXPECT_EQ(lerp(dvec3(1, 1, 1), dvec3(3, 3, 3), 0.25).x, 1.5);

	const vec4 p(0, 0, 0, 0), q(4, 4, 4, 4), r(8, 0, 8, 0);
	// The three-point lerp runs p→q over k in [0, 0.5] and q→r over [0.5, 1]. So 0.75 lands midway
	// between q and r at (6, 2, 6, 2).
	EXPECT_TRUE(closeTo(lerp(p, q, r, 0.25f), vec4(2, 2, 2, 2), 0.0));
	EXPECT_TRUE(closeTo(lerp(p, q, r, 0.5f), q, 0.0));
	EXPECT_TRUE(closeTo(lerp(p, q, r, 0.75f), vec4(6, 2, 6, 2), 0.0));
}

struct FixedLerpCase {
	const char *name;
	// k is 16.16 fixed point, with 65536 standing for 1.0.
	int32_t a, b, k, expected;
};

TEST(VectorFamilies, IntegerLerpIsFixedPoint) {
	// Each expected value is a + ((b − a)·k >> 16) in wrapping 32-bit arithmetic. For example, 0 +
	// (−1·32768 >> 16) = −1 through the arithmetic shift. INT_MAX − INT_MIN wraps to −1, giving
	// INT_MIN − 1 = INT_MAX. The sum case gives 5·131072 >> 16 = 10, and INT_MAX − 5 + 10 wraps to
	// INT_MIN + 4.
	const FixedLerpCase cases[] = {
		{"midpoint", 0, 10, 32768, 5},
		{"midpoint rounds towards minus infinity", 0, -1, 32768, -1},
		{"k = 1.0 gives b", 7, -9, 65536, -9},
		{"k = 0 gives a", 7, -9, 0, 7},
		{"the 32-bit product wraps", 0, 0x10000, 0x10000, 0},
		{"the difference wraps", INT_MIN, INT_MAX, 65536, INT_MAX},
		{"the sum wraps", INT_MAX - 5, INT_MAX, 131072, INT_MIN + 4},
	};
	for (const FixedLerpCase &c : cases) {
		SCOPED_TRACE(c.name);
		// The value sits in a different lane for each width, so every lane's path is exercised.
		EXPECT_EQ(lerp(ivec2(c.a, 0), ivec2(c.b, 0), c.k).x, c.expected);
		EXPECT_EQ(lerp(ivec3(0, c.a, 0), ivec3(0, c.b, 0), c.k).y, c.expected);
		EXPECT_EQ(lerp(ivec4(0, 0, 0, c.a), ivec4(0, 0, 0, c.b), c.k).w, c.expected);
	}
}

// -- Normalisation and arithmetic

TEST(VectorArithmetic, NormaliseGuardsShortVectors) {
	EXPECT_TRUE(closeTo(normalize(vec3(3, 4, 0)), vec3(0.6f, 0.8f, 0), 1e-7));
	// The zero vector must come back as zero rather than NaN.
	vec3 zero = normalize(vec3_zero);
	EXPECT_EQ(zero.x, 0.0f);
	EXPECT_EQ(zero.z, 0.0f);
	// len2 = 1e-20 is below the threshold: scaled by 1e9, not normalised
	EXPECT_TRUE(closeTo(normalize(vec3(1e-10f, 0, 0)), vec3(0.1f, 0, 0), 1e-6));
	// 1e-8 squared is 1e-16, above the cut-off, so this one is fully normalised. The threshold
	// therefore lies between 1e-20 and 1e-16.
	EXPECT_TRUE(closeTo(length(normalize(vec3(1e-8f, 0, 0))), 1.0, 1e-6));
	EXPECT_TRUE(closeTo(normalize(dvec3(0, 0, 1e-10)).z, 0.1, 1e-12));
	EXPECT_TRUE(closeTo(normalize(vec4(0, 2, 0, 0)).y, 1.0, 0.0));
	EXPECT_TRUE(closeTo(normalize(vec2(0, -5)).y, -1.0, 0.0));
}

// unitVector normalises what normalize() cannot: tiny, denormal and huge vectors, to a unit length.
TEST(VectorArithmetic, UnitVectorsAtAnyScale) {
	// big squared exceeds the float range, so a plain length would overflow.
	const float big = 3e38f;
	const struct {
		const char *name;
		vec3 v, unit;
	} cases[] = {
		{"regular", vec3(3, 4, 0), vec3(0.6f, 0.8f, 0)},
		{"tiny", vec3(1e-30f, -2e-30f, 2e-30f), vec3(1 / 3.0f, -2 / 3.0f, 2 / 3.0f)},
		{"denormal", vec3(0, 3e-45f, 0), vec3(0, 1, 0)},
		{"huge", vec3(3e30f, 4e30f, 0), vec3(0.6f, 0.8f, 0)},
		{"squares past the float range", vec3(big, -big, 0), vec3(std::sqrt(0.5f), -std::sqrt(0.5f), 0)},
		{"zero", vec3(0, 0, 0), vec3(0, 0, 0)},
		{"not a number", vec3(1, NAN, 0), vec3(0, 0, 0)},
		{"infinite", vec3(INFINITY, 1, 0), vec3(0, 0, 0)},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		const vec3 u = unitVector(c.v);
		EXPECT_TRUE(closeTo(u, c.unit, 1e-6));
	}
	// regular vectors get normalize()'s bits
	MathRandom rnd;
	for (int i = 0; i < 100; i++) {
		const vec3 v = rnd.vector(100.0f);
		const vec3 a = unitVector(v), b = normalize(v);
		// Equality is checked per component with ==, not closeTo, so the two paths must agree bit
		// for bit.
		EXPECT_TRUE(a.x == b.x && a.y == b.y && a.z == b.z) << i;
	}
}

TEST(VectorArithmetic, CrossDotAndComparison) {
	EXPECT_TRUE(closeTo(cross(vec3_pos_x, vec3_pos_y), vec3_pos_z, 0.0));
	EXPECT_EQ(dot(vec3(1, 2, 3), vec3(4, 5, 6)), 32.0f);
	vec3 a(1, 2, 3);
	a.w = 100.0f;
	// dot ignores the fourth lane (w = 100) and gives 1 + 4 + 9 = 14.
	EXPECT_EQ(dot(a, a), 14.0f);
	// Comparison is tolerant: a float difference of 5e-7 still counts as equal while 2e-6 does
	// not. For double, 9.9e-7 is equal and 1e-6 is not.
	EXPECT_TRUE(a == vec3(1, 2, 3.0000005f));
	EXPECT_TRUE(a != vec3(1, 2, 3.000002f));
	EXPECT_TRUE(dvec3(1, 2, 3) == dvec3(1, 2, 3 + 9.9e-7));
	EXPECT_TRUE(dvec3(1, 2, 3) != dvec3(1, 2, 3 + 1e-6));
}

// -- half

TEST(Half, FromFloatTruncates) {
	// Bits below half precision are cut, not rounded: 1 + 1/2048 drops back to 1.0. The smallest
	// subnormal, 2^-24, survives as 0x0001, while 1e-10 and 2^-149 become +0.
	const struct {
		float value;
		uint16_t bits;
	} cases[] = {
		{1.0f, 0x3C00},
		{0.0f, 0x0000},
		{-0.0f, 0x8000},
		{-2.0f, 0xC000},
		{0.5f, 0x3800},
		{65504.0f, 0x7BFF},
		{1.0f + 1.0f / 1024.0f, 0x3C01},
		{1.0f + 1.0f / 2048.0f, 0x3C00},
		{std::ldexp(1.0f, -14), 0x0400},
		{std::ldexp(1.0f, -24), 0x0001},
		{1e-10f, 0x0000},
		{std::ldexp(1.0f, -149), 0x0000},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.value);
		EXPECT_EQ(half(c.value).bits, c.bits);
	}
}

// -- Living next to the standard library

TEST(VectorArithmetic, HelpersCoexistWithStandardNames) {
	using namespace std;
	float s = 0.0f, c = 0.0f;
	// The float and double sincos must match std::sin and std::cos exactly even with std pulled in
	// by the using-directive.
	sincos(0.5f, s, c);
	EXPECT_EQ(s, std::sin(0.5f));
	EXPECT_EQ(c, std::cos(0.5f));
	double sd = 0.0, cd = 0.0;
	sincos(0.5, sd, cd);
	EXPECT_EQ(sd, std::sin(0.5));
	EXPECT_EQ(cd, std::cos(0.5));
	EXPECT_TRUE(closeTo(min(vec3(1, 2, 3), vec3(3, 2, 1)), vec3(1, 2, 1), 0.0));
	EXPECT_TRUE(closeTo(clamp(vec3(5, 5, 5), vec3_zero, vec3_one), vec3_one, 0.0));
	EXPECT_EQ(lerp(vec2(0, 0), vec2(2, 2), 0.5f), vec2(1, 1));
	// Plain int calls must still resolve to a single function next to the vector overloads.
	EXPECT_EQ(max(1, 2), 2);
	EXPECT_EQ(clamp(5, 0, 3), 3);
	// A 90 rotation about +z takes +x to +y, which shows the angle is taken in degrees.
	EXPECT_TRUE(closeTo(rotate(vec3_pos_z, 90.0f) * vec3_pos_x, vec3_pos_y, 1e-6));
}

}  // namespace
