// Shared by the libFuzzer targets. The readers take file names, so every input is written to a
// file in a private temporary directory first. What a reader logs is captured, so that a target
// can hold it to its contract: no message on success, exactly one on failure. Any broken
// contract aborts with a note on standard error, which libFuzzer reports as a crash.
#pragma once

#include "mesh/Mesh.h"

#include <cstddef>
#include <cstdint>
#include <string>

class Parser;

// The path of name in the target's private directory, which is made on first use (under
// $Q_FUZZ_TMPDIR, else /dev/shm, else /tmp) and removed with its files when the process exits.
std::string fuzzPath(const char *name);
// Writes prefix (may be null) and then the size bytes of data to a file of that name in the
// private directory; returns its path.
std::string fuzzWrite(const char *name, const char *prefix, const uint8_t *data, size_t size);

// What Parser::save writes of the parser's state; what names the target in a failure.
std::string fuzzParserState(const Parser &parser, const char *what);

// Prints the formatted note to the console, with the log captured so far, and aborts.
[[noreturn]] void fuzzFail(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Everything written to standard error through stdio while it lives. Sanitizer and libFuzzer
// reports do not go through stdio's stderr and still reach the console.
class LogCapture {
public:
	LogCapture();
	~LogCapture();
	LogCapture(const LogCapture &) = delete;
	LogCapture &operator=(const LogCapture &) = delete;

	// Ends the capture (at the first call) and returns the text.
	const std::string &text();

private:
	friend void fuzzFail(const char *format, ...);

	FILE *saved;
	FILE *stream;
	char *buffer;
	size_t size;
	std::string captured;
	int done;
};

// The contract of a load: 1 with nothing logged and a mesh that passes Mesh::check (bones only
// with surfaces 0 when only_bones); or 0 with exactly one line logged (zero lines when
// may_be_silent) and the mesh empty. warnings (null, or a list that ends with null) are the
// warnings a load that succeeds may log: lines that start with what and hold one of these texts,
// each text at most once.
void fuzzCheckLoad(const char *what, int ret, const Mesh &mesh, const std::string &log, int may_be_silent = 0,
	int only_bones = 0, const char *const *warnings = nullptr);

// The heap a load takes: the peak of the bytes allocated through the sanitizer's allocator
// above those allocated when the meter started. One meter runs at a time.
class AllocationMeter {
public:
	AllocationMeter();
	~AllocationMeter();
	AllocationMeter(const AllocationMeter &) = delete;
	AllocationMeter &operator=(const AllocationMeter &) = delete;

	size_t peak() const;
};

// What a reader may allocate for a file of size bytes: a fixed allowance for the capped counts
// that take no bytes (frames without bones) and the work buffers, and a generous multiple of the
// file's bytes. A reader that takes more allocates beyond what the file can justify.
size_t fuzzAllocationBound(size_t size);

// Whether both meshes hold the same records, bit for bit (names, bones, animation channels,
// surfaces with every array; bounds and the triangle tree are left out). On a difference,
// where names it.
int fuzzSameMesh(const Mesh &a, const Mesh &b, std::string &where);

// Runs load(mesh) on mesh, which must be fresh, for a file of size bytes and checks the result
// and the heap it took; then clears the mesh as the dispatch does and loads again into its
// reused storage, which must give the same result, the same message and the same records. The
// mesh keeps the second load.
template <class Load>
int fuzzLoadTwice(Mesh &mesh, const char *what, size_t size, Load load, int may_be_silent = 0, int only_bones = 0,
	const char *const *warnings = nullptr) {
	int first;
	std::string first_log;
	size_t peak;
	{
		LogCapture capture;
		AllocationMeter meter;
		first = load(mesh);
		peak = meter.peak();
		first_log = capture.text();
	}
	if (peak > fuzzAllocationBound(size)) fuzzFail("%s: took %zu bytes of heap for %zu bytes of file\n", what, peak, size);
	fuzzCheckLoad(what, first, mesh, first_log, may_be_silent, only_bones, warnings);
	Mesh copy(mesh);
	mesh.clear();
	int second;
	std::string second_log;
	{
		LogCapture capture;
		second = load(mesh);
		second_log = capture.text();
	}
	if (second != first || second_log != first_log) {
		fuzzFail("%s: a second load into the reused mesh gave %d \"%s\" after %d \"%s\"\n", what, second,
			second_log.c_str(), first, first_log.c_str());
	}
	std::string where;
	if (first && !fuzzSameMesh(copy, mesh, where)) {
		fuzzFail("%s: a second load into the reused mesh differs at %s\n", what, where.c_str());
	}
	return first;
}
