#include "MathTestUtil.h"

#include "math/Projection.h"

#include <climits>
#include <cstring>

// Projections, views and their helpers by what they do to points; GlmOracleTest compares the
// common projections and look-at with GLM.

namespace {

inline float at(const mat4 &m, int r, int c) { return m.m[4 * c + r]; }

// The normalised device coordinates of a point.
vec3 ndc(const mat4 &projection, const vec3 &p) {
	const vec4 c = projection * vec4(p, 1.0f);
	return vec3(c.x / c.w, c.y / c.w, c.z / c.w);
}

bool sameBits(const mat4 &a, const mat4 &b) { return std::memcmp(a.m, b.m, sizeof(a.m)) == 0; }

// The plane n . p + d = 0 with n made unit.
vec4 unitPlane(const vec3 &n, float d) { return vec4(normalize(n), d / length(n)); }

} // namespace

TEST(Projection, PerspectiveAndOrthoValues) {
	const mat4 p = perspective(90, 1, 1, 100);
	EXPECT_EQ(at(p, 0, 0), 1.0f);
	EXPECT_EQ(at(p, 1, 1), 1.0f);
	EXPECT_FLOAT_EQ(at(p, 2, 2), -101.0f / 99.0f);
	EXPECT_FLOAT_EQ(at(p, 2, 3), -200.0f / 99.0f);
	EXPECT_EQ(at(p, 3, 2), -1.0f);
	EXPECT_EQ(at(p, 3, 3), 0.0f);

	const mat4 q = perspective(60, 2, 0.5f, 10);
	EXPECT_TRUE(closeTo(at(q, 1, 1), 1.0 / std::tan(M_PI / 6), 1e-6));
	EXPECT_EQ(at(q, 0, 0), at(q, 1, 1) / 2);

	// the depth range: near to -1, far to +1, and the edges of the view to +-1
	const vec3 near_corner = ndc(q, vec3(0.5f * std::tan(float(M_PI) / 6) * 2, 0.5f * std::tan(float(M_PI) / 6), -0.5f));
	EXPECT_TRUE(closeTo(near_corner, vec3(1, 1, -1), 1e-6));
	EXPECT_TRUE(closeTo(ndc(q, vec3(0, 0, -10)).z, 1.0, 1e-6));

	// the unit cube's ortho is the z mirror, down to the negative zeros of its translation
	const mat4 o = ortho(-1, 1, -1, 1, -1, 1);
	EXPECT_TRUE(sameBits(o, mat4(vec4(1, 0, 0, 0), vec4(0, 1, 0, 0), vec4(0, 0, -1, 0), vec4(-0.0f, -0.0f, -0.0f, 1))));
	EXPECT_TRUE(closeTo(ndc(ortho(-2, 6, 1, 3, 2, 50), vec3(6, 1, -50)), vec3(1, -1, 1), 1e-6));
	EXPECT_TRUE(closeTo(ndc(frustum(-1, 3, -2, 2, 1, 10), vec3(-1, 2, -1)), vec3(-1, 1, -1), 1e-6));
}

TEST(Projection, NearAndFarDistances) {
	const float nan = std::nanf("");
	mat4 nan_row = ortho(-1, 1, -1, 1, 3, 7);
	nan_row.m[11] = nan;
	const struct {
		const char *name;
		mat4 projection;
		float znear, zfar;
		double tolerance;
	} cases[] = {
		// far / near = 10^4: m22 + 1 cancels to 2e-4, so the far distance keeps three digits
		{"perspective", perspective(60, 1, 0.1f, 1000), 0.1f, 1000, 1e-3},
		{"frustum", frustum(-1, 3, -2, 2, 1, 10), 1, 10, 1e-6},
		{"ortho", ortho(-1, 1, -1, 1, 2, 50), 2, 50, 1e-6},
		{"ortho behind the camera", ortho(-1, 1, -1, 1, -5, -1), -5, -1, 1e-6},
		{"a NaN in row 3 counts as ortho", nan_row, 3, 7, 1e-6},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		float n = 0, f = 0;
		getNearFar(c.projection, n, f);
		EXPECT_TRUE(closeTo(n, c.znear, c.tolerance));
		EXPECT_TRUE(closeTo(f, c.zfar, c.tolerance));
	}
}

