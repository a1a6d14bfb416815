// Damaged COLLADA documents: each is a small skinned triangle with one or two edits. Every one
// must be logged and give a sound mesh of what could be read, or fail the load where that would
// leave part of the file out; never a crash, a hang or an allocation its text does not back (the
// sanitizer build runs them too).
#include "DaeTestUtil.h"
#include "converter/ImporterTestUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

struct Edit {
	const char *find;
	const char *replace;
};

struct DamageCase {
	const char *name;
	Edit edits[2];
	const char *message; // must appear in standard error; empty: nothing may
	int surfaces;
	int weights;         // of surface 0
};

const DamageCase kDamageCases[] = {
	// the array's count is wrong, but the accessor reads within its values
	{"float_array_count_2e9", {{"count=\"9\">", "count=\"2000000000\">"}},
		"MeshFileDAE::parse_source(): can't read 2000000000 elements\n", 1, 3},
	{"float_array_count_negative", {{"count=\"9\">", "count=\"-5\">"}},
		"MeshFileDAE::parse_source(): can't read -5 elements\n", 1, 3},
	{"short_last_element", {{"count=\"9\">0 0 0 1 0 0 0 1 0", "count=\"8\">0 0 0 1 0 0 0 1"}}, "", 1, 3},
	// the mesh holds no weight of the bind shape
	{"joint_minus_1", {{"<v>0 0 0 0 0 0</v>", "<v>0 0 -1 0 0 0</v>"}},
		"MeshFileDAE::parse_weights(): 1 influences of the bind shape (joint -1) dropped\n", 1, 3},
	// a geometry that no node places: its fault loses nothing of the mesh
	{"unplaced_geometry_with_indices_outside",
		{{"</library_geometries>", "<geometry id=\"spare\"><mesh><source id=\"sp\"><float_array id=\"spa\" count=\"3\">0 0 0"
			"</float_array><technique_common><accessor source=\"#spa\" count=\"1\" stride=\"3\"/></technique_common></source>"
			"<triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#sp\" offset=\"0\"/><p>0 1 2</p></triangles>"
			"</mesh></geometry></library_geometries>"}},
		"", 1, 3},
	// an input of a semantic that is not read
	{"unread_input_that_names_nothing",
		{{"<input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/>",
			"<input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/><input semantic=\"BINORMAL\" source=\"#nowhere\" offset=\"0\"/>"}},
		"MeshFileDAE::get_node_id(): can't find \"#nowhere\" node\n", 1, 3},
	{"empty_p_of_an_element_that_counts_nothing",
		{{"<p>0 1 2</p></triangles>", "<p>0 1 2</p></triangles><triangles count=\"0\"><input semantic=\"VERTEX\" "
			"source=\"#v\" offset=\"0\"/><p> </p></triangles>"}},
		"", 1, 3},
};

// The skinned triangle with the edits made.
std::string damagedTriangle(const Edit (&edits)[2]) {
	std::string text = kSkinnedTriangle;
	for (const Edit &edit : edits) {
		if (edit.find == nullptr) continue;
		size_t at = text.find(edit.find);
		EXPECT_NE(at, std::string::npos) << edit.find;
		if (at != std::string::npos) text.replace(at, strlen(edit.find), edit.replace);
	}
	return text;
}

class DaeDamage : public DaeImport, public testing::WithParamInterface<DamageCase> {};

TEST_P(DaeDamage, IsLoggedAndGivesASoundMesh) {
	const DamageCase &c = GetParam();
	const std::string errors = run(damagedTriangle(c.edits));
	if (c.message[0] == 0) {
		EXPECT_EQ(errors, "");
	} else {
		EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
	}
	ASSERT_EQ(mesh.surfaces.size(), c.surfaces);
	if (c.surfaces > 0) {
		EXPECT_EQ(mesh.surfaces[0].weights.size(), c.weights);
	}
	expectValidMesh(mesh);
}

INSTANTIATE_TEST_SUITE_P(MeshFileDAE, DaeDamage, testing::ValuesIn(kDamageCases),
	[](const auto &i) { return std::string(i.param.name); });

// Damage that would leave part of the file out of a conversion that reports success, or make part
// of it up: the scene's nodes, the triangle, its skin or some of its influences. The load fails
// with one message naming the file, after the messages of what was read.
struct RefusalCase {
	const char *name;
	Edit edits[2];
	const char *before; // the messages before the refusal
	const char *refusal;
};

