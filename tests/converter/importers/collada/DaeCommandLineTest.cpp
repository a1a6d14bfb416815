// COLLADA files through the converter program: every corpus file with its triangles, bounds,
// bones and frames against the Open Asset Import Library's reading of the same file, the sampled
// poses of the animated one against its keys, a file converted in place, and damaged files that
// are reported and kept while the run goes on.
#ifdef Q_CONVERTER

#include "DaeTestUtil.h"
#include "converter/ImporterTestUtil.h"
#include "mesh/Mesh.h"

#include "converter/RunConverter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// Converts the file with -o and loads the result; a conversion that says more than its line
// fails the test unless message is what it says first.
Mesh convert(const std::string &input, const char *message = "") {
	TempDir dir;
	const std::string output = dir / "out.mesh";
	ProgramRun run = runConverter(dir.path(), {input, "-o", output});
	EXPECT_EQ(run.status, 0);
	EXPECT_EQ(run.err, message);
	EXPECT_EQ(run.out, input + " -> " + output + "\n");
	Mesh mesh;
	EXPECT_EQ(mesh.load_mesh(output.c_str()), 1);
	return mesh;
}

struct CorpusCase {
	const char *file;
	int up_axis;
	// Assimp reads a UTF-16 file as malformed: its UTF-8 twin is read in its place.
	const char *assimp_file;
	// Assimp places a skinned mesh by its node; the importer by the skin's bind shape, as the
	// bones' inverse bind matrices expect; Assimp reads a unit without a meter as a metre, where the
	// importer keeps the file's lengths: the box is worked out by hand then.
	bool box_by_hand;
	vec3 min, max;
	int frames; // of the one animation, at 30 frames per second over Assimp's key times
	const char *messages = ""; // all that is logged, the file's path in place of %s
};

const CorpusCase kCorpus[] = {
	// the cube (-1..1) under the bind shape's translation (-1, 1, 1), in metres
	{"box_nested_animation.dae", 2, nullptr, true, {-200, 0, 0}, {0, 200, 200}, 50},
	{"cube_UTF16LE.dae", 1, "cube_UTF8BOM.dae", false, {}, {}, 0},
	{"cube_UTF8BOM.dae", 1, nullptr, false, {}, {}, 0},
	// Assimp reads its unit without a meter as a metre
	{"cube_tristrips.dae", 2, nullptr, true, {-50, -50, -50}, {50, 50, 50}, 0},
	{"cube_with_2UVs.DAE", 2, nullptr, false, {}, {}, 0},
	{"duck.dae", 1, nullptr, false, {}, {}, 0,
		"MeshFileDAE::load(): 2 self-intersecting polygons in \"%s\" file are fan-triangulated\n"},
	{"kwxport_test_vcolors.dae", 2, nullptr, false, {}, {}, 0},
	{"sphere.dae", 1, nullptr, false, {}, {}, 0},
	{"teapot_instancenodes.DAE", 2, nullptr, false, {}, {}, 0},
};

class DaeToMesh : public testing::TestWithParam<CorpusCase> {};

TEST_P(DaeToMesh, CorpusFileConvertsAsAssimpReadsIt) {
	const CorpusCase &c = GetParam();
	const Mesh mesh = convert(corpusFile(c.file), withPath(c.messages, corpusFile(c.file)).c_str());
	expectValidMesh(mesh);
	const DaeReading ours = ourReading(mesh);
	const DaeReading theirs = assimpReading(corpusFile(c.assimp_file ? c.assimp_file : c.file), c.up_axis);
	EXPECT_GT(ours.triangles, 0);
	EXPECT_EQ(ours.triangles, theirs.triangles);
	if (c.box_by_hand) {
		BoundingBox box;
		box.set(c.min, c.max);
		expectSameBox(ours.box, box);
	} else {
		expectSameBox(ours.box, theirs.box);
	}
	EXPECT_EQ(ours.bones, theirs.bones);
	const int frames = theirs.time_max >= theirs.time_min ? (int)((theirs.time_max - theirs.time_min) * 30.0 + 0.5) + 1 : 0;
	EXPECT_EQ(frames, c.frames);
	ASSERT_EQ(mesh.animations.size(), frames > 1 ? 1 : 0);
	if (frames > 1) {
		EXPECT_EQ(mesh.animations[0].frames.size(), frames);
		EXPECT_EQ(mesh.animations[0].bones.size(), ours.bones);
		EXPECT_EQ(mesh.animations[0].name, c.file);
	}
}

