// The COLLADA importer's records and the meshes it assembles, on tiny hand-made documents: the
// turn to Z up and the unit, each primitive kind, skins, morphs, instancing and skeletons.
#include "converter/AssimpArea.h"
#include "DaeTestUtil.h"
#include "converter/ImporterTestUtil.h"
#include "converter/PolygonFixtures.h"
#include "support/Files.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>

namespace {

std::string fixtureText(const char *name) {
	return readBytes(daeFixture(name));
}

// -- Axis and unit

struct AxisCase {
	const char *name;
	const char *asset; // replaces the fixture's asset element
	int up_axis;
	float scale;
	vec3 corners[3];   // the triangle (0,0,0) (1,0,0) (0,1,0) under translate (1, 2, 3)
	vec3 normal;
	const char *message;
};

const AxisCase kAxisCases[] = {
	{"y_up_centimetres", "<asset><unit meter=\"0.01\"/><up_axis>Y_UP</up_axis></asset>", 1, 1.0f,
		{{1, -3, 2}, {2, -3, 2}, {1, -3, 3}}, {0, -1, 0}, ""},
	{"x_up_centimetres", "<asset><unit meter=\"0.01\"/><up_axis>X_UP</up_axis></asset>", 0, 1.0f,
		{{-3, 2, 1}, {-3, 2, 2}, {-3, 3, 1}}, {-1, 0, 0}, ""},
	{"z_up_metres", "<asset><unit meter=\"1\"/><up_axis>Z_UP</up_axis></asset>", 2, 100.0f,
		{{100, 200, 300}, {200, 200, 300}, {100, 300, 300}}, {0, 0, 1}, ""},
	{"no_asset_is_y_up_unscaled", "", 1, 1.0f, {{1, -3, 2}, {2, -3, 2}, {1, -3, 3}}, {0, -1, 0}, ""},
	{"unit_without_meter_keeps_scale", "<asset><unit name=\"inch\"/><up_axis>Z_UP</up_axis></asset>", 2, 1.0f,
		{{1, 2, 3}, {2, 2, 3}, {1, 3, 3}}, {0, 0, 1}, ""},
	{"axis_in_blanks", "<asset><up_axis>\n   X_UP\n</up_axis></asset>", 0, 1.0f,
		{{-3, 2, 1}, {-3, 2, 2}, {-3, 3, 1}}, {-1, 0, 0}, ""},
	{"unknown_axis_is_logged", "<asset><up_axis>W_UP</up_axis></asset>", 1, 1.0f,
		{{1, -3, 2}, {2, -3, 2}, {1, -3, 3}}, {0, -1, 0}, "MeshFileDAE::parse_asset(): unknown up axis \"W_UP\"\n"},
	// Some exporters write the meter with a decimal comma; a meter that would collapse every
	// length, or blow it past the floats, is one metre.
	{"decimal_comma_meter", "<asset><unit meter=\"0,0254\"/><up_axis>Z_UP</up_axis></asset>", 2, 2.54f,
		{{2.54f, 5.08f, 7.62f}, {5.08f, 5.08f, 7.62f}, {2.54f, 7.62f, 7.62f}}, {0, 0, 1}, ""},
	{"zero_meter_is_one", "<asset><unit meter=\"0\"/><up_axis>Z_UP</up_axis></asset>", 2, 100.0f,
		{{100, 200, 300}, {200, 200, 300}, {100, 300, 300}}, {0, 0, 1},
		"MeshFileDAE::parse_asset(): bad unit meter \"0\", taken as 1\n"},
	{"negative_meter_is_one", "<asset><unit meter=\"-0.01\"/><up_axis>Z_UP</up_axis></asset>", 2, 100.0f,
		{{100, 200, 300}, {200, 200, 300}, {100, 300, 300}}, {0, 0, 1},
		"MeshFileDAE::parse_asset(): bad unit meter \"-0.01\", taken as 1\n"},
	{"infinite_meter_is_one", "<asset><unit meter=\"1e39\"/><up_axis>Z_UP</up_axis></asset>", 2, 100.0f,
		{{100, 200, 300}, {200, 200, 300}, {100, 300, 300}}, {0, 0, 1},
		"MeshFileDAE::parse_asset(): bad unit meter \"1e39\", taken as 1\n"},
	{"meter_past_the_floats_in_centimetres_is_one", "<asset><unit meter=\"1e37\"/><up_axis>Z_UP</up_axis></asset>", 2,
		100.0f, {{100, 200, 300}, {200, 200, 300}, {100, 300, 300}}, {0, 0, 1},
		"MeshFileDAE::parse_asset(): bad unit meter \"1e37\", taken as 1\n"},
};

class DaeAxis : public DaeImport, public testing::WithParamInterface<AxisCase> {};

TEST_P(DaeAxis, TurnsToZUpAndScales) {
	const AxisCase &c = GetParam();
	std::string text = fixtureText("synthetic_up_axis.dae");
	size_t begin = text.find("<asset>"), end = text.find("</asset>") + 8;
	text.replace(begin, end - begin, c.asset);

	EXPECT_EQ(run(text), c.message);
	EXPECT_EQ(dae.up_axis, c.up_axis);
	EXPECT_FLOAT_EQ(dae.scale, c.scale);

	ASSERT_EQ(dae.nodes.size(), 2);
	ASSERT_EQ(dae.nodes[1].transforms.size(), 1);
	EXPECT_EQ(dae.nodes[1].transforms[0].type, MeshFileDAE::Transform::Translate);
	EXPECT_EQ(dae.nodes[1].transforms[0].sid, "location");

	ASSERT_EQ(mesh.surfaces.size(), 1);
	EXPECT_EQ(mesh.surfaces[0].name, "tri");
	ASSERT_EQ(mesh.surfaces[0].cindices.size(), 3);
	for (int k = 0; k < 3; k++) {
		SCOPED_TRACE(k);
		expectNear(cornerPosition(mesh, 0, 0, k), c.corners[k].x, c.corners[k].y, c.corners[k].z);
		expectNear(cornerNormal(mesh, 0, 0, k), c.normal.x, c.normal.y, c.normal.z);
	}
	expectValidMesh(mesh);
}

INSTANTIATE_TEST_SUITE_P(MeshFileDAE, DaeAxis, testing::ValuesIn(kAxisCases),
	[](const auto &i) { return std::string(i.param.name); });

// A transform turned to Z up moves a turned point as the original moves the point: the vectors
// and the matrices of a file share one turn, and the translation takes the unit.
TEST(MeshFileDAE, TransformsTurnWithTheirPoints) {
	const mat4 m = translate(1.0f, -2.0f, 0.5f) * rotate(0.3f, 0.5f, 0.8f, 37.0f) * ::scale(1.0f, 2.0f, 0.5f);
	const vec3 p(0.25f, -4.0f, 3.0f);
	for (int axis = 0; axis < 3; axis++) {
		SCOPED_TRACE(axis);
		MeshFileDAE dae;
		dae.up_axis = axis;
		dae.scale = 2.54f;
		const vec4 turned = dae.convert_vector(vec4(p, 0.0f));
		const vec3 moved = dae.convert_transform(m) * vec3(turned.x * 2.54f, turned.y * 2.54f, turned.z * 2.54f);
		const vec4 expected = dae.convert_vector(vec4(m * p, 0.0f));
		expectNear(moved, expected.x * 2.54f, expected.y * 2.54f, expected.z * 2.54f);
	}
	MeshFileDAE dae;
	dae.up_axis = 1;
	const vec4 v = dae.convert_vector(vec4(1.0f, 2.0f, 3.0f, 0.0f));
	expectNear(vec3(v), 1.0f, -3.0f, 2.0f, 0.0f);
	dae.up_axis = 0;
	const vec4 x = dae.convert_vector(vec4(1.0f, 2.0f, 3.0f, 0.0f));
	expectNear(vec3(x), -3.0f, 2.0f, 1.0f, 0.0f);
}

// -- Transforms of a node

// The fixture's text with find, which must be there, replaced.
std::string editedFixture(const char *fixture, const std::string &find, const std::string &with) {
	std::string text = fixtureText(fixture);
	const size_t at = text.find(find);
	EXPECT_NE(at, std::string::npos) << find;
	if (at != std::string::npos) text.replace(at, find.size(), with);
	return text;
}

// The volume the triangles of a closed surface enclose, positive when they face outward.
double enclosedVolume(const Mesh &mesh, int surface) {
	double volume = 0.0;
	for (int k = 0; k + 2 < mesh.surfaces[surface].cindices.size(); k += 3) {
		const dvec3 a(cornerPosition(mesh, surface, 0, k)), b(cornerPosition(mesh, surface, 0, k + 1)),
			c(cornerPosition(mesh, surface, 0, k + 2));
		volume += dot(a, cross(b, c)) / 6.0;
	}
	return volume;
}

// A lookat places its node at the eye with local -z towards the interest point and +y towards up,
// in document order among the node's other transforms. The pyramid (base -1..1 at z 0, apex
// (0.5, 0.5, 2)) under translate (100, 0, 0), lookat from (10, 20, 30) along +y with up +z, and
// scale (1, 1, 2) takes local x to x, y to z and z to -y: the apex, at local z 4, stands at
// (110.5, 16, 30.5) and the base spans x 109..111, z 29..31 at y 20. Assimp places it alike.
TEST_F(DaeImport, LookatPlacesItsNodeAsAssimpDoes) {
	const std::string path = daeFixture("synthetic_lookat.dae");
	EXPECT_EQ(run(path, true), "");
	ASSERT_TRUE(loaded);
	expectValidMesh(mesh);
	ASSERT_EQ(mesh.surfaces.size(), 1);
	BoundingBox box;
	box.set(vec3(109.0f, 16.0f, 29.0f), vec3(111.0f, 20.0f, 31.0f));
	expectSameBox(mesh.bound_box, box);
	int apexes = 0;
	for (int k = 0; k < mesh.surfaces[0].cindices.size(); k++) {
		apexes += length(cornerPosition(mesh, 0, 0, k) - vec3(110.5f, 16.0f, 30.5f)) < 1e-4f;
	}
	EXPECT_EQ(apexes, 4);
	// a turn, not a mirror: the base of 4 and height 4 face outward still
	EXPECT_NEAR(enclosedVolume(mesh, 0), 16.0 / 3.0, 1e-4);

	const DaeReading theirs = assimpReading(path, 2);
	EXPECT_EQ(ourReading(mesh).triangles, 6);
	EXPECT_EQ(theirs.triangles, 6);
	expectSameBox(mesh.bound_box, theirs.box);
}

// Where up lies along the line of sight, or the eye is the interest point, no frame looks that
// way: the load fails naming the node (Assimp flattens the node's mesh onto a line).
TEST(MeshFileDAE, LookatWithoutAFrameFailsTheLoad) {
	const struct {
		const char *name;
		const char *lookat;
		const char *reason;
	} cases[] = {
		{"up_along_the_line_of_sight", "10 20 30 10 120 30 0 -3 0", "has its up along its line of sight"},
		{"zero_up", "10 20 30 10 120 30 0 0 0", "has its up along its line of sight"},
		{"eye_at_the_interest_point", "10 20 30 10 20 30 0 0 1", "has its eye at its interest point"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		MeshFileDAE dae;
		Mesh mesh;
		const std::string text = editedFixture("synthetic_lookat.dae", "10 20 30 10 120 30 0 0 1", c.lookat);
		const DaeRun r = runDae(dae, mesh, text);
		expectRefused(r.loaded, mesh, r.errors,
			("MeshFileDAE::load(): lookat of \"pyramid\" node " + std::string(c.reason) + " in \"synthetic.dae\" file\n").c_str());
	}
}

// A frame is made of directions alone: an interest point 1e20 or 1e-10 from the eye, or an up of
// length 1e-30 or 1e30, looks as a plain one does. (Their squares left the floats or fell below
// the tolerance of a length, and such lookats failed the load as if they gave no frame.) The
// pyramid of LookatPlacesItsNodeAsAssimpDoes, apex towards -y, stands at the eye.
TEST(MeshFileDAE, LookatsOfAnyLengthHaveTheirFrame) {
	const struct {
		const char *name;
		const char *lookat;
		vec3 min, max;
	} cases[] = {
		{"interest_1e20_away", "10 20 30 10 1e20 30 0 0 1", {109, 16, 29}, {111, 20, 31}},
		{"interest_1e-10_away", "0 0 0 0 1e-10 0 0 0 1", {99, -4, -1}, {101, 0, 1}},
		{"up_of_1e-30", "10 20 30 10 120 30 0 0 1e-30", {109, 16, 29}, {111, 20, 31}},
		{"up_of_1e30", "10 20 30 10 120 30 0 0 1e30", {109, 16, 29}, {111, 20, 31}},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		MeshFileDAE dae;
		Mesh mesh;
		const DaeRun r = runDae(dae, mesh, editedFixture("synthetic_lookat.dae", "10 20 30 10 120 30 0 0 1", c.lookat));
		EXPECT_EQ(r.errors, "");
		EXPECT_TRUE(r.loaded);
		if (!r.loaded) continue;
		expectValidMesh(mesh);
		BoundingBox box;
		box.set(c.min, c.max);
		expectSameBox(mesh.bound_box, box);
		EXPECT_NEAR(enclosedVolume(mesh, 0), 16.0 / 3.0, 1e-4);
	}
	// an eye and an interest point further apart than the floats reach: local -z looks along +y,
	// +y is up (+z), and the origin is at the eye
	MeshFileDAE::Transform far;
	far.type = MeshFileDAE::Transform::Lookat;
	const float values[9] = {0.0f, -3e38f, 0.0f, 0.0f, 3e38f, 0.0f, 0.0f, 0.0f, 1.0f};
	std::copy(values, values + 9, far.values);
	EXPECT_EQ(far.build(), nullptr);
	const float expected[16] = {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, -3e38f, 0, 1};
	for (int i = 0; i < 16; i++) EXPECT_EQ(far.matrix.m[i], expected[i]) << i;
}

// A skew moves points along its translation axis b in proportion to their component along e, the
// unit part of its rotation axis a perpendicular to b, so that a turns by the angle towards b; with
// alpha the angle between a and b, z' = z + k x for e = x and b = z, k = cot (alpha - angle) - cot
// alpha. Shears keep volumes: the unit cube keeps 1. An angle the axes can't reach fails the load
// naming the node. (Assimp's reader asserts on a skew and aborts: there is no reading to compare.)
struct SkewCase {
	const char *name;
	const char *skew; // angle, rotation axis, translation axis
	float z_min, z_max; // of the sheared unit cube; x and y stay 0..1
	const char *reason; // why the load fails, or null
};

const SkewCase kSkewCases[] = {
	// alpha 45, k = cot 30 - cot 45 = sqrt 3 - 1: (1, 0, 1) goes to (1, 0, sqrt 3)
	{"fifteen_degrees_of_axes_45_apart", "15 1 0 1 0 0 1", 0.0f, 1.7320508f, nullptr},
	// alpha 90, e = (1, 1, 0) / sqrt 2, k = cot 45 = 1: z' = z + (x + y) / sqrt 2
	{"forty_five_degrees_of_perpendicular_axes", "45 1 1 0 0 0 1", 0.0f, 2.4142136f, nullptr},
	// away from b: k = cot 75 - cot 45 = 1 - sqrt 3, (1, 0, 0) goes to (1, 0, 1 - sqrt 3)
	{"turned_away", "-30 1 0 1 0 0 1", -0.7320508f, 1.0f, nullptr},
	// no turn at all, whatever the axes
	{"no_turn_of_parallel_axes", "0 0 0 1 0 0 2", 0.0f, 1.0f, nullptr},
	{"turned_onto_the_translation_axis", "45 1 0 1 0 0 1", 0, 0, "turns by an angle its axes can't reach"},
	{"turned_away_onto_its_opposite", "-135 1 0 1 0 0 1", 0, 0, "turns by an angle its axes can't reach"},
	{"parallel_axes", "10 0 0 1 0 0 1", 0, 0, "turns by an angle its axes can't reach"},
	{"zero_rotation_axis", "10 0 0 0 0 0 1", 0, 0, "has a zero axis"},
	{"zero_translation_axis", "10 1 0 0 0 0 0", 0, 0, "has a zero axis"},
};

void PrintTo(const SkewCase &c, std::ostream *os) {
	*os << c.name;
}

class DaeSkew : public DaeImport, public testing::WithParamInterface<SkewCase> {};

TEST_P(DaeSkew, ShearsKeepingTheVolumeOrFailTheLoad) {
	const SkewCase &c = GetParam();
	const std::string errors = run(editedFixture("synthetic_skew.dae", "15 1 0 1 0 0 1", c.skew));
	if (c.reason != nullptr) {
		expectRefused(loaded, mesh, errors,
			("MeshFileDAE::load(): skew of \"cube\" node " + std::string(c.reason) + " in \"synthetic.dae\" file\n").c_str());
		return;
	}
	EXPECT_EQ(errors, "");
	ASSERT_TRUE(loaded);
	expectValidMesh(mesh);
	ASSERT_EQ(mesh.surfaces.size(), 1);
	BoundingBox box;
	box.set(vec3(0.0f, 0.0f, c.z_min), vec3(1.0f, 1.0f, c.z_max));
	expectSameBox(mesh.bound_box, box);
	EXPECT_NEAR(enclosedVolume(mesh, 0), 1.0, 1e-5);
}

INSTANTIATE_TEST_SUITE_P(MeshFileDAE, DaeSkew, testing::ValuesIn(kSkewCases),
	[](const auto &i) { return std::string(i.param.name); });

// -- Primitives

TEST_F(DaeImport, PolylistFansFourAndThreeGons) {
	EXPECT_EQ(run(fixtureText("synthetic_polylist.dae")), "");

	ASSERT_EQ(dae.geometries.size(), 1);
	ASSERT_EQ(dae.geometries[0].primitives.size(), 1);
	const MeshFileDAE::Primitive &p = dae.geometries[0].primitives[0];
	EXPECT_EQ(p.material, "walls");
	EXPECT_EQ(p.positions.size(), 7);
	EXPECT_EQ(p.normals.size(), 2);
	const int positions[] = {0, 1, 2, 0, 2, 3, 4, 6, 5};
	const int normals[] = {0, 0, 0, 0, 0, 0, 1, 1, 1};
	ASSERT_EQ(p.vertices.size(), 9);
	for (int k = 0; k < 9; k++) {
		EXPECT_EQ(p.vertices[k].position, positions[k]) << k;
		EXPECT_EQ(p.vertices[k].normal, normals[k]) << k;
		EXPECT_EQ(p.vertices[k].texcoord_0, -1) << k;
	}

	ASSERT_EQ(mesh.surfaces.size(), 1);
	EXPECT_EQ(mesh.surfaces[0].name, "house");
	ASSERT_EQ(mesh.surfaces[0].cindices.size(), 9);
	expectNear(cornerPosition(mesh, 0, 0, 5), 0, 1, 0);
	expectNear(cornerPosition(mesh, 0, 0, 7), 2, 1, 0);
	expectNear(cornerNormal(mesh, 0, 0, 2), 0, 0, 1);
	expectNear(cornerNormal(mesh, 0, 0, 8), 0, 0, -1);
	expectNear(mesh.bound_box.getMin(), 0, 0, 0);
	expectNear(mesh.bound_box.getMax(), 3, 1, 0);
	expectValidMesh(mesh);
}

// A primitive using a few elements of a far larger source keeps those, renumbered in source order.
TEST_F(DaeImport, AFewCornersOfALargeSourceKeepTheirElements) {
	std::string values;
	for (int i = 0; i < 2000; i++) values += std::to_string(i) + " 0 0 ";
	const std::string text = R"(<COLLADA><asset><up_axis>Z_UP</up_axis></asset>
<library_geometries><geometry id="g"><mesh>
 <source id="p"><float_array id="pa" count="6000">)" + values + R"(</float_array>
  <technique_common><accessor source="#pa" count="2000" stride="3"/></technique_common></source>
 <triangles count="1"><input semantic="VERTEX" source="#p" offset="0"/><p>1500 7 1999</p></triangles>
</mesh></geometry></library_geometries></COLLADA>)";
	EXPECT_EQ(run(text), "");
	ASSERT_EQ(dae.geometries.size(), 1);
	const MeshFileDAE::Primitive &p = dae.geometries[0].primitives[0];
	EXPECT_EQ(p.source_positions, 2000);
	const int kept[] = {7, 1500, 1999};
	ASSERT_EQ(p.positions.size(), 3);
	ASSERT_EQ(p.position_indices.size(), 3);
	for (int i = 0; i < 3; i++) {
		EXPECT_EQ(p.position_indices[i], kept[i]);
		EXPECT_FLOAT_EQ(p.positions[i].x, (float)kept[i]);
	}
	const int corners[] = {1, 0, 2};
	ASSERT_EQ(p.vertices.size(), 3);
	for (int c = 0; c < 3; c++) EXPECT_EQ(p.vertices[c].position, corners[c]);
}

// Ids should be unique, but exporters repeat them: an address is looked up inside the element that
// uses it first, so each mesh takes its own sources; a unique id is found anywhere.
TEST_F(DaeImport, RepeatedIdsResolveInsideTheirMeshFirst) {
	auto geometry = [](const char *id, const char *positions) {
		return std::string("<geometry id=\"") + id + "\"><mesh><source id=\"p\"><float_array id=\"pa\" count=\"9\">" +
			positions +
			"</float_array><technique_common><accessor source=\"#pa\" count=\"3\" stride=\"3\"/></technique_common>"
			"</source><vertices id=\"v\"><input semantic=\"POSITION\" source=\"#p\"/></vertices>"
			"<triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/>"
			"<input semantic=\"NORMAL\" source=\"#shared-normal\" offset=\"0\"/><p>0 1 2</p></triangles></mesh></geometry>";
	};
	const std::string text = "<COLLADA><asset><up_axis>Z_UP</up_axis></asset><library_geometries>" +
		geometry("g1", "0 0 0 1 0 0 0 1 0") + geometry("g2", "5 0 0 6 0 0 5 1 0") +
		"</library_geometries><library_extra><source id=\"shared-normal\"><float_array id=\"na\" count=\"9\">"
		"0 0 1 0 0 1 0 0 1</float_array><technique_common><accessor source=\"#na\" count=\"3\" stride=\"3\"/>"
		"</technique_common></source></library_extra><library_visual_scenes><visual_scene id=\"s\">"
		"<node><instance_geometry url=\"#g1\"/><instance_geometry url=\"#g2\"/></node></visual_scene>"
		"</library_visual_scenes><scene><instance_visual_scene url=\"#s\"/></scene></COLLADA>";
	EXPECT_EQ(run(text), "");
	ASSERT_EQ(mesh.surfaces.size(), 2);
	for (int s = 0; s < 2; s++) {
		SCOPED_TRACE(s);
		expectNear(mesh.surfaces[s].bound_box.getMin(), 5.0f * s, 0, 0);
		expectNear(cornerNormal(mesh, s, 0, 0), 0, 0, 1);
	}
}

// Of repeated ids, a search takes a node's children before anything deeper, also where a deeper
// element comes first in the text: the mesh's own source wins over one in its "extra", and the
// root's own over one inside a library.
TEST_F(DaeImport, RepeatedIdsResolveToTheShallowestFirst) {
	auto source = [](const char *id, const char *values) {
		return std::string("<source id=\"") + id + "\"><float_array id=\"" + id + "-a\" count=\"9\">" + values +
			"</float_array><technique_common><accessor source=\"#" + id +
			"-a\" count=\"3\" stride=\"3\"/></technique_common></source>";
	};
	const std::string text = "<COLLADA><asset><up_axis>Z_UP</up_axis></asset><library_extra><extra>" +
		source("n", "0 0 -1 0 0 -1 0 0 -1") + "</extra></library_extra><library_geometries><geometry id=\"g\"><mesh><extra>" +
		source("p", "9 9 9 9 9 9 9 9 9") + "</extra>" + source("p", "0 0 0 1 0 0 0 1 0") +
		"<triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#p\" offset=\"0\"/>"
		"<input semantic=\"NORMAL\" source=\"#n\" offset=\"0\"/><p>0 1 2</p></triangles></mesh></geometry>"
		"</library_geometries>" + source("n", "0 0 1 0 0 1 0 0 1") +
		"<library_visual_scenes><visual_scene id=\"s\"><node><instance_geometry url=\"#g\"/></node></visual_scene>"
		"</library_visual_scenes><scene><instance_visual_scene url=\"#s\"/></scene></COLLADA>";
	EXPECT_EQ(run(text), "");
	ASSERT_EQ(mesh.surfaces.size(), 1);
	expectNear(mesh.bound_box.getMin(), 0, 0, 0);
	expectNear(mesh.bound_box.getMax(), 1, 1, 0);
	expectNear(cornerNormal(mesh, 0, 0, 0), 0, 0, 1);
}

// Sources of one id inside some meshes, deeper inside others, in none, and outside every
// geometry: each mesh takes the one that a search from it meets first, else the one a search
// from the root meets first (inside the first mesh, before a shallower one in a later library).
TEST_F(DaeImport, RepeatedIdsResolveAsASearchFindsThem) {
	auto source = [](int x) {
		const std::string v = std::to_string(x);
		return "<source id=\"p\"><float_array id=\"a" + v + "\" count=\"9\">" + v + " 0 0 " + v + " 1 0 " + v +
			" 0 1</float_array><technique_common><accessor source=\"#a" + v +
			"\" count=\"3\" stride=\"3\"/></technique_common></source>";
	};
	const std::string triangles =
		"<triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#p\" offset=\"0\"/><p>0 1 2</p></triangles>";
	const std::string meshes[] = {
		source(10) + triangles,
		"<extra><extra>" + source(20) + "</extra></extra>" + triangles,
		triangles,
		"<extra>" + source(30) + "</extra>" + triangles + source(31),
		"<extra>" + source(40) + "<extra>" + source(41) + "</extra></extra>" + triangles,
		triangles + "<extra><extra>" + source(50) + "</extra>" + source(51) + "</extra>",
	};
	std::string text = "<COLLADA><asset><up_axis>Z_UP</up_axis></asset><library_geometries>";
	for (int g = 0; g < 6; g++) text += "<geometry id=\"g" + std::to_string(g) + "\"><mesh>" + meshes[g] + "</mesh></geometry>";
	text += "</library_geometries><library_extra><extra>" + source(60) + "</extra></library_extra></COLLADA>";
	EXPECT_EQ(run(text), "");

	Xml document;
	ASSERT_TRUE(document.parse(text.c_str()));
	ASSERT_EQ(dae.geometries.size(), 6);
	for (int g = 0; g < 6; g++) {
		SCOPED_TRACE(g);
		Xml *mesh = document.find(("* id=\"g" + std::to_string(g) + "\"").c_str())->getChild("mesh");
		Xml *found = mesh->find("* id=\"p\"");
		if (found == nullptr) found = document.find("* id=\"p\"");
		const float x = String::atof(found->find("float_array")->getData().get());
		ASSERT_EQ(dae.geometries[g].primitives[0].positions.size(), 3);
		EXPECT_EQ(dae.geometries[g].primitives[0].positions[0].x, x);
	}
}

// Two primitives over one source of six positions, one triangle each, skinned to a joint each:
// each primitive keeps the three positions it uses, and its weights are still those of the
// positions' places in the source.
TEST_F(DaeImport, PrimitivesSharingASourceKeepWhatTheyUse) {
	const char *text = R"(<COLLADA><asset><up_axis>Z_UP</up_axis></asset>
<library_geometries><geometry id="g"><mesh>
 <source id="p"><float_array id="pa" count="18">0 0 0 1 0 0 0 1 0 5 0 0 6 0 0 5 1 0</float_array>
  <technique_common><accessor source="#pa" count="6" stride="3"/></technique_common></source>
 <vertices id="v"><input semantic="POSITION" source="#p"/></vertices>
 <triangles material="a" count="1"><input semantic="VERTEX" source="#v" offset="0"/><p>3 4 5</p></triangles>
 <triangles material="b" count="1"><input semantic="VERTEX" source="#v" offset="0"/><p>2 0 1</p></triangles>
</mesh></geometry></library_geometries>
<library_controllers><controller id="k"><skin source="#g">
 <source id="j"><Name_array id="ja" count="2">left right</Name_array>
  <technique_common><accessor source="#ja" count="2"/></technique_common></source>
 <source id="m"><float_array id="ma" count="32">1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1</float_array>
  <technique_common><accessor source="#ma" count="2" stride="16"/></technique_common></source>
 <source id="w"><float_array id="wa" count="1">1</float_array>
  <technique_common><accessor source="#wa" count="1"/></technique_common></source>
 <joints><input semantic="JOINT" source="#j"/><input semantic="INV_BIND_MATRIX" source="#m"/></joints>
 <vertex_weights count="6"><input semantic="JOINT" source="#j" offset="0"/><input semantic="WEIGHT" source="#w" offset="1"/>
  <vcount>1 1 1 1 1 1</vcount><v>0 0 0 0 0 0 1 0 1 0 1 0</v></vertex_weights>
</skin></controller></library_controllers>
<library_visual_scenes><visual_scene id="s">
 <node id="left" type="JOINT"/><node id="right" type="JOINT"/>
 <node id="n"><instance_controller url="#k"/></node>
</visual_scene></library_visual_scenes>
<scene><instance_visual_scene url="#s"/></scene></COLLADA>)";
	EXPECT_EQ(run(text), "");

