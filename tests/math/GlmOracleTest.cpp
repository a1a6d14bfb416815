// Quaternion and matrix results checked against GLM on seeded random inputs, where the two
// libraries share their conventions: column-major matrices multiplying column vectors, Hamilton
// quaternion products, right-handed rotations, slerp along the shorter arc, right-handed
// projections with clip depth from -w to w, Euler angles named by their product's order.

#include "MathTestUtil.h"

#include "math/Euler.h"
#include "math/Projection.h"

#define GLM_ENABLE_EXPERIMENTAL
#include <glm/glm.hpp>
#include <glm/gtc/matrix_inverse.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtx/euler_angles.hpp>

namespace {

// GLM indexes matrices as [column][row], and element 4c + r is column c, row r, so both sides are
// column-major and the copy is direct.
glm::mat4 toGlm(const mat4 &m) {
	glm::mat4 g;
	for (int c = 0; c < 4; c++) {
		for (int r = 0; r < 4; r++) g[c][r] = m.m[4 * c + r];
	}
	return g;
}

mat4 fromGlm(const glm::mat4 &g) {
	mat4 m;
	for (int c = 0; c < 4; c++) {
		for (int r = 0; r < 4; r++) m.m[4 * c + r] = g[c][r];
	}
	return m;
}

// The mat3 is filled column by column through setColumn.
mat3 fromGlm(const glm::mat3 &g) {
	mat3 m;
	for (int c = 0; c < 3; c++) m.setColumn(c, vec3(g[c][0], g[c][1], g[c][2]));
	return m;
}

// glm::quat takes w first, while the library's quat is built from a vec4 in x, y, z, w order.
glm::quat toGlm(const quat &q) { return glm::quat(q.w, q.x, q.y, q.z); }
quat fromGlm(const glm::quat &g) { return quat(vec4(g.x, g.y, g.z, g.w)); }
glm::vec3 toGlm(const vec3 &v) { return glm::vec3(v.x, v.y, v.z); }
vec3 fromGlm(const glm::vec3 &g) { return vec3(g.x, g.y, g.z); }

// The number of random cases each test draws.
const int kCases = 500;

} // namespace

TEST(GlmOracle, QuaternionProductAndRotation) {
	MathRandom random;
	for (int i = 0; i < kCases; i++) {
		SCOPED_TRACE(i);
		quat a = random.rotation(), b = random.rotation();
		quat product = a * b;
		glm::quat reference = toGlm(a) * toGlm(b);
		const float got[4] = {product.x, product.y, product.z, product.w};
		const float want[4] = {reference.x, reference.y, reference.z, reference.w};
		// Both sides multiply the same inputs, so the components are compared directly.
		EXPECT_TRUE(closeTo(got, want, 4, 1e-6));

		// rotated components add up terms as large as the vector
		vec3 v = random.vector(50);
		// The error scales with the vector's length, so the bound does too.
		double bound = 1e-6 * length(v);
		EXPECT_TRUE(within(a * v, fromGlm(toGlm(a) * toGlm(v)), bound));
		// Rotating the vector from the right matches GLM's inverse rotation on the left.
		EXPECT_TRUE(within(v * a, fromGlm(glm::inverse(toGlm(a)) * toGlm(v)), bound));

		vec3 axis = random.axis();
		float angle = random.uniform(-360, 360);
		// The library takes degrees and GLM radians.
		EXPECT_TRUE(sameRotation(quat(axis, angle), fromGlm(glm::angleAxis(angle * DEG2RAD, toGlm(axis))), 1e-6));
	}
}

TEST(GlmOracle, QuaternionMatrixConversions) {
	MathRandom random;
	for (int i = 0; i < kCases; i++) {
		SCOPED_TRACE(i);
		quat q = random.rotation();
		EXPECT_TRUE(closeTo(q.getMat3(), fromGlm(glm::mat3_cast(toGlm(q))), 1e-6));
		mat3 r = rotate3(random.axis(), random.uniform(-180, 180));
		// Building a glm::mat3 from the 4x4 takes its upper-left 3x3.
		glm::mat3 g(toGlm(mat4(r)));
		EXPECT_TRUE(sameRotation(r.getQuat(), fromGlm(glm::quat_cast(g)), 2e-6));
	}
}

