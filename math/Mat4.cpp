/*
 * Implements mat4, a float 4x4 matrix stored by columns with element (r, c) at m[4 * c + r], the
 * element the local helper at reads. It covers conversions, row and column access, rotation, scale
 * and translation builders, float and double products, projective division, inverses, and the
 * split of a transform into position, rotation and scale. The determinant and the full inverse
 * share the twelve 2x2 minors that Minors computes once. Rotation and scale extraction all go
 * through mat3's decomposeLinear, so getQuat, getScale, decomposeTransform, lerp and the
 * dual-quaternion pair see the same frame. Products build into a local before writing ret, so ret
 * may be an input.
 */
#include "math/Mat4.h"

#include "math/DMat4x3.h"
#include "math/Mat2.h"
#include "math/Mat3.h"
#include "math/Quat.h"

namespace {

// Element (r, c) of m.
inline float at(const mat4 &m, int r, int c) { return m.m[4 * c + r]; }

} // namespace

// -- Construction and access

void mat4::set(const mat2 &src) {
	*this = mat4(vec4(src.m[0], src.m[1], 0.0f, 0.0f), vec4(src.m[2], src.m[3], 0.0f, 0.0f), vec4(0.0f, 0.0f, 1.0f, 0.0f),
		vec4(0.0f, 0.0f, 0.0f, 1.0f));
}

void mat4::set(const mat3 &src) { set(src, vec3_zero); }

// dmat4x3 holds twelve doubles, three per column, and has no bottom row. Row 3 is written as (0,
// 0, 0, 1) and each element narrowed to float.
void mat4::set(const dmat4x3 &src) {
	for (int c = 0; c < 4; c++) {
		vec3 column(float(src.m[3 * c]), float(src.m[3 * c + 1]), float(src.m[3 * c + 2]));
		setColumn(c, vec4(column, c == 3 ? 1.0f : 0.0f));
	}
}

void mat4::set(const quat &q) { set(q, vec3_zero); }

// With transpose nonzero, src is read row after row: m[4], element (0, 1), takes src[1]. mul and
// inverse pass 0 to copy their local results as they are.
void mat4::set(const float *src, int transpose) {
	for (int c = 0; c < 4; c++) {
		for (int r = 0; r < 4; r++) m[4 * c + r] = transpose ? src[4 * r + c] : src[4 * c + r];
	}
}

// The rotation fills the upper 3x3 and row 3 becomes (0, 0, 0, 1). mat3's fourth lanes are not
// copied.
void mat4::set(const mat3 &rotation, const vec3 &translation) {
	*this = mat4(vec4(rotation.getColumn(0), 0.0f), vec4(rotation.getColumn(1), 0.0f), vec4(rotation.getColumn(2), 0.0f),
		vec4(translation, 1.0f));
}

void mat4::set(const quat &rotation, const vec3 &translation) { set(rotation.getMat3(), translation); }

// With transpose nonzero, dst receives the rows in order, which transpose() relies on.
void mat4::get(float *dst, int transpose) const {
	for (int c = 0; c < 4; c++) {
		for (int r = 0; r < 4; r++) {
			if (transpose) dst[4 * r + c] = m[4 * c + r];
			else dst[4 * c + r] = m[4 * c + r];
		}
	}
}

void mat4::setRow(int r, const vec4 &v) {
	m[r] = v.x;
	m[4 + r] = v.y;
	m[8 + r] = v.z;
	m[12 + r] = v.w;
}

// Writes only columns 0-2 of row r; that row's translation entry is kept.
void mat4::setRow3(int r, const vec3 &v) {
	m[r] = v.x;
	m[4 + r] = v.y;
	m[8 + r] = v.z;
}

void mat4::setColumn(int c, const vec4 &v) {
	m[4 * c] = v.x;
	m[4 * c + 1] = v.y;
	m[4 * c + 2] = v.z;
	m[4 * c + 3] = v.w;
}

// Leaves row 3 of column c unchanged.
void mat4::setColumn3(int c, const vec3 &v) {
	m[4 * c] = v.x;
	m[4 * c + 1] = v.y;
	m[4 * c + 2] = v.z;
}

