/*
 * Checks the triangle helpers in float and double: normals, planes and areas, including corners
 * whose float differences overflow; perpendicular and texture tangents, with triangleTangents4
 * required to give each lane the single form's exact bits; tangent frames from tangentQuat, whose
 * w carries the handedness in its sign and is kept at least 0.001 in size; polygon planes over int
 * and unsigned short indices; and directionBasis. Expected values are hand-worked cases plus
 * random checks of properties that hold for any input.
 */
#include "MathTestUtil.h"

#include "math/Triangle.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// Widens a float vector so the double overloads get the same corners.
dvec3 wide(const vec3 &v) { return dvec3(v); }

// Column c of the frame's matrix: 0 the tangent, 2 the normal.
vec3 column(const quat &q, int c) { return q.getMat3().getColumn(c); }

// The same components, except that a frame whose w sits at the clamp may have either sign on
// x, y and z: both are the half turn it stands for.
::testing::AssertionResult sameFrame(const quat &q, const quat &e) {
	::testing::AssertionResult r = closeTo(vec4(q.x, q.y, q.z, q.w), vec4(e.x, e.y, e.z, e.w), 1e-6);
	// Only when the expected w is within 0.001 of zero is the sign of x, y and z left free:
	// expected (0, 0, 1, 0.001) also accepts (0, 0, -1, 0.001).
	if (r || std::fabs(e.w) > 0.001f) return r;
	return closeTo(vec4(-q.x, -q.y, -q.z, q.w), vec4(e.x, e.y, e.z, e.w), 1e-6);
}

} // namespace

// -- Normals, planes, areas

TEST(Triangle, NormalsPlanesAndAreas) {
	// d is the plane's last component, -dot(normal, p0): the legs-3-and-4 triangle lies in z = 5,
	// so d = -5, and its area is 3 * 4 / 2 = 6. Degenerate corners must give a zero normal and
	// zero area rather than NaN.
	const struct {
		const char *name;
		vec3 p0, p1, p2;
		vec3 normal;
		float d, area;
	} cases[] = {
		{"unit right triangle", vec3(0, 0, 0), vec3(1, 0, 0), vec3(0, 1, 0), vec3(0, 0, 1), 0, 0.5f},
		{"other winding", vec3(0, 0, 0), vec3(0, 1, 0), vec3(1, 0, 0), vec3(0, 0, -1), 0, 0.5f},
		{"legs 3 and 4, off the origin", vec3(1, 1, 5), vec3(4, 1, 5), vec3(1, 5, 5), vec3(0, 0, 1), -5, 6},
		{"tilted", vec3(0, 0, 0), vec3(0, 2, 0), vec3(0, 0, 2), vec3(1, 0, 0), 0, 2},
		{"two equal corners", vec3(1, 2, 3), vec3(1, 2, 3), vec3(0, 1, 0), vec3(0, 0, 0), 0, 0},
		{"collinear corners", vec3(0, 0, 0), vec3(1, 0, 0), vec3(3, 0, 0), vec3(0, 0, 0), 0, 0},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		const vec3 n = triangleNormal(c.p0, c.p1, c.p2);
		EXPECT_TRUE(closeTo(n, c.normal, 1e-6));
		// The normal is a direction, so its w must be 0.
		EXPECT_EQ(n.w, 0.0f);
		EXPECT_TRUE(closeTo(trianglePlane(c.p0, c.p1, c.p2), vec4(c.normal, c.d), 1e-6));
		EXPECT_TRUE(closeTo(triangleArea(c.p0, c.p1, c.p2), c.area, 1e-6));
		const dvec3 dn = triangleNormal(wide(c.p0), wide(c.p1), wide(c.p2));
		// Double results are held to 1e-12 against the same float expectations.
		EXPECT_TRUE(closeTo(vec3(dn), c.normal, 1e-12));
		EXPECT_TRUE(closeTo(vec4(trianglePlane(wide(c.p0), wide(c.p1), wide(c.p2))), vec4(c.normal, c.d), 1e-12));
		EXPECT_TRUE(closeTo(triangleArea(wide(c.p0), wide(c.p1), wide(c.p2)), c.area, 1e-12));
	}
}

