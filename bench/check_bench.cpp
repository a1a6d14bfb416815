// Times Mesh::check, which every reader ends with and every .mesh save begins with, on a welded
// grid as a converted OBJ grid holds it (positions, normals, tangent frames and texture
// coordinates on shared vertices): its structure part (array sizes and indices) and its values
// part (no infinity or NaN) apart, on every thread and on one. Prints the best of five runs.
//
//   check_bench [triangles]     (default 16000000)

#include "BenchGrid.h"
#include "core/Parallel.h"
#include "mesh/Mesh.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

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
	Mesh mesh;
	mesh.surfaces.resize(1);
	makeIndexedGrid(mesh.surfaces[0], triangles);
	// the frames createTangents would add: their values do not change the time
	mesh.surfaces[0].targets[0].tangents.resize(mesh.surfaces[0].targets[0].vertices.size());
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
