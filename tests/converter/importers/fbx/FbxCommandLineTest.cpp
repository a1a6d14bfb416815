// FBX files through the converter program: the corpus files with their triangles, bounds, bones
// and animations; a Y-up metre cube converted in place; and damaged files that are reported and
// kept while the run goes on with the next file.
#ifdef Q_CONVERTER

#include "mesh/Mesh.h"

#include "FbxBinaryWriter.h"
#include "FbxTestUtil.h"
#include "converter/RunConverter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The triangles of each file and its bounds, turned to Z up and scaled by the file's unit, as
// Assimp places the file's polygons (every node's transform chain applied); the skeleton the
// file's clusters name and its stack sampled at 30 frames per second.
struct CorpusCase {
	const char *file;
	int triangles;
	float min[3], max[3];
	int bones;
	int frames; // of the one animation; 0 for none
};

const CorpusCase kCorpus[] = {
	// 14 clusters link 14 bones; the stack runs 0.8333 s: 25 frames and the end
	{"animation_with_skeleton.fbx", 2112, {-3642.0142f, -91.6667f, -91.6667f}, {3479.1323f, 91.6667f, 91.6667f}, 14, 26},
	{"box.fbx", 12, {-22.6096f, -46.4660f, -16.1864f}, {28.4462f, 6.4646f, 24.4348f}, 0, 0},
	// ASCII; a second tangent and binormal layer, which Assimp passes over: the .mesh holds one frame
	{"box_orphant_embedded_texture.fbx", 12, {-50.0f, -50.0002f, 0.0f}, {50.0f, 49.9998f, 100.0f}, 0, 0},
	{"global_settings.fbx", 1352, {-2034.8630f, -3761.8325f, -2194.9336f}, {3671.6995f, 1944.7301f, 3511.6289f}, 0, 0},
	// 1.56 s at 25 frames per second: 46.8 frames, rounded to 47, and the end
	{"huesitos.fbx", 120, {-105.8415f, 207.3299f, 0.3491f}, {429.9308f, 528.8649f, 544.1864f}, 9, 48},
	{"phong_cube.fbx", 12, {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, 0, 0},
	{"spider.fbx", 1368, {-9265.5234f, -8669.1201f, -4223.3828f}, {5793.6221f, 10669.1201f, 3750.3953f}, 0, 0},
};

class FbxToMesh : public testing::TestWithParam<CorpusCase> {};

TEST_P(FbxToMesh, CorpusFileConvertsWithEveryTriangleAndBone) {
	const CorpusCase &c = GetParam();
	TempDir dir;
	const std::string input = fbxCorpus(c.file);
	const std::string output = dir / "out.mesh";
	ASSERT_NO_FATAL_FAILURE(expectConverted(dir.path(), input, output));
	Mesh mesh;
	ASSERT_EQ(mesh.load_mesh(output.c_str()), 1);
	int corners = 0;
	for (const Mesh::Surface &s : mesh.surfaces) corners += s.cindices.size();
	EXPECT_EQ(corners, 3 * c.triangles);
	for (int i = 0; i < 3; i++) {
		SCOPED_TRACE(i);
		const float tolerance = 1e-5f * std::max(1.0f, std::max(std::abs(c.min[i]), std::abs(c.max[i])));
		EXPECT_NEAR((&mesh.bound_box.getMin().x)[i], c.min[i], tolerance);
		EXPECT_NEAR((&mesh.bound_box.getMax().x)[i], c.max[i], tolerance);
	}
	EXPECT_EQ(mesh.bones.size(), c.bones);
	ASSERT_EQ(mesh.animations.size(), c.frames > 0 ? 1 : 0);
	if (c.frames > 0) {
		EXPECT_EQ(mesh.animations[0].frames.size(), c.frames);
		EXPECT_EQ(mesh.animations[0].bones.size(), c.bones);
	}
}

INSTANTIATE_TEST_SUITE_P(MeshFileFBX, FbxToMesh, testing::ValuesIn(kCorpus), [](const testing::TestParamInfo<CorpusCase> &i) {
	std::string name = i.param.file;
	std::replace_if(name.begin(), name.end(), [](char ch) { return !std::isalnum((unsigned char)ch); }, '_');
	return name;
});

TEST(MeshFileFBX, YUpMetreCubeIsConvertedInPlace) {
	TempDir dir;
	writeBytes(dir / "cube.fbx", readBytes(fbxFixture("synthetic_cube.fbx")));
	ASSERT_NO_FATAL_FAILURE(expectConvertedInPlace(dir.path(), "cube.fbx", "cube.mesh"));
	Mesh mesh;
	ASSERT_EQ(mesh.load_mesh((dir / "cube.mesh").c_str()), 1);
	ASSERT_EQ(mesh.surfaces.size(), 1);
	// the file's (1, 2, 3) turned to Z up and taken from metres to centimetres
	int found = 0;
	for (const vec3 &v : mesh.surfaces[0].targets[0].vertices) found += v == vec3(100, -300, 200);
	EXPECT_EQ(found, 1);
	EXPECT_EQ(mesh.bound_box.getMin(), vec3(100, -400, 200));
	EXPECT_EQ(mesh.bound_box.getMax(), vec3(200, -300, 300));
}

TEST(MeshFileFBX, DamagedFilesAreReportedAndKeptAndTheRunGoesOn) {
	TempDir dir;
	const std::string box = readBytes(fbxCorpus("box.fbx"));
	const struct {
		const char *file;
		std::string bytes;
		const char *reason; // the start of the line after the import message
	} damaged[] = {
		{"cluster.fbx", readBytes(fbxFixture("synthetic_cluster_index.fbx")), "the import process was killed by signal 6"},
		{"curve.fbx", readBytes(fbxFixture("synthetic_empty_curve.fbx")), "the import process was killed by signal 11"},
		{"cut.fbx", box.substr(0, box.size() / 2), "FBX-Tokenize"},
		{"polygon.fbx", readBytes(fbxFixture("damaged/synthetic_polygon_index.fbx")),
			"FBX-DOM (TOK_KEY, line 30, col 27) polygon vertex index out of range\n"},
		{"weights.fbx", readBytes(fbxFixture("damaged/synthetic_weight_count.fbx")),
			"FBX-DOM (TOK_KEY, line 84, col 13) sizes of index and weight array don't match up\n"},
		{"zlib.fbx", readBytes(fbxFixture("damaged/phong_cube_zlib.fbx")),
			"CompressionFailure decompressing this file using gzip.\n"},
		// what Assimp drops with a mere warning: a node whose parent is missing, an object of an id
		// that a later one takes
		{"parent.fbx", readBytes(fbxVariant(dir, "synthetic_materials.fbx", {{"\tC: \"OO\",20,0", "\tC: \"OO\",20,99"}}, "parent.fbx")),
			"FBX-DOM (TOK_KEY, line 63, col 6) destination object for connection does not exist\n"},
		{"duplicate.fbx",
			readBytes(fbxVariant(dir, "synthetic_materials.fbx",
				{{"Geometry: 11, \"Geometry::BareMesh\"", "Geometry: 10, \"Geometry::BareMesh\""}}, "duplicate.fbx")),
			"FBX-DOM (TOK_KEY, line 50, col 13) encountered duplicate object id, ignoring first occurrence\n"},
	};
	std::vector<std::string> args;
	for (const auto &d : damaged) {
		writeBytes(dir / d.file, d.bytes);
		args.push_back(d.file);
	}
	writeBytes(dir / "cube.fbx", readBytes(fbxFixture("synthetic_cube.fbx")));
	args.push_back("cube.fbx");
	ProgramRun run = runConverter(dir.path(), args);
	EXPECT_EQ(run.status, 0);
	EXPECT_EQ(run.out, "cube.fbx -> cube.mesh\n");
	for (const auto &d : damaged) {
		SCOPED_TRACE(d.file);
		const std::string message =
			std::string("MeshFileFBX::load(): can't import \"") + d.file + "\" file\n" + d.reason;
		EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
		expectKept(run, dir.path(), d.file, d.bytes);
	}
	EXPECT_TRUE(exists(dir / "cube.mesh"));
}

// What the converter prints of an FBX file it can't import: the import message with its reason,
// then the dispatch's, which tried the file's other readers.
std::string importRefused(const std::string &file, const std::string &reason) {
	return "MeshFileFBX::load(): can't import \"" + file + "\" file\n" + reason + "Mesh::load(): unknown format of \"" + file +
		"\" file\nUnknown file format \"" + file + "\"\n";
}

// Runs the converter in dir over the files and then a cube, in no more address space than that:
// the run goes on past the files, and the cube converts.
ProgramRun runBeforeACube(const TempDir &dir, std::vector<std::string> files, size_t address_space) {
	writeBytes(dir / "cube.fbx", readBytes(fbxFixture("synthetic_cube.fbx")));
	files.push_back("cube.fbx");
	ProgramRun run = runConverter(dir.path(), files, address_space);
	EXPECT_EQ(run.status, 0);
	EXPECT_EQ(run.out, "cube.fbx -> cube.mesh\n");
	EXPECT_TRUE(exists(dir / "cube.mesh"));
	return run;
}

// An import process that runs out of memory is told as such and ends there: the file is kept,
// and the parent alone goes on with the run, every later input converted once. Each file here is
// 1 GiB of nothing after an FBX header (a sparse file), which the import process cannot read into
// the program's 512 MiB of address space.
TEST(MeshFileFBX, ImportThatRunsOutOfMemoryIsReportedOnceAndTheRunGoesOn) {
#if defined(__SANITIZE_ADDRESS__)
	GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit, and aborts where new would throw";
#endif
	TempDir dir;
	const std::string header = "; FBX 7.4.0 project file\n";
	const off_t size = (off_t)1 << 30;
	const char *const huge[] = {"a.fbx", "b.fbx", "c.fbx"};
	std::vector<std::string> args;
	for (const char *file : huge) {
		writeBytes(dir / file, header);
		ASSERT_EQ(truncate((dir / file).c_str(), size), 0);
		args.push_back(file);
	}
	ProgramRun run = runBeforeACube(dir, args, (size_t)512 << 20);
	std::string expected;
	for (const char *file : huge) expected += importRefused(file, "the import process ran out of memory\n");
	EXPECT_EQ(run.err, expected);
	for (const char *file : huge) {
		SCOPED_TRACE(file);
		struct stat st;
		ASSERT_EQ(stat((dir / file).c_str(), &st), 0);
		EXPECT_EQ(st.st_size, size);
		std::ifstream kept(dir / file, std::ios::binary);
		std::string start(header.size(), '\0');
		kept.read(&start[0], (std::streamsize)start.size());
		EXPECT_EQ(start, header);
		EXPECT_FALSE(exists(dir / (std::string(file, 1) + ".mesh")));
	}
}

// Arrays the converter reads itself (normals by polygon, which Assimp leaves out) are weighed by
// their declared length before they are inflated: a deflate bomb of 400 KB that inflates to 384
// MiB of normals for a box of 6 polygons, and 2^27 normals declared in 40 bytes, are refused with
// the damage as their reason, in 256 MiB of address space where inflating would run out of memory,
// and the run goes on.
TEST(MeshFileFBX, ArraysLongerThanTheirGeometryUsesAreRefusedBeforeTheyInflate) {
#if defined(__SANITIZE_ADDRESS__)
	GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit, and aborts where new would throw";
#endif
	const fbxbin::Property bomb = fbxbin::doublesStream(3u << 24, fbxbin::zeroStream((size_t)24 << 24));
	const fbxbin::Property declared = [] {
		fbxbin::Property p = fbxbin::doubles({0.5, 1, 1.5, 2, 2.5, 3, 3.5, 4, 4.5, 5}, 1);
		p.count = 1u << 27;
		return p;
	}();
	const struct {
		const char *file;
		const fbxbin::Property &normals;
		const char *reason;
	} cases[] = {
		{"bomb.fbx", bomb, "geometry \"DirectBoxMesh\": 16777216 normals by polygon for 6 polygons\n"},
		{"declared.fbx", declared, "geometry \"DirectBoxMesh\": 44739242 normals by polygon for 6 polygons\n"},
	};
	TempDir dir;
	std::vector<std::string> args;
	for (const auto &c : cases) {
		writeBytes(dir / c.file, fbxbin::polygonNormalsFile(7400, &c.normals));
		args.push_back(c.file);
	}
	ProgramRun run = runBeforeACube(dir, args, (size_t)256 << 20);
	std::string expected;
	for (const auto &c : cases) expected += importRefused(c.file, c.reason);
	EXPECT_EQ(run.err, expected);
	for (const auto &c : cases) EXPECT_TRUE(exists(dir / c.file)) << c.file;
}

// Assimp is loaded once, by the program itself at its first FBX file, so that every import
// process starts with it rather than load it again; a run without FBX never loads it. The
// dynamic loader names each library it loads, and the process loading it, under LD_DEBUG=files.
TEST(MeshFileFBX, AssimpIsLoadedOnceByTheProgramAtItsFirstFbxFile) {
	TempDir dir;
	const std::string cube = readBytes(fbxFixture("synthetic_cube.fbx"));
	writeBytes(dir / "a.fbx", cube);
	writeBytes(dir / "b.fbx", cube);
	const std::string triangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
	writeBytes(dir / "c.obj", triangle);
	writeBytes(dir / "d.obj", triangle);
	setenv("LD_DEBUG", "files", 1);
	ProgramRun with_fbx = runConverter(dir.path(), {"c.obj", "a.fbx", "b.fbx"});
	ProgramRun without_fbx = runConverter(dir.path(), {"d.obj"});
	unsetenv("LD_DEBUG");
	EXPECT_EQ(with_fbx.out, "c.obj -> c.mesh\na.fbx -> a.mesh\nb.fbx -> b.mesh\n");
	EXPECT_EQ(without_fbx.out, "d.obj -> d.mesh\n");
	// "  PID:\tfile=libassimp.so.5 [0];  dynamically loaded by ...": the program's own id is on
	// the loader's first line
	auto loads = [](const std::string &err, std::string &program) {
		std::vector<std::string> pids;
		std::istringstream lines(err);
		std::string line;
		while (std::getline(lines, line)) {
			const size_t colon = line.find(':');
			if (colon == std::string::npos) continue;
			const std::string pid = line.substr(line.find_first_not_of(' '), colon - line.find_first_not_of(' '));
			if (program.empty()) program = pid;
			if (line.find("\tfile=libassimp") != std::string::npos && line.find("dynamically loaded by") != std::string::npos) {
				pids.push_back(pid);
			}
		}
		return pids;
	};
	std::string program;
	const std::vector<std::string> by = loads(with_fbx.err, program);
	EXPECT_EQ(by, std::vector<std::string>{program}) << with_fbx.err;
	program.clear();
	EXPECT_EQ(loads(without_fbx.err, program), std::vector<std::string>{});
	EXPECT_EQ(without_fbx.err.find("libassimp"), std::string::npos);
}

} // namespace

#endif
