#include "converter/importers/MeshFileSMESH.h"

#include "converter/importers/MeshFile.h"
#include "core/Log.h"
#include "mesh/MeshFormat.h"

#include <climits>
#include <cstdarg>

namespace {

const int32_t MagicMesh2 = 0x3230736D; // "ms02"
const int32_t MagicAnim2 = 0x32307361; // "as02"
const int32_t MagicMesh4 = 0x3430736D; // "ms04"
const int32_t MagicAnim4 = 0x34307361; // "as04"
const int32_t MagicMesh8 = 0x3830736D; // "ms08"
const int32_t MagicAnim8 = 0x38307361; // "as08"

const float Unit16 = 1.5259022e-05f; // 1 / 65535
const float Unit8 = 0.003921569f;    // 1 / 255

// Bone indices are int16 in the mesh.
const int MaxBones = 32767;

// The smallest record of each kind, in bytes: every count is bounded by the data left.
const int Name128Bytes = 128;
const int StringBytes = 5; // int32 length, then at least the NUL
const int Bone2Bytes = Name128Bytes + 4;
const int Bone8Bytes = StringBytes + 4;
const int Surface2Bytes = Name128Bytes + 4 + 4;     // name, vertex and triangle counts
const int Surface8Bytes = StringBytes + 4 + 4 + 4 + 4; // name, vertex, two texcoord and triangle counts
const int Vertex2Bytes = 10 * 4 + 4;                 // position, normal, two texcoords, weight count
const int Vertex8Bytes = 3 * 4 + 3 * 2 + 1;          // position, packed normal, weight count

float unpack_signed(uint16_t u) {
	return (float)u * Unit16 * 2.0f - 1.0f;
}

float unpack_range(uint16_t u, float range, float min) {
	return (float)u * Unit16 * range + min;
}

quat normalize_quat(const quat &q) {
	return q * normalizeFactor(dot(q, q));
}

} // namespace

// -- Loading

int MeshFileSMESH::isKnownMagic(int magic) {
	(void)magic;
	return 1;
}

int MeshFileSMESH::load(Mesh &mesh, const char *name) {
	if (!file.open(name, "rb")) {
		Log::error("MeshFileSMESH::load(): can't open \"%s\" file\n", name);
		return 0;
	}
	mesh.animations.resize(1);
	animation = &mesh.animations[0];
	animation->setFrames(0, 0, 0, 0, 0);
	int ret = 0;
	try {
		int32_t magic = read_int();
		switch (magic) {
			case MagicMesh2: ret = load_mesh_2(); break;
			case MagicAnim2: ret = load_anim_2(); break;
			case MagicMesh4: ret = load_mesh_4(); break;
			case MagicAnim4:
			case MagicAnim8: ret = load_anim_4(); break;
			case MagicMesh8: ret = load_mesh_8(); break;
			default:
				Log::error("MeshFileMESH::load(): unknown magic 0x%04x in \"%s\" file\n", (unsigned)magic, name);
				file.close();
				mesh.clear();
				return 0;
		}
	} catch (const char *message) {
		Log::error("%s", message);
		file.close();
		mesh.clear();
		return 0;
	}
	file.close();
	if (!ret) {
		Log::error("MeshFileSMESH::load(): %s in \"%s\" file\n", error.get(), name);
		mesh.clear();
		return 0;
	}
	if (!create_mesh(mesh, name)) {
		mesh.clear();
		return 0;
	}
	return 1;
}

