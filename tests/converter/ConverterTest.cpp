// The converter program run as a user runs it: in a scratch directory, with its standard output
// and standard error caught apart, checking the files it leaves behind.
#include "mesh/Mesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <linux/fs.h>
#include <map>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "OldMeshFixtures.h"
#include "RunConverter.h"
#include "SkinnedFixtures.h"
#include "mesh/SkeletonTestUtil.h"
#include "support/Files.h"
#include "support/TempDir.h"

namespace {

const std::string kUsage =
	"QUENVAR file format converter for geometry and animation data\n"
	"Input formats: obj, dae, fbx, mesh\n"
	"Output formats: obj, mesh\n"
	"\n"
	"Import meshes:  {prog} mesh.3ds mesh.low mesh.obj mesh.dae\n"
	"Upgrade meshes: {prog} static.mesh skinned.smesh animation.sanim\n"
	"\n"
	"Command line options:\n"
	"  -o  <name>  output file name\n"
	"  -n  <angle> calculate normals\n"
	"  -s  <scale> scale mesh (1.0 by default)\n"
	"  -sx <value> scale mesh along X axis\n"
	"  -sy <value> scale mesh along Y axis\n"
	"  -sz <value> scale mesh along Z axis\n"
	"  -tx <value> translate mesh along X axis\n"
	"  -ty <value> translate mesh along Y axis\n"
	"  -tz <value> translate mesh along Z axis\n"
	"  -rx <value> rotate mesh along X axis\n"
	"  -ry <value> rotate mesh along Y axis\n"
	"  -rz <value> rotate mesh along Z axis\n"
	"  -f          flip YZ axes and invert Y axis\n";

// {prog} stands for the program's name as run, {usage} for the usage text.
std::string expand(std::string text) {
	for (size_t at; (at = text.find("{usage}")) != std::string::npos;) text.replace(at, 7, kUsage);
	for (size_t at; (at = text.find("{prog}")) != std::string::npos;) text.replace(at, 6, kProgram);
	return text;
}

// Every entry under dir as a path relative to it, sorted; directories end with '/'.
std::vector<std::string> listing(const std::string &dir) {
	std::vector<std::string> names;
	for (const auto &entry : std::filesystem::recursive_directory_iterator(dir)) {
		names.push_back(entry.path().lexically_relative(dir).string() + (entry.is_directory() ? "/" : ""));
	}
	std::sort(names.begin(), names.end());
	return names;
}

::testing::AssertionResult near(const vec3 &a, const vec3 &b, float epsilon) {
	if (std::fabs(a.x - b.x) <= epsilon && std::fabs(a.y - b.y) <= epsilon && std::fabs(a.z - b.z) <= epsilon) {
		return ::testing::AssertionSuccess();
	}
	return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") is not (" << b.x << ", " << b.y << ", " << b.z << ")";
}

// -- Inputs

// The unit square in the XY plane at the origin: four vertices, two triangles, texture
// coordinates, and tangent frames whose normal is +Z.
Mesh squareMesh() {
	Mesh mesh;
	mesh.surfaces.resize(1);
	Mesh::Surface &s = mesh.surfaces[0];
	s.name = "square";
	s.targets.resize(1);
	const vec3 corners[4] = {vec3(0, 0, 0), vec3(1, 0, 0), vec3(1, 1, 0), vec3(0, 1, 0)};
	for (int i = 0; i < 4; i++) {
		s.targets[0].vertices.append(corners[i]);
		s.targets[0].tangents.append(quat(0, 0, 0, 1));
		s.texcoords_0.append(vec2(corners[i].x, corners[i].y));
	}
	for (int index : {0, 1, 2, 0, 2, 3}) {
		s.cindices.append(index);
		s.tindices.append(index);
	}
	mesh.createBounds(-1);
	return mesh;
}

// Half the square, two units large: three vertices.
Mesh triangleMesh() {
	Mesh mesh = squareMesh();
	Mesh::Surface &s = mesh.surfaces[0];
	s.targets[0].vertices[1] = vec3(2, 0, 0);
	s.targets[0].vertices[2] = vec3(0, 2, 0);
	for (Vector<int> *indices : {&s.cindices, &s.tindices}) indices->resize(3);
	s.targets[0].vertices.resize(3);
	s.targets[0].tangents.resize(3);
	s.texcoords_0.resize(3);
	mesh.createBounds(-1);
	return mesh;
}

const char kSquareObj[] = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n";
const char kTriangleObj[] = "v 0 0 0\nv 2 0 0\nv 0 2 0\nf 1 2 3\n";
const char kSquarePly[] =
	"ply\nformat ascii 1.0\nelement vertex 4\nproperty float x\nproperty float y\nproperty float z\n"
	"element face 1\nproperty list uchar int vertex_indices\nend_header\n"
	"0 0 0\n1 0 0\n1 1 0\n0 1 0\n4 0 1 2 3\n";

// Makes the input name in dir by its extension: a name ending in '/' is a directory; "b.obj" and
// "b.mesh" are a triangle, other OBJ and .mesh inputs the unit square; "old.mesh" is in an older
// engine format; "hollow.mesh" has two surfaces without a triangle (the second with vertices); an
// .anim input is a skeleton with its animations; a .dae input places nothing.
void makeInput(const TempDir &dir, const std::string &name) {
	std::string ext = name.substr(name.rfind('.') + 1);
	std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
	const std::string path = dir / name;
	if (name.back() == '/') {
		ASSERT_EQ(mkdir(path.c_str(), 0700), 0) << name;
	} else if (name == "old.mesh") {
		writeBytes(path, oneTriangleOldMesh());
	} else if (name == "hollow.mesh") {
		Mesh mesh;
		mesh.surfaces.resize(2);
		mesh.surfaces[0].targets.resize(1);
		mesh.surfaces[1].targets.resize(2);
		for (Mesh::Target &t : mesh.surfaces[1].targets) t.vertices = squareMesh().surfaces[0].targets[0].vertices;
		ASSERT_EQ(mesh.save(path.c_str()), 1) << name;
	} else if (ext == "anim") {
		Mesh mesh;
		setTestSkeleton(mesh);
		ASSERT_EQ(mesh.save(path.c_str()), 1) << name;
	} else if (ext == "dae") {
		// a scene of one node that places nothing
		writeBytes(path, "<COLLADA><library_visual_scenes><visual_scene id=\"s\"><node id=\"camera\"/></visual_scene>"
						 "</library_visual_scenes><scene><instance_visual_scene url=\"#s\"/></scene></COLLADA>");
	} else if (ext == "mesh") {
		ASSERT_EQ((name == "b.mesh" ? triangleMesh() : squareMesh()).save(path.c_str()), 1) << name;
	} else if (ext == "obj") {
		writeBytes(path, name == "b.obj" ? kTriangleObj : kSquareObj);
	} else if (ext == "ply") {
		writeBytes(path, kSquarePly);
	} else if (ext == "smesh") {
		writeBytes(path, skinned::standardFile("ms08"));
	} else if (ext == "sanim") {
		writeBytes(path, skinned::standardFile("as04"));
	} else {
		FAIL() << "no input of the kind of " << name;
	}
}

// -- The command line as a whole

struct CommandCase {
	const char *name;
	std::vector<std::string> inputs; // made before the run
	std::vector<std::string> args;
	const char *out;
	std::string err;
	std::vector<std::string> left; // every entry of the directory afterwards
	std::vector<std::string> kept; // inputs whose bytes must be as they were made
	std::vector<std::string> protect = {}; // inputs made without write permission before the run
};

void PrintTo(const CommandCase &c, std::ostream *os) {
	*os << c.name;
}

const CommandCase kCommandCases[] = {
	{"no_argument", {}, {}, "{usage}", "", {}, {}},
	{"three_dashes", {"in.mesh"}, {"---o", "out.mesh", "in.mesh"}, "in.mesh -> out.mesh\n", "", {"in.mesh", "out.mesh"}, {"in.mesh"}},
	{"lone_dash", {"a.obj"}, {"a.obj", "-", "b.obj"}, "{usage}", "{prog}: unknown option \"-\"\n", {"a.obj"}, {"a.obj"}},
	{"unknown_option", {"a.obj"}, {"a.obj", "-x"}, "{usage}", "{prog}: unknown option \"-x\"\n", {"a.obj"}, {"a.obj"}},
	{"value_option_last", {"a.obj"}, {"a.obj", "-f", "-tx"}, "{usage}", "{prog}: unknown option \"-tx\"\n", {"a.obj"}, {"a.obj"}},
	{"case_sensitive", {"a.obj"}, {"-F", "a.obj"}, "{usage}", "{prog}: unknown option \"-F\"\n", {"a.obj"}, {"a.obj"}},
	{"value_with_dash", {"a.mesh"}, {"-tx", "-2", "a.mesh"}, "a.mesh -> a.mesh\n", "", {"a.mesh"}, {}},
	// A numeric value must be wholly one finite number: anything else is reported like an unknown
	// option, and nothing is converted, not even the inputs named before.
	{"value_not_a_number", {"a.obj"}, {"a.obj", "-s", "abc"}, "{usage}", "{prog}: bad value \"abc\" of option \"-s\"\n", {"a.obj"}, {"a.obj"}},
	{"value_decimal_comma", {"a.obj"}, {"-s", "0,01", "a.obj"}, "{usage}", "{prog}: bad value \"0,01\" of option \"-s\"\n", {"a.obj"}, {"a.obj"}},
	{"value_empty", {"a.obj"}, {"-n", "", "a.obj"}, "{usage}", "{prog}: bad value \"\" of option \"-n\"\n", {"a.obj"}, {"a.obj"}},
	{"value_infinity", {"a.obj"}, {"-rx", "inf", "a.obj"}, "{usage}", "{prog}: bad value \"inf\" of option \"-rx\"\n", {"a.obj"}, {"a.obj"}},
	{"value_nan", {"a.obj"}, {"-ry", "nan", "a.obj"}, "{usage}", "{prog}: bad value \"nan\" of option \"-ry\"\n", {"a.obj"}, {"a.obj"}},
	{"value_past_float", {"a.obj"}, {"-sz", "1e39", "a.obj"}, "{usage}", "{prog}: bad value \"1e39\" of option \"-sz\"\n", {"a.obj"}, {"a.obj"}},
	{"value_with_unit", {"a.obj"}, {"-tx", "1.5m", "a.obj"}, "{usage}", "{prog}: bad value \"1.5m\" of option \"-tx\"\n", {"a.obj"}, {"a.obj"}},
	{"value_hexadecimal", {"a.obj"}, {"-ty", "0x10", "a.obj"}, "{usage}", "{prog}: bad value \"0x10\" of option \"-ty\"\n", {"a.obj"}, {"a.obj"}},
	{"value_trailing_blank", {"a.obj"}, {"-tz", "2 ", "a.obj"}, "{usage}", "{prog}: bad value \"2 \" of option \"-tz\"\n", {"a.obj"}, {"a.obj"}},
	{"value_sign_alone", {"a.obj"}, {"-sx", "-", "a.obj"}, "{usage}", "{prog}: bad value \"-\" of option \"-sx\"\n", {"a.obj"}, {"a.obj"}},
	{"value_point_alone", {"a.obj"}, {"--sy", ".", "a.obj"}, "{usage}", "{prog}: bad value \".\" of option \"--sy\"\n", {"a.obj"}, {"a.obj"}},
	{"value_after_the_inputs", {"a.obj"}, {"a.obj", "-rz", "90deg"}, "{usage}", "{prog}: bad value \"90deg\" of option \"-rz\"\n", {"a.obj"}, {"a.obj"}},
	// A forgotten value takes the next option as its own: nothing is converted in place.
	{"value_forgotten", {"a.obj", "b.mesh"}, {"-s", "-o", "b.mesh", "a.obj"}, "{usage}", "{prog}: bad value \"-o\" of option \"-s\"\n",
		{"a.obj", "b.mesh"}, {"a.obj", "b.mesh"}},
	{"identity_scale", {"a.mesh"}, {"-s", "1", "a.mesh"}, "a.mesh -> a.mesh\n", "", {"a.mesh"}, {}},
	{"zero_normal_angle", {"a.mesh"}, {"-n", "0", "a.mesh"}, "a.mesh -> a.mesh\n", "", {"a.mesh"}, {}},
	{"flip_twice", {"a.mesh"}, {"-f", "a.mesh", "-f"}, "a.mesh -> a.mesh\n", "", {"a.mesh"}, {}},
	{"empty_output_name", {"a.mesh"}, {"-o", "", "a.mesh"}, "a.mesh -> a.mesh\n", "", {"a.mesh"}, {}},
	{"later_output_wins", {"a.mesh"}, {"-o", "x.mesh", "-o", "y.mesh", "a.mesh"}, "a.mesh -> y.mesh\n", "", {"a.mesh", "y.mesh"}, {"a.mesh"}},
	{"upgrade_in_place", {"a.mesh"}, {"a.mesh"}, "a.mesh -> a.mesh\n", "", {"a.mesh"}, {}},
	{"upgrade_upper_case", {"A.MESH"}, {"A.MESH"}, "A.MESH -> A.MESH\n", "", {"A.MESH"}, {}},
	{"in_subdirectory", {"d/", "d/a.mesh"}, {"d/a.mesh"}, "d/a.mesh -> d/a.mesh\n", "", {"d/", "d/a.mesh"}, {}},
	{"one_output_name", {"a.mesh", "b.mesh"}, {"-o", "out.mesh", "a.mesh", "b.mesh"}, "a.mesh -> out.mesh\nb.mesh -> out.mesh\n", "",
		{"a.mesh", "b.mesh", "out.mesh"}, {"a.mesh", "b.mesh"}},
	{"unknown_input_then_next", {"b.mesh"}, {"a.txt", "b.mesh"}, "b.mesh -> b.mesh\n",
		"Mesh::load(): unknown format of \"a.txt\" file\nUnknown file format \"a.txt\"\n", {"b.mesh"}, {}},
	{"output_to_device", {"a.mesh"}, {"-o", "/dev/full", "a.mesh"}, "", "Mesh::save(): unknown format of \"/dev/full\" file\n", {"a.mesh"}, {"a.mesh"}},
	// Nothing is written over or into whatever has the temporary name.
	{"temporary_name_blocked", {"a.mesh", "_a.mesh/"}, {"a.mesh"}, "", "Can't overwrite \"_a.mesh\" file\n", {"_a.mesh/", "a.mesh"},
		{"a.mesh"}},
	// An existing output is replaced only by a whole conversion, even when it is the input.
	{"output_is_the_input", {"a.mesh"}, {"-o", "a.mesh", "a.mesh"}, "a.mesh -> a.mesh\n", "", {"a.mesh"}, {}},
	{"existing_output_kept_on_failure", {"a.mesh", "b.mesh", "_b.mesh/"}, {"-o", "b.mesh", "a.mesh"}, "",
		"Can't overwrite \"_b.mesh\" file\n", {"_b.mesh/", "a.mesh", "b.mesh"}, {"a.mesh", "b.mesh"}},
	// The save goes to a temporary file, but its messages name the output given.
	{"existing_output_kept_on_failed_save", {"a.mesh", "b.ply"}, {"-o", "b.ply", "a.mesh"}, "",
		"Mesh::save(): unknown format of \"b.ply\" file\n", {"a.mesh", "b.ply"}, {"a.mesh", "b.ply"}},
	// A file without write permission is neither removed nor replaced.
	{"protected_output", {"a.mesh", "b.mesh"}, {"-o", "b.mesh", "a.mesh"}, "", "Can't overwrite \"b.mesh\" file\n",
		{"a.mesh", "b.mesh"}, {"a.mesh", "b.mesh"}, {"b.mesh"}},
	{"protected_input_upgrade", {"a.mesh"}, {"a.mesh"}, "", "Can't remove \"a.mesh\" file\n", {"a.mesh"}, {"a.mesh"}, {"a.mesh"}},
	{"protected_input_import", {"a.obj"}, {"a.obj"}, "", "Can't remove \"a.obj\" file\n", {"a.mesh", "a.obj"}, {"a.obj"},
		{"a.obj"}},
	{"output_temporary_name_taken", {"a.mesh", "b.mesh", "_b.mesh"}, {"-o", "b.mesh", "a.mesh"}, "",
		"Can't overwrite \"_b.mesh\" file\n", {"_b.mesh", "a.mesh", "b.mesh"}, {"_b.mesh", "a.mesh", "b.mesh"}},
	// A file that already has the temporary name is never written over.
	{"temporary_name_taken", {"a.obj", "_a.mesh"}, {"a.obj"}, "", "Can't overwrite \"_a.mesh\" file\n", {"_a.mesh", "a.obj"},
		{"_a.mesh", "a.obj"}},
	// Imports, which change the name.
	{"import", {"a.obj"}, {"a.obj"}, "a.obj -> a.mesh\n", "", {"a.mesh"}, {}},
	{"import_upper_case", {"a.OBJ"}, {"a.OBJ"}, "a.OBJ -> a.mesh\n", "", {"a.mesh"}, {}},
	{"import_with_output_name", {"a.obj", "b.obj"}, {"-o", "out.mesh", "a.obj", "b.obj"}, "a.obj -> out.mesh\nb.obj -> out.mesh\n", "",
		{"a.obj", "b.obj", "out.mesh"}, {"a.obj", "b.obj"}},
	{"output_name_taken", {"a.obj", "a.mesh"}, {"a.obj"}, "", "Can't rename \"_a.mesh\" file\n", {"_a.mesh", "a.mesh", "a.obj"},
		{"a.obj", "a.mesh"}},
	{"skinned_mesh", {"a.smesh"}, {"a.smesh"}, "a.smesh -> a.mesh\n", "", {"a.mesh"}, {}},
	{"skinned_mesh_output_name_taken", {"a.smesh", "a.mesh"}, {"a.smesh"}, "", "Can't rename \"_a.mesh\" file\n",
		{"_a.mesh", "a.mesh", "a.smesh"}, {"a.smesh", "a.mesh"}},
	{"skinned_animation", {"a.sanim"}, {"a.sanim"}, "a.sanim -> a.anim\n", "", {"a.anim"}, {}},
	{"upgrade_old_format", {"old.mesh"}, {"old.mesh"}, "old.mesh -> old.mesh\n", "", {"old.mesh"}, {}},
	{"ply_keeps_its_name", {"a.ply"}, {"a.ply"}, "", "Mesh::save(): unknown format of \"_a.ply\" file\n", {"a.ply"}, {"a.ply"}},
	// A conversion to nothing, here of a file whose scene places nothing, is no conversion:
	// nothing is written or replaced, and the input stays.
	{"nothing_in_place", {"s.dae"}, {"s.dae"}, "", "Nothing to convert in \"s.dae\" file\n", {"s.dae"}, {"s.dae"}},
	{"nothing_to_output", {"s.dae"}, {"-o", "out.mesh", "s.dae"}, "", "Nothing to convert in \"s.dae\" file\n",
		{"s.dae"}, {"s.dae"}},
	{"nothing_over_existing_output", {"s.dae", "b.mesh"}, {"-o", "b.mesh", "s.dae"}, "",
		"Nothing to convert in \"s.dae\" file\n", {"b.mesh", "s.dae"}, {"b.mesh", "s.dae"}},
	{"nothing_then_next", {"s.dae", "a.obj"}, {"s.dae", "a.obj"}, "a.obj -> a.mesh\n",
		"Nothing to convert in \"s.dae\" file\n", {"a.mesh", "s.dae"}, {"s.dae"}},
	// Surfaces without a triangle draw nothing: as empty as no surface.
	{"surfaces_without_triangles", {"hollow.mesh"}, {"hollow.mesh"}, "", "Nothing to convert in \"hollow.mesh\" file\n",
		{"hollow.mesh"}, {"hollow.mesh"}},
	// A skeleton with animations and no surface is a conversion.
	{"animation_only", {"a.anim"}, {"a.anim"}, "a.anim -> a.anim\n", "", {"a.anim"}, {}},
	{"animation_only_to_mesh", {"a.anim"}, {"-o", "b.mesh", "a.anim"}, "a.anim -> b.mesh\n", "", {"a.anim", "b.mesh"},
		{"a.anim"}},
	// OBJ holds surfaces only: of a skeleton with animations it would hold nothing.
	{"animation_only_to_obj", {"a.anim"}, {"-o", "b.obj", "a.anim"}, "",
		"MeshFileOBJ::save(): no surface with vertices, can't write \"b.obj\" file\nMesh::save(): unknown format of \"b.obj\" file\n",
		{"a.anim"}, {"a.anim"}},
	// The temporary name and the output's protection both stand in the way; the message names the
	// output given.
	{"protected_output_temporary_name_taken", {"a.mesh", "b.mesh", "_b.mesh"}, {"-o", "b.mesh", "a.mesh"}, "",
		"Can't overwrite \"b.mesh\" file\n", {"_b.mesh", "a.mesh", "b.mesh"}, {"_b.mesh", "a.mesh", "b.mesh"}, {"b.mesh"}},
};

class CommandLine : public testing::TestWithParam<CommandCase> {};

TEST_P(CommandLine, OutputsAndFilesLeft) {
	const CommandCase &c = GetParam();
	TempDir dir;
	ASSERT_FALSE(dir.path().empty());
	std::map<std::string, std::string> made;
	for (const std::string &name : c.inputs) {
		makeInput(dir, name);
		if (name.back() != '/') made[name] = readBytes(dir / name);
	}
	// the permission bits, not access(2): the tests may run as root
	for (const std::string &name : c.protect) ASSERT_EQ(chmod((dir / name).c_str(), 0444), 0) << name;
	ProgramRun run = runConverter(dir.path(), c.args);
	EXPECT_EQ(run.status, 0);
	EXPECT_EQ(run.out, expand(c.out));
	EXPECT_EQ(run.err, expand(c.err));
	EXPECT_EQ(listing(dir.path()), c.left);
	for (const std::string &name : c.kept) EXPECT_EQ(readBytes(dir / name), made[name]) << name << " changed";
	// Every file written reads back in the engine's own format.
	for (const std::string &name : c.left) {
		if (name.back() == '/' || std::count(c.kept.begin(), c.kept.end(), name)) continue;
		EXPECT_EQ(readBytes(dir / name).substr(0, 4), name.find(".anim") != std::string::npos ? "an10" : "ms11") << name;
		Mesh mesh;
		EXPECT_EQ(mesh.load((dir / name).c_str()), 1) << name;
	}
}

INSTANTIATE_TEST_SUITE_P(Converter, CommandLine, testing::ValuesIn(kCommandCases),
	[](const testing::TestParamInfo<CommandCase> &info) { return std::string(info.param.name); });

// -- What the options do to the mesh

// A scratch directory holding the square as a.mesh.
class ConverterRun : public testing::Test {
protected:
	void SetUp() override {
		ASSERT_FALSE(dir.path().empty());
		input = dir / "a.mesh";
	}
	// Saves mesh as a.mesh, runs the converter with args and loads a.mesh again.
	Mesh convert(const Mesh &mesh, const std::vector<std::string> &args) {
		Mesh result;
		EXPECT_EQ(mesh.save(input.c_str()), 1);
		ProgramRun run = runConverter(dir.path(), args);
		EXPECT_EQ(run.out, "a.mesh -> a.mesh\n");
		EXPECT_EQ(run.err, "");
		EXPECT_EQ(result.load(input.c_str()), 1);
		return result;
	}
	TempDir dir;
	std::string input;
};

struct TransformCase {
	const char *name;
	std::vector<std::string> args;
	vec3 square[4]; // where the square's corners end
};

void PrintTo(const TransformCase &c, std::ostream *os) {
	*os << c.name;
}

const TransformCase kTransformCases[] = {
	{"translate_then_scale", {"-tx", "1", "-s", "2", "a.mesh"}, {vec3(2, 0, 0), vec3(4, 0, 0), vec3(4, 2, 0), vec3(2, 2, 0)}},
	{"scale_then_translate", {"a.mesh", "-s", "2", "-tx", "1"}, {vec3(1, 0, 0), vec3(3, 0, 0), vec3(3, 2, 0), vec3(1, 2, 0)}},
	{"negative_value", {"-tx", "-2", "a.mesh"}, {vec3(-2, 0, 0), vec3(-1, 0, 0), vec3(-1, 1, 0), vec3(-2, 1, 0)}},
	// every spelling String::atof reads whole
	{"plus_sign", {"-s", "+2", "a.mesh"}, {vec3(0, 0, 0), vec3(2, 0, 0), vec3(2, 2, 0), vec3(0, 2, 0)}},
	{"leading_point", {"-sx", ".5", "a.mesh"}, {vec3(0, 0, 0), vec3(0.5f, 0, 0), vec3(0.5f, 1, 0), vec3(0, 1, 0)}},
	{"trailing_point", {"-sy", "2.", "a.mesh"}, {vec3(0, 0, 0), vec3(1, 0, 0), vec3(1, 2, 0), vec3(0, 2, 0)}},
	{"exponent", {"-tx", "1e-2", "a.mesh"}, {vec3(0.01f, 0, 0), vec3(1.01f, 0, 0), vec3(1.01f, 1, 0), vec3(0.01f, 1, 0)}},
	{"leading_blank", {"-ty", " 1", "a.mesh"}, {vec3(0, 1, 0), vec3(1, 1, 0), vec3(1, 2, 0), vec3(0, 2, 0)}},
	{"axis_scales", {"-sx", "3", "-sy", "2", "-sz", "4", "-ty", "0.5", "a.mesh"},
		{vec3(0, 0.5f, 0), vec3(3, 0.5f, 0), vec3(3, 2.5f, 0), vec3(0, 2.5f, 0)}},
	{"translate_z", {"--tz", "1.5", "a.mesh"}, {vec3(0, 0, 1.5f), vec3(1, 0, 1.5f), vec3(1, 1, 1.5f), vec3(0, 1, 1.5f)}},
	{"rotate_x", {"-rx", "90", "a.mesh"}, {vec3(0, 0, 0), vec3(1, 0, 0), vec3(1, 0, 1), vec3(0, 0, 1)}},
	{"rotate_y", {"-ry", "90", "a.mesh"}, {vec3(0, 0, 0), vec3(0, 0, -1), vec3(0, 1, -1), vec3(0, 1, 0)}},
	{"rotate_z", {"-rz", "90", "a.mesh"}, {vec3(0, 0, 0), vec3(0, 1, 0), vec3(-1, 1, 0), vec3(-1, 0, 0)}},
	{"flip", {"-f", "a.mesh"}, {vec3(0, 0, 0), vec3(1, 0, 0), vec3(1, 0, 1), vec3(0, 0, 1)}},
	{"flip_twice", {"-f", "-f", "a.mesh"}, {vec3(0, 0, 0), vec3(1, 0, 0), vec3(1, 0, 1), vec3(0, 0, 1)}},
	// the transform runs before the flip wherever the options stand
	{"flip_after_transform", {"-f", "-ty", "1", "a.mesh"}, {vec3(0, 0, 1), vec3(1, 0, 1), vec3(1, 0, 2), vec3(0, 0, 2)}},
};

class Transforms : public ConverterRun, public testing::WithParamInterface<TransformCase> {};

TEST_P(Transforms, MoveTheVerticesInCommandLineOrder) {
	const TransformCase &c = GetParam();
	Mesh mesh = convert(squareMesh(), c.args);
	ASSERT_EQ(mesh.surfaces.size(), 1);
	const Vector<vec3> &vertices = mesh.surfaces[0].targets[0].vertices;
	ASSERT_EQ(vertices.size(), 4);
	for (int i = 0; i < 4; i++) EXPECT_TRUE(near(vertices[i], c.square[i], 1e-5f)) << "vertex " << i;
}

INSTANTIATE_TEST_SUITE_P(Converter, Transforms, testing::ValuesIn(kTransformCases),
	[](const testing::TestParamInfo<TransformCase> &info) { return std::string(info.param.name); });

// An empty surface, legal in .mesh files, has nothing to move or shade: every option passes over
// it and does to the other surfaces exactly what it does without it. A surface of vertices without
// triangles has nothing to shade either.
TEST_F(ConverterRun, EmptySurfacesLeaveTheOthersToEveryOption) {
	const std::vector<std::string> options[] = {{"-s", "2"}, {"-tx", "1"}, {"-rx", "90"}, {"-f"}, {"-n", "30"},
		{"-sx", "2", "-rz", "30"}};
	Mesh with_empty;
	with_empty.surfaces.resize(4);
	with_empty.surfaces[0].targets.resize(1); // a target without vertices
	with_empty.surfaces[1].targets.resize(2); // a morph target, as empty
	with_empty.surfaces[2] = squareMesh().surfaces[0];
	with_empty.surfaces[3].targets.resize(1); // points
	with_empty.surfaces[3].targets[0].vertices = squareMesh().surfaces[0].targets[0].vertices;
	ASSERT_EQ(with_empty.createBounds(-1), 1);
	for (const std::vector<std::string> &option : options) {
		SCOPED_TRACE(option[0]);
		std::vector<std::string> args = option;
		args.push_back("a.mesh");
		const Mesh alone = convert(squareMesh(), args);
		const Mesh mesh = convert(with_empty, args);
		ASSERT_EQ(mesh.surfaces.size(), 4);
		for (int i = 0; i < 2; i++) EXPECT_EQ(mesh.surfaces[i].targets[0].vertices.size(), 0) << i;
		EXPECT_EQ(mesh.surfaces[3].targets[0].vertices.size(), 4);
		EXPECT_EQ(mesh.surfaces[3].targets[0].tangents.size(), 0);
		const Mesh::Target &moved = mesh.surfaces[2].targets[0];
		const Mesh::Target &expected = alone.surfaces[0].targets[0];
		ASSERT_EQ(moved.vertices.size(), expected.vertices.size());
		ASSERT_EQ(moved.tangents.size(), expected.tangents.size());
		for (int i = 0; i < moved.vertices.size(); i++) EXPECT_TRUE(near(moved.vertices[i], expected.vertices[i], 0.0f)) << i;
		for (int i = 0; i < moved.tangents.size(); i++) {
			const quat &a = moved.tangents[i], &b = expected.tangents[i];
			EXPECT_TRUE(a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w) << i;
		}
		EXPECT_TRUE(near(mesh.bound_box.getMin(), alone.bound_box.getMin(), 0.0f));
		EXPECT_TRUE(near(mesh.bound_box.getMax(), alone.bound_box.getMax(), 0.0f));
	}
}

TEST_F(ConverterRun, BoundsAreRebuiltOnlyForARealTransformOrAFlip) {
	// Stored bounds far off the vertices show whether they were rebuilt.
	Mesh square = squareMesh();
	square.surfaces[0].bound_box.set(vec3(-5, -5, -5), vec3(5, 5, 5));
	const struct {
		std::vector<std::string> args;
		vec3 min, max;
	} cases[] = {
		{{"-s", "1", "a.mesh"}, vec3(-5, -5, -5), vec3(5, 5, 5)},
		{{"-rx", "0", "-tx", "0.0000001", "a.mesh"}, vec3(-5, -5, -5), vec3(5, 5, 5)},
		{{"-s", "2", "a.mesh"}, vec3(0, 0, 0), vec3(2, 2, 0)},
		{{"-f", "a.mesh"}, vec3(0, 0, 0), vec3(1, 0, 1)},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.args[0] + " " + c.args[1]);
		Mesh mesh = convert(square, c.args);
		ASSERT_EQ(mesh.surfaces.size(), 1);
		EXPECT_TRUE(near(mesh.surfaces[0].bound_box.getMin(), c.min, 1e-5f));
		EXPECT_TRUE(near(mesh.surfaces[0].bound_box.getMax(), c.max, 1e-5f));
	}
}

