// Times the FBX import of one file in this process (MeshFileFBX::loadInProcess) and in a child
// process whose mesh comes back through a pipe (MeshFileFBX::load, what the converter runs), and
// prints the isolation's cost: the difference of the medians and its share of the import; and,
// for scale, what a child process that does nothing costs on this machine.
//
// Each import runs in a fresh process of its own, as the converter does one file per run: a
// process that imported before would find its heap warm, and its fork child would pay for that
// heap page by page.
//
//   fbx_isolation_bench [file.fbx] [runs]   (defaults: the largest corpus file, 21 runs of each)

#include "converter/importers/MeshFileFBX.h"
#include "core/platform/ChildProcess.h"
#include "mesh/Mesh.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// Runs this program with --once in a fresh process and reads back its line.
int spawn_once(const char *self, int mode, const std::string &file, double &seconds, int counts[3]) {
	int fds[2];
	if (pipe(fds) != 0) return 0;
	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
	posix_spawn_file_actions_addclose(&actions, fds[0]);
	std::string mode_text = std::to_string(mode);
	std::vector<char *> argv = {const_cast<char *>(self), const_cast<char *>("--once"), &mode_text[0],
		const_cast<char *>(file.c_str()), nullptr};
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

} // namespace

int main(int argc, char **argv) {
	if (argc == 4 && strcmp(argv[1], "--once") == 0) return run_once(atoi(argv[2]), argv[3]);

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