// Corners whose float edge products overflow (a mesh scaled far up, positions near the float
// range) still have the normal of their plane.
TEST(Triangle, NormalOfCornersFarApart) {
	// In the third case p1 - p0 = (6e38, 0, 0) exceeds the float range; with p2 - p0 = (3e38, 0,
	// 3e38) the cross product points along -y. In the tilted case the edges (0, -1e31, 1e31) and
	// (7e22, 0, 0) cross to (0, 7e53, 7e53), which normalises to (0, 0.7071, 0.7071).
	const struct {
		const char *name;
		vec3 p0, p1, p2;
		vec3 normal;
	} cases[] = {
		{"legs of 1e20", vec3(0, 0, 0), vec3(1e20f, 0, 0), vec3(0, 1e20f, 0), vec3(0, 0, 1)},
		{"other winding", vec3(0, 0, 0), vec3(0, 1e20f, 0), vec3(1e20f, 0, 0), vec3(0, 0, -1)},
		{"edges past the float range", vec3(-3e38f, 0, 0), vec3(3e38f, 0, 0), vec3(0, 0, 3e38f), vec3(0, -1, 0)},
		{"tilted, 1e31", vec3(0, 0, 0), vec3(0, -1e31f, 1e31f), vec3(7e22f, 0, 0), vec3(0, 0.70710678f, 0.70710678f)},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		const vec3 n = triangleNormal(c.p0, c.p1, c.p2);
		EXPECT_TRUE(closeTo(n, c.normal, 1e-6));
		EXPECT_EQ(n.w, 0.0f);
	}
}

TEST(Triangle, NearlyCollinearAreaIsNeverNaN) {
	MathRandom rnd;
	for (int i = 0; i < 1000; i++) {
		const vec3 a = rnd.vector(100.0f), d = rnd.vector(1.0f);
		// b and c lie on the line through a along d, so the triangle's area is zero up to
		// rounding; it must still come out finite and not negative.
		const vec3 b = a + d * rnd.uniform(0.1f, 10.0f), c = a + d * rnd.uniform(-10.0f, 10.0f);
		const float area = triangleArea(a, b, c);
		EXPECT_TRUE(area >= 0.0f && std::isfinite(area)) << area;
		const double darea = triangleArea(wide(a), wide(b), wide(c));
		EXPECT_TRUE(darea >= 0.0 && std::isfinite(darea)) << darea;
	}
}

// -- Tangents

TEST(Triangle, PerpendicularTangent) {
	// Every expected w is 1; for the +z normal the tangent is (0, -1, 0).
	const struct {
		const char *name;
		vec3 p0, p1, p2;
		vec4 expected;
	} cases[] = {
		{"normal +z", vec3(0, 0, 0), vec3(1, 0, 0), vec3(0, 1, 0), vec4(0, -1, 0, 1)},
		{"normal +x", vec3(0, 0, 0), vec3(0, 1, 0), vec3(0, 0, 1), vec4(0, 1, 0, 1)},
		{"normal +y", vec3(0, 0, 0), vec3(0, 0, 1), vec3(1, 0, 0), vec4(-1, 0, 0, 1)},
		{"normal -z", vec3(0, 0, 0), vec3(0, 1, 0), vec3(1, 0, 0), vec4(0, 1, 0, 1)},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		EXPECT_TRUE(closeTo(perpendicularTangent(c.p0, c.p1, c.p2), c.expected, 1e-6));
	}
	MathRandom rnd;
	for (int i = 0; i < 100; i++) {
		const vec3 a = rnd.vector(5.0f), b = rnd.vector(5.0f), c = rnd.vector(5.0f);
		const vec4 t = perpendicularTangent(a, b, c);
		// For random triangles the tangent must be unit length and at right angles to the
		// triangle's normal.
		EXPECT_TRUE(closeTo(length(vec3(t)), 1.0, 1e-6));
		EXPECT_TRUE(closeTo(dot(vec3(t), triangleNormal(a, b, c)), 0.0, 1e-6));
	}
}

