#include "mesh/Mesh.h"

#include "math/Quat.h"
#include "math/Triangle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <ostream>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

// -- Geometry checks

// One id per distinct position (within tolerance): seam vertices that repeat a position, with
// other texture coordinates or normals, share an id.
std::vector<int> positionIds(const Vector<vec3> &vertices, float tolerance) {
	std::vector<int> ids(vertices.size());
	std::vector<vec3> points;
	for (int i = 0; i < vertices.size(); i++) {
		ids[i] = -1;
		for (size_t p = 0; p < points.size() && ids[i] < 0; p++) {
			const vec3 d = vertices[i] - points[p];
			if (std::fabs(d.x) <= tolerance && std::fabs(d.y) <= tolerance && std::fabs(d.z) <= tolerance) ids[i] = (int)p;
		}
		if (ids[i] < 0) {
			ids[i] = (int)points.size();
			points.push_back(vertices[i]);
		}
	}
	return ids;
}

// Edges between positions: every directed edge at most once (a consistently wound manifold);
// returns the number without a reverse, the boundary edges (0 for a closed surface).
int boundaryEdges(const Mesh::Surface &s, const std::vector<int> &ids) {
	std::map<std::pair<int, int>, int> edges;
	for (int k = 0; k < s.cindices.size(); k += 3) {
		for (int c = 0; c < 3; c++) {
			const int a = ids[s.cindices[k + c]], b = ids[s.cindices[k + (c + 1) % 3]];
			const std::pair<int, int> edge(a, b);
			EXPECT_EQ(++edges[edge], 1) << "edge " << a << "-" << b << " of triangle " << k / 3 << " repeats";
		}
	}
	int boundary = 0;
	for (const auto &e : edges) boundary += edges.count({e.first.second, e.first.first}) == 0;
	return boundary;
}

testing::AssertionResult nearBox(const BoundingBox &box, const vec3 &min, const vec3 &max) {
	const float a[6] = {box.getMin().x, box.getMin().y, box.getMin().z, box.getMax().x, box.getMax().y, box.getMax().z};
	const float b[6] = {min.x, min.y, min.z, max.x, max.y, max.z};
	for (int i = 0; i < 6; i++) {
		if (!(std::fabs(a[i] - b[i]) <= 1e-5f)) {
			return testing::AssertionFailure() << "box (" << a[0] << ", " << a[1] << ", " << a[2] << ") - (" << a[3] << ", "
											   << a[4] << ", " << a[5] << ")";
		}
	}
	return testing::AssertionSuccess();
}

struct ShapeCase {
	const char *name;
	std::function<int(Mesh &)> add;
	int vertices;   // coordinate vertices
	int attributes; // attribute vertices
	int triangles;
	int boundary; // edges without a neighbour: 0 for a closed shape
	vec3 min, max;
	vec3 facing;    // the direction every face faces, or zero for away from the origin
	float min_dot;  // least cosine between a corner's frame normal and its face's normal
};

void PrintTo(const ShapeCase &c, std::ostream *os) {
	*os << c.name;
}

const float kFlat = 0.9999f;

