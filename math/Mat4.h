#pragma once

// mat4: the float 4x4 transform, stored as four 16-byte columns; element (row r, column c) is
// m[4 * c + r] and column 3 holds the translation. Vectors are columns multiplied on the right,
// so a * b applies b first. Defaults to the identity. Angles are in degrees. Every function that
// writes a result given first may be handed one of its inputs as that result. Nothing checks its
// input: a singular matrix given to an inverse yields infinities or NaN.

#include "math/Vec.h"

struct mat2;
struct mat3;
struct dmat4x3;
struct quat;

struct alignas(16) mat4 {
	constexpr mat4()
		: m{1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f} {}
	// All sixteen elements v.
	explicit constexpr mat4(float v) : m{v, v, v, v, v, v, v, v, v, v, v, v, v, v, v, v} {}
	// The smaller matrix in the upper left, the rest of the identity around it.
	explicit mat4(const mat2 &src) { set(src); }
	explicit mat4(const mat3 &src) { set(src); }
	// The 3x4 affine part converted to float, row 3 = (0, 0, 0, 1).
	explicit mat4(const dmat4x3 &src) { set(src); }
	// The rotation matrix of q, not normalised first.
	explicit mat4(const quat &q) { set(q); }
	// Sixteen floats: transpose 0 reads them column after column, any other value row after row.
	mat4(const float *src, int transpose) { set(src, transpose); }
	mat4(const mat3 &rotation, const vec3 &translation) { set(rotation, translation); }
	mat4(const quat &rotation, const vec3 &translation) { set(rotation, translation); }
	constexpr mat4(const vec4 &c0, const vec4 &c1, const vec4 &c2, const vec4 &c3)
		: m{c0.x, c0.y, c0.z, c0.w, c1.x, c1.y, c1.z, c1.w, c2.x, c2.y, c2.z, c2.w, c3.x, c3.y, c3.z, c3.w} {}

	void set(const mat2 &src);
	void set(const mat3 &src);
	void set(const mat4 &src) { *this = src; }
	void set(const dmat4x3 &src);
	void set(const quat &q);
	void set(const float *src, int transpose);
	void set(const mat3 &rotation, const vec3 &translation);
	void set(const quat &rotation, const vec3 &translation);
	// Writes sixteen floats: transpose 0 column after column, any other value row after row.
	void get(float *dst, int transpose) const;

	void setRow(int r, const vec4 &v);
	// Columns 0-2 of row r; the element in column 3 is kept.
	void setRow3(int r, const vec3 &v);
	vec4 getRow(int r) const { return vec4(m[r], m[4 + r], m[8 + r], m[12 + r]); }
	vec3 getRow3(int r) const { return vec3(m[r], m[4 + r], m[8 + r]); }
	void setColumn(int c, const vec4 &v);
	// Rows 0-2 of column c; row 3 is kept.
	void setColumn3(int c, const vec3 &v);
	vec4 getColumn(int c) const { return vec4(m[4 * c], m[4 * c + 1], m[4 * c + 2], m[4 * c + 3]); }
	vec3 getColumn3(int c) const { return vec3(m[4 * c], m[4 * c + 1], m[4 * c + 2]); }
	void setDiagonal(const vec4 &v);
	vec4 getDiagonal() const { return vec4(m[0], m[5], m[10], m[15]); }
	void setZero() { *this = mat4(0.0f); }
	void setIdentity() { *this = mat4(); }

	void setTranslate(const vec3 &v);
	vec3 getTranslate() const { return vec3(m[12], m[13], m[14]); }
	// Rotations by angle degrees, counter-clockwise seen from the positive axis. The axis is
	// normalised; a zero axis gives the diagonal (cos, cos, cos, 1).
	void setRotate(const vec3 &axis, float angle);
	void setRotateX(float angle);
	void setRotateY(float angle);
	void setRotateZ(float angle);
	void setScale(const vec3 &v);
	// The rotation and the per-axis scale of the upper 3x3 (see decomposeLinear): scale and
	// shear are ignored by getQuat; a mirrored matrix gives a negative z scale.
	quat getQuat() const;
	vec3 getScale() const;

	mat4 operator-() const;
	mat4 &operator*=(float k);
	mat4 &operator*=(const mat4 &b);
	mat4 &operator+=(const mat4 &b);
	mat4 &operator-=(const mat4 &b);

	float m[16];
};

