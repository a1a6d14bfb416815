// ChildProcess on fork, two pipes and waitpid; a spare takes its request through a socket.
#include "core/platform/ChildProcess.h"

#include "core/platform/Platform.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fcntl.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <new>
#include <poll.h>
#include <sys/ioctl.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const int MaxErrors = 64 * 1024;
// What a death is told with: the last lines the child wrote, at most this many and bytes.
const int MaxLastLines = 20;
const int MaxLastBytes = 4096;
const int ReadChunk = 64 * 1024;
// What a pipe holds unless it is asked for more, and the most we ask for (what the kernel grants
// anybody by default).
const int PipeBytes = 64 * 1024;
const int MaxPipeBytes = 1024 * 1024;
// A Vector counts in int: a larger output is drained and refused.
const int MaxOutput = 0x7fffffff;

// What the child writes: a mark, and after the success mark the output's size and the output, so
// that the parent makes room for it once and takes only a result that came whole.
const char MarkSucceeded = 'S';
const char MarkFailed = 'F';
// The work let an exception out: the child ends there, and the parent tells it as a death.
const char MarkOutOfMemory = 'M';
const char MarkException = 'E';
const int HeaderBytes = 1 + (int)sizeof(uint64_t);

// Writes a and then b, in one call while fd takes them; to a socket, without a signal when its
// reader is gone.
int write_all(int fd, const char *a, size_t a_size, const char *b, size_t b_size, bool socket = false) {
	struct iovec parts[2] = {{const_cast<char *>(a), a_size}, {const_cast<char *>(b), b_size}};
	int first = 0;
	while (first < 2) {
		ssize_t n;
		if (socket) {
			struct msghdr message;
			memset(&message, 0, sizeof(message));
			message.msg_iov = parts + first;
			message.msg_iovlen = (size_t)(2 - first);
			n = sendmsg(fd, &message, MSG_NOSIGNAL);
		} else {
			n = writev(fd, parts + first, 2 - first);
		}
		if (n < 0) {
			if (errno == EINTR) continue;
			return 0;
		}
		for (; first < 2 && (size_t)n >= parts[first].iov_len; first++) n -= (ssize_t)parts[first].iov_len;
		if (first < 2) {
			parts[first].iov_base = static_cast<char *>(parts[first].iov_base) + n;
			parts[first].iov_len -= (size_t)n;
		}
	}
	return 1;
}

void close_pipe(int fds[2]) {
	for (int i = 0; i < 2; i++) {
		if (fds[i] >= 0) close(fds[i]);
		fds[i] = -1;
	}
}

// What every child does first: it ends with the parent, gives the crash signals their default
// action back, and writes its standard error into err.
void child_start(int err, pid_t parent) {
#ifdef __linux__
	// The child ends with the parent: a program ended from outside (a supervisor's kill) must not
	// leave its work running. A parent that ended before the request took has already handed
	// this process to another.
	prctl(PR_SET_PDEATHSIG, SIGKILL);
	if (getppid() != parent) _exit(3);
#else
	(void)parent;
#endif
	// The crash signals get their default action back: the process ends by the signal itself,
	// which the parent reports, rather than through a sanitizer's handler.
	const int crashes[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP};
	for (int s : crashes) {
		struct sigaction action;
		memset(&action, 0, sizeof(action));
		action.sa_handler = SIG_DFL;
		sigemptyset(&action.sa_mask);
		sigaction(s, &action, nullptr);
	}
	if (err != 2) {
		dup2(err, 2);
		close(err);
	}
}

// Runs the work and hands its answer back through out, then ends the child.
[[noreturn]] void answer(int (*call)(const void *, Vector<char> &), const void *work, int out) {
	// Everything the work lets out ends the child here: an exception must never climb into the
	// caller's own code, which would go on in the child with the caller's work.
	Vector<char> output;
	int ret = 0;
	char mark = MarkFailed;
	try {
		ret = call(work, output);
	} catch (const std::bad_alloc &) {
		mark = MarkOutOfMemory;
	} catch (const std::exception &e) {
		fprintf(stderr, "%s\n", e.what());
		mark = MarkException;
	} catch (...) {
		mark = MarkException;
	}
	int ok;
	if (ret) {
		char header[HeaderBytes];
		header[0] = MarkSucceeded;
		uint64_t size = (uint64_t)output.size();
		memcpy(header + 1, &size, sizeof(size));
		// A pipe that holds the whole answer takes it in one write, and the parent, woken once,
		// takes it in one read; a larger answer goes in turns of the largest pipe we ask for.
		const uint64_t answer = HeaderBytes + size;
		if (answer > PipeBytes) fcntl(out, F_SETPIPE_SZ, answer < MaxPipeBytes ? (int)answer : MaxPipeBytes);
		ok = write_all(out, header, sizeof(header), output.get(), (size_t)output.size());
	} else {
		ok = write_all(out, &mark, 1, nullptr, 0);
	}
	fflush(stderr);
	// The parent has all it needs once the pipes close, before the exit tears this process down.
	close(out);
	close(2);
	_exit(ok ? 0 : 2);
}

