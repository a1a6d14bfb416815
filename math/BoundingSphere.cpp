/*
 * Builds, grows and tests the bounding sphere. The constructors go through set, and the point and
 * box forms of set start from clear's empty state (radius -1) and then call expand, so the expand
 * methods decide how an empty sphere first becomes valid. Growing either moves the centre just far
 * enough (expand) or only widens the radius around a fixed centre (expandRadius). Every test first
 * checks isValid, so any query on an empty sphere answers 0, and distance gives INF.
 */
#include "math/BoundingSphere.h"

#include "math/BoundingBox.h"
#include "math/DMat4x3.h"
#include "math/Mat4.h"
#include "math/Simd.h"

#include <cmath>


namespace {

// The radius an empty sphere takes around its first point.
constexpr float POINT_RADIUS = 1e-4f;

// The largest squared distance from c to the points.
float farthest2(const vec3 &c, const vec3 *points, int num) {
	// m starts at 0, so an empty array gives 0, and std::fmax returns its other argument when one
	// is NaN, so a NaN distance is passed over.
	float m = 0.0f;
	for (int i = 0; i < num; i++) m = std::fmax(m, length2(points[i] - c));
	return m;
}

} // namespace

BoundingSphere::BoundingSphere() { clear(); }

BoundingSphere::BoundingSphere(const vec3 &center, float radius) { set(center, radius); }

BoundingSphere::BoundingSphere(const vec3 *points, int num, int optimal) { set(points, num, optimal); }

BoundingSphere::BoundingSphere(const BoundingSphere &bs, const mat4 &m) { set(bs, m); }

BoundingSphere::BoundingSphere(const BoundingBox &bb) { set(bb); }

void BoundingSphere::clear() { set(vec3_zero, -1.0f); }

void BoundingSphere::set(const vec3 &center, float radius) { sphere = vec4(center, radius); }

void BoundingSphere::set(const vec3 *points, int num, int optimal) {
	clear();
	// For two points the box centre is already their midpoint, which is the smallest sphere, so
	// the pair search only runs for three or more.
	if (num <= 2 || !optimal) {
		expand(points, num);
		return;
	}
	vec3 best;
	float best2 = 0.0f;
	for (int i = 0; i < num; i++) {
		for (int j = i + 1; j < num; j++) {
			const vec3 c = (points[i] + points[j]) * 0.5f;
			const float r2 = farthest2(c, points, num);
			// The first pair seeds best unconditionally, because best starts uninitialised. Later
			// pairs replace it only when strictly smaller. Example (0,0,0), (2,0,0), (1,1,0): pair
			// 0-1 gives centre (1,0,0) with squared reach 1, while the other two pairs reach 2.5,
			// so the result is centre (1,0,0), radius 1.
			if ((i == 0 && j == 1) || r2 < best2) {
				best = c;
				best2 = r2;
			}
		}
	}
	set(best, best2 > 0.0f ? std::sqrt(best2) : -1.0f);
}

void BoundingSphere::set(const BoundingSphere &bs) { *this = bs; }

void BoundingSphere::set(const BoundingSphere &bs, const mat4 &m) {
	*this = bs;
	setTransform(m);
}

void BoundingSphere::set(const BoundingBox &bb) {
	clear();
	expand(bb);
}

void BoundingSphere::setTransform(const mat4 &m) {
	float q = 0.0f;
	// q is the largest squared column length, so the radius scales by the largest axis scale: a
	// scale of (2, 1, 1) doubles it. A negative radius times sqrt(q) stays at or below zero, so
	// the sphere stays empty.
	for (int c = 0; c < 3; c++) q = std::fmax(q, length2(m.getColumn(c)));
	// note: the exact root: an estimate may come out short and leave points outside
	set(m * getCenter(), getRadius() * std::sqrt(q));
}

void BoundingSphere::setTransform(const dmat4x3 &m) { setTransform(mat4(m)); }

int BoundingSphere::compare(const BoundingSphere &bs) const {
	return std::fabs(sphere.x - bs.sphere.x) < EPSILON && std::fabs(sphere.y - bs.sphere.y) < EPSILON &&
		std::fabs(sphere.z - bs.sphere.z) < EPSILON && std::fabs(sphere.w - bs.sphere.w) < EPSILON;
}

// -- Growing

void BoundingSphere::expand(const vec3 &point) {
	if (!isValid()) {
		set(point, POINT_RADIUS);
		return;
	}
	const vec3 c = getCenter();
	const float r = getRadius();
	const vec3 v = point - c;
	const float l = length(v);
	if (l > r) {
		// Example: centre (0,0,0), radius 1, point (3,0,0): l is 3 and f is 1, giving centre
		// (1,0,0) and radius 2, so (-1,0,0) and the point both lie on the surface.
		const float f = (l - r) * 0.5f;
		set(c + v * (f / l), r + f);
	}
}

void BoundingSphere::expand(const vec3 *points, int num) {
	if (isValid()) {
		for (int i = 0; i < num; i++) expand(points[i]);
		return;
	}
	vec3 lo, hi;
	Simd::minMax(lo, hi, points, int(sizeof(vec3)), num);
	// The box centre is not the smallest centre, but taking the farthest distance from it still
	// puts every point inside.
	const vec3 c = (lo + hi) * 0.5f;
	const float m = farthest2(c, points, num);
	set(c, m > 0.0f ? std::sqrt(m) : -1.0f);
}