const ShapeCase kShapes[] = {
	{"box", [](Mesh &m) { return m.addBoxSurface("box", vec3(2, 4, 6)); }, 8, 24, 12, 0, vec3(-1, -2, -3),
		vec3(1, 2, 3), vec3(), kFlat},
	{"box_flat", [](Mesh &m) { return m.addBoxSurface("box", vec3(0.5f, 3, 0.1f)); }, 8, 24, 12, 0,
		vec3(-0.25f, -1.5f, -0.05f), vec3(0.25f, 1.5f, 0.05f), vec3(), kFlat},
	{"plane", [](Mesh &m) { return m.addPlaneSurface("plane", 1, 1, 0.3f); }, 25, 25, 32, 16, vec3(-0.5f, -0.5f, 0),
		vec3(0.5f, 0.5f, 0), vec3(0, 0, 1), kFlat},
	{"plane_wide", [](Mesh &m) { return m.addPlaneSurface("plane", 3, 1, 2); }, 6, 6, 4, 6, vec3(-1.5f, -0.5f, 0),
		vec3(1.5f, 0.5f, 0), vec3(0, 0, 1), kFlat},
	{"plane_one_cell", [](Mesh &m) { return m.addPlaneSurface("plane", 2, 1, 5); }, 4, 4, 2, 4, vec3(-1, -0.5f, 0),
		vec3(1, 0.5f, 0), vec3(0, 0, 1), kFlat},
	{"icosahedron", [](Mesh &m) { return m.addIcosahedronSurface("ico", 2); }, 12, 60, 20, 0,
		vec3(-1.701302f, -1.701302f, -1.701302f), vec3(1.701302f, 1.701302f, 1.701302f), vec3(), kFlat},
	{"dodecahedron", [](Mesh &m) { return m.addDodecahedronSurface("dodeca", 1); }, 20, 60, 36, 0,
		vec3(-0.934172f, -0.934172f, -0.934172f), vec3(0.934172f, 0.934172f, 0.934172f), vec3(), kFlat},
	{"sphere_coarse", [](Mesh &m) { return m.addSphereSurface("sphere", 1, 2, 4); }, 15, 15, 8, 0, vec3(-1, -1, -1),
		vec3(1, 1, 1), vec3(), 0.5f},
	{"sphere", [](Mesh &m) { return m.addSphereSurface("sphere", 2, 6, 12); }, 91, 91, 120, 0, vec3(-2, -2, -2),
		vec3(2, 2, 2), vec3(), 0.9f},
	{"capsule_odd_stacks", [](Mesh &m) { return m.addCapsuleSurface("capsule", 1, 2, 3, 8); }, 36, 36, 32, 0,
		vec3(-0.866025f, -0.866025f, -2), vec3(0.866025f, 0.866025f, 2), vec3(), 0.5f},
	{"capsule_even_stacks", [](Mesh &m) { return m.addCapsuleSurface("capsule", 0.5f, 1, 4, 4); }, 25, 25, 24, 0,
		vec3(-0.5f, -0.5f, -1), vec3(0.5f, 0.5f, 1), vec3(), 0.5f},
	{"capsule_without_middle", [](Mesh &m) { return m.addCapsuleSurface("capsule", 1, 0, 4, 8); }, 45, 45, 48, 0,
		vec3(-1, -1, -1), vec3(1, 1, 1), vec3(), 0.7f},
	{"cylinder", [](Mesh &m) { return m.addCylinderSurface("cylinder", 1, 2, 1, 8); }, 38, 38, 32, 0,
		vec3(-1, -1, -1), vec3(1, 1, 1), vec3(), 0.9f},
	{"cylinder_stacked", [](Mesh &m) { return m.addCylinderSurface("cylinder", 0.5f, 3, 3, 6); }, 44, 44, 48, 0,
		vec3(-0.433013f, -0.5f, -1.5f), vec3(0.433013f, 0.5f, 1.5f), vec3(), 0.85f},
	{"prism", [](Mesh &m) { return m.addPrismSurface("prism", 2, 2, 1, 4); }, 28, 28, 16, 0,
		vec3(-1.414214f, -1.414214f, -0.5f), vec3(1.414214f, 1.414214f, 0.5f), vec3(), kFlat},
	{"frustum", [](Mesh &m) { return m.addPrismSurface("frustum", 1, 2, 2, 3); }, 22, 22, 12, 0,
		vec3(-1, -1.154701f, -1), vec3(1, 0.577350f, 1), vec3(), 0.98f},
};

class MeshShapes : public testing::TestWithParam<ShapeCase> {};

