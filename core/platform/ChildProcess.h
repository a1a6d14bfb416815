// ChildProcess: runs a piece of work in a forked child process, so that a crash or an abort inside
// it (in a library we call and cannot mend) ends only the child. The child hands its result back
// as bytes through a pipe, so nothing is computed twice; what it writes to standard error comes
// back as text, for the caller to pass on or to name as the reason of a death.
//
// A crash in the child ends it by its signal: the child gives the default action back to the
// crash signals, so no sanitizer report is made on its way out, and it leaves by _exit, without
// exit handlers (leak checks included). An exception the work lets out ends the child too: it
// never reaches the caller's code in the child. On Linux the child is killed when the parent
// ends (strictly, the thread that called run), so that a program ended from outside leaves no
// work running. A child whose answer came whole is reaped by a later run
// rather than waited for, so that nobody waits while the kernel tears it down; those still left
// are reaped when the program ends.
//
// runPrepared does the same with a child forked ahead of its work: most of what a child costs
// (the fork, its first faults, a warm-up) then overlaps what the program does meanwhile. Each
// piece of work still runs in a fresh child of this process that ends after it, so that nothing
// one does reaches the next.
#pragma once

#include "core/String.h"
#include "core/Vector.h"

class ChildProcess {
public:
	enum Outcome {
		Succeeded, // the work returned 1: output holds the bytes it gave
		Failed,    // the work returned 0
		Died,      // the child ended any other way (an exception included), or could not be started: reason says how
	};

	// Runs work(output) in a child process and waits for it. work takes a Vector<char> & to fill
	// and returns 1 or 0; what the child changes in memory stays in the child. errors gets what the
	// child wrote to its standard error (the first 64 KiB), for every outcome. reason is empty
	// unless the child Died, then what befell it, to follow "the process": "was killed by signal 11
	// (Segmentation fault)", "ended with status 3", "ran out of memory" (the work threw
	// std::bad_alloc), "threw an exception", "could not start: ...", "handed back an incomplete
	// result"; then, after ": ", the last lines the child wrote to its standard error (at most 20
	// lines and 4 KiB, without the final newline), when it wrote any.
	template <class Work>
	static int run(const Work &work, Vector<char> &output, String &errors, String &reason) {
		return run_work([](const void *w, Vector<char> &out) { return (*static_cast<const Work *>(w))(out); }, &work,
			output, errors, reason);
	}

	// -- Prepared children
	//
	// A spare: a child forked before its work is known. It runs warm, then waits for a request
	// (bytes) and serves it with serve, which it had when it was forked. A call of runPrepared
	// hands its request to the oldest spare (or to a child forked for it, which skips warm), then,
	// from the program's second call on, forks spares until two wait, so that the forks overlap
	// the work and each spare has two calls' time to warm up; then it waits as run does. A spare
	// ends when this process ends (strictly, the thread that forked it: it is killed then); at
	// the program's end, or when it no longer fits the work, it is killed and reaped, having done
	// nothing anyone needs. A spare found dead when its request is sent is passed over.
	struct Server {
		// Runs in the spare as soon as it is forked, before its request is known (what it leaves
		// in memory is that child's alone); may be null. It must write nothing.
		void (*warm)();
		// Serves the size bytes of request: fills output and returns 1 or 0, as the work of run.
		int (*serve)(const char *request, int size, Vector<char> &output);
	};

	// Runs server.serve on the request in the spare, or in a child forked now where there is none
	// that fits, and waits for it: the outcome, output, errors and reason of run. settings holds,
	// as bytes, every setting of this process that warm and serve read (a library's name, a
	// thread count): a spare forked for another server, under other settings or in another
	// working directory is ended unused.
	static int runPrepared(const Server &server, const String &settings, const char *request, int size,
		Vector<char> &output, String &errors, String &reason);

private:
	static int run_work(int (*call)(const void *work, Vector<char> &output), const void *work, Vector<char> &output,
		String &errors, String &reason);
};
