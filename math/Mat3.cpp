/*
 * Implements mat3, a float 3x3 matrix kept as three four-lane columns with element (r, c) at m[4 *
 * c + r]. It covers conversions to and from other matrix types, quaternions and packed float
 * arrays, rotation and scale builders, products with 2D, 3D and double vectors, the inverse,
 * Jacobi eigen-decomposition, and the split of a linear part into rotation and scale. Functions
 * that mix elements build the result in a local and copy it to ret last, so a caller may pass an
 * input as ret. decomposeLinear tries the plain orthonormalize frame first. When any squared
 * length leaves the normal float range, it falls back to rebuildFrame, which is built on direction
 * and perpendicular.
 */
#include "math/Mat3.h"

#include "math/DMat4x3.h"
#include "math/Mat2.h"
#include "math/Mat4.h"
#include "math/Quat.h"

#include <cfloat>

// -- Construction and access

mat3::mat3(const mat2 &src)
	: m{src.m[0], src.m[1], 0.0f, 0.0f, src.m[2], src.m[3], 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f} {}

mat3::mat3(const mat4 &src) {
	for (int i = 0; i < 12; i++) m[i] = src.m[i];
}

// Zeroes the fourth lanes first, because set writes only the nine elements.
mat3::mat3(const dmat4x3 &src) : mat3(0.0f) { set(src); }

mat3::mat3(const quat &q) { *this = q.getMat3(); }

void mat3::set(const mat2 &src) {
	setColumn(0, vec3(src.m[0], src.m[1], 0.0f));
	setColumn(1, vec3(src.m[2], src.m[3], 0.0f));
	setColumn(2, vec3(0.0f, 0.0f, 1.0f));
}

void mat3::set(const mat4 &src) { *this = mat3(src); }

// src holds three doubles per column with no padding, hence index 3 * c; each is narrowed to
// float.
void mat3::set(const dmat4x3 &src) {
	for (int c = 0; c < 3; c++) {
		setColumn(c, vec3(float(src.m[3 * c]), float(src.m[3 * c + 1]), float(src.m[3 * c + 2])));
	}
}

void mat3::set(const quat &q) { *this = q.getMat3(); }

void mat3::set(const float *src) {
	for (int c = 0; c < 3; c++) setColumn(c, vec3(src[3 * c], src[3 * c + 1], src[3 * c + 2]));
}

// Packs the nine elements without the fourth lanes: dst[3] receives m[4], element (0, 1).
void mat3::get(float *dst) const {
	for (int c = 0; c < 3; c++) {
		for (int r = 0; r < 3; r++) dst[3 * c + r] = m[4 * c + r];
	}
}

void mat3::setDiagonal(const vec3 &v) {
	setColumn(0, vec3(v.x, 0.0f, 0.0f));
	setColumn(1, vec3(0.0f, v.y, 0.0f));
	setColumn(2, vec3(0.0f, 0.0f, v.z));
}

void mat3::setZero() { setDiagonal(vec3_zero); }
void mat3::setIdentity() { setDiagonal(vec3_one); }

// Filling by rows puts -v.z at (0, 1) and v.z at (1, 0). Example: v = (0, 0, 1) times u = (1, 0,
// 0) gives (0, 1, 0), the same as cross(v, u).
void mat3::setSkewSymmetric(const vec3 &v) {
	setRow(0, vec3(0.0f, -v.z, v.y));
	setRow(1, vec3(v.z, 0.0f, -v.x));
	setRow(2, vec3(-v.y, v.x, 0.0f));
}

// Axis-angle matrix with t = 1 - cos. Example: axis (0, 0, 1) at 90 degrees gives s = 1 and c = 0,
// and column 0 becomes (0, 1, 0), so the x axis turns onto y.
void mat3::setRotate(const vec3 &axis, float angle) {
	float s, c;
	sincos(angle * DEG2RAD, s, c);
	float t = 1.0f - c;
	vec3 n = normalize(axis);
	float x = n.x, y = n.y, z = n.z;
	setColumn(0, vec3(t * x * x + c, t * x * y + z * s, t * x * z - y * s));
	setColumn(1, vec3(t * x * y - z * s, t * y * y + c, t * y * z + x * s));
	setColumn(2, vec3(t * x * z + y * s, t * y * z - x * s, t * z * z + c));
}