TEST(Triangle, TextureTangents) {
	const vec3 p0(0, 0, 0), p1(1, 0, 0), p2(0, 1, 0);
	const vec3 up(0, 0, 1);
	// The tangent follows the direction of growing u, and w is -1 when the mapping is mirrored.
	// Equal, collinear or too small UVs give the perpendicular tangent, (0, -1, 0, 1) for this +z
	// triangle. With the tilted normal (0.6, 0, 0.8), u's direction (1, 0, 0) loses its part along
	// the normal, 0.6, leaving (0.64, 0, -0.48), which normalises to (0.8, 0, -0.6).
	const struct {
		const char *name;
		vec2 t0, t1, t2;
		vec3 normal;
		vec4 expected;
	} cases[] = {
		{"u along x, v along y", vec2(0, 0), vec2(1, 0), vec2(0, 1), up, vec4(1, 0, 0, 1)},
		{"scaled and shifted UVs", vec2(2, 3), vec2(6, 3), vec2(2, 7), up, vec4(1, 0, 0, 1)},
		{"swapped UVs mirror", vec2(0, 0), vec2(0, 1), vec2(1, 0), up, vec4(0, 1, 0, -1)},
		{"u mirrored", vec2(0, 0), vec2(-1, 0), vec2(0, 1), up, vec4(-1, 0, 0, -1)},
		{"UVs turned a quarter", vec2(0, 0), vec2(0, 1), vec2(-1, 0), up, vec4(0, -1, 0, 1)},
		{"all UVs equal: perpendicular tangent", vec2(0.5f, 0.5f), vec2(0.5f, 0.5f), vec2(0.5f, 0.5f), up, vec4(0, -1, 0, 1)},
		{"collinear UVs: perpendicular tangent", vec2(0, 0), vec2(1, 1), vec2(2, 2), up, vec4(0, -1, 0, 1)},
		{"mapping below EPSILON: perpendicular tangent", vec2(0, 0), vec2(1e-4f, 0), vec2(0, 1e-3f), up, vec4(0, -1, 0, 1)},
		{"tilted normal: tangent made perpendicular", vec2(0, 0), vec2(1, 0), vec2(0, 1), vec3(0.6f, 0, 0.8f), vec4(0.8f, 0, -0.6f, 1)},
		{"mirrored with a tilted normal", vec2(0, 0), vec2(0, 1), vec2(1, 0), vec3(0, 0.6f, 0.8f), vec4(0, 0.8f, -0.6f, -1)},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		const vec4 t = triangleTangent(p0, p1, p2, c.t0, c.t1, c.t2, c.normal);
		EXPECT_TRUE(closeTo(t, c.expected, 1e-6));
		// The form without a normal is checked only where the given normal is the triangle's own,
		// +z.
		if (c.normal == up) {
			EXPECT_TRUE(closeTo(triangleTangent(p0, p1, p2, c.t0, c.t1, c.t2), c.expected, 1e-6));
		}
	}
	// any triangle and mapping: a unit tangent across the normal and a handedness of +-1
	MathRandom rnd;
	for (int i = 0; i < 200; i++) {
		const vec3 a = rnd.vector(5.0f), b = rnd.vector(5.0f), c = rnd.vector(5.0f);
		const vec2 u0(rnd.uniform(-1, 1), rnd.uniform(-1, 1)), u1(rnd.uniform(-1, 1), rnd.uniform(-1, 1)),
			u2(rnd.uniform(-1, 1), rnd.uniform(-1, 1));
		const vec4 t = triangleTangent(a, b, c, u0, u1, u2);
		EXPECT_TRUE(t.w == 1.0f || t.w == -1.0f);
		EXPECT_TRUE(closeTo(length(vec3(t)), 1.0, 1e-5));
		EXPECT_TRUE(closeTo(dot(vec3(t), triangleNormal(a, b, c)), 0.0, 1e-5));
	}
}

