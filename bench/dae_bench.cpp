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
// With --placements, a small document instead places one geometry of 128 triangles 2^K times
// through nested instance_node elements, skinned (instance_controller) or plain
// (instance_geometry), for each K given; the converter program converts each in a fresh process,
// and the table shows its time, its peak memory and the size of the .mesh it wrote ("refused"
// when it wrote none).
//
//   dae_bench [--count N] [--runs N] [--keep]
//   dae_bench --placements K[,K...] [--converter PATH] [--keep]
//     --count      repeats, primitives or geometries in each document (default 40000)
//     --runs       imports per document (default 3)
//     --keep       leave the generated documents in the temporary directory
//     --converter  the converter program (default: "converter" beside dae_bench's folder)

#include "converter/importers/collada/MeshFileDAE.h"
#include "mesh/Mesh.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

// -- Placements

// One geometry, a strip of 128 triangles over 130 positions, placed 2^k times: a library node
// of 2^a instances of it, instanced 2^b times by a second, itself instanced 2^c times by the
// scene's node (a + b + c = k). Skinned, every placement deforms it by a skin of two joints.
long write_placements(const std::string &path, int k, bool skinned) {
	FILE *file = fopen(path.c_str(), "wb");
	if (file == nullptr) return -1;
	const int triangles = 128;
	std::string text = "<?xml version=\"1.0\"?>\n<COLLADA><asset><up_axis>Z_UP</up_axis></asset>\n<library_geometries>"
		"<geometry id=\"g\"><mesh><source id=\"p\"><float_array id=\"pa\" count=\"" + std::to_string(3 * (triangles + 2)) + "\">";
	for (int i = 0; i < triangles + 2; i++) text += std::to_string(i / 2) + (i % 2 ? " 1 0 " : " 0 0 ");
	text += "</float_array><technique_common><accessor source=\"#pa\" count=\"" + std::to_string(triangles + 2) +
		"\" stride=\"3\"/></technique_common></source><vertices id=\"v\"><input semantic=\"POSITION\" source=\"#p\"/>"
		"</vertices><triangles count=\"" + std::to_string(triangles) + "\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/><p>";
	for (int i = 0; i < triangles; i++) {
		text += i % 2 ? std::to_string(i + 1) + " " + std::to_string(i) : std::to_string(i) + " " + std::to_string(i + 1);
		text += " " + std::to_string(i + 2) + " ";
	}
	text += "</p></triangles></mesh></geometry></library_geometries>\n";
	std::string instance = "<instance_geometry url=\"#g\"/>";
	if (skinned) {
		const int positions = triangles + 2;
		text += "<library_controllers><controller id=\"k\"><skin source=\"#g\"><source id=\"j\"><Name_array id=\"ja\" "
			"count=\"2\">j0 j1</Name_array><technique_common><accessor source=\"#ja\" count=\"2\"/></technique_common>"
			"</source><source id=\"m\"><float_array id=\"ma\" count=\"32\">";
		for (int j = 0; j < 2; j++) text += "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1 ";
		text += "</float_array><technique_common><accessor source=\"#ma\" count=\"2\" stride=\"16\"/></technique_common>"
			"</source><source id=\"w\"><float_array id=\"wa\" count=\"2\">0.25 0.75</float_array><technique_common>"
			"<accessor source=\"#wa\" count=\"2\"/></technique_common></source><joints><input semantic=\"JOINT\" "
			"source=\"#j\"/><input semantic=\"INV_BIND_MATRIX\" source=\"#m\"/></joints><vertex_weights count=\"" +
			std::to_string(positions) + "\"><input semantic=\"JOINT\" source=\"#j\" offset=\"0\"/><input semantic=\"WEIGHT\" "
			"source=\"#w\" offset=\"1\"/><vcount>";
		for (int i = 0; i < positions; i++) text += "2 ";
		text += "</vcount><v>";
		for (int i = 0; i < positions; i++) text += "0 0 1 1 ";
		text += "</v></vertex_weights></skin></controller></library_controllers>\n";
		instance = "<instance_controller url=\"#k\"/>";
	}
	const int a = (k + 2) / 3, b = (k + 1) / 3, c = k / 3;
	text += "<library_nodes><node id=\"part\">";
	for (int i = 0; i < (1 << a); i++) text += instance;
	text += "</node><node id=\"group\">";
	for (int i = 0; i < (1 << b); i++) text += "<instance_node url=\"#part\"/>";
	text += "</node></library_nodes>\n<library_visual_scenes><visual_scene id=\"s\">";
	if (skinned) text += "<node id=\"j0\" type=\"JOINT\"><node id=\"j1\" type=\"JOINT\"/></node>";
	text += "<node id=\"top\">";
	for (int i = 0; i < (1 << c); i++) text += "<instance_node url=\"#group\"/>";
	text += "</node></visual_scene></library_visual_scenes>\n<scene><instance_visual_scene url=\"#s\"/></scene></COLLADA>\n";
	const int written = fputs(text.c_str(), file) >= 0;
	const int closed = fclose(file) == 0;
	return written && closed ? (long)text.size() : -1;
}