// What the parent has read of the child's output.
struct Received {
	char header[HeaderBytes];
	int header_used = 0;
	uint64_t expected = 0;
	int too_large = 0;
	int extra = 0; // bytes past what the header announced, or after a failure mark

	// The child's whole answer: a failure mark, or the success mark with all the output it
	// announced.
	int complete(const Vector<char> &output) const {
		if (header_used == 0 || extra) return 0;
		if (header[0] == MarkFailed || header[0] == MarkOutOfMemory || header[0] == MarkException) return 1;
		return header[0] == MarkSucceeded && header_used == HeaderBytes && !too_large &&
			(uint64_t)output.size() == expected;
	}
};

// Takes n bytes the child wrote: the header, then the output into its room.
void receive(Received &r, const char *data, size_t n, Vector<char> &output) {
	while (n > 0 && r.header_used < HeaderBytes) {
		r.header[r.header_used++] = *data++;
		n--;
		if (r.header_used == 1 && r.header[0] != MarkSucceeded) {
			r.header_used = HeaderBytes; // a failure mark, or garbage: nothing more belongs
			r.extra += (int)(n > 0);
			return;
		}
		if (r.header_used == HeaderBytes) {
			memcpy(&r.expected, r.header + 1, sizeof(r.expected));
			if (r.expected > (uint64_t)MaxOutput) r.too_large = 1;
			else output.reserve((int)r.expected);
		}
	}
	if (n == 0) return;
	if (r.header[0] != MarkSucceeded || r.too_large) {
		r.extra += r.header[0] != MarkSucceeded;
		return;
	}
	const uint64_t room = r.expected - (uint64_t)output.size();
	const size_t take = n < room ? n : (size_t)room;
	const int used = output.size();
	output.resize(used + (int)take);
	memcpy(output.get() + used, data, take);
	if (take < n) r.extra = 1;
}

// What the child writes to its standard error: the first MaxErrors bytes for the caller, and the
// last few KiB of all of it, in which its last lines are.
struct Errors {
	String &kept;
	String tail;

	void append(const char *data, ssize_t n) {
		if (n <= 0) return;
		if (kept.size() < MaxErrors) {
			int room = MaxErrors - kept.size();
			kept.append(data, n < room ? (int)n : room);
		}
		if (n > 2 * MaxLastBytes) {
			data += n - 2 * MaxLastBytes;
			n = 2 * MaxLastBytes;
		}
		tail.append(data, (int)n);
		if (tail.size() > 4 * MaxLastBytes) tail.remove(0, tail.size() - 2 * MaxLastBytes);
	}
};

// The last lines of text without their final newlines: at most MaxLastLines lines and
// MaxLastBytes bytes, the end of the last line alone when it is longer.
InlineString last_lines(const String &text) {
	int end = text.size();
	while (end > 0 && (text[end - 1] == '\n' || text[end - 1] == '\r')) end--;
	const int limit = end > MaxLastBytes ? end - MaxLastBytes : 0;
	int begin = end, lines = 1;
	int i = end;
	for (; i > limit; i--) {
		if (text[i - 1] != '\n') continue;
		begin = i;
		if (++lines > MaxLastLines) break;
	}
	if (i == 0) {
		begin = 0;
	} else if (begin == end) {
		// one line longer than the bound: its end, from a character's first byte
		begin = limit;
		while (begin < end && ((unsigned char)text[begin] & 0xc0) == 0x80) begin++;
	}
	return String::substr(text, begin, end - begin);
}

