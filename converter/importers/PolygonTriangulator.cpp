// The polygon is projected onto the coordinate plane across the largest component of its Newell
// normal, which keeps the corners' float coordinates as they are: every orientation below is then
// a difference of two products of exact differences, whose sign comes out right. Ear clipping as
// Eberly describes it ("Triangulation by Ear Clipping"): only a reflex corner can lie inside a
// candidate ear, and clipping an ear changes only the two corners beside it. Corners at one place
// (a hole joined to the outline by a cut that is walked both ways) never block each other's ears.
// A polygon whose edges cross, or that goes round twice, is found before clipping, by testing the
// pairs of edges that overlap in x; on it clipping could give triangles that cover parts twice.
#include "converter/importers/PolygonTriangulator.h"

#include "core/Log.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace {

// Ordinary polygons take a few steps a corner, a jagged outline of 10,000 corners some 6 million
// steps in all (0.02 s): a file may take this many, or as many a triangle corner as it has.
const int64_t MinBudget = int64_t(1) << 27;
const int64_t StepsPerCorner = 256;

const char Reflex = 1; // the corner turns clockwise
const char Late = 2;   // the corner is in late_reflex

} // namespace

dvec3 PolygonTriangulator::newellNormal(const vec3 *points, int n) {
	double nx = 0.0, ny = 0.0, nz = 0.0;
	for (int i = 0; i < n; i++) {
		const vec3 &a = points[i], &b = points[i + 1 < n ? i + 1 : 0];
		nx += ((double)a.y - b.y) * ((double)a.z + b.z);
		ny += ((double)a.z - b.z) * ((double)a.x + b.x);
		nz += ((double)a.x - b.x) * ((double)a.y + b.y);
	}
	return dvec3(nx, ny, nz);
}

int64_t PolygonTriangulator::budget(int64_t corners) {
	return std::max(MinBudget, StepsPerCorner * corners);
}

void PolygonTriangulator::warnNotSimple(const char *method, const char *name, int64_t count) {
	if (count == 1) Log::warning("%s: 1 self-intersecting polygon in \"%s\" file is fan-triangulated\n", method, name);
	else Log::warning("%s: %lld self-intersecting polygons in \"%s\" file are fan-triangulated\n", method, (long long)count, name);
}

void PolygonTriangulator::failOverBudget(const char *method, const char *name) {
	Log::error("%s: polygons of \"%s\" file take too many steps to triangulate\n", method, name);
}