// Column 1 is (0, c, s), so at 90 degrees the y axis maps onto z.
void mat3::setRotateX(float angle) {
	float s, c;
	sincos(angle * DEG2RAD, s, c);
	setColumn(0, vec3(1.0f, 0.0f, 0.0f));
	setColumn(1, vec3(0.0f, c, s));
	setColumn(2, vec3(0.0f, -s, c));
}

// At 90 degrees column 0 is (0, 0, -1), so x maps onto -z.
void mat3::setRotateY(float angle) {
	float s, c;
	sincos(angle * DEG2RAD, s, c);
	setColumn(0, vec3(c, 0.0f, -s));
	setColumn(1, vec3(0.0f, 1.0f, 0.0f));
	setColumn(2, vec3(s, 0.0f, c));
}

void mat3::setRotateZ(float angle) {
	float s, c;
	sincos(angle * DEG2RAD, s, c);
	setColumn(0, vec3(c, s, 0.0f));
	setColumn(1, vec3(-s, c, 0.0f));
	setColumn(2, vec3(0.0f, 0.0f, 1.0f));
}

// The trace branch runs only when the root's argument exceeds 1. Otherwise the branch of the
// largest diagonal element is taken, which for a rotation keeps s away from zero so k = 0.5 / s
// stays finite. Identity: trace 3, s = 2, w = 1, k = 0.25, x = y = z = 0. A 180-degree turn about
// x has diagonal (1, -1, -1) and trace -1, so the m00 branch gives s = 2, x = 1 and zeros
// elsewhere.
quat mat3::getQuat() const {
	float m00 = m[0], m10 = m[1], m20 = m[2];
	float m01 = m[4], m11 = m[5], m21 = m[6];
	float m02 = m[8], m12 = m[9], m22 = m[10];
	quat q;
	float trace = m00 + m11 + m22;
	if (trace > 0.0f) {
		float s = std::sqrt(trace + 1.0f);
		q.w = s * 0.5f;
		float k = 0.5f / s;
		q.x = (m21 - m12) * k;
		q.y = (m02 - m20) * k;
		q.z = (m10 - m01) * k;
	} else if (m00 > m11 && m00 > m22) {
		float s = std::sqrt(m00 - m11 - m22 + 1.0f);
		q.x = s * 0.5f;
		float k = 0.5f / s;
		q.y = (m01 + m10) * k;
		q.z = (m02 + m20) * k;
		q.w = (m21 - m12) * k;
	} else if (m11 > m22) {
		float s = std::sqrt(m11 - m00 - m22 + 1.0f);
		q.y = s * 0.5f;
		float k = 0.5f / s;
		q.x = (m01 + m10) * k;
		q.z = (m12 + m21) * k;
		q.w = (m02 - m20) * k;
	} else {
		float s = std::sqrt(m22 - m00 - m11 + 1.0f);
		q.z = s * 0.5f;
		float k = 0.5f / s;
		q.x = (m02 + m20) * k;
		q.y = (m12 + m21) * k;
		q.w = (m10 - m01) * k;
	}
	return q;
}

mat3 mat3::operator-() const { return mat3(-getColumn(0), -getColumn(1), -getColumn(2)); }
// Passes *this as both result and input; mul, add and sub build or write element by element so
// that is allowed.
mat3 &mat3::operator*=(float k) { return mul(*this, *this, k); }
mat3 &mat3::operator*=(const mat3 &b) { return mul(*this, *this, b); }
mat3 &mat3::operator+=(const mat3 &b) { return add(*this, *this, b); }
mat3 &mat3::operator-=(const mat3 &b) { return sub(*this, *this, b); }

// -- Arithmetic

int compare(const mat3 &m0, const mat3 &m1, float epsilon) {
	// Only the nine elements count. The test is written as !(diff < epsilon), so a NaN difference
	// makes the matrices unequal.
	for (int c = 0; c < 3; c++) {
		for (int r = 0; r < 3; r++) {
			if (!(std::fabs(m0.m[4 * c + r] - m1.m[4 * c + r]) < epsilon)) return 0;
		}
	}
	return 1;
}

