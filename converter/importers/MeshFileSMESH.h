// MeshFileSMESH: importer of the engine's older skinned files: meshes (.smesh, magics "ms02",
// "ms04", "ms08") and animations (.sanim, magics "as02", "as04", "as08"). The skeleton's bind pose
// is the file's first frame; two or more frames also become one animation named after the file.
// Every count and index is checked against the data before it is used, and every value as read,
// before the weld and before world poses are made relative: a damaged file logs one message,
// leaves the mesh empty and fails.
#pragma once

#include "core/File.h"
#include "core/String.h"
#include "core/Vector.h"
#include "math/MathLib.h"
#include "mesh/Mesh.h"

#include <cstdint>

class MeshFileSMESH {
public:
	class Bone {
	public:
		String name;
		int32_t parent = -1;   // -1 for a root
		Vector<int> children;  // filled by the "02" readers, whose poses are stored in world space
	};

	// One bone's pose in one frame as an "as02" file stores it, in world space.
	class Transform {
	public:
		vec4 position;
		quat rotation;
		vec4 scale;
	};

	class Surface {
	public:
		String name;
		Vector<vec3> positions;
		Vector<vec3> normals;
		Vector<vec2> texcoords_0;
		Vector<vec2> texcoords_1;
		Vector<Mesh::Weight> weights; // one per vertex
		Vector<int> indices;          // three per triangle
	};

	// 1 for every magic.
	static int isKnownMagic(int magic);

	// Reads the file of that UTF-8 name into mesh, which the caller has cleared, and ends with
	// welded index lists and bounds. Returns 1, or logs one message, leaves the mesh empty and
	// returns 0. One object serves one load.
	int load(Mesh &mesh, const char *name);

private:
	int load_mesh_2();
	int load_mesh_4();
	int load_mesh_8();
	int load_anim_2();
	int load_anim_4();

	int read_bones(int strings);
	int link_bones();
	int read_frame_count(int64_t bone_bytes);
	void read_frames_4();
	void compose_frame(Mesh::Frame &frame);
	int read_surfaces_2();
	int read_indices(Surface &s, int surface, int index_size);
	int check_weight_bone(int bone, int surface, int vertex);
	int create_mesh(Mesh &mesh, const char *name);

	int read_count(int &count, int64_t record_bytes, const char *what, int surface = -1);
	int32_t read_int();
	float read_float();
	void read_floats(float *values, int n);
	uint16_t read_ushort();
	void read_name(String &name);
	int truncated();
	int fail(const char *format, ...) __attribute__((format(printf, 2, 3)));

	File file;
	Vector<Bone> bones;
	Vector<Surface> surfaces;
	// note: the frames are read straight into the mesh's animation, in one block per channel:
	// a file of one-byte frame records would otherwise hold several copies of every frame
	Mesh::Animation *animation = nullptr; // the mesh's: one transform per bone in every frame
	Vector<mat4> world;                // per bone: the world matrix of the frame being made relative
	Vector<int> bone_order; // parents before children ("02" readers)
	int world_poses = 0;    // the frames hold world poses ("02" readers), made relative once checked
	InlineString error;     // the reason of a failed read
};
