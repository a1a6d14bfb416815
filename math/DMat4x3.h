#pragma once

// dmat4x3: the affine transform in double, four columns of three doubles (column 3 the
// translation) with an implicit last row (0, 0, 0, 1); element (r, c) is m[3 * c + r]. Vectors are
// columns multiplied on the right, so a * b applies b first. Defaults to the identity. Angles are
// in degrees and become radians with the float pi / 180 (0.017453293005625408). Bad row or column
// indices make getters return zero vectors and setters do nothing. Every function that writes a
// result given first may be handed one of its inputs as that result.

#include "math/Vec.h"

#include <type_traits>

struct mat2;
struct mat3;
struct mat4;
struct quat;

struct alignas(16) dmat4x3 {
	constexpr dmat4x3() : m{1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0} {}
	// All twelve elements v.
	explicit constexpr dmat4x3(double v) : m{v, v, v, v, v, v, v, v, v, v, v, v} {}
	// m in the upper left, the rest of the identity around it.
	explicit dmat4x3(const mat2 &src) { set(src); }
	explicit dmat4x3(const mat3 &src) { set(src); }
	// Rows 0-2 of src widened; row 3 of src is dropped.
	explicit dmat4x3(const mat4 &src) { set(src); }
	explicit dmat4x3(const quat &q) { set(q); }
	dmat4x3(const mat3 &rotation, const dvec3 &translation) { set(rotation, translation); }
	dmat4x3(const quat &rotation, const dvec3 &translation) { set(rotation, translation); }
	constexpr dmat4x3(const dvec3 &c0, const dvec3 &c1, const dvec3 &c2, const dvec3 &c3)
		: m{c0.x, c0.y, c0.z, c1.x, c1.y, c1.z, c2.x, c2.y, c2.z, c3.x, c3.y, c3.z} {}
	// Rows 0-2 of a 16-element array: transpose 0 reads src[4 * c + r], any other value
	// src[4 * r + c]. Row 3 of the array is not read.
	dmat4x3(const double *src, int transpose) { set(src, transpose); }
	dmat4x3(const float *src, int transpose) { set(src, transpose); }

	void set(const dmat4x3 &src) { *this = src; }
	void set(const mat2 &src);
	void set(const mat3 &src);
	void set(const mat4 &src);
	void set(const quat &q);
	void set(const mat3 &rotation, const dvec3 &translation);
	void set(const quat &rotation, const dvec3 &translation);
	void set(const double *src, int transpose);
	void set(const float *src, int transpose);
	// Writes the twelve elements where the array constructor reads them; the four row-3
	// positions of the 16-element array are left alone.
	void get(double *dst, int transpose) const;

	// Rows 0-2 only.
	void setRow(int r, const dvec4 &v);
	void setRow3(int r, const dvec3 &v);
	// Row 3 is (0, 0, 0, 1), or (0, 0, 0) for getRow3.
	dvec4 getRow(int r) const;
	dvec3 getRow3(int r) const;
	// x, y and z of column c (0-3).
	void setColumn(int c, const dvec4 &v);
	void setColumn3(int c, const dvec3 &v);
	// Columns 0-2 with w 0, column 3 with w 1.
	dvec4 getColumn(int c) const;
	dvec3 getColumn3(int c) const;
	void setZero() { *this = dmat4x3(0.0); }
	void setIdentity() { *this = dmat4x3(); }

	void setTranslate(const dvec3 &v);
	dvec3 getTranslate() const { return dvec3(m[9], m[10], m[11]); }
	// Rotations by angle degrees, counter-clockwise seen from the positive axis, translation 0.
	void setRotate(const dvec3 &axis, double angle);
	void setRotateX(double angle);
	void setRotateY(double angle);
	void setRotateZ(double angle);
	void setScale(const dvec3 &v);
	// The rotation and per-axis scale of the 3x3 part, in float (see decomposeLinear).
	quat getRotate() const;
	vec3 getScale() const;

	dmat4x3 operator-() const;
	dmat4x3 &operator*=(double k);
	dmat4x3 &operator*=(const dmat4x3 &b);
	dmat4x3 &operator+=(const dmat4x3 &b);
	dmat4x3 &operator-=(const dmat4x3 &b);

	double m[12];
};

static_assert(sizeof(dmat4x3) == 96 && alignof(dmat4x3) == 16, "dmat4x3 is twelve doubles on a 16-byte boundary");