	ASSERT_EQ(dae.geometries.size(), 1);
	ASSERT_EQ(dae.geometries[0].primitives.size(), 2);
	const int kept[2][3] = {{3, 4, 5}, {0, 1, 2}};
	for (int k = 0; k < 2; k++) {
		SCOPED_TRACE(k);
		const MeshFileDAE::Primitive &p = dae.geometries[0].primitives[k];
		EXPECT_EQ(p.source_positions, 6);
		ASSERT_EQ(p.positions.size(), 3);
		ASSERT_EQ(p.position_indices.size(), 3);
		for (int i = 0; i < 3; i++) EXPECT_EQ(p.position_indices[i], kept[k][i]);
	}
	EXPECT_EQ(dae.geometries[0].primitives[1].vertices[0].position, 2);

	ASSERT_EQ(mesh.surfaces.size(), 2);
	ASSERT_EQ(mesh.bones.size(), 2);
	EXPECT_EQ(mesh.bones[0].name, "left");
	const float x[2] = {5, 0};
	const int bone[2] = {1, 0}; // the right joint weighs the positions from 3 on
	for (int s = 0; s < 2; s++) {
		SCOPED_TRACE(s);
		ASSERT_EQ(mesh.surfaces[s].cindices.size(), 3);
		expectNear(mesh.surfaces[s].bound_box.getMin(), x[s], 0, 0);
		for (int c = 0; c < 3; c++) {
			EXPECT_EQ(cornerWeight(mesh, s, c).count, 1);
			EXPECT_EQ(cornerWeight(mesh, s, c).bones[0], bone[s]);
		}
	}
	expectValidMesh(mesh);
}

