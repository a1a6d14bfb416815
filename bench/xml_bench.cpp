// Loads a generated COLLADA-like document (long number arrays, many small elements) with Xml, as
// text and as xml3, and with pugixml's DOM parser when the bench was built with it. Each load runs
// in a fresh child process of this program, so that its peak resident memory is its own: the
// table shows the median wall and processor time of the loads, the largest peak, and the peak
// above the child's start against the size of the text document. A crafted xml3 file is loaded
// beside them: one 64 KB name that 16,383 three-byte records refer to, whose copies would pass
// Xml::MaxRepeatedBytes; the load must refuse it (its peak is against its own size).
//
//   xml_bench [--megabytes N] [--runs N] [--file PATH] [--write PATH]
//     --megabytes  size of the generated document (default 50)
//     --runs       loads per parser (default 3)
//     --file       load this document instead of a generated one
//     --write      only write the generated document to PATH

#include "core/File.h"
#include "core/Xml.h"

#ifdef Q_HAVE_PUGIXML
#include <pugixml.hpp>
#endif

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char **environ;

namespace {

long peak_kilobytes() {
	struct rusage usage;
	getrusage(RUSAGE_SELF, &usage);
	return usage.ru_maxrss;
}

// User and system time of this process so far.
double cpu_seconds() {
	struct rusage usage;
	getrusage(RUSAGE_SELF, &usage);
	return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// -- The document

class Writer {
public:
	explicit Writer(FILE *file) : file(file), seed(12345) {}

	void put(const char *s) { fputs(s, file); }
	void printf(const char *format, ...) __attribute__((format(printf, 2, 3))) {
		va_list args;
		va_start(args, format);
		vfprintf(file, format, args);
		va_end(args);
	}
	// A deterministic value in [0, 1).
	double next() {
		seed = seed * 6364136223846793005ull + 1442695040888963407ull;
		return (double)(seed >> 11) / 9007199254740992.0;
	}
	void floats(int count, double scale) {
		for (int i = 0; i < count; i++) printf(i ? " %.6g" : "%.6g", (next() - 0.5) * scale);
	}
	long size() const { return ftell(file); }

private:
	FILE *file;
	unsigned long long seed;
};

void write_geometry(Writer &w, int g, int vertices) {
	const int triangles = vertices * 2;
	w.printf("<geometry id=\"geom-%d\" name=\"mesh-%d\">\n<mesh>\n", g, g);
	const char *kinds[3] = {"positions", "normals", "map1"};
	const int strides[3] = {3, 3, 2};
	for (int k = 0; k < 3; k++) {
		w.printf("<source id=\"geom-%d-%s\">\n<float_array id=\"geom-%d-%s-array\" count=\"%d\">", g, kinds[k], g, kinds[k], vertices * strides[k]);
		w.floats(vertices * strides[k], k == 0 ? 200.0 : 2.0);
		w.printf("</float_array>\n<technique_common>\n<accessor source=\"#geom-%d-%s-array\" count=\"%d\" stride=\"%d\">\n", g, kinds[k], vertices, strides[k]);
		const char *params = strides[k] == 3 ? "XYZ" : "ST";
		for (const char *p = params; *p; p++) w.printf("<param name=\"%c\" type=\"float\"/>\n", *p);
		w.put("</accessor>\n</technique_common>\n</source>\n");
	}
	w.printf("<vertices id=\"geom-%d-vertices\">\n<input semantic=\"POSITION\" source=\"#geom-%d-positions\"/>\n</vertices>\n", g, g);
	w.printf("<triangles material=\"material-%d\" count=\"%d\">\n", g % 7, triangles);
	w.printf("<input semantic=\"VERTEX\" source=\"#geom-%d-vertices\" offset=\"0\"/>\n", g);
	w.printf("<input semantic=\"NORMAL\" source=\"#geom-%d-normals\" offset=\"1\"/>\n", g);
	w.printf("<input semantic=\"TEXCOORD\" source=\"#geom-%d-map1\" offset=\"2\" set=\"0\"/>\n<p>", g);
	for (int i = 0; i < triangles * 3; i++) {
		int v = (int)(w.next() * vertices);
		w.printf(i ? " %d %d %d" : "%d %d %d", v, v, v);
	}
	w.put("</p>\n</triangles>\n</mesh>\n</geometry>\n");
}

// Scene nodes with transforms and material bindings, and one small animation per node.
void write_nodes(Writer &w, int first, int count, int geometries) {
	for (int n = first; n < first + count; n++) {
		w.printf("<node id=\"node-%d\" name=\"node-%d\" sid=\"joint-%d\" type=\"JOINT\">\n<matrix sid=\"transform\">", n, n, n);
		w.floats(16, 10.0);
		w.printf("</matrix>\n<instance_geometry url=\"#geom-%d\">\n<bind_material>\n<technique_common>\n", n % geometries);
		w.printf("<instance_material symbol=\"material-%d\" target=\"#material-%d\"/>\n", n % 7, n % 7);
		w.put("</technique_common>\n</bind_material>\n</instance_geometry>\n</node>\n");
	}
}

void write_animations(Writer &w, int first, int count) {
	for (int n = first; n < first + count; n++) {
		w.printf("<animation id=\"node-%d-anim\">\n<source id=\"node-%d-input\">\n<float_array id=\"node-%d-input-array\" count=\"4\">0 0.333333 0.666667 1</float_array>\n", n, n, n);
		w.printf("<technique_common>\n<accessor source=\"#node-%d-input-array\" count=\"4\">\n<param name=\"TIME\" type=\"float\"/>\n</accessor>\n</technique_common>\n</source>\n", n);
		w.printf("<sampler id=\"node-%d-sampler\">\n<input semantic=\"INPUT\" source=\"#node-%d-input\"/>\n</sampler>\n", n, n);
		w.printf("<channel source=\"#node-%d-sampler\" target=\"node-%d/transform\"/>\n</animation>\n", n, n);
	}
}

int generate(const char *path, long megabytes) {
	FILE *file = fopen(path, "wb");
	if (!file) return 0;
	Writer w(file);
	const long target = megabytes << 20;
	w.put("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" version=\"1.4.1\">\n");
	w.put("<asset>\n<unit meter=\"0.01\" name=\"centimeter\"/>\n<up_axis>Y_UP</up_axis>\n</asset>\n");
	// about 60% of the bytes in the arrays of the geometries, the rest in small elements
	w.put("<library_geometries>\n");
	int geometries = 0;
	while (w.size() < target * 6 / 10) write_geometry(w, geometries++, 20000);
	w.put("</library_geometries>\n<library_animations>\n");
	int animated = 0;
	while (w.size() < target * 8 / 10) {
		write_animations(w, animated, 1000);
		animated += 1000;
	}
	w.put("</library_animations>\n<library_visual_scenes>\n<visual_scene id=\"scene\">\n");
	int nodes = 0;
	while (w.size() < target) {
		write_nodes(w, nodes, 1000, geometries);
		nodes += 1000;
	}
	w.put("</visual_scene>\n</library_visual_scenes>\n</COLLADA>\n");
	return fclose(file) == 0;
}

// The crafted xml3 file: a names table of one long name, three empty tables, then a root that
// announces its children and one record per child (name 0, no arguments, no children).
int write_repeated_name(const char *path) {
	const int length = 1 << 16;
	const int children = Xml::MaxRepeatedBytes / (length + 1);
	File file;
	if (!file.open(path, "wb")) return 0;
	const std::string name(length, 'n');
	int ok = file.writeInt(0x336c6d78) && file.writeInt2(1) && file.writeUChar(255) && file.writeInt(length);
	ok = ok && file.write(name.data(), 1, name.size()) == name.size();
	for (int table = 0; table < 3; table++) ok = ok && file.writeInt2(0);
	ok = ok && file.writeUChar(0) && file.writeUChar(0) && file.writeUChar(63) && file.writeInt2(children);
	for (int i = 0; i < children && ok; i++) ok = file.writeUChar(0) && file.writeUChar(0) && file.writeUChar(0);
	return file.close() == 0 && ok;
}

// -- One load in a child process: prints "seconds cpu_seconds baseline_kb nodes"

int count_nodes(Xml *root) {
	int n = 0;
	std::vector<Xml *> stack{root};
	while (!stack.empty()) {
		Xml *x = stack.back();
		stack.pop_back();
		n++;
		for (int i = 0; i < x->getNumChildren(); i++) stack.push_back(x->getChild(i));
	}
	return n;
}

int child_load(const char *parser, const char *path) {
	long baseline = peak_kilobytes();
	double cpu = cpu_seconds();
	auto start = std::chrono::steady_clock::now();
	int nodes = 0;
	if (strcmp(parser, "xml") == 0 || strcmp(parser, "xml-refused") == 0) {
		const int refused = parser[3] != 0;
		// the refusal's message is expected
		if (refused && freopen("/dev/null", "w", stderr) == nullptr) return 1;
		Xml root;
		if (root.load(path) == refused) return 1;
		double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
		cpu = cpu_seconds() - cpu;
		nodes = count_nodes(&root);
		printf("%.6f %.6f %ld %d\n", seconds, cpu, baseline, nodes);
		return 0;
	}
#ifdef Q_HAVE_PUGIXML
	if (strcmp(parser, "pugixml") == 0) {
		pugi::xml_document doc;
		if (!doc.load_file(path)) return 1;
		double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
		cpu = cpu_seconds() - cpu;
		struct Counter : pugi::xml_tree_walker {
			int n = 0;
			bool for_each(pugi::xml_node &node) override {
				n += node.type() == pugi::node_element;
				return true;
			}
		} counter;
		doc.traverse(counter);
		printf("%.6f %.6f %ld %d\n", seconds, cpu, baseline, counter.n + 1);
		return 0;
	}
#endif
	if (strcmp(parser, "convert") == 0) {
		// writes the xml3 form of the text document path to path.xml3
		Xml root;
		if (!root.load(path)) return 1;
		return root.save((std::string(path) + ".xml3").c_str(), 1) ? 0 : 1;
	}
	return 2;
}

struct Result {
	double seconds = 0;
	double cpu = 0;
	long peak_kb = 0;
	long baseline_kb = 0;
	int nodes = 0;
	int ok = 0;
};

Result run_child(const char *self, const char *parser, const std::string &path) {
	Result result;
	int fds[2];
	if (pipe(fds) != 0) return result;
	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
	posix_spawn_file_actions_addclose(&actions, fds[0]);
	char *argv[] = {const_cast<char *>(self), const_cast<char *>("--child"), const_cast<char *>(parser), const_cast<char *>(path.c_str()), nullptr};
	pid_t pid;
	int spawned = posix_spawn(&pid, self, &actions, nullptr, argv, environ) == 0;
	posix_spawn_file_actions_destroy(&actions);
	close(fds[1]);
	std::string out;
	char buffer[256];
	ssize_t n;
	while (spawned && (n = read(fds[0], buffer, sizeof(buffer))) > 0) out.append(buffer, (size_t)n);
	close(fds[0]);
	if (!spawned) return result;
	int status = 0;
	struct rusage usage;
	if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return result;
	result.peak_kb = usage.ru_maxrss;
	result.ok = out.empty() || sscanf(out.c_str(), "%lf %lf %ld %d", &result.seconds, &result.cpu, &result.baseline_kb, &result.nodes) == 4;
	return result;
}

long file_size(const std::string &path) {
	FILE *f = fopen(path.c_str(), "rb");
	if (!f) return -1;
	fseek(f, 0, SEEK_END);
	long size = ftell(f);
	fclose(f);
	return size;
}

} // namespace

int main(int argc, char **argv) {
	if (argc == 4 && strcmp(argv[1], "--child") == 0) return child_load(argv[2], argv[3]);

	long megabytes = 50;
	int runs = 3;
	std::string path, write_only;
	for (int i = 1; i < argc; i++) {
		if (strcmp(argv[i], "--megabytes") == 0 && i + 1 < argc) megabytes = atol(argv[++i]);
		else if (strcmp(argv[i], "--runs") == 0 && i + 1 < argc) runs = atoi(argv[++i]);
		else if (strcmp(argv[i], "--file") == 0 && i + 1 < argc) path = argv[++i];
		else if (strcmp(argv[i], "--write") == 0 && i + 1 < argc) write_only = argv[++i];
		else {
			fprintf(stderr, "usage: xml_bench [--megabytes N] [--runs N] [--file PATH] [--write PATH]\n");
			return 2;
		}
	}
	if (megabytes < 1 || megabytes > 4096) megabytes = 50;
	if (runs < 1) runs = 1;
	if (!write_only.empty()) return generate(write_only.c_str(), megabytes) ? 0 : 1;

	// the program's own path, for the children
	char self[4096];
	ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
	if (length <= 0) return 1;
	self[length] = 0;

	std::string generated;
	if (path.empty()) {
		const char *tmp = getenv("TMPDIR");
		generated = std::string(tmp && tmp[0] ? tmp : "/tmp") + "/xml_bench_" + std::to_string(getpid()) + ".dae";
		if (!generate(generated.c_str(), megabytes)) {
			fprintf(stderr, "xml_bench: can't write \"%s\"\n", generated.c_str());
			return 1;
		}
		path = generated;
	}
	const std::string binary = path + ".xml3";
	int converted = run_child(self, "convert", path).ok;

	const std::string crafted = path + ".repeated.xml3";
	struct Row {
		const char *label;
		const char *parser;
		std::string file;
	};
	std::vector<Row> rows = {{"Xml text", "xml", path}};
	if (converted) rows.push_back({"Xml xml3", "xml", binary});
#ifdef Q_HAVE_PUGIXML
	rows.push_back({"pugixml DOM", "pugixml", path});
#endif
	if (write_repeated_name(crafted.c_str())) rows.push_back({"crafted xml3", "xml-refused", crafted});

	const long text_size = file_size(path);
	printf("document  %s: %.1f MB of text", path.c_str(), text_size / 1048576.0);
	if (converted) printf(", %.1f MB as xml3", file_size(binary) / 1048576.0);
	printf("\n\n%-12s %9s %9s %10s %17s %9s\n", "parser", "load (s)", "cpu (s)", "peak (MB)", "above start/text", "elements");
	double xml_seconds = 0, pugixml_seconds = 0, xml_cpu = 0, pugixml_cpu = 0;
	for (const Row &row : rows) {
		std::vector<double> times, cpus;
		Result worst;
		for (int r = 0; r < runs; r++) {
			Result result = run_child(self, row.parser, row.file);
			if (!result.ok) break;
			times.push_back(result.seconds);
			cpus.push_back(result.cpu);
			if (result.peak_kb > worst.peak_kb) worst = result;
		}
		if ((int)times.size() < runs) {
			printf("%-12s failed\n", row.label);
			continue;
		}
		std::sort(times.begin(), times.end());
		std::sort(cpus.begin(), cpus.end());
		double median = times[times.size() / 2];
		double cpu = cpus[cpus.size() / 2];
		const long against = row.file == crafted ? file_size(crafted) : text_size;
		double above = (worst.peak_kb - worst.baseline_kb) * 1024.0 / (double)against;
		printf("%-12s %9.3f %9.3f %10.1f %17.2f %9d\n", row.label, median, cpu, worst.peak_kb / 1024.0, above, worst.nodes);
		if (strcmp(row.label, "Xml text") == 0) {
			xml_seconds = median;
			xml_cpu = cpu;
		}
		if (strcmp(row.parser, "pugixml") == 0) {
			pugixml_seconds = median;
			pugixml_cpu = cpu;
		}
	}
	if (pugixml_seconds > 0) {
		printf("\nXml text / pugixml: load time %.2f, cpu time %.2f\n", xml_seconds / pugixml_seconds, xml_cpu / pugixml_cpu);
	}
#ifndef Q_HAVE_PUGIXML
	printf("\npugixml: not built in (Debian package libpugixml-dev)\n");
#endif
	if (!generated.empty()) remove(generated.c_str());
	if (converted) remove(binary.c_str());
	remove(crafted.c_str());
	return 0;
}
