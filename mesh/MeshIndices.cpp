// Index building: createIndices welds a surface's corners into coordinate and attribute
// vertices, removeIndices expands a surface back to one entry per corner, remapCVertex lays the
// coordinate vertices out in attribute order.
//
// Each weld first finds the classes of its corners (mesh/MeshWeldClasses.h): where they are
// classes of copies, they are the result; elsewhere they are sorted in the corners' place. Only
// where the values make no classes does the weld sort compact keys instead of whole corner
// records: each key holds, as float lanes in comparison order, only what the comparison reads, so
// the sort makes the very same comparisons and exchanges as it would on the records, while moving
// a fraction of the bytes. Every value written back is read from the source entry of the corner
// that represents its vertex.
#include "mesh/Mesh.h"

#include "core/Log.h"
#include "math/Triangle.h"
#include "mesh/MeshWeld.h"
#include "mesh/MeshWeldClasses.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

// -- Weld keys

// Keys are compared lane by lane (weldCompareLanes). Integers (colour bytes, weight counts and
// bones) are exact in a float and differ by at least 1, so they order as integers.

// Coordinate key: position, then the weight when the surface has weights.
template <int N>
struct CoordinateKey {
	float lanes[N];
};

enum { PositionLanes = 3, WeightLanes = 9 };

// The most lanes an attribute key has: position, normal, both texture coordinates, colour, weight.
enum { AttributeLanes = PositionLanes + 3 + 2 + 2 + 4 + WeightLanes };

struct CompareCoordinates {
	template <int N>
	int operator()(const CoordinateKey<N> &a, const CoordinateKey<N> &b) const {
		return weldCompareLanes<N>(a.lanes, b.lanes);
	}
};

// Attribute key: position, normal, then whichever of texcoords_0, texcoords_1, colour and weight
// the surface has (an absent one would compare equal everywhere), zero padding, and the tangent
// direction with its handedness in w.
template <int N>
struct AttributeKey {
	float lanes[N];
	float direction[4];
};

struct CompareAttributes {
	// note: a direction mismatch answers 1 whichever record comes first; the sort and the
	// window rely on nothing more than that.
	template <int N>
	int operator()(const AttributeKey<N> &a, const AttributeKey<N> &b) const {
		int ret = weldCompareLanes<N>(a.lanes, b.lanes);
		if (ret != 0) return ret;
		return weldCompareDirections(a.direction, b.direction);
	}

	template <int N>
	bool before(const AttributeKey<N> &a, const AttributeKey<N> &b) const {
		return weldCompareLanes<N>(a.lanes, b.lanes) < 0;
	}
};

// Count, then bone and factor of every slot; unused slots are zero so that they compare equal,
// as only the first count slots take part.
float weight_lane(const Mesh::Weight &w, int lane) {
	if (lane == 0) return (float)w.count;
	const int i = (lane - 1) / 2;
	if (i >= w.count) return 0.0f;
	return lane % 2 ? (float)w.bones[i] : w.weights[i];
}

float *put_weight(float *lanes, const Mesh::Weight &w) {
	for (int lane = 0; lane < WeightLanes; lane++) lanes[lane] = weight_lane(w, lane);
	return lanes + WeightLanes;
}

inline int at(const int *indices, int j) {
	return indices ? indices[j] : j;
}

// Room for the keys of one weld at a time, sized for the larger of the two: when both sort keys,
// the attribute weld reuses the pages the coordinate weld touched, as fresh pages are a good part
// of the cost of a large weld.
class KeyStorage {
public:
	explicit KeyStorage(size_t bytes) : bytes(new unsigned char[bytes]) {}

	template <class Key>
	Key *keys(int count) {
		return new (bytes.get()) Key[count];
	}

private:
	std::unique_ptr<unsigned char[]> bytes;
};

// -- Coordinate weld

// Lane `lane` of the coordinate key of the coordinate entry c: position, then weight.
float coordinate_lane(const Mesh::Surface &s, int c, int lane) {
	if (lane < PositionLanes) return (&s.targets[0].vertices[c].x)[lane];
	return weight_lane(s.weights[c], lane - PositionLanes);
}