// Reads both pipes until the child has closed them or its whole answer is in: the output through
// receive, the errors into errors up to MaxErrors. Both are read as they come, so the child never
// waits on a full pipe. The child writes its errors before its answer, so once the answer is in,
// what is left of them is already in their pipe.
void read_pipes(int out, int err, Received &received, Vector<char> &output, Errors &errors) {
	struct pollfd fds[2];
	fds[0].fd = out;
	fds[1].fd = err;
	fds[0].events = fds[1].events = POLLIN;
	int open = 2;
	char buffer[ReadChunk];
	while (open > 0) {
		if (poll(fds, 2, -1) < 0) {
			if (errno == EINTR) continue;
			break;
		}
		for (int i = 0; i < 2; i++) {
			if (fds[i].fd < 0 || fds[i].revents == 0) continue;
			ssize_t n;
			if (i == 0 && received.header_used == HeaderBytes && received.header[0] == MarkSucceeded &&
				!received.too_large && (uint64_t)output.size() < received.expected) {
				// straight into the output's room, as much as the pipe holds, whose pages are
				// given their memory at once rather than a fault each as the read fills them (only
				// what came: a size the child announced is not taken on trust)
				const uint64_t room = received.expected - (uint64_t)output.size();
				const int used = output.size();
				int available = 0;
				if (ioctl(fds[i].fd, FIONREAD, &available) != 0 || available <= 0) available = ReadChunk;
				const size_t want = room < (uint64_t)available ? (size_t)room : (size_t)available;
				output.resize(used + (int)want);
				Platform::populatePages(output.get() + used, want);
				n = read(fds[i].fd, output.get() + used, want);
				output.resize(n > 0 ? used + (int)n : used);
			} else {
				// the header alone, so that the output that follows goes straight into its room
				const int header = i == 0 && received.header_used < HeaderBytes;
				const size_t want = header ? (size_t)(HeaderBytes - received.header_used) : sizeof(buffer);
				n = read(fds[i].fd, buffer, want);
				if (n > 0 && i == 0) receive(received, buffer, (size_t)n, output);
				else if (i == 1) errors.append(buffer, n);
			}
			if (n < 0 && errno == EINTR) continue;
			if (n <= 0) {
				fds[i].fd = -1; // poll skips it from now on; closed by the caller
				open--;
			}
		}
		if (fds[0].fd >= 0 && received.complete(output)) {
			// bytes already past the answer: not the answer the child meant to give
			int more = 0;
			if (ioctl(fds[0].fd, FIONREAD, &more) == 0 && more > 0) {
				received.extra = 1;
				continue;
			}
			if (fds[1].fd >= 0 && fcntl(fds[1].fd, F_SETFL, O_NONBLOCK) == 0) {
				ssize_t n;
				while ((n = read(fds[1].fd, buffer, sizeof(buffer))) > 0 || (n < 0 && errno == EINTR)) {
					errors.append(buffer, n);
				}
			}
			return;
		}
	}
}

// The spare, as its parent holds it: its pid, the parent's ends of its request socket and of its
// pipes, and what it was forked for.
struct Spare {
	pid_t pid = -1;
	pid_t parent = -1; // who forked it: a copy of this record in a child of that process is not its own
	int request = -1, out = -1, err = -1;
	ChildProcess::Server server = {nullptr, nullptr};
	String settings, directory;
};

// How many spares wait ahead of their work: each has the time of that many pieces of work to
// start and warm up.
constexpr int SpareDepth = 2;

// This process's children: those whose answer came whole, reaped later so that nobody waits
// while the kernel tears them down (each run reaps those that have ended since, and the program's
// end those still left, so that none is left behind for whoever inherits them: a container's
// first process may never reap them); and the spares, oldest first.
class Children {
public:
	~Children() {
		endSpares();
		for (pid_t pid : unreaped) {
			while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
			}
		}
	}

	void reapEnded() {
		int kept = 0;
		for (int i = 0; i < unreaped.size(); i++) {
			pid_t pid;
			while ((pid = waitpid(unreaped[i], nullptr, WNOHANG)) < 0 && errno == EINTR) {
			}
			if (pid == 0) unreaped[kept++] = unreaped[i];
		}
		unreaped.resize(kept);
	}

	// Ends a spare of this process's. It has done nothing anyone needs (it may still be warming
	// up), so it is killed rather than waited for. A spare another process forked (this record
	// copied into one of its children) is left to it.
	void end(Spare &spare) {
		close_spare(spare);
		if (spare.pid >= 0 && spare.parent == getpid()) {
			kill(spare.pid, SIGKILL);
			unreaped.append(spare.pid);
		}
		spare.pid = -1;
	}

	void endSpares() {
		for (int i = 0; i < count; i++) end(spares[i]);
		count = 0;
	}

	// In a child of this process: the spares' ends closed, so that only their parent holds them.
	void closeSpares() {
		for (int i = 0; i < count; i++) close_spare(spares[i]);
		count = 0;
	}

	// Takes the oldest spare out of the list.
	Spare take() {
		Spare first = spares[0];
		for (int i = 1; i < count; i++) spares[i - 1] = spares[i];
		spares[--count] = Spare();
		return first;
	}

	static void close_spare(Spare &spare) {
		int *fds[3] = {&spare.request, &spare.out, &spare.err};
		for (int *fd : fds) {
			if (*fd >= 0) close(*fd);
			*fd = -1;
		}
	}

	Vector<pid_t> unreaped;
	Spare spares[SpareDepth];
	int count = 0;
	int served = 0; // calls of runPrepared
} children;

