// Element-wise access to a Mesh: counts, appends, checked setters and getters of every array,
// weight slots, targets, name look-ups and sorts, the two vertex counts and the attribute to
// coordinate vertex map.
#include "mesh/Mesh.h"

#include "core/Log.h"
#include "core/Sort.h"

namespace {

// -- Array look-up: null for a bad surface or target index

Mesh::Surface *surface_at(const Mesh &mesh, int surface) {
	// Rejects negative indices and any index at or past the surface count, so -1 and
	// surfaces.size() both give null.
	if (surface < 0 || surface >= mesh.surfaces.size()) return nullptr;
	// The const_cast lets const getters and non-const setters share this one look-up.
	return const_cast<Mesh::Surface *>(&mesh.surfaces[surface]);
}

// The pointer-to-member argument lets one function reach any per-surface array (texcoords, colors,
// index lists, weights, targets); a bad surface index gives null.
template <class T>
Vector<T> *surface_array(const Mesh &mesh, int surface, Vector<T> Mesh::Surface::*member) {
	Mesh::Surface *s = surface_at(mesh, surface);
	return s ? &(s->*member) : nullptr;
}

// Checks the surface first and then the target index within that surface. With two targets, target
// 2 gives null, as does any target on a bad surface.
template <class T>
Vector<T> *target_array(const Mesh &mesh, int surface, int target, Vector<T> Mesh::Target::*member) {
	Mesh::Surface *s = surface_at(mesh, surface);
	if (s == nullptr || target < 0 || target >= s->targets.size()) return nullptr;
	return &(s->targets[target].*member);
}

// -- The five operations of an array family

void bad_index(const char *method) {
	// Every accessor passes its own name here, so the log says which method failed. It returns
	// void so callers can write "return bad_index(...)".
	Log::error("Mesh::%s(): bad index\n", method);
}

// The index check comes before the count check, so a bad surface with a negative count logs "bad
// index", not "bad count". A count of zero is allowed and empties the array.
template <class T>
void set_count(Vector<T> *v, int num, const char *method) {
	if (v == nullptr) return bad_index(method);
	if (num < 0) {
		Log::error("Mesh::%s(): bad count\n", method);
		return;
	}
	v->resize(num);
}

// Returns 0 on a bad index, which looks the same as an empty array except for the logged message.
template <class T>
int get_count(const Vector<T> *v, const char *method) {
	if (v == nullptr) {
		bad_index(method);
		return 0;
	}
	return v->size();
}

// Appends at the end, so the new element's index is the old count.
template <class T>
void add_value(Vector<T> *v, const T &value, const char *method) {
	if (v == nullptr) return bad_index(method);
	v->append(value);
}

// The element at num, or null after logging the method's message.
template <class T>
T *element(const Vector<T> *v, int num, const char *method) {
	// One test covers a missing array and an out-of-range element, so both log the same "bad
	// index" message.
	if (v == nullptr || num < 0 || num >= v->size()) {
		bad_index(method);
		return nullptr;
	}
	return const_cast<T *>(&(*v)[num]);
}

// On a bad index the value is dropped after logging; nothing is resized.
template <class T>
void set_value(Vector<T> *v, int num, const T &value, const char *method) {
	if (T *e = element(v, num, method)) *e = value;
}

// The fallback is returned when the look-up fails: vec3_zero for vertices and normals,
// quat_identity for tangents, vec2_zero for texcoords, -1 for index lists.
template <class T>
T get_value(const Vector<T> *v, int num, const T &fallback, const char *method) {
	const T *e = element(v, num, method);
	return e ? *e : fallback;
}

// -- Colours

uint8_t color_byte(float c) {
	// Scales 0..1 to 0..255 and truncates rather than rounds: 0.5 gives 127.5, stored as 127.
	float v = c * 255.0f;
	// Any comparison with NaN is false, so NaN, zero and negatives all give 0; values of 1.0 and
	// above clamp to 255.
	if (!(v > 0.0f)) return 0; // also NaN
	if (v >= 255.0f) return 255;
	return (uint8_t)v;
}

bvec4 color_bytes(const vec4 &c) {
	return bvec4(color_byte(c.x), color_byte(c.y), color_byte(c.z), color_byte(c.w));
}

vec4 color_value(const bvec4 &c) {
	// k is about 1/255, so byte 255 maps back to about 1.0 and 127 to about 0.498.
	const float k = 0.003921569f;
	return vec4(c.x * k, c.y * k, c.z * k, c.w * k);
}

} // namespace

