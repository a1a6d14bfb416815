// Builders of the engine's older skinned files for the importer's tests: .smesh ("ms02", "ms04",
// "ms08") and .sanim ("as02", "as04", "as08"). They write the byte layouts with plain
// little-endian appends, apart from the project's own streams, and take whatever they are given:
// a test makes a damaged file by describing one (five weight slots, a parent out of range).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace skinned {

struct Bone {
	std::string name;
	int32_t parent;
};

// "ms02": position, rotation and scale in world space. "ms04", "ms08": position relative to the
// parent, with the uniform scale taken from scale[0].
struct Pose {
	float position[3];
	float rotation[4]; // x, y, z, w
	float scale[3];
};

// "ms08" stores the bone as a uint16 and the factor as a byte: round(factor * 255).
struct Slot {
	int32_t bone;
	float factor;
};

// "ms08" packs each normal component n as the uint16 round((n + 1) / 2 * 65535).
struct Vertex {
	float position[3];
	float normal[3];
	float texcoord_0[2];
	float texcoord_1[2];
	std::vector<Slot> weights; // the count written is the size, whatever it is
};

struct Surface {
	std::string name;
	std::vector<Vertex> vertices;
	std::vector<int32_t> indices; // three per triangle; "ms08" writes uint16 when there are at most 65535 vertices
	// "ms08" only: how many texture coordinates of each set to write (-1: one per vertex).
	int texcoords_0 = -1;
	int texcoords_1 = -1;
};

struct MeshData {
	std::vector<Bone> bones;
	std::vector<std::vector<Pose>> frames; // one pose per bone
	std::vector<Surface> surfaces;
};

// One bone's record of one animation frame: the flags, then the uint16 values of the set bits in
// bit order. In "as02" bit 6 stands for four values (rotation x, y, z, w); every other bit of
// either layout for one.
struct Record {
	uint8_t flags;
	std::vector<uint16_t> values;
};

struct AnimData {
	std::vector<Bone> bones;
	// "as02": position min, position range, scale min, scale range (3 floats each).
	// "as04", "as08": min and range of (x, y, z, s) (4 floats each).
	std::vector<float> header;
	std::vector<std::vector<Record>> frames; // one record per bone
};

// The whole file for the magic ("ms02", "ms04" or "ms08"; "as02", "as04" or "as08").
std::string meshFile(const char *magic, const MeshData &data);
std::string animFile(const char *magic, const AnimData &data);

// Small sound files: a root and a child bone, and a quad of two triangles skinned to both
// (meshes, two frames) or three frames of both bones with every kind of flag (animations).
MeshData standardMesh(const char *magic);
AnimData standardAnim(const char *magic);
// The standard file of any of the six magics.
std::string standardFile(const char *magic);

} // namespace skinned
