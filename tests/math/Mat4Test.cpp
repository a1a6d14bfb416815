/*
 * Tests mat4: the float array layout with and without transposing, which lanes the row and column
 * accessors read or leave, the comparison tolerance, rotation setters, product order, aliasing,
 * partial products that skip row 3 or the translation, vector products for points and directions
 * in float and double, projection, inverses and lerp. Decomposition runs as a parameterised suite
 * over kTransforms: each row is composed as translate * rotate * scale, split by
 * decomposeTransform and its vec4 and dual variants, then rebuilt by the matching compose call and
 * compared with the original.
 */
#include "MathTestUtil.h"

#include <cctype>
#include <cstring>
#include <ostream>
#include <string>

namespace {

// Transforms (x, y, z) as a point through the mat4 times vec3 product.
static vec3 point(const mat4 &m, float x, float y, float z) { return m * vec3(x, y, z); }

// -- Construction and access

TEST(Mat4, SetAndGetFloatArrays) {
	float src[16];
	for (int i = 0; i < 16; i++) src[i] = float(i + 1);
	// Each flag selects whether the array holds rows; the output is transposed when exactly one
	// side uses rows.
	const struct {
		const char *name;
		int setTranspose;
		int getTranspose;
		bool transposed;
	} cases[] = {
		{"columns in, columns out", 0, 0, false},
		{"rows in, rows out", 1, 1, false},
		{"rows in, columns out", 1, 0, true},
		{"columns in, rows out", 0, 1, true},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		mat4 m(src, c.setTranspose);
		float out[16];
		m.get(out, c.getTranspose);
		for (int r = 0; r < 4; r++) {
			for (int col = 0; col < 4; col++) {
				EXPECT_EQ(out[4 * r + col], c.transposed ? src[4 * col + r] : src[4 * r + col]);
			}
		}
	}
	mat4 m(src, 0);
	// With flag 0, src[12] = 13 lands in column 3 x, which is also row 0 w, so the default array
	// layout is by columns.
	EXPECT_EQ(m.getColumn(3).x, 13.0f);
	EXPECT_EQ(m.getRow(0).w, 13.0f);
}

TEST(Mat4, RowsColumnsAndFourthLanes) {
	// mat4(0.0f) and mat4(1.0f) fill every entry, so mat4(1.0f) is the all-ones matrix, not the
	// identity.
	mat4 m(0.0f);
	EXPECT_EQ(m, mat4_zero);
	EXPECT_EQ(mat4(1.0f), mat4_one);
	m.setRow(1, vec4(7, 8, 9, 10));
	EXPECT_EQ(m.getColumn(0).y, 7.0f);
	EXPECT_EQ(m.getColumn(3).y, 10.0f);
	m.setRow(3, vec4(1, 2, 3, 4));
	// getColumn3 reports w as 0 even though row 3 holds 2 in that column.
	EXPECT_EQ(m.getColumn3(1).w, 0.0f);
	m.setColumn(3, vec4(5, 6, 7, 8));
	EXPECT_EQ(m.getRow3(0).w, 0.0f);
	// setColumn(3) overwrote row 3's fourth entry with 8.
	EXPECT_EQ(m.getRow(3), vec4(1, 2, 3, 8));
	// setRow3 writes three entries, so the 8 survives.
	m.setRow3(3, vec3(-1, -2, -3));
	EXPECT_EQ(m.getRow(3), vec4(-1, -2, -3, 8));
	m.setColumn3(0, vec3(4, 4, 4));
	// setColumn3 leaves row 3's -1 in column 0.
	EXPECT_EQ(m.getColumn(0), vec4(4, 4, 4, -1));
	EXPECT_TRUE(closeTo(m.getTranslate(), vec3(5, 6, 7), 0.0));
	m.setDiagonal(vec4(1, 2, 3, 4));
	EXPECT_EQ(m.getDiagonal(), vec4(1, 2, 3, 4));
	// Row 0 held (4, 0, 0, 5) before setDiagonal; it is now (1, 0, 0, 0), so setDiagonal also
	// clears the entries off the diagonal.
	EXPECT_EQ(m.getRow(0), vec4(1, 0, 0, 0));

	EXPECT_EQ(mat4(mat2(vec2(1, 2), vec2(3, 4))), mat4(vec4(1, 2, 0, 0), vec4(3, 4, 0, 0), vec4(0, 0, 1, 0), vec4(0, 0, 0, 1)));
	// mat4(mat3, vec3) puts the linear part first and the translation after, the same as translate
	// * scale.
	EXPECT_EQ(mat4(scale3(2, 3, 4), vec3(5, 6, 7)), translate(5, 6, 7) * scale(2, 3, 4));
	EXPECT_EQ(mat4(quat(vec3_pos_z, 90.0f), vec3(1, 0, 0)), translate(1, 0, 0) * rotateZ(90.0f));
}

TEST(Mat4, Comparison) {
	mat4 m;
	// == uses a fixed tolerance: an error of 0.5e-6 passes and 1e-6 fails.
	m.m[6] = 0.5e-6f;
	EXPECT_TRUE(m == mat4_identity);
	EXPECT_FALSE(m != mat4_identity);
	m.m[6] = 1e-6f;
	EXPECT_FALSE(m == mat4_identity);
	EXPECT_TRUE(m != mat4_identity);
	EXPECT_TRUE(compare(m, mat4_identity, 2e-6f));
	// the library's fixed tolerance is absolute: large translations differing by one ulp fail it
	EXPECT_FALSE(translate(100.0f, 0, 0) == translate(std::nextafter(100.0f, 200.0f), 0, 0));
}

// -- Rotations

TEST(Mat4, RotationSetters) {
	mat4 z = rotateZ(90.0f);
	vec3 x = point(z, 1, 0, 0);
	// cos(90 degrees) in float is not exactly zero, and the setter must produce that exact value
	// rather than rounding it to 0.
	EXPECT_EQ(x.x, std::cos(90.0f * DEG2RAD));
	EXPECT_NE(x.x, 0.0f);
	EXPECT_EQ(x.y, 1.0f);

	mat4 axis;
	// A non-unit axis along z must give bytes identical to setRotateZ.
	axis.setRotate(vec3(0, 0, 2), 30.0f);
	mat4 about_z;
	about_z.setRotateZ(30.0f);
	EXPECT_EQ(0, std::memcmp(axis.m, about_z.m, sizeof(axis.m)));

	// The test pins a zero axis to a uniform scale by cos(angle).
	mat4 zero_axis = rotate(vec3_zero, 30.0f);
	float c = std::cos(30.0f * DEG2RAD);
	EXPECT_TRUE(closeTo(zero_axis, scale(c, c, c), 0.0));

	EXPECT_TRUE(closeTo(point(rotateX(90.0f), 0, 1, 0), vec3(0, 0, 1), 1e-7));
	EXPECT_TRUE(closeTo(point(rotateY(90.0f), 0, 0, 1), vec3(1, 0, 0), 1e-7));
	EXPECT_TRUE(closeTo(point(rotateZ(90.0f), 1, 0, 0), vec3(0, 1, 0), 1e-7));
	EXPECT_EQ(rotateX(0.0f), mat4_identity);
	EXPECT_TRUE(closeTo(rotate(1, 0, 0, 33.0f), rotateX(33.0f), 1e-7));
	EXPECT_TRUE(closeTo(rotate(0, 1, 0, -71.0f), rotateY(-71.0f), 1e-7));
	EXPECT_TRUE(closeTo(rotate(quat(vec3(1, 2, 3), 50.0f)), rotate(vec3(1, 2, 3), 50.0f), 1e-6));
}

// -- Products

TEST(Mat4, ProductOrder) {
	// The right factor applies first: (1, 1, 1) scales to (2, 2, 2) and then moves to (3, 2, 2).
	EXPECT_TRUE(closeTo(point(translate(1, 0, 0) * scale(2, 2, 2), 1, 1, 1), vec3(3, 2, 2), 0.0));
	// Here (1, 1, 1) moves to (2, 1, 1) and then scales to (4, 2, 2).
	EXPECT_TRUE(closeTo(point(scale(2, 2, 2) * translate(1, 0, 0), 1, 1, 1), vec3(4, 2, 2), 0.0));
	// options accumulated as T = option * T apply in order: scale first, then move
	mat4 t;
	t = scale(2, 2, 2) * t;
	t = translate(1, 0, 0) * t;
	EXPECT_TRUE(closeTo(point(t, 1, 1, 1), vec3(3, 2, 2), 0.0));
}

TEST(Mat4, ResultsMayAliasInputs) {
	MathRandom random;
	mat4 a = random.matrix(2), b = random.matrix(2);
	mat4 product = a * b;
	mat4 r = a;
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
	r = a;
	// mul4x3 must also handle its output aliasing its first input.
	mul4x3(r, r, b);
	EXPECT_TRUE(closeTo(r, mul4x3(a, b), 0.0));
}

TEST(Mat4, PartialProducts) {
	MathRandom random;
	mat4 a = random.matrix(2);
	// b comes from composeTransform, and for such a b mul4x3 must match the full product.
	mat4 b = composeTransform(random.vector(5), random.rotation(), random.vector(2));
	EXPECT_TRUE(closeTo(mul4x3(a, b), a * b, 1e-6));
	vec3 v = random.vector(3);
	EXPECT_TRUE(closeTo(mulTranslate(a, v), a * translate(v), 1e-6));
	// mul3 combines only the 3x3 blocks and leaves identity in row 3 and column 3.
	mat4 upper = mul3(a, b);
	EXPECT_TRUE(closeTo(upper, mat4(mat3(a) * mat3(b)), 0.0));
	EXPECT_EQ(upper.getRow(3), vec4(0, 0, 0, 1));
	EXPECT_EQ(upper.getColumn(3), vec4(0, 0, 0, 1));
	// transpose3 transposes the 3x3 block and keeps column 3.
	EXPECT_TRUE(closeTo(transpose3(a).getColumn(3), a.getColumn(3), 0.0));
	EXPECT_TRUE(closeTo(mat3(transpose3(a)), transpose(mat3(a)), 0.0));
	EXPECT_TRUE(closeTo(rotation(a), mat4(mat3(a)), 0.0));
	// trace sums all four diagonal entries, m[15] included.
	EXPECT_TRUE(closeTo(trace(a), a.m[0] + a.m[5] + a.m[10] + a.m[15], 0.0));
	EXPECT_TRUE(closeTo(determinant3(a), determinant(mat3(a)), 0.0));
	EXPECT_TRUE(closeTo(determinant(scale(2, 3, 4)), 24.0, 0.0));
}

TEST(Mat4, VectorProducts) {
	MathRandom random;
	mat4 m = random.matrix(3);
	vec4 v(random.vector(2), random.uniform(-2, 2));
	vec4 column = m.getColumn(0) * v.x + m.getColumn(1) * v.y + m.getColumn(2) * v.z + m.getColumn(3) * v.w;
	EXPECT_TRUE(closeTo(m * v, column, 1e-6));
	EXPECT_TRUE(closeTo(v * m, transpose(m) * v, 1e-6));

	// points: (x, y, z, 1); the fourth lane of a vec3 result carries w (m30 + m31 + m32) + m33
	vec3 p = v.x * vec3_pos_x + v.y * vec3_pos_y + v.z * vec3_pos_z;
	vec4 full = m * vec4(p, 1.0f);
	vec3 moved = m * p;
	EXPECT_TRUE(closeTo(moved, vec3(full), 1e-6));
	// The test expects the fourth lane to be m[15], the m33 term alone.
	EXPECT_EQ(moved.w, m.m[15]);
	EXPECT_TRUE(closeTo(p * m, vec3(vec4(p, 1.0f) * m), 1e-6));
	// A vec2 is transformed as the point (x, y, 0, 1).
	vec2 q = m * vec2(v.x, v.y);
	vec4 q4 = m * vec4(v.x, v.y, 0, 1);
	EXPECT_TRUE(closeTo(q.x, q4.x, 1e-6));
	EXPECT_TRUE(closeTo(q.y, q4.y, 1e-6));
	EXPECT_TRUE(closeTo((vec2(v.x, v.y) * m).y, (vec4(v.x, v.y, 0, 1) * m).y, 1e-6));

	// directions leave out the translation
	EXPECT_TRUE(closeTo(mul3(m, p), vec3(m * vec4(p, 0.0f)), 1e-6));
	EXPECT_TRUE(closeTo(mul3(p, m), vec3(vec4(p, 0.0f) * m), 1e-6));
	vec4 keep(1, 2, 3, 42);
	// mul3 on a vec4 keeps its w.
	mul3(keep, keep, m);
	EXPECT_EQ(keep.w, 42.0f);

	// double vectors are computed in double
	dvec3 d(1e8 + 0.25, 2, 3);
	dvec3 moved_d = translate(1, 0, 0) * d;
	EXPECT_EQ(moved_d.x, 1e8 + 1.25);
	EXPECT_TRUE(closeTo(vec3(m * dvec3(p)), moved, 1e-6));
	EXPECT_TRUE(closeTo(vec4(m * dvec4(v)), m * v, 1e-6));
	EXPECT_TRUE(closeTo(vec3(mul3(m, dvec3(p))), mul3(m, p), 1e-6));
}

TEST(Mat4, ProjectionDividesByThePointsW) {
	// a perspective matrix: w' = -z
	mat4 p(vec4(2, 0, 0, 0), vec4(0, 2, 0, 0), vec4(0, 0, -1.5f, -1), vec4(0, 0, -2, 0));
	vec3 v(1, 2, -4);
	vec3 r = proj(p, v);
	EXPECT_TRUE(closeTo(r, vec3(0.5f, 1.0f, 1.0f), 1e-6));
	EXPECT_EQ(r.w, 1.0f);
	dvec3 rd = proj(p, dvec3(v));
	EXPECT_TRUE(closeTo(vec3(rd), r, 1e-6));
	vec4 r4 = proj(p, vec4(v, 1.0f));
	EXPECT_TRUE(closeTo(r4, vec4(r, 1.0f), 1e-6));
	dvec4 r4d = proj(p, dvec4(vec4(v, 1.0f)));
	EXPECT_EQ(r4d.w, 1.0);
	// At z = 0, w' = 0 and the divide yields non-finite values; the test expects them.
	vec4 on_plane = proj(p, vec4(1, 2, 0, 1));
	EXPECT_FALSE(std::isfinite(on_plane.x));
	EXPECT_FALSE(std::isfinite(on_plane.w));
}

// -- Inverses

TEST(Mat4, Inverses) {
	EXPECT_TRUE(closeTo(inverse(translate(1, 2, 3)), translate(-1, -2, -3), 1e-7));
	// The affine inverse of a pure translation is exact.
	EXPECT_TRUE(closeTo(affineInverse(translate(1, 2, 3)), translate(-1, -2, -3), 0.0));

	MathRandom random;
	for (int i = 0; i < 100; i++) {
		SCOPED_TRACE(i);
		// The negative z scale makes every transform a mirror.
		vec3 s(random.uniform(0.2f, 5), random.uniform(0.2f, 5), random.uniform(-5, -0.2f));
		vec3 t = random.vector(100);
		mat4 affine = composeTransform(t, random.rotation(), s);
		// the translation column sums terms as large as the translation
		double tolerance = 1e-6 * (1.0 + length(t));
		EXPECT_TRUE(closeTo(affine * inverse(affine), mat4_identity, tolerance));
		EXPECT_TRUE(closeTo(affineInverse(affine) * affine, mat4_identity, tolerance));
		EXPECT_TRUE(closeTo(affineInverse(affine), inverse(affine), 1e-5));
		mat4 general = random.matrix(1) + mat4(vec4(3, 0, 0, 0), vec4(0, 3, 0, 0), vec4(0, 0, 3, 0), vec4(0, 0, 0, 3));
		EXPECT_TRUE(closeTo(inverse(general) * general, mat4_identity, 1e-5));
		EXPECT_TRUE(closeTo(determinant(general) * determinant(inverse(general)), 1.0, 1e-5));
	}

	// row 3 is ignored by the affine inverse
	mat4 projective = translate(1, 2, 3);
	// Row 3 of a perspective matrix.
	projective.setRow(3, vec4(0, 0, -1, 0));
	EXPECT_TRUE(closeTo(affineInverse(projective), translate(-1, -2, -3), 0.0));

	// A zero y scale is singular, and both inverses are expected to give non-finite entries.
	mat4 singular = scale(1, 0, 1);
	EXPECT_FALSE(allFinite(inverse(singular).m, 16));
	EXPECT_FALSE(allFinite(affineInverse(singular).m, 16));
}

TEST(Mat4, Orthonormalize) {
	mat4 m = translate(4, 5, 6) * rotate(vec3(1, 1, 0), 30.0f) * scale(2, 3, 4);
	m.m[4] += 0.3f; // shear column 1 towards x
	// The result must be orthonormal, keep the translation and column 0's direction, and have
	// determinant 1.
	mat4 o = orthonormalize(m);
	EXPECT_TRUE(closeTo(mat3(o) * transpose(mat3(o)), mat3_identity, 1e-6));
	EXPECT_TRUE(closeTo(o.getColumn(3), m.getColumn(3), 0.0));
	EXPECT_TRUE(closeTo(normalize(m.getColumn3(0)), o.getColumn3(0), 1e-6));
	EXPECT_TRUE(closeTo(determinant3(o), 1.0, 1e-6));
}

// -- Decomposition

struct TransformCase {
	// angle is in degrees about axis, which need not be unit length.
	const char *name;
	vec3 position;
	vec3 axis;
	float angle;
	vec3 scale;
};

// Lets gtest print a case by its name.
static void PrintTo(const TransformCase &c, std::ostream *out) { *out << c.name; }

class Decomposition : public testing::TestWithParam<TransformCase> {};

TEST_P(Decomposition, ComposeRebuildsTheMatrix) {
	const TransformCase &c = GetParam();
	// Scale applies first, then rotation, then translation.
	mat4 m = translate(c.position) * rotate(c.axis, c.angle) * scale(c.scale);
	vec3 position, s;
	quat q;
	decomposeTransform(m, position, q, s);
	const float parts[10] = {position.x, position.y, position.z, q.x, q.y, q.z, q.w, s.x, s.y, s.z};
	// Stops the case on a non-finite part before the rebuild checks.
	ASSERT_TRUE(allFinite(parts, 10));
	EXPECT_TRUE(closeTo(length(vec4(q.x, q.y, q.z, q.w)), 1.0, 1e-6));
	// The position must be column 3 exactly.
	EXPECT_TRUE(closeTo(position, c.position, 0.0));
	mat4 back = composeTransform(position, q, s);
	EXPECT_TRUE(closeTo(back, m, 2e-6));
	// an axis scaled to zero stays zero
	const float given[3] = {c.scale.x, c.scale.y, c.scale.z};
	const float found[3] = {s.x, s.y, s.z};
	for (int i = 0; i < 3; i++) {
		if (given[i] == 0.0f) {
			EXPECT_EQ(found[i], 0.0f) << "axis " << i;
		}
	}
	// magnitudes survive, signs may move between axes of a mirror
	if (c.scale.x != 0.0f && c.scale.y != 0.0f && c.scale.z != 0.0f) {
		EXPECT_TRUE(closeTo(std::fabs(s.x), std::fabs(c.scale.x), 1e-6));
		EXPECT_TRUE(closeTo(std::fabs(s.y), std::fabs(c.scale.y), 1e-6));
		EXPECT_TRUE(closeTo(std::fabs(s.z), std::fabs(c.scale.z), 1e-6));
	}
	// getScale and getQuat must agree exactly with decomposeTransform.
	EXPECT_TRUE(closeTo(m.getScale(), s, 0.0));
	EXPECT_TRUE(sameRotation(m.getQuat(), q, 0.0));

	vec4 position_scale;
	quat uniform_q;
	// This form returns position in xyz and one scale in w, expected to be the mean of the three;
	// 0.33333334f is the float nearest 1/3.
	decomposeTransform(m, position_scale, uniform_q);
	EXPECT_TRUE(closeTo(position_scale.w, (s.x + s.y + s.z) * 0.33333334f, 1e-7));
	mat4 uniform = composeTransform(position_scale, uniform_q);
	EXPECT_TRUE(allFinite(uniform.m, 16));
	// A single scale can rebuild only uniform rows; the other rows just have to stay finite.
	if (c.scale.x == c.scale.y && c.scale.y == c.scale.z) {
		EXPECT_TRUE(closeTo(uniform, m, 2e-6));
	}

	quat dual;
	vec3 dual_scale;
	decomposeDual(m, q, dual, dual_scale);
	EXPECT_TRUE(closeTo(composeDual(q, dual, dual_scale), m, 2e-6));
	// Scaling both quaternions by 3 must not change the composed matrix.
	EXPECT_TRUE(closeTo(composeDual(q * 3.0f, dual * 3.0f, dual_scale), m, 2e-6));
}

// Rows cover far translations, half turns, angles past 180 degrees, one to three mirrors and zero
// scales on any set of axes.
const TransformCase kTransforms[] = {
	{"identity", vec3(0, 0, 0), vec3(0, 0, 1), 0, vec3(1, 1, 1)},
	{"translation", vec3(10, -20, 30), vec3(0, 0, 1), 0, vec3(1, 1, 1)},
	{"far translation", vec3(1e5f, 2.5e4f, -3e5f), vec3(1, 0, 0), 10, vec3(1, 1, 1)},
	{"rotation about x", vec3(0, 0, 0), vec3(1, 0, 0), 90, vec3(1, 1, 1)},
	{"rotation about y past 90", vec3(1, 2, 3), vec3(0, 1, 0), 135, vec3(1, 1, 1)},
	{"half turn", vec3(1, 2, 3), vec3(1, 1, 0), 180, vec3(1, 1, 1)},
	{"oblique rotation", vec3(-4, 5, 6), vec3(1, -2, 3), -250, vec3(1, 1, 1)},
	{"uniform scale", vec3(0, 0, 0), vec3(0, 0, 1), 30, vec3(2.5f, 2.5f, 2.5f)},
	{"non-uniform scale", vec3(3, 2, 1), vec3(2, 1, 1), 60, vec3(0.5f, 2, 8)},
	{"tiny scale", vec3(3, 2, 1), vec3(2, 1, 1), 60, vec3(0.001f, 0.001f, 0.001f)},
	{"mirror z", vec3(0, 0, 0), vec3(0, 0, 1), 0, vec3(1, 1, -1)},
	{"mirror x", vec3(0, 0, 0), vec3(0, 0, 1), 0, vec3(-1, 1, 1)},
	{"mirror y with rotation", vec3(7, 8, 9), vec3(1, 1, 1), 45, vec3(2, -3, 4)},
	{"three mirrors", vec3(7, 8, 9), vec3(1, 0, 1), -20, vec3(-2, -3, -4)},
	{"zero x scale", vec3(1, 1, 1), vec3(1, 2, 3), 40, vec3(0, 1, 1)},
	{"zero y scale", vec3(1, 1, 1), vec3(1, 2, 3), 40, vec3(1, 0, 1)},
	{"zero z scale", vec3(1, 1, 1), vec3(1, 2, 3), 40, vec3(1, 1, 0)},
	{"zero x and y scale", vec3(1, 1, 1), vec3(3, 2, 1), 100, vec3(0, 0, 2)},
	{"zero y and z scale", vec3(1, 1, 1), vec3(3, 2, 1), 100, vec3(2, 0, 0)},
	{"zero x mirrored", vec3(1, 1, 1), vec3(3, 2, 1), 100, vec3(0, 2, -3)},
	{"zero scale everywhere", vec3(5, 6, 7), vec3(3, 2, 1), 100, vec3(0, 0, 0)},
};

// gtest accepts only letters, digits and underscores in test names, so every other character
// becomes '_'.
INSTANTIATE_TEST_SUITE_P(Mat4, Decomposition, testing::ValuesIn(kTransforms), [](const auto &info) {
	std::string name;
	// The unsigned char cast keeps isalnum defined for negative char values.
	for (const char *p = info.param.name; *p; p++) name += std::isalnum((unsigned char)*p) ? *p : '_';
	return name;
});

TEST(Mat4, DecomposedMirrors) {
	vec3 position, s;
	quat q;
	// A z mirror stays on z with the identity rotation.
	decomposeTransform(scale(1, 1, -1), position, q, s);
	EXPECT_TRUE(closeTo(s, vec3(1, 1, -1), 0.0));
	EXPECT_TRUE(sameRotation(q, quat_identity, 0.0));
	// x keeps column 0's direction and z is rebuilt from x cross column 1
	decomposeTransform(scale(-1, 1, 1), position, q, s);
	// An x mirror comes back as a z mirror plus a half turn about y, which flips column 2 back to
	// (0, 0, 1).
	EXPECT_TRUE(closeTo(s, vec3(1, 1, -1), 0.0));
	EXPECT_TRUE(sameRotation(q, quat(vec3_pos_y, 180.0f), 1e-7));
	// getScale keeps the negative scale on z, with or without a rotation.
	EXPECT_TRUE(closeTo(scale(2, 3, -4).getScale(), vec3(2, 3, -4), 1e-7));
	EXPECT_TRUE(closeTo((rotate(vec3(1, 5, 2), 77.0f) * scale(2, 3, -4)).getScale(), vec3(2, 3, -4), 1e-6));
}

TEST(Mat4, Lerp) {
	mat4 a = translate(1, 2, 3) * rotateZ(20.0f) * scale(1, 2, 3);
	mat4 b = translate(3, 2, 1) * rotateZ(80.0f) * scale(3, 2, 1);
	EXPECT_TRUE(closeTo(lerp(a, b, 0.0f), a, 2e-6));
	EXPECT_TRUE(closeTo(lerp(a, b, 1.0f), b, 2e-6));
	// Halfway gives translation (2, 2, 2), a 50-degree turn and scale (2, 2, 2), so lerp blends
	// the translation, rotation and scale parts rather than the entries.
	EXPECT_TRUE(closeTo(lerp(a, b, 0.5f), translate(2, 2, 2) * rotateZ(50.0f) * scale(2, 2, 2), 2e-6));
	mat4 hidden = translate(1, 2, 3) * scale(0, 0, 0);
	// A matrix with all scales zero must still give a finite blend.
	EXPECT_TRUE(allFinite(lerp(hidden, b, 0.25f).m, 16));
}

}  // namespace
