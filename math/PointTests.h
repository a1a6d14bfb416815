#pragma once

// Where a point lies against a triangle or a convex planar polygon: whether it lies over the
// shape along a normal (its distance from the plane plays no part), its barycentric coordinates,
// and its distance to the shape. Float and double forms; polygons take int or unsigned 16-bit
// index lists whose edges run from vertex indices[i] to indices[i + 1], the last back to
// indices[0]. Vertex arrays are plain vec3 (16-byte stride) or dvec3 (32-byte) arrays. Planes
// are (n, d) with n . x + d = 0. Indices are not checked; nothing reports an error.

#include "math/Vec.h"

// p moved along the normal meets the triangle, edges and corners included: its coordinates a
// along p1 - p0 and b along p2 - p0 have a >= 0, b >= 0, a + b <= 1. Either winding and either
// sign of the normal work. The first form uses (p1 - p0) x (p2 - p0). A degenerate triangle, or
// a normal in the triangle's plane, gives 0.
int pointTriangleInside(const vec3 &p, const vec3 &p0, const vec3 &p1, const vec3 &p2);
int pointTriangleInside(const vec3 &p, const vec3 &p0, const vec3 &p1, const vec3 &p2, const vec3 &normal);
int pointTriangleInside(const dvec3 &p, const dvec3 &p0, const dvec3 &p1, const dvec3 &p2);
int pointTriangleInside(const dvec3 &p, const dvec3 &p0, const dvec3 &p1, const dvec3 &p2, const dvec3 &normal);

// Distance from p to the triangle whose plane (unit normal) is given: the plane distance when p
// lies over the triangle along the plane's normal, else the distance to the nearest edge (also
// for a degenerate triangle).
float pointTriangleDistance(const vec3 &p, const vec3 &p0, const vec3 &p1, const vec3 &p2, const vec4 &plane);
double pointTriangleDistance(const dvec3 &p, const dvec3 &p0, const dvec3 &p1, const dvec3 &p2, const dvec4 &plane);

// u and v with p = p0 + u (p1 - p0) + v (p2 - p0) for p inside the triangle: the unsigned area
// ratios of the sub-triangles opposite p1 and p2, so outside it they do not tell the side. A
// triangle whose doubled area is below EPSILON gives 0 and 0.
void triangleBarycentric(const vec3 &p, const vec3 &p0, const vec3 &p1, const vec3 &p2, float &u, float &v);
void triangleBarycentric(const dvec3 &p, const dvec3 &p0, const dvec3 &p1, const dvec3 &p2, double &u, double &v);

// p lies on the inner side of every edge, or on it: inside a convex polygon wound
// counter-clockwise seen from where the normal points. num <= 0 gives 1.
int pointPolygonInside(const vec3 &p, const vec3 *vertices, const int *indices, int num, const vec3 &normal);
int pointPolygonInside(const vec3 &p, const vec3 *vertices, const unsigned short *indices, int num, const vec3 &normal);
int pointPolygonInside(const dvec3 &p, const dvec3 *vertices, const int *indices, int num, const dvec3 &normal);
int pointPolygonInside(const dvec3 &p, const dvec3 *vertices, const unsigned short *indices, int num, const dvec3 &normal);

// Distance from p to the convex polygon whose plane (unit normal) is given: the plane distance
// when p lies over it, else the distance to its nearest edge.
float pointPolygonDistance(const vec3 &p, const vec3 *vertices, const int *indices, int num, const vec4 &plane);
float pointPolygonDistance(const vec3 &p, const vec3 *vertices, const unsigned short *indices, int num, const vec4 &plane);
double pointPolygonDistance(const dvec3 &p, const dvec3 *vertices, const int *indices, int num, const dvec4 &plane);
double pointPolygonDistance(const dvec3 &p, const dvec3 *vertices, const unsigned short *indices, int num, const dvec4 &plane);
