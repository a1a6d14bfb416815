#include "mesh/Mesh.h"

#include "math/Intersection.h"

#include "MeshTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

// Target 0 from the positions, both index lists from the corners.
void setSurface(Mesh::Surface &s, const std::vector<vec3> &vertices, const std::vector<int> &corners) {
	s.targets.resize(1);
	s.targets[0].vertices = makeVector(vertices);
	s.cindices = makeVector(corners);
	s.tindices = makeVector(corners);
}

// Per-corner triangles: triangle i uses vertices 3i, 3i + 1, 3i + 2.
void setTriangles(Mesh::Surface &s, const std::vector<vec3> &corners) {
	std::vector<int> indices(corners.size());
	for (size_t i = 0; i < indices.size(); i++) indices[i] = (int)i;
	setSurface(s, corners, indices);
}

// -- Tree shape

// Walked with explicit stacks: the deep test trees would strain the call stack of a
// sanitizer build.
int treeDepth(const Mesh::Surface &s) {
	int depth = 0;
	std::vector<std::pair<int, int>> stack{{0, 1}};
	while (!stack.empty()) {
		const std::pair<int, int> item = stack.back();
		stack.pop_back();
		depth = std::max(depth, item.second);
		const Mesh::Node &node = s.intersection_nodes[item.first];
		if (node.left < 0) continue;
		stack.push_back({node.right, item.second + 1});
		stack.push_back({node.left, item.second + 1});
	}
	return depth;
}

// The tree covers every triangle once and is laid out depth first: a walk that takes left
// children first meets the nodes in index order and the leaves' ranges one after the other.
// Leaf boxes are the exact boxes of their triangles over all targets, inner boxes the union of
// their children's.
testing::AssertionResult isSoundTree(const Mesh::Surface &s) {
	const int num_triangles = s.cindices.size() / 3;
	const int num_nodes = s.intersection_nodes.size();
	if (num_nodes == 0) return testing::AssertionFailure() << "no nodes";
	std::vector<int> seen(num_triangles);
	for (int k : s.intersection_triangles) {
		if (k < 0 || k % 3 != 0 || k / 3 >= num_triangles || seen[k / 3]++) {
			return testing::AssertionFailure() << "entry " << k << " is no new triangle";
		}
	}
	if (s.intersection_triangles.size() != num_triangles) return testing::AssertionFailure() << "triangles missing";
	std::vector<int> stack{0};
	int expected = 0, entry = 0;
	while (!stack.empty()) {
		const int n = stack.back();
		stack.pop_back();
		if (n != expected++) return testing::AssertionFailure() << "node " << n << " out of order";
		const Mesh::Node &node = s.intersection_nodes[n];
		vec3 lo(1e30f, 1e30f, 1e30f), hi(-1e30f, -1e30f, -1e30f);
		if (node.left < 0) {
			if (node.right != -1 || node.begin != entry || node.end <= node.begin) {
				return testing::AssertionFailure() << "leaf " << n << " out of order";
			}
			for (int e = node.begin; e < node.end && e < num_triangles; e++) {
				for (const Mesh::Target &t : s.targets) {
					for (int c = 0; c < 3; c++) {
						const vec3 &v = t.vertices[s.cindices[s.intersection_triangles[e] + c]];
						lo = min(lo, v);
						hi = max(hi, v);
					}
				}
			}
			entry = node.end;
		} else {
			if (node.left != n + 1 || node.right <= node.left || node.right >= num_nodes || node.begin != 0 ||
				node.end != 0) {
				return testing::AssertionFailure() << "inner node " << n << " out of order";
			}
			const Mesh::Node &l = s.intersection_nodes[node.left];
			const Mesh::Node &r = s.intersection_nodes[node.right];
			lo = min(l.bound_box.getMin(), r.bound_box.getMin());
			hi = max(l.bound_box.getMax(), r.bound_box.getMax());
			stack.push_back(node.right);
			stack.push_back(node.left);
		}
		if (!sameBits(node.bound_box.getMin(), lo) || !sameBits(node.bound_box.getMax(), hi)) {
			return testing::AssertionFailure() << "box of node " << n;
		}
	}
	if (expected != num_nodes) return testing::AssertionFailure() << "nodes after the tree";
	if (entry != num_triangles) return testing::AssertionFailure() << "leaves end at entry " << entry;
	return testing::AssertionSuccess();
}

