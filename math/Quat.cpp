/*
 * Builds and uses rotation quaternions: it sets one from an axis and angle, from three Euler
 * angles, or from a matrix (through mat3::getQuat), and turns one back into a rotation matrix.
 * getMat3 is the shared core, so the float vector rotations and the tangent-frame queries all
 * build R(q) first. The dvec3 rotations rebuild R(q) in double instead. The angle functions pass
 * cosines through clampCos so rounding past ±1 cannot make acos return NaN.
 */
#include "math/Quat.h"

#include "math/DMat4x3.h"
#include "math/Mat3.h"
#include "math/Mat4.h"

namespace {

// Clamps to [-1, 1] for acos; NaN becomes -1.
float clampCos(float c) { return c > -1.0f ? (c < 1.0f ? c : 1.0f) : -1.0f; }

// Clamps to [0, 1]; NaN becomes 0.
float clampUnit(float a) { return a > 0.0f ? (a < 1.0f ? a : 1.0f) : 0.0f; }

} // namespace

// -- Construction

void quat::set(const vec3 &axis, float angle) {
	float s, c;
	// The quaternion holds the half angle, so 90 degrees about z gives (0, 0, 0.7071, 0.7071).
	sincos(angle * DEG2RAD * 0.5f, s, c);
	vec3 n = normalize(axis);
	x = n.x * s;
	y = n.y * s;
	z = n.z * s;
	w = c;
}

void quat::set(float angle_x, float angle_y, float angle_z) {
	float sx, cx, sy, cy, sz, cz;
	sincos(angle_x * DEG2RAD * 0.5f, sx, cx);
	sincos(angle_y * DEG2RAD * 0.5f, sy, cy);
	sincos(angle_z * DEG2RAD * 0.5f, sz, cz);
	// qX * qY * qZ written out. Only angle_x = 90 gives sx = cx = 0.7071, sy = sz = 0 and cy = cz
	// = 1, so the result is (0.7071, 0, 0, 0.7071).
	x = sy * cx * sz + cy * sx * cz;
	y = sy * cx * cz - cy * sx * sz;
	z = cy * cx * sz + sy * sx * cz;
	w = cy * cx * cz - sy * sx * sz;
}

void quat::set(const vec3 &cx, const vec3 &cy, const vec3 &cz) { *this = mat3(cx, cy, cz).getQuat(); }
void quat::set(const mat3 &m) { *this = m.getQuat(); }
void quat::set(const mat4 &m) { *this = mat3(m).getQuat(); }
void quat::set(const dmat4x3 &m) { *this = mat3(m).getQuat(); }

// -- Queries

mat3 quat::getMat3() const {
	// Doubling once lets each entry of R(q) take one product per term. A non-unit q gives a
	// scaled, non-orthogonal matrix.
	float x2 = x * 2.0f;
	float y2 = y * 2.0f;
	float z2 = z * 2.0f;
	return mat3(vec3(1.0f - y * y2 - z * z2, x * y2 + w * z2, x * z2 - w * y2),
		vec3(x * y2 - w * z2, 1.0f - x * x2 - z * z2, y * z2 + w * x2),
		vec3(x * z2 + w * y2, y * z2 - w * x2, 1.0f - x * x2 - y * y2));
}

vec3 quat::getTangent() const { return getMat3().getColumn(0); }
vec3 quat::getNormal() const { return getMat3().getColumn(2); }
// The sign bit, not w < 0, decides, so w = -0 counts as mirrored.
vec4 quat::getTangent4() const { return vec4(getTangent(), std::signbit(w) ? -1.0f : 1.0f); }

vec3 quat::getBinormal() const {
	vec3 b = getMat3().getColumn(1);
	return std::signbit(w) ? -b : b;
}

void quat::getAxisAngle(vec3 &axis, float &angle) const {
	axis = normalize(vec3(x, y, z));
	// Here acos gives 0 to 180, and doubling that gives 0 to 360. The fold maps w = -0.7071 (270
	// degrees) to -90.
	angle = std::acos(clampCos(w)) * RAD2DEG * 2.0f;
	if (angle > 180.0f) angle -= 360.0f;
}