TEST_F(DaeImport, InputsSharingAnOffsetTakeOneIndex) {
	EXPECT_EQ(run(fixtureText("synthetic_shared_offset.dae")), "");

	const MeshFileDAE::Primitive &p = dae.geometries[0].primitives[0];
	const int positions[] = {0, 1, 2, 0, 2, 3};
	const int colors[] = {0, 0, 1, 1, 1, 0};
	ASSERT_EQ(p.vertices.size(), 6);
	for (int k = 0; k < 6; k++) {
		EXPECT_EQ(p.vertices[k].position, positions[k]) << k;
		EXPECT_EQ(p.vertices[k].texcoord_0, positions[k]) << k;
		EXPECT_EQ(p.vertices[k].color, colors[k]) << k;
	}
	// a colour source of stride 3 gives alpha 1
	ASSERT_EQ(p.colors.size(), 2);
	EXPECT_FLOAT_EQ(p.colors[0].w, 1.0f);

	ASSERT_EQ(mesh.surfaces.size(), 1);
	const Mesh::Surface &s = mesh.surfaces[0];
	EXPECT_EQ(s.name, "sheet");
	ASSERT_EQ(s.tindices.size(), 6);
	// v is flipped; colour bytes are clamped before they become integers
	const vec2 uv = s.texcoords_0[s.tindices[0]];
	EXPECT_FLOAT_EQ(uv.x, 0.25f);
	EXPECT_FLOAT_EQ(uv.y, 0.25f);
	const bvec4 c0 = s.colors[s.tindices[0]];
	EXPECT_EQ(c0.x, 255);
	EXPECT_EQ(c0.y, 127);
	EXPECT_EQ(c0.z, 0);
	EXPECT_EQ(c0.w, 255);
	const bvec4 c1 = s.colors[s.tindices[2]];
	EXPECT_EQ(c1.x, 0);
	EXPECT_EQ(c1.y, 255);
	expectValidMesh(mesh);
}

