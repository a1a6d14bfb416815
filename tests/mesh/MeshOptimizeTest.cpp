#include "mesh/Mesh.h"

#include "core/Sort.h"
#include "math/Triangle.h"

#include <gtest/gtest.h>
#include <meshoptimizer.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

// -- Measures

// Average cache misses per triangle of a 24-entry FIFO vertex cache over the index list.
double fifoAcmr(const std::vector<unsigned> &indices, int vertices) {
	std::vector<int64_t> stamp(vertices, -1000);
	int64_t misses = 0;
	for (unsigned v : indices) {
		if (misses - stamp[v] >= 24) stamp[v] = misses++;
	}
	return (double)misses / (double)(indices.size() / 3);
}

std::vector<unsigned> tindexList(const Mesh::Surface &s) {
	return std::vector<unsigned>(s.tindices.begin(), s.tindices.end());
}

// The triangles as a sorted list of their corners' index pairs, in corner order.
std::vector<std::array<int, 6>> triangleSet(const Mesh::Surface &s) {
	std::vector<std::array<int, 6>> set;
	for (int k = 0; k < s.cindices.size(); k += 3) {
		set.push_back({s.cindices[k], s.cindices[k + 1], s.cindices[k + 2], s.tindices[k], s.tindices[k + 1],
			s.tindices[k + 2]});
	}
	std::sort(set.begin(), set.end());
	return set;
}

// -- The ordering as written out step by step: every fan step scans every corner of its cluster
// for the next fan vertex. The clusters are then sorted as the library sorts them.
void referenceOrder(Mesh::Surface &s, int num_tvertex, int flags) {
	const int corners = s.cindices.size();
	std::vector<int> out_c, out_t;
	std::vector<std::pair<int, int>> clusters;
	if (flags & 1) {
		std::vector<std::vector<int>> lists(num_tvertex);
		for (int k = 0; k < corners; k++) lists[s.tindices[k]].push_back(k / 3);
		std::vector<int> live(num_tvertex);
		for (int v = 0; v < num_tvertex; v++) live[v] = (int)lists[v].size();
		std::vector<int64_t> stamp(num_tvertex, 0);
		std::vector<char> emitted(corners / 3, 0);
		int64_t time = 25, triangles = 0, misses = 0;
		int fan = 0, scan = 0;
		while (fan >= 0) {
			if (triangles == 0) clusters.push_back({(int)out_c.size(), 0});
			for (int triangle : lists[fan]) {
				if (emitted[triangle]) continue;
				emitted[triangle] = 1;
				triangles++;
				for (int k = 3 * triangle; k < 3 * triangle + 3; k++) {
					const int v = s.tindices[k];
					out_c.push_back(s.cindices[k]);
					out_t.push_back(v);
					live[v]--;
					if (time - stamp[v] > 24) {
						stamp[v] = time++;
						misses++;
					}
				}
			}
			int best = -1;
			int64_t best_age = 0;
			for (size_t k = clusters.back().first; k < out_t.size(); k++) {
				const int v = out_t[k];
				const int64_t age = time - stamp[v];
				if (live[v] != 0 && 2 * live[v] + age <= 24 && age > best_age) {
					best = v;
					best_age = age;
				}
			}
			if (best >= 0 && misses >= triangles + 1) {
				fan = best;
				continue;
			}
			clusters.back().second = (int)out_c.size();
			while (scan < num_tvertex && live[scan] == 0) scan++;
			fan = scan < num_tvertex ? scan : best;
			triangles = misses = 0;
			time += 25;
		}
	} else {
		out_c.assign(s.cindices.begin(), s.cindices.end());
		out_t.assign(s.tindices.begin(), s.tindices.end());
		for (int k = 0; k < corners; k += 3) clusters.push_back({k, k + 3});
	}
	const vec3 center = (s.bound_box.getMin() + s.bound_box.getMax()) * 0.5f;
	std::vector<float> keys;
	for (const auto &c : clusters) {
		BoundingBox box;
		vec3 normal;
		for (int k = c.first; k < c.second; k += 3) {
			const vec3 p[3] = {s.targets[0].vertices[out_c[k]], s.targets[0].vertices[out_c[k + 1]],
				s.targets[0].vertices[out_c[k + 2]]};
			normal += triangleNormal(p[0], p[1], p[2]);
			for (const vec3 &q : p) box.expand(q);
		}
		const vec3 d = (box.getMin() + box.getMax()) * 0.5f - center;
		keys.push_back((flags & 2) ? dot(normalize(normal), d) : -dot(d, d));
	}
	quickSort(keys.data(), (int)keys.size(), SortLess(), clusters.data());
	int k = 0;
	for (const auto &c : clusters) {
		for (int i = c.first; i < c.second; i++, k++) {
			s.cindices[k] = out_c[i];
			s.tindices[k] = out_t[i];
		}
	}
}