const RefusalCase kRefusalCases[] = {
	// an instance of a node inside itself would repeat it without end; a chain of controllers
	// that comes back never reaches a geometry
	{"instance_node_cycle",
		{{"<node id=\"bone\" type=\"JOINT\"/>",
			"<node id=\"bone\" type=\"JOINT\"/><node id=\"a\"><node id=\"b\"><instance_node url=\"#a\"/></node></node>"}},
		"", "MeshFileDAE::load(): instance_node cycle at \"#a\" in \"synthetic.dae\" file\n"},
	{"node_instancing_itself", {{"<node id=\"n\">", "<node id=\"n\"><instance_node url=\"#n\"/>"}}, "",
		"MeshFileDAE::load(): instance_node cycle at \"#n\" in \"synthetic.dae\" file\n"},
	{"controller_cycle",
		{{"<skin source=\"#g\">", "<skin source=\"#loop\">"},
			{"<library_controllers>", "<library_controllers><controller id=\"loop\"><morph source=\"#k\"/></controller>"}},
		"", "MeshFileDAE::load(): endless controller chain at \"#k\" in \"synthetic.dae\" file\n"},
	// the placed geometry can't be read whole: a corner would take a default, a "p" or an input
	// would be left out
	{"p_index_out_of_range", {{"<p>0 1 2</p>", "<p>0 1 7</p>"}}, "",
		"MeshFileDAE::load(): 1 indices outside their arrays in \"triangles\" element of \"g\" geometry in \"synthetic.dae\" "
		"file\n"},
	// the positions' accessor gives one position
	{"stride_2e9", {{"count=\"3\" stride=\"3\"", "count=\"3\" stride=\"2000000000\""}}, "",
		"MeshFileDAE::load(): 2 indices outside their arrays in \"triangles\" element of \"g\" geometry in \"synthetic.dae\" "
		"file\n"},
	// an accessor that can't be read gives no array to index
	{"stride_0", {{"count=\"3\" stride=\"3\"", "count=\"3\" stride=\"0\""}},
		"MeshFileDAE::parse_source(): bad accessor count 3 offset 0 stride 0\n",
		"MeshFileDAE::load(): 3 indices outside their arrays in \"triangles\" element of \"g\" geometry in \"synthetic.dae\" "
		"file\n"},
	{"offset_negative", {{"count=\"3\" stride=\"3\"", "count=\"3\" stride=\"3\" offset=\"-3\""}},
		"MeshFileDAE::parse_source(): bad accessor count 3 offset -3 stride 3\n",
		"MeshFileDAE::load(): 3 indices outside their arrays in \"triangles\" element of \"g\" geometry in \"synthetic.dae\" "
		"file\n"},
	{"input_offset_negative", {{"source=\"#v\" offset=\"0\"", "source=\"#v\" offset=\"-1\""}},
		"MeshFileDAE::parse_primitive(): bad input offset -1\n",
		"MeshFileDAE::load(): can't read \"VERTEX\" input of \"triangles\" element of \"g\" geometry in \"synthetic.dae\" "
		"file\n"},
	{"input_that_names_nothing", {{"source=\"#v\" offset=\"0\"", "source=\"#nowhere\" offset=\"0\""}},
		"MeshFileDAE::get_node_id(): can't find \"#nowhere\" node\n",
		"MeshFileDAE::load(): can't read \"VERTEX\" input of \"triangles\" element of \"g\" geometry in \"synthetic.dae\" "
		"file\n"},
	{"positions_that_name_nothing", {{"<input semantic=\"POSITION\" source=\"#p\"/>", "<input semantic=\"POSITION\" source=\"#q\"/>"}},
		"MeshFileDAE::get_node_id(): can't find \"#q\" node\n",
		"MeshFileDAE::load(): can't read \"POSITION\" input of \"triangles\" element of \"g\" geometry in \"synthetic.dae\" "
		"file\n"},
	{"vertices_without_positions", {{"<input semantic=\"POSITION\" source=\"#p\"/>", ""}}, "",
		"MeshFileDAE::load(): corners without positions in \"triangles\" element of \"g\" geometry in \"synthetic.dae\" "
		"file\n"},
	{"triangles_count_2e9", {{"<triangles count=\"1\">", "<triangles count=\"2000000000\">"}},
		"MeshFileDAE::parse_primitive(): can't read 6000000000 elements from \"p\" node\n",
		"MeshFileDAE::load(): can't read \"p\" of \"triangles\" element of \"g\" geometry in \"synthetic.dae\" file\n"},
	{"triangles_count_0", {{"<triangles count=\"1\">", "<triangles count=\"0\">"}}, "",
		"MeshFileDAE::load(): can't read \"p\" of \"triangles\" element of \"g\" geometry in \"synthetic.dae\" file\n"},
	{"polylist_without_vcount",
		{{"<triangles count=\"1\">", "<polylist count=\"1\">"}, {"</p></triangles>", "</p></polylist>"}},
		"MeshFileDAE::parse_primitive(): can't find vcount node\n",
		"MeshFileDAE::load(): can't read \"p\" of \"polylist\" element of \"g\" geometry in \"synthetic.dae\" file\n"},
	// a polygon with a hole, which the fan of its outline would cover
	{"polygon_with_a_hole",
		{{"<triangles count=\"1\">", "<polygons count=\"2\">"},
			{"<p>0 1 2</p></triangles>", "<p>0 1 2</p><ph><p>0 1 2</p><h>0 1 2</h></ph></polygons>"}},
		"", "MeshFileDAE::load(): polygons with holes in \"polygons\" element of \"g\" geometry in \"synthetic.dae\" file\n"},
	// joints or bind matrices short of what their accessors count
	{"bind_matrix_count_past_array", {{"count=\"1\" stride=\"16\"", "count=\"2\" stride=\"16\""}}, "",
		"MeshFileDAE::load(): can't read 2 bind matrices in \"synthetic.dae\" file\n"},
	{"joint_count_past_array", {{"<accessor source=\"#ja\" count=\"1\"/>", "<accessor source=\"#ja\" count=\"3\"/>"}}, "",
		"MeshFileDAE::load(): can't read 3 joints in \"synthetic.dae\" file\n"},
	{"joint_out_of_range", {{"<v>0 0 0 0 0 0</v>", "<v>0 0 3 0 0 0</v>"}}, "",
		"MeshFileDAE::load(): 1 influences of unknown joints in \"synthetic.dae\" file\n"},
	{"joint_equal_to_joint_count", {{"<v>0 0 0 0 0 0</v>", "<v>0 0 1 0 0 0</v>"}}, "",
		"MeshFileDAE::load(): 1 influences of unknown joints in \"synthetic.dae\" file\n"},
	{"weight_index_out_of_range", {{"<v>0 0 0 0 0 0</v>", "<v>0 0 0 5 0 0</v>"}}, "",
		"MeshFileDAE::load(): 1 weight indices outside their source in \"synthetic.dae\" file\n"},
	{"weights_without_joint_indices",
		{{"source=\"#w\" offset=\"1\"", "source=\"#w\" offset=\"0\""}, {"<v>0 0 0 0 0 0</v>", "<v>0 0 0</v>"}}, "",
		"MeshFileDAE::load(): influences without weight or joint indices in \"synthetic.dae\" file\n"},
	// weights that can't be read leave the skin without any
	{"vcount_negative", {{"<vcount>1 1 1</vcount>", "<vcount>1 -1 1</vcount>"}},
		"MeshFileDAE::parse_weights(): bad vertex count -1\n",
		"MeshFileDAE::load(): bad number of weights 0 3 in \"synthetic.dae\" file\n"},
	{"vertex_weights_count_2e9", {{"<vertex_weights count=\"3\">", "<vertex_weights count=\"2000000000\">"}},
		"MeshFileDAE::parse_weights(): can't read 2000000000 elements from \"vcount\" node\n",
		"MeshFileDAE::load(): bad number of weights 0 3 in \"synthetic.dae\" file\n"},
	{"weight_offset_2e9", {{"source=\"#w\" offset=\"1\"", "source=\"#w\" offset=\"2000000000\""}},
		"MeshFileDAE::parse_weights(): can't read 6000000003 elements from \"v\" node\n",
		"MeshFileDAE::load(): bad number of weights 0 3 in \"synthetic.dae\" file\n"},
	{"bind_matrix_missing", {{"<input semantic=\"INV_BIND_MATRIX\" source=\"#m\"/>", ""}}, "",
		"MeshFileDAE::load(): bad number of transformations 1 0 in \"synthetic.dae\" file\n"},
	{"joint_without_node", {{"<node id=\"bone\" type=\"JOINT\"/>", "<node id=\"other\" type=\"JOINT\"/>"}}, "",
		"MeshFileDAE::load(): can't find \"bone\" joint in \"synthetic.dae\" file\n"},
};

