// Times the spatial data of a converted mesh: Mesh::createBounds over a welded grid surface with
// two morph targets, the triangle tree build and vertical segment queries through it. Prints
// the counts, each time and the peak resident memory.
//
//   bounds_bench [triangles] [queries]     (defaults 1000000 and 100000)

#include "mesh/Mesh.h"

#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

long peakKilobytes() {
	struct rusage usage;
	getrusage(RUSAGE_SELF, &usage);
	return usage.ru_maxrss;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
	return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

float height(float x, float y) {
	return 0.1f * std::sin(x * 0.05f) * std::cos(y * 0.07f);
}

// (columns + 1) x (rows + 1) shared vertices, two triangles per quad; target 1 is target 0
// raised by 1.
void makeGrid(Mesh::Surface &s, int columns, int rows) {
	s.targets.resize(2);
	Vector<vec3> &v = s.targets[0].vertices;
	v.resize((columns + 1) * (rows + 1));
	for (int y = 0; y <= rows; y++) {
		for (int x = 0; x <= columns; x++) v[y * (columns + 1) + x] = vec3((float)x, (float)y, height((float)x, (float)y));
	}
	s.targets[1].vertices = v;
	for (vec3 &p : s.targets[1].vertices) p.z += 1.0f;
	s.cindices.resize(columns * rows * 6);
	int k = 0;
	for (int y = 0; y < rows; y++) {
		for (int x = 0; x < columns; x++) {
			const int i = y * (columns + 1) + x;
			for (int c : {i, i + 1, i + columns + 2, i, i + columns + 2, i + columns + 1}) s.cindices[k++] = c;
		}
	}
	s.tindices = s.cindices;
}

} // namespace

int main(int argc, char **argv) {
	long triangles = argc > 1 ? std::atol(argv[1]) : 1000000;
	long queries = argc > 2 ? std::atol(argv[2]) : 100000;
	if (triangles < 2 || triangles > 100000000) triangles = 1000000;
	if (queries < 1 || queries > 100000000) queries = 100000;
	const int columns = (int)std::sqrt((double)triangles / 2);
	const int rows = (int)(triangles / 2 / columns);

	Mesh mesh;
	mesh.surfaces.resize(1);
	makeGrid(mesh.surfaces[0], columns, rows);
	const Mesh::Surface &s = mesh.surfaces[0];
	const long input_kb = peakKilobytes();

	auto start = std::chrono::steady_clock::now();
	if (!mesh.createBounds(-1)) return 1;
	const double bounds_seconds = secondsSince(start);

	start = std::chrono::steady_clock::now();
	if (!mesh.createIntersection(-1)) return 1;
	const double tree_seconds = secondsSince(start);
	const long tree_kb = peakKilobytes();

	// Vertical segments on a fixed lattice of points over the grid.
	start = std::chrono::steady_clock::now();
	long hits = 0;
	for (long i = 0; i < queries; i++) {
		const float x = (float)((i * 7919) % (columns * 16)) / 16.0f;
		const float y = (float)((i * 104729) % (rows * 16)) / 16.0f;
		vec3 point;
		hits += mesh.getIntersection(vec3(x, y, 10), vec3(x, y, -10), &point, nullptr, nullptr, 0, 0);
	}
	const double query_seconds = secondsSince(start);

	std::printf("triangles      %d (%d x %d quads)\n", s.cindices.size() / 3, columns, rows);
	std::printf("vertices       %d x 2 targets\n", s.targets[0].vertices.size());
	std::printf("createBounds   %.4f s\n", bounds_seconds);
	std::printf("tree build     %.3f s, %d nodes, peak memory %.1f MB (%.1f MB before)\n", tree_seconds,
		s.intersection_nodes.size(), tree_kb / 1024.0, input_kb / 1024.0);
	std::printf("queries        %ld in %.3f s (%.2f us each), %ld hits\n", queries, query_seconds,
		query_seconds * 1e6 / queries, hits);
	return 0;
}