// Four at a time, each lane gives the single form's bits: on every branch of the single form
// (mapped or not, |det| about EPSILON, mirrored, |n.z| about 0.7, degenerate, tiny, a normal that
// overflows the floats, non-finite), in every lane, and on random triangles of any scale.
TEST(Triangle, TangentsByFourAreTheSingleOnes) {
	const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
	const vec3 o(0, 0, 0), x(1, 0, 0), y(0, 1, 0);
	const vec2 a(0, 0), u(1, 0), v(0, 1);
	struct Triangle {
		vec3 p[3];
		vec2 t[3];
	};
	// Hand-picked cases around each branch; random triangles follow.
	std::vector<Triangle> triangles = {
		{{o, x, y}, {a, u, v}},
		{{o, x, y}, {a, v, u}},
		{{o, x, y}, {a, a, a}},
		{{o, x, y}, {a, vec2(1, 1), vec2(2, 2)}},
		{{o, x, y}, {a, vec2(1e-3f, 0), vec2(0, 1e-3f)}},
		{{o, x, y}, {a, vec2(1.0001e-3f, 0), vec2(0, 1e-3f)}},
		{{o, x, y}, {a, vec2(EPSILON, 0), v}}, // |det| == EPSILON: not mapped
		{{o, vec3(1, 0, 0x1.052c18p+0f), y}, {a, a, a}}, // |n.z| == 0.7f
		{{o, x, y}, {a, vec2(0, 0), vec2(0, 1e-30f)}},
		{{o, vec3(1, 0, 0.7f), vec3(0, 1, 0)}, {a, u, v}},
		{{o, vec3(1, 0, 1.0f), vec3(0, 1, 0)}, {a, u, v}},
		{{o, vec3(0, 0, 1), vec3(0, 1, 0)}, {a, u, v}},
		{{o, x, vec3(2, 0, 0)}, {a, u, v}},
		{{o, o, o}, {a, a, a}},
		{{o, vec3(1e-20f, 0, 0), vec3(0, 1e-20f, 0)}, {a, u, v}},
		{{o, vec3(1e20f, 0, 0), vec3(0, 1e20f, 0)}, {a, u, v}},
		{{vec3(-3e19f, 1e19f, 0), vec3(3e19f, 0, 2e19f), vec3(0, 3e19f, -1e19f)}, {a, v, u}},
		{{o, vec3(nan, 0, 0), y}, {a, u, v}},
		{{o, vec3(inf, 0, 0), y}, {a, u, v}},
		{{o, x, y}, {a, vec2(nan, 0), v}},
		{{o, x, y}, {a, vec2(inf, 0), v}},
		{{o, x, y}, {a, vec2(1e30f, 0), vec2(0, 1e30f)}},
	};
	MathRandom rnd;
	for (int i = 0; i < 4000; i++) {
		// Scales are powers of two from about 2^-39 to 2^39, and every third triangle gets UVs a
		// thousand times smaller, so small mapping determinants come up often.
		const float scale = std::ldexp(1.0f, (int)rnd.uniform(-40, 40));
		Triangle t;
		for (int j = 0; j < 3; j++) {
			t.p[j] = rnd.vector(scale);
			t.t[j] = vec2(rnd.uniform(-1, 1), rnd.uniform(-1, 1)) * (i % 3 ? 1.0f : 1e-3f);
		}
		triangles.push_back(t);
	}

	// Bit-for-bit comparison per component, except that any two NaNs match; 0 and -0 count as
	// different.
	auto same = [](const vec4 &r, const vec4 &e) {
		for (int k = 0; k < 4; k++) {
			if (std::isnan((&r.x)[k]) && std::isnan((&e.x)[k])) continue;
			if (std::memcmp(&(&r.x)[k], &(&e.x)[k], sizeof(float)) != 0) return false;
		}
		return true;
	};
	// each triangle in each lane, beside its neighbours in the list
	const int n = (int)triangles.size();
	// A window of four triangles starts at each index and wraps at the end, so every triangle
	// appears once in each of the four lanes, beside different neighbours.
	for (int first = 0; first < n; first++) {
		vec3 p[12];
		vec2 t[12];
		for (int i = 0; i < 4; i++) {
			const Triangle &tri = triangles[(first + i) % n];
			for (int j = 0; j < 3; j++) {
				// Three corners per triangle, so lane i's corners are p[3i], p[3i + 1] and p[3i +
				// 2].
				p[3 * i + j] = tri.p[j];
				t[3 * i + j] = tri.t[j];
			}
		}
		vec4 textured[4], plain[4];
		triangleTangents4(p, t, textured);
		// Null UVs give the perpendicular tangents.
		triangleTangents4(p, nullptr, plain);
		for (int i = 0; i < 4; i++) {
			const Triangle &tri = triangles[(first + i) % n];
			SCOPED_TRACE(::testing::Message() << "triangle " << (first + i) % n << " in lane " << i);
			EXPECT_TRUE(same(textured[i], triangleTangent(tri.p[0], tri.p[1], tri.p[2], tri.t[0], tri.t[1], tri.t[2])));
			EXPECT_TRUE(same(plain[i], perpendicularTangent(tri.p[0], tri.p[1], tri.p[2])));
		}
	}
}

