#pragma once

// mat3: a float 3x3 matrix of three 16-byte columns; element (r, c) is m[4 * c + r]. Each column
// has a fourth lane that is no part of the value: constructors set it to 0 (except from a mat4,
// which copies row 3, and from vec3 columns, which copy their fourth lanes), element setters leave
// it alone, whole-column arithmetic computes something in it, and nothing reads it as data.
// Vectors are columns multiplied on the right. Defaults to the identity. Every function that
// writes a result given first may be handed one of its inputs as that result.

#include "math/Vec.h"

struct mat2;
struct mat4;
struct dmat4x3;
struct quat;

struct alignas(16) mat3 {
	constexpr mat3() : m{1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f} {}
	// All nine elements v, fourth lanes 0.
	explicit constexpr mat3(float v) : m{v, v, v, 0.0f, v, v, v, 0.0f, v, v, v, 0.0f} {}
	// The 2x2 in the upper left, m22 = 1, all else 0.
	explicit mat3(const mat2 &src);
	// The first three columns of src, all four lanes each (row 3 lands in the fourth lanes).
	explicit mat3(const mat4 &src);
	// The 3x3 part converted to float.
	explicit mat3(const dmat4x3 &src);
	// The rotation matrix of q (not normalised first).
	explicit mat3(const quat &q);
	// Nine floats, column after column.
	explicit constexpr mat3(const float *src)
		: m{src[0], src[1], src[2], 0.0f, src[3], src[4], src[5], 0.0f, src[6], src[7], src[8], 0.0f} {}
	// Three columns with their fourth lanes.
	constexpr mat3(const vec3 &c0, const vec3 &c1, const vec3 &c2)
		: m{c0.x, c0.y, c0.z, c0.w, c1.x, c1.y, c1.z, c1.w, c2.x, c2.y, c2.z, c2.w} {}

	// As the constructors; from a mat2, a dmat4x3 or floats only the nine elements are written.
	void set(const mat2 &src);
	void set(const mat3 &src) { *this = src; }
	void set(const mat4 &src);
	void set(const dmat4x3 &src);
	void set(const quat &q);
	void set(const float *src);
	// Writes the nine elements column after column.
	void get(float *dst) const;

	void setRow(int r, const vec3 &v) {
		m[r] = v.x;
		m[4 + r] = v.y;
		m[8 + r] = v.z;
	}
	vec3 getRow(int r) const { return vec3(m[r], m[4 + r], m[8 + r]); }
	void setColumn(int c, const vec3 &v) {
		m[4 * c] = v.x;
		m[4 * c + 1] = v.y;
		m[4 * c + 2] = v.z;
	}
	vec3 getColumn(int c) const { return vec3(m[4 * c], m[4 * c + 1], m[4 * c + 2]); }
	void setDiagonal(const vec3 &v);
	vec3 getDiagonal() const { return vec3(m[0], m[5], m[10]); }
	void setZero();
	void setIdentity();
	// The cross-product matrix of v: setSkewSymmetric(v) * u = cross(v, u).
	void setSkewSymmetric(const vec3 &v);

	// Rotations by angle degrees, counter-clockwise seen from the positive axis. The axis is
	// normalised (a zero axis gives the diagonal cos(angle)).
	void setRotate(const vec3 &axis, float angle);
	void setRotateX(float angle);
	void setRotateY(float angle);
	void setRotateZ(float angle);
	void setScale(const vec3 &v) { setDiagonal(v); }

	// The quaternion of the matrix by the trace method. The matrix is used as it is: it must be a
	// rotation for the result to be a unit quaternion.
	quat getQuat() const;

	// Negates the nine elements; fourth lanes 0.
	mat3 operator-() const;
	mat3 &operator*=(float k);
	mat3 &operator*=(const mat3 &b);
	mat3 &operator+=(const mat3 &b);
	mat3 &operator-=(const mat3 &b);

	float m[12];
};

static_assert(sizeof(mat3) == 48 && alignof(mat3) == 16, "mat3 is three 16-byte columns");

inline constexpr mat3 mat3_identity;
inline constexpr mat3 mat3_one(1.0f);
inline constexpr mat3 mat3_zero(0.0f);

// 1 unless some pair of the nine elements differs by epsilon or more.
int compare(const mat3 &m0, const mat3 &m1, float epsilon);
inline int compare(const mat3 &m0, const mat3 &m1) { return compare(m0, m1, EPSILON); }
inline int operator==(const mat3 &m0, const mat3 &m1) { return compare(m0, m1); }
inline int operator!=(const mat3 &m0, const mat3 &m1) { return !compare(m0, m1); }

inline float trace(const mat3 &m) { return m.m[0] + m.m[5] + m.m[10]; }
float determinant(const mat3 &m);

