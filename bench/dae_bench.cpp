// Imports generated COLLADA documents whose lookups a crafted file can make costly, each beside an
// ordinary document of the same content:
//
//   repeated ids   N geometries whose source, array and "vertices" ids are the same in every
//                  mesh (each mesh's own are found first), against the same ids made distinct
//   many sources   one geometry of N triangle primitives, each on a source of its own, against N
//                  geometries of one such primitive each
//
// Each import (MeshFileDAE::load, the text read included) is timed in this process; the table
// shows the median of the runs and the crafted document's time over the ordinary one's.
//
//   dae_bench [--count N] [--runs N] [--keep]
//     --count  repeats, primitives or geometries in each document (default 40000)
//     --runs   imports per document (default 3)
//     --keep   leave the generated documents in the temporary directory

#include "converter/importers/MeshFileDAE.h"
#include "mesh/Mesh.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A generated document: geometries between a head and a scene whose one node instances the
// geometries named.
class Document {
public:
	explicit Document(const std::string &path) : file(fopen(path.c_str(), "wb")) {
		put("<?xml version=\"1.0\"?>\n<COLLADA><asset><up_axis>Z_UP</up_axis></asset>\n<library_geometries>\n");
	}
	~Document() {
		if (file != nullptr) fclose(file);
	}

	void put(const std::string &text) {
		if (file != nullptr) fputs(text.c_str(), file);
	}
	void begin_geometry(int g) {
		put("<geometry id=\"g" + std::to_string(g) + "\"><mesh>\n");
		instances.push_back(g);
	}
	void end_geometry() { put("</mesh></geometry>\n"); }
	// A source of three positions, x shifted by index so that no two triangles are alike.
	void source(const std::string &id, const std::string &array_id, int index) {
		const std::string x = std::to_string(index), x1 = std::to_string(index + 1);
		put("<source id=\"" + id + "\"><float_array id=\"" + array_id + "\" count=\"9\">" + x + " 0 0 " + x1 + " 0 0 " + x +
			" 1 0</float_array><technique_common><accessor source=\"#" + array_id +
			"\" count=\"3\" stride=\"3\"/></technique_common></source>\n");
	}
	// A triangle over the positions of the source or "vertices" of that id.
	void triangle(const std::string &id) {
		put("<triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#" + id +
			"\" offset=\"0\"/><p>0 1 2</p></triangles>\n");
	}
	// Ends the document with its scene: its size in bytes, or -1 when it could not be written.
	long finish() {
		put("</library_geometries>\n<library_visual_scenes><visual_scene id=\"scene\"><node id=\"root\">\n");
		for (int g : instances) put("<instance_geometry url=\"#g" + std::to_string(g) + "\"/>\n");
		put("</node></visual_scene></library_visual_scenes>\n<scene><instance_visual_scene url=\"#scene\"/></scene></COLLADA>\n");
		if (file == nullptr) return -1;
		const long size = ftell(file);
		const int closed = fclose(file) == 0;
		file = nullptr;
		return closed ? size : -1;
	}

private:
	FILE *file;
	std::vector<int> instances;
};

// N geometries, one triangle each; distinct: every id carries its geometry's number.
long write_repeated_ids(const std::string &path, int count, bool distinct) {
	Document d(path);
	for (int g = 0; g < count; g++) {
		const std::string suffix = distinct ? std::to_string(g) : std::string();
		d.begin_geometry(g);
		d.source("p" + suffix, "pa" + suffix, g);
		d.put("<vertices id=\"v" + suffix + "\"><input semantic=\"POSITION\" source=\"#p" + suffix + "\"/></vertices>\n");
		d.triangle("v" + suffix);
		d.end_geometry();
	}
	return d.finish();
}

