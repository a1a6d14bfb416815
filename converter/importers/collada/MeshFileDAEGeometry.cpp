// COLLADA sources and geometry: number and name sources with their accessors, and the
// "polygons", "polylist" and "triangles" primitives of each mesh as arrays and triangle corners.
#include "converter/importers/collada/MeshFileDAE.h"

#include "converter/importers/PolygonTriangulator.h"
#include "core/Log.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

const char *const BLANKS = " \t\n\r";

// Accessor fields and params into out; 0 with a message for an accessor that would address
// before its array or never advance.
int read_accessor(Xml *accessor, MeshFileDAE::Accessor &out) {
	int count = accessor->getIntArg("count", 0);
	int offset = accessor->getIntArg("offset", 0);
	int stride = accessor->getIntArg("stride", 1);
	if (count < 0 || offset < 0 || stride < 1) {
		Log::error("MeshFileDAE::parse_source(): bad accessor count %d offset %d stride %d\n", count, offset, stride);
		return 0;
	}
	out.count = count;
	out.offset = offset;
	out.stride = stride;
	for (int i = 0; i < accessor->getNumChildren(); i++) {
		Xml *child = accessor->getChild(i);
		if (child->getName() != "param") continue;
		MeshFileDAE::Param param;
		param.name = child->getArg("name", String::emptyString);
		param.type = child->getArg("type", String::emptyString);
		out.params.append(param);
	}
	return 1;
}

template <class Items>
void reset_source(MeshFileDAE::Accessor &out, Items &items) {
	out.input_offset = 0;
	out.count = 0;
	out.offset = 0;
	out.stride = 1;
	items.clear();
	out.params.clear();
}

// The accessor of a source, and the array it names when it has a "source" argument; 0 when the
// source has no accessor or its array can't be found.
int find_accessor(MeshFileDAE &dae, Xml *source, Xml *&accessor, Xml *&array) {
	accessor = nullptr;
	array = nullptr;
	Xml *technique = source->getChild("technique_common");
	if (technique != nullptr) accessor = technique->getChild("accessor");
	if (accessor == nullptr) return 0;
	if (!accessor->isArg("source")) return 1;
	array = dae.get_node_id(source, accessor->getArg("source").get());
	return array != nullptr;
}

// The working sources of a primitive, in the order of the fields of MeshFileDAE::Vertex.
enum { Position, Normal, Tangent, Binormal, Texcoord0, Texcoord1, Color, NumSources };

int32_t MeshFileDAE::Vertex::*const VERTEX_FIELDS[NumSources] = {&MeshFileDAE::Vertex::position,
	&MeshFileDAE::Vertex::normal, &MeshFileDAE::Vertex::tangent, &MeshFileDAE::Vertex::binormal,
	&MeshFileDAE::Vertex::texcoord_0, &MeshFileDAE::Vertex::texcoord_1, &MeshFileDAE::Vertex::color};

// Semantics of the inputs inside "vertices" and of those that name a source directly.
int vertices_semantic(const String &semantic) {
	if (semantic == "POSITION") return Position;
	if (semantic == "NORMAL") return Normal;
	if (semantic == "TEXCOORD") return Texcoord0;
	if (semantic == "TEXTANGENT") return Tangent;
	if (semantic == "TEXBINORMAL") return Binormal;
	if (semantic == "COLOR") return Color;
	return -1;
}

// none stands for a source not given yet.
int input_semantic(const String &semantic, const MeshFileDAE::Source *const *sources, const MeshFileDAE::Source *none) {
	if (semantic == "VERTEX") return Position;
	if (semantic == "TEXCOORD") {
		// the order of the inputs gives the sets; a third is not kept
		if (sources[Texcoord0] == none) return Texcoord0;
		if (sources[Texcoord1] == none) return Texcoord1;
		return -1;
	}
	if (semantic == "POSITION") return -1;
	return vertices_semantic(semantic);
}

vec2 make_element(const float *v, vec2 *) { return vec2(v[0], v[1]); }
vec3 make_element(const float *v, vec3 *) { return vec3(v[0], v[1], v[2]); }
vec4 make_element(const float *v, vec4 *) { return vec4(v[0], v[1], v[2], v[3]); }