void mat4::setDiagonal(const vec4 &v) {
	*this = mat4(vec4(v.x, 0.0f, 0.0f, 0.0f), vec4(0.0f, v.y, 0.0f, 0.0f), vec4(0.0f, 0.0f, v.z, 0.0f), vec4(0.0f, 0.0f, 0.0f, v.w));
}

// Starting from the identity resets the upper 3x3, so the result is a pure translation.
void mat4::setTranslate(const vec3 &v) {
	setIdentity();
	setColumn3(3, v);
}

// The same axis-angle matrix as mat3::setRotate in the upper 3x3, with no translation and row 3 =
// (0, 0, 0, 1).
void mat4::setRotate(const vec3 &axis, float angle) {
	float s, c;
	sincos(angle * DEG2RAD, s, c);
	float t = 1.0f - c;
	vec3 n = normalize(axis);
	float x = n.x, y = n.y, z = n.z;
	*this = mat4(vec4(t * x * x + c, t * x * y + z * s, t * x * z - y * s, 0.0f),
		vec4(t * x * y - z * s, t * y * y + c, t * y * z + x * s, 0.0f), vec4(t * x * z + y * s, t * y * z - x * s, t * z * z + c, 0.0f),
		vec4(0.0f, 0.0f, 0.0f, 1.0f));
}

void mat4::setRotateX(float angle) {
	float s, c;
	sincos(angle * DEG2RAD, s, c);
	*this = mat4(vec4(1.0f, 0.0f, 0.0f, 0.0f), vec4(0.0f, c, s, 0.0f), vec4(0.0f, -s, c, 0.0f), vec4(0.0f, 0.0f, 0.0f, 1.0f));
}

void mat4::setRotateY(float angle) {
	float s, c;
	sincos(angle * DEG2RAD, s, c);
	*this = mat4(vec4(c, 0.0f, -s, 0.0f), vec4(0.0f, 1.0f, 0.0f, 0.0f), vec4(s, 0.0f, c, 0.0f), vec4(0.0f, 0.0f, 0.0f, 1.0f));
}

void mat4::setRotateZ(float angle) {
	float s, c;
	sincos(angle * DEG2RAD, s, c);
	*this = mat4(vec4(c, s, 0.0f, 0.0f), vec4(-s, c, 0.0f, 0.0f), vec4(0.0f, 0.0f, 1.0f, 0.0f), vec4(0.0f, 0.0f, 0.0f, 1.0f));
}

// w = 1 keeps the homogeneous coordinate, so points stay points; any translation is cleared.
void mat4::setScale(const vec3 &v) { setDiagonal(vec4(v, 1.0f)); }

// decomposeLinear strips scale and mirroring first, because the trace method on a scaled 3x3 would
// not give a unit quaternion. Column 3 plays no part.
quat mat4::getQuat() const {
	mat3 r;
	vec3 s;
	decomposeLinear(mat3(*this), r, s);
	return r.getQuat();
}

// Same decomposition as getQuat; each component is a column's projection on its frame axis.
vec3 mat4::getScale() const {
	mat3 r;
	vec3 s;
	decomposeLinear(mat3(*this), r, s);
	return s;
}

mat4 mat4::operator-() const { return *this * -1.0f; }
mat4 &mat4::operator*=(float k) { return mul(*this, *this, k); }
mat4 &mat4::operator*=(const mat4 &b) { return mul(*this, *this, b); }
mat4 &mat4::operator+=(const mat4 &b) { return add(*this, *this, b); }
mat4 &mat4::operator-=(const mat4 &b) { return sub(*this, *this, b); }

// -- Comparison and scalars

int compare(const mat4 &m0, const mat4 &m1, float epsilon) {
	// Unlike mat3, all sixteen elements count, row 3 and the translation included.
	for (int i = 0; i < 16; i++) {
		if (!(std::fabs(m0.m[i] - m1.m[i]) < epsilon)) return 0;
	}
	return 1;
}

namespace {

// The 2x2 minors of rows 0-1 (s) and rows 2-3 (c) that the cofactor expansion of a 4x4 shares.
struct Minors {
	// s[k] is the 2x2 determinant of rows 0-1 over column pair k, in the order (0, 1), (0, 2), (0,
	// 3), (1, 2), (1, 3), (2, 3). c[k] uses rows 2-3 over the same pairs.
	float s[6];
	float c[6];

