// Older engine .mesh files. The version readers fill temporary surfaces; load() hands them to the
// mesh only once the whole file has been read, so a failure never leaves a partial mesh behind.
#include "converter/importers/MeshFileMESH.h"

#include "converter/importers/MeshFile.h"
#include "core/Log.h"
#include "mesh/Mesh.h"

#include <cstdint>
#include <cstring>

namespace {

enum : int32_t {
	MAGIC_1 = 0x3130696D, // "mi01"
	MAGIC_4 = 0x3430696D, // "mi04"
	MAGIC_8 = 0x3830696D, // "mi08"
};

// The fewest bytes a surface can take, which bounds a surface count by the bytes left. Versions
// 1 and 4: name, vertex count and triangle count. Version 8: a header of a one-byte name with its
// length, box (two times three floats) and sphere (centre and radius), then four counts.
const int64_t BOUNDS_SIZE_8 = (6 + 4) * 4;
const int64_t SURFACE_SIZE_1_4 = 128 + 4 + 4;
const int64_t SURFACE_SIZE_8 = 4 + 1 + BOUNDS_SIZE_8 + 4 * 4;

// Every count, also three times a triangle count, fits an int.
const int MAX_COUNT = INT32_MAX / 3;

// -- Little-endian values in a read block

uint16_t get_ushort(const unsigned char *p) {
	return (uint16_t)(p[0] | p[1] << 8);
}

int32_t get_int(const unsigned char *p) {
	return (int32_t)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24);
}

float get_float(const unsigned char *p) {
	uint32_t bits = (uint32_t)get_int(p);
	float f;
	memcpy(&f, &bits, sizeof(f));
	return f;
}

vec3 get_vec3(const unsigned char *p) {
	return vec3(get_float(p), get_float(p + 4), get_float(p + 8));
}

vec2 get_vec2(const unsigned char *p) {
	return vec2(get_float(p), get_float(p + 4));
}

// -- Reading

int unexpected_end(const File &file) {
	Log::error("MeshFileMESH::load(): unexpected end of data in \"%s\" file\n", file.getName());
	return 0;
}

// Reads an int32 count of elements that take at least element_size bytes each and refuses one
// that the rest of the file cannot hold.
int read_count(File &file, const char *what, int64_t element_size, int &count) {
	count = file.readInt();
	if (file.getError()) return unexpected_end(file);
	if (count < 0 || count > MAX_COUNT || count > file.getBytesLeft() / element_size) {
		Log::error("MeshFileMESH::load(): wrong number of %s %d in \"%s\" file\n", what, count, file.getName());
		return 0;
	}
	return 1;
}

// Reads count records of size bytes through a small buffer and hands each, with its number, to
// decode.
template <class Decode>
int read_records(File &file, int count, int size, Decode decode) {
	unsigned char buffer[4096];
	const int per_read = (int)sizeof(buffer) / size;
	for (int i = 0; i < count;) {
		int n = count - i < per_read ? count - i : per_read;
		if (file.read(buffer, (size_t)size, (size_t)n) != (size_t)n) return unexpected_end(file);
		for (int j = 0; j < n; j++, i++) decode(buffer + j * size, i);
	}
	return 1;
}

int skip_bytes(File &file, int size) {
	unsigned char buffer[64];
	if (file.read(buffer, 1, (size_t)size) != (size_t)size) return unexpected_end(file);
	return 1;
}

// The triangle count and 3T indices of index_size bytes each; every index must address one of
// the surface's vertices.
int read_indices(File &file, MeshFileMESH::Surface &s, int index_size) {
	int num_triangles;
	if (!read_count(file, "triangles", 3 * index_size, num_triangles)) return 0;
	s.indices.resize(num_triangles * 3);
	int *indices = s.indices.get();
	int ok = read_records(file, num_triangles * 3, index_size, [&](const unsigned char *p, int k) {
		indices[k] = index_size == 2 ? get_ushort(p) : get_int(p);
	});
	if (!ok) return 0;
	const int num_vertices = s.positions.size();
	for (int k = 0; k < s.indices.size(); k++) {
		if (indices[k] < 0 || indices[k] >= num_vertices) {
			Log::error("MeshFileMESH::load(): index %d is out of %d vertices in \"%s\" file\n", indices[k],
				num_vertices, file.getName());
			return 0;
		}
	}
	return 1;
}

// Versions 1 and 4 differ only in the second texture coordinate of every vertex.
int read_surfaces_1_4(File &file, Vector<MeshFileMESH::Surface> &surfaces, int texcoords) {
	int num_surfaces;
	if (!read_count(file, "surfaces", SURFACE_SIZE_1_4, num_surfaces)) return 0;
	surfaces.resize(num_surfaces);
	const int vertex_size = (3 + 3 + 2 * texcoords) * 4;
	for (int i = 0; i < num_surfaces; i++) {
		MeshFileMESH::Surface &s = surfaces[i];
		// note: the last of the 128 bytes counts as the terminator even when it is not one
		char name[128];
		if (file.read(name, 1, sizeof(name)) != sizeof(name)) return unexpected_end(file);
		s.name.assign(name, (int)strnlen(name, sizeof(name) - 1));

		int num_vertices;
		if (!read_count(file, "vertices", vertex_size, num_vertices)) return 0;
		s.positions.resize(num_vertices);
		s.normals.resize(num_vertices);
		s.texcoords_0.resize(num_vertices);
		if (texcoords == 2) s.texcoords_1.resize(num_vertices);
		int ok = read_records(file, num_vertices, vertex_size, [&](const unsigned char *p, int v) {
			s.positions[v] = get_vec3(p);
			s.normals[v] = get_vec3(p + 12);
			s.texcoords_0[v] = get_vec2(p + 24);
			if (texcoords == 2) s.texcoords_1[v] = get_vec2(p + 32);
		});
		if (!ok || !read_indices(file, s, 4)) return 0;
	}
	return 1;
}

