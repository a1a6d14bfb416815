#include "math/BoundingFrustum.h"

#include "math/BoundingBox.h"
#include "math/BoundingSphere.h"
#include "math/DMat4x3.h"
#include "math/Mat4.h"
#include "math/Simd.h"

#include <cmath>

namespace {

// The corners of the clip cube, x varying fastest, then y, then z.
const vec3 kCube[8] = {
	vec3(-1, -1, -1), vec3(1, -1, -1), vec3(-1, 1, -1), vec3(1, 1, -1),
	vec3(-1, -1, 1), vec3(1, -1, 1), vec3(-1, 1, 1), vec3(1, 1, 1),
};

// A distance on the outer side: the sign bit set (-0.0 included), or NaN, whose sign would
// otherwise depend on the machine that made it.
inline bool outside(float d) { return std::signbit(d) || std::isnan(d); }

inline bool anyOutside(const vec4 &d) { return outside(d.x) || outside(d.y) || outside(d.z) || outside(d.w); }
inline bool allOutside(const vec4 &d) { return outside(d.x) && outside(d.y) && outside(d.z) && outside(d.w); }

inline vec4 splat(float k) { return vec4(k, k, k, k); }

inline float distance(const vec4 &plane, const vec3 &p) { return dot(vec3(plane), p) + plane.w; }

// The distances of p to the four planes regrouped in t, one plane per lane.
inline vec4 distances(const vec4 *t, const vec3 &p) { return ((t[0] * p.x + t[1] * p.y) + t[2] * p.z) + t[3]; }

// note: a point's own distances, not distances plus a radius of 0: -0.0 + 0.0 is +0.0, which
// would let a point at -0.0 pass where a box of that one point fails
inline bool pointInside(const vec4 *t, const vec3 &p) { return !anyOutside(distances(t, p)); }
inline bool sphereInside(const vec4 *t, const vec3 &c, float r) { return !anyOutside(distances(t, c) + splat(r)); }

// x, y, z and d of the four planes, one plane per lane.
void regroup(vec4 *t, const vec4 &p0, const vec4 &p1, const vec4 &p2, const vec4 &p3) {
	t[0] = vec4(p0.x, p1.x, p2.x, p3.x);
	t[1] = vec4(p0.y, p1.y, p2.y, p3.y);
	t[2] = vec4(p0.z, p1.z, p2.z, p3.z);
	t[3] = vec4(p0.w, p1.w, p2.w, p3.w);
}

// The plane divided by the length of its normal (no guard).
inline vec4 unit(const vec4 &plane) { return plane / length(vec3(plane)); }

// The row vector plane * m, renormalised: the plane in the space m maps from.
inline vec4 transformPlane(const vec4 &plane, const mat4 &m) { return unit(plane * m); }

bool pointInsidePortal(const BoundingFrustum::Portal &portal, const vec3 &p) {
	return distance(portal.plane, p) >= 0.0f && pointInside(portal.tsides, p);
}

bool sphereInsidePortal(const BoundingFrustum::Portal &portal, const vec3 &c, float r) {
	return distance(portal.plane, c) >= -r && sphereInside(portal.tsides, c, r);
}

// A perpendicular of the unit direction d, away from the axis d is closest to.
vec3 perpendicular(const vec3 &d) {
	if (std::fabs(d.z) > 0.7f) return normalize(vec3(0.0f, -d.z, d.y));
	return normalize(vec3(-d.y, d.x, 0.0f));
}

} // namespace

BoundingFrustum::BoundingFrustum() { clear(); }

BoundingFrustum::BoundingFrustum(const mat4 &projection, const mat4 &modelview) { set(projection, modelview); }

BoundingFrustum::BoundingFrustum(const BoundingFrustum &bf, const mat4 &m) { set(bf, m); }

void BoundingFrustum::clear() {
	valid = 0;
	camera = vec3_zero;
	for (vec4 &p : planes) p = vec4_zero;
	for (vec4 &t : tplanes) t = vec4_zero;
	for (vec3 &p : points) p = vec3_zero;
	portals.clear();
}

