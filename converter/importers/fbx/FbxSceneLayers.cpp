// FbxScene's reading of the file's own layer elements, beside Assimp's. A few lines Assimp logs do
// not say which geometry or element made them, nor whether anything was lost: a layer that lists
// an element the geometry lacks, an array of the wrong length, an element mapped in a way Assimp
// does not read, a material index out of bounds. The file's node tree (FbxDocument) shows what
// made each: every Mesh geometry's layers are walked as Assimp's reader (5.2.5) walks them, each
// line they would log noted with whether it loses something the .mesh holds, and a line Assimp
// logged passes only where the file made it and every element that makes it loses nothing.
//
// Normals stored per polygon are the one loss mended here: Assimp drops them, and they are given
// back to its meshes (every corner of a polygon takes the polygon's normal from the file, or the
// polygon's Newell normal where the file's array is empty), after Assimp made normals for the
// meshes without, before it makes tangents. Assimp names no geometry in its meshes: the meshes of
// a geometry are found by the geometry's name, the polygons of each (Assimp splits a geometry by
// material, in the order the materials are first used) and the positions of their corners; where
// that does not decide between geometries that would be given different normals, or finds none,
// the import fails rather than guess.
#include "converter/importers/fbx/FbxSceneData.h"

#include "converter/importers/fbx/FbxDocument.h"
#include "converter/importers/PolygonTriangulator.h"

#include <cmath>
#include <string>
#include <unordered_map>

using namespace fbx_detail;

namespace {

// Assimp reads eight UV and eight colour sets.
const int MaxSets = 8;

// A line Assimp's reader would log for the file, and whether one of the elements that make it
// loses something the .mesh holds.
enum Verdict { Keeps = 1, Loses = 2 };

// A Mesh geometry of the file as Assimp reads its layers.
struct Geometry {
	int node = -1;
	int64_t id = 0;
	std::string name;
	int control_points = 0;
	Vector<int> corners; // PolygonVertexIndex as written: a polygon's last corner is -(point + 1)
	Vector<int> starts;  // each polygon's first corner, and the end of the last polygon
	Vector<int> materials; // each polygon's material index as Assimp reads it; empty for none
	int materials_read = 0, normals_read = 0, tangents_read = 0, binormals_read = 0;
	int polygon_normals = -1; // its first normal element mapped by polygon, which Assimp drops
	Vector<double> positions; // read when wanted: x, y, z of each control point

	int polygons() const { return starts.size() > 0 ? starts.size() - 1 : 0; }
	int point(int corner) const { return corners[corner] < 0 ? -(corners[corner] + 1) : corners[corner]; }
};

class FileLayers {
public:
	explicit FileLayers(const FbxDocument &doc) : doc(doc) {}

	// Walks every Mesh geometry's layers; 0 with error set where one can't be read.
	int read(String &error);
	// Whether the line (without Assimp's "FBX: ") is one the file makes and that loses nothing.
	int keeps(const std::string &line) const {
		auto found = lines.find(line);
		return found != lines.end() && found->second == Keeps;
	}
	// The normals by polygon of every geometry whose normals Assimp drops, onto its meshes.
	int find_polygon_normals(const aiScene *scene, PolygonNormals &normals, String &error);

private:
	enum Outcome { NotRead, Read };
	int read_geometry(int node, Geometry &g, String &error);
	void read_element(Geometry &g, const std::string &type, int64_t index, int element);
	Outcome resolve(const Geometry &g, int element, const std::string &type, const char *data, const char *index, int values,
		std::string_view mapping, std::string_view reference);
	void read_materials(Geometry &g, int element, std::string_view mapping, std::string_view reference);
	void material_lines();
	void note(const std::string &line, int keeps) { lines[line] |= keeps ? Keeps : Loses; }
	int array_length(int node, int64_t &length) const;

