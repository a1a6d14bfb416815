/*
 * Implements an axis-aligned box kept as two corners, where an empty box is marked by min above
 * max, as clear sets them to vec3_inf and -vec3_inf. The constructors and set overloads work
 * through clear, expand and setTransform, so every path shares the one emptiness rule in isValid,
 * which checks x only. Each test first checks validity, so an empty box answers 0 and distance
 * gives INF. Transforms move the centre and spread the half extents along the matrix's absolute
 * columns.
 */
#include "math/BoundingBox.h"

#include "math/BoundingSphere.h"
#include "math/DMat4x3.h"
#include "math/Intersection.h"
#include "math/Mat4.h"
#include "math/Simd.h"

#include <cmath>

namespace {

// Half the edge of the box an empty box becomes around its first point.
constexpr float POINT_EXTENT = 1e-4f;

// setTransform uses this so that a negative matrix entry still widens the extent instead of
// shrinking it.
vec3 absolute(const vec3 &v) { return vec3(std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)); }

// The box's x, y and z ranges overlap those of [lo, hi]; touching counts.
int overlaps(const vec3 &min, const vec3 &max, const vec3 &lo, const vec3 &hi) {
	return !(hi.x < min.x) && !(max.x < lo.x) && !(hi.y < min.y) && !(max.y < lo.y) && !(hi.z < min.z) && !(max.z < lo.z);
}

// lo <= v <= hi in x, y and z.
int within(const vec3 &v, const vec3 &lo, const vec3 &hi) {
	return lo.x <= v.x && v.x <= hi.x && lo.y <= v.y && v.y <= hi.y && lo.z <= v.z && v.z <= hi.z;
}

// Axis 0 picks x and 1 picks y; any other value gives z.
float component(const vec3 &v, int axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }

} // namespace

// A new box is empty, so the first expand takes its bounds instead of merging with them.
BoundingBox::BoundingBox() { clear(); }

BoundingBox::BoundingBox(const vec3 &min, const vec3 &max) : min(min), max(max) {}

BoundingBox::BoundingBox(const vec3 *points, int num) { set(points, num); }

BoundingBox::BoundingBox(const BoundingBox &bb, const mat4 &m) { set(bb, m); }

BoundingBox::BoundingBox(const BoundingSphere &bs) { set(bs); }

void BoundingBox::clear() {
	min = vec3_inf;
	max = -vec3_inf;
}

void BoundingBox::set(const vec3 &lo, const vec3 &hi) {
	min = lo;
	max = hi;
}

// Clearing first keeps the old corners out of the result.
void BoundingBox::set(const vec3 *points, int num) {
	clear();
	expand(points, num);
}

void BoundingBox::set(const BoundingSphere &bs) {
	clear();
	expand(bs);
}

void BoundingBox::set(const BoundingBox &bb) { *this = bb; }

void BoundingBox::set(const BoundingBox &bb, const mat4 &m) {
	*this = bb;
	setTransform(m);
}

// -- Transforms

void BoundingBox::setTransform(const mat4 &m) {
	// Centre and half extent: min (0,0,0) and max (2,4,6) give a centre of (1,2,3) and an extent
	// of (1,2,3).
	const vec3 center = (min + max) * 0.5f;
	const vec3 extent = max - center;
	const vec3 c = m * center;
	// A 90-degree turn about z has columns (0,1,0) and (-1,0,0), which swaps the x and y extents,
	// so (1,2,3) becomes (2,1,3).
	const vec3 h = absolute(m.getColumn3(0)) * extent.x + absolute(m.getColumn3(1)) * extent.y + absolute(m.getColumn3(2)) * extent.z;
	min = c - h;
	max = c + h;
}

void BoundingBox::setTransform(const dmat4x3 &m) { setTransform(mat4(m)); }