namespace {

// Twice the signed area of the triangle abc: above 0 when it turns counter-clockwise.
template <class Point>
double orient(const Point &a, const Point &b, const Point &c) {
	return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

template <class Point>
int same(const Point &a, const Point &b) {
	return a.x == b.x && a.y == b.y;
}

// Whether the segments pq and rs cross at a point inside both: touching, or lying along each
// other, is no crossing.
template <class Point>
int cross_properly(const Point &p, const Point &q, const Point &r, const Point &s) {
	const double a = orient(p, q, r), b = orient(p, q, s);
	if (!((a > 0.0 && b < 0.0) || (a < 0.0 && b > 0.0))) return 0;
	const double c = orient(r, s, p), d = orient(r, s, q);
	return (c > 0.0 && d < 0.0) || (c < 0.0 && d > 0.0);
}

// Whether the segments pq and rs lie along one line, run the same way and share a stretch of it:
// an outline that goes over an edge twice the same way (round a square twice) winds round its
// inside twice. A cut walked there and back runs both ways.
template <class Point>
int overlap_same_way(const Point &p, const Point &q, const Point &r, const Point &s) {
	if (orient(p, q, r) != 0.0 || orient(p, q, s) != 0.0) return 0;
	const double dx = q.x - p.x, dy = q.y - p.y;
	const double a = (r.x - p.x) * dx + (r.y - p.y) * dy, b = (s.x - p.x) * dx + (s.y - p.y) * dy;
	return b > a && std::max(a, 0.0) < std::min(b, dx * dx + dy * dy);
}

} // namespace

PolygonTriangulator::Result PolygonTriangulator::triangulate(const vec3 *points, int n, int64_t &budget) {
	assert(n >= 3);
	if (n == 3) return KeepFan;
	budget -= n;
	if (budget < 0) return OverBudget;

	const dvec3 normal = newellNormal(points, n);
	const double nx = normal.x, ny = normal.y, nz = normal.z;
	// (u, v) = (y, z), (z, x) or (x, y) turn as the normal's component across them does; u is
	// turned over where that is negative, so that the polygon runs counter-clockwise
	const double ax = std::fabs(nx), ay = std::fabs(ny), az = std::fabs(nz);
	const int axis = az >= ax && az >= ay ? 2 : ax >= ay ? 0 : 1;
	const double across = axis == 0 ? nx : axis == 1 ? ny : nz;
	const double turn = across < 0.0 ? -1.0 : 1.0;
	plane.resize(n);
	for (int i = 0; i < n; i++) {
		const vec3 &p = points[i];
		plane[i].x = turn * (axis == 0 ? p.y : axis == 1 ? p.z : p.x);
		plane[i].y = axis == 0 ? p.z : axis == 1 ? p.x : p.y;
	}
	double area = 0.0;
	for (int i = 1; i + 1 < n; i++) area += orient(plane[0], plane[i], plane[i + 1]);
	// note: a value that is not finite fails the reader's checks later; any answer does here
	if (!std::isfinite(area)) return KeepFan;
	if (!(area > 0.0)) return flat(points, n);
	if (is_convex(n)) return KeepFan;

	const Result crossing = find_crossing(n, budget);
	if (crossing != Clipped) return crossing;
	return clip(n, budget);
}

// A polygon of no area in its plane: the fan is as good as any on a line, else the polygon's
// parts cancel out, which only one that crosses itself does.
PolygonTriangulator::Result PolygonTriangulator::flat(const vec3 *points, int n) const {
	const dvec3 o(points[0]);
	int i = 1;
	while (i < n && dvec3(points[i]).x == o.x && dvec3(points[i]).y == o.y && dvec3(points[i]).z == o.z) i++;
	if (i == n) return KeepFan;
	const dvec3 d = dvec3(points[i]) - o;
	for (i++; i < n; i++) {
		const dvec3 c = cross(d, dvec3(points[i]) - o);
		if (c.x != 0.0 || c.y != 0.0 || c.z != 0.0) return NotSimple;
	}
	return KeepFan;
}

// Convex: at every corner the outline turns counter-clockwise or goes straight on (never back),
// and its direction turns round once, crossing the x axis's direction twice. Edges without length
// are passed over.
int PolygonTriangulator::is_convex(int n) const {
	auto edge = [&](int i) {
		const Point &a = plane[i], &b = plane[i + 1 < n ? i + 1 : 0];
		return Point{b.x - a.x, b.y - a.y};
	};
	auto upper = [](const Point &d) { return d.y > 0.0 || (d.y == 0.0 && d.x > 0.0); };
	int last = n - 1;
	while (last > 0 && edge(last).x == 0.0 && edge(last).y == 0.0) last--;
	Point d = edge(last);
	int half = upper(d), crossings = 0;
	for (int i = 0; i < n; i++) {
		const Point e = edge(i);
		if (e.x == 0.0 && e.y == 0.0) continue;
		const double c = d.x * e.y - d.y * e.x;
		if (c < 0.0 || (c == 0.0 && d.x * e.x + d.y * e.y < 0.0)) return 0;
		const int h = upper(e);
		crossings += h != half;
		half = h;
		d = e;
	}
	return crossings == 2;
}

// NotSimple when two edges cross or go over one stretch the same way, OverBudget, else Clipped (go
// on clipping). The edges are taken in the order of their left ends, and each is tested against
// those that start before it ends.
PolygonTriangulator::Result PolygonTriangulator::find_crossing(int n, int64_t &budget) {
	edges.clear();
	for (int i = 0; i < n; i++) {
		const Point &a = plane[i], &b = plane[i + 1 < n ? i + 1 : 0];
		if (same(a, b)) continue;
		edges.append(Edge{std::min(a.x, b.x), std::max(a.x, b.x), i});
	}
	budget -= edges.size();
	if (budget < 0) return OverBudget;
	std::sort(edges.begin(), edges.end(),
		[](const Edge &a, const Edge &b) { return a.min_x < b.min_x || (a.min_x == b.min_x && a.corner < b.corner); });
	for (int i = 0; i < edges.size(); i++) {
		const Point &p = plane[edges[i].corner], &q = plane[edges[i].corner + 1 < n ? edges[i].corner + 1 : 0];
		const double min_y = std::min(p.y, q.y), max_y = std::max(p.y, q.y);
		for (int j = i + 1; j < edges.size() && edges[j].min_x <= edges[i].max_x; j++) {
			if (--budget < 0) return OverBudget;
			const Point &r = plane[edges[j].corner], &s = plane[edges[j].corner + 1 < n ? edges[j].corner + 1 : 0];
			if (std::max(r.y, s.y) < min_y || std::min(r.y, s.y) > max_y) continue;
			if (cross_properly(p, q, r, s) || overlap_same_way(p, q, r, s)) return NotSimple;
		}
	}
	return Clipped;
}

void PolygonTriangulator::update_reflex(int corner) {
	const int now = orient(plane[prev[corner]], plane[corner], plane[next[corner]]) < 0.0;
	if (now == (reflex[corner] & Reflex)) return;
	if (!now) {
		reflex[corner] &= ~Reflex;
		// leaves the sorted corners for good
		if (slot[corner] >= 0) live_from[slot[corner]] = slot[corner] + 1;
		slot[corner] = -1;
		return;
	}
	// note: only a corner beside a clipped spike turns clockwise anew
	reflex[corner] |= Reflex;
	if (!(reflex[corner] & Late)) {
		reflex[corner] |= Late;
		late_reflex.append(corner);
	}
}

// The first place from k on in the sorted reflex corners whose corner is still reflex (their
// count when there is none): a find with path halving over the links that each corner leaving
// the list sets past its place.
int PolygonTriangulator::live(int k) {
	while (live_from[k] != k) {
		live_from[k] = live_from[live_from[k]];
		k = live_from[k];
	}
	return k;
}

// An ear: the corner b turns counter-clockwise and no reflex corner lies in the triangle of it and
// its neighbours, edges included; or b goes straight on or back, a triangle of no area whose
// clipping leaves the same outline. Of the reflex corners, those sorted by x are looked at only
// across the triangle's width.
int PolygonTriangulator::is_ear(int b, int64_t &budget) {
	const int a = prev[b], c = next[b];
	const Point &pa = plane[a], &pb = plane[b], &pc = plane[c];
	const double o = orient(pa, pb, pc);
	budget--;
	if (o < 0.0) return 0;
	if (o == 0.0) return 1;
	auto blocks = [&](int r) {
		if (r == a || r == c) return 0;
		const Point &p = plane[r];
		if (same(p, pa) || same(p, pb) || same(p, pc)) return 0;
		return orient(pa, pb, p) >= 0.0 && orient(pb, pc, p) >= 0.0 && orient(pc, pa, p) >= 0.0 ? 1 : 0;
	};
	const double min_x = std::min(pa.x, std::min(pb.x, pc.x)), max_x = std::max(pa.x, std::max(pb.x, pc.x));
	const int count = reflex_corners.size();
	const int from = (int)(std::lower_bound(reflex_corners.begin(), reflex_corners.end(), min_x,
							   [&](int r, double x) { return plane[r].x < x; }) -
		reflex_corners.begin());
	for (int k = live(from); k < count && plane[reflex_corners[k]].x <= max_x; k = live(k + 1)) {
		budget--;
		if (blocks(reflex_corners[k])) return 0;
	}
	budget -= late_reflex.size();
	for (int r : late_reflex) {
		if ((reflex[r] & Reflex) && blocks(r)) return 0;
	}
	return 1;
}

// Clips ears from the corner after the first on; after each ear the walk goes on past the corner
// after it, which makes fewer long thin triangles than trying that corner again.
PolygonTriangulator::Result PolygonTriangulator::clip(int n, int64_t &budget) {
	prev.resize(n);
	next.resize(n);
	reflex.resize(n);
	slot.resize(n);
	reflex_corners.clear();
	late_reflex.clear();
	output.resize(3 * (n - 2));
	for (int i = 0; i < n; i++) {
		prev[i] = i > 0 ? i - 1 : n - 1;
		next[i] = i + 1 < n ? i + 1 : 0;
	}
	for (int i = 0; i < n; i++) {
		reflex[i] = orient(plane[prev[i]], plane[i], plane[next[i]]) < 0.0 ? Reflex : 0;
		if (reflex[i]) reflex_corners.append(i);
		slot[i] = -1;
	}
	budget -= reflex_corners.size();
	if (budget < 0) return OverBudget;
	std::sort(reflex_corners.begin(), reflex_corners.end(),
		[&](int r, int s) { return plane[r].x < plane[s].x || (plane[r].x == plane[s].x && r < s); });
	live_from.resize(reflex_corners.size() + 1);
	for (int k = 0; k <= reflex_corners.size(); k++) live_from[k] = k;
	for (int k = 0; k < reflex_corners.size(); k++) slot[reflex_corners[k]] = k;

	int left = n, b = 1, written = 0, misses = 0;
	while (left > 3) {
		if (budget < 0) return OverBudget;
		if (is_ear(b, budget)) {
			const int a = prev[b], c = next[b];
			output[written++] = a;
			output[written++] = b;
			output[written++] = c;
			next[a] = c;
			prev[c] = a;
			left--;
			update_reflex(a);
			update_reflex(c);
			b = next[c];
			misses = 0;
		} else {
			// a round without an ear: nothing will change
			if (++misses >= left) return NotSimple;
			b = next[b];
		}
	}
	if (budget < 0) return OverBudget;
	const int a = prev[b], c = next[b];
	if (orient(plane[a], plane[b], plane[c]) < 0.0) return NotSimple;
	output[written++] = a;
	output[written++] = b;
	output[written++] = c;
	assert(written == 3 * (n - 2));
	return Clipped;
}
