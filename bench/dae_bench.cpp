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

// A triangle's source: three positions, x shifted by the index so no two are alike.
void put_source(FILE *f, const std::string &id, const std::string &array_id, int index) {
	fprintf(f,
		"<source id=\"%s\"><float_array id=\"%s\" count=\"9\">%d 0 0 %d 0 0 %d 1 0</float_array>"
		"<technique_common><accessor source=\"#%s\" count=\"3\" stride=\"3\"/></technique_common></source>\n",
		id.c_str(), array_id.c_str(), index, index + 1, index, array_id.c_str());
}

void put_scene(FILE *f, const std::vector<std::string> &instances) {
	fputs("<library_visual_scenes><visual_scene id=\"scene\"><node id=\"root\">\n", f);
	for (const std::string &url : instances) fprintf(f, "<instance_geometry url=\"#%s\"/>\n", url.c_str());
	fputs("</node></visual_scene></library_visual_scenes>\n<scene><instance_visual_scene url=\"#scene\"/></scene>"
		  "</COLLADA>\n",
		f);
}

const char *const kHead = "<?xml version=\"1.0\"?>\n<COLLADA><asset><up_axis>Z_UP</up_axis></asset>\n";

// N geometries, one triangle each; distinct: every id carries its geometry's number.
bool write_repeated_ids(const std::string &path, int count, bool distinct) {
	FILE *f = fopen(path.c_str(), "wb");
	if (f == nullptr) return false;
	fputs(kHead, f);
	fputs("<library_geometries>\n", f);
	std::vector<std::string> instances;
	for (int g = 0; g < count; g++) {
		const std::string suffix = distinct ? std::to_string(g) : std::string();
		const std::string id = "g" + std::to_string(g);
		fprintf(f, "<geometry id=\"%s\"><mesh>\n", id.c_str());
		put_source(f, "p" + suffix, "pa" + suffix, g);
		fprintf(f,
			"<vertices id=\"v%s\"><input semantic=\"POSITION\" source=\"#p%s\"/></vertices>\n"
			"<triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#v%s\" offset=\"0\"/><p>0 1 2</p></triangles>\n"
			"</mesh></geometry>\n",
			suffix.c_str(), suffix.c_str(), suffix.c_str());
		instances.push_back(id);
	}
	fputs("</library_geometries>\n", f);
	put_scene(f, instances);
	return fclose(f) == 0;
}

// N triangle primitives on sources of their own, in one geometry or in one geometry each.
bool write_many_sources(const std::string &path, int count, bool one_geometry) {
	FILE *f = fopen(path.c_str(), "wb");
	if (f == nullptr) return false;
	fputs(kHead, f);
	fputs("<library_geometries>\n", f);
	std::vector<std::string> instances;
	if (one_geometry) {
		fputs("<geometry id=\"g\"><mesh>\n", f);
		for (int i = 0; i < count; i++) put_source(f, "p" + std::to_string(i), "pa" + std::to_string(i), i);
		for (int i = 0; i < count; i++) {
			fprintf(f, "<triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#p%d\" offset=\"0\"/><p>0 1 2</p></triangles>\n", i);
		}
		fputs("</mesh></geometry>\n", f);
		instances.push_back("g");
	} else {
		for (int i = 0; i < count; i++) {
			fprintf(f, "<geometry id=\"g%d\"><mesh>\n", i);
			put_source(f, "p" + std::to_string(i), "pa" + std::to_string(i), i);
			fprintf(f, "<triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#p%d\" offset=\"0\"/><p>0 1 2</p></triangles>\n"
				"</mesh></geometry>\n", i);
			instances.push_back("g" + std::to_string(i));
		}
	}
	fputs("</library_geometries>\n", f);
	put_scene(f, instances);
	return fclose(f) == 0;
}

long file_size(const std::string &path) {
	FILE *f = fopen(path.c_str(), "rb");
	if (!f) return -1;
	fseek(f, 0, SEEK_END);
	long size = ftell(f);
	fclose(f);
	return size;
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
		bool (*write)(const std::string &, int, bool);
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
			if (!pair.write(path, count, flag)) {
				fprintf(stderr, "dae_bench: can't write \"%s\"\n", path.c_str());
				return 1;
			}
			const Timing t = time_import(path, runs);
			const char *label = crafted ? pair.crafted_label : pair.ordinary_label;
			if (t.seconds < 0.0) {
				printf("%-13s %-13s failed\n", pair.name, label);
				status = 1;
			} else {
				printf("%-13s %-13s %9.1f %9d %9.3f", pair.name, label, file_size(path) / 1048576.0, t.surfaces, t.seconds);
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