INSTANTIATE_TEST_SUITE_P(MeshFileDAE, DaeToMesh, testing::ValuesIn(kCorpus), [](const auto &i) {
	std::string name = i.param.file;
	std::replace_if(name.begin(), name.end(), [](char ch) { return !std::isalnum((unsigned char)ch); }, '_');
	return name;
});

// The bone's first and last frames are its world pose at the first and last key (its parent node
// is no bone), as Assimp composes them: the parent node's transform times the key.
TEST(MeshFileDAE, CommandLineSamplesTheAnimationAtItsKeys) {
	const std::string path = corpusFile("box_nested_animation.dae");
	const Mesh mesh = convert(path);
	ASSERT_EQ(mesh.animations.size(), 1);
	const Mesh::Animation &animation = mesh.animations[0];

	Assimp::Importer importer;
	importer.SetPropertyBool(AI_CONFIG_IMPORT_COLLADA_IGNORE_UP_DIRECTION, true);
	const aiScene *scene = importer.ReadFile(path, 0);
	ASSERT_NE(scene, nullptr);
	ASSERT_EQ(scene->mNumAnimations, 1);
	ASSERT_EQ(scene->mAnimations[0]->mNumChannels, 1);
	const aiNodeAnim *channel = scene->mAnimations[0]->mChannels[0];
	const aiNode *node = scene->mRootNode->FindNode(channel->mNodeName);
	ASSERT_NE(node, nullptr);
	aiMatrix4x4 parent;
	for (const aiNode *n = node->mParent; n != nullptr; n = n->mParent) parent = n->mTransformation * parent;
	const unsigned last = channel->mNumPositionKeys - 1;
	ASSERT_EQ(channel->mNumRotationKeys, last + 1);
	const struct {
		int frame;
		unsigned key;
	} samples[] = {{0, 0}, {animation.frames.size() - 1, last}};
	for (const auto &s : samples) {
		SCOPED_TRACE(s.frame);
		aiMatrix4x4 key(channel->mScalingKeys[s.key].mValue, channel->mRotationKeys[s.key].mValue,
			channel->mPositionKeys[s.key].mValue);
		aiVector3D scaling, position;
		aiQuaternion rotation;
		(parent * key).Decompose(scaling, rotation, position);
		const Mesh::Frame &frame = animation.frames[s.frame];
		ASSERT_EQ(frame.xyz.size(), 1);
		// a Z-up file in metres
		expectNear(frame.xyz[0], position.x * 100.0f, position.y * 100.0f, position.z * 100.0f, 1e-3f);
		const quat &q = frame.rot[0];
		const float sign = q.x * rotation.x + q.y * rotation.y + q.z * rotation.z + q.w * rotation.w < 0.0f ? -1.0f : 1.0f;
		EXPECT_NEAR(q.x * sign, rotation.x, 1e-4f);
		EXPECT_NEAR(q.y * sign, rotation.y, 1e-4f);
		EXPECT_NEAR(q.z * sign, rotation.z, 1e-4f);
		EXPECT_NEAR(q.w * sign, rotation.w, 1e-4f);
		expectNear(frame.scale[0], scaling.x, scaling.y, scaling.z, 1e-4f);
	}
}

// In place: walk.dae becomes walk.mesh, whose animation is named after the file.
TEST(MeshFileDAE, CommandLineConvertsInPlace) {
	TempDir dir;
	writeBytes(dir / "walk.dae", readBytes(daeFixture("synthetic_nested_animation.dae")));
	ASSERT_NO_FATAL_FAILURE(expectConvertedInPlace(dir.path(), "walk.dae", "walk.mesh"));
	Mesh mesh;
	ASSERT_EQ(mesh.load_mesh((dir / "walk.mesh").c_str()), 1);
	EXPECT_EQ(mesh.bones.size(), 2);
	ASSERT_EQ(mesh.animations.size(), 1);
	EXPECT_EQ(mesh.animations[0].name, "walk.dae");
	EXPECT_EQ(mesh.animations[0].frames.size(), 31);
}