TEST(GlmOracle, MatrixProductInverseAndDeterminant) {
	MathRandom random;
	for (int i = 0; i < kCases; i++) {
		SCOPED_TRACE(i);
		// elements below 10: a product element adds four terms below 100, a determinant 24 terms
		// below 10^4
		mat4 a = random.matrix(10), b = random.matrix(10);
		EXPECT_TRUE(within(a * b, fromGlm(toGlm(a) * toGlm(b)), 400 * 1e-6));
		EXPECT_TRUE(closeTo(determinant(a), glm::determinant(toGlm(a)), 24e4 * 1e-6));

		// well conditioned: a random matrix near a multiple of the identity
		mat4 m = random.matrix(1) + mat4(vec4(3, 0, 0, 0), vec4(0, 3, 0, 0), vec4(0, 0, 3, 0), vec4(0, 0, 0, 3));
		EXPECT_TRUE(closeTo(inverse(m), fromGlm(glm::inverse(toGlm(m))), 1e-6));

		// The scales lie in 0.2 to 5, and odd cases negate z to include mirrored transforms.
		mat4 affine = composeTransform(random.vector(100), random.rotation(),
			vec3(random.uniform(0.2f, 5), random.uniform(0.2f, 5), random.uniform(0.2f, 5) * (i % 2 ? -1.0f : 1.0f)));
		// the inverse translation adds terms up to 5 x 100 x 3
		double bound = 1500 * 1e-6;
		EXPECT_TRUE(within(affineInverse(affine), fromGlm(glm::affineInverse(toGlm(affine))), bound));
		// The general inverse must also agree on these affine matrices.
		EXPECT_TRUE(within(inverse(affine), fromGlm(glm::inverse(toGlm(affine))), bound));
	}
}

TEST(GlmOracle, RotationBuilders) {
	MathRandom random;
	for (int i = 0; i < kCases; i++) {
		SCOPED_TRACE(i);
		vec3 axis = random.vector(3);
		// Skips axes shorter than 0.1.
		if (length2(axis) < 0.01f) continue;
		float angle = random.uniform(-360, 360);
		glm::mat4 reference = glm::rotate(glm::mat4(1.0f), angle * DEG2RAD, toGlm(axis));
		EXPECT_TRUE(closeTo(rotate(axis, angle), fromGlm(reference), 1e-6));
		// The quaternion path must build the same matrix as the axis-angle path.
		EXPECT_TRUE(closeTo(rotate(quat(axis, angle)), fromGlm(reference), 1e-6));
		vec3 t = random.vector(100);
		// Translation involves no arithmetic, so it must match exactly.
		EXPECT_TRUE(closeTo(translate(t), fromGlm(glm::translate(glm::mat4(1.0f), toGlm(t))), 0.0));
	}
}

TEST(GlmOracle, Slerp) {
	MathRandom random;
	for (int i = 0; i < kCases; i++) {
		SCOPED_TRACE(i);
		quat a = random.rotation(), b = random.rotation();
		// k stays inside 0.01 to 0.99, away from the end points.
		float k = random.uniform(0.01f, 0.99f);
		quat q = slerp(a, b, k);
		glm::quat reference = glm::slerp(toGlm(a), toGlm(b), k);
		const float got[4] = {q.x, q.y, q.z, q.w};
		const float want[4] = {reference.x, reference.y, reference.z, reference.w};
		EXPECT_TRUE(closeTo(got, want, 4, 2e-6));
	}
}

