/*
 * Exercises the double-precision affine matrix dmat4x3, which stores three rows and implies a
 * bottom row of (0, 0, 0, 1). Local closeTo overloads compare matrices and dvec3 element by
 * element on top of the scalar helper. The tests cover checked row and column access, conversion
 * to and from arrays and float matrices, and rotations whose angles go through the float DEG2RAD.
 * Products, inverse, look-at and decomposition are held against mat4 or exact doubles, and each
 * builder must write into its result argument and return it, even when that argument is also an
 * input.
 */
#include "MathTestUtil.h"

#include <cstring>
#include <functional>

// Stops at the first of the 12 stored elements that is outside the tolerance, and appends that
// element's index to the scalar failure message.
static ::testing::AssertionResult closeTo(const dmat4x3 &a, const dmat4x3 &b, double tolerance) {
	for (int i = 0; i < 12; i++) {
		::testing::AssertionResult r = closeTo(a.m[i], b.m[i], tolerance);
		if (!r) return r << " at element " << i;
	}
	return ::testing::AssertionSuccess();
}

// Copies the components into arrays so that one loop can index them and report which component
// failed.
static ::testing::AssertionResult closeTo(const dvec3 &a, const dvec3 &b, double tolerance) {
	const double va[3] = {a.x, a.y, a.z};
	const double vb[3] = {b.x, b.y, b.z};
	for (int i = 0; i < 3; i++) {
		::testing::AssertionResult r = closeTo(va[i], vb[i], tolerance);
		if (!r) return r << " at component " << i;
	}
	return ::testing::AssertionSuccess();
}

// -- Access

TEST(DMat4x3, RowsAndColumnsWithBadIndices) {
	dmat4x3 m = translate(dvec3(1, 2, 3));
	// Row 3 is not stored; getRow(3) synthesises the implied (0, 0, 0, 1), while indices 4 and -1
	// give zero rather than reading out of bounds.
	EXPECT_EQ(m.getRow(3), dvec4(0, 0, 0, 1));
	EXPECT_EQ(m.getRow(4), dvec4_zero);
	EXPECT_EQ(m.getRow(-1), dvec4_zero);
	EXPECT_EQ(m.getRow3(3), dvec3_zero);
	EXPECT_EQ(m.getColumn(3), dvec4(1, 2, 3, 1));
	EXPECT_EQ(m.getColumn(0), dvec4(1, 0, 0, 0));
	EXPECT_EQ(m.getColumn(4), dvec4_zero);
	EXPECT_EQ(m.getColumn3(-1), dvec3_zero);
	// For translate(1, 2, 3), row 0 is (1, 0, 0, 1): the translation x is the row's last entry.
	EXPECT_EQ(m.getRow(0), dvec4(1, 0, 0, 1));

	dmat4x3 before = m;
	m.setRow(3, dvec4(9, 9, 9, 9));
	m.setRow3(-1, dvec3(9, 9, 9));
	m.setColumn(4, dvec4(9, 9, 9, 9));
	m.setColumn3(-2, dvec3(9, 9, 9));
	// Setters given row 3, a negative index or column 4 must leave every byte unchanged.
	EXPECT_EQ(0, std::memcmp(m.m, before.m, sizeof(m.m)));
	m.setRow(1, dvec4(5, 6, 7, 8));
	// setRow(1, (5, 6, 7, 8)) puts 8 into the translation's y, so column 3 becomes (1, 8, 3).
	EXPECT_EQ(m.getColumn3(3), dvec3(1, 8, 3));
	m.setColumn(2, dvec4(4, 4, 4, 100));
	// The w of 100 is dropped, and getColumn reports w as 0 for every column except 3.
	EXPECT_EQ(m.getColumn(2), dvec4(4, 4, 4, 0));
}

