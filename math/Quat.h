#pragma once

// quat: the rotation quaternion (x, y, z, w), w the scalar part, 16-byte aligned. A rotation by
// angle a about the unit axis n is (n sin(a/2), cos(a/2)); products are Hamilton products, so
// q0 * q1 applies q1 first. Angles are in degrees. Nothing normalises a quaternion unless stated.
// A tangent frame is a quat whose matrix has the tangent, binormal and normal as columns 0, 1, 2;
// the sign bit of w says the binormal is mirrored.
// note: quat(x, y, z, angle) is an axis and an angle, not four components; build a quat from its
// components with quat(vec4(x, y, z, w)) or by setting the fields.

#include "math/Vec.h"

struct mat3;
struct mat4;
struct dmat4x3;

struct alignas(16) quat {
	constexpr quat() : x(0.0f), y(0.0f), z(0.0f), w(1.0f) {}
	// The four components of v.
	explicit constexpr quat(const vec4 &v) : x(v.x), y(v.y), z(v.z), w(v.w) {}
	// Rotation by angle degrees about the axis, which is normalised (a zero axis gives
	// (0, 0, 0, cos(angle / 2))).
	quat(const vec3 &axis, float angle) { set(axis, angle); }
	quat(float ax, float ay, float az, float angle) { set(ax, ay, az, angle); }
	// qX * qY * qZ: applied to a vector, the Z rotation acts first and the X rotation last.
	quat(float angle_x, float angle_y, float angle_z) { set(angle_x, angle_y, angle_z); }
	// The rotation whose matrix has these columns (not orthonormalised first).
	quat(const vec3 &cx, const vec3 &cy, const vec3 &cz) { set(cx, cy, cz); }
	explicit quat(const mat3 &m) { set(m); }
	// The upper-left 3x3 of m as it stands (mat4::getQuat orthonormalises first).
	explicit quat(const mat4 &m) { set(m); }
	explicit quat(const dmat4x3 &m) { set(m); }

	void set(const vec3 &axis, float angle);
	void set(float ax, float ay, float az, float angle) { set(vec3(ax, ay, az), angle); }
	void set(float angle_x, float angle_y, float angle_z);
	void set(const vec3 &cx, const vec3 &cy, const vec3 &cz);
	void set(const mat3 &m);
	void set(const mat4 &m);
	void set(const dmat4x3 &m);

	// The rotation matrix R(q), used as computed (a unit q gives a pure rotation).
	mat3 getMat3() const;
	// Columns 0 and 2 of R(q).
	vec3 getTangent() const;
	vec3 getNormal() const;
	// Column 0 of R(q) with w = -1 when the sign bit of w is set (-0 included), else +1.
	vec4 getTangent4() const;
	// Column 1 of R(q), negated when the sign bit of w is set.
	vec3 getBinormal() const;
	// The normalised axis and the angle in (-180, 180]; the identity gives a zero axis and 0.
	void getAxisAngle(vec3 &axis, float &angle) const;

	quat operator-() const { return quat(vec4(-x, -y, -z, -w)); }
	quat &operator*=(float k);
	quat &operator*=(const quat &q);
	quat &operator+=(const quat &q);
	quat &operator-=(const quat &q);

	float x, y, z, w;
};

static_assert(sizeof(quat) == 16 && alignof(quat) == 16, "quat is one 16-byte value");

inline constexpr quat quat_identity;
inline constexpr quat quat_zero(vec4(0.0f, 0.0f, 0.0f, 0.0f));

inline float dot(const quat &q0, const quat &q1) { return q0.x * q1.x + q0.y * q1.y + q0.z * q1.z + q0.w * q1.w; }

inline quat operator*(const quat &q, float k) { return quat(vec4(q.x * k, q.y * k, q.z * k, q.w * k)); }
inline quat operator+(const quat &q0, const quat &q1) {
	return quat(vec4(q0.x + q1.x, q0.y + q1.y, q0.z + q1.z, q0.w + q1.w));
}
inline quat operator-(const quat &q0, const quat &q1) {
	return quat(vec4(q0.x - q1.x, q0.y - q1.y, q0.z - q1.z, q0.w - q1.w));
}
// Equal when every component pair differs by less than EPSILON.
inline int operator==(const quat &q0, const quat &q1) {
	return std::fabs(q0.x - q1.x) < EPSILON && std::fabs(q0.y - q1.y) < EPSILON && std::fabs(q0.z - q1.z) < EPSILON &&
		std::fabs(q0.w - q1.w) < EPSILON;
}
inline int operator!=(const quat &q0, const quat &q1) { return !(q0 == q1); }

// Hamilton product q0 * q1 (q1 applied first).
quat &mul(quat &ret, const quat &q0, const quat &q1);
inline quat operator*(const quat &q0, const quat &q1) {
	quat ret;
	return mul(ret, q0, q1);
}
// The conjugate of q scaled by the normalisation rule: the inverse rotation of a unit-length q.
quat inverse(const quat &q);
// q0 * inverse(q1).
inline quat operator/(const quat &q0, const quat &q1) { return q0 * inverse(q1); }

// R(q) * v, and v * R(q) = transpose(R(q)) * v (the inverse rotation for a unit q). The dvec3
// forms compute in double. The fourth lane of the result is 0.
vec3 &mul(vec3 &ret, const quat &q, const vec3 &v);
vec3 &mul(vec3 &ret, const vec3 &v, const quat &q);
dvec3 &mul(dvec3 &ret, const quat &q, const dvec3 &v);
dvec3 &mul(dvec3 &ret, const dvec3 &v, const quat &q);
inline vec3 operator*(const quat &q, const vec3 &v) {
	vec3 ret;
	return mul(ret, q, v);
}
inline vec3 operator*(const vec3 &v, const quat &q) {
	vec3 ret;
	return mul(ret, v, q);
}
inline dvec3 operator*(const quat &q, const dvec3 &v) {
	dvec3 ret;
	return mul(ret, q, v);
}
inline dvec3 operator*(const dvec3 &v, const quat &q) {
	dvec3 ret;
	return mul(ret, v, q);
}

// Spherical interpolation along the shorter arc; k <= 0 (or NaN) gives q0 and k >= 1 gives q1
// exactly. Nearly equal rotations are interpolated linearly. The result is not renormalised.
quat slerp(const quat &q0, const quat &q1, float k);
// Signed angle in degrees of q's rotation about the direction v.
float twistAngle(const quat &q, const vec3 &v);
// Angle in degrees, 0 to 180, of the rotation that takes q0 to q1.
float getAngle(const quat &q0, const quat &q1);
// Angle in degrees, 0 to 180, between two vectors; a zero vector gives 180.
float getAngle(const vec3 &a, const vec3 &b);
// Signed angle in degrees from a to b about axis.
float getAngle(const vec3 &a, const vec3 &b, const vec3 &axis);
// q0 turned towards q1 by at most max_angle degrees (max_angle <= 0 gives q0).
quat rotateTowards(const quat &q0, const quat &q1, float max_angle);
// from turned towards to by at most max_angle degrees; a negative max_angle turns it towards -to.
// Once within reach the result is the target itself, at the target's length.
vec3 rotateTowards(const vec3 &from, const vec3 &to, float max_angle);
// A smooth rise from range.x to range.y minus a smooth rise from range.z to range.w.
float smoothWindow(float x, const vec4 &range);