	explicit Minors(const mat4 &m) {
		auto a = [&](int r, int col) { return at(m, r, col); };
		s[0] = a(0, 0) * a(1, 1) - a(1, 0) * a(0, 1);
		s[1] = a(0, 0) * a(1, 2) - a(1, 0) * a(0, 2);
		s[2] = a(0, 0) * a(1, 3) - a(1, 0) * a(0, 3);
		s[3] = a(0, 1) * a(1, 2) - a(1, 1) * a(0, 2);
		s[4] = a(0, 1) * a(1, 3) - a(1, 1) * a(0, 3);
		s[5] = a(0, 2) * a(1, 3) - a(1, 2) * a(0, 3);
		c[0] = a(2, 0) * a(3, 1) - a(3, 0) * a(2, 1);
		c[1] = a(2, 0) * a(3, 2) - a(3, 0) * a(2, 2);
		c[2] = a(2, 0) * a(3, 3) - a(3, 0) * a(2, 3);
		c[3] = a(2, 1) * a(3, 2) - a(3, 1) * a(2, 2);
		c[4] = a(2, 1) * a(3, 3) - a(3, 1) * a(2, 3);
		c[5] = a(2, 2) * a(3, 3) - a(3, 2) * a(2, 3);
	}

	// Laplace expansion along rows 0-1: each s[k] pairs with c[5 - k], which covers the
	// complementary columns, with the sign of that column split. Identity: s[0] = c[5] = 1 and all
	// others 0, so the result is 1.
	float determinant() const { return s[0] * c[5] - s[1] * c[4] + s[2] * c[3] + s[3] * c[2] - s[4] * c[1] + s[5] * c[0]; }
};

} // namespace

float determinant(const mat4 &m) { return Minors(m).determinant(); }

// Only the upper 3x3 counts; translation and row 3 are ignored.
float determinant3(const mat4 &m) { return determinant(mat3(m)); }

// -- Matrix products and arithmetic

mat4 &mul(mat4 &ret, const mat4 &a, const mat4 &b) {
	// Element (l, c) is the sum over k of a(l, k) * b(k, c). r is a local so ret may be a or b.
	float r[16];
	for (int c = 0; c < 4; c++) {
		for (int l = 0; l < 4; l++) {
			r[4 * c + l] = a.m[l] * at(b, 0, c) + a.m[4 + l] * at(b, 1, c) + a.m[8 + l] * at(b, 2, c) + a.m[12 + l] * at(b, 3, c);
		}
	}
	ret.set(r, 0);
	return ret;
}

// Like mul, but with b's row 3 taken as (0, 0, 0, 1): columns 0-2 drop b's row 3 terms and column
// 3 adds a's column 3. a's row 3 still enters every column.
mat4 &mul4x3(mat4 &ret, const mat4 &a, const mat4 &b) {
	float r[16];
	for (int c = 0; c < 4; c++) {
		for (int l = 0; l < 4; l++) {
			r[4 * c + l] = a.m[l] * at(b, 0, c) + a.m[4 + l] * at(b, 1, c) + a.m[8 + l] * at(b, 2, c);
			if (c == 3) r[4 * c + l] += a.m[12 + l];
		}
	}
	ret.set(r, 0);
	return ret;
}

// Multiplies only the upper 3x3 parts; the result has no translation and row 3 = (0, 0, 0, 1).
mat4 &mul3(mat4 &ret, const mat4 &a, const mat4 &b) {
	mat3 r = mat3(a) * mat3(b);
	ret.set(r);
	return ret;
}

// Equals m * translate(v): only column 3 changes, becoming m applied to the point (v, 1). Example:
// identity m with v = (1, 2, 3) gives column 3 = (1, 2, 3, 1).
mat4 &mulTranslate(mat4 &ret, const mat4 &m, const vec3 &v) {
	vec4 t = m.getColumn(0) * v.x + m.getColumn(1) * v.y + m.getColumn(2) * v.z + m.getColumn(3);
	ret = m;
	ret.setColumn(3, t);
	return ret;
}

mat4 &mul(mat4 &ret, const mat4 &m, float k) {
	for (int i = 0; i < 16; i++) ret.m[i] = m.m[i] * k;
	return ret;
}