int MeshFileSMESH::create_mesh(Mesh &mesh, const char *name) {
	const int num_bones = bones.size();
	const int num_frames = animation->frames.size();

	// The bind pose is frame 0; without frames the bones keep zero position and scale.
	mesh.bones.reserve(num_bones);
	for (int i = 0; i < num_bones; i++) {
		mesh.bones.append(Mesh::Bone());
		Mesh::Bone &bone = mesh.bones[mesh.bones.size() - 1];
		bone.name = bones[i].name;
		bone.parent = (int16_t)bones[i].parent;
		bone.position = vec3(0.0f, 0.0f, 0.0f);
		bone.rotation = quat_identity;
		bone.scale = vec3(0.0f, 0.0f, 0.0f);
	}
	auto pose_bones = [&]() {
		if (num_frames == 0) return;
		const Mesh::Frame &first = animation->frames[0];
		for (int i = 0; i < num_bones; i++) {
			mesh.bones[i].position = first.xyz[i];
			mesh.bones[i].rotation = first.rot[i];
			mesh.bones[i].scale = first.scale[i];
		}
	};
	pose_bones();

	// note: a surface without triangles is left out too: the weld would take an index-free
	// surface for a list of corners and make triangles of its vertices.
	for (Surface &s : surfaces) {
		if (s.positions.size() == 0 || s.indices.size() == 0) continue;
		mesh.surfaces.append(Mesh::Surface());
		Mesh::Surface &surface = mesh.surfaces[mesh.surfaces.size() - 1];
		surface.name = s.name;
		surface.targets.resize(1);
		Mesh::Target &target = surface.targets[0];
		target = Mesh::Target(); // a cleared mesh keeps its old records in the storage
		target.vertices.swap(s.positions);
		target.normals.swap(s.normals);
		surface.texcoords_0.swap(s.texcoords_0);
		surface.texcoords_1.swap(s.texcoords_1);
		surface.weights.swap(s.weights);
		surface.cindices = s.indices;
		surface.tindices.swap(s.indices);
	}

	// The values as read: the weld would take a NaN for equal to the finite value beside it, and
	// a world pose taken apart would pass a bad rotation on to the scale or to a child.
	if (!MeshFile::checkRead(mesh, "MeshFileSMESH::load()", name)) return 0;
	if (world_poses) {
		for (Mesh::Frame &frame : animation->frames) compose_frame(frame);
		pose_bones();
	}

	// The frames already stand in the animation, every channel present.
	if (num_frames > 1) {
		animation->name = String::basename(name);
		animation->bones.resize(num_bones);
		for (int i = 0; i < num_bones; i++) animation->bones[i] = (int16_t)i;
	} else {
		mesh.animations.clear();
	}

	if (!mesh.createIndices(-1) || !mesh.createBounds(-1)) return 0;
	return MeshFile::checkLoaded(mesh, "MeshFileSMESH::load()", name);
}

// -- Version readers

int MeshFileSMESH::load_mesh_2() {
	if (!read_bones(0) || !link_bones()) return 0;
	if (!read_frame_count(10 * 4)) return 0;
	world_poses = 1;
	for (Mesh::Frame &frame : animation->frames) {
		for (int b = 0; b < bones.size(); b++) {
			float v[10] = {};
			read_floats(v, 10);
			frame.xyz[b] = vec3(v[0], v[1], v[2]);
			frame.rot[b] = quat(vec4(v[3], v[4], v[5], v[6]));
			frame.scale[b] = vec3(v[7], v[8], v[9]);
		}
		if (file.getError()) return truncated();
	}
	return read_surfaces_2();
}

int MeshFileSMESH::load_mesh_4() {
	if (!read_bones(0)) return 0;
	if (!read_frame_count(8 * 4)) return 0;
	read_frames_4();
	if (file.getError()) return truncated();
	return read_surfaces_2();
}

int MeshFileSMESH::load_mesh_8() {
	if (!read_bones(1)) return 0;
	if (!read_frame_count(8 * 4)) return 0;
	read_frames_4();
	if (file.getError()) return truncated();

	// All names first, then the data of every surface.
	int num_surfaces;
	if (!read_count(num_surfaces, Surface8Bytes, "surface")) return 0;
	surfaces.resize(num_surfaces);
	for (Surface &s : surfaces) s.name = file.readString().get();

	for (int i = 0; i < num_surfaces; i++) {
		Surface &s = surfaces[i];
		int num_vertices;
		if (!read_count(num_vertices, Vertex8Bytes, "vertex", i)) return 0;
		s.positions.resize(num_vertices);
		s.normals.resize(num_vertices);
		s.weights.resize(num_vertices);
		for (int v = 0; v < num_vertices; v++) {
			float p[3] = {};
			read_floats(p, 3);
			s.positions[v] = vec3(p[0], p[1], p[2]);
			float nx = unpack_signed(read_ushort());
			float ny = unpack_signed(read_ushort());
			float nz = unpack_signed(read_ushort());
			s.normals[v] = normalize(vec3(nx, ny, nz));

			Mesh::Weight &w = s.weights[v];
			int count = file.readUChar();
			if (file.getError()) return truncated();
			if (count > 4) return fail("surface %d vertex %d: %d weight slots", i, v, count);
			w.count = count;
			float sum = 0.0f;
			for (int k = 0; k < count; k++) {
				int bone = read_ushort();
				if (!check_weight_bone(bone, i, v)) return 0;
				w.bones[k] = (int16_t)bone;
				w.weights[k] = (float)file.readUChar() * Unit8;
				sum += w.weights[k];
			}
			if (sum > 1e-6f) {
				float scale = 1.0f / sum;
				for (int k = 0; k < count; k++) w.weights[k] *= scale;
			}
			for (int k = count; k < 4; k++) {
				w.bones[k] = -1;
				w.weights[k] = 0.0f;
			}
		}
		if (file.getError()) return truncated();

		Vector<vec2> *texcoords[2] = {&s.texcoords_0, &s.texcoords_1};
		for (int set = 0; set < 2; set++) {
			int count;
			if (!read_count(count, 2 * 4, set == 0 ? "texcoords_0" : "texcoords_1", i)) return 0;
			if (count != 0 && count != num_vertices) {
				return fail("surface %d: %d texcoords_%d for %d vertices", i, count, set, num_vertices);
			}
			texcoords[set]->resize(count);
			for (vec2 &t : *texcoords[set]) {
				float uv[2] = {};
				read_floats(uv, 2);
				t = vec2(uv[0], uv[1]);
			}
		}
		if (!read_indices(s, i, num_vertices <= 65535 ? 2 : 4)) return 0;
	}
	return 1;
}

