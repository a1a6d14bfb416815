// Normals: createNormals recomputes a surface's normals from its positions, one smooth normal per
// coordinate vertex or, with a smoothing angle, one normal per corner that keeps edges sharper
// than the angle hard. Also the checks that normal and tangent generation share.
//
// A vertex sums the distinct normals of the faces around it: a normal joins the vertex's list
// only when no entry equals it within EPSILON in x, y and z, and the list is summed in order.
// Done directly, the angle form visits every face around a vertex for every corner of it and
// searches a list that may grow as long, so a vertex of valence n costs n^3. Here instead:
// - faces with the same normal bits behave alike, so a vertex works on its distinct patterns in
//   order of first appearance, and the corners of faces with one normal share one result;
// - a long list is searched through a hash grid, and a normal that no other normal of the vertex
//   equals is summed without a search;
// - when every pair of a vertex's normals passes the angle test (a smooth fan, or an angle of
//   180 degrees), every corner collects the same list, which is summed once;
// - when no two normals of a vertex are equal without being the same bits, each corner's list is
//   the plain sum of the normals that pass its test, which blocks of patterns collect in one
//   vectorised pass over the normals, on several threads.
// Every corner still sums the very entries of the direct computation, in the same order, so the
// results are the same to the bit. What remains is n^2 per vertex whose distinct normals spread
// wider than the angle: each corner then sums its own window of them, and sums of different
// windows share no rounding, so no fewer additions give the same bits.
//
// So a vertex of at least Mesh::ANGLE_INDEX_VALENCE corners gives up the bits, not the entries:
// its distinct normals go into a tree of boxes whose nodes hold double sums, and each corner's
// window, a half-space of normals, is summed from whole subtrees; only boxes across its border
// are opened, down to the float test itself. The sum is normalised in double and rounded once.
#include "mesh/Mesh.h"

#include "core/Log.h"
#include "core/Parallel.h"
#include "math/Triangle.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// Lists up to this long are searched entry by entry; longer ones through their grid.
const int LINEAR_SEARCH = 16;

// Loops over this many vertices or faces or fewer run on one thread.
const int VertexGrain = 1 << 12;

// Vertices of up to this many corners never share their own work out between threads:
// AngleNormals shares a pass over a vertex's distinct normals out from 57 of them on.
const int SHARED_VALENCE = 32;

// -- Hash tables

// Open addressing over keys of three 32-bit words with one int value each. clear() takes no
// time: a slot is in use only while it carries the current stamp.
class KeyTable {
public:
	// Room for `capacity` keys at a time.
	explicit KeyTable(int capacity) : size(table_size(capacity)), slots(new Slot[size]) { clear(capacity); }

	// Empties the table, which will then take at most `most` keys (no more than the capacity).
	void clear(int most) {
		mask = table_size(most) - 1;
		if (++stamp == 0) {
			for (size_t i = 0; i < size; i++) slots[i].stamp = 0;
			stamp = 1;
		}
	}

	// The value of the key, or null.
	const int *find(const uint32_t key[3]) const {
		for (size_t i = home(key);; i = (i + 1) & mask) {
			const Slot &slot = slots[i];
			if (slot.stamp != stamp) return nullptr;
			if (same_key(slot, key)) return &slot.value;
		}
	}

	// The value of the key; a new key is entered with `value`.
	int &insert(const uint32_t key[3], int value) {
		for (size_t i = home(key);; i = (i + 1) & mask) {
			Slot &slot = slots[i];
			if (slot.stamp != stamp) {
				slot.stamp = stamp;
				std::memcpy(slot.key, key, sizeof(slot.key));
				slot.value = value;
				return slot.value;
			}
			if (same_key(slot, key)) return slot.value;
		}
	}

private:
	struct Slot {
		uint32_t stamp = 0;
		uint32_t key[3];
		int value;
	};

	// At most half full.
	static size_t table_size(int capacity) {
		size_t n = 16;
		while (n < 2 * (size_t)capacity) n *= 2;
		return n;
	}

	static int same_key(const Slot &slot, const uint32_t key[3]) {
		return slot.key[0] == key[0] && slot.key[1] == key[1] && slot.key[2] == key[2];
	}

	size_t home(const uint32_t key[3]) const {
		uint32_t h = key[0] * 0x9e3779b1u ^ key[1] * 0x85ebca77u ^ key[2] * 0xc2b2ae3du;
		return (h ^ (h >> 15)) & mask;
	}

	size_t size;
	std::unique_ptr<Slot[]> slots;
	size_t mask = 0;
	uint32_t stamp = 0;
};

inline int has_nan(const vec3 &n) {
	return n.x != n.x || n.y != n.y || n.z != n.z;
}

// Finds normals equal within EPSILON among those entered: a hash grid of cells 1e-5 wide, ten
// times the tolerance. A normal equal to n lies in n's cell, or for a component within a fifth of
// a cell of a border in the neighbouring cell across it: at most 8 cells to look in. NaN equals
// nothing and is never entered.
class NormalGrid {
public:
	// Room for `capacity` normals at a time.
	explicit NormalGrid(int capacity) : cells(capacity), next(new int[std::max(capacity, 1)]) {}

	// Empties the grid for at most `most` normals, entered by their index in `points`.
	void clear(const vec3 *points, int most) {
		this->points = points;
		cells.clear(most);
	}