// -- Target arrays

void Mesh::setNumVertices(int num, int surface, int target) {
	// Vertices, normals and tangents live in each target, so these methods take a target index as
	// well as a surface.
	set_count(target_array(*this, surface, target, &Target::vertices), num, "setNumVertices");
}
int Mesh::getNumVertices(int surface, int target) const {
	return get_count(target_array(*this, surface, target, &Target::vertices), "getNumVertices");
}
void Mesh::addVertex(const vec3 &v, int surface, int target) {
	add_value(target_array(*this, surface, target, &Target::vertices), v, "addVertex");
}
void Mesh::setVertex(int num, const vec3 &v, int surface, int target) {
	set_value(target_array(*this, surface, target, &Target::vertices), num, v, "setVertex");
}
vec3 Mesh::getVertex(int num, int surface, int target) const {
	return get_value(target_array(*this, surface, target, &Target::vertices), num, vec3_zero, "getVertex");
}

void Mesh::setNumNormals(int num, int surface, int target) {
	set_count(target_array(*this, surface, target, &Target::normals), num, "setNumNormals");
}
int Mesh::getNumNormals(int surface, int target) const {
	return get_count(target_array(*this, surface, target, &Target::normals), "getNumNormals");
}
void Mesh::addNormal(const vec3 &n, int surface, int target) {
	add_value(target_array(*this, surface, target, &Target::normals), n, "addNormal");
}
void Mesh::setNormal(int num, const vec3 &n, int surface, int target) {
	set_value(target_array(*this, surface, target, &Target::normals), num, n, "setNormal");
}
vec3 Mesh::getNormal(int num, int surface, int target) const {
	return get_value(target_array(*this, surface, target, &Target::normals), num, vec3_zero, "getNormal");
}

void Mesh::setNumTangents(int num, int surface, int target) {
	set_count(target_array(*this, surface, target, &Target::tangents), num, "setNumTangents");
}
int Mesh::getNumTangents(int surface, int target) const {
	return get_count(target_array(*this, surface, target, &Target::tangents), "getNumTangents");
}
void Mesh::addTangent(const quat &t, int surface, int target) {
	add_value(target_array(*this, surface, target, &Target::tangents), t, "addTangent");
}
void Mesh::setTangent(int num, const quat &t, int surface, int target) {
	set_value(target_array(*this, surface, target, &Target::tangents), num, t, "setTangent");
}
quat Mesh::getTangent(int num, int surface, int target) const {
	// Tangents are stored as quaternions, so a failed read returns the identity rotation rather
	// than zero.
	return get_value(target_array(*this, surface, target, &Target::tangents), num, quat_identity, "getTangent");
}

// -- Surface arrays

void Mesh::setNumTexCoords0(int num, int surface) {
	// Texcoords and colors belong to the surface itself and are shared by all its targets.
	set_count(surface_array(*this, surface, &Surface::texcoords_0), num, "setNumTexCoords0");
}
int Mesh::getNumTexCoords0(int surface) const {
	return get_count(surface_array(*this, surface, &Surface::texcoords_0), "getNumTexCoords0");
}
void Mesh::addTexCoord0(const vec2 &t, int surface) {
	add_value(surface_array(*this, surface, &Surface::texcoords_0), t, "addTexCoord0");
}
void Mesh::setTexCoord0(int num, const vec2 &t, int surface) {
	set_value(surface_array(*this, surface, &Surface::texcoords_0), num, t, "setTexCoord0");
}
vec2 Mesh::getTexCoord0(int num, int surface) const {
	return get_value(surface_array(*this, surface, &Surface::texcoords_0), num, vec2_zero, "getTexCoord0");
}

