// The OBJ reader parses the file in stretches on several threads, each stretch read once, in small
// blocks, into records of its own: the values of its "v", "vn" and "vt" lines, and the corners of
// its faces as the lines give them. As soon as the stretches before it are read too, its records
// go to the lists of the whole file after theirs, the corners resolved against the lists as they
// stood at their lines, and its blocks serve the stretches read next. The file is never held
// whole, and a single pass over it would read the very same. The writer prints the records
// surface by surface.
#include "converter/importers/MeshFileOBJ.h"

#include "converter/importers/MeshFile.h"
#include "converter/importers/PolygonTriangulator.h"
#include "core/DigitWord.h"
#include "core/File.h"
#include "core/FileSystem.h"
#include "core/Log.h"
#include "core/Parallel.h"
#include "core/TextFile.h"
#include "core/platform/Platform.h"
#include "math/Triangle.h"
#include "mesh/Mesh.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

int is_blank(char c) {
	return c == ' ' || c == '\t';
}

int is_line_end(char c) {
	return c == '\n' || c == '\r' || c == 0;
}

// Whether c is one of the bytes below 64 whose bits the set holds: a bit of a word for each, where
// each was a comparison and a branch.
int in_set(char c, uint64_t set) {
	const unsigned u = (unsigned char)c;
	return u < 64 && (set >> u & 1);
}

const uint64_t Spaces = 1ull << ' ' | 1ull << '\t' | 1ull << '\n' | 1ull << '\r';

// Whether c is ' ', '\t', '\n' or '\r'.
int is_space(char c) {
	return in_set(c, Spaces);
}

// Whether c ends a number or a face corner: a blank or the line's end.
int ends_word(char c) {
	return in_set(c, Spaces | 1ull);
}

// Whether c ends an index token: '/', a blank or the line's end.
int ends_index(char c) {
	return in_set(c, Spaces | 1ull | 1ull << '/');
}

// Same digit classes as String::atoi.
unsigned digit_value(char c) {
	if (c >= '0' && c <= '9') return (unsigned)(c - '0');
	if (c >= 'a' && c <= 'f') return (unsigned)(c - 'a' + 10);
	if (c >= 'A' && c <= 'F') return (unsigned)(c - 'A' + 10);
	return 16;
}

// The value of an index token read like String::atoi, minus 1, advancing s past the characters
// read; BadIndex when the value lies beyond int32, where atoi would wrap it into some small index.
int32_t parse_index(const char *&s) {
	int negative = 0;
	if (*s == '-') {
		negative = 1;
		s++;
	} else if (*s == '+') {
		s++;
	}
	unsigned base = 10;
	if (s[0] == '0') {
		switch (s[1]) {
			case 'b': case 'B': base = 2; s += 2; break;
			case 'o': case 'O': base = 8; s += 2; break;
			case 'x': case 'X': base = 16; s += 2; break;
		}
	}
	int64_t value = 0;
	for (unsigned digit; (digit = digit_value(*s)) < base; s++) {
		if (value <= INT32_MAX) value = value * base + digit;
	}
	if (value > INT32_MAX) return MeshFileOBJ::BadIndex;
	int64_t index = (negative ? -value : value) - 1;
	// note: INT32_MIN is NoIndex; no list holds enough records for that to name one
	return index <= INT32_MIN ? MeshFileOBJ::BadIndex : (int32_t)index;
}

// MeshFileOBJ::read_index for every token: the number, then the token's length.
size_t read_any_index(const char *text, int32_t &index) {
	const char *s = text;
	// note: the number never runs past the token, whose end is no digit, sign or prefix
	int32_t value = parse_index(s);
	while (!ends_index(*s)) s++;
	size_t length = (size_t)(s - text);
	index = length <= (size_t)MeshFileOBJ::MaxIndexLength ? value : MeshFileOBJ::BadIndex;
	return length;
}

// MeshFileOBJ::read_index: the tokens of nearly every file in one pass, up to nine decimal digits
// after an optional '-' (a prefix does not end a token); the rest the long way.
inline size_t read_plain_index(const char *text, int32_t &index) {
	const int negative = *text == '-';
	const char *const digits = text + negative;
	const char *s = digits;
	// note: wraps past nine digits, which the long way reads
	uint32_t value = 0;
	for (unsigned digit; (digit = (unsigned)(*s - '0')) < 10u; s++) value = value * 10u + digit;
	if (s > digits && s - digits <= 9 && ends_index(*s)) {
		index = (negative ? -(int32_t)value : (int32_t)value) - 1;
		return (size_t)(s - text);
	}
	return read_any_index(text, index);
}

// read_plain_index on text whose eight bytes from any of its bytes up to its NUL may be read (the
// padded buffers of read_stretch, joined lines): the tokens of up to seven digits in one step.
inline size_t read_padded_index(const char *text, int32_t &index) {
	const int negative = *text == '-';
	const char *const digits = text + negative;
	int n;
	const uint64_t values = DigitWord::load(digits, n);
	if (n > 0 && n < 8 && ends_index(digits[n])) {
		const int32_t value = (int32_t)DigitWord::value(values, n);
		index = (negative ? -value : value) - 1;
		return (size_t)(negative + n);
	}
	return read_plain_index(text, index);
}

// A read index against a list of count records: a negative index counts back from the end, so -1
// (the file's -1 minus 1 plus 1) is the last record read so far. -1 when outside the list.
int32_t resolve_index(int32_t index, int64_t count) {
	int64_t i = index;
	if (i < 0) i += 1 + count;
	return i >= 0 && i < count ? (int32_t)i : -1;
}

// The end of the number that the token at s is wholly (MeshFile::decimalEnd), or nullptr when the
// token, which ends at a blank or the line's end, is anything else ("inf", "nan", "0x10", "0,5",
// "-1.#IND", "1e").
const char *number_end(const char *s) {
	s = MeshFile::decimalEnd(s);
	return s != nullptr && ends_word(*s) ? s : nullptr;
}

// Up to n blank-separated numbers of a "v", "vn" or "vt" line after its keyword, each read as
// String::atof reads it; missing ones stay as they are. Returns the text after them, or nullptr
// when one is not wholly a number or lies beyond float. In place: the threads that parse
// stretches of the text only read it. The line lies in a padded buffer (see for_lines).
__attribute__((always_inline)) inline const char *read_floats(const char *s, float *values, int n) {
	for (int i = 0; i < n; i++) {
		// numbers stand one blank apart in nearly every file: atofPadded takes no blank, no line
		// end and no other text, and the numbers it takes all lie within float
		s += *s == ' ';
		const char *end = String::atofPadded(s, values[i]);
		if (end == nullptr) {
			while (is_blank(*s)) s++;
			if (is_line_end(*s)) return s;
			end = MeshFile::readPaddedDecimal(s, values[i]);
			if (end == nullptr || !std::isfinite(values[i])) return nullptr;
		}
		s = end;
		if (!ends_word(*s)) return nullptr;
	}
	return s;
}

// Whether three more numbers follow a position's x y z: the r g b that scanners write there.
int colours_follow(const char *s) {
	for (int i = 0; i < 3; i++) {
		while (is_blank(*s)) s++;
		if (is_line_end(*s) || (s = number_end(s)) == nullptr) return 0;
	}
	return 1;
}

enum Keyword { None, Position, Normal, Texcoord, Face, Group, Material };

// The record a line starts with: a keyword and a blank. Comments, "o", "s", "mtllib" and the
// rest are none.
__attribute__((always_inline)) inline Keyword line_keyword(const char *line) {
	switch (line[0]) {
		case 'v':
			if (is_blank(line[1])) return Position;
			if (line[1] == 'n' && is_blank(line[2])) return Normal;
			if (line[1] == 't' && is_blank(line[2])) return Texcoord;
			return None;
		case 'f':
			return is_blank(line[1]) ? Face : None;
		case 'g':
			return is_blank(line[1]) ? Group : None;
		case 'u':
			return strncmp(line, "usemtl", 6) == 0 && is_blank(line[6]) ? Material : None;
	}
	return None;
}

