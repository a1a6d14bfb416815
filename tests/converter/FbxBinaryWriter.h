// Binary FBX files for the tests, written from the format's table alone (and zlib for the
// compressed arrays), apart from the reader's own code:
//   header  "Kaydara FBX Binary  " NUL, 0x1a 0x00, version (uint32)               27 bytes
//   record  end offset, property count, property bytes (uint32; uint64 from 7500)
//           name length (uint8), name, properties, nested records + null record
//   null    a record of zeros of the record header's size: 13 bytes, 25 from 7500
//   scalar  'Y' int16, 'C' bool byte, 'I' int32, 'F' float, 'D' double, 'L' int64
//   text    'S' string, 'R' raw: length (uint32), bytes
//   array   'f' 'd' 'l' 'i' 'b': count (uint32), encoding (uint32: 0 raw, 1 zlib),
//           bytes (uint32), then the values (little-endian) or their zlib stream
// The top-level list ends with a null record, and a footer of zeros follows.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace fbxbin {

struct Property {
	char type = 'I';
	std::string bytes; // a scalar's or an array's values, little-endian; a text's bytes
	uint32_t count = 0; // an array's values
	int compressed = 0;
};

template <class T>
std::string le(T value) {
	std::string out(sizeof(T), '\0');
	memcpy(&out[0], &value, sizeof(T));
	return out;
}

inline Property i32(int32_t v) {
	return Property{'I', le(v)};
}
inline Property i64(int64_t v) {
	return Property{'L', le(v)};
}
inline Property f64(double v) {
	return Property{'D', le(v)};
}
inline Property text(const std::string &s) {
	return Property{'S', s};
}
// An object's name as binary files write it: the name, NUL, 0x01, the class.
inline Property objectName(const std::string &name, const std::string &cls) {
	return text(name + std::string("\0\1", 2) + cls);
}
inline Property doubles(const std::vector<double> &values, int compressed = 0) {
	Property p{'d', std::string(), (uint32_t)values.size(), compressed};
	for (double v : values) p.bytes += le(v);
	return p;
}
inline Property ints(const std::vector<int32_t> &values, int compressed = 0) {
	Property p{'i', std::string(), (uint32_t)values.size(), compressed};
	for (int32_t v : values) p.bytes += le(v);
	return p;
}

struct Node {
	std::string name;
	std::vector<Property> properties;
	std::vector<Node> children;
};

inline std::string property_bytes(const Property &p) {
	std::string out(1, p.type);
	if (p.type == 'S' || p.type == 'R') return out + le((uint32_t)p.bytes.size()) + p.bytes;
	if (!strchr("fdlib", p.type)) return out + p.bytes;
	std::string stored = p.bytes;
	if (p.compressed) {
		uLongf size = compressBound((uLong)p.bytes.size());
		stored.assign(size, '\0');
		compress(reinterpret_cast<Bytef *>(&stored[0]), &size, reinterpret_cast<const Bytef *>(p.bytes.data()), (uLong)p.bytes.size());
		stored.resize(size);
	}
	return out + le(p.count) + le((uint32_t)(p.compressed ? 1 : 0)) + le((uint32_t)stored.size()) + stored;
}

inline void write_node(std::string &out, const Node &node, int wide) {
	std::string properties;
	for (const Property &p : node.properties) properties += property_bytes(p);
	const size_t field = wide ? 8 : 4;
	const size_t start = out.size();
	out.append(3 * field, '\0');
	out += (char)node.name.size();
	out += node.name;
	out += properties;
	if (!node.children.empty()) {
		for (const Node &child : node.children) write_node(out, child, wide);
		out.append(3 * field + 1, '\0');
	}
	auto put = [&](size_t at, uint64_t v) {
		if (wide) memcpy(&out[at], &v, 8);
		else {
			const uint32_t narrow = (uint32_t)v;
			memcpy(&out[at], &narrow, 4);
		}
	};
	put(start, out.size());
	put(start + field, node.properties.size());
	put(start + 2 * field, properties.size());
}

inline std::string file(const std::vector<Node> &top, uint32_t version) {
	std::string out("Kaydara FBX Binary  ", 20);
	out += '\0';
	out += "\x1a";
	out += '\0';
	out += le(version);
	const int wide = version >= 7500;
	for (const Node &node : top) write_node(out, node, wide);
	out.append(wide ? 25 : 13, '\0');
	out.append(160, '\0');
	return out;
}

} // namespace fbxbin
