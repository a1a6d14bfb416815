/*
 * Builds and adjusts projection and view matrices in mat4 layout, with clip z at -w on the near
 * plane and +w on the far one. ortho, frustum and perspective write the depth rows that getNearFar
 * reads back. symmetricProjection and obliqueProjection rewrite a finished projection. remapDepth
 * and remapDepthAlways return references to per-function static results, and remapDepthFunction
 * picks between them.
 */
#include "math/Projection.h"

#include <cmath>

namespace {

// Element (row r, column c).
inline float &at(mat4 &m, int r, int c) { return m.m[4 * c + r]; }
inline float at(const mat4 &m, int r, int c) { return m.m[4 * c + r]; }

// z' = 0.5 z + 0.5 w.
mat4 depthRemap() { return translate(0.0f, 0.0f, 0.5f) * scale(1.0f, 1.0f, 0.5f); }

// The int is ignored; it only gives remapDepthAlways the signature remapDepthFunction holds.
const mat4 &remapDepthAlwaysFlag(const mat4 &projection, int) { return remapDepthAlways(projection); }

} // namespace

mat4 ortho(float left, float right, float bottom, float top, float znear, float zfar) {
	const float rl = 1.0f / (right - left);
	const float tb = 1.0f / (top - bottom);
	const float fn = 1.0f / (zfar - znear);
	mat4 m(0.0f);
	at(m, 0, 0) = 2.0f * rl;
	at(m, 1, 1) = 2.0f * tb;
	// With znear 1 and zfar 3, fn is 0.5 and clip z is -z - 2, so eye z -1 maps to -1 and eye z -3
	// maps to 1.
	at(m, 2, 2) = -2.0f * fn;
	at(m, 0, 3) = -(right + left) * rl;
	at(m, 1, 3) = -(top + bottom) * tb;
	at(m, 2, 3) = -(zfar + znear) * fn;
	at(m, 3, 3) = 1.0f;
	return m;
}

mat4 frustum(float left, float right, float bottom, float top, float znear, float zfar) {
	mat4 m(0.0f);
	at(m, 0, 0) = 2.0f * znear / (right - left);
	at(m, 1, 1) = 2.0f * znear / (top - bottom);
	at(m, 0, 2) = (right + left) / (right - left);
	at(m, 1, 2) = (top + bottom) / (top - bottom);
	at(m, 2, 2) = -(zfar + znear) / (zfar - znear);
	at(m, 3, 2) = -1.0f;
	at(m, 2, 3) = -2.0f * zfar * znear / (zfar - znear);
	return m;
}

mat4 perspective(float fov, float aspect, float znear, float zfar) {
	float t = 1.0f;
	float a = aspect;
	// At 90 degrees, within EPSILON, the half-angle tangent is taken as exactly 1 instead of going
	// through DEG2RAD and tan.
	if (std::fabs(fov - 90.0f) >= EPSILON) {
		t = std::tan(fov * DEG2RAD * 0.5f);
		a = t * aspect;
	}
	mat4 m(0.0f);
	at(m, 0, 0) = 1.0f / a;
	at(m, 1, 1) = 1.0f / t;
	at(m, 2, 2) = -(znear + zfar) / (zfar - znear);
	at(m, 3, 2) = -1.0f;
	at(m, 2, 3) = zfar * -2.0f * znear * (1.0f / (zfar - znear));
	return m;
}

mat4 reflect(const vec4 &plane) {
	const float n[3] = {plane.x, plane.y, plane.z};
	mat4 m;
	for (int r = 0; r < 3; r++) {
		// I - 2 n n^T mirrors directions, and -2 w n shifts the mirror off the origin; this holds
		// for a unit normal. The plane (0,1,0,-2), which is y = 2, sends the origin to (0,4,0).
		for (int c = 0; c < 3; c++) at(m, r, c) = (r == c ? 1.0f : 0.0f) - 2.0f * n[r] * n[c];
		at(m, r, 3) = -2.0f * plane.w * n[r];
	}
	return m;
}

void math_detail::lookAtBasis(const vec3 &from_target, const vec3 &up, vec3 &x, vec3 &y, vec3 &z) {
	z = normalize(from_target);
	x = normalize(cross(up, z));
	y = normalize(cross(z, x));
}

