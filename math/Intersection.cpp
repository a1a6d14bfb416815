/*
 * Implements the intersection tests with one template per test, shared by the float and double
 * entry points. Box tests fold each axis into a running parameter interval. The triangle test
 * compares scaled barycentric coordinates against the determinant without dividing. Plane tests
 * solve for t once and then filter it by line, ray or segment reach. The public functions only
 * form reciprocals, differences or planes and forward.
 */
#include "math/Intersection.h"

#include <cmath>
#include <limits>

namespace {

// -- Slab test

// Folds one axis into the parameter interval [tmin, tmax]; 0 when the interval becomes empty.
// note: a NaN bound comes from 0 * infinity, an origin exactly on a slab plane with a zero
// direction component: the segment lies in that plane, inside the closed slab, so the bound
// does not constrain (std::fmax and std::fmin ignore it, and the comparisons are false).
template <class S> inline int foldAxis(S p, S inv, S lo, S hi, S &tmin, S &tmax) {
	// Example: p.x = 0, inv.x = 0.5 (direction 2) and slab [1, 3] give near 0.5 and far 1.5. A
	// negative reciprocal swaps the planes so that near is still the smaller bound.
	S near_t, far_t;
	if (std::signbit(inv)) {
		near_t = (hi - p) * inv;
		far_t = (lo - p) * inv;
	} else {
		near_t = (lo - p) * inv;
		far_t = (hi - p) * inv;
	}
	// The segment leaves one slab before entering another. A zero component with p outside the
	// slab makes both bounds the same infinity, which empties the interval here or at the final
	// test.
	if (near_t > tmax || tmin > far_t) return 0;
	tmin = std::fmax(tmin, near_t);
	tmax = std::fmin(tmax, far_t);
	return 1;
}

template <class V> int boxInv(const V &p, const V &inv, const V &lo, const V &hi) {
	using S = decltype(p.x);
	S tmin = -std::numeric_limits<S>::infinity();
	S tmax = std::numeric_limits<S>::infinity();
	if (!foldAxis(p.x, inv.x, lo.x, hi.x, tmin, tmax)) return 0;
	if (!foldAxis(p.y, inv.y, lo.y, hi.y, tmin, tmax)) return 0;
	if (!foldAxis(p.z, inv.z, lo.z, hi.z, tmin, tmax)) return 0;
	// The interval must overlap the open range (0, 1): tmax > 0 rejects a box behind p or touched
	// only at t = 0, and tmin < 1 one beyond or touched only at t = 1. The example above ends with
	// tmin 0.5 and tmax 1.5, giving 1.
	return tmax > S(0) && tmin < S(1);
}

// -- Line and triangle

template <class V> int triangle(const V &p, const V &direction, const V &p0, const V &p1, const V &p2) {
	using S = decltype(p.x);
	// u and v are the barycentric coordinates of the crossing point scaled by det, so the test
	// compares them against det instead of dividing.
	const V e1 = p1 - p0;
	const V e2 = p2 - p0;
	const V m = cross(direction, e2);
	const S det = dot(e1, m);
	if (det == S(0)) return 0;
	const V s = p - p0;
	const S u = dot(s, m);
	const S v = dot(direction, cross(s, e1));
	// No distance along direction is computed or checked, so crossings behind p count. A negative
	// det flips every inequality, so the triangle is hit from either side.
	if (det > S(0)) return u >= S(0) && u <= det && v >= S(0) && u + v <= det;
	return u <= S(0) && u >= det && v <= S(0) && u + v >= det;
}

// -- Planes

enum Reach { LINE, RAY, SEGMENT };

template <class V, class P> int crossPlane(const V &p0, const V &direction, const P &pl, Reach reach, V *ret) {
	using S = decltype(p0.x);
	const V n(pl.x, pl.y, pl.z);
	const S den = dot(n, direction);
	// The threshold is absolute and scales with the lengths of n and direction, so a short segment
	// or a small normal can be rejected although not parallel.
	if (std::fabs(den) < S(EPSILON)) return 0;
	const S t = -(dot(n, p0) + pl.w) / den;
	// Written as !(t >= 0) so that a NaN t fails for rays and segments. Example: plane (0, 0, 1,
	// 0), p0 (0, 0, 2) and direction (0, 0, -4) give den -4, t = 0.5 and point (0, 0, 0).
	if (reach != LINE && !(t >= S(0))) return 0;
	if (reach == SEGMENT && !(t <= S(1))) return 0;
	if (ret) *ret = p0 + direction * t;
	return 1;
}

// d = -n . point, so point itself satisfies n . x + d = 0.
inline vec4 planeOf(const vec3 &point, const vec3 &normal) { return vec4(normal, -dot(normal, point)); }
inline dvec4 planeOf(const dvec3 &point, const dvec3 &normal) { return dvec4(normal, -dot(normal, point)); }

} // namespace

