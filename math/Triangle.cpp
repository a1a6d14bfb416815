#include "math/Triangle.h"

#include "math/DMat4x3.h"
#include "math/Mat4.h"
#include "math/Quat.h"

#include <cfloat>
#include <cmath>

namespace {

// The smallest magnitude a tangent frame's w keeps, so its sign can carry the handedness.
constexpr float MIN_FRAME_W = 0.001f;

// A unit vector perpendicular to the unit normal n, away from the axis n is closest to.
vec3 perpendicular(const vec3 &n) {
	if (std::fabs(n.z) > 0.7f) return normalize(vec3(0.0f, -n.z, n.y));
	return normalize(vec3(-n.y, n.x, 0.0f));
}

// t with its component along the unit normal n removed, unnormalised; the two groupings give the
// same direction.
vec3 perpendicularPart(const vec3 &t, const vec3 &n, float handedness) {
	return handedness > 0.0f ? cross(cross(n, t), n) : cross(n, cross(t, n));
}

inline int is_zero(const vec3 &v) {
	return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f;
}

quat frame(const vec3 &tangent, const vec3 &normal, float handedness) {
	// note: unitVector gives tiny and huge normals their direction and leaves regular ones as
	// normalize does; a normal without direction would leave the frame without a z axis
	vec3 n = unitVector(normal);
	if (is_zero(n)) n = vec3_pos_z;
	vec3 t = tangent;
	const float t2 = length2(t);
	if (!(t2 >= NORMALIZE_THRESHOLD && t2 <= FLT_MAX)) t = unitVector(t);
	vec3 x = perpendicularPart(t, n, handedness);
	// note: a zero tangent, or one along the normal, has no part across it: the frame would be
	// built from zero columns and lose its normal
	if (length2(x) < NORMALIZE_THRESHOLD) x = perpendicular(n);
	x = normalize(x);
	const vec3 y = normalize(cross(n, x));
	quat q(x, y, n);
	if (q.w < 0.0f) q = -q;
	if (q.w < MIN_FRAME_W) q.w = MIN_FRAME_W;
	return handedness > 0.0f ? q : -q;
}

// note: the product is clamped: rounding can take it below zero for nearly collinear corners.
template <class S, class V> S heron(const V &p0, const V &p1, const V &p2) {
	const S a = length(p1 - p2), b = length(p2 - p0), c = length(p0 - p1);
	const S s = (a + b + c) * S(0.5);
	const S product = s * (s - a) * (s - b) * (s - c);
	return product > S(0) ? std::sqrt(product) : S(0);
}

template <class P, class V, class I> P polygon(const V *vertices, const I *indices, int num) {
	using S = decltype(P().x);
	P plane(0, 0, 0, 0);
	S best = 0;
	for (int k = 0; k + 2 < num; k++) {
		const V &a = vertices[indices[k]];
		const V m = cross(vertices[indices[k + 1]] - a, vertices[indices[k + 2]] - a);
		const S l = length(m);
		if (l > best) {
			best = l;
			const V n = m / l;
			plane = P(n, -dot(n, a));
		}
	}
	return plane;
}

} // namespace

// -- Normals, planes, areas

vec3 triangleNormal(const vec3 &p0, const vec3 &p1, const vec3 &p2) {
	const vec3 n = cross(p1 - p0, p2 - p0);
	const float len2 = length2(n);
	if (len2 <= FLT_MAX) return n * normalizeFactor(len2);
	// Corners far apart (or a NaN) overflow the float products: the normal in double, which
	// holds them.
	const dvec3 d = triangleNormal(dvec3(p0), dvec3(p1), dvec3(p2));
	return vec3((float)d.x, (float)d.y, (float)d.z);
}

dvec3 triangleNormal(const dvec3 &p0, const dvec3 &p1, const dvec3 &p2) { return normalize(cross(p1 - p0, p2 - p0)); }

vec4 trianglePlane(const vec3 &p0, const vec3 &p1, const vec3 &p2) {
	const vec3 n = triangleNormal(p0, p1, p2);
	return vec4(n, -dot(n, p0));
}

