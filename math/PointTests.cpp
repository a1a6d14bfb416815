/*
 * Answers where a point lies against a triangle or a convex polygon using one of two tests: a
 * projection along a normal for triangles, or a side test per edge for polygons. The distance
 * functions run the matching test first. A point over the shape gets the plane distance |n . p +
 * w|. Any other point gets the square root of its least squared edge distance. The float, double,
 * int and unsigned short entry points all instantiate the same templates.
 */
#include "math/PointTests.h"

#include "math/Intersection.h"
#include "math/PointDetail.h"

#include <cmath>

using math_detail::edgeDistance2;

namespace {

template <class V, class P> auto normalOf(const P &plane) { return V(plane.x, plane.y, plane.z); }

// A NaN b is passed over, but a NaN a is kept and wins every later comparison.
template <class S> inline S smaller(S a, S b) { return b < a ? b : a; }

template <class S, class V, class P> S triangleDistance(const V &p, const V &p0, const V &p1, const V &p2, const P &plane) {
	const V n = normalOf<V>(plane);
	if (rayTriangleIntersection(p, n, p0, p1, p2)) return std::fabs(dot(n, p) + plane.w);
	// A zero-length edge divides 0 by 0 inside nearestOnEdge; clamp01 turns that NaN into 0, so
	// the edge counts as its endpoint and a degenerate triangle still gets an edge distance.
	return std::sqrt(smaller(smaller(edgeDistance2(p, p0, p1), edgeDistance2(p, p0, p2)), edgeDistance2(p, p1, p2)));
}

template <class S, class V> void barycentric(const V &p, const V &p0, const V &p1, const V &p2, S &u, S &v) {
	// c is twice the triangle's area; the sub-triangle areas below are doubled too, so the factor
	// cancels.
	const S c = length(cross(p1 - p0, p2 - p0));
	if (c < S(EPSILON)) {
		u = v = S(0);
		return;
	}
	// u is the area of (p, p0, p2), the sub-triangle opposite p1. With p0 (0,0,0), p1 (1,0,0), p2
	// (0,1,0) and p (0.25,0.5,0): c is 1, u is 0.25 and v is 0.5, and p0 + 0.25 (p1 - p0) + 0.5
	// (p2 - p0) is p.
	u = length(cross(p0 - p, p2 - p)) / c;
	v = length(cross(p0 - p, p1 - p)) / c;
}

// The first edge whose inner side p has left, or num when there is none.
template <class V, class I> int firstOutsideEdge(const V &p, const V *vertices, const I *indices, int num, const V &normal) {
	// With num <= 0 no edge runs and num comes back, which callers read as inside.
	for (int i = 0; i < num; i++) {
		const V &a = vertices[indices[i]];
		const V &b = vertices[indices[i + 1 < num ? i + 1 : 0]];
		// cross(b - a, normal) points away from the interior of a counter-clockwise polygon. With
		// normal (0,0,1) and the edge from (0,0,0) to (1,0,0) it is (0,-1,0), so p (0.5,-1,0)
		// gives 1 > 0 and is outside. A p on the edge line gives 0 and stays inside.
		if (dot(p - a, cross(b - a, normal)) > 0) return i;
	}
	return num;
}

template <class S, class V, class I, class P> S polygonDistance(const V &p, const V *vertices, const I *indices, int num, const P &plane) {
	const V n = normalOf<V>(plane);
	int i = firstOutsideEdge(p, vertices, indices, num, n);
	// No edge has p outside, so p projects into the polygon and the plane distance is the answer;
	// this also covers num <= 0.
	if (i == num) return std::fabs(dot(n, p) + plane.w);
	// note: for a convex polygon the nearest boundary point lies on an edge whose inner side p
	// has left, so the edges before the first such one need no look
	S best = edgeDistance2(p, vertices[indices[i]], vertices[indices[i + 1 < num ? i + 1 : 0]]);
	for (i++; i < num; i++) best = smaller(best, edgeDistance2(p, vertices[indices[i]], vertices[indices[i + 1 < num ? i + 1 : 0]]));
	return std::sqrt(best);
}

} // namespace

int pointTriangleInside(const vec3 &p, const vec3 &p0, const vec3 &p1, const vec3 &p2) {
	return rayTriangleIntersection(p, cross(p1 - p0, p2 - p0), p0, p1, p2);
}
int pointTriangleInside(const vec3 &p, const vec3 &p0, const vec3 &p1, const vec3 &p2, const vec3 &normal) {
	return rayTriangleIntersection(p, normal, p0, p1, p2);
}
int pointTriangleInside(const dvec3 &p, const dvec3 &p0, const dvec3 &p1, const dvec3 &p2) {
	return rayTriangleIntersection(p, cross(p1 - p0, p2 - p0), p0, p1, p2);
}
int pointTriangleInside(const dvec3 &p, const dvec3 &p0, const dvec3 &p1, const dvec3 &p2, const dvec3 &normal) {
	return rayTriangleIntersection(p, normal, p0, p1, p2);
}

float pointTriangleDistance(const vec3 &p, const vec3 &p0, const vec3 &p1, const vec3 &p2, const vec4 &plane) {
	return triangleDistance<float>(p, p0, p1, p2, plane);
}
double pointTriangleDistance(const dvec3 &p, const dvec3 &p0, const dvec3 &p1, const dvec3 &p2, const dvec4 &plane) {
	return triangleDistance<double>(p, p0, p1, p2, plane);
}

void triangleBarycentric(const vec3 &p, const vec3 &p0, const vec3 &p1, const vec3 &p2, float &u, float &v) {
	barycentric(p, p0, p1, p2, u, v);
}
void triangleBarycentric(const dvec3 &p, const dvec3 &p0, const dvec3 &p1, const dvec3 &p2, double &u, double &v) {
	barycentric(p, p0, p1, p2, u, v);
}

int pointPolygonInside(const vec3 &p, const vec3 *vertices, const int *indices, int num, const vec3 &normal) {
	return firstOutsideEdge(p, vertices, indices, num, normal) >= num;
}
int pointPolygonInside(const vec3 &p, const vec3 *vertices, const unsigned short *indices, int num, const vec3 &normal) {
	return firstOutsideEdge(p, vertices, indices, num, normal) >= num;
}
int pointPolygonInside(const dvec3 &p, const dvec3 *vertices, const int *indices, int num, const dvec3 &normal) {
	return firstOutsideEdge(p, vertices, indices, num, normal) >= num;
}
int pointPolygonInside(const dvec3 &p, const dvec3 *vertices, const unsigned short *indices, int num, const dvec3 &normal) {
	return firstOutsideEdge(p, vertices, indices, num, normal) >= num;
}

float pointPolygonDistance(const vec3 &p, const vec3 *vertices, const int *indices, int num, const vec4 &plane) {
	return polygonDistance<float>(p, vertices, indices, num, plane);
}
float pointPolygonDistance(const vec3 &p, const vec3 *vertices, const unsigned short *indices, int num, const vec4 &plane) {
	return polygonDistance<float>(p, vertices, indices, num, plane);
}
double pointPolygonDistance(const dvec3 &p, const dvec3 *vertices, const int *indices, int num, const dvec4 &plane) {
	return polygonDistance<double>(p, vertices, indices, num, plane);
}
double pointPolygonDistance(const dvec3 &p, const dvec3 *vertices, const unsigned short *indices, int num, const dvec4 &plane) {
	return polygonDistance<double>(p, vertices, indices, num, plane);
}
