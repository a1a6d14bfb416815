#pragma once

// Nearest points: on a segment to a point, on a triangle to a point, on two segments to each
// other, and the part of a vector in a plane through the origin. Float and double forms (the
// double ones compare against EPSILON widened). Results are written last and may alias inputs.

#include "math/Vec.h"

// The point of the segment a-b nearest to p. A segment shorter than about 0.001 (squared length
// below EPSILON) counts as its start point a.
void closestPointOnSegment(const vec3 &p, const vec3 &a, const vec3 &b, vec3 &ret);
void closestPointOnSegment(const dvec3 &p, const dvec3 &a, const dvec3 &b, dvec3 &ret);

// The point of the triangle nearest to p. 1 when p lies over the triangle (pointTriangleInside)
// and ret is its foot on the plane; 0 when ret lies on an edge (also for a degenerate triangle).
int closestPointOnTriangle(const vec3 &p, const vec3 &p0, const vec3 &p1, const vec3 &p2, vec3 &ret);
int closestPointOnTriangle(const dvec3 &p, const dvec3 &p0, const dvec3 &p1, const dvec3 &p2, dvec3 &ret);

// ra on the segment a0-a1 and rb on b0-b1, the mutually nearest points. 1 when they come from
// the general solution (both may lie inside their segments), 0 when an end point or a
// degenerate case decided. The tolerances of those cases scale with segments shorter than 1
// and stay fixed from length 1 on: a segment whose ends differ by no more than EPSILON times
// the longer length (at most EPSILON) in each component counts as a point, and a point within
// EPSILON times a segment's length (at most EPSILON / length) beyond its end counts as over it.
// Segments parallel within about 0.005 radians in float (6e-6 in double) give the nearest of the
// pairs (a0, its nearest point on b), (a1, ...), (b0's nearest point on a, b0), (..., b1), the
// first on ties: for segments of length L at the angle a, up to L sin(a) / 2 further apart than
// the nearest points (in double, rounding leaves the general solution no nearer there). Past
// that both forms solve in double, so the float form's points are the double form's, rounded.
int closestPointsOnSegments(const vec3 &a0, const vec3 &a1, const vec3 &b0, const vec3 &b1, vec3 &ra, vec3 &rb);
int closestPointsOnSegments(const dvec3 &a0, const dvec3 &a1, const dvec3 &b0, const dvec3 &b1, dvec3 &ra, dvec3 &rb);

// v - n (n . v), fourth lane 0: v's part in the plane through the origin with unit normal n.
vec3 projectOnPlane(const vec3 &v, const vec3 &n);
dvec3 projectOnPlane(const dvec3 &v, const dvec3 &n);
