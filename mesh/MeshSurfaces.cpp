// Surface building: surfaces copied or appended from another mesh with their skin bones remapped
// by name, and empty surfaces and targets for a caller to fill.
#include "mesh/Mesh.h"

#include "core/Log.h"
#include "core/Map.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// The records new surfaces and targets start from.
const Mesh::Surface &empty_surface() {
	static const Mesh::Surface surface;
	return surface;
}

const Mesh::Target &empty_target() {
	static const Mesh::Target target;
	return target;
}

int bad_index(const char *method) {
	Log::error("Mesh::%s(): bad index\n", method);
	return -1;
}

// Appends copies of value until v holds n entries. (Raising the count alone could show old
// values of reused storage.)
template <class T>
void pad(Vector<T> &v, int n, const T &value) {
	if (v.size() >= n) return;
	v.grow(n);
	while (v.size() < n) v.append(value);
}

// n copies of value.
template <class T>
void fill(Vector<T> &v, int n, const T &value) {
	v.clear();
	pad(v, n, value);
}

// The same bone names in the same order: bone indices carry over unchanged.
int same_skeleton(const Mesh &a, const Mesh &b) {
	if (a.bones.size() != b.bones.size()) return 0;
	for (int i = 0; i < a.bones.size(); i++) {
		if (!(a.bones[i].name == b.bones[i].name)) return 0;
	}
	return 1;
}

// Translates bone indices of the source mesh's skeleton into the destination's by name, looking
// each source bone up once.
class BoneRemap {
public:
	BoneRemap(const Mesh &to, const Mesh &from) : to(to), from(from), same(same_skeleton(to, from)) {}

	void apply(Mesh::Weight *weights, int num) {
		if (same) return;
		for (int i = 0; i < num; i++) {
			Mesh::Weight &w = weights[i];
			for (int k = 0; k < w.count && k < 4; k++) w.bones[k] = (int16_t)bone(w.bones[k]);
		}
	}

private:
	int bone(int index) {
		Map<int, int>::Node *node = remap.find(index);
		if (node != nullptr) return node->value;
		int ret = 0;
		if (index < 0 || index >= from.bones.size()) {
			Log::error("Mesh::addMeshSurface(): can't find bone %d\n", index);
		} else {
			const char *name = from.bones[index].name.get();
			ret = to.findBone(name);
			if (ret < 0) {
				Log::error("Mesh::addMeshSurface(): can't find \"%s\" bone\n", name);
				ret = 0;
			}
		}
		remap.insert(index)->value = ret;
		return ret;
	}

	const Mesh &to;
	const Mesh &from;
	int same;
	Map<int, int> remap;
};

// The source surface to read from: a copy when it lies in the mesh being changed, whose vectors
// may move or grow under it.
class SourceSurface {
public:
	SourceSurface(const Mesh &to, const Mesh &from, int surface) : surface(&from.surfaces[surface]) {
		if (&to == &from) {
			copy = *this->surface;
			this->surface = &copy;
		}
	}
	const Mesh::Surface &get() const { return *surface; }

private:
	const Mesh::Surface *surface;
	Mesh::Surface copy;
};

int valid_source(const Mesh &mesh, int surface, int target) {
	if (surface < 0 || surface >= mesh.surfaces.size()) return 0;
	return target == -1 || (target >= 0 && target < mesh.surfaces[surface].targets.size());
}

// The length of the longest attribute array (normals, tangents, texture coordinates, colours),
// 0 for a surface without any.
int attribute_count(const Mesh::Surface &s) {
	int n = s.texcoords_0.size();
	if (n < s.texcoords_1.size()) n = s.texcoords_1.size();
	if (n < s.colors.size()) n = s.colors.size();
	for (const Mesh::Target &t : s.targets) {
		if (n < t.normals.size()) n = t.normals.size();
		if (n < t.tangents.size()) n = t.tangents.size();
	}
	return n;
}

// Appends the other side's normals or tangents of one target after this side's attribute
// vertices; the side without them gets zeros (createNormals() or createTangents() rebuild them).
template <class T>
void append_attribute(Vector<T> &to, const Vector<T> &from, int offset, const T &zero) {
	if (to.size() == 0 && from.size() == 0) return;
	pad(to, offset, zero);
	to.append(from);
}