// The number of elements of a source: one per stride of its values from its offset.
int element_count(const MeshFileDAE::Source &source) {
	const int64_t size = source.values.size();
	if (source.offset >= size) return 0;
	return (int)((size - source.offset + source.stride - 1) / source.stride);
}

// Element index of the source. Components the source lacks, also those a short last element
// lacks, keep the defaults.
template <class T>
T source_element(const MeshFileDAE::Source &source, int index, int components, const float *defaults) {
	const int64_t size = source.values.size();
	const int64_t at = source.offset + (int64_t)index * source.stride;
	float v[4] = {defaults[0], defaults[1], defaults[2], defaults[3]};
	const int64_t n = std::min<int64_t>(std::min<int64_t>(source.stride, components), size - at);
	for (int64_t c = 0; c < n; c++) v[c] = source.values[(int)(at + c)];
	return make_element(v, (T *)nullptr);
}

// Fills out with the elements of the source (count of them) that the corners' field uses, in
// source order, and renumbers the field to them; indices, when given, receives each one's index
// in the source. A source with elements gives one at least, so that the array's presence shows:
// the primitives of a geometry share their sources, and each keeps only what it uses. A source
// much larger than the corners is not walked: their indices are sorted instead.
template <class T>
void gather_used(const MeshFileDAE::Source &source, int count, int field, Vector<MeshFileDAE::Vertex> &vertices,
	Vector<int> &rank, Vector<T> &out, int components, const float *defaults, Vector<int> *indices = nullptr) {
	if (count == 0) return;
	int32_t MeshFileDAE::Vertex::*member = VERTEX_FIELDS[field];
	Vector<int> used;
	const int dense = (int64_t)count <= 4 * (int64_t)vertices.size() + 1024;
	if (dense) {
		rank.resize(count);
		for (int i = 0; i < count; i++) rank[i] = -1;
		for (const MeshFileDAE::Vertex &v : vertices) {
			if (v.*member >= 0) rank[v.*member] = 0;
		}
		for (int i = 0; i < count; i++) {
			if (rank[i] == 0) {
				rank[i] = used.size();
				used.append(i);
			}
		}
	} else {
		for (const MeshFileDAE::Vertex &v : vertices) {
			if (v.*member >= 0) used.append(v.*member);
		}
		std::sort(used.begin(), used.end());
		used.resize((int)(std::unique(used.begin(), used.end()) - used.begin()));
	}
	if (used.size() == 0) used.append(0);
	out.reserve(used.size());
	if (indices != nullptr) indices->reserve(used.size());
	for (int i : used) {
		out.append(source_element<T>(source, i, components, defaults));
		if (indices != nullptr) indices->append(i);
	}
	for (MeshFileDAE::Vertex &v : vertices) {
		if (v.*member < 0) continue;
		v.*member = dense ? rank[v.*member] : (int32_t)(std::lower_bound(used.begin(), used.end(), v.*member) - used.begin());
	}
}

// The primitive elements read, by how their "p" elements lay out triangles.
enum { NoShape = -1, Triangles, Polygons, Polylist, Strips, Fans };

int primitive_shape(const String &name) {
	if (name == "triangles") return Triangles;
	if (name == "polygons") return Polygons;
	if (name == "polylist") return Polylist;
	if (name == "tristrips") return Strips;
	if (name == "trifans") return Fans;
	return NoShape;
}

// The tuple of a strip at place q of its triangles: triangle k joins tuples k, k + 1 and k + 2,
// every second one with its first two swapped, so that the strip keeps one winding.
int stripCorner(int q) {
	const int k = q / 3, r = q % 3;
	return k + (k % 2 == 1 && r < 2 ? 1 - r : r);
}

// The fewest bytes a corner takes in a surface (a position and its two indices): a primitive of
// more corners than the surfaces of a load may hold is refused before they are made.
const int MinCornerBytes = sizeof(vec3) + 2 * sizeof(int);

int64_t mul_count(int64_t a, int64_t b) {
	if (a != 0 && b > INT64_MAX / a) return INT64_MAX;
	return a * b;
}

} // namespace

// -- Sources