// Eight triangles of width 0.5 standing at x = 0 ... 7, listed in shuffled order.
const int kShuffledX[8] = {5, 2, 7, 0, 3, 6, 1, 4};

Mesh shuffledRow() {
	std::vector<vec3> corners;
	for (int x : kShuffledX) {
		corners.push_back(vec3((float)x, 0, 0));
		corners.push_back(vec3((float)x + 0.5f, 0, 0));
		corners.push_back(vec3((float)x, 1, 0));
	}
	Mesh mesh = oneSurfaceMesh();
	setTriangles(mesh.surfaces[0], corners);
	return mesh;
}

TEST(MeshCreateIntersection, SplitsAtTheBoxCentreKeepingListOrder) {
	Mesh mesh = shuffledRow();
	ASSERT_EQ(mesh.createIntersection(0), 1);
	ASSERT_EQ(mesh.createIntersection(0), 1); // a rebuild replaces the tree
	const Mesh::Surface &s = mesh.surfaces[0];
	struct Expected {
		int left, right, begin, end;
		float min_x, max_x;
	};
	const Expected nodes[] = {
		{1, 4, 0, 0, 0, 7.5f},
		{2, 3, 0, 0, 0, 3.5f},
		{-1, -1, 0, 2, 0, 1.5f},
		{-1, -1, 2, 4, 2, 3.5f},
		{5, 6, 0, 0, 4, 7.5f},
		{-1, -1, 4, 6, 4, 5.5f},
		{-1, -1, 6, 8, 6, 7.5f},
	};
	ASSERT_EQ(s.intersection_nodes.size(), 7);
	for (int n = 0; n < 7; n++) {
		SCOPED_TRACE(n);
		const Mesh::Node &node = s.intersection_nodes[n];
		EXPECT_EQ(node.left, nodes[n].left);
		EXPECT_EQ(node.right, nodes[n].right);
		EXPECT_EQ(node.begin, nodes[n].begin);
		EXPECT_EQ(node.end, nodes[n].end);
		EXPECT_TRUE(sameBits(node.bound_box.getMin(), vec3(nodes[n].min_x, 0, 0)));
		EXPECT_TRUE(sameBits(node.bound_box.getMax(), vec3(nodes[n].max_x, 1, 0)));
	}
	// Leaves from left to right; within a leaf the triangles keep their list order.
	EXPECT_TRUE(sameArray("intersection_triangles", s.intersection_triangles, makeVector<int>({9, 18, 3, 12, 0, 21, 6, 15})));
	EXPECT_EQ(s.intersection_nodes.getCapacity(), 7);
	EXPECT_TRUE(isSoundTree(s));
}

TEST(MeshCreateIntersection, SmallOrUnsplittableListsStayOneLeaf) {
	const vec3 a(0, 0, 0), b(1, 0, 0), c(0, 1, 0);
	struct Case {
		const char *name;
		std::vector<vec3> corners;
	};
	const Case cases[] = {
		{"three_triangles", {a, b, c, a + vec3(5, 0, 0), b + vec3(5, 0, 0), c + vec3(5, 0, 0), a * 2.0f, b * 2.0f, c * 2.0f}},
		{"ten_stacked_copies", {a, b, c, a, b, c, a, b, c, a, b, c, a, b, c, a, b, c, a, b, c, a, b, c, a, b, c, a, b, c}},
	};
	for (const Case &k : cases) {
		SCOPED_TRACE(k.name);
		Mesh mesh = oneSurfaceMesh();
		setTriangles(mesh.surfaces[0], k.corners);
		ASSERT_EQ(mesh.createIntersection(0), 1);
		const Mesh::Surface &s = mesh.surfaces[0];
		ASSERT_EQ(s.intersection_nodes.size(), 1);
		EXPECT_EQ(s.intersection_nodes[0].end, (int)k.corners.size() / 3);
		EXPECT_TRUE(isSoundTree(s));
	}
}

