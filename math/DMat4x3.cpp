/*
 * Implements the double affine transform: filling it from float matrices, quaternions or arrays,
 * row and column access, rotation builders, element arithmetic, affine products, vector
 * transforms, the inverse, look-at frames and decomposition. Every product goes through the local
 * transform helper, which multiplies the 3x3 part and adds column 3 times a w of 1 for points or 0
 * for directions. Functions taking ret build their result in locals before writing ret, so ret may
 * be an input. Rotation and scale pass through a float mat3 and decomposeLinear and keep float
 * precision, while translations stay in double.
 */
#include "math/DMat4x3.h"

#include "math/Mat2.h"
#include "math/Mat3.h"
#include "math/Mat4.h"
#include "math/Projection.h"
#include "math/Quat.h"

namespace {

// The float pi / 180 in double: the double angles match the float ones in their rounding of pi.
constexpr double DEG2RAD_DOUBLE = double(3.14159265358979f) / 180.0;

// Element (r, c) of m.
inline double at(const dmat4x3 &m, int r, int c) { return m.m[3 * c + r]; }

} // namespace

// -- Construction and access

void dmat4x3::set(const mat2 &src) {
	*this = dmat4x3(dvec3(src.m[0], src.m[1], 0.0), dvec3(src.m[2], src.m[3], 0.0), dvec3(0.0, 0.0, 1.0), dvec3_zero);
}

void dmat4x3::set(const mat3 &src) { set(src, dvec3_zero); }

// Only the first three components of each of src's four columns are read, so mat4's bottom row
// never reaches the result.
void dmat4x3::set(const mat4 &src) {
	for (int c = 0; c < 4; c++) setColumn3(c, dvec3(src.getColumn3(c)));
}

// The rotation arrives through a float mat3, so its elements carry float precision after widening.
void dmat4x3::set(const quat &q) { set(q.getMat3(), dvec3_zero); }

void dmat4x3::set(const mat3 &rotation, const dvec3 &translation) {
	*this = dmat4x3(dvec3(rotation.getColumn(0)), dvec3(rotation.getColumn(1)), dvec3(rotation.getColumn(2)), translation);
}

void dmat4x3::set(const quat &rotation, const dvec3 &translation) { set(rotation.getMat3(), translation); }

// Untransposed reads indices 0-14, skipping 3, 7 and 11; transposed reads only 0-11. For example,
// the translation y, element (1, 3), comes from src[13] untransposed and src[7] transposed.
void dmat4x3::set(const double *src, int transpose) {
	for (int c = 0; c < 4; c++) {
		for (int r = 0; r < 3; r++) m[3 * c + r] = transpose ? src[4 * r + c] : src[4 * c + r];
	}
}

void dmat4x3::set(const float *src, int transpose) {
	for (int c = 0; c < 4; c++) {
		for (int r = 0; r < 3; r++) m[3 * c + r] = transpose ? src[4 * r + c] : src[4 * c + r];
	}
}

// Only the twelve positions named in the comment on set are written, so dst must already hold
// whatever belongs in the other positions.
void dmat4x3::get(double *dst, int transpose) const {
	for (int c = 0; c < 4; c++) {
		for (int r = 0; r < 3; r++) {
			if (transpose) dst[4 * r + c] = m[3 * c + r];
			else dst[4 * c + r] = m[3 * c + r];
		}
	}
}

// v.w lands in the translation component of row r; r 3 is the implicit row and is ignored.
void dmat4x3::setRow(int r, const dvec4 &v) {
	if (r < 0 || r > 2) return;
	m[r] = v.x;
	m[3 + r] = v.y;
	m[6 + r] = v.z;
	m[9 + r] = v.w;
}

void dmat4x3::setRow3(int r, const dvec3 &v) {
	if (r < 0 || r > 2) return;
	m[r] = v.x;
	m[3 + r] = v.y;
	m[6 + r] = v.z;
}

