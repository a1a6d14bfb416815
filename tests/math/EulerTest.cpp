#include "MathTestUtil.h"

#include "math/Euler.h"

// The six orders as one table: each composer against the product of the axis rotations, each
// decomposer as the composer's inverse, and gimbal lock. GlmOracleTest compares both with GLM.

namespace {

struct Order {
	const char *name;
	mat4 (*compose)(const vec3 &);
	vec3 (*decompose)(const mat4 &);
	int axes[3];    // the axis of each factor, left to right
	int test_row;   // the element whose value selects the lock cases
	int test_column;
	float test_sign; // v = sign * sin(middle angle)
};

const Order kOrders[] = {
	{"XYZ", composeRotationXYZ, decomposeRotationXYZ, {0, 1, 2}, 0, 2, 1},
	{"XZY", composeRotationXZY, decomposeRotationXZY, {0, 2, 1}, 0, 1, -1},
	{"YXZ", composeRotationYXZ, decomposeRotationYXZ, {1, 0, 2}, 1, 2, -1},
	{"YZX", composeRotationYZX, decomposeRotationYZX, {1, 2, 0}, 1, 0, 1},
	{"ZXY", composeRotationZXY, decomposeRotationZXY, {2, 0, 1}, 2, 1, 1},
	{"ZYX", composeRotationZYX, decomposeRotationZYX, {2, 1, 0}, 2, 0, -1},
};

mat4 axisRotation(int axis, float angle) { return axis == 0 ? rotateX(angle) : axis == 1 ? rotateY(angle) : rotateZ(angle); }

float component(const vec3 &v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

// The product of the order's axis rotations with the builders of mat4.
mat4 product(const Order &o, const vec3 &angles) {
	mat4 m;
	for (int axis : o.axes) m = m * axisRotation(axis, component(angles, axis));
	return m;
}

vec3 anglesOf(const Order &o, float first, float middle, float last) {
	float a[3];
	a[o.axes[0]] = first;
	a[o.axes[1]] = middle;
	a[o.axes[2]] = last;
	return vec3(a[0], a[1], a[2]);
}

} // namespace

TEST(Euler, ComposersMultiplyTheAxisRotationsInTheirOrder) {
	MathRandom random;
	for (const Order &o : kOrders) {
		for (int i = 0; i < 200; i++) {
			SCOPED_TRACE(testing::Message() << o.name << " " << i);
			const vec3 angles = random.vector(360);
			EXPECT_TRUE(within(o.compose(angles), product(o, angles), 2e-6));
		}
	}
}

TEST(Euler, DecomposersInvertTheComposers) {
	const float middles[] = {0, 10, -45, 80, -89};
	MathRandom random;
	for (const Order &o : kOrders) {
		for (float middle : middles) {
			for (int i = 0; i < 20; i++) {
				SCOPED_TRACE(testing::Message() << o.name << " middle " << middle << " " << i);
				const vec3 angles = anglesOf(o, random.uniform(-179, 179), middle, random.uniform(-179, 179));
				const vec3 found = o.decompose(o.compose(angles));
				EXPECT_EQ(found.w, 0.0f);
				// float elements: the outer angles blur as cos(middle) shrinks
				const double bound = 1e-4 / std::cos(middle * DEG2RAD);
				EXPECT_TRUE(within(found, angles, bound));
			}
		}
	}
	EXPECT_TRUE(within(decomposeRotationXYZ(composeRotationXYZ(vec3(10, 20, 30))), vec3(10, 20, 30), 1e-4));
}

// In gimbal lock the first and last rotations turn about one axis: the decomposer gives the whole
// turn to the first angle, the middle one is exactly +-90 and the last one 0.
TEST(Euler, GimbalLock) {
	const float lock = 1.5707964f * RAD2DEG;
	MathRandom random;
	for (const Order &o : kOrders) {
		for (float middle : {90.0f, -90.0f}) {
			for (int i = 0; i < 10; i++) {
				SCOPED_TRACE(testing::Message() << o.name << " middle " << middle << " " << i);
				// the builders give sin(+-90) = +-1 exactly, so the test element is exactly +-1
				const mat4 m = product(o, anglesOf(o, random.uniform(-179, 179), middle, random.uniform(-179, 179)));
				const float v = m.m[4 * o.test_column + o.test_row];
				ASSERT_EQ(std::fabs(v), 1.0f);
				const vec3 found = o.decompose(m);
				EXPECT_EQ(component(found, o.axes[1]), middle > 0 ? lock : -lock);
				EXPECT_EQ(component(found, o.axes[2]), 0.0f);
				EXPECT_EQ(found.w, 0.0f);
				EXPECT_TRUE(within(o.compose(found), m, 2e-6));
			}
		}
		SCOPED_TRACE(o.name);
		// a scaled matrix whose test element passes 1 takes the lock case too
		const mat4 scaled = product(o, anglesOf(o, 30, 80, 0)) * 1.5f;
		EXPECT_EQ(component(o.decompose(scaled), o.axes[1]), lock);
		// and a NaN test element the second one
		mat4 broken = mat4_identity;
		broken.m[4 * o.test_column + o.test_row] = std::nanf("");
		EXPECT_EQ(component(o.decompose(broken), o.axes[1]), -lock * o.test_sign);
	}
	EXPECT_TRUE(within(decomposeRotationXYZ(rotateY(90)), vec3(0, 90, 0), 1e-5));
	EXPECT_TRUE(within(decomposeRotationZYX(rotateY(-90)), vec3(0, -90, 0), 1e-5));
}