TEST(DMat4x3, ArraysAndConversions) {
	// a column-major 4x4 whose row 3 holds garbage
	const double columns[16] = {1, 0, 0, 77, 0, 1, 0, 77, 0, 0, 1, 77, 5, 6, 7, 77};
	// Flag 0 reads the array as column-major and flag 1 as row-major; in both cases the bottom-row
	// entries, 77 here, are ignored.
	EXPECT_TRUE(closeTo(dmat4x3(columns, 0), translate(dvec3(5, 6, 7)), 0.0));
	const float rows[16] = {1, 0, 0, 5, 0, 1, 0, 6, 0, 0, 1, 7, 77, 77, 77, 77};
	EXPECT_TRUE(closeTo(dmat4x3(rows, 1), translate(dvec3(5, 6, 7)), 0.0));

	double out[16];
	for (double &o : out) o = -1.0;
	translate(dvec3(5, 6, 7)).get(out, 0);
	EXPECT_EQ(out[12], 5.0);
	// get writes only the 12 stored entries, so the bottom-row slots 3 and 15 keep the -1
	// sentinel.
	EXPECT_EQ(out[3], -1.0);
	EXPECT_EQ(out[15], -1.0);
	translate(dvec3(5, 6, 7)).get(out, 1);
	EXPECT_EQ(out[3], 5.0);

	mat4 f = translate(1, 2, 3) * rotate(vec3(1, 1, 1), 30.0f) * scale(1, 2, 3);
	f.setRow(3, vec4(9, 9, 9, 9));
	dmat4x3 d(f);
	mat4 back(d);
	// Row 3 of f was set to 9s; converting to dmat4x3 drops it, and converting back restores (0,
	// 0, 0, 1).
	EXPECT_EQ(back.getRow(3), vec4(0, 0, 0, 1));
	EXPECT_TRUE(closeTo(back.getColumn3(1), f.getColumn3(1), 0.0));
	EXPECT_TRUE(closeTo(mat3(d), mat3(f), 0.0));
	EXPECT_TRUE(closeTo(dmat4x3(mat2(vec2(1, 2), vec2(3, 4))), dmat4x3(dvec3(1, 2, 0), dvec3(3, 4, 0), dvec3(0, 0, 1), dvec3_zero), 0.0));
	// A quaternion plus a translation builds the same matrix as the float product, within float
	// rounding.
	EXPECT_TRUE(closeTo(dmat4x3(quat(vec3_pos_z, 90.0f), dvec3(1, 2, 3)), dmat4x3(translate(1, 2, 3) * rotateZ(90.0f)), 2e-7));
}

TEST(DMat4x3, Comparison) {
	dmat4x3 a;
	dmat4x3 b = a;
	b.m[7] = 9.9e-7;
	// A difference of 9.9e-7 counts as equal under ==, and one of 1e-6 does not.
	EXPECT_TRUE(a == b);
	b.m[7] = 1e-6;
	EXPECT_FALSE(a == b);
	EXPECT_TRUE(a != b);
}

// -- Rotations in double

TEST(DMat4x3, RotationsUseTheFloatPi) {
	// The double value of the float DEG2RAD, which is slightly above pi/180, so cos(90 degrees)
	// comes out near -4.37e-8 instead of 0.
	const double deg2rad = 0.017453293005625408;
	dvec3 y = rotateX(90.0) * dvec3(0, 1, 0);
	EXPECT_EQ(y.y, std::cos(90.0 * deg2rad));
	EXPECT_TRUE(closeTo(y.y, -4.37e-8, 1e-9));
	EXPECT_TRUE(closeTo(y.z, 1.0, 1e-15));
	// For the same reason, the cosine at 180 degrees is not exactly -1.
	EXPECT_NE(rotateX(180.0).m[4], -1.0);
	EXPECT_EQ(rotateZ(1.0).m[1], std::sin(deg2rad));
	// The axis is normalised, so (2, 0, 0) rotates like rotateX.
	EXPECT_TRUE(closeTo(rotate(dvec3(2, 0, 0), 33.0), rotateX(33.0), 1e-15));
	EXPECT_TRUE(closeTo(rotate(0.0, 3.0, 0.0, -71.0), rotateY(-71.0), 1e-15));
	EXPECT_TRUE(closeTo(rotate(0.0, 0.0, 1.0, 12.0), rotateZ(12.0), 1e-15));
	EXPECT_TRUE(closeTo(dmat4x3(rotate(vec3(1, 2, 3), 40.0f)), rotate(dvec3(1, 2, 3), 40.0), 1e-6));
	EXPECT_TRUE(closeTo(scale(1.0, 2.0, 3.0) * dvec3(1, 1, 1), dvec3(1, 2, 3), 0.0));
}

