// The OBJ reader parses the file in stretches on several threads, each stretch read in small
// blocks, twice: first to count its records, so that every stretch knows where its records go in
// the lists of the whole file, then to parse them straight into those lists. The file is never
// held whole, and a single pass over it would read the very same. The writer prints the records
// surface by surface.
#include "converter/importers/MeshFileOBJ.h"

#include "converter/importers/MeshFile.h"
#include "converter/importers/PolygonTriangulator.h"
#include "core/File.h"
#include "core/FileSystem.h"
#include "core/Log.h"
#include "core/Parallel.h"
#include "core/TextFile.h"
#include "math/Triangle.h"
#include "mesh/Mesh.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

int is_blank(char c) {
	return c == ' ' || c == '\t';
}

int is_line_end(char c) {
	return c == '\n' || c == '\r' || c == 0;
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

// A read index against a list of count records: a negative index counts back from the end, so -1
// (the file's -1 minus 1 plus 1) is the last record read so far. -1 when outside the list.
int32_t resolve_index(int32_t index, int count) {
	int64_t i = index;
	if (i < 0) i += 1 + (int64_t)count;
	return i >= 0 && i < count ? (int32_t)i : -1;
}

// The end of the number that the token at s is wholly (MeshFile::decimalEnd), or nullptr when the
// token, which ends at a blank or the line's end, is anything else ("inf", "nan", "0x10", "0,5",
// "-1.#IND", "1e").
const char *number_end(const char *s) {
	s = MeshFile::decimalEnd(s);
	return s != nullptr && (is_blank(*s) || is_line_end(*s)) ? s : nullptr;
}

// Up to n blank-separated numbers of a "v", "vn" or "vt" line after its keyword, each read with
// String::atof; missing ones stay as they are. Returns the text after them, or nullptr when one is
// not wholly a number or lies beyond float. In place: the threads that parse stretches of the
// text only read it.
const char *read_floats(const char *s, float *values, int n) {
	for (int i = 0; i < n; i++) {
		while (is_blank(*s)) s++;
		if (is_line_end(*s)) return s;
		const char *token = s;
		s = number_end(s);
		if (s == nullptr) return nullptr;
		values[i] = String::atof(token, s);
		if (!std::isfinite(values[i])) return nullptr;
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
Keyword line_keyword(const char *line) {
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
size_t read_corner(const char *text, MeshFileOBJ::Vertex &vertex, ReadIndex read) {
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

// Resolves a corner read by read_vertex against the lists as they stand at its line. 0 when it
// names nothing: no position, or a position, normal or texture coordinate outside its list.
// Normals and texture coordinates not given resolve to -1.
int resolve_corner(MeshFileOBJ::Vertex &vertex, int64_t positions, int64_t normals, int64_t texcoords) {
	const int normal_given = vertex.normal != MeshFileOBJ::NoIndex;
	const int texcoord_given = vertex.texcoord != MeshFileOBJ::NoIndex;
	vertex.position = resolve_index(vertex.position, (int)positions);
	vertex.normal = resolve_index(vertex.normal, (int)normals);
	vertex.texcoord = resolve_index(vertex.texcoord, (int)texcoords);
	return vertex.position >= 0 && (vertex.normal >= 0 || !normal_given) && (vertex.texcoord >= 0 || !texcoord_given);
}

// The length of an index token as MeshFileOBJ::read_index reads it, without its value.
size_t index_length(const char *text, int32_t &) {
	const char *s = text;
	while (*s != '/' && !is_blank(*s) && !is_line_end(*s)) s++;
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
	const char *s = text;
	// note: the number never runs past the token, whose end is no digit, sign or prefix
	int32_t value = parse_index(s);
	while (*s != '/' && !is_blank(*s) && !is_line_end(*s)) s++;
	size_t length = (size_t)(s - text);
	index = length <= (size_t)MaxIndexLength ? value : BadIndex;
	return length;
}

size_t MeshFileOBJ::read_vertex(const char *text, Vertex &vertex) {
	return read_corner(text, vertex, read_index);
}

// -- Reading

// One stretch of the text, read on a thread of its own: the lines that start in it. A stretch
// starts behind the first '\n' at or after its cut that ends a line (the first one at the text's
// start) and ends where the next one starts, so that the stretches read the very lines that one
// pass over the whole text would. A line that ends in '\\' goes on over its line end.
struct MeshFileOBJ::Stretch {
	// A line that fails the file: a stretch notes the first it reads.
	enum Fault { NoFault, BadIndexFault, BadNumberFault };

	// A group or material line, met when the file's first `corner` corners were read.
	struct Name {
		int corner = 0;
		int is_group = 0;
		String text;
	};

	int64_t cut = 0;
	int64_t next_cut = 0; // the next stretch's cut; for the last one the text's size
	int64_t nul = -1;     // where a NUL in the stretch is, which no text holds
	// Counted by the first pass; the records of the stretches before this one.
	int64_t num_positions = 0, num_normals = 0, num_texcoords = 0, num_corners = 0;
	int64_t position_base = 0, normal_base = 0, texcoord_base = 0, corner_base = 0;
	// Read by the second pass, which must meet what the first one counted.
	int64_t positions_read = 0, normals_read = 0, texcoords_read = 0, corners_read = 0;
	int64_t dropped = 0; // triangles with a position that does not exist
	Vector<Name> names;
	Fault fault = NoFault;
	int64_t fault_at = -1; // the text's offset of the first faulty line
	int colours = 0;       // a "v" line carries colours, which are not read

	void note(Fault kind, int64_t at) {
		if (fault != NoFault) return;
		fault = kind;
		fault_at = at;
	}
	// A face of more than three corners, fanned from its first corner where the file's corners
	// start (see triangulate_polygons).
	struct Polygon {
		int corner;
		int count;
	};
	Vector<Polygon> polygons;
};

// What the second pass writes into: the lists of the whole file, and the corners of every face
// as the weld takes them (Mesh::ListCorner), three per triangle in file order.
struct MeshFileOBJ::Lists {
	vec3 *positions;
	vec3 *normals;
	vec2 *texcoords;
	Mesh::ListCorner *corners;
	int no_normals;       // the file has no "vn": each corner takes its position's smooth normal
	int default_normal;   // for triangles without normals
	int default_texcoord; // for triangles without texture coordinates
};

namespace {

// Stretches are at least this long: a thread then has enough to parse to pay for itself.
const size_t MinChunkBytes = 64 * 1024;
// A stretch is read in blocks of this size (a line longer than a block grows its buffer).
const size_t ReadBlock = 64 * 1024;
// Smooth normals are shared out between threads in ranges of at least this many positions.
const int NormalGrain = 1 << 14;

// Whether the '\n' at p goes on with the next line: '\\' stands before it, or before the '\r'
// before it. first is the buffer's first byte: the buffer holds the two bytes before every '\n'
// looked at, or what lies before first ends a line or is the text's start.
int continues(const char *first, const char *p) {
	if (p - first >= 1 && p[-1] == '\\') return 1;
	return p - first >= 2 && p[-1] == '\r' && p[-2] == '\\';
}

// The first '\n' in [b + from, b + to) that ends a line, or nullptr.
const char *first_line_end(const char *b, size_t from, size_t to) {
	for (;;) {
		const char *p = (const char *)std::memchr(b + from, '\n', to - from);
		if (p == nullptr || !continues(b, p)) return p;
		from = (size_t)(p + 1 - b);
	}
}

// The last '\n' in [b + from, b + to) that ends a line, or nullptr.
const char *last_line_end(const char *b, size_t from, size_t to) {
	for (;;) {
		const char *p = (const char *)memrchr(b + from, '\n', to - from);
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
		s += MeshFileOBJ::read_line(s);
		if (!goes_on(next, s)) {
			joined.append(next, (size_t)(s - next));
			return s;
		}
		joined.append(next, (size_t)(s - 1 - next));
	}
}

// Calls line(keyword, text, line_end, at) for every line in [s, end), which ends after a '\n'
// that ends a line, at a NUL or at the text's end: the lines that one walk over the whole text
// meets there. at is the text's offset of the line, s being at the offset base. A line that goes
// on over line ends comes joined, from a copy.
template <class Line>
void for_lines(const char *s, const char *end, int64_t base, const Line &line) {
	const char *const begin = s;
	std::string joined;
	while (s < end) {
		while (s < end && (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r')) s++;
		if (s >= end) break;
		const char *text = s;
		s += MeshFileOBJ::read_line(s);
		const int64_t at = base + (text - begin);
		if (goes_on(text, s)) {
			s = join_lines(text, s, joined);
			const char *whole = joined.c_str();
			while (is_blank(*whole)) whole++;
			line(line_keyword(whole), whole, joined.c_str() + joined.size(), at);
			continue;
		}
		line(line_keyword(text), text, s, at);
	}
}

// Reads the stretch from cut to the first '\n' at or after next_cut that ends a line (the first
// stretch from the text's start) and calls lines(begin, end, at) for its text, piece by piece, each
// piece whole lines with a NUL after it, at the text's offset of begin. Returns where a NUL stopped
// the reading, or -1.
template <class Lines>
int64_t read_stretch(const TextFile &text, int64_t cut, int64_t next_cut, const Lines &lines) {
	size_t capacity = ReadBlock;
	std::unique_ptr<char[]> buffer(new char[capacity + 1]);
	// from two bytes before the cut, which tell whether a '\n' at the cut ends a line
	int64_t offset = cut >= 2 ? cut - 2 : 0; // the text's position of buffer[0]
	size_t filled = 0, start = 0;
	// Drops what lies before start and reads on; 0 at the text's end.
	auto read_on = [&]() {
		std::memmove(buffer.get(), buffer.get() + start, filled - start);
		offset += (int64_t)start;
		filled -= start;
		start = 0;
		if (filled == capacity) {
			std::unique_ptr<char[]> grown(new char[2 * capacity + 1]);
			std::memcpy(grown.get(), buffer.get(), filled);
			buffer.swap(grown);
			capacity *= 2;
		}
		const size_t got = text.readText(offset + (int64_t)filled, buffer.get() + filled, capacity - filled);
		filled += got;
		buffer[filled] = 0;
		return got > 0;
	};
	if (!read_on()) return -1;
	if (cut > 0) {
		size_t from = (size_t)(cut - offset);
		const char *newline;
		while ((newline = first_line_end(buffer.get(), from, filled)) == nullptr) {
			// the last two bytes stay, for the '\n' that may come right after them
			const size_t keep = filled < 2 ? filled : 2;
			start = filled - keep;
			from = keep;
			if (!read_on()) return -1;
		}
		// no line starts in the stretch when its first '\n' already ends the next one's search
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

} // namespace

// Fan triangulation: corners (0, k - 1, k) for every k from 2 on, with the indices resolved
// against the lists as they stand at this line; triangles whose positions do not all exist are
// counted in dropped, with a position of -1, for build to leave out. A face of more than three
// corners is listed for triangulate_polygons, which replaces the fan where it does not cover it.
// Returns 0 when a corner names nothing.
int MeshFileOBJ::read_face(const char *text, Stretch &c, const Lists &lists) {
	const int64_t num_positions = c.position_base + c.positions_read;
	const int64_t num_normals = c.normal_base + c.normals_read;
	const int64_t num_texcoords = c.texcoord_base + c.texcoords_read;
	const int64_t face_corners = c.corners_read;
	Vertex first = {}, previous = {}, vertex;
	int count = 0, sound = 1;
	for (size_t used; (used = read_vertex(text, vertex)) != 0; text += used) {
		sound &= resolve_corner(vertex, num_positions, num_normals, num_texcoords);
		if (count == 0) {
			first = vertex;
		} else if (count >= 2) {
			// note: past the count the file has changed since the first pass, which fails the load
			if (c.corners_read + 3 <= c.num_corners) {
				const Vertex triangle[3] = {first, previous, vertex};
				Mesh::ListCorner *corners = lists.corners + c.corner_base + c.corners_read;
				int valid = 1, with_normals = 1, with_texcoords = 1;
				for (const Vertex &v : triangle) {
					valid &= v.position >= 0;
					with_normals &= v.normal >= 0;
					with_texcoords &= v.texcoord >= 0;
				}
				for (int n = 0; n < 3; n++) {
					corners[n].position = triangle[n].position;
					corners[n].normal = lists.no_normals ? triangle[n].position
						: with_normals                   ? triangle[n].normal
														 : lists.default_normal;
					corners[n].texcoord = with_texcoords ? triangle[n].texcoord : lists.default_texcoord;
				}
				if (!valid) {
					corners[0].position = -1;
					c.dropped++;
				}
			}
			c.corners_read += 3;
		}
		previous = vertex;
		count++;
	}
	// the fan of a polygon is checked once every position is read
	if (count > 3 && c.corners_read <= c.num_corners) {
		c.polygons.append(Stretch::Polygon{(int)(c.corner_base + face_corners), count});
	}
	return sound;
}

// Counts the stretch's records, so that each stretch knows the records before it.
void MeshFileOBJ::count_records(const TextFile &text, Stretch &c) {
	c.nul = read_stretch(text, c.cut, c.next_cut, [&c](const char *begin, const char *end, int64_t at) {
		for_lines(begin, end, at, [&c](Keyword keyword, const char *line, const char *, int64_t) {
			c.num_positions += keyword == Position;
			c.num_normals += keyword == Normal;
			c.num_texcoords += keyword == Texcoord;
			if (keyword == Face) c.num_corners += 3 * face_triangles(line + 1);
		});
	});
}

void MeshFileOBJ::parse(const TextFile &text, Stretch &c, const Lists &lists) {
	auto line = [&](Keyword keyword, const char *line, const char *line_end, int64_t at) {
		switch (keyword) {
			case Position: {
				float v[3] = {0.0f, 0.0f, 0.0f};
				const char *rest = read_floats(line + 1, v, 3);
				if (rest == nullptr) c.note(Stretch::BadNumberFault, at);
				else if (!c.colours) c.colours = colours_follow(rest);
				if (c.positions_read < c.num_positions) lists.positions[c.position_base + c.positions_read] = vec3(v[0], v[1], v[2]);
				c.positions_read++;
				break;
			}
			case Normal: {
				float v[3] = {0.0f, 0.0f, 0.0f};
				if (read_floats(line + 2, v, 3) == nullptr) c.note(Stretch::BadNumberFault, at);
				if (c.normals_read < c.num_normals) lists.normals[c.normal_base + c.normals_read] = vec3(v[0], v[1], v[2]);
				c.normals_read++;
				break;
			}
			case Texcoord: {
				float v[2] = {0.0f, 0.0f};
				if (read_floats(line + 2, v, 2) == nullptr) c.note(Stretch::BadNumberFault, at);
				// turned to the engine's v axis
				if (c.texcoords_read < c.num_texcoords) lists.texcoords[c.texcoord_base + c.texcoords_read] = vec2(v[0], 1.0f - v[1]);
				c.texcoords_read++;
				break;
			}
			case Face:
				if (!read_face(line + 1, c, lists)) c.note(Stretch::BadIndexFault, at);
				break;
			case Group:
			case Material: {
				Stretch::Name name;
				name.corner = (int)(c.corner_base + c.corners_read);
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
	read_stretch(text, c.cut, c.next_cut,
		[&line](const char *begin, const char *end, int64_t at) { for_lines(begin, end, at, line); });
}

// Faces of more than three corners were fanned as they were read, before every position they
// name was. Each one whose fan does not cover it once is triangulated again in place, from the
// corners its fan holds.
// A polygon some of whose corners lack a normal or texture coordinate gives the default to every
// triangle (the fan gave it to those that used such a corner), and one with a triangle dropped
// keeps the fan.
int MeshFileOBJ::triangulate_polygons(const std::vector<Stretch> &stretches, const Lists &lists, int num_corners,
	const char *name, int64_t &not_simple) {
	const int64_t budget = PolygonTriangulator::budget(num_corners);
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
		for (const Stretch::Polygon &face : stretches[(size_t)i].polygons) {
			if (over.load(std::memory_order_relaxed)) return;
			Mesh::ListCorner *fan = lists.corners + face.corner;
			const int n = face.count;
			int dropped = 0;
			for (int t = 0; t < n - 2; t++) dropped |= fan[3 * t].position < 0;
			if (dropped) continue;
			points.resize(n);
			polygon.resize(n);
			int with_normals = 1, with_texcoords = 1;
			for (int k = 0; k < n; k++) {
				polygon[k] = fan[PolygonTriangulator::fanPlace(k)];
				points[k] = p[polygon[k].position];
				with_normals &= lists.no_normals || polygon[k].normal != lists.default_normal;
				with_texcoords &= polygon[k].texcoord != lists.default_texcoord;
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
				if (!with_normals) fan[j].normal = lists.default_normal;
				if (!with_texcoords) fan[j].texcoord = lists.default_texcoord;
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
void MeshFileOBJ::name_surfaces(const std::vector<Stretch> &stretches, int num_corners, const char *name) {
	surfaces.append(Surface());
	surfaces[0].name = String::basename(name);
	InlineString group, material;
	for (const Stretch &c : stretches) {
		for (const Stretch::Name &n : c.names) {
			surfaces[surfaces.size() - 1].end = n.corner;
			// a name that follows no face since the surface began renames it
			if (n.corner > surfaces[surfaces.size() - 1].begin) {
				surfaces.append(Surface());
				surfaces[surfaces.size() - 1].begin = n.corner;
			}
			Surface &surface = surfaces[surfaces.size() - 1];
			(n.is_group ? group : material).assign(n.text);
			if (n.is_group) surface.name = group;
			else if (group.size() > 0) surface.name = group + "-" + material;
			else surface.name = material;
		}
	}
	surfaces[surfaces.size() - 1].end = num_corners;
}

// Without "vn" records every position gets the normalised sum of the unit normals of the
// triangles that use it, one contribution per corner. Each thread owns a range of positions and
// walks every triangle for them, so that every sum adds its triangles in file order, on any
// number of threads.
void MeshFileOBJ::create_normals(const Mesh::ListCorner *corners, int num_corners) {
	normals.allocate(positions.size());
	vec3 *sums = normals.get();
	const vec3 *p = positions.get();
	Parallel::forRanges(positions.size(), NormalGrain, [&](int begin, int end) {
		for (int i = begin; i < end; i++) sums[i] = vec3(0.0f, 0.0f, 0.0f);
		for (int i = 0; i < num_corners; i += 3) {
			const int p0 = corners[i].position, p1 = corners[i + 1].position, p2 = corners[i + 2].position;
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
	int64_t wanted = 4 * (int64_t)Parallel::getThreads();
	if (wanted > length / (int64_t)MinChunkBytes) wanted = length / (int64_t)MinChunkBytes;
	if (wanted < 1) wanted = 1;
	std::vector<Stretch> stretches((size_t)wanted);
	for (int64_t i = 0; i < wanted; i++) {
		stretches[(size_t)i].cut = length * i / wanted;
		stretches[(size_t)i].next_cut = length * (i + 1) / wanted;
	}
	const int num_stretches = (int)wanted;
	Parallel::forEach(num_stretches, [&](int i) { count_records(text, stretches[i]); });
	for (const Stretch &c : stretches) {
		if (c.nul >= 0) {
			Log::error("MeshFileOBJ::load(): NUL byte in \"%s\" file at line %lld\n", name, line_at(text, c.nul));
			return 0;
		}
	}
	int64_t totals[4] = {0, 0, 0, 0};
	for (Stretch &c : stretches) {
		c.position_base = totals[0];
		c.normal_base = totals[1];
		c.texcoord_base = totals[2];
		c.corner_base = totals[3];
		totals[0] += c.num_positions;
		totals[1] += c.num_normals;
		totals[2] += c.num_texcoords;
		totals[3] += c.num_corners;
	}
	if (totals[0] > INT32_MAX / 2 || totals[1] > INT32_MAX / 2 || totals[2] > INT32_MAX / 2 || totals[3] > INT32_MAX / 2) {
		Log::error("MeshFileOBJ::load(): can't read \"%s\" file\n", name);
		return 0;
	}

	// The lists at their full size, for the stretches to fill. Triangles without normals take a
	// default normal, and without texture coordinates (0, 0): both go to the end of their list.
	const int num_corners = (int)totals[3];
	std::unique_ptr<Mesh::ListCorner[]> corners(new Mesh::ListCorner[(size_t)num_corners + 1]);
	positions.allocate((int)totals[0]);
	normals.allocate((int)totals[1]);
	texcoords.allocate((int)totals[2]);
	const Lists lists = {positions.get(), normals.get(), texcoords.get(), corners.get(), totals[1] == 0, (int)totals[1],
		(int)totals[2]};
	Parallel::forEach(num_stretches, [&](int i) { parse(text, stretches[i], lists); });
	// a file that gave fewer bytes than its size holds more than was read: never a prefix
	if (text.hasShortRead()) {
		Log::error("MeshFileOBJ::load(): can't read \"%s\" file\n", name);
		return 0;
	}

	int64_t dropped = 0;
	for (const Stretch &c : stretches) {
		// note: a file that changed between the passes reads differently from what was counted
		if (c.positions_read != c.num_positions || c.normals_read != c.num_normals ||
			c.texcoords_read != c.num_texcoords || c.corners_read != c.num_corners) {
			Log::error("MeshFileOBJ::load(): can't read \"%s\" file\n", name);
			return 0;
		}
		dropped += c.dropped;
		colours |= c.colours;
	}
	// the stretches are in the text's order, and each notes its first fault
	for (const Stretch &c : stretches) {
		if (c.fault == Stretch::NoFault) continue;
		const char *what = c.fault == Stretch::BadIndexFault ? "bad face index" : "bad number";
		Log::error("MeshFileOBJ::load(): %s in \"%s\" file at line %lld\n", what, name, line_at(text, c.fault_at));
		return 0;
	}
	text.release();
	int64_t not_simple = 0;
	if (!triangulate_polygons(stretches, lists, num_corners, name, not_simple)) return 0;
	name_surfaces(stretches, num_corners, name);
	stretches.clear();
	if (dropped > 0) drop_triangles(corners.get());
	if (normals.size() == 0) create_normals(corners.get(), surfaces[surfaces.size() - 1].end);
	if (!build(mesh, name, corners.get())) return 0;
	if (not_simple > 0) PolygonTriangulator::warnNotSimple("MeshFileOBJ::load()", name, not_simple);
	return 1;
}

// Moves the triangles whose positions all exist to the front of their surface's run, in order.
void MeshFileOBJ::drop_triangles(Mesh::ListCorner *corners) {
	int kept = 0;
	for (Surface &surface : surfaces) {
		const int begin = kept;
		for (int i = surface.begin; i < surface.end; i += 3) {
			if (corners[i].position < 0 || corners[i + 1].position < 0 || corners[i + 2].position < 0) continue;
			for (int n = 0; n < 3; n++) corners[kept++] = corners[i + n];
		}
		surface.begin = begin;
		surface.end = kept;
	}
}

// One mesh surface per OBJ surface with a triangle, welded straight from the lists:
// Mesh::weldCorners makes what createIndices would of the corners laid out one by one, without
// those per-corner arrays.
int MeshFileOBJ::build(Mesh &mesh, const char *name, Mesh::ListCorner *corners) {
	int num_surfaces = 0;
	for (const Surface &surface : surfaces) num_surfaces += surface.end > surface.begin;
	if (num_surfaces == 0) {
		Log::error("MeshFileOBJ::load(): no triangles in \"%s\" file\n", name);
		return 0;
	}
	normals[normals.size()] = vec3(0.0f, 0.0f, 1.0f);
	const int has_texcoords = texcoords.size() > 0;
	texcoords[texcoords.size()] = vec2(0.0f, 0.0f);

	mesh.surfaces.reserve(mesh.surfaces.size() + num_surfaces);
	for (const Surface &surface : surfaces) {
		const int num = surface.end - surface.begin;
		if (num == 0) continue;
		mesh.surfaces.append(Mesh::Surface());
		int index = mesh.surfaces.size() - 1;
		mesh.surfaces[index].name = surface.name;
		mesh.weldCorners(index, positions.get(), normals.get(), has_texcoords ? texcoords.get() : nullptr,
			corners + surface.begin, num);
	}
	positions.release();
	normals.release();
	texcoords.release();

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