// Row 3 is tested before the range check so that it returns the implicit row rather than zero.
dvec4 dmat4x3::getRow(int r) const {
	if (r == 3) return dvec4(0.0, 0.0, 0.0, 1.0);
	if (r < 0 || r > 3) return dvec4_zero;
	return dvec4(m[r], m[3 + r], m[6 + r], m[9 + r]);
}

dvec3 dmat4x3::getRow3(int r) const {
	if (r < 0 || r > 2) return dvec3_zero;
	return dvec3(m[r], m[3 + r], m[6 + r]);
}

void dmat4x3::setColumn(int c, const dvec4 &v) { setColumn3(c, dvec3(v.x, v.y, v.z)); }

void dmat4x3::setColumn3(int c, const dvec3 &v) {
	if (c < 0 || c > 3) return;
	m[3 * c] = v.x;
	m[3 * c + 1] = v.y;
	m[3 * c + 2] = v.z;
}

// The w follows the implicit last row: columns 0-2 are directions and column 3, the translation,
// is a point.
dvec4 dmat4x3::getColumn(int c) const {
	if (c < 0 || c > 3) return dvec4_zero;
	return dvec4(getColumn3(c), c == 3 ? 1.0 : 0.0);
}

dvec3 dmat4x3::getColumn3(int c) const {
	if (c < 0 || c > 3) return dvec3_zero;
	return dvec3(m[3 * c], m[3 * c + 1], m[3 * c + 2]);
}

// The identity is restored first, so any earlier rotation or scale is discarded.
void dmat4x3::setTranslate(const dvec3 &v) {
	setIdentity();
	setColumn3(3, v);
}

// Axis-angle formula in column order: column 0 is where the x axis goes. For the axis (0, 0, 1)
// and 90 degrees, s is 1, c about 0 and t about 1, so column 0 is (0, 1, 0) up to the float-pi
// rounding: x turns towards y.
void dmat4x3::setRotate(const dvec3 &axis, double angle) {
	double s, c;
	sincos(angle * DEG2RAD_DOUBLE, s, c);
	dvec3 n = normalize(axis);
	double x = n.x, y = n.y, z = n.z;
	double t = 1.0 - c;
	*this = dmat4x3(dvec3(x * x * t + c, x * y * t + z * s, x * z * t - y * s), dvec3(x * y * t - z * s, y * y * t + c, y * z * t + x * s),
		dvec3(x * z * t + y * s, y * z * t - x * s, z * z * t + c), dvec3_zero);
}

// Column 1 is (0, c, s), so at 90 degrees y turns towards z.
void dmat4x3::setRotateX(double angle) {
	double s, c;
	sincos(angle * DEG2RAD_DOUBLE, s, c);
	*this = dmat4x3(dvec3(1.0, 0.0, 0.0), dvec3(0.0, c, s), dvec3(0.0, -s, c), dvec3_zero);
}

void dmat4x3::setRotateY(double angle) {
	double s, c;
	sincos(angle * DEG2RAD_DOUBLE, s, c);
	*this = dmat4x3(dvec3(c, 0.0, -s), dvec3(0.0, 1.0, 0.0), dvec3(s, 0.0, c), dvec3_zero);
}

void dmat4x3::setRotateZ(double angle) {
	double s, c;
	sincos(angle * DEG2RAD_DOUBLE, s, c);
	*this = dmat4x3(dvec3(c, s, 0.0), dvec3(-s, c, 0.0), dvec3(0.0, 0.0, 1.0), dvec3_zero);
}

void dmat4x3::setScale(const dvec3 &v) {
	*this = dmat4x3(dvec3(v.x, 0.0, 0.0), dvec3(0.0, v.y, 0.0), dvec3(0.0, 0.0, v.z), dvec3_zero);
}