// read_vertex with read(text, index) reading each index token and returning its length: the
// corners of a line are told apart by the tokens' lengths alone. An empty token gives nothing.
template <class ReadIndex>
size_t read_corner(const char *text, MeshFileOBJ::Vertex &vertex, const ReadIndex &read) {
	const char *s = text;
	while (is_blank(*s)) s++;
	if (is_line_end(*s)) return 0;
	auto component = [&](int32_t &index) {
		int32_t value = MeshFileOBJ::NoIndex;
		const size_t used = read(s, value);
		index = used > 0 ? value : MeshFileOBJ::NoIndex;
		s += used;
	};
	vertex.normal = MeshFileOBJ::NoIndex;
	vertex.texcoord = MeshFileOBJ::NoIndex;
	component(vertex.position);
	if (s[0] == '/' && s[1] == '/') {
		s += 2;
		component(vertex.normal);
	} else if (s[0] == '/') {
		s++;
		component(vertex.texcoord);
		if (s[0] == '/') {
			s++;
			component(vertex.normal);
		}
	}
	while (is_blank(*s)) s++;
	return (size_t)(s - text);
}

// An index token of one to eight decimal digits at s (more when a digit follows, which the caller
// finds), as read_padded_index reads it when a '/' or the corner's end follows: sets index and
// moves s past the digits. 0 for a token that starts with no digit.
inline int read_short_index(const char *&s, int32_t &index) {
	int n;
	const uint64_t values = DigitWord::load(s, n);
	if (n == 0) return 0;
	index = (int32_t)DigitWord::leadingValue(values, n) - 1;
	s += n;
	return 1;
}

// read_corner with read_padded_index for the corners of nearly every file, at a corner's first
// byte: v, v/t, v//n or v/t/n of such tokens and a blank or the line's end after them, read
// without a branch for each byte. Returns the corner's end, or nullptr for any other corner,
// which read_corner reads (vertex is then undefined). The line lies in a padded buffer.
inline const char *read_short_corner(const char *s, MeshFileOBJ::Vertex &vertex) {
	vertex.normal = MeshFileOBJ::NoIndex;
	vertex.texcoord = MeshFileOBJ::NoIndex;
	if (!read_short_index(s, vertex.position)) return nullptr;
	if (s[0] == '/') {
		if (s[1] == '/') {
			s += 2;
			if (!read_short_index(s, vertex.normal)) return nullptr;
		} else {
			s++;
			if (!read_short_index(s, vertex.texcoord)) return nullptr;
			if (s[0] == '/') {
				s++;
				if (!read_short_index(s, vertex.normal)) return nullptr;
			}
		}
	}
	return ends_word(*s) ? s : nullptr;
}

// The face corner after s, read into vertex as read_corner with read_padded_index reads it: returns
// where it ends, or nullptr at the line's end. The line lies in a padded buffer.
inline const char *next_corner(const char *s, MeshFileOBJ::Vertex &vertex) {
	// corners stand one blank apart in nearly every file
	s += *s == ' ';
	const char *end = read_short_corner(s, vertex);
	if (end != nullptr) return end;
	while (is_blank(*s)) s++;
	if (is_line_end(*s)) return nullptr;
	return s + read_corner(s, vertex, read_padded_index);
}

// Resolves a corner read by read_vertex against the lists as they stand at its line. 0 when it
// names nothing: no position, or a position, normal or texture coordinate outside its list.
// Normals and texture coordinates not given resolve to -1.
int resolve_corner(MeshFileOBJ::Vertex &vertex, int64_t positions, int64_t normals, int64_t texcoords) {
	const int normal_given = vertex.normal != MeshFileOBJ::NoIndex;
	const int texcoord_given = vertex.texcoord != MeshFileOBJ::NoIndex;
	vertex.position = resolve_index(vertex.position, positions);
	vertex.normal = resolve_index(vertex.normal, normals);
	vertex.texcoord = resolve_index(vertex.texcoord, texcoords);
	return vertex.position >= 0 && (vertex.normal >= 0 || !normal_given) && (vertex.texcoord >= 0 || !texcoord_given);
}

// The length of an index token as MeshFileOBJ::read_index reads it, without its value.
size_t index_length(const char *text, int32_t &) {
	const char *s = text;
	while (!ends_index(*s)) s++;
	return (size_t)(s - text);
}

// Opens the file as UTF-8 text without a byte-order mark; 0 after a message.
int open_text(const char *name, TextFile &text) {
	TextFile::Result result = text.open(name);
	if (result == TextFile::CantOpen) {
		Log::error("MeshFileOBJ::load(): can't open \"%s\" file\n", name);
		return 0;
	}
	if (result != TextFile::Ok) {
		Log::error("MeshFileOBJ::load(): can't read \"%s\" file\n", name);
		return 0;
	}
	return 1;
}

// The records of a stretch are kept in blocks of this size.
const size_t ChunkBytes = 16 << 10;
// Freed blocks of at least this size give their pages back to the system first.
const size_t ReleaseBytes = 1 << 20;
// The records of each kind a file may hold: a stretch stops reading past them.
const int64_t MaxRecords = INT32_MAX / 2;

// Gives the pages of a large block back to the system (Platform::releasePages), before the block
// is freed where the heap would keep them. A small block's are not worth the call, which makes
// every processor of the process forget pages.
void release_pages(void *data, size_t size) {
	if (size >= ReleaseBytes) Platform::releasePages(data, size);
}

// Blocks of ChunkBytes for the records of the stretches. A stretch takes them as it reads and
// gives them back once its records are in the lists, so that the stretches read after it, on any
// thread, write to pages that are touched already. The blocks are cut from slabs that double in
// size, and clear gives the slabs' pages back to the system a slab at a time: every release is a
// call that makes all the threads' processors forget the pages.
class ChunkPool {
public:
	// Frees the slabs, their pages first: the heap of the thread that took a slab may keep it for
	// a long while.
	void clear() {
		for (Slab &slab : slabs) release_pages(slab.data.get(), slab.size);
		slabs.clear();
		free = next = end = nullptr;
	}
	void *take() {
		std::lock_guard<std::mutex> lock(mutex);
		if (free != nullptr) {
			void *block = free;
			free = *static_cast<void **>(block);
			return block;
		}
		if (next == end) {
			const size_t size = slabs.empty() ? 4 * ChunkBytes : std::min(2 * slabs.back().size, MaxSlabBytes);
			slabs.push_back(Slab{std::unique_ptr<char[]>(new char[size]), size});
			next = slabs.back().data.get();
			end = next + size;
		}
		void *block = next;
		next += ChunkBytes;
		return block;
	}
	void give(void *block) {
		std::lock_guard<std::mutex> lock(mutex);
		*static_cast<void **>(block) = free;
		free = block;
	}

private:
	static constexpr size_t MaxSlabBytes = 8 << 20;
	struct Slab {
		std::unique_ptr<char[]> data;
		size_t size;
	};
	std::mutex mutex;
	std::vector<Slab> slabs;
	void *free = nullptr; // the blocks given back, each holding the next one's address
	char *next = nullptr;  // the rest of the last slab
	char *end = nullptr;
};

// A stretch's records of one kind, in blocks of its pool: nothing is copied as they grow.
template <class T>
class Records {
	static_assert(std::is_trivially_copyable<T>::value && std::is_trivially_destructible<T>::value,
		"records are assigned without being constructed");
	static constexpr int64_t PerChunk = (int64_t)(ChunkBytes / sizeof(T));

public:
	Records() = default;
	Records(const Records &) = delete;
	Records &operator=(const Records &) = delete;
	~Records() { release(); }
	void use(ChunkPool &blocks) { pool = &blocks; }
	int64_t size() const { return count; }
	// The slot of the next record, to be assigned.
	T &append() {
		if (next == end) {
			chunks.push_back(static_cast<T *>(pool->take()));
			next = chunks.back();
			end = next + PerChunk;
		}
		count++;
		return *next++;
	}
	// Calls span(records, n, first) for each block in order, first being the index of records[0].
	template <class Span>
	void forSpans(const Span &span) const {
		for (size_t i = 0; i < chunks.size(); i++) {
			const int64_t first = (int64_t)i * PerChunk;
			span(chunks[i], std::min(PerChunk, count - first), first);
		}
	}
	// Copies the records to out.
	void copyTo(T *out) const {
		forSpans([out](const T *records, int64_t n, int64_t first) { std::memcpy(out + first, records, (size_t)n * sizeof(T)); });
	}
	// Gives the blocks back to the pool.
	void release() {
		for (T *chunk : chunks) pool->give(chunk);
		chunks.clear();
		count = 0;
		next = end = nullptr;
	}

private:
	ChunkPool *pool = nullptr;
	std::vector<T *> chunks;
	int64_t count = 0;
	T *next = nullptr;
	T *end = nullptr;
};

} // namespace

