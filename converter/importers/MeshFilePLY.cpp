// ASCII PLY. The header gives the format and the vertex and face counts; the body is read as the
// vertex lines followed directly by the face lines, whatever other elements the header declares.
#include "converter/importers/MeshFilePLY.h"

#include "converter/importers/MeshFile.h"
#include "core/File.h"
#include "core/Log.h"
#include "core/String.h"
#include "mesh/Mesh.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

enum {
	FORMAT_ASCII = 1,
	FORMAT_BINARY_BIG_ENDIAN,
	FORMAT_BINARY_LITTLE_ENDIAN,
};

// The text after word and the blanks that follow it, when the text starts with that whole word;
// else null.
const char *after_word(const char *text, const char *word) {
	size_t length = strlen(word);
	if (strncmp(text, word, length) != 0) return nullptr;
	text += length;
	if (*text != 0 && !String::isSpace(*text)) return nullptr;
	while (String::isSpace(*text)) text++;
	return text;
}

const char *const CANT_PARSE = "MeshFilePLY::load(): can't parse \"%s\" file\n";
const char *const CANT_PARSE_VERTICES = "MeshFilePLY::load(): can't parse vertices from \"%s\" file\n";
const char *const CANT_PARSE_FACES = "MeshFilePLY::load(): can't parse faces from \"%s\" file\n";

int fail(const char *format, const char *name) {
	Log::error(format, name);
	return 0;
}

// String::atoi of text, or -1 when atoi would wrap: the value read by atoi's rules (blanks, one
// sign, a 0b, 0o or 0x prefix, digits of the base up to the first other byte) lies outside int32.
int32_t read_int32(const char *text) {
	const char *s = text;
	while (String::isSpace(*s)) s++;
	uint64_t limit = 2147483647;
	if (*s == '-' || *s == '+') limit += *s++ == '-';
	uint64_t base = 10;
	if (s[0] == '0' && (s[1] == 'b' || s[1] == 'B')) base = 2;
	else if (s[0] == '0' && (s[1] == 'o' || s[1] == 'O')) base = 8;
	else if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) base = 16;
	if (base != 10) s += 2;
	uint64_t value = 0;
	for (;; s++) {
		char c = *s;
		uint64_t digit = String::isDigit(c) ? (uint64_t)(c - '0') : (c >= 'a' && c <= 'f') ? (uint64_t)(c - 'a' + 10)
			: (c >= 'A' && c <= 'F') ? (uint64_t)(c - 'A' + 10) : 16;
		if (digit >= base) break;
		value = value * base + digit;
		if (value > limit) return -1;
	}
	return String::atoi(text);
}

} // namespace