// Texture coordinates and colours: padded to the attribute offset before the other's entries.
template <class T>
void append_surface_attribute(Vector<T> &to, const Vector<T> &from, int offset, const T &pad_value) {
	if (from.size() == 0) return;
	pad(to, offset, pad_value);
	to.append(from);
}

} // namespace

int Mesh::attribute_span(const Surface &s, int num_tvertex) {
	const int n = attribute_count(s);
	if (n > 0) return n;
	for (int t : s.tindices) num_tvertex = t >= num_tvertex ? t + 1 : num_tvertex;
	return num_tvertex;
}

int Mesh::tindex_span(int surface) {
	Surface &s = surfaces[surface];
	const int num_tvertex = getNumTVertex(surface);
	const int span = attribute_span(s, num_tvertex);
	const int num_corners = s.tindices.size();
	if (span <= num_tvertex || span <= num_corners) return span;
	// note: the names keep their order, so the corners that share one still do
	std::vector<std::pair<int, int>> names((size_t)num_corners);
	for (int k = 0; k < num_corners; k++) names[(size_t)k] = {s.tindices[k], k};
	std::sort(names.begin(), names.end());
	int count = 0;
	for (size_t i = 0; i < names.size(); i++) {
		if (i > 0 && names[i].first != names[i - 1].first) count++;
		s.tindices[names[i].second] = count;
	}
	return std::max(count + 1, num_tvertex);
}

int Mesh::add_surface(const char *name, int targets) {
	const String copy(name);
	surfaces.append(empty_surface());
	Surface &s = surfaces[surfaces.size() - 1];
	s.name = copy;
	for (int i = 0; i < targets; i++) s.targets.append(empty_target());
	return surfaces.size() - 1;
}

int Mesh::addMeshSurface(const char *name, const Mesh &mesh, int other_surface, int target) {
	if (!valid_source(mesh, other_surface, target)) return bad_index("addMeshSurface");
	const SourceSurface source(*this, mesh, other_surface);
	const Surface &o = source.get();
	const int index = add_surface(name, 0);
	Surface &s = surfaces[index];
	s.bound_box = o.bound_box;
	s.bound_sphere = o.bound_sphere;
	for (int i = 0; i < o.targets.size(); i++) {
		if (target != -1 && target != i) continue;
		s.targets.append(empty_target());
		Target &t = s.targets[s.targets.size() - 1];
		t.name = o.targets[i].name;
		t.vertices = o.targets[i].vertices;
		t.normals = o.targets[i].normals;
		t.tangents = o.targets[i].tangents;
	}
	s.weights = o.weights;
	BoneRemap(*this, mesh).apply(s.weights.get(), s.weights.size());
	s.texcoords_0 = o.texcoords_0;
	s.texcoords_1 = o.texcoords_1;
	s.colors = o.colors;
	s.cindices = o.cindices;
	s.tindices = o.tindices;
	return index;
}