// Expands along row 0: a[0], a[4] and a[8] each times its 2x2 minor from rows 1-2, with the middle
// term negated. Example: diag(2, 3, 4) gives 2 * 12 = 24.
float determinant(const mat3 &m) {
	const float *a = m.m;
	// a[4c + r] is element (r, c)
	return a[0] * (a[5] * a[10] - a[6] * a[9]) - a[4] * (a[1] * a[10] - a[2] * a[9]) + a[8] * (a[1] * a[6] - a[2] * a[5]);
}

// Scales all twelve lanes, fourth lanes included.
mat3 &mul(mat3 &ret, const mat3 &m, float k) {
	for (int i = 0; i < 12; i++) ret.m[i] = m.m[i] * k;
	return ret;
}

// Treats v as the point (x, y, 1): columns 0 and 1 are the linear part and column 2 the
// translation.
vec2 &mul(vec2 &ret, const mat3 &m, const vec2 &v) {
	ret = vec2(m.m[0] * v.x + m.m[4] * v.y + m.m[8], m.m[1] * v.x + m.m[5] * v.y + m.m[9]);
	return ret;
}

// Treats v as the row (x, y, 1), so row 2 acts as the translation.
vec2 &mul(vec2 &ret, const vec2 &v, const mat3 &m) {
	ret = vec2(m.m[0] * v.x + m.m[1] * v.y + m.m[2], m.m[4] * v.x + m.m[5] * v.y + m.m[6]);
	return ret;
}

// Each element is widened to double before it multiplies, so products and sums round in double.
dvec2 &mul(dvec2 &ret, const mat3 &m, const dvec2 &v) {
	const float *a = m.m;
	ret = dvec2(double(a[0]) * v.x + double(a[4]) * v.y + double(a[8]), double(a[1]) * v.x + double(a[5]) * v.y + double(a[9]));
	return ret;
}

dvec2 &mul(dvec2 &ret, const dvec2 &v, const mat3 &m) {
	const float *a = m.m;
	ret = dvec2(double(a[0]) * v.x + double(a[1]) * v.y + double(a[2]), double(a[4]) * v.x + double(a[5]) * v.y + double(a[6]));
	return ret;
}

vec3 &mul(vec3 &ret, const mat3 &m, const vec3 &v) {
	const float *a = m.m;
	float x = v.x, y = v.y, z = v.z;
	vec3 r(a[4] * y + a[0] * x + a[8] * z, a[5] * y + a[1] * x + a[9] * z, a[6] * y + a[2] * x + a[10] * z);
	r.w = a[7] * y + a[3] * x + a[11] * z;
	ret = r;
	return ret;
}

// Row vector times m, which is transpose(m) * v.
vec3 &mul(vec3 &ret, const vec3 &v, const mat3 &m) {
	ret = vec3(dot(v, m.getColumn(0)), dot(v, m.getColumn(1)), dot(v, m.getColumn(2)));
	return ret;
}

dvec3 &mul(dvec3 &ret, const mat3 &m, const dvec3 &v) {
	const float *a = m.m;
	ret = dvec3(double(a[4]) * v.y + double(a[0]) * v.x + double(a[8]) * v.z,
		double(a[5]) * v.y + double(a[1]) * v.x + double(a[9]) * v.z,
		double(a[6]) * v.y + double(a[2]) * v.x + double(a[10]) * v.z);
	return ret;
}

dvec3 &mul(dvec3 &ret, const dvec3 &v, const mat3 &m) {
	const float *a = m.m;
	ret = dvec3(v.x * double(a[0]) + v.y * double(a[1]) + v.z * double(a[2]),
		v.x * double(a[4]) + v.y * double(a[5]) + v.z * double(a[6]),
		v.x * double(a[8]) + v.y * double(a[9]) + v.z * double(a[10]));
	return ret;
}