template <int N>
int weld_coordinates(const Mesh::Surface &s, const int *cindices, int corners, int *remap, int *sources, KeyStorage &storage) {
	CoordinateKey<N> *keys = storage.keys<CoordinateKey<N>>(corners);
	for (int j = 0; j < corners; j++) {
		const int c = at(cindices, j);
		for (int lane = 0; lane < N; lane++) keys[j].lanes[lane] = coordinate_lane(s, c, lane);
	}
	return weldVertices(keys, remap, corners, CompareCoordinates(), sources);
}

// Corners welded by their classes, klass[j] (which may be remap), sorted in the corners' place:
// remap and sources as weldVertices gives them, where differ(a, b) answers as the comparison does
// for two corners of one class, and differ_before(a, b) whether it answers "before". Returns the
// vertex count.
template <class Differ, class DifferBefore>
int sort_classes(const int32_t *klass, int corners, const Differ &differ, const DifferBefore &differ_before, int *remap,
	int *sources) {
	struct Key {
		int32_t klass;
		int32_t corner;
	};
	std::unique_ptr<Key[]> keys(new Key[(size_t)corners]);
	for (int j = 0; j < corners; j++) keys[j] = Key{klass[j], j};
	std::unique_ptr<uint8_t[]> decisions(new uint8_t[(size_t)corners]);
	const int vertices = weldSortKeys(keys.get(), corners,
		weldClassOrder<Key>([](const Key &key) { return key.klass; },
			[&differ](const Key &a, const Key &b) { return differ(a.corner, b.corner); },
			[&differ_before](const Key &a, const Key &b) { return differ_before(a.corner, b.corner); }),
		decisions.get());
	weldWriteKeys(keys.get(), corners, decisions.get(), remap, [&](int u, const Key &key) { sources[u] = key.corner; });
	return vertices;
}

template <class Differ>
int sort_classes(const int32_t *klass, int corners, const Differ &differ, int *remap, int *sources) {
	return sort_classes(klass, corners, differ, [&differ](int a, int b) { return differ(a, b) < 0; }, remap, sources);
}

// Two coordinate entries of the same bits in every target and weight.
int same_coordinates(const Mesh::Surface &s, int a, int b) {
	if (a == b) return 1;
	for (const Mesh::Target &target : s.targets) {
		if (std::memcmp(&target.vertices[a].x, &target.vertices[b].x, 3 * sizeof(float)) != 0) return 0;
	}
	return s.weights.size() == 0 || std::memcmp(&s.weights[a], &s.weights[b], sizeof(Mesh::Weight)) == 0;
}

// The coordinate weld by classes, with remap and sources as weldVertices gives them.
// position_class[j] becomes the class of corner j's position alone (of positions classes, none
// chained), the groups of the attribute weld. Returns the vertex count; -1 when a value is NaN or
// when a class of positions chains, the welds then sorting keys (position_class is set otherwise,
// also where weights are NaN).
// note: a chained class is no class of copies, so every corner would be sorted by its class, at
// the cost of the keys' own sort, after the splits of the other lanes
int coordinate_classes(const Mesh::Surface &s, const int *cindices, int corners, int *remap, int *sources,
	std::unique_ptr<int32_t[]> &position_class, int &positions) {
	const int lanes = s.weights.size() > 0 ? PositionLanes + WeightLanes : PositionLanes;
	std::unique_ptr<WeldLaneRecord[]> records(new WeldLaneRecord[(size_t)corners * 2]);
	std::unique_ptr<int32_t[]> klass(new int32_t[(size_t)corners]());
	auto value = [&](int j, int lane) { return coordinate_lane(s, at(cindices, j), lane); };
	int classes = 1;
	std::vector<uint8_t> chained;
	// x first: where it chains, the rest is not worth splitting
	auto split_lanes = [&](int begin, int end) {
		return weldSplitByLanes(corners, begin, end, value, records.get(), records.get() + corners, klass.get(), classes,
			chained);
	};
	const WeldLaneRecord *sorted = split_lanes(0, 1);
	if (!sorted || !chained.empty() || !(sorted = split_lanes(1, PositionLanes)) || !chained.empty()) return -1;
	position_class.reset(new int32_t[(size_t)corners]);
	std::copy(klass.get(), klass.get() + corners, position_class.get());
	positions = classes;
	// Weights split a position's corners only where they differ in some lane.
	int split = 0;
	for (int i = 1; i < corners && lanes > PositionLanes && !split; i++) {
		const int a = sorted[i - 1].item, b = sorted[i].item;
		if (klass[a] != klass[b]) continue;
		for (int lane = PositionLanes; lane < lanes && !split; lane++) {
			const float va = value(a, lane), vb = value(b, lane);
			split = std::memcmp(&va, &vb, sizeof(float)) != 0;
		}
	}
	if (split) {
		sorted = weldSplitByLanes(corners, PositionLanes, lanes, value, records.get(), records.get() + corners,
			klass.get(), classes, chained);
		if (!sorted) return -1;
	}
	std::unique_ptr<int32_t[]> first(new int32_t[(size_t)classes]);
	const int copies = weldFirstOfClasses(sorted, corners, klass.get(),
		[&](int a, int b) { return same_coordinates(s, at(cindices, a), at(cindices, b)); }, first.get());
	records.reset();
	if (copies) {
		std::copy(klass.get(), klass.get() + corners, remap);
		std::copy(first.get(), first.get() + classes, sources);
		return classes;
	}
	// A class's corners all weld, but for a chained class's, which compare by their values.
	return sort_classes(klass.get(), corners,
		[&](int a, int b) {
			if (chained.empty() || !chained[klass[a]]) return 0;
			float la[PositionLanes + WeightLanes], lb[PositionLanes + WeightLanes];
			for (int lane = 0; lane < lanes; lane++) {
				la[lane] = value(a, lane);
				lb[lane] = value(b, lane);
			}
			return weldCompareLanes(la, lb, lanes);
		},
		remap, sources);
}