	void insert(int id) {
		const vec3 &n = points[id];
		if (has_nan(n)) return;
		Cell cell(n);
		int &head = cells.insert(cell.key, -1);
		next[id] = head;
		head = id;
	}

	// 1 when an entered normal other than points[skip] equals n within EPSILON.
	int contains(const vec3 &n, int skip) const {
		return for_cells(n, [&](int head) {
			for (int id = head; id >= 0; id = next[id]) {
				if (id != skip && points[id] == n) return 1;
			}
			return 0;
		});
	}

	// Once every normal is entered: calls join(head) with the head, a fixed entry, of every cell
	// that holds a normal equal to points[id] other than itself, and of points[id]'s own cell when
	// there is any. Normals joined so fall into groups that no two equal normals straddle: if p
	// equals q, p joins the head of q's cell and of its own, and q that of p's cell.
	template <class Join>
	void joinEqual(int id, const Join &join) const {
		const vec3 &n = points[id];
		int own = -1, matched = 0;
		for_cells(n, [&](int head) {
			if (own < 0) own = head;
			for (int q = head; q >= 0; q = next[q]) {
				if (q != id && points[q] == n) {
					join(head);
					matched = 1;
					break;
				}
			}
			return 0;
		});
		if (matched) join(own);
	}

private:
	// Calls visit(head) with the first entry of each cell that an entered normal equal to n may
	// lie in and that holds any, n's own cell first, until it returns nonzero; 1 when it did.
	template <class Visit>
	int for_cells(const vec3 &n, const Visit &visit) const {
		if (has_nan(n)) return 0;
		const Cell cell(n);
		for (int dx = 0; dx <= (cell.side[0] != 0); dx++) {
			for (int dy = 0; dy <= (cell.side[1] != 0); dy++) {
				for (int dz = 0; dz <= (cell.side[2] != 0); dz++) {
					const uint32_t key[3] = {cell.key[0] + (uint32_t)(dx * cell.side[0]),
						cell.key[1] + (uint32_t)(dy * cell.side[1]), cell.key[2] + (uint32_t)(dz * cell.side[2])};
					const int *head = cells.find(key);
					if (head && visit(*head)) return 1;
				}
			}
		}
		return 0;
	}

	struct Cell {
		// note: a float times 1e5 is exact in a double (24 + 17 significant bits), so two
		// components within EPSILON lie less than 0.1000001 cells apart.
		explicit Cell(const vec3 &n) {
			const float v[3] = {n.x, n.y, n.z};
			for (int i = 0; i < 3; i++) {
				double scaled = (double)v[i] * 1e5;
				double floor = std::floor(scaled);
				double fraction = scaled - floor;
				side[i] = fraction < 0.2 ? -1 : fraction > 0.8 ? 1 : 0;
				// Beyond the clamp a float's step exceeds EPSILON: equal means the same value.
				floor = std::min(std::max(floor, -1e9), 1e9);
				key[i] = (uint32_t)(int32_t)floor;
			}
		}
		uint32_t key[3];
		int side[3];
	};

	KeyTable cells;
	std::unique_ptr<int[]> next;
	const vec3 *points = nullptr;
};

// -- Distinct normal lists

// One vertex's list of distinct normals and the sum of the list in order.
class DistinctNormals {
public:
	// Room for `capacity` entries.
	explicit DistinctNormals(int capacity) : entries(new vec3[std::max(capacity, 1)]), grid(capacity) {}

	// Empties the list; at most `most` normals are added before the next clear.
	void clear(int most) {
		count = 0;
		total = vec3();
		gridded = 0;
		this->most = most;
	}

	// Appends n, adding it to the sum, unless an entry equals n within EPSILON; 1 when appended.
	int add(const vec3 &n) {
		if (gridded ? grid.contains(n, -1) : linear_contains(n)) return 0;
		entries[count] = n;
		total += n;
		count++;
		if (gridded) {
			grid.insert(count - 1);
		} else if (count > LINEAR_SEARCH) {
			grid.clear(entries.get(), most);
			for (int i = 0; i < count; i++) grid.insert(i);
			gridded = 1;
		}
		return 1;
	}

	// Adds n to the sum when no normal the list meets before the next clear equals it: it can
	// neither be turned away nor turn another away, so it is not kept.
	void addUnmatched(const vec3 &n) { total += n; }

	vec3 normal() const { return normalize(total); }

private:
	int linear_contains(const vec3 &n) const {
		for (int i = 0; i < count; i++) {
			if (entries[i] == n) return 1;
		}
		return 0;
	}

	std::unique_ptr<vec3[]> entries;
	NormalGrid grid;
	vec3 total;
	int count = 0;
	int most = 0;
	int gridded = 0;
};

// -- Faces and corners around vertices

std::unique_ptr<vec3[]> face_normals(const vec3 *vertices, const int *cindices, int num_corners) {
	const int num_faces = num_corners / 3;
	std::unique_ptr<vec3[]> faces(new vec3[(size_t)num_faces + 1]);
	Parallel::forRanges(num_faces, VertexGrain, [&](int begin, int end) {
		for (int f = begin; f < end; f++) {
			faces[f] = triangleNormal(vertices[cindices[3 * f]], vertices[cindices[3 * f + 1]], vertices[cindices[3 * f + 2]]);
		}
	});
	return faces;
}