void MeshFileDAE::parse_source(Xml *source, Source &out) {
	reset_source(out, out.values);
	Xml *accessor, *array;
	if (!find_accessor(*this, source, accessor, array)) return;
	if (array != nullptr && array->getName() == "float_array") {
		const int count = array->getIntArg("count");
		// The text decides the allocation: at most count values, only those it holds.
		out.values.reserve(std::max(0, std::min(count, array->getData().size())));
		String bad;
		if (array->getFloatArrayDataChecked(out.values, bad) < 0) {
			// note: the load fails; no value is taken for one that is none
			refuse_number(array, bad, 1);
			out.values.clear();
		} else if (out.values.size() != count) {
			Log::error("MeshFileDAE::parse_source(): can't read %d elements\n", count);
			if (count >= 0 && out.values.size() > count) out.values.resize(count);
		}
	}
	if (!read_accessor(accessor, out)) reset_source(out, out.values);
}

void MeshFileDAE::parse_source(Xml *source, NameSource &out) {
	reset_source(out, out.names);
	Xml *accessor, *array;
	if (!find_accessor(*this, source, accessor, array)) return;
	if (array != nullptr && (array->getName() == "Name_array" || array->getName() == "IDREF_array")) {
		const int count = array->getIntArg("count");
		// Names are separated by blanks, as exporters write them, or by commas.
		const char *s = array->getData().get();
		while (*s != 0 && strchr(BLANKS, *s) != nullptr) s++;
		String name;
		for (int n; *s != 0 && (n = Xml::read_token(s, name)) > 0; s += n) out.names.append(name);
		if (out.names.size() != count) Log::error("MeshFileDAE::parse_source(): can't read %d elements\n", count);
	}
	if (!read_accessor(accessor, out)) reset_source(out, out.names);
}

float MeshFileDAE::get_value(const Source &source, int index, int component) const {
	const int64_t i = (int64_t)index * source.stride + source.offset + component;
	if (i >= 0 && i < source.values.size()) return source.values[(int)i];
	log_error("MeshFileDAE::get_value(): bad index %d:%d\n", index, component);
	bad_values++;
	return 0.0f;
}

// -- Index lists

int MeshFileDAE::read_int_array(Xml *element, int64_t count, Vector<int> &out, const char *method) {
	// Every number takes a character of the text at least, so a larger count is refused before
	// anything is allocated for it.
	if (count < 0 || count > element->getData().size()) {
		Log::error("MeshFileDAE::%s(): can't read %lld elements from \"%s\" node\n", method, (long long)count,
			element->getName().get());
		return 0;
	}
	out.resize((int)count);
	String bad;
	const int read = element->getIntArrayDataChecked(out.get(), (int)count, bad);
	if (read < 0) refuse_number(element, bad, 0);
	return read > 0;
}

int MeshFileDAE::read_int_array(Xml *element, Vector<int> &out) {
	String bad;
	if (element->getIntArrayDataChecked(out, bad) >= 0) return 1;
	refuse_number(element, bad, 0);
	out.clear();
	return 0;
}

int MeshFileDAE::read_input_offset(Xml *input, int64_t &stride, const char *method) {
	const int offset = input->getIntArg("offset", 0);
	if (offset < 0) {
		Log::error("MeshFileDAE::%s(): bad input offset %d\n", method, offset);
		return -1;
	}
	stride = std::max<int64_t>(stride, (int64_t)offset + 1);
	return offset;
}

int MeshFileDAE::read_vertex_counts(Xml *element, int count, Vector<int> &counts, int64_t &sum, const char *method) {
	Xml *vcount = element->find("vcount");
	if (vcount == nullptr) {
		Log::error("MeshFileDAE::%s(): can't find vcount node\n", method);
		return 0;
	}
	if (!read_int_array(vcount, count, counts, method)) return 0;
	sum = 0;
	for (int i = 0; i < counts.size(); i++) {
		if (counts[i] < 0) {
			Log::error("MeshFileDAE::%s(): bad vertex count %d\n", method, counts[i]);
			return 0;
		}
		sum += counts[i];
	}
	return 1;
}

int MeshFileDAE::read_polygons(Xml *element, Xml *indices, int count, int64_t stride, Vector<int> &counts,
	Vector<int> &out, const char *method) {
	int64_t sum = 0;
	if (!read_vertex_counts(element, count, counts, sum, method)) return 0;
	return read_int_array(indices, mul_count(sum, stride), out, method);
}

// -- Geometry

