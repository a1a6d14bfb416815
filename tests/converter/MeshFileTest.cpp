// Mesh::load, Mesh::save and Mesh::info choose the engine's own reader or writer by the name's
// lower-cased extension and hand everything else to MeshFile, which runs the importer or writer
// that claims the extension.
#include "converter/importers/MeshFile.h"
#include "mesh/Mesh.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <sys/stat.h>

#include "OldMeshFixtures.h"
#include "mesh/MeshTestUtil.h"
#include "support/Files.h"
#include "support/TempDir.h"

namespace {

// {path} stands for the file's full name.
std::string expand(std::string text, const std::string &path) {
	// Each pass searches from the start again and swaps one "{path}" (6 characters) for the path,
	// so every occurrence is replaced; for example "can't open \"{path}\" file" with path
	// "/t/a.mesh" becomes "can't open \"/t/a.mesh\" file".
	for (size_t at; (at = text.find("{path}")) != std::string::npos;) text.replace(at, 6, path);
	return text;
}

// One indexed triangle with tangent frames, under a skeleton of one bone.
Mesh triangleMesh() {
	Mesh mesh;
	// The single bone named "root" is what the tests for Mesh::load and Mesh::info look for after
	// reading the file back.
	mesh.bones.resize(1);
	mesh.bones[0].name = "root";
	mesh.bones[0].scale = vec3(1, 1, 1);
	mesh.surfaces.resize(1);
	Mesh::Surface &s = mesh.surfaces[0];
	s.name = "triangle";
	// There is one target holding the three positions, each with the same tangent quaternion.
	s.targets.resize(1);
	for (const vec3 &v : {vec3(0, 0, 0), vec3(1, 0, 0), vec3(0, 1, 0)}) {
		s.targets[0].vertices.append(v);
		s.targets[0].tangents.append(quat(0, 0, 0, 1));
	}
	// Both index lists name the corners 0, 1 and 2, so the surface is a single triangle.
	for (int index : {0, 1, 2}) {
		s.cindices.append(index);
		s.tindices.append(index);
	}
	// This runs after the vertices exist, so the bounds are built from the finished triangle.
	mesh.createBounds(-1);
	return mesh;
}

// A mesh with something in it, to show that a load empties it first.
Mesh filledMesh() {
	Mesh mesh = triangleMesh();
	// A second, empty surface makes this differ from any file's contents, so a count of 1 or 0
	// after a load shows the load replaced the old data instead of adding to it.
	mesh.surfaces.resize(2);
	return mesh;
}

const char kTriangleObj[] = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
const char kTriangleDae[] = R"(<COLLADA><library_geometries><geometry id="g"><mesh>
<source id="p"><float_array id="a" count="9">0 0 0 1 0 0 0 1 0</float_array>
<technique_common><accessor source="#a" count="3" stride="3"/></technique_common></source>
<vertices id="v"><input semantic="POSITION" source="#p"/></vertices>
<triangles count="1"><input semantic="VERTEX" source="#v" offset="0"/><p>0 1 2</p></triangles>
</mesh></geometry></library_geometries><library_visual_scenes><visual_scene id="s"><node>
<instance_geometry url="#g"/></node></visual_scene></library_visual_scenes>
<scene><instance_visual_scene url="#s"/></scene></COLLADA>)";

// Makes the file name in dir: "mesh" and "anim" names hold triangleMesh() in the engine's
// formats, "damaged.mesh" with its last magic broken, "old.mesh" an older engine mesh, "obj" and
// "dae" names a triangle; names beginning with "missing" are not made.
void makeFile(const TempDir &dir, const std::string &name) {
	const std::string path = dir / name;
	// With no '.', rfind gives npos and npos + 1 wraps to 0, so "noextension" becomes its own
	// extension and falls through to the text branch.
	std::string ext = name.substr(name.rfind('.') + 1);
	// Lower-casing lets "upper.MESH", "a.ANIM" and "a.Obj" take the same branches as their
	// lower-case forms.
	for (char &c : ext) c = (char)tolower((unsigned char)c);
	if (name.compare(0, 7, "missing") == 0) return;
	// This is tested before the extension because "old.mesh" would otherwise be written in the
	// current format.
	if (name == "old.mesh") {
		writeBytes(path, oneTriangleOldMesh());
	} else if (ext == "mesh" || ext == "anim") {
		ASSERT_EQ(triangleMesh().save(path.c_str()), 1) << name;
		if (name == "damaged.mesh") {
			std::string bytes = readBytes(path);
			// Only the final byte is overwritten, so the reader gets through the body and fails on
			// the trailing magic, as the "damaged.mesh" load case expects.
			bytes[bytes.size() - 1] = 'X';
			writeBytes(path, bytes);
		}
	} else if (ext == "obj") {
		writeBytes(path, kTriangleObj);
	} else if (ext == "dae") {
		writeBytes(path, kTriangleDae);
	} else {
		// Any other extension gets a small text file, so "a.txt" and "noextension" exist on disk
		// but match no reader.
		writeBytes(path, "text\n");
	}
}