TEST(Projection, LookAtAndReflect) {
	EXPECT_TRUE(closeTo(lookAt(vec3(0, 0, 5), vec3_zero, vec3_pos_y), translate(0, 0, -5), 0.0));
	EXPECT_TRUE(closeTo(lookAtTransform(vec3(0, 0, 5), vec3_zero, vec3_pos_y), translate(0, 0, 5), 0.0));
	MathRandom random;
	for (int i = 0; i < 100; i++) {
		const vec3 eye = random.vector(50), target = random.vector(50);
		const mat4 view = lookAt(eye, target, vec3_pos_z);
		EXPECT_TRUE(within(view * lookAtTransform(eye, target, vec3_pos_z), mat4_identity, 1e-4));
		// the target lies straight ahead, down -z
		const vec3 ahead = view * target;
		EXPECT_TRUE(within(vec3(ahead.x, ahead.y, 0), vec3_zero, 1e-4));
		EXPECT_LT(ahead.z, 0.0f);

		const vec3 n = random.axis();
		const vec4 plane(n, random.uniform(-10, 10));
		const mat4 mirror = reflect(plane);
		const vec3 on = n * -plane.w + cross(n, random.axis()) * 3.0f;
		EXPECT_TRUE(within(mirror * on, on, 1e-4));
		EXPECT_TRUE(within(mirror * (on + n * 2.0f), on - n * 2.0f, 1e-4));
		EXPECT_TRUE(within(mirror * mirror, mat4_identity, 1e-5));
	}
}

TEST(Projection, ObliqueNearPlane) {
	const mat4 projection = perspective(60, 1.5f, 0.1f, 100);
	// planes in view space, the camera at the origin looking down -z
	const struct {
		const char *name;
		vec4 plane;
		float depth; // clip-space z / w of the points on the plane
	} cases[] = {
		{"camera on the negative side: the near plane", -unitPlane(vec3(0.2f, -0.3f, 1), 5), -1},
		{"camera on the positive side: the far plane", unitPlane(vec3(0.2f, -0.3f, 1), 5), 1},
		{"steep, camera on the negative side", -unitPlane(vec3(1, 0, 0.3f), 2), -1},
		{"steep, camera on the positive side", unitPlane(vec3(1, 0, 0.3f), 2), 1},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		const mat4 m = obliqueProjection(projection, c.plane);
		const vec3 n(c.plane);
		const vec3 foot = n * -c.plane.w;
		int tested = 0;
		for (int i = 0; i < 5; i++) {
			const vec3 p = foot + cross(n, vec3(float(i), 1, -2)) * 0.2f;
			if (!(p.z < -0.1f)) continue;
			tested++;
			EXPECT_TRUE(closeTo(ndc(m, p).z, c.depth, 1e-4));
			// x and y keep the projection's own
			EXPECT_TRUE(closeTo(ndc(m, p).x, ndc(projection, p).x, 1e-5));
		}
		EXPECT_GT(tested, 2);
	}
	// the points between the camera and the new near plane are clipped, those beyond are kept
	const mat4 m = obliqueProjection(projection, -unitPlane(vec3(0.2f, -0.3f, 1), 5));
	EXPECT_LT(ndc(m, vec3(0, 0, -1)).z, -1.0f);
	EXPECT_GT(ndc(m, vec3(0, 0, -10)).z, -1.0f);
	EXPECT_LT(ndc(m, vec3(0, 0, -10)).z, 1.0f);

	// clip z is g - w with g the plane's value in clip space, first scaled so that its z
	// coefficient is at most 1 in size. Under perspective(90, 1, 1, 10) that coefficient is
	// d / m23 = d / (-20 / 9): 0.9 for the plane z = -2, 1.35 for z = -3. A point at z = -6 (w = 6)
	// has the values 4 and 3.
	const mat4 p = perspective(90, 1, 1, 10);
	EXPECT_TRUE(closeTo(ndc(obliqueProjection(p, vec4(0, 0, -1, -2)), vec3(0.5f, 0.5f, -6)).z, 4.0 / 6 - 1, 1e-6));
	EXPECT_TRUE(closeTo(ndc(obliqueProjection(p, vec4(0, 0, -1, -3)), vec3(0.5f, 0.5f, -6)).z, 3.0 / 1.35 / 6 - 1, 1e-6));
}

