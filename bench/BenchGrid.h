// The surface the mesh benchmarks run on, given the way an importer hands it over: a grid of
// quads on a gentle height field, positions, normals and texture coordinates per corner, or
// indexed as a reader leaves it; and the process's peak resident memory.
#pragma once

#include "mesh/Mesh.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>

// Runs work() in a process of its own, so that the peak memory it reports is its own; 1 when it
// returned 0.
template <class Work>
int inChild(const Work &work) {
	std::fflush(stdout);
	pid_t child = fork();
	if (child == 0) {
		const int ret = work();
		std::fflush(stdout);
		_exit(ret);
	}
	int status = 1;
	return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

inline long peakKilobytes() {
	struct rusage usage;
	getrusage(RUSAGE_SELF, &usage);
	return usage.ru_maxrss;
}

inline float gridHeight(float x, float y) {
	return 0.1f * std::sin(x * 0.05f) * std::cos(y * 0.07f);
}

inline vec3 gridNormal(float x, float y) {
	float dx = 0.1f * 0.05f * std::cos(x * 0.05f) * std::cos(y * 0.07f);
	float dy = -0.1f * 0.07f * std::sin(x * 0.05f) * std::sin(y * 0.07f);
	return normalize(vec3(-dx, -dy, 1.0f));
}

// columns x rows quads, two triangles each.
inline void makeGrid(Mesh::Surface &s, int columns, int rows) {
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
				t.vertices[k] = vec3(x, y, gridHeight(x, y));
				t.normals[k] = gridNormal(x, y);
				s.texcoords_0[k] = vec2(x / columns, y / rows);
				k++;
			}
		}
	}
}

// The squarest grid of exactly triangles / 2 quads.
inline void makeGridOf(Mesh::Surface &s, long triangles, int &columns, int &rows) {
	const long quads = triangles / 2;
	rows = (int)std::sqrt((double)quads);
	while (quads % rows != 0) rows--;
	columns = (int)(quads / rows);
	makeGrid(s, columns, rows);
}

// The grid of makeGridOf() indexed: one vertex per grid point in both spaces.
inline void makeIndexedGrid(Mesh::Surface &s, long triangles) {
	const long quads = triangles / 2;
	int rows = (int)std::sqrt((double)quads);
	while (quads % rows != 0) rows--;
	const int columns = (int)(quads / rows);
	const int points = (columns + 1) * (rows + 1);
	s.targets.resize(1);
	Mesh::Target &t = s.targets[0];
	t.vertices.resize(points);
	t.normals.resize(points);
	s.texcoords_0.resize(points);
	for (int row = 0; row <= rows; row++) {
		for (int column = 0; column <= columns; column++) {
			const int i = row * (columns + 1) + column;
			const float x = (float)column, y = (float)row;
			t.vertices[i] = vec3(x, y, gridHeight(x, y));
			t.normals[i] = gridNormal(x, y);
			s.texcoords_0[i] = vec2(x / columns, y / rows);
		}
	}
	s.cindices.resize(columns * rows * 6);
	const int quad[6][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}};
	int k = 0;
	for (int row = 0; row < rows; row++) {
		for (int column = 0; column < columns; column++) {
			for (const int *q : quad) s.cindices[k++] = (row + q[1]) * (columns + 1) + column + q[0];
		}
	}
	s.tindices = s.cindices;
}