TEST_F(ConverterRun, NormalOptionRebuildsTheStoredTangentFrames) {
	// The stored frames say +X while the square faces +Z: only -n with an angle of 0 or more
	// recomputes them; a target without frames always gets them.
	Mesh tilted = squareMesh();
	for (quat &q : tilted.surfaces[0].targets[0].tangents) q = quat(vec3(0, 1, 0), 90.0f);
	Mesh bare = squareMesh();
	bare.surfaces[0].targets[0].tangents.clear();
	const struct {
		const char *name;
		const Mesh &mesh;
		std::vector<std::string> args;
		vec3 normal;
	} cases[] = {
		{"no option", tilted, {"a.mesh"}, vec3(1, 0, 0)},
		{"negative angle", tilted, {"-n", "-1", "a.mesh"}, vec3(1, 0, 0)},
		{"zero angle", tilted, {"-n", "0", "a.mesh"}, vec3(0, 0, 1)},
		{"later angle wins", tilted, {"-n", "30", "a.mesh", "-n", "-1"}, vec3(1, 0, 0)},
		{"angle 45", tilted, {"-n", "45", "a.mesh"}, vec3(0, 0, 1)},
		{"no frames", bare, {"a.mesh"}, vec3(0, 0, 1)},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		Mesh mesh = convert(c.mesh, c.args);
		ASSERT_EQ(mesh.surfaces.size(), 1);
		const Vector<quat> &tangents = mesh.surfaces[0].targets[0].tangents;
		ASSERT_EQ(tangents.size(), 4);
		for (const quat &q : tangents) EXPECT_TRUE(near(q.getNormal(), c.normal, 1e-3f));
	}
}