void BoundingFrustum::set(const mat4 &projection, const mat4 &modelview) {
	valid = 1;
	camera = inverse(modelview).getColumn3(3);
	const mat4 clip = projection * modelview;
	const vec4 r0 = clip.getRow(0), r1 = clip.getRow(1), r2 = clip.getRow(2), r3 = clip.getRow(3);
	const vec4 rows[6] = {r3 + r0, r3 - r0, r3 + r1, r3 - r1, r3 + r2, r3 - r2};
	for (int i = 0; i < 6; i++) planes[i] = unit(rows[i]);
	update_tplanes();
	Simd::project(points, int(sizeof(vec3)), inverse(clip), kCube, int(sizeof(vec3)), 8);
	portals.clear();
}

void BoundingFrustum::set(const BoundingFrustum &bf) { *this = bf; }

void BoundingFrustum::set(const BoundingFrustum &bf, const mat4 &m) {
	*this = bf;
	transform(m);
}

void BoundingFrustum::transform(const mat4 &m) {
	const mat4 i = inverse(m);
	camera = i * camera;
	Simd::mulPoint(points, int(sizeof(vec3)), i, points, int(sizeof(vec3)), 8);
	for (vec4 &p : planes) p = transformPlane(p, m);
	update_tplanes();
	for (Portal &portal : portals) {
		portal.plane = transformPlane(portal.plane, m);
		for (vec4 &side : portal.sides) side = transformPlane(side, m);
		regroup(portal.tsides, portal.sides[0], portal.sides[1], portal.sides[2], portal.sides[3]);
		Simd::mulPoint(portal.points, int(sizeof(vec3)), i, portal.points, int(sizeof(vec3)), 4);
	}
}

void BoundingFrustum::transform(const dmat4x3 &m) { transform(mat4(m)); }

void BoundingFrustum::expand(float distance) {
	for (vec4 &p : planes) p.w += distance;
	update_tplanes();
}

int BoundingFrustum::compare(const BoundingFrustum &bf) const {
	if (valid != bf.valid || portals.size() != bf.portals.size()) return 0;
	if (camera != bf.camera) return 0;
	for (int i = 0; i < 6; i++) {
		if (planes[i] != bf.planes[i]) return 0;
	}
	for (int i = 0; i < portals.size(); i++) {
		const Portal &a = portals[i];
		const Portal &b = bf.portals[i];
		if (a.plane != b.plane) return 0;
		for (int k = 0; k < 4; k++) {
			if (a.sides[k] != b.sides[k]) return 0;
		}
	}
	return 1;
}

void BoundingFrustum::update_tplanes() {
	regroup(tplanes, planes[0], planes[1], planes[2], planes[3]);
	regroup(tplanes + 4, planes[4], planes[5], planes[4], planes[5]);
}

// -- Portals

int BoundingFrustum::addPortal(const vec3 *points, int num, const mat4 &m) {
	// note: the record holds four corners; other counts would overrun it or make no opening
	if (num < 3 || num > 4) return 0;
	Portal portal;
	vec3 *p = portal.points;
	for (int k = 0; k < num; k++) p[k] = m * points[k];
	if (!insidePortals(p, num) || !insidePlanes(p, num)) return 0;

	vec3 n = cross(p[1] - p[0], p[2] - p[0]);
	const float l = length(n);
	if (l < EPSILON) return 0;
	n = n / l;
	const float s = dot(camera - p[0], n);
	if (s > 0.0f) n = -n;
	portal.plane = vec4(n, -dot(n, p[0]));
	for (int k = 0; k < num; k++) {
		// the neighbour that keeps the sides' insides towards the opening
		const int j = s > 0.0f ? (k + num - 1) % num : (k + 1) % num;
		const vec3 side = normalize(cross(p[k] - camera, p[j] - camera));
		portal.sides[k] = vec4(side, -dot(side, camera));
	}
	// note: a three-point portal repeats its first side in the fourth slot; a zero plane there
	// would fail every point-array test (no distance above 0) and every whole sphere, so nothing
	// could be seen, or portalled, through a triangle
	for (int k = num; k < 4; k++) portal.sides[k] = portal.sides[0];
	regroup(portal.tsides, portal.sides[0], portal.sides[1], portal.sides[2], portal.sides[3]);
	portals.append(portal);
	return 1;
}