// Element (l, c) sums column k of m0 times element (k, c) of m1. l also runs over lane 3, so m0's
// fourth lanes mix into the result's. The local r keeps the inputs intact when ret is one of them.
mat3 &mul(mat3 &ret, const mat3 &m0, const mat3 &m1) {
	const float *a = m0.m;
	const float *b = m1.m;
	float r[12];
	for (int c = 0; c < 3; c++) {
		for (int l = 0; l < 4; l++) r[4 * c + l] = a[l] * b[4 * c] + a[4 + l] * b[4 * c + 1] + a[8 + l] * b[4 * c + 2];
	}
	for (int i = 0; i < 12; i++) ret.m[i] = r[i];
	return ret;
}

mat3 &add(mat3 &ret, const mat3 &m0, const mat3 &m1) {
	for (int i = 0; i < 12; i++) ret.m[i] = m0.m[i] + m1.m[i];
	return ret;
}

mat3 &sub(mat3 &ret, const mat3 &m0, const mat3 &m1) {
	for (int i = 0; i < 12; i++) ret.m[i] = m0.m[i] - m1.m[i];
	return ret;
}

// Starts from mat3(0.0f) so the fourth lanes end 0, and copies to ret last because ret may be m.
mat3 &cross(mat3 &ret, const mat3 &m, const vec3 &v) {
	mat3 r(0.0f);
	for (int i = 0; i < 3; i++) r.setRow(i, cross(m.getRow(i), v));
	ret = r;
	return ret;
}

mat3 &cross(mat3 &ret, const vec3 &v, const mat3 &m) {
	ret = mat3(cross(v, m.getColumn(0)), cross(v, m.getColumn(1)), cross(v, m.getColumn(2)));
	return ret;
}

// Column 0's fourth lane is carried along and scaled by the same factor as column 0. y = cross(z,
// x) is already perpendicular to x and z, so each column only needs its own length divided out.
// Example: columns (2, 0, 0) and (1, 1, 0) give z = (0, 0, 2), y = (0, 4, 0), and the identity
// after normalising.
mat3 &orthonormalize(mat3 &ret, const mat3 &m) {
	vec3 x = m.getColumn(0);
	x.w = m.m[3];
	vec3 z = cross(x, m.getColumn(1));
	vec3 y = cross(z, x);
	float rx = 1.0f / std::sqrt(length2(x));
	float ry = 1.0f / std::sqrt(length2(y));
	float rz = 1.0f / std::sqrt(length2(z));
	vec3 cx = x * rx;
	cx.w = x.w * rx;
	ret = mat3(cx, y * ry, z * rz);
	return ret;
}

// Copies m first so the fourth lanes pass through unchanged; k = 3 multiplies each of the nine
// elements by 8.
mat3 ldexp(const mat3 &m, int k) {
	mat3 ret = m;
	for (int c = 0; c < 3; c++) {
		for (int r = 0; r < 3; r++) ret.m[4 * c + r] = std::ldexp(m.m[4 * c + r], k);
	}
	return ret;
}

// Packing first keeps the fourth lanes out of the exponent.
int unitRangeExponent(const mat3 &m, int &e) {
	float elements[9];
	m.get(elements);
	return unitRangeExponent(elements, 9, e);
}

// The copy r keeps the fourth lanes and separates ret from m when they are the same object.
mat3 &transpose(mat3 &ret, const mat3 &m) {
	mat3 r = m;
	for (int i = 0; i < 3; i++) r.setRow(i, m.getColumn(i));
	ret = r;
	return ret;
}

mat3 &inverse(mat3 &ret, const mat3 &m) { return inverse(ret, m, determinant(m)); }

// det is taken as given and scales the whole result. Example: diag(2, 4, 8) has det 64, and
// element (0, 0) = 4 * 8 / 64 = 0.5, the reciprocal of 2.
mat3 &inverse(mat3 &ret, const mat3 &m, float det) {
	const float *a = m.m;
	float idet = 1.0f / det;
	// the adjugate: element (r, c) is the cofactor of element (c, r)
	mat3 r(0.0f);
	r.setColumn(0, vec3(a[5] * a[10] - a[9] * a[6], a[9] * a[2] - a[1] * a[10], a[1] * a[6] - a[5] * a[2]) * idet);
	r.setColumn(1, vec3(a[8] * a[6] - a[4] * a[10], a[0] * a[10] - a[8] * a[2], a[4] * a[2] - a[0] * a[6]) * idet);
	r.setColumn(2, vec3(a[4] * a[9] - a[8] * a[5], a[8] * a[1] - a[0] * a[9], a[0] * a[5] - a[4] * a[1]) * idet);
	ret = r;
	return ret;
}