// -- Scales far from 1

// A wavy grid of n x n squares with texture coordinates and tangent frames of both handedness.
Mesh waveGrid(int n = 6) {
	Mesh mesh = oneSurfaceMesh();
	Mesh::Surface &s = mesh.surfaces[0];
	s.name = "grid";
	for (int y = 0; y <= n; y++) {
		for (int x = 0; x <= n; x++) {
			s.targets[0].vertices.append(vec3(x - 3.0f, y - 3.0f, 0.5f * std::sin(x + 2.0f * y)));
			s.texcoords_0.append(vec2((x < 3 ? x : 6 - x) / 3.0f, y / 6.0f));
		}
	}
	for (int y = 0; y < n; y++) {
		for (int x = 0; x < n; x++) {
			const int a = y * (n + 1) + x, b = a + 1, c = a + n + 1, d = c + 1;
			for (int i : {a, b, d, a, d, c}) {
				s.cindices.append(i);
				s.tindices.append(i);
			}
		}
	}
	EXPECT_EQ(mesh.createNormals(-1, -1), 1);
	EXPECT_EQ(mesh.createTangents(-1, -1), 1);
	EXPECT_EQ(mesh.createBounds(-1), 1);
	return mesh;
}

// The grid skinned to the test skeleton, with animations of every channel layout.
Mesh skinnedGrid() {
	Mesh mesh = waveGrid();
	setTestSkeleton(mesh);
	skinSurface(mesh.surfaces[0]);
	return mesh;
}

