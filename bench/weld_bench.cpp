// Welds a generated surface the way an importer hands it over: a grid of quads on a gentle
// height field, every array (positions, normals, texture coordinates) given per corner. Prints
// the corner and vertex counts, the time of Mesh::createIndices and the peak resident memory.
//
//   weld_bench [triangles]     (default 1000000)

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

float height(float x, float y) {
	return 0.1f * std::sin(x * 0.05f) * std::cos(y * 0.07f);
}

vec3 normalAt(float x, float y) {
	float dx = 0.1f * 0.05f * std::cos(x * 0.05f) * std::cos(y * 0.07f);
	float dy = -0.1f * 0.07f * std::sin(x * 0.05f) * std::sin(y * 0.07f);
	return normalize(vec3(-dx, -dy, 1.0f));
}

// columns x rows quads, two triangles each.
void makeGrid(Mesh::Surface &s, int columns, int rows) {
	const int corners = columns * rows * 6;
	s.targets.resize(1);
	Mesh::Target &t = s.targets[0];
	t.vertices.resize(corners);
	t.normals.resize(corners);
	s.texcoords_0.resize(corners);
	const int quad[6][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}};
	int k = 0;
	for (int row = 0; row < rows; row++) {
		for (int column = 0; column < columns; column++) {
			for (const int *q : quad) {
				float x = (float)(column + q[0]);
				float y = (float)(row + q[1]);
				t.vertices[k] = vec3(x, y, height(x, y));
				t.normals[k] = normalAt(x, y);
				s.texcoords_0[k] = vec2(x / columns, y / rows);
				k++;
			}
		}
	}
}

} // namespace

int main(int argc, char **argv) {
	long triangles = argc > 1 ? std::atol(argv[1]) : 1000000;
	if (triangles < 2 || triangles > 300000000) triangles = 1000000;
	// The squarest grid of exactly triangles / 2 quads.
	const long quads = triangles / 2;
	int rows = (int)std::sqrt((double)quads);
	while (quads % rows != 0) rows--;
	const int columns = (int)(quads / rows);

	Mesh mesh;
	mesh.surfaces.resize(1);
	makeGrid(mesh.surfaces[0], columns, rows);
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
