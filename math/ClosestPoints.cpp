#include "math/ClosestPoints.h"

#include "math/PointDetail.h"
#include "math/PointTests.h"

#include <cmath>
#include <limits>

using math_detail::clamp01;
using math_detail::nearestOnEdge;

namespace {

template <class V> V onSegment(const V &p, const V &a, const V &b) {
	using S = decltype(p.x);
	const V e = b - a;
	const S l2 = length2(e);
	if (l2 < S(EPSILON)) return a;
	return a + e * clamp01(dot(p - a, e) / l2);
}

template <class V> int onTriangle(const V &p, const V &p0, const V &p1, const V &p2, V &ret) {
	const V n = cross(p1 - p0, p2 - p0);
	if (pointTriangleInside(p, p0, p1, p2)) {
		ret = p + n * (dot(n, p0 - p) / length2(n));
		return 1;
	}
	const V c1 = nearestOnEdge(p, p0, p1), c2 = nearestOnEdge(p, p0, p2), c3 = nearestOnEdge(p, p1, p2);
	const auto d1 = length2(p - c1), d2 = length2(p - c2), d3 = length2(p - c3);
	if (d1 < d2 && d1 < d3) ret = c1;
	else if (d1 >= d2 && d2 < d3) ret = c2;
	else ret = c3;
	return 0;
}

// Each component of a and b differs by no more than eps.
template <class V, class S> bool coincide(const V &a, const V &b, S eps) {
	return std::fabs(a.x - b.x) <= eps && std::fabs(a.y - b.y) <= eps && std::fabs(a.z - b.z) <= eps;
}

// The cases are tried in order and the first that holds decides: degenerate segments, an end
// point nearest to an end point, an end point nearest to the other segment's inside, then the
// general solution, and for parallel segments the nearest pair of end points.
template <class V> int onSegments(const V &a0, const V &a1, const V &b0, const V &b1, V &ra, V &rb) {
	using S = decltype(a0.x);
	auto result = [&](const V &a, const V &b, int r) {
		const V copy_b = b;
		ra = a;
		rb = copy_b;
		return r;
	};
	// note: below unit length every tolerance shrinks with the segments, so a small shape takes
	// the cases its copy at unit scale takes: a fixed EPSILON let the end point tests pass for
	// segments shorter than about 0.001 whatever their shape. From unit length on it stays
	// EPSILON: one growing with the length took long, nearly parallel crossing segments for an
	// end point pair (0.05 off at length 100 and 1e-3 radians, in double). Nearest points come
	// from nearestOnEdge, free of closestPointOnSegment's fixed start-point rule.
	const V u = a1 - a0, v = b1 - b0;
	const S uu = length2(u), vv = length2(v);
	const S one = S(1), longest = std::sqrt(uu > vv ? uu : vv);
	const S point = S(EPSILON) * (longest < one ? longest : one);
	if (coincide(a0, a1, point)) return result(a0, nearestOnEdge(a0, b0, b1), 0);
	if (coincide(b0, b1, point)) return result(nearestOnEdge(b0, a0, a1), b0, 0);

	// a point within EPSILON |u| (at most EPSILON / |u|) of the plane through a0 or a1 across u
	// counts as on it, and so for v
	const S eu = S(EPSILON) * (uu < one ? uu : one), ev = S(EPSILON) * (vv < one ? vv : one);
	const V d00 = b0 - a0, d11 = b1 - a1, d01 = b1 - a0, d10 = b0 - a1;
	const S d00u = dot(d00, u), d00v = dot(d00, v), d11u = dot(d11, u), d11v = dot(d11, v);
	const S d01u = dot(d01, u), d01v = dot(d01, v), d10u = dot(d10, u), d10v = dot(d10, v);
	if (d00u < eu && d00v > -ev) return result(a0, b0, 0);
	if (d11u > -eu && d11v < ev) return result(a1, b1, 0);
	if (d01u < eu && d01v < ev) return result(a0, b1, 0);
	if (d10u > -eu && d10v > -ev) return result(a1, b0, 0);

	if (d00u > -eu && d10u < eu) {
		const V x = a0 + u * (d00u / uu);
		if (dot(b0 - x, v) > -ev) return result(x, b0, 0);
	}
	if (d01u > -eu && d11u < eu) {
		const V x = a0 + u * (d01u / uu);
		if (dot(b1 - x, v) < ev) return result(x, b1, 0);
	}
	if (d00v < ev && d01v > -ev) {
		const V y = b0 - v * (d00v / vv);
		if (dot(y - a0, u) < eu) return result(a0, y, 0);
	}
	if (d10v < ev && d11v > -ev) {
		const V y = b0 - v * (d10v / vv);
		if (dot(y - a1, u) > -eu) return result(a1, y, 0);
	}

	// note: det = -|u x v|^2 = -uu vv sin^2 of the angle, the difference of two products of size
	// uu vv. With e the rounding unit, the general solution is off by about e L / sin^2 (L the
	// length), and taking the segments as parallel costs up to L sin / 2; the two meet at
	// sin^2 = e^(2/3): 2.4e-5 for float (about 0.005 radians), 3.7e-11 for double (6e-6 radians).
	// Against eps alone, rounding made long parallel segments look crossed. The general solution
	// is computed in double for both forms: in float it was still up to 0.27 off at length 400
	// and 0.015 radians. The float form keeps its own switch, so its results below it stay as
	// they were. (w: widened to double.)
	static const double parallel = std::cbrt(double(std::numeric_limits<S>::epsilon()) * std::numeric_limits<S>::epsilon());
	const dvec3 wa0(a0), wb0(b0), wu = dvec3(a1) - wa0, wv = dvec3(b1) - wb0, wd00 = wb0 - wa0;
	const double wuu = length2(wu), wvv = length2(wv), wuv = dot(wu, wv);
	const double det = wuv * wuv - wvv * wuu;
	if (std::fabs(det) >= parallel * wuu * wvv) {
		const double wd00u = dot(wd00, wu), wd00v = dot(wd00, wv);
		const double s = clamp01((wuv * wd00v - wvv * wd00u) / det);
		const double t = clamp01((wuu * wd00v - wuv * wd00u) / det);
		return result(V(wa0 + wu * s), V(wb0 + wv * t), 1);
	}

	// note: for parallel segments the nearest points are an end point and its nearest point on
	// the other segment; the pairs of end points alone miss them wherever the segments overlap
	const V pairs[4][2] = {{a0, nearestOnEdge(a0, b0, b1)}, {a1, nearestOnEdge(a1, b0, b1)}, {nearestOnEdge(b0, a0, a1), b0},
		{nearestOnEdge(b1, a0, a1), b1}};
	int best = 0;
	S best2 = length2(pairs[0][1] - pairs[0][0]);
	for (int i = 1; i < 4; i++) {
		const S d2 = length2(pairs[i][1] - pairs[i][0]);
		if (d2 < best2) {
			best = i;
			best2 = d2;
		}
	}
	return result(pairs[best][0], pairs[best][1], 0);
}

} // namespace