// The corners around every coordinate vertex, each vertex's in corner order (so in face order).
// Each thread owns a range of vertices and walks every corner for them: the walks cost little
// beside what is done with the lists, and keep each list in corner order.
class VertexCorners {
public:
	VertexCorners(const int *cindices, int num_corners, int num_vertices)
		: offsets(new int[(size_t)num_vertices + 1]), corners(new int[(size_t)num_corners + 1]) {
		// visit(v, k) for every corner k of every vertex v, in corner order, by the vertex's thread
		auto by_vertex = [&](const auto &visit) {
			Parallel::forRanges(num_vertices, VertexGrain, [&](int begin, int end) {
				for (int k = 0; k < num_corners; k++) {
					const int v = cindices[k];
					if (v >= begin && v < end) visit(v, k);
				}
			});
		};
		std::fill(offsets.get(), offsets.get() + num_vertices + 1, 0);
		by_vertex([&](int v, int) { offsets[v + 1]++; });
		for (int v = 0; v < num_vertices; v++) {
			most = std::max(most, offsets[v + 1]);
			offsets[v + 1] += offsets[v];
		}
		// each vertex's start moves to its end while its corners are placed, then back
		by_vertex([&](int v, int k) { corners[offsets[v]++] = k; });
		for (int v = num_vertices; v > 0; v--) offsets[v] = offsets[v - 1];
		offsets[0] = 0;
	}

	const int *begin(int v) const { return corners.get() + offsets[v]; }
	int count(int v) const { return offsets[v + 1] - offsets[v]; }
	// The most corners around one vertex.
	int valence() const { return most; }

private:
	std::unique_ptr<int[]> offsets;
	std::unique_ptr<int[]> corners;
	int most = 0;
};

// -- Windows of vertices of high valence

// |n| in double, within a few units of 2^-53.
double vector_length(const vec3 &n) {
	return std::sqrt((double)n.x * n.x + (double)n.y * n.y + (double)n.z * n.z);
}

enum Side { Inside, Outside, Across };

// The window of a corner whose face has normal n: the normals g with dot(g, n) > cosine, a
// half-space.
struct Cone {
	Cone(const vec3 &n, float cosine) : n(n), cosine(cosine), length(vector_length(n)) {}

	// The float test itself, as the direct computation makes it.
	int admits(const vec3 &g) const { return dot(g, n) > cosine; }

	// Where a box of normals, none longer than `longest`, lies: decided in double from the box's
	// extremes and from |n| |g| (which bounds the dot product where the sphere cuts through a
	// box's corners, as around the normal opposite n), with a margin for every rounding of the
	// float test (at most 3 units of 2^-24 of the sum of the absolute products, and 2^-150 for
	// each product that underflows). A box said to be inside or outside holds only normals that
	// admits() admits or refuses.
	Side side(const float lo[3], const float hi[3], double longest) const {
		const float f[3] = {n.x, n.y, n.z};
		double low = 0.0, high = 0.0, scale = 0.0;
		for (int i = 0; i < 3; i++) {
			const double a = (double)f[i] * lo[i], b = (double)f[i] * hi[i];
			low += std::min(a, b);
			high += std::max(a, b);
			scale += std::fabs((double)f[i]) * std::max(std::fabs((double)lo[i]), std::fabs((double)hi[i]));
		}
		const double reach = length * longest * (1.0 + 1e-12);
		low = std::max(low, -reach);
		high = std::min(high, reach);
		// past this a float product may overflow; NaN from an infinite bound decides nothing either
		if (!(scale < 1e37)) return Across;
		const double margin = 2.5e-7 * scale + 1e-44;
		if (low - margin > cosine) return Inside;
		if (high + margin <= cosine) return Outside;
		return Across;
	}

	vec3 n;
	float cosine;
	double length; // of n
};

// A sum in double with no constructor: arrays of them cost nothing until used.
struct Sum {
	double x, y, z;

	void clear() { x = y = z = 0.0; }
	void add(const vec3 &n) {
		x += n.x;
		y += n.y;
		z += n.z;
	}
	void add(const Sum &s) {
		x += s.x;
		y += s.y;
		z += s.z;
	}
};

// The distinct normals of one vertex, for summing each corner's window from whole subtrees.
// They fall into groups that no two normals equal within EPSILON straddle (a normal that equals
// no other is a group of its own). Only equal normals turn each other away from a list, so
// whatever the window, a group adds what a list of its own admitted members alone would take: a
// group wholly inside adds its sum, worked out once, and only a group across the border is
// listed member by member. The groups' boxes form a tree whose nodes keep the double sums of
// their groups. NaN passes no test and is left out.
class ConeTree {
public:
	// Work space of one thread.
	struct Scratch {
		explicit Scratch(const ConeTree &tree) : list(tree.largest + 1) {}
		DistinctNormals list;
	};

	// Room for vertices of up to `capacity` distinct normals.
	explicit ConeTree(int capacity)
		: parent(new int[(size_t)capacity + 1]), group_of(new int[(size_t)capacity + 1]),
		  members(new int[(size_t)capacity + 1]), groups(new Group[(size_t)capacity + 1]),
		  order(new int[(size_t)capacity + 1]), position(new int[(size_t)capacity + 1]),
		  nodes(new Node[(size_t)capacity + 1]) {}