// A texture-coordinate set of version 8: its count, 0 or one per vertex, then the pairs.
int read_texcoords_8(File &file, const char *what, int num_vertices, Vector<vec2> &texcoords) {
	int count;
	if (!read_count(file, what, 8, count)) return 0;
	if (count != 0 && count != num_vertices) {
		Log::error("MeshFileMESH::load(): wrong number of %s %d for %d vertices in \"%s\" file\n", what, count,
			num_vertices, file.getName());
		return 0;
	}
	texcoords.resize(count);
	return read_records(file, count, 8, [&](const unsigned char *p, int i) { texcoords[i] = get_vec2(p); });
}

} // namespace

int MeshFileMESH::isKnownMagic(int magic) {
	(void)magic;
	return 1;
}

int MeshFileMESH::load(Mesh &mesh, const char *name) {
	if (!file.open(name, "rb")) {
		Log::error("MeshFileMESH::load(): can't open \"%s\" file\n", name);
		return 0;
	}
	int ret = 0;
	try {
		int32_t magic = file.readInt();
		if (file.getError()) ret = unexpected_end(file);
		else if (magic == MAGIC_1) ret = load_version_1();
		else if (magic == MAGIC_4) ret = load_version_4();
		else if (magic == MAGIC_8) ret = load_version_8();
		else Log::error("MeshFileMESH::load(): unknown magic 0x%04x in \"%s\" file\n", (unsigned)magic, name);
	} catch (const char *message) {
		Log::error("%s", message);
		ret = 0;
	}
	file.close();
	if (!ret) return 0;

	// A surface without triangles has nothing to weld: its vertices would be taken for corners.
	mesh.surfaces.reserve(surfaces.size());
	for (Surface &s : surfaces) {
		if (s.positions.size() == 0 || s.indices.size() == 0) continue;
		mesh.surfaces.append(Mesh::Surface());
		Mesh::Surface &surface = mesh.surfaces[mesh.surfaces.size() - 1];
		surface.name = s.name;
		surface.targets.append(Mesh::Target());
		Mesh::Target &target = surface.targets[0];
		target.vertices.swap(s.positions);
		target.normals.swap(s.normals);
		surface.texcoords_0.swap(s.texcoords_0);
		surface.texcoords_1.swap(s.texcoords_1);
		surface.cindices = s.indices;
		surface.tindices.swap(s.indices);
	}
	if (!MeshFile::checkRead(mesh, "MeshFileMESH::load()", name)) return 0;
	if (!mesh.createIndices(-1) || !mesh.createBounds(-1)) {
		mesh.clear();
		return 0;
	}
	return MeshFile::checkLoaded(mesh, "MeshFileMESH::load()", name);
}

int MeshFileMESH::load_version_1() {
	return read_surfaces_1_4(file, surfaces, 1);
}

int MeshFileMESH::load_version_4() {
	return read_surfaces_1_4(file, surfaces, 2);
}

// Version 8 gives every surface header first, then the surfaces' data in order. The stored
// bounds are skipped: the mesh's own are rebuilt.
int MeshFileMESH::load_version_8() {
	if (!skip_bytes(file, BOUNDS_SIZE_8)) return 0;
	int num_surfaces;
	if (!read_count(file, "surfaces", SURFACE_SIZE_8, num_surfaces)) return 0;
	surfaces.resize(num_surfaces);
	for (int i = 0; i < num_surfaces; i++) {
		surfaces[i].name = file.readString().get();
		if (!skip_bytes(file, BOUNDS_SIZE_8)) return 0;
	}
	for (int i = 0; i < num_surfaces; i++) {
		Surface &s = surfaces[i];
		int num_vertices;
		if (!read_count(file, "vertices", 12 + 6, num_vertices)) return 0;
		s.positions.resize(num_vertices);
		s.normals.resize(num_vertices);
		int ok = read_records(file, num_vertices, 12 + 6, [&](const unsigned char *p, int v) {
			s.positions[v] = get_vec3(p);
			const float scale = 1.5259022e-05f; // 1 / 65535
			vec3 n;
			n.x = (float)get_ushort(p + 12) * scale * 2.0f - 1.0f;
			n.y = (float)get_ushort(p + 14) * scale * 2.0f - 1.0f;
			n.z = (float)get_ushort(p + 16) * scale * 2.0f - 1.0f;
			s.normals[v] = normalize(n);
		});
		if (!ok) return 0;
		if (!read_texcoords_8(file, "texcoords_0", num_vertices, s.texcoords_0)) return 0;
		if (!read_texcoords_8(file, "texcoords_1", num_vertices, s.texcoords_1)) return 0;
		if (!read_indices(file, s, num_vertices <= 65535 ? 2 : 4)) return 0;
	}
	return 1;
}
