// Binary FBX files for the tests, written from the format's table alone (and zlib for the
// compressed arrays), apart from the reader's own code:
//   header  "Kaydara FBX Binary  " NUL, 0x1a, byte order (0 little-endian,
//           1 big-endian: every number of the file after it), version (uint32)    27 bytes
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

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace fbxbin {

struct Property {
	char type = 'I';
	std::string bytes; // a scalar's or an array's values, little-endian; a text's bytes; a stream
	uint32_t count = 0; // an array's values
	int compressed = 0;
	int stream = 0; // bytes is the array's zlib stream already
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
inline Property longs(const std::vector<int64_t> &values, int compressed = 0) {
	Property p{'l', std::string(), (uint32_t)values.size(), compressed};
	for (int64_t v : values) p.bytes += le(v);
	return p;
}
// A compressed array of doubles that declares `count` values, whatever its stream holds.
inline Property doublesStream(uint32_t count, const std::string &stream) {
	return Property{'d', stream, count, 1, 1};
}

// A zlib stream of `size` zero bytes (a whole number of mebibytes), a thousandfold smaller, made
// without compressing them all: deflate's blocks of one mebibyte, each after a full flush (which
// lets no block refer to the one before), are one block repeated; then an empty final block and
// the Adler-32 of the zeros (its sum of bytes stays 1, its sum of sums is the length).
inline std::string zeroStream(size_t size) {
	const size_t chunk = 1 << 20;
	const std::string zeros(chunk, '\0');
	z_stream z;
	memset(&z, 0, sizeof(z));
	deflateInit(&z, Z_BEST_COMPRESSION);
	auto flush = [&]() {
		std::string out(deflateBound(&z, (uLong)chunk) + 64, '\0');
		z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(zeros.data()));
		z.avail_in = (uInt)chunk;
		z.next_out = reinterpret_cast<Bytef *>(&out[0]);
		z.avail_out = (uInt)out.size();
		deflate(&z, Z_FULL_FLUSH);
		out.resize(out.size() - z.avail_out);
		return out;
	};
	std::string stream = flush(); // the zlib header and the first block
	const std::string block = flush();
	deflateEnd(&z);
	for (size_t done = chunk; done < size; done += chunk) stream += block;
	stream += std::string("\x03\x00", 2);
	const uint32_t adler = (uint32_t)(size % 65521) << 16 | 1;
	for (int shift = 24; shift >= 0; shift -= 8) stream += (char)(adler >> shift);
	return stream;
}

struct Node {
	std::string name;
	std::vector<Property> properties;
	std::vector<Node> children;
};

// Little-endian bytes in the file's byte order: each value of `size` bytes turned when big.
inline std::string ordered(std::string bytes, size_t size, int big) {
	for (size_t at = 0; big && size > 1 && at + size <= bytes.size(); at += size) {
		std::reverse(bytes.begin() + (std::ptrdiff_t)at, bytes.begin() + (std::ptrdiff_t)(at + size));
	}
	return bytes;
}

inline std::string property_bytes(const Property &p, int big) {
	std::string out(1, p.type);
	auto u32 = [&](uint32_t v) { return ordered(le(v), 4, big); };
	if (p.type == 'S' || p.type == 'R') return out + u32((uint32_t)p.bytes.size()) + p.bytes;
	const size_t size = strchr("YC", p.type) ? p.bytes.size() : strchr("IFfi", p.type) ? 4 : strchr("DLdl", p.type) ? 8 : 1;
	if (!strchr("fdlib", p.type)) return out + ordered(p.bytes, size, big);
	std::string stored = p.stream ? p.bytes : ordered(p.bytes, size, big);
	if (p.compressed && !p.stream) {
		const std::string values = stored;
		uLongf length = compressBound((uLong)values.size());
		stored.assign(length, '\0');
		compress(reinterpret_cast<Bytef *>(&stored[0]), &length, reinterpret_cast<const Bytef *>(values.data()), (uLong)values.size());
		stored.resize(length);
	}
	return out + u32(p.count) + u32((uint32_t)(p.compressed ? 1 : 0)) + u32((uint32_t)stored.size()) + stored;
}

inline void write_node(std::string &out, const Node &node, int wide, int big) {
	std::string properties;
	for (const Property &p : node.properties) properties += property_bytes(p, big);
	const size_t field = wide ? 8 : 4;
	const size_t start = out.size();
	out.append(3 * field, '\0');
	out += (char)node.name.size();
	out += node.name;
	out += properties;
	if (!node.children.empty()) {
		for (const Node &child : node.children) write_node(out, child, wide, big);
		out.append(3 * field + 1, '\0');
	}
	auto put = [&](size_t at, uint64_t v) {
		const std::string field_bytes = wide ? ordered(le(v), 8, big) : ordered(le((uint32_t)v), 4, big);
		memcpy(&out[at], field_bytes.data(), field_bytes.size());
	};
	put(start, out.size());
	put(start + field, node.properties.size());
	put(start + 2 * field, properties.size());
}

inline std::string file(const std::vector<Node> &top, uint32_t version, int big = 0) {
	std::string out("Kaydara FBX Binary  ", 20);
	out += '\0';
	out += "\x1a";
	out += (char)(big ? 1 : 0);
	out += ordered(le(version), 4, big);
	const int wide = version >= 7500;
	for (const Node &node : top) write_node(out, node, wide, big);
	out.append(wide ? 25 : 13, '\0');
	out.append(160, '\0');
	return out;
}

// tests/data/fbx/synthetic_polygon_normals.fbx written in binary, its arrays compressed: two
// unit cubes with normals by polygon, direct and indexed, the second of two materials. The first
// cube's normals may be given another array; the file may be big-endian.
inline std::string polygonNormalsFile(uint32_t version, const Property *direct_normals = nullptr, int big = 0) {
	const std::vector<int32_t> quads = {0, 3, 2, -2, 4, 5, 6, -8, 0, 1, 5, -5, 1, 2, 6, -6, 2, 3, 7, -7, 3, 0, 4, -8};
	auto cube = [](double x) {
		return std::vector<double>{x, 0, 0, x + 1, 0, 0, x + 1, 1, 0, x, 1, 0, x, 0, 1, x + 1, 0, 1, x + 1, 1, 1, x, 1, 1};
	};
	auto element = [](const char *type, const char *mapping, const char *reference, std::vector<Node> arrays) {
		std::vector<Node> children = {{"Version", {i32(101)}, {}}, {"MappingInformationType", {text(mapping)}, {}},
			{"ReferenceInformationType", {text(reference)}, {}}};
		children.insert(children.end(), arrays.begin(), arrays.end());
		return Node{type, {i32(0)}, children};
	};
	auto layer = [](std::vector<const char *> types) {
		Node l{"Layer", {i32(0)}, {{"Version", {i32(100)}, {}}}};
		for (const char *t : types) l.children.push_back({"LayerElement", {}, {{"Type", {text(t)}, {}}, {"TypedIndex", {i32(0)}, {}}}});
		return l;
	};
	auto geometry = [&](int64_t id, const char *name, double x, std::vector<Node> layers) {
		Node g{"Geometry", {i64(id), objectName(name, "Geometry"), text("Mesh")},
			{{"Vertices", {doubles(cube(x), 1)}, {}}, {"PolygonVertexIndex", {ints(quads, 1)}, {}}, {"GeometryVersion", {i32(124)}, {}}}};
		g.children.insert(g.children.end(), layers.begin(), layers.end());
		return g;
	};
	auto model = [](int64_t id, const char *name) {
		return Node{"Model", {i64(id), objectName(name, "Model"), text("Mesh")}, {{"Version", {i32(232)}, {}}}};
	};
	auto material = [](int64_t id, const char *name) {
		return Node{"Material", {i64(id), objectName(name, "Material"), text("")}, {{"Version", {i32(102)}, {}}}};
	};
	auto property = [](const char *name, const char *type, Property value) {
		return Node{"P", {text(name), text(type), text(type), text(""), value}, {}};
	};
	auto connect = [](int64_t source, int64_t destination) {
		return Node{"C", {text("OO"), i64(source), i64(destination)}, {}};
	};
	const Node direct = geometry(10, "DirectBoxMesh", 0,
		{element("LayerElementNormal", "ByPolygon", "Direct",
			 {{"Normals", {direct_normals ? *direct_normals : doubles({0, 0, -2, 0, 0, 1, 0, -1, 0, 0.8, 0, 0.6, 0, 1, 0, -1, 0, 0}, 1)}, {}}}),
			element("LayerElementUV", "ByPolygonVertex", "IndexToDirect",
				{{"UV", {doubles({0, 0, 1, 0, 1, 1, 0, 1}, 1)}, {}},
					{"UVIndex", {ints({0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3}, 1)}, {}}}),
			layer({"LayerElementNormal", "LayerElementUV"})});
	const Node indexed = geometry(11, "IndexedBoxMesh", 3,
		{element("LayerElementNormal", "ByPolygon", "IndexToDirect",
			 {{"Normals", {doubles({1, 0, 0, -1, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 1, 0, 0, -1}, 1)}, {}},
				 {"NormalsIndex", {ints({5, 4, 3, 0, 2, 1}, 1)}, {}}}),
			element("LayerElementMaterial", "ByPolygon", "IndexToDirect", {{"Materials", {ints({1, 0, 1, 0, 1, 0}, 1)}, {}}}),
			layer({"LayerElementNormal", "LayerElementMaterial"})});
	return file({{"FBXHeaderExtension", {}, {{"FBXHeaderVersion", {i32(1003)}, {}}, {"FBXVersion", {i32((int32_t)version)}, {}}}},
					{"GlobalSettings", {},
						{{"Version", {i32(1000)}, {}},
							{"Properties70", {}, {property("UpAxis", "int", i32(2)), property("UnitScaleFactor", "double", f64(1))}}}},
					{"Objects", {}, {direct, model(20, "DirectBox"), indexed, model(21, "IndexedBox"), material(30, "Red"), material(31, "Blue")}},
					{"Connections", {}, {connect(20, 0), connect(10, 20), connect(21, 0), connect(11, 21), connect(30, 21), connect(31, 21)}}},
		version, big);
}

// A scene of one node, Bone, and one stack "Take" of 1 s (46186158000 ticks) of two layers of
// weight 100: "Base" turns Bone about z from 0 to 90 degrees; "Over" holds a curve from 0 to 10 degrees
// about z, on Bone where over_moves_bone is set, else on nothing.
inline std::string animationLayersFile(uint32_t version, int over_moves_bone) {
	const int64_t second = 46186158000;
	auto property = [](const char *name, const char *type, std::vector<Property> values) {
		Node p{"P", {text(name), text(type), text(""), text("A")}, {}};
		p.properties.insert(p.properties.end(), values.begin(), values.end());
		return p;
	};
	auto object = [](const char *kind, int64_t id, const char *name, const char *cls, const char *subclass,
					  std::vector<Node> children) {
		return Node{kind, {i64(id), objectName(name, cls), text(subclass)}, children};
	};
	auto curve_node = [&](int64_t id) {
		const std::vector<Node> axes = {
			property("d|X", "Number", {f64(0)}), property("d|Y", "Number", {f64(0)}), property("d|Z", "Number", {f64(0)})};
		return object("AnimationCurveNode", id, "R", "AnimCurveNode", "", {{"Properties70", {}, axes}});
	};
	auto curve = [&](int64_t id, double last) {
		return object("AnimationCurve", id, "", "AnimCurve", "",
			{{"Default", {f64(0)}, {}}, {"KeyVer", {i32(4009)}, {}}, {"KeyTime", {longs({0, second})}, {}},
				{"KeyValueFloat", {doubles({0, last})}, {}}});
	};
	auto connect = [](const char *type, int64_t source, int64_t destination, const char *to = nullptr) {
		Node c{"C", {text(type), i64(source), i64(destination)}, {}};
		if (to) c.properties.push_back(text(to));
		return c;
	};
	const Node weight{"Properties70", {}, {property("Weight", "Number", {f64(100)})}};
	std::vector<Node> connections = {connect("OO", 50, 0), connect("OO", 110, 100), connect("OO", 111, 100), connect("OO", 120, 110),
		connect("OP", 120, 50, "Lcl Rotation"), connect("OP", 130, 120, "d|Z"), connect("OO", 140, 111), connect("OP", 150, 140, "d|Z")};
	if (over_moves_bone) connections.push_back(connect("OP", 140, 50, "Lcl Rotation"));
	return file({{"FBXHeaderExtension", {}, {{"FBXHeaderVersion", {i32(1003)}, {}}, {"FBXVersion", {i32((int32_t)version)}, {}}}},
					{"GlobalSettings", {},
						{{"Version", {i32(1000)}, {}},
							{"Properties70", {},
								{property("UpAxis", "int", {i32(2)}), property("UnitScaleFactor", "double", {f64(1)}),
									property("TimeMode", "enum", {i32(6)})}}}},
					{"Objects", {},
						{object("Model", 50, "Bone", "Model", "LimbNode",
							 {{"Version", {i32(232)}, {}},
								 {"Properties70", {}, {property("Lcl Translation", "Lcl Translation", {f64(1), f64(0), f64(0)})}}}),
							object("AnimationStack", 100, "Take", "AnimStack", "",
								{{"Properties70", {},
									{property("LocalStart", "KTime", {i64(0)}), property("LocalStop", "KTime", {i64(second)})}}}),
							object("AnimationLayer", 110, "Base", "AnimLayer", "", {weight}),
							object("AnimationLayer", 111, "Over", "AnimLayer", "", {weight}),
							curve_node(120), curve(130, 90), curve_node(140), curve(150, 10)}},
					{"Connections", {}, connections}},
		version);
}

} // namespace fbxbin
