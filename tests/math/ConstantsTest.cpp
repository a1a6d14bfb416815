/*
 * Checks the library's shared math constants against literal values and default-constructed
 * objects. The static_asserts at namespace scope prove each constant is a constant expression.
 * kStartupMatrix is a namespace-scope static built from those constants, so a wrong value there
 * would show that another module's constant was read before it was set. The tests then compare
 * scalar constants exactly, and typed constants with default and scalar constructors.
 */
#include "MathTestUtil.h"

#include <cstring>

namespace {

// Constant initialisation: every shared constant is usable where a constant expression is needed,
// so no static initialiser can see it before its value is set.
static_assert(EPSILON == 1e-6f, "EPSILON");
// Elements 0 and 15 are the first and last diagonal entries of the column-major 4x4, and element 1
// lies below the diagonal.
static_assert(mat4_identity.m[0] == 1.0f && mat4_identity.m[1] == 0.0f && mat4_identity.m[15] == 1.0f, "mat4_identity");
static_assert(dmat4x3_identity.m[4] == 1.0 && dmat4x3_identity.m[9] == 0.0, "dmat4x3_identity");
static_assert(quat_identity.w == 1.0f && quat_zero.w == 0.0f, "quat constants");
static_assert(hvec4_one.w.bits == 0x3C00 && hvec3_zero.z.bits == 0, "half constants");
// The vec3 types carry a fourth lane w, which stays zero even in the one and INF constants.
static_assert(vec3_one.w == 0.0f && vec3_inf.w == 0.0f && dvec3_inf.w == 0.0, "fourth lanes");

// A static initialiser of this module reading constants of the library's modules.
static const mat4 kStartupMatrix = mat4_identity * 2.0f + mat4_one;

// One table row: the value under test widened to double and the literal it must equal exactly, so
// float constants are compared after a lossless widening.
struct ScalarCase {
	const char *name;
	double value;
	double expected;
};

TEST(MathConstants, ScalarValues) {
	// The widened EPSILON row shows that 1e-6f is not the double 1e-6, the DEG2RAD rows pin it to
	// float(pi/180), and the float product RAD2DEG * DEG2RAD rounds to 0.99999994f rather than 1.
	const ScalarCase cases[] = {
		{"EPSILON", EPSILON, 1e-6f},
		{"EPSILON widened", double(EPSILON), 9.9999999747524271e-07},
		{"INF", INF, 1e9},
		{"DEG2RAD", DEG2RAD, 0.017453292f},
		{"DEG2RAD is the float nearest pi/180", DEG2RAD, float(3.14159265358979323846 / 180.0)},
		{"RAD2DEG", RAD2DEG, 57.2957763671875},
		{"RAD2DEG * DEG2RAD", RAD2DEG * DEG2RAD, 0.99999994f},
		{"half 1.0", double(half(1.0f).bits), 0x3C00},
		{"half 0.0", double(half(0.0f).bits), 0},
		{"vec2_eps", vec2_eps.y, 1e-6f},
		{"dvec3_eps", dvec3_eps.z, 9.9999999747524271e-07},
		{"vec3_inf", vec3_inf.x, 1e9},
		{"bvec4_one", double(bvec4_one.w), 255},
	};
	for (const ScalarCase &c : cases) {
		SCOPED_TRACE(c.name);
		// Exact equality with no tolerance, so a one-ulp change in any constant fails here.
		EXPECT_EQ(c.value, c.expected);
	}
}

TEST(MathConstants, TypedValues) {
	mat4 byDefault;
	EXPECT_EQ(byDefault, mat4_identity);
	EXPECT_FALSE(byDefault != mat4_identity);
	// memcmp compares the bytes, so it also rejects differences that == accepts, such as -0.0
	// against 0.0.
	EXPECT_EQ(0, std::memcmp(&mat4_identity, &byDefault, sizeof(mat4)));
	EXPECT_EQ(mat3(), mat3_identity);
	EXPECT_EQ(mat2(), mat2_identity);
	EXPECT_EQ(dmat4x3(), dmat4x3_identity);
	EXPECT_EQ(mat4(0.0f), mat4_zero);
	EXPECT_EQ(mat3(1.0f).m[3], 0.0f);
	EXPECT_EQ(hvec2_one.x.bits, half(1.0f).bits);
	EXPECT_EQ(hvec2_one.y.bits, 0x3C00);
	EXPECT_EQ(hvec4_zero.x.bits, half(0.0f).bits);
	EXPECT_EQ(quat(), quat_identity);
	// Identity times 2 plus all ones gives 3 on the diagonal and 1 everywhere else, and it must
	// match with zero tolerance.
	EXPECT_TRUE(closeTo(kStartupMatrix, mat4(vec4(3, 1, 1, 1), vec4(1, 3, 1, 1), vec4(1, 1, 3, 1), vec4(1, 1, 1, 3)), 0.0));
	// the axes in their documented order
	const vec3 axes[] = {vec3_pos_z, vec3_neg_z, vec3_neg_y, vec3_pos_y, vec3_neg_x, vec3_pos_x};
	const vec3 expected[] = {vec3(0, 0, 1), vec3(0, 0, -1), vec3(0, -1, 0), vec3(0, 1, 0), vec3(-1, 0, 0), vec3(1, 0, 0)};
	// The index is streamed into the message to name the failing axis.
	for (int i = 0; i < 6; i++) EXPECT_TRUE(closeTo(axes[i], expected[i], 0.0)) << i;
}

}  // namespace
