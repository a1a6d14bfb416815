// A program run as a user runs it, without a shell: in a directory, with its standard output and
// standard error caught apart.
#pragma once

#include "support/Files.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

struct ProgramResult {
	std::string out, err;
	int status = -1; // the exit status, or -1 when the program did not exit normally
};

namespace program_detail {

// Starts the program as runProgram does, in a child whose address space is limited to
// addressSpace bytes, which posix_spawn cannot set. Only async-signal-safe calls after the fork.
inline int spawnLimited(pid_t *pid, const std::string &program, const std::string &dir, const std::string &out,
	const std::string &err, char *const *argv, size_t addressSpace) {
	*pid = fork();
	if (*pid < 0) return errno;
	if (*pid > 0) return 0;
	int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
	int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
	struct rlimit limit = {addressSpace, addressSpace};
	if (out_fd < 0 || err_fd < 0 || dup2(out_fd, 1) < 0 || dup2(err_fd, 2) < 0 || chdir(dir.c_str()) != 0 ||
		setrlimit(RLIMIT_AS, &limit) != 0) {
		_exit(127);
	}
	execvp(program.c_str(), argv);
	_exit(127);
}

} // namespace program_detail

// Runs program in dir with args after the program's name; a program without '/' is looked up in
// PATH. With addressSpace, in no more address space than that many bytes.
inline ProgramResult runProgram(const std::string &program, const std::string &dir, std::vector<std::string> args,
	size_t addressSpace = 0) {
	ProgramResult run;
	TempDir capture;
	const std::string out = capture / "out", err = capture / "err";
	args.insert(args.begin(), program);
	std::vector<char *> argv;
	for (std::string &s : args) argv.push_back(&s[0]);
	argv.push_back(nullptr);
	pid_t pid;
	int spawned;
	if (addressSpace > 0) {
		spawned = program_detail::spawnLimited(&pid, program, dir, out, err, argv.data(), addressSpace);
	} else {
		posix_spawn_file_actions_t actions;
		posix_spawn_file_actions_init(&actions);
		posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
		posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
		posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
		spawned = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
		posix_spawn_file_actions_destroy(&actions);
	}
	if (spawned != 0) {
		ADD_FAILURE() << "can't run " << program << ": " << strerror(spawned);
		return run;
	}
	int status = 0;
	if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.status = WEXITSTATUS(status);
	run.out = readBytes(out);
	run.err = readBytes(err);
	return run;
}
