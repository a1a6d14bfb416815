#include "SkinnedFixtures.h"

#include <cmath>
#include <cstring>

namespace skinned {

namespace {

// Little-endian appends, one value at a time.
class Bytes {
public:
	void u8(unsigned v) { data.push_back((char)(v & 0xff)); }
	void u16(unsigned v) {
		u8(v);
		u8(v >> 8);
	}
	void i32(int32_t v) {
		uint32_t u = (uint32_t)v;
		u16(u & 0xffff);
		u16(u >> 16);
	}
	void f32(float v) {
		uint32_t u;
		std::memcpy(&u, &v, sizeof(u));
		i32((int32_t)u);
	}
	void magic(const char *m) { data.append(m, 4); }
	// 128 bytes, NUL-padded (the text is cut to 127 bytes).
	void name128(const std::string &s) {
		std::string padded = s.substr(0, 127);
		padded.resize(128, '\0');
		data += padded;
	}
	// int32 length counting the NUL, the text, the NUL.
	void string(const std::string &s) {
		i32((int32_t)s.size() + 1);
		data += s;
		u8(0);
	}

	std::string data;
};

int version(const char *magic) {
	return magic[3] - '0';
}

unsigned packUnit(float n) {
	return (unsigned)std::lround((n + 1.0f) * 0.5f * 65535.0f);
}

void bones(Bytes &out, const std::vector<Bone> &list, bool strings) {
	out.i32((int32_t)list.size());
	for (const Bone &b : list) {
		if (strings) {
			out.string(b.name);
		} else {
			out.name128(b.name);
		}
		out.i32(b.parent);
	}
}

void floats(Bytes &out, const float *values, int n) {
	for (int i = 0; i < n; i++) out.f32(values[i]);
}

void surface2(Bytes &out, const Surface &s) {
	out.name128(s.name);
	out.i32((int32_t)s.vertices.size());
	for (const Vertex &v : s.vertices) {
		floats(out, v.position, 3);
		floats(out, v.normal, 3);
		floats(out, v.texcoord_0, 2);
		floats(out, v.texcoord_1, 2);
		out.i32((int32_t)v.weights.size());
		for (const Slot &w : v.weights) {
			out.i32(w.bone);
			out.f32(w.factor);
		}
	}
	out.i32((int32_t)(s.indices.size() / 3));
	for (int32_t i : s.indices) out.i32(i);
}

void surface8(Bytes &out, const Surface &s) {
	out.i32((int32_t)s.vertices.size());
	for (const Vertex &v : s.vertices) {
		floats(out, v.position, 3);
		for (float n : v.normal) out.u16(packUnit(n));
		out.u8((unsigned)v.weights.size());
		for (const Slot &w : v.weights) {
			out.u16((unsigned)w.bone);
			out.u8((unsigned)std::lround(w.factor * 255.0f));
		}
	}
	const int sets[2] = {s.texcoords_0, s.texcoords_1};
	for (int set = 0; set < 2; set++) {
		int count = sets[set] < 0 ? (int)s.vertices.size() : sets[set];
		out.i32(count);
		for (int i = 0; i < count; i++) {
			const Vertex &v = s.vertices[i % s.vertices.size()];
			floats(out, set == 0 ? v.texcoord_0 : v.texcoord_1, 2);
		}
	}
	out.i32((int32_t)(s.indices.size() / 3));
	for (int32_t i : s.indices) {
		if (s.vertices.size() <= 65535) {
			out.u16((unsigned)i);
		} else {
			out.i32(i);
		}
	}
}

Vertex vertex(float x, float y, std::vector<Slot> weights) {
	Vertex v = {{x, y, 0.0f}, {0.0f, 0.0f, 1.0f}, {x, y}, {y, x}, weights};
	return v;
}

} // namespace

std::string meshFile(const char *magic, const MeshData &data) {
	const int v = version(magic);
	Bytes out;
	out.magic(magic);
	bones(out, data.bones, v == 8);
	out.i32((int32_t)data.frames.size());
	for (const std::vector<Pose> &frame : data.frames) {
		for (const Pose &p : frame) {
			floats(out, p.position, 3);
			if (v == 2) {
				floats(out, p.rotation, 4);
				floats(out, p.scale, 3);
			} else {
				out.f32(p.scale[0]);
				floats(out, p.rotation, 4);
			}
		}
	}
	out.i32((int32_t)data.surfaces.size());
	if (v == 8) {
		for (const Surface &s : data.surfaces) out.string(s.name);
		for (const Surface &s : data.surfaces) surface8(out, s);
	} else {
		for (const Surface &s : data.surfaces) surface2(out, s);
	}
	return out.data;
}

std::string animFile(const char *magic, const AnimData &data) {
	Bytes out;
	out.magic(magic);
	bones(out, data.bones, version(magic) != 2);
	floats(out, data.header.data(), (int)data.header.size());
	out.i32((int32_t)data.frames.size());
	for (const std::vector<Record> &frame : data.frames) {
		for (const Record &r : frame) {
			out.u8(r.flags);
			for (uint16_t value : r.values) out.u16(value);
		}
	}
	return out.data;
}

MeshData standardMesh(const char *magic) {
	MeshData data;
	data.bones = {{"root", -1}, {"child", 0}};
	if (version(magic) == 2) {
		// World space: the child sits 2 above the root in both frames.
		data.frames = {
			{{{0, 1, 0}, {0, 0, 0, 1}, {1, 1, 1}}, {{0, 3, 0}, {0, 0, 0, 1}, {1, 1, 1}}},
			{{{1, 1, 0}, {0, 0, 0, 1}, {1, 1, 1}}, {{1, 3, 0}, {0, 0, 0, 1}, {1, 1, 1}}},
		};
	} else {
		data.frames = {
			{{{0, 1, 0}, {0, 0, 0, 1}, {1, 1, 1}}, {{1, 2, 3}, {0, 0, 0, 1}, {2, 2, 2}}},
			{{{1, 1, 0}, {0, 0, 0, 1}, {1, 1, 1}}, {{1, 2, 3}, {0, 0, 0, 1}, {2, 2, 2}}},
		};
	}
	Surface quad;
	quad.name = "body";
	quad.vertices = {
		vertex(0, 0, {{0, 1.0f}}),
		vertex(1, 0, {{0, 0.5f}, {1, 0.5f}}),
		vertex(1, 1, {{1, 1.0f}}),
		vertex(0, 1, {}),
	};
	quad.indices = {0, 1, 2, 0, 2, 3};
	data.surfaces = {quad};
	return data;
}

AnimData standardAnim(const char *magic) {
	// Every range is 65535 above a zero minimum, so a stored u reads as u (to about 1e-5), and
	// u 32768 is a rotation component of about 0.
	AnimData data;
	data.bones = {{"root", -1}, {"child", 0}};
	if (version(magic) == 2) {
		data.header = {0, 0, 0, 65535, 65535, 65535, 0, 0, 0, 65535, 65535, 65535};
		const std::vector<uint16_t> identity = {32768, 32768, 32768, 65535};
		std::vector<uint16_t> root0 = {0, 1, 0, 1, 1, 1}, child0 = {0, 3, 0, 1, 1, 1};
		root0.insert(root0.end(), identity.begin(), identity.end());
		child0.insert(child0.end(), identity.begin(), identity.end());
		// World space. Frame 1 moves the root along x and touches only the child's rotation;
		// frame 2 doubles the root's scale and leaves the child alone.
		data.frames = {
			{{0x7f, root0}, {0x7f, child0}},
			{{0x01, {1}}, {0x40, identity}},
			{{0x38, {2, 2, 2}}, {0x00, {}}},
		};
	} else {
		data.header = {0, 0, 0, 0, 65535, 65535, 65535, 65535};
		// Frame 1 sets only the root's rotation x and the child's position x; frame 2 only the
		// child's uniform scale.
		data.frames = {
			{{0xff, {0, 1, 0, 1, 32768, 32768, 32768, 65535}}, {0xff, {1, 2, 3, 2, 32768, 32768, 32768, 65535}}},
			{{0x10, {65535}}, {0x01, {5}}},
			{{0x00, {}}, {0x08, {3}}},
		};
	}
	return data;
}

std::string standardFile(const char *magic) {
	if (magic[0] == 'a') return animFile(magic, standardAnim(magic));
	return meshFile(magic, standardMesh(magic));
}

} // namespace skinned
