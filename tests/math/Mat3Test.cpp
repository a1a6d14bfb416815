/*
 * Tests mat2 and mat3 arithmetic, the matrix-to-quaternion conversion and its branch choice,
 * results written into an argument that is also an input, cross products with a matrix, inverse,
 * orthonormalisation, Jacobi diagonalisation and the rotation-scale split of decomposeLinear.
 * Random inputs come from MathRandom, and closeTo tolerances of 0.0 mark results expected to match
 * bit for bit. Degenerate inputs are pinned to the behaviour they have, such as NaN from
 * orthonormalize on parallel columns and a non-finite inverse of a singular matrix.
 */
#include "MathTestUtil.h"

namespace {

// Diagonal matrix via scale3, used as an expected value.
static mat3 diagonal3(float x, float y, float z) { return scale3(x, y, z); }

// Reference skew-symmetric matrix of v for the cross-product tests.
static mat3 skew(const vec3 &v) {
	mat3 s;
	s.setSkewSymmetric(v);
	return s;
}

// -- mat2

TEST(Mat2, RotationProductsAndInverse) {
	mat2 r;
	// Angles are in degrees.
	r.setRotate(90.0f);
	vec2 y = r * vec2(1, 0);
	EXPECT_TRUE(closeTo(y.x, 0.0, 1e-7));
	EXPECT_TRUE(closeTo(y.y, 1.0, 1e-7));
	// A rotation's second column is the first turned by 90 degrees, so col1.x = -sin = -col0.y.
	EXPECT_EQ(r.getColumn(1).x, -r.getColumn(0).y);

	// det = 2 * 4 - (-3) * 1 = 11.
	mat2 m(vec2(2, 1), vec2(-3, 4));
	EXPECT_EQ(determinant(m), 11.0f);
	EXPECT_TRUE(closeTo((m * inverse(m)).m, mat2_identity.m, 4, 1e-6));
	// a row vector times m is transpose(m) times the column
	vec2 row = vec2(5, 7) * m;
	vec2 column = transpose(m) * vec2(5, 7);
	EXPECT_EQ(row, column);
	mat2 squared = m;
	// Squaring in place must match m * m exactly even though the left and right operands are the
	// same object.
	squared *= squared;
	EXPECT_TRUE(closeTo(squared.m, (m * m).m, 4, 0.0));
	EXPECT_EQ(mat2(mat3(m)), m);
}

// -- getQuat

struct GetQuatCase {
	// Input matrix and expected quaternion in (x, y, z, w).
	const char *name;
	mat3 m;
	quat expected;
};

TEST(Mat3, GetQuatBranches) {
	// A 180-degree turn has trace -1, which drives each axis row through its own branch; the tie
	// row expects the y branch, and the mirror row, not a rotation, expects a w of about sqrt(0.5)
	// with zero vector part.
	const GetQuatCase cases[] = {
		{"identity", mat3_identity, quat(vec4(0, 0, 0, 1))},
		{"180 about z takes the z branch", rotateZ3(180.0f), quat(vec4(0, 0, 1, 0))},
		{"180 about x takes the x branch", rotateX3(180.0f), quat(vec4(1, 0, 0, 0))},
		{"180 about y takes the y branch", rotateY3(180.0f), quat(vec4(0, 1, 0, 0))},
		{"a tie m00 = m11 > m22 goes to the y branch", diagonal3(1, 1, -3), quat(vec4(0, 1, 0, 0))},
		{"a mirror is used as it stands", diagonal3(1, 1, -1), quat(vec4(0, 0, 0, 0.70710678f))},
		{"90 about z", rotateZ3(90.0f), quat(vec4(0, 0, 0.70710678f, 0.70710678f))},
	};
	for (const GetQuatCase &c : cases) {
		SCOPED_TRACE(c.name);
		quat q = c.m.getQuat();
		const float got[4] = {q.x, q.y, q.z, q.w};
		const float want[4] = {c.expected.x, c.expected.y, c.expected.z, c.expected.w};
		// Components are compared directly, so the sign of the quaternion is checked as well.
		EXPECT_TRUE(closeTo(got, want, 4, 1e-6));
	}
}

TEST(Mat3, QuatRoundTrips) {
	MathRandom random;
	for (int i = 0; i < 200; i++) {
		quat q = random.rotation();
		SCOPED_TRACE(i);
		EXPECT_TRUE(sameRotation(q.getMat3().getQuat(), q, 2e-6));
		// The round trip is also run through the quat(mat3) constructor.
		EXPECT_TRUE(sameRotation(quat(mat3(q)), q, 2e-6));
		// rotate3(q) must equal getMat3 bit for bit.
		EXPECT_TRUE(closeTo(rotate3(q), q.getMat3(), 0.0));
		// and from a rotation matrix through the quaternion back to it
		mat3 r = rotate3(random.axis(), random.uniform(-180.0f, 180.0f));
		EXPECT_TRUE(closeTo(r.getQuat().getMat3(), r, 2e-6));
	}
}

// -- Construction and products

TEST(Mat3, FromMat4KeepsRowThreeInFourthLanes) {
	mat4 m = rotate(vec3(1, 2, 3), 40.0f);
	m.setRow(3, vec4(1, 2, 3, 1));
	// Row 3 of the mat4 lands in the fourth lanes m[3], m[7] and m[11] of the columns.
	mat3 a(m);
	EXPECT_EQ(a.m[3], 1.0f);
	EXPECT_EQ(a.m[7], 2.0f);
	EXPECT_EQ(a.m[11], 3.0f);
	mat3 b(m.getColumn3(0), m.getColumn3(1), m.getColumn3(2));
	EXPECT_EQ(b.m[3], 0.0f);
	// b has zeros in those lanes, yet a == b, so the comparison ignores the fourth lanes.
	EXPECT_TRUE(a == b);
	EXPECT_EQ(a.getColumn(0).w, 0.0f);
}

TEST(Mat3, VectorProducts) {
	mat3 affine2d;
	// With (5, 6) in column 2, a vec2 is transformed as a point: (1 + 5, 2 + 6) = (6, 8).
	affine2d.setColumn(2, vec3(5, 6, 1));
	EXPECT_EQ(affine2d * vec2(1, 2), vec2(6, 8));

	MathRandom random;
	mat3 m(random.vector(3), random.vector(3), random.vector(3));
	vec3 v = random.vector(2);
	EXPECT_TRUE(closeTo(v * m, transpose(m) * v, 1e-6));
	vec3 expected = m.getColumn(0) * v.x + m.getColumn(1) * v.y + m.getColumn(2) * v.z;
	EXPECT_TRUE(closeTo(m * v, expected, 1e-6));
	dvec3 d = m * dvec3(v);
	EXPECT_TRUE(closeTo(vec3(d), expected, 1e-6));
}

TEST(Mat3, ResultsMayAliasInputs) {
	MathRandom random;
	mat3 a(random.vector(2), random.vector(2), random.vector(2));
	mat3 b(random.vector(2), random.vector(2), random.vector(2));
	mat3 product = a * b;
	mat3 r = a;
	// mul writes into r while r is also its first input; the next case aliases the second input.
	mul(r, r, b);
	EXPECT_TRUE(closeTo(r, product, 0.0));
	r = b;
	mul(r, a, r);
	EXPECT_TRUE(closeTo(r, product, 0.0));
	r = a;
	r *= r;
	EXPECT_TRUE(closeTo(r, a * a, 0.0));
	r = a;
	inverse(r, r);
	EXPECT_TRUE(closeTo(r, inverse(a), 0.0));
	r = a;
	transpose(r, r);
	EXPECT_TRUE(closeTo(r, transpose(a), 0.0));
}

TEST(Mat3, CrossProductsWithAMatrix) {
	vec3 v(1, -2, 3);
	mat3 r;
	// Multiplying the identity by v from either side gives the skew matrix of v.
	cross(r, mat3_identity, v);
	EXPECT_TRUE(closeTo(r, skew(v), 0.0));
	cross(r, v, mat3_identity);
	EXPECT_TRUE(closeTo(r, skew(v), 0.0));

	vec3 w(0.5f, 4, -1);
	mat3 left, right;
	cross(left, skew(w), v);
	cross(right, v, skew(w));
	EXPECT_TRUE(closeTo(left, skew(w) * skew(v), 1e-6));
	EXPECT_TRUE(closeTo(right, skew(v) * skew(w), 1e-6));
	// The two orders give different matrices, so the argument order picks the side of the product.
	EXPECT_FALSE(left == right);
}

TEST(Mat3, InverseAndDeterminant) {
	// Reciprocals of powers of two are exact, hence the 0.0 tolerance.
	EXPECT_TRUE(closeTo(inverse(scale3(2, 4, 8)), scale3(0.5f, 0.25f, 0.125f), 0.0));
	MathRandom random;
	for (int i = 0; i < 50; i++) {
		float sx = random.uniform(0.5f, 3), sy = random.uniform(0.5f, 3);
		// The rotation has determinant 1, so det(m) = sx * sy * -2.
		mat3 m = rotate3(random.axis(), random.uniform(-180, 180)) * scale3(sx, sy, -2.0f);
		SCOPED_TRACE(i);
		EXPECT_TRUE(closeTo(m * inverse(m), mat3_identity, 1e-5));
		EXPECT_TRUE(closeTo(determinant(m), -2.0 * sx * sy, 1e-5));
		EXPECT_TRUE(closeTo(determinant(inverse(m)) * determinant(m), 1.0, 1e-5));
	}
	// The second column is twice the first, so the determinant is exactly 0.
	mat3 singular(vec3(1, 2, 3), vec3(2, 4, 6), vec3(0, 1, 0));
	EXPECT_EQ(determinant(singular), 0.0f);
	EXPECT_FALSE(std::isfinite(inverse(singular).m[0]));
}

TEST(Mat3, Orthonormalize) {
	mat3 m(vec3(2, 0, 0), vec3(1, 1, 0), vec3(0, 0, 5));
	EXPECT_TRUE(closeTo(orthonormalize(m), mat3_identity, 1e-7));
	// columns 0 and 1 parallel: no guard here
	mat3 parallel(vec3(1, 0, 0), vec3(2, 0, 0), vec3(0, 0, 1));
	mat3 r = orthonormalize(parallel);
	// The test expects NaN to reach entries m[4] and m[8].
	EXPECT_TRUE(std::isnan(r.m[4]));
	EXPECT_TRUE(std::isnan(r.m[8]));
}

// -- jacobi

TEST(Mat3, JacobiDiagonalisesSymmetricMatrices) {
	// The upper 2x2 block has eigenvalues 1 and 3 and the z entry is 3, so d is diag(1, 3, 3) with
	// eigenvectors along the diagonals of the xy plane.
	mat3 m(vec3(2, 1, 0), vec3(1, 2, 0), vec3(0, 0, 3));
	mat3 v, d;
	jacobi(d, m, v);
	EXPECT_TRUE(closeTo(d, diagonal3(1, 3, 3), 1e-6));
	const float h = 0.70710678f;
	EXPECT_TRUE(closeTo(v, mat3(vec3(h, -h, 0), vec3(h, h, 0), vec3(0, 0, 1)), 1e-6));

	MathRandom random;
	for (int i = 0; i < 20; i++) {
		mat3 a(random.vector(3), random.vector(3), random.vector(3));
		// a + transpose(a) is symmetric, the input jacobi is tested on.
		mat3 s = a + transpose(a);
		jacobi(d, s, v);
		SCOPED_TRACE(i);
		// The eigenvectors and eigenvalues must rebuild s, and v must be orthonormal.
		EXPECT_TRUE(closeTo(v * d * transpose(v), s, 1e-4));
		EXPECT_TRUE(closeTo(v * transpose(v), mat3_identity, 1e-5));
		// Two off-diagonal entries of d are checked to be near zero.
		EXPECT_TRUE(closeTo(d.m[4], 0.0, 1e-3));
		EXPECT_TRUE(closeTo(d.m[9], 0.0, 1e-3));
	}
}

// -- decomposeLinear

struct LinearCase {
	// scale is the expected scale, and sheared marks rows whose matrix cannot be rebuilt from the
	// result.
	const char *name;
	mat3 a;
	vec3 scale;
	bool sheared; // parallel columns: the frame and scales cannot rebuild a
};

TEST(Mat3, DecomposeLinearSurvivesMissingAxes) {
	const mat3 r = rotate3(vec3(1, 2, 3), 70.0f);
	// A regular mirror keeps its negative scale on z, while each row with a zero axis expects only
	// positive scales and a proper rotation.
	const LinearCase cases[] = {
		{"regular", r * diagonal3(2, 3, 4), vec3(2, 3, 4), false},
		{"mirrored", r * diagonal3(2, 3, -4), vec3(2, 3, -4), false},
		{"zero x", r * diagonal3(0, 3, 4), vec3(0, 3, 4), false},
		{"zero y", r * diagonal3(2, 0, 4), vec3(2, 0, 4), false},
		{"zero z", r * diagonal3(2, 3, 0), vec3(2, 3, 0), false},
		{"zero x and y", r * diagonal3(0, 0, 4), vec3(0, 0, 4), false},
		{"zero x and z", r * diagonal3(0, 3, 0), vec3(0, 3, 0), false},
		{"zero y and z", r * diagonal3(2, 0, 0), vec3(2, 0, 0), false},
		{"all zero", mat3(0.0f), vec3(0, 0, 0), false},
		// a zero axis takes the mirror's sign
		{"zero x mirrored", r * diagonal3(0, 3, -4), vec3(0, 3, 4), false},
		{"zero y mirrored", r * diagonal3(-2, 0, 4), vec3(2, 0, 4), false},
		{"tiny but regular", r * diagonal3(1e-20f, 3, 4), vec3(1e-20f, 3, 4), false},
		// x cross column 1 overflows while each column is regular: the frame is rebuilt
		{"cross product overflows", diagonal3(1e-10f, 1e30f, 1), vec3(1e-10f, 1e30f, 1), false},
		// a uniform scale of denormals: the frame is rebuilt from the columns' directions
		{"denormal uniform scale", r * diagonal3(1e-39f, 1e-39f, 1e-39f), vec3(1e-39f, 1e-39f, 1e-39f), false},
		{"columns 0 and 1 parallel", mat3(vec3(1, 0, 0), vec3(2, 0, 0), vec3(0, 0, 3)), vec3(1, 0, 3), true},
		{"all columns parallel", mat3(vec3(0, 1, 0), vec3(0, 2, 0), vec3(0, -3, 0)), vec3(1, 0, 0), true},
	};
	for (const LinearCase &c : cases) {
		SCOPED_TRACE(c.name);
		mat3 rotation;
		vec3 s;
		decomposeLinear(c.a, rotation, s);
		float e[9];
		rotation.get(e);
		// ASSERT ends the row on a non-finite frame before the checks that would use it.
		ASSERT_TRUE(allFinite(e, 9));
		// Even the all-zero and sheared rows must give an orthonormal frame with determinant 1.
		EXPECT_TRUE(closeTo(rotation * transpose(rotation), mat3_identity, 1e-6));
		EXPECT_TRUE(closeTo(determinant(rotation), 1.0, 1e-6));
		EXPECT_TRUE(closeTo(s, c.scale, 1e-5));
		if (!c.sheared) {
			EXPECT_TRUE(closeTo(rotation * diagonal3(s.x, s.y, s.z), c.a, 1e-5));
			// the frame of a uniform scale is the rotation it scales
			for (int k = 0; s.x == s.y && s.y == s.z && s.x > 0.0f && k < 3; k++) {
				EXPECT_TRUE(closeTo(rotation.getColumn(k), unitVector(c.a.getColumn(k)), 1e-5)) << k;
			}
		}
	}
}

}  // namespace
