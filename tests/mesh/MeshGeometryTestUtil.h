// Shapes for the normal and tangent tests: an indexed cube and a triangle fan, built as a mesh
// holds them after a weld.
#pragma once

#include "mesh/Mesh.h"

#include <cmath>

// The cube of side 1 around the origin indexed with 8 coordinate vertices (vertex i lies at +0.5
// on the axes of its bits x = 1, y = 2, z = 4), 12 triangles counter-clockwise seen from outside,
// tindices a copy of cindices and no attribute arrays. Triangles 2f and 2f + 1 form face f.
inline void makeIndexedCube(Mesh::Surface &s) {
	const int quads[6][4] = {{1, 3, 7, 5}, {0, 4, 6, 2}, {2, 6, 7, 3}, {0, 1, 5, 4}, {4, 5, 7, 6}, {0, 2, 3, 1}};
	s = Mesh::Surface();
	s.targets.resize(1);
	s.targets[0] = Mesh::Target();
	for (int i = 0; i < 8; i++) {
		s.targets[0].vertices.append(vec3(i & 1 ? 0.5f : -0.5f, i & 2 ? 0.5f : -0.5f, i & 4 ? 0.5f : -0.5f));
	}
	for (const int *q : quads) {
		const int corners[6] = {q[0], q[1], q[2], q[0], q[2], q[3]};
		for (int c : corners) s.cindices.append(c);
	}
	s.tindices = s.cindices;
}

// The outward axis of the cube face that triangle `triangle` of makeIndexedCube belongs to.
inline vec3 cubeFaceAxis(int triangle) {
	const vec3 axes[6] = {vec3(1, 0, 0), vec3(-1, 0, 0), vec3(0, 1, 0), vec3(0, -1, 0), vec3(0, 0, 1), vec3(0, 0, -1)};
	return axes[triangle / 2];
}

// A closed fan of `count` triangles around vertex 0 at (0, 0, height), its rim of `count`
// vertices on the unit circle at z = 0; triangles counter-clockwise seen from +z. Indexed with
// tindices a copy of cindices and no attribute arrays.
inline void makeFan(Mesh::Surface &s, int count, float height, float zigzag = 0.0f) {
	s = Mesh::Surface();
	s.targets.resize(1);
	s.targets[0] = Mesh::Target();
	Vector<vec3> &v = s.targets[0].vertices;
	v.resize(count + 1);
	v[0] = vec3(0.0f, 0.0f, height);
	for (int i = 0; i < count; i++) {
		double a = 2.0 * 3.141592653589793 * i / count;
		v[i + 1] = vec3((float)std::cos(a), (float)std::sin(a), i % 2 ? zigzag : -zigzag);
	}
	s.cindices.resize(3 * count);
	for (int i = 0; i < count; i++) {
		s.cindices[3 * i] = 0;
		s.cindices[3 * i + 1] = 1 + i;
		s.cindices[3 * i + 2] = 1 + (i + 1) % count;
	}
	s.tindices = s.cindices;
}