// Rotations and tangent frames are stored as 16-bit steps of 1/32767 (bind rotations as floats).
const float kRotationStep = 1.0f / 32767.0f;

::testing::AssertionResult unitRotation(const quat &q) {
	const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
	if (std::isfinite(length) && std::fabs(length - 1.0f) <= 1e-4f) return ::testing::AssertionSuccess();
	return ::testing::AssertionFailure() << "(" << q.x << ", " << q.y << ", " << q.z << ", " << q.w << ")";
}

::testing::AssertionResult sameRotation(const quat &a, const quat &b) {
	const float d[4] = {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w};
	for (float x : d) {
		if (!(std::fabs(x) <= kRotationStep * 1.01f)) {
			return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ", " << a.w << ") is not ("
				<< b.x << ", " << b.y << ", " << b.z << ", " << b.w << ")";
		}
	}
	return ::testing::AssertionSuccess();
}

// A uniform scale moves the vertices and the skeleton's positions and nothing else: every stored
// frame and rotation stays a unit quaternion, as it was without the scale within one stored step,
// however small or large the scale.
TEST(ConverterScale, FramesAndRotationsStayAsTheyWereAtAnyScale) {
	TempDir dir;
	ASSERT_FALSE(dir.path().empty());
	const char *scales[] = {"1e-39", "1e-30", "1e-20", "3e-5", "0.5", "7", "1e20", "1e30"};
	const struct {
		const char *name;
		Mesh mesh;
	} inputs[] = {{"grid", waveGrid()}, {"skinned", skinnedGrid()}};
	for (const auto &input : inputs) {
		ASSERT_EQ(input.mesh.save((dir / "in.mesh").c_str()), 1);
		ProgramRun run = runConverter(dir.path(), {"-o", "base.mesh", "in.mesh"});
		ASSERT_EQ(run.err, "");
		Mesh base;
		ASSERT_EQ(base.load((dir / "base.mesh").c_str()), 1);
		for (const char *scale : scales) {
			SCOPED_TRACE(std::string(input.name) + " -s " + scale);
			run = runConverter(dir.path(), {"-s", scale, "-o", "out.mesh", "in.mesh"});
			EXPECT_EQ(run.out, "in.mesh -> out.mesh\n");
			EXPECT_EQ(run.err, "");
			Mesh mesh;
			ASSERT_EQ(mesh.load((dir / "out.mesh").c_str()), 1);
			const float s = (float)String::atof(scale);
			const Vector<quat> &frames = mesh.surfaces[0].targets[0].tangents;
			ASSERT_EQ(frames.size(), base.surfaces[0].targets[0].tangents.size());
			for (int i = 0; i < frames.size(); i++) {
				EXPECT_TRUE(unitRotation(frames[i])) << "frame " << i;
				EXPECT_TRUE(sameRotation(frames[i], base.surfaces[0].targets[0].tangents[i])) << "frame " << i;
			}
			ASSERT_EQ(mesh.bones.size(), base.bones.size());
			for (int b = 0; b < mesh.bones.size(); b++) {
				const Mesh::Bone &bone = mesh.bones[b];
				EXPECT_TRUE(unitRotation(bone.rotation)) << "bone " << b;
				EXPECT_TRUE(sameRotation(bone.rotation, base.bones[b].rotation)) << "bone " << b;
				// roots take the scale, children keep theirs
				const vec3 expected = base.bones[b].scale * (bone.parent == -1 ? s : 1.0f);
				EXPECT_TRUE(near(bone.scale, expected, std::fabs(expected.x) * 1e-5f)) << "bone " << b;
			}
			ASSERT_EQ(mesh.animations.size(), base.animations.size());
			for (int a = 0; a < mesh.animations.size(); a++) {
				for (int f = 0; f < mesh.animations[a].frames.size(); f++) {
					const Mesh::Frame &frame = mesh.animations[a].frames[f];
					const Mesh::Frame &before = base.animations[a].frames[f];
					ASSERT_EQ(frame.rot.size(), before.rot.size());
					for (int k = 0; k < frame.rot.size(); k++) {
						EXPECT_TRUE(unitRotation(frame.rot[k])) << a << " " << f << " " << k;
						EXPECT_TRUE(sameRotation(frame.rot[k], before.rot[k])) << a << " " << f << " " << k;
					}
					for (const vec3 &v : frame.scale) EXPECT_TRUE(std::isfinite(v.x + v.y + v.z)) << a << " " << f;
					for (const vec3 &v : frame.xyz) EXPECT_TRUE(std::isfinite(v.x + v.y + v.z)) << a << " " << f;
				}
			}
		}
	}
}