static_assert(sizeof(mat4) == 64 && alignof(mat4) == 16, "mat4 is four 16-byte columns");

inline constexpr mat4 mat4_identity;
inline constexpr mat4 mat4_one(1.0f);
inline constexpr mat4 mat4_zero(0.0f);

// -- Comparison and scalars

// 1 when every element pair differs by less than epsilon.
int compare(const mat4 &m0, const mat4 &m1, float epsilon);
inline int compare(const mat4 &m0, const mat4 &m1) { return compare(m0, m1, EPSILON); }
inline int operator==(const mat4 &m0, const mat4 &m1) { return compare(m0, m1); }
inline int operator!=(const mat4 &m0, const mat4 &m1) { return !compare(m0, m1); }
inline float trace(const mat4 &m) { return m.m[0] + m.m[5] + m.m[10] + m.m[15]; }
float determinant(const mat4 &m);
// Of the upper-left 3x3.
float determinant3(const mat4 &m);

// -- Matrix products and arithmetic

mat4 &mul(mat4 &ret, const mat4 &a, const mat4 &b);
// a * b with b's row 3 taken as (0, 0, 0, 1).
mat4 &mul4x3(mat4 &ret, const mat4 &a, const mat4 &b);
// The product of the upper-left 3x3 parts, the rest of the identity around it.
mat4 &mul3(mat4 &ret, const mat4 &a, const mat4 &b);
// m * translate(v).
mat4 &mulTranslate(mat4 &ret, const mat4 &m, const vec3 &v);
mat4 &mul(mat4 &ret, const mat4 &m, float k);
mat4 &add(mat4 &ret, const mat4 &a, const mat4 &b);
mat4 &sub(mat4 &ret, const mat4 &a, const mat4 &b);

// -- Matrix and vector products
// Points (mul, operator*) add the translation: m * v takes a vec2 or vec3 as (x, y, [z,] 1);
// v * m is the row vector (x, y, [z,] 1) times m, so row 3 is added. vec4 products use all four
// components. Directions (mul3) use the upper 3x3 only. proj divides m * v by its w. Double
// vectors are computed in double and get x, y and z written (dvec4 also w, except mul3).
// note: the fourth lane of a vec3 point product is w * (m30 + m31 + m32) + m33 and carries no
// meaning; mul3 of a vec3 or vec4 gives w * (m30 + m31 + m32) there.

vec2 &mul(vec2 &ret, const mat4 &m, const vec2 &v);
vec2 &mul(vec2 &ret, const vec2 &v, const mat4 &m);
vec3 &mul(vec3 &ret, const mat4 &m, const vec3 &v);
vec3 &mul(vec3 &ret, const vec3 &v, const mat4 &m);
vec4 &mul(vec4 &ret, const mat4 &m, const vec4 &v);
vec4 &mul(vec4 &ret, const vec4 &v, const mat4 &m);
dvec2 &mul(dvec2 &ret, const mat4 &m, const dvec2 &v);
dvec2 &mul(dvec2 &ret, const dvec2 &v, const mat4 &m);
dvec3 &mul(dvec3 &ret, const mat4 &m, const dvec3 &v);
dvec3 &mul(dvec3 &ret, const dvec3 &v, const mat4 &m);
dvec4 &mul(dvec4 &ret, const mat4 &m, const dvec4 &v);
dvec4 &mul(dvec4 &ret, const dvec4 &v, const mat4 &m);

// The vector-first forms write x and y (and z) only, so a vec4 or dvec4 result keeps its w.
vec2 &mul3(vec2 &ret, const mat4 &m, const vec2 &v);
vec2 &mul3(vec2 &ret, const vec2 &v, const mat4 &m);
vec3 &mul3(vec3 &ret, const mat4 &m, const vec3 &v);
vec3 &mul3(vec3 &ret, const vec3 &v, const mat4 &m);
vec4 &mul3(vec4 &ret, const mat4 &m, const vec4 &v);
vec4 &mul3(vec4 &ret, const vec4 &v, const mat4 &m);
dvec2 &mul3(dvec2 &ret, const mat4 &m, const dvec2 &v);
dvec2 &mul3(dvec2 &ret, const dvec2 &v, const mat4 &m);
dvec3 &mul3(dvec3 &ret, const mat4 &m, const dvec3 &v);
dvec3 &mul3(dvec3 &ret, const dvec3 &v, const mat4 &m);
dvec4 &mul3(dvec4 &ret, const mat4 &m, const dvec4 &v);
dvec4 &mul3(dvec4 &ret, const dvec4 &v, const mat4 &m);