void BoundingSphere::expand(const BoundingSphere &bs) {
	if (!bs.isValid()) return;
	if (!isValid()) {
		*this = bs;
		return;
	}
	const vec3 c = getCenter(), c2 = bs.getCenter();
	const float r = getRadius(), r2 = bs.getRadius();
	const vec3 v = c2 - c;
	const float l = length(v);
	// Near-concentric spheres keep this centre with the larger radius. r + l < r2 means this
	// sphere lies inside bs, and the last branch is skipped when bs lies inside this one.
	if (l <= EPSILON) {
		set(c, std::fmax(r, r2));
	} else if (r + l < r2) {
		*this = bs;
	} else if (!(r2 + l <= r)) {
		// from the point of this sphere farthest from bs to the point of bs farthest from this one
		const vec3 p0 = c - v * (r / l);
		// p0 and p1 are the ends of the new diameter along v, so the radius is (r + l + r2) / 2.
		// Example: radius 1 at the origin and radius 1 at (4,0,0) give centre (2,0,0), radius 3.
		const vec3 p1 = c2 + v * (r2 / l);
		const vec3 center = (p0 + p1) * 0.5f;
		set(center, length(p1 - center));
	}
}

void BoundingSphere::expand(const BoundingBox &bb) {
	if (!bb.isValid()) return;
	if (!isValid()) {
		const vec3 c = (bb.getMin() + bb.getMax()) * 0.5f;
		set(c, length(bb.getMax() - c));
		return;
	}
	vec3 corners[8];
	bb.getPoints(corners);
	for (const vec3 &p : corners) expand(p);
}

void BoundingSphere::expandRadius(const vec3 &point) {
	if (!isValid()) set(point, POINT_RADIUS);
	else sphere.w = std::fmax(getRadius(), length(point - getCenter()));
}

void BoundingSphere::expandRadius(const vec3 *points, int num) {
	if (!isValid()) expand(points, num);
	else sphere.w = std::fmax(getRadius(), std::sqrt(farthest2(getCenter(), points, num)));
}

void BoundingSphere::expandRadius(const BoundingSphere &bs) {
	if (!bs.isValid()) return;
	if (!isValid()) *this = bs;
	else sphere.w = std::fmax(getRadius(), length(bs.getCenter() - getCenter()) + bs.getRadius());
}

void BoundingSphere::expandRadius(const BoundingBox &bb) {
	if (!bb.isValid()) return;
	if (!isValid()) {
		expand(bb);
		return;
	}
	vec3 corners[8];
	bb.getPoints(corners);
	for (const vec3 &p : corners) expandRadius(p);
}

// -- Tests

int BoundingSphere::inside(const vec3 &point) const {
	const float r = getRadius();
	return isValid() && length2(point - getCenter()) <= r * r;
}

int BoundingSphere::inside(const vec3 &point, float margin) const {
	const float r = getRadius() + margin;
	return isValid() && length2(point - getCenter()) <= r * r;
}

int BoundingSphere::inside(const vec3 &min, const vec3 &max) const {
	if (!isValid()) return 0;
	const vec3 c = getCenter();
	const float r = getRadius();
	// clamp gives the box point nearest the centre, and the strict < means a box that only touches
	// the surface is not inside.
	return length2(clamp(c, min, max) - c) < r * r;
}

int BoundingSphere::inside(const BoundingSphere &bs) const {
	if (!isValid() || !bs.isValid()) return 0;
	const float r = getRadius() + bs.getRadius();
	return length2(bs.getCenter() - getCenter()) <= r * r;
}

int BoundingSphere::inside(const BoundingBox &bb) const { return bb.isValid() && inside(bb.getMin(), bb.getMax()); }

int BoundingSphere::insideAll(const BoundingSphere &bs) const {
	if (!isValid() || !bs.isValid()) return 0;
	const float k = getRadius() - bs.getRadius();
	// k <= 0 rejects a bs whose radius is no smaller, so an equal sphere gives 0.
	if (k <= 0.0f) return 0;
	return length2(bs.getCenter() - getCenter()) <= k * k;
}

int BoundingSphere::insideAll(const BoundingBox &bb) const {
	if (!isValid() || !bb.isValid()) return 0;
	vec3 corners[8];
	bb.getPoints(corners);
	for (const vec3 &p : corners) {
		if (!inside(p)) return 0;
	}
	return 1;
}

int BoundingSphere::rayIntersection(const vec3 &point, const vec3 &direction) const {
	if (!isValid()) return 0;
	const vec3 c = getCenter();
	float t = dot(c - point, direction) / dot(direction, direction);
	// !(t >= 0) also catches the NaN from a zero direction (0 / 0), clamping t to the start so
	// that the point alone is tested.
	if (!(t >= 0.0f)) t = 0.0f;
	if (t > 1.0f) t = 1.0f;
	const float r = getRadius();
	return length2(c - (point + direction * t)) <= r * r;
}

int BoundingSphere::getIntersection(const vec3 &p0, const vec3 &p1) const { return rayIntersection(p0, p1 - p0); }

float BoundingSphere::distance() const { return distance(vec3_zero); }

float BoundingSphere::distance(const vec3 &point) const {
	if (!isValid()) return INF;
	return length(getCenter() - point) - getRadius();
}

BoundingSphere operator*(const mat4 &m, const BoundingSphere &bs) { return BoundingSphere(bs, m); }

BoundingSphere operator*(const dmat4x3 &m, const BoundingSphere &bs) {
	BoundingSphere ret(bs);
	ret.setTransform(m);
	return ret;
}