// -- Tangent frames

TEST(Triangle, TangentFrames) {
	const float h = std::sqrt(0.5f);
	// The handedness lands in the sign of w, and a tangent w of 0 counts as mirrored. A zero
	// tangent, or one along the normal, falls back to the perpendicular rule, which for normal +z
	// gives the axis (0, -1, 0) and the quarter turn (0, 0, -h, h). For a half turn w would be 0,
	// and its size is held at 0.001 instead.
	const struct {
		const char *name;
		vec4 tangent;
		vec3 normal;
		quat expected;
		vec3 x; // the frame's tangent axis
	} cases[] = {
		{"identity frame", vec4(1, 0, 0, 1), vec3(0, 0, 1), quat(vec4(0, 0, 0, 1)), vec3(1, 0, 0)},
		{"identity frame, mirrored", vec4(1, 0, 0, -1), vec3(0, 0, 1), quat(vec4(0, 0, 0, -1)), vec3(1, 0, 0)},
		{"unnormalised input", vec4(3, 0, 0.5f, 1), vec3(0, 0, 5), quat(vec4(0, 0, 0, 1)), vec3(1, 0, 0)},
		{"w 0 counts as mirrored", vec4(1, 0, 0, 0), vec3(0, 0, 1), quat(vec4(0, 0, 0, -1)), vec3(1, 0, 0)},
		{"quarter turn about z", vec4(0, 1, 0, 1), vec3(0, 0, 1), quat(vec4(0, 0, h, h)), vec3(0, 1, 0)},
		{"half turn about z: w clamped", vec4(-1, 0, 0, 1), vec3(0, 0, 1), quat(vec4(0, 0, 1, 0.001f)), vec3(-1, 0, 0)},
		{"half turn about z, mirrored", vec4(-1, 0, 0, -1), vec3(0, 0, 1), quat(vec4(0, 0, -1, -0.001f)), vec3(-1, 0, 0)},
		{"half turn about x: w clamped", vec4(1, 0, 0, 1), vec3(0, 0, -1), quat(vec4(1, 0, 0, 0.001f)), vec3(1, 0, 0)},
		{"zero tangent: perpendicular rule", vec4(0, 0, 0, 1), vec3(0, 0, 1), quat(vec4(0, 0, -h, h)), vec3(0, -1, 0)},
		{"zero tangent keeps the handedness", vec4(0, 0, 0, -1), vec3(0, 0, 1), quat(vec4(0, 0, h, -h)), vec3(0, -1, 0)},
		{"tangent along the normal", vec4(0, 0, 2, 1), vec3(0, 0, 1), quat(vec4(0, 0, -h, h)), vec3(0, -1, 0)},
		{"tangent against the normal, mirrored", vec4(0, 0, -1, -1), vec3(0, 0, 1), quat(vec4(0, 0, h, -h)), vec3(0, -1, 0)},
		{"tangent along an x normal", vec4(3, 0, 0, 1), vec3(1, 0, 0), quat(vec4(0.5f, 0.5f, 0.5f, 0.5f)), vec3(0, 1, 0)},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		const quat q = tangentQuat(c.tangent, c.normal);
		EXPECT_TRUE(sameFrame(q, c.expected));
		// the clamp of w bends the frame by up to 2 * 0.001
		const double tolerance = std::fabs(q.w) <= 0.001f ? 2.5e-3 : 1e-6;
		EXPECT_TRUE(closeTo(column(q, 2), normalize(c.normal), tolerance));
		EXPECT_TRUE(closeTo(column(q, 0), c.x, tolerance));
		// q.w is negative exactly when the tangent's w is not positive.
		EXPECT_EQ(std::signbit(q.w), !(c.tangent.w > 0.0f));
		// The clamp keeps |w| at least 0.001, so the sign of w can still carry the handedness.
		EXPECT_GE(std::fabs(q.w), 0.001f);
	}
}

