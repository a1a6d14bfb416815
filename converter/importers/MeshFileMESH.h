// MeshFileMESH: reads the engine's older static meshes, magics "mi01", "mi04" and "mi08", into a
// Mesh of one target per surface, then welds and bounds it. Every count is bounded by the bytes
// left and every index by its surface's vertex count, so a damaged file fails with one message.
//
//   magic  after the magic (little-endian int32 and float)
//   mi01   S; per surface: 128-byte name, V, V x (position, normal, texcoord 0), T, 3T int32
//   mi04   as mi01, with texcoord 1 after texcoord 0 in every vertex
//   mi08   mesh box and sphere, S, S x (string name, box, sphere); then per surface: V,
//          V x (position, normal as 3 x uint16), C0, C0 x texcoord 0, C1, C1 x texcoord 1, T,
//          3T indices (uint16 while V <= 65535, else int32); C0 and C1 are 0 or V
#pragma once

#include "core/File.h"
#include "core/String.h"
#include "core/Vector.h"
#include "math/MathLib.h"

class Mesh;

class MeshFileMESH {
public:
	// One surface as the file holds it: every index addresses positions, normals and texture
	// coordinates alike.
	class Surface {
	public:
		String name;
		Vector<vec3> positions;
		Vector<vec3> normals;
		Vector<vec2> texcoords_0;
		Vector<vec2> texcoords_1;
		Vector<int> indices; // three per triangle
	};

	// 1 for every magic.
	static int isKnownMagic(int magic);

	// Reads the file `name` into `mesh` (already cleared). Surfaces without vertices or without
	// triangles are left out; the values of the others are checked as read, before the weld, so
	// an infinity or NaN is refused wherever it sits. Returns 1, or logs one message, leaves the
	// mesh empty and returns 0.
	int load(Mesh &mesh, const char *name);

private:
	int load_version_1();
	int load_version_4();
	int load_version_8();

	File file;
	Vector<Surface> surfaces;
};