dvec4 trianglePlane(const dvec3 &p0, const dvec3 &p1, const dvec3 &p2) {
	const dvec3 n = triangleNormal(p0, p1, p2);
	return dvec4(n, -dot(n, p0));
}

float triangleArea(const vec3 &p0, const vec3 &p1, const vec3 &p2) { return heron<float>(p0, p1, p2); }

double triangleArea(const dvec3 &p0, const dvec3 &p1, const dvec3 &p2) { return heron<double>(p0, p1, p2); }

// -- Tangents

vec4 perpendicularTangent(const vec3 &p0, const vec3 &p1, const vec3 &p2) {
	return vec4(perpendicular(triangleNormal(p0, p1, p2)), 1.0f);
}

vec4 triangleTangent(const vec3 &p0, const vec3 &p1, const vec3 &p2, const vec2 &t0, const vec2 &t1, const vec2 &t2) {
	return triangleTangent(p0, p1, p2, t0, t1, t2, triangleNormal(p0, p1, p2));
}

vec4 triangleTangent(const vec3 &p0, const vec3 &p1, const vec3 &p2, const vec2 &t0, const vec2 &t1, const vec2 &t2,
	const vec3 &normal) {
	const vec3 e1 = p1 - p0, e2 = p2 - p0;
	const float du1 = t1.x - t0.x, dv1 = t1.y - t0.y, du2 = t2.x - t0.x, dv2 = t2.y - t0.y;
	// the texture's directions, else any two perpendicular to the normal (made only then)
	const int mapped = du1 != 0.0f || dv1 != 0.0f || du2 != 0.0f || dv2 != 0.0f;
	const float det = du1 * dv2 - dv1 * du2;
	vec3 t, b;
	if (mapped && std::fabs(det) > EPSILON) {
		t = (e1 * dv2 - e2 * dv1) / det;
		b = (e2 * du1 - e1 * du2) / det;
	} else {
		t = perpendicular(normal);
		b = cross(normal, t);
	}
	t = normalize(t);
	b = normalize(b);
	const float w = dot(normal, cross(t, b)) > 0.0f ? 1.0f : -1.0f;
	return vec4(normalize(perpendicularPart(t, normal, w)), w);
}

quat tangentQuat(const vec4 &tangent, const vec3 &normal) {
	return frame(vec3(tangent), normal, tangent.w > 0.0f ? 1.0f : -1.0f);
}

quat tangentQuat(const vec3 &tangent, const vec3 &binormal, const vec3 &normal) {
	return frame(tangent, normal, dot(normalize(normal), cross(tangent, binormal)) > 0.0f ? 1.0f : -1.0f);
}

// -- Polygons and bases

vec4 polygonPlane(const vec3 *vertices, const int *indices, int num) { return polygon<vec4>(vertices, indices, num); }

dvec4 polygonPlane(const dvec3 *vertices, const int *indices, int num) { return polygon<dvec4>(vertices, indices, num); }

vec4 polygonPlane(const vec3 *vertices, const unsigned short *indices, int num) { return polygon<vec4>(vertices, indices, num); }

dvec4 polygonPlane(const dvec3 *vertices, const unsigned short *indices, int num) {
	return polygon<dvec4>(vertices, indices, num);
}

void directionBasis(const vec3 &d, mat4 &ret) {
	const float s2 = d.y * d.y + d.z * d.z;
	const float k = normalizeFactor(s2);
	ret.setColumn3(0, vec3(0.0f, -d.z * k, d.y * k));
	ret.setColumn3(1, vec3(s2 * k, -d.y * d.x * k, -d.z * d.x * k));
	ret.setColumn3(2, d);
	ret = rotate(d, 90.0f) * ret;
}

void directionBasis(const dvec3 &d, dmat4x3 &ret) {
	const double s2 = d.y * d.y + d.z * d.z;
	const double k = normalizeFactor(s2);
	ret.setColumn3(0, dvec3(0.0, -d.z * k, d.y * k));
	ret.setColumn3(1, dvec3(s2 * k, -d.y * d.x * k, -d.z * d.x * k));
	ret.setColumn3(2, d);
	ret = rotate(d, 90.0) * ret;
}