class DaeRefusal : public DaeImport, public testing::WithParamInterface<RefusalCase> {};

TEST_P(DaeRefusal, FailsTheLoad) {
	const RefusalCase &c = GetParam();
	const std::string errors = run(damagedTriangle(c.edits));
	expectRefused(loaded, mesh, errors, (std::string(c.before) + c.refusal).c_str());
}

INSTANTIATE_TEST_SUITE_P(MeshFileDAE, DaeRefusal, testing::ValuesIn(kRefusalCases),
	[](const auto &i) { return std::string(i.param.name); });

// The skinned triangle's joint with a transform element of the given text; and with a translate
// moved by a channel of those key times and values.
const char *const kBone = "<node id=\"bone\" type=\"JOINT\"/>";

std::string animatedBone(const std::string &times, const std::string &values) {
	return "<library_animations><animation id=\"a\">"
		"<source id=\"a-t\"><float_array id=\"a-ta\" count=\"2\">" + times + "</float_array><technique_common>"
		"<accessor source=\"#a-ta\" count=\"2\"><param name=\"TIME\" type=\"float\"/></accessor></technique_common></source>"
		"<source id=\"a-v\"><float_array id=\"a-va\" count=\"2\">" + values + "</float_array><technique_common>"
		"<accessor source=\"#a-va\" count=\"2\"><param name=\"X\" type=\"float\"/></accessor></technique_common></source>"
		"<sampler id=\"a-s\"><input semantic=\"INPUT\" source=\"#a-t\"/><input semantic=\"OUTPUT\" source=\"#a-v\"/></sampler>"
		"<channel source=\"#a-s\" target=\"bone/location.X\"/></animation></library_animations><library_visual_scenes>";
}

const std::string kKeysWord = animatedBone("0 1s", "0 10"), kValuesNaN = animatedBone("0 1", "0 NaN");
const char *const kTranslatedBone = "<node id=\"bone\" type=\"JOINT\"><translate sid=\"location\">0 0 0</translate></node>";

