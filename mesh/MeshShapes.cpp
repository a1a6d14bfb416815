// Generated shapes: a box, a plane grid and two regular polyhedra from fixed tables, and a sphere,
// capsule, cylinder and prism from angles. Every shape is a new surface of one target, centred on
// the origin with Z up and wound counter-clockwise seen from outside.
#include "mesh/Mesh.h"

#include "core/Log.h"
#include "math/Triangle.h"

#include <climits>
#include <cmath>
#include <cstdint>

namespace {

// Angles in float, as the shapes' sines and cosines take them.
const float PI = 3.1415927f;
const float PI05 = 1.5707964f;
const float PI2 = 6.2831855f;

// Corners of a shape's index lists stay within int.
const int64_t MAX_CORNERS = INT_MAX;

int refuse(const char *method, const char *what, double value) {
	Log::error("Mesh::%s(): bad %s %g\n", method, what, value);
	return 0;
}

// A count of at least min.
int check_count(const char *method, const char *what, int count, int min) {
	return count >= min ? 1 : refuse(method, what, count);
}

// A finite size above 0 (or at least 0).
int check_size(const char *method, const char *what, float size, int zero_allowed) {
	if (std::isfinite(size) && (size > 0.0f || (zero_allowed && size == 0.0f))) return 1;
	return refuse(method, what, size);
}

// Corners computed in 64 bits, or in double for counts that come from floats.
int check_corners(const char *method, double corners) {
	if (corners <= (double)MAX_CORNERS) return 1;
	Log::error("Mesh::%s(): %.0f corners are too many\n", method, corners);
	return 0;
}

// A fan of slices triangles around the centre vertex at base: (base, base + k + 1, base + k + 2).
void append_fan(Vector<int> &indices, int base, int slices) {
	for (int k = 0; k < slices; k++) {
		indices.append(base);
		indices.append(base + k + 1);
		indices.append(base + k + 2);
	}
}

// The top and bottom caps of a cylinder or prism of `slices` sides: indices first, then the
// centre and the slices + 1 rim vertices (the first and last coincide) of each. The bottom rim
// swaps sine and cosine, which runs it the other way round and so turns its winding downward.
void append_caps(Mesh::Surface &s, int slices, float top_radius, float bottom_radius, float height) {
	Mesh::Target &t = s.targets[0];
	const float step = 1.0f / slices;
	const float z = height * 0.5f;
	append_fan(s.cindices, 0, slices);
	t.vertices.append(vec3(0.0f, 0.0f, z));
	t.normals.append(vec3(0.0f, 0.0f, 1.0f));
	s.texcoords_0.append(vec2(0.5f, 0.5f));
	for (int k = 0; k <= slices; k++) {
		const float a = k * step * PI2 - PI05;
		const float c = std::cos(a), sn = std::sin(a);
		t.vertices.append(vec3(c * top_radius, sn * top_radius, z));
		t.normals.append(vec3(0.0f, 0.0f, 1.0f));
		s.texcoords_0.append(vec2((c + 1.0f) * 0.5f, 0.5f - sn * 0.5f));
	}
	append_fan(s.cindices, slices + 2, slices);
	t.vertices.append(vec3(0.0f, 0.0f, -z));
	t.normals.append(vec3(0.0f, 0.0f, -1.0f));
	s.texcoords_0.append(vec2(0.5f, 0.5f));
	for (int k = 0; k <= slices; k++) {
		const float b = k * step * PI2 - PI;
		const float c = std::cos(b), sn = std::sin(b);
		t.vertices.append(vec3(sn * bottom_radius, c * bottom_radius, -z));
		t.normals.append(vec3(0.0f, 0.0f, -1.0f));
		s.texcoords_0.append(vec2((sn + 1.0f) * 0.5f, (c + 1.0f) * 0.5f));
	}
}

// The sphere's vertices and triangles; the capsule moves each half by half its height away from
// the middle (a row whose latitude's sine has its sign bit set counts as the lower half).
void append_sphere(Mesh::Surface &s, float radius, float height, int stacks, int slices) {
	Mesh::Target &t = s.targets[0];
	const float istacks = 1.0f / stacks;
	const float islices = 1.0f / slices;
	const int num_vertices = (stacks + 1) * (slices + 1);
	t.vertices.reserve(num_vertices);
	t.tangents.reserve(num_vertices);
	s.texcoords_0.reserve(num_vertices);
	for (int i = 0; i <= stacks; i++) {
		const float lat = i * istacks * PI - PI05;
		const float clat = std::cos(lat), slat = std::sin(lat);
		const float shift = std::signbit(slat) ? -height * 0.5f : height * 0.5f;
		for (int j = 0; j <= slices; j++) {
			const float lon = islices * j * PI2;
			const float clon = std::cos(lon), slon = std::sin(lon);
			const vec3 n(clon * clat, -(slon * clat), slat);
			t.vertices.append(vec3(clon * clat * radius, -(slon * clat) * radius, slat * radius + shift));
			s.texcoords_0.append(vec2(1.0f - islices * j, 1.0f - i * istacks));
			// b: the direction in which v grows; t = n x b the one in which u grows.
			const vec3 b(slat * clon, -(slat * slon), -clat);
			t.tangents.append(tangentQuat(normalize(cross(n, b)), b, n));
		}
	}
	// The triangles that would collapse at the poles are left out.
	for (int i = 0; i < stacks; i++) {
		for (int j = 0; j < slices; j++) {
			const int h = i * (slices + 1) + j;
			if (i > 0) {
				s.cindices.append(h);
				s.cindices.append(h + slices + 1);
				s.cindices.append(h + 1);
			}
			if (i < stacks - 1) {
				s.cindices.append(h + slices + 2);
				s.cindices.append(h + 1);
				s.cindices.append(h + slices + 1);
			}
		}
	}
	s.tindices = s.cindices;
}

// The finishing calls of a shape given per corner: weld, tangent frames, bounds.
int finish_welded(Mesh &mesh, int index) {
	mesh.createIndices(index);
	mesh.createTangents(index, -1);
	mesh.createBounds(index);
	return index;
}

// The finishing calls of a shape given with its normals and cindices: one vertex space, tangent
// frames, bounds.
int finish_indexed(Mesh &mesh, int index) {
	Mesh::Surface &s = mesh.surfaces[index];
	s.tindices = s.cindices;
	mesh.createTangents(index, -1);
	mesh.createBounds(index);
	return index;
}

} // namespace

