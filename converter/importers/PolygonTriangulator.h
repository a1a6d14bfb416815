// PolygonTriangulator: the triangles of one polygon of a file (an OBJ or PLY face, a COLLADA or
// FBX polygon), covering the polygon exactly once. A convex polygon keeps the fan around its first corner, (0, k - 1, k) for
// k from 2 on, bit for bit what the readers have always made of it; any other is ear-clipped in
// the plane that its Newell normal picks. A polygon whose edges cross has no such triangulation
// and keeps the fan, for the reader to warn of. Every triangle turns the way the polygon does.
// The work is taken from a budget that the reader sizes for the whole file, so that no crafted
// polygon costs more than a bounded amount per byte; one object serves any number of polygons.
#pragma once

#include "core/Vector.h"
#include "math/Vec.h"

#include <cstdint>

class PolygonTriangulator {
public:
	enum Result {
		KeepFan,    // convex, or all corners on one line: the fan covers the polygon once
		Clipped,    // triangles() covers the polygon once
		NotSimple,  // its edges cross, or its area cancels out: no triangulation covers it once,
		            // and the fan stays
		OverBudget, // the budget ran out first; nothing is decided
	};

	// Triangulates the polygon of n >= 3 corners at points, in order, taking each step of the
	// work from budget (which may end below 0 on OverBudget).
	Result triangulate(const vec3 *points, int n, int64_t &budget);
	// After Clipped: 3 (n - 2) corner numbers in [0, n), three per triangle.
	const int *triangles() const { return output.get(); }

	// Readers lay a polygon out as its fan, the triangles (0, k - 1, k) for k from 2 on, before
	// they know whether that covers it once: the place among those 3 (n - 2) corners where the
	// polygon's corner k first stands, and the corner of the polygon that stands at place q.
	static int fanPlace(int k) { return k < 2 ? k : 3 * (k - 2) + 2; }
	static int fanCorner(int q) { return q % 3 == 0 ? 0 : q / 3 + q % 3; }

	// The Newell normal of the polygon of n corners at points, in double: its length is twice
	// the polygon's area, and it points to the side from which the corners run counter-clockwise.
	static dvec3 newellNormal(const vec3 *points, int n);

	// The steps that the polygons of a file may take, for faces of `corners` triangle corners in
	// all: ample for polygons of some thousand corners, and no more than 256 steps a corner beyond.
	static int64_t budget(int64_t corners);

	// The one warning of a load that kept the fan of `count` (> 0) polygons that cross
	// themselves, and the one error of a load whose polygons ran out of budget; method is the
	// reader's ("MeshFileOBJ::load()").
	static void warnNotSimple(const char *method, const char *name, int64_t count);
	static void failOverBudget(const char *method, const char *name);

private:
	struct Point {
		double x, y;
	};
	struct Edge {
		double min_x, max_x;
		int corner; // the edge runs from this corner to the next
	};

	Result flat(const vec3 *points, int n) const;
	int is_convex(int n) const;
	Result find_crossing(int n, int64_t &budget);
	Result clip(int n, int64_t &budget);
	int is_ear(int b, int64_t &budget);
	int live(int k);
	void update_reflex(int corner);

	// Scratch kept between polygons.
	Vector<Point> plane;  // the corners in the projection plane, turning counter-clockwise
	Vector<Edge> edges;
	Vector<int> prev, next; // the links of the polygon that is left while clipping
	Vector<char> reflex;
	Vector<int> reflex_corners; // the corners reflex at the start, by x
	Vector<int> slot;           // a corner's place there while it is reflex, else -1
	Vector<int> live_from;      // links past the places of corners that are reflex no more
	Vector<int> late_reflex;    // corners that turned reflex while clipping
	Vector<int> output;
};