void closestPointOnSegment(const vec3 &p, const vec3 &a, const vec3 &b, vec3 &ret) { ret = onSegment(p, a, b); }
void closestPointOnSegment(const dvec3 &p, const dvec3 &a, const dvec3 &b, dvec3 &ret) { ret = onSegment(p, a, b); }

int closestPointOnTriangle(const vec3 &p, const vec3 &p0, const vec3 &p1, const vec3 &p2, vec3 &ret) {
	return onTriangle(p, p0, p1, p2, ret);
}
int closestPointOnTriangle(const dvec3 &p, const dvec3 &p0, const dvec3 &p1, const dvec3 &p2, dvec3 &ret) {
	return onTriangle(p, p0, p1, p2, ret);
}

int closestPointsOnSegments(const vec3 &a0, const vec3 &a1, const vec3 &b0, const vec3 &b1, vec3 &ra, vec3 &rb) {
	return onSegments(a0, a1, b0, b1, ra, rb);
}
int closestPointsOnSegments(const dvec3 &a0, const dvec3 &a1, const dvec3 &b0, const dvec3 &b1, dvec3 &ra, dvec3 &rb) {
	return onSegments(a0, a1, b0, b1, ra, rb);
}

vec3 projectOnPlane(const vec3 &v, const vec3 &n) { return v - n * dot(n, v); }
dvec3 projectOnPlane(const dvec3 &v, const dvec3 &n) { return v - n * dot(n, v); }
