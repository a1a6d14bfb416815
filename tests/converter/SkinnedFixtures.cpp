// The older skinned files written field by field from their byte layouts, one append per field,
// without the importer's code or the project's streams.
#include "SkinnedFixtures.h"

#include "LittleEndian.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

using namespace le;

namespace skinned {

namespace {

// The int32 at the start of each file.
struct MagicRow {
	const char *name;
	int32_t value;
};

const MagicRow kMagicRows[] = {
	{"ms02", 0x3230736D},
	{"as02", 0x32307361},
	{"ms04", 0x3430736D},
	{"as04", 0x34307361},
	{"ms08", 0x3830736D},
	{"as08", 0x38307361},
};

int32_t magicOf(const char *magic) {
	for (const MagicRow &row : kMagicRows) {
		if (std::strncmp(row.name, magic, 4) == 0) return row.value;
	}
	// any other four characters, little-endian, for files with an unknown magic
	uint32_t u = 0;
	for (int i = 0; i < 4; i++) u |= (uint32_t)(unsigned char)magic[i] << (8 * i);
	return (int32_t)u;
}

// "ms02", "as02": 2; "ms04", "as04": 4; "ms08", "as08": 8.
int versionOf(const char *magic) {
	return magic[3] - '0';
}

// The uint16 u that reads back as x through u / 65535 * 2 - 1.
uint16_t packUnit(float x) {
	return (uint16_t)std::lround((x + 1.0) * 0.5 * 65535.0);
}

// The uint16 u that reads back as x through u / 65535 * range + min.
uint16_t packRange(float x, float min, float range) {
	return (uint16_t)std::lround((x - min) / range * 65535.0);
}

// A weight factor as its byte f, which reads back as f / 255.
uint8_t packFactor(float factor) {
	return (uint8_t)std::min(255L, std::max(0L, std::lround(factor * 255.0)));
}

// -- Skeleton and frames of the meshes

void putBones(Bytes &out, int version, const std::vector<Bone> &bones) {
	put_i32(out, (int32_t)bones.size()); // bone count
	for (const Bone &b : bones) {
		if (version == 8) {
			put_string(out, b.name); // bone name: string
		} else {
			put_name128(out, b.name); // bone name: name128
		}
		put_i32(out, b.parent); // bone parent
	}
}

void putPose(Bytes &out, int version, const Pose &p) {
	put_f32(out, p.position[0]); // pose: position x
	put_f32(out, p.position[1]); // pose: position y
	put_f32(out, p.position[2]); // pose: position z
	if (version != 2) put_f32(out, p.scale[0]); // pose: uniform scale s, after the position ("ms04", "ms08")
	put_f32(out, p.rotation[0]); // pose: rotation x
	put_f32(out, p.rotation[1]); // pose: rotation y
	put_f32(out, p.rotation[2]); // pose: rotation z
	put_f32(out, p.rotation[3]); // pose: rotation w
	if (version == 2) {
		put_f32(out, p.scale[0]); // pose: scale x ("ms02")
		put_f32(out, p.scale[1]); // pose: scale y ("ms02")
		put_f32(out, p.scale[2]); // pose: scale z ("ms02")
	}
}

// -- Surfaces of "ms02" and "ms04": each surface whole

void putSurface2or4(Bytes &out, const Surface &s) {
	put_name128(out, s.name); // surface name: name128
	put_i32(out, (int32_t)s.vertices.size()); // vertex count
	for (const Vertex &v : s.vertices) {
		put_f32(out, v.position[0]); // vertex: position x
		put_f32(out, v.position[1]); // vertex: position y
		put_f32(out, v.position[2]); // vertex: position z
		put_f32(out, v.normal[0]); // vertex: normal x
		put_f32(out, v.normal[1]); // vertex: normal y
		put_f32(out, v.normal[2]); // vertex: normal z
		put_f32(out, v.texcoord_0[0]); // vertex: texture coordinate 0 u
		put_f32(out, v.texcoord_0[1]); // vertex: texture coordinate 0 v
		put_f32(out, v.texcoord_1[0]); // vertex: texture coordinate 1 u
		put_f32(out, v.texcoord_1[1]); // vertex: texture coordinate 1 v
		put_i32(out, (int32_t)v.weights.size()); // weight count k, int32
		for (const Slot &w : v.weights) {
			put_i32(out, w.bone); // weight: bone, int32
			put_f32(out, w.factor); // weight: factor, float
		}
	}
	put_i32(out, (int32_t)(s.indices.size() / 3)); // triangle count
	for (int32_t index : s.indices) put_i32(out, index); // indices, int32 each
}

// -- Surfaces of "ms08": every name first, then each surface's data

// Texture coordinate i of the set, zeros past the vertices.
std::array<float, 2> texcoordAt(const Surface &s, size_t i, int set) {
	if (i >= s.vertices.size()) return {0, 0};
	const float *t = set == 0 ? s.vertices[i].texcoord_0 : s.vertices[i].texcoord_1;
	return {t[0], t[1]};
}

void putTexcoords8(Bytes &out, const Surface &s, int set) {
	const int count = (set == 0 ? s.texcoords_0 : s.texcoords_1);
	const size_t n = count == -1 ? s.vertices.size() : (size_t)count;
	put_i32(out, (int32_t)n); // texcoords count C
	for (size_t i = 0; i < n; i++) {
		const std::array<float, 2> t = texcoordAt(s, i, set);
		put_f32(out, t[0]); // texcoords pair: u
		put_f32(out, t[1]); // texcoords pair: v
	}
}

void putSurfaceData8(Bytes &out, const Surface &s) {
	const int32_t vertex_count = (int32_t)s.vertices.size();
	put_i32(out, vertex_count); // vertex count
	for (const Vertex &v : s.vertices) {
		put_f32(out, v.position[0]); // vertex: position x
		put_f32(out, v.position[1]); // vertex: position y
		put_f32(out, v.position[2]); // vertex: position z
		put_u16(out, packUnit(v.normal[0])); // vertex: normal x, uint16
		put_u16(out, packUnit(v.normal[1])); // vertex: normal y, uint16
		put_u16(out, packUnit(v.normal[2])); // vertex: normal z, uint16
		put_u8(out, (uint8_t)v.weights.size()); // weight count k, uint8
		for (const Slot &w : v.weights) {
			put_u16(out, (uint16_t)w.bone); // weight: bone, uint16
			put_u8(out, packFactor(w.factor)); // weight: factor, uint8 of f / 255
		}
	}
	putTexcoords8(out, s, 0); // texcoords_0 count C0, pairs
	putTexcoords8(out, s, 1); // texcoords_1 count C1, pairs
	put_i32(out, (int32_t)(s.indices.size() / 3)); // triangle count
	for (int32_t index : s.indices) {
		if (vertex_count <= 65535) {
			put_u16(out, (uint16_t)index); // indices: uint16 while the vertex count is at most 65535
		} else {
			put_i32(out, index); // indices: int32 from 65536 vertices on
		}
	}
}

const float kRootPosition[3] = {0, 1, 0};
const float kIdentity[4] = {0, 0, 0, 1};

Pose pose(const float (&position)[3], const float (&rotation)[4], float scale) {
	Pose p;
	std::copy(position, position + 3, p.position);
	std::copy(rotation, rotation + 4, p.rotation);
	std::fill(p.scale, p.scale + 3, scale);
	return p;
}

} // namespace

std::string meshFile(const char *magic, const MeshData &data) {
	const int version = versionOf(magic);
	Bytes out;
	put_i32(out, magicOf(magic)); // magic
	putBones(out, version, data.bones); // bone count; per bone: name, parent
	put_i32(out, (int32_t)data.frames.size()); // frame count
	for (const std::vector<Pose> &frame : data.frames) {
		for (const Pose &p : frame) putPose(out, version, p); // frame by frame, one pose per bone
	}
	put_i32(out, (int32_t)data.surfaces.size()); // surface count
	if (version == 8) {
		for (const Surface &s : data.surfaces) put_string(out, s.name); // surface name: string
		for (const Surface &s : data.surfaces) putSurfaceData8(out, s);
	} else {
		for (const Surface &s : data.surfaces) putSurface2or4(out, s);
	}
	return std::string(out.begin(), out.end());
}

std::string animFile(const char *magic, const AnimData &data) {
	const int version = versionOf(magic);
	auto header = [&](size_t i) { return i < data.header.size() ? data.header[i] : 0.0f; };
	Bytes out;
	put_i32(out, magicOf(magic)); // magic
	put_i32(out, (int32_t)data.bones.size()); // bone count
	for (const Bone &b : data.bones) {
		if (version == 2) {
			put_name128(out, b.name); // bone name: name128 ("as02")
		} else {
			put_string(out, b.name); // bone name: string ("as04", "as08")
		}
		put_i32(out, b.parent); // bone parent
	}
	if (version == 2) {
		put_f32(out, header(0)); // position min x
		put_f32(out, header(1)); // position min y
		put_f32(out, header(2)); // position min z
		put_f32(out, header(3)); // position range x
		put_f32(out, header(4)); // position range y
		put_f32(out, header(5)); // position range z
		put_f32(out, header(6)); // scale min x
		put_f32(out, header(7)); // scale min y
		put_f32(out, header(8)); // scale min z
		put_f32(out, header(9)); // scale range x
		put_f32(out, header(10)); // scale range y
		put_f32(out, header(11)); // scale range z
	} else {
		put_f32(out, header(0)); // min x
		put_f32(out, header(1)); // min y
		put_f32(out, header(2)); // min z
		put_f32(out, header(3)); // min s (uniform scale)
		put_f32(out, header(4)); // range x
		put_f32(out, header(5)); // range y
		put_f32(out, header(6)); // range z
		put_f32(out, header(7)); // range s (uniform scale)
	}
	put_i32(out, (int32_t)data.frames.size()); // frame count
	for (const std::vector<Record> &frame : data.frames) {
		for (const Record &r : frame) {
			put_u8(out, r.flags); // frame flags
			for (uint16_t u : r.values) put_u16(out, u); // the values of the set bits, in bit order
		}
	}
	return std::string(out.begin(), out.end());
}

// A root at (0, 1, 0) and a child at (1, 2, 3) from it with uniform scale 2; in frame 1 the root
// turns 90 degrees about z. "ms02" stores the same poses in world space.
MeshData standardMesh(const char *magic) {
	const float h = std::sqrt(0.5f);
	const float kQuarterTurnZ[4] = {0, 0, h, h};
	MeshData data;
	data.bones = {{"root", -1}, {"child", 0}};
	if (versionOf(magic) == 2) {
		data.frames = {
			{pose(kRootPosition, kIdentity, 1), pose({1, 3, 3}, kIdentity, 2)},
			{pose(kRootPosition, kQuarterTurnZ, 1), pose({-2, 2, 3}, kQuarterTurnZ, 2)},
		};
	} else {
		data.frames = {
			{pose(kRootPosition, kIdentity, 1), pose({1, 2, 3}, kIdentity, 2)},
			{pose(kRootPosition, kQuarterTurnZ, 1), pose({1, 2, 3}, kIdentity, 2)},
		};
	}

	// A unit quad; its factors are multiples of 1/255 that sum to 1, so "ms08" bytes and
	// normalisation give them back.
	Surface quad;
	quad.name = "body";
	quad.vertices = {
		{{0, 0, 0}, {0, 0, 1}, {0, 0}, {0.25f, 0.5f}, {{0, 1.0f}}},
		{{1, 0, 0}, {0, 0, 1}, {1, 0}, {0.75f, 0.5f}, {{0, 0.6f}, {1, 0.4f}}},
		{{1, 1, 0}, {0, 0, 1}, {1, 1}, {0.75f, 1}, {{1, 0.8f}, {0, 0.2f}}},
		{{0, 1, 0}, {0, 0, 1}, {0, 1}, {0.25f, 1}, {{1, 1.0f}}},
	};
	quad.indices = {0, 1, 2, 0, 2, 3};
	data.surfaces = {quad};
	return data;
}

// Three frames of a root and a child using every flag bit. The ranges of 65.535 make each step
// of a stored uint16 0.001, so the values below are stored exactly.
//   "as04", "as08": frame 0 places the root at (0, 1, 0) with scale 1 and the child at (1, 2, 3)
//   with scale 2, both keeping the default rotation; frame 1 sets only the root's rotation x (to
//   1, giving a quarter turn about x once normalised) and the child's position x (to 5); frame 2
//   leaves the root alone and sets the child's scale (3) and rotation y, z, w.
//   "as02" (world values): frame 0 places the root at (0, 1, 0) with scale 1 and rotation, and the
//   child at (0, 3, 0) with scale 1; frame 1 moves the root's x to 1 and sets only the child's
//   rotation; frame 2 sets the root's scale to 2 and leaves the child alone.
AnimData standardAnim(const char *magic) {
	const float min = -10.0f, range = 65.535f;
	auto at = [&](float x) { return packRange(x, min, range); };
	auto scale = [&](float s) { return packRange(s, 0.0f, range); };
	const uint16_t zero = packUnit(0.0f), one = packUnit(1.0f);
	AnimData data;
	data.bones = {{"root", -1}, {"child", 0}};
	if (versionOf(magic) == 2) {
		data.header = {min, min, min, range, range, range, 0, 0, 0, range, range, range};
		data.frames = {
			{{0x7f, {at(0), at(1), at(0), scale(1), scale(1), scale(1), zero, zero, zero, one}},
				{0x3f, {at(0), at(3), at(0), scale(1), scale(1), scale(1)}}},
			{{0x01, {at(1)}}, {0x40, {zero, zero, zero, one}}},
			{{0x38, {scale(2), scale(2), scale(2)}}, {0x00, {}}},
		};
	} else {
		data.header = {min, min, min, 0, range, range, range, range};
		data.frames = {
			{{0x0f, {at(0), at(1), at(0), scale(1)}}, {0x0f, {at(1), at(2), at(3), scale(2)}}},
			{{0x10, {one}}, {0x01, {at(5)}}},
			{{0x00, {}}, {0xe8, {scale(3), zero, one, one}}},
		};
	}
	return data;
}

std::string standardFile(const char *magic) {
	if (magic[0] == 'a') return animFile(magic, standardAnim(magic));
	return meshFile(magic, standardMesh(magic));
}

} // namespace skinned