mat4 lookAt(const vec3 &eye, const vec3 &target, const vec3 &up) {
	vec3 x, y, z;
	math_detail::lookAtBasis(eye - target, up, x, y, z);
	mat4 r;
	// The basis as rows is the transposed camera rotation; after translate(-eye), the eye lands on
	// the origin and the target on the negative z axis.
	r.setRow3(0, x);
	r.setRow3(1, y);
	r.setRow3(2, z);
	return r * translate(-eye);
}

mat4 lookAtTransform(const vec3 &eye, const vec3 &target, const vec3 &up) {
	vec3 x, y, z;
	math_detail::lookAtBasis(eye - target, up, x, y, z);
	return mat4(vec4(x, 0.0f), vec4(y, 0.0f), vec4(z, 0.0f), vec4(eye, 1.0f));
}

mat4 obliqueProjection(const mat4 &projection, const vec4 &plane) {
	vec4 q = plane * inverse(projection);
	if (std::fabs(q.z) > 1.0f) q = q * (1.0f / std::fabs(q.z));
	float w = q.w - 1.0f;
	if (!(q.z >= 0.0f)) {
		q = -q;
		w = -w;
	}
	mat4 m;
	// Clip z becomes q . c - w, which is -w on the plane, so the plane replaces the near plane.
	// When q.z is negative or NaN, both parts were negated first, which gives +w there instead.
	m.setRow(2, vec4(q.x, q.y, q.z, w));
	return m * projection;
}

mat4 flipZ(const mat4 &m) {
	mat4 ret = m;
	for (int c = 0; c < 4; c++) at(ret, 2, c) = -at(m, 2, c);
	return ret;
}

namespace {

// Half the extent at unit distance of the wider side of an off-centre projection, from its
// scale s and offset o: the sides lie at (o + 1) / s and (o - 1) / s.
float widerSide(float s, float o) {
	const float is = 1.0f / s;
	const float a = (o + 1.0f) * is;
	// a - 2/s is (o - 1)/s, the other side. For left -1, right 3 and znear 1: s and o are 0.5, the
	// sides are 3 and -1, and the result is 3.
	const float b = std::fabs(a - 2.0f * is);
	return std::fabs(a) > b ? std::fabs(a) : b;
}

} // namespace

mat4 symmetricProjection(const mat4 &projection) {
	mat4 m(0.0f);
	at(m, 0, 0) = 1.0f / widerSide(at(projection, 0, 0), at(projection, 0, 2));
	at(m, 1, 1) = 1.0f / widerSide(at(projection, 1, 1), at(projection, 1, 2));
	at(m, 2, 2) = at(projection, 2, 2);
	at(m, 2, 3) = at(projection, 2, 3);
	at(m, 3, 2) = -1.0f;
	return m;
}

const mat4 &cubeTransform(int face) {
	static const mat4 faces[6] = {
		rotateY(90.0f) * rotateX(180.0f),
		rotateY(-90.0f) * rotateX(180.0f),
		rotateX(-90.0f),
		rotateX(90.0f),
		rotateX(180.0f),
		rotateZ(180.0f),
	};
	if (face < 0 || face > 5) return mat4_identity;
	return faces[face];
}

void getNearFar(const mat4 &projection, float &znear, float &zfar) {
	const float m22 = at(projection, 2, 2);
	const float m23 = at(projection, 2, 3);
	const float m32 = at(projection, 3, 2);
	// A perspective matrix has -1 here and an orthographic one has 0; NaN goes to the orthographic
	// branch. With m22 -2 and m23 -3, near is 1 and far is 3.
	if (m32 != 0.0f && !std::isnan(m32)) {
		znear = m23 / (m22 - 1.0f);
		zfar = m23 / (m22 + 1.0f);
	} else {
		znear = (m23 + 1.0f) / m22;
		zfar = (m23 - 1.0f) / m22;
	}
}

const mat4 &remapDepth(const mat4 &projection, int flag) {
	if (flag == 0) return projection;
	static const mat4 remap = depthRemap();
	// One result is shared per function: the next call overwrites what an earlier returned
	// reference sees.
	static mat4 result;
	return mul(result, remap, projection);
}

const mat4 &remapDepthAlways(const mat4 &projection) {
	static const mat4 remap = depthRemap();
	static mat4 result;
	return mul(result, remap, projection);
}

// Starts at remapDepth; the two select functions switch it for every caller.
const mat4 &(*remapDepthFunction)(const mat4 &projection, int flag) = remapDepth;

void selectRemapDepth() { remapDepthFunction = remapDepth; }

void selectRemapDepthAlways() { remapDepthFunction = remapDepthAlwaysFlag; }