void Mesh::setNumTexCoords1(int num, int surface) {
	set_count(surface_array(*this, surface, &Surface::texcoords_1), num, "setNumTexCoords1");
}
int Mesh::getNumTexCoords1(int surface) const {
	return get_count(surface_array(*this, surface, &Surface::texcoords_1), "getNumTexCoords1");
}
void Mesh::addTexCoord1(const vec2 &t, int surface) {
	add_value(surface_array(*this, surface, &Surface::texcoords_1), t, "addTexCoord1");
}
void Mesh::setTexCoord1(int num, const vec2 &t, int surface) {
	set_value(surface_array(*this, surface, &Surface::texcoords_1), num, t, "setTexCoord1");
}
vec2 Mesh::getTexCoord1(int num, int surface) const {
	return get_value(surface_array(*this, surface, &Surface::texcoords_1), num, vec2_zero, "getTexCoord1");
}

void Mesh::setNumColors(int num, int surface) {
	set_count(surface_array(*this, surface, &Surface::colors), num, "setNumColors");
}
int Mesh::getNumColors(int surface) const {
	return get_count(surface_array(*this, surface, &Surface::colors), "getNumColors");
}
void Mesh::addColor(const vec4 &c, int surface) {
	// Colors are stored as bytes, so setting and reading back loses precision: 0.5 becomes 127,
	// which reads back as about 0.498.
	add_value(surface_array(*this, surface, &Surface::colors), color_bytes(c), "addColor");
}
void Mesh::setColor(int num, const vec4 &c, int surface) {
	set_value(surface_array(*this, surface, &Surface::colors), num, color_bytes(c), "setColor");
}
vec4 Mesh::getColor(int num, int surface) const {
	// Reads the element directly rather than through get_value, because the stored bytes must be
	// converted back to floats.
	const bvec4 *c = element(surface_array(*this, surface, &Surface::colors), num, "getColor");
	return c ? color_value(*c) : vec4_zero;
}

// -- Index lists

void Mesh::setNumCIndices(int num, int surface) {
	// The C and T index lists are separate; the methods in this group touch only cindices.
	set_count(surface_array(*this, surface, &Surface::cindices), num, "setNumCIndices");
}
int Mesh::getNumCIndices(int surface) const {
	return get_count(surface_array(*this, surface, &Surface::cindices), "getNumCIndices");
}
void Mesh::addCIndex(int index, int surface) {
	add_value(surface_array(*this, surface, &Surface::cindices), index, "addCIndex");
}
void Mesh::setCIndex(int num, int index, int surface) {
	set_value(surface_array(*this, surface, &Surface::cindices), num, index, "setCIndex");
}
int Mesh::getCIndex(int num, int surface) const {
	return get_value(surface_array(*this, surface, &Surface::cindices), num, -1, "getCIndex");
}

// The methods in this group touch only tindices, leaving cindices unchanged.
void Mesh::setNumTIndices(int num, int surface) {
	set_count(surface_array(*this, surface, &Surface::tindices), num, "setNumTIndices");
}
int Mesh::getNumTIndices(int surface) const {
	return get_count(surface_array(*this, surface, &Surface::tindices), "getNumTIndices");
}
void Mesh::addTIndex(int index, int surface) {
	add_value(surface_array(*this, surface, &Surface::tindices), index, "addTIndex");
}
void Mesh::setTIndex(int num, int index, int surface) {
	set_value(surface_array(*this, surface, &Surface::tindices), num, index, "setTIndex");
}
int Mesh::getTIndex(int num, int surface) const {
	return get_value(surface_array(*this, surface, &Surface::tindices), num, -1, "getTIndex");
}