	// Indexes the `count` normals, numbered in the order of their first faces `first`, for the
	// test against `cosine`. `grid` and `list` are work space of at least the same capacity.
	void build(const vec3 *normals, const int *first, int count, float cosine, NormalGrid &grid, DistinctNormals &list) {
		this->normals = normals;
		this->first = first;
		this->cosine = cosine;
		find_groups(count, grid);
		for (int g = 0; g < num_groups; g++) {
			order[g] = g;
			sum_group(g, list);
		}
		num_nodes = 0;
		if (num_groups > 0) build_node(0, num_groups);
		for (int i = 0; i < num_groups; i++) position[order[i]] = i;
	}

	// The normal of a corner whose face has normals[own]. With own_face < 0 that normal passes
	// its own test; otherwise it does not, and the corner's face enters the list at its own place
	// in face order.
	vec3 normal(int own, int own_face, Scratch &scratch) const {
		const vec3 &n = normals[own];
		const int group = group_of[own];
		const int skip = own_face >= 0 && group >= 0 ? position[group] : -1;
		const Cone cone(n, cosine);
		Sum total;
		total.clear();
		// no normal passes against NaN, nor against a NaN cosine
		if (num_nodes > 0 && !has_nan(n) && cosine == cosine) visit(0, cone, skip, total, scratch);
		if (own_face >= 0) {
			if (group >= 0) listed(group, cone, own_face, total, scratch);
			else total.add(n);
		}
		return vec3(normalize(dvec3(total.x, total.y, total.z)));
	}

private:
	// A group's members are members[begin, end); a node's groups order[begin, end).
	struct Group {
		float lo[3], hi[3];
		double longest; // of the members
		Sum sum;
		int begin, end;
	};
	struct Node {
		float lo[3], hi[3];
		double longest;
		Sum sum;
		int begin, end;
		int left, right; // -1 for a leaf
	};
	static constexpr int Leaf = 4;

	int root(int j) {
		while (parent[j] != j) j = parent[j] = parent[parent[j]];
		return j;
	}

	// Joins equal normals into groups, then numbers the groups in the order of their first
	// members, each listing its members in order.
	void find_groups(int count, NormalGrid &grid) {
		grid.clear(normals, count);
		for (int j = 0; j < count; j++) {
			parent[j] = j;
			grid.insert(j);
		}
		for (int j = 0; j < count; j++) grid.joinEqual(j, [&](int head) { parent[root(head)] = root(j); });
		num_groups = 0;
		for (int j = 0; j < count; j++) position[j] = -1; // the group of each root
		for (int j = 0; j < count; j++) {
			group_of[j] = -1;
			if (has_nan(normals[j])) continue;
			int &group = position[root(j)];
			if (group < 0) {
				group = num_groups++;
				groups[group].end = 0;
			}
			group_of[j] = group;
			groups[group].end++;
		}
		largest = 0;
		for (int g = 0, begin = 0; g < num_groups; g++) {
			largest = std::max(largest, groups[g].end);
			groups[g].begin = begin;
			begin += groups[g].end;
			groups[g].end = groups[g].begin;
		}
		for (int j = 0; j < count; j++) {
			if (group_of[j] >= 0) members[groups[group_of[j]].end++] = j;
		}
	}

	// The box of group g, and what its members add when all are admitted.
	void sum_group(int g, DistinctNormals &list) {
		Group &group = groups[g];
		group.longest = 0.0;
		list.clear(group.end - group.begin);
		group.sum.clear();
		for (int k = group.begin; k < group.end; k++) {
			const vec3 &n = normals[members[k]];
			const float v[3] = {n.x, n.y, n.z};
			group.longest = std::max(group.longest, vector_length(n));
			for (int i = 0; i < 3; i++) {
				group.lo[i] = k == group.begin ? v[i] : std::min(group.lo[i], v[i]);
				group.hi[i] = k == group.begin ? v[i] : std::max(group.hi[i], v[i]);
			}
			if (list.add(n)) group.sum.add(n);
		}
	}

	// Splits order[begin, end) at the median of the widest side of its box, down to leaves of a
	// few groups: at most as many nodes as groups.
	int build_node(int begin, int end) {
		const int id = num_nodes++;
		Node &node = nodes[id];
		node.begin = begin;
		node.end = end;
		node.left = node.right = -1;
		for (int i = 0; i < 3; i++) {
			node.lo[i] = groups[order[begin]].lo[i];
			node.hi[i] = groups[order[begin]].hi[i];
		}
		node.longest = 0.0;
		node.sum.clear();
		for (int k = begin; k < end; k++) {
			const Group &group = groups[order[k]];
			node.longest = std::max(node.longest, group.longest);
			for (int i = 0; i < 3; i++) {
				node.lo[i] = std::min(node.lo[i], group.lo[i]);
				node.hi[i] = std::max(node.hi[i], group.hi[i]);
			}
			if (end - begin <= Leaf) node.sum.add(group.sum);
		}
		if (end - begin <= Leaf) return id;
		int axis = 0;
		for (int i = 1; i < 3; i++) {
			if (node.hi[i] - node.lo[i] > node.hi[axis] - node.lo[axis]) axis = i;
		}
		auto centre = [&](int g) {
			const double c = (double)groups[g].lo[axis] + groups[g].hi[axis];
			return c == c ? c : 0.0;
		};
		const int mid = begin + (end - begin) / 2;
		std::nth_element(order.get() + begin, order.get() + mid, order.get() + end,
			[&](int a, int b) { return centre(a) < centre(b); });
		node.left = build_node(begin, mid);
		node.right = build_node(mid, end);
		node.sum = nodes[node.left].sum;
		node.sum.add(nodes[node.right].sum);
		return id;
	}