// -- Text helpers

size_t MeshFileOBJ::skip_spaces(const char *text) {
	const char *s = text;
	while (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r') s++;
	return (size_t)(s - text);
}

size_t MeshFileOBJ::read_line(const char *text) {
	const char *s = text;
	while (!is_line_end(*s)) s++;
	return (size_t)(s - text);
}

size_t MeshFileOBJ::read_index(const char *text, int32_t &index) {
	return read_plain_index(text, index);
}

size_t MeshFileOBJ::read_vertex(const char *text, Vertex &vertex) {
	return read_corner(text, vertex, read_plain_index);
}

// -- Reading

// One stretch of the text, read on a thread of its own: the lines that start in it. A stretch
// starts behind the first line break ('\n' or '\r') at or after its cut that ends a line (the
// first one at the text's start) and ends where the next one starts, so that the stretches read
// the very lines that one pass over the whole text would. A line that ends in '\\' goes on over
// its line end.
struct MeshFileOBJ::Stretch {
	// A line that fails the file: a stretch notes the first it reads.
	enum Fault { NoFault, BadIndexFault, BadNumberFault };

	// A group or material line, met when the stretch's first `corner` corners were read.
	struct Name {
		int64_t corner = 0;
		int is_group = 0;
		String text;
	};
	// The records of each list that the stretch read before a line.
	struct Counts {
		int64_t positions, normals, texcoords;
		bool operator!=(const Counts &o) const {
			return positions != o.positions || normals != o.normals || texcoords != o.texcoords;
		}
	};
	// A fan triangle: corners (0, k - 1, k) of a face as read_vertex gave them.
	struct Triangle {
		Vertex corner[3];
	};
	// The counts at the face whose triangles start at `triangle`, and at those after it up to the
	// next mark: what their corners resolve against.
	struct Mark {
		int64_t triangle;
		Counts counts;
	};
	// A corner of a face of one or two corners: no triangle, but it must name something all the same.
	struct Lone {
		Vertex corner;
		Counts counts;
		int64_t at;
	};
	// A face of more than three corners, fanned from its first corner where the stretch's corners
	// start (see triangulate_polygons).
	struct Polygon {
		int64_t corner;
		int64_t count;
	};

	int64_t cut = 0;
	int64_t next_cut = 0; // the next stretch's cut; for the last one the text's size
	int64_t nul = -1;     // where a NUL in the stretch is, which no text holds
	Records<vec3> positions, normals;
	Records<vec2> texcoords;
	Records<Triangle> triangles;
	Records<Lone> lones;
	Vector<Mark> marks;
	Vector<Name> names;
	Vector<Polygon> polygons;
	int full = 0; // more records than a file may hold: the rest of the stretch is not read
	// The records of the stretches before this one, once all are read.
	int64_t position_base = 0, normal_base = 0, texcoord_base = 0, corner_base = 0;
	Fault fault = NoFault;
	int64_t fault_at = -1;       // the text's offset of the first faulty line the reading found
	int64_t bad_triangle = -1;   // the first triangle whose corners name nothing, found as placed
	int colours = 0;             // a "v" line carries colours, which are not read

	// Set as the stretch is placed: its corners take their positions' normals, and the triangles
	// that took the default normal or texture coordinate.
	int position_normals = 0;
	int64_t missing_normals = 0, missing_texcoords = 0;

	Counts counts() const { return Counts{positions.size(), normals.size(), texcoords.size()}; }
	void use(ChunkPool &pool) {
		positions.use(pool);
		normals.use(pool);
		texcoords.use(pool);
		triangles.use(pool);
		lones.use(pool);
	}
	// Frees the records read, once they are in the lists.
	void release() {
		positions.release();
		normals.release();
		texcoords.release();
		triangles.release();
		lones.release();
	}
	void note(Fault kind, int64_t at) {
		if (fault != NoFault && fault_at <= at) return;
		fault = kind;
		fault_at = at;
	}
};

// How the stretches' records reach the lists of the whole file. As soon as a stretch and those
// before it are read, it is given its place after their records (one stretch at a time, in the
// text's order); then a thread writes its records there, alongside others writing theirs. A list
// grows only while nobody writes to it.
struct MeshFileOBJ::Placing {
	int64_t length = 0;        // the text's
	std::mutex mutex;          // for what follows, and the lists' sizes
	std::shared_mutex growing; // held shared while records are written, alone while a list grows
	std::vector<char> read;    // the stretches read
	int next = 0;              // the next stretch to be given its place
	std::vector<int> placed;   // stretches given their place whose records are not written yet
	// A stretch this far after the next one to be placed waits for its turn, so that the records
	// held while a stretch before them is slow to read stay few.
	int window = 0;
	std::condition_variable turn;
	int stopped = 0; // a thread met an exception: nobody waits any more
	// The corners placed while the file had no normal: each took its position's index, for the
	// smooth normals of a file without "vn" records.
	int64_t position_normals = 0;
	int full = 0; // the file holds more than it may
};

namespace {

// Stretches are at least this long: a thread then has enough to parse to pay for itself.
const size_t MinChunkBytes = 64 * 1024;
// and at most about this long, so that the records a stretch holds until they are placed stay few.
const int64_t MaxStretchBytes = 256 << 10;
// A stretch is read in blocks of this size (a line longer than a block grows its buffer).
const size_t ReadBlock = 64 * 1024;
// The bytes a block's buffer holds after the NUL that ends its text: line_end, the numbers
// (String::atofPadded) and the index tokens read 16 bytes from any byte up to the NUL.
const size_t BlockPadding = 15;
// Smooth normals are shared out between threads in ranges of at least this many positions,
const int NormalGrain = 1 << 14;
// and the corners' defaults in ranges of at least this many corners.
const int CornerGrain = 1 << 16;

// The line end at or after s: the first '\n', '\r' or NUL. Reads the text 16 bytes at a time:
// its NUL must have BlockPadding readable bytes after it, as the buffers of read_stretch have.
const char *line_end(const char *s) {
#ifdef __SSE2__
	// the bytes up to '\r' in one comparison; the few others among them ('\t') are passed over
	const __m128i cr = _mm_set1_epi8('\r');
	for (;; s += 16) {
		const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s));
		unsigned mask = (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(bytes, cr), bytes));
		for (; mask != 0; mask &= mask - 1) {
			const char *p = s + __builtin_ctz(mask);
			if (is_line_end(*p)) return p;
		}
	}
#else
	return s + MeshFileOBJ::read_line(s);
#endif
}

// Whether the line break ('\n' or '\r') at p goes on with the next line: '\\' stands before it,
// or before the '\r' of a "\r\n". first is the buffer's first byte: the buffer holds the two bytes
// before every break looked at, or what lies before first ends a line or is the text's start.
int continues(const char *first, const char *p) {
	if (p - first >= 1 && p[-1] == '\\') return 1;
	return *p == '\n' && p - first >= 2 && p[-1] == '\r' && p[-2] == '\\';
}

// The first line break in [b + from, b + to), or nullptr. A lone '\r' breaks a line too (old
// Macintosh text): where only '\n' was looked for, each stretch of such a text read on to its end.
const char *next_break(const char *b, size_t from, size_t to) {
	const char *lf = (const char *)std::memchr(b + from, '\n', to - from);
	const char *cr = (const char *)std::memchr(b + from, '\r', (size_t)((lf ? lf : b + to) - (b + from)));
	return cr ? cr : lf;
}

// The last line break in [b + from, b + to), or nullptr.
const char *last_break(const char *b, size_t from, size_t to) {
	const char *lf = (const char *)memrchr(b + from, '\n', to - from);
	const char *after = lf ? lf + 1 : b + from;
	const char *cr = (const char *)memrchr(after, '\r', (size_t)(b + to - after));
	return cr ? cr : lf;
}

// The first line break in [b + from, b + to) that ends a line, or nullptr.
const char *first_line_end(const char *b, size_t from, size_t to) {
	for (;;) {
		const char *p = next_break(b, from, to);
		if (p == nullptr || !continues(b, p)) return p;
		from = (size_t)(p + 1 - b);
	}
}