int MeshFilePLY::skip_spaces(const char *text) {
	const char *s = text;
	while (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r') s++;
	return (int)(s - text);
}

int MeshFilePLY::read_index(const char *text, int &index) {
	const char *s = text + skip_spaces(text);
	char buffer[1024];
	int length = 0;
	for (; *s != 0 && *s != '/' && skip_spaces(s) == 0; s++) {
		if (length < (int)sizeof(buffer)) buffer[length++] = *s;
	}
	// note: a token cut to the buffer would read as another number
	if (length == (int)sizeof(buffer)) {
		index = -1;
	} else {
		buffer[length] = 0;
		index = read_int32(buffer);
	}
	return (int)(s - text);
}

int MeshFilePLY::read_line(const char *text, String &line) {
	const char *s = text + skip_spaces(text);
	const char *end = s;
	while (*end != 0 && *end != '\n' && *end != '\r') end++;
	line.assign(s, (int)(end - s));
	return (int)(end - text);
}

int MeshFilePLY::load(Mesh &mesh, const char *name) {
	File file;
	if (!file.open(name, "rb")) return fail("MeshFilePLY::load(): can't open \"%s\" file\n", name);
	int64_t size = file.getSize();
	std::unique_ptr<char[]> data(new char[size > 0 ? (size_t)size + 1 : 1]);
	size_t got = size > 0 ? file.read(data.get(), 1, (size_t)size) : 0;
	file.close();
	if (size < 0 || got != (size_t)size) return fail("MeshFilePLY::load(): can't read \"%s\" file\n", name);
	data[(size_t)size] = 0;

	// Header: the format and the two counts; every line, known or not, is consumed whole.
	int format = 0;
	int num_vertices = 0;
	int num_faces = 0;
	const char *s = data.get();
	const char *body = nullptr;
	String line;
	while (*s != 0) {
		s += skip_spaces(s);
		if (strncmp(s, "end_header", 10) == 0) {
			body = s + 10;
			break;
		}
		s += read_line(s, line);
		const char *word;
		if ((word = after_word(line.get(), "format")) != nullptr) {
			if (after_word(word, "ascii")) format = FORMAT_ASCII;
			else if (after_word(word, "binary_big_endian")) format = FORMAT_BINARY_BIG_ENDIAN;
			else if (after_word(word, "binary_little_endian")) format = FORMAT_BINARY_LITTLE_ENDIAN;
		} else if ((word = after_word(line.get(), "element")) != nullptr) {
			const char *count;
			if ((count = after_word(word, "vertex")) != nullptr) num_vertices = read_int32(count);
			else if ((count = after_word(word, "face")) != nullptr) num_faces = read_int32(count);
		}
	}
	// note: a negative count is as unusable as a missing one, and a file without faces has no
	// triangle to give
	if (body == nullptr || *body == 0 || format == 0 || num_vertices <= 0 || num_faces <= 0) {
		return fail(CANT_PARSE, name);
	}

	// Every vertex line holds at least three characters and every face line four, which bounds
	// both counts by the text before anything is sized.
	const int64_t body_size = (int64_t)strlen(body);
	if (format != FORMAT_ASCII || (int64_t)num_vertices * 3 > body_size) {
		return fail(CANT_PARSE_VERTICES, name);
	}
	if ((int64_t)num_vertices * 3 + (int64_t)num_faces * 4 > body_size) {
		return fail(CANT_PARSE_FACES, name);
	}

	Vector<vec3> positions;
	positions.reserve(num_vertices);
	s = body;
	for (int i = 0; i < num_vertices; i++) {
		s += skip_spaces(s);
		if (*s == 0) return fail(CANT_PARSE_VERTICES, name);
		s += read_line(s, line);
		vec3 p;
		if (line.scanf("%f %f %f", &p.x, &p.y, &p.z) != 3) {
			return fail(CANT_PARSE_VERTICES, name);
		}
		positions.append(p);
	}

	// One corner of a face line: a token that is there and names a vertex of the file.
	auto read_corner = [num_vertices](const char *&text, int &index) {
		text += skip_spaces(text);
		if (*text == 0 || *text == '/') return 0;
		text += read_index(text, index);
		return index >= 0 && index < num_vertices ? 1 : 0;
	};
	Vector<int> indices;
	indices.reserve((int)std::min<int64_t>((int64_t)num_faces * 3, INT32_MAX));
	for (int i = 0; i < num_faces; i++) {
		s += skip_spaces(s);
		if (*s == 0) return fail(CANT_PARSE_FACES, name);
		s += read_line(s, line);
		const char *l = line.get();
		int n;
		l += read_index(l, n);
		// every corner takes at least one character of the line
		int a, b, c;
		if (n < 3 || n > line.size() || !read_corner(l, a) || !read_corner(l, b)) {
			return fail(CANT_PARSE_FACES, name);
		}
		if ((int64_t)indices.size() + (int64_t)(n - 2) * 3 > INT32_MAX) {
			return fail(CANT_PARSE_FACES, name);
		}
		for (int k = 2; k < n; k++) {
			if (!read_corner(l, c)) return fail(CANT_PARSE_FACES, name);
			indices.append(a);
			indices.append(b);
			indices.append(c);
			b = c;
		}
	}

	mesh.surfaces.append(Mesh::Surface());
	Mesh::Surface &surface = mesh.surfaces[mesh.surfaces.size() - 1];
	surface.name = String::basename(name);
	surface.targets.append(Mesh::Target());
	surface.targets[0].vertices.swap(positions);
	surface.cindices = indices;
	surface.tindices.swap(indices);
	if (!mesh.createTangents(-1, -1) || !mesh.createBounds(-1)) {
		mesh.clear();
		return 0;
	}
	return MeshFile::checkLoaded(mesh, "MeshFilePLY::load()", name);
}