// -- Values beyond float

std::string fixture(const char *name) {
	return readBytes(std::string(Q_TEST_DATA) + "/" + name);
}

// The bytes of the mesh saved as a .mesh file.
std::string meshBytes(const Mesh &mesh) {
	TempDir dir;
	EXPECT_EQ(mesh.save((dir / "m.mesh").c_str()), 1);
	return readBytes(dir / "m.mesh");
}

struct NonFiniteCase {
	const char *name;
	const char *input;
	std::function<std::string()> bytes;
	std::vector<std::string> options;
	const char *found; // the one message naming the file and what was found
	bool read;         // whether the reader found it (and the load failed)
};

void PrintTo(const NonFiniteCase &c, std::ostream *os) {
	*os << c.name;
}

const NonFiniteCase kNonFiniteCases[] = {
	{"obj_vertex", "a.obj", [] { return std::string("v 0 0 0\nv 1e39 0 0\nv 0 1 0\nf 1 2 3\n"); }, {},
		"MeshFileOBJ::load(): bad number in \"a.obj\" file at line 2\n", true},
	{"ply_vertex", "a.ply",
		[] {
			return std::string("ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
							   "element face 1\nproperty list uchar int vertex_indices\nend_header\n0 0 0\n1 0 0\n0 -1e39 0\n3 0 1 2\n");
		},
		{}, "MeshFilePLY::load(): surface 0: target 0 vertex 2 is not finite in \"a.ply\" file\n", true},
	{"dae_coordinate", "a.dae", [] { return fixture("dae/synthetic_huge_coordinate.dae"); }, {},
		"MeshFileDAE::load(): surface 0: target 0 vertex 6 is not finite in \"a.dae\" file\n", true},
	{"fbx_nan_unit", "a.fbx", [] { return fixture("fbx/synthetic_nan_unit.fbx"); }, {},
		"MeshFileFBX::load(): surface 0: target 0 vertex 0 is not finite in \"a.fbx\" file\n", true},
	{"fbx_vertex", "a.fbx", [] { return fixture("fbx/synthetic_huge_vertex.fbx"); }, {},
		"MeshFileFBX::load(): surface 0: target 0 vertex 7 is not finite in \"a.fbx\" file\n", true},
	// Sound vertices of 1e10 scaled past the float range.
	{"scale_overflow", "a.mesh",
		[] {
			Mesh mesh = squareMesh();
			for (vec3 &v : mesh.surfaces[0].targets[0].vertices) v = v * 1e10f;
			mesh.createBounds(-1);
			return meshBytes(mesh);
		},
		{"-s", "1e30"}, "Can't convert \"a.mesh\" file with -s 1e30: surface 0: target 0 vertex 1 is not finite\n", false},
	// A sound root bone at 1e10 moved past it; the message names the transform options as given.
	{"bone_overflow", "a.mesh",
		[] {
			Mesh mesh = squareMesh();
			mesh.bones.append(makeBone("root", -1, vec3(1e10f, 0, 0), quat(), vec3(1, 1, 1)));
			return meshBytes(mesh);
		},
		{"-tx", "1", "--s", "1e30"}, "Can't convert \"a.mesh\" file with -tx 1 --s 1e30: bone 0: position is not finite\n", false},
};