// -- Attribute weld

// What the attribute weld reads for corner j: the corner's own position and weight through the
// old cindices, its attributes through the old tindices (each null for per-corner arrays).
struct AttributeInput {
	const int *cindices;
	const int *tindices;
	const vec3 *positions;
	const Mesh::Weight *weights;
	const vec3 *normals;
	const quat *tangents;
	// Without normals and tangents: the smoothed normal of each corner's welded vertex.
	const vec3 *smooth_normals;
	const int *welded;
	const vec2 *texcoords_0;
	const vec2 *texcoords_1;
	const bvec4 *colors;
	// Without tangents: the tangent direction of each triangle.
	const vec4 *directions;
	int lanes;
};

// The lanes of corner j's attribute key, in.lanes of them.
void attribute_lanes(const AttributeInput &in, int j, float *lanes) {
	const int c = at(in.cindices, j);
	const int t = at(in.tindices, j);
	const vec3 &p = in.positions[c];
	vec3 n;
	if (in.normals) n = in.normals[t];
	else if (in.tangents) n = in.tangents[t].getNormal();
	else n = in.smooth_normals[in.welded[j]];
	lanes[0] = p.x;
	lanes[1] = p.y;
	lanes[2] = p.z;
	lanes[3] = n.x;
	lanes[4] = n.y;
	lanes[5] = n.z;
	float *l = lanes + 6;
	if (in.texcoords_0) {
		*l++ = in.texcoords_0[t].x;
		*l++ = in.texcoords_0[t].y;
	}
	if (in.texcoords_1) {
		*l++ = in.texcoords_1[t].x;
		*l++ = in.texcoords_1[t].y;
	}
	if (in.colors) {
		const bvec4 &color = in.colors[t];
		*l++ = color.x;
		*l++ = color.y;
		*l++ = color.z;
		*l++ = color.w;
	}
	if (in.weights) put_weight(l, in.weights[c]);
}

vec4 attribute_direction(const AttributeInput &in, int j) {
	return in.tangents ? in.tangents[at(in.tindices, j)].getTangent4() : in.directions[j / 3];
}

// One tangent direction per triangle, from its corners' own positions and first texture
// coordinates.
void triangle_directions(const AttributeInput &in, int corners, vec4 *directions) {
	triangleTangents(
		in.positions, in.texcoords_0, 0, corners / 3, [&](int c) { return at(in.cindices, c); },
		[&](int c) { return at(in.tindices, c); }, directions);
}

template <int N>
void fill_attribute_keys(AttributeKey<N> *keys, const AttributeInput &in, int corners) {
	for (int j = 0; j < corners; j++) {
		float *lanes = keys[j].lanes;
		attribute_lanes(in, j, lanes);
		std::fill(lanes + in.lanes, lanes + N, 0.0f);
		const vec4 d = attribute_direction(in, j);
		keys[j].direction[0] = d.x;
		keys[j].direction[1] = d.y;
		keys[j].direction[2] = d.z;
		keys[j].direction[3] = d.w;
	}
}

