// The converter's per-file steps on a loaded mesh, then a save and a load of what was saved.
//
//   bytes   option
//   0       bit 0 transform, bit 1 flip, bit 2 normals with an angle;
//           bits 3-4 the output: .mesh, .obj, .anim, .mesh
//   1-3     scale along x, y, z: int8 / 32, so zero and mirrors come up
//   4-6     rotation about x, y, z: byte x 360 / 256 degrees
//   7-9     translation along x, y, z: int8
//   10      smoothing angle: byte x 180 / 255 degrees
//   11-     the input file, loaded as a .mesh (older .mesh files too, through the dispatch)
#include "FuzzSupport.h"

#include "math/MathLib.h"

namespace {

const size_t OptionBytes = 11;

mat4 transform(const uint8_t *o) {
	const vec3 s((int8_t)o[1] / 32.0f, (int8_t)o[2] / 32.0f, (int8_t)o[3] / 32.0f);
	const float step = 360.0f / 256.0f;
	return translate((int8_t)o[7], (int8_t)o[8], (int8_t)o[9]) * rotateZ(o[6] * step) * rotateY(o[5] * step) *
		rotateX(o[4] * step) * scale(s);
}

void check_sound(const Mesh &mesh, const char *step) {
	InlineString reason;
	if (!mesh.check(reason)) fuzzFail("pipeline: %s left an unsound mesh: %s\n", step, reason.get());
}

// The steps keep the structure sound; their values may leave the float range (a large scale).
void check_structure(const Mesh &mesh, const char *step) {
	InlineString reason;
	int sound = mesh.checkBones(reason);
	for (int i = 0; sound && i < mesh.surfaces.size(); i++) sound = mesh.checkSurface(i, reason);
	if (!sound) fuzzFail("pipeline: %s left an unsound mesh: %s\n", step, reason.get());
}

// The records a .mesh file keeps exactly: the skeleton, the record counts, positions and indices.
void check_reloaded(const Mesh &saved, const Mesh &loaded, int surfaces) {
	Mesh a, b;
	for (int pass = 0; pass < 2; pass++) {
		const Mesh &from = pass == 0 ? saved : loaded;
		Mesh &to = pass == 0 ? a : b;
		to.bones.resize(from.bones.size());
		for (int i = 0; i < from.bones.size(); i++) {
			to.bones[i].name = from.bones[i].name;
			to.bones[i].parent = from.bones[i].parent;
		}
		to.animations.resize(from.animations.size());
		for (int i = 0; i < from.animations.size(); i++) {
			to.animations[i].name = from.animations[i].name;
			to.animations[i].bones = from.animations[i].bones;
			to.animations[i].frames.resize(from.animations[i].frames.size());
		}
		if (!surfaces) continue;
		to.surfaces.resize(from.surfaces.size());
		for (int i = 0; i < from.surfaces.size(); i++) {
			Mesh::Surface &s = to.surfaces[i];
			const Mesh::Surface &f = from.surfaces[i];
			s.name = f.name;
			s.targets.resize(f.targets.size());
			for (int t = 0; t < f.targets.size(); t++) {
				s.targets[t].name = f.targets[t].name;
				s.targets[t].vertices = f.targets[t].vertices;
			}
			s.cindices = f.cindices;
			s.tindices = f.tindices;
		}
	}
	std::string where;
	if (!fuzzSameMesh(a, b, where)) fuzzFail("pipeline: the saved file reads back different at %s\n", where.c_str());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	if (size < OptionBytes) return 0;
	const uint8_t *o = data;
	const std::string input = fuzzWrite("input.mesh", nullptr, data + OptionBytes, size - OptionBytes);
	LogCapture capture;
	Mesh mesh;
	if (!mesh.load(input.c_str())) return 0;
	check_sound(mesh, "the load");

	// the steps of the converter's per-file conversion, which stops at the first that fails
	if (o[0] & 1) {
		if (!mesh.setSurfaceTransform(transform(o), -1, -1) || !mesh.createBounds(-1)) {
			fuzzFail("pipeline: setSurfaceTransform refused a sound mesh: %s", capture.text().c_str());
		}
		check_structure(mesh, "setSurfaceTransform");
		// the converter stops at a value the transform carried past the float range
		InlineString reason;
		if (!mesh.check(reason)) return 0;
	}
	if (o[0] & 2) {
		if (!mesh.flipYZ(-1) || !mesh.createBounds(-1)) fuzzFail("pipeline: flipYZ refused a sound mesh: %s", capture.text().c_str());
		check_structure(mesh, "flipYZ");
	}
	// What the soundness check accepts the steps accept: normals and tangents never fail on a sound
	// surface with triangles.
	const int normals = o[0] & 4;
	for (int s = 0; normals && s < mesh.surfaces.size(); s++) {
		if (mesh.surfaces[s].cindices.size() == 0) continue;
		if (!mesh.createNormals(o[10] * 180.0f / 255.0f, s, -1)) {
			fuzzFail("pipeline: createNormals refused a sound mesh: %s", capture.text().c_str());
		}
	}
	if (normals) check_structure(mesh, "createNormals");
	for (int s = 0; s < mesh.surfaces.size(); s++) {
		if (mesh.surfaces[s].cindices.size() == 0) continue;
		for (int t = 0; t < mesh.surfaces[s].targets.size(); t++) {
			if (!normals && mesh.surfaces[s].targets[t].tangents.size() > 0) continue;
			if (!mesh.createTangents(s, t)) fuzzFail("pipeline: createTangents refused a sound mesh: %s", capture.text().c_str());
		}
	}
	check_structure(mesh, "createTangents");
	mesh.createBounds(-1);

	const char *const outputs[4] = {"output.mesh", "output.obj", "output.anim", "output.mesh"};
	const int kind = (o[0] >> 3) & 3;
	const std::string output = fuzzPath(outputs[kind]);
	remove(output.c_str());
	// no writer takes a value past the float range (the converter stops before it): .anim files
	// hold the skeleton, OBJ files the surfaces, .mesh files both
	InlineString reason;
	int finite = kind == 1 || mesh.checkBoneValues(reason);
	for (int i = 0; finite && kind != 2 && i < mesh.surfaces.size(); i++) finite = mesh.checkSurfaceValues(i, reason);
	int saved = mesh.save(output.c_str());
	FILE *file = fopen(output.c_str(), "rb");
	if (file) fclose(file);
	if (saved && !finite) fuzzFail("pipeline: a save took a value that is not finite: %s\n", reason.get());
	if (!saved) {
		if (file) fuzzFail("pipeline: a failed save left its file\n");
		return 0;
	}
	Mesh loaded;
	int ret = loaded.load(output.c_str());
	if (kind == 1) {
		// every surface with a triangle is written with it
		int triangles = 0;
		for (const Mesh::Surface &s : mesh.surfaces) {
			if (s.targets.size() > 0 && s.targets[0].vertices.size() > 0 && s.cindices.size() >= 3) triangles = 1;
		}
		if (triangles && !ret) fuzzFail("pipeline: the saved OBJ file does not load: %s", capture.text().c_str());
		if (ret) check_sound(loaded, "the OBJ reload");
		return 0;
	}
	if (!ret) fuzzFail("pipeline: the saved file does not load: %s", capture.text().c_str());
	check_reloaded(mesh, loaded, kind != 2);
	return 0;
}