// Counts, bounds, a surface closed where the shape is, every face wound outward, and tangent
// frames whose normal agrees with the faces and whose tangent and handedness follow the texture.
TEST_P(MeshShapes, GeometryIsSound) {
	const ShapeCase &c = GetParam();
	Mesh mesh;
	mesh.addBoxSurface("before", vec3(1, 1, 1));
	ASSERT_EQ(c.add(mesh), 1);
	const Mesh::Surface &s = mesh.surfaces[1];
	InlineString reason;
	ASSERT_TRUE(mesh.checkSurface(1, reason)) << reason.get();
	const Vector<vec3> &p = s.targets[0].vertices;
	const Vector<quat> &frames = s.targets[0].tangents;
	EXPECT_EQ(s.targets.size(), 1);
	EXPECT_EQ(p.size(), c.vertices);
	EXPECT_EQ(mesh.getNumTVertex(1), c.attributes);
	EXPECT_EQ(s.cindices.size(), 3 * c.triangles);
	ASSERT_EQ(frames.size(), c.attributes);
	EXPECT_EQ(s.texcoords_0.size(), c.attributes);

	EXPECT_TRUE(nearBox(s.bound_box, c.min, c.max));

	EXPECT_EQ(boundaryEdges(s, positionIds(p, 1e-4f)), c.boundary);

	for (int k = 0; k < s.cindices.size(); k += 3) {
		const vec3 &p0 = p[s.cindices[k]], &p1 = p[s.cindices[k + 1]], &p2 = p[s.cindices[k + 2]];
		const vec3 face = cross(p1 - p0, p2 - p0);
		ASSERT_GT(length(face), 1e-6f) << "triangle " << k / 3 << " is degenerate";
		const vec3 normal = normalize(face);
		const vec3 out = length2(c.facing) > 0.0f ? c.facing : (p0 + p1 + p2) * (1.0f / 3.0f);
		EXPECT_GT(dot(normal, out), 0.0f) << "triangle " << k / 3 << " faces inward";

		const vec2 &t0 = s.texcoords_0[s.tindices[k]], &t1 = s.texcoords_0[s.tindices[k + 1]],
				   &t2 = s.texcoords_0[s.tindices[k + 2]];
		const float det = (t1.x - t0.x) * (t2.y - t0.y) - (t2.x - t0.x) * (t1.y - t0.y);
		const vec4 tangent = triangleTangent(p0, p1, p2, t0, t1, t2);
		for (int corner = k; corner < k + 3; corner++) {
			const quat &q = frames[s.tindices[corner]];
			EXPECT_GE(dot(q.getNormal(), normal), c.min_dot) << "corner " << corner;
			if (std::fabs(det) <= 1e-6f) continue; // no texture direction to follow
			const vec4 frame = q.getTangent4();
			EXPECT_GT(dot(vec3(frame), vec3(tangent)), 0.0f) << "corner " << corner << " tangent against u";
			EXPECT_EQ(frame.w, tangent.w) << "corner " << corner << " handedness";
		}
	}
}

INSTANTIATE_TEST_SUITE_P(MeshShapesTest, MeshShapes, testing::ValuesIn(kShapes),
	[](const testing::TestParamInfo<ShapeCase> &i) { return std::string(i.param.name); });

// -- Details of single shapes

TEST(MeshShapesTest, SphereFramesFollowTheRadius) {
	Mesh mesh;
	const int index = mesh.addSphereSurface("sphere", 3, 5, 7);
	const Mesh::Target &t = mesh.surfaces[index].targets[0];
	for (int i = 0; i < t.vertices.size(); i++) {
		const vec3 &v = t.vertices[i];
		EXPECT_NEAR(length(v), 3.0f, 3e-6f) << "vertex " << i;
		const quat &q = t.tangents[i];
		EXPECT_LE(q.w, -0.001f) << "vertex " << i;
		// The floor of 0.001 on |w| tilts a frame whose w is near 0 (at a pole) by up to 0.002.
		const vec3 d = q.getNormal() - v * (1.0f / 3.0f);
		EXPECT_LT(length(d), std::fabs(q.w) < 0.01f ? 2.5e-3f : 1e-5f) << "vertex " << i;
	}
}