template <int N>
int weld_attributes(const AttributeInput &in, int corners, int *remap, int *sources, KeyStorage &storage) {
	AttributeKey<N> *keys = storage.keys<AttributeKey<N>>(corners);
	fill_attribute_keys(keys, in, corners);
	return weldVertices(keys, remap, corners, CompareAttributes(), sources);
}

// The attribute weld by classes, the corners grouped by the classes of their positions (of the
// coordinate weld, none chained); remap and sources as weldVertices gives them. Returns the
// vertex count; -1 when a value is NaN.
int attribute_classes(const AttributeInput &in, const Mesh::Surface &s, int corners, const int32_t *position_class,
	int positions, int *remap, int *sources) {
	// Copies: the same lanes, and the same values in every array written back.
	auto same = [&](int a, int b) {
		const int ta = at(in.tindices, a), tb = at(in.tindices, b);
		if (ta != tb) {
			for (const Mesh::Target &target : s.targets) {
				const vec3 *n = target.normals.get();
				const quat *q = target.tangents.get();
				if (target.normals.size() > 0 && std::memcmp(&n[ta].x, &n[tb].x, 3 * sizeof(float))) return 0;
				if (target.tangents.size() > 0 && std::memcmp(&q[ta], &q[tb], sizeof(quat))) return 0;
			}
			if (in.texcoords_0 && std::memcmp(&in.texcoords_0[ta], &in.texcoords_0[tb], sizeof(vec2))) return 0;
			if (in.texcoords_1 && std::memcmp(&in.texcoords_1[ta], &in.texcoords_1[tb], sizeof(vec2))) return 0;
			if (in.colors && !(in.colors[ta] == in.colors[tb])) return 0;
		}
		const int ca = at(in.cindices, a), cb = at(in.cindices, b);
		if (in.weights && ca != cb && std::memcmp(&in.weights[ca], &in.weights[cb], sizeof(Mesh::Weight))) return 0;
		if (!in.normals && !in.tangents) {
			const vec3 &na = in.smooth_normals[in.welded[a]], &nb = in.smooth_normals[in.welded[b]];
			if (std::memcmp(&na.x, &nb.x, 3 * sizeof(float))) return 0;
		}
		return 1;
	};
	auto values = [&](int j, float *out) {
		float lanes[AttributeLanes];
		attribute_lanes(in, j, lanes);
		std::copy(lanes + PositionLanes, lanes + in.lanes, out);
	};
	auto direction = [&](int j) { return attribute_direction(in, j); };
	std::unique_ptr<int32_t[]> first;
	std::vector<uint8_t> chained;
	int simple = 0;
	const int classes = weldSplitGroups(corners, [position_class](int j) { return position_class[j]; }, positions,
		in.lanes - PositionLanes, values, same, direction, [remap](int j) -> int32_t & { return remap[j]; }, first,
		chained, simple);
	if (classes < 0) return -1;
	if (simple) {
		std::copy(first.get(), first.get() + classes, sources);
		return classes;
	}
	// Within a class, corners weld as their directions do; a chained class's compare by their
	// values first.
	auto differ = [&](int a, int b) {
		const vec4 da = direction(a), db = direction(b);
		return weldCompareDirections(&da.x, &db.x);
	};
	if (chained.empty()) return sort_classes(remap, corners, differ, WeldNeverBefore(), remap, sources);
	// the corners of a chained class by their values
	auto values_order = [&](int a, int b) {
		if (!chained[remap[a]]) return 0;
		float la[AttributeLanes], lb[AttributeLanes];
		attribute_lanes(in, a, la);
		attribute_lanes(in, b, lb);
		return weldCompareLanes(la, lb, in.lanes);
	};
	return sort_classes(remap, corners,
		[&](int a, int b) {
			const int ret = values_order(a, b);
			return ret != 0 ? ret : differ(a, b);
		},
		[&](int a, int b) { return values_order(a, b) < 0; }, remap, sources);
}

