// Normals and tangents on the weld benchmark's grid, and normals with a smoothing angle on fans of
// many triangles around one vertex. Each case runs in a process of its own, so the peak resident
// memory it prints is its own; the time is that of the one operation measured.
//
//   normals_bench                      every case
//   normals_bench CASE [triangles]     one case (grid cases 1000000 triangles, fans 100000)
//
// Grid cases start from the grid as a weld leaves it (one vertex per grid point in both spaces,
// with normals and texture coordinates): normals (without an angle; new normals for target 0 and
// a weld again), normals-angle (60 degrees), tangents (what the converter runs on every target
// without tangents); normals-target and normals-angle-target give a second target its normals in
// place, the computation alone without the weld. Fan cases run createNormals with 30 degrees on target 0 of a closed fan:
// fan-flat (all normals alike), fan-cone (normals 11 degrees apart at most), fan-wide (normals
// spread 90 degrees, wider than the angle: the costly case). The zigzag fans, whose rim steps
// up and down, turn their normals all the way round the centre: every corner of the centre sums
// another window of faces at 30 degrees (fan-zigzag-30) and all of them at 180 (fan-zigzag-180).
// The spread fans do the same with rim points alternately at z = 0 and z = 0.3, faces so steep
// that each corner's window at 30 degrees holds thousands of others (fan-spread-30, and
// fan-spread-180). The convert cases time the whole converter on the spread fan written as OBJ:
// convert-spread without -n, beside convert-spread-30 and convert-spread-180 with -n.

#include "BenchGrid.h"
#include "converter/Converter.h"

#include <fcntl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

// A closed fan of `count` triangles around (0, 0, height), its rim on the unit circle with its
// even points at z = even and its odd ones at z = odd.
void makeFan(Mesh::Surface &s, int count, float height, float even, float odd) {
	s.targets.resize(1);
	Vector<vec3> &v = s.targets[0].vertices;
	v.resize(count + 1);
	v[0] = vec3(0.0f, 0.0f, height);
	for (int i = 0; i < count; i++) {
		double a = 2.0 * 3.141592653589793 * i / count;
		v[i + 1] = vec3((float)std::cos(a), (float)std::sin(a), i % 2 ? odd : even);
	}
	s.cindices.resize(3 * count);
	for (int i = 0; i < count; i++) {
		s.cindices[3 * i] = 0;
		s.cindices[3 * i + 1] = 1 + i;
		s.cindices[3 * i + 2] = 1 + (i + 1) % count;
	}
	s.tindices = s.cindices;
}

enum Kind { Grid, Fan, Convert };

struct Case {
	const char *name;
	Kind kind;
	float height; // of the fan
	long triangles;
	int target;
	float even = 0.0f, odd = 0.0f; // z of the fan's rim points
	float angle = 30.0f;           // of a fan's normals; a conversion below 0 runs without -n
};

const Case kCases[] = {
	{"normals", Grid, 0.0f, 1000000, 0},
	{"normals-angle", Grid, 0.0f, 1000000, 0},
	{"normals-target", Grid, 0.0f, 1000000, 1},
	{"normals-angle-target", Grid, 0.0f, 1000000, 1},
	{"tangents", Grid, 0.0f, 1000000, 0},
	{"fan-flat", Fan, 0.0f, 100000, 0},
	{"fan-cone", Fan, 0.1f, 100000, 0},
	{"fan-wide", Fan, 1.0f, 100000, 0},
	{"fan-zigzag-30", Fan, 0.0f, 100000, 0, -0.3f, 0.3f, 30.0f},
	{"fan-zigzag-180", Fan, 0.0f, 100000, 0, -0.3f, 0.3f, 180.0f},
	{"fan-spread-30", Fan, 0.0f, 100000, 0, 0.0f, 0.3f, 30.0f},
	{"fan-spread-180", Fan, 0.0f, 100000, 0, 0.0f, 0.3f, 180.0f},
	{"convert-spread", Convert, 0.0f, 100000, 0, 0.0f, 0.3f, -1.0f},
	{"convert-spread-30", Convert, 0.0f, 100000, 0, 0.0f, 0.3f, 30.0f},
	{"convert-spread-180", Convert, 0.0f, 100000, 0, 0.0f, 0.3f, 180.0f},
};

// Writes the fan of case c as an OBJ file; the positions read back to the same floats.
int write_fan_obj(const Case &c, long triangles, const char *path) {
	Mesh::Surface s;
	makeFan(s, (int)triangles, c.height, c.even, c.odd);
	FILE *file = std::fopen(path, "w");
	if (!file) return 0;
	for (const vec3 &v : s.targets[0].vertices) std::fprintf(file, "v %.9g %.9g %.9g\n", v.x, v.y, v.z);
	for (int k = 0; k < s.cindices.size(); k += 3) {
		std::fprintf(file, "f %d %d %d\n", s.cindices[k] + 1, s.cindices[k + 1] + 1, s.cindices[k + 2] + 1);
	}
	return std::fclose(file) == 0;
}

