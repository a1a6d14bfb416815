// Welds a generated surface the way an importer hands it over: a grid of quads on a gentle
// height field, every array (positions, normals, texture coordinates) given per corner. Prints
// the corner and vertex counts, the time of Mesh::createIndices and the peak resident memory.
//
//   weld_bench [triangles] [grid | dense | crafted | shuffled]     (default 1000000 grid)
//   weld_bench --obj FILE
//
// dense: the grid in a box of 0.3 units, each coordinate moved by up to 2e-5, so that the values
// of a column chain within the weld's 1e-6 (as a scan's in metres do); crafted: triangles of
// corners that all differ, in the order that makes the weld's sort peel one corner off a part at
// every partition (about (corners / 2)^2 / 2 comparisons without a bound on the sort's depth);
// shuffled: the same triangles in a random order. --obj: the positions of an OBJ file's faces
// (fanned), per corner, with no other array.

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

// The grid squeezed into a box of 0.3 units and jittered: coordinate values chain.
void makeDense(Mesh::Surface &s, long triangles, int &columns, int &rows) {
	makeGridOf(s, triangles, columns, rows);
	const float scale = 0.3f / (float)std::max(columns, rows);
	std::mt19937 rng(1);
	std::uniform_real_distribution<float> jitter(-2e-5f, 2e-5f);
	// one jitter per grid point, so that the corners around it stay copies
	std::vector<vec3> moved((size_t)(columns + 1) * (rows + 1));
	for (vec3 &m : moved) m = vec3(jitter(rng), jitter(rng), jitter(rng));
	Mesh::Target &t = s.targets[0];
	for (int k = 0; k < t.vertices.size(); k++) {
		const vec3 p = t.vertices[k];
		t.vertices[k] = p * scale + moved[(size_t)p.y * (columns + 1) + (size_t)p.x];
	}
}

// The positions of an OBJ file's faces, per corner; 0 when it can't be read.
int readObj(const char *name, Mesh::Surface &s) {
	FILE *file = std::fopen(name, "rb");
	if (!file) return 0;
	std::vector<vec3> positions;
	std::vector<int> face;
	std::vector<char> line(1 << 16);
	s.targets.resize(1);
	Vector<vec3> &out = s.targets[0].vertices;
	while (std::fgets(line.data(), (int)line.size(), file)) {
		const char *p = line.data();
		if (p[0] == 'v' && p[1] == ' ') {
			vec3 v;
			if (std::sscanf(p + 2, "%f %f %f", &v.x, &v.y, &v.z) == 3) positions.push_back(v);
		} else if (p[0] == 'f' && p[1] == ' ') {
			face.clear();
			for (char *end = nullptr, *at = (char *)p + 2;; at = end) {
				const long index = std::strtol(at, &end, 10);
				if (end == at) break;
				const long i = index < 0 ? (long)positions.size() + index : index - 1;
				if (i >= 0 && i < (long)positions.size()) face.push_back((int)i);
				while (*end && *end != ' ' && *end != '\t' && *end != '\n') end++;
			}
			for (size_t k = 2; k < face.size(); k++) {
				out.append(positions[(size_t)face[0]]);
				out.append(positions[(size_t)face[k - 1]]);
				out.append(positions[(size_t)face[k]]);
			}
		}
	}
	std::fclose(file);
	return out.size() > 0;
}

} // namespace

int report(Mesh &mesh, const char *what, int columns, int rows);

int main(int argc, char **argv) {
	Mesh mesh;
	mesh.surfaces.resize(1);
	int columns = 0, rows = 0;
	if (argc > 2 && !std::strcmp(argv[1], "--obj")) {
		if (!readObj(argv[2], mesh.surfaces[0])) {
			std::fprintf(stderr, "weld_bench: can't read \"%s\"\n", argv[2]);
			return 1;
		}
		return report(mesh, argv[2], 0, 0);
	}
	long triangles = argc > 1 ? std::atol(argv[1]) : 1000000;
	if (triangles < 2 || triangles > 300000000) triangles = 1000000;
	const char *order = argc > 2 ? argv[2] : "grid";

	if (!std::strcmp(order, "grid")) {
		makeGridOf(mesh.surfaces[0], triangles, columns, rows);
	} else if (!std::strcmp(order, "dense")) {
		makeDense(mesh.surfaces[0], triangles, columns, rows);
	} else if (!std::strcmp(order, "crafted") || !std::strcmp(order, "shuffled")) {
		makeCrafted(mesh.surfaces[0], triangles, order[0] == 's');
	} else {
		std::fprintf(stderr, "weld_bench: unknown order \"%s\"\n", order);
		return 1;
	}
	return report(mesh, order, columns, rows);
}

// Welds the surface, times it and prints the figures.
int report(Mesh &mesh, const char *what, int columns, int rows) {
	const Mesh::Surface &s = mesh.surfaces[0];
	const int corners = s.targets[0].vertices.size();
	const long input_kb = peakKilobytes();

	auto start = std::chrono::steady_clock::now();
	int ok = mesh.createIndices(0);
	auto stop = std::chrono::steady_clock::now();
	if (!ok) return 1;
	const long peak_kb = peakKilobytes();
	const double seconds = std::chrono::duration<double>(stop - start).count();

	if (columns > 0) std::printf("triangles           %d (%d x %d quads, %s)\n", corners / 3, columns, rows, what);
	else std::printf("triangles           %d (%s)\n", corners / 3, what);
	std::printf("corners             %d\n", corners);
	std::printf("coordinate vertices %d\n", s.targets[0].vertices.size());
	std::printf("attribute vertices  %d\n", std::max(s.texcoords_0.size(), (int)*std::max_element(s.tindices.get(), s.tindices.get() + corners) + 1));
	std::printf("weld time           %.3f s\n", seconds);
	std::printf("peak memory         %.1f MB (%.1f MB before the weld, %.1f bytes per corner more)\n", peak_kb / 1024.0,
		input_kb / 1024.0, (peak_kb - input_kb) * 1024.0 / corners);
	return 0;
}
