// Extension dispatch to the importers and the OBJ writer.
#include "converter/importers/MeshFile.h"

#include "converter/importers/collada/MeshFileDAE.h"
#include "converter/importers/fbx/MeshFileFBX.h"
#include "converter/importers/MeshFileMESH.h"
#include "converter/importers/MeshFileOBJ.h"
#include "converter/importers/MeshFilePLY.h"
#include "converter/importers/MeshFileSMESH.h"
#include "core/Log.h"
#include "core/String.h"
#include "mesh/Mesh.h"

#include <cmath>

namespace {

// The extension is lower-cased before the comparisons below, so a name ending in ".FBX" or ".Obj"
// reaches the same importer as ".fbx" or ".obj".
InlineString lower_extension(const char *name) {
	InlineString ext = String::extension(name);
	ext.lower();
	return ext;
}

} // namespace

// The magic is not examined: every value, foreign or not, gets 1.
int MeshFile::isKnownMagic(int32_t magic) {
	(void)magic;
	return 1;
}

int MeshFile::load(Mesh &mesh, const char *name) {
	// Cleared before the extension is even looked at, so an unknown extension also leaves an empty
	// mesh behind its 0.
	mesh.clear();
	InlineString ext = lower_extension(name);
	// One importer object per file: its temporary records go with it.
	if (ext == "mesh") {
		MeshFileMESH importer;
		return importer.load(mesh, name);
	}
	if (ext == "smesh" || ext == "sanim") {
		MeshFileSMESH importer;
		return importer.load(mesh, name);
	}
	if (ext == "obj") {
		MeshFileOBJ importer;
		return importer.load(mesh, name);
	}
	if (ext == "ply") {
		MeshFilePLY importer;
		return importer.load(mesh, name);
	}
	if (ext == "dae") {
		MeshFileDAE importer;
		return importer.load(mesh, name);
	}
	if (ext == "fbx") {
		MeshFileFBX importer;
		return importer.load(mesh, name);
	}
	return 0;
}

// The mesh is only read here and never cleared, so a refused name changes nothing.
int MeshFile::save(const Mesh &mesh, const char *name, const char *path) {
	InlineString ext = lower_extension(name);
	if (ext == "obj") {
		MeshFileOBJ writer;
		return writer.save(mesh, name, path);
	}
	return 0;
}

namespace {

// std::isfinite is false for both infinities and NaN, so one test covers both kinds of bad value.
int finite(double x) {
	return std::isfinite(x);
}
int finite(const vec2 &v) {
	return finite(v.x) && finite(v.y);
}
// note: a vec3's fourth lane is padding and may hold anything
int finite(const vec3 &v) {
	return finite(v.x) && finite(v.y) && finite(v.z);
}
int finite(const vec4 &v) {
	return finite(v.x) && finite(v.y) && finite(v.z) && finite(v.w);
}

// The finite overload is chosen by T, so one loop serves doubles and the three vector widths.
template <class T>
int find_not_finite(const T *values, int count) {
	for (int i = 0; i < count; i++) {
		if (!finite(values[i])) return i;
	}
	return -1;
}

// A NaN and no infinity among the components.
int weld_hidden(float x, float y, float z) {
	const int nan = std::isnan(x) || std::isnan(y) || std::isnan(z);
	return nan && !std::isinf(x) && !std::isinf(y) && !std::isinf(z);
}

template <class T, class Hidden>
int find_weld_hidden(const T *values, int count, Hidden hidden) {
	for (int i = 0; i < count; i++) {
		if (hidden(values[i])) return i;
	}
	return -1;
}

// The one message of a failed check; the mesh is cleared.
int refuse(Mesh &mesh, const char *method, const char *name, const InlineString &reason) {
	// The reason is whatever the failed check wrote into it; clearing the mesh leaves no
	// half-checked data for the caller.
	Log::error("%s: %s in \"%s\" file\n", method, reason.get(), name);
	mesh.clear();
	return 0;
}

} // namespace

int MeshFile::findNotFinite(const double *values, int count) {
	return find_not_finite(values, count);
}

int MeshFile::findNotFinite(const vec2 *values, int count) {
	return find_not_finite(values, count);
}

int MeshFile::findNotFinite(const vec3 *values, int count) {
	return find_not_finite(values, count);
}

int MeshFile::findNotFinite(const vec4 *values, int count) {
	return find_not_finite(values, count);
}

int MeshFile::findWeldHidden(const vec2 *values, int count) {
	// The vec2 case passes 0 for z, which is neither NaN nor infinite, so only x and y decide.
	return find_weld_hidden(values, count, [](const vec2 &v) { return weld_hidden(v.x, v.y, 0.0f); });
}

int MeshFile::findWeldHidden(const vec3 *values, int count) {
	return find_weld_hidden(values, count, [](const vec3 &v) { return weld_hidden(v.x, v.y, v.z); });
}

int MeshFile::checkRead(Mesh &mesh, const char *method, const char *name) {
	InlineString reason;
	// Bones are checked first; the loop stops at the first surface that fails, so reason holds a
	// single message.
	int ok = mesh.checkBoneValues(reason);
	for (int i = 0; ok && i < mesh.surfaces.size(); i++) ok = mesh.checkSurfaceValues(i, reason);
	return ok ? 1 : refuse(mesh, method, name, reason);
}

// Unlike checkRead, this runs the whole Mesh::check once, after the importer has built everything.
int MeshFile::checkLoaded(Mesh &mesh, const char *method, const char *name) {
	InlineString reason;
	return mesh.check(reason) ? 1 : refuse(mesh, method, name, reason);
}