// N triangle primitives on sources of their own, in one geometry or in one geometry each.
long write_many_sources(const std::string &path, int count, bool one_geometry) {
	Document d(path);
	if (one_geometry) d.begin_geometry(0);
	for (int i = 0; i < count; i++) {
		if (!one_geometry) d.begin_geometry(i);
		d.source("p" + std::to_string(i), "pa" + std::to_string(i), i);
		if (!one_geometry) {
			d.triangle("p" + std::to_string(i));
			d.end_geometry();
		}
	}
	if (one_geometry) {
		for (int i = 0; i < count; i++) d.triangle("p" + std::to_string(i));
		d.end_geometry();
	}
	return d.finish();
}

struct Timing {
	double seconds = -1.0; // median; below 0 when an import failed
	int surfaces = 0;
};

Timing time_import(const std::string &path, int runs) {
	std::vector<double> times;
	Timing timing;
	for (int r = 0; r < runs; r++) {
		Mesh mesh;
		MeshFileDAE dae;
		const auto start = std::chrono::steady_clock::now();
		const int ok = dae.load(mesh, path.c_str());
		times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
		if (!ok) return timing;
		timing.surfaces = mesh.surfaces.size();
	}
	std::sort(times.begin(), times.end());
	timing.seconds = times[times.size() / 2];
	return timing;
}

} // namespace

int main(int argc, char **argv) {
	int count = 40000;
	int runs = 3;
	bool keep = false;
	for (int i = 1; i < argc; i++) {
		if (strcmp(argv[i], "--count") == 0 && i + 1 < argc) count = atoi(argv[++i]);
		else if (strcmp(argv[i], "--runs") == 0 && i + 1 < argc) runs = atoi(argv[++i]);
		else if (strcmp(argv[i], "--keep") == 0) keep = true;
		else {
			fprintf(stderr, "usage: dae_bench [--count N] [--runs N] [--keep]\n");
			return 2;
		}
	}
	if (count < 1) count = 40000;
	if (runs < 1) runs = 1;

	const char *tmp = getenv("TMPDIR");
	const std::string base = std::string(tmp && tmp[0] ? tmp : "/tmp") + "/dae_bench_" + std::to_string(getpid()) + "_";
	struct Pair {
		const char *name;
		const char *crafted_label, *ordinary_label;
		long (*write)(const std::string &, int, bool);
		bool crafted_flag; // the writer's flag for the crafted document
	};
	const Pair pairs[] = {
		{"repeated ids", "one id each", "distinct ids", write_repeated_ids, false},
		{"many sources", "one geometry", "one each", write_many_sources, true},
	};

	printf("%d repeats, primitives or geometries per document, median of %d imports\n\n", count, runs);
	printf("%-13s %-13s %9s %9s %9s %8s\n", "case", "document", "size (MB)", "surfaces", "load (s)", "ratio");
	int status = 0;
	for (const Pair &pair : pairs) {
		double seconds[2] = {0.0, 0.0};
		for (int crafted = 1; crafted >= 0; crafted--) {
			const std::string path = base + pair.name[0] + (crafted ? "c" : "o") + ".dae";
			const bool flag = crafted ? pair.crafted_flag : !pair.crafted_flag;
			const long size = pair.write(path, count, flag);
			if (size < 0) {
				fprintf(stderr, "dae_bench: can't write \"%s\"\n", path.c_str());
				return 1;
			}
			const Timing t = time_import(path, runs);
			const char *label = crafted ? pair.crafted_label : pair.ordinary_label;
			if (t.seconds < 0.0) {
				printf("%-13s %-13s failed\n", pair.name, label);
				status = 1;
			} else {
				printf("%-13s %-13s %9.1f %9d %9.3f", pair.name, label, size / 1048576.0, t.surfaces, t.seconds);
				seconds[crafted] = t.seconds;
				if (!crafted && seconds[0] > 0.0) printf(" %8.2f", seconds[1] / seconds[0]);
				printf("\n");
			}
			if (keep) printf("  kept %s\n", path.c_str());
			else remove(path.c_str());
		}
	}
	return status;
}