mat3 &mul(mat3 &ret, const mat3 &m, float k);
// v as a 2D point under the 2D affine transform m: (m00 x + m01 y + m02, m10 x + m11 y + m12).
vec2 &mul(vec2 &ret, const mat3 &m, const vec2 &v);
// (m00 x + m10 y + m20, m01 x + m11 y + m21).
vec2 &mul(vec2 &ret, const vec2 &v, const mat3 &m);
dvec2 &mul(dvec2 &ret, const mat3 &m, const dvec2 &v);
dvec2 &mul(dvec2 &ret, const dvec2 &v, const mat3 &m);
// m * v on whole four-lane columns: column 1 * y + column 0 * x, then + column 2 * z.
vec3 &mul(vec3 &ret, const mat3 &m, const vec3 &v);
// (dot(v, column 0), dot(v, column 1), dot(v, column 2)), fourth lane 0.
vec3 &mul(vec3 &ret, const vec3 &v, const mat3 &m);
dvec3 &mul(dvec3 &ret, const mat3 &m, const dvec3 &v);
dvec3 &mul(dvec3 &ret, const dvec3 &v, const mat3 &m);
// m0 * m1 on whole four-lane columns.
mat3 &mul(mat3 &ret, const mat3 &m0, const mat3 &m1);
mat3 &add(mat3 &ret, const mat3 &m0, const mat3 &m1);
mat3 &sub(mat3 &ret, const mat3 &m0, const mat3 &m1);
// Each row of ret = that row of m crossed with v (m times the cross-product matrix of v).
mat3 &cross(mat3 &ret, const mat3 &m, const vec3 &v);
// Each column of ret = v crossed with that column of m.
mat3 &cross(mat3 &ret, const vec3 &v, const mat3 &m);
// A right-handed orthonormal frame: column 0 keeps its direction, column 2 = column 0 x column 1,
// column 1 = column 2 x column 0, each normalised. No guard: a zero column 0, or columns 0 and 1
// parallel, give infinities or NaN (decomposeLinear handles those).
mat3 &orthonormalize(mat3 &ret, const mat3 &m);
mat3 &transpose(mat3 &ret, const mat3 &m);
// m times 2^k, element by element with std::ldexp: exact while no element leaves float range.
mat3 ldexp(const mat3 &m, int k);
// unitRangeExponent (math/Vec.h) of the nine elements of m.
int unitRangeExponent(const mat3 &m, int &e);
// The adjugate times 1 / det; a singular matrix gives infinities or NaN.
mat3 &inverse(mat3 &ret, const mat3 &m);
mat3 &inverse(mat3 &ret, const mat3 &m, float det);
// Jacobi eigen-decomposition of a symmetric m: ret gets the eigenvalues on its diagonal and v the
// eigenvectors as columns (m = v * ret * transpose(v)). Returns ret.
mat3 &jacobi(mat3 &ret, const mat3 &m, mat3 &v);

// Splits a linear part into a rotation frame and per-axis scales, a = rotation * scale(scale).
// For regular input the frame is orthonormalize(a). A zero column, columns 0 and 1 parallel, or
// columns so small or large that their squares or cross products leave float range (denormals,
// 1e30) never give NaN: the frame is rebuilt from the columns' directions (the identity when
// nothing is left), and the scale of a missing axis is 0. The frame is always a rotation. A
// mirrored a yields a negative scale, normally on z.
void decomposeLinear(const mat3 &a, mat3 &rotation, vec3 &scale);

inline mat3 operator*(const mat3 &m, float k) {
	mat3 ret;
	return mul(ret, m, k);
}
inline vec2 operator*(const mat3 &m, const vec2 &v) {
	vec2 ret;
	return mul(ret, m, v);
}
inline vec2 operator*(const vec2 &v, const mat3 &m) {
	vec2 ret;
	return mul(ret, v, m);
}
inline dvec2 operator*(const mat3 &m, const dvec2 &v) {
	dvec2 ret;
	return mul(ret, m, v);
}
inline dvec2 operator*(const dvec2 &v, const mat3 &m) {
	dvec2 ret;
	return mul(ret, v, m);
}
inline vec3 operator*(const mat3 &m, const vec3 &v) {
	vec3 ret;
	return mul(ret, m, v);
}
inline vec3 operator*(const vec3 &v, const mat3 &m) {
	vec3 ret;
	return mul(ret, v, m);
}
inline dvec3 operator*(const mat3 &m, const dvec3 &v) {
	dvec3 ret;
	return mul(ret, m, v);
}
inline dvec3 operator*(const dvec3 &v, const mat3 &m) {
	dvec3 ret;
	return mul(ret, v, m);
}
inline mat3 operator*(const mat3 &m0, const mat3 &m1) {
	mat3 ret;
	return mul(ret, m0, m1);
}
inline mat3 operator+(const mat3 &m0, const mat3 &m1) {
	mat3 ret;
	return add(ret, m0, m1);
}
inline mat3 operator-(const mat3 &m0, const mat3 &m1) {
	mat3 ret;
	return sub(ret, m0, m1);
}
inline mat3 orthonormalize(const mat3 &m) {
	mat3 ret;
	return orthonormalize(ret, m);
}
inline mat3 transpose(const mat3 &m) {
	mat3 ret;
	return transpose(ret, m);
}
inline mat3 inverse(const mat3 &m) {
	mat3 ret;
	return inverse(ret, m);
}
inline mat3 inverse(const mat3 &m, float det) {
	mat3 ret;
	return inverse(ret, m, det);
}

// mat3 builders. note: named with a trailing 3 because the mat4 builders of the same arguments
// are rotate, rotateX, ..., scale.
mat3 rotate3(const vec3 &axis, float angle);
mat3 rotate3(float x, float y, float z, float angle);
mat3 rotate3(const quat &q);
mat3 rotateX3(float angle);
mat3 rotateY3(float angle);
mat3 rotateZ3(float angle);
mat3 scale3(const vec3 &v);
mat3 scale3(float x, float y, float z);
