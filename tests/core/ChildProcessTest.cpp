// ChildProcess: the work's bytes come back whole, and a child that crashes, aborts or leaves on its
// own is reported as such without taking the caller with it. Under the sanitizers a crashing child
// must die by its signal without a report (the test run collects every report file).
#include "core/platform/ChildProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <vector>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

void put(Vector<char> &out, const std::string &text) {
	for (char c : text) out.append(c);
}

std::string text(const Vector<char> &v) {
	return std::string(v.get() ? v.get() : "", (size_t)v.size());
}

// What one run of ChildProcess gave.
struct ChildRun {
	int outcome = -1;
	std::string output, errors, reason;
};

template <class Work>
ChildRun runChild(const Work &work) {
	Vector<char> output;
	String errors, reason;
	const int outcome = ChildProcess::run(work, output, errors, reason);
	return {outcome, text(output), errors.get(), reason.get()};
}

struct Case {
	const char *name;
	int (*work)(Vector<char> &out);
	int outcome;
	std::string output;
	const char *errors;
	const char *reason; // the start of it
};

const Case kCases[] = {
	{"succeeds", [](Vector<char> &out) { put(out, std::string("bytes\0and more", 14)); return 1; },
		ChildProcess::Succeeded, std::string("bytes\0and more", 14), "", ""},
	{"succeeds_empty", [](Vector<char> &) { return 1; }, ChildProcess::Succeeded, "", "", ""},
	{"fails", [](Vector<char> &out) {
			put(out, "dropped");
			fprintf(stderr, "work: can't\n");
			return 0;
		}, ChildProcess::Failed, "", "work: can't\n", ""},
	// as a crash in a library the sanitizers do not see into ends
	{"crashes", [](Vector<char> &out) {
			put(out, "dropped");
			raise(SIGSEGV);
			return 1;
		}, ChildProcess::Died, "", "", "was killed by signal 11"},
	{"aborts", [](Vector<char> &) {
			fprintf(stderr, "assertion failed\n");
			abort();
			return 1;
		}, ChildProcess::Died, "", "assertion failed\n", "was killed by signal 6"},
	{"exits", [](Vector<char> &) {
			_exit(7);
			return 1;
		}, ChildProcess::Died, "", "", "ended with status 7"},
	{"exits_quietly", [](Vector<char> &) {
			_exit(0);
			return 1;
		}, ChildProcess::Died, "", "", "handed back an incomplete result"},
};

class ChildProcessOutcome : public testing::TestWithParam<Case> {};

TEST_P(ChildProcessOutcome, IsReportedWithItsBytesAndText) {
	const Case &c = GetParam();
	Vector<char> output;
	put(output, "stale");
	String errors = "stale", reason = "stale";
	int outcome = ChildProcess::run([&](Vector<char> &out) { return c.work(out); }, output, errors, reason);
	EXPECT_EQ(outcome, c.outcome);
	EXPECT_EQ(text(output), c.output);
	EXPECT_STREQ(errors.get(), c.errors);
	EXPECT_EQ(std::string(reason.get()).compare(0, strlen(c.reason), c.reason), 0) << reason.get();
}

INSTANTIATE_TEST_SUITE_P(ChildProcess, ChildProcessOutcome, testing::ValuesIn(kCases),
	[](const testing::TestParamInfo<Case> &i) { return std::string(i.param.name); });

TEST(ChildProcess, LargeOutputAndErrorsDoNotStallEitherSide) {
	// Far more than a pipe holds on both channels at once: the child writes its errors before it
	// can hand back the output, and the parent must read both as they come.
	const int size = 2 << 20;
	Vector<char> output;
	String errors, reason;
	int outcome = ChildProcess::run(
		[&](Vector<char> &out) {
			std::string line(999, 'e');
			for (int i = 0; i < 300; i++) fprintf(stderr, "%s\n", line.c_str());
			out.resize(size);
			for (int i = 0; i < size; i++) out[i] = (char)(i * 7 + i / 4096);
			return 1;
		},
		output, errors, reason);
	ASSERT_EQ(outcome, ChildProcess::Succeeded) << reason.get();
	ASSERT_EQ(output.size(), size);
	int wrong = 0;
	for (int i = 0; i < size; i++) wrong += output[i] != (char)(i * 7 + i / 4096);
	EXPECT_EQ(wrong, 0);
	// the first 64 KiB of the errors
	EXPECT_EQ(errors.size(), 64 * 1024);
	EXPECT_EQ(errors[999], '\n');
}