// -- Inputs

Mesh gridMesh(int cells) {
	Mesh mesh;
	mesh.addPlaneSurface("grid", (float)cells, (float)cells, 1.0f);
	return mesh;
}

// The file gives every face vertices of its own (its normals are flat); joined by position, its
// triangles share vertices as the shape's index buffer would.
Mesh wusonMesh() {
	Mesh mesh;
	EXPECT_TRUE(mesh.load((std::string(Q_TEST_DATA) + "/corpus/ply/Wuson.ply").c_str()));
	mesh.removeIndices(0);
	mesh.surfaces[0].targets[0].normals.clear();
	mesh.surfaces[0].targets[0].tangents.clear();
	EXPECT_TRUE(mesh.createIndices(0));
	mesh.surfaces[0].tindices = mesh.surfaces[0].cindices; // no attributes: one vertex space
	EXPECT_TRUE(mesh.createBounds(0));
	return mesh;
}

// The grid with its triangles in a random order, as a careless exporter might leave them.
Mesh shuffledGridMesh() {
	Mesh mesh = gridMesh(100);
	Mesh::Surface &s = mesh.surfaces[0];
	std::mt19937 random(3);
	for (int t = s.cindices.size() / 3 - 1; t > 0; t--) {
		const int u = (int)(random() % (t + 1));
		for (int c = 0; c < 3; c++) {
			std::swap(s.cindices[3 * t + c], s.cindices[3 * u + c]);
			std::swap(s.tindices[3 * t + c], s.tindices[3 * u + c]);
		}
	}
	return mesh;
}

// A triangle soup over few vertices: shared corners in every order, triangles naming a vertex
// twice, and vertices no triangle uses.
Mesh soupMesh(unsigned seed) {
	Mesh mesh;
	std::mt19937 random(seed);
	const int index = mesh.addEmptySurface("soup", 40, 600);
	Mesh::Surface &s = mesh.surfaces[index];
	for (vec3 &v : s.targets[0].vertices) v = vec3((float)(random() % 100), (float)(random() % 100), (float)(random() % 100));
	for (int k = 0; k < 600; k++) {
		s.cindices[k] = (int)(random() % 40);
		s.tindices[k] = (int)(random() % 36);
	}
	mesh.createBounds(index);
	return mesh;
}

struct Input {
	const char *name;
	Mesh (*make)();
};

const Input kInputs[] = {
	{"grid", [] { return gridMesh(100); }},
	{"wuson", wusonMesh},
	{"strip", [] { return gridMesh(1); }},
	{"long_strip", [] {
		 Mesh mesh;
		 mesh.addPlaneSurface("strip", 400.0f, 1.0f, 1.0f);
		 return mesh;
	 }},
	{"soup", [] { return soupMesh(7); }},
	{"soup_oldest_cache_slot", [] { return soupMesh(1); }}, // meets a vertex in the oldest cache slot
};

// -- Results