void BoundingFrustum::removePortal() {
	if (portals.size() > 0) portals.resize(portals.size() - 1);
}

const vec3 *BoundingFrustum::getPortalPoints(int num) const {
	if (num < 0 || num >= portals.size()) return nullptr;
	return portals[num].points;
}

// -- Volumes

int BoundingFrustum::inside(const BoundingSphere &bs) const {
	const vec3 c = bs.getCenter();
	const float r = bs.getRadius();
	return r > 0.0f && insidePortals(c, r) && insidePlanes(c, r);
}

int BoundingFrustum::inside(const BoundingBox &bb) const {
	return bb.isValid() && insidePortals(bb.getMin(), bb.getMax()) && insidePlanes(bb.getMin(), bb.getMax());
}

int BoundingFrustum::inside(const BoundingFrustum &bf) const { return bf.valid && insidePortals(bf.points, 8) && insidePlanes(bf.points, 8); }

int BoundingFrustum::insideAll(const BoundingSphere &bs) const {
	const vec3 c = bs.getCenter();
	const float r = bs.getRadius();
	return r > 0.0f && insidePortals(c, -r) && insidePlanes(c, -r);
}

int BoundingFrustum::insideAll(const BoundingBox &bb) const {
	if (!bb.isValid()) return 0;
	vec3 corners[8];
	bb.getPoints(corners);
	for (const vec3 &p : corners) {
		if (!insidePortals(p) || !insidePlanes(p)) return 0;
	}
	return 1;
}

int BoundingFrustum::insideAll(const BoundingFrustum &bf) const {
	if (!bf.valid) return 0;
	for (const vec3 &p : bf.points) {
		if (!insidePortals(p) || !insidePlanes(p)) return 0;
	}
	return 1;
}

int BoundingFrustum::insidePlanes(const BoundingSphere &bs) const { return bs.getRadius() > 0.0f && insidePlanes(bs.getCenter(), bs.getRadius()); }
int BoundingFrustum::insidePlanes(const BoundingBox &bb) const { return bb.isValid() && insidePlanes(bb.getMin(), bb.getMax()); }
int BoundingFrustum::insidePlanes(const BoundingFrustum &bf) const { return bf.valid && insidePlanes(bf.points, 8); }
int BoundingFrustum::insidePortals(const BoundingSphere &bs) const {
	return bs.getRadius() > 0.0f && insidePortals(bs.getCenter(), bs.getRadius());
}
int BoundingFrustum::insidePortals(const BoundingBox &bb) const { return bb.isValid() && insidePortals(bb.getMin(), bb.getMax()); }
int BoundingFrustum::insidePortals(const BoundingFrustum &bf) const { return bf.valid && insidePortals(bf.points, 8); }

// -- Side planes with motion

int BoundingFrustum::insideSides(const BoundingSphere &bs, const vec3 &direction) const {
	const vec3 c = bs.getCenter();
	const float r = bs.getRadius();
	if (insideSides(c, r)) return 1;
	for (int i = 0; i < 4; i++) {
		const float nd = dot(vec3(planes[i]), direction);
		if (std::fabs(nd) < EPSILON) continue;
		// note: the radius doubles as the largest parameter along the direction
		const float t = -distance(planes[i], c) / nd;
		if (t <= r && insideSides(c + direction * t, r)) return 1;
	}
	return 0;
}

