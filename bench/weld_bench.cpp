// Welds a generated surface the way an importer hands it over: a grid of quads on a gentle
// height field, every array (positions, normals, texture coordinates) given per corner. Prints
// the corner and vertex counts, the time of Mesh::createIndices and the peak resident memory.
//
//   weld_bench [triangles]     (default 1000000)

#include "BenchGrid.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv) {
	long triangles = argc > 1 ? std::atol(argv[1]) : 1000000;
	if (triangles < 2 || triangles > 300000000) triangles = 1000000;

	Mesh mesh;
	mesh.surfaces.resize(1);
	int columns, rows;
	makeGridOf(mesh.surfaces[0], triangles, columns, rows);
	const Mesh::Surface &s = mesh.surfaces[0];
	const int corners = s.targets[0].vertices.size();
	const long input_kb = peakKilobytes();

	auto start = std::chrono::steady_clock::now();
	int ok = mesh.createIndices(0);
	auto stop = std::chrono::steady_clock::now();
	if (!ok) return 1;
	const long peak_kb = peakKilobytes();
	const double seconds = std::chrono::duration<double>(stop - start).count();

	std::printf("triangles           %d (%d x %d quads)\n", corners / 3, columns, rows);
	std::printf("corners             %d\n", corners);
	std::printf("coordinate vertices %d\n", s.targets[0].vertices.size());
	std::printf("attribute vertices  %d\n", s.texcoords_0.size());
	std::printf("weld time           %.3f s\n", seconds);
	std::printf("peak memory         %.1f MB (%.1f MB before the weld, %.1f bytes per corner more)\n", peak_kb / 1024.0,
		input_kb / 1024.0, (peak_kb - input_kb) * 1024.0 / corners);
	return 0;
}
