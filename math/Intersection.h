#pragma once

// Whether a segment, ray or line meets an axis-aligned box, a triangle or a plane, in float and
// double (double forms compare against EPSILON widened to double). All return 1 or 0; an output
// point is written only when the answer is 1.
//   segment: p + t * direction, 0 < t < 1 for the box tests (the direction carries the length),
//            0 <= t <= 1 for the plane tests
//   ray:     p + t * direction, t >= 0        line: any t
// A plane is (n.x, n.y, n.z, d) holding the points x with n . x + d = 0; n need not be unit.

#include "math/Vec.h"

// -- Segment and box (slab test)
// Each axis's entry plane is chosen by the sign bit of the direction (of its reciprocal), so a
// -0.0 component behaves as +0.0: the axis does not constrain a segment that runs inside its
// slab. The box is closed: a segment touching an edge, a corner or lying in a face plane meets it,
// one that only ends on the surface (t = 1) or starts on it going away (t = 0) does not.

int rayBoxIntersection(const vec3 &p, const vec3 &direction, const vec3 &min, const vec3 &max);
int rayBoxIntersection(const dvec3 &p, const dvec3 &direction, const dvec3 &min, const dvec3 &max);
// The same given the reciprocals of the direction's components (1 / 0 = infinity with the sign
// of the zero), for testing one segment against many boxes.
int rayBoxIntersectionInv(const vec3 &p, const vec3 &idirection, const vec3 &min, const vec3 &max);
int rayBoxIntersectionInv(const dvec3 &p, const dvec3 &idirection, const dvec3 &min, const dvec3 &max);

// -- Line and triangle

// The whole line through p along direction (behind p too) passes through the triangle, from
// either side; edges and corners count as inside. 0 when the direction is parallel to the
// triangle's plane or the triangle is degenerate.
int rayTriangleIntersection(const vec3 &p, const vec3 &direction, const vec3 &p0, const vec3 &p1, const vec3 &p2);
int rayTriangleIntersection(const dvec3 &p, const dvec3 &direction, const dvec3 &p0, const dvec3 &p1, const dvec3 &p2);

// -- Line, ray and segment against a plane
// 0 when |n . direction| < EPSILON (parallel, or a zero-length segment). The forms with point
// and normal use the plane (normal, -(normal . point)). ret = p0 + direction * t, fourth lane 0.

// The line through p0 and p1 crosses the plane.
int linePlaneIntersection(const vec3 &p0, const vec3 &p1, const vec4 &plane);
int linePlaneIntersection(const vec3 &p0, const vec3 &p1, const vec3 &point, const vec3 &normal);
int linePlaneIntersection(const vec3 &p0, const vec3 &p1, const vec4 &plane, vec3 &ret);
int linePlaneIntersection(const vec3 &p0, const vec3 &p1, const vec3 &point, const vec3 &normal, vec3 &ret);
int linePlaneIntersection(const dvec3 &p0, const dvec3 &p1, const dvec4 &plane);
int linePlaneIntersection(const dvec3 &p0, const dvec3 &p1, const dvec3 &point, const dvec3 &normal);
int linePlaneIntersection(const dvec3 &p0, const dvec3 &p1, const dvec4 &plane, dvec3 &ret);
int linePlaneIntersection(const dvec3 &p0, const dvec3 &p1, const dvec3 &point, const dvec3 &normal, dvec3 &ret);

// The ray from p along direction crosses the plane at t >= 0.
int rayPlaneIntersection(const vec3 &p, const vec3 &direction, const vec4 &plane);
int rayPlaneIntersection(const vec3 &p, const vec3 &direction, const vec3 &point, const vec3 &normal);
int rayPlaneIntersection(const vec3 &p, const vec3 &direction, const vec4 &plane, vec3 &ret);
int rayPlaneIntersection(const vec3 &p, const vec3 &direction, const vec3 &point, const vec3 &normal, vec3 &ret);
int rayPlaneIntersection(const dvec3 &p, const dvec3 &direction, const dvec4 &plane);
int rayPlaneIntersection(const dvec3 &p, const dvec3 &direction, const dvec3 &point, const dvec3 &normal);
int rayPlaneIntersection(const dvec3 &p, const dvec3 &direction, const dvec4 &plane, dvec3 &ret);
int rayPlaneIntersection(const dvec3 &p, const dvec3 &direction, const dvec3 &point, const dvec3 &normal, dvec3 &ret);

// The segment from p0 to p1 crosses or touches the plane (0 <= t <= 1).
int segmentPlaneIntersection(const vec3 &p0, const vec3 &p1, const vec4 &plane);
int segmentPlaneIntersection(const vec3 &p0, const vec3 &p1, const vec3 &point, const vec3 &normal);
int segmentPlaneIntersection(const vec3 &p0, const vec3 &p1, const vec4 &plane, vec3 &ret);
int segmentPlaneIntersection(const vec3 &p0, const vec3 &p1, const vec3 &point, const vec3 &normal, vec3 &ret);
int segmentPlaneIntersection(const dvec3 &p0, const dvec3 &p1, const dvec4 &plane);
int segmentPlaneIntersection(const dvec3 &p0, const dvec3 &p1, const dvec3 &point, const dvec3 &normal);
int segmentPlaneIntersection(const dvec3 &p0, const dvec3 &p1, const dvec4 &plane, dvec3 &ret);
int segmentPlaneIntersection(const dvec3 &p0, const dvec3 &p1, const dvec3 &point, const dvec3 &normal, dvec3 &ret);