void Mesh::setNumIndices(int num, int surface) {
	// Resizes both lists to the same length, so each corner keeps a coordinate index and an
	// attribute index at the same position.
	Surface *s = surface_at(*this, surface);
	if (s == nullptr) return bad_index("setNumIndices");
	if (num < 0) {
		Log::error("Mesh::setNumIndices(): bad count\n");
		return;
	}
	s->cindices.resize(num);
	s->tindices.resize(num);
}
int Mesh::getNumIndices(int surface) const {
	return get_count(surface_array(*this, surface, &Surface::cindices), "getNumIndices");
}
void Mesh::addIndex(int index, int surface) {
	// Appends the same value to both lists, so the lists stay aligned only if they had equal
	// lengths before.
	Surface *s = surface_at(*this, surface);
	if (s == nullptr) return bad_index("addIndex");
	s->cindices.append(index);
	s->tindices.append(index);
}
void Mesh::setIndex(int num, int index, int surface) {
	Surface *s = surface_at(*this, surface);
	// note: the value goes into both lists, so num must lie within both.
	if (s == nullptr || num < 0 || num >= s->cindices.size() || num >= s->tindices.size()) {
		return bad_index("setIndex");
	}
	s->cindices[num] = index;
	s->tindices[num] = index;
}
int Mesh::getIndex(int num, int surface) const {
	// The value comes from cindices. The tindices entry is only compared against it; a mismatch is
	// logged, and the cindex is still returned.
	const int *c = element(surface_array(*this, surface, &Surface::cindices), num, "getIndex");
	if (c == nullptr) return -1;
	// Indexing surfaces directly here is in range, because element succeeded only for a valid
	// surface.
	const Vector<int> &tindices = surfaces[surface].tindices;
	if (num >= tindices.size() || tindices[num] != *c) Log::error("Mesh::getIndex(): bad indices\n");
	return *c;
}

// -- Weights

void Mesh::setNumWeights(int num, int surface) {
	set_count(surface_array(*this, surface, &Surface::weights), num, "setNumWeights");
}
int Mesh::getNumWeights(int surface) const {
	return get_count(surface_array(*this, surface, &Surface::weights), "getNumWeights");
}
void Mesh::setWeightCount(int num, int count, int surface) {
	// Stores the count as given, with no check against the four bone slots.
	if (Weight *w = element(surface_array(*this, surface, &Surface::weights), num, "setWeightCount")) w->count = count;
}
int Mesh::getWeightCount(int num, int surface) const {
	const Weight *w = element(surface_array(*this, surface, &Surface::weights), num, "getWeightCount");
	return w ? w->count : 0;
}
void Mesh::setWeightBones(int num, const ivec4 &bones, int surface) {
	Weight *w = element(surface_array(*this, surface, &Surface::weights), num, "setWeightBones");
	if (w == nullptr) return;
	const int32_t values[4] = {bones.x, bones.y, bones.z, bones.w};
	// Each bone keeps only its low 16 bits, read as signed: 70000 becomes 4464, and 65535 becomes
	// -1.
	for (int i = 0; i < 4; i++) w->bones[i] = (int16_t)(uint16_t)((uint32_t)values[i] & 0xffffu);
}
ivec4 Mesh::getWeightBones(int num, int surface) const {
	const Weight *w = element(surface_array(*this, surface, &Surface::weights), num, "getWeightBones");
	// Every slot is -1 when the weight look-up fails, unlike getWeightCount, which returns 0.
	if (w == nullptr) return ivec4(-1, -1, -1, -1);
	return ivec4(w->bones[0], w->bones[1], w->bones[2], w->bones[3]);
}
void Mesh::setWeightWeights(int num, const vec4 &weights, int surface) {
	Weight *w = element(surface_array(*this, surface, &Surface::weights), num, "setWeightWeights");
	if (w == nullptr) return;
	w->weights[0] = weights.x;
	w->weights[1] = weights.y;
	w->weights[2] = weights.z;
	w->weights[3] = weights.w;
}
vec4 Mesh::getWeightWeights(int num, int surface) const {
	const Weight *w = element(surface_array(*this, surface, &Surface::weights), num, "getWeightWeights");
	if (w == nullptr) return vec4_zero;
	return vec4(w->weights[0], w->weights[1], w->weights[2], w->weights[3]);
}

