// Welds a generated surface the way an importer hands it over: a grid of quads on a gentle
// height field, every array (positions, normals, texture coordinates) given per corner. Prints
// the corner and vertex counts, the time of Mesh::createIndices and the peak resident memory.
//
//   weld_bench [triangles] [grid | crafted | shuffled]     (default 1000000 grid)
//
// crafted: triangles of corners that all differ, in the order that makes the weld's sort peel one
// corner off a part at every partition (about (corners / 2)^2 / 2 comparisons without a bound on
// the sort's depth); shuffled: the same triangles in a random order.

#include "BenchGrid.h"
#include "tests/core/SortKeys.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Triangles of corners at x = key, every corner its own vertex.
void makeCrafted(Mesh::Surface &s, long triangles, bool shuffled) {
	const int corners = (int)(3 * triangles);
	std::vector<int> keys = handedAwayMiddleLargestKeys(corners);
	std::vector<int> order(triangles);
	for (int t = 0; t < (int)triangles; t++) order[t] = t;
	if (shuffled) std::shuffle(order.begin(), order.end(), std::mt19937(1));
	s.targets.resize(1);
	Mesh::Target &t = s.targets[0];
	t.vertices.resize(corners);
	t.normals.resize(corners);
	s.texcoords_0.resize(corners);
	for (int k = 0; k < corners; k++) {
		const int key = keys[3 * order[k / 3] + k % 3];
		t.vertices[k] = vec3((float)key, k % 3 == 1 ? 1.0f : 0.0f, k % 3 == 2 ? 1.0f : 0.0f);
		t.normals[k] = vec3(0.0f, 0.0f, 1.0f);
		s.texcoords_0[k] = vec2((float)key / corners, 0.0f);
	}
}

} // namespace

int main(int argc, char **argv) {
	long triangles = argc > 1 ? std::atol(argv[1]) : 1000000;
	if (triangles < 2 || triangles > 300000000) triangles = 1000000;
	const char *order = argc > 2 ? argv[2] : "grid";

	Mesh mesh;
	mesh.surfaces.resize(1);
	int columns = 0, rows = 0;
	if (!std::strcmp(order, "grid")) {
		makeGridOf(mesh.surfaces[0], triangles, columns, rows);
	} else if (!std::strcmp(order, "crafted") || !std::strcmp(order, "shuffled")) {
		makeCrafted(mesh.surfaces[0], triangles, order[0] == 's');
	} else {
		std::fprintf(stderr, "weld_bench: unknown order \"%s\"\n", order);
		return 1;
	}
	const Mesh::Surface &s = mesh.surfaces[0];
	const int corners = s.targets[0].vertices.size();
	const long input_kb = peakKilobytes();

	auto start = std::chrono::steady_clock::now();
	int ok = mesh.createIndices(0);
	auto stop = std::chrono::steady_clock::now();
	if (!ok) return 1;
	const long peak_kb = peakKilobytes();
	const double seconds = std::chrono::duration<double>(stop - start).count();

	if (columns > 0) std::printf("triangles           %d (%d x %d quads)\n", corners / 3, columns, rows);
	else std::printf("triangles           %d (%s order)\n", corners / 3, order);
	std::printf("corners             %d\n", corners);
	std::printf("coordinate vertices %d\n", s.targets[0].vertices.size());
	std::printf("attribute vertices  %d\n", s.texcoords_0.size());
	std::printf("weld time           %.3f s\n", seconds);
	std::printf("peak memory         %.1f MB (%.1f MB before the weld, %.1f bytes per corner more)\n", peak_kb / 1024.0,
		input_kb / 1024.0, (peak_kb - input_kb) * 1024.0 / corners);
	return 0;
}