void MeshFileDAE::parse_geometries(Xml *library) {
	// Filled in place, with room made first: a primitive's arrays are never copied.
	int count = 0;
	for (int i = 0; i < library->getNumChildren(); i++) count += library->getChild(i)->getName() == "geometry";
	geometries.reserve(geometries.size() + count);
	for (int i = 0; i < library->getNumChildren(); i++) {
		Xml *element = library->getChild(i);
		if (element->getName() != "geometry") continue;
		geometries.append(Geometry());
		Geometry &geometry = geometries[geometries.size() - 1];
		geometry.id = element->getArg("id", String::emptyString);
		geometry.name = element->getArg("name", String::emptyString);
		for (int j = 0; j < element->getNumChildren(); j++) {
			Xml *mesh = element->getChild(j);
			if (mesh->getName() != "mesh") continue;
			int primitives = 0;
			for (int k = 0; k < mesh->getNumChildren(); k++) {
				primitives += primitive_shape(mesh->getChild(k)->getName()) != NoShape;
			}
			geometry.primitives.reserve(geometry.primitives.size() + primitives);
			for (int k = 0; k < mesh->getNumChildren(); k++) {
				Xml *child = mesh->getChild(k);
				if (primitive_shape(child->getName()) == NoShape) continue;
				const int index = geometry.primitives.size();
				geometry.primitives.append(Primitive());
				Primitive &primitive = geometry.primitives[index];
				primitive.name = child->getArg("name", String::emptyString);
				primitive.material = child->getArg("material", String::emptyString);
				parse_primitive(mesh, child, primitive);
				if (primitive.fault.size() > 0 && geometry.fault.size() == 0) {
					geometry.fault = String::format("%s of \"%s\" geometry", primitive.fault.get(), geometry.id.get());
				}
				if (primitive.vertices.size() == 0 || primitive.positions.size() == 0) geometry.primitives.resize(index);
			}
			if (primitives == 0) parse_vertices(mesh, geometry);
		}
		// A geometry with a fault stays, for a node that places it to fail the load.
		if (geometry.primitives.size() == 0 && geometry.vertex_positions.size() == 0 && geometry.fault.size() == 0) {
			geometries.resize(geometries.size() - 1);
		}
		// The sources read for this geometry's primitives go with it.
		parsed_sources.clear();
	}
}

