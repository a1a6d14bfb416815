// The command line and the per-file conversion pipeline.
#include "converter/Converter.h"

#include <cmath>
#include <cstring>
#include <new>

#include "core/FileSystem.h"
#include "core/Log.h"
#include "core/String.h"
#include "core/Vector.h"
#include "math/MathLib.h"
#include "mesh/Mesh.h"

namespace {

// What the options ask of every input.
struct Options {
	InlineString output; // empty: replace each input in place
	mat4 transform;      // the transform options in command-line order
	InlineString transform_text; // those options as given, for messages
	int flip = 0;
	float angle = -1.0f; // normal smoothing angle in degrees; below 0 keeps the loaded normals
};

// The extension an input of extension ext (lower-cased) takes when converted in place, or NULL
// when it keeps its name.
const char *output_extension(const String &ext) {
	if (ext == "obj" || ext == "dae" || ext == "fbx" || ext == "smesh") return "mesh";
	if (ext == "sanim") return "anim";
	return nullptr;
}

// The transform options, each with the matrix of its value v.
struct TransformOption {
	const char *name;
	mat4 (*matrix)(float v);
};

const TransformOption transform_options[] = {
	{"s", [](float v) { return scale(vec3(v, v, v)); }},
	{"sx", [](float v) { return scale(v, 1.0f, 1.0f); }},
	{"sy", [](float v) { return scale(1.0f, v, 1.0f); }},
	{"sz", [](float v) { return scale(1.0f, 1.0f, v); }},
	{"tx", [](float v) { return translate(v, 0.0f, 0.0f); }},
	{"ty", [](float v) { return translate(0.0f, v, 0.0f); }},
	{"tz", [](float v) { return translate(0.0f, 0.0f, v); }},
	{"rx", [](float v) { return rotateX(v); }},
	{"ry", [](float v) { return rotateY(v); }},
	{"rz", [](float v) { return rotateZ(v); }},
};

const TransformOption *find_transform_option(const char *name) {
	for (const TransformOption &option : transform_options) {
		if (strcmp(name, option.name) == 0) return &option;
	}
	return nullptr;
}

// What read_option made of an option.
enum OptionRead { OptionRead_Ok, OptionRead_Unknown, OptionRead_BadValue };

// The value of a numeric option: the whole text one finite float as String::atof reads it, so
// that a mistyped or forgotten value ("0,01", "1.5m", the next option) never reads as 0.
int option_number(const char *text, float &value) {
	if (!String::isNumber(text)) return 0;
	value = String::atof(text);
	return std::isfinite(value);
}

// Reads the option arg at argv[i], whose leading dashes name skips, into options and moves i past
// its value. Unknown for an unknown name or a value option with nothing after it; a bad value
// for a numeric option whose value is not a finite number.
OptionRead read_option(const char *arg, const char *name, int argc, const char *const *argv, int &i, Options &options) {
	if (strcmp(name, "f") == 0) {
		options.flip = 1;
		return OptionRead_Ok;
	}
	// Every other option takes the next argument as its value, whatever it looks like.
	if (i + 1 >= argc) return OptionRead_Unknown;
	const char *value = argv[i + 1];
	float v;
	if (strcmp(name, "o") == 0) {
		options.output = value;
	} else if (strcmp(name, "n") == 0) {
		if (!option_number(value, v)) return OptionRead_BadValue;
		options.angle = v;
	} else {
		const TransformOption *option = find_transform_option(name);
		if (!option) return OptionRead_Unknown;
		if (!option_number(value, v)) return OptionRead_BadValue;
		// Column vectors: the new matrix on the left acts after the options named before it.
		options.transform = option->matrix(v) * options.transform;
		if (options.transform_text.size() > 0) options.transform_text += " ";
		options.transform_text += String::format("%s %s", arg, value);
	}
	i++;
	return OptionRead_Ok;
}

// The temporary name of an output: "_" before its file name, in its directory.
InlineString temporary_name(const char *output) {
	return String::dirname(output) + "_" + String::basename(output);
}

// Mesh::save (shown, path), where a save that runs out of memory leaves no part of path behind.
int save_whole(const Mesh &mesh, const char *shown, const char *path) {
	try {
		return mesh.save(shown, path);
	} catch (const std::bad_alloc &) {
		if (FileSystem::isFile(path)) FileSystem::remove(path);
		throw;
	}
}

// Saves under the temporary name, refusing to write over or into anything that already has it (it
// may be the user's own file, or a conversion kept from an earlier run). The save's messages give
// the name shown.
int save_temporary(const Mesh &mesh, const char *temporary, const char *shown) {
	if (FileSystem::exists(temporary)) {
		Log::error("Can't overwrite \"%s\" file\n", temporary);
		return 0;
	}
	return save_whole(mesh, shown, temporary);
}

// Saves the conversion under a temporary name next to the output, gives it the output name and
// only then removes the input, so the input or its conversion is whole on disk at every moment.
// A taken output name keeps the input and leaves the conversion under the temporary name.
void replace_input(const Mesh &mesh, const char *input) {
	InlineString ext = String::extension(input);
	ext.lower();
	const char *output_ext = output_extension(ext);
	InlineString output;
	if (output_ext) output = String::replaceExtension(input, output_ext);
	else output = input;
	InlineString temporary = temporary_name(output.get());
	// an upgrade under the same name deletes the input, which a protected file does not allow
	if (output == input && (FileSystem::getAttributes(input) & FileSystem::ReadOnly)) {
		Log::error("Can't remove \"%s\" file\n", input);
		return;
	}
	if (!save_temporary(mesh, temporary.get(), temporary.get())) return;
	if (output == input) {
		// An upgrade under the file's own name: the new file takes the old one's place in one step.
		if (!FileSystem::replace(temporary.get(), output.get())) {
			Log::error("Can't rename \"%s\" file\n", temporary.get());
			return;
		}
	} else {
		if (!FileSystem::rename(temporary.get(), output.get())) {
			Log::error("Can't rename \"%s\" file\n", temporary.get());
			return;
		}
		if (!FileSystem::remove(input)) {
			Log::error("Can't remove \"%s\" file\n", input);
			return;
		}
	}
	Log::message("%s -> %s\n", input, output.get());
}

// Saves to the named output. An existing file of that name (which may be the input itself) is
// replaced only by a complete conversion: a failed save leaves it as it was. It is written as a
// write to the name would write it: a symbolic link keeps leading to the file, which keeps its
// permissions, and a file without write permission is kept. Messages name the output as given.
void save_output(const Mesh &mesh, const char *input, const char *output) {
	if (!FileSystem::isFile(output)) {
		if (save_whole(mesh, output, output)) Log::message("%s -> %s\n", input, output);
		return;
	}
	InlineString target;
	if (!FileSystem::isLink(output)) target = output;
	else if (!FileSystem::getRealPath(output, target)) target.clear();
	if (target.size() == 0 || (FileSystem::getAttributes(target.get()) & FileSystem::ReadOnly)) {
		Log::error("Can't overwrite \"%s\" file\n", output);
		return;
	}
	// next to the file it replaces: a rename never leaves the file system
	InlineString temporary = temporary_name(target.get());
	if (!save_temporary(mesh, temporary.get(), output)) return;
	if (!FileSystem::replace(temporary.get(), target.get())) {
		FileSystem::remove(temporary.get());
		Log::error("Can't overwrite \"%s\" file\n", output);
		return;
	}
	Log::message("%s -> %s\n", input, output);
}

// Whether the mesh holds anything worth a file: a bone, an animation or a triangle. Surfaces
// without a triangle, with or without vertices, draw nothing: a mesh of only those is as empty as
// one of no surface.
int has_content(const Mesh &mesh) {
	if (mesh.bones.size() > 0 || mesh.animations.size() > 0) return 1;
	for (const Mesh::Surface &s : mesh.surfaces) {
		if (s.cindices.size() > 0) return 1;
	}
	return 0;
}

// Reports a step of the conversion of input that failed after its own message.
void step_failed(const char *input, const char *what) {
	Log::error("Can't convert \"%s\" file: %s\n", input, what);
}

// Loads one input, applies the options and saves it.
void convert_file(const char *input, const Options &options) {
	Mesh mesh;
	if (!mesh.load(input)) {
		Log::error("Unknown file format \"%s\"\n", input);
		return;
	}
	// An empty result never replaces its input, nor anything else.
	if (!has_content(mesh)) {
		Log::error("Nothing to convert in \"%s\" file\n", input);
		return;
	}
	// Every step must succeed: a mesh some step left half done is never written.
	InlineString reason;
	if (options.transform != mat4_identity) {
		if (!mesh.setSurfaceTransform(options.transform, -1, -1) || !mesh.createBounds(-1)) {
			return step_failed(input, "can't transform");
		}
		// The loaded mesh was sound: a value the transform carried past the float range (a large
		// scale) is the options' doing, and no file may hold it.
		if (!mesh.check(reason)) {
			Log::error("Can't convert \"%s\" file with %s: %s\n", input, options.transform_text.get(), reason.get());
			return;
		}
	}
	if (options.flip && (!mesh.flipYZ(-1) || !mesh.createBounds(-1))) return step_failed(input, "can't flip");
	// a surface without triangles has no corners to give normals or frames
	auto has_triangles = [&mesh](int s) { return mesh.surfaces[s].cindices.size() > 0; };
	const int normals = options.angle >= 0.0f;
	for (int s = 0; normals && s < mesh.surfaces.size(); s++) {
		if (has_triangles(s) && !mesh.createNormals(options.angle, s, -1)) return step_failed(input, "can't create normals");
	}
	// note: a .mesh file keeps normals only inside the tangent frames, so new normals reach the
	// file only through tangents rebuilt from them.
	for (int s = 0; s < mesh.surfaces.size(); s++) {
		if (!has_triangles(s)) continue;
		for (int t = 0; t < mesh.surfaces[s].targets.size(); t++) {
			if (!normals && mesh.surfaces[s].targets[t].tangents.size() > 0) continue;
			if (!mesh.createTangents(s, t)) return step_failed(input, "can't create tangents");
		}
	}
	if (!mesh.check(reason)) {
		Log::error("Can't convert \"%s\" file: %s\n", input, reason.get());
		return;
	}
	if (options.output.size() > 0) {
		save_output(mesh, input, options.output.get());
		return;
	}
	replace_input(mesh, input);
}

} // namespace