// Key widths are padded to a few sizes; padding lanes are zero in every key and never decide.
int padded_lanes(int lanes) {
	const int sizes[] = {6, 8, 12, 16, 20, 24};
	for (int size : sizes) {
		if (lanes <= size) return size;
	}
	return 28;
}

size_t attribute_key_size(int lanes) {
	return (padded_lanes(lanes) + 4) * sizeof(float);
}

int weld_attributes(const AttributeInput &in, int corners, int *remap, int *sources, KeyStorage &storage) {
	switch (padded_lanes(in.lanes)) {
	case 6: return weld_attributes<6>(in, corners, remap, sources, storage);
	case 8: return weld_attributes<8>(in, corners, remap, sources, storage);
	case 12: return weld_attributes<12>(in, corners, remap, sources, storage);
	case 16: return weld_attributes<16>(in, corners, remap, sources, storage);
	case 20: return weld_attributes<20>(in, corners, remap, sources, storage);
	case 24: return weld_attributes<24>(in, corners, remap, sources, storage);
	default: return weld_attributes<28>(in, corners, remap, sources, storage);
	}
}

// -- Array rewriting

// array becomes the entries at sources[0..count-1], sized exactly; the old entries end in old,
// which must be empty.
template <class T>
void gather(Vector<T> &array, const int *sources, int count, Vector<T> &old) {
	old.resize(count);
	T *out = old.get();
	const T *in = array.get();
	for (int u = 0; u < count; u++) out[u] = in[sources[u]];
	array.swap(old);
}

template <class T>
void gather(Vector<T> &array, const int *sources, int count) {
	Vector<T> old;
	gather(array, sources, count, old);
}

// array becomes array[indices[j]] for every corner j, sized exactly.
template <class T>
void expand(Vector<T> &array, const int *indices, int corners) {
	gather(array, indices, corners);
}

// Smallest count of the non-empty arrays, or -1 when all are empty.
int smallest_count(const int *counts, int n) {
	int smallest = -1;
	for (int i = 0; i < n; i++) {
		if (counts[i] > 0 && (smallest < 0 || counts[i] < smallest)) smallest = counts[i];
	}
	return smallest;
}

// The first index outside [0, count), or -1 when all are inside.
int bad_index(const int *indices, int n, int count) {
	for (int i = 0; i < n; i++) {
		if (indices[i] < 0 || indices[i] >= count) return i;
	}
	return -1;
}

} // namespace

// -- createIndices

int Mesh::createIndices(int surface) {
	if (surface != -1) {
		if (surface < 0 || surface >= surfaces.size()) {
			Log::error("Mesh::createIndices(): bad surface %d\n", surface);
			return 0;
		}
		return create_indices(surface);
	}
	for (int i = 0; i < surfaces.size(); i++) {
		if (!create_indices(i)) return 0;
	}
	return 1;
}