// Numbers of a "p" separated by blanks (as every exporter writes them) or by commas; normals
// generated over the triangles of every "p".
TEST_F(DaeImport, PolygonsReadBlanksAndCommasAndGetNormalsFromEveryPolygon) {
	EXPECT_EQ(run(fixtureText("synthetic_polygons.dae")), "");

	const MeshFileDAE::Primitive &p = dae.geometries[0].primitives[0];
	const int positions[] = {0, 1, 2, 0, 2, 3, 1, 4, 2};
	ASSERT_EQ(p.vertices.size(), 9);
	for (int k = 0; k < 9; k++) {
		EXPECT_EQ(p.vertices[k].position, positions[k]) << k;
		EXPECT_EQ(p.vertices[k].normal, positions[k]) << k;
	}
	// the quad faces +z, the triangle (1, 4, 2) faces -x
	ASSERT_EQ(p.normals.size(), 5);
	expectNear(p.normals[0], 0, 0, 1);
	expectNear(p.normals[1], -0.70710678f, 0, 0.70710678f);
	expectNear(p.normals[2], -0.4472136f, 0, 0.8944272f);
	expectNear(p.normals[3], 0, 0, 1);
	expectNear(p.normals[4], -1, 0, 0);

	ASSERT_EQ(mesh.surfaces.size(), 1);
	ASSERT_EQ(mesh.surfaces[0].cindices.size(), 9);
	expectNear(cornerNormal(mesh, 0, 0, 7), -1, 0, 0);
	expectValidMesh(mesh);
}

// Primitives of one geometry are surfaces named after their own name, else their material.
TEST_F(DaeImport, SeveralPrimitivesAreNamedAfterThemselves) {
	std::string text = fixtureText("synthetic_polylist.dae");
	const char *second = "<triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#house-vertices\"/>"
						 "<p>4 5 6</p></triangles><triangles name=\"roof\" material=\"tiles\" count=\"1\">"
						 "<input semantic=\"VERTEX\" source=\"#house-vertices\"/><p>4 5 6</p></triangles>";
	text.insert(text.find("</mesh>"), second);
	EXPECT_EQ(run(text), "");
	ASSERT_EQ(mesh.surfaces.size(), 3);
	EXPECT_EQ(mesh.surfaces[0].name, "walls");
	EXPECT_EQ(mesh.surfaces[1].name, "");
	EXPECT_EQ(mesh.surfaces[2].name, "roof");
	expectValidMesh(mesh);
}

// -- Strips and fans

// Each "p" of a "tristrips" or "trifans" is one strip or fan: a strip's triangle k joins its
// corners k, k + 1 and k + 2, every second one turned so that all face one way (+z here); a fan's
// joins corners 0, k + 1 and k + 2. The zero-area triangles that join pieces of a strip stay, as
// other zero-area triangles do. Assimp makes the same triangles of the file, in the same winding.
TEST(MeshFileDAE, StripsAndFansAreTheirTriangles) {
	const std::string path = daeFixture("synthetic_strips_fans.dae");
	MeshFileDAE dae;
	Mesh mesh;
	const DaeRun r = runDae(dae, mesh, path, true);
	ASSERT_TRUE(r.loaded) << r.errors;
	EXPECT_EQ(r.errors, "");
	expectValidMesh(mesh);

	const struct {
		const char *surface;
		std::vector<int> positions; // of the primitive's corners
		int flat;                   // triangles of zero area
	} primitives[] = {
		{"strip", {0, 1, 2, 2, 1, 3, 2, 3, 4, 4, 3, 5, 6, 7, 8, 8, 7, 9}, 0},
		{"fan", {0, 1, 2, 0, 2, 3, 0, 3, 4}, 0},
		{"plain", {0, 1, 2}, 0},
		{"joined", {3, 4, 5, 5, 4, 6, 5, 6, 6, 6, 6, 7, 6, 7, 7, 7, 7, 8, 7, 8, 9}, 4},
		{"round", {10, 11, 9, 10, 9, 7}, 0},
	};
	ASSERT_EQ(mesh.surfaces.size(), 5);
	int surface = 0;
	for (const MeshFileDAE::Geometry &g : dae.geometries) {
		for (const MeshFileDAE::Primitive &p : g.primitives) {
			SCOPED_TRACE(surface);
			const auto &expected = primitives[surface];
			ASSERT_EQ(p.vertices.size(), (int)expected.positions.size());
			for (int k = 0; k < p.vertices.size(); k++) {
				EXPECT_EQ(p.position_indices[p.vertices[k].position], expected.positions[(size_t)k]) << k;
			}
			const Mesh::Surface &s = mesh.surfaces[surface];
			EXPECT_EQ(s.name, expected.surface);
			ASSERT_EQ(s.cindices.size(), p.vertices.size());
			int flat = 0;
			for (int k = 0; k < s.cindices.size(); k += 3) {
				const vec3 a = cornerPosition(mesh, surface, 0, k), b = cornerPosition(mesh, surface, 0, k + 1),
						   c = cornerPosition(mesh, surface, 0, k + 2);
				const float z = cross(b - a, c - a).z;
				if (z == 0.0f) flat++;
				else EXPECT_GT(z, 0.0f) << k;
			}
			EXPECT_EQ(flat, expected.flat);
			surface++;
		}
	}
	expectSameTriangles(ourTriangles(mesh), assimpTriangles(path, 2));
}

// A strip's corners are three a tuple: counted before any is made, they fail the load when the
// surfaces of a load could not hold them, however short the text.
TEST(MeshFileDAE, StripsBeyondTheSurfaceBytesFailTheLoad) {
	std::string strip;
	for (int k = 0; k < 100; k++) strip += std::to_string(k % 3) + " ";
	const std::string text = "<COLLADA><library_geometries><geometry id=\"g\"><mesh><source id=\"p\"><float_array id=\"pa\" "
		"count=\"9\">0 0 0 1 0 0 0 1 0</float_array><technique_common><accessor source=\"#pa\" count=\"3\" stride=\"3\"/>"
		"</technique_common></source><vertices id=\"v\"><input semantic=\"POSITION\" source=\"#p\"/></vertices>"
		"<tristrips count=\"1\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/><p>" + strip +
		"</p></tristrips></mesh></geometry></library_geometries></COLLADA>";
	// 98 triangles of 3 corners, a position and two indices each: 7056 bytes
	for (int64_t bytes : {7056, 7055}) {
		SCOPED_TRACE(bytes);
		MeshFileDAE dae;
		dae.limits.surface_bytes = bytes;
		Mesh mesh;
		const DaeRun r = runDae(dae, mesh, text);
		if (bytes == 7056) {
			EXPECT_EQ(r.errors, "");
			EXPECT_TRUE(r.loaded);
			ASSERT_EQ(dae.geometries.size(), 1);
			EXPECT_EQ(dae.geometries[0].primitives[0].vertices.size(), 294);
			continue;
		}
		expectRefused(r.loaded, mesh, r.errors,
			"MeshFileDAE::load(): more than 7055 bytes of surfaces in \"synthetic.dae\" file\n");
		EXPECT_EQ(dae.geometries.size(), 0);
	}
}

// -- Polygons

// A geometry of the polygons over one list of positions: the polygons of a "polylist", or each the
// "p" of a "polygons" element.
std::string polygonGeometry(const std::string &id, const std::vector<std::vector<vec3>> &polygons, bool polylist) {
	std::ostringstream positions, corners, counts;
	positions.precision(9);
	int n = 0;
	for (const std::vector<vec3> &polygon : polygons) {
		if (!polylist) corners << "<p>";
		for (const vec3 &q : polygon) {
			positions << q.x << " " << q.y << " " << q.z << " ";
			corners << n++ << " ";
		}
		if (!polylist) corners << "</p>";
		counts << polygon.size() << " ";
	}
	const std::string kind = polylist ? "polylist" : "polygons";
	const std::string vcount = polylist ? "<vcount>" + counts.str() + "</vcount><p>" + corners.str() + "</p>" : corners.str();
	return "<geometry id=\"" + id + "\" name=\"" + id + "\"><mesh><source id=\"" + id + "-p\"><float_array id=\"" + id +
		"-pa\" count=\"" + std::to_string(3 * n) + "\">" + positions.str() + "</float_array><technique_common><accessor source=\"#" +
		id + "-pa\" count=\"" + std::to_string(n) + "\" stride=\"3\"><param name=\"X\" type=\"float\"/>"
		"<param name=\"Y\" type=\"float\"/><param name=\"Z\" type=\"float\"/></accessor></technique_common></source>"
		"<vertices id=\"" + id + "-v\"><input semantic=\"POSITION\" source=\"#" + id + "-p\"/></vertices><" + kind +
		" count=\"" + std::to_string(polygons.size()) + "\"><input semantic=\"VERTEX\" source=\"#" + id + "-v\" offset=\"0\"/>" +
		vcount + "</" + kind + "></mesh></geometry>";
}

// A Z-up document of the geometries and a scene of one node, which places the geometry or
// controller of the address.
std::string daeOfScene(const std::string &geometries, const std::string &instance, const std::string &controllers = "") {
	return "<COLLADA><asset><up_axis>Z_UP</up_axis></asset><library_geometries>" + geometries + "</library_geometries>"
		"<library_controllers>" + controllers + "</library_controllers><library_visual_scenes><visual_scene id=\"s\"><node>" +
		instance + "</node></visual_scene></library_visual_scenes><scene><instance_visual_scene url=\"#s\"/></scene></COLLADA>";
}

// The geometry of the polygons, placed once.
std::string daeOfPolygons(const std::vector<std::vector<vec3>> &polygons, bool polylist) {
	return daeOfScene(polygonGeometry("g", polygons, polylist), "<instance_geometry url=\"#g\"/>");
}