// The last line break in [b + from, b + to) that ends a line, or nullptr.
const char *last_line_end(const char *b, size_t from, size_t to) {
	for (;;) {
		const char *p = last_break(b, from, to);
		if (p == nullptr || !continues(b, p)) return p;
		to = (size_t)(p - b);
	}
}

// Whether the line whose text ends at s (at '\n', '\r' or NUL) goes on with the next: a '\\'
// stands last on it (at the text's end, it goes on with nothing).
int goes_on(const char *text, const char *s) {
	return s > text && s[-1] == '\\';
}

// The line that starts at text and goes on over the line end at s into joined, each '\\' and the
// line end after it one blank, up to the first line end that no '\\' stands before, or the end.
// Returns where that line end is.
const char *join_lines(const char *text, const char *s, std::string &joined) {
	joined.assign(text, (size_t)(s - 1 - text));
	for (;;) {
		joined += ' ';
		if (*s == 0) return s;
		s += s[0] == '\r' && s[1] == '\n' ? 2 : 1;
		const char *next = s;
		s = line_end(s);
		if (!goes_on(next, s)) {
			joined.append(next, (size_t)(s - next));
			return s;
		}
		joined.append(next, (size_t)(s - 1 - next));
	}
}

// Calls line(keyword, text, line_end, at) for every line in [s, end), which ends after a line
// break that ends a line, at a NUL or at the text's end: the lines that one walk over the whole
// text meets there. at is the text's offset of the line, s being at the offset base. A line that
// goes on over line ends comes joined, from a copy. The text lies in a buffer of read_stretch.
// quick(keyword, text, at) is asked first: where it reads the line whole and returns its line
// end, which must end the line, line is not called for it.
template <class Line, class Quick>
void for_lines(const char *s, const char *end, int64_t base, const Line &line, const Quick &quick) {
	const char *const begin = s;
	std::string joined;
	while (s < end) {
		while (s < end && is_space(*s)) s++;
		if (s >= end) break;
		const char *text = s;
		const int64_t at = base + (text - begin);
		Keyword keyword = line_keyword(text);
		if (const char *stop = quick(keyword, text, at)) {
			s = stop;
			continue;
		}
		s = line_end(s);
		const char *text_end = s;
		if (goes_on(text, s)) {
			s = join_lines(text, s, joined);
			const size_t size = joined.size();
			// padded as read_stretch's buffers are, for the reading of face corners
			joined.append(BlockPadding, '\0');
			text = joined.c_str();
			text_end = text + size;
			while (is_blank(*text)) text++;
			keyword = line_keyword(text);
		}
		// one call, which the compiler puts in place
		line(keyword, text, text_end, at);
	}
}

// A buffer of size bytes for a stretch's text, and BlockPadding bytes after it.
std::unique_ptr<char[]> text_buffer(size_t size) {
	return std::unique_ptr<char[]>(new char[size + BlockPadding]);
}

// Reads the stretch from cut to the first line break at or after next_cut that ends a line (the
// first stretch from the text's start) and calls lines(begin, end, at) for its text, piece by
// piece, each piece whole lines with a NUL after it, at the text's offset of begin. Returns where
// a NUL stopped the reading, or -1.
template <class Lines>
int64_t read_stretch(const TextFile &text, int64_t cut, int64_t next_cut, const Lines &lines) {
	size_t capacity = ReadBlock;
	std::unique_ptr<char[]> buffer = text_buffer(capacity + 1);
	// from two bytes before the cut, which tell whether a line break at the cut ends a line
	int64_t offset = cut >= 2 ? cut - 2 : 0; // the text's position of buffer[0]
	size_t filled = 0, start = 0;
	// Drops what lies before start and reads on; 0 at the text's end.
	auto read_on = [&]() {
		std::memmove(buffer.get(), buffer.get() + start, filled - start);
		offset += (int64_t)start;
		filled -= start;
		start = 0;
		if (filled == capacity) {
			std::unique_ptr<char[]> grown = text_buffer(2 * capacity + 1);
			std::memcpy(grown.get(), buffer.get(), filled);
			buffer.swap(grown);
			capacity *= 2;
		}
		const size_t got = text.readText(offset + (int64_t)filled, buffer.get() + filled, capacity - filled);
		filled += got;
		buffer[filled] = 0;
		// read by line_end, which must meet nothing unwritten
		std::memset(buffer.get() + filled + 1, 0, BlockPadding);
		return got > 0;
	};
	if (!read_on()) return -1;
	if (cut > 0) {
		size_t from = (size_t)(cut - offset);
		const char *newline;
		while ((newline = first_line_end(buffer.get(), from, filled)) == nullptr) {
			// the last two bytes stay, for the line break that may come right after them
			const size_t keep = filled < 2 ? filled : 2;
			start = filled - keep;
			from = keep;
			if (!read_on()) return -1;
		}
		// no line starts in the stretch when its first line end already ends the next one's search
		if (offset + (newline - buffer.get()) >= next_cut) return -1;
		start = (size_t)(newline + 1 - buffer.get());
	}
	for (;;) {
		const char *b = buffer.get();
		const char *nul = (const char *)std::memchr(b + start, 0, filled - start);
		const size_t limit = nul ? (size_t)(nul - b) : filled;
		if (next_cut - offset < (int64_t)limit) {
			const size_t from = std::max(start, (size_t)std::max(next_cut - offset, (int64_t)0));
			const char *newline = first_line_end(b, from, limit);
			if (newline) {
				lines(b + start, newline + 1, offset + (int64_t)start);
				return -1;
			}
		}
		if (nul) {
			lines(b + start, nul, offset + (int64_t)start);
			return offset + (int64_t)limit;
		}
		const char *last = last_line_end(b, start, limit);
		if (last) {
			lines(b + start, last + 1, offset + (int64_t)start);
			start = (size_t)(last + 1 - b);
		}
		if (!read_on()) {
			// the text's end ends its last line
			lines(buffer.get(), buffer.get() + filled, offset);
			return -1;
		}
	}
}

// The line of the text's byte at offset, from 1: "\n", "\r\n" and a lone "\r" end a line.
long long line_at(const TextFile &text, int64_t offset) {
	std::unique_ptr<char[]> block(new char[ReadBlock]);
	long long line = 1;
	char previous = 0;
	for (int64_t at = 0; at < offset;) {
		const size_t want = (size_t)std::min<int64_t>((int64_t)ReadBlock, offset - at);
		const size_t got = text.readText(at, block.get(), want);
		if (got == 0) break;
		for (size_t i = 0; i < got; i++) {
			const char c = block[i];
			line += c == '\n' ? previous != '\r' : c == '\r';
			previous = c;
		}
		at += (int64_t)got;
	}
	return line;
}

// The triangles of a face line after its keyword: its corners less two.
int64_t face_triangles(const char *text) {
	MeshFileOBJ::Vertex vertex;
	int64_t corners = 0;
	for (size_t used; (used = read_corner(text, vertex, index_length)) != 0; text += used) corners++;
	return corners > 2 ? corners - 2 : 0;
}


// The text's offset of the face line that gave the stretch from cut to next_cut its triangle t
// (from 0), read again for the message that the line fails the file; -1 when the stretch no
// longer holds so many.
int64_t face_line_at(const TextFile &text, int64_t cut, int64_t next_cut, int64_t t) {
	int64_t found = -1, triangles = 0;
	read_stretch(text, cut, next_cut, [&](const char *begin, const char *end, int64_t base) {
		for_lines(begin, end, base, [&](Keyword keyword, const char *line, const char *, int64_t at) {
			if (keyword != Face || found >= 0) return;
			triangles += face_triangles(line + 1);
			if (t < triangles) found = at;
		}, [](Keyword, const char *, int64_t) -> const char * { return nullptr; });
	});
	return found;
}

} // namespace