// A number that is not wholly one, in any element that holds numbers: a word, or a float that is
// NaN or an infinity (xs:float's words for them, or C's). Each was read as 0, or as the number it
// starts with, and converted without a word; the load fails naming the element, by its id or the
// id of the nearest element above it.
const RefusalCase kNumberCases[] = {
	{"position_word", {{"0 0 0 1 0 0 0 1 0", "0 0 0 abc 0 0 0 1 0"}}, "",
		"MeshFileDAE::load(): bad number \"abc\" of \"float_array\" element \"pa\" in \"synthetic.dae\" file\n"},
	{"position_nan", {{"0 0 0 1 0 0 0 1 0", "0 0 0 NaN 0 0 0 1 0"}}, "",
		"MeshFileDAE::load(): number \"NaN\" of \"float_array\" element \"pa\" is not finite in \"synthetic.dae\" file\n"},
	{"position_infinity", {{"0 0 0 1 0 0 0 1 0", "0 0 0 1 INF 0 0 1 0"}}, "",
		"MeshFileDAE::load(): number \"INF\" of \"float_array\" element \"pa\" is not finite in \"synthetic.dae\" file\n"},
	{"position_minus_infinity", {{"0 0 0 1 0 0 0 1 0", "0 0 0 1 0 0 0 1 -INF"}}, "",
		"MeshFileDAE::load(): number \"-INF\" of \"float_array\" element \"pa\" is not finite in \"synthetic.dae\" file\n"},
	{"position_nan_as_c_writes_it", {{"0 0 0 1 0 0 0 1 0", "-nan 0 0 1 0 0 0 1 0"}}, "",
		"MeshFileDAE::load(): number \"-nan\" of \"float_array\" element \"pa\" is not finite in \"synthetic.dae\" file\n"},
	{"position_number_then_text", {{"0 0 0 1 0 0 0 1 0", "0 0 0 1.5m 0 0 0 1 0"}}, "",
		"MeshFileDAE::load(): bad number \"1.5m\" of \"float_array\" element \"pa\" in \"synthetic.dae\" file\n"},
	{"position_left_empty", {{"0 0 0 1 0 0 0 1 0", "0 0 0,,1 0 0 0 1 0"}}, "",
		"MeshFileDAE::load(): bad number \"\" of \"float_array\" element \"pa\" in \"synthetic.dae\" file\n"},
	{"weight_word", {{"count=\"1\">1</float_array>", "count=\"1\">one</float_array>"}}, "",
		"MeshFileDAE::load(): bad number \"one\" of \"float_array\" element \"wa\" in \"synthetic.dae\" file\n"},
	{"bind_matrix_nan", {{"count=\"16\">1 0 0 0", "count=\"16\">NaN 0 0 0"}}, "",
		"MeshFileDAE::load(): number \"NaN\" of \"float_array\" element \"ma\" is not finite in \"synthetic.dae\" file\n"},
	{"bind_shape_matrix_infinity",
		{{"<skin source=\"#g\">", "<skin source=\"#g\"><bind_shape_matrix>1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 INF</bind_shape_matrix>"}},
		"", "MeshFileDAE::load(): number \"INF\" of \"bind_shape_matrix\" element of \"k\" is not finite in \"synthetic.dae\" file\n"},
	{"index_word", {{"<p>0 1 2</p>", "<p>0 one 2</p>"}}, "",
		"MeshFileDAE::load(): bad number \"one\" of \"p\" element of \"g\" in \"synthetic.dae\" file\n"},
	{"index_with_a_point", {{"<p>0 1 2</p>", "<p>0 1.0 2</p>"}}, "",
		"MeshFileDAE::load(): bad number \"1.0\" of \"p\" element of \"g\" in \"synthetic.dae\" file\n"},
	// which wrapped to index 1
	{"index_past_32_bits", {{"<p>0 1 2</p>", "<p>0 4294967297 2</p>"}}, "",
		"MeshFileDAE::load(): bad number \"4294967297\" of \"p\" element of \"g\" in \"synthetic.dae\" file\n"},
	{"polygon_index_word",
		{{"<triangles count=\"1\">", "<polygons count=\"1\">"}, {"<p>0 1 2</p></triangles>", "<p>0 1 x</p></polygons>"}}, "",
		"MeshFileDAE::load(): bad number \"x\" of \"p\" element of \"g\" in \"synthetic.dae\" file\n"},
	{"vertex_count_word", {{"<vcount>1 1 1</vcount>", "<vcount>1 one 1</vcount>"}}, "",
		"MeshFileDAE::load(): bad number \"one\" of \"vcount\" element of \"k\" in \"synthetic.dae\" file\n"},
	{"influence_word", {{"<v>0 0 0 0 0 0</v>", "<v>0 0 0 0 0 z</v>"}}, "",
		"MeshFileDAE::load(): bad number \"z\" of \"v\" element of \"k\" in \"synthetic.dae\" file\n"},
	{"translate_word", {{kBone, "<node id=\"bone\" type=\"JOINT\"><translate>1 abc 3</translate></node>"}}, "",
		"MeshFileDAE::load(): bad number \"abc\" of \"translate\" element of \"bone\" in \"synthetic.dae\" file\n"},
	{"rotate_nan", {{kBone, "<node id=\"bone\" type=\"JOINT\"><rotate>0 0 1 NaN</rotate></node>"}}, "",
		"MeshFileDAE::load(): number \"NaN\" of \"rotate\" element of \"bone\" is not finite in \"synthetic.dae\" file\n"},
	{"scale_infinity", {{kBone, "<node id=\"bone\" type=\"JOINT\"><scale>1 inf 1</scale></node>"}}, "",
		"MeshFileDAE::load(): number \"inf\" of \"scale\" element of \"bone\" is not finite in \"synthetic.dae\" file\n"},
	{"matrix_word",
		{{kBone, "<node id=\"bone\" type=\"JOINT\"><matrix>1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 one</matrix></node>"}}, "",
		"MeshFileDAE::load(): bad number \"one\" of \"matrix\" element of \"bone\" in \"synthetic.dae\" file\n"},
	// an eye at 0 would have looked elsewhere
	{"lookat_nan", {{kBone, "<node id=\"bone\" type=\"JOINT\"><lookat>NaN 20 30 10 120 30 0 0 1</lookat></node>"}}, "",
		"MeshFileDAE::load(): number \"NaN\" of \"lookat\" element of \"bone\" is not finite in \"synthetic.dae\" file\n"},
	// no skew at all
	{"skew_nan", {{kBone, "<node id=\"bone\" type=\"JOINT\"><skew>NaN 1 0 1 0 0 1</skew></node>"}}, "",
		"MeshFileDAE::load(): number \"NaN\" of \"skew\" element of \"bone\" is not finite in \"synthetic.dae\" file\n"},
	{"key_time_word", {{kBone, kTranslatedBone}, {"<library_visual_scenes>", kKeysWord.c_str()}}, "",
		"MeshFileDAE::load(): bad number \"1s\" of \"float_array\" element \"a-ta\" in \"synthetic.dae\" file\n"},
	{"key_value_nan", {{kBone, kTranslatedBone}, {"<library_visual_scenes>", kValuesNaN.c_str()}}, "",
		"MeshFileDAE::load(): number \"NaN\" of \"float_array\" element \"a-va\" is not finite in \"synthetic.dae\" file\n"},
};

INSTANTIATE_TEST_SUITE_P(MeshFileDAENumbers, DaeRefusal, testing::ValuesIn(kNumberCases),
	[](const auto &i) { return std::string(i.param.name); });