// -- Mesh::load

struct LoadCase {
	const char *file;
	int result;
	// This is the exact standard error expected, with "{path}" where the file's full name goes, in
	// the order the readers write it.
	const char *err;
	int surfaces, bones;
};

// This makes gtest name each parameter by its file instead of dumping the struct's bytes.
void PrintTo(const LoadCase &c, std::ostream *os) {
	*os << c.file;
}

// In the failing cases the messages show the chain of readers: the engine's reader, then
// MeshFile's importer, then Mesh::load's own verdict; every failure leaves no surfaces and no
// bones.
const LoadCase kLoadCases[] = {
	{"a.mesh", 1, "", 1, 1},
	{"upper.MESH", 1, "", 1, 1},
	{"a.anim", 1, "", 0, 1},
	{"old.mesh", 1, "", 1, 0},
	{"a.Obj", 1, "", 1, 0},
	{"damaged.mesh", 0,
		"Mesh::load_mesh(): wrong third magic in \"{path}\" file\n"
		"MeshFileMESH::load(): unknown magic 0x3131736d in \"{path}\" file\n"
		"Mesh::load(): unknown format of \"{path}\" file\n",
		0, 0},
	{"a.txt", 0, "Mesh::load(): unknown format of \"{path}\" file\n", 0, 0},
	{"noextension", 0, "Mesh::load(): unknown format of \"{path}\" file\n", 0, 0},
	{"a.Dae", 1, "", 1, 0},
	{"missing.mesh", 0,
		"Mesh::load_mesh(): can't open \"{path}\" file\n"
		"MeshFileMESH::load(): can't open \"{path}\" file\n"
		"Mesh::load(): unknown format of \"{path}\" file\n",
		0, 0},
};

class MeshLoad : public testing::TestWithParam<LoadCase> {};

TEST_P(MeshLoad, ChoosesTheReaderByExtension) {
	const LoadCase &c = GetParam();
	TempDir dir;
	ASSERT_FALSE(dir.path().empty());
	makeFile(dir, c.file);
	const std::string path = dir / c.file;
	// Starting from a non-empty mesh checks that both success and failure discard what was there.
	Mesh mesh = filledMesh();
	// Capture starts just before the call, so only messages from the load are compared.
	testing::internal::CaptureStderr();
	EXPECT_EQ(mesh.load(path.c_str()), c.result);
	EXPECT_EQ(testing::internal::GetCapturedStderr(), expand(c.err, path));
	EXPECT_EQ(mesh.surfaces.size(), c.surfaces);
	EXPECT_EQ(mesh.bones.size(), c.bones);
}

INSTANTIATE_TEST_SUITE_P(MeshFile, MeshLoad, testing::ValuesIn(kLoadCases));

TEST(MeshFile, ConstructorFromANameLoads) {
	TempDir dir;
	ASSERT_FALSE(dir.path().empty());
	makeFile(dir, "a.mesh");
	Mesh mesh((dir / "a.mesh").c_str());
	ASSERT_EQ(mesh.surfaces.size(), 1);
	EXPECT_EQ(mesh.surfaces[0].targets[0].vertices.size(), 3);
}

// -- Mesh::save

struct SaveCase {
	const char *file;
	int result;
	const char *err;
	const char *magic; // the file's first bytes, or NULL when no file may be made
};

void PrintTo(const SaveCase &c, std::ostream *os) {
	*os << c.file;
}

// Extensions match regardless of case ("a.ANIM"), and a failure must leave no file behind.
const SaveCase kSaveCases[] = {
	{"a.mesh", 1, "", "ms11"},
	{"a.ANIM", 1, "", "an10"},
	{"a.obj", 1, "", "# Quenvar OBJ export"}, // needs the OBJ writer
	{"a.ply", 0, "Mesh::save(): unknown format of \"{path}\" file\n", nullptr},
	{"noextension", 0, "Mesh::save(): unknown format of \"{path}\" file\n", nullptr},
	// a failed writer of the engine's format falls through to MeshFile, which takes no .mesh name
	{"missing/a.mesh", 0, "Mesh::save_mesh(): can't create \"{path}\" file\nMesh::save(): unknown format of \"{path}\" file\n", nullptr},
};