int Mesh::addMeshSurface(int surface, const Mesh &mesh, int other_surface, int target) {
	if (surface < 0 || surface >= surfaces.size() || !valid_source(mesh, other_surface, target)) {
		return bad_index("addMeshSurface");
	}
	const int num_appended = target == -1 ? mesh.surfaces[other_surface].targets.size() : target + 1;
	if (num_appended > surfaces[surface].targets.size()) return bad_index("addMeshSurface");

	const int coffset = getNumCVertex(surface);
	int toffset = getNumTVertex(surface);
	const int other_cvertices = mesh.getNumCVertex(other_surface);
	const int other_tvertices = mesh.getNumTVertex(other_surface);
	const SourceSurface source(*this, mesh, other_surface);
	const Surface &o = source.get();
	Surface &s = surfaces[surface];
	// note: once the other side brings attribute arrays, the attribute vertices that this side's
	// tindices name address them too; the other's corners start past all of them.
	if (attribute_count(s) == 0 && attribute_count(o) > 0) toffset = attribute_span(s, toffset);

	// A target that receives none of the other's (the other has fewer, or one target is asked for)
	// takes the other's base shape: the appended vertices stay at rest in that morph, and every
	// target keeps the vertex count of target 0, which the appended corners address.
	for (int i = 0; i < s.targets.size() && o.targets.size() > 0; i++) {
		const int paired = (target == -1 || target == i) && i < o.targets.size();
		Target &to = s.targets[i];
		const Target &from = o.targets[paired ? i : 0];
		to.vertices.append(from.vertices);
		append_attribute(to.normals, from.normals, toffset, vec3());
		append_attribute(to.tangents, from.tangents, toffset, quat_zero);
	}

	// Weights of no bone stand for the side that has none, so every vertex keeps its own.
	if (s.weights.size() > 0 || o.weights.size() > 0) {
		const Weight none;
		pad(s.weights, coffset, none);
		s.weights.append(o.weights);
		BoneRemap(*this, mesh).apply(s.weights.get() + coffset, s.weights.size() - coffset);
		pad(s.weights, coffset + other_cvertices, none);
	}

	append_surface_attribute(s.texcoords_0, o.texcoords_0, toffset, vec2_zero);
	append_surface_attribute(s.texcoords_1, o.texcoords_1, toffset, vec2_zero);
	append_surface_attribute(s.colors, o.colors, toffset, bvec4_one);

	const int old_corners = s.cindices.size();
	s.cindices.append(o.cindices);
	s.tindices.append(o.tindices);
	for (int k = old_corners; k < s.cindices.size(); k++) s.cindices[k] += coffset;
	for (int k = old_corners; k < s.tindices.size(); k++) s.tindices[k] += toffset;

	// Every attribute array ends at one count that covers the corners of both sides, whichever
	// side lacked it: past the other's corners, as long as the longest array, and where texture
	// coordinates or colours exist every attribute vertex (getNumTVertex()).
	int num_tvertex = toffset + attribute_span(o, other_tvertices);
	if (num_tvertex < attribute_count(s)) num_tvertex = attribute_count(s);
	if (s.texcoords_0.size() > 0 || s.texcoords_1.size() > 0 || s.colors.size() > 0) {
		if (num_tvertex < getNumTVertex(surface)) num_tvertex = getNumTVertex(surface);
	}
	for (Target &t : s.targets) {
		if (t.normals.size() > 0) pad(t.normals, num_tvertex, vec3());
		if (t.tangents.size() > 0) pad(t.tangents, num_tvertex, quat_zero);
	}
	if (s.texcoords_0.size() > 0) pad(s.texcoords_0, num_tvertex, vec2_zero);
	if (s.texcoords_1.size() > 0) pad(s.texcoords_1, num_tvertex, vec2_zero);
	if (s.colors.size() > 0) pad(s.colors, num_tvertex, bvec4_one);
	return surface;
}

int Mesh::addEmptySurface(const char *name, int vertices, int indices) {
	if (vertices < 0 || indices < 0) {
		Log::error("Mesh::addEmptySurface(): bad count\n");
		return -1;
	}
	const int index = add_surface(name, 1);
	Surface &s = surfaces[index];
	fill(s.targets[0].vertices, vertices, vec3());
	s.cindices.resize(indices);
	s.tindices.resize(indices);
	return index;
}

int Mesh::addSurfaceTarget(int surface, const char *name) {
	if (surface < 0 || surface >= surfaces.size()) return bad_index("addSurfaceTarget");
	Surface &s = surfaces[surface];
	const String copy(name);
	int num_vertices = 0, num_normals = 0, num_tangents = 0;
	if (s.targets.size() > 0) {
		num_vertices = s.targets[0].vertices.size();
		num_normals = s.targets[0].normals.size();
		num_tangents = s.targets[0].tangents.size();
	}
	s.targets.append(empty_target());
	Target &t = s.targets[s.targets.size() - 1];
	fill(t.vertices, num_vertices, vec3());
	fill(t.normals, num_normals, vec3());
	fill(t.tangents, num_tangents, quat_zero);
	t.name = copy;
	return s.targets.size() - 1;
}
