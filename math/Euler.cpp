/*
 * Converts between three Euler angles in degrees and a rotation matrix, for each of the six axis
 * orders. Composers multiply one single-axis quaternion per angle in the order's sequence and turn
 * the product into a mat4. Decomposers read matrix elements through at. They take the middle angle
 * from the arcsine of one test element and the outer two from atan2 of element pairs, switching to
 * fixed ±90 results at gimbal lock.
 */
#include "math/Euler.h"

#include "math/Quat.h"

#include <cmath>

namespace {

// Element (row r, column c).
inline float at(const mat4 &m, int r, int c) { return m.m[4 * c + r]; }

// Every decomposer angle passes through these, so results are in degrees: atan2 gives values
// within [-180, 180] and asin within [-90, 90].
inline float deg(float radians) { return radians * RAD2DEG; }
inline float atan2Deg(float y, float x) { return deg(std::atan2(y, x)); }
inline float asinDeg(float v) { return deg(std::asin(v)); }

// The middle angle in gimbal lock: the float pi / 2 in degrees.
const float LOCK = 1.5707964f * RAD2DEG;

// Each is a rotation about one axis by that axis's component of the angle vector; the composers
// multiply three of these in the order's sequence.
inline quat qX(const vec3 &a) { return quat(vec3_pos_x, a.x); }
inline quat qY(const vec3 &a) { return quat(vec3_pos_y, a.y); }
inline quat qZ(const vec3 &a) { return quat(vec3_pos_z, a.z); }

} // namespace

// -- Composers

mat4 composeRotationXYZ(const vec3 &a) { return mat4(quat(a.x, a.y, a.z)); }
mat4 composeRotationXZY(const vec3 &a) { return mat4((qX(a) * qZ(a)) * qY(a)); }
mat4 composeRotationYXZ(const vec3 &a) { return mat4(qY(a) * (qX(a) * qZ(a))); }
mat4 composeRotationYZX(const vec3 &a) { return mat4(qY(a) * (qZ(a) * qX(a))); }
mat4 composeRotationZXY(const vec3 &a) { return mat4(qZ(a) * (qX(a) * qY(a))); }
mat4 composeRotationZYX(const vec3 &a) { return mat4(qZ(a) * (qY(a) * qX(a))); }

// -- Decomposers
// Each tests v >= 1 first, then v > -1, so a NaN v takes the second lock case.

vec3 decomposeRotationXYZ(const mat4 &m) {
	// For XYZ, m02 is the sine of the middle angle, so v = 0.5 gives asinDeg(0.5) = 30 on the
	// middle branch.
	const float v = at(m, 0, 2);
	// The lock branches also catch |v| slightly above 1 from rounding, which asin would turn into
	// NaN. With the last angle fixed at 0, one atan2 of the remaining elements gives the first
	// angle.
	if (v >= 1.0f) return vec3(atan2Deg(at(m, 1, 0), at(m, 1, 1)), LOCK, 0.0f);
	if (v > -1.0f) return vec3(atan2Deg(-at(m, 1, 2), at(m, 2, 2)), asinDeg(v), atan2Deg(-at(m, 0, 1), at(m, 0, 0)));
	return vec3(-atan2Deg(at(m, 1, 0), at(m, 1, 1)), -LOCK, 0.0f);
}

vec3 decomposeRotationXZY(const mat4 &m) {
	const float v = at(m, 0, 1);
	if (v >= 1.0f) return vec3(atan2Deg(-at(m, 2, 0), at(m, 2, 2)), 0.0f, -LOCK);
	if (v > -1.0f) return vec3(atan2Deg(at(m, 2, 1), at(m, 1, 1)), atan2Deg(at(m, 0, 2), at(m, 0, 0)), asinDeg(-v));
	return vec3(-atan2Deg(-at(m, 2, 0), at(m, 2, 2)), 0.0f, LOCK);
}

vec3 decomposeRotationYXZ(const mat4 &m) {
	const float v = at(m, 1, 2);
	if (v >= 1.0f) return vec3(-LOCK, atan2Deg(-at(m, 0, 1), at(m, 0, 0)), 0.0f);
	if (v > -1.0f) return vec3(asinDeg(-v), atan2Deg(at(m, 0, 2), at(m, 2, 2)), atan2Deg(at(m, 1, 0), at(m, 1, 1)));
	return vec3(LOCK, -atan2Deg(-at(m, 0, 1), at(m, 0, 0)), 0.0f);
}

vec3 decomposeRotationYZX(const mat4 &m) {
	const float v = at(m, 1, 0);
	if (v >= 1.0f) return vec3(0.0f, atan2Deg(at(m, 2, 1), at(m, 2, 2)), LOCK);
	if (v > -1.0f) return vec3(atan2Deg(-at(m, 1, 2), at(m, 1, 1)), atan2Deg(-at(m, 2, 0), at(m, 0, 0)), asinDeg(v));
	return vec3(0.0f, -atan2Deg(at(m, 2, 1), at(m, 2, 2)), -LOCK);
}

vec3 decomposeRotationZXY(const mat4 &m) {
	const float v = at(m, 2, 1);
	if (v >= 1.0f) return vec3(LOCK, 0.0f, atan2Deg(at(m, 0, 2), at(m, 0, 0)));
	if (v > -1.0f) return vec3(asinDeg(v), atan2Deg(-at(m, 2, 0), at(m, 2, 2)), atan2Deg(-at(m, 0, 1), at(m, 1, 1)));
	return vec3(-LOCK, 0.0f, -atan2Deg(at(m, 0, 2), at(m, 0, 0)));
}

vec3 decomposeRotationZYX(const mat4 &m) {
	const float v = at(m, 2, 0);
	if (v >= 1.0f) return vec3(0.0f, -LOCK, atan2Deg(-at(m, 0, 1), -at(m, 0, 2)));
	if (v > -1.0f) return vec3(atan2Deg(at(m, 2, 1), at(m, 2, 2)), asinDeg(-v), atan2Deg(at(m, 1, 0), at(m, 0, 0)));
	return vec3(0.0f, LOCK, -atan2Deg(at(m, 0, 1), at(m, 0, 2)));
}