mat4 &add(mat4 &ret, const mat4 &a, const mat4 &b) {
	for (int i = 0; i < 16; i++) ret.m[i] = a.m[i] + b.m[i];
	return ret;
}

mat4 &sub(mat4 &ret, const mat4 &a, const mat4 &b) {
	for (int i = 0; i < 16; i++) ret.m[i] = a.m[i] - b.m[i];
	return ret;
}

// -- Matrix and vector products

vec2 &mul(vec2 &ret, const mat4 &m, const vec2 &v) {
	// v as the point (x, y, 0, 1): column 2 drops out and column 3 supplies the translation, with
	// no divide by row 3.
	ret = vec2(at(m, 0, 0) * v.x + at(m, 0, 1) * v.y + at(m, 0, 3), at(m, 1, 0) * v.x + at(m, 1, 1) * v.y + at(m, 1, 3));
	return ret;
}

// Row vector (x, y, 0, 1) times m, so row 3 acts as the translation.
vec2 &mul(vec2 &ret, const vec2 &v, const mat4 &m) {
	ret = vec2(at(m, 0, 0) * v.x + at(m, 1, 0) * v.y + at(m, 3, 0), at(m, 0, 1) * v.x + at(m, 1, 1) * v.y + at(m, 3, 1));
	return ret;
}

vec3 &mul(vec3 &ret, const mat4 &m, const vec3 &v) {
	// four lanes per column, the vector's own fourth lane multiplying row 3 of columns 0-2;
	// the additions are grouped as (col1 y + col0 x) + (col2 z + col3)
	const float *a = m.m;
	float x = v.x, y = v.y, z = v.z, w = v.w;
	vec3 r((a[4] * y + a[0] * x) + (a[8] * z + a[12]), (a[5] * y + a[1] * x) + (a[9] * z + a[13]),
		(a[6] * y + a[2] * x) + (a[10] * z + a[14]));
	r.w = (a[7] * w + a[3] * w) + (a[11] * w + a[15]);
	ret = r;
	return ret;
}

// Row vector (x, y, z, 1) times m over columns 0-2.
vec3 &mul(vec3 &ret, const vec3 &v, const mat4 &m) {
	float r[3];
	for (int j = 0; j < 3; j++) r[j] = v.x * at(m, 0, j) + v.y * at(m, 1, j) + v.z * at(m, 2, j) + at(m, 3, j);
	ret = vec3(r[0], r[1], r[2]);
	return ret;
}

// Full homogeneous product: v.w scales column 3, so w = 0 moves a direction and w = 1 a point.
vec4 &mul(vec4 &ret, const mat4 &m, const vec4 &v) {
	vec4 r = m.getColumn(0) * v.x + m.getColumn(1) * v.y + m.getColumn(2) * v.z + m.getColumn(3) * v.w;
	ret = r;
	return ret;
}

vec4 &mul(vec4 &ret, const vec4 &v, const mat4 &m) {
	ret = vec4(dot(v, m.getColumn(0)), dot(v, m.getColumn(1)), dot(v, m.getColumn(2)), dot(v, m.getColumn(3)));
	return ret;
}

namespace {

// m * (x, y, z, w) in double: rows 0-2 into r.
void mulDouble(const mat4 &m, double x, double y, double z, double w, double *r) {
	for (int i = 0; i < 3; i++) {
		// Widening each float before it multiplies lets large double coordinates keep their
		// precision through the sums.
		r[i] = double(at(m, i, 0)) * x + double(at(m, i, 1)) * y + double(at(m, i, 2)) * z + double(at(m, i, 3)) * w;
	}
}

// (x, y, z, w) * m in double: columns 0-2 into r.
void mulDoubleRow(const mat4 &m, double x, double y, double z, double w, double *r) {
	for (int j = 0; j < 3; j++) {
		r[j] = x * double(at(m, 0, j)) + y * double(at(m, 1, j)) + z * double(at(m, 2, j)) + w * double(at(m, 3, j));
	}
}

} // namespace

// v as the double point (x, y, 0, 1).
dvec2 &mul(dvec2 &ret, const mat4 &m, const dvec2 &v) {
	double r[3];
	mulDouble(m, v.x, v.y, 0.0, 1.0, r);
	ret = dvec2(r[0], r[1]);
	return ret;
}