// Fan triangulation: corners (0, k - 1, k) for every k from 2 on, kept as the line gives them
// until the records before the stretch's are counted (see place); the corners of a face of one or
// two corners are kept all the same, for they must name something too. A face of more than three
// corners is listed for triangulate_polygons, which replaces the fan where it does not cover it.
// The line lies in a padded buffer (see for_lines), whose index tokens read_padded_index reads.
void MeshFileOBJ::read_face(const char *text, Stretch &c, int64_t at) {
	const Stretch::Counts counts = c.counts();
	const int64_t first_triangle = c.triangles.size();
	// the fan's triangle (0, k - 1, k), the first three corners read straight into it
	Stretch::Triangle fan = {};
	const char *s = text;
	int64_t count = 0;
	while (count < 3 && (s = next_corner(s, fan.corner[count])) != nullptr) count++;
	if (count < 3) {
		if (count >= 1) c.lones.append() = Stretch::Lone{fan.corner[0], counts, at};
		if (count == 2) c.lones.append() = Stretch::Lone{fan.corner[1], counts, at};
		return;
	}
	if (c.marks.size() == 0 || c.marks[c.marks.size() - 1].counts != counts) {
		c.marks.append(Stretch::Mark{first_triangle, counts});
	}
	for (Vertex vertex = {};; count++) {
		if (3 * c.triangles.size() >= MaxRecords) {
			c.full = 1;
			return;
		}
		c.triangles.append() = fan;
		if ((s = next_corner(s, vertex)) == nullptr) break;
		fan.corner[1] = fan.corner[2];
		fan.corner[2] = vertex;
	}
	if (count > 3) c.polygons.append(Stretch::Polygon{3 * first_triangle, count});
}

void MeshFileOBJ::parse(const TextFile &text, Stretch &c) {
	// The values of a "v", "vn" or "vt" line: where they end, or nullptr for a bad number.
	auto values = [](Keyword keyword, const char *line, float *v) {
		if (keyword == Position) return read_floats(line + 1, v, 3);
		return read_floats(line + 2, v, keyword == Normal ? 3 : 2);
	};
	// The record of a "v", "vn" or "vt" line, with its values as read.
	auto add = [&c](Keyword keyword, const float *v, const char *rest, int64_t at) {
		if (rest == nullptr) c.note(Stretch::BadNumberFault, at);
		switch (keyword) {
			case Position:
				if (rest != nullptr && !c.colours) c.colours = colours_follow(rest);
				c.positions.append() = vec3(v[0], v[1], v[2]);
				c.full |= c.positions.size() > MaxRecords;
				break;
			case Normal:
				c.normals.append() = vec3(v[0], v[1], v[2]);
				c.full |= c.normals.size() > MaxRecords;
				break;
			default:
				// turned to the engine's v axis
				c.texcoords.append() = vec2(v[0], 1.0f - v[1]);
				c.full |= c.texcoords.size() > MaxRecords;
				break;
		}
	};
	// A line of values that ends where they do, which no '\\' goes on from (the numbers take
	// none), is read without a search for its end.
	auto quick = [&](Keyword keyword, const char *line, int64_t at) -> const char * {
		if (c.full || keyword < Position || keyword > Texcoord) return nullptr;
		float v[3] = {0.0f, 0.0f, 0.0f};
		const char *rest = values(keyword, line, v);
		if (rest == nullptr || !is_line_end(*rest) || goes_on(line, rest)) return nullptr;
		add(keyword, v, rest, at);
		return rest;
	};
	// a stretch that holds more records of a kind than a file may reads no more lines
	auto line = [&](Keyword keyword, const char *line, const char *line_end, int64_t at) {
		if (c.full) return;
		switch (keyword) {
			case Position:
			case Normal:
			case Texcoord: {
				float v[3] = {0.0f, 0.0f, 0.0f};
				add(keyword, v, values(keyword, line, v), at);
				break;
			}
			case Face:
				read_face(line + 1, c, at);
				c.full |= c.lones.size() > MaxRecords;
				break;
			case Group:
			case Material: {
				Stretch::Name name;
				name.corner = 3 * c.triangles.size();
				name.is_group = line[0] == 'g';
				const char *rest = line + (name.is_group ? 1 : 6);
				while (is_blank(*rest)) rest++;
				// note: a name is never longer than a String can hold
				size_t length = (size_t)(line_end - rest);
				if (length > (size_t)INT32_MAX / 2) length = (size_t)INT32_MAX / 2;
				name.text.assign(rest, (int)length);
				c.names.append(name);
				break;
			}
			case None:
				break;
		}
	};
	c.nul = read_stretch(text, c.cut, c.next_cut,
		[&](const char *begin, const char *end, int64_t at) { for_lines(begin, end, at, line, quick); });
}

// note: room is what the rest of the text would hold if it went on as the stretch being placed
// does, so that lists grow a few times where a file's records come in runs of one kind, as most
// files' do; but at most twice what a list needs, as the room a run that ends took stays taken
// (a limit of address space, ulimit -v, counts it) until the text is read, and at least a quarter
// more, so that it grows a bounded number of times
template <class T>
T *MeshFileOBJ::List<T>::extend(int n, int64_t room) {
	if ((int64_t)count + n + 1 > capacity) {
		const int64_t needed = (int64_t)count + n + 1;
		const int64_t wanted = std::max(needed + needed / 4, std::min(room, 2 * needed));
		const size_t bytes = (size_t)wanted * sizeof(T);
		void *grown = data ? Platform::remapPages(data, (size_t)capacity * sizeof(T), bytes) : Platform::mapPages(bytes);
		if (!grown) throw std::bad_alloc();
		data = static_cast<T *>(grown);
		capacity = wanted;
	}
	count += n;
	return data + count - n;
}

template <class T>
void MeshFileOBJ::List<T>::release() {
	Platform::unmapPages(data, (size_t)capacity * sizeof(T));
	data = nullptr;
	count = 0;
	capacity = 0;
}

template <class T>
void MeshFileOBJ::List<T>::trim() {
	if (capacity <= (int64_t)count + 1) return;
	void *trimmed = Platform::remapPages(data, (size_t)capacity * sizeof(T), (size_t)(count + 1) * sizeof(T));
	if (!trimmed) return;
	data = static_cast<T *>(trimmed);
	capacity = count + 1;
}

// the lists the reader has, whose destructors other files may call
template class MeshFileOBJ::List<vec3>;
template class MeshFileOBJ::List<vec2>;
template class MeshFileOBJ::List<Mesh::ListCorner>;

// Gives the stretch its place in the lists of the whole file, after the records of the stretches
// before it, and makes the lists that long; with placing.mutex held, in the text's order. Where a
// list grows, the records written so far move: that waits for the threads writing records.
// 0 when the file holds more than it may (the stretch is then freed).
int MeshFileOBJ::assign(Stretch &c, Placing &placing) {
	placing.full |= c.full || positions.size() + c.positions.size() > MaxRecords ||
		normals.size() + c.normals.size() > MaxRecords || texcoords.size() + c.texcoords.size() > MaxRecords ||
		corners.size() + 3 * c.triangles.size() > MaxRecords;
	if (placing.full) {
		c.release();
		return 0;
	}
	c.position_base = positions.size();
	c.normal_base = normals.size();
	c.texcoord_base = texcoords.size();
	c.corner_base = corners.size();
	const int num_positions = (int)c.positions.size(), num_normals = (int)c.normals.size(),
			  num_texcoords = (int)c.texcoords.size(), num_corners = (int)(3 * c.triangles.size());
	std::unique_lock<std::shared_mutex> alone(placing.growing, std::defer_lock);
	if (!positions.fits(num_positions) || !normals.fits(num_normals) || !texcoords.fits(num_texcoords) ||
		!corners.fits(num_corners)) {
		alone.lock();
	}
	// room for the rest of the text at the stretch's rate
	const double rest = (double)(placing.length - c.next_cut) / (double)std::max(c.next_cut - c.cut, (int64_t)1);
	auto room = [rest](int64_t count, int64_t n) {
		return (int64_t)std::min((double)count + (double)n * (1.0 + rest), (double)MaxRecords) + 1;
	};
	positions.extend(num_positions, room(positions.size(), num_positions));
	normals.extend(num_normals, room(normals.size(), num_normals));
	texcoords.extend(num_texcoords, room(texcoords.size(), num_texcoords));
	corners.extend(num_corners, room(corners.size(), num_corners));
	c.position_normals = normals.size() == 0;
	if (c.position_normals) placing.position_normals = corners.size();
	return 1;
}