inline constexpr dmat4x3 dmat4x3_identity;
inline constexpr dmat4x3 dmat4x3_one(1.0);
inline constexpr dmat4x3 dmat4x3_zero(0.0);

// -- Comparison and arithmetic

// 1 when every element pair differs by less than epsilon (EPSILON widened to double by default).
int compare(const dmat4x3 &m0, const dmat4x3 &m1, double epsilon);
inline int compare(const dmat4x3 &m0, const dmat4x3 &m1) { return compare(m0, m1, double(EPSILON)); }
inline int operator==(const dmat4x3 &m0, const dmat4x3 &m1) { return compare(m0, m1); }
inline int operator!=(const dmat4x3 &m0, const dmat4x3 &m1) { return !compare(m0, m1); }
// Of the 3x3 part.
double determinant(const dmat4x3 &m);

dmat4x3 &mul(dmat4x3 &ret, const dmat4x3 &m, double k);
dmat4x3 &add(dmat4x3 &ret, const dmat4x3 &m0, const dmat4x3 &m1);
dmat4x3 &sub(dmat4x3 &ret, const dmat4x3 &m0, const dmat4x3 &m1);
// The affine product a * b.
dmat4x3 &mul(dmat4x3 &ret, const dmat4x3 &a, const dmat4x3 &b);
// The product of the 3x3 parts into ret's 3x3; ret's translation is not written.
dmat4x3 &mul3(dmat4x3 &ret, const dmat4x3 &a, const dmat4x3 &b);
// m * translate(v).
dmat4x3 &mulTranslate(dmat4x3 &ret, const dmat4x3 &m, const dvec3 &v);

inline dmat4x3 operator*(const dmat4x3 &m, double k) {
	dmat4x3 ret;
	return mul(ret, m, k);
}
inline dmat4x3 operator+(const dmat4x3 &m0, const dmat4x3 &m1) {
	dmat4x3 ret;
	return add(ret, m0, m1);
}
inline dmat4x3 operator-(const dmat4x3 &m0, const dmat4x3 &m1) {
	dmat4x3 ret;
	return sub(ret, m0, m1);
}
inline dmat4x3 operator*(const dmat4x3 &a, const dmat4x3 &b) {
	dmat4x3 ret;
	return mul(ret, a, b);
}

// -- Matrix and vector products
// Computed in double for every vector type; float results are rounded at the end.
// Points (mul, operator*): m * v adds the translation (a vec4 adds it times w and keeps w);
// v * m multiplies by the 3x3 part (a vec4 also gets w' = x m03 + y m13 + z m23 + w).
// Directions (mul3): the 3x3 part only (2x2 for vec2); a vec4 result keeps its w.

vec2 &mul(vec2 &ret, const dmat4x3 &m, const vec2 &v);
vec2 &mul(vec2 &ret, const dmat4x3 &m, const dvec2 &v);
dvec2 &mul(dvec2 &ret, const dmat4x3 &m, const dvec2 &v);
vec3 &mul(vec3 &ret, const dmat4x3 &m, const vec3 &v);
vec3 &mul(vec3 &ret, const dmat4x3 &m, const dvec3 &v);
dvec3 &mul(dvec3 &ret, const dmat4x3 &m, const dvec3 &v);
vec4 &mul(vec4 &ret, const dmat4x3 &m, const vec4 &v);
vec4 &mul(vec4 &ret, const dmat4x3 &m, const dvec4 &v);
dvec4 &mul(dvec4 &ret, const dmat4x3 &m, const dvec4 &v);
vec2 &mul(vec2 &ret, const vec2 &v, const dmat4x3 &m);
vec2 &mul(vec2 &ret, const dvec2 &v, const dmat4x3 &m);
dvec2 &mul(dvec2 &ret, const dvec2 &v, const dmat4x3 &m);
vec3 &mul(vec3 &ret, const vec3 &v, const dmat4x3 &m);
vec3 &mul(vec3 &ret, const dvec3 &v, const dmat4x3 &m);
dvec3 &mul(dvec3 &ret, const dvec3 &v, const dmat4x3 &m);
vec4 &mul(vec4 &ret, const vec4 &v, const dmat4x3 &m);
vec4 &mul(vec4 &ret, const dvec4 &v, const dmat4x3 &m);
dvec4 &mul(dvec4 &ret, const dvec4 &v, const dmat4x3 &m);