int MeshFileSMESH::load_anim_2() {
	if (!read_bones(0) || !link_bones()) return 0;
	float header[12] = {};
	read_floats(header, 12);
	if (file.getError()) return truncated();
	const float *position_min = header, *position_range = header + 3;
	const float *scale_min = header + 6, *scale_range = header + 9;
	if (!read_frame_count(1)) return 0;
	world_poses = 1;

	// note: the stored values are world-space, and a clear flag keeps the bone's previous value.
	// The previous world values are kept apart from the frames, which are made parent-relative
	// once checked: a relative value taken for a world one would misplace a partly updated child.
	Vector<Transform> stored;
	stored.resize(bones.size());
	for (Mesh::Frame &frame : animation->frames) {
		for (int b = 0; b < bones.size(); b++) {
			Transform &w = stored[b];
			int flags = file.readUChar();
			float *position[3] = {&w.position.x, &w.position.y, &w.position.z};
			float *scale[3] = {&w.scale.x, &w.scale.y, &w.scale.z};
			for (int i = 0; i < 3; i++) {
				if (flags & (1 << i)) *position[i] = unpack_range(read_ushort(), position_range[i], position_min[i]);
			}
			for (int i = 0; i < 3; i++) {
				if (flags & (8 << i)) *scale[i] = unpack_range(read_ushort(), scale_range[i], scale_min[i]);
			}
			if (flags & 0x40) {
				float x = unpack_signed(read_ushort());
				float y = unpack_signed(read_ushort());
				float z = unpack_signed(read_ushort());
				float q = unpack_signed(read_ushort());
				w.rotation = normalize_quat(quat(vec4(x, y, z, q)));
			}
			frame.xyz[b] = vec3(w.position);
			frame.rot[b] = w.rotation;
			frame.scale[b] = vec3(w.scale);
		}
		if (file.getError()) return truncated();
	}
	return 1;
}

int MeshFileSMESH::load_anim_4() {
	if (!read_bones(1)) return 0;
	float header[8] = {};
	read_floats(header, 8);
	if (file.getError()) return truncated();
	const float *min = header, *range = header + 4;
	if (!read_frame_count(1)) return 0;

	Vector<Mesh::Frame> &all = animation->frames;
	for (int f = 0; f < all.size(); f++) {
		Mesh::Frame &frame = all[f];
		if (f > 0) {
			frame.xyz = all[f - 1].xyz;
			frame.rot = all[f - 1].rot;
			frame.scale = all[f - 1].scale;
		}
		for (int b = 0; b < bones.size(); b++) {
			// the uniform scale is the fourth position value, every axis's scale
			vec3 &p = frame.xyz[b];
			quat &r = frame.rot[b];
			float s = frame.scale[b].x;
			int flags = file.readUChar();
			float *position[4] = {&p.x, &p.y, &p.z, &s};
			float *rotation[4] = {&r.x, &r.y, &r.z, &r.w};
			for (int i = 0; i < 4; i++) {
				if (flags & (1 << i)) *position[i] = unpack_range(read_ushort(), range[i], min[i]);
			}
			for (int i = 0; i < 4; i++) {
				if (flags & (16 << i)) *rotation[i] = unpack_signed(read_ushort());
			}
			if (flags & 0xf0) r = normalize_quat(r);
			frame.scale[b] = vec3(s, s, s);
		}
		if (file.getError()) return truncated();
	}
	return 1;
}

// -- Skeleton and frames