void MeshFileDAE::parse_primitive(Xml *mesh, Xml *element, Primitive &primitive) {
	const String &kind = element->getName();
	const int shape = primitive_shape(kind);
	static const Source none;
	const Source *sources[NumSources];
	int offsets[NumSources];
	const Source *array_sources[NumSources];
	int array_sizes[NumSources];
	for (int k = 0; k < NumSources; k++) {
		sources[k] = array_sources[k] = &none;
		offsets[k] = array_sizes[k] = 0;
	}
	int64_t stride = 1; // indices per corner
	int bad_indices = 0;
	Vector<int> indices;
	Vector<int> counts;
	// The runs of a "p" (polygons, strips or fans): first tuple and tuple count, for each of 3
	// tuples or more; and the corners of one.
	Vector<int> runs;
	Vector<Vertex> run;
	// The polygons of more than 3 vertices as the corners hold them: first corner and count.
	Vector<int> polygons;
	// A "polylist" reads its one "vcount" once for all its "p" elements: 1 read, -1 failed.
	int vcount_read = 0;
	int64_t vertex_sum = 0;
	// Only the first part that can't be read is kept: the load fails with it where the geometry
	// is placed.
	auto fault = [&](const InlineString &text) {
		if (primitive.fault.size() == 0) primitive.fault = text;
	};
	auto unread_input = [&](const String &semantic) {
		fault(String::format("can't read \"%s\" input of \"%s\" element", semantic.get(), kind.get()));
	};
	auto unread_p = [&]() { fault(String::format("can't read \"p\" of \"%s\" element", kind.get())); };

	for (int i = 0; i < element->getNumChildren(); i++) {
		Xml *child = element->getChild(i);
		const String &name = child->getName();
		if (name == "input") {
			// An input of a semantic that is read, but that can't be, leaves its indices in the
			// "p" without an array.
			const String &semantic = child->getArg("semantic", String::emptyString);
			const int read = input_semantic(semantic, sources, &none) >= 0;
			const int offset = read_input_offset(child, stride, "parse_primitive");
			Xml *input = offset < 0 ? nullptr : get_node_id(mesh, child->getArg("source").get());
			if (input == nullptr) {
				if (read) unread_input(semantic);
				continue;
			}
			if (input->getName() == "vertices") {
				for (int j = 0; j < input->getNumChildren(); j++) {
					Xml *inner = input->getChild(j);
					if (inner->getName() != "input") continue;
					const String &inner_semantic = inner->getArg("semantic", String::emptyString);
					const int k = vertices_semantic(inner_semantic);
					if (k < 0) continue;
					Xml *source = get_node_id(mesh, inner->getArg("source").get());
					if (source == nullptr) {
						unread_input(inner_semantic);
						continue;
					}
					sources[k] = &parsed_source(source);
					offsets[k] = offset;
				}
			} else if (input->getName() == "source") {
				const int k = input_semantic(semantic, sources, &none);
				if (k < 0) continue;
				sources[k] = &parsed_source(input);
				offsets[k] = offset;
			} else if (read) {
				unread_input(semantic);
			}
			continue;
		}
		if (name == "ph") {
			fault(String::format("polygons with holes in \"%s\" element", kind.get()));
			continue;
		}
		if (name != "p") continue;

		const int count = element->getIntArg("count");
		if (count < 1) {
			// a "p" of an element that counts nothing is left out: only an empty one loses nothing
			if (String::trim(child->getData().get(), BLANKS).size() > 0) unread_p();
			continue;
		}
		// The arrays come from the sources the first "p" with positions meets.
		if (array_sizes[Position] == 0) {
			for (int k = 0; k < NumSources; k++) {
				array_sources[k] = sources[k];
				array_sizes[k] = element_count(*sources[k]);
			}
			// corners of earlier "p" elements were checked against the arrays taken before
			for (Vertex &v : primitive.vertices) {
				for (int k = 0; k < NumSources; k++) {
					int32_t &index = v.*VERTEX_FIELDS[k];
					if (index >= array_sizes[k]) {
						bad_indices++;
						index = -1;
					}
				}
			}
		}

		// Corner indices, and the runs of tuples to lay out as triangles: each "p" of "polygons",
		// "tristrips" and "trifans" is one, and "vcount" gives those of a "polylist".
		if (shape == Polygons || shape == Strips || shape == Fans) {
			// note: "p" texts separate numbers by blanks or commas alike
			if (!read_int_array(child, indices)) {
				unread_p();
				continue;
			}
			runs.resize(2);
			runs[0] = 0;
			runs[1] = (int)(indices.size() / stride);
		} else if (shape == Polylist) {
			if (vcount_read == 0) {
				vcount_read = read_vertex_counts(element, count, counts, vertex_sum, "parse_primitive") ? 1 : -1;
				runs.clear();
				int64_t start = 0;
				for (int k = 0; vcount_read > 0 && k < counts.size(); k++) {
					if (counts[k] >= 3) {
						runs.append((int)start);
						runs.append(counts[k]);
					}
					start += counts[k];
				}
			}
			if (vcount_read < 0 || !read_int_array(child, mul_count(vertex_sum, stride), indices, "parse_primitive")) {
				unread_p();
				continue;
			}
		} else {
			if (!read_int_array(child, mul_count(mul_count(count, stride), 3), indices, "parse_primitive")) {
				unread_p();
				continue;
			}
		}
		const int64_t tuples = indices.size() / stride;

		// Each tuple gives a corner; an index outside its array, also an array its source can't
		// give, is counted and becomes -1.
		int used[NumSources];
		for (int k = 0; k < NumSources; k++) used[k] = sources[k] != &none && offsets[k] < stride;
		auto corner = [&](int64_t tuple) {
			Vertex v = {-1, -1, -1, -1, -1, -1, -1};
			const int *group = indices.get() + tuple * stride;
			for (int k = 0; k < NumSources; k++) {
				if (!used[k]) continue;
				int index = group[offsets[k]];
				if (index < 0 || index >= array_sizes[k]) {
					bad_indices++;
					index = -1;
				}
				v.*VERTEX_FIELDS[k] = index;
			}
			return v;
		};

		// A run of n tuples makes n - 2 triangles: counted before any is made, since a run of a few
		// bytes a tuple makes three corners of them.
		Vector<Vertex> &vertices = primitive.vertices;
		int64_t corners = tuples - tuples % 3;
		if (shape != Triangles) {
			corners = 0;
			for (int k = 0; k < runs.size(); k += 2) corners += 3 * (int64_t)std::max(runs[k + 1] - 2, 0);
		}
		const int64_t total = vertices.size() + corners;
		if (total > INT32_MAX || (double)total * MinCornerBytes > (double)limits.surface_bytes) {
			refuse("more than %lld bytes of surfaces", (long long)limits.surface_bytes);
			continue;
		}
		vertices.reserve((int)total);
		if (shape == Triangles) {
			for (int64_t t = 0; t < corners; t++) vertices.append(corner(t));
			continue;
		}
		for (int k = 0; k < runs.size(); k += 2) {
			const int64_t start = runs[k];
			const int n = runs[k + 1];
			if (n < 3) continue;
			// polygons are fanned until triangulate_polygons clips those the fan does not cover
			if (n > 3 && (shape == Polygons || shape == Polylist)) {
				polygons.append(vertices.size());
				polygons.append(n);
			}
			run.resize(n);
			for (int j = 0; j < n; j++) run[j] = corner(start + j);
			for (int q = 0; q < 3 * (n - 2); q++) {
				vertices.append(run[shape == Strips ? stripCorner(q) : PolygonTriangulator::fanCorner(q)]);
			}
		}
	}
	Vector<Vertex> &vertices = primitive.vertices;
	triangulate_polygons(primitive, *array_sources[Position], polygons);
	if (vertices.size() > 0 && array_sources[Position] == &none) {
		fault(String::format("corners without positions in \"%s\" element", kind.get()));
	}
	if (bad_indices > 0) fault(String::format("%d indices outside their arrays in \"%s\" element", bad_indices, kind.get()));

	static const float zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
	static const float one[4] = {1.0f, 1.0f, 1.0f, 1.0f};
	Vector<int> rank;
	gather_used(*array_sources[Position], array_sizes[Position], Position, vertices, rank, primitive.positions, 3, zero,
		&primitive.position_indices);
	gather_used(*array_sources[Normal], array_sizes[Normal], Normal, vertices, rank, primitive.normals, 3, zero);
	gather_used(*array_sources[Tangent], array_sizes[Tangent], Tangent, vertices, rank, primitive.tangents, 3, zero);
	gather_used(*array_sources[Binormal], array_sizes[Binormal], Binormal, vertices, rank, primitive.binormals, 3, zero);
	gather_used(*array_sources[Texcoord0], array_sizes[Texcoord0], Texcoord0, vertices, rank, primitive.texcoords_0, 2, zero);
	gather_used(*array_sources[Texcoord1], array_sizes[Texcoord1], Texcoord1, vertices, rank, primitive.texcoords_1, 2, zero);
	gather_used(*array_sources[Color], array_sizes[Color], Color, vertices, rank, primitive.colors, 4, one);
	primitive.source_positions = array_sizes[Position];
	primitive.source_normals = array_sizes[Normal];
	primitive.source_tangents = array_sizes[Tangent];
	primitive.source_binormals = array_sizes[Binormal];

	if (primitive.normals.size() == 0 && primitive.positions.size() > 0) generate_normals(primitive);
}