	// Adds to total what the groups under node `id` add to the list of the corner of `cone`,
	// passing over the group at position `skip`.
	void visit(int id, const Cone &cone, int skip, Sum &total, Scratch &scratch) const {
		const Node &node = nodes[id];
		const Side side = cone.side(node.lo, node.hi, node.longest);
		if (side == Outside) return;
		if (side == Inside && !(skip >= node.begin && skip < node.end)) {
			total.add(node.sum);
			return;
		}
		if (node.left >= 0) {
			visit(node.left, cone, skip, total, scratch);
			visit(node.right, cone, skip, total, scratch);
			return;
		}
		for (int k = node.begin; k < node.end; k++) {
			if (k == skip) continue;
			if (side == Inside) total.add(groups[order[k]].sum);
			else add_part(order[k], cone, total, scratch);
		}
	}

	void add_part(int g, const Cone &cone, Sum &total, Scratch &scratch) const {
		const Group &group = groups[g];
		if (group.end - group.begin == 1) {
			const vec3 &m = normals[members[group.begin]];
			if (cone.admits(m)) total.add(m);
			return;
		}
		const Side side = cone.side(group.lo, group.hi, group.longest);
		if (side == Inside) total.add(group.sum);
		else if (side == Across) listed(g, cone, -1, total, scratch);
	}

	// Adds what group g adds to the list of the corner of `cone`, member by member; with
	// own_face >= 0 that corner's face, whose normal fails its own test, enters the list before
	// the first member whose first face is not before it.
	void listed(int g, const Cone &cone, int own_face, Sum &total, Scratch &scratch) const {
		const Group &group = groups[g];
		const vec3 &n = cone.n;
		DistinctNormals &entries = scratch.list;
		entries.clear(group.end - group.begin + 1);
		auto put = [&](const vec3 &m) {
			if (entries.add(m)) total.add(m);
		};
		for (int k = group.begin; k < group.end; k++) {
			const int m = members[k];
			if (own_face >= 0 && first[m] >= own_face) {
				put(n);
				own_face = -1;
			}
			if (cone.admits(normals[m])) put(normals[m]);
		}
		if (own_face >= 0) put(n);
	}

	const vec3 *normals = nullptr;
	const int *first = nullptr;
	float cosine = 0.0f;
	std::unique_ptr<int[]> parent;   // per normal: towards the root of its group while grouping
	std::unique_ptr<int[]> group_of; // per normal: its group, -1 for NaN
	std::unique_ptr<int[]> members;  // normals by group, each group's in order
	std::unique_ptr<Group[]> groups;
	std::unique_ptr<int[]> order;    // groups in tree order
	std::unique_ptr<int[]> position; // per group: its place in order
	std::unique_ptr<Node[]> nodes;   // node 0 the root
	int num_groups = 0;
	int num_nodes = 0;
	int largest = 0; // members of the largest group
};

// -- Corner normals with an angle

class AngleNormals {
public:
	// Room for vertices of up to `valence` corners.
	AngleNormals(const vec3 *faces, float angle, int valence)
		: faces(faces), cosine(std::cos(angle * DEG2RAD) - EPSILON), patterns(valence), grid(valence),
		  list(valence + 1), ids(new int[(size_t)valence + 1]), unique(new vec3[(size_t)valence + 1]),
		  first(new int[(size_t)valence + 1]), results(new vec3[(size_t)valence + 1]),
		  state(new char[(size_t)valence + 1]), pending(new int[(size_t)valence + 1]),
		  cones(valence >= Mesh::ANGLE_INDEX_VALENCE ? new ConeTree(valence) : nullptr) {}

	// Writes out[k] for the `num` corners k of one vertex, given in ascending order.
	void vertex(const int *corners, int num, vec3 *out) {
		const int count = find_patterns(corners, num);
		if (num >= Mesh::ANGLE_INDEX_VALENCE) {
			indexed(corners, num, count, out);
			return;
		}
		if (count > LINEAR_SEARCH) {
			// Which normals another normal of the vertex equals: only those need a search.
			grid.clear(unique.get(), count);
			for (int j = 0; j < count; j++) grid.insert(j);
			int matched = 0;
			for (int j = 0; j < count; j++) {
				state[j] = grid.contains(unique[j], j) ? Matched : 0;
				matched |= state[j];
			}
			share_smooth_fan(count);
			if (!matched) plain_results(count);
		} else {
			for (int j = 0; j < count; j++) state[j] = Matched;
		}
		for (int p = 0; p < num; p++) {
			const int id = ids[p];
			const vec3 &own = unique[id];
			if (!(dot(own, own) > cosine)) {
				out[corners[p]] = collect(count, id, corners[p] / 3);
				continue;
			}
			if (!(state[id] & Ready)) {
				results[id] = collect(count, id, -1);
				state[id] |= Ready;
			}
			out[corners[p]] = results[id];
		}
	}

private:
	enum { Matched = 1, Ready = 2, Unit = 4 };

