// Real COLLADA files made by other tools: their triangle counts, and bounds that agree with the
// Open Asset Import Library's reading of the same file after the turn to Z up and the unit.
#include "DaeTestUtil.h"
#include "converter/ImporterTestUtil.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct CorpusCase {
	const char *file;
	int up_axis;
	int triangles;
	int surfaces;
	bool skinned;
	// Assimp places a skinned mesh by its node; the importer by the skin's bind shape, as the
	// bones' inverse bind matrices expect. Assimp reads a unit without a meter as a metre; the
	// importer keeps its lengths. For such a file the box is worked out by hand.
	bool box_by_hand;
	vec3 min, max;
	// all that is logged, the file's path in place of %s
	const char *messages = "";
};

const CorpusCase kCorpusCases[] = {
	// the cube (-1..1) under the bind shape's translation (-1, 1, 1), in metres
	{"box_nested_animation.dae", 2, 12, 1, true, true, {-200, 0, 0}, {0, 200, 200}},
	{"cube_UTF8BOM.dae", 1, 12, 1, false, false, {}, {}},
	// six strips of two triangles each, of a cube -50..50 in a unit without a meter
	{"cube_tristrips.dae", 2, 12, 1, false, true, {-50, -50, -50}, {50, 50, 50}},
	{"cube_with_2UVs.DAE", 2, 12, 1, false, false, {}, {}},
	// two quads twisted so far out of their plane that their edges cross there
	{"duck.dae", 1, 4212, 1, false, false, {}, {},
		"MeshFileDAE::load(): 2 self-intersecting polygons in \"%s\" file are fan-triangulated\n"},
	{"kwxport_test_vcolors.dae", 2, 12, 3, false, false, {}, {}},
	{"sphere.dae", 1, 760, 1, false, false, {}, {}},
	{"teapot_instancenodes.DAE", 2, 2048, 2, false, false, {}, {}},
};

class DaeCorpus : public DaeImport, public testing::WithParamInterface<CorpusCase> {};

TEST_P(DaeCorpus, AgreesWithAssimp) {
	const CorpusCase &c = GetParam();
	const std::string path = corpusFile(c.file);
	EXPECT_EQ(run(path, true), withPath(c.messages, path));
	EXPECT_EQ(dae.up_axis, c.up_axis);
	EXPECT_EQ((int)mesh.surfaces.size(), c.surfaces);
	expectValidMesh(mesh);

	DaeReading ours = ourReading(mesh);
	DaeReading theirs = assimpReading(path, c.up_axis);
	EXPECT_EQ(ours.triangles, c.triangles);
	EXPECT_EQ(theirs.triangles, c.triangles);
	if (c.box_by_hand) {
		BoundingBox box;
		box.set(c.min, c.max);
		expectSameBox(ours.box, box);
	} else {
		expectSameBox(ours.box, theirs.box);
	}
	if (c.skinned) {
		EXPECT_GT(mesh.surfaces[0].weights.size(), 0);
	}
}

INSTANTIATE_TEST_SUITE_P(MeshFileDAE, DaeCorpus, testing::ValuesIn(kCorpusCases), [](const auto &i) {
	std::string name = i.param.file;
	return name.substr(0, name.find('.'));
});

// Assimp does not read the UTF-16 file; it holds the same cube as the UTF-8 one.
TEST(MeshFileDAE, Utf16FileReadsAsItsUtf8Twin) {
	MeshFileDAE dae16, dae8;
	Mesh mesh16, mesh8;
	DaeRun run16 = runDae(dae16, mesh16, corpusFile("cube_UTF16LE.dae"), true);
	DaeRun run8 = runDae(dae8, mesh8, corpusFile("cube_UTF8BOM.dae"), true);
	ASSERT_TRUE(run16.parsed) << run16.errors;
	ASSERT_TRUE(run8.parsed) << run8.errors;
	EXPECT_EQ(run16.errors, "");
	ASSERT_EQ(mesh16.surfaces.size(), 1);
	ASSERT_EQ(mesh8.surfaces.size(), 1);
	EXPECT_EQ(mesh16.surfaces[0].cindices.size(), mesh8.surfaces[0].cindices.size());
	expectSameBox(mesh16.bound_box, mesh8.bound_box);
	expectValidMesh(mesh16);
}

} // namespace