void MeshFileDAE::generate_normals(Primitive &primitive) {
	primitive.source_normals = primitive.source_positions;
	Vector<vec3> &normals = primitive.normals;
	Vector<Vertex> &vertices = primitive.vertices;
	normals.resize(primitive.positions.size());
	for (int i = 0; i < normals.size(); i++) normals[i] = vec3();
	for (int i = 0; i + 2 < vertices.size(); i += 3) {
		Vertex *v = &vertices[i];
		for (int j = 0; j < 3; j++) v[j].normal = v[j].position;
		if (v[0].position < 0 || v[1].position < 0 || v[2].position < 0) continue;
		const vec3 n = triangleNormal(primitive.positions[v[0].position], primitive.positions[v[1].position],
			primitive.positions[v[2].position]);
		for (int j = 0; j < 3; j++) normals[v[j].position] += n;
	}
	for (int i = 0; i < normals.size(); i++) normals[i] = normalize(normals[i]);
}

void MeshFileDAE::parse_vertices(Xml *mesh, Geometry &geometry) {
	Xml *vertices = mesh->getChild("vertices");
	if (vertices == nullptr) return;
	static const float zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
	for (int i = 0; i < vertices->getNumChildren(); i++) {
		Xml *input = vertices->getChild(i);
		if (input->getName() != "input") continue;
		const String &semantic = input->getArg("semantic", String::emptyString);
		const int k = vertices_semantic(semantic);
		if (k != Position && k != Normal) continue;
		Xml *source = get_node_id(mesh, input->getArg("source").get());
		if (source == nullptr) {
			if (geometry.fault.size() == 0) {
				geometry.fault = String::format("can't read \"%s\" input of \"vertices\" element of \"%s\" geometry",
					semantic.get(), geometry.id.get());
			}
			continue;
		}
		const Source &values = parsed_source(source);
		Vector<vec3> &out = k == Position ? geometry.vertex_positions : geometry.vertex_normals;
		out.resize(element_count(values));
		for (int j = 0; j < out.size(); j++) out[j] = source_element<vec3>(values, j, 3, zero);
	}
}