TEST(MeshCreateIntersection, BoxesEncloseEveryTarget) {
	Mesh mesh = shuffledRow();
	Mesh::Surface &s = mesh.surfaces[0];
	s.targets.resize(2);
	s.targets[1].vertices = s.targets[0].vertices;
	for (vec3 &v : s.targets[1].vertices) v += vec3(0, 0, v.x);
	ASSERT_EQ(mesh.createIntersection(0), 1);
	EXPECT_TRUE(sameBits(s.intersection_nodes[0].bound_box.getMax(), vec3(7.5f, 1, 7.5f)));
	EXPECT_TRUE(isSoundTree(s));
}

// -- Refused surfaces

struct RefusedCase {
	const char *name;
	std::function<void(Mesh &)> damage;
	int surface;
	const char *message;
};

const RefusedCase kRefusedCases[] = {
	{"bad_surface", [](Mesh &) {}, 1, "Mesh::createIntersection(): bad surface 1\n"},
	{"negative_surface", [](Mesh &) {}, -2, "Mesh::createIntersection(): bad surface -2\n"},
	{"no_targets", [](Mesh &m) { m.surfaces[0].targets.resize(0); }, 0, "Mesh::createIntersection(): surface is empty\n"},
	{"no_cindices", [](Mesh &m) { m.surfaces[0].cindices.resize(0); }, 0,
		"Mesh::createIntersection(): surface indices are empty\n"},
	{"no_tindices", [](Mesh &m) { m.surfaces[0].tindices.resize(0); }, 0,
		"Mesh::createIntersection(): surface indices are empty\n"},
	{"index_counts_differ", [](Mesh &m) { m.surfaces[0].tindices.resize(21); }, 0,
		"Mesh::createIntersection(): surface indices are empty\n"},
	{"cindex_past_the_vertices", [](Mesh &m) { m.surfaces[0].cindices[7] = 24; }, 0,
		"Mesh::createIntersection(): bad cindex 24 24\n"},
	{"negative_cindex", [](Mesh &m) { m.surfaces[0].cindices[23] = -1; }, 0,
		"Mesh::createIntersection(): bad cindex -1 24\n"},
	{"target_with_fewer_vertices",
		[](Mesh &m) {
			m.surfaces[0].targets.resize(2);
			m.surfaces[0].targets[1].vertices.resize(23);
		},
		0, "Mesh::createIntersection(): bad target vertex 23 24\n"},
};

class MeshCreateIntersectionRefused : public testing::TestWithParam<RefusedCase> {};

TEST_P(MeshCreateIntersectionRefused, LogsAndKeepsTheOldTree) {
	const RefusedCase &c = GetParam();
	Mesh mesh = shuffledRow();
	ASSERT_EQ(mesh.createIntersection(0), 1);
	const Mesh::Surface before = mesh.surfaces[0];
	c.damage(mesh);
	testing::internal::CaptureStderr();
	EXPECT_EQ(mesh.createIntersection(c.surface), 0);
	EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
	const Mesh::Surface &s = mesh.surfaces[0];
	EXPECT_TRUE(sameArray("intersection_triangles", s.intersection_triangles, before.intersection_triangles));
	EXPECT_EQ(s.intersection_nodes.size(), before.intersection_nodes.size());
}

INSTANTIATE_TEST_SUITE_P(Mesh, MeshCreateIntersectionRefused, testing::ValuesIn(kRefusedCases),
	[](const testing::TestParamInfo<RefusedCase> &i) { return std::string(i.param.name); });