// The converter on the fan written as OBJ, with -o so the input stays, and -n unless the angle is
// below 0. Its line for the file goes nowhere.
int run_convert(const Case &c, long triangles) {
	char dir[] = "/tmp/normals_bench_XXXXXX";
	if (!mkdtemp(dir)) return 1;
	const std::string input = std::string(dir) + "/fan.obj", output = std::string(dir) + "/fan.mesh";
	int ok = write_fan_obj(c, triangles, input.c_str());
	const long before_kb = peakKilobytes();
	char angle[32];
	std::snprintf(angle, sizeof(angle), "%g", c.angle);
	std::vector<const char *> argv = {"converter", "-o", output.c_str()};
	if (c.angle >= 0.0f) argv.insert(argv.end(), {"-n", angle});
	argv.push_back(input.c_str());

	std::fflush(stdout);
	const int saved = dup(1), null = open("/dev/null", O_WRONLY);
	dup2(null, 1);
	const std::clock_t cpu = std::clock();
	auto start = std::chrono::steady_clock::now();
	if (ok) convert((int)argv.size(), argv.data());
	auto stop = std::chrono::steady_clock::now();
	const double cpu_seconds = (double)(std::clock() - cpu) / CLOCKS_PER_SEC;
	std::fflush(stdout);
	dup2(saved, 1);
	close(null);
	close(saved);

	Mesh mesh;
	ok = ok && mesh.load(output.c_str());
	std::remove(input.c_str());
	std::remove(output.c_str());
	rmdir(dir);
	if (!ok) return 1;
	std::printf("%-20s %8ld triangles %8d attribute vertices %7.3f s (%.3f s cpu)  peak %6.1f MB (%.1f MB before)\n",
		c.name, triangles, mesh.getNumTVertex(0), std::chrono::duration<double>(stop - start).count(),
		cpu_seconds, peakKilobytes() / 1024.0, before_kb / 1024.0);
	return 0;
}

int run(const Case &c, long triangles) {
	if (c.kind == Convert) return run_convert(c, triangles);
	Mesh mesh;
	mesh.surfaces.resize(1);
	if (c.kind == Fan) {
		makeFan(mesh.surfaces[0], (int)triangles, c.height, c.even, c.odd);
	} else {
		makeIndexedGrid(mesh.surfaces[0], triangles);
	}
	Mesh::Surface &s = mesh.surfaces[0];
	if (c.target > 0) {
		s.targets.resize(2);
		s.targets[1].vertices = s.targets[0].vertices;
	}
	const long before_kb = peakKilobytes();

	const std::clock_t cpu = std::clock();
	auto start = std::chrono::steady_clock::now();
	int ok;
	if (c.kind == Fan) ok = mesh.createNormals(c.angle, 0, 0);
	else if (!std::strncmp(c.name, "normals-angle", 13)) ok = mesh.createNormals(60.0f, 0, c.target);
	else if (!std::strncmp(c.name, "normals", 7)) ok = mesh.createNormals(0, c.target);
	else ok = mesh.createTangents(-1, -1);
	auto stop = std::chrono::steady_clock::now();
	const double cpu_seconds = (double)(std::clock() - cpu) / CLOCKS_PER_SEC;
	if (!ok) return 1;

	std::printf("%-20s %8d triangles %8d attribute vertices %7.3f s (%.3f s cpu)  peak %6.1f MB (%.1f MB before)\n",
		c.name, s.cindices.size() / 3, s.targets[c.target].normals.size(), std::chrono::duration<double>(stop - start).count(),
		cpu_seconds, peakKilobytes() / 1024.0, before_kb / 1024.0);
	return 0;
}

} // namespace

int main(int argc, char **argv) {
	if (argc > 1) {
		for (const Case &c : kCases) {
			if (std::strcmp(argv[1], c.name) != 0) continue;
			long triangles = argc > 2 ? std::atol(argv[2]) : c.triangles;
			if (triangles < 2 || triangles > 300000000) triangles = c.triangles;
			return run(c, triangles);
		}
		std::fprintf(stderr, "normals_bench: unknown case \"%s\"\n", argv[1]);
		return 1;
	}
	int failed = 0;
	for (const Case &c : kCases) {
		if (!inChild([&c] { return run(c, c.triangles); })) {
			std::fprintf(stderr, "normals_bench: case \"%s\" failed\n", c.name);
			failed = 1;
		}
	}
	return failed;
}
