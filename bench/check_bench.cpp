// Times Mesh::check, which every reader ends with and every .mesh save begins with, on a welded
// grid as a converted OBJ grid holds it (positions, normals, tangent frames and texture
// coordinates on shared vertices): its structure part (array sizes and indices) and its values
// part (no infinity or NaN) apart, on every thread and on one. Prints the best of five runs.
//
//   check_bench [triangles]     (default 16000000)

#include "core/Parallel.h"
#include "mesh/Mesh.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// (columns + 1) x (rows + 1) shared vertices, two triangles per quad.
void makeGrid(Mesh::Surface &s, int columns, int rows) {
	const int vertices = (columns + 1) * (rows + 1);
	s.targets.resize(1);
	Mesh::Target &t = s.targets[0];
	t.vertices.resize(vertices);
	t.normals.resize(vertices);
	t.tangents.resize(vertices);
	s.texcoords_0.resize(vertices);
	for (int y = 0; y <= rows; y++) {
		for (int x = 0; x <= columns; x++) {
			const int i = y * (columns + 1) + x;
			t.vertices[i] = vec3((float)x, (float)y, 0.1f * std::sin(x * 0.05f) * std::cos(y * 0.07f));
			t.normals[i] = vec3(0.0f, 0.0f, 1.0f);
			t.tangents[i] = quat();
			s.texcoords_0[i] = vec2((float)x / columns, (float)y / rows);
		}
	}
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

// The best of five runs of work, in milliseconds; -1 when a run failed.
template <class Work>
double bestMilliseconds(const Work &work) {
	double best = 1e30;
	for (int run = 0; run < 5; run++) {
		const auto start = std::chrono::steady_clock::now();
		if (!work()) return -1.0;
		const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
		if (ms < best) best = ms;
	}
	return best;
}

} // namespace

int main(int argc, char **argv) {
	long triangles = argc > 1 ? std::atol(argv[1]) : 16000000;
	if (triangles < 2 || triangles > 100000000) triangles = 16000000;
	const int columns = (int)std::sqrt((double)triangles / 2);
	const int rows = (int)(triangles / 2 / columns);

	Mesh mesh;
	mesh.surfaces.resize(1);
	makeGrid(mesh.surfaces[0], columns, rows);
	std::printf("%d triangles, %d vertices\n", mesh.surfaces[0].cindices.size() / 3, mesh.surfaces[0].targets[0].vertices.size());

	const int threads = Parallel::getThreads();
	for (int n : {threads, 1}) {
		Parallel::setThreads(n);
		InlineString reason;
		const double structure = bestMilliseconds([&] { return mesh.checkSurface(0, reason); });
		const double values = bestMilliseconds([&] { return mesh.checkSurfaceValues(0, reason); });
		const double whole = bestMilliseconds([&] { return mesh.check(reason); });
		if (structure < 0 || values < 0 || whole < 0) {
			std::printf("check failed: %s\n", reason.get());
			return 1;
		}
		std::printf("%d thread%s: structure %.1f ms, values %.1f ms, check %.1f ms\n", n, n > 1 ? "s" : "", structure,
			values, whole);
	}
	return 0;
}
