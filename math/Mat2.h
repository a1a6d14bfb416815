#pragma once

// mat2: a float 2x2 matrix, column-major (m[0], m[1] is column 0: m00, m10). Vectors are columns
// multiplied on the right. Defaults to the identity. Every function that writes a result given
// first may be handed one of its inputs as that result.

#include "math/Vec.h"

struct mat3;
struct mat4;
struct dmat4x3;

struct alignas(16) mat2 {
	constexpr mat2() : m{1.0f, 0.0f, 0.0f, 1.0f} {}
	// Every element v.
	explicit constexpr mat2(float v) : m{v, v, v, v} {}
	// The upper-left 2x2 of a larger matrix.
	explicit mat2(const mat3 &src);
	explicit mat2(const mat4 &src);
	explicit mat2(const dmat4x3 &src);
	// Four floats in storage order.
	explicit mat2(const float *src) : m{src[0], src[1], src[2], src[3]} {}
	constexpr mat2(const vec2 &c0, const vec2 &c1) : m{c0.x, c0.y, c1.x, c1.y} {}

	void set(const mat2 &src) { *this = src; }
	void set(const mat3 &src) { *this = mat2(src); }
	void set(const mat4 &src) { *this = mat2(src); }
	void set(const dmat4x3 &src) { *this = mat2(src); }
	void set(const float *src) { *this = mat2(src); }
	// Writes the four floats in storage order.
	void get(float *dst) const {
		for (int i = 0; i < 4; i++) dst[i] = m[i];
	}

	void setRow(int r, const vec2 &v) {
		m[r] = v.x;
		m[2 + r] = v.y;
	}
	vec2 getRow(int r) const { return vec2(m[r], m[2 + r]); }
	void setColumn(int c, const vec2 &v) {
		m[2 * c] = v.x;
		m[2 * c + 1] = v.y;
	}
	vec2 getColumn(int c) const { return vec2(m[2 * c], m[2 * c + 1]); }

	void setZero() { *this = mat2(0.0f); }
	void setIdentity() { *this = mat2(); }
	// Counter-clockwise rotation by angle degrees.
	void setRotate(float angle);
	void setScale(const vec2 &v) { *this = mat2(vec2(v.x, 0.0f), vec2(0.0f, v.y)); }

	mat2 operator-() const { return mat2(vec2(-m[0], -m[1]), vec2(-m[2], -m[3])); }
	mat2 &operator*=(float k);
	mat2 &operator*=(const mat2 &b);
	mat2 &operator+=(const mat2 &b);
	mat2 &operator-=(const mat2 &b);

	float m[4];
};

static_assert(sizeof(mat2) == 16 && alignof(mat2) == 16, "mat2 is one 16-byte value");

inline constexpr mat2 mat2_identity;
inline constexpr mat2 mat2_one(1.0f);
inline constexpr mat2 mat2_zero(0.0f);

// 1 unless some element pair differs by epsilon or more.
int compare(const mat2 &m0, const mat2 &m1, float epsilon);
inline int compare(const mat2 &m0, const mat2 &m1) { return compare(m0, m1, EPSILON); }
inline int operator==(const mat2 &m0, const mat2 &m1) { return compare(m0, m1); }
inline int operator!=(const mat2 &m0, const mat2 &m1) { return !compare(m0, m1); }

inline float trace(const mat2 &m) { return m.m[0] + m.m[3]; }
inline float determinant(const mat2 &m) { return m.m[0] * m.m[3] - m.m[2] * m.m[1]; }

mat2 &mul(mat2 &ret, const mat2 &m, float k);
vec2 &mul(vec2 &ret, const mat2 &m, const vec2 &v);
vec2 &mul(vec2 &ret, const vec2 &v, const mat2 &m);
dvec2 &mul(dvec2 &ret, const mat2 &m, const dvec2 &v);
dvec2 &mul(dvec2 &ret, const dvec2 &v, const mat2 &m);
mat2 &mul(mat2 &ret, const mat2 &m0, const mat2 &m1);
mat2 &add(mat2 &ret, const mat2 &m0, const mat2 &m1);
mat2 &sub(mat2 &ret, const mat2 &m0, const mat2 &m1);
mat2 &transpose(mat2 &ret, const mat2 &m);
// The adjugate times 1 / det; a singular matrix gives infinities or NaN.
mat2 &inverse(mat2 &ret, const mat2 &m);
mat2 &inverse(mat2 &ret, const mat2 &m, float det);

inline mat2 operator*(const mat2 &m, float k) {
	mat2 ret;
	return mul(ret, m, k);
}
inline vec2 operator*(const mat2 &m, const vec2 &v) {
	vec2 ret;
	return mul(ret, m, v);
}
inline vec2 operator*(const vec2 &v, const mat2 &m) {
	vec2 ret;
	return mul(ret, v, m);
}
inline dvec2 operator*(const mat2 &m, const dvec2 &v) {
	dvec2 ret;
	return mul(ret, m, v);
}
inline dvec2 operator*(const dvec2 &v, const mat2 &m) {
	dvec2 ret;
	return mul(ret, v, m);
}
inline mat2 operator*(const mat2 &m0, const mat2 &m1) {
	mat2 ret;
	return mul(ret, m0, m1);
}
inline mat2 operator+(const mat2 &m0, const mat2 &m1) {
	mat2 ret;
	return add(ret, m0, m1);
}
inline mat2 operator-(const mat2 &m0, const mat2 &m1) {
	mat2 ret;
	return sub(ret, m0, m1);
}
inline mat2 transpose(const mat2 &m) {
	mat2 ret;
	return transpose(ret, m);
}
inline mat2 inverse(const mat2 &m) {
	mat2 ret;
	return inverse(ret, m);
}
inline mat2 inverse(const mat2 &m, float det) {
	mat2 ret;
	return inverse(ret, m, det);
}