// -- Targets

void Mesh::setNumSurfaceTargets(int surface, int num) {
	// Unlike the other setNum methods, the surface comes first and the count second.
	set_count(surface_array(*this, surface, &Surface::targets), num, "setNumSurfaceTargets");
}
int Mesh::getNumSurfaceTargets(int surface) const {
	return get_count(surface_array(*this, surface, &Surface::targets), "getNumSurfaceTargets");
}
void Mesh::setSurfaceTargetName(int surface, int target, const char *name) {
	if (Target *t = element(surface_array(*this, surface, &Surface::targets), target, "setSurfaceTargetName")) {
		t->name = name;
	}
}
const char *Mesh::getSurfaceTargetName(int surface, int target) const {
	const Target *t = element(surface_array(*this, surface, &Surface::targets), target, "getSurfaceTargetName");
	// On a bad index this returns an empty string rather than null.
	return t ? t->name.get() : "";
}
// A linear search that returns the first target with a matching name. It logs only for a bad
// surface; an unknown name just gives -1.
int Mesh::findSurfaceTarget(int surface, const char *name) const {
	const Vector<Target> *targets = surface_array(*this, surface, &Surface::targets);
	if (targets == nullptr) {
		bad_index("findSurfaceTarget");
		return -1;
	}
	for (int i = 0; i < targets->size(); i++) {
		if ((*targets)[i].name == name) return i;
	}
	return -1;
}

// -- Look-ups and sorts

namespace {

template <class T>
int find_name(const Vector<T> &records, const char *name) {
	for (int i = 0; i < records.size(); i++) {
		if (records[i].name == name) return i;
	}
	return -1;
}

// The positions of the records in name order.
template <class T>
InlineVector<int, 128> name_order(const Vector<T> &records) {
	int n = records.size();
	InlineVector<String, 128> names(n);
	InlineVector<int, 128> order(n);
	for (int i = 0; i < n; i++) {
		names[i] = records[i].name;
		order[i] = i;
	}
	quickSort(names.get(), n, SortLess(), order.get());
	return order;
}

} // namespace

int Mesh::findBone(const char *name) const {
	return find_name(bones, name);
}
int Mesh::findAnimation(const char *name) const {
	return find_name(animations, name);
}
int Mesh::findSurface(const char *name) const {
	return find_name(surfaces, name);
}

void Mesh::sortAnimations() {
	// Builds a fresh vector of copies in name order and then swaps it in; the old animations are
	// destroyed along with the swapped-out vector.
	InlineVector<int, 128> order = name_order(animations);
	int n = animations.size();
	Vector<Animation> sorted;
	sorted.resize(n);
	// note: a copy keeps the frames' channels in one block per channel
	for (int i = 0; i < n; i++) sorted[i] = animations[order[i]];
	animations.swap(sorted);
}