	// A vertex of high valence: every pattern whose normal passes its own test shares one
	// result, taken from the tree on several threads; a corner whose face fails it is summed
	// alone.
	void indexed(const int *corners, int num, int count, vec3 *out) {
		cones->build(unique.get(), first.get(), count, cosine, grid, list);
		int todo = 0;
		for (int i = 0; i < count; i++) {
			if (dot(unique[i], unique[i]) > cosine) pending[todo++] = i;
		}
		Parallel::forRanges(todo, 256, [&](int begin, int end) {
			ConeTree::Scratch scratch(*cones);
			for (int p = begin; p < end; p++) results[pending[p]] = cones->normal(pending[p], -1, scratch);
		});
		ConeTree::Scratch scratch(*cones);
		for (int p = 0; p < num; p++) {
			const int id = ids[p];
			out[corners[p]] = dot(unique[id], unique[id]) > cosine ? results[id] : cones->normal(id, corners[p] / 3, scratch);
		}
	}

	// Numbers the distinct normal bit patterns of the vertex's faces in order of first
	// appearance. Visiting them in that order meets the entries of the direct computation in the
	// same order: a later face with the same normal passes the same test and is then always
	// turned away by the list (its twin equals it, or was turned away by an entry that equals
	// it too). NaN passes no test.
	int find_patterns(const int *corners, int num) {
		patterns.clear(num);
		int count = 0;
		for (int p = 0; p < num; p++) {
			const int face = corners[p] / 3;
			const vec3 &n = faces[face];
			uint32_t key[3];
			std::memcpy(&key[0], &n.x, 4);
			std::memcpy(&key[1], &n.y, 4);
			std::memcpy(&key[2], &n.z, 4);
			const int id = patterns.insert(key, count);
			if (id == count) {
				unique[count] = n;
				first[count] = face;
				count++;
			}
			ids[p] = id;
		}
		return count;
	}

	// Patterns whose results one pass over the normals collects together.
	static constexpr int Block = 8;

	// The results of every pattern not yet Ready whose normal passes its own test, when no
	// normal of the vertex is Matched: collect() then sums, in pattern order, every normal that
	// passes the pattern's test, with nothing turned away. A block of patterns takes those sums
	// side by side, each addition as collect() makes it; a normal that fails a test adds +0
	// instead, which changes no sum (a sum from +0 never becomes -0).
	void plain_results(int count) {
		int todo = 0;
		for (int i = 0; i < count; i++) {
			if (!(state[i] & Ready) && dot(unique[i], unique[i]) > cosine) pending[todo++] = i;
		}
		const int blocks = (todo + Block - 1) / Block;
		Parallel::forRanges(blocks, 4, [&](int begin, int end) {
			for (int b = begin; b < end; b++) plain_block(count, pending.get() + b * Block, std::min(Block, todo - b * Block));
		});
		for (int p = 0; p < todo; p++) state[pending[p]] |= Ready;
	}

	void plain_block(int count, const int *patterns, int num) {
		alignas(16) float nx[Block], ny[Block], nz[Block], sx[Block], sy[Block], sz[Block];
		for (int b = 0; b < Block; b++) {
			// a block short of patterns repeats its first, whose result it writes once
			const vec3 &n = unique[patterns[b < num ? b : 0]];
			nx[b] = n.x;
			ny[b] = n.y;
			nz[b] = n.z;
		}
		// note: each test is dot(unique[j], n) term for term, as in collect(), and each sum adds
		// the normals in the same order
#ifdef __SSE2__
		static_assert(Block == 8, "two lanes of four");
		const __m128 c = _mm_set1_ps(cosine);
		__m128 x[2], y[2], z[2], ax[2], ay[2], az[2];
		for (int h = 0; h < 2; h++) {
			x[h] = _mm_load_ps(nx + 4 * h);
			y[h] = _mm_load_ps(ny + 4 * h);
			z[h] = _mm_load_ps(nz + 4 * h);
			ax[h] = ay[h] = az[h] = _mm_setzero_ps();
		}
		for (int j = 0; j < count; j++) {
			const __m128 ux = _mm_set1_ps(unique[j].x), uy = _mm_set1_ps(unique[j].y), uz = _mm_set1_ps(unique[j].z);
			for (int h = 0; h < 2; h++) {
				const __m128 d = _mm_add_ps(_mm_add_ps(_mm_mul_ps(ux, x[h]), _mm_mul_ps(uy, y[h])), _mm_mul_ps(uz, z[h]));
				const __m128 in = _mm_cmpgt_ps(d, c);
				ax[h] = _mm_add_ps(ax[h], _mm_and_ps(in, ux));
				ay[h] = _mm_add_ps(ay[h], _mm_and_ps(in, uy));
				az[h] = _mm_add_ps(az[h], _mm_and_ps(in, uz));
			}
		}
		for (int h = 0; h < 2; h++) {
			_mm_store_ps(sx + 4 * h, ax[h]);
			_mm_store_ps(sy + 4 * h, ay[h]);
			_mm_store_ps(sz + 4 * h, az[h]);
		}
#else
		for (int b = 0; b < Block; b++) sx[b] = sy[b] = sz[b] = 0.0f;
		for (int j = 0; j < count; j++) {
			const float ux = unique[j].x, uy = unique[j].y, uz = unique[j].z;
			for (int b = 0; b < Block; b++) {
				const bool in = ux * nx[b] + uy * ny[b] + uz * nz[b] > cosine;
				sx[b] += in ? ux : 0.0f;
				sy[b] += in ? uy : 0.0f;
				sz[b] += in ? uz : 0.0f;
			}
		}
#endif
		for (int b = 0; b < num; b++) results[patterns[b]] = normalize(vec3(sx[b], sy[b], sz[b]));
	}