TEST(Projection, SymmetricProjectionContainsTheOffCentreOne) {
	const struct {
		float l, r, b, t;
		float m00, m11;
	} cases[] = {
		{-1, 3, -2, 2, 1.0f / 3, 0.5f},
		{-5, 1, -1, 4, 0.2f, 0.25f},
		{1, 2, 0.5f, 1, 0.5f, 1},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(testing::Message() << c.l << " " << c.r << " " << c.b << " " << c.t);
		const mat4 p = frustum(c.l, c.r, c.b, c.t, 1, 10);
		const mat4 s = symmetricProjection(p);
		mat4 want(0.0f);
		want.m[0] = c.m00;
		want.m[5] = c.m11;
		want.m[10] = at(p, 2, 2);
		want.m[11] = -1;
		want.m[14] = at(p, 2, 3);
		EXPECT_TRUE(closeTo(s, want, 1e-6));
		// the corners of the off-centre near rectangle stay inside
		for (float x : {c.l, c.r}) {
			for (float y : {c.b, c.t}) {
				const vec3 d = ndc(s, vec3(x, y, -1));
				EXPECT_LE(std::fabs(d.x), 1.0f + 1e-6f);
				EXPECT_LE(std::fabs(d.y), 1.0f + 1e-6f);
			}
		}
	}
}

TEST(Projection, FlipZNegatesRowTwoOnly) {
	const mat4 p = perspective(60, 1, 1, 10);
	const mat4 f = flipZ(p);
	for (int c = 0; c < 4; c++) {
		for (int r = 0; r < 4; r++) {
			const float want = r == 2 ? -at(p, r, c) : at(p, r, c);
			EXPECT_EQ(std::signbit(at(f, r, c)), std::signbit(want)) << r << " " << c;
			EXPECT_EQ(at(f, r, c), want);
		}
	}
	EXPECT_TRUE(std::signbit(at(f, 2, 0)));
}

TEST(Projection, CubeFaces) {
	const struct {
		int face;
		vec3 forward, up; // where -z and +y go
	} cases[] = {
		{0, vec3(1, 0, 0), vec3(0, -1, 0)}, {1, vec3(-1, 0, 0), vec3(0, -1, 0)}, {2, vec3(0, -1, 0), vec3(0, 0, -1)},
		{3, vec3(0, 1, 0), vec3(0, 0, 1)}, {4, vec3(0, 0, 1), vec3(0, -1, 0)}, {5, vec3(0, 0, -1), vec3(0, -1, 0)},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.face);
		const mat4 &m = cubeTransform(c.face);
		EXPECT_TRUE(within(m * vec3_neg_z, c.forward, 1e-6));
		EXPECT_TRUE(within(m * vec3_pos_y, c.up, 1e-6));
		EXPECT_EQ(&cubeTransform(c.face), &m);
	}
	// a face outside 0-5 gives the identity instead of reading past the table
	for (int face : {-1, 6, INT_MAX, INT_MIN}) EXPECT_TRUE(sameBits(cubeTransform(face), mat4_identity)) << face;
}

TEST(Projection, RemapDepth) {
	const mat4 p = perspective(70, 1.3f, 0.5f, 50);
	EXPECT_EQ(&remapDepth(p, 0), &p);
	const mat4 &r = remapDepth(p, 1);
	// near goes to 0, far to w
	EXPECT_TRUE(closeTo(ndc(r, vec3(0, 0, -0.5f)).z, 0.0, 1e-5));
	EXPECT_TRUE(closeTo(ndc(r, vec3(0, 0, -50)).z, 1.0, 1e-5));
	EXPECT_TRUE(closeTo(r, translate(0, 0, 0.5f) * scale(1, 1, 0.5f) * p, 0.0));
	// one static result per function, overwritten by its next call
	const mat4 o = ortho(-1, 1, -1, 1, 1, 2);
	const mat4 &a = remapDepthAlways(o);
	EXPECT_NE(&a, &r);
	EXPECT_EQ(&remapDepth(o, 7), &r);
	EXPECT_TRUE(closeTo(r, a, 0.0));
	EXPECT_TRUE(closeTo(ndc(a, vec3(0, 0, -1)).z, 0.0, 1e-6));

	EXPECT_EQ(&remapDepthFunction(p, 0), &p);
	selectRemapDepthAlways();
	EXPECT_EQ(&remapDepthFunction(p, 0), &a);
	EXPECT_TRUE(closeTo(a, remapDepth(p, 1), 0.0));
	selectRemapDepth();
	EXPECT_EQ(&remapDepthFunction(p, 0), &p);
}