int MeshFileSMESH::read_bones(int strings) {
	int num_bones;
	if (!read_count(num_bones, strings ? Bone8Bytes : Bone2Bytes, "bone")) return 0;
	if (num_bones > MaxBones) return fail("%d bones, more than %d", num_bones, MaxBones);
	bones.resize(num_bones);
	for (Bone &bone : bones) {
		if (strings) {
			bone.name = file.readString().get();
		} else {
			read_name(bone.name);
		}
		bone.parent = read_int();
	}
	if (file.getError()) return truncated();
	for (int i = 0; i < num_bones; i++) {
		int parent = bones[i].parent;
		if (parent < -1 || parent >= num_bones) return fail("bone %d: parent %d is out of %d bones", i, parent, num_bones);
	}
	return 1;
}

// Children lists in bone order, and bone_order: every root in bone order, each followed by its
// descendants depth first, as a recursive walk of the children lists would visit them.
int MeshFileSMESH::link_bones() {
	const int num_bones = bones.size();
	for (int i = 0; i < num_bones; i++) {
		if (bones[i].parent != -1) bones[bones[i].parent].children.append(i);
	}
	bone_order.reserve(num_bones);
	Vector<int> stack;
	for (int root = 0; root < num_bones; root++) {
		if (bones[root].parent != -1) continue;
		stack.append(root);
		while (stack.size() > 0) {
			int b = stack[stack.size() - 1];
			stack.resize(stack.size() - 1);
			bone_order.append(b);
			const Vector<int> &children = bones[b].children;
			for (int k = children.size() - 1; k >= 0; k--) stack.append(children[k]);
		}
	}
	// note: a bone no root leads to sits in a parent cycle or below one.
	if (bone_order.size() < num_bones) {
		Vector<char> reached;
		reached.resize(num_bones);
		for (int i = 0; i < num_bones; i++) reached[i] = 0;
		for (int b : bone_order) reached[b] = 1;
		for (int i = 0; i < num_bones; i++) {
			if (!reached[i]) return fail("bone %d: parent cycle", i);
		}
	}
	return 1;
}

// Reads the frame count and sizes every frame to the skeleton. A frame of bones needs at least
// bone_bytes per bone.
int MeshFileSMESH::read_frame_count(int64_t bone_bytes) {
	int num_frames;
	if (!read_count(num_frames, bone_bytes * bones.size(), "frame")) return 0;
	// note: frames of an empty skeleton take no bytes, so the data left cannot bound them; they
	// get the cap the .mesh and .anim formats put on such frames.
	if (bones.size() == 0 && num_frames > MeshMaxEmptyFrames) return fail("bad frame count %d", num_frames);
	animation->setFrames(num_frames, bones.size(), 1, 1, 1);
	world.resize(bones.size());
	return 1;
}

// Every frame's position, uniform scale (the fourth value, every axis's scale) and rotation, 8
// floats per bone; short reads are left to the caller.
void MeshFileSMESH::read_frames_4() {
	for (Mesh::Frame &frame : animation->frames) {
		for (int b = 0; b < bones.size(); b++) {
			float v[8] = {};
			read_floats(v, 8);
			frame.xyz[b] = vec3(v[0], v[1], v[2]);
			frame.scale[b] = vec3(v[3], v[3], v[3]);
			frame.rot[b] = quat(vec4(v[4], v[5], v[6], v[7]));
		}
	}
}

// Turns one frame's world values parent-relative. A bone's world matrix becomes parent x local
// (the stored one up to rounding), which its children then take as their parent's.
void MeshFileSMESH::compose_frame(Mesh::Frame &frame) {
	for (int b : bone_order) {
		const mat4 stored = composeTransform(frame.xyz[b], frame.rot[b], frame.scale[b]);
		mat4 local = stored;
		int parent = bones[b].parent;
		if (parent == -1) {
			world[b] = stored;
		} else {
			const mat4 &p = world[parent];
			local = inverse(p) * stored;
			world[b] = p * local;
		}
		decomposeTransform(local, frame.xyz[b], frame.rot[b], frame.scale[b]);
	}
}

// -- Surfaces

// note: the mesh keeps bones as int16, so a bone is checked before it is cut to 16 bits, which
// could turn it into another bone of the skeleton.
int MeshFileSMESH::check_weight_bone(int bone, int surface, int vertex) {
	if (file.getError()) return truncated();
	if (bone >= 0 && bone < bones.size()) return 1;
	return fail("surface %d vertex %d: weight bone %d is out of %d bones", surface, vertex, bone, bones.size());
}

