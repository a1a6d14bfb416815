// COLLADA animations on tiny documents: the four interpolations against values worked out by
// hand, every kind of target, nested elements and several channels in one, the time range and
// its frames, and damaged channels, which are logged and never crash (the sanitizer build runs
// them too).
#include "DaeTestUtil.h"
#include "converter/ImporterTestUtil.h"
#include "support/Files.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>

namespace {

// -- Documents

// One channel of an "animation" element; a text left empty leaves its source out.
struct Channel {
	std::string target = "Bone1/location.X";
	std::string times = "0 1";
	std::string values = "0 10";
	int stride = 1;
	std::string params = "<param name=\"X\" type=\"float\"/>";
	std::string interpolation = "LINEAR LINEAR";
	std::string out_tangents;
	std::string in_tangents;
};

int count(const std::string &text) {
	std::istringstream words(text);
	int n = 0;
	for (std::string word; words >> word;) n++;
	return n;
}

std::string source(const std::string &id, const std::string &array, const std::string &text, int stride,
	const std::string &params) {
	const int n = count(text);
	return "<source id=\"" + id + "\"><" + array + " id=\"" + id + "-a\" count=\"" + std::to_string(n) + "\">" + text +
		"</" + array + "><technique_common><accessor source=\"#" + id + "-a\" count=\"" + std::to_string(n / stride) +
		"\" stride=\"" + std::to_string(stride) + "\">" + params + "</accessor></technique_common></source>\n";
}

std::string animation(const Channel &c, const std::string &id = "a") {
	std::string text = "<animation id=\"" + id + "\">\n";
	std::string inputs;
	auto add = [&](const char *semantic, const char *suffix, const std::string &element) {
		text += element;
		inputs += std::string("<input semantic=\"") + semantic + "\" source=\"#" + id + suffix + "\"/>";
	};
	add("INPUT", "-t", source(id + "-t", "float_array", c.times, 1, "<param name=\"TIME\" type=\"float\"/>"));
	add("OUTPUT", "-v", source(id + "-v", "float_array", c.values, c.stride, c.params));
	if (!c.interpolation.empty()) {
		add("INTERPOLATION", "-i",
			source(id + "-i", "Name_array", c.interpolation, 1, "<param name=\"INTERPOLATION\" type=\"name\"/>"));
	}
	const std::string tangent_params = "<param name=\"X\" type=\"float\"/><param name=\"Y\" type=\"float\"/>";
	if (!c.out_tangents.empty()) add("OUT_TANGENT", "-o", source(id + "-o", "float_array", c.out_tangents, 2, tangent_params));
	if (!c.in_tangents.empty()) add("IN_TANGENT", "-n", source(id + "-n", "float_array", c.in_tangents, 2, tangent_params));
	text += "<sampler id=\"" + id + "-s\">" + inputs + "</sampler>\n";
	text += "<channel source=\"#" + id + "-s\" target=\"" + c.target + "\"/>\n</animation>\n";
	return text;
}

const char *const kBone = "<node id=\"Bone1\" type=\"JOINT\"><translate sid=\"location\">0 0 0</translate></node>";

// A Z-up document in centimetres whose scene is node, animated by animations.
std::string document(const std::string &animations, const std::string &node = kBone) {
	return "<COLLADA><asset><unit meter=\"0.01\"/><up_axis>Z_UP</up_axis></asset>\n<library_animations>" + animations +
		"</library_animations>\n<library_visual_scenes><visual_scene id=\"s\">" + node +
		"</visual_scene></library_visual_scenes>\n<scene><instance_visual_scene url=\"#s\"/></scene></COLLADA>";
}

// The document of the channel, with the edit made when find is given.
std::string editedDocument(const Channel &channel, const char *find, const char *replace) {
	std::string text = document(animation(channel));
	if (find != nullptr) {
		const size_t at = text.find(find);
		EXPECT_NE(at, std::string::npos) << find;
		if (at != std::string::npos) text.replace(at, strlen(find), replace);
	}
	return text;
}

const Mesh::Frame &frame(const Mesh &mesh, int f) {
	return mesh.animations[0].frames[f];
}

void expectQuat(const quat &q, const quat &expected) {
	// q and -q are one rotation
	const float sign = q.x * expected.x + q.y * expected.y + q.z * expected.z + q.w * expected.w < 0.0f ? -1.0f : 1.0f;
	EXPECT_NEAR(q.x * sign, expected.x, 1e-4f);
	EXPECT_NEAR(q.y * sign, expected.y, 1e-4f);
	EXPECT_NEAR(q.z * sign, expected.z, 1e-4f);
	EXPECT_NEAR(q.w * sign, expected.w, 1e-4f);
}

quat aboutZ(float degrees) {
	return quat(0.0f, 0.0f, 1.0f, degrees);
}

// -- Interpolations: keys (0 s, 0) and (1 s, 10), sampled at 30 frames per second

struct CurveCase {
	const char *name;
	const char *interpolation;
	const char *out_tangents; // (time, value) per key
	const char *in_tangents;
	float before, half, one, after; // at -0.5, 0.5, 1 and 1.5 s
};

const CurveCase kCurveCases[] = {
	{"linear", "LINEAR LINEAR", "", "", 0, 5, 10, 10},
	// a step holds the earlier key up to the last key's time, where the last key's value holds
	{"step", "STEP STEP", "", "", 0, 0, 10, 10},
	{"no_names_step", "", "", "", 0, 0, 10, 10},
	// x controls (0, 1/3, 2/3, 1) make x the curve parameter u: y(1/2) = (0 + 3*5 + 3*10 + 10) / 8
	{"bezier", "BEZIER BEZIER", "0.33333334 5 1 10", "0 0 0.6666667 10", 0, 6.875f, 10, 10},
	// controls t0 + 1/3, t1 + (-1)/3 and y0 + 30/3, y1 + 15/3: the in-tangent is added
	{"hermite", "HERMITE HERMITE", "1 30 0 0", "0 0 -1 15", 0, 10.625f, 10, 10},
};

class DaeCurve : public DaeImport, public testing::WithParamInterface<CurveCase> {};

TEST_P(DaeCurve, SampledAgainstHandWorkedValues) {
	const CurveCase &c = GetParam();
	Channel channel;
	channel.interpolation = c.interpolation;
	channel.out_tangents = c.out_tangents;
	channel.in_tangents = c.in_tangents;
	EXPECT_EQ(run(document(animation(channel))), "");

	EXPECT_FLOAT_EQ(dae.time_min, 0.0f);
	EXPECT_FLOAT_EQ(dae.time_max, 1.0f);
	ASSERT_EQ(mesh.bones.size(), 1);
	ASSERT_EQ(mesh.animations.size(), 1);
	EXPECT_EQ(mesh.animations[0].name, "synthetic.dae");
	ASSERT_EQ(mesh.animations[0].bones.size(), 1);
	ASSERT_EQ(mesh.animations[0].frames.size(), 31);
	EXPECT_NEAR(frame(mesh, 0).xyz[0].x, 0.0f, 1e-4f);
	EXPECT_NEAR(frame(mesh, 15).xyz[0].x, c.half, 1e-4f);
	EXPECT_NEAR(frame(mesh, 30).xyz[0].x, c.one, 1e-4f);
	expectValidMesh(mesh);

	float value[2] = {-1.0f, -1.0f};
	ASSERT_EQ(dae.get_animation(dae.animations[0], -0.5f, value, 2), 1);
	EXPECT_FLOAT_EQ(value[0], c.before);
	EXPECT_FLOAT_EQ(value[1], 0.0f); // beyond the stride
	ASSERT_EQ(dae.get_animation(dae.animations[0], 1.5f, value, 1), 1);
	EXPECT_FLOAT_EQ(value[0], c.after);
}

INSTANTIATE_TEST_SUITE_P(MeshFileDAE, DaeCurve, testing::ValuesIn(kCurveCases),
	[](const auto &i) { return std::string(i.param.name); });

// -- Targets: the channel moves from the first key to the second over one second

struct TargetCase {
	const char *name;
	const char *node;
	const char *target;
	const char *params;
	int stride;
	const char *values; // the two keys
	vec3 half_position, position;
	quat rotation;
	vec3 scale;
};

const char *const kMatrixParam = "<param name=\"TRANSFORM\" type=\"float4x4\"/>";
const char *const kValueParam = "<param name=\"VALUE\" type=\"float\"/>";
const char *const kMatrixBone =
	"<node id=\"Bone1\" type=\"JOINT\"><matrix sid=\"transform\">1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1</matrix></node>";
const char *const kMatrixKeys = "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1 1 0 0 10 0 1 0 20 0 0 1 30 0 0 0 1";

const TargetCase kTargetCases[] = {
	{"translate_xyz", kBone, "Bone1/location",
		"<param name=\"X\" type=\"float\"/><param name=\"Y\" type=\"float\"/><param name=\"Z\" type=\"float\"/>", 3,
		"0 0 0 10 20 30", {5, 10, 15}, {10, 20, 30}, quat(), {1, 1, 1}},
	{"translate_member", kBone, "Bone1/location.Y", "<param name=\"VALUE\" type=\"float\"/>", 1, "0 10", {0, 5, 0},
		{0, 10, 0}, quat(), {1, 1, 1}},
	{"node_by_sid", "<node id=\"n\" sid=\"Bone1\" type=\"JOINT\"><translate sid=\"location\">0 0 0</translate></node>",
		"Bone1/location.X", "<param name=\"X\" type=\"float\"/>", 1, "0 10", {5, 0, 0}, {10, 0, 0}, quat(), {1, 1, 1}},
	{"rotate_angle", "<node id=\"Bone1\" type=\"JOINT\"><rotate sid=\"rotateZ\">0 0 1 0</rotate></node>",
		"Bone1/rotateZ.ANGLE", "<param name=\"ANGLE\" type=\"float\"/>", 1, "0 90", {0, 0, 0}, {0, 0, 0},
		aboutZ(90.0f), {1, 1, 1}},
	{"rotate_member_value", "<node id=\"Bone1\" type=\"JOINT\"><rotate sid=\"rotateZ\">0 0 1 0</rotate></node>",
		"Bone1/rotateZ.ANGLE", "<param name=\"VALUE\" type=\"float\"/>", 1, "0 60", {0, 0, 0}, {0, 0, 0},
		aboutZ(60.0f), {1, 1, 1}},
	{"scale_member", "<node id=\"Bone1\" type=\"JOINT\"><scale sid=\"scale\">1 1 1</scale></node>", "Bone1/scale.Z",
		"<param name=\"VALUE\" type=\"float\"/>", 1, "1 3", {0, 0, 0}, {0, 0, 0}, quat(), {1, 1, 3}},
	{"matrix", kMatrixBone, "Bone1/transform", kMatrixParam, 16, kMatrixKeys, {5, 10, 15}, {10, 20, 30}, quat(), {1, 1, 1}},
	// no transform has the sid: the first takes the matrix, the others become the identity
	{"transform_of_the_node",
		"<node id=\"Bone1\" type=\"JOINT\"><translate sid=\"location\">7 8 9</translate>"
		"<rotate sid=\"rotateZ\">0 0 1 45</rotate></node>",
		"Bone1/transform", kMatrixParam, 16, kMatrixKeys, {5, 10, 15}, {10, 20, 30}, quat(), {1, 1, 1}},
	// an index addresses a value of the transform as its text lists them: a rotate's angle is 3
	{"rotate_index", "<node id=\"Bone1\" type=\"JOINT\"><rotate sid=\"rotateZ\">0 0 1 0</rotate></node>",
		"Bone1/rotateZ(3)", "<param name=\"ANGLE\" type=\"float\"/>", 1, "0 90", {0, 0, 0}, {0, 0, 0}, aboutZ(90.0f),
		{1, 1, 1}},
	{"translate_index", kBone, "Bone1/location(2)", kValueParam, 1, "0 10", {0, 0, 5}, {0, 0, 10}, quat(), {1, 1, 1}},
	// a matrix's row 0 and column 3 is its x translation; one index counts the elements row after row
	{"matrix_row_and_column", kMatrixBone, "Bone1/transform(0)(3)", kValueParam, 1, "0 10", {5, 0, 0}, {10, 0, 0},
		quat(), {1, 1, 1}},
	{"matrix_element", kMatrixBone, "Bone1/transform(7)", kValueParam, 1, "0 10", {0, 5, 0}, {0, 10, 0}, quat(),
		{1, 1, 1}},
	// the eye moving back along the line of sight: the node looks along +y, a quarter turn about x
	{"lookat_index", "<node id=\"Bone1\" type=\"JOINT\"><lookat sid=\"aim\">0 0 0 0 10 0 0 0 1</lookat></node>",
		"Bone1/aim(1)", kValueParam, 1, "0 -10", {0, -5, 0}, {0, -10, 0}, quat(1.0f, 0.0f, 0.0f, 90.0f), {1, 1, 1}},
	// a target nobody has moves nothing, without a word
	{"unknown_node", kBone, "Nobody/location.X", "<param name=\"X\" type=\"float\"/>", 1, "0 10", {0, 0, 0},
		{0, 0, 0}, quat(), {1, 1, 1}},
};

class DaeTarget : public DaeImport, public testing::WithParamInterface<TargetCase> {};

TEST_P(DaeTarget, MovesTheTargetedTransform) {
	const TargetCase &c = GetParam();
	Channel channel;
	channel.target = c.target;
	channel.params = c.params;
	channel.stride = c.stride;
	channel.values = c.values;
	channel.interpolation = "LINEAR LINEAR";
	EXPECT_EQ(run(document(animation(channel), c.node)), "");

	ASSERT_EQ(mesh.bones.size(), 1);
	ASSERT_EQ(mesh.animations.size(), 1);
	ASSERT_EQ(mesh.animations[0].frames.size(), 31);
	const Mesh::Frame &half = frame(mesh, 15), &end = frame(mesh, 30);
	ASSERT_EQ(end.xyz.size(), 1);
	expectNear(half.xyz[0], c.half_position.x, c.half_position.y, c.half_position.z);
	expectNear(end.xyz[0], c.position.x, c.position.y, c.position.z);
	expectQuat(end.rot[0], c.rotation);
	expectNear(end.scale[0], c.scale.x, c.scale.y, c.scale.z);
	expectValidMesh(mesh);
}

INSTANTIATE_TEST_SUITE_P(MeshFileDAE, DaeTarget, testing::ValuesIn(kTargetCases),
	[](const auto &i) { return std::string(i.param.name); });

// Channels that address by index in a file of two bones: the arm turned by its rotate's angle
// (rotateZ(3)), the hand moved by its matrix's row 0 and column 3 (transform(0)(3)). Assimp
// reads no single index, and reads two as column and then row: the same file with the targets it
// reads as these (rotateZ.ANGLE and transform(3)(0)) gives its bones the poses ours have at the
// keys, 0 s and 1 s.
TEST(MeshFileDAE, ChannelsByIndexMoveTheBonesAssimpMovesByName) {
	const std::string path = daeFixture("synthetic_indexed_channels.dae");
	MeshFileDAE dae;
	Mesh mesh;
	const DaeRun r = runDae(dae, mesh, path, true);
	EXPECT_EQ(r.errors, "");
	ASSERT_TRUE(r.loaded);
	expectValidMesh(mesh);
	ASSERT_EQ(mesh.bones.size(), 2);
	EXPECT_EQ(mesh.bones[0].name, "Arm");
	EXPECT_EQ(mesh.bones[1].name, "Hand");
	ASSERT_EQ(mesh.animations.size(), 1);
	ASSERT_EQ(mesh.animations[0].frames.size(), 31);
	expectQuat(frame(mesh, 30).rot[0], aboutZ(90.0f));
	expectNear(frame(mesh, 0).xyz[1], 5.0f, 0.0f, 0.0f);
	expectNear(frame(mesh, 30).xyz[1], 15.0f, 0.0f, 0.0f);

	TempDir dir;
	std::string text = readBytes(path);
	for (const auto &edit : {std::make_pair("Arm/rotateZ(3)", "Arm/rotateZ.ANGLE"),
			 std::make_pair("Hand/transform(0)(3)", "Hand/transform(3)(0)")}) {
		const size_t at = text.find(edit.first);
		ASSERT_NE(at, std::string::npos);
		text.replace(at, strlen(edit.first), edit.second);
	}
	writeBytes(dir / "by_name.dae", text);
	Assimp::Importer importer;
	const aiScene *scene = importer.ReadFile(dir / "by_name.dae", 0);
	ASSERT_NE(scene, nullptr) << importer.GetErrorString();
	ASSERT_EQ(scene->mNumAnimations, 1u);
	int checked = 0;
	for (unsigned c = 0; c < scene->mAnimations[0]->mNumChannels; c++) {
		const aiNodeAnim *channel = scene->mAnimations[0]->mChannels[c];
		const int bone = std::string(channel->mNodeName.C_Str()) == "Arm" ? 0 : 1;
		ASSERT_EQ(channel->mNumPositionKeys, 2u);
		ASSERT_EQ(channel->mNumRotationKeys, 2u);
		for (unsigned k = 0; k < 2; k++) {
			SCOPED_TRACE(std::string(channel->mNodeName.C_Str()) + " key " + std::to_string(k));
			const Mesh::Frame &f = frame(mesh, k == 0 ? 0 : 30);
			const aiVector3D &p = channel->mPositionKeys[k].mValue;
			const aiQuaternion &q = channel->mRotationKeys[k].mValue;
			expectNear(f.xyz[bone], p.x, p.y, p.z);
			expectQuat(f.rot[bone], quat(vec4(q.x, q.y, q.z, q.w)));
			checked++;
		}
	}
	EXPECT_EQ(checked, 4);
}

// -- Records, ranges and the skeleton

// Nested elements each animate; the second channel of one element keeps a record of its own; the
// lower bone's frames are relative to the upper one.
TEST_F(DaeImport, NestedAnimationsAndEveryChannelAnimate) {
	EXPECT_EQ(run(readBytes(daeFixture("synthetic_nested_animation.dae"))), "");

	ASSERT_EQ(dae.animations.size(), 1);
	const MeshFileDAE::Animation &action = dae.animations[0];
	EXPECT_EQ(action.id, "action");
	EXPECT_EQ(action.target, "");
	ASSERT_EQ(action.children.size(), 2);
	EXPECT_EQ(action.children[0].target, "Upper/location.X");
	const MeshFileDAE::Animation &lower = action.children[1];
	EXPECT_EQ(lower.target, "Lower/location.Y");
	ASSERT_EQ(lower.children.size(), 1);
	EXPECT_EQ(lower.children[0].target, "lower-sid/rotateZ.ANGLE");
	EXPECT_EQ(lower.children[0].output.params[0].name, "ANGLE");

	ASSERT_EQ(mesh.bones.size(), 2);
	EXPECT_EQ(mesh.bones[1].name, "Lower");
	EXPECT_EQ(mesh.bones[1].parent, 0);
	ASSERT_EQ(mesh.animations.size(), 1);
	ASSERT_EQ(mesh.animations[0].frames.size(), 31);
	for (int f : {15, 30}) {
		SCOPED_TRACE(f);
		const float s = f / 30.0f;
		expectNear(frame(mesh, f).xyz[0], 10 * s, 0, 0);
		expectNear(frame(mesh, f).xyz[1], 0, 20 * s, 5);
		expectQuat(frame(mesh, f).rot[1], aboutZ(90 * s));
	}
	expectValidMesh(mesh);
}

// A time equal to an inner key's time belongs to the segment that ends at that key: a step holds
// the earlier key's value there, and a linear segment reaches the key's own.
TEST_F(DaeImport, AnInnerKeyTimeEndsTheSegmentBeforeIt) {
	Channel channel;
	channel.times = "0 0.5 1";
	channel.values = "0 4 10";
	channel.interpolation = "STEP LINEAR LINEAR";
	EXPECT_EQ(run(document(animation(channel))), "");
	ASSERT_EQ(dae.animations.size(), 1);
	float value = -1.0f;
	ASSERT_EQ(dae.get_animation(dae.animations[0], 0.5f, &value, 1), 1);
	EXPECT_FLOAT_EQ(value, 0.0f);
	ASSERT_EQ(dae.get_animation(dae.animations[0], 0.75f, &value, 1), 1);
	EXPECT_FLOAT_EQ(value, 7.0f);
	ASSERT_EQ(dae.get_animation(dae.animations[0], 0.0f, &value, 1), 1);
	EXPECT_FLOAT_EQ(value, 0.0f);
}

// A step curve reaches its last key at the last sample, also where the sample times, stepped
// in single precision, would fall an ulp short of the range's end (keys at 0 and 1.9 s).
TEST_F(DaeImport, AStepCurveReachesItsLastKey) {
	Channel channel;
	channel.times = "0 1.9";
	channel.interpolation = "STEP STEP";
	EXPECT_EQ(run(document(animation(channel))), "");
	ASSERT_EQ(mesh.animations.size(), 1);
	ASSERT_EQ(mesh.animations[0].frames.size(), 58);
	EXPECT_FLOAT_EQ(frame(mesh, 56).xyz[0].x, 0.0f);
	EXPECT_FLOAT_EQ(frame(mesh, 57).xyz[0].x, 10.0f);
	float value = -1.0f;
	ASSERT_EQ(dae.get_animation(dae.animations[0], 1.9f, &value, 1), 1);
	EXPECT_FLOAT_EQ(value, 10.0f);
}

TEST_F(DaeImport, AnimatedChannelsShareOneTimeRange) {
	Channel early, late;
	late.target = "Bone1/location.Y";
	late.params = "<param name=\"Y\" type=\"float\"/>";
	late.times = "0.5 2";
	// the time param has another name: neither sampled nor counted in the range
	Channel untimed;
	untimed.times = "-5 7";
	untimed.target = "Bone1/location.Z";
	untimed.params = "<param name=\"Z\" type=\"float\"/>";
	std::string text = document(animation(early, "e") + animation(late, "l") + animation(untimed, "u"));
	const size_t at = text.find("name=\"TIME\"", text.find("id=\"u-t\""));
	text.replace(at, 11, "name=\"T\"");
	EXPECT_EQ(run(text), "");

	EXPECT_FLOAT_EQ(dae.time_min, 0.0f);
	EXPECT_FLOAT_EQ(dae.time_max, 2.0f);
	ASSERT_EQ(mesh.animations.size(), 1);
	ASSERT_EQ(mesh.animations[0].frames.size(), 61);
	expectNear(frame(mesh, 15).xyz[0], 5, 0, 0);
	expectNear(frame(mesh, 60).xyz[0], 10, 10, 0);
	expectValidMesh(mesh);
}

TEST_F(DaeImport, TheLaterOfTwoAnimationsOfOneTransformWins) {
	Channel first, second;
	second.values = "0 20";
	EXPECT_EQ(run(document(animation(first, "a") + animation(second, "b"))), "");
	ASSERT_EQ(mesh.animations.size(), 1);
	expectNear(frame(mesh, 15).xyz[0], 10, 0, 0);
	expectNear(frame(mesh, 30).xyz[0], 20, 0, 0);
}

TEST_F(DaeImport, KeysAHundredthOfASecondApartGiveNoAnimation) {
	Channel channel;
	channel.times = "0 0.01";
	EXPECT_EQ(run(document(animation(channel))), "");
	EXPECT_FLOAT_EQ(dae.time_max, 0.01f);
	EXPECT_EQ(mesh.bones.size(), 1);
	EXPECT_EQ(mesh.animations.size(), 0);
}

// -- Damaged channels

// Channels that look damaged but lose nothing that the frames hold: they are sampled, and a
// message, where one is given, is logged once although every sample meets it.
struct DamagedCase {
	const char *name;
	Channel channel;
	const char *message; // in standard error
	int frames;
	float end_x; // frame 30
	const char *find = nullptr; // an edit of the document
	const char *replace = nullptr;
};

void PrintTo(const DamagedCase &c, std::ostream *os) {
	*os << c.name;
}

Channel damaged(void (*edit)(Channel &)) {
	Channel c;
	edit(c);
	return c;
}

const DamagedCase kDamagedCases[] = {
	// names stop after the first key: the later segments step, up to the last key
	{"names_shorter_than_keys",
		damaged([](Channel &c) {
			c.times = "0 0.5 1";
			c.values = "0 4 10";
			c.interpolation = "LINEAR";
		}),
		"", 31, 10},
	// the last key's interpolation names a segment after it, which is never sampled
	{"unknown_interpolation_of_the_last_key", damaged([](Channel &c) { c.interpolation = "LINEAR CARDINAL"; }), "", 31,
		10},
	// a node that is no bone, nor above one: the frames hold nothing of it
	{"unknown_interpolation_of_a_camera",
		damaged([](Channel &c) {
			c.target = "Camera/location.X";
			c.interpolation = "CARDINAL CARDINAL";
		}),
		"MeshFileDAE::get_animation(): unknown interpolation type \"CARDINAL\"\n", 31, 0, "</visual_scene>",
		"<node id=\"Camera\"><translate sid=\"location\">0 0 0</translate></node></visual_scene>"},
	{"unknown_param_of_a_camera",
		damaged([](Channel &c) {
			c.target = "Camera/location.X";
			c.params = "<param name=\"W\" type=\"float\"/>";
		}),
		"MeshFileDAE::set_animation(): unknown translate parameter \"W:float\"\n", 31, 0, "</visual_scene>",
		"<node id=\"Camera\"><translate sid=\"location\">0 0 0</translate></node></visual_scene>"},
	// params past the stride read 0
	{"params_past_the_stride",
		damaged([](Channel &c) {
			c.target = "Bone1/location";
			c.params = "<param name=\"Y\" type=\"float\"/><param name=\"X\" type=\"float\"/>";
		}),
		"", 31, 0},
};

class DaeDamagedChannel : public DaeImport, public testing::WithParamInterface<DamagedCase> {};

TEST_P(DaeDamagedChannel, IsSampled) {
	const DamagedCase &c = GetParam();
	const std::string errors = run(editedDocument(c.channel, c.find, c.replace));
	if (c.message[0] == 0) {
		EXPECT_EQ(errors, "");
	} else {
		int reports = 0;
		for (size_t at = errors.find(c.message); at != std::string::npos; at = errors.find(c.message, at + 1)) reports++;
		EXPECT_EQ(reports, 1) << errors.substr(0, 2000);
	}
	ASSERT_EQ(mesh.animations.size(), 1);
	ASSERT_EQ(mesh.animations[0].frames.size(), c.frames);
	EXPECT_NEAR(frame(mesh, 30).xyz[0].x, c.end_x, 1e-4f);
	expectValidMesh(mesh);
}

INSTANTIATE_TEST_SUITE_P(MeshFileDAE, DaeDamagedChannel, testing::ValuesIn(kDamagedCases),
	[](const auto &i) { return std::string(i.param.name); });

// A channel that can't be sampled whole would give its bones poses the file does not hold, or
// none: the load fails at the first sample that meets the damage (or as the channel is read),
// after the message of what was met, and samples no further.
struct RefusedCase {
	const char *name;
	Channel channel;
	const char *messages; // everything on standard error
	const char *find = nullptr; // an edit of the document
	const char *replace = nullptr;
};

void PrintTo(const RefusedCase &c, std::ostream *os) {
	*os << c.name;
}

const RefusedCase kRefusedCases[] = {
	// the keys beyond the first lie outside the values, which would read 0
	{"stride_2000", damaged([](Channel &c) { c.stride = 2000; }),
		"MeshFileDAE::get_value(): bad index 1:0\n"
		"MeshFileDAE::load(): \"Bone1/location.X\" channel reads values outside its sources in \"synthetic.dae\" file\n"},
	{"tangents_past_their_keys",
		damaged([](Channel &c) {
			c.interpolation = "BEZIER BEZIER";
			c.out_tangents = "0.33333334 5";
			c.in_tangents = "0 0";
		}),
		"MeshFileDAE::get_value(): bad index 1:0\nMeshFileDAE::get_value(): bad index 1:1\n"
		"MeshFileDAE::load(): \"Bone1/location.X\" channel reads values outside its sources in \"synthetic.dae\" file\n"},
	// nothing would be computed: the transform would keep the pose of the sample before
	{"unknown_interpolation", damaged([](Channel &c) { c.interpolation = "CARDINAL CARDINAL"; }),
		"MeshFileDAE::get_animation(): unknown interpolation type \"CARDINAL\"\n"
		"MeshFileDAE::load(): unknown interpolation of \"Bone1/location.X\" channel in \"synthetic.dae\" file\n"},
	{"bspline_interpolation", damaged([](Channel &c) { c.interpolation = "BSPLINE BSPLINE"; }),
		"MeshFileDAE::get_animation(): unknown interpolation type \"BSPLINE\"\n"
		"MeshFileDAE::load(): unknown interpolation of \"Bone1/location.X\" channel in \"synthetic.dae\" file\n"},
	{"missing_output_source", Channel(),
		"MeshFileDAE::get_node_id(): can't find \"#nowhere\" node\n"
		"MeshFileDAE::load(): can't read \"OUTPUT\" input of \"Bone1/location.X\" channel in \"synthetic.dae\" file\n",
		"<input semantic=\"OUTPUT\" source=\"#a-v\"/>", "<input semantic=\"OUTPUT\" source=\"#nowhere\"/>"},
	{"missing_sampler", Channel(),
		"MeshFileDAE::get_node_id(): can't find \"#nowhere\" node\n"
		"MeshFileDAE::load(): can't read the sampler of \"Bone1/location.X\" channel in \"synthetic.dae\" file\n",
		"<channel source=\"#a-s\"", "<channel source=\"#nowhere\""},
	// keys are sampled as ascending: those out of order would each be taken for another
	{"keys_out_of_order", damaged([](Channel &c) { c.times = "0 1 0.5"; c.values = "0 10 5"; c.interpolation.clear(); }),
		"MeshFileDAE::load(): keys of \"Bone1/location.X\" channel out of order at key 2 in \"synthetic.dae\" file\n"},
	// 1e39 is beyond the float range: a first key at infinity left the range to the last key
	{"first_key_beyond_the_floats", damaged([](Channel &c) { c.times = "1e39 1"; }),
		"MeshFileDAE::load(): keys of \"Bone1/location.X\" channel out of order at key 1 in \"synthetic.dae\" file\n"},
	{"unknown_translate_param", damaged([](Channel &c) { c.params = "<param name=\"W\" type=\"float\"/>"; }),
		"MeshFileDAE::set_animation(): unknown translate parameter \"W:float\"\n"
		"MeshFileDAE::load(): unknown parameters of \"Bone1/location.X\" channel in \"synthetic.dae\" file\n"},
	// an index past the transform's values, or that none of them has, is a param with no place
	{"index_past_the_values", damaged([](Channel &c) { c.target = "Bone1/location(3)"; }),
		"MeshFileDAE::set_animation(): unknown translate parameter \"X:float\"\n"
		"MeshFileDAE::load(): unknown parameters of \"Bone1/location(3)\" channel in \"synthetic.dae\" file\n"},
	{"row_and_column_of_a_translate", damaged([](Channel &c) { c.target = "Bone1/location(0)(0)"; }),
		"MeshFileDAE::set_animation(): unknown translate parameter \"X:float\"\n"
		"MeshFileDAE::load(): unknown parameters of \"Bone1/location(0)(0)\" channel in \"synthetic.dae\" file\n"},
	{"index_without_its_bracket", damaged([](Channel &c) { c.target = "Bone1/location(1"; }),
		"MeshFileDAE::set_animation(): unknown translate parameter \"X:float\"\n"
		"MeshFileDAE::load(): unknown parameters of \"Bone1/location(1\" channel in \"synthetic.dae\" file\n"},
	{"matrix_row_past_the_fourth",
		damaged([](Channel &c) {
			c.target = "Bone1/transform(4)(0)";
			c.params = kValueParam;
		}),
		"MeshFileDAE::set_animation(): unknown matrix parameter \"float\"\n"
		"MeshFileDAE::load(): unknown parameters of \"Bone1/transform(4)(0)\" channel in \"synthetic.dae\" file\n",
		"<translate sid=\"location\">0 0 0</translate>", "<matrix sid=\"transform\">1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1</matrix>"},
	// (0)(4) would be element 4 of the 16 counted row after row, which is row 1's first
	{"matrix_column_past_the_fourth",
		damaged([](Channel &c) {
			c.target = "Bone1/transform(0)(4)";
			c.params = kValueParam;
		}),
		"MeshFileDAE::set_animation(): unknown matrix parameter \"float\"\n"
		"MeshFileDAE::load(): unknown parameters of \"Bone1/transform(0)(4)\" channel in \"synthetic.dae\" file\n",
		"<translate sid=\"location\">0 0 0</translate>", "<matrix sid=\"transform\">1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1</matrix>"},
	// the angle reaches the 45 degrees between the axes at 0.75 s: the first sample from there
	{"skew_beyond_its_axes",
		damaged([](Channel &c) {
			c.target = "Bone1/shear(0)";
			c.params = kValueParam;
			c.values = "0 60";
		}),
		"MeshFileDAE::load(): skew of \"Bone1\" node turns by an angle its axes can't reach at 0.766667 s in "
		"\"synthetic.dae\" file\n",
		"<translate sid=\"location\">0 0 0</translate>", "<skew sid=\"shear\">0 1 0 1 0 0 1</skew>"},
	// 300 unknown params over ten seconds: the first sample reports them, and the sampling stops
	{"unknown_params_of_a_long_channel",
		damaged([](Channel &c) {
			c.times = "0 10";
			c.params.clear();
			for (int i = 0; i < 300; i++) c.params += "<param name=\"W\" type=\"float\"/>";
		}),
		"MeshFileDAE::set_animation(): unknown translate parameter \"W:float\"\n"
		"MeshFileDAE::load(): unknown parameters of \"Bone1/location.X\" channel in \"synthetic.dae\" file\n"},
};

class DaeRefusedChannel : public DaeImport, public testing::WithParamInterface<RefusedCase> {};

TEST_P(DaeRefusedChannel, FailsTheLoad) {
	const RefusedCase &c = GetParam();
	const std::string errors = run(editedDocument(c.channel, c.find, c.replace));
	expectRefused(loaded, mesh, errors, c.messages);
}

INSTANTIATE_TEST_SUITE_P(MeshFileDAE, DaeRefusedChannel, testing::ValuesIn(kRefusedCases),
	[](const auto &i) { return std::string(i.param.name); });

// Many channels on a node of many transforms make each sample costly (the node's transforms are
// composed at each). Ten seconds are sampled whole; days would take more work than any real clip,
// and fail before a frame is made.
TEST_F(DaeImport, ChannelsOnANodeOfManyTransformsAreSampledWholeOrRefused) {
	const struct {
		const char *times;
		int frames;
		const char *message;
	} cases[] = {
		{"0 10", 301, ""},
		{"0 150000", 0,
			"MeshFileDAE::load(): animation of 4500000 frames takes more than 8589934592 steps to sample in "
			"\"synthetic.dae\" file\n"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.times);
		Channel channel;
		channel.target = "Bone1/elsewhere.X";
		channel.times = c.times;
		std::string animations;
		for (int i = 0; i < 40; i++) animations += animation(channel, "a" + std::to_string(i));
		std::string node = "<node id=\"Bone1\" type=\"JOINT\">";
		for (int i = 0; i < 2000; i++) node += "<translate sid=\"t\">0 0 0</translate>";
		node += "</node>";
		MeshFileDAE dae;
		Mesh mesh;
		const DaeRun r = runDae(dae, mesh, document(animations, node));
		EXPECT_EQ(r.errors, c.message);
		EXPECT_EQ(r.loaded, c.frames > 0);
		ASSERT_EQ(mesh.animations.size(), c.frames > 0 ? 1 : 0);
		if (c.frames > 0) {
			EXPECT_EQ(mesh.animations[0].frames.size(), c.frames);
		}
		expectValidMesh(mesh);
	}
}

// A channel's node and transform are found once, before the first sample, so the sampling work
// counts what each sample still does, not a search of the largest node's transforms by every
// channel: one channel on a bone beside a still node of 2,000 transforms takes some 2,000 steps a
// sample, not 4,000, and its 31 samples stay within a bound of 100,000 steps.
TEST_F(DaeImport, SamplingWorkCountsWhatEachSampleDoes) {
	std::string node = kBone;
	node += "<node id=\"still\">";
	for (int i = 0; i < 2000; i++) node += "<translate>0 0 0</translate>";
	node += "</node>";
	dae.limits.sample_work = 100000;
	EXPECT_EQ(run(document(animation(Channel()), node)), "");
	ASSERT_EQ(mesh.animations.size(), 1);
	ASSERT_EQ(mesh.animations[0].frames.size(), 31);
	expectNear(frame(mesh, 15).xyz[0], 5, 0, 0);
	expectNear(frame(mesh, 30).xyz[0], 10, 0, 0);
	expectValidMesh(mesh);
}

// Channels whose node id and transform sid are long sample as short ones do: each is found
// once, before the first sample (bench/dae_bench times the sampling of such names).
TEST_F(DaeImport, LongTargetNamesAreFoundOnce) {
	const std::string id(100000, 'b'), sid(100000, 's');
	Channel channel;
	channel.target = id + "/" + sid + ".X";
	const std::string node =
		"<node id=\"" + id + "\" type=\"JOINT\"><translate sid=\"" + sid + "\">0 0 0</translate></node>";
	EXPECT_EQ(run(document(animation(channel), node)), "");
	ASSERT_EQ(mesh.animations.size(), 1);
	ASSERT_EQ(mesh.animations[0].frames.size(), 31);
	expectNear(frame(mesh, 15).xyz[0], 5, 0, 0);
	expectValidMesh(mesh);
}

// A matrix channel whose keys hold fewer than 16 values can't give a matrix, and would leave its
// bone unmoved: the load fails, though another channel moves a second bone.
TEST(MeshFileDAE, MatrixChannelsOfFewerThanSixteenValuesFailTheLoad) {
	const struct {
		const char *name;
		const char *node; // Bone1, at (5, 6, 7)
		int stride;
		const char *values;
	} cases[] = {
		{"matrix_of_one_value",
			"<node id=\"Bone1\" type=\"JOINT\"><matrix sid=\"transform\">1 0 0 5 0 1 0 6 0 0 1 7 0 0 0 1</matrix></node>", 1,
			"2 4"},
		{"node_transform_of_twelve_values",
			"<node id=\"Bone1\" type=\"JOINT\"><translate sid=\"location\">5 6 7</translate></node>", 12,
			"1 0 0 0 0 1 0 0 0 0 1 0 1 0 0 10 0 1 0 20 0 0 1 30"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		Channel matrix;
		matrix.target = "Bone1/transform";
		matrix.params = kMatrixParam;
		matrix.stride = c.stride;
		matrix.values = c.values;
		Channel other;
		other.target = "Bone2/location.X";
		const std::string node =
			std::string(c.node) + "<node id=\"Bone2\" type=\"JOINT\"><translate sid=\"location\">0 0 0</translate></node>";
		MeshFileDAE dae;
		Mesh mesh;
		const DaeRun r = runDae(dae, mesh, document(animation(matrix, "m") + animation(other, "o"), node));
		expectRefused(r.loaded, mesh, r.errors, ("MeshFileDAE::load(): \"Bone1/transform\" matrix of " +
			std::to_string(c.stride) + " values per key in \"synthetic.dae\" file\n").c_str());
	}
}

// -- Whole clips

// A skeleton of `joints` joints in limbs of ten, as exporters write them: each joint translated
// and turned about z, y and x, and scaled, with a channel for each angle, z turning from 0 to 90
// degrees over `seconds` and the others still (every channel reads one of two pairs of key
// sources). With joints = 0, a node that is no joint moves as long.
std::string clip(int joints, const char *seconds) {
	Channel turn;
	turn.times = std::string("0 ") + seconds;
	turn.values = "0 90";
	turn.params = "<param name=\"ANGLE\" type=\"float\"/>";
	turn.target = "j0/rz.ANGLE";
	if (joints == 0) {
		turn.target = "Bone1/location.X";
		turn.params = "<param name=\"X\" type=\"float\"/>";
		return document(animation(turn, "k"), "<node id=\"Bone1\"><translate sid=\"location\">0 0 0</translate></node>");
	}
	Channel still = turn;
	still.values = "0 0";
	still.target = "j0/ry.ANGLE";
	std::string animations = animation(turn, "k") + animation(still, "z"), nodes;
	auto channel = [](const std::string &keys, const std::string &target) {
		return "<animation><sampler id=\"" + target + "\"><input semantic=\"INPUT\" source=\"#" + keys +
			"-t\"/><input semantic=\"OUTPUT\" source=\"#" + keys + "-v\"/><input semantic=\"INTERPOLATION\" source=\"#" +
			keys + "-i\"/></sampler><channel source=\"#" + target + "\" target=\"" + target + ".ANGLE\"/></animation>\n";
	};
	for (int j = 0; j < joints; j++) {
		const std::string id = "j" + std::to_string(j);
		if (j > 0) animations += channel("k", id + "/rz") + channel("z", id + "/ry");
		animations += channel("z", id + "/rx");
		nodes += "<node id=\"" + id + "\" type=\"JOINT\"><translate sid=\"t\">0 0 1</translate><rotate sid=\"rz\">0 0 1 0</rotate>"
			"<rotate sid=\"ry\">0 1 0 0</rotate><rotate sid=\"rx\">1 0 0 0</rotate><scale sid=\"s\">1 1 1</scale>";
		if (j % 10 == 9 || j == joints - 1) {
			for (int k = 0; k <= j % 10; k++) nodes += "</node>";
		}
	}
	return document(animations, nodes);
}

// Ordinary characters and clips are sampled whole; one that needs more memory or more steps of
// sampling than any real clip, or more frames than the format holds, fails the load with one
// message before a frame is made.
struct ClipCase {
	const char *name;
	int joints;
	const char *seconds;
	int frames; // 0: refused
	const char *message;
};

const ClipCase kClipCases[] = {
	{"hundred_joints_four_minutes", 100, "240", 7201, ""},
	{"sixty_joints_ten_minutes", 60, "600", 18001, ""},
	// an animation without bones stores nothing but its frames, the most a .mesh file holds
	{"no_bones_at_the_format_frame_limit", 0, "2184.5", 65536, ""},
	{"no_bones_beyond_the_format_frame_limit", 0, "2200", 0,
		"MeshFileDAE::load(): animation of 66000 frames is longer than the format holds in \"synthetic.dae\" file\n"},
	{"one_joint_four_months", 1, "10000000", 0,
		"MeshFileDAE::load(): animation of 300000000 frames of 1 bones takes more than 4294967296 bytes in "
		"\"synthetic.dae\" file\n"},
	{"two_thousand_joints_twelve_days", 2000, "1000000", 0,
		"MeshFileDAE::load(): animation of 30000000 frames of 2000 bones takes more than 4294967296 bytes in "
		"\"synthetic.dae\" file\n"},
};

class DaeClip : public DaeImport, public testing::WithParamInterface<ClipCase> {};

TEST_P(DaeClip, IsSampledWholeOrRefused) {
	const ClipCase &c = GetParam();
	EXPECT_EQ(run(clip(c.joints, c.seconds)), c.message);
	if (c.frames == 0) {
		EXPECT_FALSE(loaded);
		EXPECT_EQ(mesh.bones.size(), 0);
		EXPECT_EQ(mesh.animations.size(), 0);
		return;
	}
	EXPECT_TRUE(loaded);
	ASSERT_EQ(mesh.bones.size(), c.joints);
	ASSERT_EQ(mesh.animations.size(), 1);
	ASSERT_EQ(mesh.animations[0].frames.size(), c.frames);
	const Mesh::Frame &end = frame(mesh, c.frames - 1);
	ASSERT_EQ(end.rot.size(), c.joints);
	for (int j = 0; j < c.joints; j++) expectQuat(end.rot[j], aboutZ(90.0f));
	if (c.joints > 0) expectQuat(frame(mesh, (c.frames - 1) / 2).rot[c.joints - 1], aboutZ(45.0f));
	expectValidMesh(mesh);
}

INSTANTIATE_TEST_SUITE_P(MeshFileDAE, DaeClip, testing::ValuesIn(kClipCases),
	[](const auto &i) { return std::string(i.param.name); });

} // namespace