// Reads size bytes, or fails at the end of the stream or on an error.
int read_all(int fd, char *data, size_t size) {
	while (size > 0) {
		ssize_t n = read(fd, data, size);
		if (n < 0 && errno == EINTR) continue;
		if (n <= 0) return 0;
		data += n;
		size -= (size_t)n;
	}
	return 1;
}

// The spare: warm (when forked ahead: a child forked for a request already waiting would only
// keep it waiting), then the request (its size and its bytes), then the answer. The end of the
// requests before a whole one came ends it quietly.
[[noreturn]] void spare_main(const ChildProcess::Server &server, int ahead, int request, int out, int err, pid_t parent) {
	child_start(err, parent);
	if (ahead && server.warm) server.warm();
	uint32_t size = 0;
	Vector<char> bytes;
	if (!read_all(request, reinterpret_cast<char *>(&size), sizeof(size))) _exit(0);
	bytes.resize((int)size);
	if (!read_all(request, bytes.get(), size)) _exit(0);
	close(request);
	struct Work {
		const ChildProcess::Server &server;
		const Vector<char> &request;
	} work = {server, bytes};
	answer([](const void *w, Vector<char> &output) {
			const Work &work = *static_cast<const Work *>(w);
			return work.server.serve(work.request.get(), work.request.size(), output);
		},
		&work, out);
}

// Makes the pipes of a child (its output and its errors), with the parent's ends closed on exec.
int open_pipes(int out[2], int err[2]) {
	return pipe2(out, O_CLOEXEC) == 0 && pipe2(err, O_CLOEXEC) == 0;
}

// Buffered output goes out before a fork, once, rather than again from the child's copy; and the
// heap's free pages (a large earlier conversion's, every thread's arena) go back to the kernel: a
// fork copies the page tables of all the memory there is, and the child's allocations would
// write into those pages one copied page at a time.
void before_fork() {
	fflush(nullptr);
#ifdef __GLIBC__
	malloc_trim(0);
#endif
}

// Forks a spare for server under settings in directory, ahead of its request or for one waiting;
// busy_out and busy_err, the parent's ends of a child at work (or -1), are closed in it. 0 with
// reason set when it can't.
int fork_spare(const ChildProcess::Server &server, const String &settings, const String &directory, int ahead,
	int busy_out, int busy_err, String &reason) {
	int request[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
	if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, request) != 0 || !open_pipes(out, err)) {
		reason.printf("could not start: %s", strerror(errno));
		close_pipe(request);
		close_pipe(out);
		close_pipe(err);
		return 0;
	}
	before_fork();
	const pid_t parent = getpid();
	const pid_t pid = fork();
	if (pid < 0) {
		reason.printf("could not start: %s", strerror(errno));
		close_pipe(request);
		close_pipe(out);
		close_pipe(err);
		return 0;
	}
	if (pid == 0) {
		close(request[0]);
		close(out[0]);
		close(err[0]);
		if (busy_out >= 0) close(busy_out);
		if (busy_err >= 0) close(busy_err);
		children.closeSpares();
		spare_main(server, ahead, request[1], out[1], err[1], parent);
	}
	close(request[1]);
	close(out[1]);
	close(err[1]);
	Spare &spare = children.spares[children.count++];
	spare.pid = pid;
	spare.parent = parent;
	spare.request = request[0];
	spare.out = out[0];
	spare.err = err[0];
	spare.server = server;
	spare.settings = settings;
	spare.directory = directory;
	return 1;
}