namespace {

// The counts of the lists that a triangle's corners resolve against, in the lanes of its corners'
// indices (position, normal, texture coordinate of each corner, nine in a row).
struct TriangleCounts {
#ifdef __SSE2__
	__m128i a, b, c; // lanes p n t p, n t p n, t
	TriangleCounts(int64_t positions, int64_t normals, int64_t texcoords) {
		// note: each list holds at most MaxRecords records, within int32
		const int p = (int)positions, n = (int)normals, t = (int)texcoords;
		a = _mm_setr_epi32(p, n, t, p);
		b = _mm_setr_epi32(n, t, p, n);
		c = _mm_setr_epi32(t, 0, 0, 0);
	}
#else
	int64_t count[3];
	TriangleCounts(int64_t positions, int64_t normals, int64_t texcoords) : count{positions, normals, texcoords} {}
#endif
};

#ifdef __SSE2__
// resolve_index and whether each index is valid (1) or a normal or texture coordinate not given
// (2), in the two bits of each of four lanes.
inline __m128i resolve_lanes(__m128i index, __m128i count, int &valid, int &not_given) {
	const __m128i zero = _mm_setzero_si128(), none = _mm_set1_epi32(-1);
	const __m128i from_end = _mm_and_si128(_mm_cmpgt_epi32(zero, index), _mm_sub_epi32(count, none));
	const __m128i i = _mm_add_epi32(index, from_end);
	const __m128i inside = _mm_and_si128(_mm_cmpgt_epi32(count, i), _mm_cmpgt_epi32(i, none));
	valid = _mm_movemask_ps(_mm_castsi128_ps(inside));
	not_given = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(index, _mm_set1_epi32(MeshFileOBJ::NoIndex))));
	return _mm_or_si128(_mm_and_si128(inside, i), _mm_xor_si128(inside, none));
}
#endif

// Resolves the three corners of a fan triangle as resolve_corner does and writes them to out as place
// takes them: 0 (nothing written) when one names nothing. with_normals and with_texcoords are
// set when every corner names one; a triangle without gives -1 to all three corners, and with
// position_normals each corner takes its position's index as its normal.
inline int place_triangle(const MeshFileOBJ::Vertex *triangle, const TriangleCounts &counts, int position_normals,
	Mesh::ListCorner *out, int &with_normals, int &with_texcoords) {
#ifdef __SSE2__
	// the corners' nine indices in three vectors, the lanes of each kind:
	const int Positions = 1 << 0 | 1 << 3 | 1 << 6, Normals = 1 << 1 | 1 << 4 | 1 << 7, Texcoords = 1 << 2 | 1 << 5 | 1 << 8;
	const int32_t *indices = &triangle[0].position;
	int valid_a, valid_b, valid_c, not_given_a, not_given_b, not_given_c;
	const __m128i a = resolve_lanes(_mm_loadu_si128(reinterpret_cast<const __m128i *>(indices)), counts.a, valid_a, not_given_a);
	const __m128i b = resolve_lanes(_mm_loadu_si128(reinterpret_cast<const __m128i *>(indices + 4)), counts.b, valid_b, not_given_b);
	const __m128i c = resolve_lanes(_mm_cvtsi32_si128(indices[8]), counts.c, valid_c, not_given_c);
	const int valid = valid_a | valid_b << 4 | (valid_c & 1) << 8;
	const int not_given = not_given_a | not_given_b << 4 | (not_given_c & 1) << 8;
	if ((valid & Positions) != Positions || ((valid | not_given) & (Normals | Texcoords)) != (Normals | Texcoords)) return 0;
	with_normals = (valid & Normals) == Normals;
	with_texcoords = (valid & Texcoords) == Texcoords;
	// each corner's three lanes and a zero for its weld's work space
	const __m128i low = _mm_setr_epi32(-1, -1, -1, 0);
	__m128i corner[3] = {_mm_and_si128(a, low), _mm_and_si128(_mm_or_si128(_mm_srli_si128(a, 12), _mm_slli_si128(b, 4)), low),
		_mm_or_si128(_mm_srli_si128(b, 8), _mm_slli_si128(c, 8))};
	const __m128i missing = _mm_setr_epi32(0, position_normals || with_normals ? 0 : -1, with_texcoords ? 0 : -1, 0);
	for (int k = 0; k < 3; k++) {
		if (position_normals) corner[k] = _mm_shuffle_epi32(corner[k], _MM_SHUFFLE(3, 2, 0, 0));
		_mm_storeu_si128(reinterpret_cast<__m128i *>(out + k), _mm_or_si128(corner[k], missing));
	}
	return 1;
#else
	MeshFileOBJ::Vertex v[3] = {triangle[0], triangle[1], triangle[2]};
	int valid = 1;
	with_normals = with_texcoords = 1;
	for (MeshFileOBJ::Vertex &corner : v) {
		valid &= resolve_corner(corner, counts.count[0], counts.count[1], counts.count[2]);
		with_normals &= corner.normal >= 0;
		with_texcoords &= corner.texcoord >= 0;
	}
	if (!valid) return 0;
	for (int k = 0; k < 3; k++) {
		out[k].position = v[k].position;
		out[k].normal = position_normals ? v[k].position : with_normals ? v[k].normal : -1;
		out[k].texcoord = with_texcoords ? v[k].texcoord : -1;
		out[k].corner = 0;
	}
	return 1;
#endif
}

} // namespace

// Writes the stretch's records to its place in the lists, and frees them; with placing.growing
// held shared. Each corner is resolved against the lists as they stood at its line. A triangle
// that names nothing (its position does not exist, or a normal or texture coordinate given does
// not) is noted and ends the writing; a lone corner that names nothing is noted as the fault of
// its line. A triangle whose corners do not all give a normal takes the default normal (its
// position's while the file has no normal), likewise for texture coordinates.
void MeshFileOBJ::place(Stretch &c) {
	c.positions.copyTo(positions.get() + c.position_base);
	c.normals.copyTo(normals.get() + c.normal_base);
	c.texcoords.copyTo(texcoords.get() + c.texcoord_base);
	auto resolve = [&c](Vertex &corner, const Stretch::Counts &counts) {
		return resolve_corner(corner, c.position_base + counts.positions, c.normal_base + counts.normals,
			c.texcoord_base + counts.texcoords);
	};
	c.lones.forSpans([&](const Stretch::Lone *lones, int64_t n, int64_t) {
		for (int64_t i = 0; i < n; i++) {
			Vertex corner = lones[i].corner;
			if (!resolve(corner, lones[i].counts)) c.note(Stretch::BadIndexFault, lones[i].at);
		}
	});
	Mesh::ListCorner *out = corners.get() + c.corner_base;
	int mark = -1;
	int64_t next_mark = 0; // the first triangle of mark + 1
	TriangleCounts counts(0, 0, 0);
	c.triangles.forSpans([&](const Stretch::Triangle *triangles, int64_t n, int64_t first) {
		for (int64_t i = 0; i < n && c.bad_triangle < 0; i++, out += 3) {
			if (first + i >= next_mark) {
				while (mark + 1 < c.marks.size() && c.marks[mark + 1].triangle <= first + i) mark++;
				next_mark = mark + 1 < c.marks.size() ? c.marks[mark + 1].triangle : INT64_MAX;
				const Stretch::Counts &at = c.marks[mark].counts;
				counts = TriangleCounts(c.position_base + at.positions, c.normal_base + at.normals, c.texcoord_base + at.texcoords);
			}
			int with_normals, with_texcoords;
			if (!place_triangle(triangles[i].corner, counts, c.position_normals, out, with_normals, with_texcoords)) {
				c.bad_triangle = first + i;
				break;
			}
			c.missing_normals += !with_normals;
			c.missing_texcoords += !with_texcoords;
		}
	});
	c.release();
}

// Gives the corners placed without a normal or texture coordinate of their own the default, now
// that the lists are whole: the slot after the list, or, in a file without normals, the smooth
// normal of their position, which they took as placed.
void MeshFileOBJ::complete_corners(const std::vector<Stretch> &stretches, const Placing &placing) {
	int64_t missing_normals = 0, missing_texcoords = 0;
	for (const Stretch &c : stretches) {
		missing_normals += c.position_normals ? 0 : c.missing_normals;
		missing_texcoords += c.missing_texcoords;
	}
	const int has_normals = normals.size() > 0;
	const int fix_normals = has_normals && (placing.position_normals > 0 || missing_normals > 0);
	const int fix_texcoords = texcoords.size() > 0 && missing_texcoords > 0;
	if (!fix_normals && !fix_texcoords) return;
	const int default_normal = normals.size(), default_texcoord = texcoords.size();
	const int64_t position_normals = placing.position_normals;
	Mesh::ListCorner *list = corners.get();
	Parallel::forRanges(corners.size(), CornerGrain, [&](int begin, int end) {
		for (int i = begin; i < end; i++) {
			if (fix_normals && (i < position_normals || list[i].normal < 0)) list[i].normal = default_normal;
			if (fix_texcoords && list[i].texcoord < 0) list[i].texcoord = default_texcoord;
		}
	});
}

