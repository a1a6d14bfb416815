// COLLADA sources and geometry: number and name sources with their accessors, and the
// "polygons", "polylist" and "triangles" primitives of each mesh as arrays and triangle corners.
#include "converter/importers/MeshFileDAE.h"

#include "core/Log.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// Leading blanks are skipped before the first name of a name array.
const char *const BLANKS = " \t\n\r";

// Accessor fields and params into out; 0 with a message for an accessor that would address
// before its array or never advance.
int read_accessor(Xml *accessor, MeshFileDAE::Accessor &out) {
	// Missing arguments default to count 0, offset 0 and stride 1; a stride below 1 would make
	// fill_array loop without advancing.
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
	// Only "param" children are kept; they are stored in document order.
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

// Indexed by the enum above, so corner() can write any source's index into its Vertex field
// through one loop.
int32_t MeshFileDAE::Vertex::*const VERTEX_FIELDS[NumSources] = {&MeshFileDAE::Vertex::position,
	&MeshFileDAE::Vertex::normal, &MeshFileDAE::Vertex::tangent, &MeshFileDAE::Vertex::binormal,
	&MeshFileDAE::Vertex::texcoord_0, &MeshFileDAE::Vertex::texcoord_1, &MeshFileDAE::Vertex::color};

// Sizes of the arrays already filled on the primitive; the default case is Color.
int array_size(const MeshFileDAE::Primitive &p, int source) {
	switch (source) {
	case Position: return p.positions.size();
	case Normal: return p.normals.size();
	case Tangent: return p.tangents.size();
	case Binormal: return p.binormals.size();
	case Texcoord0: return p.texcoords_0.size();
	case Texcoord1: return p.texcoords_1.size();
	default: return p.colors.size();
	}
}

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

// Only inputs that point straight at a "source" come here; an input pointing at "vertices" is read
// through vertices_semantic.
int input_semantic(const String &semantic, const MeshFileDAE::Source *sources) {
	if (semantic == "VERTEX") return Position;
	if (semantic == "TEXCOORD") {
		// the order of the inputs gives the sets; a third is not kept
		if (sources[Texcoord0].values.size() == 0) return Texcoord0;
		if (sources[Texcoord1].values.size() == 0) return Texcoord1;
		return -1;
	}
	// POSITION is only taken from inside "vertices"; a direct POSITION input is ignored.
	if (semantic == "POSITION") return -1;
	return vertices_semantic(semantic);
}

// The unused pointer only picks the overload, so fill_array can build any of the three vector
// types from the same float buffer.
vec2 make_element(const float *v, vec2 *) { return vec2(v[0], v[1]); }
vec3 make_element(const float *v, vec3 *) { return vec3(v[0], v[1], v[2]); }
vec4 make_element(const float *v, vec4 *) { return vec4(v[0], v[1], v[2], v[3]); }

// One element per stride of the source's values from its offset. Components the source lacks,
// also those a short last element lacks, keep the defaults.
template <class T>
void fill_array(const MeshFileDAE::Source &source, Vector<T> &out, int components, const float *defaults) {
	const int64_t size = source.values.size();
	const int64_t stride = source.stride;
	if (source.offset >= size) return;
	// (size - offset + stride - 1) / stride is the element count rounded up: (7 + 2) / 3 = 3
	// above.
	out.reserve((int)((size - source.offset + stride - 1) / stride));
	for (int64_t i = source.offset; i < size; i += stride) {
		float v[4] = {defaults[0], defaults[1], defaults[2], defaults[3]};
		const int64_t n = std::min<int64_t>(std::min<int64_t>(stride, components), size - i);
		for (int64_t c = 0; c < n; c++) v[c] = source.values[(int)(i + c)];
		out.append(make_element(v, (T *)nullptr));
	}
}

// Saturates at INT64_MAX instead of overflowing; read_int_array then refuses that count because no
// text is that long.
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
		array->getFloatArrayData(out.values);
		if (out.values.size() != count) {
			Log::error("MeshFileDAE::parse_source(): can't read %d elements\n", count);
			// Fewer values than count are logged and kept; more are logged and cut back to count.
			if (count >= 0 && out.values.size() > count) out.values.resize(count);
		}
	}
	// A bad accessor discards the values too, so the source reads as empty.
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
		// Stops at the end of the text or at the first token read_token cannot return.
		for (int n; *s != 0 && (n = Xml::read_token(s, name)) > 0; s += n) out.names.append(name);
		// A mismatch is only logged; the names read are kept.
		if (out.names.size() != count) Log::error("MeshFileDAE::parse_source(): can't read %d elements\n", count);
	}
	if (!read_accessor(accessor, out)) reset_source(out, out.names);
}