// Every flag combination reorders exactly as the step-by-step ordering does, and keeps every
// triangle with its corner order and its two index lists paired.
TEST(MeshOptimizeTest, OrderMatchesTheStepByStepWalk) {
	for (const Input &input : kInputs) {
		for (int flags = 0; flags < 4; flags++) {
			SCOPED_TRACE(std::string(input.name) + " flags " + std::to_string(flags));
			Mesh mesh = input.make();
			Mesh::Surface expected = mesh.surfaces[0];
			referenceOrder(expected, mesh.getNumTVertex(0), flags);
			const auto triangles = triangleSet(mesh.surfaces[0]);
			ASSERT_EQ(mesh.optimizeIndices(flags, 0), 1);
			EXPECT_EQ(triangleSet(mesh.surfaces[0]), triangles);
			EXPECT_TRUE(std::equal(expected.cindices.begin(), expected.cindices.end(), mesh.surfaces[0].cindices.begin()));
			EXPECT_TRUE(std::equal(expected.tindices.begin(), expected.tindices.end(), mesh.surfaces[0].tindices.begin()));
		}
	}
}

// The cache pass against meshoptimizer's on the same input, measured with one 24-entry FIFO. Our
// walk closes a cluster once it has no more misses than triangles, and the overdraw sort then
// scatters the clusters, so every input ends near 1 miss per triangle; meshoptimizer, which
// orders for the cache alone, reaches about 2/3.
TEST(MeshOptimizeTest, CacheMissesAgainstMeshoptimizer) {
	const struct {
		const char *name;
		Mesh (*make)();
		double at_most_ours;      // our ACMR after the pass
		double at_most_vs_meshopt; // ours / meshoptimizer's
	} cases[] = {
		{"grid", [] { return gridMesh(100); }, 1.0, 1.55},
		{"grid_shuffled", shuffledGridMesh, 1.0, 1.55},
		{"wuson", wusonMesh, 1.05, 1.5},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		Mesh mesh = c.make();
		const int vertices = mesh.getNumTVertex(0);
		const std::vector<unsigned> before = tindexList(mesh.surfaces[0]);
		std::vector<unsigned> meshopt(before.size());
		meshopt_optimizeVertexCache(meshopt.data(), before.data(), before.size(), vertices);
		ASSERT_EQ(mesh.optimizeIndices(1, 0), 1);
		const double acmr_before = fifoAcmr(before, vertices);
		const double acmr_ours = fifoAcmr(tindexList(mesh.surfaces[0]), vertices);
		const double acmr_meshopt = fifoAcmr(meshopt, vertices);
		std::printf("%s: %d triangles, ACMR (24-entry FIFO) before %.3f, ours %.3f, meshoptimizer %.3f\n", c.name,
			(int)before.size() / 3, acmr_before, acmr_ours, acmr_meshopt);
		RecordProperty(std::string(c.name) + "_acmr_before", std::to_string(acmr_before));
		RecordProperty(std::string(c.name) + "_acmr_ours", std::to_string(acmr_ours));
		RecordProperty(std::string(c.name) + "_acmr_meshoptimizer", std::to_string(acmr_meshopt));
		EXPECT_LE(acmr_ours, c.at_most_ours);
		EXPECT_LE(acmr_ours / acmr_meshopt, c.at_most_vs_meshopt);
	}
}

// -- Cluster order

// Four triangles in planes x = const, each its own cluster with flags 0 and 2 (the box centre is
// x = 0): on either side far out and facing out, one far out facing in, one near facing out.
Mesh planesMesh() {
	Mesh mesh;
	const int index = mesh.addEmptySurface("planes", 12, 12);
	Mesh::Surface &s = mesh.surfaces[index];
	const struct {
		float x;
		bool facing_plus_x;
	} triangles[4] = {{2.0f, true}, {2.0f, false}, {-2.0f, false}, {0.5f, true}};
	for (int t = 0; t < 4; t++) {
		const float x = triangles[t].x;
		const vec3 corners[3] = {vec3(x, 0, 0), vec3(x, 1, 0), vec3(x, 0, 1)};
		const int order[3] = {0, triangles[t].facing_plus_x ? 1 : 2, triangles[t].facing_plus_x ? 2 : 1};
		for (int c = 0; c < 3; c++) {
			s.targets[0].vertices[3 * t + c] = corners[order[c]];
			s.cindices[3 * t + c] = s.tindices[3 * t + c] = 3 * t + c;
		}
	}
	mesh.createBounds(index);
	return mesh;
}