TEST(MeshCreateIntersection, AllSurfacesStopAtTheFirstFailure) {
	Mesh mesh = shuffledRow();
	mesh.surfaces.resize(3);
	mesh.surfaces[2] = mesh.surfaces[0];
	setSurface(mesh.surfaces[1], {vec3(0, 0, 0)}, {0, 0, 5});
	testing::internal::CaptureStderr();
	EXPECT_EQ(mesh.createIntersection(-1), 0);
	EXPECT_EQ(testing::internal::GetCapturedStderr(), "Mesh::createIntersection(): bad cindex 5 1\n");
	EXPECT_EQ(mesh.surfaces[0].intersection_nodes.size(), 7);
	EXPECT_EQ(mesh.surfaces[2].intersection_nodes.size(), 0);
}

// -- Segment queries on a quad

// The unit square at z = 0 as triangles (0, 1, 3) and (1, 2, 3), counter-clockwise from +z; they
// share the diagonal x + y = 1.
Mesh unitQuad() {
	Mesh mesh = oneSurfaceMesh();
	setSurface(mesh.surfaces[0], {vec3(0, 0, 0), vec3(1, 0, 0), vec3(1, 1, 0), vec3(0, 1, 0)}, {0, 1, 3, 1, 2, 3});
	return mesh;
}

struct QuadCase {
	const char *name;
	vec3 p0, p1;
	int hit;
	vec3 point;
	int triangle;
};

const QuadCase kQuadCases[] = {
	{"down_through_first_triangle", vec3(0.25f, 0.25f, 1), vec3(0.25f, 0.25f, -1), 1, vec3(0.25f, 0.25f, 0), 0},
	{"up_through_second_triangle", vec3(0.75f, 0.75f, -1), vec3(0.75f, 0.75f, 1), 1, vec3(0.75f, 0.75f, 0), 3},
	{"stops_short", vec3(0.25f, 0.25f, 1), vec3(0.25f, 0.25f, 0.5f), 0, vec3(), -1},
	{"passes_beside", vec3(2, 2, 1), vec3(2, 2, -1), 0, vec3(), -1},
	{"runs_in_the_plane", vec3(-1, 0.5f, 0), vec3(2, 0.5f, 0), 0, vec3(), -1},
	// A zero direction component must not cut a segment running in a box face.
	{"down_the_outer_edge", vec3(1, 0.5f, 1), vec3(1, 0.5f, -1), 1, vec3(1, 0.5f, 0), 3},
	{"down_the_near_edge", vec3(0, 0.5f, 1), vec3(0, 0.5f, -1), 1, vec3(0, 0.5f, 0), 0},
	// Both triangles hold the point on their shared edge: the last one found wins.
	{"oblique_onto_the_diagonal", vec3(0, 0, 1), vec3(1, 1, -1), 1, vec3(0.5f, 0.5f, 0), 3},
};

class MeshGetIntersectionQuad : public testing::TestWithParam<QuadCase> {};

TEST_P(MeshGetIntersectionQuad, ReportsTheHitItAnswers) {
	const QuadCase &c = GetParam();
	Mesh mesh = unitQuad();
	ASSERT_EQ(mesh.createIntersection(0), 1);
	const vec3 unset(-7, -7, -7);
	vec3 point = unset, normal = unset;
	int triangle = -7;
	EXPECT_EQ(mesh.getIntersection(c.p0, c.p1, &point, &normal, &triangle, 0, 0), c.hit);
	if (c.hit) {
		EXPECT_TRUE(point == c.point) << point.x << " " << point.y << " " << point.z;
		EXPECT_TRUE(normal == vec3(0, 0, 1));
		EXPECT_EQ(triangle, c.triangle);
	} else {
		EXPECT_TRUE(sameBits(point, unset));
		EXPECT_TRUE(sameBits(normal, unset));
		EXPECT_EQ(triangle, -7);
	}
	// Without a point output the answer is the same and nothing is written.
	EXPECT_EQ(mesh.getIntersection(c.p0, c.p1, nullptr, &normal, &triangle, 0, 0), c.hit);
	EXPECT_EQ(mesh.getIntersection(c.p0, c.p1, &point, nullptr, nullptr, 0, 0), c.hit);
}