// -- Shapes from tables

int Mesh::addBoxSurface(const char *name, const vec3 &size) {
	static const vec3 corners[8] = {
		vec3(-0.5f, -0.5f, -0.5f), vec3(0.5f, -0.5f, -0.5f), vec3(-0.5f, 0.5f, -0.5f), vec3(0.5f, 0.5f, -0.5f),
		vec3(-0.5f, -0.5f, 0.5f), vec3(0.5f, -0.5f, 0.5f), vec3(-0.5f, 0.5f, 0.5f), vec3(0.5f, 0.5f, 0.5f),
	};
	static const struct {
		vec3 normal;
		int q[4];
	} faces[6] = {
		{vec3(1.0f, 0.0f, 0.0f), {3, 1, 5, 7}},
		{vec3(-1.0f, 0.0f, 0.0f), {0, 2, 6, 4}},
		{vec3(0.0f, 1.0f, 0.0f), {2, 3, 7, 6}},
		{vec3(0.0f, -1.0f, 0.0f), {1, 0, 4, 5}},
		{vec3(0.0f, 0.0f, 1.0f), {6, 7, 5, 4}},
		{vec3(0.0f, 0.0f, -1.0f), {0, 1, 3, 2}},
	};
	static const vec2 uv[4] = {vec2(1.0f, 1.0f), vec2(0.0f, 1.0f), vec2(0.0f, 0.0f), vec2(1.0f, 0.0f)};
	// Each face is the triangles (q0, q3, q2) and (q2, q1, q0).
	static const int order[6] = {0, 3, 2, 2, 1, 0};

	const int index = add_surface(name, 1);
	Surface &s = surfaces[index];
	Target &t = s.targets[0];
	for (int f = 0; f < 6; f++) {
		for (int k : order) {
			const vec3 &p = corners[faces[f].q[k]];
			const vec2 texcoord = f == 4 ? vec2_one - uv[k] : uv[k];
			t.vertices.append(vec3(p.x * size.x, p.y * size.y, p.z * size.z));
			t.normals.append(faces[f].normal);
			s.texcoords_0.append(texcoord);
			s.texcoords_1.append(texcoord);
		}
	}
	return finish_welded(*this, index);
}