int Mesh::create_indices(int surface) {
	Surface &s = surfaces[surface];
	if (s.targets.size() == 0 || s.targets[0].vertices.size() == 0) {
		Log::error("Mesh::createIndices(): surface is empty\n");
		return 0;
	}
	const int num_targets = s.targets.size();
	const int num_vertices = s.targets[0].vertices.size();
	const int indexed = s.cindices.size() > 0;
	const int corners = indexed ? s.cindices.size() : num_vertices;

	// Coordinates: sizes and indices are checked before anything changes.
	for (int t = 1; t < num_targets; t++) {
		if (s.targets[t].vertices.size() != num_vertices) {
			Log::error("Mesh::createIndices(): bad target vertex %d %d\n", s.targets[t].vertices.size(), num_vertices);
			return 0;
		}
	}
	const int has_weights = s.weights.size() > 0;
	if (has_weights && s.weights.size() != num_vertices) {
		Log::error("Mesh::createIndices(): bad weights %d %d\n", s.weights.size(), num_vertices);
		return 0;
	}
	if (corners % 3 != 0) {
		Log::error("Mesh::createIndices(): bad corner count %d\n", corners);
		return 0;
	}
	if (indexed) {
		int i = bad_index(s.cindices.get(), corners, num_vertices);
		if (i >= 0) {
			Log::error("Mesh::createIndices(): bad cindex %d %d\n", s.cindices[i], num_vertices);
			return 0;
		}
	}
	for (int i = 0; i < s.weights.size(); i++) {
		if (s.weights[i].count < 0 || s.weights[i].count > 4) {
			Log::error("Mesh::createIndices(): bad weight count %d %d\n", s.weights[i].count, i);
			return 0;
		}
	}

	// Coordinate weld. sources[u] becomes the coordinate entry that vertex u takes its values
	// from; the corners' own positions, weights and old cindices stay for the attribute weld.
	const int attribute_lanes = 6 + (s.texcoords_0.size() > 0 ? 2 : 0) + (s.texcoords_1.size() > 0 ? 2 : 0) +
		(s.colors.size() > 0 ? 4 : 0) + (has_weights ? WeightLanes : 0);
	const size_t coordinate_key_size = sizeof(float) * (has_weights ? PositionLanes + WeightLanes : PositionLanes);
	std::unique_ptr<KeyStorage> storage;
	auto key_storage = [&]() -> KeyStorage & {
		if (!storage) {
			storage.reset(new KeyStorage((size_t)corners * std::max(coordinate_key_size, attribute_key_size(attribute_lanes))));
		}
		return *storage;
	};
	std::unique_ptr<int[]> sources(new int[(size_t)corners]);
	Vector<int> corner_cindices;
	Vector<int> &cindices = indexed ? corner_cindices : s.cindices;
	cindices.resize(corners);
	const int *old_cindices = indexed ? s.cindices.get() : nullptr;
	std::unique_ptr<int32_t[]> position_class;
	int positions = 0;
	int num_cvertex =
		coordinate_classes(s, old_cindices, corners, cindices.get(), sources.get(), position_class, positions);
	if (num_cvertex < 0) {
		num_cvertex = has_weights
			? weld_coordinates<PositionLanes + WeightLanes>(s, old_cindices, corners, cindices.get(), sources.get(), key_storage())
			: weld_coordinates<PositionLanes>(s, old_cindices, corners, cindices.get(), sources.get(), key_storage());
	}
	if (indexed) {
		for (int u = 0; u < num_cvertex; u++) sources[u] = old_cindices[sources[u]];
		s.cindices.swap(corner_cindices);
	}
	Vector<vec3> corner_positions;
	gather(s.targets[0].vertices, sources.get(), num_cvertex, corner_positions);
	for (int t = 1; t < num_targets; t++) gather(s.targets[t].vertices, sources.get(), num_cvertex);
	Vector<Weight> corner_weights;
	if (has_weights) gather(s.weights, sources.get(), num_cvertex, corner_weights);

	// Attributes: a failure from here on leaves the coordinate weld in place. A further target
	// may lack the normals or tangents of target 0, as the soundness check allows: it goes on
	// without them.
	Target &target0 = s.targets[0];
	const int has_normals = target0.normals.size() > 0;
	const int has_tangents = target0.tangents.size() > 0;
	const int tindexed = s.tindices.size() > 0;
	if (tindexed) {
		if (s.tindices.size() != corners) {
			Log::error("Mesh::createIndices(): bad tindices %d %d\n", s.tindices.size(), corners);
			return 0;
		}
		for (int t = 1; has_normals && t < num_targets; t++) {
			const int n = s.targets[t].normals.size();
			if (n > 0 && n != target0.normals.size()) {
				Log::error("Mesh::createIndices(): bad target normals %d %d\n", n, target0.normals.size());
				return 0;
			}
		}
		for (int t = 1; has_tangents && t < num_targets; t++) {
			const int n = s.targets[t].tangents.size();
			if (n > 0 && n != target0.tangents.size()) {
				Log::error("Mesh::createIndices(): bad target tangents %d %d\n", n, target0.tangents.size());
				return 0;
			}
		}
		const int counts[] = {target0.normals.size(), target0.tangents.size(), s.texcoords_0.size(),
			s.texcoords_1.size(), s.colors.size()};
		int count = smallest_count(counts, 5);
		int i = count < 0 ? -1 : bad_index(s.tindices.get(), corners, count);
		if (i >= 0) {
			Log::error("Mesh::createIndices(): bad tindex %d %d\n", s.tindices[i], count);
			return 0;
		}
	} else {
		struct {
			const char *name;
			int count;
		} const arrays[] = {{"normals", target0.normals.size()}, {"tangents", target0.tangents.size()},
			{"texcoords_0", s.texcoords_0.size()}, {"texcoords_1", s.texcoords_1.size()}, {"colors", s.colors.size()}};
		for (int a = 0; a < 5; a++) {
			if (arrays[a].count > 0 && arrays[a].count != corners) {
				Log::error("Mesh::createIndices(): bad %s %d %d\n", arrays[a].name, arrays[a].count, corners);
				return 0;
			}
			if (a > 1 || arrays[a].count == 0) continue;
			for (int t = 1; t < num_targets; t++) {
				int n = a == 0 ? s.targets[t].normals.size() : s.targets[t].tangents.size();
				if (n > 0 && n != corners) {
					Log::error("Mesh::createIndices(): bad target %s %d %d\n", arrays[a].name, n, corners);
					return 0;
				}
			}
		}
	}

	// Without normals and tangents the comparison uses smoothed normals: the unweighted sum of
	// the face normals around each welded coordinate vertex.
	std::unique_ptr<vec3[]> smooth_normals;
	if (!has_normals && !has_tangents) {
		smooth_normals.reset(new vec3[(size_t)num_cvertex]);
		const vec3 *vertices = target0.vertices.get();
		const int *welded = s.cindices.get();
		for (int k = 0; k < corners; k += 3) {
			int c0 = welded[k];
			int c1 = welded[k + 1];
			int c2 = welded[k + 2];
			vec3 n = triangleNormal(vertices[c0], vertices[c1], vertices[c2]);
			smooth_normals[c0] += n;
			smooth_normals[c1] += n;
			smooth_normals[c2] += n;
		}
		for (int u = 0; u < num_cvertex; u++) smooth_normals[u] = normalize(smooth_normals[u]);
	}

	// Attribute weld.
	AttributeInput in;
	in.cindices = indexed ? corner_cindices.get() : nullptr;
	in.tindices = tindexed ? s.tindices.get() : nullptr;
	in.positions = corner_positions.get();
	in.weights = has_weights ? corner_weights.get() : nullptr;
	in.normals = has_normals ? target0.normals.get() : nullptr;
	in.tangents = has_tangents ? target0.tangents.get() : nullptr;
	in.smooth_normals = smooth_normals.get();
	in.welded = s.cindices.get();
	in.texcoords_0 = s.texcoords_0.size() > 0 ? s.texcoords_0.get() : nullptr;
	in.texcoords_1 = s.texcoords_1.size() > 0 ? s.texcoords_1.get() : nullptr;
	in.colors = s.colors.size() > 0 ? s.colors.get() : nullptr;
	in.lanes = attribute_lanes;
	std::unique_ptr<vec4[]> directions;
	if (!has_tangents) {
		directions.reset(new vec4[(size_t)corners / 3]);
		triangle_directions(in, corners, directions.get());
	}
	in.directions = directions.get();
	Vector<int> welded_tindices;
	Vector<int> &tindices = tindexed ? welded_tindices : s.tindices;
	tindices.resize(corners);
	int num_tvertex = -1;
	if (position_class) {
		num_tvertex = attribute_classes(in, s, corners, position_class.get(), positions, tindices.get(), sources.get());
	}
	position_class.reset();
	if (num_tvertex < 0) num_tvertex = weld_attributes(in, corners, tindices.get(), sources.get(), key_storage());
	smooth_normals.reset();
	directions.reset();
	if (tindexed) {
		const int *old_tindices = s.tindices.get();
		for (int u = 0; u < num_tvertex; u++) sources[u] = old_tindices[sources[u]];
		s.tindices.swap(welded_tindices);
	}

	for (int t = 0; t < num_targets; t++) {
		Target &target = s.targets[t];
		if (has_normals && target.normals.size() > 0) gather(target.normals, sources.get(), num_tvertex);
		else target.normals.clear();
		if (has_tangents && target.tangents.size() > 0) gather(target.tangents, sources.get(), num_tvertex);
		else target.tangents.clear();
	}
	if (s.texcoords_0.size() > 0) gather(s.texcoords_0, sources.get(), num_tvertex);
	if (s.texcoords_1.size() > 0) gather(s.texcoords_1, sources.get(), num_tvertex);
	if (s.colors.size() > 0) gather(s.colors, sources.get(), num_tvertex);
	return 1;
}