// Seen from outside, every face of the box shows its texture upright: u grows to the right and v
// downward, with Z up on the sides and +Y up on the top and bottom. Both texture sets agree, as
// they do on the polyhedra.
TEST(MeshShapesTest, BoxFacesShowTheirTextureUpright) {
	Mesh mesh;
	const vec3 size(2, 4, 6);
	const Mesh::Surface &s = mesh.surfaces[mesh.addBoxSurface("box", size)];
	for (int k = 0; k < s.cindices.size(); k++) {
		const vec3 &v = s.targets[0].vertices[s.cindices[k]];
		const vec3 p(v.x / size.x, v.y / size.y, v.z / size.z); // a corner of the unit box
		const vec3 &n = s.targets[0].normals[s.tindices[k]];
		const vec3 up = std::fabs(n.z) > 0.5f ? vec3(0, 1, 0) : vec3(0, 0, 1);
		const vec2 &uv = s.texcoords_0[s.tindices[k]];
		EXPECT_EQ(uv.x, 0.5f + dot(p, cross(up, n))) << "corner " << k;
		EXPECT_EQ(uv.y, 0.5f - dot(p, up)) << "corner " << k;
	}
	mesh.addIcosahedronSurface("ico", 1);
	mesh.addDodecahedronSurface("dodeca", 1);
	for (const Mesh::Surface &shape : mesh.surfaces) {
		SCOPED_TRACE(shape.name.get());
		ASSERT_EQ(shape.texcoords_1.size(), shape.texcoords_0.size());
		for (int i = 0; i < shape.texcoords_0.size(); i++) {
			EXPECT_EQ(shape.texcoords_1[i].x, shape.texcoords_0[i].x);
			EXPECT_EQ(shape.texcoords_1[i].y, shape.texcoords_0[i].y);
		}
	}
}

// The diagonal of cell (row r, column k) runs from its bottom left to its top right when r + k is
// even, else from its bottom right to its top left.
TEST(MeshShapesTest, PlaneDiagonalsAlternate) {
	Mesh mesh;
	const Mesh::Surface &s = mesh.surfaces[mesh.addPlaneSurface("plane", 2, 2, 1)];
	const std::vector<int> expected = {0, 1, 4, 4, 3, 0, 1, 2, 4, 5, 4, 2, 3, 4, 6, 7, 6, 4, 4, 5, 8, 8, 7, 4};
	EXPECT_EQ(std::vector<int>(s.cindices.begin(), s.cindices.end()), expected);
	EXPECT_TRUE(std::equal(s.cindices.begin(), s.cindices.end(), s.tindices.begin()));
}

TEST(MeshShapesTest, CapsuleOfOddStacksHasNoVertexInItsMiddle) {
	Mesh mesh;
	const Mesh::Target &t = mesh.surfaces[mesh.addCapsuleSurface("capsule", 1, 2, 5, 6)].targets[0];
	for (int i = 0; i < t.vertices.size(); i++) EXPECT_GT(std::fabs(t.vertices[i].z), 1.0f) << "vertex " << i;
}

// The last side vertex closes the seam at u = the repeat, floor(pi x radius / height); a prism
// repeats by its larger cap (sides 1 and 2 of a triangle have circumradii 0.577 and 1.155).
TEST(MeshShapesTest, SideTextureRepeatsAroundTheShape) {
	const struct {
		const char *name;
		std::function<int(Mesh &)> add;
		float u_end;
	} cases[] = {
		{"cylinder_1_by_2", [](Mesh &m) { return m.addCylinderSurface("c", 1, 2, 1, 4); }, 1},
		{"cylinder_0.5_by_3", [](Mesh &m) { return m.addCylinderSurface("c", 0.5f, 3, 1, 4); }, 0},
		{"cylinder_2_by_1", [](Mesh &m) { return m.addCylinderSurface("c", 2, 1, 1, 4); }, 6},
		{"frustum_wider_below", [](Mesh &m) { return m.addPrismSurface("p", 1, 2, 2, 3); }, 1},
		{"frustum_wider_above", [](Mesh &m) { return m.addPrismSurface("p", 2, 1, 2, 3); }, 1},
		{"prism", [](Mesh &m) { return m.addPrismSurface("p", 1, 1, 2, 3); }, 0},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		Mesh mesh;
		const Mesh::Surface &s = mesh.surfaces[c.add(mesh)];
		EXPECT_EQ(s.texcoords_0[s.texcoords_0.size() - 1].x, c.u_end);
	}
}

TEST(MeshShapesTest, PrismSideNormalsAreHorizontal) {
	Mesh mesh;
	const Mesh::Surface &s = mesh.surfaces[mesh.addPrismSurface("prism", 2, 2, 1, 4)];
	const float r = 0.70710677f;
	const vec3 expected[4] = {vec3(r, -r, 0), vec3(r, r, 0), vec3(-r, r, 0), vec3(-r, -r, 0)};
	for (int side = 0; side < 4; side++) {
		for (int k = 0; k < 4; k++) {
			const vec3 &n = s.targets[0].normals[12 + 4 * side + k];
			EXPECT_LT(length(n - expected[side]), 1e-6f) << "side " << side;
		}
	}
}