struct Run {
	double seconds = -1.0; // below 0 when the program could not be run
	long peak_kb = 0;
	long output = -1; // bytes of the .mesh written; -1 for none
};

// The converter on input, to output, in a child process of its own, its messages dropped.
Run run_converter(const std::string &converter, const std::string &input, const std::string &output) {
	Run run;
	remove(output.c_str());
	fflush(stdout);
	const auto start = std::chrono::steady_clock::now();
	const pid_t pid = fork();
	if (pid < 0) return run;
	if (pid == 0) {
		if (freopen("/dev/null", "w", stdout) == nullptr || freopen("/dev/null", "w", stderr) == nullptr) _exit(127);
		execl(converter.c_str(), converter.c_str(), "-o", output.c_str(), input.c_str(), (char *)nullptr);
		_exit(127);
	}
	int status = 0;
	struct rusage usage;
	if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) == 127) return run;
	run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
	run.peak_kb = usage.ru_maxrss;
	struct stat st;
	if (stat(output.c_str(), &st) == 0) run.output = (long)st.st_size;
	remove(output.c_str());
	return run;
}

int bench_placements(const std::vector<int> &powers, const std::string &converter, const std::string &base, bool keep) {
	printf("%-8s %-9s %10s %12s %9s %10s %12s\n", "kind", "placed", "file (KB)", "corners (M)", "time (s)", "peak (MB)",
		"output (MB)");
	int status = 0;
	for (int skinned = 1; skinned >= 0; skinned--) {
		for (int k : powers) {
			const std::string path = base + (skinned ? "skinned_" : "plain_") + std::to_string(k) + ".dae";
			const long size = write_placements(path, k, skinned);
			if (size < 0) {
				fprintf(stderr, "dae_bench: can't write \"%s\"\n", path.c_str());
				return 1;
			}
			const Run run = run_converter(converter, path, base + "out.mesh");
			printf("%-8s 2^%-7d %10.1f %12.1f", skinned ? "skinned" : "plain", k, size / 1024.0, 384.0 * (1 << k) / 1e6);
			if (run.seconds < 0.0) {
				printf(" can't run %s\n", converter.c_str());
				status = 1;
			} else if (run.output < 0) {
				printf(" %9.2f %10.0f %12s\n", run.seconds, run.peak_kb / 1024.0, "refused");
			} else {
				printf(" %9.2f %10.0f %12.1f\n", run.seconds, run.peak_kb / 1024.0, run.output / 1048576.0);
			}
			if (keep) printf("  kept %s\n", path.c_str());
			else remove(path.c_str());
		}
	}
	return status;
}

// -- Lookups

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
	std::vector<int> powers;
	std::string converter = argv[0];
	const size_t slash = converter.rfind('/');
	converter = (slash == std::string::npos ? std::string("..") : converter.substr(0, slash) + "/..") + "/converter";
	for (int i = 1; i < argc; i++) {
		if (strcmp(argv[i], "--count") == 0 && i + 1 < argc) count = atoi(argv[++i]);
		else if (strcmp(argv[i], "--runs") == 0 && i + 1 < argc) runs = atoi(argv[++i]);
		else if (strcmp(argv[i], "--keep") == 0) keep = true;
		else if (strcmp(argv[i], "--converter") == 0 && i + 1 < argc) converter = argv[++i];
		else if (strcmp(argv[i], "--placements") == 0 && i + 1 < argc) {
			for (const char *s = argv[++i]; *s != 0;) {
				char *end = nullptr;
				const long k = strtol(s, &end, 10);
				if (end == s || k < 0 || k > 24) break;
				powers.push_back((int)k);
				s = *end == ',' ? end + 1 : end;
			}
		} else {
			fprintf(stderr, "usage: dae_bench [--count N] [--runs N] [--keep]\n"
				"       dae_bench --placements K[,K...] [--converter PATH] [--keep]\n");
			return 2;
		}
	}
	if (count < 1) count = 40000;
	if (runs < 1) runs = 1;

	const char *tmp = getenv("TMPDIR");
	const std::string base = std::string(tmp && tmp[0] ? tmp : "/tmp") + "/dae_bench_" + std::to_string(getpid()) + "_";
	if (!powers.empty()) return bench_placements(powers, converter, base, keep);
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