class NonFinite : public testing::TestWithParam<NonFiniteCase> {};

// In place and with -o: one message, nothing written, the input kept.
TEST_P(NonFinite, FailsTheConversionAndKeepsTheInput) {
	const NonFiniteCase &c = GetParam();
	const std::string bytes = c.bytes();
	const std::string input = c.input;
	const std::string failed =
		c.read ? "Mesh::load(): unknown format of \"" + input + "\" file\nUnknown file format \"" + input + "\"\n" : "";
	for (bool in_place : {true, false}) {
		SCOPED_TRACE(in_place ? "in place" : "-o out.mesh");
		TempDir dir;
		ASSERT_FALSE(dir.path().empty());
		writeBytes(dir / input, bytes);
		std::vector<std::string> args = c.options;
		if (!in_place) args.insert(args.end(), {"-o", "out.mesh"});
		args.push_back(input);
		ProgramRun run = runConverter(dir.path(), args);
		EXPECT_EQ(run.status, 0);
		EXPECT_EQ(run.out, "");
		EXPECT_EQ(run.err, c.found + failed);
		EXPECT_EQ(listing(dir.path()), std::vector<std::string>{input});
		EXPECT_EQ(readBytes(dir / input), bytes);
	}
}

INSTANTIATE_TEST_SUITE_P(Converter, NonFinite, testing::ValuesIn(kNonFiniteCases),
	[](const testing::TestParamInfo<NonFiniteCase> &info) { return std::string(info.param.name); });

// -- Steps after the load

// A further target without the tangents of target 0 is sound: -n gives every target new normals
// and frames.
TEST_F(ConverterRun, NormalsForTargetsThatDifferInTangents) {
	Mesh mesh = squareMesh();
	Mesh::Surface &s = mesh.surfaces[0];
	for (quat &q : s.targets[0].tangents) q = quat(vec3(0, 1, 0), 90.0f); // facing +X
	s.targets.resize(2);
	for (const vec3 &v : s.targets[0].vertices) s.targets[1].vertices.append(v * 2.0f);
	ASSERT_EQ(mesh.createBounds(-1), 1);
	const Mesh result = convert(mesh, {"-n", "30", "a.mesh"});
	ASSERT_EQ(result.surfaces.size(), 1);
	const Mesh::Surface &converted = result.surfaces[0];
	EXPECT_EQ(converted.cindices.size(), 6);
	ASSERT_EQ(converted.targets.size(), 2);
	for (const Mesh::Target &target : converted.targets) {
		ASSERT_EQ(target.tangents.size(), 4);
		for (const quat &q : target.tangents) EXPECT_TRUE(near(q.getNormal(), vec3(0, 0, 1), 1e-3f));
	}
}