TEST(MeshOptimizeTest, ClustersAreSortedAgainstOverdraw) {
	Mesh by_distance = planesMesh();
	ASSERT_EQ(by_distance.optimizeIndices(0, 0), 1);
	EXPECT_EQ(by_distance.surfaces[0].cindices[9], 9) << "the near triangle comes last";

	Mesh by_facing = planesMesh();
	ASSERT_EQ(by_facing.optimizeIndices(2, 0), 1);
	EXPECT_EQ(by_facing.surfaces[0].cindices[0], 3) << "the inward-facing triangle comes first";
	EXPECT_EQ(by_facing.surfaces[0].cindices[3], 9) << "the near one next";
}

// -- Refused surfaces

TEST(MeshOptimizeTest, UnusableSurfacesAreRefusedUnchanged) {
	const struct {
		const char *name;
		void (*damage)(Mesh::Surface &);
		const char *message;
	} cases[] = {
		{"no_targets", [](Mesh::Surface &s) { s.targets.clear(); }, "surface is empty"},
		{"no_vertices", [](Mesh::Surface &s) { s.targets[0].vertices.clear(); }, "surface is empty"},
		{"no_cindices", [](Mesh::Surface &s) { s.cindices.clear(); }, "surface indices are empty"},
		{"no_tindices", [](Mesh::Surface &s) { s.tindices.clear(); }, "surface indices are empty"},
		{"lists_differ", [](Mesh::Surface &s) { s.tindices.resize(s.tindices.size() - 3); }, "surface indices are empty"},
		{"partial_triangle", [](Mesh::Surface &s) { s.cindices.resize(7), s.tindices.resize(7); },
			"7 indices are not whole triangles"},
		{"cindex_out_of_range", [](Mesh::Surface &s) { s.cindices[4] = 12; }, "cindex 12 is out of 12 vertices"},
		{"cindex_negative", [](Mesh::Surface &s) { s.cindices[4] = -1; }, "cindex -1 is out of 12 vertices"},
		{"tindex_negative", [](Mesh::Surface &s) { s.tindices[5] = -1; }, "tindex -1 is out of 12 attribute vertices"},
		{"tindex_out_of_range", [](Mesh::Surface &s) { s.tindices[5] = 12; }, "tindex 12 is out of 12 attribute vertices"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		Mesh mesh = planesMesh();
		c.damage(mesh.surfaces[0]);
		const Mesh::Surface before = mesh.surfaces[0];
		testing::internal::CaptureStderr();
		EXPECT_EQ(mesh.optimizeIndices(1, 0), 0);
		EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string("Mesh::optimizeIndices(): ") + c.message + "\n");
		EXPECT_TRUE(std::equal(before.cindices.begin(), before.cindices.end(), mesh.surfaces[0].cindices.begin()));
		EXPECT_TRUE(std::equal(before.tindices.begin(), before.tindices.end(), mesh.surfaces[0].tindices.begin()));
	}
}

// Every surface in order: the first failure ends the walk, leaving the surfaces after it as they were.
TEST(MeshOptimizeTest, EverySurfaceStopsAtTheFirstFailure) {
	Mesh mesh = planesMesh();
	mesh.addMeshSurface("empty", mesh, 0, -1);
	mesh.surfaces[1].cindices.clear();
	mesh.addMeshSurface("third", mesh, 0, -1);
	const Mesh::Surface third = mesh.surfaces[2];
	testing::internal::CaptureStderr();
	EXPECT_EQ(mesh.optimizeIndices(0, -1), 0);
	EXPECT_EQ(testing::internal::GetCapturedStderr(), "Mesh::optimizeIndices(): surface indices are empty\n");
	EXPECT_EQ(mesh.surfaces[0].cindices[9], 9);
	EXPECT_TRUE(std::equal(third.cindices.begin(), third.cindices.end(), mesh.surfaces[2].cindices.begin()));

	testing::internal::CaptureStderr();
	EXPECT_EQ(mesh.optimizeIndices(0, 3), 0);
	EXPECT_EQ(testing::internal::GetCapturedStderr(), "Mesh::optimizeIndices(): bad surface 3\n");
}

} // namespace