class MeshSave : public testing::TestWithParam<SaveCase> {};

TEST_P(MeshSave, ChoosesTheWriterByExtension) {
	const SaveCase &c = GetParam();
	TempDir dir;
	ASSERT_FALSE(dir.path().empty());
	// The file does not exist beforehand, so the magic that is read back can only come from this
	// save.
	const std::string path = dir / c.file;
	const Mesh mesh = triangleMesh();
	testing::internal::CaptureStderr();
	EXPECT_EQ(mesh.save(path.c_str()), c.result);
	EXPECT_EQ(testing::internal::GetCapturedStderr(), expand(c.err, path));
	if (c.magic) {
		// Only the first strlen(magic) bytes are compared, so the rest of each format's contents
		// is not tested here.
		EXPECT_EQ(readBytes(path).substr(0, strlen(c.magic)), c.magic);
	} else {
		EXPECT_FALSE(exists(path));
	}
}

INSTANTIATE_TEST_SUITE_P(MeshFile, MeshSave, testing::ValuesIn(kSaveCases));

// -- Mesh::info

TEST(MeshFile, InfoReadsOnlyTheHeaderOfTheEngineFormats) {
	TempDir dir;
	ASSERT_FALSE(dir.path().empty());
	for (const char *name : {"a.mesh", "a.ANIM"}) {
		SCOPED_TRACE(name);
		makeFile(dir, name);
		Mesh mesh = filledMesh();
		testing::internal::CaptureStderr();
		// Info fills names and counts from the header; the checks below expect surface and target
		// records with no vertices or indices.
		EXPECT_EQ(mesh.info((dir / name).c_str()), 1);
		EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
		ASSERT_EQ(mesh.bones.size(), 1);
		EXPECT_STREQ(mesh.bones[0].name.get(), "root");
		if (std::string(name) == "a.mesh") {
			ASSERT_EQ(mesh.surfaces.size(), 1);
			EXPECT_STREQ(mesh.surfaces[0].name.get(), "triangle");
			ASSERT_EQ(mesh.surfaces[0].targets.size(), 1);
			EXPECT_EQ(mesh.surfaces[0].targets[0].vertices.size(), 0);
			EXPECT_EQ(mesh.surfaces[0].cindices.size(), 0);
		} else {
			// An animation file's header gives the bone but no surfaces.
			EXPECT_EQ(mesh.surfaces.size(), 0);
		}
	}
}

TEST(MeshFile, InfoHasNoOtherFormat) {
	TempDir dir;
	ASSERT_FALSE(dir.path().empty());
	// Only the engine's current formats have info: an OBJ file and an older-version .mesh both get
	// only Mesh::info's message, while a missing file first gets the engine reader's complaint.
	const struct {
		const char *file;
		const char *err;
	} cases[] = {
		{"a.obj", "Mesh::info(): unknown format of \"{path}\" file\n"},
		{"old.mesh", "Mesh::info(): unknown format of \"{path}\" file\n"},
		{"missing.mesh", "Mesh::info_mesh(): can't open \"{path}\" file\nMesh::info(): unknown format of \"{path}\" file\n"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.file);
		makeFile(dir, c.file);
		const std::string path = dir / c.file;
		Mesh mesh = filledMesh();
		testing::internal::CaptureStderr();
		EXPECT_EQ(mesh.info(path.c_str()), 0);
		EXPECT_EQ(testing::internal::GetCapturedStderr(), expand(c.err, path));
		// Even a failed info leaves the mesh empty, not as filledMesh made it.
		EXPECT_EQ(mesh.surfaces.size(), 0);
		EXPECT_EQ(mesh.bones.size(), 0);
	}
}

// -- MeshFile