int Mesh::addPlaneSurface(const char *name, float width, float height, float step) {
	const char *method = "addPlaneSurface";
	if (!check_size(method, "step", step, 0) || !check_size(method, "width", width, 0) ||
		!check_size(method, "height", height, 0)) {
		return -1;
	}
	// Counts raised to 1 before the check: a size that rounds to 0 cells must not hide the other's.
	const float istep = 1.0f / step;
	const float cells_x = std::fmax(std::ceil(width * istep), 1.0f);
	const float cells_y = std::fmax(std::ceil(height * istep), 1.0f);
	if (!check_corners(method, 6.0 * cells_x * cells_y)) return -1;
	const int nx = (int)cells_x;
	const int ny = (int)cells_y;

	const int index = add_surface(name, 1);
	Surface &s = surfaces[index];
	Target &t = s.targets[0];
	const float ix = 1.0f / nx;
	const float iy = 1.0f / ny;
	t.vertices.reserve((nx + 1) * (ny + 1));
	s.texcoords_0.reserve((nx + 1) * (ny + 1));
	for (int r = 0; r <= ny; r++) {
		for (int k = 0; k <= nx; k++) {
			t.vertices.append(vec3((k * ix - 0.5f) * width, (r * iy - 0.5f) * height, 0.0f));
			s.texcoords_0.append(vec2(k * ix, 1.0f - r * iy));
		}
	}
	// The diagonals alternate like a checkerboard.
	s.cindices.reserve(6 * nx * ny);
	for (int r = 0; r < ny; r++) {
		for (int k = 0; k < nx; k++) {
			const int bl = r * (nx + 1) + k;
			const int br = bl + 1;
			const int tl = bl + nx + 1;
			const int tr = tl + 1;
			const int even[6] = {bl, br, tr, tr, tl, bl};
			const int odd[6] = {bl, br, tl, tr, tl, br};
			for (int c : ((r + k) % 2 == 0 ? even : odd)) s.cindices.append(c);
		}
	}
	s.tindices = s.cindices;
	createBounds(index);
	createTangents(index, -1);
	return index;
}

namespace {

// Appends the faces of a polyhedron per corner: the vertex times the radius, the face's normal
// and the corner's texture coordinate in both sets.
void append_polyhedron(Mesh::Surface &s, const vec3 *points, const int *corners, const vec3 *normals,
	const vec2 *texcoords, int num_corners, int corners_per_face, const int *corner_uv, float radius) {
	Mesh::Target &t = s.targets[0];
	for (int k = 0; k < num_corners; k++) {
		t.vertices.append(points[corners[k]] * radius);
		t.normals.append(normals[k / corners_per_face]);
		s.texcoords_0.append(texcoords[corner_uv[k % corners_per_face]]);
		s.texcoords_1.append(texcoords[corner_uv[k % corners_per_face]]);
	}
}

} // namespace

int Mesh::addIcosahedronSurface(const char *name, float radius) {
	const float a = 0.52573127f, b = 0.850651f;
	static const vec3 points[12] = {
		vec3(0.0f, a, -b), vec3(a, b, 0.0f), vec3(-a, b, 0.0f), vec3(0.0f, a, b),
		vec3(0.0f, -a, b), vec3(-b, 0.0f, a), vec3(0.0f, -a, -b), vec3(b, 0.0f, -a),
		vec3(b, 0.0f, a), vec3(-b, 0.0f, -a), vec3(a, -b, 0.0f), vec3(-a, -b, 0.0f),
	};
	static const int corners[60] = {
		0, 2, 1, 3, 1, 2, 3, 5, 4, 3, 4, 8, 0, 7, 6, 0, 6, 9, 4, 11, 10, 6, 10, 11, 2, 9, 5, 11, 5, 9,
		1, 8, 7, 10, 7, 8, 3, 2, 5, 3, 8, 1, 0, 9, 2, 0, 1, 7, 6, 11, 9, 6, 7, 10, 4, 5, 11, 4, 10, 8,
	};
	const float c = 0.934172f, d = 0.356822f, e = 0.57735f;
	static const vec3 normals[20] = {
		vec3(0.0f, c, -d), vec3(0.0f, c, d), vec3(-d, 0.0f, c), vec3(d, 0.0f, c), vec3(d, 0.0f, -c),
		vec3(-d, 0.0f, -c), vec3(0.0f, -c, d), vec3(0.0f, -c, -d), vec3(-c, d, 0.0f), vec3(-c, -d, 0.0f),
		vec3(c, d, 0.0f), vec3(c, -d, 0.0f), vec3(-e, e, e), vec3(e, e, e), vec3(-e, e, -e),
		vec3(e, e, -e), vec3(-e, -e, -e), vec3(e, -e, -e), vec3(-e, -e, e), vec3(e, -e, e),
	};
	static const vec2 texcoords[3] = {vec2(0.5f, 0.93f), vec2(0.0f, 0.25f), vec2(1.0f, 0.25f)};
	static const int corner_uv[3] = {0, 1, 2};

	const int index = add_surface(name, 1);
	append_polyhedron(surfaces[index], points, corners, normals, texcoords, 60, 3, corner_uv, radius);
	return finish_welded(*this, index);
}