// -- Products and inverse

TEST(DMat4x3, ProductsAgreeWithMat4) {
	MathRandom random;
	// Each case is a random affine matrix with translation up to 10 and scale up to 3.
	for (int i = 0; i < 20; i++) {
		SCOPED_TRACE(i);
		mat4 fa = composeTransform(random.vector(10), random.rotation(), random.vector(3));
		mat4 fb = composeTransform(random.vector(10), random.rotation(), random.vector(3));
		dmat4x3 a(fa), b(fb);
		// The tolerance is 1e-5 because fa * fb is rounded in float.
		EXPECT_TRUE(closeTo(a * b, dmat4x3(fa * fb), 1e-5));
		dmat4x3 r = a;
		// The result aliases the first operand, and r *= r aliases both, yet each must match the
		// plain product exactly.
		mul(r, r, b);
		EXPECT_TRUE(closeTo(r, a * b, 0.0));
		r = b;
		r *= r;
		EXPECT_TRUE(closeTo(r, b * b, 0.0));
		dvec3 v(random.vector(5));
		dmat4x3 moved_by;
		mulTranslate(moved_by, a, v);
		EXPECT_TRUE(closeTo(moved_by, a * translate(v), 1e-12));
		EXPECT_TRUE(closeTo(a * v, dvec3(fa * vec3(v)), 1e-5));
		vec3 direction;
		// mul3 applies only the 3x3 part, so v is treated as a direction.
		mul3(direction, a, vec3(v));
		EXPECT_TRUE(closeTo(direction, mul3(fa, vec3(v)), 1e-5));
		vec3 rounded;
		mul(rounded, a, v);
		// Writing into a vec3 rounds the double result once, giving exactly vec3(a * v).
		EXPECT_TRUE(closeTo(rounded, vec3(a * v), 0.0));
		// a row vector times the 3x3 part
		EXPECT_TRUE(closeTo(v * a, dvec3(mul3(vec3(v), fa)), 1e-5));
		dvec4 p(v, 2.0);
		dvec4 moved = a * p;
		// With the implied bottom row, w passes through unchanged and xyz gains the translation
		// times w.
		EXPECT_EQ(moved.w, 2.0);
		dvec3 turned;
		mul3(turned, a, v);
		EXPECT_TRUE(closeTo(dvec3(moved.x, moved.y, moved.z), turned + a.getTranslate() * 2.0, 1e-12));
		dvec4 row = p * a;
		// As a row vector, p times the implied column (t, 1) gives w = dot(v, t) + 2.
		EXPECT_TRUE(closeTo(row.w, dot(dvec3(v), a.getTranslate()) + 2.0, 1e-12));
		EXPECT_TRUE(closeTo(inverse(a) * a, dmat4x3_identity, 1e-12));
		// The determinant is that of the 3x3 part.
		EXPECT_TRUE(closeTo(determinant(a), determinant3(fa), 1e-5));
	}
	// Inverting a pure translation negates it exactly.
	EXPECT_TRUE(closeTo(inverse(translate(dvec3(1, 2, 3))), translate(dvec3(-1, -2, -3)), 0.0));
	dmat4x3 singular = scale(1.0, 0.0, 1.0);
	// A zero scale yields non-finite entries rather than an error.
	EXPECT_FALSE(std::isfinite(inverse(singular).m[0]));
}

TEST(DMat4x3, Mul3KeepsTheResultsTranslation) {
	dmat4x3 ret = translate(dvec3(7, 8, 9));
	// mul3 writes only the 3x3 part of ret, so ret's translation (7, 8, 9) survives.
	mul3(ret, rotateZ(30.0), scale(2.0, 2.0, 2.0));
	EXPECT_EQ(ret.getTranslate(), dvec3(7, 8, 9));
	EXPECT_TRUE(closeTo(rotation(ret), rotateZ(30.0) * scale(2.0, 2.0, 2.0), 1e-15));
}