// A surface saved without attribute arrays (its normals, which the file does not hold, kept
// apart corners that share a vertex) names more attribute vertices than it has vertices. Such a
// file is sound, and every one of its corners takes a frame: the frames step refused it.
TEST(ConverterSteps, SurfaceWithoutAttributeArraysTakesFramesForEveryCorner) {
	Mesh mesh = squareMesh();
	Mesh::Surface &s = mesh.surfaces[0];
	s.targets[0].tangents.clear();
	s.texcoords_0.clear();
	for (int k = 0; k < 6; k++) s.tindices[k] = k;
	const std::string bytes = meshBytes(mesh);
	for (bool in_place : {true, false}) {
		SCOPED_TRACE(in_place ? "in place" : "-o out.mesh");
		TempDir dir;
		ASSERT_FALSE(dir.path().empty());
		writeBytes(dir / "a.mesh", bytes);
		std::vector<std::string> args = {"a.mesh"};
		if (!in_place) args.insert(args.begin(), {"-o", "out.mesh"});
		ProgramRun run = runConverter(dir.path(), args);
		EXPECT_EQ(run.status, 0);
		EXPECT_EQ(run.out, in_place ? "a.mesh -> a.mesh\n" : "a.mesh -> out.mesh\n");
		EXPECT_EQ(run.err, "");
		Mesh out;
		ASSERT_EQ(out.load((dir / (in_place ? "a.mesh" : "out.mesh")).c_str()), 1);
		ASSERT_EQ(out.surfaces.size(), 1);
		const Mesh::Surface &o = out.surfaces[0];
		ASSERT_EQ(o.cindices.size(), 6);
		EXPECT_GT(o.targets[0].tangents.size(), 0);
		for (int k = 0; k < 6; k++) {
			SCOPED_TRACE(k);
			ASSERT_LT(o.tindices[k], o.targets[0].tangents.size());
			const vec3 n = o.targets[0].tangents[o.tindices[k]].getNormal();
			EXPECT_NEAR(n.z, 1.0f, 1e-6f);
		}
	}
}

// Older skinned files without frames give their bones the scale zero. Every transform moves such a
// skeleton as any other: the root takes it, the bones below keep what they were relative to it.
TEST(ConverterSteps, SkeletonsOfZeroScaleTakeEveryTransform) {
	TempDir dir;
	ASSERT_FALSE(dir.path().empty());
	skinned::MeshData data = skinned::standardMesh("ms08");
	data.frames.clear();
	writeBytes(dir / "a.smesh", skinned::meshFile("ms08", data));
	ASSERT_NO_FATAL_FAILURE(expectConverted(dir.path(), "a.smesh", "plain.mesh"));
	Mesh plain;
	ASSERT_EQ(plain.load((dir / "plain.mesh").c_str()), 1);
	ASSERT_EQ(plain.bones.size(), 2);
	ASSERT_EQ(plain.bones[1].parent, 0);
	ASSERT_TRUE(sameBits(plain.bones[0].scale, vec3(0, 0, 0)));
	const struct {
		std::vector<std::string> args;
		mat4 m;
	} cases[] = {
		{{"-s", "2"}, scale(2, 2, 2)},
		{{"-tx", "1"}, translate(1, 0, 0)},
		{{"-rz", "90", "-ty", "3"}, translate(0, 3, 0) * rotateZ(90)},
		{{"-sx", "2"}, scale(2, 1, 1)},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.args[0]);
		std::vector<std::string> args = c.args;
		args.insert(args.end(), {"-o", "out.mesh", "a.smesh"});
		ProgramRun run = runConverter(dir.path(), args);
		EXPECT_EQ(run.out, "a.smesh -> out.mesh\n");
		EXPECT_EQ(run.err, "");
		Mesh mesh; // the load refuses any value that is not finite
		ASSERT_EQ(mesh.load((dir / "out.mesh").c_str()), 1);
		ASSERT_EQ(mesh.bones.size(), 2);
		const Mesh::Bone &child = mesh.bones[1], &before = plain.bones[1];
		EXPECT_TRUE(sameBits(child.position, before.position));
		EXPECT_TRUE(sameBits(child.rotation, before.rotation));
		EXPECT_TRUE(sameBits(child.scale, before.scale));
		EXPECT_TRUE(near(mesh.bones[0].position, c.m * plain.bones[0].position, 1e-5f));
		for (int i = 0; i < 4; i++) {
			const vec3 expected = c.m * plain.surfaces[0].targets[0].vertices[i];
			EXPECT_TRUE(near(mesh.surfaces[0].targets[0].vertices[i], expected, 1e-5f)) << i;
		}
	}
}

// -- Where the conversion goes

TEST(ConverterOutput, OneOutputNameHoldsTheLastInput) {
	TempDir dir;
	ASSERT_FALSE(dir.path().empty());
	makeInput(dir, "a.mesh");
	makeInput(dir, "b.mesh");
	ProgramRun run = runConverter(dir.path(), {"-o", "out.mesh", "a.mesh", "b.mesh"});
	EXPECT_EQ(run.out, "a.mesh -> out.mesh\nb.mesh -> out.mesh\n");
	Mesh mesh;
	ASSERT_EQ(mesh.load((dir / "out.mesh").c_str()), 1);
	ASSERT_EQ(mesh.surfaces.size(), 1);
	EXPECT_EQ(mesh.surfaces[0].targets[0].vertices.size(), 3); // b.mesh's triangle
}

// An existing output is replaced as a write to its name would replace it: through a symbolic link
// the file it leads to changes and the link stays; the file keeps its permissions.
TEST(ConverterOutput, ExistingOutputKeepsItsLinkAndPermissions) {
	const struct {
		const char *name;
		const char *output; // what -o names
		const char *file;   // the file that takes the conversion
		std::vector<std::string> left;
	} cases[] = {
		{"plain", "out.mesh", "out.mesh", {"a.mesh", "out.mesh"}},
		{"link", "out.mesh", "store/b.mesh", {"a.mesh", "out.mesh", "store/", "store/b.mesh"}},
		{"link_to_link", "out.mesh", "store/b.mesh", {"a.mesh", "mid.mesh", "out.mesh", "store/", "store/b.mesh"}},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		TempDir dir;
		ASSERT_FALSE(dir.path().empty());
		makeInput(dir, "a.mesh");
		if (std::string(c.file) != c.output) {
			makeInput(dir, "store/");
			makeInput(dir, c.file);
			if (std::string(c.name) == "link_to_link") {
				ASSERT_EQ(symlink(c.file, (dir / "mid.mesh").c_str()), 0);
				ASSERT_EQ(symlink("mid.mesh", (dir / c.output).c_str()), 0);
			} else {
				ASSERT_EQ(symlink(c.file, (dir / c.output).c_str()), 0);
			}
		} else {
			makeInput(dir, "b.mesh");
			ASSERT_EQ(rename((dir / "b.mesh").c_str(), (dir / c.file).c_str()), 0);
		}
		ASSERT_EQ(chmod((dir / c.file).c_str(), 0640), 0);
		ProgramRun run = runConverter(dir.path(), {"-o", c.output, "a.mesh"});
		EXPECT_EQ(run.out, std::string("a.mesh -> ") + c.output + "\n");
		EXPECT_EQ(run.err, "");
		EXPECT_EQ(listing(dir.path()), c.left);
		struct stat st;
		ASSERT_EQ(lstat((dir / c.file).c_str(), &st), 0);
		EXPECT_TRUE(S_ISREG(st.st_mode));
		EXPECT_EQ(st.st_mode & 07777, 0640u);
		ASSERT_EQ(lstat((dir / c.output).c_str(), &st), 0);
		EXPECT_EQ(S_ISLNK(st.st_mode), std::string(c.file) != c.output);
		Mesh mesh; // the square, where the file held the triangle
		ASSERT_EQ(mesh.load((dir / c.file).c_str()), 1);
		EXPECT_EQ(mesh.surfaces[0].targets[0].vertices.size(), 4);
	}
}

