// Times the OBJ reader on polygons that are not convex, which it ear-clips: ordinary files (many
// U-shaped octagons beside as many convex ones, which keep their fan, many stars, outlines of
// thousands of corners) beside the crafted worst case, a comb on its side. There every ear at a
// tooth's end spans the x of every corner between the teeth, so that each ear test looks at all
// the reflex corners, and every edge overlaps every other in x for the test of crossing edges:
// the work grows with the square of the corners. The file's budget bounds it: the last files take
// more than theirs and are refused, after a bounded time.
//
//   triangulate_bench [directory]     (default /tmp)

#include "converter/importers/MeshFileOBJ.h"
#include "mesh/Mesh.h"
#include "tests/converter/PolygonFixtures.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

const std::vector<dvec2> kU = polygonCases()[3].outline;

// copies of the outline, each shifted along z with positions of its own, or all on one set of
// positions
std::string objText(const std::vector<dvec2> &outline, int copies, bool shared_positions) {
	std::string text;
	char line[96];
	const int sets = shared_positions ? 1 : copies;
	for (int c = 0; c < sets; c++) {
		for (const dvec2 &p : outline) {
			std::snprintf(line, sizeof(line), "v %.6f %.6f %d\n", p.x, p.y, c);
			text += line;
		}
	}
	for (int c = 0; c < copies; c++) {
		text += "f";
		const size_t base = shared_positions ? 1 : 1 + (size_t)c * outline.size();
		for (size_t k = 0; k < outline.size(); k++) text += " " + std::to_string(base + k);
		text += "\n";
	}
	return text;
}

int run(const std::string &directory, const char *name, const std::string &text) {
	const std::string path = directory + "/triangulate_bench.obj";
	FILE *file = std::fopen(path.c_str(), "wb");
	if (!file || std::fwrite(text.data(), 1, text.size(), file) != text.size() || std::fclose(file) != 0) {
		std::fprintf(stderr, "can't write %s\n", path.c_str());
		return 0;
	}
	Mesh mesh;
	MeshFileOBJ reader;
	const auto start = std::chrono::steady_clock::now();
	const int loaded = reader.load(mesh, path.c_str());
	const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
	int triangles = 0;
	for (const Mesh::Surface &s : mesh.surfaces) triangles += s.cindices.size() / 3;
	std::printf("%-34s %10zu bytes %9d triangles  %7.3f s  %8.1f ns per byte  %s\n", name, text.size(), triangles,
		seconds, seconds * 1e9 / (double)text.size(), loaded ? "loaded" : "refused");
	std::remove(path.c_str());
	return 1;
}

} // namespace

int main(int argc, char **argv) {
	const std::string directory = argc > 1 ? argv[1] : "/tmp";
	const struct {
		const char *name;
		std::vector<dvec2> outline;
		int copies;
		bool shared;
	} cases[] = {
		{"convex-octagons x 200000", star(4, 4.0), 200000, false},
		{"u-octagons x 200000", kU, 200000, false},
		{"stars-of-64-points x 5000", star(64), 5000, false},
		{"upright-comb-of-8000-teeth", comb(8000, false), 1, false},
		{"jagged-circle-of-1000-corners x 100", jaggedCircle(1000), 100, false},
		{"jagged-circle-of-10000-corners", jaggedCircle(10000), 1, false},
		{"comb-on-its-side-of-500-teeth", comb(500, true), 1, false},
		{"comb-on-its-side-of-1000-teeth", comb(1000, true), 1, false},
		{"comb-on-its-side-of-2000-teeth", comb(2000, true), 1, false},
		{"comb-on-its-side-of-2000-teeth x 3", comb(2000, true), 3, true},
		// beyond the budget
		{"comb-on-its-side-of-2000-teeth x 4", comb(2000, true), 4, true},
		{"comb-on-its-side-of-8000-teeth", comb(8000, true), 1, false},
		{"comb-on-its-side-of-500-teeth x 100", comb(500, true), 100, true},
	};
	for (const auto &c : cases) {
		if (!run(directory, c.name, objText(c.outline, c.copies, c.shared))) return 1;
	}
	return 0;
}