INSTANTIATE_TEST_SUITE_P(Mesh, MeshGetIntersectionQuad, testing::ValuesIn(kQuadCases),
	[](const testing::TestParamInfo<QuadCase> &i) { return std::string(i.param.name); });

// A segment that ends on a triangle inside a box that reaches beyond it: the contact is a hit in
// both forms of the query, and the answer says so.
TEST(MeshGetIntersection, HitAtTheSegmentEndIsAnswered) {
	Mesh mesh = oneSurfaceMesh();
	setTriangles(mesh.surfaces[0], {vec3(0, 0, 0), vec3(1, 0, 0), vec3(0, 1, 0), vec3(5, 0, 1), vec3(6, 0, 1), vec3(5, 1, 1)});
	ASSERT_EQ(mesh.createIntersection(0), 1);
	const vec3 p0(0.25f, 0.25f, 0.5f), p1(0.25f, 0.25f, 0);
	vec3 point(-7, -7, -7);
	int triangle = -1;
	EXPECT_EQ(mesh.getIntersection(p0, p1, nullptr, nullptr, nullptr, 0, 0), 1);
	EXPECT_EQ(mesh.getIntersection(p0, p1, &point, nullptr, &triangle, 0, 0), 1);
	EXPECT_TRUE(sameBits(point, p1));
	EXPECT_EQ(triangle, 0);
}

TEST(MeshGetIntersection, UsesTheGivenTarget) {
	Mesh mesh = unitQuad();
	Mesh::Surface &s = mesh.surfaces[0];
	s.targets.resize(2);
	s.targets[1].vertices = s.targets[0].vertices;
	for (vec3 &v : s.targets[1].vertices) v.z = 0.5f;
	ASSERT_EQ(mesh.createIntersection(0), 1);
	vec3 point;
	EXPECT_EQ(mesh.getIntersection(vec3(0.25f, 0.25f, 1), vec3(0.25f, 0.25f, -1), &point, nullptr, nullptr, 0, 1), 1);
	EXPECT_TRUE(point == vec3(0.25f, 0.25f, 0.5f));
}

TEST(MeshGetIntersection, NoTreeOrBadIndexAnswersZeroSilently) {
	Mesh mesh = unitQuad();
	const vec3 p0(0.25f, 0.25f, 1), p1(0.25f, 0.25f, -1);
	vec3 point;
	testing::internal::CaptureStderr();
	EXPECT_EQ(mesh.getIntersection(p0, p1, &point, nullptr, nullptr, 0, 0), 0);
	ASSERT_EQ(mesh.createIntersection(0), 1);
	EXPECT_EQ(mesh.getIntersection(p0, p1, &point, nullptr, nullptr, 1, 0), 0);
	EXPECT_EQ(mesh.getIntersection(p0, p1, &point, nullptr, nullptr, -1, 0), 0);
	EXPECT_EQ(mesh.getIntersection(p0, p1, &point, nullptr, nullptr, 0, 1), 0);
	EXPECT_EQ(mesh.getIntersection(p0, p1, &point, nullptr, nullptr, 0, -1), 0);
	EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// A tree that no longer fits its surface is refused, never read past an array's end.
TEST(MeshGetIntersection, StaleOrDamagedTreeIsRefused) {
	const std::pair<const char *, std::function<void(Mesh::Surface &)>> cases[] = {
		{"fewer_vertices", [](Mesh::Surface &s) { s.targets[0].vertices.resize(20); }},
		{"fewer_cindices", [](Mesh::Surface &s) { s.cindices.resize(12); }},
		{"cindex_changed", [](Mesh::Surface &s) { s.cindices[9] = 1000; }},
		{"entry_out_of_range", [](Mesh::Surface &s) { s.intersection_triangles[0] = 22; }},
		{"leaf_range_past_the_end", [](Mesh::Surface &s) { s.intersection_nodes[6].end = 9; }},
		{"child_loops_back", [](Mesh::Surface &s) { s.intersection_nodes[4].right = 1; }},
		{"child_past_the_end", [](Mesh::Surface &s) { s.intersection_nodes[1].right = 70; }},
		{"half_a_leaf", [](Mesh::Surface &s) { s.intersection_nodes[2].left = 3; }},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.first);
		Mesh mesh = shuffledRow();
		ASSERT_EQ(mesh.createIntersection(0), 1);
		c.second(mesh.surfaces[0]);
		// Along the row in its plane: every node's box is met, no triangle is hit.
		const vec3 p0(-1, 0.5f, 0), p1(9, 0.5f, 0);
		vec3 point(-7, -7, -7);
		testing::internal::CaptureStderr();
		EXPECT_EQ(mesh.getIntersection(p0, p1, &point, nullptr, nullptr, 0, 0), 0);
		EXPECT_EQ(testing::internal::GetCapturedStderr(), "Mesh::getIntersection(): tree does not fit surface 0\n");
		EXPECT_TRUE(sameBits(point, vec3(-7, -7, -7)));
	}
}