void Mesh::sortSurfaces() {
	// Array contents are moved by swapping rather than copied, which leaves each source surface
	// with empty arrays. Only the name and bounds are copied.
	InlineVector<int, 128> order = name_order(surfaces);
	int n = surfaces.size();
	Vector<Surface> sorted;
	sorted.resize(n);
	for (int i = 0; i < n; i++) {
		Surface &to = sorted[i];
		Surface &from = surfaces[order[i]];
		to.name = from.name;
		to.bound_box = from.bound_box;
		to.bound_sphere = from.bound_sphere;
		to.targets.swap(from.targets);
		to.weights.swap(from.weights);
		to.texcoords_0.swap(from.texcoords_0);
		to.texcoords_1.swap(from.texcoords_1);
		to.colors.swap(from.colors);
		to.cindices.swap(from.cindices);
		to.tindices.swap(from.tindices);
		to.intersection_nodes.swap(from.intersection_nodes);
		to.intersection_triangles.swap(from.intersection_triangles);
	}
	// Swapping installs the sorted surfaces; the emptied originals are freed with the local
	// vector.
	surfaces.swap(sorted);
}

// -- Vertex counts

namespace {

int max_of(int a, int b) {
	return a > b ? a : b;
}

// Counts coordinate vertices as the larger of the weight count and the first target's vertex
// count; other targets are not looked at. With 10 weights and 12 vertices in target 0, the result
// is 12.
int cvertex_count(const Mesh::Surface &s) {
	int n = s.weights.size();
	if (s.targets.size() > 0) n = max_of(n, s.targets[0].vertices.size());
	return n;
}

// Counts attribute vertices as the largest of the first target's normals, tangents and vertices
// and the surface's texcoords and colors. With 30 normals and 36 texcoords_0, the result is 36.
int tvertex_count(const Mesh::Surface &s) {
	int n = 0;
	if (s.targets.size() > 0) {
		const Mesh::Target &t = s.targets[0];
		n = max_of(max_of(t.normals.size(), t.tangents.size()), t.vertices.size());
	}
	n = max_of(n, s.texcoords_0.size());
	n = max_of(n, s.texcoords_1.size());
	return max_of(n, s.colors.size());
}

} // namespace

// Returns 0 and logs when the surface index is bad.
int Mesh::getNumCVertex(int surface) const {
	const Surface *s = surface_at(*this, surface);
	if (s == nullptr) {
		bad_index("getNumCVertex");
		return 0;
	}
	return cvertex_count(*s);
}

int Mesh::getNumTVertex(int surface) const {
	const Surface *s = surface_at(*this, surface);
	if (s == nullptr) {
		bad_index("getNumTVertex");
		return 0;
	}
	return tvertex_count(*s);
}

// Builds, for each attribute vertex, the coordinate vertex a corner pairs with it. It returns 1 on
// success and 0 on failure. out is cleared first, so every failure leaves it empty.
int Mesh::getCIndexMap(Vector<int> &out, int surface) const {
	out.clear();
	const Surface *s = surface_at(*this, surface);
	if (s == nullptr) {
		bad_index("getCIndexMap");
		return 0;
	}
	int corners = s->cindices.size();
	// Corner k pairs cindices[k] with tindices[k], so the two lists must have the same length.
	if (s->tindices.size() != corners) {
		Log::error("Mesh::getCIndexMap(): bad tindices %d %d\n", s->tindices.size(), corners);
		return 0;
	}
	int count = tvertex_count(*s);
	const int *cindices = s->cindices.get();
	const int *tindices = s->tindices.get();
	// All tindices are checked before any output is written, so one bad entry fails the whole map
	// without leaving it partly filled.
	for (int k = 0; k < corners; k++) {
		if (tindices[k] < 0 || tindices[k] >= count) {
			Log::error("Mesh::getCIndexMap(): bad tindex %d %d\n", tindices[k], count);
			return 0;
		}
	}
	out.resize(count);
	int *map = out.get();
	// Attribute vertices that no corner uses stay 0. When corners share a tindex with different
	// cindices, the last one wins: c = 5, 7 with t = 2, 2 gives map[2] = 7.
	for (int i = 0; i < count; i++) map[i] = 0;
	for (int k = 0; k < corners; k++) map[tindices[k]] = cindices[k];
	return 1;
}