dvec2 &mul(dvec2 &ret, const dvec2 &v, const mat4 &m) {
	double r[3];
	mulDoubleRow(m, v.x, v.y, 0.0, 1.0, r);
	ret = dvec2(r[0], r[1]);
	return ret;
}

dvec3 &mul(dvec3 &ret, const mat4 &m, const dvec3 &v) {
	double r[3];
	mulDouble(m, v.x, v.y, v.z, 1.0, r);
	ret.x = r[0];
	ret.y = r[1];
	ret.z = r[2];
	return ret;
}

dvec3 &mul(dvec3 &ret, const dvec3 &v, const mat4 &m) {
	double r[3];
	mulDoubleRow(m, v.x, v.y, v.z, 1.0, r);
	ret.x = r[0];
	ret.y = r[1];
	ret.z = r[2];
	return ret;
}

dvec4 &mul(dvec4 &ret, const mat4 &m, const dvec4 &v) {
	double r[3];
	mulDouble(m, v.x, v.y, v.z, v.w, r);
	// mulDouble gives only rows 0-2, so row 3 is summed here for w; there is no divide.
	double w = double(at(m, 3, 0)) * v.x + double(at(m, 3, 1)) * v.y + double(at(m, 3, 2)) * v.z + double(at(m, 3, 3)) * v.w;
	ret = dvec4(r[0], r[1], r[2], w);
	return ret;
}

dvec4 &mul(dvec4 &ret, const dvec4 &v, const mat4 &m) {
	double r[3];
	mulDoubleRow(m, v.x, v.y, v.z, v.w, r);
	double w = v.x * double(at(m, 0, 3)) + v.y * double(at(m, 1, 3)) + v.z * double(at(m, 2, 3)) + v.w * double(at(m, 3, 3));
	ret = dvec4(r[0], r[1], r[2], w);
	return ret;
}

// The mul3 family ignores translation: only the upper 2x2 or 3x3 multiplies, as for directions.
vec2 &mul3(vec2 &ret, const mat4 &m, const vec2 &v) {
	ret = vec2(at(m, 0, 0) * v.x + at(m, 0, 1) * v.y, at(m, 1, 0) * v.x + at(m, 1, 1) * v.y);
	return ret;
}

vec2 &mul3(vec2 &ret, const vec2 &v, const mat4 &m) {
	ret = vec2(v.x * at(m, 0, 0) + v.y * at(m, 1, 0), v.x * at(m, 0, 1) + v.y * at(m, 1, 1));
	return ret;
}

vec3 &mul3(vec3 &ret, const mat4 &m, const vec3 &v) {
	const float *a = m.m;
	float x = v.x, y = v.y, z = v.z, w = v.w;
	vec3 r(a[0] * x + a[4] * y + a[8] * z, a[1] * x + a[5] * y + a[9] * z, a[2] * x + a[6] * y + a[10] * z);
	r.w = a[3] * w + a[7] * w + a[11] * w;
	ret = r;
	return ret;
}

vec3 &mul3(vec3 &ret, const vec3 &v, const mat4 &m) {
	float r[3];
	for (int j = 0; j < 3; j++) r[j] = v.x * at(m, 0, j) + v.y * at(m, 1, j) + v.z * at(m, 2, j);
	ret.x = r[0];
	ret.y = r[1];
	ret.z = r[2];
	return ret;
}

vec4 &mul3(vec4 &ret, const mat4 &m, const vec4 &v) {
	const float *a = m.m;
	float x = v.x, y = v.y, z = v.z, w = v.w;
	ret = vec4(a[0] * x + a[4] * y + a[8] * z, a[1] * x + a[5] * y + a[9] * z, a[2] * x + a[6] * y + a[10] * z,
		a[3] * w + a[7] * w + a[11] * w);
	return ret;
}

// ret.w keeps its old value; only x, y and z are written.
vec4 &mul3(vec4 &ret, const vec4 &v, const mat4 &m) {
	float r[3];
	for (int j = 0; j < 3; j++) r[j] = v.x * at(m, 0, j) + v.y * at(m, 1, j) + v.z * at(m, 2, j);
	ret.x = r[0];
	ret.y = r[1];
	ret.z = r[2];
	return ret;
}