// A skeleton without geometry or animation is something to convert: a .mesh of its bones, here
// the two joints of the nested animation without it.
TEST(MeshFileDAE, CommandLineConvertsASkeletonAlone) {
	TempDir dir;
	std::string skeleton = readBytes(daeFixture("synthetic_nested_animation.dae"));
	const size_t from = skeleton.find("  <library_animations>"), to = skeleton.find("<library_visual_scenes>");
	ASSERT_LT(from, to);
	skeleton.erase(from, to - from);
	writeBytes(dir / "skeleton.dae", skeleton);
	const Mesh mesh = convert(dir / "skeleton.dae");
	EXPECT_EQ(mesh.surfaces.size(), 0);
	EXPECT_EQ(mesh.animations.size(), 0);
	ASSERT_EQ(mesh.bones.size(), 2);
	EXPECT_EQ(mesh.bones[0].name, "Upper");
	EXPECT_EQ(mesh.bones[0].parent, -1);
	EXPECT_EQ(mesh.bones[1].name, "Lower");
	EXPECT_EQ(mesh.bones[1].parent, 0);
	expectNear(mesh.bones[1].position, 0, 0, 5);
}

TEST(MeshFileDAE, DamagedFilesAreReportedAndKeptAndTheRunGoesOn) {
	TempDir dir;
	const std::string cube = readBytes(corpusFile("cube_UTF8BOM.dae"));
	std::string lower = cube;
	lower.replace(lower.find("<COLLADA"), 8, "<collada");
	lower.replace(lower.find("</COLLADA>"), 10, "</collada>");
	// Beyond our bounds, a scene or a clip would be converted cut short: the file is kept instead.
	std::string long_clip = readBytes(daeFixture("synthetic_nested_animation.dae"));
	const char *keys = "count=\"2\">0 1</float_array>";
	long_clip.replace(long_clip.find(keys), strlen(keys), "count=\"2\">0 10000000</float_array>");
	// A position that is not a number would have been converted as 0.
	std::string nan = cube;
	const char *position = "count=\"24\">-50 50 50";
	nan.replace(nan.find(position), strlen(position), "count=\"24\">-50 NaN 50");
	const struct {
		const char *file;
		std::string bytes;
		const char *message;
	} damaged[] = {
		{"cut.dae", cube.substr(0, cube.size() / 2), "MeshFileDAE::load(): can't open \"cut.dae\" file\n"},
		{"lower.dae", lower, "MeshFileDAE::load(): bad COLLADA file \"lower.dae\"\n"},
		{"placed.dae", daePlacedScene(3000, 100, 150),
			"MeshFileDAE::load(): more than 4294967296 bytes of surfaces in \"placed.dae\" file\n"},
		{"long.dae", long_clip,
			"MeshFileDAE::load(): animation of 300000000 frames of 2 bones takes more than 4294967296 bytes in \"long.dae\" file\n"},
		{"nan.dae", nan,
			"MeshFileDAE::load(): number \"NaN\" of \"float_array\" element \"box-lib-positions-array\" is not finite in "
			"\"nan.dae\" file\n"},
	};
	std::vector<std::string> args;
	for (const auto &d : damaged) {
		writeBytes(dir / d.file, d.bytes);
		args.push_back(d.file);
	}
	writeBytes(dir / "cube.dae", cube);
	args.push_back("cube.dae");
	ProgramRun run = runConverter(dir.path(), args);
	EXPECT_EQ(run.status, 0);
	EXPECT_EQ(run.out, "cube.dae -> cube.mesh\n");
	for (const auto &d : damaged) {
		SCOPED_TRACE(d.file);
		EXPECT_NE(run.err.find(d.message), std::string::npos) << run.err;
		expectKept(run, dir.path(), d.file, d.bytes);
	}
	EXPECT_TRUE(exists(dir / "cube.mesh"));
}

} // namespace

#endif
