// Times the FBX import of one file in this process (MeshFileFBX::loadInProcess) and in a child
// process whose mesh comes back through a pipe (MeshFileFBX::load, what the converter runs), and
// prints the isolation's cost: the difference of the medians and its share of the import; and,
// for scale, what a child process that does nothing costs on this machine.
//
// Each import runs in a fresh process of its own, as the converter does one file per run: a
// process that imported before would find its heap warm, and its fork child would pay for that
// heap page by page.
//
// --batch times what a run over a folder of FBX files costs: the per-file cost of the import
// process when one process imports the file many times (its median import through the child
// less its median import in process), and one converter run over COUNT copies of the file (in
// place) beside COUNT runs of `assimp export file out.assbin`, the two taking turns RUNS times;
// medians. The goal: the converter's run costs at most half of assimp's runs.
//
//   fbx_isolation_bench [file.fbx] [runs]   (defaults: the largest corpus file, 21 runs of each)
//   fbx_isolation_bench --batch [file.fbx] [count] [runs] [converter]
//                                           (defaults: box.fbx of the corpus, 40, 5, the build's)

#include "converter/importers/fbx/MeshFileFBX.h"
#include "core/platform/ChildProcess.h"
#include "mesh/Mesh.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

double median(std::vector<double> v) {
	std::sort(v.begin(), v.end());
	return v[v.size() / 2];
}

// One import (mode 0 in this process, 1 in a child) or an empty child process (mode 2): prints
// its time in seconds and what it read.
int run_once(int mode, const char *file) {
	Mesh mesh;
	MeshFileFBX importer;
	const auto start = std::chrono::steady_clock::now();
	int ret = 1;
	if (mode == 2) {
		Vector<char> output;
		String errors, reason;
		ret = ChildProcess::run([](Vector<char> &) { return 1; }, output, errors, reason) == ChildProcess::Succeeded;
	} else {
		ret = mode ? importer.load(mesh, file) : importer.loadInProcess(mesh, file);
	}
	const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
	if (!ret) return 1;
	printf("%.9f %d %d %d\n", seconds, mesh.surfaces.size(), mesh.bones.size(),
		mesh.animations.size() > 0 ? mesh.animations[0].frames.size() : 0);
	return 0;
}

// Runs this program with --once (or --repeat, with repeat imports) in a fresh process and reads
// back its line.
int spawn_once(const char *self, int mode, const std::string &file, double &seconds, int counts[3], int repeat = 0) {
	int fds[2];
	if (pipe(fds) != 0) return 0;
	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
	posix_spawn_file_actions_addclose(&actions, fds[0]);
	std::string mode_text = std::to_string(mode), repeat_text = std::to_string(repeat);
	std::vector<char *> argv = {const_cast<char *>(self), const_cast<char *>(repeat ? "--repeat" : "--once"),
		&mode_text[0], const_cast<char *>(file.c_str())};
	if (repeat) argv.push_back(&repeat_text[0]);
	argv.push_back(nullptr);
	pid_t pid;
	int spawned = posix_spawn(&pid, self, &actions, nullptr, argv.data(), environ);
	posix_spawn_file_actions_destroy(&actions);
	close(fds[1]);
	if (spawned != 0) {
		close(fds[0]);
		return 0;
	}
	char line[256] = {};
	size_t used = 0;
	ssize_t n;
	while (used + 1 < sizeof(line) && (n = read(fds[0], line + used, sizeof(line) - 1 - used)) > 0) used += (size_t)n;
	close(fds[0]);
	int status = 0;
	waitpid(pid, &status, 0);
	return WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
		sscanf(line, "%lf %d %d %d", &seconds, &counts[0], &counts[1], &counts[2]) == 4;
}

// Imports the file count times in this one process (mode 0) or each time through a child (mode
// 1), and prints the median time of one import in seconds.
int run_repeated(int mode, int count, const char *file) {
	std::vector<double> times;
	for (int i = 0; i < count; i++) {
		Mesh mesh;
		MeshFileFBX importer;
		const auto start = std::chrono::steady_clock::now();
		const int ret = mode ? importer.load(mesh, file) : importer.loadInProcess(mesh, file);
		times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
		if (!ret) return 1;
	}
	printf("%.9f 0 0 0\n", median(times));
	return 0;
}

// Runs argv in dir with its output thrown away and returns its wall time in seconds, or -1 when
// it could not run or failed.
double time_program(const std::vector<std::string> &args, const std::string &dir) {
	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
	posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
	posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
	std::vector<char *> argv;
	for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
	argv.push_back(nullptr);
	const auto start = std::chrono::steady_clock::now();
	pid_t pid;
	int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
	posix_spawn_file_actions_destroy(&actions);
	if (spawned != 0) return -1.0;
	int status = 0;
	waitpid(pid, &status, 0);
	const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
	return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1.0;
}

int copy_file(const std::string &from, const std::string &to) {
	FILE *in = fopen(from.c_str(), "rb");
	FILE *out = in ? fopen(to.c_str(), "wb") : nullptr;
	char buffer[65536];
	size_t n;
	int ok = in && out;
	while (ok && (n = fread(buffer, 1, sizeof(buffer), in)) > 0) ok = fwrite(buffer, 1, n, out) == n;
	if (in) fclose(in);
	if (out && fclose(out) != 0) ok = 0;
	return ok;
}