// -- Refused parameters

TEST(MeshShapesTest, ImpossibleParametersAreRefused) {
	const struct {
		const char *name;
		std::function<int(Mesh &)> add;
		const char *message;
	} cases[] = {
		{"plane_step_0", [](Mesh &m) { return m.addPlaneSurface("p", 1, 1, 0); }, "addPlaneSurface(): bad step 0"},
		{"plane_step_negative", [](Mesh &m) { return m.addPlaneSurface("p", 1, 1, -0.5f); },
			"addPlaneSurface(): bad step -0.5"},
		{"plane_step_nan", [](Mesh &m) { return m.addPlaneSurface("p", 1, 1, NAN); }, "addPlaneSurface(): bad step nan"},
		{"plane_width_negative", [](Mesh &m) { return m.addPlaneSurface("p", -1, 1, 0.1f); },
			"addPlaneSurface(): bad width -1"},
		{"plane_height_0", [](Mesh &m) { return m.addPlaneSurface("p", 1, 0, 0.1f); }, "addPlaneSurface(): bad height 0"},
		{"plane_huge", [](Mesh &m) { return m.addPlaneSurface("p", 1e6f, 1e6f, 1); },
			"addPlaneSurface(): 6000000000000 corners are too many"},
		{"plane_step_denormal", [](Mesh &m) { return m.addPlaneSurface("p", 1, 1, 1e-45f); },
			"addPlaneSurface(): inf corners are too many"},
		// The height gives 0 cells before it is raised to 1, which must not hide the width's count.
		{"plane_huge_and_thin", [](Mesh &m) { return m.addPlaneSurface("p", 4e10f, 1e-45f, 4); },
			"addPlaneSurface(): 60000000000 corners are too many"},
		{"sphere_stacks_0", [](Mesh &m) { return m.addSphereSurface("s", 1, 0, 8); }, "addSphereSurface(): bad stacks 0"},
		{"sphere_one_stack", [](Mesh &m) { return m.addSphereSurface("s", 1, 1, 8); }, "addSphereSurface(): bad stacks 1"},
		{"sphere_slices_negative", [](Mesh &m) { return m.addSphereSurface("s", 1, 4, -3); },
			"addSphereSurface(): bad slices -3"},
		{"sphere_huge", [](Mesh &m) { return m.addSphereSurface("s", 1, 100000, 100000); },
			"addSphereSurface(): 60000000000 corners are too many"},
		{"capsule_height_negative", [](Mesh &m) { return m.addCapsuleSurface("c", 1, -1, 4, 8); },
			"addCapsuleSurface(): bad height -1"},
		{"capsule_slices_2", [](Mesh &m) { return m.addCapsuleSurface("c", 1, 1, 4, 2); },
			"addCapsuleSurface(): bad slices 2"},
		{"cylinder_height_0", [](Mesh &m) { return m.addCylinderSurface("c", 1, 0, 1, 8); },
			"addCylinderSurface(): bad height 0"},
		{"cylinder_stacks_0", [](Mesh &m) { return m.addCylinderSurface("c", 1, 1, 0, 8); },
			"addCylinderSurface(): bad stacks 0"},
		{"cylinder_huge", [](Mesh &m) { return m.addCylinderSurface("c", 1, 1, 99999, 100000); },
			"addCylinderSurface(): 60000000000 corners are too many"},
		{"prism_sides_2", [](Mesh &m) { return m.addPrismSurface("p", 1, 1, 1, 2); }, "addPrismSurface(): bad sides 2"},
		{"prism_height_inf", [](Mesh &m) { return m.addPrismSurface("p", 1, 1, INFINITY, 4); },
			"addPrismSurface(): bad height inf"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		Mesh mesh;
		testing::internal::CaptureStderr();
		EXPECT_EQ(c.add(mesh), -1);
		EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string("Mesh::") + c.message + "\n");
		EXPECT_EQ(mesh.surfaces.size(), 0);
	}
}

} // namespace