// -- removeIndices

int Mesh::removeIndices(int surface) {
	if (surface != -1) {
		if (surface < 0 || surface >= surfaces.size()) {
			Log::error("Mesh::removeIndices(): bad surface %d\n", surface);
			return 0;
		}
		return remove_indices(surface);
	}
	for (int i = 0; i < surfaces.size(); i++) {
		if (!remove_indices(i)) return 0;
	}
	return 1;
}

int Mesh::remove_indices(int surface) {
	Surface &s = surfaces[surface];
	if (s.targets.size() == 0 || s.targets[0].vertices.size() == 0) {
		Log::error("Mesh::removeIndices(): surface is empty\n");
		return 0;
	}
	const int num_targets = s.targets.size();

	// Every index must lie within each array it addresses.
	int ccount = s.weights.size();
	for (int t = 0; t < num_targets; t++) {
		int n = s.targets[t].vertices.size();
		if (n > 0 && (ccount == 0 || n < ccount)) ccount = n;
	}
	int i = bad_index(s.cindices.get(), s.cindices.size(), ccount);
	if (i >= 0) {
		Log::error("Mesh::removeIndices(): bad cindex %d %d\n", s.cindices[i], ccount);
		return 0;
	}
	int tcount = -1;
	for (int t = 0; t < num_targets; t++) {
		const int counts[] = {tcount, s.targets[t].normals.size(), s.targets[t].tangents.size()};
		tcount = smallest_count(counts, 3);
	}
	const int counts[] = {tcount, s.texcoords_0.size(), s.texcoords_1.size(), s.colors.size()};
	tcount = smallest_count(counts, 4);
	i = tcount < 0 ? -1 : bad_index(s.tindices.get(), s.tindices.size(), tcount);
	if (i >= 0) {
		Log::error("Mesh::removeIndices(): bad tindex %d %d\n", s.tindices[i], tcount);
		return 0;
	}

	const int num_cindices = s.cindices.size();
	if (num_cindices > 0) {
		const int *cindices = s.cindices.get();
		for (int t = 0; t < num_targets; t++) {
			if (s.targets[t].vertices.size() > 0) expand(s.targets[t].vertices, cindices, num_cindices);
		}
		if (s.weights.size() > 0) expand(s.weights, cindices, num_cindices);
		s.cindices.clear();
	}
	const int num_tindices = s.tindices.size();
	if (num_tindices > 0) {
		const int *tindices = s.tindices.get();
		for (int t = 0; t < num_targets; t++) {
			Target &target = s.targets[t];
			if (target.normals.size() > 0) expand(target.normals, tindices, num_tindices);
			if (target.tangents.size() > 0) expand(target.tangents, tindices, num_tindices);
		}
		if (s.texcoords_0.size() > 0) expand(s.texcoords_0, tindices, num_tindices);
		if (s.texcoords_1.size() > 0) expand(s.texcoords_1, tindices, num_tindices);
		if (s.colors.size() > 0) expand(s.colors, tindices, num_tindices);
		s.tindices.clear();
	}
	return 1;
}