// w = 0 makes column 3, or row 3 in the row form, drop out of the helper's sums.
dvec2 &mul3(dvec2 &ret, const mat4 &m, const dvec2 &v) {
	double r[3];
	mulDouble(m, v.x, v.y, 0.0, 0.0, r);
	ret = dvec2(r[0], r[1]);
	return ret;
}

dvec2 &mul3(dvec2 &ret, const dvec2 &v, const mat4 &m) {
	double r[3];
	mulDoubleRow(m, v.x, v.y, 0.0, 0.0, r);
	ret = dvec2(r[0], r[1]);
	return ret;
}

dvec3 &mul3(dvec3 &ret, const mat4 &m, const dvec3 &v) {
	double r[3];
	mulDouble(m, v.x, v.y, v.z, 0.0, r);
	ret.x = r[0];
	ret.y = r[1];
	ret.z = r[2];
	return ret;
}

dvec3 &mul3(dvec3 &ret, const dvec3 &v, const mat4 &m) {
	double r[3];
	mulDoubleRow(m, v.x, v.y, v.z, 0.0, r);
	ret.x = r[0];
	ret.y = r[1];
	ret.z = r[2];
	return ret;
}

// ret.w keeps its old value; x, y and z come from the upper 3x3.
dvec4 &mul3(dvec4 &ret, const mat4 &m, const dvec4 &v) {
	double r[3];
	mulDouble(m, v.x, v.y, v.z, 0.0, r);
	ret.x = r[0];
	ret.y = r[1];
	ret.z = r[2];
	return ret;
}

dvec4 &mul3(dvec4 &ret, const dvec4 &v, const mat4 &m) {
	double r[3];
	mulDoubleRow(m, v.x, v.y, v.z, 0.0, r);
	ret.x = r[0];
	ret.y = r[1];
	ret.z = r[2];
	return ret;
}

vec3 &proj(vec3 &ret, const mat4 &m, const vec3 &v) {
	// note: the divisor is the w of the point (x, y, z, 1), whatever the vector's fourth lane holds
	vec3 p;
	mul(p, m, v);
	// w is row 3 applied to (x, y, z, 1). Example: the identity with element (3, 3) = 2 maps (2,
	// 4, 6) to w = 2 and (1, 2, 3). w = 0 gives infinities or NaN.
	float w = at(m, 3, 0) * v.x + at(m, 3, 1) * v.y + at(m, 3, 2) * v.z + at(m, 3, 3);
	vec3 r(p.x / w, p.y / w, p.z / w);
	r.w = w / w;
	ret = r;
	return ret;
}

// Divides by the w of the full product, so v.w counts here, unlike in the vec3 form.
vec4 &proj(vec4 &ret, const mat4 &m, const vec4 &v) {
	vec4 r;
	mul(r, m, v);
	ret = vec4(r.x / r.w, r.y / r.w, r.z / r.w, r.w / r.w);
	return ret;
}

dvec3 &proj(dvec3 &ret, const mat4 &m, const dvec3 &v) {
	double r[3];
	mulDouble(m, v.x, v.y, v.z, 1.0, r);
	// One reciprocal, then three multiplications.
	double d = 1.0 / (double(at(m, 3, 0)) * v.x + double(at(m, 3, 1)) * v.y + double(at(m, 3, 2)) * v.z + double(at(m, 3, 3)));
	ret.x = r[0] * d;
	ret.y = r[1] * d;
	ret.z = r[2] * d;
	return ret;
}

dvec4 &proj(dvec4 &ret, const mat4 &m, const dvec4 &v) {
	double r[3];
	mulDouble(m, v.x, v.y, v.z, v.w, r);
	double d = 1.0 / (double(at(m, 3, 0)) * v.x + double(at(m, 3, 1)) * v.y + double(at(m, 3, 2)) * v.z + double(at(m, 3, 3)) * v.w);
	// w is set to exactly 1.0 rather than computed.
	ret = dvec4(r[0] * d, r[1] * d, r[2] * d, 1.0);
	return ret;
}

// -- Inverse family