// The same elements of numbers that are wholly numbers, in every form xs:float writes: the
// triangle converts, with the values they give.
TEST_F(DaeImport, NumbersInEveryFormAreRead) {
	const Edit edits[2] = {{"0 0 0 1 0 0 0 1 0", "+0 -0.0 0e0 1. 0 .0 0 1E0 0"},
		{kBone, "<node id=\"bone\" type=\"JOINT\"><translate>+1 2.5e-1 -3E+0</translate></node>"}};
	EXPECT_EQ(run(damagedTriangle(edits)), "");
	ASSERT_TRUE(loaded);
	ASSERT_EQ(mesh.surfaces.size(), 1);
	expectValidMesh(mesh);
	BoundingBox box;
	box.set(vec3(0.0f, 0.0f, 0.0f), vec3(1.0f, 1.0f, 0.0f));
	expectSameBox(mesh.bound_box, box);
	ASSERT_EQ(mesh.bones.size(), 1);
	expectNear(mesh.bones[0].position, 0, 0, 0);
	ASSERT_EQ(dae.nodes[1].transforms.size(), 1);
	const float *t = dae.nodes[1].transforms[0].values;
	EXPECT_EQ(t[0], 1.0f);
	EXPECT_EQ(t[1], 0.25f);
	EXPECT_EQ(t[2], -3.0f);
}

// The undamaged document, for the table's reference: one skinned triangle, no message.
TEST_F(DaeImport, UndamagedTriangleIsSkinned) {
	EXPECT_EQ(run(kSkinnedTriangle), "");
	ASSERT_EQ(mesh.surfaces.size(), 1);
	EXPECT_EQ(mesh.surfaces[0].weights.size(), 3);
	ASSERT_EQ(mesh.bones.size(), 1);
	expectValidMesh(mesh);
}

// The skinned triangle with library nodes, and a further node of its scene that instances them.
std::string withInstancedNodes(const std::string &library, const std::string &instances) {
	std::string text = kSkinnedTriangle;
	text.insert(text.find("<library_visual_scenes>"), "<library_nodes>" + library + "</library_nodes>");
	text.insert(text.find("<node id=\"bone\" type=\"JOINT\"/>"), "<node id=\"top\">" + instances + "</node>");
	return text;
}

// A chain of nodes that each instance the next twice would make 2^24 copies of a triangle: the
// nodes made by instancing are bounded, and the load fails as soon as they are met.
TEST_F(DaeImport, InstancingIsBounded) {
	std::string nodes;
	for (int i = 0; i < 24; i++) {
		std::string next = "<instance_node url=\"#n" + std::to_string(i + 1) + "\"/>";
		nodes += "<node id=\"n" + std::to_string(i) + "\">" + next + next + "</node>";
	}
	nodes += "<node id=\"n24\"><instance_geometry url=\"#g\"/></node>";

	const std::string errors = run(withInstancedNodes(nodes, "<instance_node url=\"#n0\"/>"));
	expectRefused(loaded, mesh, errors,
		"MeshFileDAE::load(): more than 1048576 instanced nodes in \"synthetic.dae\" file\n");
	EXPECT_LE(dae.nodes.size(), 4 + MeshFileDAE::MaxInstancedNodes);
}

// A chain of 1,100 nodes, each instancing the next, nests past the depth bound: the load fails
// rather than leave the deeper nodes out.
TEST_F(DaeImport, NestingPastTheDepthBoundFails) {
	std::string nodes;
	for (int i = 0; i < 1100; i++) {
		nodes += "<node id=\"d" + std::to_string(i) + "\"><instance_node url=\"#d" + std::to_string(i + 1) + "\"/></node>";
	}
	nodes += "<node id=\"d1100\"><instance_geometry url=\"#g\"/></node>";

	const std::string errors = run(withInstancedNodes(nodes, "<instance_node url=\"#d0\"/>"));
	expectRefused(loaded, mesh, errors,
		"MeshFileDAE::load(): nodes nested deeper than 1024 levels in \"synthetic.dae\" file\n");
}

// Instancing within its node bound may still repeat a geometry past any real scene's size: the
// bytes its surfaces would build are counted before any is made, and beyond 4 GiB the load fails
// (15,000 placements of 3,000 triangles, 135 million corners of 32 bytes).
TEST_F(DaeImport, SurfacesBeyondTheBoundFailBeforeAnyIsMade) {
	const std::string errors = run(daePlacedScene(3000, 100, 150));
	expectRefused(loaded, mesh, errors,
		"MeshFileDAE::load(): more than 4294967296 bytes of surfaces in \"synthetic.dae\" file\n");
}

// The bound weighs the bytes each placement builds, not its corners alone: a skinned corner holds
// a weight beside its position and normal. With the bound lowered to 24 MiB, 1,024 placements of a
// 128-triangle geometry (393,216 corners) convert plain, in 17 MB, but not skinned, in 28 MB; at
// the real bound, 2^18 skinned placements, which would hold 8 GB, fail at once.
TEST(MeshFileDAE, PlacementsAreBoundedByTheBytesTheyBuild) {
	const struct {
		const char *name;
		int nodes, instances;
		bool skinned;
		int64_t bound;
		bool refused;
	} cases[] = {
		{"plain_placements_within", 32, 32, false, 24 << 20, false},
		{"skinned_placements_within", 16, 32, true, 24 << 20, false},
		{"skinned_placements_past", 32, 32, true, 24 << 20, true},
		{"skinned_placements_past_the_real_bound", 512, 512, true, MeshFileDAE::MaxSurfaceBytes, true},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		MeshFileDAE dae;
		dae.limits.surface_bytes = c.bound;
		Mesh mesh;
		const DaeRun r = runDae(dae, mesh, daePlacedScene(128, c.nodes, c.instances, c.skinned));
		if (c.refused) {
			expectRefused(r.loaded, mesh, r.errors, ("MeshFileDAE::load(): more than " + std::to_string(c.bound) +
				" bytes of surfaces in \"synthetic.dae\" file\n").c_str());
			continue;
		}
		EXPECT_EQ(r.errors, "");
		ASSERT_EQ(mesh.surfaces.size(), c.nodes * c.instances);
		for (const Mesh::Surface &s : mesh.surfaces) {
			EXPECT_EQ(s.cindices.size(), 384);
			EXPECT_EQ(s.weights.size() > 0, c.skinned);
		}
		expectValidMesh(mesh);
	}
}

