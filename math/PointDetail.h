#pragma once

// Steps shared by the point tests and the closest-point functions (not part of the interface).

#include "math/Vec.h"

namespace math_detail {

// t clamped into [0, 1]; a NaN t counts as 0.
template <class S> inline S clamp01(S t) { return t > S(0) ? (t < S(1) ? t : S(1)) : S(0); }

// The point of the edge a-b nearest to p: a + (b - a) t, t clamped. A zero-length edge gives a.
template <class V> inline V nearestOnEdge(const V &p, const V &a, const V &b) {
	const V e = b - a;
	return a + e * clamp01(dot(p - a, e) / length2(e));
}

template <class V> inline auto edgeDistance2(const V &p, const V &a, const V &b) { return length2(p - nearestOnEdge(p, a, b)); }

} // namespace math_detail
