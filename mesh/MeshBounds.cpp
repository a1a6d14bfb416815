// Bounds of the surfaces and of the whole mesh. Runs on every converted mesh, so each target is
// read twice and no more: once by the current SIMD kernel for its box, once for the radius.
#include "mesh/Mesh.h"

#include "core/Log.h"
#include "math/Simd.h"

#include <cmath>

namespace {

// The largest squared distance from c to any of the points, at least ret (NaN distances are
// passed over). Four running maxima break the dependency chain of one; a maximum is exact, so
// how the points are shared among them changes nothing.
float max_distance2(const vec3 &c, const vec3 *points, int num, float ret) {
	float m0 = ret, m1 = ret, m2 = ret, m3 = ret;
	int i = 0;
	for (; i + 4 <= num; i += 4) {
		const float d0 = length2(points[i + 0] - c);
		const float d1 = length2(points[i + 1] - c);
		const float d2 = length2(points[i + 2] - c);
		const float d3 = length2(points[i + 3] - c);
		if (d0 > m0) m0 = d0;
		if (d1 > m1) m1 = d1;
		if (d2 > m2) m2 = d2;
		if (d3 > m3) m3 = d3;
	}
	for (; i < num; i++) {
		const float d = length2(points[i] - c);
		if (d > m0) m0 = d;
	}
	if (m1 > m0) m0 = m1;
	if (m3 > m2) m2 = m3;
	return m2 > m0 ? m2 : m0;
}

// max_distance2 in double, for points so far apart that their squared distances pass the floats.
double max_distance2_wide(const vec3 &c, const vec3 *points, int num, double ret) {
	for (int i = 0; i < num; i++) {
		const double x = (double)points[i].x - c.x, y = (double)points[i].y - c.y, z = (double)points[i].z - c.z;
		const double d = x * x + y * y + z * z;
		if (d > ret) ret = d;
	}
	return ret;
}

int surface_bounds(Mesh::Surface &s) {
	if (s.isEmpty()) {
		Log::error("Mesh::createBounds(): surface is empty\n");
		return 0;
	}
	BoundingBox box;
	for (const Mesh::Target &t : s.targets) {
		vec3 min, max;
		Simd::minMax(min, max, t.vertices.get(), (int)sizeof(vec3), t.vertices.size());
		box.expand(BoundingBox(min, max));
	}
	// note: the sphere is centred on the box, not fitted: cheap, and every target stays inside.
	const vec3 center = (box.getMin() + box.getMax()) * 0.5f;
	float radius2 = 0.0f;
	for (const Mesh::Target &t : s.targets) radius2 = max_distance2(center, t.vertices.get(), t.vertices.size(), radius2);
	float radius = std::sqrt(radius2);
	if (std::isinf(radius2)) {
		// beyond 1.8e19 from the centre; the radius itself may still be a float
		double wide2 = 0.0;
		for (const Mesh::Target &t : s.targets) wide2 = max_distance2_wide(center, t.vertices.get(), t.vertices.size(), wide2);
		radius = (float)std::sqrt(wide2);
	}
	s.bound_box = box;
	s.bound_sphere = BoundingSphere(center, radius);
	return 1;
}

} // namespace

int Mesh::createBounds(int surface) {
	if (surface == -1) {
		bound_box.clear();
		bound_sphere.clear();
		for (int i = 0; i < surfaces.size(); i++) {
			// note: an empty surface (legal in files) has nothing to bound
			if (surfaces[i].isEmpty()) {
				surfaces[i].bound_box.clear();
				surfaces[i].bound_sphere.clear();
			} else if (!createBounds(i)) {
				return 0;
			}
		}
		return 1;
	}
	if (surface < 0 || surface >= surfaces.size()) {
		Log::error("Mesh::createBounds(): bad surface %d\n", surface);
		return 0;
	}
	Surface &s = surfaces[surface];
	if (!surface_bounds(s)) return 0;
	bound_box.expand(s.bound_box);
	bound_sphere.expand(s.bound_sphere);
	return 1;
}