// -- remapCVertex

int Mesh::remapCVertex(int surface) {
	if (surface < 0 || surface >= surfaces.size()) {
		Log::error("Mesh::remapCVertex(): bad surface %d\n", surface);
		return 0;
	}
	Surface &s = surfaces[surface];
	// Without index lists both spaces are in corner order already: nothing to lay out.
	if (s.cindices.size() == 0 && s.tindices.size() == 0) return 1;
	Vector<int> map;
	if (!getCIndexMap(map, surface)) return 0;

	// The map holds cindices, which must lie within every coordinate array they address.
	int ccount = s.weights.size();
	for (int t = 0; t < s.targets.size(); t++) {
		int n = s.targets[t].vertices.size();
		if (n > 0 && (ccount == 0 || n < ccount)) ccount = n;
	}
	int i = bad_index(s.cindices.get(), s.cindices.size(), ccount);
	if (i >= 0) {
		Log::error("Mesh::remapCVertex(): bad cindex %d %d\n", s.cindices[i], ccount);
		return 0;
	}

	for (int t = 0; t < s.targets.size(); t++) {
		if (s.targets[t].vertices.size() > 0) gather(s.targets[t].vertices, map.get(), map.size());
	}
	if (s.weights.size() > 0) gather(s.weights, map.get(), map.size());
	s.cindices = s.tindices;
	return 1;
}