TEST(DMat4x3, OrthonormalizeAndReflect) {
	dmat4x3 m(dvec3(2, 0, 0), dvec3(1, 1, 0), dvec3(0, 0, 5), dvec3(1, 2, 3));
	// The skewed and scaled columns come out as the unit axes, and the translation is kept.
	EXPECT_TRUE(closeTo(orthonormalize(m), translate(dvec3(1, 2, 3)), 1e-15));
	// the plane z = 1
	dmat4x3 mirror = reflect(dvec4(0, 0, 1, -1));
	// Reflecting across z = 1 sends z = 3 to 2 * 1 - 3 = -1.
	EXPECT_TRUE(closeTo(mirror * dvec3(1, 2, 3), dvec3(1, 2, -1), 0.0));
	EXPECT_TRUE(closeTo(mirror * mirror, dmat4x3_identity, 0.0));
}

// -- Look-at

TEST(DMat4x3, LookAt) {
	// 1e9 + 0.5 is exact in double, while floats near 1e9 are 64 apart, so the eye would lose the
	// 0.5 in float.
	dvec3 eye(1e9 + 0.5, 0, 0);
	dmat4x3 t = lookAtTransform(eye, dvec3(0, 0, 0), vec3_pos_z);
	EXPECT_EQ(t.getTranslate().x, 1e9 + 0.5);
	dmat4x3 coarse = lookAtTransform(dvec3(1e9, 0, 0), dvec3(0, 0, 0), vec3_pos_z);
	// Moving the eye by 0.5 at 1e9 barely turns the view direction.
	EXPECT_TRUE(closeTo(rotation(t), rotation(coarse), 1e-7));
	// z points from the target to the eye, y stays up
	EXPECT_TRUE(closeTo(t.getColumn3(2), dvec3(1, 0, 0), 1e-7));
	EXPECT_TRUE(closeTo(t.getColumn3(1), dvec3(0, 0, 1), 1e-7));

	dvec3 near_eye(10.25, -3, 4);
	dvec3 target(0, 1, 0);
	dmat4x3 view = lookAt(near_eye, target, vec3_pos_z);
	// the basis has float precision
	EXPECT_TRUE(closeTo(view * lookAtTransform(near_eye, target, vec3_pos_z), dmat4x3_identity, 4e-7));
	dvec3 in_view = view * target;
	EXPECT_TRUE(closeTo(in_view.x, 0.0, 1e-6));
	EXPECT_TRUE(closeTo(in_view.y, 0.0, 1e-6));
	// The target lies in front of the view, on the negative z axis.
	EXPECT_LT(in_view.z, 0.0);
}

// -- Decomposition

TEST(DMat4x3, DecompositionKeepsDoublePositions) {
	dvec3 position(1e9 + 0.25, -3.5, 2);
	quat rotation(vec3(1, 2, 3), 70.0f);
	// The scales include a negative one and degenerate zero ones.
	const vec3 scales[] = {vec3(1, 2, 3), vec3(2, 2, -2), vec3(0, 1, 1), vec3(1, 0, 0), vec3(0, 0, 0)};
	for (const vec3 &s : scales) {
		SCOPED_TRACE(testing::Message() << s.x << " " << s.y << " " << s.z);
		dmat4x3 m = composeTransform(position, rotation, s);
		dvec3 p;
		quat q;
		vec3 found;
		decomposeTransform(m, p, q, found);
		// The position comes back as the exact double.
		EXPECT_EQ(p.x, position.x);
		const float parts[7] = {q.x, q.y, q.z, q.w, found.x, found.y, found.z};
		// Zero scales must still give a finite quaternion and scale, otherwise the rest of the
		// case is skipped.
		ASSERT_TRUE(allFinite(parts, 7));
		EXPECT_TRUE(closeTo(composeTransform(p, q, found), m, 2e-6));
		EXPECT_TRUE(closeTo(m.getScale(), found, 0.0));
		EXPECT_TRUE(sameRotation(m.getRotate(), q, 0.0));
	}

	dmat4x3 a = composeTransform(dvec3(0, 0, 0), quat(vec3_pos_z, 10.0f), vec3(1, 1, 1));
	dmat4x3 b = composeTransform(dvec3(1e9, 0, 0), quat(vec3_pos_z, 70.0f), vec3(3, 3, 3));
	dmat4x3 half_way = lerp(a, b, 0.5);
	// The translation is interpolated in double, so (0 + 1e9) / 2 is exact; the angles 10 and 70
	// meet at 40, and the scales 1 and 3 at 2.
	EXPECT_EQ(half_way.getTranslate().x, 5e8);
	EXPECT_TRUE(closeTo(half_way, composeTransform(dvec3(5e8, 0, 0), quat(vec3_pos_z, 40.0f), vec3(2, 2, 2)), 2e-6));
}