// Both results of decomposeLinear are computed on the 3x3 part narrowed to float; the scale is
// dropped here and the translation is never read.
quat dmat4x3::getRotate() const {
	mat3 r;
	vec3 s;
	decomposeLinear(mat3(*this), r, s);
	return r.getQuat();
}

vec3 dmat4x3::getScale() const {
	mat3 r;
	vec3 s;
	decomposeLinear(mat3(*this), r, s);
	return s;
}

dmat4x3 dmat4x3::operator-() const { return *this * -1.0; }
// Each compound operator passes *this as both ret and an input, relying on the functions below
// allowing ret to alias an input.
dmat4x3 &dmat4x3::operator*=(double k) { return mul(*this, *this, k); }
dmat4x3 &dmat4x3::operator*=(const dmat4x3 &b) { return mul(*this, *this, b); }
dmat4x3 &dmat4x3::operator+=(const dmat4x3 &b) { return add(*this, *this, b); }
dmat4x3 &dmat4x3::operator-=(const dmat4x3 &b) { return sub(*this, *this, b); }

// -- Comparison and arithmetic

int compare(const dmat4x3 &m0, const dmat4x3 &m1, double epsilon) {
	// The test is negated rather than written as >= so that a NaN in either element makes the
	// matrices unequal; a difference exactly equal to epsilon also fails, and an epsilon of 0
	// never matches.
	for (int i = 0; i < 12; i++) {
		if (!(std::fabs(m0.m[i] - m1.m[i]) < epsilon)) return 0;
	}
	return 1;
}

// Cofactor expansion along row 0 of the 3x3 part; the translation column has no effect.
double determinant(const dmat4x3 &m) {
	const double *a = m.m;
	// a[3c + r] is element (r, c)
	return a[0] * (a[4] * a[8] - a[5] * a[7]) - a[3] * (a[1] * a[8] - a[2] * a[7]) + a[6] * (a[1] * a[5] - a[2] * a[4]);
}

// Element-wise over all twelve values, translation included, so each write depends only on the
// same index and ret may alias an input.
dmat4x3 &mul(dmat4x3 &ret, const dmat4x3 &m, double k) {
	for (int i = 0; i < 12; i++) ret.m[i] = m.m[i] * k;
	return ret;
}

dmat4x3 &add(dmat4x3 &ret, const dmat4x3 &m0, const dmat4x3 &m1) {
	for (int i = 0; i < 12; i++) ret.m[i] = m0.m[i] + m1.m[i];
	return ret;
}

dmat4x3 &sub(dmat4x3 &ret, const dmat4x3 &m0, const dmat4x3 &m1) {
	for (int i = 0; i < 12; i++) ret.m[i] = m0.m[i] - m1.m[i];
	return ret;
}

namespace {

// The 3x3 part of m times (x, y, z), plus the translation times w.
dvec3 transform(const dmat4x3 &m, double x, double y, double z, double w) {
	// Pass w 1 to transform a point and w 0 to transform a direction.
	const double *a = m.m;
	return dvec3(a[0] * x + a[3] * y + a[6] * z + a[9] * w, a[1] * x + a[4] * y + a[7] * z + a[10] * w,
		a[2] * x + a[5] * y + a[8] * z + a[11] * w);
}

// The row vector (x, y, z) times the 3x3 part of m.
dvec3 transformRow(const dmat4x3 &m, double x, double y, double z) {
	// Each output component is v dotted with a column of the 3x3 part, so this multiplies by the
	// transpose, and the translation never takes part.
	const double *a = m.m;
	return dvec3(x * a[0] + y * a[1] + z * a[2], x * a[3] + y * a[4] + z * a[5], x * a[6] + y * a[7] + z * a[8]);
}

} // namespace