// A child whose memory was damaged may answer with a header that does not match what follows.
// This one writes its answer itself to the pipe ChildProcess gave it (past standard error, the
// one pipe it holds open for writing only) and leaves; the parent must take nothing of it.
int writeRawAnswer(const std::string &answer) {
	for (int fd = 3; fd < 256; fd++) {
		struct stat st;
		if (fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode) || (fcntl(fd, F_GETFL) & O_ACCMODE) != O_WRONLY) continue;
		if (write(fd, answer.data(), answer.size()) != (ssize_t)answer.size()) _exit(3);
		_exit(0);
	}
	_exit(4);
}

std::string successHeader(uint64_t size) {
	std::string header(1, 'S');
	header.append(reinterpret_cast<const char *>(&size), sizeof(size));
	return header;
}

TEST(ChildProcess, AnswerThatDoesNotMatchItsHeaderIsRefused) {
	const struct {
		const char *name;
		std::string answer;
		const char *reason;
	} cases[] = {
		{"more_than_2_gib", successHeader(1ull << 40) + "bytes", "handed back more than 2 GiB"},
		{"just_over_2_gib", successHeader(0x80000000ull) + "bytes", "handed back more than 2 GiB"},
		{"fewer_bytes_than_announced", successHeader(100 << 20) + "bytes", "handed back an incomplete result"},
		{"more_bytes_than_announced", successHeader(3) + "bytes", "handed back an incomplete result"},
		{"cut_header", successHeader(5).substr(0, 4), "handed back an incomplete result"},
		{"failure_and_more", "Fbytes", "handed back an incomplete result"},
		{"unknown_mark", "Xbytes", "handed back an incomplete result"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		const std::string &answer = c.answer;
		const ChildRun run = runChild([&](Vector<char> &) { return writeRawAnswer(answer); });
		EXPECT_EQ(run.outcome, ChildProcess::Died);
		EXPECT_EQ(run.output, "");
		EXPECT_EQ(run.reason, c.reason);
	}
}

// Runs keep in a process of its own that is handed the orphans of the processes it starts, as a
// container's first process is, and returns the status it exits with (-1 when it does not).
int withKeeper(int (*keep)(void *), void *context) {
	pid_t keeper = fork();
	if (keeper < 0) return -1;
	if (keeper == 0) {
		prctl(PR_SET_CHILD_SUBREAPER, 1);
		_exit(keep(context));
	}
	int status = 0;
	if (waitpid(keeper, &status, 0) != keeper || !WIFEXITED(status)) return -1;
	return WEXITSTATUS(status);
}

TEST(ChildProcess, NoChildIsLeftBehindWhenTheProgramEnds) {
	// A program whose child answered whole reaps it by the time it ends, so that whoever inherits
	// its children finds none.
	const int status = withKeeper(
		[](void *) {
			pid_t program = fork();
			if (program < 0) return 10;
			if (program == 0) {
				int outcome;
				{
					Vector<char> output;
					String errors, reason;
					outcome = ChildProcess::run([](Vector<char> &) { return 1; }, output, errors, reason);
				}
				exit(outcome == ChildProcess::Succeeded ? 0 : 11);
			}
			int status = 0;
			if (waitpid(program, &status, 0) != program || !WIFEXITED(status)) return 12;
			if (WEXITSTATUS(status) != 0) return WEXITSTATUS(status);
			// any child left now is the program's, handed to this process
			return waitpid(-1, nullptr, 0) < 0 && errno == ECHILD ? 0 : 13;
		},
		nullptr);
	EXPECT_EQ(status, 0) << "10 fork, 11 run, 12 wait, 13 a child left behind";
}

// An exception the work lets out ends the child where it is caught, as a death the caller is told
// of: it must never climb into the caller's own code in the child, which would go on there with
// the caller's work (the converter with its next inputs) while the parent waits.
TEST(ChildProcess, ExceptionEndsTheChildAndIsReported) {
	const struct {
		const char *name;
		void (*raise)();
		const char *reason;
	} cases[] = {
		{"out_of_memory", [] { throw std::bad_alloc(); }, "ran out of memory"},
		{"exception", [] { throw std::runtime_error("no room for the nodes"); }, "threw an exception: no room for the nodes"},
		{"anything", [] { throw 7; }, "threw an exception"},
	};
	const pid_t self = getpid();
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		ChildRun run;
		try {
			run = runChild([&](Vector<char> &out) {
				put(out, "dropped");
				c.raise();
				return 1;
			});
		} catch (...) {
			// only a child that let the exception out gets here: it must not run on as the test
			if (getpid() != self) _exit(99);
			throw;
		}
		EXPECT_EQ(run.outcome, ChildProcess::Died);
		EXPECT_EQ(run.output, "");
		EXPECT_EQ(run.reason, c.reason);
	}
}

