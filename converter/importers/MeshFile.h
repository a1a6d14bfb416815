// MeshFile: the door from the mesh model to the importers and the OBJ writer. Mesh::load and
// Mesh::save hand it every file that the engine's own .mesh and .anim code does not take; it
// picks the importer or writer by the name's lower-cased extension. An unknown extension gives 0
// without a message: the caller reports it.
#pragma once

#include "core/String.h"
#include "math/MathLib.h"

#include <cstdint>

class Mesh;

class MeshFile {
public:
	virtual ~MeshFile() {}

	// Whether a .mesh file's first magic may belong to a format an importer reads: 1 for every
	// magic, so the .mesh reader declines a foreign file silently and the importer reports on it.
	static int isKnownMagic(int32_t magic);

	// Clears the mesh, then runs the importer that claims the extension ("mesh" for the older
	// engine files, "smesh", "sanim", "obj", "ply", "dae", "fbx"). 1 when it succeeded, else 0.
	static int load(Mesh &mesh, const char *name);
	// Writes "obj" names; 1 when the writer succeeded, 0 for a failure or any other extension.
	// With a path, the file written is path and name only picks the writer and names the file
	// in messages (Mesh::save).
	static int save(const Mesh &mesh, const char *name, const char *path = nullptr);

	// String::decimalEnd, String::readDecimal and String::readPaddedDecimal, by the names the readers
	// know them.
	static const char *decimalEnd(const char *s) { return String::decimalEnd(s); }
	static const char *readDecimal(const char *s, float &value) { return String::readDecimal(s, value); }
	static const char *readPaddedDecimal(const char *s, float &value) { return String::readPaddedDecimal(s, value); }

	// The index of the first of count entries that holds an infinity or a NaN (in a vec3 its x, y
	// or z), or -1: for values an importer checks as read, before it turns them into others that
	// would hide one (a tangent frame, a colour byte, a sum of weights, a narrowing to float).
	static int findNotFinite(const double *values, int count);
	static int findNotFinite(const vec2 *values, int count);
	static int findNotFinite(const vec3 *values, int count);
	static int findNotFinite(const vec4 *values, int count);
	// The index of the first entry that a weld could merge into a number, or -1: one holding a NaN,
	// which the weld's comparison takes for equal to any value, and no infinity, which keeps an
	// entry apart from every number.
	static int findWeldHidden(const vec2 *values, int count);
	static int findWeldHidden(const vec3 *values, int count);
	// The value check (Mesh::checkBoneValues and Mesh::checkSurfaceValues of every surface) that
	// every importer runs on the values as it read them, before anything could hide one that is
	// not finite: the weld of createIndices, a pose composed from them. 1, or one message of the
	// importer's method naming the file and the value, the mesh cleared, and 0.
	static int checkRead(Mesh &mesh, const char *method, const char *name);
	// The soundness check (Mesh::check) that every importer ends with: 1, or one message of the
	// importer's method naming the file and what was found, the mesh cleared, and 0.
	static int checkLoaded(Mesh &mesh, const char *method, const char *name);
};