// -- Builders writing a result given first

TEST(DMat4x3, BuildersWriteTheirResultArgument) {
	const dmat4x3 a = composeTransform(dvec3(1, -2, 3), quat(vec3(1, 2, 3), 40.0f), vec3(1, 2, 3));
	const dmat4x3 b = composeTransform(dvec3(1e9, 0, 5), quat(vec3(0, 1, 0), -70.0f), vec3(2, 2, 2));
	const dvec3 eye(1e9 + 0.5, 3, -2), target(4, 5, 6);
	const dvec4 plane(0, 0.6, 0.8, -2);
	const quat q(vec3_pos_x, 20.0f);
	const vec3 s(1, 2, 3);
	using Build = std::function<dmat4x3 &(dmat4x3 &)>;
	const struct {
		const char *name;
		Build build;
		dmat4x3 expect;
	} cases[] = {
		{"translate", [&](dmat4x3 &r) -> dmat4x3 & { return translate(r, eye); }, translate(eye)},
		{"translate xyz", [&](dmat4x3 &r) -> dmat4x3 & { return translate(r, 1, 2, 3); }, translate(1.0, 2.0, 3.0)},
		{"rotate", [&](dmat4x3 &r) -> dmat4x3 & { return rotate(r, target, 33.0); }, rotate(target, 33.0)},
		{"rotate xyz", [&](dmat4x3 &r) -> dmat4x3 & { return rotate(r, 1, 0, 1, 90); }, rotate(1.0, 0.0, 1.0, 90.0)},
		{"rotateX", [&](dmat4x3 &r) -> dmat4x3 & { return rotateX(r, 30); }, rotateX(30.0)},
		{"rotateY", [&](dmat4x3 &r) -> dmat4x3 & { return rotateY(r, 30); }, rotateY(30.0)},
		{"rotateZ", [&](dmat4x3 &r) -> dmat4x3 & { return rotateZ(r, 30); }, rotateZ(30.0)},
		{"scale", [&](dmat4x3 &r) -> dmat4x3 & { return scale(r, target); }, scale(target)},
		{"scale xyz", [&](dmat4x3 &r) -> dmat4x3 & { return scale(r, 2, 3, 4); }, scale(2.0, 3.0, 4.0)},
		{"reflect", [&](dmat4x3 &r) -> dmat4x3 & { return reflect(r, plane); }, reflect(plane)},
		{"lookAtTransform", [&](dmat4x3 &r) -> dmat4x3 & { return lookAtTransform(r, eye, target, vec3_pos_z); },
			lookAtTransform(eye, target, vec3_pos_z)},
		{"lookAt", [&](dmat4x3 &r) -> dmat4x3 & { return lookAt(r, eye, target, vec3_pos_z); }, lookAt(eye, target, vec3_pos_z)},
		{"composeTransform", [&](dmat4x3 &r) -> dmat4x3 & { return composeTransform(r, eye, q, s); }, composeTransform(eye, q, s)},
		{"lerp", [&](dmat4x3 &r) -> dmat4x3 & { return lerp(r, a, b, 0.25); }, lerp(a, b, 0.25)},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		// Starts from a non-identity matrix, so any element a builder leaves unwritten shows up in
		// the comparison.
		dmat4x3 ret(7.0);
		// Each builder must return a reference to the very object it was given.
		EXPECT_EQ(&c.build(ret), &ret);
		EXPECT_TRUE(closeTo(ret, c.expect, 0.0));
	}

	// the result may be an input
	dmat4x3 m = a;
	// The result also serves as the first input.
	lerp(m, m, b, 0.25);
	EXPECT_TRUE(closeTo(m, lerp(a, b, 0.25), 0.0));
}