// -- Arithmetic

quat &quat::operator*=(float k) { return *this = *this * k; }
// mul computes every component into r before it assigns ret, so ret may be the same object as q0.
quat &quat::operator*=(const quat &q) { return mul(*this, *this, q); }
quat &quat::operator+=(const quat &q) { return *this = *this + q; }
quat &quat::operator-=(const quat &q) { return *this = *this - q; }

quat &mul(quat &ret, const quat &q0, const quat &q1) {
	vec4 r(q0.w * q1.x + q0.x * q1.w + q0.y * q1.z - q0.z * q1.y, q0.w * q1.y - q0.x * q1.z + q0.y * q1.w + q0.z * q1.x,
		q0.w * q1.z + q0.x * q1.y - q0.y * q1.x + q0.z * q1.w, q0.w * q1.w - q0.x * q1.x - q0.y * q1.y - q0.z * q1.z);
	ret = quat(r);
	return ret;
}

quat inverse(const quat &q) {
	float k = normalizeFactor(dot(q, q));
	return quat(vec4(-q.x * k, -q.y * k, -q.z * k, q.w * k));
}

vec3 &mul(vec3 &ret, const quat &q, const vec3 &v) {
	mat3 r = q.getMat3();
	ret = vec3(r.m[0] * v.x + r.m[4] * v.y + r.m[8] * v.z, r.m[1] * v.x + r.m[5] * v.y + r.m[9] * v.z,
		r.m[2] * v.x + r.m[6] * v.y + r.m[10] * v.z);
	return ret;
}

// The indices read R(q) row by row instead of column by column, which multiplies by its transpose.
vec3 &mul(vec3 &ret, const vec3 &v, const quat &q) {
	mat3 r = q.getMat3();
	ret = vec3(r.m[0] * v.x + r.m[1] * v.y + r.m[2] * v.z, r.m[4] * v.x + r.m[5] * v.y + r.m[6] * v.z,
		r.m[8] * v.x + r.m[9] * v.y + r.m[10] * v.z);
	return ret;
}

namespace {

// R(q) in double, column-major with a stride of three.
void rotationDouble(const quat &q, double *r) {
	// Each component is widened before the products, so no float rounding enters the matrix.
	double x = q.x, y = q.y, z = q.z, w = q.w;
	double x2 = x * 2.0, y2 = y * 2.0, z2 = z * 2.0;
	r[0] = 1.0 - y * y2 - z * z2;
	r[1] = x * y2 + w * z2;
	r[2] = x * z2 - w * y2;
	r[3] = x * y2 - w * z2;
	r[4] = 1.0 - x * x2 - z * z2;
	r[5] = y * z2 + w * x2;
	r[6] = x * z2 + w * y2;
	r[7] = y * z2 - w * x2;
	r[8] = 1.0 - x * x2 - y * y2;
}

} // namespace

dvec3 &mul(dvec3 &ret, const quat &q, const dvec3 &v) {
	double r[9];
	rotationDouble(q, r);
	ret = dvec3(r[0] * v.x + r[3] * v.y + r[6] * v.z, r[1] * v.x + r[4] * v.y + r[7] * v.z,
		r[2] * v.x + r[5] * v.y + r[8] * v.z);
	return ret;
}

dvec3 &mul(dvec3 &ret, const dvec3 &v, const quat &q) {
	double r[9];
	rotationDouble(q, r);
	ret = dvec3(r[0] * v.x + r[1] * v.y + r[2] * v.z, r[3] * v.x + r[4] * v.y + r[5] * v.z,
		r[6] * v.x + r[7] * v.y + r[8] * v.z);
	return ret;
}

// -- Interpolation and angles

