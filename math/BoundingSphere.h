#pragma once

// The bounding sphere: one 16-byte value, the centre in lanes 0-2 and the radius in lane 3. It is
// valid when the radius is greater than 0 (0, negative and NaN count as empty); the empty state
// is centre (0, 0, 0), radius -1. Every test of an empty sphere answers 0. Point arrays are vec3
// arrays with a 16-byte stride. Predicates return 1 or 0.

#include "math/Vec.h"

struct mat4;
struct dmat4x3;
class BoundingBox;

class alignas(16) BoundingSphere {
public:
	// The empty sphere.
	BoundingSphere();
	BoundingSphere(const vec3 &center, float radius);
	BoundingSphere(const vec3 *points, int num, int optimal);
	BoundingSphere(const BoundingSphere &bs, const mat4 &m);
	explicit BoundingSphere(const BoundingBox &bb);

	void clear();
	void set(const vec3 &center, float radius);
	// Without optimal, or for two points or fewer: the centre of the points' box with the
	// distance to the farthest point. With optimal: of the spheres centred on the midpoint of a
	// pair of points and reaching the farthest point, the smallest (the first pair wins ties);
	// this costs about num^3 / 2 distances. Points that all coincide give an empty sphere.
	void set(const vec3 *points, int num, int optimal);
	void set(const BoundingSphere &bs);
	void set(const BoundingSphere &bs, const mat4 &m);
	// Empty, then grown by the box.
	void set(const BoundingBox &bb);

	// Centre transformed as a point, radius scaled by the longest of m's first three columns.
	// An empty sphere stays empty.
	void setTransform(const mat4 &m);
	void setTransform(const dmat4x3 &m);

	// 1 when centre x, y, z and radius each differ from bs's by less than EPSILON.
	int compare(const BoundingSphere &bs) const;

	// Grow to contain the point, moving the centre towards it just enough: the far side of the
	// old sphere stays on the new one. An empty sphere becomes the point with radius 1e-4.
	void expand(const vec3 &point);
	// A valid sphere grows point by point, in array order; an empty one takes the centre of the
	// points' box (through Simd::minMax) and the distance to the farthest point (empty when that
	// distance is 0, so a single point gives an empty sphere).
	void expand(const vec3 *points, int num);
	// The smallest sphere containing both; an empty bs changes nothing, an empty this becomes bs.
	void expand(const BoundingSphere &bs);
	// An empty sphere takes the box's centre and half diagonal; a valid one grows by the eight
	// corners. An empty box changes nothing.
	void expand(const BoundingBox &bb);

	// The same, but a valid sphere only grows its radius: the centre never moves.
	void expandRadius(const vec3 &point);
	void expandRadius(const vec3 *points, int num);
	void expandRadius(const BoundingSphere &bs);
	void expandRadius(const BoundingBox &bb);

	// The point lies in the sphere, surface included (within radius + margin).
	int inside(const vec3 &point) const;
	int inside(const vec3 &point, float margin) const;
	// The box is closer to the centre than the radius (strictly).
	int inside(const vec3 &min, const vec3 &max) const;
	// The spheres overlap; spheres that touch overlap.
	int inside(const BoundingSphere &bs) const;
	int inside(const BoundingBox &bb) const;
	// bs lies wholly inside (an equal sphere does not); bb's corners all lie inside.
	int insideAll(const BoundingSphere &bs) const;
	int insideAll(const BoundingBox &bb) const;

	// The segment point + t * direction, 0 <= t <= 1, meets the sphere; a zero direction tests
	// the point alone.
	int rayIntersection(const vec3 &point, const vec3 &direction) const;
	// The segment from p0 to p1 meets the sphere.
	int getIntersection(const vec3 &p0, const vec3 &p1) const;

	// Distance from the origin, or from the point, to the surface: negative inside, 1e9 for an
	// empty sphere.
	float distance() const;
	float distance(const vec3 &point) const;

	int isValid() const { return sphere.w > 0.0f; }
	vec3 getCenter() const { return vec3(sphere.x, sphere.y, sphere.z); }
	float getRadius() const { return sphere.w; }

private:
	vec4 sphere; // centre in x, y, z; radius in w
};

static_assert(sizeof(BoundingSphere) == 16 && alignof(BoundingSphere) == 16, "a sphere is one four-float value");

// bs transformed by m (setTransform).
BoundingSphere operator*(const mat4 &m, const BoundingSphere &bs);
BoundingSphere operator*(const dmat4x3 &m, const BoundingSphere &bs);
