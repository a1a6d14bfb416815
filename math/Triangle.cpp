#include "math/Triangle.h"

#include "math/DMat4x3.h"
#include "math/Mat4.h"
#include "math/Quat.h"

#include <cfloat>
#include <cmath>
#include <xmmintrin.h>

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

namespace {

// Four vectors by lane, one triangle in each lane.
struct Lanes3 {
	__m128 x, y, z;
};

inline Lanes3 operator-(const Lanes3 &a, const Lanes3 &b) {
	return {_mm_sub_ps(a.x, b.x), _mm_sub_ps(a.y, b.y), _mm_sub_ps(a.z, b.z)};
}

inline Lanes3 operator*(const Lanes3 &v, __m128 k) { return {_mm_mul_ps(v.x, k), _mm_mul_ps(v.y, k), _mm_mul_ps(v.z, k)}; }

// The operations of cross(), dot() and normalize() on vec3, in their order.
inline Lanes3 cross(const Lanes3 &a, const Lanes3 &b) {
	return {_mm_sub_ps(_mm_mul_ps(a.y, b.z), _mm_mul_ps(a.z, b.y)), _mm_sub_ps(_mm_mul_ps(a.z, b.x), _mm_mul_ps(a.x, b.z)),
		_mm_sub_ps(_mm_mul_ps(a.x, b.y), _mm_mul_ps(a.y, b.x))};
}

inline __m128 dot(const Lanes3 &a, const Lanes3 &b) {
	return _mm_add_ps(_mm_add_ps(_mm_mul_ps(a.x, b.x), _mm_mul_ps(a.y, b.y)), _mm_mul_ps(a.z, b.z));
}

inline __m128 select(__m128 mask, __m128 a, __m128 b) { return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b)); }

inline Lanes3 select(__m128 mask, const Lanes3 &a, const Lanes3 &b) {
	return {select(mask, a.x, b.x), select(mask, a.y, b.y), select(mask, a.z, b.z)};
}

inline __m128 normalize_factor(__m128 len2) {
	const __m128 factor = _mm_div_ps(_mm_set1_ps(1.0f), _mm_sqrt_ps(len2));
	return select(_mm_cmpge_ps(len2, _mm_set1_ps(NORMALIZE_THRESHOLD)), factor, _mm_set1_ps(INF));
}

inline Lanes3 normalize(const Lanes3 &v) { return v * normalize_factor(dot(v, v)); }

inline __m128 absolute(__m128 v) { return _mm_andnot_ps(_mm_set1_ps(-0.0f), v); }

// Corner j of the four triangles.
inline Lanes3 corner_lanes(const vec3 *p, int j) {
	__m128 x = _mm_load_ps(&p[j].x), y = _mm_load_ps(&p[3 + j].x), z = _mm_load_ps(&p[6 + j].x),
		   w = _mm_load_ps(&p[9 + j].x);
	_MM_TRANSPOSE4_PS(x, y, z, w);
	return {x, y, z};
}

// perpendicular() of the normals.
inline Lanes3 perpendicular(const Lanes3 &n) {
	const __m128 zero = _mm_setzero_ps();
	const __m128 near_z = _mm_cmpgt_ps(absolute(n.z), _mm_set1_ps(0.7f));
	const __m128 sign = _mm_set1_ps(-0.0f);
	const Lanes3 v = {select(near_z, zero, _mm_xor_ps(n.y, sign)), select(near_z, _mm_xor_ps(n.z, sign), n.x),
		select(near_z, n.y, zero)};
	return normalize(v);
}

} // namespace

// note: SSE's four-lane operations round as the scalar ones do, and no contraction into FMA is
// allowed (the build forbids it), so each lane repeats the scalar form's operations to the bit;
// a triangle whose normal overflows the floats takes the scalar form, which turns to doubles.
void triangleTangents4(const vec3 *p, const vec2 *t, vec4 *out) {
	const Lanes3 p0 = corner_lanes(p, 0), p1 = corner_lanes(p, 1), p2 = corner_lanes(p, 2);
	const Lanes3 e1 = p1 - p0, e2 = p2 - p0;
	Lanes3 n = cross(e1, e2);
	const __m128 n2 = dot(n, n);
	const int overflow = ~_mm_movemask_ps(_mm_cmple_ps(n2, _mm_set1_ps(FLT_MAX))) & 15;
	n = n * normalize_factor(n2);

	Lanes3 tangent = perpendicular(n);
	__m128 w = _mm_set1_ps(1.0f);
	if (t) {
		const __m128 du1 = _mm_setr_ps(t[1].x - t[0].x, t[4].x - t[3].x, t[7].x - t[6].x, t[10].x - t[9].x);
		const __m128 dv1 = _mm_setr_ps(t[1].y - t[0].y, t[4].y - t[3].y, t[7].y - t[6].y, t[10].y - t[9].y);
		const __m128 du2 = _mm_setr_ps(t[2].x - t[0].x, t[5].x - t[3].x, t[8].x - t[6].x, t[11].x - t[9].x);
		const __m128 dv2 = _mm_setr_ps(t[2].y - t[0].y, t[5].y - t[3].y, t[8].y - t[6].y, t[11].y - t[9].y);
		const __m128 zero = _mm_setzero_ps();
		const __m128 mapped = _mm_or_ps(_mm_or_ps(_mm_cmpneq_ps(du1, zero), _mm_cmpneq_ps(dv1, zero)),
			_mm_or_ps(_mm_cmpneq_ps(du2, zero), _mm_cmpneq_ps(dv2, zero)));
		const __m128 det = _mm_sub_ps(_mm_mul_ps(du1, dv2), _mm_mul_ps(dv1, du2));
		const __m128 textured = _mm_and_ps(mapped, _mm_cmpgt_ps(absolute(det), _mm_set1_ps(EPSILON)));
		const Lanes3 ut = e1 * dv2 - e2 * dv1, ub = e2 * du1 - e1 * du2;
		const Lanes3 tt = {_mm_div_ps(ut.x, det), _mm_div_ps(ut.y, det), _mm_div_ps(ut.z, det)};
		const Lanes3 tb = {_mm_div_ps(ub.x, det), _mm_div_ps(ub.y, det), _mm_div_ps(ub.z, det)};
		const Lanes3 b = normalize(select(textured, tb, cross(n, tangent)));
		tangent = normalize(select(textured, tt, tangent));
		w = select(_mm_cmpgt_ps(dot(n, cross(tangent, b)), zero), w, _mm_set1_ps(-1.0f));
		const Lanes3 part = select(_mm_cmpgt_ps(w, zero), cross(cross(n, tangent), n), cross(n, cross(tangent, n)));
		tangent = normalize(part);
	}

	__m128 x = tangent.x, y = tangent.y, z = tangent.z;
	_MM_TRANSPOSE4_PS(x, y, z, w);
	_mm_storeu_ps(&out[0].x, x);
	_mm_storeu_ps(&out[1].x, y);
	_mm_storeu_ps(&out[2].x, z);
	_mm_storeu_ps(&out[3].x, w);
	for (int i = 0; i < 4; i++) {
		if (!(overflow >> i & 1)) continue;
		const vec3 *c = p + 3 * i;
		out[i] = t ? triangleTangent(c[0], c[1], c[2], t[3 * i], t[3 * i + 1], t[3 * i + 2])
				   : perpendicularTangent(c[0], c[1], c[2]);
	}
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