TEST(GlmOracle, ProjectionsAndLookAt) {
	MathRandom random;
	for (int i = 0; i < kCases; i++) {
		SCOPED_TRACE(i);
		// Each bound is built as the lower one plus a positive width, so r > l, t > b and f > n,
		// with n at least 0.01.
		const float l = random.uniform(-10, 5), r = l + random.uniform(0.1f, 10);
		const float b = random.uniform(-10, 5), t = b + random.uniform(0.1f, 10);
		const float n = random.uniform(0.01f, 5), f = n + random.uniform(0.1f, 1000);
		EXPECT_TRUE(closeTo(ortho(l, r, b, t, n, f), fromGlm(glm::ortho(l, r, b, t, n, f)), 1e-6));
		EXPECT_TRUE(closeTo(frustum(l, r, b, t, n, f), fromGlm(glm::frustum(l, r, b, t, n, f)), 1e-6));
		const float fov = random.uniform(1, 170), aspect = random.uniform(0.2f, 5);
		// GLM's perspective takes the vertical field of view in radians.
		EXPECT_TRUE(closeTo(perspective(fov, aspect, n, f), fromGlm(glm::perspective(fov * DEG2RAD, aspect, n, f)), 2e-6));

		const vec3 eye = random.vector(100), target = random.vector(100), up = random.axis();
		// translations add up terms as large as the eye
		EXPECT_TRUE(within(lookAt(eye, target, up), fromGlm(glm::lookAt(toGlm(eye), toGlm(target), toGlm(up))), 300 * 2e-6));
		// lookAtTransform is compared with the inverse of GLM's view matrix.
		EXPECT_TRUE(within(lookAtTransform(eye, target, up), fromGlm(glm::inverse(glm::lookAt(toGlm(eye), toGlm(target), toGlm(up)))),
			300 * 2e-6));
	}
}

TEST(GlmOracle, EulerAngles) {
	using Compose = mat4 (*)(const vec3 &);
	using Decompose = vec3 (*)(const mat4 &);
	using GlmCompose = glm::mat4 (*)(const float &, const float &, const float &);
	using GlmExtract = void (*)(const glm::mat4 &, float &, float &, float &);
	// GLM names the angles by the order of their product: t1 for the leftmost rotation
	const struct {
		const char *name;
		Compose compose;
		Decompose decompose;
		GlmCompose glm_compose;
		GlmExtract glm_extract;
		int first, second, third; // the axes of t1, t2, t3
	} orders[] = {
		{"XYZ", composeRotationXYZ, decomposeRotationXYZ, glm::eulerAngleXYZ, glm::extractEulerAngleXYZ, 0, 1, 2},
		{"XZY", composeRotationXZY, decomposeRotationXZY, glm::eulerAngleXZY, glm::extractEulerAngleXZY, 0, 2, 1},
		{"YXZ", composeRotationYXZ, decomposeRotationYXZ, glm::eulerAngleYXZ, glm::extractEulerAngleYXZ, 1, 0, 2},
		{"YZX", composeRotationYZX, decomposeRotationYZX, glm::eulerAngleYZX, glm::extractEulerAngleYZX, 1, 2, 0},
		{"ZXY", composeRotationZXY, decomposeRotationZXY, glm::eulerAngleZXY, glm::extractEulerAngleZXY, 2, 0, 1},
		{"ZYX", composeRotationZYX, decomposeRotationZYX, glm::eulerAngleZYX, glm::extractEulerAngleZYX, 2, 1, 0},
	};
	MathRandom random;
	for (const auto &o : orders) {
		for (int i = 0; i < kCases; i++) {
			SCOPED_TRACE(testing::Message() << o.name << " " << i);
			float a[3];
			a[o.first] = random.uniform(-180, 180);
			// Keeping the middle angle within 80 degrees stays clear of gimbal lock.
			a[o.second] = random.uniform(-80, 80);
			a[o.third] = random.uniform(-180, 180);
			const vec3 angles(a[0], a[1], a[2]);
			// GLM receives the angles in product order, converted to radians.
			const glm::mat4 reference = o.glm_compose(a[o.first] * DEG2RAD, a[o.second] * DEG2RAD, a[o.third] * DEG2RAD);
			EXPECT_TRUE(closeTo(o.compose(angles), fromGlm(reference), 2e-6));

			float t[3];
			// GLM returns the angles in product order and in radians; they are put back into their
			// axis slots and converted to degrees.
			o.glm_extract(reference, t[0], t[1], t[2]);
			float g[3];
			g[o.first] = t[0] * RAD2DEG;
			g[o.second] = t[1] * RAD2DEG;
			g[o.third] = t[2] * RAD2DEG;
			// degrees from float elements: the outer angles lose precision as the middle one nears 90
			EXPECT_TRUE(within(o.decompose(fromGlm(reference)), vec3(g[0], g[1], g[2]), 2e-3));
		}
	}
}