// Normals and tangents of any size, or without a direction, still give unit frames: tiny and
// huge vectors keep their directions, a normal without one stands for +z, a tangent without one
// gives the perpendicular rule.
TEST(Triangle, TangentFramesAtAnyScale) {
	const float h = std::sqrt(0.5f);
	const quat identity(vec4(0, 0, 0, 1)), perpendicular(vec4(0, 0, -h, h));
	// Expected frames reuse the identity and the perpendicular-rule frame; a mirrored tangent
	// negates the whole identity quaternion, as in the not-a-number normal case.
	const struct {
		const char *name;
		vec4 tangent;
		vec3 normal;
		quat expected;
	} cases[] = {
		{"tiny normal", vec4(1, 0, 0, 1), vec3(0, 0, 1e-30f), identity},
		{"denormal normal", vec4(1, 0, 0, 1), vec3(0, 0, 1e-40f), identity},
		{"huge normal", vec4(1, 0, 0, 1), vec3(0, 0, 1e30f), identity},
		{"tiny tangent", vec4(1e-30f, 0, 0, 1), vec3(0, 0, 1), identity},
		{"huge tangent", vec4(3e30f, 0, 1e30f, 1), vec3(0, 0, 1), identity},
		{"tiny both, quarter turn", vec4(0, 1e-35f, 0, 1), vec3(0, 0, 2e-35f), quat(vec4(0, 0, h, h))},
		{"zero normal", vec4(1, 0, 0, 1), vec3(0, 0, 0), identity},
		{"not-a-number normal", vec4(1, 0, 0, -1), vec3(NAN, 0, 1), -identity},
		{"infinite normal", vec4(1, 0, 0, 1), vec3(0, 0, INFINITY), identity},
		{"not-a-number tangent", vec4(NAN, 0, 0, 1), vec3(0, 0, 1), perpendicular},
		{"zero both", vec4(0, 0, 0, 1), vec3(0, 0, 0), perpendicular},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		const quat q = tangentQuat(c.tangent, c.normal);
		EXPECT_TRUE(sameFrame(q, c.expected));
		// Whatever the input, the quaternion must have unit length.
		EXPECT_TRUE(closeTo(std::sqrt(dot(q, q)), 1.0, 1e-6));
	}
}

