// Private files, log capture and the load contract of the fuzz targets.
#include "FuzzSupport.h"

#include "core/Parser.h"
#include "tests/core/MemoryStream.h"

#include <sanitizer/allocator_interface.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <ios>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// note: the first std::ios_base::Init binds std::cerr to what stderr is at that moment. Nothing of
// ours includes <iostream>: Assimp, loaded by the first FBX load inside a capture, would run it
// there, and the streams' flush at exit would read the capture's closed stream.
const std::ios_base::Init streams;

// Stays empty until private_directory makes the directory; remove_directory and private_directory
// both rely on that emptiness.
std::string directory;
// The capture under way, whose text so far a failure shows.
LogCapture *active = nullptr;

// Runs at exit through atexit, unlinking each entry but "." and ".." and then removing the
// directory; every return value is ignored, so an entry that can't be unlinked leaves the
// directory in place.
void remove_directory() {
	if (directory.empty()) return;
	if (DIR *dir = opendir(directory.c_str())) {
		while (dirent *entry = readdir(dir)) {
			if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
			unlink((directory + "/" + entry->d_name).c_str());
		}
		closedir(dir);
	}
	rmdir(directory.c_str());
}

// The directory is made once and cached in directory, so later calls return early and atexit is
// registered only once.
const std::string &private_directory() {
	if (!directory.empty()) return directory;
	const char *base = getenv("Q_FUZZ_TMPDIR");
	struct stat st;
	// An empty Q_FUZZ_TMPDIR counts as unset, and /dev/shm is used only when stat shows it is a
	// directory.
	if (!base || !base[0]) base = stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) ? "/dev/shm" : "/tmp";
	std::string pattern = std::string(base) + "/qfuzz-XXXXXX";
	// mkdtemp rewrites the XXXXXX in place, which is why the pattern lives in a writable
	// std::string; a failure aborts the run.
	if (!mkdtemp(&pattern[0])) fuzzFail("can't make a directory in \"%s\"\n", base);
	directory = pattern;
	atexit(remove_directory);
	return directory;
}

// Counts newline characters only, so a trailing message without its '\n' is not counted;
// fuzzCheckLoad checks for that ending separately.
int count_lines(const std::string &text) {
	int n = 0;
	for (char c : text) n += c == '\n';
	return n;
}

// Float components compare as bits, so that NaN equals itself and -0 differs from 0.
int same_float(float a, float b) {
	return memcmp(&a, &b, sizeof(float)) == 0;
}

int same(const vec2 &a, const vec2 &b) {
	return same_float(a.x, b.x) && same_float(a.y, b.y);
}

int same(const vec3 &a, const vec3 &b) {
	return same_float(a.x, b.x) && same_float(a.y, b.y) && same_float(a.z, b.z);
}

int same(const quat &a, const quat &b) {
	return same_float(a.x, b.x) && same_float(a.y, b.y) && same_float(a.z, b.z) && same_float(a.w, b.w);
}

// The bvec4 components are integers, so plain equality replaces the bitwise float comparison.
int same(const bvec4 &a, const bvec4 &b) {
	return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

int same(int a, int b) {
	return a == b;
}

int same(int16_t a, int16_t b) {
	return a == b;
}

// The count is compared first, then only the first count slots, capped at four: with count 2,
// slots 2 and 3 may differ and the weights still match.
int same(const Mesh::Weight &a, const Mesh::Weight &b) {
	if (a.count != b.count) return 0;
	for (int i = 0; i < a.count && i < 4; i++) {
		if (a.bones[i] != b.bones[i] || !same_float(a.weights[i], b.weights[i])) return 0;
	}
	return 1;
}

// The sizes are compared first, then each element through the overload for its type, so nested
// vectors and weights compare element by element.
template <class T>
int same(const Vector<T> &a, const Vector<T> &b) {
	if (a.size() != b.size()) return 0;
	for (int i = 0; i < a.size(); i++) {
		if (!same(a[i], b[i])) return 0;
	}
	return 1;
}

// Compares the size and then the raw bytes, so zero bytes inside a name are compared too.
int same(const String &a, const String &b) {
	return a.size() == b.size() && memcmp(a.get(), b.get(), (size_t)a.size()) == 0;
}

// The meter's counts, kept by the allocator's hooks while a meter runs.
int metering = 0;
size_t allocated = 0, peak_allocated = 0, start_allocated = 0;

// Adds each requested size while a meter runs and raises the peak; the hooks stay installed
// between meters and return at once when metering is 0.
void malloc_hook(const volatile void *, size_t size) {
	if (!metering) return;
	allocated += size;
	if (allocated > peak_allocated) peak_allocated = allocated;
}

// The freed block's size comes from the sanitizer; the clamp keeps the unsigned count from
// wrapping below zero.
void free_hook(const volatile void *ptr) {
	if (!metering || !ptr) return;
	size_t size = __sanitizer_get_allocated_size((const void *)ptr);
	allocated = allocated > size ? allocated - size : 0;
}

} // namespace

