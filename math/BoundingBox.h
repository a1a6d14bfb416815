#pragma once

// The axis-aligned bounding box: corners min and max, with an explicit empty state min =
// (1e9, 1e9, 1e9), max = (-1e9, -1e9, -1e9). A box is valid when max.x >= min.x (x only, so a
// NaN there makes it empty); every test of an empty box answers 0. The corners' fourth lanes
// carry no meaning. Point arrays are vec3 arrays with a 16-byte stride. Predicates return 1 or 0.
// Face numbers: 0 +x, 1 -x, 2 +y, 3 -y, 4 +z, 5 -z.

#include "math/Vec.h"

struct mat4;
struct dmat4x3;
class BoundingSphere;

class BoundingBox {
public:
	// The empty box.
	BoundingBox();
	// The corners as given, not ordered.
	BoundingBox(const vec3 &min, const vec3 &max);
	BoundingBox(const vec3 *points, int num);
	BoundingBox(const BoundingBox &bb, const mat4 &m);
	explicit BoundingBox(const BoundingSphere &bs);

	void clear();
	void set(const vec3 &min, const vec3 &max);
	// Empty, then grown by the points (one point gives a zero-size box).
	void set(const vec3 *points, int num);
	// Empty, then grown by the sphere.
	void set(const BoundingSphere &bs);
	void set(const BoundingBox &bb);
	void set(const BoundingBox &bb, const mat4 &m);

	// The box around this box transformed by m, from its centre and half extents (m's absolute
	// upper 3x3 spreads the extents). An empty box stays empty unless row 0 of the 3x3 is zero.
	void setTransform(const mat4 &m);
	void setTransform(const dmat4x3 &m);
	// This box transformed by m, clipped to the box of bs transformed by m (the radius scaled by
	// the longest of m's first three columns). bs must bound the same thing as this box.
	void setTransform(const BoundingSphere &bs, const mat4 &m);
	void setTransform(const BoundingSphere &bs, const dmat4x3 &m);

	// 1 when every component of both corners differs from bb's by less than EPSILON.
	int compare(const BoundingBox &bb) const;

	// Grow to contain the point; an empty box becomes the point +/- 1e-4.
	void expand(const vec3 &point);
	// Grow by the points' bounds (through Simd::minMax); an empty box takes them as they are,
	// so zero points keep it empty and one point gives a zero-size box.
	void expand(const vec3 *points, int num);
	// Grow to contain a valid sphere's box (centre +/- radius); an empty sphere changes nothing.
	void expand(const BoundingSphere &bs);
	// Grow to contain a valid box; an empty one changes nothing.
	void expand(const BoundingBox &bb);

	// The point lies in the box, faces included.
	int inside(const vec3 &point) const;
	// The point lies closer than radius to the box (strictly: radius 0 gives 0).
	int inside(const vec3 &point, float radius) const;
	// The boxes overlap; boxes that only touch overlap.
	int inside(const vec3 &min, const vec3 &max) const;
	// The sphere's centre lies closer than its radius to the box.
	int inside(const BoundingSphere &bs) const;
	int inside(const BoundingBox &bb) const;
	// The sphere's box, or bb, lies wholly inside this box, faces included.
	int insideAll(const BoundingSphere &bs) const;
	int insideAll(const BoundingBox &bb) const;
	// The box reaches into the 45-degree pyramid that opens from point along the face's axis
	// (the part of space one face of a cube centred at point subtends). 0 for a face outside 0-5.
	int insideFace(int face, const vec3 &point) const;

	// The segment point + t * direction, 0 < t < 1, meets the box (rayBoxIntersection).
	int rayIntersection(const vec3 &point, const vec3 &direction) const;
	// The same with the reciprocals of the direction's components.
	int rayIntersectionInv(const vec3 &point, const vec3 &idirection) const;
	// The segment from p0 to p1 meets the box.
	int getIntersection(const vec3 &p0, const vec3 &p1) const;

	// Distance from the origin, or from the point, to the box: 0 inside, 1e9 for an empty box.
	float distance() const;
	float distance(const vec3 &point) const;

	// The 8 corners, x varying fastest, then y, then z; only x, y and z of each are written.
	void getPoints(vec3 *points) const;
	// The 6 face planes in face order, (normal, d) with normal . p + d > 0 outside the box.
	void getPlanes(vec4 *planes) const;

	int isValid() const { return max.x >= min.x; }
	const vec3 &getMin() const { return min; }
	const vec3 &getMax() const { return max; }

private:
	vec3 min;
	vec3 max;
};

// bb transformed by m (setTransform).
BoundingBox operator*(const mat4 &m, const BoundingBox &bb);
BoundingBox operator*(const dmat4x3 &m, const BoundingBox &bb);