TEST(Triangle, TangentFramesFromABinormal) {
	const struct {
		const char *name;
		vec3 tangent, binormal, normal;
		float handedness;
	} cases[] = {
		{"right-handed", vec3(1, 0, 0), vec3(0, 1, 0), vec3(0, 0, 1), 1},
		{"left-handed", vec3(1, 0, 0), vec3(0, -1, 0), vec3(0, 0, 1), -1},
		{"binormal only decides the sign", vec3(1, 0, 0.2f), vec3(0.3f, 2, 0), vec3(0, 0, 3), 1},
		{"zero tangent: no handedness", vec3(0, 0, 0), vec3(0, 1, 0), vec3(0, 0, 1), -1},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		const quat q = tangentQuat(c.tangent, c.binormal, c.normal);
		const quat e = tangentQuat(vec4(c.tangent, c.handedness), c.normal);
		// The three-vector form must equal the tangent-and-handedness form exactly, with the
		// handedness listed in each case; a zero tangent gives -1.
		EXPECT_TRUE(closeTo(vec4(q.x, q.y, q.z, q.w), vec4(e.x, e.y, e.z, e.w), 0.0));
	}
}

TEST(Triangle, RandomTangentFramesKeepNormalAndHandedness) {
	MathRandom rnd;
	for (int i = 0; i < 1000; i++) {
		// Normals of random direction and a length from 0.5 to 3.
		const vec3 n = rnd.axis() * rnd.uniform(0.5f, 3.0f);
		// every fourth tangent lies along the normal
		const vec3 t = i % 4 == 0 ? n * rnd.uniform(-2.0f, 2.0f) : rnd.vector(2.0f);
		const float w = i % 2 ? 1.0f : -1.0f;
		const quat q = tangentQuat(vec4(t, w), n);
		// Wider tolerance when w sits at the clamp, the same bound as in the hand-worked frames.
		const double tolerance = std::fabs(q.w) <= 0.001f ? 2.5e-3 : 1e-5;
		EXPECT_TRUE(closeTo(column(q, 2), normalize(n), tolerance)) << i;
		EXPECT_TRUE(closeTo(dot(column(q, 0), normalize(n)), 0.0, tolerance)) << i;
		// The tangent read back from the frame must carry the handedness given.
		EXPECT_EQ(q.getTangent4().w, w) << i;
		EXPECT_GE(std::fabs(q.w), 0.001f) << i;
		// Slightly over 1 is allowed for rounding.
		EXPECT_LE(std::fabs(q.w), 1.0f + 1e-6f) << i;
		if (i % 4 != 0) {
			// the tangent's part across the normal
			const vec3 un = normalize(n);
			EXPECT_TRUE(closeTo(column(q, 0), normalize(t - un * dot(un, t)), tolerance)) << i;
		}
	}
}

// -- Polygons and bases

TEST(Triangle, PolygonPlanes) {
	const std::vector<vec3> square = {vec3(0, 0, 0), vec3(1, 0, 0), vec3(1, 1, 0), vec3(0, 1, 0)};
	// the first window is a sliver in z = 0, the second spans a larger triangle in a tilted plane
	const std::vector<vec3> bent = {vec3(0, 0, 0), vec3(1, 0, 0), vec3(1, 0.1f, 0), vec3(0, 1, 1)};
	const std::vector<vec3> line = {vec3(0, 0, 0), vec3(1, 1, 0), vec3(2, 2, 0)};
	const float h = std::sqrt(0.5f);
	// Fewer than three indices, or collinear corners, give the zero plane. For bent, the expected
	// plane x + z = 1, (h, 0, h, -h), passes through vertices 1, 2 and 3 but not vertex 0.
	const struct {
		const char *name;
		const std::vector<vec3> &vertices;
		std::vector<int> indices;
		vec4 expected;
	} cases[] = {
		{"square", square, {0, 1, 2, 3}, vec4(0, 0, 1, 0)},
		{"square, other winding", square, {3, 2, 1, 0}, vec4(0, 0, -1, 0)},
		{"triangle by index", square, {3, 0, 1}, vec4(0, 0, 1, 0)},
		{"two indices", square, {0, 1}, vec4(0, 0, 0, 0)},
		{"no indices", square, {}, vec4(0, 0, 0, 0)},
		{"collinear corners", line, {0, 1, 2}, vec4(0, 0, 0, 0)},
		{"the largest window wins", bent, {0, 1, 2, 3}, vec4(h, 0, h, -h)},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		const int num = int(c.indices.size());
		// The same indices as unsigned short and the vertices widened to double, so all four
		// overloads are checked against one expectation.
		const std::vector<unsigned short> shorts(c.indices.begin(), c.indices.end());
		std::vector<dvec3> doubles;
		for (const vec3 &v : c.vertices) doubles.push_back(wide(v));
		EXPECT_TRUE(closeTo(polygonPlane(c.vertices.data(), c.indices.data(), num), c.expected, 1e-6));
		EXPECT_TRUE(closeTo(polygonPlane(c.vertices.data(), shorts.data(), num), c.expected, 1e-6));
		EXPECT_TRUE(closeTo(vec4(polygonPlane(doubles.data(), c.indices.data(), num)), c.expected, 1e-6));
		EXPECT_TRUE(closeTo(vec4(polygonPlane(doubles.data(), shorts.data(), num)), c.expected, 1e-6));
	}
}