// A polygon that is not convex was fanned into triangles that overlap and turn back (a U of area 7
// gave 11); now its triangles cover it once, in a "polylist" or a "polygons" element, flat or
// tilted. One that crosses itself keeps the fan and warns. Where the polygon is simple, Assimp's
// triangles of the same file cover it as ours do.
TEST(MeshFileDAE, TrianglesCoverEachPolygonOnce) {
	TempDir dir;
	const std::string path = dir / "polygon.dae";
	for (const PolygonCase &c : polygonCases()) {
		for (bool tilted : {false, true}) {
			for (bool polylist : {true, false}) {
				SCOPED_TRACE(c.name + (tilted ? " tilted" : "") + (polylist ? " polylist" : " polygons"));
				const std::vector<vec3> points = placed(c.outline, tilted);
				const int n = (int)points.size();
				writeBytes(path, daeOfPolygons({points}, polylist));
				MeshFileDAE dae;
				Mesh mesh;
				const DaeRun r = runDae(dae, mesh, path, true);
				ASSERT_TRUE(r.loaded) << r.errors;
				expectValidMesh(mesh);
				const Mesh::Surface &s = mesh.surfaces[0];
				ASSERT_EQ(s.cindices.size(), 3 * (n - 2));
				if (c.simple) {
					EXPECT_EQ(r.errors, "");
					EXPECT_NEAR(trianglesArea(s), trueArea(c), 1e-5 * trueArea(c));
					// note: Assimp's triangles of the notch lying flat cover part of it twice (18 for 10)
					if (tilted || c.name != "notch_with_corners_along_its_edges") {
						EXPECT_NEAR(assimpFileArea(path), trueArea(c), 1e-5 * trueArea(c));
					}
					continue;
				}
				EXPECT_EQ(r.errors, "MeshFileDAE::load(): 1 self-intersecting polygon in \"" + path + "\" file is fan-triangulated\n");
				for (int k = 0; k < s.cindices.size(); k++) {
					const vec3 &q = points[(size_t)(k % 3 == 0 ? 0 : k / 3 + k % 3)];
					expectNear(cornerPosition(mesh, 0, 0, k), q.x, q.y, q.z, 0.0f);
				}
			}
		}
	}
}

// The polygons of a file that cross themselves, in any geometry, are told of in one warning.
TEST_F(DaeImport, SelfIntersectingPolygonsOfAFileGiveOneWarning) {
	const std::vector<vec3> bowtie = placed({{0, 0}, {2, 2}, {2, 0}, {0, 2}}, false);
	const std::vector<vec3> square = placed({{0, 0}, {1, 0}, {1, 1}, {0, 1}}, false);
	// a second geometry, placed too, of one more
	const std::string text = daeOfScene(polygonGeometry("g", {bowtie, square, bowtie}, true) + polygonGeometry("h", {bowtie}, false),
		"<instance_geometry url=\"#g\"/><instance_geometry url=\"#h\"/>");
	EXPECT_EQ(run(text), "MeshFileDAE::load(): 3 self-intersecting polygons in \"synthetic.dae\" file are fan-triangulated\n");
	EXPECT_TRUE(loaded);
	EXPECT_EQ(mesh.surfaces.size(), 2);
}

// Polygons that take more steps to triangulate than their file may fail the load; one copy fewer
// loads. Each comb on its side takes millions of steps.
TEST(MeshFileDAE, PolygonsBeyondTheirBudgetFailTheLoad) {
	const std::vector<vec3> points = placed(comb(2000, true), false);
	const int copies = copiesBeyondTheBudget(points);
	ASSERT_LE(copies, 4);
	for (int n : {copies - 1, copies}) {
		SCOPED_TRACE(n);
		MeshFileDAE dae;
		Mesh mesh;
		const DaeRun r = runDae(dae, mesh, daeOfPolygons(std::vector<std::vector<vec3>>((size_t)n, points), true));
		if (n < copies) {
			EXPECT_TRUE(r.loaded);
			EXPECT_EQ(r.errors, "");
		} else {
			expectRefused(r.loaded, mesh, r.errors,
				"MeshFileDAE::load(): polygons of \"synthetic.dae\" file take too many steps to triangulate\n");
		}
	}
}

// -- Controllers

TEST_F(DaeImport, SkinKeepsFourInfluencesOfBlankSeparatedJoints) {
	EXPECT_EQ(run(fixtureText("synthetic_skin.dae")), "");

	ASSERT_EQ(dae.skins.size(), 1);
	const MeshFileDAE::Skin &skin = dae.skins[0];
	EXPECT_EQ(skin.source, "#body-mesh");
	const char *joints[] = {"J0", "J1", "S2", "J3", "J4"};
	ASSERT_EQ(skin.joints.size(), 5);
	for (int j = 0; j < 5; j++) EXPECT_EQ(skin.joints[j], joints[j]);
	ASSERT_EQ(skin.inverse_bind.size(), 5);
	expectNear(skin.bind_shape.getTranslate(), 1, 2, 3);

	// WEIGHT before JOINT in each influence. A fifth influence replaces the first of the two
	// smallest; the four kept are normalised.
	struct Expected {
		int count;
		int bones[4];
		float weights[4];
	} expected[3] = {
		{4, {0, 1, 4, 3}, {0.5f / 1.1f, 0.2f / 1.1f, 0.3f / 1.1f, 0.1f / 1.1f}},
		{4, {4, 0, 2, 1}, {0.3f / 1.5f, 0.5f / 1.5f, 0.2f / 1.5f, 0.5f / 1.5f}},
		{2, {4, 3, 0, 0}, {0.5f, 0.5f, 0.0f, 0.0f}},
	};
	ASSERT_EQ(skin.weights.size(), 3);
	for (int v = 0; v < 3; v++) {
		SCOPED_TRACE(v);
		EXPECT_EQ(skin.weights[v].count, expected[v].count);
		for (int s = 0; s < 4; s++) {
			EXPECT_EQ(skin.weights[v].bones[s], expected[v].bones[s]);
			EXPECT_NEAR(skin.weights[v].weights[s], expected[v].weights[s], 1e-6f);
		}
	}

	// One bone per joint in joint order; the one found by sid is named by it. Bind poses are
	// relative to the parent bone, turned from Y up and scaled from metres.
	ASSERT_EQ(mesh.bones.size(), 5);
	const struct {
		const char *name;
		int parent;
		vec3 position;
	} bones[] = {{"J0", -1, {0, 0, 100}}, {"J1", 0, {0, 0, 100}}, {"S2", 1, {0, 0, 100}}, {"J3", 0, {100, 0, 0}},
		{"J4", -1, {0, -500, 0}}};
	for (int b = 0; b < 5; b++) {
		SCOPED_TRACE(b);
		EXPECT_EQ(mesh.bones[b].name, bones[b].name);
		EXPECT_EQ(mesh.bones[b].parent, bones[b].parent);
		expectNear(mesh.bones[b].position, bones[b].position.x, bones[b].position.y, bones[b].position.z);
		expectNear(mesh.bones[b].scale, 1, 1, 1);
		EXPECT_NEAR(mesh.bones[b].rotation.w * mesh.bones[b].rotation.w, 1.0f, 1e-6f);
	}

	// Positions go through the bind shape matrix, then to Z up in centimetres.
	ASSERT_EQ(mesh.surfaces.size(), 1);
	ASSERT_EQ(mesh.surfaces[0].cindices.size(), 3);
	expectNear(cornerPosition(mesh, 0, 0, 0), 100, -300, 200);
	expectNear(cornerPosition(mesh, 0, 0, 1), 200, -300, 200);
	expectNear(cornerPosition(mesh, 0, 0, 2), 100, -300, 300);
	for (int k = 0; k < 3; k++) {
		SCOPED_TRACE(k);
		const Mesh::Weight &w = cornerWeight(mesh, 0, k);
		EXPECT_EQ(w.count, expected[k].count);
		for (int s = 0; s < w.count; s++) {
			EXPECT_EQ(w.bones[s], expected[k].bones[s]);
			EXPECT_NEAR(w.weights[s], expected[k].weights[s], 1e-6f);
		}
	}
	expectValidMesh(mesh);
}

// Influences below 0.001 are dropped, those from it on kept; a vertex left without influences
// has none.
TEST_F(DaeImport, InfluencesBelowAThousandthAreDropped) {
	const char *text = R"(<COLLADA><library_controllers><controller id="k"><skin source="#g">
 <source id="j"><Name_array id="ja" count="3">a b c</Name_array>
  <technique_common><accessor source="#ja" count="3"/></technique_common></source>
 <source id="w"><float_array id="wa" count="3">0.5 0.001 0.0009</float_array>
  <technique_common><accessor source="#wa" count="3"/></technique_common></source>
 <joints><input semantic="JOINT" source="#j"/></joints>
 <vertex_weights count="2"><input semantic="JOINT" source="#j" offset="0"/><input semantic="WEIGHT" source="#w" offset="1"/>
  <vcount>3 1</vcount><v>0 0 1 1 2 2 2 2</v></vertex_weights>
</skin></controller></library_controllers></COLLADA>)";
	EXPECT_EQ(run(text), "");
	ASSERT_EQ(dae.skins.size(), 1);
	const MeshFileDAE::Skin &skin = dae.skins[0];
	ASSERT_EQ(skin.weights.size(), 2);
	EXPECT_EQ(skin.weights[0].count, 2);
	EXPECT_EQ(skin.weights[0].bones[1], 1);
	EXPECT_NEAR(skin.weights[0].weights[1], 0.001f / 0.501f, 1e-6f);
	EXPECT_EQ(skin.weights[1].count, 0);
}

TEST_F(DaeImport, MorphAddsATargetPerGeometry) {
	EXPECT_EQ(run(fixtureText("synthetic_morph.dae")), "");

	ASSERT_EQ(dae.morphs.size(), 1);
	ASSERT_EQ(dae.morphs[0].targets.size(), 2);
	EXPECT_EQ(dae.morphs[0].targets[0], "smile");
	EXPECT_EQ(dae.morphs[0].targets[1], "frown");
	EXPECT_EQ(dae.nodes[1].morph, "#face-morph");
	EXPECT_EQ(dae.nodes[1].geometry, "#face");

	ASSERT_EQ(mesh.surfaces.size(), 1);
	const Mesh::Surface &s = mesh.surfaces[0];
	ASSERT_EQ(s.targets.size(), 3);
	const char *names[] = {"face", "smile", "frown"};
	const float heights[] = {0, 1, -1};
	for (int t = 0; t < 3; t++) {
		SCOPED_TRACE(t);
		EXPECT_EQ(s.targets[t].name, names[t]);
		expectNear(cornerPosition(mesh, 0, t, 1), 1, 0, heights[t]);
		expectNear(cornerNormal(mesh, 0, t, 1), 0, 0, 1);
	}
	expectNear(mesh.bound_box.getMin(), 0, 0, -1);
	expectNear(mesh.bound_box.getMax(), 1, 1, 1);
	expectValidMesh(mesh);
}