// Each pass applies a rotation j chosen to zero the largest off-diagonal pair, ret = transpose(j)
// * ret * j, and collects j into v. It stops after 50 passes or once the off-diagonal sum of
// squares fails to drop. That also covers a NaN sum and a pass where the pivot is at most EPSILON,
// because j is then the identity.
mat3 &jacobi(mat3 &ret, const mat3 &m, mat3 &v) {
	ret = m;
	v.setIdentity();
	float previous = INF;
	for (int iteration = 0; iteration < 50; iteration++) {
		// the largest off-diagonal element; the first maximum found wins
		int p = 0, q = 1;
		// Starts at element (0, 1) with p = 0 and q = 1. Both (r, c) and (c, r) are scanned, so p
		// may exceed q.
		float pivot = std::fabs(ret.m[4]);
		for (int r = 0; r < 3; r++) {
			for (int c = 0; c < 3; c++) {
				if (c == r) continue;
				float a = std::fabs(ret.m[4 * c + r]);
				if (a > pivot) {
					pivot = a;
					p = r;
					q = c;
				}
			}
		}
		float c = 1.0f;
		float s = 0.0f;
		float apq = ret.m[4 * q + p];
		if (std::fabs(apq) > EPSILON) {
			// m[5 * q] is element (q, q), since 4q + q = 5q. t is the smaller root of t^2 + 2
			// theta t - 1 = 0, written without cancellation. Example: apq = 1 with equal diagonals
			// gives theta = 0 and t = 1, a 45-degree turn.
			float theta = (ret.m[5 * q] - ret.m[5 * p]) / (2.0f * apq);
			float root = std::sqrt(theta * theta + 1.0f);
			float t = theta >= 0.0f ? 1.0f / (theta + root) : -1.0f / (root - theta);
			c = normalizeFactor(t * t + 1.0f);
			s = t * c;
		}
		mat3 j;
		// j starts as the identity from the default constructor. It gets c at (p, p) and (q, q), s
		// at (p, q) and -s at (q, p).
		j.m[5 * p] = c;
		j.m[5 * q] = c;
		j.m[4 * q + p] = s;
		j.m[4 * p + q] = -s;
		// Multiplying on the right keeps m = v * ret * transpose(v) true after every pass.
		v = v * j;
		ret = (transpose(j) * ret) * j;
		float sum = 0.0f;
		for (int r = 0; r < 3; r++) {
			for (int k = 0; k < 3; k++) {
				if (k != r) sum += ret.m[4 * k + r] * ret.m[4 * k + r];
			}
		}
		if (!(sum < previous)) break;
		previous = sum;
	}
	return ret;
}

// -- Builders

mat3 rotate3(const vec3 &axis, float angle) {
	mat3 ret;
	ret.setRotate(axis, angle);
	return ret;
}

mat3 rotate3(float x, float y, float z, float angle) { return rotate3(vec3(x, y, z), angle); }
mat3 rotate3(const quat &q) { return q.getMat3(); }

mat3 rotateX3(float angle) {
	mat3 ret;
	ret.setRotateX(angle);
	return ret;
}

mat3 rotateY3(float angle) {
	mat3 ret;
	ret.setRotateY(angle);
	return ret;
}

mat3 rotateZ3(float angle) {
	mat3 ret;
	ret.setRotateZ(angle);
	return ret;
}

mat3 scale3(const vec3 &v) {
	mat3 ret;
	ret.setScale(v);
	return ret;
}

mat3 scale3(float x, float y, float z) { return scale3(vec3(x, y, z)); }

// -- Decomposition of a linear part