	void put(int j) {
		if (state[j] & Matched) list.add(unique[j]);
		else list.addUnmatched(unique[j]);
	}

	// The normal of a corner whose face has normal unique[i]. With own_face < 0 that normal
	// passes its own test, so every face that has it is admitted anyway. Otherwise the face
	// enters at its own place in face order, as every other face with its normal fails the test.
	vec3 collect(int count, int i, int own_face) {
		const vec3 n = unique[i];
		list.clear(count + 1);
		for (int j = 0; j < count; j++) {
			if (own_face >= 0 && first[j] >= own_face) {
				put(i);
				own_face = -1;
			}
			if (dot(unique[j], n) > cosine) put(j);
		}
		if (own_face >= 0) put(i);
		return list.normal();
	}

	// A smooth fan: when every pair of the vertex's normals passes the test, every corner whose
	// normal passes its own test collects the same list. This is proved conservatively from the
	// widest angle between a unit normal and the mean direction of them all: any two lie within
	// twice that; or, for a test that opposite normals pass (an angle of 180 degrees), from their
	// lengths alone. A zero normal passes against every normal alike (0 > cosine) and NaN passes
	// against none; any other normal spoils the proof.
	void share_smooth_fan(int count) {
		const int zero_passes = 0.0f > cosine;
		dvec3 axis;
		double longest = 0.0; // the largest squared length
		int units = 0;
		for (int j = 0; j < count; j++) {
			const vec3 &n = unique[j];
			if (std::fabs(dot(n, n) - 1.0f) <= 1e-5f) {
				state[j] |= Unit;
				axis += dvec3(n);
				longest = std::max(longest, dot(dvec3(n), dvec3(n)));
				units++;
			} else if (!is_zero(n) && !has_nan(n)) {
				return;
			}
		}
		if (units == 0) return;
		// note: a float dot product of a and b is at least -|a| |b| (1 + 1.8e-7), its rounding
		// being within 3 units of 2^-24 of the sum of the absolute products
		const int opposite_pass = -longest * (1.0 + 2e-7) > (double)cosine;
		axis = normalize(axis);
		double widest = 1.0; // cosine of the widest angle to the axis
		for (int j = 0; j < count; j++) {
			if (!(state[j] & Unit)) continue;
			const dvec3 n(unique[j]);
			widest = std::min(widest, dot(n, axis) / std::sqrt(dot(n, n)));
		}
		// note: 1e-4 covers the normals' lengths (1 +- 1e-5) and the rounding of the float dot
		// products by a wide margin.
		if (!opposite_pass && (widest <= 0.0 || 2.0 * widest * widest - 1.0 - 1e-4 <= (double)cosine)) return;

		list.clear(count);
		for (int j = 0; j < count; j++) {
			if ((state[j] & Unit) || (zero_passes && is_zero(unique[j]))) put(j);
		}
		const vec3 shared = list.normal();
		for (int j = 0; j < count; j++) {
			if (!(state[j] & Unit) && !(zero_passes && is_zero(unique[j]))) continue;
			results[j] = shared;
			state[j] |= Ready;
		}
	}

	static int is_zero(const vec3 &n) { return n.x == 0.0f && n.y == 0.0f && n.z == 0.0f; }

	const vec3 *faces;
	const float cosine;
	KeyTable patterns;
	NormalGrid grid;
	DistinctNormals list;
	std::unique_ptr<int[]> ids;       // per corner of the vertex: its pattern
	std::unique_ptr<vec3[]> unique;   // per pattern: the normal
	std::unique_ptr<int[]> first;     // per pattern: the first face with it
	std::unique_ptr<vec3[]> results;  // per pattern: the shared corner normal, once Ready
	std::unique_ptr<char[]> state;    // per pattern: Matched, Ready, Unit
	std::unique_ptr<int[]> pending;   // patterns whose results plain_results or indexed collect
	std::unique_ptr<ConeTree> cones;  // for vertices of high valence
};

void angle_normals(const Mesh::Surface &s, int target, float angle, vec3 *out) {
	const int num_corners = s.cindices.size();
	const int *cindices = s.cindices.get();
	const Mesh::Target &t = s.targets[target];
	std::unique_ptr<vec3[]> faces = face_normals(t.vertices.get(), cindices, num_corners);
	VertexCorners around(cindices, num_corners, t.vertices.size());
	// Each vertex writes only its own corners, so the vertices go in any order: those of low
	// valence shared out between threads, each with its own scratch, then the others here, each of
	// which shares its own work out.
	const int num_vertices = t.vertices.size();
	const int shared = std::min(around.valence(), SHARED_VALENCE);
	Parallel::forRanges(num_vertices, VertexGrain, [&](int begin, int end) {
		AngleNormals normals(faces.get(), angle, shared);
		for (int v = begin; v < end; v++) {
			if (around.count(v) <= shared) normals.vertex(around.begin(v), around.count(v), out);
		}
	});
	if (around.valence() <= shared) return;
	AngleNormals normals(faces.get(), angle, around.valence());
	for (int v = 0; v < num_vertices; v++) {
		if (around.count(v) > shared) normals.vertex(around.begin(v), around.count(v), out);
	}
}

} // namespace