// A death is told with the last lines the child wrote (an assertion, the two lines of an
// uncaught exception's report), bounded in lines and bytes, and taken from the end of what it
// wrote even past what errors holds.
TEST(ChildProcess, DeathIsToldWithTheLastLinesTheChildWrote) {
	std::string many, long_line(6000, 'x'), past;
	for (int i = 1; i <= 30; i++) many += "line " + std::to_string(i) + "\n";
	std::string last20;
	for (int i = 11; i <= 30; i++) last20 += (i > 11 ? "\n" : "") + ("line " + std::to_string(i));
	for (int i = 0; i < 2000; i++) past += std::string(99, 'p') + "\n";
	const struct {
		const char *name;
		std::string written;
		std::string reason;
	} cases[] = {
		{"two_lines", "terminate called after throwing an instance of 'std::logic_error'\n  what():  basic_string\n",
			"was killed by signal 6 (Aborted): terminate called after throwing an instance of 'std::logic_error'\n"
			"  what():  basic_string"},
		{"twenty_of_thirty", many, "was killed by signal 6 (Aborted): " + last20},
		{"one_long_line", "first\n" + long_line, "was killed by signal 6 (Aborted): " + long_line.substr(6000 - 4096)},
		{"past_the_errors_kept", past + "the end\n",
			"was killed by signal 6 (Aborted): " + std::string(past.end() - 19 * 100, past.end()) + "the end"},
		{"nothing", "", "was killed by signal 6 (Aborted)"},
		{"blank_lines_only", "\n\n", "was killed by signal 6 (Aborted)"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		const std::string &written = c.written;
		const ChildRun run = runChild([&](Vector<char> &) {
			fwrite(written.data(), 1, written.size(), stderr);
			abort();
			return 1;
		});
		EXPECT_EQ(run.outcome, ChildProcess::Died);
		EXPECT_EQ(run.reason, c.reason);
	}
}

// A program ended from outside (a supervisor's kill) takes its child with it, rather than leave
// it working, orphaned, until it ends by itself.
TEST(ChildProcess, ChildEndsWithTheProgram) {
	int fds[2];
	ASSERT_EQ(pipe(fds), 0);
	const int status = withKeeper(
		[](void *context) {
			const int *fds = static_cast<const int *>(context);
			pid_t program = fork();
			if (program < 0) return 10;
			if (program == 0) {
				Vector<char> output;
				String errors, reason;
				ChildProcess::run(
					[&](Vector<char> &) {
						const pid_t me = getpid();
						if (write(fds[1], &me, sizeof(me)) != (ssize_t)sizeof(me)) return 0;
						sleep(20);
						return 1;
					},
					output, errors, reason);
				_exit(0);
			}
			pid_t child = 0;
			if (read(fds[0], &child, sizeof(child)) != (ssize_t)sizeof(child)) return 11;
			kill(program, SIGTERM);
			waitpid(program, nullptr, 0);
			// the child, handed to this process, must end with the program, killed
			for (int i = 0; i < 300; i++) {
				int status = 0;
				if (waitpid(child, &status, WNOHANG) == child) return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL ? 0 : 12;
				usleep(10000);
			}
			kill(child, SIGKILL);
			waitpid(child, nullptr, 0);
			return 13;
		},
		fds);
	close(fds[0]);
	close(fds[1]);
	EXPECT_EQ(status, 0) << "10 fork, 11 no child, 12 the child ended otherwise, 13 the child ran on";
}

TEST(ChildProcess, WhatTheChildChangesStaysInTheChild) {
	int value = 1;
	Vector<char> output;
	String errors, reason;
	int outcome = ChildProcess::run(
		[&](Vector<char> &) {
			value = 2;
			return 1;
		},
		output, errors, reason);
	EXPECT_EQ(outcome, ChildProcess::Succeeded);
	EXPECT_EQ(value, 1);
}

} // namespace

// -- Prepared children

