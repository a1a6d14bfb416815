// Polygons whose true area is known, for the tests of the triangulation and of the OBJ and PLY
// readers that use it (and for bench/triangulate_bench): outlines drawn in a plane, convex and
// not, placed in space flat or tilted, and the area of the triangles a reader made of them.
#pragma once

#include "converter/importers/PolygonTriangulator.h"
#include "math/Vec.h"
#include "mesh/Mesh.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

struct PolygonCase {
	std::string name;
	std::vector<dvec2> outline; // in the polygon's plane, in the file's order
	bool simple;                // false: its edges cross, and no triangulation covers it once
	bool convex;
};

// Twice the signed area of the outline.
inline double twiceArea(const std::vector<dvec2> &p) {
	double sum = 0.0;
	for (size_t i = 0; i < p.size(); i++) {
		const dvec2 &a = p[i], &b = p[(i + 1) % p.size()];
		sum += a.x * b.y - b.x * a.y;
	}
	return sum;
}

inline double trueArea(const PolygonCase &c) {
	return std::fabs(twiceArea(c.outline)) / 2.0;
}

// A comb of `teeth` teeth 3 high standing on a base 1 high, teeth and gaps 1 wide; on its side,
// every ear at a tooth's end spans the x of every corner between the teeth.
inline std::vector<dvec2> comb(int teeth, bool on_its_side = false) {
	const double w = 2 * teeth - 1;
	std::vector<dvec2> p = {{0, 0}, {w, 0}};
	for (int i = teeth - 1; i >= 0; i--) {
		p.push_back({2.0 * i + 1, 4});
		p.push_back({2.0 * i, 4});
		if (i > 0) {
			p.push_back({2.0 * i, 1});
			p.push_back({2.0 * i - 1, 1});
		}
	}
	p[2].x = w; // the last tooth's right side is the comb's
	if (on_its_side) {
		for (dvec2 &q : p) q = dvec2(q.y, q.x);
	}
	return p;
}

// A star of `points` points: corners on radius 4 and `inner` in turn (with 4, a convex polygon).
inline std::vector<dvec2> star(int points, double inner = 1.0) {
	std::vector<dvec2> p;
	for (int i = 0; i < 2 * points; i++) {
		const double r = i % 2 ? inner : 4.0, a = M_PI * i / points;
		p.push_back({r * std::cos(a), r * std::sin(a)});
	}
	return p;
}

// corners round a circle at radii between 2 and 3 that a fixed sequence picks
inline std::vector<dvec2> jaggedCircle(int corners) {
	std::vector<dvec2> p;
	unsigned state = 1;
	for (int i = 0; i < corners; i++) {
		state = state * 1103515245u + 12345u;
		const double r = 2.0 + ((state >> 8) % 1000) / 1000.0, a = 2.0 * M_PI * i / corners;
		p.push_back({r * std::cos(a), r * std::sin(a)});
	}
	return p;
}

inline std::vector<dvec2> reversed(std::vector<dvec2> p) {
	return std::vector<dvec2>(p.rbegin(), p.rend());
}

inline std::vector<PolygonCase> polygonCases() {
	const std::vector<dvec2> u = {{0, 0}, {3, 0}, {3, 3}, {2, 3}, {2, 1}, {1, 1}, {1, 3}, {0, 3}};
	return {
		{"square", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, true, true},
		{"pentagon", {{0, 0}, {2, 0}, {3, 1.5}, {1, 3}, {-1, 1.5}}, true, true},
		{"square_with_corners_along_its_edges", {{0, 0}, {1, 0}, {2, 0}, {2, 2}, {0, 2}, {0, 1}}, true, true},
		// a U of area 7: its fan overlaps itself and turns back
		{"u_octagon", u, true, false},
		{"u_octagon_clockwise", reversed(u), true, false},
		{"u_from_its_inner_corner", {u[4], u[5], u[6], u[7], u[0], u[1], u[2], u[3]}, true, false},
		{"dart", {{0, 0}, {2, 1}, {4, 0}, {2, 3}}, true, false},
		{"dart_from_its_reflex_corner", {{2, 1}, {4, 0}, {2, 3}, {0, 0}}, true, false},
		{"comb_of_six_teeth", comb(6), true, false},
		{"star_of_seven_points", star(7), true, false},
		{"notch_with_corners_along_its_edges", {{0, 0}, {2, 0}, {4, 0}, {4, 4}, {2, 1}, {0, 4}, {0, 2}}, true, false},
		// a square with a square hole, joined by a cut walked both ways: its ends are two corners each
		{"square_with_a_hole",
			{{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}, {1, 1}, {1, 3}, {3, 3}, {3, 1}, {1, 1}}, true, false},
		// two triangles that touch at one corner, the outline meeting itself there
		{"hourglass", {{0, 0}, {2, 0}, {1, 1}, {2, 2}, {0, 2}, {1, 1}}, true, false},
		{"bowtie", {{0, 0}, {2, 2}, {2, 0}, {0, 2}}, false, false},
		{"uneven_bowtie", {{0, 0}, {3, 3}, {3, 0}, {0, 1}}, false, false},
		{"pentagram", {{4, 0}, {-3.236, 2.351}, {1.236, -3.804}, {1.236, 3.804}, {-3.236, -2.351}}, false, false},
		{"there_and_back", {{0, 0}, {2, 0}, {1, 1}, {2, 0}}, false, false},
		// round a square twice, as the corpus's box_longline.obj goes round one 234 times
		{"square_walked_twice", {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}, {1, 0}, {1, 1}, {0, 1}}, false, false},
	};
}

// The outline placed in space: in the xy plane, or tilted into a plane that no axis is across.
inline std::vector<vec3> placed(const std::vector<dvec2> &outline, bool tilted) {
	std::vector<vec3> p;
	for (const dvec2 &q : outline) {
		// (0.6, 0, -0.8) and (0.64, 0.6, 0.48) are at right angles and of length 1
		if (tilted) p.push_back(vec3(float(10.0 + 0.6 * q.x + 0.64 * q.y), float(-5.0 + 0.6 * q.y), float(3.0 - 0.8 * q.x + 0.48 * q.y)));
		else p.push_back(vec3(float(q.x), float(q.y), 0.0f));
	}
	return p;
}

// The fewest copies of one polygon whose triangulation takes more steps than a file of them may.
inline int copiesBeyondTheBudget(const std::vector<vec3> &points) {
	const int64_t n = (int64_t)points.size();
	PolygonTriangulator t;
	int64_t left = PolygonTriangulator::budget(0);
	t.triangulate(points.data(), (int)n, left);
	const int64_t steps = PolygonTriangulator::budget(0) - left;
	int copies = 1;
	while (copies * steps <= PolygonTriangulator::budget(copies * 3 * (n - 2))) copies++;
	return copies;
}

// The total area of the triangles of a surface of a loaded mesh.
inline double trianglesArea(const Mesh::Surface &s) {
	double sum = 0.0;
	const Vector<vec3> &v = s.targets[0].vertices;
	for (int i = 0; i + 2 < s.cindices.size(); i += 3) {
		const dvec3 a(v[s.cindices[i]]), b(v[s.cindices[i + 1]]), c(v[s.cindices[i + 2]]);
		sum += length(cross(b - a, c - a)) / 2.0;
	}
	return sum;
}

} // namespace