// Faces of more than three corners were fanned as they were read, before every position they
// name was. Each one whose fan does not cover it once is triangulated again in place, from the
// corners its fan holds.
// A polygon some of whose corners lack a normal or texture coordinate gives the default to every
// triangle (the fan gave it to those that used such a corner).
int MeshFileOBJ::triangulate_polygons(const std::vector<Stretch> &stretches, const char *name, int64_t &not_simple) {
	Mesh::ListCorner *const list = corners.get();
	// without "vn" each corner takes its position's smooth normal; triangles without normals or
	// texture coordinates take the defaults past the file's own
	const int no_normals = normals.size() == 0;
	const int default_normal = normals.size(), default_texcoord = texcoords.size();
	const int64_t budget = PolygonTriangulator::budget(corners.size());
	// Each polygon may take what the others have not spent so far (a thread adds its own steps to
	// the shared count now and then, and counts those it has not added yet as spent): the budget
	// then runs out on exactly the files whose polygons take more in all, whichever order the
	// threads take them in.
	const int64_t AddSteps = 1 << 16;
	std::atomic<int64_t> spent{0}, crossing{0};
	std::atomic<int> over{0};
	const vec3 *p = positions.get();
	Parallel::forEach((int)stretches.size(), [&](int i) {
		PolygonTriangulator triangulator;
		Vector<vec3> points;
		Vector<Mesh::ListCorner> polygon;
		int64_t own_crossing = 0, own_spent = 0;
		const Stretch &c = stretches[(size_t)i];
		for (const Stretch::Polygon &face : c.polygons) {
			if (over.load(std::memory_order_relaxed)) return;
			Mesh::ListCorner *fan = list + c.corner_base + face.corner;
			const int n = (int)face.count;
			points.resize(n);
			polygon.resize(n);
			int with_normals = 1, with_texcoords = 1;
			for (int k = 0; k < n; k++) {
				polygon[k] = fan[PolygonTriangulator::fanPlace(k)];
				points[k] = p[polygon[k].position];
				with_normals &= no_normals || polygon[k].normal != default_normal;
				with_texcoords &= polygon[k].texcoord != default_texcoord;
			}
			const int64_t allowance = budget - spent.load(std::memory_order_relaxed) - own_spent;
			int64_t left = allowance;
			const PolygonTriangulator::Result result = triangulator.triangulate(points.get(), n, left);
			own_spent += allowance - left;
			if (result == PolygonTriangulator::OverBudget) {
				over = 1;
				return;
			}
			if (own_spent >= AddSteps) {
				spent += own_spent;
				own_spent = 0;
			}
			own_crossing += result == PolygonTriangulator::NotSimple;
			if (result != PolygonTriangulator::Clipped) continue;
			const int *triangles = triangulator.triangles();
			for (int j = 0; j < 3 * (n - 2); j++) {
				fan[j] = polygon[triangles[j]];
				if (!with_normals) fan[j].normal = default_normal;
				if (!with_texcoords) fan[j].texcoord = default_texcoord;
			}
		}
		spent += own_spent;
		crossing += own_crossing;
	});
	if (over || spent > budget) {
		PolygonTriangulator::failOverBudget("MeshFileOBJ::load()", name);
		return 0;
	}
	not_simple = crossing;
	return 1;
}

// The surfaces: runs of corners between group and material lines, named after them.
void MeshFileOBJ::name_surfaces(const std::vector<Stretch> &stretches, const char *name) {
	surfaces.append(Surface());
	surfaces[0].name = String::basename(name);
	InlineString group, material;
	for (const Stretch &c : stretches) {
		for (const Stretch::Name &n : c.names) {
			const int corner = (int)(c.corner_base + n.corner);
			surfaces[surfaces.size() - 1].end = corner;
			// a name that follows no face since the surface began renames it
			if (corner > surfaces[surfaces.size() - 1].begin) {
				surfaces.append(Surface());
				surfaces[surfaces.size() - 1].begin = corner;
			}
			Surface &surface = surfaces[surfaces.size() - 1];
			(n.is_group ? group : material).assign(n.text);
			if (n.is_group) surface.name = group;
			else if (group.size() > 0) surface.name = group + "-" + material;
			else surface.name = material;
		}
	}
	surfaces[surfaces.size() - 1].end = corners.size();
}

// Without "vn" records every position gets the normalised sum of the unit normals of the
// triangles that use it, one contribution per corner. Each thread owns a range of positions and
// walks every triangle for them, so that every sum adds its triangles in file order, on any
// number of threads.
void MeshFileOBJ::create_normals() {
	vec3 *sums = normals.extend(positions.size());
	const vec3 *p = positions.get();
	const Mesh::ListCorner *list = corners.get();
	const int num_corners = corners.size();
	Parallel::forRanges(positions.size(), NormalGrain, [&](int begin, int end) {
		for (int i = begin; i < end; i++) sums[i] = vec3(0.0f, 0.0f, 0.0f);
		for (int i = 0; i < num_corners; i += 3) {
			const int p0 = list[i].position, p1 = list[i + 1].position, p2 = list[i + 2].position;
			const int own0 = p0 >= begin && p0 < end, own1 = p1 >= begin && p1 < end, own2 = p2 >= begin && p2 < end;
			if (!(own0 | own1 | own2)) continue;
			const vec3 n = triangleNormal(p[p0], p[p1], p[p2]);
			if (own0) sums[p0] += n;
			if (own1) sums[p1] += n;
			if (own2) sums[p2] += n;
		}
		for (int i = begin; i < end; i++) sums[i] = normalize(sums[i]);
	});
}

int MeshFileOBJ::load(Mesh &mesh, const char *name) {
	TextFile text;
	if (!open_text(name, text)) return 0;

	// Stretches cut at equal distances: more than threads, so that a thread that is held up
	// leaves its share to the others.
	const int64_t length = text.getTextSize();
	int64_t wanted = std::max(4 * (int64_t)Parallel::getThreads(), length / MaxStretchBytes);
	if (wanted > length / (int64_t)MinChunkBytes) wanted = length / (int64_t)MinChunkBytes;
	if (wanted < 1) wanted = 1;
	ChunkPool pool;
	std::vector<Stretch> stretches((size_t)wanted);
	for (int64_t i = 0; i < wanted; i++) {
		stretches[(size_t)i].use(pool);
		stretches[(size_t)i].cut = length * i / wanted;
		stretches[(size_t)i].next_cut = length * (i + 1) / wanted;
	}
	const int num_stretches = (int)wanted;
	Placing placing;
	placing.length = length;
	placing.read.assign((size_t)num_stretches, 0);
	placing.window = 2 * Parallel::getThreads();
	Parallel::forEach(num_stretches, [&](int i) {
		std::unique_lock<std::mutex> lock(placing.mutex);
		placing.turn.wait(lock, [&] { return i < placing.next + placing.window || placing.stopped; });
		lock.unlock();
		try {
			parse(text, stretches[i]);
			lock.lock();
			placing.read[(size_t)i] = 1;
			const int first = placing.next;
			for (; placing.next < num_stretches && placing.read[(size_t)placing.next]; placing.next++) {
				if (assign(stretches[(size_t)placing.next], placing)) placing.placed.push_back(placing.next);
			}
			if (placing.next > first) placing.turn.notify_all();
			while (!placing.placed.empty()) {
				Stretch &c = stretches[(size_t)placing.placed.back()];
				placing.placed.pop_back();
				lock.unlock();
				{
					std::shared_lock<std::shared_mutex> writing(placing.growing);
					place(c);
				}
				lock.lock();
			}
		} catch (...) {
			// note: the stretches after this one would wait for it for ever
			if (!lock.owns_lock()) lock.lock();
			placing.stopped = 1;
			placing.turn.notify_all();
			throw;
		}
	});
	// every stretch gave its blocks back as it was placed, or found the file too large
	pool.clear();
	positions.trim();
	normals.trim();
	texcoords.trim();
	corners.trim();
	for (const Stretch &c : stretches) {
		if (c.nul >= 0) {
			Log::error("MeshFileOBJ::load(): NUL byte in \"%s\" file at line %lld\n", name, line_at(text, c.nul));
			return 0;
		}
	}
	// a file that gave fewer bytes than its size holds more than was read: never a prefix
	if (placing.full || text.hasShortRead()) {
		Log::error("MeshFileOBJ::load(): can't read \"%s\" file\n", name);
		return 0;
	}
	for (const Stretch &c : stretches) colours |= c.colours;
	// the stretches are in the text's order; the first fault of a stretch is the earlier of the
	// one its lines noted and the line of the first triangle that names nothing
	for (Stretch &c : stretches) {
		if (c.bad_triangle >= 0) {
			const int64_t at = face_line_at(text, c.cut, c.next_cut, c.bad_triangle);
			if (at < 0) {
				// note: the file changed since it was read
				Log::error("MeshFileOBJ::load(): can't read \"%s\" file\n", name);
				return 0;
			}
			c.note(Stretch::BadIndexFault, at);
		}
		if (c.fault == Stretch::NoFault) continue;
		const char *what = c.fault == Stretch::BadIndexFault ? "bad face index" : "bad number";
		Log::error("MeshFileOBJ::load(): %s in \"%s\" file at line %lld\n", what, name, line_at(text, c.fault_at));
		return 0;
	}
	text.release();

	complete_corners(stretches, placing);
	int64_t not_simple = 0;
	if (!triangulate_polygons(stretches, name, not_simple)) return 0;
	name_surfaces(stretches, name);
	stretches.clear();
	if (normals.size() == 0) create_normals();
	if (!build(mesh, name)) return 0;
	if (not_simple > 0) PolygonTriangulator::warnNotSimple("MeshFileOBJ::load()", name, not_simple);
	return 1;
}