// -- Tree against brute force

// Every triangle the segment hits, by the same line test, and the nearest hit parameter.
struct Reference {
	int hit = 0;
	float t = 2.0f;
	std::vector<std::pair<float, int>> hits; // (t, first corner)
};

Reference bruteForce(const Mesh::Surface &s, int target, const vec3 &p0, const vec3 &p1) {
	Reference ref;
	const vec3 d = p1 - p0;
	const Vector<vec3> &v = s.targets[target].vertices;
	for (int k = 0; k + 2 < s.cindices.size(); k += 3) {
		const vec3 &a = v[s.cindices[k]], &b = v[s.cindices[k + 1]], &c = v[s.cindices[k + 2]];
		const vec3 n = cross(b - a, c - a);
		const float m = dot(n, d);
		if (m == 0.0f) continue;
		const float t = dot(n, a - p0) / m;
		if (!(t >= 0.0f && t <= 1.0f) || !rayTriangleIntersection(p0, d, a, b, c)) continue;
		ref.hit = 1;
		ref.t = std::min(ref.t, t);
		ref.hits.push_back({t, k});
	}
	return ref;
}

struct RandomSurface {
	const char *name;
	std::function<void(Mesh::Surface &, std::mt19937 &)> make;
	// A random segment for this surface.
	std::function<void(std::mt19937 &, vec3 &, vec3 &)> segment;
	int min_depth;
	int segments;
	int degenerate; // no triangle can be hit
};

float uniform(std::mt19937 &rng, float lo, float hi) {
	return std::uniform_real_distribution<float>(lo, hi)(rng);
}

vec3 randomPoint(std::mt19937 &rng, float lo, float hi) {
	return vec3(uniform(rng, lo, hi), uniform(rng, lo, hi), uniform(rng, lo, hi));
}

void randomSoup(Mesh::Surface &s, std::mt19937 &rng, int targets) {
	std::vector<vec3> corners;
	for (int i = 0; i < 2000; i++) {
		const vec3 centre = randomPoint(rng, 0.0f, 1.0f);
		const float size = uniform(rng, 0.01f, 0.2f);
		for (int c = 0; c < 3; c++) corners.push_back(centre + randomPoint(rng, -size, size));
	}
	setTriangles(s, corners);
	for (int t = 1; t < targets; t++) {
		s.targets.resize(t + 1);
		s.targets[t].vertices = s.targets[0].vertices;
		for (vec3 &v : s.targets[t].vertices) v += randomPoint(rng, -0.05f, 0.05f);
	}
}

// A welded height field of 40 x 40 quads over [0, 1] x [0, 1].
void randomTerrain(Mesh::Surface &s, std::mt19937 &rng) {
	const int n = 40;
	std::vector<vec3> vertices;
	for (int y = 0; y <= n; y++) {
		for (int x = 0; x <= n; x++) vertices.push_back(vec3((float)x / n, (float)y / n, uniform(rng, 0.0f, 0.1f)));
	}
	std::vector<int> corners;
	for (int y = 0; y < n; y++) {
		for (int x = 0; x < n; x++) {
			const int i = y * (n + 1) + x;
			for (int c : {i, i + 1, i + n + 2, i, i + n + 2, i + n + 1}) corners.push_back(c);
		}
	}
	setSurface(s, vertices, corners);
}