int BoundingFrustum::insideSides(const BoundingSphere &bs0, const BoundingSphere &bs1, const vec3 &point) const {
	const vec3 c0 = bs0.getCenter(), c1 = bs1.getCenter();
	const float r0 = bs0.getRadius(), r1 = bs1.getRadius();
	if (length2(c1 - c0) > (r0 + r1) * (r0 + r1)) return 0;
	if (insideSides(c0, r0)) return 1;
	const float u = length(c0 - point);
	if (u < r0 + EPSILON) return 1;

	const vec3 d = (c0 - point) / u;
	const vec3 s1 = perpendicular(d);
	const vec3 s2 = cross(d, s1);
	// the square around the cone where it touches bs0, and the wider one beyond bs1
	const vec3 near_centre = point + d * (u - r0);
	const float f = dot(c1 - point, d) + r1;
	const vec3 far_centre = point + d * f;
	const float b = r0 * f / (u - r0);
	const vec3 corners[8] = {
		near_centre + s2 * r0 + s1 * r0,
		near_centre + s1 * r0 - s2 * r0,
		near_centre - s1 * r0 - s2 * r0,
		near_centre + s2 * r0 - s1 * r0,
		far_centre + s2 * b + s1 * b,
		far_centre + s1 * b - s2 * b,
		far_centre - s1 * b - s2 * b,
		far_centre + s2 * b - s1 * b,
	};
	return insideSides(corners, 8);
}

// -- Primitives

int BoundingFrustum::insidePlanes(const vec3 &point) const { return pointInside(tplanes, point) && pointInside(tplanes + 4, point); }

int BoundingFrustum::insidePlanes(const vec3 &center, float radius) const {
	return sphereInside(tplanes, center, radius) && sphereInside(tplanes + 4, center, radius);
}

int BoundingFrustum::insidePlanes(const vec3 &min, const vec3 &max) const {
	for (const vec4 &p : planes) {
		if (!insidePlane(p, min, max)) return 0;
	}
	return 1;
}

int BoundingFrustum::insidePlanes(const vec3 *points, int num) const {
	for (const vec4 &p : planes) {
		if (!insidePlane(p, points, num)) return 0;
	}
	return 1;
}

int BoundingFrustum::insidePortals(const vec3 &point) const {
	for (const Portal &portal : portals) {
		if (!pointInsidePortal(portal, point)) return 0;
	}
	return 1;
}

int BoundingFrustum::insidePortals(const vec3 &center, float radius) const {
	for (const Portal &portal : portals) {
		if (!sphereInsidePortal(portal, center, radius)) return 0;
	}
	return 1;
}

int BoundingFrustum::insidePortals(const vec3 &min, const vec3 &max) const {
	for (const Portal &portal : portals) {
		if (!insidePlane(portal.plane, min, max)) return 0;
		for (const vec4 &side : portal.sides) {
			if (!insidePlane(side, min, max)) return 0;
		}
	}
	return 1;
}

int BoundingFrustum::insidePortals(const vec3 *points, int num) const {
	for (const Portal &portal : portals) {
		if (!insidePlane(portal.plane, points, num)) return 0;
		for (const vec4 &side : portal.sides) {
			if (!insidePlane(side, points, num)) return 0;
		}
	}
	return 1;
}

int BoundingFrustum::insideSides(const vec3 &point) const { return pointInside(tplanes, point); }

int BoundingFrustum::insideSides(const vec3 &center, float radius) const { return sphereInside(tplanes, center, radius); }

int BoundingFrustum::insideSides(const vec3 &min, const vec3 &max) const {
	for (int i = 0; i < 4; i++) {
		if (!insidePlane(planes[i], min, max)) return 0;
	}
	return 1;
}

int BoundingFrustum::insideSides(const vec3 *points, int num) const {
	for (int i = 0; i < 4; i++) {
		if (!insidePlane(planes[i], points, num)) return 0;
	}
	return 1;
}

int BoundingFrustum::insidePlane(const vec4 &plane, const vec3 &min, const vec3 &max) {
	// the eight corners: four at the minimum z, four at the maximum z
	const vec4 xy = vec4(min.x, max.x, min.x, max.x) * plane.x + vec4(min.y, min.y, max.y, max.y) * plane.y;
	const vec4 low = (xy + splat(min.z * plane.z)) + splat(plane.w);
	const vec4 high = (xy + splat(max.z * plane.z)) + splat(plane.w);
	return !(allOutside(low) && allOutside(high));
}

int BoundingFrustum::insidePlane(const vec4 &plane, const vec3 *points, int num) {
	for (int i = 0; i < num; i++) {
		if (distance(plane, points[i]) > 0.0f) return 1;
	}
	return 0;
}