float MeshFileDAE::get_value(const Source &source, int index, int component) const {
	// 64-bit arithmetic keeps a large index times stride from wrapping around into range; out of
	// range gives 0.0 with a message.
	const int64_t i = (int64_t)index * source.stride + source.offset + component;
	if (i >= 0 && i < source.values.size()) return source.values[(int)i];
	Log::error("MeshFileDAE::get_value(): bad index %d:%d\n", index, component);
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
	// The array is sized to count before it is filled; the return value is whatever
	// getIntArrayData reports.
	out.resize((int)count);
	return element->getIntArrayData(out.get(), (int)count);
}

// The stride grows to cover the largest offset seen: inputs at offsets 0, 1 and 2 give a stride of
// 3.
int MeshFileDAE::read_input_offset(Xml *input, int64_t &stride, const char *method) {
	const int offset = input->getIntArg("offset", 0);
	if (offset < 0) {
		Log::error("MeshFileDAE::%s(): bad input offset %d\n", method, offset);
		return -1;
	}
	stride = std::max<int64_t>(stride, (int64_t)offset + 1);
	return offset;
}

// counts gets one vertex count per polygon, and out gets their sum times stride indices: vcount "4
// 3" with stride 2 asks for 14.
int MeshFileDAE::read_polygons(Xml *element, Xml *indices, int count, int64_t stride, Vector<int> &counts,
	Vector<int> &out, const char *method) {
	Xml *vcount = element->find("vcount");
	if (vcount == nullptr) {
		Log::error("MeshFileDAE::%s(): can't find vcount node\n", method);
		return 0;
	}
	if (!read_int_array(vcount, count, counts, method)) return 0;
	int64_t sum = 0;
	for (int i = 0; i < counts.size(); i++) {
		// A negative vertex count is refused here, so the sum used below never shrinks.
		if (counts[i] < 0) {
			Log::error("MeshFileDAE::%s(): bad vertex count %d\n", method, counts[i]);
			return 0;
		}
		sum += counts[i];
	}
	return read_int_array(indices, mul_count(sum, stride), out, method);
}

// -- Geometry

void MeshFileDAE::parse_geometries(Xml *library) {
	for (int i = 0; i < library->getNumChildren(); i++) {
		Xml *element = library->getChild(i);
		if (element->getName() != "geometry") continue;
		// Filled in place: a primitive's arrays are never copied.
		geometries.append(Geometry());
		Geometry &geometry = geometries[geometries.size() - 1];
		geometry.id = element->getArg("id", String::emptyString);
		geometry.name = element->getArg("name", String::emptyString);
		for (int j = 0; j < element->getNumChildren(); j++) {
			Xml *mesh = element->getChild(j);
			if (mesh->getName() != "mesh") continue;
			for (int k = 0; k < mesh->getNumChildren(); k++) {
				Xml *child = mesh->getChild(k);
				const String &name = child->getName();
				if (name == "trifans" || name == "tristrips") {
					Log::error("MeshFileDAE::parse_geometries(): \"%s\" primitives are not supported\n", name.get());
					continue;
				}
				if (name != "polygons" && name != "polylist" && name != "triangles") continue;
				const int index = geometry.primitives.size();
				geometry.primitives.append(Primitive());
				Primitive &primitive = geometry.primitives[index];
				primitive.name = child->getArg("name", String::emptyString);
				primitive.material = child->getArg("material", String::emptyString);
				parse_primitive(mesh, child, primitive);
				// A primitive with corners but no positions is reported; either way it is removed
				// on the next line.
				if (primitive.vertices.size() > 0 && primitive.positions.size() == 0) {
					Log::error("MeshFileDAE::parse_geometries(): \"%s\" primitive without positions\n", name.get());
				}
				if (primitive.vertices.size() == 0 || primitive.positions.size() == 0) geometry.primitives.resize(index);
			}
		}
		// A geometry left without primitives is removed too, so find_geometry only finds
		// geometries with at least one primitive.
		if (geometry.primitives.size() == 0) geometries.resize(geometries.size() - 1);
	}
}