// Corners of a "p" read before the primitive had positions index the arrays of that "p"'s
// sources; when a later "p" brings positions and smaller arrays, those corners must not index
// past them (three normals of the first "p" and two of the second lie outside). The geometry is
// refused where it is placed, and its records stay within their arrays.
TEST_F(DaeImport, CornersOfAnEarlierPAreCheckedAgainstTheArraysTakenLater) {
	std::string normals;
	for (int i = 0; i < 10; i++) normals += "0 0 1 ";
	const std::string text = R"(<COLLADA><asset><up_axis>Z_UP</up_axis></asset>
<library_geometries><geometry id="g"><mesh>
 <source id="p"><float_array id="pa" count="9">0 0 0 1 0 0 0 1 0</float_array>
  <technique_common><accessor source="#pa" count="3" stride="3"/></technique_common></source>
 <source id="n1"><float_array id="na1" count="30">)" + normals + R"(</float_array>
  <technique_common><accessor source="#na1" count="10" stride="3"/></technique_common></source>
 <source id="n2"><float_array id="na2" count="3">0 0 1</float_array>
  <technique_common><accessor source="#na2" count="1" stride="3"/></technique_common></source>
 <triangles count="1"><input semantic="NORMAL" source="#n1" offset="0"/><p>9 9 9</p>
  <input semantic="VERTEX" source="#p" offset="0"/><input semantic="NORMAL" source="#n2" offset="0"/><p>0 1 2</p>
 </triangles></mesh></geometry></library_geometries>
<library_visual_scenes><visual_scene id="s"><node id="n"><instance_geometry url="#g"/></node></visual_scene>
</library_visual_scenes><scene><instance_visual_scene url="#s"/></scene></COLLADA>)";
	const std::string errors = run(text);
	expectRefused(loaded, mesh, errors,
		"MeshFileDAE::load(): 5 indices outside their arrays in \"triangles\" element of \"g\" geometry in \"synthetic.dae\" "
		"file\n");
	ASSERT_EQ(dae.geometries.size(), 1);
	const MeshFileDAE::Primitive &p = dae.geometries[0].primitives[0];
	ASSERT_EQ(p.vertices.size(), 6);
	for (const MeshFileDAE::Vertex &v : p.vertices) EXPECT_LT(v.normal, p.normals.size());
}

// The skinned triangle with a library node of the given children, instanced 600 times by a node
// of the scene: 360,000 elements, past a bound lowered to 2^18 for the test.
std::string instancedManyTimes(const std::string &children) {
	std::string instances;
	for (int i = 0; i < 600; i++) instances += "<instance_node url=\"#big\"/>";
	return withInstancedNodes("<node id=\"big\">" + children + "</node>", instances);
}

// Instancing repeats a node's transforms and visits its children once per instance: a node of
// many transform elements instanced many times is bounded like the nodes themselves.
TEST_F(DaeImport, InstancedElementsAreBounded) {
	std::string many;
	for (int i = 0; i < 600; i++) many += "<translate>0 0 0</translate>";
	dae.limits.instanced_elements = 1 << 18;
	const std::string errors = run(instancedManyTimes(many));
	expectRefused(loaded, mesh, errors,
		"MeshFileDAE::load(): more than 262144 instanced elements in \"synthetic.dae\" file\n");
	int64_t transforms = 0;
	for (int i = 0; i < dae.nodes.size(); i++) transforms += dae.nodes[i].transforms.size();
	EXPECT_LE(transforms, dae.limits.instanced_elements);
}

// The skeleton roots of an instance_controller are walked once per instance too.
TEST_F(DaeImport, InstancedSkeletonRootsAreBounded) {
	std::string roots;
	for (int i = 0; i < 600; i++) roots += "<skeleton>#bone</skeleton>";
	dae.limits.instanced_elements = 1 << 18;
	const std::string errors = run(instancedManyTimes("<instance_controller url=\"#k\">" + roots + "</instance_controller>"));
	expectRefused(loaded, mesh, errors,
		"MeshFileDAE::load(): more than 262144 instanced elements in \"synthetic.dae\" file\n");
	int64_t skeletons = 0;
	for (int i = 0; i < dae.nodes.size(); i++) skeletons += dae.nodes[i].skeletons.size();
	EXPECT_LE(skeletons, dae.limits.instanced_elements);
}

// Every list of skeleton roots looks a skin's joints up again: 1024 nodes, each under a root of
// its own, over a skin of 1024 joints, reach the bound of joint lookups; one more list passes it,
// and the load fails, rather than find that list's joints in the whole scene, where they could be
// another character's.
TEST_F(DaeImport, JointLookupsUnderSkeletonRootsAreBounded) {
	const int joints = 1024;
	for (int bodies = 1024; bodies <= 1025; bodies++) {
		SCOPED_TRACE(bodies);
		std::string body_nodes;
		for (int b = 0; b < bodies; b++) {
			const std::string id = "b" + std::to_string(b);
			body_nodes += "<node id=\"" + id + "\"><instance_controller url=\"#k\"><skeleton>#" + id + "</skeleton></instance_controller></node>";
		}
		MeshFileDAE dae;
		Mesh mesh;
		const DaeRun r = runDae(dae, mesh, daeSkinOfJoints(joints, body_nodes));
		if (bodies > 1024) {
			expectRefused(r.loaded, mesh, r.errors,
				"MeshFileDAE::load(): more than 1048576 joint lookups under skeleton roots in \"synthetic.dae\" file\n");
			continue;
		}
		EXPECT_EQ(r.errors, "");
		ASSERT_EQ(mesh.surfaces.size(), bodies);
		for (int s = 0; s < bodies; s++) EXPECT_EQ(mesh.surfaces[s].weights.size(), 3);
		EXPECT_EQ(mesh.bones.size(), joints);
		expectValidMesh(mesh);
	}
}

