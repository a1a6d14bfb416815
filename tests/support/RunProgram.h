// A program run as a user runs it, without a shell: in a directory, with its standard output and
// standard error caught apart. (tests/converter/RunConverter.h runs the converter the same way.)
#pragma once

#include "support/Files.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char **environ;

struct ProgramResult {
	std::string out, err;
	int status = -1; // the exit status, or -1 when the program did not exit normally
};

// Runs program in dir with args after the program's name; a program without '/' is looked up in
// PATH.
inline ProgramResult runProgram(const std::string &program, const std::string &dir, std::vector<std::string> args) {
	ProgramResult run;
	TempDir capture;
	const std::string out = capture / "out", err = capture / "err";
	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
	posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
	posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
	args.insert(args.begin(), program);
	std::vector<char *> argv;
	for (std::string &s : args) argv.push_back(&s[0]);
	argv.push_back(nullptr);
	pid_t pid;
	int spawned = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
	posix_spawn_file_actions_destroy(&actions);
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