namespace prepared {

// What the child finds in memory: whether its warm-up ran, and a setting of the caller's.
int warmed = 0;
int setting = 0;
int warm_fd = -1; // where each spare tells its pid, when set

void warm() {
	warmed = 1;
	if (warm_fd >= 0) {
		const pid_t me = getpid();
		if (write(warm_fd, &me, sizeof(me)) != (ssize_t)sizeof(me)) _exit(3);
	}
}

// Answers "<request> <warmed> <setting> <pid>"; a request of "abort", "throw" or "fail" does so.
int serve(const char *request, int size, Vector<char> &out) {
	const std::string asked(request, (size_t)size);
	if (asked == "abort") abort();
	if (asked == "throw") throw std::runtime_error("thrown");
	if (asked == "fail") {
		fprintf(stderr, "failed\n");
		return 0;
	}
	put(out, asked + " " + std::to_string(warmed) + " " + std::to_string(setting) + " " + std::to_string(getpid()));
	return 1;
}

int serve_other(const char *, int, Vector<char> &out) {
	put(out, "other");
	return 1;
}

const ChildProcess::Server kServer = {&warm, &serve};

ChildRun runPrepared(const std::string &request, const ChildProcess::Server &server = kServer) {
	Vector<char> output;
	String errors, reason;
	String settings;
	settings.printf("%d", setting);
	const int outcome = ChildProcess::runPrepared(server, settings, request.data(), (int)request.size(), output, errors, reason);
	return {outcome, text(output), errors.get(), reason.get()};
}

// Reads the pid that a spare forked ahead tells as it warms up; false when none comes within
// wait_ms.
bool readSparePid(int fd, pid_t &pid, int wait_ms = 10000) {
	struct pollfd wait = {fd, POLLIN, 0};
	return poll(&wait, 1, wait_ms) == 1 && read(fd, &pid, sizeof(pid)) == (ssize_t)sizeof(pid);
}

// The answer's fields: request, warmed, setting, pid.
std::vector<std::string> fields(const std::string &answer) {
	std::vector<std::string> out;
	size_t start = 0;
	for (size_t space; (space = answer.find(' ', start)) != std::string::npos; start = space + 1) out.push_back(answer.substr(start, space - start));
	out.push_back(answer.substr(start));
	return out;
}

} // namespace prepared

// Each piece of work runs in a process of its own, warmed up where it was forked before the work
// was known (the first, forked for work already waiting, is not: the work would wait for it);
// what one does (a crash, an exception) reaches neither the caller nor the next.
TEST(ChildProcessPrepared, EachWorkRunsWarmInAFreshChild) {
	using namespace prepared;
	setting = 3; // no spare waits for these settings
	const struct {
		const char *request;
		int outcome;
		const char *errors;
		const char *reason;
	} steps[] = {
		{"first", ChildProcess::Succeeded, "", ""},
		{"abort", ChildProcess::Died, "", "was killed by signal 6 (Aborted)"},
		{"second", ChildProcess::Succeeded, "", ""},
		{"throw", ChildProcess::Died, "thrown\n", "threw an exception: thrown"},
		{"fail", ChildProcess::Failed, "failed\n", ""},
		{"third", ChildProcess::Succeeded, "", ""},
	};
	std::vector<std::string> pids = {std::to_string(getpid())};
	for (const auto &step : steps) {
		SCOPED_TRACE(step.request);
		const ChildRun run = runPrepared(step.request);
		EXPECT_EQ(run.outcome, step.outcome);
		EXPECT_EQ(run.errors, step.errors);
		EXPECT_EQ(run.reason, step.reason);
		if (step.outcome != ChildProcess::Succeeded) continue;
		const std::vector<std::string> f = fields(run.output);
		ASSERT_EQ(f.size(), 4u) << run.output;
		EXPECT_EQ(f[0], step.request);
		EXPECT_EQ(f[1], pids.size() == 1 ? "0" : "1");
		EXPECT_EQ(std::count(pids.begin(), pids.end(), f[3]), 0) << "pid " << f[3] << " served before";
		pids.push_back(f[3]);
	}
	EXPECT_EQ(warmed, 0);
	setting = 0;
}

