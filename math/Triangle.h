#pragma once

// Triangle normals, planes and areas, tangents of textured triangles, tangent-frame quaternions,
// polygon planes and a basis around a direction. Triangles wind counter-clockwise seen from the
// side their normal faces: (p1 - p0) x (p2 - p0). Vectors are normalised by the library's rule, so
// degenerate input gives zero vectors rather than NaN. Planes are (n, d) with n . p + d = 0.
// A tangent vec4 holds the unit tangent and the handedness +1 or -1 in w. A tangent frame quat
// turns x to the tangent, y to the bitangent and z to the normal; its w is at least 0.001 in
// magnitude and its sign is the handedness (the frame itself is always right-handed).

#include "math/Vec.h"

struct mat4;
struct dmat4x3;
struct quat;

// The unit normal; (0, 0, 0) for a degenerate triangle. The fourth lane is 0.
vec3 triangleNormal(const vec3 &p0, const vec3 &p1, const vec3 &p2);
dvec3 triangleNormal(const dvec3 &p0, const dvec3 &p1, const dvec3 &p2);
// The normal n and d = -(n . p0).
vec4 trianglePlane(const vec3 &p0, const vec3 &p1, const vec3 &p2);
dvec4 trianglePlane(const dvec3 &p0, const dvec3 &p1, const dvec3 &p2);
// By Heron's formula from the three edge lengths; nearly collinear corners whose rounded product
// falls below zero give 0.
float triangleArea(const vec3 &p0, const vec3 &p1, const vec3 &p2);
double triangleArea(const dvec3 &p0, const dvec3 &p1, const dvec3 &p2);

// A unit tangent perpendicular to the triangle's normal n, w = 1: (0, -n.z, n.y) normalised when
// |n.z| > 0.7, else (-n.y, n.x, 0) normalised.
vec4 perpendicularTangent(const vec3 &p0, const vec3 &p1, const vec3 &p2);
// The unit tangent (direction of growing u) of a textured triangle, made perpendicular to the
// normal, with the handedness of the (tangent, bitangent, normal) frame in w. Texture coordinates
// that coincide or collapse the triangle (|det| <= EPSILON) give the perpendicular tangent, w = 1.
// The first form uses the triangle's own normal; the second the given one, unchanged.
vec4 triangleTangent(const vec3 &p0, const vec3 &p1, const vec3 &p2, const vec2 &t0, const vec2 &t1, const vec2 &t2);
vec4 triangleTangent(const vec3 &p0, const vec3 &p1, const vec3 &p2, const vec2 &t0, const vec2 &t1, const vec2 &t2,
	const vec3 &normal);
// Four triangles at once, each to the bit as the forms above give it: out[i] is triangleTangent()
// of the corners p[3 * i .. 3 * i + 2] and texture coordinates t[3 * i .. 3 * i + 2], or
// perpendicularTangent() of those corners where t is null.
void triangleTangents4(const vec3 *p, const vec2 *t, vec4 *out);
// The tangents of triangles [begin, end) into out[0 .. end - begin), four at a time: corner j of
// triangle k lies at positions[position(3 * k + j)], with texture coordinates
// texcoords[texcoord(3 * k + j)]; perpendicular tangents where texcoords is null.
template <class Position, class Texcoord>
void triangleTangents(const vec3 *positions, const vec2 *texcoords, int begin, int end, Position position,
	Texcoord texcoord, vec4 *out) {
	vec3 p[12];
	vec2 t[12];
	vec4 four[4];
	for (int k = begin; k < end; k += 4) {
		// a last batch of fewer than four repeats its last triangle
		const int n = end - k < 4 ? end - k : 4;
		for (int i = 0; i < 12; i++) {
			const int c = 3 * (k + (i / 3 < n ? i / 3 : n - 1)) + i % 3;
			p[i] = positions[position(c)];
			if (texcoords) t[i] = texcoords[texcoord(c)];
		}
		triangleTangents4(p, texcoords ? t : nullptr, four);
		for (int i = 0; i < n; i++) out[k - begin + i] = four[i];
	}
}

// The tangent frame of a normal and a tangent: z is the normalised normal, x the tangent made
// perpendicular to it. A zero or non-finite tangent, or one parallel to the normal, is replaced by
// the perpendicular of the normal (the rule of perpendicularTangent); a zero or non-finite normal
// stands for +z; tiny and huge vectors keep their directions (unitVector). The handedness is the
// sign of tangent.w (> 0 gives +1), or with a binormal +1 when normal . (tangent x binormal) > 0;
// the binormal decides nothing else. The result is always a unit quaternion, but for a w raised
// to 0.001, which is not renormalised (its length then exceeds 1 by at most 5e-7).
quat tangentQuat(const vec4 &tangent, const vec3 &normal);
quat tangentQuat(const vec3 &tangent, const vec3 &binormal, const vec3 &normal);

// The plane of the polygon through vertices[indices[0 .. num - 1]]: that of the three
// consecutive corners spanning the largest triangle (the first on ties). Fewer than three
// indices, or collinear corners, give (0, 0, 0, 0). Indices are not checked.
vec4 polygonPlane(const vec3 *vertices, const int *indices, int num);
dvec4 polygonPlane(const dvec3 *vertices, const int *indices, int num);
vec4 polygonPlane(const vec3 *vertices, const unsigned short *indices, int num);
dvec4 polygonPlane(const dvec3 *vertices, const unsigned short *indices, int num);

// Overwrites the upper 3x3 of ret with a right-handed orthonormal basis whose z axis is the unit
// direction d: x = (s, -d.x d.y / s, -d.x d.z / s), y = (0, d.z / s, -d.y / s) with
// s = sqrt(d.y^2 + d.z^2); the identity for d = (0, 0, 1). The basis is built as a quarter turn
// about d of an intermediate one, and the turn is applied to the whole of ret, so its column 3 is
// turned too and row 3 kept. A direction along x gives zero x and y axes.
void directionBasis(const vec3 &direction, mat4 &ret);
void directionBasis(const dvec3 &direction, dmat4x3 &ret);