// b's columns 0-2 are transformed as directions and column 3 as a point, matching the implicit
// last row. For translate(t) * translate(u), column 3 becomes u + t. Building into r first lets
// ret be a or b.
dmat4x3 &mul(dmat4x3 &ret, const dmat4x3 &a, const dmat4x3 &b) {
	dmat4x3 r;
	for (int c = 0; c < 3; c++) r.setColumn3(c, transform(a, at(b, 0, c), at(b, 1, c), at(b, 2, c), 0.0));
	r.setColumn3(3, transform(a, at(b, 0, 3), at(b, 1, 3), at(b, 2, 3), 1.0));
	ret = r;
	return ret;
}

// The three columns are collected before any is written, so ret may alias a or b.
dmat4x3 &mul3(dmat4x3 &ret, const dmat4x3 &a, const dmat4x3 &b) {
	dvec3 columns[3];
	for (int c = 0; c < 3; c++) columns[c] = transform(a, at(b, 0, c), at(b, 1, c), at(b, 2, c), 0.0);
	for (int c = 0; c < 3; c++) ret.setColumn3(c, columns[c]);
	return ret;
}

// The new translation is computed before ret is overwritten, which keeps ret == m correct; the
// result is m's 3x3 part with translation m applied to v as a point.
dmat4x3 &mulTranslate(dmat4x3 &ret, const dmat4x3 &m, const dvec3 &v) {
	dvec3 t = transform(m, v.x, v.y, v.z, 1.0);
	ret = m;
	ret.setColumn3(3, t);
	return ret;
}

// -- Matrix and vector products

namespace {

// z is taken as 0, and the z of the product is discarded.
template <class R, class V> R &pointFirst2(R &ret, const dmat4x3 &m, const V &v) {
	dvec3 r = transform(m, v.x, v.y, 0.0, 1.0);
	ret.x = decltype(ret.x)(r.x);
	ret.y = decltype(ret.y)(r.y);
	return ret;
}

template <class R, class V> R &pointFirst3(R &ret, const dmat4x3 &m, const V &v) {
	dvec3 r = transform(m, v.x, v.y, v.z, 1.0);
	ret.x = decltype(ret.x)(r.x);
	ret.y = decltype(ret.y)(r.y);
	ret.z = decltype(ret.z)(r.z);
	return ret;
}

// w scales the translation and is passed through unchanged, as the implicit last row (0, 0, 0, 1)
// gives.
template <class R, class V> R &pointFirst4(R &ret, const dmat4x3 &m, const V &v) {
	double w = v.w;
	dvec3 r = transform(m, v.x, v.y, v.z, w);
	ret.x = decltype(ret.x)(r.x);
	ret.y = decltype(ret.y)(r.y);
	ret.z = decltype(ret.z)(r.z);
	ret.w = decltype(ret.w)(w);
	return ret;
}

template <class R, class V> R &pointRow2(R &ret, const V &v, const dmat4x3 &m) {
	dvec3 r = transformRow(m, v.x, v.y, 0.0);
	ret.x = decltype(ret.x)(r.x);
	ret.y = decltype(ret.y)(r.y);
	return ret;
}

template <class R, class V> R &pointRow3(R &ret, const V &v, const dmat4x3 &m) {
	dvec3 r = transformRow(m, v.x, v.y, v.z);
	ret.x = decltype(ret.x)(r.x);
	ret.y = decltype(ret.y)(r.y);
	ret.z = decltype(ret.z)(r.z);
	return ret;
}

// rw is v dotted with the fourth column of the implicit 4x4. For v = (1, 0, 0, 1) and translation
// (5, 6, 7), rw = 5 + 1 = 6. All of v is read before ret is written.
template <class R, class V> R &pointRow4(R &ret, const V &v, const dmat4x3 &m) {
	double x = v.x, y = v.y, z = v.z, w = v.w;
	dvec3 r = transformRow(m, x, y, z);
	double rw = x * m.m[9] + y * m.m[10] + z * m.m[11] + w;
	ret.x = decltype(ret.x)(r.x);
	ret.y = decltype(ret.y)(r.y);
	ret.z = decltype(ret.z)(r.z);
	ret.w = decltype(ret.w)(rw);
	return ret;
}

// With w 0, the translation is ignored and only the upper-left 2x2 acts.
template <class R, class V> R &directionFirst2(R &ret, const dmat4x3 &m, const V &v) {
	dvec3 r = transform(m, v.x, v.y, 0.0, 0.0);
	ret.x = decltype(ret.x)(r.x);
	ret.y = decltype(ret.y)(r.y);
	return ret;
}

template <class R, class V> R &directionFirst3(R &ret, const dmat4x3 &m, const V &v) {
	dvec3 r = transform(m, v.x, v.y, v.z, 0.0);
	ret.x = decltype(ret.x)(r.x);
	ret.y = decltype(ret.y)(r.y);
	ret.z = decltype(ret.z)(r.z);
	return ret;
}

// A row product never uses the translation, so for a direction it is the point form.
template <class R, class V> R &directionRow3(R &ret, const V &v, const dmat4x3 &m) { return pointRow3(ret, v, m); }

} // namespace