mat4 &inverse(mat4 &ret, const mat4 &m) {
	// Each entry is a 3x3 cofactor expanded along one row. Cofactors that omit row 0 or 1 pair the
	// other of those rows with the c minors; those omitting row 2 or 3 use s. Identity: idet = 1
	// and r[0] = a(1, 1) * c[5] = 1. A singular m gives infinities or NaN.
	Minors n(m);
	const float *s = n.s;
	const float *c = n.c;
	float idet = 1.0f / n.determinant();
	auto a = [&](int r, int col) { return at(m, r, col); };
	float r[16];
	// r[4 * col + row] = element (row, col) of the inverse
	r[0] = (a(1, 1) * c[5] - a(1, 2) * c[4] + a(1, 3) * c[3]) * idet;
	r[4] = (-a(0, 1) * c[5] + a(0, 2) * c[4] - a(0, 3) * c[3]) * idet;
	r[8] = (a(3, 1) * s[5] - a(3, 2) * s[4] + a(3, 3) * s[3]) * idet;
	r[12] = (-a(2, 1) * s[5] + a(2, 2) * s[4] - a(2, 3) * s[3]) * idet;
	r[1] = (-a(1, 0) * c[5] + a(1, 2) * c[2] - a(1, 3) * c[1]) * idet;
	r[5] = (a(0, 0) * c[5] - a(0, 2) * c[2] + a(0, 3) * c[1]) * idet;
	r[9] = (-a(3, 0) * s[5] + a(3, 2) * s[2] - a(3, 3) * s[1]) * idet;
	r[13] = (a(2, 0) * s[5] - a(2, 2) * s[2] + a(2, 3) * s[1]) * idet;
	r[2] = (a(1, 0) * c[4] - a(1, 1) * c[2] + a(1, 3) * c[0]) * idet;
	r[6] = (-a(0, 0) * c[4] + a(0, 1) * c[2] - a(0, 3) * c[0]) * idet;
	r[10] = (a(3, 0) * s[4] - a(3, 1) * s[2] + a(3, 3) * s[0]) * idet;
	r[14] = (-a(2, 0) * s[4] + a(2, 1) * s[2] - a(2, 3) * s[0]) * idet;
	r[3] = (-a(1, 0) * c[3] + a(1, 1) * c[1] - a(1, 2) * c[0]) * idet;
	r[7] = (a(0, 0) * c[3] - a(0, 1) * c[1] + a(0, 2) * c[0]) * idet;
	r[11] = (-a(3, 0) * s[3] + a(3, 1) * s[1] - a(3, 2) * s[0]) * idet;
	r[15] = (a(2, 0) * s[3] - a(2, 1) * s[1] + a(2, 2) * s[0]) * idet;
	ret.set(r, 0);
	return ret;
}

mat4 &affineInverse(mat4 &ret, const mat4 &m) {
	// Inverts [R t; 0 1] as [inverse(R), -inverse(R) t], which holds when row 3 of m is (0, 0, 0,
	// 1). Example: translate(1, 2, 3) gives translation (-1, -2, -3).
	mat3 r = inverse(mat3(m));
	vec3 t = r * m.getColumn3(3);
	ret.set(r, -t);
	return ret;
}

mat4 &orthonormalize(mat4 &ret, const mat4 &m) {
	// set clears row 3 of columns 0-2. ret.m[3] then takes back column 0's fourth lane, scaled by
	// mat3 orthonormalize. setColumn(3, t) comes last so the translation survives.
	mat3 r = orthonormalize(mat3(m));
	vec4 t = m.getColumn(3);
	ret.set(r, vec3_zero);
	ret.m[3] = r.m[3];
	ret.setColumn(3, t);
	return ret;
}

mat4 &transpose(mat4 &ret, const mat4 &m) {
	float r[16];
	// get with 1 writes rows in order and set with 0 copies them back; the local r lets ret be m.
	m.get(r, 1);
	ret.set(r, 0);
	return ret;
}

mat4 &transpose3(mat4 &ret, const mat4 &m) {
	// Transposes only the upper 3x3, keeping translation and row 3; the copy r lets ret be m.
	mat4 r = m;
	for (int i = 0; i < 3; i++) r.setRow3(i, m.getColumn3(i));
	ret = r;
	return ret;
}

mat4 &rotation(mat4 &ret, const mat4 &m) {
	// Keeps the upper 3x3 as it is, scale and shear included, and clears the translation.
	ret.set(mat3(m), vec3_zero);
	return ret;
}

// -- Builders

mat4 translate(const vec3 &v) {
	mat4 ret;
	ret.setTranslate(v);
	return ret;
}

