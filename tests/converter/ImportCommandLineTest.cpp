// PLY and older .mesh files through the converter program: PLY files written to a .mesh file with
// -o, older files upgraded in place, and a damaged older file left as it was.
#ifdef Q_CONVERTER

#include "mesh/Mesh.h"

#include "OldMeshFixtures.h"
#include "RunConverter.h"
#include "support/Files.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace {

struct PlyFile {
	const char *file;
	int triangles;
};

class PlyToMesh : public testing::TestWithParam<PlyFile> {};

TEST_P(PlyToMesh, CorpusFileConvertsWithEveryTriangle) {
	const PlyFile &c = GetParam();
	TempDir dir;
	const std::string input = std::string(Q_TEST_DATA) + "/corpus/ply/" + c.file;
	const std::string output = dir / "out.mesh";
	ASSERT_NO_FATAL_FAILURE(expectConverted(dir.path(), input, output));
	Mesh mesh;
	ASSERT_EQ(mesh.load_mesh(output.c_str()), 1);
	ASSERT_EQ(mesh.surfaces.size(), 1);
	EXPECT_STREQ(mesh.surfaces[0].name.get(), c.file);
	EXPECT_EQ(mesh.surfaces[0].cindices.size(), 3 * c.triangles);
	EXPECT_FALSE(readBytes(input).empty());
}

INSTANTIATE_TEST_SUITE_P(MeshFilePLY, PlyToMesh,
	testing::Values(PlyFile{"cube.ply", 12}, PlyFile{"cube_uv.ply", 12}, PlyFile{"Wuson.ply", 3732},
		PlyFile{"float-color.ply", 1}),
	[](const testing::TestParamInfo<PlyFile> &i) {
		std::string name = i.param.file;
		std::replace_if(name.begin(), name.end(), [](char ch) { return !std::isalnum((unsigned char)ch); }, '_');
		return name;
	});

TEST(MeshFileMESH, OlderFileIsUpgradedInPlace) {
	TempDir dir;
	writeBytes(dir / "old.mesh", buildOldMesh(8, oldMeshFixture(8)));
	ProgramRun run = runConverter(dir.path(), {"old.mesh"});
	EXPECT_EQ(run.status, 0);
	EXPECT_EQ(run.err, "");
	EXPECT_EQ(run.out, "old.mesh -> old.mesh\n");
	Mesh mesh;
	ASSERT_EQ(mesh.load_mesh((dir / "old.mesh").c_str()), 1);
	ASSERT_EQ(mesh.surfaces.size(), 2);
	EXPECT_STREQ(mesh.surfaces[0].name.get(), "body");
	EXPECT_STREQ(mesh.surfaces[1].name.get(), "lid");
}

TEST(MeshFileMESH, CutOlderFileIsLeftAsItWas) {
	TempDir dir;
	std::vector<unsigned char> bytes = buildOldMesh(8, oldMeshFixture(8));
	bytes.resize(bytes.size() - 1);
	writeBytes(dir / "old.mesh", bytes);
	ProgramRun run = runConverter(dir.path(), {"old.mesh"});
	EXPECT_EQ(run.status, 0);
	EXPECT_EQ(run.out, "");
	// the last triangle's indices are cut short
	EXPECT_EQ(run.err.find("MeshFileMESH::load(): wrong number of triangles 1 in \"old.mesh\" file\n"), 0u) << run.err;
	EXPECT_EQ(readBytes(dir / "old.mesh"), std::string(bytes.begin(), bytes.end()));
}

} // namespace

#endif