TEST(MeshFile, LoadRunsTheImporterThatClaimsTheExtension) {
	TempDir dir;
	ASSERT_FALSE(dir.path().empty());
	// Each importer names itself when the file is missing; the rest give 0 without a word.
	const struct {
		const char *file;
		const char *err;
	} cases[] = {
		{"missing.mesh", "MeshFileMESH::load(): can't open \"{path}\" file\n"},
		{"missing.Smesh", "MeshFileSMESH::load(): can't open \"{path}\" file\n"},
		{"missing.SANIM", "MeshFileSMESH::load(): can't open \"{path}\" file\n"},
		{"missing.obj", "MeshFileOBJ::load(): can't open \"{path}\" file\n"},
		{"missing.pLy", "MeshFilePLY::load(): can't open \"{path}\" file\n"},
		{"missing.Fbx", "MeshFileFBX::load(): can't initialize \"{path}\" file\ncan't open the file\n"},
		{"missing.DAE", "Xml::load(): can't open \"{path}\" file\nMeshFileDAE::load(): can't open \"{path}\" file\n"},
		{"a.anim", ""},
		{"a.3ds", ""},
		{"noextension", ""},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.file);
		makeFile(dir, c.file);
		const std::string path = dir / c.file;
		Mesh mesh = filledMesh();
		testing::internal::CaptureStderr();
		// Every case, claimed or not, returns 0 and empties the mesh.
		EXPECT_EQ(MeshFile::load(mesh, path.c_str()), 0);
		EXPECT_EQ(testing::internal::GetCapturedStderr(), expand(c.err, path));
		EXPECT_EQ(mesh.surfaces.size(), 0);
		EXPECT_EQ(mesh.bones.size(), 0);
	}
}

TEST(MeshFile, SaveWritesObjOnly) {
	TempDir dir;
	ASSERT_FALSE(dir.path().empty());
	const Mesh mesh = triangleMesh();
	testing::internal::CaptureStderr();
	// Both engine extensions are declined with no message and no file; only the OBJ writer runs,
	// and its extension is matched regardless of case.
	EXPECT_EQ(MeshFile::save(mesh, (dir / "a.mesh").c_str()), 0);
	EXPECT_EQ(MeshFile::save(mesh, (dir / "a.anim").c_str()), 0);
	EXPECT_EQ(MeshFile::save(mesh, (dir / "a.OBJ").c_str()), 1);
	EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
	EXPECT_FALSE(exists(dir / "a.mesh"));
	EXPECT_FALSE(exists(dir / "a.anim"));
	EXPECT_EQ(readBytes(dir / "a.OBJ").substr(0, 20), "# Quenvar OBJ export");
}

// The readers' numbers: readDecimal ends where decimalEnd does, with the bits String::atof gives
// for the text up to there, whichever way it reads them.
TEST(MeshFile, ReadDecimalIsDecimalEndAndAtof) {
	auto expectSame = [](const std::string &text) {
		// A start value of 7.0f lets the check below see that readDecimal leaves value untouched
		// whenever decimalEnd returns null.
		float value = 7.0f;
		const char *end = MeshFile::readDecimal(text.c_str(), value);
		const char *expected = MeshFile::decimalEnd(text.c_str());
		ASSERT_EQ(end, expected) << "\"" << text << "\"";
		// Comparing bits rather than values also tells -0 from 0 and checks NaN results.
		ASSERT_TRUE(sameBits(value, expected ? String::atof(text.c_str(), expected) : 7.0f)) << "\"" << text << "\"";
	};
	// These hand-picked cases cover a dangling exponent, lone signs and points, a second point,
	// hex and comma text, long digit runs, overflow, "nan" and empty text.
	for (const char *text : {"0.5", "-1.25 2", "1e5", "1e", "1e+", ".5e-3", "5.", ".", "-", "+.5", "1.5.5", "0x10", "1,5",
			 "9999999999999999", "0.123456789012345678901234567890123", "1e39", "nan", ""}) {
		expectSame(text);
	}
	// The fixed seed makes each run draw the same 200000 strings.
	std::mt19937_64 rng(29);
	// The digits are repeated so that most draws give numbers, with the other characters spread
	// among them.
	const char alphabet[] = "0123456789012345678901234567890123456789..eE--++ /x";
	for (int i = 0; i < 200000; i++) {
		std::string text;
		const int length = (int)(rng() % 40);
		// Subtracting 1 from sizeof keeps the terminating NUL out of the draw.
		for (int k = 0; k < length; k++) text += alphabet[rng() % (sizeof(alphabet) - 1)];
		expectSame(text);
	}
}

TEST(MeshFile, EveryMagicMayBelongToAnImporter) {
	// Each of these values, including 0 and -1, must give 1.
	for (int32_t magic : {0, 0x3131736D, 0x3830696D, -1}) EXPECT_EQ(MeshFile::isKnownMagic(magic), 1);
}

} // namespace