// -- Checks shared with the tangents

int Mesh::check_geometry(int surface, int target, const char *method) const {
	const Surface &s = surfaces[surface];
	if (s.targets.size() == 0) {
		Log::error("Mesh::%s(): surface is empty\n", method);
		return 0;
	}
	if (target < -1 || target >= s.targets.size()) {
		Log::error("Mesh::%s(): bad target %d\n", method, target);
		return 0;
	}
	if (s.targets[target < 0 ? 0 : target].vertices.size() == 0) {
		Log::error("Mesh::%s(): surface is empty\n", method);
		return 0;
	}
	if (s.cindices.size() == 0 || s.tindices.size() == 0 || s.cindices.size() != s.tindices.size()) {
		Log::error("Mesh::%s(): surface indices are empty\n", method);
		return 0;
	}
	InlineString reason;
	if (!checkSurface(surface, reason)) {
		Log::error("Mesh::%s(): damaged surface \"%s\"\n", method, reason.get());
		return 0;
	}
	return 1;
}

// -- Normals

void Mesh::vertex_normals(const Surface &s, int target, vec3 *normals) {
	const int num_corners = s.cindices.size();
	const int *cindices = s.cindices.get();
	const Target &t = s.targets[target];
	std::unique_ptr<vec3[]> faces = face_normals(t.vertices.get(), cindices, num_corners);
	VertexCorners around(cindices, num_corners, t.vertices.size());
	Parallel::forRanges(t.vertices.size(), VertexGrain, [&](int begin, int end) {
		// room for the range's own vertices: a vertex of high valence makes one large list only
		int most = 0;
		for (int v = begin; v < end; v++) most = std::max(most, around.count(v));
		DistinctNormals list(most);
		for (int v = begin; v < end; v++) {
			const int *corners = around.begin(v);
			const int num = around.count(v);
			list.clear(num);
			for (int p = 0; p < num; p++) list.add(faces[corners[p] / 3]);
			normals[v] = list.normal();
		}
	});
}

int Mesh::createNormals(int surface, int target) {
	return create_normals(surface, target, 0, 0.0f);
}

int Mesh::createNormals(float angle, int surface, int target) {
	return create_normals(surface, target, 1, angle);
}

int Mesh::create_normals(int surface, int target, int with_angle, float angle) {
	if (surface != -1) {
		if (surface < 0 || surface >= surfaces.size()) {
			Log::error("Mesh::createNormals(): bad surface %d\n", surface);
			return 0;
		}
		if (!check_geometry(surface, target, "createNormals")) return 0;
		if (target != -1) return write_normals(surface, target, with_angle, angle);
		for (int t = 0; t < surfaces[surface].targets.size(); t++) {
			if (!write_normals(surface, t, with_angle, angle)) return 0;
		}
		return 1;
	}
	for (int i = 0; i < surfaces.size(); i++) {
		if (!surfaces[i].isEmpty() && !create_normals(i, target, with_angle, angle)) return 0;
	}
	return 1;
}

int Mesh::write_normals(int surface, int target, int with_angle, float angle) {
	Surface &s = surfaces[surface];
	const int num_corners = s.cindices.size();
	const int *cindices = s.cindices.get();
	// Corner normals with an angle, vertex normals without.
	Vector<vec3> normals;
	if (with_angle) {
		normals.resize(num_corners);
		angle_normals(s, target, angle, normals.get());
	} else {
		normals.resize(s.targets[target].vertices.size());
		vertex_normals(s, target, normals.get());
	}

	if (target != 0) {
		Vector<vec3> &out = s.targets[target].normals;
		out.resize(tindex_span(surface));
		const int *tindices = s.tindices.get();
		for (int k = 0; k < num_corners; k++) out[tindices[k]] = normals[with_angle ? k : cindices[k]];
		return 1;
	}

	// Target 0: every target takes the corner normals and the surface is welded again. The old
	// normals are set aside rather than expanded with the rest.
	Vector<vec3> corner_normals;
	if (with_angle) {
		corner_normals.swap(normals);
	} else {
		corner_normals.resize(num_corners);
		for (int k = 0; k < num_corners; k++) corner_normals[k] = normals[cindices[k]];
		normals.clear();
		normals.shrink();
	}
	const int num_targets = s.targets.size();
	std::unique_ptr<int[]> old_counts(new int[num_targets]);
	for (int t = 0; t < num_targets; t++) {
		old_counts[t] = s.targets[t].normals.size();
		s.targets[t].normals.clear();
	}
	if (!removeIndices(surface)) {
		for (int t = 0; t < num_targets; t++) s.targets[t].normals.resize(old_counts[t]);
		Log::error("Mesh::createNormals(): can't remove indices\n");
		return 0;
	}
	for (int t = 1; t < num_targets; t++) s.targets[t].normals = corner_normals;
	s.targets[0].normals.swap(corner_normals);
	if (!createIndices(surface)) {
		// note: a weld that fails after its coordinate half leaves cindices without tindices;
		// expanding them again leaves the surface whole, one entry per corner with the new normals
		removeIndices(surface);
		Log::error("Mesh::createNormals(): can't create indices\n");
		return 0;
	}
	return 1;
}