void BoundingBox::setTransform(const BoundingSphere &bs, const mat4 &m) {
	setTransform(m);
	const vec3 a = m * bs.getCenter();
	float q = 0.0f;
	// q is the largest squared column length, so the radius scales by the matrix's largest
	// stretch.
	for (int c = 0; c < 3; c++) q = std::fmax(q, length2(m.getColumn(c)));
	// note: the exact root: an estimate may come out short and cut into what the box bounds
	const float e = bs.getRadius() * std::sqrt(q);
	const vec3 ev(e, e, e);
	// The larger min and the smaller max give the overlap of the two boxes, which both bound the
	// same thing.
	min = ::max(min, a - ev);
	max = ::min(max, a + ev);
}

void BoundingBox::setTransform(const BoundingSphere &bs, const dmat4x3 &m) { setTransform(bs, mat4(m)); }

int BoundingBox::compare(const BoundingBox &bb) const {
	// Two cleared boxes have equal corners, so they compare as equal.
	return std::fabs(min.x - bb.min.x) < EPSILON && std::fabs(min.y - bb.min.y) < EPSILON &&
		std::fabs(min.z - bb.min.z) < EPSILON && std::fabs(max.x - bb.max.x) < EPSILON &&
		std::fabs(max.y - bb.max.y) < EPSILON && std::fabs(max.z - bb.max.z) < EPSILON;
}

// -- Growing

void BoundingBox::expand(const vec3 &point) {
	// Merging with cleared corners would leave a zero-size box. Here the first point gets an edge
	// of 2e-4 instead, so (1,1,1) gives corners near 0.9999 and 1.0001.
	if (isValid()) {
		min = ::min(min, point);
		max = ::max(max, point);
	} else {
		const vec3 e(POINT_EXTENT, POINT_EXTENT, POINT_EXTENT);
		min = point - e;
		max = point + e;
	}
}

void BoundingBox::expand(const vec3 *points, int num) {
	vec3 lo, hi;
	// The stride is passed in bytes; lo and hi are merged only when the box already holds
	// something.
	Simd::minMax(lo, hi, points, int(sizeof(vec3)), num);
	if (isValid()) {
		min = ::min(min, lo);
		max = ::max(max, hi);
	} else {
		min = lo;
		max = hi;
	}
}

void BoundingBox::expand(const BoundingSphere &bs) {
	const float r = bs.getRadius();
	// This also rejects a zero or NaN radius and leaves the box unchanged.
	if (!(r > 0.0f)) return;
	const vec3 c = bs.getCenter();
	const vec3 rv(r, r, r);
	if (isValid()) {
		min = ::min(min, c - rv);
		max = ::max(max, c + rv);
	} else {
		min = c - rv;
		max = c + rv;
	}
}

void BoundingBox::expand(const BoundingBox &bb) {
	if (!bb.isValid()) return;
	if (isValid()) {
		min = ::min(min, bb.min);
		max = ::max(max, bb.max);
	} else {
		*this = bb;
	}
}

// -- Tests

int BoundingBox::inside(const vec3 &point) const { return isValid() && within(point, min, max); }

int BoundingBox::inside(const vec3 &point, float radius) const {
	if (!isValid()) return 0;
	// Clamping gives the nearest point of the box; a point inside gives distance 0, which passes
	// for any positive radius.
	return length2(clamp(point, min, max) - point) < radius * radius;
}

int BoundingBox::inside(const vec3 &lo, const vec3 &hi) const { return isValid() && overlaps(min, max, lo, hi); }

int BoundingBox::inside(const BoundingSphere &bs) const {
	const float r = bs.getRadius();
	if (!isValid() || !(r > 0.0f)) return 0;
	const vec3 c = bs.getCenter();
	return length2(clamp(c, min, max) - c) < r * r;
}

int BoundingBox::inside(const BoundingBox &bb) const { return isValid() && bb.isValid() && overlaps(min, max, bb.min, bb.max); }

