// Times Mesh::optimizeIndices (vertex-cache walk and overdraw sort) on a square grid and on its
// crafted worst case, a strip one cell high: the walk runs the whole strip as one cluster, whose
// every step looks for its next fan vertex. Both should take about the same time per triangle.
//
//   optimize_bench [triangles]     (default 1000000)

#include "mesh/Mesh.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

double secondsSince(std::chrono::steady_clock::time_point start) {
	return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int run(const char *name, float width, float height) {
	Mesh mesh;
	if (mesh.addPlaneSurface(name, width, height, 1.0f) < 0) return 0;
	const auto start = std::chrono::steady_clock::now();
	if (!mesh.optimizeIndices(1, 0)) return 0;
	const double seconds = secondsSince(start);
	const int triangles = mesh.surfaces[0].cindices.size() / 3;
	std::printf("%-6s %9d triangles  %.3f s  (%.1f ns per triangle)\n", name, triangles, seconds,
		seconds * 1e9 / triangles);
	return 1;
}

} // namespace

int main(int argc, char **argv) {
	long triangles = argc > 1 ? std::atol(argv[1]) : 1000000;
	if (triangles < 2 || triangles > 100000000) triangles = 1000000;
	const float side = std::floor((float)std::sqrt((double)triangles / 2));
	if (!run("grid", side, side)) return 1;
	if (!run("strip", (float)(triangles / 2), 1.0f)) return 1;
	return 0;
}