int rayBoxIntersection(const vec3 &p, const vec3 &direction, const vec3 &min, const vec3 &max) {
	// A zero component gives an infinity with the zero's sign, which the signbit test in foldAxis
	// relies on.
	const vec3 inv(1.0f / direction.x, 1.0f / direction.y, 1.0f / direction.z);
	return boxInv(p, inv, min, max);
}

int rayBoxIntersection(const dvec3 &p, const dvec3 &direction, const dvec3 &min, const dvec3 &max) {
	const dvec3 inv(1.0 / direction.x, 1.0 / direction.y, 1.0 / direction.z);
	return boxInv(p, inv, min, max);
}

int rayBoxIntersectionInv(const vec3 &p, const vec3 &idirection, const vec3 &min, const vec3 &max) {
	return boxInv(p, idirection, min, max);
}

int rayBoxIntersectionInv(const dvec3 &p, const dvec3 &idirection, const dvec3 &min, const dvec3 &max) {
	return boxInv(p, idirection, min, max);
}

int rayTriangleIntersection(const vec3 &p, const vec3 &direction, const vec3 &p0, const vec3 &p1, const vec3 &p2) {
	return triangle(p, direction, p0, p1, p2);
}

int rayTriangleIntersection(const dvec3 &p, const dvec3 &direction, const dvec3 &p0, const dvec3 &p1, const dvec3 &p2) {
	return triangle(p, direction, p0, p1, p2);
}

// Direction p1 - p0 puts t = 0 and t = 1 at the endpoints. The null pointer is cast because V must
// also be deduced from the pointer parameter, which a bare nullptr cannot provide.
int linePlaneIntersection(const vec3 &p0, const vec3 &p1, const vec4 &pl) { return crossPlane(p0, p1 - p0, pl, LINE, static_cast<vec3 *>(nullptr)); }
int linePlaneIntersection(const vec3 &p0, const vec3 &p1, const vec3 &point, const vec3 &normal) {
	return crossPlane(p0, p1 - p0, planeOf(point, normal), LINE, static_cast<vec3 *>(nullptr));
}
int linePlaneIntersection(const vec3 &p0, const vec3 &p1, const vec4 &pl, vec3 &ret) { return crossPlane(p0, p1 - p0, pl, LINE, &ret); }
int linePlaneIntersection(const vec3 &p0, const vec3 &p1, const vec3 &point, const vec3 &normal, vec3 &ret) {
	return crossPlane(p0, p1 - p0, planeOf(point, normal), LINE, &ret);
}
int linePlaneIntersection(const dvec3 &p0, const dvec3 &p1, const dvec4 &pl) {
	return crossPlane(p0, p1 - p0, pl, LINE, static_cast<dvec3 *>(nullptr));
}
int linePlaneIntersection(const dvec3 &p0, const dvec3 &p1, const dvec3 &point, const dvec3 &normal) {
	return crossPlane(p0, p1 - p0, planeOf(point, normal), LINE, static_cast<dvec3 *>(nullptr));
}
int linePlaneIntersection(const dvec3 &p0, const dvec3 &p1, const dvec4 &pl, dvec3 &ret) { return crossPlane(p0, p1 - p0, pl, LINE, &ret); }
int linePlaneIntersection(const dvec3 &p0, const dvec3 &p1, const dvec3 &point, const dvec3 &normal, dvec3 &ret) {
	return crossPlane(p0, p1 - p0, planeOf(point, normal), LINE, &ret);
}