// Fans sharing the origin, each 0.7 times as long in x as the one before, listed in shuffled
// order: every split peels off only the longest, so the tree is as deep as the list is long.
void deepFans(Mesh::Surface &s, std::mt19937 &rng) {
	std::vector<int> order(240);
	for (int i = 0; i < 240; i++) order[i] = i;
	std::shuffle(order.begin(), order.end(), rng);
	std::vector<vec3> corners;
	for (int j : order) {
		const float h = std::pow(0.7f, (float)j);
		corners.push_back(vec3(0, 0, 0));
		corners.push_back(vec3(h, 1, 0));
		corners.push_back(vec3(h, 0, 1));
	}
	setTriangles(s, corners);
}

// Triangles sharing the corner (0, 0, 0), the farthest corner of each 0.01 short of the one
// before, listed in shuffled order. Each centroid lies just beyond half the farthest corner, so
// every split peels off only the longest triangle while the box shrinks by 0.01: the tree is as
// deep as the list is long. With flat, the triangles all lie on the x axis.
void chain(Mesh::Surface &s, std::mt19937 &rng, int flat) {
	const int n = 4000;
	std::vector<int> order(n);
	for (int i = 0; i < n; i++) order[i] = i;
	std::shuffle(order.begin(), order.end(), rng);
	std::vector<vec3> corners;
	for (int j : order) {
		const float far = 1000.0f - 0.01f * (float)j;
		const float third = far * 0.5f + 3.0f * 0.0025f;
		corners.push_back(vec3(0, 0, 0));
		corners.push_back(vec3(far, flat ? 0.0f : 1.0f, 0));
		corners.push_back(vec3(third, 0, flat ? 0.0f : 1.0f));
	}
	setTriangles(s, corners);
}

void unitSegment(std::mt19937 &rng, vec3 &p0, vec3 &p1) {
	p0 = randomPoint(rng, -0.2f, 1.2f);
	p1 = randomPoint(rng, -0.2f, 1.2f);
}

// Segments near the origin at scales from 1 down to 1e-14, where the line test's products of
// two lengths stay far above float underflow.
void scaledSegment(std::mt19937 &rng, vec3 &p0, vec3 &p1) {
	const float scale = std::pow(0.7f, (float)(rng() % 90));
	p0 = randomPoint(rng, -0.5f, 1.5f) * scale;
	p1 = randomPoint(rng, -0.5f, 1.5f) * scale;
}

// Segments through the chains' slivers.
void chainSegment(std::mt19937 &rng, vec3 &p0, vec3 &p1) {
	p0 = vec3(uniform(rng, 0.0f, 1000.0f), uniform(rng, -0.2f, 1.2f), uniform(rng, -0.2f, 1.2f));
	p1 = vec3(uniform(rng, 0.0f, 1000.0f), uniform(rng, -0.2f, 1.2f), uniform(rng, -0.2f, 1.2f));
}

// Vertical segments onto the terrain.
void verticalSegment(std::mt19937 &rng, vec3 &p0, vec3 &p1) {
	const float x = uniform(rng, -0.1f, 1.1f), y = uniform(rng, -0.1f, 1.1f);
	p0 = vec3(x, y, 1);
	p1 = vec3(x, y, uniform(rng, -0.5f, 0.1f));
}