vec2 &mul(vec2 &ret, const dmat4x3 &m, const vec2 &v) { return pointFirst2(ret, m, v); }
vec2 &mul(vec2 &ret, const dmat4x3 &m, const dvec2 &v) { return pointFirst2(ret, m, v); }
dvec2 &mul(dvec2 &ret, const dmat4x3 &m, const dvec2 &v) { return pointFirst2(ret, m, v); }
vec3 &mul(vec3 &ret, const dmat4x3 &m, const vec3 &v) { return pointFirst3(ret, m, v); }
vec3 &mul(vec3 &ret, const dmat4x3 &m, const dvec3 &v) { return pointFirst3(ret, m, v); }
dvec3 &mul(dvec3 &ret, const dmat4x3 &m, const dvec3 &v) { return pointFirst3(ret, m, v); }
vec4 &mul(vec4 &ret, const dmat4x3 &m, const vec4 &v) { return pointFirst4(ret, m, v); }
vec4 &mul(vec4 &ret, const dmat4x3 &m, const dvec4 &v) { return pointFirst4(ret, m, v); }
dvec4 &mul(dvec4 &ret, const dmat4x3 &m, const dvec4 &v) { return pointFirst4(ret, m, v); }
vec2 &mul(vec2 &ret, const vec2 &v, const dmat4x3 &m) { return pointRow2(ret, v, m); }
vec2 &mul(vec2 &ret, const dvec2 &v, const dmat4x3 &m) { return pointRow2(ret, v, m); }
dvec2 &mul(dvec2 &ret, const dvec2 &v, const dmat4x3 &m) { return pointRow2(ret, v, m); }
vec3 &mul(vec3 &ret, const vec3 &v, const dmat4x3 &m) { return pointRow3(ret, v, m); }
vec3 &mul(vec3 &ret, const dvec3 &v, const dmat4x3 &m) { return pointRow3(ret, v, m); }
dvec3 &mul(dvec3 &ret, const dvec3 &v, const dmat4x3 &m) { return pointRow3(ret, v, m); }
vec4 &mul(vec4 &ret, const vec4 &v, const dmat4x3 &m) { return pointRow4(ret, v, m); }
vec4 &mul(vec4 &ret, const dvec4 &v, const dmat4x3 &m) { return pointRow4(ret, v, m); }
dvec4 &mul(dvec4 &ret, const dvec4 &v, const dmat4x3 &m) { return pointRow4(ret, v, m); }