int rayPlaneIntersection(const vec3 &p, const vec3 &direction, const vec4 &pl) {
	return crossPlane(p, direction, pl, RAY, static_cast<vec3 *>(nullptr));
}
int rayPlaneIntersection(const vec3 &p, const vec3 &direction, const vec3 &point, const vec3 &normal) {
	return crossPlane(p, direction, planeOf(point, normal), RAY, static_cast<vec3 *>(nullptr));
}
int rayPlaneIntersection(const vec3 &p, const vec3 &direction, const vec4 &pl, vec3 &ret) { return crossPlane(p, direction, pl, RAY, &ret); }
int rayPlaneIntersection(const vec3 &p, const vec3 &direction, const vec3 &point, const vec3 &normal, vec3 &ret) {
	return crossPlane(p, direction, planeOf(point, normal), RAY, &ret);
}
int rayPlaneIntersection(const dvec3 &p, const dvec3 &direction, const dvec4 &pl) {
	return crossPlane(p, direction, pl, RAY, static_cast<dvec3 *>(nullptr));
}
int rayPlaneIntersection(const dvec3 &p, const dvec3 &direction, const dvec3 &point, const dvec3 &normal) {
	return crossPlane(p, direction, planeOf(point, normal), RAY, static_cast<dvec3 *>(nullptr));
}
int rayPlaneIntersection(const dvec3 &p, const dvec3 &direction, const dvec4 &pl, dvec3 &ret) {
	return crossPlane(p, direction, pl, RAY, &ret);
}
int rayPlaneIntersection(const dvec3 &p, const dvec3 &direction, const dvec3 &point, const dvec3 &normal, dvec3 &ret) {
	return crossPlane(p, direction, planeOf(point, normal), RAY, &ret);
}

int segmentPlaneIntersection(const vec3 &p0, const vec3 &p1, const vec4 &pl) {
	return crossPlane(p0, p1 - p0, pl, SEGMENT, static_cast<vec3 *>(nullptr));
}
int segmentPlaneIntersection(const vec3 &p0, const vec3 &p1, const vec3 &point, const vec3 &normal) {
	return crossPlane(p0, p1 - p0, planeOf(point, normal), SEGMENT, static_cast<vec3 *>(nullptr));
}
int segmentPlaneIntersection(const vec3 &p0, const vec3 &p1, const vec4 &pl, vec3 &ret) {
	return crossPlane(p0, p1 - p0, pl, SEGMENT, &ret);
}
int segmentPlaneIntersection(const vec3 &p0, const vec3 &p1, const vec3 &point, const vec3 &normal, vec3 &ret) {
	return crossPlane(p0, p1 - p0, planeOf(point, normal), SEGMENT, &ret);
}
int segmentPlaneIntersection(const dvec3 &p0, const dvec3 &p1, const dvec4 &pl) {
	return crossPlane(p0, p1 - p0, pl, SEGMENT, static_cast<dvec3 *>(nullptr));
}
int segmentPlaneIntersection(const dvec3 &p0, const dvec3 &p1, const dvec3 &point, const dvec3 &normal) {
	return crossPlane(p0, p1 - p0, planeOf(point, normal), SEGMENT, static_cast<dvec3 *>(nullptr));
}
int segmentPlaneIntersection(const dvec3 &p0, const dvec3 &p1, const dvec4 &pl, dvec3 &ret) {
	return crossPlane(p0, p1 - p0, pl, SEGMENT, &ret);
}
int segmentPlaneIntersection(const dvec3 &p0, const dvec3 &p1, const dvec3 &point, const dvec3 &normal, dvec3 &ret) {
	return crossPlane(p0, p1 - p0, planeOf(point, normal), SEGMENT, &ret);
}