int Mesh::addDodecahedronSurface(const char *name, float radius) {
	const float f = 0.57735f, g = 0.934172f, h = 0.35682195f;
	static const vec3 points[20] = {
		vec3(f, f, f), vec3(f, f, -f), vec3(f, -f, f), vec3(f, -f, -f), vec3(-f, f, f),
		vec3(-f, f, -f), vec3(-f, -f, f), vec3(-f, -f, -f), vec3(0.0f, g, h), vec3(0.0f, g, -h),
		vec3(0.0f, -g, h), vec3(0.0f, -g, -h), vec3(h, 0.0f, g), vec3(h, 0.0f, -g), vec3(-h, 0.0f, g),
		vec3(-h, 0.0f, -g), vec3(g, h, 0.0f), vec3(g, -h, 0.0f), vec3(-g, h, 0.0f), vec3(-g, -h, 0.0f),
	};
	static const int pentagons[12][5] = {
		{8, 4, 14, 12, 0}, {9, 1, 13, 15, 5}, {10, 2, 12, 14, 6}, {11, 7, 15, 13, 3},
		{12, 2, 17, 16, 0}, {13, 1, 16, 17, 3}, {14, 4, 18, 19, 6}, {15, 7, 19, 18, 5},
		{16, 1, 9, 8, 0}, {17, 2, 10, 11, 3}, {18, 4, 8, 9, 5}, {19, 7, 11, 10, 6},
	};
	const float m = 0.525731f, n = 0.850651f;
	static const vec3 normals[12] = {
		vec3(0.0f, m, n), vec3(0.0f, m, -n), vec3(0.0f, -m, n), vec3(0.0f, -m, -n),
		vec3(n, 0.0f, m), vec3(n, 0.0f, -m), vec3(-n, 0.0f, m), vec3(-n, 0.0f, -m),
		vec3(m, n, 0.0f), vec3(m, -n, 0.0f), vec3(-m, n, 0.0f), vec3(-m, -n, 0.0f),
	};
	static const vec2 texcoords[5] = {
		vec2(0.5f, 1.0f), vec2(0.98f, 0.65f), vec2(0.79f, 0.1f), vec2(0.21f, 0.1f), vec2(0.02f, 0.65f),
	};
	// Each pentagon is the fan (p0, p1, p2), (p0, p2, p3), (p0, p3, p4).
	static const int fan[9] = {0, 1, 2, 0, 2, 3, 0, 3, 4};
	int corners[108];
	for (int p = 0; p < 12; p++) {
		for (int k = 0; k < 9; k++) corners[9 * p + k] = pentagons[p][fan[k]];
	}

	const int index = add_surface(name, 1);
	append_polyhedron(surfaces[index], points, corners, normals, texcoords, 108, 9, fan, radius);
	return finish_welded(*this, index);
}

// -- Shapes from angles

int Mesh::addSphereSurface(const char *name, float radius, int stacks, int slices) {
	const char *method = "addSphereSurface";
	if (!check_count(method, "stacks", stacks, 2) || !check_count(method, "slices", slices, 3) ||
		!check_corners(method, 6.0 * stacks * slices)) {
		return -1;
	}
	const int index = add_surface(name, 1);
	append_sphere(surfaces[index], radius, 0.0f, stacks, slices);
	createBounds(index);
	return index;
}