// A spare forked under other settings, for another server or in another working directory would
// read what no longer holds: it is ended unused.
TEST(ChildProcessPrepared, SpareOfOtherSettingsIsNotUsed) {
	using namespace prepared;
	char start[4096];
	ASSERT_NE(getcwd(start, sizeof(start)), nullptr);
	setting = 1;
	ASSERT_EQ(fields(runPrepared("a").output).at(2), "1"); // leaves a spare forked under 1
	setting = 2;
	EXPECT_EQ(fields(runPrepared("b").output).at(2), "2");
	EXPECT_EQ(runPrepared("c", {&warm, &serve_other}).output, "other");
	// a spare for serve_other waits; the directory changes under a spare for serve
	EXPECT_EQ(fields(runPrepared("d").output).at(0), "d");
	ASSERT_EQ(chdir("/"), 0);
	Vector<char> output;
	String errors, reason, settings;
	settings.printf("%d", setting);
	int outcome = ChildProcess::runPrepared(
		{&warm,
			[](const char *, int, Vector<char> &out) {
				char here[4096];
				put(out, getcwd(here, sizeof(here)) ? here : "?");
				return 1;
			}},
		settings, "", 0, output, errors, reason);
	EXPECT_EQ(outcome, ChildProcess::Succeeded);
	EXPECT_EQ(text(output), "/");
	ASSERT_EQ(chdir(start), 0);
	setting = 0;
}

// A spare that ended before its work came (killed from outside) is no fault of the work's: the
// work still runs, in a child forked then.
TEST(ChildProcessPrepared, SpareKilledBeforeItsWorkIsReplaced) {
	using namespace prepared;
	int fds[2];
	ASSERT_EQ(pipe(fds), 0);
	warm_fd = fds[1];
	setting = 5; // spares of its own, forked after warm_fd was set
	runPrepared("first");
	runPrepared("second"); // spares are forked ahead from the second work on
	warm_fd = -1;
	// every spare that waits, killed
	std::vector<pid_t> spares;
	for (pid_t spare = 0; readSparePid(fds[0], spare, spares.empty() ? 10000 : 500);) spares.push_back(spare);
	close(fds[0]);
	close(fds[1]);
	ASSERT_FALSE(spares.empty());
	for (pid_t spare : spares) {
		ASSERT_EQ(kill(spare, SIGKILL), 0);
		ASSERT_EQ(waitpid(spare, nullptr, 0), spare);
	}
	const ChildRun run = runPrepared("third");
	EXPECT_EQ(run.outcome, ChildProcess::Succeeded) << run.reason;
	EXPECT_EQ(fields(run.output).at(0), "third");
	setting = 0;
}

// A program ending, by itself or killed from outside, leaves no spare behind.
TEST(ChildProcessPrepared, SpareEndsWithTheProgram) {
	for (const int killed : {0, 1}) {
		SCOPED_TRACE(killed ? "killed" : "ends by itself");
		int fds[2];
		ASSERT_EQ(pipe(fds), 0);
		struct Context {
			int fds[2];
			int killed;
		} context = {{fds[0], fds[1]}, killed};
		const int status = withKeeper(
			[](void *c) {
				const Context &context = *static_cast<const Context *>(c);
				pid_t program = fork();
				if (program < 0) return 10;
				if (program == 0) {
					// works, then ends when told to (SIGUSR1) or is killed (SIGTERM)
					sigset_t told;
					sigemptyset(&told);
					sigaddset(&told, SIGUSR1);
					sigprocmask(SIG_BLOCK, &told, nullptr);
					prepared::warm_fd = context.fds[1];
					const int outcome = prepared::runPrepared("work").outcome;
					prepared::runPrepared("more"); // spares are forked ahead from the second work on
					int signal = 0;
					sigwait(&told, &signal);
					exit(outcome == ChildProcess::Succeeded ? 0 : 11);
				}
				// the spare forked after the work, warm and waiting
				pid_t spare = 0;
				if (!prepared::readSparePid(context.fds[0], spare)) {
					kill(program, SIGKILL);
					return 12;
				}
				kill(program, context.killed ? SIGTERM : SIGUSR1);
				int status = 0;
				if (waitpid(program, &status, 0) != program) return 13;
				if (!context.killed && (!WIFEXITED(status) || WEXITSTATUS(status) != 0)) return 14;
				// any child of the program's left now is handed to this process, and must end
				for (int i = 0; i < 300; i++) {
					pid_t left = waitpid(-1, nullptr, WNOHANG);
					if (left < 0 && errno == ECHILD) return 0;
					if (left == 0) usleep(10000);
				}
				return 15;
			},
			&context);
		close(fds[0]);
		close(fds[1]);
		EXPECT_EQ(status, 0) << "10 fork, 11 run, 12 no spare, 13 wait, 14 the program failed, 15 a child ran on";
	}
}