// A morph target keeps its base's triangles: split by its own shape, its polygon would give
// corners that stand for other corners of the base. A concave base (the U) with a target clipped
// otherwise (a shallower U) and a convex one (an octagon), and a convex base with a concave
// target: each corner of each target is that target's own corner of the polygon, and the
// triangles cover the base, and each convex shape, once.
TEST(MeshFileDAE, MorphTargetsKeepTheTrianglesOfTheirBase) {
	const std::vector<dvec2> u = polygonCases()[3].outline;
	ASSERT_EQ(polygonCases()[3].name, "u_octagon");
	std::vector<dvec2> shallow = u, octagon;
	shallow[4].y = shallow[5].y = 2.5;
	for (int k = 0; k < 8; k++) octagon.push_back({1.5 + 2.0 * std::cos(M_PI * (k - 3) / 4.0), 1.5 + 2.0 * std::sin(M_PI * (k - 3) / 4.0)});
	const struct {
		const char *name;
		std::vector<std::vector<dvec2>> shapes; // the base, then the targets
		std::vector<bool> convex;
	} cases[] = {
		{"concave_base", {u, shallow, octagon}, {false, false, true}},
		{"convex_base", {octagon, u}, {true, false}},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		std::string geometries, names;
		std::vector<std::vector<vec3>> shapes;
		for (size_t t = 0; t < c.shapes.size(); t++) {
			shapes.push_back(placed(c.shapes[t], false));
			const std::string id = "shape" + std::to_string(t);
			geometries += polygonGeometry(id, {shapes.back()}, true);
			if (t > 0) names += " " + id;
		}
		const std::string count = std::to_string(c.shapes.size() - 1);
		const std::string morph = "<controller id=\"m\"><morph source=\"#shape0\"><source id=\"t\"><IDREF_array id=\"ta\" count=\"" +
			count + "\">" + names + "</IDREF_array><technique_common><accessor source=\"#ta\" count=\"" + count +
			"\"/></technique_common></source><targets><input semantic=\"MORPH_TARGET\" source=\"#t\"/></targets></morph></controller>";
		MeshFileDAE dae;
		Mesh mesh;
		const DaeRun r = runDae(dae, mesh, daeOfScene(geometries, "<instance_controller url=\"#m\"/>", morph));
		ASSERT_TRUE(r.loaded) << r.errors;
		EXPECT_EQ(r.errors, "");
		expectValidMesh(mesh);
		const Mesh::Surface &s = mesh.surfaces[0];
		ASSERT_EQ(s.targets.size(), c.shapes.size());
		ASSERT_EQ(s.cindices.size(), 18);
		for (size_t t = 0; t < c.shapes.size(); t++) {
			SCOPED_TRACE(t);
			double area = 0.0;
			for (int k = 0; k < 18; k += 3) {
				const dvec3 a(cornerPosition(mesh, 0, (int)t, k)), b(cornerPosition(mesh, 0, (int)t, k + 1)),
					d(cornerPosition(mesh, 0, (int)t, k + 2));
				area += length(cross(b - a, d - a)) / 2.0;
			}
			if (t == 0 || c.convex[t]) {
				EXPECT_NEAR(area, std::fabs(twiceArea(c.shapes[t])) / 2.0, 1e-5);
			}
			for (int k = 0; k < 18; k++) {
				const vec3 p = cornerPosition(mesh, 0, 0, k);
				const auto corner = std::find_if(shapes[0].begin(), shapes[0].end(),
					[&](const vec3 &q) { return q.x == p.x && q.y == p.y && q.z == p.z; });
				ASSERT_NE(corner, shapes[0].end());
				const vec3 &q = shapes[t][(size_t)(corner - shapes[0].begin())];
				expectNear(cornerPosition(mesh, 0, (int)t, k), q.x, q.y, q.z, 0.0f);
			}
		}
	}
}

// A morph target that can't be read, or can't stand beside its base, would leave the surfaces
// without it: the load fails, with one message however many nodes instance the morph (two of the
// face's, three of the ribbon's). So does a target of vertices alone ("lifted") of another number
// of positions or normals than its base's vertices, or whose vertices can't be read.
TEST(MeshFileDAE, MorphTargetsThatDontFitTheBaseFailTheLoad) {
	const struct {
		const char *name;
		const char *fixture;
		const char *find, *replace;
		const char *message;
	} cases[] = {
		{"target_that_is_no_geometry", "synthetic_morph.dae", "count=\"2\">smile frown</IDREF_array>",
			"count=\"2\">smile nowhere</IDREF_array>",
			"MeshFileDAE::load(): can't find \"nowhere\" geometry in \"synthetic.dae\" file\n"},
		{"target_of_two_primitives", "synthetic_morph.dae",
			"<p>0 1 2</p>\n        </triangles>\n      </mesh>\n    </geometry>\n  </library_geometries>",
			"<p>0 1 2</p>\n        </triangles><triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#frown-vertices\" "
			"offset=\"0\"/><p>2 1 0</p></triangles></mesh></geometry></library_geometries>",
			"MeshFileDAE::load(): bad number of \"frown\" morph target surfaces in \"synthetic.dae\" file\n"},
		{"target_of_other_positions", "synthetic_morph.dae",
			"count=\"9\">0 0 -1 1 0 -1 0 1 -1</float_array>\n          <technique_common>\n            "
			"<accessor source=\"#frown-positions-array\" count=\"3\"",
			"count=\"12\">0 0 -1 1 0 -1 0 1 -1 1 1 -1</float_array><technique_common>"
			"<accessor source=\"#frown-positions-array\" count=\"4\"",
			"MeshFileDAE::load(): bad number of \"frown\" morph target arrays in \"synthetic.dae\" file\n"},
		{"targets_past_their_array", "synthetic_morph.dae", "<accessor source=\"#face-targets-array\" count=\"2\"",
			"<accessor source=\"#face-targets-array\" count=\"3\"",
			"MeshFileDAE::load(): can't read 3 targets in \"synthetic.dae\" file\n"},
		{"targets_that_name_nothing", "synthetic_morph.dae",
			"<input semantic=\"MORPH_TARGET\" source=\"#face-targets\"/>",
			"<input semantic=\"MORPH_TARGET\" source=\"#nowhere\"/>",
			"MeshFileDAE::get_node_id(): can't find \"#nowhere\" node\n"
			"MeshFileDAE::load(): can't read targets of \"face-morph\" morph in \"synthetic.dae\" file\n"},
		{"target_with_an_index_outside", "synthetic_morph.dae",
			"source=\"#frown-vertices\" offset=\"0\"/>\n          <p>0 1 2</p>",
			"source=\"#frown-vertices\" offset=\"0\"/><p>0 1 9</p>",
			"MeshFileDAE::load(): 1 indices outside their arrays in \"triangles\" element of \"frown\" geometry in "
			"\"synthetic.dae\" file\n"},
		{"target_of_vertices_alone_with_one_more", "synthetic_morph_strips.dae",
			"count=\"18\">0 0 7 0 1 2 0 0 2 0 2 2 1 0 2 1 1 2</float_array>",
			"count=\"21\">0 0 7 0 1 2 0 0 2 0 2 2 1 0 2 1 1 2 3 3 3</float_array>",
			"MeshFileDAE::load(): bad number of \"lifted\" morph target arrays in \"synthetic.dae\" file\n"},
		{"target_of_vertices_alone_with_a_normal_less", "synthetic_morph_strips.dae",
			"count=\"18\">1 0 0 0 1 0 0 0 1 0 0 -1 0 -1 0 -1 0 0</float_array>",
			"count=\"15\">1 0 0 0 1 0 0 0 1 0 0 -1 0 -1 0</float_array>",
			"MeshFileDAE::load(): bad number of \"lifted\" morph target arrays in \"synthetic.dae\" file\n"},
		{"target_of_vertices_whose_normals_name_nothing", "synthetic_morph_strips.dae",
			"<input semantic=\"NORMAL\" source=\"#lifted-normals\"/>", "<input semantic=\"NORMAL\" source=\"#nowhere\"/>",
			"MeshFileDAE::get_node_id(): can't find \"#nowhere\" node\n"
			"MeshFileDAE::load(): can't read \"NORMAL\" input of \"vertices\" element of \"lifted\" geometry in "
			"\"synthetic.dae\" file\n"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		std::string text = fixtureText(c.fixture);
		const size_t at = text.find(c.find);
		ASSERT_NE(at, std::string::npos);
		text.replace(at, strlen(c.find), c.replace);
		const size_t head = text.find("<node id=\"head\">");
		if (head != std::string::npos) text.insert(head, "<node id=\"twin\"><instance_controller url=\"#face-morph\"/></node>");
		MeshFileDAE dae;
		Mesh mesh;
		const DaeRun r = runDae(dae, mesh, text);
		expectRefused(r.loaded, mesh, r.errors, c.message);
	}
}

// A morph over strips, as a morph, a skin on the morph and a morph on a skin. Its targets are a
// strip again ("wave") and vertices alone, which take the strip's triangles: each corner of a
// target is the target's vertex of the base's corner, with the target's normal of that vertex
// ("lifted"), or, where its vertices hold none ("bent"), the normal that the base's triangles
// give it over the target's positions. (Assimp reads the file's every position as 0.)
TEST_F(DaeImport, MorphTargetsOfStripsAndOfVerticesAlone) {
	EXPECT_EQ(run(fixtureText("synthetic_morph_strips.dae")), "");
	ASSERT_TRUE(loaded);
	expectValidMesh(mesh);

	// each shape's positions, and the lifted normals, by vertex
	const vec3 shapes[4][6] = {
		{{0, 0, 5}, {0, 1, 0}, {0, 0, 0}, {0, 2, 0}, {1, 0, 0}, {1, 1, 0}},
		{{0, 0, 5}, {0, 1, 0}, {0, 0, 0}, {0, 2, 0}, {1, 0, 1}, {1, 1, 1}},
		{{0, 0, 7}, {0, 1, 2}, {0, 0, 2}, {0, 2, 2}, {1, 0, 2}, {1, 1, 2}},
		{{0, 0, 5}, {0, 1, 0}, {0, 0, 0}, {0, 2, 1}, {1, 0, 0}, {1, 1, 0}},
	};
	const vec3 lifted_normals[6] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, -1}, {0, -1, 0}, {-1, 0, 0}};
	const int vertices[9] = {2, 4, 1, 1, 4, 5, 1, 5, 3}; // of the strip's corners
	const char *names[4] = {"ribbon", "wave", "lifted", "bent"};
	ASSERT_EQ(mesh.surfaces.size(), 3);
	for (int s = 0; s < 3; s++) {
		SCOPED_TRACE(s);
		const Mesh::Surface &surface = mesh.surfaces[s];
		ASSERT_EQ(surface.targets.size(), 4);
		ASSERT_EQ(surface.cindices.size(), 9);
		for (int t = 0; t < 4; t++) {
			SCOPED_TRACE(t);
			EXPECT_EQ(surface.targets[t].name, names[t]);
			for (int k = 0; k < 9; k++) {
				const vec3 &p = shapes[t][vertices[k]];
				expectNear(cornerPosition(mesh, s, t, k), p.x, p.y, p.z, 0.0f);
				if (t == 2) {
					const vec3 &n = lifted_normals[vertices[k]];
					expectNear(cornerNormal(mesh, s, t, k), n.x, n.y, n.z, 0.0f);
				}
			}
		}
		// the first vertex stands in the first triangle alone, which lies flat in the base and in
		// "bent"; the raised vertex of "bent" takes the normal of the one triangle that holds it
		expectNear(cornerNormal(mesh, s, 0, 0), 0, 0, 1);
		expectNear(cornerNormal(mesh, s, 3, 0), 0, 0, 1);
		expectNear(cornerNormal(mesh, s, 3, 8), 0, -0.70710678f, 0.70710678f);
		EXPECT_EQ(surface.weights.size() > 0, s > 0);
	}
	ASSERT_EQ(mesh.bones.size(), 1);
	EXPECT_EQ(mesh.bones[0].name, "bone");
	for (int s = 1; s < 3; s++) {
		for (int k = 0; k < 9; k++) {
			EXPECT_EQ(cornerWeight(mesh, s, k).count, 1);
			EXPECT_EQ(cornerWeight(mesh, s, k).bones[0], 0);
		}
	}
}