std::string fuzzPath(const char *name) {
	return private_directory() + "/" + name;
}

// The prefix is written without its terminating zero, and the file is truncated first; fclose is
// checked because a buffered write error may only surface there.
std::string fuzzWrite(const char *name, const char *prefix, const uint8_t *data, size_t size) {
	std::string path = fuzzPath(name);
	FILE *file = fopen(path.c_str(), "wb");
	if (!file) fuzzFail("can't create \"%s\"\n", path.c_str());
	int ok = 1;
	if (prefix && fwrite(prefix, 1, strlen(prefix), file) != strlen(prefix)) ok = 0;
	if (size > 0 && fwrite(data, 1, size, file) != size) ok = 0;
	if (fclose(file) != 0 || !ok) fuzzFail("can't write \"%s\"\n", path.c_str());
	return path;
}

// -- LogCapture

LogCapture::LogCapture() : saved(stderr), buffer(nullptr), size(0), done(0) {
	// open_memstream updates buffer and size on each flush and on close; redirecting stderr sends
	// every stdio write to standard error into this stream.
	stream = open_memstream(&buffer, &size);
	if (!stream) fuzzFail("can't capture the log\n");
	// note: stdio's stderr is a plain variable in glibc; the system logs through it
	stderr = stream;
	// Lets fuzzFail print what this capture holds so far if a check aborts before text() is
	// called.
	active = this;
}

// Ends the capture even when text() was never called, so stderr is always restored.
LogCapture::~LogCapture() {
	text();
}

// stderr is restored before the stream is closed so no write reaches a closed stream; fclose
// flushes the last bytes into buffer, which is then copied and freed. Later calls return the copy.
const std::string &LogCapture::text() {
	if (done) return captured;
	done = 1;
	active = nullptr;
	stderr = saved;
	fclose(stream);
	captured.assign(buffer, size);
	free(buffer);
	return captured;
}

// -- AllocationMeter

AllocationMeter::AllocationMeter() {
	static int installed = 0;
	// The hooks are installed once per process; a zero result aborts every meter from then on.
	if (!installed) installed = __sanitizer_install_malloc_and_free_hooks(malloc_hook, free_hook);
	if (!installed) fuzzFail("can't install the allocation hooks\n");
	// note: counted from the bytes held now, so that frees of older blocks lower the count too
	start_allocated = allocated = peak_allocated = __sanitizer_get_current_allocated_bytes();
	metering = 1;
}

AllocationMeter::~AllocationMeter() {
	metering = 0;
}

// Relative to the bytes held at the start: with 10 MiB held then and a peak of 12 MiB, this gives
// 2 MiB.
size_t AllocationMeter::peak() const {
	return peak_allocated - start_allocated;
}

std::string fuzzParserState(const Parser &parser, const char *what) {
	MemoryStream stream;
	if (!parser.save(stream)) fuzzFail("%s: can't save the parser's state\n", what);
	return stream.bytes;
}

size_t fuzzAllocationBound(size_t size) {
	// A 100-byte file is allowed 16 MiB plus 102,400 bytes.
	return ((size_t)16 << 20) + 1024 * size;
}

// -- Contracts

void fuzzFail(const char *format, ...) {
	// the real standard error, even inside a capture
	FILE *out = fdopen(dup(2), "w");
	// If dup or fdopen fails, the note goes to stdout instead.
	if (!out) out = stdout;
	va_list args;
	va_start(args, format);
	vfprintf(out, format, args);
	va_end(args);
	if (active) {
		// The flush brings buffer and size up to date; exactly size bytes are printed.
		fflush(active->stream);
		fprintf(out, "the log so far:\n%.*s", (int)active->size, active->buffer);
	}
	fflush(out);
	abort();
}