vec2 &mul3(vec2 &ret, const dmat4x3 &m, const vec2 &v);
vec2 &mul3(vec2 &ret, const dmat4x3 &m, const dvec2 &v);
dvec2 &mul3(dvec2 &ret, const dmat4x3 &m, const dvec2 &v);
vec3 &mul3(vec3 &ret, const dmat4x3 &m, const vec3 &v);
vec3 &mul3(vec3 &ret, const dmat4x3 &m, const dvec3 &v);
dvec3 &mul3(dvec3 &ret, const dmat4x3 &m, const dvec3 &v);
vec4 &mul3(vec4 &ret, const dmat4x3 &m, const vec4 &v);
vec4 &mul3(vec4 &ret, const dmat4x3 &m, const dvec4 &v);
dvec4 &mul3(dvec4 &ret, const dmat4x3 &m, const dvec4 &v);
vec2 &mul3(vec2 &ret, const vec2 &v, const dmat4x3 &m);
vec2 &mul3(vec2 &ret, const dvec2 &v, const dmat4x3 &m);
dvec2 &mul3(dvec2 &ret, const dvec2 &v, const dmat4x3 &m);
vec3 &mul3(vec3 &ret, const vec3 &v, const dmat4x3 &m);
vec3 &mul3(vec3 &ret, const dvec3 &v, const dmat4x3 &m);
dvec3 &mul3(dvec3 &ret, const dvec3 &v, const dmat4x3 &m);
vec4 &mul3(vec4 &ret, const vec4 &v, const dmat4x3 &m);
vec4 &mul3(vec4 &ret, const dvec4 &v, const dmat4x3 &m);
dvec4 &mul3(dvec4 &ret, const dvec4 &v, const dmat4x3 &m);

// -- Inverse family

// The affine inverse; a singular 3x3 part gives infinities or NaN.
dmat4x3 &inverse(dmat4x3 &ret, const dmat4x3 &m);
// The 3x3 part turned into a right-handed orthonormal basis keeping column 0's direction;
// translation kept.
dmat4x3 &orthonormalize(dmat4x3 &ret, const dmat4x3 &m);
// The 3x3 part with translation 0.
dmat4x3 &rotation(dmat4x3 &ret, const dmat4x3 &m);

// -- By-value products and inverses

inline vec2 operator*(const dmat4x3 &m, const vec2 &v) {
	vec2 ret;
	return mul(ret, m, v);
}
inline dvec2 operator*(const dmat4x3 &m, const dvec2 &v) {
	dvec2 ret;
	return mul(ret, m, v);
}
inline vec3 operator*(const dmat4x3 &m, const vec3 &v) {
	vec3 ret;
	return mul(ret, m, v);
}
inline dvec3 operator*(const dmat4x3 &m, const dvec3 &v) {
	dvec3 ret;
	return mul(ret, m, v);
}
inline vec4 operator*(const dmat4x3 &m, const vec4 &v) {
	vec4 ret;
	return mul(ret, m, v);
}
inline dvec4 operator*(const dmat4x3 &m, const dvec4 &v) {
	dvec4 ret;
	return mul(ret, m, v);
}
inline vec2 operator*(const vec2 &v, const dmat4x3 &m) {
	vec2 ret;
	return mul(ret, v, m);
}
inline dvec2 operator*(const dvec2 &v, const dmat4x3 &m) {
	dvec2 ret;
	return mul(ret, v, m);
}
inline vec3 operator*(const vec3 &v, const dmat4x3 &m) {
	vec3 ret;
	return mul(ret, v, m);
}
inline dvec3 operator*(const dvec3 &v, const dmat4x3 &m) {
	dvec3 ret;
	return mul(ret, v, m);
}
inline vec4 operator*(const vec4 &v, const dmat4x3 &m) {
	vec4 ret;
	return mul(ret, v, m);
}
inline dvec4 operator*(const dvec4 &v, const dmat4x3 &m) {
	dvec4 ret;
	return mul(ret, v, m);
}

inline dmat4x3 inverse(const dmat4x3 &m) {
	dmat4x3 ret;
	return inverse(ret, m);
}
inline dmat4x3 orthonormalize(const dmat4x3 &m) {
	dmat4x3 ret;
	return orthonormalize(ret, m);
}
inline dmat4x3 rotation(const dmat4x3 &m) {
	dmat4x3 ret;
	return rotation(ret, m);
}

// -- Builders

// note: the overloads taking plain numbers accept doubles only, so that translate(1, 2, 3) and
// rotateX(90) with integer or float arguments build a mat4, and translate(1.0, 2.0, 3.0) and
// rotateX(90.0) a dmat4x3.