// Instanced nodes become nodes of their own; a controller chain runs skin -> morph -> geometry,
// and when the geometry goes to a further node, the skin and morph go with it.
TEST_F(DaeImport, InstancesAndControllerChains) {
	EXPECT_EQ(run(fixtureText("synthetic_instances.dae")), "");

	const struct {
		const char *id;
		int parent;
		const char *geometry, *skin, *morph;
	} nodes[] = {
		{"", -1, "", "", ""},
		{"skeleton", 0, "", "", ""},
		{"bone", 1, "", "", ""},
		{"pair", 0, "", "", ""},
		{"part", 3, "#tri", "", ""},
		{"part", 3, "#tri", "", ""},
		{"both", 0, "#tri", "", ""},
		{"", 6, "#base", "#base-skin", "#base-morph"},
	};
	ASSERT_EQ(dae.nodes.size(), 8);
	for (int i = 0; i < 8; i++) {
		SCOPED_TRACE(i);
		EXPECT_EQ(dae.nodes[i].id, nodes[i].id);
		EXPECT_EQ(dae.nodes[i].parent, nodes[i].parent);
		EXPECT_EQ(dae.nodes[i].geometry, nodes[i].geometry);
		EXPECT_EQ(dae.nodes[i].skin, nodes[i].skin);
		EXPECT_EQ(dae.nodes[i].morph, nodes[i].morph);
	}
	ASSERT_EQ(dae.nodes[3].children.size(), 2);
	EXPECT_EQ(dae.nodes[3].children[1], 5);

	ASSERT_EQ(mesh.surfaces.size(), 4);
	for (int s = 0; s < 2; s++) expectNear(cornerPosition(mesh, s, 0, 2), 10, 6, 0);
	expectNear(cornerPosition(mesh, 2, 0, 2), 0, 1, 0);
	EXPECT_EQ(mesh.surfaces[2].weights.size(), 0);

	const Mesh::Surface &skinned = mesh.surfaces[3];
	ASSERT_EQ(skinned.targets.size(), 2);
	EXPECT_EQ(skinned.targets[0].name, "base");
	EXPECT_EQ(skinned.targets[1].name, "raised");
	expectNear(cornerPosition(mesh, 3, 1, 1), 2, 0, 1);
	ASSERT_EQ(skinned.cindices.size(), 3);
	for (int k = 0; k < 3; k++) {
		EXPECT_EQ(cornerWeight(mesh, 3, k).count, 1);
		EXPECT_EQ(cornerWeight(mesh, 3, k).bones[0], 0);
		EXPECT_FLOAT_EQ(cornerWeight(mesh, 3, k).weights[0], 1.0f);
	}
	ASSERT_EQ(mesh.bones.size(), 1);
	EXPECT_EQ(mesh.bones[0].name, "bone");
	EXPECT_EQ(mesh.bones[0].parent, -1);
	expectValidMesh(mesh);
}

// Every placement of a geometry is converted, however many there are: by plain nodes or by
// instancing, each gives its surface of every triangle.
struct PlacementCase {
	const char *name;
	int triangles; // of the geometry
	int nodes;
	int instances; // of a node holding the nodes, 0 for plain nodes
};

const PlacementCase kPlacementCases[] = {
	{"twenty_nodes_of_6000_triangles", 6000, 20, 0},
	{"hundred_nodes_of_1000_triangles", 1000, 100, 0},
	{"ten_instances_of_ten_placements_of_1000_triangles", 1000, 10, 10},
	// a component placed as often as a forest or a building places one
	{"fifty_thousand_instances_of_a_triangle", 1, 1, 50000},
};

class DaePlacements : public DaeImport, public testing::WithParamInterface<PlacementCase> {};

TEST_P(DaePlacements, EveryPlacementIsConverted) {
	const PlacementCase &c = GetParam();
	EXPECT_EQ(run(daePlacedScene(c.triangles, c.nodes, c.instances)), "");
	EXPECT_TRUE(loaded);
	const int placements = c.nodes * std::max(c.instances, 1);
	ASSERT_EQ(mesh.surfaces.size(), placements);
	for (int s = 0; s < placements; s++) EXPECT_EQ(mesh.surfaces[s].cindices.size(), 3 * c.triangles) << s;
	if (c.instances == 0) expectNear(cornerPosition(mesh, placements - 1, 0, 0), (float)(c.triangles * (placements - 1)), 0, 0);
	expectValidMesh(mesh);
}

INSTANTIATE_TEST_SUITE_P(MeshFileDAE, DaePlacements, testing::ValuesIn(kPlacementCases),
	[](const auto &i) { return std::string(i.param.name); });

// -- Skeletons

TEST_F(DaeImport, JointNodesWithoutGeometryAreTheSkeleton) {
	const char *text = R"(<COLLADA><asset><up_axis>Y_UP</up_axis></asset>
		<library_visual_scenes><visual_scene id="s">
			<node id="hip" type="JOINT"><translate>0 1 0</translate>
				<node sid="knee" type="JOINT"><rotate>0 0 1 90</rotate><translate>0 1 0</translate></node>
			</node>
			<node name="lonely" type="JOINT"/>
			<node id="prop"><node id="tip" type="JOINT"><scale>2 2 2</scale></node></node>
		</visual_scene></library_visual_scenes>
		<scene><instance_visual_scene url="#s"/></scene></COLLADA>)";
	EXPECT_EQ(run(text), "");
	EXPECT_EQ(mesh.surfaces.size(), 0);

	ASSERT_EQ(mesh.bones.size(), 4);
	EXPECT_EQ(mesh.bones[0].name, "hip");
	EXPECT_EQ(mesh.bones[1].name, "knee");
	EXPECT_EQ(mesh.bones[2].name, "lonely");
	EXPECT_EQ(mesh.bones[3].name, "tip");
	EXPECT_EQ(mesh.bones[0].parent, -1);
	EXPECT_EQ(mesh.bones[1].parent, 0);
	EXPECT_EQ(mesh.bones[2].parent, -1);
	EXPECT_EQ(mesh.bones[3].parent, -1); // its parent node is no bone
	expectNear(mesh.bones[0].position, 0, 0, 1);
	// 90 degrees about the file's z, which is the engine's -y: (0, 1, 0) turns to (-1, 0, 0)
	expectNear(mesh.bones[1].position, -1, 0, 0);
	const mat4 turn(mesh.bones[1].rotation);
	expectNear(turn * vec3(1, 0, 0), 0, 0, 1);
	expectNear(mesh.bones[3].scale, 2, 2, 2);
	expectValidMesh(mesh);
}

// Two characters whose joints share a name, skinned by one controller: each instance finds the
// joint under the skeleton roots it names first, then anywhere in the scene.
struct SkeletonCase {
	const char *name;
	const char *instance; // the second body's children
	const char *bone;     // its surface's bone
	const char *message;
};

const SkeletonCase kSkeletonCases[] = {
	{"root_picks_its_character", "<instance_controller url=\"#k\"><skeleton>#B</skeleton></instance_controller>",
		"B_bone", ""},
	{"root_may_be_the_joint", "<instance_controller url=\"#k\"><skeleton>#B_bone</skeleton></instance_controller>",
		"B_bone", ""},
	{"roots_are_searched_in_order",
		"<instance_controller url=\"#k\"><skeleton>#bodyA</skeleton><skeleton>#B</skeleton></instance_controller>",
		"B_bone", ""},
	{"roots_go_with_the_geometry_to_a_further_node",
		"<instance_geometry url=\"#g\"/><instance_controller url=\"#k\"><skeleton>\n #B \n</skeleton></instance_controller>",
		"B_bone", ""},
	{"root_without_the_joint_falls_back_to_the_scene",
		"<instance_controller url=\"#k\"><skeleton>#bodyB</skeleton></instance_controller>", "A_bone", ""},
	{"no_root_takes_the_first_in_the_scene", "<instance_controller url=\"#k\"/>", "A_bone", ""},
	{"root_that_is_no_node_is_warned_about",
		"<instance_controller url=\"#k\"><skeleton>#nowhere</skeleton></instance_controller>", "A_bone",
		"MeshFileDAE::load(): can't find \"#nowhere\" skeleton\n"},
};

class DaeSkeleton : public DaeImport, public testing::WithParamInterface<SkeletonCase> {};

TEST_P(DaeSkeleton, JointsAreFoundUnderTheirRootsFirst) {
	const SkeletonCase &c = GetParam();
	std::string text = kSkinnedTriangle;
	const char *scene = "<node id=\"bone\" type=\"JOINT\"/>\n <node id=\"n\"><instance_controller url=\"#k\"/></node>";
	ASSERT_NE(text.find(scene), std::string::npos);
	text.replace(text.find(scene), strlen(scene),
		"<node id=\"A\"><node id=\"A_bone\" sid=\"bone\" type=\"JOINT\"/></node>"
		"<node id=\"B\"><node id=\"B_bone\" sid=\"bone\" type=\"JOINT\"/></node>"
		"<node id=\"bodyA\"><instance_controller url=\"#k\"><skeleton>#A</skeleton></instance_controller></node>"
		"<node id=\"bodyB\">" + std::string(c.instance) + "</node>");
	EXPECT_EQ(run(text), c.message);
	ASSERT_GE(mesh.surfaces.size(), 2);
	const struct {
		int surface;
		const char *bone;
	} skinned[] = {{0, "A_bone"}, {mesh.surfaces.size() - 1, c.bone}};
	for (const auto &s : skinned) {
		SCOPED_TRACE(s.surface);
		ASSERT_EQ(mesh.surfaces[s.surface].weights.size(), 3);
		for (int k = 0; k < 3; k++) {
			const Mesh::Weight &w = cornerWeight(mesh, s.surface, k);
			ASSERT_EQ(w.count, 1);
			ASSERT_LT(w.bones[0], mesh.bones.size());
			EXPECT_EQ(mesh.bones[w.bones[0]].name, s.bone);
		}
	}
	EXPECT_EQ(mesh.bones.size(), strcmp(c.bone, "A_bone") == 0 ? 1 : 2);
	expectValidMesh(mesh);
}

INSTANTIATE_TEST_SUITE_P(MeshFileDAE, DaeSkeleton, testing::ValuesIn(kSkeletonCases),
	[](const auto &i) { return std::string(i.param.name); });