// A vertex_weights holds one "v"; further ones would each repeat count weight records (and the
// reading of the vcount) without text of their own to back them.
TEST_F(DaeImport, OnlyTheFirstVOfAVertexWeightsIsRead) {
	std::string text = kSkinnedTriangle;
	const char *v = "<v>0 0 0 0 0 0</v>";
	text.replace(text.find(v), strlen(v), std::string(v) + "<v/><v/>");
	const std::string errors = run(text);
	EXPECT_NE(errors.find("MeshFileDAE::parse_weights(): more than one \"v\" node\n"), std::string::npos) << errors;
	ASSERT_EQ(dae.skins.size(), 1);
	EXPECT_EQ(dae.skins[0].weights.size(), 3);
	ASSERT_EQ(mesh.surfaces.size(), 1);
	EXPECT_EQ(mesh.surfaces[0].weights.size(), 3);
	expectValidMesh(mesh);
}

// Every "p" of a "polylist" is fanned by the element's one "vcount", which is read once: a run
// of empty polygons and "p" elements costs no more than their text. The "p" that can't be read
// fails the load.
TEST_F(DaeImport, EveryPOfAPolylistIsFannedByItsOneVcount) {
	std::string empty;
	for (int i = 0; i < 1000; i++) empty += " 0";
	std::string text = kSkinnedTriangle;
	const char *triangles = "<triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/><p>0 1 2</p></triangles>";
	text.replace(text.find(triangles), strlen(triangles),
		"<polylist count=\"1002\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/><vcount>3" + empty +
			" 1</vcount><p>0 1 2 0</p><p/><p>2 1 0 0</p></polylist>");
	const std::string errors = run(text);
	expectRefused(loaded, mesh, errors,
		"MeshFileDAE::parse_primitive(): can't read 4 elements from \"p\" node\n"
		"MeshFileDAE::load(): can't read \"p\" of \"polylist\" element of \"g\" geometry in \"synthetic.dae\" file\n");
	ASSERT_EQ(dae.geometries.size(), 1);
	const MeshFileDAE::Primitive &p = dae.geometries[0].primitives[0];
	const int positions[] = {0, 1, 2, 2, 1, 0};
	ASSERT_EQ(p.vertices.size(), 6);
	for (int k = 0; k < 6; k++) EXPECT_EQ(p.vertices[k].position, positions[k]) << k;
}

// A visual scene instanced again repeats its nodes with no text of their own to back them: the
// repeats are bounded like instanced nodes (40,000 of them, past a bound lowered to 2^15).
TEST_F(DaeImport, ScenesInstancedAgainAreBounded) {
	std::string nodes, instances;
	for (int i = 0; i < 200; i++) nodes += "<node/>";
	for (int i = 0; i < 200; i++) instances += "<instance_visual_scene url=\"#s\"/>";
	std::string text = kSkinnedTriangle;
	text.insert(text.find("</visual_scene>"), nodes);
	text.insert(text.find("</scene>"), instances);

	dae.limits.instanced_nodes = 1 << 15;
	const std::string errors = run(text);
	expectRefused(loaded, mesh, errors, "MeshFileDAE::load(): more than 32768 instanced nodes in \"synthetic.dae\" file\n");
	EXPECT_LE(dae.nodes.size(), 1 + 202 + dae.limits.instanced_nodes);
}

// A normal beyond the float range is NaN once turned and normalised, and the weld took a NaN for
// equal to the finite normal of another corner at the same place: merged into it, the value was
// lost. A surface of positions and normals alone (welded from its arrays) and one with colours
// (welded per corner) are refused alike, before the weld, naming the corner.
TEST(MeshFileDAE, NormalBeyondTheFloatRangeIsRefusedBeforeTheWeld) {
	const std::string text = R"(<COLLADA><asset><up_axis>Z_UP</up_axis></asset>
<library_geometries><geometry id="g"><mesh>
 <source id="p"><float_array id="pa" count="12">0 0 0 1 0 0 1 1 0 0 1 0</float_array>
  <technique_common><accessor source="#pa" count="4" stride="3"/></technique_common></source>
 <source id="n"><float_array id="na" count="6">0 0 1 1e39 1e39 1e39</float_array>
  <technique_common><accessor source="#na" count="2" stride="3"/></technique_common></source>
 <source id="c"><float_array id="ca" count="12">1 1 1 1 1 1 1 1 1 1 1 1</float_array>
  <technique_common><accessor source="#ca" count="4" stride="3"/></technique_common></source>
 <vertices id="v"><input semantic="POSITION" source="#p"/></vertices>
 <triangles count="2"><input semantic="VERTEX" source="#v" offset="0"/><input semantic="NORMAL" source="#n" offset="1"/>COLOR
  <p>0 1 1 0 2 0 0 0 2 0 3 0</p></triangles>
</mesh></geometry></library_geometries>
<library_visual_scenes><visual_scene id="s"><node id="a"><instance_geometry url="#g"/></node></visual_scene></library_visual_scenes>
<scene><instance_visual_scene url="#s"/></scene></COLLADA>)";
	for (const char *color : {"", "<input semantic=\"COLOR\" source=\"#c\" offset=\"0\"/>"}) {
		SCOPED_TRACE(color[0] ? "with colours" : "plain");
		std::string edited = text;
		edited.replace(edited.find("COLOR"), 5, color);
		MeshFileDAE dae;
		Mesh mesh;
		const DaeRun r = runDae(dae, mesh, edited);
		EXPECT_TRUE(r.parsed);
		expectRefused(r.loaded, mesh, r.errors,
			"MeshFileDAE::load(): surface 0: target 0 normal 0 is not finite in \"synthetic.dae\" file\n");
	}
}