int BoundingBox::insideAll(const BoundingSphere &bs) const {
	const float r = bs.getRadius();
	if (!isValid() || !(r > 0.0f)) return 0;
	const vec3 c = bs.getCenter();
	const vec3 rv(r, r, r);
	// Both corners of the cube around the sphere must lie inside.
	return within(c - rv, min, max) && within(c + rv, min, max);
}

int BoundingBox::insideAll(const BoundingBox &bb) const {
	return isValid() && bb.isValid() && within(bb.min, min, max) && within(bb.max, min, max);
}

int BoundingBox::insideFace(int face, const vec3 &point) const {
	if (face < 0 || face > 5 || !isValid()) return 0;
	// Axis a is the face's own axis, and b and c are the other two; face 3 gives a = 1, b = 2, c =
	// 0.
	const int a = face / 2, b = (a + 1) % 3, c = (a + 2) % 3;
	// Even faces measure how far max reaches beyond the point along the axis; odd faces measure
	// how far min reaches below it.
	const float d = face % 2 == 0 ? component(max, a) - component(point, a) : component(point, a) - component(min, a);
	if (!(d >= 0.0f)) return 0;
	// On each other axis the box must come within d of the point. With the point at the origin,
	// face 0 and a box from (2,-1,-1) to (3,1,1), d is 3 and the check passes.
	if (!(component(min, b) - component(point, b) <= d && component(max, b) - component(point, b) >= -d)) return 0;
	return component(min, c) - component(point, c) <= d && component(max, c) - component(point, c) >= -d;
}

int BoundingBox::rayIntersection(const vec3 &point, const vec3 &direction) const {
	return isValid() && rayBoxIntersection(point, direction, min, max);
}

int BoundingBox::rayIntersectionInv(const vec3 &point, const vec3 &idirection) const {
	return isValid() && rayBoxIntersectionInv(point, idirection, min, max);
}

int BoundingBox::getIntersection(const vec3 &p0, const vec3 &p1) const {
	// The direction is p1 - p0, so the parameter range from 0 to 1 covers exactly the segment.
	return isValid() && rayBoxIntersection(p0, p1 - p0, min, max);
}

float BoundingBox::distance() const { return distance(vec3_zero); }

float BoundingBox::distance(const vec3 &point) const {
	if (!isValid()) return INF;
	return length(clamp(point, min, max) - point);
}

// -- Corners and planes

void BoundingBox::getPoints(vec3 *points) const {
	for (int i = 0; i < 8; i++) {
		// Bit 0 picks x, bit 1 picks y and bit 2 picks z, so corner 5 (binary 101) is (max.x,
		// min.y, max.z).
		points[i].x = (i & 1) ? max.x : min.x;
		points[i].y = (i & 2) ? max.y : min.y;
		points[i].z = (i & 4) ? max.z : min.z;
	}
}

void BoundingBox::getPlanes(vec4 *planes) const {
	// Each d is minus the face coordinate along its normal, so a point at x = max.x + 1 lies at
	// distance 1 from plane 0.
	planes[0] = vec4(1.0f, 0.0f, 0.0f, -max.x);
	planes[1] = vec4(-1.0f, 0.0f, 0.0f, min.x);
	planes[2] = vec4(0.0f, 1.0f, 0.0f, -max.y);
	planes[3] = vec4(0.0f, -1.0f, 0.0f, min.y);
	planes[4] = vec4(0.0f, 0.0f, 1.0f, -max.z);
	planes[5] = vec4(0.0f, 0.0f, -1.0f, min.z);
}

BoundingBox operator*(const mat4 &m, const BoundingBox &bb) { return BoundingBox(bb, m); }

BoundingBox operator*(const dmat4x3 &m, const BoundingBox &bb) {
	// This goes through setTransform(dmat4x3), which widens the matrix to a mat4.
	BoundingBox ret(bb);
	ret.setTransform(m);
	return ret;
}
