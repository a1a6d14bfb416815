// The triangle tree of a surface: built and walked with explicit stacks on the heap, so a
// degenerate surface that makes the tree as deep as it has triangles costs memory in proportion
// to its size, never call depth. The build writes the nodes straight in their final depth-first
// order and splits one array of triangle records in place, which thus ends up grouped by leaf.
#include "mesh/Mesh.h"

#include "core/Log.h"
#include "math/Intersection.h"

#include <memory>

namespace {

// What the build reads of one triangle, gathered once: its box over every target, the sum over
// the targets of its centroid, (c0 + c1 + c2) x 0.33333334 each, and its first-corner index.
// The records themselves are split, so every pass over a list reads memory in order.
struct BuildTriangle {
	vec3 min;
	vec3 max;
	float centroid[3];
	int corner;
};

// A range [begin, end) of the triangle records waiting to become a node; parent is the node whose right child it
// is, or -1 (the root, or a left child, which always directly follows its parent).
struct BuildTask {
	int begin;
	int end;
	int parent;
};

inline vec3 reciprocal(const vec3 &v) {
	return vec3(1.0f / v.x, 1.0f / v.y, 1.0f / v.z);
}

// Index lists and vertex counts, checked before anything changes.
int check_surface(const Mesh::Surface &s) {
	if (s.targets.size() == 0) {
		Log::error("Mesh::createIntersection(): surface is empty\n");
		return 0;
	}
	if (s.cindices.size() == 0 || s.tindices.size() == 0 || s.cindices.size() != s.tindices.size()) {
		Log::error("Mesh::createIntersection(): surface indices are empty\n");
		return 0;
	}
	const int num_vertices = s.targets[0].vertices.size();
	for (int t = 1; t < s.targets.size(); t++) {
		if (s.targets[t].vertices.size() != num_vertices) {
			Log::error("Mesh::createIntersection(): bad target vertex %d %d\n", s.targets[t].vertices.size(), num_vertices);
			return 0;
		}
	}
	const int corners = s.cindices.size() / 3 * 3;
	for (int k = 0; k < corners; k++) {
		const int c = s.cindices[k];
		if (c < 0 || c >= num_vertices) {
			Log::error("Mesh::createIntersection(): bad cindex %d %d\n", c, num_vertices);
			return 0;
		}
	}
	return 1;
}

void gather_triangles(const Mesh::Surface &s, BuildTriangle *triangles, int num) {
	const int *cindices = s.cindices.get();
	for (int i = 0; i < num; i++) {
		BuildTriangle &bt = triangles[i];
		const int *c = cindices + i * 3;
		vec3 sum;
		for (int t = 0; t < s.targets.size(); t++) {
			const vec3 *v = s.targets[t].vertices.get();
			const vec3 &a = v[c[0]];
			const vec3 &b = v[c[1]];
			const vec3 &d = v[c[2]];
			const vec3 lo = min(min(a, b), d);
			const vec3 hi = max(max(a, b), d);
			bt.min = t == 0 ? lo : min(bt.min, lo);
			bt.max = t == 0 ? hi : max(bt.max, hi);
			sum += (a + b + d) * 0.33333334f;
		}
		bt.centroid[0] = sum.x;
		bt.centroid[1] = sum.y;
		bt.centroid[2] = sum.z;
		bt.corner = i * 3;
	}
}

// The axis whose centre splits the triangles most evenly, or -1 when every axis leaves them all
// on one side. A triangle goes right when its target-summed centroid is at least limit.
int split_axis(const BuildTriangle *triangles, int num, const float limit[3]) {
	int right[3] = {0, 0, 0};
	for (int i = 0; i < num; i++) {
		for (int a = 0; a < 3; a++) right[a] += triangles[i].centroid[a] >= limit[a];
	}
	int axis = -1;
	int best = num;
	for (int a = 0; a < 3; a++) {
		const int difference = num - 2 * right[a] < 0 ? 2 * right[a] - num : num - 2 * right[a];
		if (difference < best) {
			best = difference;
			axis = a;
		}
	}
	return axis;
}

// Stable partition: triangles left of the limit keep their order at the front, the others follow
// in theirs. Returns the count of the left ones.
int split_triangles(BuildTriangle *triangles, int num, int axis, float limit, BuildTriangle *scratch) {
	int left = 0;
	int right = 0;
	for (int i = 0; i < num; i++) {
		if (triangles[i].centroid[axis] >= limit) {
			scratch[right++] = triangles[i];
		} else {
			triangles[left++] = triangles[i];
		}
	}
	for (int i = 0; i < right; i++) triangles[left + i] = scratch[i];
	return left;
}

void build_tree(Mesh::Surface &s) {
	const int num_triangles = s.cindices.size() / 3;
	const float targets = (float)s.targets.size();
	std::unique_ptr<BuildTriangle[]> triangles(new BuildTriangle[num_triangles]);
	gather_triangles(s, triangles.get(), num_triangles);
	std::unique_ptr<BuildTriangle[]> scratch(new BuildTriangle[num_triangles]);

	// note: the nodes are gathered apart and copied once at the end, so that the surface's node
	// vector is reserved to exactly their count.
	InlineVector<Mesh::Node, 128> nodes;
	InlineVector<BuildTask, 64> stack;
	stack.append(BuildTask{0, num_triangles, -1});
	while (stack.size() > 0) {
		const BuildTask task = stack[stack.size() - 1];
		stack.resize(stack.size() - 1);
		const int n = nodes.size();
		if (task.parent >= 0) nodes[task.parent].right = n;
		nodes.append(Mesh::Node());

		BuildTriangle *range = triangles.get() + task.begin;
		const int num = task.end - task.begin;
		if (num > 0) {
			vec3 lo = range[0].min;
			vec3 hi = range[0].max;
			for (int i = 1; i < num; i++) {
				lo = min(lo, range[i].min);
				hi = max(hi, range[i].max);
			}
			nodes[n].bound_box.set(lo, hi);
		}

		int axis = -1;
		if (num > 3) {
			const vec3 center = (nodes[n].bound_box.getMin() + nodes[n].bound_box.getMax()) * 0.5f;
			const float limit[3] = {targets * center.x, targets * center.y, targets * center.z};
			axis = split_axis(range, num, limit);
			if (axis >= 0) {
				const int left = split_triangles(range, num, axis, limit[axis], scratch.get());
				nodes[n].left = n + 1;
				stack.append(BuildTask{task.begin + left, task.end, n});
				stack.append(BuildTask{task.begin, task.begin + left, -1});
			}
		}
		if (axis < 0) {
			nodes[n].begin = task.begin;
			nodes[n].end = task.end;
		}
	}

	// The records now stand grouped by leaf, from left to right.
	Vector<int> &list = s.intersection_triangles;
	list.resize(num_triangles);
	for (int i = 0; i < num_triangles; i++) list[i] = triangles[i].corner;
	s.intersection_nodes.clear();
	s.intersection_nodes = nodes;
}

// The nearest hit of a segment so far.
struct Hit {
	vec3 point;
	vec3 normal; // (b - a) x (c - a), not normalised
	int triangle = -1;
};

// Walks the tree for the segment p0 -> p1: 1 with the nearest hit in hit (with first, the first
// hit found, hit untouched), 0 without a hit, -1 when the tree does not fit the surface.
int walk_tree(const Mesh::Surface &s, int target, const vec3 &p0, const vec3 &p1, int first, Hit &hit) {
	const Mesh::Node *nodes = s.intersection_nodes.get();
	const int num_nodes = s.intersection_nodes.size();
	const int *entries = s.intersection_triangles.get();
	const int num_entries = s.intersection_triangles.size();
	const int *cindices = s.cindices.get();
	const int num_cindices = s.cindices.size();
	const vec3 *vertices = s.targets[target].vertices.get();
	const unsigned num_vertices = (unsigned)s.targets[target].vertices.size();

	// The segment as the boxes see it; both shrink to the nearest hit so far, while d stays.
	// note: a zero component of the direction gives an infinite reciprocal, which the slab test
	// reads as "no limit on this axis"; a clamped finite one would cut off a segment that runs
	// in a box face.
	const vec3 d = p1 - p0;
	vec3 inv = reciprocal(d);
	vec3 seg_min = min(p0, p1);
	vec3 seg_max = max(p0, p1);
	float t = 1.0f;
	int found = 0;

	// note: a walk of a depth-first layout visits nodes in increasing order, and this one insists
	// on it: a damaged tree can neither loop nor revisit a node, and the stack never holds more
	// entries than there are nodes.
	InlineVector<int, 128> stack;
	int n = 0;
	int last = -1;
	for (;;) {
		if (n <= last || n >= num_nodes) return -1;
		last = n;
		const Mesh::Node &node = nodes[n];
		const vec3 &lo = node.bound_box.getMin();
		const vec3 &hi = node.bound_box.getMax();
		int next = -1;
		if (lo.x <= seg_max.x && lo.y <= seg_max.y && lo.z <= seg_max.z && hi.x >= seg_min.x && hi.y >= seg_min.y &&
			hi.z >= seg_min.z && rayBoxIntersectionInv(p0, inv, lo, hi)) {
			if (node.begin < 0 || node.begin > node.end || node.end > num_entries) return -1;
			for (int e = node.begin; e < node.end; e++) {
				const int k = entries[e];
				if (k < 0 || k > num_cindices - 3) return -1;
				const unsigned ia = (unsigned)cindices[k];
				const unsigned ib = (unsigned)cindices[k + 1];
				const unsigned ic = (unsigned)cindices[k + 2];
				if (ia >= num_vertices || ib >= num_vertices || ic >= num_vertices) return -1;
				const vec3 &a = vertices[ia];
				const vec3 &b = vertices[ib];
				const vec3 &c = vertices[ic];
				const vec3 N = cross(b - a, c - a);
				const float M = dot(N, d);
				const float F = dot(N, a - p0);
				// The hit parameter F / M lies in [0, 1] and is not beyond the best so far.
				// note: M = 0 (the segment parallel to the plane) is no hit, not a 0 / 0 one.
				int candidate;
				if (M > 0.0f) {
					candidate = F >= 0.0f && F <= M && F <= M * t;
				} else {
					candidate = M < 0.0f && F <= 0.0f && F >= M && F >= M * t;
				}
				if (!candidate || !rayTriangleIntersection(p0, d, a, b, c)) continue;
				if (first) return 1;
				// A hit as near as the best replaces it: the last one found wins.
				t = F / M;
				found = 1;
				hit.point = p0 + d * t;
				hit.normal = N;
				hit.triangle = k;
				inv = reciprocal(hit.point - p0);
				seg_min = min(p0, hit.point);
				seg_max = max(p0, hit.point);
			}
			if (node.left != -1 || node.right != -1) {
				stack.append(node.right);
				next = node.left;
			}
		}
		if (next < 0) {
			if (stack.size() == 0) return found;
			next = stack[stack.size() - 1];
			stack.resize(stack.size() - 1);
		}
		n = next;
	}
}

} // namespace

