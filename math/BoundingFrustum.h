#pragma once

// The view volume of a camera, for culling bounding volumes: six planes, inside where
// normal . p + d >= 0 (unit normals after set and transform), in the order left, right, bottom,
// top, near, far; the eight corner points (x varying fastest, then y, then z over the clip cube);
// the camera position; and portals, convex openings of three or four corners through which the
// view continues. Volumes are tested against the planes, the four side planes, the portals, or
// planes and portals together. Predicates return 1 or 0.
//
// Sign rules: the plane, side and portal-side tests of points, spheres and boxes look at the sign
// of each distance (a sphere's plus its radius), so -0.0 counts as outside and +0.0 as inside (a
// NaN distance is outside); a portal's own plane is compared with >= (point) or >= -radius
// (sphere); point arrays need some point strictly inside (> 0) of every plane. Point arrays are
// vec3 arrays with a 16-byte stride.

#include "core/Vector.h"
#include "math/Vec.h"

struct mat4;
struct dmat4x3;
class BoundingBox;
class BoundingSphere;

class BoundingFrustum {
public:
	struct Portal {
		vec4 plane;    // the camera on its negative side: the view goes on through the positive one
		vec4 sides[4]; // through the camera and each edge, inside positive; a 3-point portal
		               // repeats side 0 in the fourth slot
		vec4 tsides[4]; // the sides regrouped: x of sides 0-3, then y, z and d
		vec3 points[4]; // the corners; a 3-point portal's fourth is (0, 0, 0) when added
	};

	// All zero: not valid, no portals.
	BoundingFrustum();
	BoundingFrustum(const mat4 &projection, const mat4 &modelview);
	BoundingFrustum(const BoundingFrustum &bf, const mat4 &m);

	// Not valid, everything zero, no portals (their storage is kept).
	void clear();
	// The frustum of a camera: projection * modelview maps it onto the clip cube [-1, 1]. Valid,
	// with no portals. A singular matrix gives infinities or NaN.
	void set(const mat4 &projection, const mat4 &modelview);
	void set(const BoundingFrustum &bf);
	void set(const BoundingFrustum &bf, const mat4 &m);
	// Re-expresses the frustum, portals included, in the space that m maps into the frustum's
	// space: points move by the inverse of m, planes by m (then renormalised).
	void transform(const mat4 &m);
	void transform(const dmat4x3 &m);
	// Moves all six planes outward by distance (inward when negative); corners and portals stay.
	void expand(float distance);

	// 1 when validity, portal counts, the camera and every plane of the frustum and its portals
	// agree within EPSILON (corners are not compared).
	int compare(const BoundingFrustum &bf) const;

	// Adds the portal with the corners m * points[0 .. num - 1], num 3 or 4. 0, adding nothing,
	// for another num, for a portal outside the frustum or its portals, and for collinear
	// corners (|(P1 - P0) x (P2 - P0)| < EPSILON). A portal facing away from the camera is
	// turned round.
	int addPortal(const vec3 *points, int num, const mat4 &m);
	// Removes the last portal; nothing happens when there is none.
	void removePortal();
	int getNumPortals() const { return portals.size(); }
	// The four corners of portal num, or null for num outside [0, getNumPortals()).
	const vec3 *getPortalPoints(int num) const;

	int isValid() const { return valid; }
	const vec3 &getCamera() const { return camera; }
	// The six planes and the eight corners.
	const vec4 *getPlanes() const { return planes; }
	const vec3 *getPoints() const { return points; }

	// -- Volumes
	// inside: the volume may be visible: it passes the portal test and the plane test (a sphere
	// of radius > 0, a valid box, a valid frustum's eight corners as a point array).
	// insideAll: it lies wholly inside the planes and portals (a sphere with its whole radius
	// inside; every corner of a box or frustum passes the point tests).
	// An empty sphere, an empty box or a frustum that is not valid gives 0 from each of these.

	int inside(const BoundingSphere &bs) const;
	int inside(const BoundingBox &bb) const;
	int inside(const BoundingFrustum &bf) const;
	int insideAll(const BoundingSphere &bs) const;
	int insideAll(const BoundingBox &bb) const;
	int insideAll(const BoundingFrustum &bf) const;
	int insidePlanes(const BoundingSphere &bs) const;
	int insidePlanes(const BoundingBox &bb) const;
	int insidePlanes(const BoundingFrustum &bf) const;
	int insidePortals(const BoundingSphere &bs) const;
	int insidePortals(const BoundingBox &bb) const;
	int insidePortals(const BoundingFrustum &bf) const;

	// The sphere passes the side planes at its centre, or at the point where the line through
	// its centre along direction crosses one of the side planes, at a parameter t <= its radius
	// (t may be negative). Planes nearly parallel to the direction (|n . direction| < EPSILON)
	// are skipped.
	int insideSides(const BoundingSphere &bs, const vec3 &direction) const;
	// Whether the cone cast from point over sphere bs0, cut off beyond sphere bs1, may cross the
	// side planes: 0 when the spheres do not overlap; 1 when bs0 passes them or the point lies
	// in bs0; else the test of the eight corners of the squares that bound the cone near bs0 and
	// beyond bs1.
	int insideSides(const BoundingSphere &bs0, const BoundingSphere &bs1, const vec3 &point) const;

	// -- Primitives (see the sign rules above; no portals pass every portal test)

	int insidePlanes(const vec3 &point) const;
	int insidePlanes(const vec3 &center, float radius) const;
	// 0 as soon as all eight corners of the box lie outside one plane.
	int insidePlanes(const vec3 &min, const vec3 &max) const;
	int insidePlanes(const vec3 *points, int num) const;
	int insidePortals(const vec3 &point) const;
	int insidePortals(const vec3 &center, float radius) const;
	int insidePortals(const vec3 &min, const vec3 &max) const;
	int insidePortals(const vec3 *points, int num) const;
	int insideSides(const vec3 &point) const;
	int insideSides(const vec3 &center, float radius) const;
	int insideSides(const vec3 &min, const vec3 &max) const;
	int insideSides(const vec3 *points, int num) const;
	// 0 only when all eight corners of the box lie outside the plane.
	static int insidePlane(const vec4 &plane, const vec3 &min, const vec3 &max);
	// 1 when some point lies strictly inside the plane.
	static int insidePlane(const vec4 &plane, const vec3 *points, int num);

private:
	void update_tplanes();

	int valid;
	vec3 camera;
	vec4 planes[6];
	// x, y, z and d of planes 0-3 (lane k = plane k), then of planes 4 and 5 in lanes 0 and 1
	// (repeated in lanes 2 and 3)
	vec4 tplanes[8];
	vec3 points[8];
	InlineVector<Portal, 16> portals;
};