	int read_positions(Geometry &g, String &error);
	// Each polygon's normal as the file gives it, or given[p] 0 for the Newell normal.
	int read_polygon_normals(const Geometry &g, Vector<vec3> &values, Vector<char> &given, String &error) const;
	// The polygons in the order of Assimp's meshes, and the number in each mesh.
	static void assimp_order(const Geometry &g, Vector<int> &order, Vector<int> &pieces);
	int same_polygons(Geometry &a, Geometry &b, String &error);
	int run_matches(const aiScene *scene, const Vector<char> &had_normals, const Geometry &g, const Vector<int> &order,
		const Vector<int> &pieces, unsigned start) const;

	const FbxDocument &doc;
	Vector<Geometry> geometries;
	std::unordered_map<std::string, int> lines; // Verdict bits
	Vector<FbxDocument::Object> objects;
	Vector<FbxDocument::Connection> connections;
	std::unordered_map<int64_t, int> object_of; // id to object node
	std::unordered_multimap<int64_t, int64_t> models_of; // a geometry's models, connected as a whole
};

std::string text(std::string_view s) {
	return std::string(s.data(), s.size());
}

int close(double a, double b) {
	return std::fabs(a - b) <= 1e-5 * std::max(1.0, std::fabs(b));
}

int FileLayers::array_length(int node, int64_t &length) const {
	String reason;
	return node >= 0 && doc.getArrayLength(node, length, reason);
}

int FileLayers::read(String &error) {
	doc.getObjects(objects);
	doc.getConnections(connections);
	for (const FbxDocument::Object &o : objects) object_of.emplace(o.id, o.node);
	for (const FbxDocument::Connection &c : connections) {
		auto model = object_of.find(c.destination);
		if (c.property.empty() && model != object_of.end() && doc.getName(model->second) == "Model") {
			models_of.emplace(c.source, c.destination);
		}
	}
	for (const FbxDocument::Object &o : objects) {
		if (doc.getName(o.node) != "Geometry" || doc.getObjectSubclass(o.node) != "Mesh") continue;
		geometries.append(Geometry());
		Geometry &g = geometries[geometries.size() - 1];
		g.id = o.id;
		if (!read_geometry(o.node, g, error)) return 0;
	}
	material_lines();
	return 1;
}

int FileLayers::read_geometry(int node, Geometry &g, String &error) {
	g.node = node;
	g.name = text(doc.getObjectName(node));
	int64_t values = 0;
	const int vertices = doc.findChild(node, "Vertices"), polygons = doc.findChild(node, "PolygonVertexIndex");
	String reason;
	if (vertices < 0 || polygons < 0 || !doc.getArrayLength(vertices, values, reason) || !doc.getIntegers(polygons, g.corners, reason)) {
		// note: Assimp fails on such a geometry itself, with a line of its own
		if (reason.size() == 0) reason = "it has no vertices or polygons";
		error.printf("geometry \"%s\" can't be read: %s", g.name.c_str(), reason.get());
		return 0;
	}
	g.control_points = (int)std::min<int64_t>(values / 3, INT_MAX);
	g.starts.append(0);
	for (int i = 0; i < g.corners.size(); i++) {
		if (g.corners[i] < 0) g.starts.append(i + 1);
	}
	for (int layer = doc.getFirstChild(node); layer >= 0; layer = doc.getNextSibling(layer)) {
		if (doc.getName(layer) != "Layer") continue;
		for (int e = doc.getFirstChild(layer); e >= 0; e = doc.getNextSibling(e)) {
			if (doc.getName(e) != "LayerElement") continue;
			std::string_view type;
			int64_t index;
			const int type_node = doc.findChild(e, "Type"), index_node = doc.findChild(e, "TypedIndex");
			if (type_node < 0 || index_node < 0 || !doc.getString(type_node, 0, type) || !doc.getInteger(index_node, 0, index)) {
				continue; // Assimp fails on it with a line of its own
			}
			int element = -1;
			for (int c = doc.getFirstChild(node); c >= 0 && element < 0; c = doc.getNextSibling(c)) {
				int64_t i;
				if (doc.getName(c) == type && doc.getInteger(c, 0, i) && i == index) element = c;
			}
			if (element < 0) {
				// nothing in the file to lose
				note("failed to resolve vertex layer element: " + text(type) + ", index: " + std::to_string(index), 1);
				continue;
			}
			read_element(g, text(type), index, element);
		}
	}
	return 1;
}

void FileLayers::read_element(Geometry &g, const std::string &type, int64_t index, int element) {
	std::string_view mapping, reference;
	const int m = doc.findChild(element, "MappingInformationType"), r = doc.findChild(element, "ReferenceInformationType");
	if (m < 0 || r < 0 || !doc.getString(m, 0, mapping) || !doc.getString(r, 0, reference)) return;
	if (type == "LayerElementUV") {
		if (index < MaxSets) resolve(g, element, type, "UV", "UVIndex", 2, mapping, reference);
	} else if (type == "LayerElementColor") {
		if (index < MaxSets) resolve(g, element, type, "Colors", "ColorIndex", 4, mapping, reference);
	} else if (type == "LayerElementNormal") {
		if (g.normals_read) return;
		if (resolve(g, element, type, "Normals", "NormalsIndex", 3, mapping, reference) == Read) g.normals_read = 1;
		else if (mapping == "ByPolygon" && g.polygon_normals < 0) g.polygon_normals = element;
	} else if (type == "LayerElementTangent" || type == "LayerElementBinormal") {
		const int tangent = type == "LayerElementTangent";
		int &read = tangent ? g.tangents_read : g.binormals_read;
		if (read) return;
		// Assimp takes the singular names where the plural ones are missing
		const std::string plural = tangent ? "Tangents" : "Binormals";
		const std::string data = doc.findChild(element, plural.c_str()) >= 0 ? plural : plural.substr(0, plural.size() - 1);
		if (resolve(g, element, type, data.c_str(), (data + "Index").c_str(), 3, mapping, reference) == Read) read = 1;
	} else if (type == "LayerElementMaterial") {
		read_materials(g, element, mapping, reference);
	}
}

// The outcome of one element and the line it makes, as Assimp's ResolveVertexDataArray has them:
// vertex_count is the polygon corners, the mapping by vertex counts control points. An empty
// array holds nothing to lose; the normals by polygon are given back.
FileLayers::Outcome FileLayers::resolve(const Geometry &g, int element, const std::string &type, const char *data,
	const char *index, int values, std::string_view mapping, std::string_view reference) {
	const int data_node = doc.findChild(element, data), index_node = doc.findChild(element, index);
	const int indexed = reference == "IndexToDirect" && index_node >= 0;
	const int direct = reference == "Direct" || (reference == "IndexToDirect" && index_node < 0);
	const int64_t corners = g.corners.size();
	int64_t length = 0;
	auto length_line = [&](const char *name, int64_t found, int64_t expected) {
		if (found == expected) return Read;
		note("length of input data unexpected for " + std::string(name) + " mapping: " + std::to_string(found) + ", expected " +
				std::to_string(expected),
			found == 0);
		return NotRead;
	};
	if (mapping == "ByVertice" && direct) {
		if (!array_length(data_node, length) || length % values != 0) return NotRead;
		return length_line("ByVertice", length / values, g.control_points);
	}
	if (mapping == "ByVertice" && indexed) {
		if (!array_length(index_node, length)) return NotRead;
		return length_line("ByVertice", length, corners);
	}
	if (mapping == "ByPolygonVertex" && direct) {
		if (!array_length(data_node, length) || length % values != 0) return NotRead;
		return length_line("ByPolygon", length / values, corners);
	}
	if (mapping == "ByPolygonVertex" && indexed) {
		if (!array_length(index_node, length)) return NotRead;
		return length_line("ByPolygonVertex", std::min(length, corners), corners);
	}
	const int polygon_normals =
		type == "LayerElementNormal" && mapping == "ByPolygon" && (reference == "Direct" || reference == "IndexToDirect");
	note("ignoring vertex data channel, access type not implemented: " + text(mapping) + "," + text(reference), polygon_normals);
	return NotRead;
}

// A material element as Assimp reads it: the index of every polygon, from one index for all
// (AllSame: a list of more than one reads as 0) or one a polygon (ByPolygon), or none where the
// element can't be read or names no material (all below 0); a second one read is left out.
void FileLayers::read_materials(Geometry &g, int element, std::string_view mapping, std::string_view reference) {
	const int polygons = g.polygons();
	Vector<int> indices;
	String reason;
	const int values = doc.findChild(element, "Materials");
	if (g.materials_read || polygons == 0 || values < 0 || !doc.getIntegers(values, indices, reason)) return;
	if (mapping == "AllSame") {
		if (indices.size() == 0) return;
		const int all = indices.size() > 1 ? 0 : indices[0];
		indices.resize(polygons);
		for (int &i : indices) i = all;
	} else if (mapping == "ByPolygon" && reference == "IndexToDirect") {
		const int had = indices.size();
		indices.resize(polygons);
		for (int p = had; p < polygons; p++) indices[p] = 0;
	} else {
		return;
	}
	int named = 0;
	for (int i : indices) named |= i >= 0;
	if (!named) return;
	g.materials = indices;
	g.materials_read = 1;
}

// A polygon whose material index is outside the materials of its model gets Assimp's default
// material. The index names nothing where no material of the file is connected to the model at
// that place; Assimp counts only those connected to the model as a whole (not to a property).
void FileLayers::material_lines() {
	std::unordered_map<int64_t, int> whole, any; // materials of each model
	for (const FbxDocument::Connection &c : connections) {
		auto source = object_of.find(c.source);
		if (source == object_of.end() || doc.getName(source->second) != "Material") continue;
		any[c.destination]++;
		if (c.property.empty()) whole[c.destination]++;
	}
	for (const Geometry &g : geometries) {
		if (!g.materials_read) continue;
		const auto models = models_of.equal_range(g.id);
		for (auto m = models.first; m != models.second; ++m) {
			const int count = whole[m->second], all = any[m->second];
			int names_nothing = 0, names_one = 0;
			for (int i : g.materials) {
				if (i >= 0 && i < count) continue;
				if (i < 0 || i >= all) names_nothing = 1;
				else names_one = 1;
			}
			if (names_nothing) note("material index out of bounds, setting default material", 1);
			if (names_one) note("material index out of bounds, setting default material", 0);
		}
	}
}

// -- Normals by polygon

int FileLayers::read_positions(Geometry &g, String &error) {
	if (g.positions.size() > 0) return 1;
	String reason;
	if (!doc.getNumbers(doc.findChild(g.node, "Vertices"), g.positions, reason)) {
		error.printf("geometry \"%s\" can't be read: %s", g.name.c_str(), reason.get());
		return 0;
	}
	for (int c = 0; c < g.corners.size(); c++) {
		if (g.point(c) >= g.control_points) {
			error.printf("geometry \"%s\": corner %d names control point %d of %d", g.name.c_str(), c, g.point(c), g.control_points);
			return 0;
		}
	}
	return 1;
}

int FileLayers::read_polygon_normals(const Geometry &g, Vector<vec3> &values, Vector<char> &given, String &error) const {
	const int polygons = g.polygons();
	values.resize(polygons);
	given.resize(polygons);
	for (char &k : given) k = 0;
	std::string_view reference;
	doc.getString(doc.findChild(g.polygon_normals, "ReferenceInformationType"), 0, reference);
	const int data_node = doc.findChild(g.polygon_normals, "Normals"), index_node = doc.findChild(g.polygon_normals, "NormalsIndex");
	const int indexed = reference == "IndexToDirect" && index_node >= 0;
	auto unreadable = [&](const String &reason) {
		error.printf("geometry \"%s\": its normals by polygon can't be read: %s", g.name.c_str(), reason.get());
		return 0;
	};
	// The declared lengths first, against what the polygons can use, so that an array longer than
	// that (a few compressed megabytes declare a gigabyte) is refused before it is inflated: a
	// normal each, or an index each into a pool of no more normals than the polygons have corners
	// (a pool may hold normals no polygon names, as one shared with normals by corner would). An
	// empty array holds nothing: every polygon takes its Newell normal.
	int64_t length = 0, index_count = 0;
	String reason;
	if (!doc.getArrayLength(data_node, length, reason) || (indexed && !doc.getArrayLength(index_node, index_count, reason))) {
		return unreadable(reason);
	}
	const int64_t count = length / 3;
	const int wrong_indices = indexed && index_count != polygons && index_count > 0;
	const int64_t usable = indexed ? g.corners.size() : polygons;
	if (length % 3 != 0 || (!indexed && count != polygons && count > 0) || wrong_indices || count > usable) {
		error.printf("geometry \"%s\": %lld normals by polygon for %d polygons", g.name.c_str(),
			(long long)(wrong_indices ? index_count : count), polygons);
		return 0;
	}
	Vector<double> normals;
	Vector<int> indices;
	if (!doc.getNumbers(data_node, normals, reason) || (indexed && !doc.getIntegers(index_node, indices, reason))) {
		return unreadable(reason);
	}
	for (int p = 0; p < polygons; p++) {
		int i = p;
		if (indexed) i = indices.size() > 0 ? indices[p] : -1;
		else if (count == 0) i = -1;
		if (i >= count) {
			error.printf("geometry \"%s\": the normal of polygon %d is number %d of %d", g.name.c_str(), p, i, (int)count);
			return 0;
		}
		if (i < 0) continue; // no value for it
		values[p] = vec3((float)normals[3 * i], (float)normals[3 * i + 1], (float)normals[3 * i + 2]);
		given[p] = 1;
	}
	return 1;
}

void FileLayers::assimp_order(const Geometry &g, Vector<int> &order, Vector<int> &pieces) {
	order.clear();
	pieces.clear();
	const int polygons = g.polygons();
	// each polygon's mesh: its material's rank in the order of first use
	std::unordered_map<int, int> rank;
	Vector<int> mesh_of;
	mesh_of.resize(g.materials.size() == polygons ? polygons : 0);
	for (int p = 0; p < mesh_of.size(); p++) {
		mesh_of[p] = rank.emplace(g.materials[p], (int)rank.size()).first->second;
	}
	if (rank.size() <= 1) {
		for (int p = 0; p < polygons; p++) order.append(p);
		pieces.append(polygons);
		return;
	}
	pieces.resize((int)rank.size());
	for (int &n : pieces) n = 0;
	for (int m : mesh_of) pieces[m]++;
	Vector<int> next;
	next.resize(pieces.size());
	for (int k = 0, at = 0; k < pieces.size(); at += pieces[k++]) next[k] = at;
	order.resize(polygons);
	for (int p = 0; p < polygons; p++) order[next[mesh_of[p]]++] = p;
}

// Whether b's polygons, in Assimp's order, stand where a's do: such meshes can't be told apart.
int FileLayers::same_polygons(Geometry &a, Geometry &b, String &error) {
	if (a.polygons() != b.polygons() || a.corners.size() != b.corners.size()) return 0;
	if (!read_positions(a, error) || !read_positions(b, error)) return -1;
	Vector<int> order_a, pieces_a, order_b, pieces_b;
	assimp_order(a, order_a, pieces_a);
	assimp_order(b, order_b, pieces_b);
	if (!(pieces_a.size() == pieces_b.size())) return 0;
	for (int k = 0; k < pieces_a.size(); k++) {
		if (pieces_a[k] != pieces_b[k]) return 0;
	}
	for (int q = 0; q < order_a.size(); q++) {
		const int pa = order_a[q], pb = order_b[q];
		const int n = a.starts[pa + 1] - a.starts[pa];
		if (n != b.starts[pb + 1] - b.starts[pb]) return 0;
		for (int c = 0; c < n; c++) {
			const int ia = a.point(a.starts[pa] + c), ib = b.point(b.starts[pb] + c);
			for (int j = 0; j < 3; j++) {
				if (!close(a.positions[3 * ia + j], b.positions[3 * ib + j])) return 0;
			}
		}
	}
	return 1;
}

// Whether Assimp's meshes from start on are g's, one a piece: without normals of the file, of
// g's name (where it has one, as Assimp names them), of its polygons in order, at its positions.
int FileLayers::run_matches(const aiScene *scene, const Vector<char> &had_normals, const Geometry &g, const Vector<int> &order,
	const Vector<int> &pieces, unsigned start) const {
	if (start + (unsigned)pieces.size() > scene->mNumMeshes) return 0;
	int q = 0;
	for (int k = 0; k < pieces.size(); k++) {
		const aiMesh *m = scene->mMeshes[start + k];
		if (!m || had_normals[(int)start + k] || m->mNumFaces != (unsigned)pieces[k]) return 0;
		if (!g.name.empty() && g.name != m->mName.C_Str()) return 0;
		for (unsigned f = 0; f < m->mNumFaces; f++, q++) {
			const int p = order[q];
			const aiFace &face = m->mFaces[f];
			if (face.mNumIndices != (unsigned)(g.starts[p + 1] - g.starts[p])) return 0;
			for (unsigned c = 0; c < face.mNumIndices; c++) {
				if (face.mIndices[c] >= m->mNumVertices) return 0;
				const aiVector3D &v = m->mVertices[face.mIndices[c]];
				const int point = g.point(g.starts[p] + (int)c);
				if (!close(v.x, g.positions[3 * point]) || !close(v.y, g.positions[3 * point + 1]) ||
					!close(v.z, g.positions[3 * point + 2])) {
					return 0;
				}
			}
		}
	}
	return 1;
}

int FileLayers::find_polygon_normals(const aiScene *scene, PolygonNormals &normals, String &error) {
	Vector<char> had_normals;
	had_normals.resize((int)scene->mNumMeshes);
	for (unsigned i = 0; i < scene->mNumMeshes; i++) had_normals[(int)i] = scene->mMeshes[i] && scene->mMeshes[i]->mNormals;
	std::unordered_map<unsigned, int> mesh_slot; // scene mesh to its entry in normals
	Vector<vec3> values, twin_values;
	Vector<char> given, twin_given;
	Vector<int> order, pieces;
	Vector<vec3> points;
	for (Geometry &g : geometries) {
		if (g.polygon_normals < 0 || g.normals_read || g.polygons() == 0) continue;
		if (!read_positions(g, error) || !read_polygon_normals(g, values, given, error)) return 0;
		// a geometry at the same place whose normals would differ can't be told from g
		for (Geometry &h : geometries) {
			if (&h == &g || h.normals_read || (!g.name.empty() && !h.name.empty() && g.name != h.name)) continue;
			const int same = same_polygons(g, h, error);
			if (same < 0) return 0;
			if (!same) continue;
			int differ = h.polygon_normals < 0;
			if (!differ) {
				if (!read_polygon_normals(h, twin_values, twin_given, error)) return 0;
				for (int p = 0; p < values.size() && !differ; p++) differ = given[p] != twin_given[p] || (given[p] && !(values[p] == twin_values[p]));
			}
			if (differ) {
				error.printf("geometries \"%s\" and \"%s\" stand at one place with other normals, and Assimp's meshes don't tell "
							 "which is which",
					g.name.c_str(), h.name.c_str());
				return 0;
			}
		}
		assimp_order(g, order, pieces);
		int found = 0;
		for (unsigned start = 0; start < scene->mNumMeshes; start++) {
			if (!run_matches(scene, had_normals, g, order, pieces, start)) continue;
			found = 1;
			int q = 0;
			for (int k = 0; k < pieces.size(); k++) {
				const unsigned index = start + (unsigned)k;
				const aiMesh *m = scene->mMeshes[index];
				auto slot = mesh_slot.find(index);
				if (slot == mesh_slot.end()) {
					slot = mesh_slot.emplace(index, normals.meshes.size()).first;
					normals.meshes.append(PolygonNormals::Mesh());
					PolygonNormals::Mesh &entry = normals.meshes[normals.meshes.size() - 1];
					entry.index = index;
					entry.normals.resize((int)m->mNumVertices);
					entry.given.resize((int)m->mNumVertices);
					for (char &v : entry.given) v = 0;
				}
				PolygonNormals::Mesh &entry = normals.meshes[slot->second];
				for (unsigned f = 0; f < m->mNumFaces; f++, q++) {
					const int p = order[q];
					const aiFace &face = m->mFaces[f];
					const int n = (int)face.mNumIndices;
					if (n < 3) continue; // points and lines have no normals
					vec3 normal = values[p];
					if (!given[p]) {
						points.resize(n);
						for (int c = 0; c < n; c++) points[c] = to_vec3(m->mVertices[face.mIndices[c]]);
						const dvec3 newell = PolygonTriangulator::newellNormal(points.get(), n);
						const double length = std::sqrt(newell.x * newell.x + newell.y * newell.y + newell.z * newell.z);
						// note: a polygon of no area keeps the normals made for a file without them
						if (!(length > 0.0) || !std::isfinite(length)) continue;
						normal = vec3((float)(newell.x / length), (float)(newell.y / length), (float)(newell.z / length));
					}
					for (int c = 0; c < n; c++) {
						entry.normals[(int)face.mIndices[c]] = aiVector3D(normal.x, normal.y, normal.z);
						entry.given[(int)face.mIndices[c]] = 1;
					}
				}
			}
		}
		// Assimp makes meshes of a geometry connected to a model as a whole
		if (!found && models_of.count(g.id) > 0) {
			error.printf("none of Assimp's meshes is geometry \"%s\", whose normals by polygon it leaves out", g.name.c_str());
			return 0;
		}
	}
	return 1;
}

// The lines judged by the file's layers, read; and the normals by polygon where none loses
// anything.
int judge_by(FileLayers &layers, const aiScene *scene, const Vector<String> &judged, PolygonNormals &normals,
	String &error) {
	int lost = 0;
	for (const String &line : judged) {
		if (layers.keeps(reader_text(line.get()))) continue;
		if (lost++ == MaxLostLines) break;
		if (error.size() > 0) error += '\n';
		error += line;
	}
	if (lost > 0) return 0;
	return layers.find_polygon_normals(scene, normals, error);
}

} // namespace

namespace fbx_detail {

int judge_layer_lines(FileTree &tree, const aiScene *scene, const Vector<String> &judged, PolygonNormals &normals,
	String &error) {
	const FbxDocument *doc = tree.get();
	String reason;
	if (!doc) {
		reason = tree.getError();
	} else {
		FileLayers layers(*doc);
		if (layers.read(reason)) return judge_by(layers, scene, judged, normals, error);
		if (reason.size() == 0) reason = "the file's layers can't be read";
	}
	error.printf("%s\nthe file's own layer elements can't be read to tell what it loses: %s", judged[0].get(), reason.get());
	return 0;
}

void apply_polygon_normals(const PolygonNormals &normals, const aiScene *scene) {
	for (const PolygonNormals::Mesh &entry : normals.meshes) {
		aiMesh *m = entry.index < scene->mNumMeshes ? scene->mMeshes[entry.index] : nullptr;
		// note: Assimp makes normals for every mesh that has a triangle or polygon
		if (!m || !m->mNormals || m->mNumVertices != (unsigned)entry.normals.size()) continue;
		for (int v = 0; v < entry.normals.size(); v++) {
			if (entry.given[v]) m->mNormals[v] = entry.normals[v];
		}
	}
}

} // namespace fbx_detail