int Mesh::addCapsuleSurface(const char *name, float radius, float height, int stacks, int slices) {
	const char *method = "addCapsuleSurface";
	if (!check_size(method, "height", height, 1) || !check_count(method, "stacks", stacks, 2) ||
		!check_count(method, "slices", slices, 3) || !check_corners(method, 6.0 * stacks * slices)) {
		return -1;
	}
	const int index = add_surface(name, 1);
	append_sphere(surfaces[index], radius, height, stacks, slices);
	createBounds(index);
	return index;
}

int Mesh::addCylinderSurface(const char *name, float radius, float height, int stacks, int slices) {
	const char *method = "addCylinderSurface";
	if (!check_size(method, "height", height, 0) || !check_count(method, "stacks", stacks, 1) ||
		!check_count(method, "slices", slices, 3) || !check_corners(method, 6.0 * slices * (stacks + 1.0))) {
		return -1;
	}
	const int index = add_surface(name, 1);
	Surface &s = surfaces[index];
	Target &t = s.targets[0];
	append_caps(s, slices, radius, radius, height);

	const int base = 2 * (slices + 2);
	for (int l = 0; l < stacks; l++) {
		for (int m = 0; m < slices; m++) {
			const int q = base + l * (slices + 1) + m;
			const int corners[6] = {q, q + slices + 1, q + 1, q + slices + 2, q + 1, q + slices + 1};
			for (int c : corners) s.cindices.append(c);
		}
	}
	const float repeat = std::floor(radius * PI / height);
	const float islices = 1.0f / slices;
	const float istacks = 1.0f / stacks;
	for (int l = 0; l <= stacks; l++) {
		const float v = istacks * l;
		for (int m = 0; m <= slices; m++) {
			const float a = m * islices * PI2 - PI05;
			const float c = std::cos(a), sn = std::sin(a);
			t.vertices.append(vec3(c * radius, sn * radius, height * 0.5f - v * height));
			t.normals.append(vec3(c, sn, 0.0f));
			s.texcoords_0.append(vec2(m * islices * repeat, v));
		}
	}
	return finish_indexed(*this, index);
}

int Mesh::addPrismSurface(const char *name, float top, float bottom, float height, int sides) {
	const char *method = "addPrismSurface";
	if (!check_size(method, "height", height, 0) || !check_count(method, "sides", sides, 3) ||
		!check_corners(method, 12.0 * sides)) {
		return -1;
	}
	const int index = add_surface(name, 1);
	Surface &s = surfaces[index];
	Target &t = s.targets[0];
	// The circumradii of regular polygons of the given side lengths.
	const float isides = 1.0f / sides;
	const float top_radius = top * 0.5f * (1.0f / std::sin(isides * PI));
	const float bottom_radius = bottom * 0.5f * (1.0f / std::sin(isides * PI));
	append_caps(s, sides, top_radius, bottom_radius, height);

	const int base = 2 * (sides + 2);
	const float repeat = std::floor((top_radius > bottom_radius ? top_radius : bottom_radius) * PI / height);
	const float z = height * 0.5f;
	for (int l = 0; l < sides; l++) {
		const float a0 = l * isides * PI2 - PI05;
		const float a1 = (l + 1) * isides * PI2 - PI05;
		const float c0 = std::cos(a0), s0 = std::sin(a0), c1 = std::cos(a1), s1 = std::sin(a1);
		const float u0 = l * isides * repeat, u1 = (l + 1) * isides * repeat;
		// Horizontal even on a frustum: the side's slope is not taken into its normal.
		const vec3 normal = normalize(vec3(c0 + c1, s0 + s1, 0.0f));
		t.vertices.append(vec3(c0 * top_radius, s0 * top_radius, z));
		s.texcoords_0.append(vec2(u0, 0.0f));
		t.vertices.append(vec3(c0 * bottom_radius, s0 * bottom_radius, -z));
		s.texcoords_0.append(vec2(u0, 1.0f));
		t.vertices.append(vec3(c1 * bottom_radius, s1 * bottom_radius, -z));
		s.texcoords_0.append(vec2(u1, 1.0f));
		t.vertices.append(vec3(c1 * top_radius, s1 * top_radius, z));
		s.texcoords_0.append(vec2(u1, 0.0f));
		for (int k = 0; k < 4; k++) t.normals.append(normal);
		const int corner = base + 4 * l;
		const int corners[6] = {corner, corner + 1, corner + 2, corner + 2, corner + 3, corner};
		for (int c : corners) s.cindices.append(c);
	}
	return finish_indexed(*this, index);
}