int Mesh::createIntersection(int surface) {
	if (surface == -1) {
		for (int i = 0; i < surfaces.size(); i++) {
			if (!createIntersection(i)) return 0;
		}
		return 1;
	}
	if (surface < 0 || surface >= surfaces.size()) {
		Log::error("Mesh::createIntersection(): bad surface %d\n", surface);
		return 0;
	}
	Surface &s = surfaces[surface];
	if (!check_surface(s)) return 0;
	build_tree(s);
	return 1;
}

int Mesh::getIntersection(const vec3 &p0, const vec3 &p1, vec3 *point, vec3 *normal, int *triangle, int surface,
	int target) const {
	if (surface < 0 || surface >= surfaces.size()) return 0;
	const Surface &s = surfaces[surface];
	if (target < 0 || target >= s.targets.size() || s.intersection_nodes.size() == 0) return 0;
	Hit hit;
	const int ret = walk_tree(s, target, p0, p1, point == nullptr, hit);
	if (ret < 0) {
		Log::error("Mesh::getIntersection(): tree does not fit surface %d\n", surface);
		return 0;
	}
	if (ret == 0 || !point) return ret;
	*point = hit.point;
	if (normal) *normal = normalize(hit.normal);
	if (triangle) *triangle = hit.triangle;
	return 1;
}