quat slerp(const quat &q0, const quat &q1, float k) {
	// The negated test sends NaN k to q0 as well.
	if (!(k > 0.0f)) return q0;
	if (k >= 1.0f) return q1;
	float c = dot(q0, q1);
	float w0 = 1.0f - k;
	float w1 = k;
	float ac = std::fabs(c);
	// Near |c| = 1, sin(a) approaches 0 and the division would blow up, so the linear weights
	// stay.
	if (ac < 0.999999f) {
		float a = std::acos(ac);
		float s = std::sin(a);
		w0 = std::sin((1.0f - k) * a) / s;
		w1 = std::sin(k * a) / s;
	}
	// q and -q are the same rotation, so a negative dot flips q1 to take the shorter arc. A NaN c
	// flips it too.
	if (!(c >= 0.0f)) w1 = -w1;
	return q0 * w0 + q1 * w1;
}

float twistAngle(const quat &q, const vec3 &v) {
	vec3 r = q * v;
	vec3 n = normalize(v + r);
	float l = dot(v, n);
	quat t = q;
	// When l is near 0, v + r is near zero (v turned half-way round), so no swing is removed and q
	// is used whole.
	if (std::fabs(l) > EPSILON) {
		// the swing is the conjugate of the shortest rotation taking v to r, built from the
		// half-way vector; what remains of q after it is the twist about v
		vec3 c = -cross(v, n);
		t = quat(vec4(c.x, c.y, c.z, l)) * q;
		t = t * normalizeFactor(dot(t, t));
	}
	vec3 axis;
	float angle;
	t.getAxisAngle(axis, angle);
	// getAxisAngle may return an axis pointing against v, and the sign of the angle follows it.
	return dot(v, axis) >= 0.0f ? angle : -angle;
}

float getAngle(const quat &q0, const quat &q1) {
	quat d = q1 * inverse(q0);
	// Since d and -d are the same rotation, g can exceed 180. For example, 300 folds to 60.
	float g = std::acos(clampCos(d.w)) * 2.0f * RAD2DEG;
	return g > 180.0f ? 360.0f - g : g;
}

float getAngle(const vec3 &a, const vec3 &b) {
	// note: no zero guard: the NaN quotient of a zero vector clamps to -1, giving 180
	return std::acos(clampCos(dot(a, b) / (length(a) * length(b)))) * RAD2DEG;
}

float getAngle(const vec3 &a, const vec3 &b, const vec3 &axis) {
	return std::atan2(dot(normalize(axis), cross(a, b)), dot(a, b)) * RAD2DEG;
}

quat rotateTowards(const quat &q0, const quat &q1, float max_angle) {
	if (!(max_angle > 0.0f)) return q0;
	float a = getAngle(q0, q1);
	// If a = 0, any positive max_angle fails this test and q1 is returned, so the division never
	// sees zero.
	if (max_angle <= a) return slerp(q0, q1, max_angle / a);
	return q1;
}

vec3 rotateTowards(const vec3 &from, const vec3 &to, float max_angle) {
	float m = std::fabs(max_angle);
	if (m < EPSILON) return from;
	vec3 t = to * (std::signbit(max_angle) ? -1.0f : 1.0f);
	vec3 axis = cross(from, t);
	// When from is parallel to t the cross product vanishes, so z and then y give a fallback axis.
	if (std::fabs(length(axis)) < EPSILON) axis = cross(from, vec3_pos_z);
	if (std::fabs(length(axis)) < EPSILON) axis = cross(from, vec3_pos_y);
	float g = getAngle(from, t, axis);
	// Rotating by exactly m keeps from's length, unlike the return of t.
	if (g >= m) return quat(axis, m) * from;
	return t;
}

float smoothWindow(float x, const vec4 &range) {
	float a = clampUnit((x - range.x) / (range.y - range.x));
	float b = clampUnit((x - range.z) / (range.w - range.z));
	// Each term is the smoothstep 3a² - 2a³. With range (0, 1, 2, 3): x = 0.5 gives 0.5 - 0 = 0.5,
	// and x = 2.5 gives 1 - 0.5 = 0.5.
	return (3.0f - 2.0f * a) * a * a - (3.0f - 2.0f * b) * b * b;
}
