/*
 * Out-of-line members and free functions of mat2: construction from larger matrices, rotation,
 * element-wise arithmetic, products with vectors and matrices, transpose and inverse, all on the
 * column-major m array.
 */
#include "math/Mat2.h"

#include "math/DMat4x3.h"
#include "math/Mat3.h"
#include "math/Mat4.h"

mat2::mat2(const mat3 &src) : m{src.m[0], src.m[1], src.m[4], src.m[5]} {}
mat2::mat2(const mat4 &src) : m{src.m[0], src.m[1], src.m[4], src.m[5]} {}
mat2::mat2(const dmat4x3 &src) : m{float(src.m[0]), float(src.m[1]), float(src.m[3]), float(src.m[4])} {}

// Column 0 becomes (c, s) and column 1 becomes (-s, c), so 90 degrees maps (1, 0) to about (0, 1).
void mat2::setRotate(float angle) {
	float s, c;
	sincos(angle * DEG2RAD, s, c);
	m[0] = c;
	m[1] = s;
	m[2] = -s;
	m[3] = c;
}

// These pass *this as both result and input, which works because each mul, add and sub reads the
// matching inputs before it writes ret.
mat2 &mat2::operator*=(float k) { return mul(*this, *this, k); }
mat2 &mat2::operator*=(const mat2 &b) { return mul(*this, *this, b); }
mat2 &mat2::operator+=(const mat2 &b) { return add(*this, *this, b); }
mat2 &mat2::operator-=(const mat2 &b) { return sub(*this, *this, b); }

int compare(const mat2 &m0, const mat2 &m1, float epsilon) {
	for (int i = 0; i < 4; i++) {
		// Written negated so that a NaN in either matrix makes them compare unequal.
		if (!(std::fabs(m0.m[i] - m1.m[i]) < epsilon)) return 0;
	}
	return 1;
}

mat2 &mul(mat2 &ret, const mat2 &m, float k) {
	for (int i = 0; i < 4; i++) ret.m[i] = m.m[i] * k;
	return ret;
}

vec2 &mul(vec2 &ret, const mat2 &m, const vec2 &v) {
	ret = vec2(m.m[0] * v.x + m.m[2] * v.y, m.m[1] * v.x + m.m[3] * v.y);
	return ret;
}

// Row vector times matrix, the same as transpose(m) * v.
vec2 &mul(vec2 &ret, const vec2 &v, const mat2 &m) {
	ret = vec2(m.m[0] * v.x + m.m[1] * v.y, m.m[2] * v.x + m.m[3] * v.y);
	return ret;
}

dvec2 &mul(dvec2 &ret, const mat2 &m, const dvec2 &v) {
	ret = dvec2(double(m.m[0]) * v.x + double(m.m[2]) * v.y, double(m.m[1]) * v.x + double(m.m[3]) * v.y);
	return ret;
}

dvec2 &mul(dvec2 &ret, const dvec2 &v, const mat2 &m) {
	ret = dvec2(double(m.m[0]) * v.x + double(m.m[1]) * v.y, double(m.m[2]) * v.x + double(m.m[3]) * v.y);
	return ret;
}

mat2 &mul(mat2 &ret, const mat2 &m0, const mat2 &m1) {
	const float *a = m0.m;
	const float *b = m1.m;
	// Results go into r first so that ret may be m0 or m1.
	float r[4];
	for (int c = 0; c < 2; c++) {
		r[2 * c] = a[0] * b[2 * c] + a[2] * b[2 * c + 1];
		r[2 * c + 1] = a[1] * b[2 * c] + a[3] * b[2 * c + 1];
	}
	ret = mat2(r);
	return ret;
}

mat2 &add(mat2 &ret, const mat2 &m0, const mat2 &m1) {
	for (int i = 0; i < 4; i++) ret.m[i] = m0.m[i] + m1.m[i];
	return ret;
}

mat2 &sub(mat2 &ret, const mat2 &m0, const mat2 &m1) {
	for (int i = 0; i < 4; i++) ret.m[i] = m0.m[i] - m1.m[i];
	return ret;
}

mat2 &transpose(mat2 &ret, const mat2 &m) {
	ret = mat2(vec2(m.m[0], m.m[2]), vec2(m.m[1], m.m[3]));
	return ret;
}

mat2 &inverse(mat2 &ret, const mat2 &m) { return inverse(ret, m, determinant(m)); }

mat2 &inverse(mat2 &ret, const mat2 &m, float det) {
	float idet = 1.0f / det;
	// Example: diag(2, 4) has det 8 and idet 0.125, giving diag(0.5, 0.25).
	ret = mat2(vec2(m.m[3] * idet, -m.m[1] * idet), vec2(-m.m[2] * idet, m.m[0] * idet));
	return ret;
}