namespace math_detail {
template <class T> using DoubleOnly = std::enable_if_t<std::is_same<T, double>::value>;
} // namespace math_detail

dmat4x3 translate(const dvec3 &v);
dmat4x3 rotate(const dvec3 &axis, double angle);
dmat4x3 scale(const dvec3 &v);

template <class T, class = math_detail::DoubleOnly<T>> dmat4x3 translate(T x, T y, T z) { return translate(dvec3(x, y, z)); }
template <class T, class = math_detail::DoubleOnly<T>> dmat4x3 rotate(T x, T y, T z, T angle) {
	return rotate(dvec3(x, y, z), angle);
}
template <class T, class = math_detail::DoubleOnly<T>> dmat4x3 rotateX(T angle) {
	dmat4x3 ret;
	ret.setRotateX(angle);
	return ret;
}
template <class T, class = math_detail::DoubleOnly<T>> dmat4x3 rotateY(T angle) {
	dmat4x3 ret;
	ret.setRotateY(angle);
	return ret;
}
template <class T, class = math_detail::DoubleOnly<T>> dmat4x3 rotateZ(T angle) {
	dmat4x3 ret;
	ret.setRotateZ(angle);
	return ret;
}
template <class T, class = math_detail::DoubleOnly<T>> dmat4x3 scale(T x, T y, T z) { return scale(dvec3(x, y, z)); }
// The reflection in the plane (n, d) (n . p + d = 0): 3x3 = I - 2 n n^T, translation -2 d n, for
// a unit n.
dmat4x3 reflect(const dvec4 &plane);
// The frame at eye looking along -z towards target, y near up: columns x, y, z and translation
// eye. The basis is computed in float; the translation keeps the double eye.
dmat4x3 lookAtTransform(const dvec3 &eye, const dvec3 &target, const vec3 &up);
// The inverse of lookAtTransform: the view transform.
dmat4x3 lookAt(const dvec3 &eye, const dvec3 &target, const vec3 &up);

// -- Decomposition

// As the mat4 forms, with the position in double and the rotation and scale in float.
void decomposeTransform(const dmat4x3 &m, dvec3 &position, quat &rotation, vec3 &scale);
dmat4x3 composeTransform(const dvec3 &position, const quat &rotation, const vec3 &scale);
dmat4x3 lerp(const dmat4x3 &m0, const dmat4x3 &m1, double k);

// -- Builders writing a result given first
// Each equals its by-value form above; ret may be one of the inputs.

inline dmat4x3 &translate(dmat4x3 &ret, const dvec3 &v) { return ret = translate(v); }
inline dmat4x3 &translate(dmat4x3 &ret, double x, double y, double z) { return ret = translate(dvec3(x, y, z)); }
inline dmat4x3 &rotate(dmat4x3 &ret, const dvec3 &axis, double angle) { return ret = rotate(axis, angle); }
inline dmat4x3 &rotate(dmat4x3 &ret, double x, double y, double z, double angle) { return ret = rotate(dvec3(x, y, z), angle); }
inline dmat4x3 &rotateX(dmat4x3 &ret, double angle) {
	ret.setRotateX(angle);
	return ret;
}
inline dmat4x3 &rotateY(dmat4x3 &ret, double angle) {
	ret.setRotateY(angle);
	return ret;
}
inline dmat4x3 &rotateZ(dmat4x3 &ret, double angle) {
	ret.setRotateZ(angle);
	return ret;
}
inline dmat4x3 &scale(dmat4x3 &ret, const dvec3 &v) { return ret = scale(v); }
inline dmat4x3 &scale(dmat4x3 &ret, double x, double y, double z) { return ret = scale(dvec3(x, y, z)); }
inline dmat4x3 &reflect(dmat4x3 &ret, const dvec4 &plane) { return ret = reflect(plane); }
inline dmat4x3 &lookAtTransform(dmat4x3 &ret, const dvec3 &eye, const dvec3 &target, const vec3 &up) {
	return ret = lookAtTransform(eye, target, up);
}
inline dmat4x3 &lookAt(dmat4x3 &ret, const dvec3 &eye, const dvec3 &target, const vec3 &up) { return ret = lookAt(eye, target, up); }
inline dmat4x3 &composeTransform(dmat4x3 &ret, const dvec3 &position, const quat &rotation, const vec3 &scale) {
	return ret = composeTransform(position, rotation, scale);
}
inline dmat4x3 &lerp(dmat4x3 &ret, const dmat4x3 &m0, const dmat4x3 &m1, double k) { return ret = lerp(m0, m1, k); }