// One input that needs more memory than there is costs its own conversion only: one message, the
// input kept, and the next input converted. The program runs in 32 MB of address space, which a
// few triangles fit well within and a 720,000-triangle grid (19 MB of text, some 90 MB to
// convert) does not by far: a grid of a quarter of that fits since the OBJ reader's lists take
// no more room than they need.
TEST(ConverterOutput, InputLargerThanMemoryIsKeptAndTheNextConverts) {
#if defined(__SANITIZE_ADDRESS__)
	GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit, and aborts where new would throw";
#endif
	TempDir dir;
	ASSERT_FALSE(dir.path().empty());
	std::string grid;
	const int n = 600; // (n + 1)^2 vertices, 2 n^2 triangles
	char line[64];
	for (int y = 0; y <= n; y++) {
		for (int x = 0; x <= n; x++) grid.append(line, (size_t)snprintf(line, sizeof(line), "v %d %d 0\n", x, y));
	}
	for (int y = 0; y < n; y++) {
		for (int x = 0; x < n; x++) {
			const int a = y * (n + 1) + x + 1, c = a + n + 1;
			grid.append(line, (size_t)snprintf(line, sizeof(line), "f %d %d %d\nf %d %d %d\n", a, a + 1, c + 1, a, c + 1, c));
		}
	}
	writeBytes(dir / "big.obj", grid);
	makeInput(dir, "a.obj");
	ProgramRun run = runConverter(dir.path(), {"big.obj", "a.obj"}, (size_t)32 << 20);
	EXPECT_EQ(run.status, 0);
	EXPECT_EQ(run.err, "Out of memory converting \"big.obj\" file\n");
	EXPECT_EQ(run.out, "a.obj -> a.mesh\n");
	EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{"a.mesh", "big.obj"}));
	EXPECT_TRUE(readBytes(dir / "big.obj") == grid); // not its 19 MB printed where it differs
	Mesh mesh;
	EXPECT_EQ(mesh.load((dir / "a.mesh").c_str()), 1);
}

// A document whose text does not fit in memory is a failed read with its message, never an abort:
// a 40 MB COLLADA file in 32 MB of address space.
TEST(ConverterOutput, DocumentLargerThanMemoryIsAFailedRead) {
#if defined(__SANITIZE_ADDRESS__)
	GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit, and aborts where new would fail";
#endif
	TempDir dir;
	ASSERT_FALSE(dir.path().empty());
	const std::string document = "<?xml version=\"1.0\"?>\n<COLLADA>" + std::string((size_t)40 << 20, ' ') + "</COLLADA>\n";
	writeBytes(dir / "big.dae", document);
	makeInput(dir, "a.obj");
	ProgramRun run = runConverter(dir.path(), {"big.dae", "a.obj"}, (size_t)32 << 20);
	EXPECT_EQ(run.status, 0);
	EXPECT_EQ(run.err.rfind("Xml::load(): can't read \"big.dae\" file\n", 0), 0u) << run.err;
	EXPECT_EQ(run.out, "a.obj -> a.mesh\n");
	EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{"a.mesh", "big.dae"}));
	EXPECT_EQ(readBytes(dir / "big.dae"), document);
}

// A save that runs out of memory leaves no part of its file behind, and neither does any other
// step: an in-place upgrade under address-space limits that rise in small steps, from where the
// load fails to where the save succeeds, leaves after every run the input or the finished file
// and nothing else (a leftover "_" file would block every later run of that input).
TEST(ConverterOutput, UpgradeOutOfMemoryLeavesTheInputOrTheFinishedFile) {
#if defined(__SANITIZE_ADDRESS__)
	GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit, and aborts where new would throw";
#endif
	TempDir dir;
	ASSERT_FALSE(dir.path().empty());
	// 20,000 triangles: the save's own buffers take a few hundred kilobytes more than the load
	const std::string input = meshBytes(waveGrid(100));
	const std::string path = dir / "a.mesh";
	writeBytes(path, input);
	ProgramRun run = runConverter(dir.path(), {"a.mesh"});
	ASSERT_EQ(run.out, "a.mesh -> a.mesh\n");
	const std::string finished = readBytes(path);

	// Where the load and the steps before the save first fit, found coarsely and then halved: a
	// save to a .ply name fails without writing.
	auto loads = [&](size_t limit) {
		writeBytes(path, input);
		return runConverter(dir.path(), {"-o", "a.ply", "a.mesh"}, limit).err == "Mesh::save(): unknown format of \"a.ply\" file\n";
	};
	const size_t step = 32 << 10, coarse = 1 << 20, most = (size_t)256 << 20;
	size_t high = 5 << 20; // too little for the program to start
	while (high < most && !loads(high)) high += coarse;
	ASSERT_LT(high, most);
	size_t low = high - coarse;
	while (high - low > step) {
		const size_t middle = (low + high) / 2 / 4096 * 4096;
		(loads(middle) ? high : low) = middle;
	}

	size_t limit = low;
	for (; limit < most; limit += step) {
		SCOPED_TRACE(std::to_string(limit) + " bytes");
		writeBytes(path, input);
		run = runConverter(dir.path(), {"a.mesh"}, limit);
		EXPECT_EQ(run.status, 0);
		ASSERT_EQ(listing(dir.path()), std::vector<std::string>{"a.mesh"});
		const std::string left = readBytes(path);
		if (run.out == "a.mesh -> a.mesh\n") {
			ASSERT_EQ(left, finished);
			break;
		}
		ASSERT_EQ(run.err, "Out of memory converting \"a.mesh\" file\n");
		ASSERT_EQ(left, input);
	}
	// the steps crossed the save's own needs
	EXPECT_GT(limit, high + step);
}

TEST(ConverterOutput, SaveToAFullDeviceKeepsTheInput) {
	TempDir dir;
	ASSERT_FALSE(dir.path().empty());
	if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
	makeInput(dir, "a.mesh");
	const std::string before = readBytes(dir / "a.mesh");
	// a .mesh name that leads to the device, so the .mesh writer meets the full disk
	ASSERT_EQ(symlink("/dev/full", (dir / "full.mesh").c_str()), 0);
	ProgramRun run = runConverter(dir.path(), {"-o", "full.mesh", "a.mesh"});
	EXPECT_EQ(run.status, 0);
	EXPECT_EQ(run.out, "");
	const std::string last = "Mesh::save(): unknown format of \"full.mesh\" file\n";
	ASSERT_GT(run.err.size(), last.size()); // the writer's own message comes first
	EXPECT_EQ(run.err.substr(run.err.size() - last.size()), last);
	EXPECT_EQ(readBytes(dir / "a.mesh"), before);
}

TEST(ConverterOutput, InputThatCannotBeRemovedIsReported) {
	TempDir dir;
	ASSERT_FALSE(dir.path().empty());
	makeInput(dir, "a.smesh");
	const std::string input = dir / "a.smesh";
	const std::string before = readBytes(input);
	// An append-only file cannot be removed, while its directory still takes new names.
	int fd = open(input.c_str(), O_RDONLY);
	ASSERT_GE(fd, 0);
	int flags = 0;
	bool appendOnly = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags |= FS_APPEND_FL, ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
	if (!appendOnly) {
		close(fd);
		GTEST_SKIP() << "the file system or the user can't make append-only files";
	}
	ProgramRun run = runConverter(dir.path(), {"a.smesh"});
	flags &= ~FS_APPEND_FL;
	ioctl(fd, FS_IOC_SETFLAGS, &flags);
	close(fd);
	EXPECT_EQ(run.out, "");
	EXPECT_EQ(run.err, "Can't remove \"a.smesh\" file\n");
	EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{"a.mesh", "a.smesh"}));
	EXPECT_EQ(readBytes(input), before);
	Mesh mesh;
	EXPECT_EQ(mesh.load((dir / "a.mesh").c_str()), 1);
}

} // namespace