// Takes the answer of the child pid through the parent's ends of its pipes, closes them, and
// tells how the child's work went, as run does.
int finish(pid_t pid, int out, int err, Vector<char> &output, String &errors, String &reason) {
	Received received;
	Errors child_errors{errors, String()};
	read_pipes(out, err, received, output, child_errors);
	close(out);
	close(err);
	const char mark = received.complete(output) ? received.header[0] : 0;
	if (mark == MarkSucceeded || mark == MarkFailed) {
		children.unreaped.append(pid);
		if (mark == MarkFailed) output.clear();
		return mark == MarkSucceeded ? ChildProcess::Succeeded : ChildProcess::Failed;
	}
	output.clear();
	if (mark != 0) {
		// its answer came whole: it is leaving by itself
		children.unreaped.append(pid);
		reason = mark == MarkOutOfMemory ? "ran out of memory" : "threw an exception";
	} else {
		int status = 0;
		while (waitpid(pid, &status, 0) < 0) {
			if (errno != EINTR) {
				reason.printf("could not be waited for: %s", strerror(errno));
				return ChildProcess::Died;
			}
		}
		if (WIFSIGNALED(status)) {
			reason.printf("was killed by signal %d (%s)", WTERMSIG(status), strsignal(WTERMSIG(status)));
		} else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
			reason.printf("ended with status %d", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
		} else if (received.too_large) {
			reason = "handed back more than 2 GiB";
		} else {
			reason = "handed back an incomplete result";
		}
	}
	// and the last it said, which names the cause of an abort
	const InlineString said = last_lines(child_errors.tail);
	if (said.size() > 0) {
		reason += ": ";
		reason += said;
	}
	return ChildProcess::Died;
}

} // namespace

int ChildProcess::run_work(int (*call)(const void *work, Vector<char> &output), const void *work, Vector<char> &output,
	String &errors, String &reason) {
	output.clear();
	errors.clear();
	reason.clear();
	children.reapEnded();
	int out[2] = {-1, -1}, err[2] = {-1, -1};
	if (!open_pipes(out, err)) {
		reason.printf("could not start: %s", strerror(errno));
		close_pipe(out);
		close_pipe(err);
		return Died;
	}
	before_fork();
	const pid_t parent = getpid();
	pid_t pid = fork();
	if (pid < 0) {
		reason.printf("could not start: %s", strerror(errno));
		close_pipe(out);
		close_pipe(err);
		return Died;
	}
	if (pid == 0) {
		close(out[0]);
		close(err[0]);
		children.closeSpares();
		child_start(err[1], parent);
		answer(call, work, out[1]);
	}
	close(out[1]);
	close(err[1]);
	return finish(pid, out[0], err[0], output, errors, reason);
}

int ChildProcess::runPrepared(const Server &server, const String &settings, const char *request, int size,
	Vector<char> &output, String &errors, String &reason) {
	output.clear();
	errors.clear();
	reason.clear();
	children.reapEnded();
	String directory;
	Platform::getCurrentDirectory(directory);
	for (int i = 0; i < children.count; i++) {
		const Spare &spare = children.spares[i];
		if (spare.parent != getpid() || spare.server.warm != server.warm || spare.server.serve != server.serve ||
			spare.settings != settings || spare.directory != directory) {
			children.endSpares();
			break;
		}
	}
	const uint32_t bytes = (uint32_t)size;
	// A spare that ended before its request came (killed from outside) is no fault of this work's:
	// the request goes to the next, or to a child forked now.
	Spare spare;
	for (int sent = 0; !sent;) {
		const int waiting = children.count > 0;
		if (!waiting && !fork_spare(server, settings, directory, 0, -1, -1, reason)) return Died;
		spare = children.take();
		sent = write_all(spare.request, reinterpret_cast<const char *>(&bytes), sizeof(bytes), request, (size_t)size, true);
		// where even a child forked now took nothing, how it ended is told below
		if (!sent && waiting) children.end(spare);
		else break;
	}
	const pid_t pid = spare.pid;
	const int out = spare.out, err = spare.err;
	close(spare.request);
	// The next spares, forked while this one works, from the second piece of work on: a program
	// that has one has no use for them (the forks and their end would only cost it). Where they
	// can't be forked, the next call forks again.
	String ignored;
	const int later = ++children.served > 1;
	while (later && children.count < SpareDepth && fork_spare(server, settings, directory, 1, out, err, ignored)) {
	}
	return finish(pid, out, err, output, errors, reason);
}