void fuzzCheckLoad(const char *what, int ret, const Mesh &mesh, const std::string &log, int may_be_silent,
	int only_bones, const char *const *warnings) {
	// Any result other than 0 or 1 breaks the contract.
	if (ret != 0 && ret != 1) fuzzFail("%s: returned %d\n", what, ret);
	if (ret) {
		std::string seen; // the warnings met, one letter each
		// Each logged line must end with '\n', start with what and hold a listed warning; a
		// warning's index is kept as a letter, so index 1 adds 'b' and a second such line fails.
		for (size_t at = 0; at < log.size();) {
			const size_t end = log.find('\n', at);
			const std::string line = log.substr(at, end == std::string::npos ? std::string::npos : end - at);
			int known = -1;
			for (int i = 0; warnings && warnings[i] && known < 0; i++) {
				if (line.compare(0, strlen(what), what) == 0 && line.find(warnings[i]) != std::string::npos) known = i;
			}
			if (end == std::string::npos || known < 0 || seen.find((char)('a' + known)) != std::string::npos) {
				fuzzFail("%s: succeeded with a message: %s", what, log.c_str());
			}
			seen += (char)('a' + known);
			at = end + 1;
		}
		InlineString reason;
		// With only_bones the surfaces are not checked, but none may have been loaded.
		int sound = only_bones ? mesh.checkBones(reason) : mesh.check(reason);
		if (!sound) fuzzFail("%s: loaded an unsound mesh: %s\n", what, reason.get());
		if (only_bones && mesh.surfaces.size() != 0) fuzzFail("%s: loaded surfaces\n", what);
		return;
	}
	int lines = count_lines(log);
	// "x: bad\n" counts one line and passes; "x: bad" counts zero lines and fails because its
	// ending is missing.
	int ends_whole = log.empty() || log[log.size() - 1] == '\n';
	if (lines > 1 || !ends_whole || (lines == 0 && !may_be_silent)) {
		fuzzFail("%s: failed with %d lines of messages: \"%s\"\n", what, lines, log.c_str());
	}
	// A failed load must leave the mesh with no bones, animations or surfaces.
	if (mesh.bones.size() != 0 || mesh.animations.size() != 0 || mesh.surfaces.size() != 0) {
		fuzzFail("%s: failed and left %d bones, %d animations, %d surfaces\n", what, mesh.bones.size(),
			mesh.animations.size(), mesh.surfaces.size());
	}
}

// Compares bones, then animations, then surfaces, and stops at the first difference; where is
// written only when a difference is found.
int fuzzSameMesh(const Mesh &a, const Mesh &b, std::string &where) {
	auto differs = [&](const std::string &text) {
		where = text;
		return 0;
	};
	using std::to_string;
	if (a.bones.size() != b.bones.size()) return differs("the bone count");
	for (int i = 0; i < a.bones.size(); i++) {
		const Mesh::Bone &x = a.bones[i], &y = b.bones[i];
		if (!same(x.name, y.name) || x.parent != y.parent || !same(x.position, y.position) ||
			!same(x.rotation, y.rotation) || !same(x.scale, y.scale)) {
			return differs("bone " + to_string(i));
		}
	}
	if (a.animations.size() != b.animations.size()) return differs("the animation count");
	for (int i = 0; i < a.animations.size(); i++) {
		const Mesh::Animation &x = a.animations[i], &y = b.animations[i];
		// The channel list and the frame count are compared before the frames, so the frame loop
		// never reads past either mesh.
		if (!same(x.name, y.name) || !same(x.bones, y.bones) || x.frames.size() != y.frames.size()) {
			return differs("animation " + to_string(i));
		}
		for (int f = 0; f < x.frames.size(); f++) {
			const Mesh::Frame &p = x.frames[f], &q = y.frames[f];
			if (!same(p.xyz, q.xyz) || !same(p.rot, q.rot) || !same(p.scale, q.scale)) {
				return differs("animation " + to_string(i) + " frame " + to_string(f));
			}
		}
	}
	if (a.surfaces.size() != b.surfaces.size()) return differs("the surface count");
	for (int i = 0; i < a.surfaces.size(); i++) {
		const Mesh::Surface &x = a.surfaces[i], &y = b.surfaces[i];
		const std::string surface = "surface " + to_string(i);
		if (!same(x.name, y.name) || x.targets.size() != y.targets.size()) return differs(surface);
		for (int t = 0; t < x.targets.size(); t++) {
			const Mesh::Target &p = x.targets[t], &q = y.targets[t];
			if (!same(p.name, q.name) || !same(p.vertices, q.vertices) || !same(p.normals, q.normals) ||
				!same(p.tangents, q.tangents)) {
				return differs(surface + " target " + to_string(t));
			}
		}
		if (!same(x.weights, y.weights)) return differs(surface + " weights");
		if (!same(x.texcoords_0, y.texcoords_0) || !same(x.texcoords_1, y.texcoords_1)) {
			return differs(surface + " texture coordinates");
		}
		if (!same(x.colors, y.colors)) return differs(surface + " colors");
		if (!same(x.cindices, y.cindices) || !same(x.tindices, y.tindices)) return differs(surface + " indices");
	}
	return 1;
}