// One mesh surface per OBJ surface with a triangle, welded straight from the lists:
// Mesh::weldCorners makes what createIndices would of the corners laid out one by one, without
// those per-corner arrays.
int MeshFileOBJ::build(Mesh &mesh, const char *name) {
	int num_surfaces = 0;
	for (const Surface &surface : surfaces) num_surfaces += surface.end > surface.begin;
	if (num_surfaces == 0) {
		Log::error("MeshFileOBJ::load(): no triangles in \"%s\" file\n", name);
		return 0;
	}
	normals.slotAfter() = vec3(0.0f, 0.0f, 1.0f);
	const int has_texcoords = texcoords.size() > 0;
	texcoords.slotAfter() = vec2(0.0f, 0.0f);

	mesh.surfaces.reserve(mesh.surfaces.size() + num_surfaces);
	for (const Surface &surface : surfaces) {
		const int num = surface.end - surface.begin;
		if (num == 0) continue;
		mesh.surfaces.append(Mesh::Surface());
		int index = mesh.surfaces.size() - 1;
		mesh.surfaces[index].name = surface.name;
		mesh.weldCorners(index, positions.get(), normals.get(), has_texcoords ? texcoords.get() : nullptr,
			corners.get() + surface.begin, num);
	}
	positions.release();
	normals.release();
	texcoords.release();
	corners.release();

	if (!mesh.createBounds(-1)) return 0;
	// The weld makes sound index lists; the check is for the values the text gave.
	if (!MeshFile::checkLoaded(mesh, "MeshFileOBJ::load()", name)) return 0;
	if (colours) Log::warning("MeshFileOBJ::load(): vertex colours in \"%s\" file are not read\n", name);
	return 1;
}

// -- Writing

namespace {

// Whether the surface's base shape has vertices: the surfaces the writer writes.
int is_written(const Mesh::Surface &s) {
	return s.targets.size() > 0 && s.targets[0].vertices.size() > 0;
}

// The surface's name as one line of its own: a line break in it would start another record, and a
// last '\\' would take the next line in.
InlineString name_line(const String &name) {
	InlineString line;
	line.assign(name);
	for (int i = 0; i < line.size(); i++) {
		if (line[i] == '\n' || line[i] == '\r') line[i] = ' ';
	}
	if (line.size() > 0 && line[line.size() - 1] == '\\') line.append(' ');
	return line;
}

} // namespace

int MeshFileOBJ::save(const Mesh &mesh, const char *name, const char *path) {
	if (path == nullptr) path = name;
	// Refused before anything is written: a file without a surface (an .anim's bones and
	// animations), or a value that no reader takes.
	int any = 0;
	for (const Mesh::Surface &s : mesh.surfaces) any |= is_written(s);
	if (!any) {
		Log::error("MeshFileOBJ::save(): no surface with vertices, can't write \"%s\" file\n", name);
		return 0;
	}
	InlineString reason;
	for (int i = 0; i < mesh.surfaces.size(); i++) {
		if (!mesh.checkSurfaceValues(i, reason)) {
			Log::error("MeshFileOBJ::save(): %s, can't write \"%s\" file\n", reason.get(), name);
			return 0;
		}
	}
	File file;
	if (!file.open(path, "wb")) {
		Log::error("MeshFileOBJ::save(): can't create \"%s\" file\n", name);
		return 0;
	}
	file.printf("# Quenvar OBJ export\n");
	// 64-bit so that the running numbers of a huge mesh cannot overflow
	long long position_base = 1, normal_base = 1, texcoord_base = 1;
	for (const Mesh::Surface &s : mesh.surfaces) {
		if (!is_written(s)) continue;
		const Mesh::Target &target = s.targets[0];
		file.printf("g %s\n", name_line(s.name).get());
		for (const vec3 &v : target.vertices) file.printf("v %f %f %f\n", v.x, v.y, v.z);
		if (target.tangents.size() > 0) {
			for (const quat &t : target.tangents) {
				vec3 n = t.getNormal();
				file.printf("vn %f %f %f\n", n.x, n.y, n.z);
			}
		} else {
			for (const vec3 &n : target.normals) file.printf("vn %f %f %f\n", n.x, n.y, n.z);
		}
		for (const vec2 &t : s.texcoords_0) file.printf("vt %f %f\n", t.x, 1.0f - t.y);

		int corners = s.cindices.size() / 3 * 3;
		int has_normals = target.tangents.size() > 0 || target.normals.size() > 0;
		int has_texcoords = s.texcoords_0.size() > 0;
		// note: attribute indices are written only when every corner has one
		int has_tindices = s.tindices.size() > 0 && s.tindices.size() >= corners;
		for (int i = 0; i < corners; i += 3) {
			long long p[3], n[3] = {}, t[3] = {};
			for (int j = 0; j < 3; j++) {
				p[j] = s.cindices[i + j] + position_base;
				if (has_tindices) {
					n[j] = s.tindices[i + j] + normal_base;
					t[j] = s.tindices[i + j] + texcoord_base;
				}
			}
			if (has_normals && has_texcoords && has_tindices) {
				file.printf("f %lld/%lld/%lld %lld/%lld/%lld %lld/%lld/%lld\n", p[0], t[0], n[0], p[1], t[1], n[1], p[2], t[2], n[2]);
			} else if (has_normals && has_tindices) {
				file.printf("f %lld//%lld %lld//%lld %lld//%lld\n", p[0], n[0], p[1], n[1], p[2], n[2]);
			} else if (has_texcoords && has_tindices) {
				file.printf("f %lld/%lld %lld/%lld %lld/%lld\n", p[0], t[0], p[1], t[1], p[2], t[2]);
			} else {
				file.printf("f %lld %lld %lld\n", p[0], p[1], p[2]);
			}
		}

		position_base += target.vertices.size();
		normal_base += target.tangents.size() > 0 ? target.tangents.size() : target.normals.size();
		texcoord_base += s.texcoords_0.size();
	}

	// note: close() also reports writes that failed while still buffered, as on a full disk
	int failed = file.getError();
	if (file.close() != 0) failed = 1;
	if (failed) {
		Log::error("MeshFileOBJ::save(): can't write \"%s\" file\n", name);
		// never a device such as /dev/full, which may be ours to remove when we run as root
		if (FileSystem::isFile(path)) FileSystem::remove(path);
		return 0;
	}
	return 1;
}