// A value beyond the float range is infinite as read. Where the mesh would not show it, the
// tangent frame made around the normal, the colour turned into bytes, the weight dropped as too
// small, it was converted as some finite value; now the load fails, after the value check, which
// names first what the mesh shows (so a file refused before keeps its message).
TEST(MeshFileDAE, ValuesBeyondTheFloatRangeAreRefusedWhereTheMeshWouldHideThem) {
	std::string framed = kSkinnedTriangle;
	const std::pair<const char *, const char *> inputs[] = {
		{"<vertices id=\"v\">",
			"<source id=\"n\"><float_array id=\"na\" count=\"3\">0 0 1</float_array><technique_common><accessor "
			"source=\"#na\" count=\"1\" stride=\"3\"/></technique_common></source>"
			"<source id=\"t\"><float_array id=\"ta\" count=\"3\">1 0 0</float_array><technique_common><accessor "
			"source=\"#ta\" count=\"1\" stride=\"3\"/></technique_common></source>"
			"<source id=\"b\"><float_array id=\"ba\" count=\"3\">0 1 0</float_array><technique_common><accessor "
			"source=\"#ba\" count=\"1\" stride=\"3\"/></technique_common></source>"
			"<source id=\"c\"><float_array id=\"ca\" count=\"4\">1 0.5 0.25 1</float_array><technique_common><accessor "
			"source=\"#ca\" count=\"1\" stride=\"4\"/></technique_common></source><vertices id=\"v\">"},
		{"<p>0 1 2</p>",
			"<input semantic=\"NORMAL\" source=\"#n\" offset=\"1\"/><input semantic=\"TEXTANGENT\" source=\"#t\" "
			"offset=\"1\"/><input semantic=\"TEXBINORMAL\" source=\"#b\" offset=\"1\"/><input semantic=\"COLOR\" "
			"source=\"#c\" offset=\"1\"/><p>0 0 1 0 2 0</p>"},
	};
	for (const auto &input : inputs) framed.replace(framed.find(input.first), strlen(input.first), input.second);
	const struct {
		const char *name;
		Edit edits[2];
		const char *message;
	} cases[] = {
		{"tangent", {{">1 0 0</float_array>", ">1e39 0 0</float_array>"}},
			"MeshFileDAE::load(): surface 0: target 0 tangent 0 is not finite in \"synthetic.dae\" file\n"},
		{"binormal", {{">0 1 0</float_array>", ">0 -1e39 0</float_array>"}},
			"MeshFileDAE::load(): surface 0: target 0 tangent 0 is not finite in \"synthetic.dae\" file\n"},
		{"colour", {{">1 0.5 0.25 1</float_array>", ">1 0.5 1e39 1</float_array>"}},
			"MeshFileDAE::load(): surface 0: color 0 is not finite in \"synthetic.dae\" file\n"},
		{"weight_below", {{"count=\"1\">1</float_array>", "count=\"1\">-1e39</float_array>"}},
			"MeshFileDAE::load(): surface 0: weight 0 slot 0 is not finite in \"synthetic.dae\" file\n"},
		// refused before as well, then as the NaN its normalising made
		{"weight_beyond", {{"count=\"1\">1</float_array>", "count=\"1\">1e39</float_array>"}},
			"MeshFileDAE::load(): surface 0: weight 0 slot 0 is not finite in \"synthetic.dae\" file\n"},
		{"colour_and_position",
			{{">1 0.5 0.25 1</float_array>", ">1 1e39 0.25 1</float_array>"}, {">0 0 0 1 0 0", ">0 0 0 1e39 0 0"}},
			"MeshFileDAE::load(): surface 0: target 0 vertex 1 is not finite in \"synthetic.dae\" file\n"},
	};
	{
		MeshFileDAE dae;
		Mesh mesh;
		const DaeRun r = runDae(dae, mesh, framed);
		EXPECT_EQ(r.errors, "");
		ASSERT_TRUE(r.loaded);
		EXPECT_GT(mesh.surfaces[0].targets[0].tangents.size(), 0);
		EXPECT_GT(mesh.surfaces[0].colors.size(), 0);
	}
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		std::string text = framed;
		for (const Edit &edit : c.edits) {
			if (edit.find == nullptr) continue;
			const size_t at = text.find(edit.find);
			ASSERT_NE(at, std::string::npos) << edit.find;
			text.replace(at, strlen(edit.find), edit.replace);
		}
		MeshFileDAE dae;
		Mesh mesh;
		const DaeRun r = runDae(dae, mesh, text);
		EXPECT_TRUE(r.parsed);
		expectRefused(r.loaded, mesh, r.errors, c.message);
	}
}

// Nodes that instance one skin share its joints: both are skinned over one bone, and a joint that
// is no node fails the load with one message, not one per node.
TEST(MeshFileDAE, ASkinOfManyNodesFindsItsJointsOnce) {
	std::string text = kSkinnedTriangle;
	const char *node = "<node id=\"n\">";
	text.insert(text.find(node), "<node id=\"n2\"><instance_controller url=\"#k\"/></node>");
	for (int missing = 0; missing < 2; missing++) {
		SCOPED_TRACE(missing);
		std::string edited = text;
		if (missing) edited.replace(edited.find("<node id=\"bone\""), 15, "<node id=\"other\"");
		MeshFileDAE dae;
		Mesh mesh;
		const DaeRun r = runDae(dae, mesh, edited);
		if (missing) {
			expectRefused(r.loaded, mesh, r.errors, "MeshFileDAE::load(): can't find \"bone\" joint in \"synthetic.dae\" file\n");
			continue;
		}
		EXPECT_EQ(r.errors, "");
		ASSERT_EQ(mesh.surfaces.size(), 2);
		EXPECT_EQ(mesh.bones.size(), 1);
		for (int s = 0; s < 2; s++) EXPECT_EQ(mesh.surfaces[s].weights.size(), 3);
		expectValidMesh(mesh);
	}
}

} // namespace