vec2 &mul3(vec2 &ret, const dmat4x3 &m, const vec2 &v) { return directionFirst2(ret, m, v); }
vec2 &mul3(vec2 &ret, const dmat4x3 &m, const dvec2 &v) { return directionFirst2(ret, m, v); }
dvec2 &mul3(dvec2 &ret, const dmat4x3 &m, const dvec2 &v) { return directionFirst2(ret, m, v); }
vec3 &mul3(vec3 &ret, const dmat4x3 &m, const vec3 &v) { return directionFirst3(ret, m, v); }
vec3 &mul3(vec3 &ret, const dmat4x3 &m, const dvec3 &v) { return directionFirst3(ret, m, v); }
dvec3 &mul3(dvec3 &ret, const dmat4x3 &m, const dvec3 &v) { return directionFirst3(ret, m, v); }
// Only x, y and z are written: ret's w is whatever ret already held, which is v's w only when ret
// is v.
vec4 &mul3(vec4 &ret, const dmat4x3 &m, const vec4 &v) { return directionFirst3(ret, m, v); }
vec4 &mul3(vec4 &ret, const dmat4x3 &m, const dvec4 &v) { return directionFirst3(ret, m, v); }
dvec4 &mul3(dvec4 &ret, const dmat4x3 &m, const dvec4 &v) { return directionFirst3(ret, m, v); }
// The row product ignores the translation, so direction and point forms agree here.
vec2 &mul3(vec2 &ret, const vec2 &v, const dmat4x3 &m) { return pointRow2(ret, v, m); }
vec2 &mul3(vec2 &ret, const dvec2 &v, const dmat4x3 &m) { return pointRow2(ret, v, m); }
dvec2 &mul3(dvec2 &ret, const dvec2 &v, const dmat4x3 &m) { return pointRow2(ret, v, m); }
vec3 &mul3(vec3 &ret, const vec3 &v, const dmat4x3 &m) { return directionRow3(ret, v, m); }
vec3 &mul3(vec3 &ret, const dvec3 &v, const dmat4x3 &m) { return directionRow3(ret, v, m); }
dvec3 &mul3(dvec3 &ret, const dvec3 &v, const dmat4x3 &m) { return directionRow3(ret, v, m); }
// As for the column forms, ret's w is not written.
vec4 &mul3(vec4 &ret, const vec4 &v, const dmat4x3 &m) { return directionRow3(ret, v, m); }
vec4 &mul3(vec4 &ret, const dvec4 &v, const dmat4x3 &m) { return directionRow3(ret, v, m); }
dvec4 &mul3(dvec4 &ret, const dvec4 &v, const dmat4x3 &m) { return directionRow3(ret, v, m); }

// -- Inverse family

dmat4x3 &inverse(dmat4x3 &ret, const dmat4x3 &m) {
	const double *a = m.m;
	// A zero determinant makes inv infinite, giving infinities or NaN.
	double inv = 1.0 / determinant(m);
	// the adjugate: element (r, c) is the cofactor of element (c, r)
	dmat4x3 r(dvec3(a[4] * a[8] - a[7] * a[5], a[7] * a[2] - a[1] * a[8], a[1] * a[5] - a[4] * a[2]) * inv,
		dvec3(a[6] * a[5] - a[3] * a[8], a[0] * a[8] - a[6] * a[2], a[3] * a[2] - a[0] * a[5]) * inv,
		dvec3(a[3] * a[7] - a[6] * a[4], a[6] * a[1] - a[0] * a[7], a[0] * a[4] - a[3] * a[1]) * inv, dvec3_zero);
	// The inverse translation is -(R^-1 t); r's column 3 is still zero here, and w 0 ignores it
	// anyway. For m = translate(t), the adjugate is the identity, the determinant 1, and the
	// translation -t.
	r.setColumn3(3, -transform(r, a[9], a[10], a[11], 0.0));
	ret = r;
	return ret;
}

// Column 1 only chooses the plane: z is perpendicular to columns 0 and 1, and y = z x x completes
// a right-handed set. Input column 2 is never read.
dmat4x3 &orthonormalize(dmat4x3 &ret, const dmat4x3 &m) {
	dvec3 x = m.getColumn3(0);
	dvec3 z = cross(x, m.getColumn3(1));
	dvec3 y = cross(z, x);
	ret = dmat4x3(normalize(x), normalize(y), normalize(z), m.getColumn3(3));
	return ret;
}