namespace {

// The unit vector along v (unitVector: tiny and huge vectors too); 0 when v has no direction.
int direction(const vec3 &v, vec3 &ret) {
	ret = unitVector(v);
	return ret.x != 0.0f || ret.y != 0.0f || ret.z != 0.0f;
}

// A unit vector perpendicular to the unit vector v, taken against the axis least aligned with it.
vec3 perpendicular(const vec3 &v) {
	// Example: v = (0, 0, 1). x ties with y at 0 and the first test wins, so axis = +x and the
	// result is cross(v, +x) = (0, 1, 0).
	float ax = std::fabs(v.x), ay = std::fabs(v.y), az = std::fabs(v.z);
	vec3 axis = (ax <= ay && ax <= az) ? vec3_pos_x : (ay <= az ? vec3_pos_y : vec3_pos_z);
	vec3 ret;
	direction(cross(v, axis), ret);
	return ret;
}

// The right-handed frame of the columns a0, a1, a2 when some of them are missing or parallel:
// the frame follows a0, then a1, then a2 as far as they give directions.
void rebuildFrame(const vec3 &a0, const vec3 &a1, const vec3 &a2, vec3 &x, vec3 &y, vec3 &z) {
	// Every path yields a right-handed set: the third axis is always the cross product of the
	// other two. When a0 has a direction it becomes x exactly, and the first of a1 and a2 not
	// parallel to it fixes the plane. With a0 missing, x is perpendicular to u1, so cross(cross(x,
	// u1), x) returns u1 and a1 becomes y.
	vec3 u1, u2;
	int h1 = direction(a1, u1);
	int h2 = direction(a2, u2);
	if (direction(a0, x)) {
		if (h1 && direction(cross(x, u1), z)) {
			direction(cross(z, x), y);
		} else if (h2 && direction(cross(u2, x), y)) {
			direction(cross(x, y), z);
		} else {
			y = perpendicular(x);
			direction(cross(x, y), z);
		}
	} else if (h1) {
		// If a2 is missing or parallel to a1 the cross product fails, and x falls back to a
		// perpendicular of u1.
		if (!(h2 && direction(cross(u1, u2), x))) x = perpendicular(u1);
		direction(cross(x, u1), z);
		direction(cross(z, x), y);
	} else if (h2) {
		// Only a2 gives a direction: it becomes z and the other axes are made up around it.
		z = u2;
		x = perpendicular(z);
		direction(cross(z, x), y);
	} else {
		// No column gives a direction, so the frame is the identity.
		x = vec3_pos_x;
		y = vec3_pos_y;
		z = vec3_pos_z;
	}
}

// Rejects zero, denormal, infinite and NaN squared lengths; NaN fails both comparisons.
int isRegularLength2(float len2) { return len2 >= FLT_MIN && len2 <= FLT_MAX; }

} // namespace

// Example: a = diag(2, 3, -4) gives x = (2, 0, 0), z = (0, 0, 6) and y = (0, 12, 0). Normalising
// gives the identity frame and scale (2, 3, -4). The mirror lands on z because z comes from x and
// a1, not from a2.
void decomposeLinear(const mat3 &a, mat3 &rotation, vec3 &scale) {
	vec3 a0 = a.getColumn(0);
	vec3 a1 = a.getColumn(1);
	vec3 a2 = a.getColumn(2);
	vec3 x = a0;
	vec3 z = cross(x, a1);
	vec3 y = cross(z, x);
	float lx = length2(x), ly = length2(y), lz = length2(z);
	// Only normal squared lengths reach the reciprocal square roots below, so they cannot overflow
	// or give NaN. Otherwise rebuildFrame works from unit directions instead.
	if (isRegularLength2(lx) && isRegularLength2(ly) && isRegularLength2(lz)) {
		// the orthonormalize frame
		x = x * (1.0f / std::sqrt(lx));
		y = y * (1.0f / std::sqrt(ly));
		z = z * (1.0f / std::sqrt(lz));
	} else {
		rebuildFrame(a0, a1, a2, x, y, z);
	}
	rotation = mat3(x, y, z);
	// Each scale is a column's projection on its own axis. Shear off that axis is dropped, and a
	// zero column yields 0.
	scale = vec3(dot(a0, x), dot(a1, y), dot(a2, z));
}