// The "ms02" and "ms04" surfaces: each read whole, with float vertex records.
int MeshFileSMESH::read_surfaces_2() {
	int num_surfaces;
	if (!read_count(num_surfaces, Surface2Bytes, "surface")) return 0;
	surfaces.resize(num_surfaces);
	for (int i = 0; i < num_surfaces; i++) {
		Surface &s = surfaces[i];
		read_name(s.name);
		int num_vertices;
		if (!read_count(num_vertices, Vertex2Bytes, "vertex", i)) return 0;
		s.positions.resize(num_vertices);
		s.normals.resize(num_vertices);
		s.texcoords_0.resize(num_vertices);
		s.texcoords_1.resize(num_vertices);
		s.weights.resize(num_vertices);
		for (int v = 0; v < num_vertices; v++) {
			float values[10] = {};
			read_floats(values, 10);
			s.positions[v] = vec3(values[0], values[1], values[2]);
			s.normals[v] = vec3(values[3], values[4], values[5]);
			s.texcoords_0[v] = vec2(values[6], values[7]);
			s.texcoords_1[v] = vec2(values[8], values[9]);

			Mesh::Weight &w = s.weights[v];
			int count = read_int();
			if (file.getError()) return truncated();
			if (count < 0 || count > 4) return fail("surface %d vertex %d: %d weight slots", i, v, count);
			w.count = count;
			for (int k = 0; k < count; k++) {
				int bone = read_int();
				if (!check_weight_bone(bone, i, v)) return 0;
				w.bones[k] = (int16_t)bone;
				w.weights[k] = read_float();
			}
			for (int k = count; k < 4; k++) {
				w.bones[k] = -1;
				w.weights[k] = 0.0f;
			}
		}
		if (file.getError()) return truncated();
		if (!read_indices(s, i, 4)) return 0;
	}
	return 1;
}

// Triangle count and indices of index_size bytes (2: uint16, 4: int32), each checked against
// the surface's vertex count.
int MeshFileSMESH::read_indices(Surface &s, int surface, int index_size) {
	int num_triangles;
	if (!read_count(num_triangles, 3 * index_size, "triangle", surface)) return 0;
	if (num_triangles > INT_MAX / 3) return fail("surface %d: bad triangle count %d", surface, num_triangles);
	const int num_indices = num_triangles * 3;
	s.indices.resize(num_indices);
	if (index_size == 4) {
		if (file.getByteSwap()) {
			file.readIntArraySwapped(s.indices.get(), num_indices);
		} else {
			file.readIntArray(s.indices.get(), num_indices);
		}
	} else {
		for (int &index : s.indices) index = read_ushort();
	}
	if (file.getError()) return truncated();
	const int num_vertices = s.positions.size();
	for (int index : s.indices) {
		if (index < 0 || index >= num_vertices) {
			return fail("surface %d: index %d is out of %d vertices", surface, index, num_vertices);
		}
	}
	return 1;
}

// -- Values

// A count of records of at least record_bytes each: negative counts and more records than the
// data left can hold fail.
int MeshFileSMESH::read_count(int &count, int64_t record_bytes, const char *what, int surface) {
	count = read_int();
	if (file.getError()) return truncated();
	if (count >= 0 && (int64_t)count * record_bytes <= file.getBytesLeft()) return 1;
	if (surface >= 0) return fail("surface %d: bad %s count %d", surface, what, count);
	return fail("bad %s count %d", what, count);
}

int32_t MeshFileSMESH::read_int() {
	return file.getByteSwap() ? file.readIntSwapped() : file.readInt();
}

float MeshFileSMESH::read_float() {
	return file.getByteSwap() ? file.readFloatSwapped() : file.readFloat();
}

void MeshFileSMESH::read_floats(float *values, int n) {
	if (file.getByteSwap()) {
		file.readFloatArraySwapped(values, n);
	} else {
		file.readFloatArray(values, n);
	}
}

uint16_t MeshFileSMESH::read_ushort() {
	return file.getByteSwap() ? file.readUShortSwapped() : file.readUShort();
}

// 128 bytes, NUL-padded; the last byte always ends the text.
void MeshFileSMESH::read_name(String &name) {
	char buffer[Name128Bytes] = {};
	file.read(buffer, 1, Name128Bytes);
	buffer[Name128Bytes - 1] = 0;
	name = buffer;
}

int MeshFileSMESH::truncated() {
	return fail("truncated data");
}

int MeshFileSMESH::fail(const char *format, ...) {
	va_list args;
	va_start(args, format);
	error.vprintf(format, args);
	va_end(args);
	return 0;
}
