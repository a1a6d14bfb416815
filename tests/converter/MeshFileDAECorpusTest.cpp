// Real COLLADA files made by other tools: their triangle counts, and bounds that agree with the
// Open Asset Import Library's reading of the same file after the turn to Z up and the unit.
#include "converter/DaeTestUtil.h"
#include "converter/ImporterTestUtil.h"

#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

std::string corpusFile(const char *name) {
	return std::string(Q_TEST_DATA) + "/corpus/dae/" + name;
}

struct Reading {
	int triangles = 0;
	BoundingBox box;
};

// Assimp's reading as the importer turns it: Assimp keeps the file's axes when told to and gives
// lengths in metres; the engine has Z up and centimetres.
Reading assimpReading(const std::string &path, int up_axis) {
	Reading r;
	Assimp::Importer importer;
	importer.SetPropertyBool(AI_CONFIG_IMPORT_COLLADA_IGNORE_UP_DIRECTION, true);
	const aiScene *scene = importer.ReadFile(path, aiProcess_Triangulate | aiProcess_PreTransformVertices);
	if (scene == nullptr) {
		ADD_FAILURE() << importer.GetErrorString();
		return r;
	}
	MeshFileDAE turn;
	turn.up_axis = up_axis;
	for (unsigned m = 0; m < scene->mNumMeshes; m++) {
		const aiMesh *mesh = scene->mMeshes[m];
		for (unsigned f = 0; f < mesh->mNumFaces; f++) r.triangles += mesh->mFaces[f].mNumIndices == 3;
		for (unsigned v = 0; v < mesh->mNumVertices; v++) {
			const aiVector3D &p = mesh->mVertices[v];
			const vec4 q = turn.convert_vector(vec4(p.x * 100.0f, p.y * 100.0f, p.z * 100.0f, 0.0f));
			r.box.expand(vec3(q));
		}
	}
	return r;
}

Reading ourReading(const Mesh &mesh) {
	Reading r;
	for (int s = 0; s < mesh.surfaces.size(); s++) r.triangles += mesh.surfaces[s].cindices.size() / 3;
	r.box = mesh.bound_box;
	return r;
}

void expectSameBox(const BoundingBox &a, const BoundingBox &b) {
	const vec3 &a0 = a.getMin(), &a1 = a.getMax(), &b0 = b.getMin(), &b1 = b.getMax();
	const float extent = std::max({a1.x - a0.x, a1.y - a0.y, a1.z - a0.z, 1.0f});
	const float tolerance = 1e-4f * extent;
	expectNear(a0, b0.x, b0.y, b0.z, tolerance);
	expectNear(a1, b1.x, b1.y, b1.z, tolerance);
}

struct CorpusCase {
	const char *file;
	int up_axis;
	int triangles;
	int surfaces;
	// Assimp places a skinned mesh by its node; the importer by the skin's bind shape, as the
	// bones' inverse bind matrices expect. For such a file the box is worked out by hand.
	bool skinned;
	vec3 min, max;
};

const CorpusCase kCorpusCases[] = {
	// the cube (-1..1) under the bind shape's translation (-1, 1, 1), in metres
	{"box_nested_animation.dae", 2, 12, 1, true, {-200, 0, 0}, {0, 200, 200}},
	{"cube_UTF8BOM.dae", 1, 12, 1, false, {}, {}},
	{"cube_with_2UVs.DAE", 2, 12, 1, false, {}, {}},
	{"duck.dae", 1, 4212, 1, false, {}, {}},
	{"kwxport_test_vcolors.dae", 2, 12, 3, false, {}, {}},
	{"sphere.dae", 1, 760, 1, false, {}, {}},
	{"teapot_instancenodes.DAE", 2, 2048, 2, false, {}, {}},
};

class DaeCorpus : public DaeImport, public testing::WithParamInterface<CorpusCase> {};

TEST_P(DaeCorpus, AgreesWithAssimp) {
	const CorpusCase &c = GetParam();
	const std::string path = corpusFile(c.file);
	EXPECT_EQ(run(path, true), "");
	EXPECT_EQ(dae.up_axis, c.up_axis);
	EXPECT_EQ((int)mesh.surfaces.size(), c.surfaces);
	expectValidMesh(mesh);

	Reading ours = ourReading(mesh);
	Reading theirs = assimpReading(path, c.up_axis);
	EXPECT_EQ(ours.triangles, c.triangles);
	EXPECT_EQ(theirs.triangles, c.triangles);
	if (c.skinned) {
		BoundingBox box;
		box.set(c.min, c.max);
		expectSameBox(ours.box, box);
		EXPECT_GT(mesh.surfaces[0].weights.size(), 0);
	} else {
		expectSameBox(ours.box, theirs.box);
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

TEST_F(DaeImport, TriangleStripsAreRefusedByName) {
	EXPECT_EQ(run(corpusFile("cube_tristrips.dae"), true),
		"MeshFileDAE::parse_geometries(): \"tristrips\" primitives are not supported\n");
	EXPECT_EQ(mesh.surfaces.size(), 0);
}

} // namespace