const RandomSurface kRandomSurfaces[] = {
	{"soup", [](Mesh::Surface &s, std::mt19937 &rng) { randomSoup(s, rng, 1); }, unitSegment, 8, 3000, 0},
	{"soup_of_three_targets", [](Mesh::Surface &s, std::mt19937 &rng) { randomSoup(s, rng, 3); }, unitSegment, 8, 3000, 0},
	{"terrain", randomTerrain, unitSegment, 8, 3000, 0},
	{"terrain_vertical", randomTerrain, verticalSegment, 8, 3000, 0},
	{"deep_fans", deepFans, scaledSegment, 200, 3000, 0},
	{"chain", [](Mesh::Surface &s, std::mt19937 &rng) { chain(s, rng, 0); }, chainSegment, 3900, 1000, 0},
	{"collinear_chain", [](Mesh::Surface &s, std::mt19937 &rng) { chain(s, rng, 1); }, chainSegment, 3900, 1000, 1},
};

class MeshGetIntersectionRandom : public testing::TestWithParam<RandomSurface> {};

TEST_P(MeshGetIntersectionRandom, TreeAgreesWithEveryTriangleTested) {
	const RandomSurface &c = GetParam();
	std::mt19937 rng(1234);
	Mesh mesh = oneSurfaceMesh();
	Mesh::Surface &s = mesh.surfaces[0];
	c.make(s, rng);
	ASSERT_EQ(mesh.createIntersection(0), 1);
	ASSERT_TRUE(isSoundTree(s));
	EXPECT_GE(treeDepth(s), c.min_depth);

	int hits = 0;
	for (int i = 0; i < c.segments; i++) {
		vec3 p0, p1;
		c.segment(rng, p0, p1);
		const int target = i % s.targets.size();
		SCOPED_TRACE(testing::Message() << "segment " << i << " target " << target);
		const Reference ref = bruteForce(s, target, p0, p1);
		EXPECT_EQ(mesh.getIntersection(p0, p1, nullptr, nullptr, nullptr, 0, target), ref.hit);
		vec3 point, normal;
		int triangle = -1;
		ASSERT_EQ(mesh.getIntersection(p0, p1, &point, &normal, &triangle, 0, target), ref.hit);
		if (!ref.hit) continue;
		hits++;
		// The reported triangle is one of the nearest, and the point and normal are its own.
		const float tol = 1e-5f;
		auto it = std::find_if(
			ref.hits.begin(), ref.hits.end(), [&](const std::pair<float, int> &h) { return h.second == triangle; });
		ASSERT_NE(it, ref.hits.end()) << "triangle " << triangle << " is not hit";
		EXPECT_LE(it->first, ref.t + tol);
		const vec3 d = p1 - p0;
		const vec3 expected = p0 + d * it->first;
		EXPECT_LE(length(point - expected), tol * length(d));
		const Vector<vec3> &v = s.targets[target].vertices;
		const vec3 &a = v[s.cindices[triangle]], &b = v[s.cindices[triangle + 1]], &e = v[s.cindices[triangle + 2]];
		EXPECT_LE(length(normal - normalize(cross(b - a, e - a))), 1e-6f);
	}
	if (c.degenerate) {
		EXPECT_EQ(hits, 0);
	} else {
		EXPECT_GT(hits, c.segments / 10);
	}
}

INSTANTIATE_TEST_SUITE_P(Mesh, MeshGetIntersectionRandom, testing::ValuesIn(kRandomSurfaces),
	[](const testing::TestParamInfo<RandomSurface> &i) { return std::string(i.param.name); });

TEST(MeshGetIntersection, StackedCopiesReportTheLastCopy) {
	const vec3 a(0, 0, 0), b(1, 0, 0), c(0, 1, 0);
	std::vector<vec3> corners;
	for (int i = 0; i < 10; i++) corners.insert(corners.end(), {a, b, c});
	Mesh mesh = oneSurfaceMesh();
	setTriangles(mesh.surfaces[0], corners);
	ASSERT_EQ(mesh.createIntersection(0), 1);
	vec3 point;
	int triangle = -1;
	EXPECT_EQ(mesh.getIntersection(vec3(0.2f, 0.2f, 1), vec3(0.2f, 0.2f, -1), &point, nullptr, &triangle, 0, 0), 1);
	EXPECT_EQ(triangle, 27);
}

} // namespace