// A vec3 or dvec3 is taken as the point (x, y, z, 1); the result's w is 1 (NaN when the
// transformed w is 0).
vec3 &proj(vec3 &ret, const mat4 &m, const vec3 &v);
vec4 &proj(vec4 &ret, const mat4 &m, const vec4 &v);
dvec3 &proj(dvec3 &ret, const mat4 &m, const dvec3 &v);
dvec4 &proj(dvec4 &ret, const mat4 &m, const dvec4 &v);

// -- Inverse family

mat4 &inverse(mat4 &ret, const mat4 &m);
// The inverse of the affine part: row 3 of m is ignored and the result's is (0, 0, 0, 1).
mat4 &affineInverse(mat4 &ret, const mat4 &m);
// The upper 3x3 turned into a right-handed orthonormal basis that keeps the direction of column
// 0; column 3 kept. No guard: degenerate columns give infinities or NaN.
mat4 &orthonormalize(mat4 &ret, const mat4 &m);
mat4 &transpose(mat4 &ret, const mat4 &m);
// The upper-left 3x3 transposed; column 3 and row 3 kept.
mat4 &transpose3(mat4 &ret, const mat4 &m);
// The upper-left 3x3 of m with the rest of the identity (no orthonormalisation).
mat4 &rotation(mat4 &ret, const mat4 &m);

// -- By-value forms

inline mat4 operator*(const mat4 &a, const mat4 &b) {
	mat4 ret;
	return mul(ret, a, b);
}
inline mat4 mul4x3(const mat4 &a, const mat4 &b) {
	mat4 ret;
	return mul4x3(ret, a, b);
}
inline mat4 mul3(const mat4 &a, const mat4 &b) {
	mat4 ret;
	return mul3(ret, a, b);
}
inline mat4 mulTranslate(const mat4 &m, const vec3 &v) {
	mat4 ret;
	return mulTranslate(ret, m, v);
}
inline mat4 operator*(const mat4 &m, float k) {
	mat4 ret;
	return mul(ret, m, k);
}
inline mat4 operator+(const mat4 &a, const mat4 &b) {
	mat4 ret;
	return add(ret, a, b);
}
inline mat4 operator-(const mat4 &a, const mat4 &b) {
	mat4 ret;
	return sub(ret, a, b);
}

inline vec2 operator*(const mat4 &m, const vec2 &v) {
	vec2 ret;
	return mul(ret, m, v);
}
inline vec2 operator*(const vec2 &v, const mat4 &m) {
	vec2 ret;
	return mul(ret, v, m);
}
inline vec3 operator*(const mat4 &m, const vec3 &v) {
	vec3 ret;
	return mul(ret, m, v);
}
inline vec3 operator*(const vec3 &v, const mat4 &m) {
	vec3 ret;
	return mul(ret, v, m);
}
inline vec4 operator*(const mat4 &m, const vec4 &v) {
	vec4 ret;
	return mul(ret, m, v);
}
inline vec4 operator*(const vec4 &v, const mat4 &m) {
	vec4 ret;
	return mul(ret, v, m);
}
inline dvec2 operator*(const mat4 &m, const dvec2 &v) {
	dvec2 ret;
	return mul(ret, m, v);
}
inline dvec2 operator*(const dvec2 &v, const mat4 &m) {
	dvec2 ret;
	return mul(ret, v, m);
}
inline dvec3 operator*(const mat4 &m, const dvec3 &v) {
	dvec3 ret;
	return mul(ret, m, v);
}
inline dvec3 operator*(const dvec3 &v, const mat4 &m) {
	dvec3 ret;
	return mul(ret, v, m);
}
inline dvec4 operator*(const mat4 &m, const dvec4 &v) {
	dvec4 ret;
	return mul(ret, m, v);
}
inline dvec4 operator*(const dvec4 &v, const mat4 &m) {
	dvec4 ret;
	return mul(ret, v, m);
}
inline vec2 mul3(const mat4 &m, const vec2 &v) {
	vec2 ret;
	return mul3(ret, m, v);
}
inline vec2 mul3(const vec2 &v, const mat4 &m) {
	vec2 ret;
	return mul3(ret, v, m);
}
inline vec3 mul3(const mat4 &m, const vec3 &v) {
	vec3 ret;
	return mul3(ret, m, v);
}
inline vec3 mul3(const vec3 &v, const mat4 &m) {
	vec3 ret;
	return mul3(ret, v, m);
}
inline vec4 mul3(const mat4 &m, const vec4 &v) {
	vec4 ret;
	return mul3(ret, m, v);
}
inline vec4 mul3(const vec4 &v, const mat4 &m) {
	vec4 ret;
	return mul3(ret, v, m);
}
inline dvec2 mul3(const mat4 &m, const dvec2 &v) {
	dvec2 ret;
	return mul3(ret, m, v);
}
inline dvec2 mul3(const dvec2 &v, const mat4 &m) {
	dvec2 ret;
	return mul3(ret, v, m);
}
inline dvec3 mul3(const mat4 &m, const dvec3 &v) {
	dvec3 ret;
	return mul3(ret, m, v);
}
inline dvec3 mul3(const dvec3 &v, const mat4 &m) {
	dvec3 ret;
	return mul3(ret, v, m);
}
inline dvec4 mul3(const mat4 &m, const dvec4 &v) {
	dvec4 ret;
	return mul3(ret, m, v);
}
inline dvec4 mul3(const dvec4 &v, const mat4 &m) {
	dvec4 ret;
	return mul3(ret, v, m);
}
inline vec3 proj(const mat4 &m, const vec3 &v) {
	vec3 ret;
	return proj(ret, m, v);
}
inline vec4 proj(const mat4 &m, const vec4 &v) {
	vec4 ret;
	return proj(ret, m, v);
}
inline dvec3 proj(const mat4 &m, const dvec3 &v) {
	dvec3 ret;
	return proj(ret, m, v);
}
inline dvec4 proj(const mat4 &m, const dvec4 &v) {
	dvec4 ret;
	return proj(ret, m, v);
}