dmat4x3 &rotation(dmat4x3 &ret, const dmat4x3 &m) {
	// Copying first lets ret be m; scale and shear in the 3x3 part stay.
	dmat4x3 r = m;
	r.setColumn3(3, dvec3_zero);
	ret = r;
	return ret;
}

// -- Builders

dmat4x3 translate(const dvec3 &v) {
	dmat4x3 ret;
	ret.setTranslate(v);
	return ret;
}

dmat4x3 rotate(const dvec3 &axis, double angle) {
	dmat4x3 ret;
	ret.setRotate(axis, angle);
	return ret;
}

dmat4x3 scale(const dvec3 &v) {
	dmat4x3 ret;
	ret.setScale(v);
	return ret;
}

dmat4x3 reflect(const dvec4 &plane) {
	// For the plane (0, 0, 1, -2), that is z = 2, the translation is (0, 0, 4): the origin
	// reflects to (0, 0, 4).
	double x = plane.x, y = plane.y, z = plane.z, d = plane.w;
	return dmat4x3(dvec3(1.0 - 2.0 * x * x, -2.0 * y * x, -2.0 * z * x), dvec3(-2.0 * x * y, 1.0 - 2.0 * y * y, -2.0 * z * y),
		dvec3(-2.0 * x * z, -2.0 * y * z, 1.0 - 2.0 * z * z), dvec3(-2.0 * d * x, -2.0 * d * y, -2.0 * d * z));
}

dmat4x3 lookAtTransform(const dvec3 &eye, const dvec3 &target, const vec3 &up) {
	vec3 x, y, z;
	// Only the difference eye - target is narrowed to float, so a large eye keeps its full
	// precision in the translation.
	math_detail::lookAtBasis(vec3(eye - target), up, x, y, z);
	return dmat4x3(dvec3(x), dvec3(y), dvec3(z), eye);
}

dmat4x3 lookAt(const dvec3 &eye, const dvec3 &target, const vec3 &up) {
	vec3 x, y, z;
	math_detail::lookAtBasis(vec3(eye - target), up, x, y, z);
	dmat4x3 r;
	// Writing the basis as rows gives the transpose of lookAtTransform's 3x3 part. The
	// default-constructed r has a zero translation, so r * translate(-eye) maps eye to the origin.
	r.setRow3(0, dvec3(x));
	r.setRow3(1, dvec3(y));
	r.setRow3(2, dvec3(z));
	return r * translate(-eye);
}

// -- Decomposition

void decomposeTransform(const dmat4x3 &m, dvec3 &position, quat &rotation, vec3 &scale) {
	mat3 r;
	// The 3x3 part is narrowed to float for decomposeLinear, while the position is read directly
	// in double.
	decomposeLinear(mat3(m), r, scale);
	position = m.getColumn3(3);
	rotation = r.getQuat();
}

dmat4x3 composeTransform(const dvec3 &position, const quat &rotation, const vec3 &scale) {
	mat3 r = rotation.getMat3();
	// Each rotation column is scaled in float by its scale component, then widened.
	return dmat4x3(dvec3(r.getColumn(0) * scale.x), dvec3(r.getColumn(1) * scale.y), dvec3(r.getColumn(2) * scale.z), position);
}

// Position, rotation and scale are interpolated separately rather than element by element: the
// position in double with k, and the slerp of the rotations and the lerp of the scales in float
// with k narrowed.
dmat4x3 lerp(const dmat4x3 &m0, const dmat4x3 &m1, double k) {
	dvec3 p0, p1;
	quat q0, q1;
	vec3 s0, s1;
	decomposeTransform(m0, p0, q0, s0);
	decomposeTransform(m1, p1, q1, s1);
	float kf = float(k);
	return composeTransform(lerp(p0, p1, k), slerp(q0, q1, kf), lerp(s0, s1, kf));
}