void MeshFileDAE::lay_out_target(const Geometry &target, const Primitive &base, Primitive &out) {
	// The base's corners over the target's vertices: each array element of the base stands for the
	// source element (the vertex) of position_indices, and so do the target's.
	out.vertices = base.vertices;
	out.source_positions = base.source_positions;
	out.positions.resize(base.positions.size());
	for (int i = 0; i < out.positions.size(); i++) out.positions[i] = target.vertex_positions[base.position_indices[i]];
	if (target.vertex_normals.size() == 0) {
		generate_normals(out);
		return;
	}
	out.source_normals = base.source_positions;
	out.normals.resize(base.positions.size());
	for (int i = 0; i < out.normals.size(); i++) out.normals[i] = target.vertex_normals[base.position_indices[i]];
	for (Vertex &v : out.vertices) v.normal = v.position;
}

void MeshFileDAE::triangulate_polygons(Primitive &primitive, const Source &positions, const Vector<int> &polygons) {
	read_corners += primitive.vertices.size();
	if (polygons.size() == 0 || over_budget) return;
	const int64_t budget = PolygonTriangulator::budget(read_corners);
	static const float zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
	PolygonTriangulator triangulator;
	Vector<vec3> points;
	Vector<Vertex> polygon;
	for (int i = 0; i < polygons.size(); i += 2) {
		Vertex *fan = &primitive.vertices[polygons[i]];
		const int n = polygons[i + 1];
		points.resize(n);
		polygon.resize(n);
		int placed = 1;
		for (int k = 0; k < n && placed; k++) {
			polygon[k] = fan[PolygonTriangulator::fanPlace(k)];
			placed = polygon[k].position >= 0;
			if (placed) points[k] = source_element<vec3>(positions, polygon[k].position, 3, zero);
		}
		// note: a corner without a position gives nothing to place the polygon by: it keeps the fan
		if (!placed) continue;
		int64_t left = budget - triangulation_steps;
		const PolygonTriangulator::Result result = triangulator.triangulate(points.get(), n, left);
		triangulation_steps = budget - left;
		if (result == PolygonTriangulator::OverBudget) {
			over_budget = 1;
			over_budget_first = refusal.size() == 0;
			return;
		}
		not_simple += result == PolygonTriangulator::NotSimple;
		if (result != PolygonTriangulator::Clipped) continue;
		const int *triangles = triangulator.triangles();
		primitive.clipped.append(polygons[i]);
		primitive.clipped.append(n);
		for (int j = 0; j < 3 * (n - 2); j++) {
			fan[j] = polygon[triangles[j]];
			primitive.clipped.append(triangles[j]);
		}
	}
}

const MeshFileDAE::Source &MeshFileDAE::parsed_source(Xml *source) {
	// A mesh may hold a source for each of many primitives: found by its element, not by a walk
	// over those read before.
	auto found = parsed_sources.try_emplace(source);
	if (found.second) parse_source(source, found.first->second);
	return found.first->second;
}

int MeshFileDAE::find_geometry(const char *address) const {
	return find_by_id(geometries, geometry_ids, address);
}