// A skeleton that stands in library_nodes is the skin's where the scene places it by
// "instance_node": directly, through another node of the library, or with the skinned node, the
// whole character instanced; and left in the library, not placed, where the skin's <skeleton>
// names it. A <skeleton> that names no node leaves the joint to be found in the scene, where it is
// not. Assimp reads the same triangle and bone of each file that loads.
TEST(MeshFileDAE, SkeletonsInstancedFromTheLibraryAreFound) {
	const struct {
		const char *name;
		const char *library;
		const char *scene;
		const char *message;
	} cases[] = {
		{"skeleton_instanced", "<node id=\"bone\" type=\"JOINT\"><translate>1 0 0</translate></node>",
			"<node id=\"rig\"><instance_node url=\"#bone\"/></node>"
			"<node id=\"n\"><instance_controller url=\"#k\"><skeleton>#bone</skeleton></instance_controller></node>",
			""},
		{"skeleton_instanced_after_its_skin",
			"<node id=\"bone\" type=\"JOINT\"><translate>1 0 0</translate></node>",
			"<node id=\"n\"><instance_controller url=\"#k\"><skeleton>#bone</skeleton></instance_controller>"
			"<instance_node url=\"#bone\"/></node>",
			""},
		{"skeleton_instanced_through_a_node_of_the_library",
			"<node id=\"rig\"><instance_node url=\"#bone\"/></node><node id=\"bone\" type=\"JOINT\"/>",
			"<node><instance_node url=\"#rig\"/></node>"
			"<node id=\"n\"><instance_controller url=\"#k\"><skeleton>#rig</skeleton></instance_controller></node>",
			""},
		{"character_instanced",
			"<node id=\"character\"><node id=\"bone\" type=\"JOINT\"/>"
			"<node id=\"n\"><instance_controller url=\"#k\"><skeleton>#bone</skeleton></instance_controller></node></node>",
			"<node><instance_node url=\"#character\"/></node>", ""},
		{"skeleton_left_in_the_library", "<node id=\"bone\" type=\"JOINT\"/>",
			"<node id=\"n\"><instance_controller url=\"#k\"><skeleton>#bone</skeleton></instance_controller></node>",
			""},
		{"skeleton_naming_no_node", "<node id=\"bone\" type=\"JOINT\"/>",
			"<node id=\"n\"><instance_controller url=\"#k\"><skeleton>#nowhere</skeleton></instance_controller></node>",
			"MeshFileDAE::load(): can't find \"#nowhere\" skeleton\n"
			"MeshFileDAE::load(): can't find \"bone\" joint in \"%s\" file\n"},
	};
	TempDir dir;
	const std::string path = dir / "skeleton.dae";
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		std::string text = kSkinnedTriangle;
		// Assimp reads an accessor's values by its params, and lengths in the file's unit
		const std::pair<std::string, std::string> edits[] = {
			{"<up_axis>", "<unit meter=\"0.01\"/><up_axis>"},
			{"<accessor source=\"#pa\" count=\"3\" stride=\"3\"/>",
				"<accessor source=\"#pa\" count=\"3\" stride=\"3\"><param name=\"X\" type=\"float\"/>"
				"<param name=\"Y\" type=\"float\"/><param name=\"Z\" type=\"float\"/></accessor>"},
			{"<accessor source=\"#ja\" count=\"1\"/>",
				"<accessor source=\"#ja\" count=\"1\"><param name=\"JOINT\" type=\"name\"/></accessor>"},
			{"<accessor source=\"#ma\" count=\"1\" stride=\"16\"/>",
				"<accessor source=\"#ma\" count=\"1\" stride=\"16\"><param name=\"TRANSFORM\" type=\"float4x4\"/></accessor>"},
			{"<accessor source=\"#wa\" count=\"1\"/>",
				"<accessor source=\"#wa\" count=\"1\"><param name=\"WEIGHT\" type=\"float\"/></accessor>"},
			{"<node id=\"bone\" type=\"JOINT\"/>\n <node id=\"n\"><instance_controller url=\"#k\"/></node>", c.scene},
			{"<library_visual_scenes>", "<library_nodes>" + std::string(c.library) + "</library_nodes><library_visual_scenes>"},
		};
		for (const auto &edit : edits) {
			const size_t at = text.find(edit.first);
			ASSERT_NE(at, std::string::npos) << edit.first;
			text.replace(at, edit.first.size(), edit.second);
		}
		writeBytes(path, text);
		MeshFileDAE dae;
		Mesh mesh;
		const DaeRun r = runDae(dae, mesh, path, true);
		if (strlen(c.message) > 0) {
			expectRefused(r.loaded, mesh, r.errors, withPath(c.message, path).c_str());
			continue;
		}
		EXPECT_EQ(r.errors, "");
		ASSERT_TRUE(r.loaded);
		expectValidMesh(mesh);
		ASSERT_EQ(mesh.bones.size(), 1);
		EXPECT_EQ(mesh.bones[0].name, "bone");
		ASSERT_EQ(mesh.surfaces.size(), 1);
		for (int k = 0; k < 3; k++) {
			EXPECT_EQ(cornerWeight(mesh, 0, k).count, 1);
			EXPECT_EQ(cornerWeight(mesh, 0, k).bones[0], 0);
		}
		const DaeReading ours = ourReading(mesh), theirs = assimpReading(path, 2);
		EXPECT_EQ(ours.triangles, theirs.triangles);
		EXPECT_EQ(ours.bones, theirs.bones);
		expectSameBox(ours.box, theirs.box);
	}
}

// A skinned strip placed through instance_node, its skeleton root named by <skeleton>#joint1</skeleton>
// and joint1's tree left in library_nodes, which no scene node instances. The joints stand where
// their library parents alone place them: joint1 at the rig's (10, 0, 0) and its own (0, 0, 1),
// joint2 2 above it, stretched to 4 by the animation; the rig's prop is no part of the scene.
// Assimp reads the same triangles and bones (and drops the animation of joints its scene lacks).
TEST_F(DaeImport, SkeletonLeftInTheLibraryIsTheSkins) {
	const std::string path = daeFixture("synthetic_library_skeleton.dae");
	EXPECT_EQ(run(path, true), "");
	ASSERT_TRUE(loaded);
	expectValidMesh(mesh);
	ASSERT_EQ(mesh.bones.size(), 2);
	EXPECT_EQ(mesh.bones[0].name, "joint1");
	EXPECT_EQ(mesh.bones[1].name, "joint2");
	EXPECT_EQ(mesh.bones[0].parent, -1);
	EXPECT_EQ(mesh.bones[1].parent, 0);
	expectNear(mesh.bones[0].position, 10, 0, 1);
	expectNear(mesh.bones[1].position, 0, 0, 2);
	ASSERT_EQ(mesh.surfaces.size(), 1);
	ASSERT_EQ(mesh.surfaces[0].cindices.size(), 6);
	ASSERT_GT(mesh.surfaces[0].weights.size(), 0);
	for (int k = 0; k < 6; k++) {
		const Mesh::Weight &w = cornerWeight(mesh, 0, k);
		ASSERT_EQ(w.count, 1);
		EXPECT_EQ(w.bones[0], cornerPosition(mesh, 0, 0, k).z > 1.0f ? 1 : 0) << k;
	}
	ASSERT_EQ(mesh.animations.size(), 1);
	const Mesh::Animation &animation = mesh.animations[0];
	ASSERT_EQ(animation.frames.size(), 31);
	expectNear(animation.frames[0].xyz[0], 10, 0, 1);
	expectNear(animation.frames[0].xyz[1], 0, 0, 2);
	expectNear(animation.frames[30].xyz[0], 10, 0, 1);
	expectNear(animation.frames[30].xyz[1], 0, 0, 4);

	const DaeReading ours = ourReading(mesh), theirs = assimpReading(path, 2);
	EXPECT_EQ(ours.triangles, theirs.triangles);
	EXPECT_EQ(ours.bones, theirs.bones);
	expectSameBox(ours.box, theirs.box);
}

// Bone indices are 16-bit: a skeleton or a skin of more bones than they hold fails the load with
// one message naming the file, rather than give a mesh with bones or skins left out.
TEST(MeshFileDAE, MoreBonesThanIndicesHoldAreRefused) {
	auto skeleton = [](int joints) {
		std::string text = "<COLLADA><library_visual_scenes><visual_scene id=\"s\">";
		for (int i = 0; i < joints; i++) text += "<node type=\"JOINT\"/>";
		return text + "</visual_scene></library_visual_scenes><scene><instance_visual_scene url=\"#s\"/></scene></COLLADA>";
	};
	const std::string skinned = "<node id=\"n\"><instance_controller url=\"#k\"/></node>";
	const int most = MeshFileDAE::MaxBones;
	const struct {
		const char *name;
		std::string text;
		int bones; // 0: refused
		int weights;
	} cases[] = {
		{"skeleton_of_32767_joints", skeleton(most), most, 0},
		{"skeleton_of_32768_joints", skeleton(most + 1), 0, 0},
		{"skin_of_32767_joints", daeSkinOfJoints(most, skinned), most, 3},
		{"skin_of_32768_joints", daeSkinOfJoints(most + 1, skinned), 0, 0},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		MeshFileDAE dae;
		Mesh mesh;
		const DaeRun r = runDae(dae, mesh, c.text);
		ASSERT_TRUE(r.parsed);
		if (c.bones == 0) {
			expectRefused(r.loaded, mesh, r.errors, "MeshFileDAE::load(): more than 32767 bones in \"synthetic.dae\" file\n");
			continue;
		}
		EXPECT_EQ(r.errors, "");
		EXPECT_TRUE(r.loaded);
		EXPECT_EQ(mesh.bones.size(), c.bones);
		if (c.weights > 0) {
			ASSERT_EQ(mesh.surfaces.size(), 1);
			EXPECT_EQ(mesh.surfaces[0].weights.size(), c.weights);
		}
		expectValidMesh(mesh);
	}
}

// Nodes find their geometry, skin and morph by id: the first record of an id, whatever the order
// of the ids, and records appended after a lookup are found as well.
TEST(MeshFileDAE, RecordsAreFoundByTheirFirstId) {
	MeshFileDAE dae;
	for (const char *id : {"b", "a", "b", ""}) {
		dae.geometries.append(MeshFileDAE::Geometry());
		dae.geometries[dae.geometries.size() - 1].id = id;
		dae.skins.append(MeshFileDAE::Skin());
		dae.skins[dae.skins.size() - 1].id = id;
	}
	EXPECT_EQ(dae.find_geometry("#b"), 0);
	EXPECT_EQ(dae.find_geometry("a"), 1);
	EXPECT_EQ(dae.find_geometry("#c"), -1);
	EXPECT_EQ(dae.find_geometry("#"), -1);
	EXPECT_EQ(dae.find_geometry(""), -1);
	EXPECT_EQ(dae.find_skin("#a"), 1);
	EXPECT_EQ(dae.find_morph("#a"), -1);
	dae.geometries.append(MeshFileDAE::Geometry());
	dae.geometries[4].id = "c";
	EXPECT_EQ(dae.find_geometry("#c"), 4);
	EXPECT_EQ(dae.find_geometry("#b"), 0);
}

} // namespace
