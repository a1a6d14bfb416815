// The converter program on OBJ files of other tools: each converts with -o to a .mesh that holds
// its triangles and bounds, a file without triangles or with a fault is refused with the reader's
// message, and a refused in-place conversion leaves the input as it was. The program is built only beside
// converter/main.cpp, and only then is Q_CONVERTER set.
#ifdef Q_CONVERTER

#include "ObjTestUtil.h"
#include "RunConverter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

const std::string kCorpus = std::string(Q_TEST_DATA) + "/corpus/";

class ObjConverterTest : public testing::Test {
protected:
	void SetUp() override { ASSERT_FALSE(dir.path().empty()); }
	TempDir dir;
};

// box_longline.obj's long face goes round its square 234 times: it keeps its fan, with a warning.
TEST_F(ObjConverterTest, FilesOfOtherToolsConvertToMeshFilesWithTheirTriangles) {
	const char *files[] = {"obj/box.obj", "obj/spider.obj", "obj/cube_usemtl.obj", "obj/box_longline.obj",
		"invalid/malformed2.obj"};
	for (const char *file : files) {
		SCOPED_TRACE(file);
		const std::string input = kCorpus + file, output = dir / "out.mesh";
		ProgramRun run = runConverter(dir.path(), {input, "-o", output});
		EXPECT_EQ(run.status, 0);
		EXPECT_EQ(run.err, strcmp(file, "obj/box_longline.obj") ? ""
			: "MeshFileOBJ::load(): 1 self-intersecting polygon in \"" + input + "\" file is fan-triangulated\n");
		ASSERT_EQ(run.out, input + " -> " + output + "\n");
		Mesh mesh;
		ASSERT_EQ(mesh.load_mesh(output.c_str()), 1);
		EXPECT_TRUE(meetsExpectation(mesh, expectObj(readBytes(input))));
	}
}

TEST_F(ObjConverterTest, FileWithoutTrianglesIsRefusedAndNothingIsWritten) {
	const std::string input = kCorpus + "invalid/empty.obj", output = dir / "out.mesh";
	ProgramRun run = runConverter(dir.path(), {input, "-o", output});
	EXPECT_EQ(run.status, 0);
	EXPECT_EQ(run.out, "");
	const std::string message = "MeshFileOBJ::load(): no triangles in \"" + input + "\" file\n";
	EXPECT_EQ(run.err.substr(0, message.size()), message);
	EXPECT_FALSE(std::filesystem::exists(output));
}

// Converting in place replaces the input on success; a file that gives no mesh, or would give
// one with data lost or made up, must stay, with nothing written.
TEST_F(ObjConverterTest, RefusedInPlaceConversionKeepsTheInput) {
	const std::string triangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
	const struct {
		const char *file;
		std::string text;
		const char *message;
	} cases[] = {
		{"points.obj", triangle + "p 1 2 3\n", "no triangles in \"points.obj\" file"},
		{"empty.obj", "", "no triangles in \"empty.obj\" file"},
		{"index.obj", triangle + "f 1 2 3\nf 1 2 9\nf 3 2 1\n", "bad face index in \"index.obj\" file at line 5"},
		{"number.obj", triangle + "v inf 1 0\nf 1 2 3\n", "bad number in \"number.obj\" file at line 4"},
		{"nul.obj", "# a\n#" + std::string(1, '\0') + "\n" + triangle + "f 1 2 3\n", "NUL byte in \"nul.obj\" file at line 2"},
	};
	std::vector<std::string> args, files;
	for (const auto &c : cases) {
		writeBytes(dir / c.file, c.text);
		args.push_back(c.file);
		files.push_back(c.file);
	}
	ProgramRun run = runConverter(dir.path(), args);
	EXPECT_EQ(run.out, "");
	for (const auto &c : cases) {
		SCOPED_TRACE(c.file);
		EXPECT_NE(run.err.find("MeshFileOBJ::load(): " + std::string(c.message) + "\n"), std::string::npos) << run.err;
		EXPECT_EQ(readBytes(dir / c.file), c.text);
	}
	std::vector<std::string> names;
	for (const auto &entry : std::filesystem::directory_iterator(dir.path())) names.push_back(entry.path().filename());
	std::sort(names.begin(), names.end());
	std::sort(files.begin(), files.end());
	EXPECT_EQ(names, files);
}

} // namespace

#endif
