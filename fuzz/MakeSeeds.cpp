// Writes the seed corpora of the fuzz targets: small sound files of every format, built by the
// tests' fixture builders or saved by the system's own writers, and the small files of the test
// corpus. Run once after a format change and commit the result:
//   build/fuzz/make_seeds <repository> <repository>/fuzz/corpus
// The older formats' seeds go without their magic, which their targets put in front.
#include "FuzzSupport.h"

#include "converter/importers/fbx/FbxBinaryWriter.h"
#include "converter/OldMeshFixtures.h"
#include "converter/SkinnedFixtures.h"
#include "converter/importers/MeshFileOBJ.h"
#include "core/Parser.h"
#include "tests/core/MemoryStream.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <vector>

namespace {

std::string out_dir;

std::string read_file(const std::string &path) {
	std::ifstream in(path, std::ios::binary);
	if (!in) fuzzFail("can't read \"%s\"\n", path.c_str());
	return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_seed(const std::string &target, const std::string &name, const std::string &bytes) {
	const std::string dir = out_dir + "/" + target;
	mkdir(dir.c_str(), 0777);
	std::ofstream out(dir + "/" + name, std::ios::binary);
	out << bytes;
	if (!out) fuzzFail("can't write the seed \"%s/%s\"\n", dir.c_str(), name.c_str());
}

// The file a writer makes of the mesh.
std::string saved(const Mesh &mesh, const char *name) {
	const std::string path = fuzzPath(name);
	if (!mesh.save(path.c_str())) fuzzFail("can't save the seed \"%s\"\n", name);
	return read_file(path);
}

Mesh loaded(const char *name, const std::string &bytes) {
	const std::string path = fuzzPath(name);
	std::ofstream(path, std::ios::binary) << bytes;
	Mesh mesh;
	if (!mesh.load(path.c_str())) fuzzFail("can't load the seed \"%s\"\n", name);
	return mesh;
}

// Two bones, an animation of both with every channel, one surface of one triangle with two
// targets, tangents (on target 0 only, or on both), skin weights, both texture sets and colours.
Mesh rich_mesh(int tangents_on_both) {
	Mesh mesh;
	mesh.bones.resize(2);
	mesh.bones[0].name = "root";
	mesh.bones[0].parent = -1;
	mesh.bones[0].position = vec3(0, 0, 1);
	mesh.bones[1].name = "arm";
	mesh.bones[1].parent = 0;
	mesh.bones[1].position = vec3(0.5f, 0, 0);
	mesh.bones[1].rotation = quat(vec4(0, 0, 0.6f, 0.8f));

	mesh.animations.resize(2);
	Mesh::Animation &a = mesh.animations[0];
	a.name = "wave";
	a.bones.append(0);
	a.bones.append(1);
	a.frames.resize(3);
	for (int f = 0; f < 3; f++) {
		Mesh::Frame &frame = a.frames[f];
		frame.xyz.resize(2);
		frame.rot.resize(2);
		frame.scale.resize(2);
		frame.xyz[0] = vec3(2, f * 2.0f, 2);
		frame.rot[1] = f < 2 ? quat(vec4(0, 0, 0.6f, 0.8f)) : quat();
		frame.scale[0] = vec3(1, 1, 1);
		frame.scale[1] = f == 0 ? vec3(1, 1, 1) : vec3(3, 1, 1);
	}
	mesh.animations[1].name = "still";
	mesh.animations[1].frames.resize(2);

	mesh.surfaces.resize(1);
	Mesh::Surface &s = mesh.surfaces[0];
	s.name = "body";
	s.targets.resize(2);
	s.targets[0].name = "base";
	s.targets[1].name = "smile";
	for (int i = 0; i < 3; i++) {
		vec3 p(i == 1 ? 1.0f : 0.0f, i == 2 ? 1.0f : 0.0f, 0.0f);
		s.targets[0].vertices.append(p);
		s.targets[1].vertices.append(p + vec3(0, 0, 1));
	}
	s.targets[0].tangents.append(quat());
	s.targets[0].tangents.append(quat(vec4(0, 0, 0, -1)));
	s.targets[0].tangents.append(quat(vec4(0.6f, 0, 0, 0.8f)));
	if (tangents_on_both) s.targets[1].tangents = s.targets[0].tangents;
	s.weights.append(Mesh::Weight{{0, 1, 0, 0}, {0.25f, 0.75f, 0, 0}, 2});
	s.weights.append(Mesh::Weight{{1, 0, 0, 0}, {1.0f, 0, 0, 0}, 1});
	s.weights.append(Mesh::Weight{{1, 0, 0, 0}, {0.5f, 0.5f, 0, 0}, 2});
	s.texcoords_0.append(vec2(0, 0));
	s.texcoords_0.append(vec2(1, 0));
	s.texcoords_0.append(vec2(0, 1));
	s.texcoords_1.append(vec2(0.5f, 0));
	s.texcoords_1.append(vec2(1, 0.5f));
	s.texcoords_1.append(vec2(0, 0.5f));
	s.colors.append(bvec4(255, 0, 0, 255));
	s.colors.append(bvec4(0, 255, 0, 255));
	s.colors.append(bvec4(0, 0, 255, 128));
	for (int i = 0; i < 3; i++) {
		s.cindices.append(i);
		s.tindices.append(i);
	}
	mesh.createBounds(-1);
	return mesh;
}

// A 16 x 17 grid: more than 255 vertices, so its indices take two bytes.
Mesh grid_mesh() {
	Mesh mesh;
	mesh.surfaces.resize(1);
	Mesh::Surface &s = mesh.surfaces[0];
	s.name = "grid";
	s.targets.resize(1);
	const int w = 16, h = 17;
	for (int y = 0; y < h; y++) {
		for (int x = 0; x < w; x++) {
			s.targets[0].vertices.append(vec3((float)x, (float)y, (float)((x * y) % 3)));
			s.texcoords_0.append(vec2(x / 15.0f, y / 16.0f));
		}
	}
	for (int y = 0; y + 1 < h; y += 4) {
		for (int x = 0; x + 1 < w; x++) {
			const int q[6] = {y * w + x, y * w + x + 1, (y + 1) * w + x + 1, y * w + x, (y + 1) * w + x + 1, (y + 1) * w + x};
			for (int i : q) s.cindices.append(i);
		}
	}
	s.tindices = s.cindices;
	mesh.createTangents(-1, -1);
	mesh.createBounds(-1);
	return mesh;
}

std::string without_magic(const std::string &bytes) {
	return bytes.substr(4);
}

std::string to_string(const std::vector<unsigned char> &bytes) {
	return std::string(bytes.begin(), bytes.end());
}

// A file as UTF-16 of either byte order with its mark.
std::string utf16(const std::string &text, int big_endian) {
	std::string out = big_endian ? "\xfe\xff" : "\xff\xfe";
	for (char c : text) {
		if (big_endian) out += '\0';
		out += c;
		if (!big_endian) out += '\0';
	}
	return out;
}

// The pipeline's option bytes (see FuzzPipeline.cpp) in front of a .mesh file.
std::string with_options(int flags, const std::string &file) {
	// scale (-1, 2, 0.5): a mirror; rotations of 45, 90 and 0 degrees; a translation; 60 degrees
	const unsigned char options[11] = {(unsigned char)flags, 0xe0, 64, 16, 32, 64, 0, 1, 0xfe, 3, 85};
	return std::string((const char *)options, sizeof(options)) + file;
}

// C-like texts for the preprocessor: macros, conditions, comments and constants, and an include
// of the target's own file.
const std::pair<const char *, const char *> preprocessor_seeds[] = {
	{"synthetic_macros.c", "#define A 1\n#define F(a, b) (a + b)\n#define S(x) #x\n#define J(a, b) a ## b\n"
		"int x = F(A, F(2, 3)); char *s = S(a \"b\"); int J(y, z) = __LINE__;\n#undef A\n"},
	{"synthetic_conditions.c", "#define V 2\n#if V == 2 && defined(V) || 0\na\n#elif V\nb\n#else\nc\n#endif\n"
		"#ifdef V\n#ifndef W\nd\n#endif\n#endif\n#pragma pack\n#region r\n#endregion\n"},
	{"synthetic_comments.c", "#!/bin/run\r\na /* x\ny */ b // c\ns = \"/* \\\" */\"; c = '\"'; d = '\\'';\n"
		"#define L 1 + \\\n 2\n## kept\n{ f(L); }\n"},
	{"synthetic_include.c", "#ifndef INPUT_H\n#define INPUT_H\n#include <input.h>\n#endif\nx\n"},
};

} // namespace

int main(int argc, char **argv) {
	if (argc != 3) {
		fprintf(stderr, "usage: %s <repository> <corpus directory>\n", argv[0]);
		return 1;
	}
	const std::string top = argv[1];
	out_dir = argv[2];
	mkdir(out_dir.c_str(), 0777);
	const std::string corpus = top + "/tests/data/corpus/";

	// -- Text formats: the small files of the test corpus and the OBJ writer's output
	const char *const objs[] = {"obj/box.obj", "obj/box_longline.obj", "obj/box_without_lineending.obj",
		"obj/concave_polygon.obj", "obj/cube_usemtl.obj", "obj/cube_with_vertexcolors.obj", "obj/multiple_spaces.obj",
		"obj/number_formats.obj", "obj/testmixed.obj", "invalid/malformed.obj", "invalid/malformed2.obj"};
	for (const char *name : objs) {
		std::string file = name;
		write_seed("obj", file.substr(file.find('/') + 1), read_file(corpus + name));
	}
	write_seed("obj", "synthetic_two_surfaces.obj", read_file(top + "/tests/data/obj/synthetic_two_surfaces.obj"));
	write_seed("obj", "synthetic_utf16le.obj", utf16(read_file(corpus + "obj/box.obj"), 0));
	write_seed("obj", "synthetic_utf16be.obj", utf16(read_file(corpus + "obj/box.obj"), 1));
	write_seed("obj", "synthetic_written.obj", saved(rich_mesh(0), "written.obj"));
	// keywords before a tab, lines that go on over every kind of line end, colours after positions
	write_seed("obj", "synthetic_goes_on.obj",
		"v\t0 0 0 1 0 0\nv 1 \\\n0 0\r\nv 0 1 \\\r\n0\nv 0 \\\r0 1\rvt\t0 0\nvn 0 0 \\\n1\n"
		"# a comment \\\nf 9 9 9\ng\tpart\nusemtl\tm\nf 1/1/1 \\\n2/1/1 3/1/1 \\\n4/1/1\n");
	const char *const plys[] = {"ply/cube.ply", "ply/cube_uv.ply", "ply/float-color.ply",
		"invalid/crash-30d6d0f7c529b3b66b4131700b7a4580cd7082df.ply"};
	for (const char *name : plys) {
		std::string file = name;
		write_seed("ply", file.substr(file.find('/') + 1), read_file(corpus + name));
	}

	// -- The preprocessor's texts, and the state a parser saves after them
	Parser parser;
	parser.setDefine("F", "a ## b", "a, b");
	for (const auto &seed : preprocessor_seeds) {
		write_seed("preprocessor", seed.first, seed.second);
		delete[] parser.preprocessor(seed.second, seed.first);
		MemoryStream state;
		parser.save(state);
		write_seed("parserstate", std::string(seed.first) + ".state", state.bytes);
	}
	write_seed("parserstate", "empty.state", std::string(3, '\0'));

	// FBX: the hand-written files (the damaged ones too, for the guard's sake) and the small ones
	// of the test corpus
	const char *const fbxs[] = {"synthetic_animation.fbx", "synthetic_attributes.fbx", "synthetic_blend_shapes.fbx",
		"synthetic_cluster_index.fbx", "synthetic_cube.fbx", "synthetic_empty_curve.fbx", "synthetic_empty_normals.fbx",
		"synthetic_inherit_types.fbx", "synthetic_line_material.fbx", "synthetic_materials.fbx",
		"synthetic_missing_layer_elements.fbx", "synthetic_motionbuilder_material.fbx", "synthetic_pivot_stacks.fbx",
		"synthetic_pivots.fbx", "synthetic_polygon_normals.fbx", "synthetic_post_rotation.fbx", "synthetic_skin.fbx",
		"synthetic_two_binds.fbx", "synthetic_two_characters.fbx", "synthetic_rrs_mixed_chain.fbx",
		"synthetic_rotation_order_animated.fbx", "synthetic_geometric_rotation.fbx"};
	for (const char *name : fbxs) write_seed("fbx", name, read_file(top + "/tests/data/fbx/" + name));
	for (const char *name : {"box.fbx", "phong_cube.fbx"}) write_seed("fbx", name, read_file(corpus + "fbx/" + name));
	// normals by polygon in binary, of 64-bit records and compressed arrays
	write_seed("fbx", "polygon_normals_7500.fbx", fbxbin::polygonNormalsFile(7500));
	// a stack of two animation layers whose second moves no bone, and in binary one whose two
	// layers move one bone
	write_seed("fbx", "synthetic_animation_layers.fbx", read_file(top + "/tests/data/fbx/synthetic_animation_layers.fbx"));
	write_seed("fbx", "animation_layers_7400.fbx", fbxbin::animationLayersFile(7400, 1));
	// what the .mesh does not hold, of which a load warns
	for (const char *name : {"synthetic_animated_mesh.fbx", "synthetic_nurbs.fbx", "synthetic_vertex_cache.fbx",
			 "synthetic_subdivision.fbx", "synthetic_dual_quaternion_skin.fbx"}) {
		write_seed("fbx", name, read_file(top + "/tests/data/fbx/" + name));
	}

	// -- COLLADA: the test corpus and the hand-made fixtures
	const char *const daes[] = {"box_nested_animation.dae", "cube_UTF16LE.dae", "cube_UTF8BOM.dae", "cube_tristrips.dae",
		"cube_with_2UVs.DAE", "duck.dae", "kwxport_test_vcolors.dae", "sphere.dae", "teapot_instancenodes.DAE"};
	for (const char *name : daes) write_seed("dae", name, read_file(corpus + "dae/" + name));
	const char *const dae_fixtures[] = {"synthetic_indexed_channels.dae", "synthetic_instances.dae",
		"synthetic_library_skeleton.dae", "synthetic_lookat.dae", "synthetic_morph.dae", "synthetic_morph_strips.dae",
		"synthetic_nested_animation.dae", "synthetic_polygons.dae", "synthetic_polylist.dae", "synthetic_shared_offset.dae",
		"synthetic_skew.dae", "synthetic_skin.dae", "synthetic_strips_fans.dae", "synthetic_up_axis.dae"};
	for (const char *name : dae_fixtures) write_seed("dae", name, read_file(top + "/tests/data/dae/" + name));

	// -- Older engine files
	for (int version : {1, 4, 8}) {
		char target[16];
		snprintf(target, sizeof(target), "mi%02d", version);
		std::vector<OldMeshSurface> surfaces = oldMeshFixture(version);
		write_seed(target, "fixture", without_magic(to_string(buildOldMesh(version, surfaces))));
		write_seed(target, "one_surface", without_magic(to_string(buildOldMesh(version, {surfaces[0]}))));
	}
	for (const char *magic : {"ms02", "ms04", "ms08"}) {
		const std::string target = magic;
		write_seed(target, "standard", without_magic(skinned::standardFile(magic)));
		skinned::MeshData still = skinned::standardMesh(magic);
		still.frames.resize(1);
		write_seed(target, "one_frame", without_magic(skinned::meshFile(magic, still)));
		skinned::MeshData bare = skinned::standardMesh(magic);
		bare.surfaces.clear();
		write_seed(target, "no_surfaces", without_magic(skinned::meshFile(magic, bare)));
	}
	for (const char *magic : {"as02", "as04", "as08"}) {
		write_seed(magic, "standard", without_magic(skinned::standardFile(magic)));
	}

	// -- The engine's own files, from its writers
	const Mesh rich = rich_mesh(0);
	const Mesh rich_both = rich_mesh(1);
	const Mesh grid = grid_mesh();
	const Mesh box = loaded("box.obj", read_file(corpus + "obj/box.obj"));
	const Mesh skinned_mesh = loaded("standard.smesh", skinned::standardFile("ms04"));
	Mesh empty;
	const std::pair<const char *, const Mesh *> meshes[] = {{"rich.mesh", &rich}, {"rich_both.mesh", &rich_both},
		{"grid.mesh", &grid}, {"box.mesh", &box}, {"skinned.mesh", &skinned_mesh}, {"empty.mesh", &empty}};
	for (const auto &m : meshes) write_seed("mesh", m.first, saved(*m.second, m.first));
	for (const char *magic : {"as02", "as04", "as08"}) {
		std::string name = std::string(magic) + ".anim";
		write_seed("anim", name, saved(loaded("standard.sanim", skinned::standardFile(magic)), name.c_str()));
	}
	write_seed("anim", "rich.anim", saved(rich, "rich.anim"));
	write_seed("anim", "empty.anim", saved(empty, "empty.anim"));

	// -- The pipeline: every step with an output of each kind, and no step at all
	const std::string rich_file = saved(rich_both, "rich.mesh");
	write_seed("pipeline", "rich_all_steps_mesh", with_options(0x07, rich_file));
	write_seed("pipeline", "rich_target_0_tangents", with_options(0x07, saved(rich, "rich.mesh")));
	write_seed("pipeline", "rich_all_steps_obj", with_options(0x0f, rich_file));
	write_seed("pipeline", "rich_all_steps_anim", with_options(0x17, rich_file));
	write_seed("pipeline", "rich_no_step", with_options(0x00, rich_file));
	write_seed("pipeline", "grid_transform_normals", with_options(0x05, saved(grid, "grid.mesh")));
	write_seed("pipeline", "skinned_all_steps", with_options(0x07, saved(skinned_mesh, "skinned.mesh")));
	write_seed("pipeline", "box_flip_obj", with_options(0x0a, saved(box, "box.mesh")));
	write_seed("pipeline", "mi08_all_steps", with_options(0x07, to_string(buildOldMesh(8, oldMeshFixture(8)))));
	return 0;
}