int batch(const char *self, const std::string &file, int count, int runs, const std::string &converter) {
	char dir_template[] = "/tmp/fbx_batch_XXXXXX";
	if (!mkdtemp(dir_template)) return 1;
	const std::string dir = dir_template;
	std::vector<double> converter_times, assimp_times;
	int ok = copy_file(file, dir + "/file.fbx");
	for (int r = 0; ok && r < runs; r++) {
		// fresh copies each time: the converter replaces its inputs
		std::vector<std::string> args = {converter};
		for (int i = 0; ok && i < count; i++) {
			const std::string name = "copy" + std::to_string(i) + ".fbx";
			ok = copy_file(file, dir + "/" + name);
			args.push_back(name);
		}
		const double ours = ok ? time_program(args, dir) : -1.0;
		double theirs = 0.0;
		for (int i = 0; ok && i < count && theirs >= 0.0; i++) {
			const double t = time_program({"assimp", "export", "file.fbx", "out.assbin"}, dir);
			theirs = t < 0.0 ? -1.0 : theirs + t;
		}
		for (int i = 0; i < count; i++) unlink((dir + "/copy" + std::to_string(i) + ".mesh").c_str());
		if (ours < 0.0 || theirs < 0.0) {
			fprintf(stderr, "%s failed on %s\n", ours < 0.0 ? converter.c_str() : "assimp export", file.c_str());
			ok = 0;
		}
		converter_times.push_back(ours);
		assimp_times.push_back(theirs);
	}
	unlink((dir + "/file.fbx").c_str());
	unlink((dir + "/out.assbin").c_str());
	rmdir(dir.c_str());
	if (!ok) return 1;

	double per_file[2];
	int counts[3];
	for (int mode = 0; mode < 2; mode++) {
		std::vector<double> medians;
		for (int r = 0; r < runs; r++) {
			double seconds;
			if (!spawn_once(self, mode, file, seconds, counts, count)) {
				fprintf(stderr, "can't import %s\n", file.c_str());
				return 1;
			}
			medians.push_back(seconds);
		}
		per_file[mode] = median(medians);
	}
	const double ours = median(converter_times), theirs = median(assimp_times);
	printf("%s, %d copies; %d runs of each, medians\n", file.c_str(), count, runs);
	printf("one converter run          %8.3f s, %6.2f ms a file\n", ours, ours * 1e3 / count);
	printf("%d runs of assimp export   %8.3f s, %6.2f ms a file\n", count, theirs, theirs * 1e3 / count);
	printf("converter / assimp         %8.2f (goal: at most 0.5)\n", ours / theirs);
	printf("import in process          %8.2f ms a file\n", per_file[0] * 1e3);
	printf("import through the child   %8.2f ms a file\n", per_file[1] * 1e3);
	printf("the import process         %8.2f ms a file\n", (per_file[1] - per_file[0]) * 1e3);
	return 0;
}

} // namespace

int main(int argc, char **argv) {
	if (argc == 4 && strcmp(argv[1], "--once") == 0) return run_once(atoi(argv[2]), argv[3]);
	if (argc == 5 && strcmp(argv[1], "--repeat") == 0) return run_repeated(atoi(argv[2]), atoi(argv[4]), argv[3]);
	if (argc >= 2 && strcmp(argv[1], "--batch") == 0) {
		const std::string file = argc > 2 && argv[2][0] ? argv[2] : std::string(Q_CORPUS_FBX) + "/box.fbx";
		int count = argc > 3 ? std::atoi(argv[3]) : 40;
		int runs = argc > 4 ? std::atoi(argv[4]) : 5;
		if (count < 1 || count > 10000) count = 40;
		if (runs < 1 || runs > 1000) runs = 5;
		return batch(argv[0], file, count, runs, argc > 5 ? argv[5] : Q_CONVERTER);
	}

	const std::string file = argc > 1 ? argv[1] : std::string(Q_CORPUS_FBX) + "/animation_with_skeleton.fbx";
	int runs = argc > 2 ? std::atoi(argv[2]) : 21;
	if (runs < 1 || runs > 10000) runs = 21;
	std::vector<double> times[3];
	int counts[3] = {};
	for (int r = 0; r < runs; r++) {
		// alternate the three, so that a busy machine weighs on all alike
		for (int mode = 0; mode < 3; mode++) {
			double seconds;
			int mode_counts[3];
			if (!spawn_once(argv[0], mode, file, seconds, mode_counts)) {
				fprintf(stderr, "can't import %s\n", file.c_str());
				return 1;
			}
			if (mode == 0) memcpy(counts, mode_counts, sizeof(counts));
			times[mode].push_back(seconds);
		}
	}
	const double in_process = median(times[0]), isolated = median(times[1]);
	printf("%s: %d surfaces, %d bones, %d frames; %d runs of each\n", file.c_str(), counts[0], counts[1], counts[2], runs);
	printf("in process  %8.2f ms (median)\n", in_process * 1e3);
	printf("isolated    %8.2f ms (median)\n", isolated * 1e3);
	printf("isolation   %8.2f ms, %.1f%% of the import\n", (isolated - in_process) * 1e3,
		100.0 * (isolated - in_process) / in_process);
	printf("an empty child process %8.2f ms (median)\n", median(times[2]) * 1e3);
	return 0;
}