// Children are read in document order: inputs must come before a "p" to be used by it, and every
// "p" appends its corners to the same primitive.
void MeshFileDAE::parse_primitive(Xml *mesh, Xml *element, Primitive &primitive) {
	const String &kind = element->getName();
	Source sources[NumSources];
	int64_t stride = 1; // indices per corner
	int bad_indices = 0;
	Vector<int> indices;
	Vector<int> counts;

	for (int i = 0; i < element->getNumChildren(); i++) {
		Xml *child = element->getChild(i);
		const String &name = child->getName();
		if (name == "input") {
			// An input with a negative offset is skipped and leaves the stride unchanged.
			const int offset = read_input_offset(child, stride, "parse_primitive");
			if (offset < 0) continue;
			Xml *input = get_node_id(mesh, child->getArg("source").get());
			if (input == nullptr) continue;
			if (input->getName() == "vertices") {
				for (int j = 0; j < input->getNumChildren(); j++) {
					Xml *inner = input->getChild(j);
					if (inner->getName() != "input") continue;
					const int k = vertices_semantic(inner->getArg("semantic", String::emptyString));
					if (k < 0) continue;
					Xml *source = get_node_id(mesh, inner->getArg("source").get());
					if (source == nullptr) continue;
					parse_source(source, sources[k]);
					// Every input inside "vertices" reads its index at the offset of the input
					// that names the "vertices".
					sources[k].input_offset = offset;
				}
			} else if (input->getName() == "source") {
				const int k = input_semantic(child->getArg("semantic", String::emptyString), sources);
				if (k < 0) continue;
				parse_source(input, sources[k]);
				sources[k].input_offset = offset;
			}
			continue;
		}
		if (name != "p") continue;

		const int count = element->getIntArg("count");
		// A "p" is skipped when the element's count is missing or below 1.
		if (count < 1) continue;
		// The arrays are filled once, at the first usable "p"; later inputs do not refill them.
		if (primitive.positions.size() == 0) {
			static const float zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
			static const float one[4] = {1.0f, 1.0f, 1.0f, 1.0f};
			fill_array(sources[Position], primitive.positions, 3, zero);
			fill_array(sources[Normal], primitive.normals, 3, zero);
			fill_array(sources[Tangent], primitive.tangents, 3, zero);
			fill_array(sources[Binormal], primitive.binormals, 3, zero);
			fill_array(sources[Texcoord0], primitive.texcoords_0, 2, zero);
			fill_array(sources[Texcoord1], primitive.texcoords_1, 2, zero);
			fill_array(sources[Color], primitive.colors, 4, one);
		}

		// Corner indices, and the vertex count of each polygon (one polygon for "polygons", none
		// for "triangles").
		int64_t tuples = 0;
		if (kind == "polygons") {
			// note: "p" texts separate numbers by blanks or commas alike
			child->getIntArrayData(indices);
			// One "p" is one polygon; a partial tuple at the end of the text is dropped by the
			// division.
			tuples = indices.size() / stride;
			counts.resize(1);
			counts[0] = (int)tuples;
		} else if (kind == "polylist") {
			if (!read_polygons(element, child, count, stride, counts, indices, "parse_primitive")) continue;
			tuples = indices.size() / stride;
		} else {
			// A triangles element needs count * stride * 3 indices, saturated by mul_count so an
			// overflowing count is refused.
			if (!read_int_array(child, mul_count(mul_count(count, stride), 3), indices, "parse_primitive")) continue;
			tuples = indices.size() / stride;
			counts.clear();
		}

		// Each tuple gives a corner; an index outside its array is counted and becomes -1.
		int used[NumSources];
		int sizes[NumSources];
		for (int k = 0; k < NumSources; k++) {
			// A source is used only when it has values and its offset falls inside a tuple.
			used[k] = sources[k].values.size() > 0 && sources[k].input_offset < stride;
			sizes[k] = array_size(primitive, k);
		}
		// Builds the corner of one tuple; a field whose source is unused stays -1.
		auto corner = [&](int64_t tuple) {
			Vertex v = {-1, -1, -1, -1, -1, -1, -1};
			const int *group = indices.get() + tuple * stride;
			for (int k = 0; k < NumSources; k++) {
				if (!used[k]) continue;
				int index = group[sources[k].input_offset];
				if (index < 0 || index >= sizes[k]) {
					bad_indices++;
					index = -1;
				}
				v.*VERTEX_FIELDS[k] = index;
			}
			return v;
		};

		Vector<Vertex> &vertices = primitive.vertices;
		if (counts.size() == 0) {
			// Corners are rounded down to whole triangles: 8 tuples give 6 corners.
			const int64_t corners = tuples - tuples % 3;
			vertices.reserve((int)(vertices.size() + corners));
			for (int64_t t = 0; t < corners; t++) vertices.append(corner(t));
			continue;
		}
		int64_t triangles = 0;
		// A polygon of n corners gives n - 2 triangles; polygons with fewer than 3 give none.
		for (int k = 0; k < counts.size(); k++) triangles += std::max(counts[k] - 2, 0);
		vertices.reserve((int)(vertices.size() + triangles * 3));
		int64_t start = 0;
		for (int k = 0; k < counts.size(); k++) {
			const int n = counts[k];
			if (n >= 3) {
				const Vertex first = corner(start);
				Vertex previous = corner(start + 1);
				// Fans from the first corner: a pentagon 0..4 gives (0, 1, 2), (0, 2, 3), (0, 3,
				// 4).
				for (int j = 2; j < n; j++) {
					const Vertex next = corner(start + j);
					vertices.append(first);
					vertices.append(previous);
					vertices.append(next);
					previous = next;
				}
			}
			// start advances even past polygons too small to triangulate, so later polygons still
			// find their own tuples.
			start += n;
		}
	}
	// Bad indices are summed over all "p" elements and reported once.
	if (bad_indices > 0) {
		Log::error("MeshFileDAE::parse_primitive(): %d indices outside their arrays in \"%s\" element\n", bad_indices,
			kind.get());
	}

	// Without a normal input every position gets the normalised sum of its triangles' normals,
	// over all corners of the primitive.
	if (primitive.normals.size() == 0 && primitive.positions.size() > 0) {
		Vector<vec3> &normals = primitive.normals;
		normals.resize(primitive.positions.size());
		for (int i = 0; i < normals.size(); i++) normals[i] = vec3();
		Vector<Vertex> &vertices = primitive.vertices;
		for (int i = 0; i + 2 < vertices.size(); i += 3) {
			Vertex *v = &vertices[i];
			// Every corner's normal index becomes its position index, so a corner with no position
			// also gets -1 as its normal.
			for (int j = 0; j < 3; j++) v[j].normal = v[j].position;
			if (v[0].position < 0 || v[1].position < 0 || v[2].position < 0) continue;
			const vec3 n = triangleNormal(primitive.positions[v[0].position], primitive.positions[v[1].position],
				primitive.positions[v[2].position]);
			// Sums are not weighted or normalised per triangle; normalisation happens once per
			// position below.
			for (int j = 0; j < 3; j++) normals[v[j].position] += n;
		}
		for (int i = 0; i < normals.size(); i++) normals[i] = normalize(normals[i]);
	}
}

int MeshFileDAE::find_geometry(const char *address) const {
	return find_by_id(geometries, address);
}