void printUsage(const char *name) {
	Log::message("QUENVAR file format converter for geometry and animation data\n"
		"Input formats: obj, dae, fbx, mesh\n"
		"Output formats: obj, mesh\n"
		"\n"
		"Import meshes:  %s mesh.3ds mesh.low mesh.obj mesh.dae\n"
		"Upgrade meshes: %s static.mesh skinned.smesh animation.sanim\n"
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
		"  -f          flip YZ axes and invert Y axis\n",
		name, name);
}

int convert(int argc, const char *const *argv) {
	const char *program = argc > 0 ? argv[0] : "";
	if (argc < 2) {
		printUsage(program);
		return 0;
	}
	InlineVector<String, 128> inputs;
	Options options;
	for (int i = 1; i < argc; i++) {
		const char *arg = argv[i];
		if (arg[0] != '-') {
			inputs.append(String(arg));
			continue;
		}
		const char *name = arg;
		while (*name == '-') name++;
		const OptionRead read = read_option(arg, name, argc, argv, i, options);
		if (read != OptionRead_Ok) {
			if (read == OptionRead_Unknown) Log::error("%s: unknown option \"%s\"\n", program, arg);
			else Log::error("%s: bad value \"%s\" of option \"%s\"\n", program, argv[i + 1], arg);
			printUsage(program);
			return 0;
		}
	}
	for (int i = 0; i < inputs.size(); i++) {
		// One input larger than memory costs its own conversion only: its mesh is freed on the
		// way out, the input is kept and the next one goes on.
		try {
			convert_file(inputs[i].get(), options);
		} catch (const std::bad_alloc &) {
			Log::error("Out of memory converting \"%s\" file\n", inputs[i].get());
		}
	}
	return 0;
}