TEST(Triangle, DirectionBasis) {
	mat4 m;
	// Direction +z gives the identity basis.
	directionBasis(vec3(0, 0, 1), m);
	EXPECT_TRUE(closeTo(m, mat4_identity, 1e-6));
	m = mat4_identity;
	// For d = (1, 0, 0), s = sqrt(dy * dy + dz * dz) is 0, and the first two columns must come out
	// exactly zero.
	directionBasis(vec3(1, 0, 0), m);
	EXPECT_TRUE(closeTo(m.getColumn3(0), vec3(0, 0, 0), 0.0));
	EXPECT_TRUE(closeTo(m.getColumn3(1), vec3(0, 0, 0), 0.0));
	EXPECT_TRUE(closeTo(m.getColumn3(2), vec3(1, 0, 0), 1e-6));

	MathRandom rnd;
	for (int i = 0; i < 100; i++) {
		SCOPED_TRACE(i);
		const vec3 d = rnd.axis();
		// x and y are the expected first two columns, built from s; with d they form a
		// right-handed frame, as the cross check below asserts.
		const float s = std::sqrt(d.y * d.y + d.z * d.z);
		const vec3 x(s, -d.x * d.y / s, -d.x * d.z / s), y(0, d.z / s, -d.y / s);
		const vec3 t(1, 2, 3);
		// Starting from a translation shows what happens to column 3 and row 3.
		mat4 r = translate(t);
		directionBasis(d, r);
		EXPECT_TRUE(closeTo(r.getColumn3(0), x, 1e-5));
		EXPECT_TRUE(closeTo(r.getColumn3(1), y, 1e-5));
		EXPECT_TRUE(closeTo(r.getColumn3(2), d, 1e-6));
		EXPECT_TRUE(closeTo(cross(r.getColumn3(0), r.getColumn3(1)), d, 1e-5));
		// the quarter turn about d is applied to column 3 too; row 3 stays
		EXPECT_TRUE(closeTo(r.getColumn3(3), mul3(rotate(d, 90.0f), t), 1e-5));
		EXPECT_TRUE(closeTo(r.getRow(3), vec4(0, 0, 0, 1), 0.0));

		// The double 4x3 form has no row 3 to check.
		dmat4x3 dr = translate(1.0, 2.0, 3.0);
		directionBasis(wide(d), dr);
		EXPECT_TRUE(closeTo(vec3(dr.getColumn3(0)), x, 1e-5));
		EXPECT_TRUE(closeTo(vec3(dr.getColumn3(1)), y, 1e-5));
		EXPECT_TRUE(closeTo(vec3(dr.getColumn3(2)), d, 1e-6));
		EXPECT_TRUE(closeTo(vec3(dr.getColumn3(3)), mul3(rotate(d, 90.0f), t), 1e-5));
	}
}