inline mat4 inverse(const mat4 &m) {
	mat4 ret;
	return inverse(ret, m);
}
inline mat4 affineInverse(const mat4 &m) {
	mat4 ret;
	return affineInverse(ret, m);
}
inline mat4 orthonormalize(const mat4 &m) {
	mat4 ret;
	return orthonormalize(ret, m);
}
inline mat4 transpose(const mat4 &m) {
	mat4 ret;
	return transpose(ret, m);
}
inline mat4 transpose3(const mat4 &m) {
	mat4 ret;
	return transpose3(ret, m);
}
inline mat4 rotation(const mat4 &m) {
	mat4 ret;
	return rotation(ret, m);
}

// -- Builders

mat4 translate(const vec3 &v);
mat4 translate(float x, float y, float z);
mat4 rotate(const vec3 &axis, float angle);
mat4 rotate(float x, float y, float z, float angle);
mat4 rotate(const quat &q);
// rotateX(90) maps Y onto Z, rotateY(90) Z onto X, rotateZ(90) X onto Y.
mat4 rotateX(float angle);
mat4 rotateY(float angle);
mat4 rotateZ(float angle);
mat4 scale(const vec3 &v);
mat4 scale(float x, float y, float z);

// -- Decomposition

// m = translate(position) * rotate(rotation) * scale(scale) for an affine m without shear. The
// rotation is a proper one; a mirrored m gives a negative scale, normally on z. A zero-scale axis
// gives scale 0 on it and a rotation rebuilt from the other axes (see decomposeLinear).
void decomposeTransform(const mat4 &m, vec3 &position, quat &rotation, vec3 &scale);
// The matrix decomposeTransform takes apart; the quaternion is not normalised first.
mat4 composeTransform(const vec3 &position, const quat &rotation, const vec3 &scale);
// As above with one uniform scale, the mean of the three axis scales, in position_scale.w.
void decomposeTransform(const mat4 &m, vec4 &position_scale, quat &rotation);
mat4 composeTransform(const vec4 &position_scale, const quat &rotation);
// Position and scale interpolated linearly, rotation by slerp, then composed.
mat4 lerp(const mat4 &m0, const mat4 &m1, float k);

// The rotation, the dual quaternion 0.5 * (t, 0) * rotation of the translation t, and the
// per-axis scales of m; composeDual builds m back from them (a rotation of any length is
// normalised there).
void decomposeDual(const mat4 &m, quat &rotation, quat &dual, vec3 &scale);
mat4 composeDual(const quat &rotation, const quat &dual, const vec3 &scale);