mat4 translate(float x, float y, float z) { return translate(vec3(x, y, z)); }

mat4 rotate(const vec3 &axis, float angle) {
	mat4 ret;
	ret.setRotate(axis, angle);
	return ret;
}

mat4 rotate(float x, float y, float z, float angle) { return rotate(vec3(x, y, z), angle); }

mat4 rotate(const quat &q) { return mat4(q); }

mat4 rotateX(float angle) {
	mat4 ret;
	ret.setRotateX(angle);
	return ret;
}

mat4 rotateY(float angle) {
	mat4 ret;
	ret.setRotateY(angle);
	return ret;
}

mat4 rotateZ(float angle) {
	mat4 ret;
	ret.setRotateZ(angle);
	return ret;
}

mat4 scale(const vec3 &v) {
	mat4 ret;
	ret.setScale(v);
	return ret;
}

mat4 scale(float x, float y, float z) { return scale(vec3(x, y, z)); }

// -- Decomposition

void decomposeTransform(const mat4 &m, vec3 &position, quat &rotation, vec3 &scale) {
	mat3 r;
	// Position is column 3's x, y and z. composeTransform rebuilds m from the parts when the upper
	// 3x3 has no shear and row 3 is (0, 0, 0, 1).
	decomposeLinear(mat3(m), r, scale);
	position = m.getColumn3(3);
	rotation = r.getQuat();
}

mat4 composeTransform(const vec3 &position, const quat &rotation, const vec3 &scale) {
	// Column i is rotation column i times scale i, the R * scale(s) form that decomposeLinear
	// splits. Example: identity rotation, scale (2, 2, 2) and position (1, 0, 0) give diagonal 2,
	// 2, 2, 1 and column 3 = (1, 0, 0, 1).
	mat3 r = rotation.getMat3();
	return mat4(vec4(r.getColumn(0) * scale.x, 0.0f), vec4(r.getColumn(1) * scale.y, 0.0f), vec4(r.getColumn(2) * scale.z, 0.0f),
		vec4(position, 1.0f));
}

void decomposeTransform(const mat4 &m, vec4 &position_scale, quat &rotation) {
	vec3 position, scale;
	decomposeTransform(m, position, rotation, scale);
	// Averages the three scales: (1, 2, 3) stores 2, so non-uniform scale does not survive
	// composeTransform.
	position_scale = vec4(position, (scale.x + scale.y + scale.z) * 0.33333334f);
}

mat4 composeTransform(const vec4 &position_scale, const quat &rotation) {
	float s = position_scale.w;
	return composeTransform(vec3(position_scale), rotation, vec3(s, s, s));
}

mat4 lerp(const mat4 &m0, const mat4 &m1, float k) {
	vec3 p0, s0, p1, s1;
	quat q0, q1;
	decomposeTransform(m0, p0, q0, s0);
	decomposeTransform(m1, p1, q1, s1);
	// Interpolates the parts rather than the elements: positions and scales linearly, rotations by
	// slerp. A halfway matrix is therefore still rotation times scale.
	return composeTransform(lerp(p0, p1, k), slerp(q0, q1, k), lerp(s0, s1, k));
}

void decomposeDual(const mat4 &m, quat &rotation, quat &dual, vec3 &scale) {
	vec3 t;
	decomposeTransform(m, t, rotation, scale);
	// The translation goes on the left as a pure quaternion, so the order of the product matters;
	// composeDual multiplies by the conjugate on the right to undo it.
	dual = quat(vec4(t.x, t.y, t.z, 0.0f)) * rotation * 0.5f;
}

mat4 composeDual(const quat &rotation, const quat &dual, const vec3 &scale) {
	// t = 2 * dual * conjugate(rotation) / |rotation|^2, the rotation then normalised
	float f = normalizeFactor(dot(rotation, rotation));
	quat r = rotation * f;
	quat conjugate(vec4(-r.x, -r.y, -r.z, r.w));
	// Scaling by f once in r and again here divides by |rotation|^2 in all, so a dual built from
	// an unnormalised rotation still yields the right t. t's w is dropped.
	quat t = dual * conjugate * (2.0f * f);
	return composeTransform(vec3(t.x, t.y, t.z), r, scale);
}
