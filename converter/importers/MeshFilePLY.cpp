// ASCII PLY. The header gives the format and the elements, each with its count and properties;
// the body holds one line per element in the header's order, its values in the order of the
// properties. The lines of other elements are passed over.
#include "converter/importers/MeshFilePLY.h"

#include "converter/importers/MeshFile.h"
#include "converter/importers/PolygonTriangulator.h"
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

// One property of an element: a number, or a list (a count, then that many numbers). Its type
// tells nothing more in the ASCII form: a value is read as the number its text gives.
struct Property {
	String name;
	int is_list = 0;
};

struct Element {
	String name;
	int count = 0;
	Vector<Property> properties;
};

// Reads the word at text (after blanks) into word; returns the text after it and its blanks.
const char *read_word(const char *text, String &word) {
	while (String::isSpace(*text)) text++;
	const char *end = text;
	while (*end != 0 && !String::isSpace(*end)) end++;
	word.assign(text, (int)(end - text));
	while (String::isSpace(*end)) end++;
	return end;
}

// The next token of a line, [begin, end), and the line after it; 0 at the line's end.
int read_token(const char *&line, const char *&begin, const char *&end) {
	while (String::isSpace(*line)) line++;
	if (*line == 0) return 0;
	begin = line;
	while (*line != 0 && !String::isSpace(*line)) line++;
	end = line;
	return 1;
}

// A coordinate: the token wholly a decimal number ("nan", "inf", "0x1" and "1,5" are not), read as
// String::atof reads it. (One beyond float, such as 1e39, is refused with the other values that
// are not finite once the mesh is built.)
int read_float(const char *begin, const char *end, float &value) {
	float read = 0.0f;
	if (MeshFile::readDecimal(begin, read) != end) return 0;
	value = read;
	return 1;
}

const char *const CANT_PARSE = "MeshFilePLY::load(): can't parse \"%s\" file\n";
const char *const CANT_PARSE_VERTICES = "MeshFilePLY::load(): can't parse vertices from \"%s\" file\n";
const char *const CANT_PARSE_FACES = "MeshFilePLY::load(): can't parse faces from \"%s\" file\n";

int fail(const char *format, const char *name) {
	Log::error(format, name);
	return 0;
}

// The count or index that text starts with (after blanks): a word that is wholly a decimal
// integer, an optional sign and digits, within int32; -1 for anything else, so that a word such as
// "2abc", "1.5" or "0x10" never reads as a prefix of itself.
int32_t read_int32(const char *text) {
	const char *s = text;
	while (String::isSpace(*s)) s++;
	int64_t limit = 2147483647;
	int negative = 0;
	if (*s == '-' || *s == '+') {
		negative = *s++ == '-';
		limit += negative;
	}
	if (!String::isDigit(*s)) return -1;
	int64_t value = 0;
	for (; String::isDigit(*s); s++) {
		value = value * 10 + (*s - '0');
		if (value > limit) return -1;
	}
	if (*s != 0 && !String::isSpace(*s)) return -1;
	return (int32_t)(negative ? -value : value);
}

// Skips a list property of a line: its count, then that many tokens. 0 when the line has not
// got them; a count beyond the line's length can't be.
int skip_list(const char *&line, int length) {
	const char *begin, *end;
	if (!read_token(line, begin, end)) return 0;
	const int count = read_int32(begin);
	if (count < 0 || count > length) return 0;
	for (int i = 0; i < count; i++) {
		if (!read_token(line, begin, end)) return 0;
	}
	return 1;
}

// One warning naming the properties that the load left out, element by element ("vertex nx ny
// nz; face flags"), up to a line's worth of them.
void warn_unread(const Vector<Element> &elements, int vertex_element, const int *xyz, int face_element, int index_list,
	const char *name) {
	String list;
	int more = 0;
	for (int e = 0; e < elements.size(); e++) {
		const Element &element = elements[e];
		int listed = 0;
		for (int i = 0; i < element.properties.size(); i++) {
			if (e == vertex_element && (i == xyz[0] || i == xyz[1] || i == xyz[2])) continue;
			if (e == face_element && i == index_list) continue;
			const String &property = element.properties[i].name;
			if (list.size() + element.name.size() + property.size() > 200) {
				more++;
				continue;
			}
			if (!listed) {
				if (list.size() > 0) list += "; ";
				list += element.name;
				listed = 1;
			}
			list += " ";
			list += property;
		}
	}
	if (more > 0) list += String::format("%s%d more", list.size() > 0 ? " and " : "", more).get();
	if (list.size() > 0) Log::warning("MeshFilePLY::load(): properties not read in \"%s\" file: %s\n", name, list.get());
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

	// Header: the format and the elements with their properties; every line, known or not, is
	// consumed whole.
	int format = 0;
	Vector<Element> elements;
	int vertex_element = -1, face_element = -1, repeated = 0;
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
			elements.append(Element());
			Element &element = elements[elements.size() - 1];
			element.count = read_int32(read_word(word, element.name));
			if (element.name == "vertex") {
				repeated |= vertex_element >= 0;
				vertex_element = elements.size() - 1;
			} else if (element.name == "face") {
				repeated |= face_element >= 0;
				face_element = elements.size() - 1;
			}
		} else if ((word = after_word(line.get(), "property")) != nullptr && elements.size() > 0) {
			Property property;
			const char *list = after_word(word, "list");
			property.is_list = list != nullptr;
			String type;
			if (list) word = read_word(list, type);
			read_word(read_word(word, type), property.name);
			elements[elements.size() - 1].properties.append(property);
		}
	}
	const int num_vertices = vertex_element >= 0 ? elements[vertex_element].count : 0;
	const int num_faces = face_element >= 0 ? elements[face_element].count : 0;
	// note: a negative count is as unusable as a missing one, and a file without faces has no
	// triangle to give; a second vertex or face element leaves in doubt which one is meant
	if (body == nullptr || *body == 0 || format == 0 || num_vertices <= 0 || num_faces <= 0 || repeated) {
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

	// The properties read, by name: x, y and z of a vertex, the index list of a face.
	const Element &vertex = elements[vertex_element];
	const Element &face = elements[face_element];
	// (the first property of a name counts; a list can't be a coordinate)
	int xyz[3] = {-1, -1, -1};
	for (int i = vertex.properties.size() - 1; i >= 0; i--) {
		const Property &property = vertex.properties[i];
		for (int k = 0; k < 3; k++) {
			if (property.name.size() == 1 && property.name[0] == "xyz"[k]) xyz[k] = property.is_list ? -2 : i;
		}
	}
	if (xyz[0] < 0 || xyz[1] < 0 || xyz[2] < 0) {
		return fail("MeshFilePLY::load(): can't find x, y and z of vertices in \"%s\" file\n", name);
	}
	int index_list = -1;
	for (int i = face.properties.size() - 1; i >= 0; i--) {
		const Property &property = face.properties[i];
		if (property.name == "vertex_indices" || property.name == "vertex_index") index_list = property.is_list ? i : -2;
	}
	if (index_list < 0) {
		return fail("MeshFilePLY::load(): can't find the vertex indices of faces in \"%s\" file\n", name);
	}
	const int last_xyz = std::max(xyz[0], std::max(xyz[1], xyz[2]));

	// One corner of a face line: a token that is there and names a vertex of the file.
	auto read_corner = [num_vertices](const char *&text, int &index) {
		text += skip_spaces(text);
		if (*text == 0 || *text == '/') return 0;
		text += read_index(text, index);
		return index >= 0 && index < num_vertices ? 1 : 0;
	};

	// The body: one line per element, the elements in the header's order. next_line takes the
	// next line that is not blank, or 0 at the text's end.
	auto next_line = [&s, &line]() {
		s += skip_spaces(s);
		if (*s == 0) return 0;
		s += read_line(s, line);
		return 1;
	};
	Vector<vec3> positions;
	Vector<int> corners;     // every face's corners in turn
	Vector<int> face_sizes;  // the corner count of each face
	int64_t num_indices = 0; // the corners of the triangles the faces give
	s = body;
	for (int e = 0; e < elements.size() && (positions.size() == 0 || face_sizes.size() == 0); e++) {
		if (e == vertex_element) {
			positions.reserve(num_vertices);
			for (int i = 0; i < num_vertices; i++) {
				if (!next_line()) return fail(CANT_PARSE_VERTICES, name);
				const char *l = line.get();
				float p[3] = {0.0f, 0.0f, 0.0f};
				for (int k = 0; k <= last_xyz; k++) {
					const char *begin, *end;
					if (vertex.properties[k].is_list) {
						if (!skip_list(l, line.size())) return fail(CANT_PARSE_VERTICES, name);
					} else if (!read_token(l, begin, end)) {
						return fail(CANT_PARSE_VERTICES, name);
					} else {
						for (int j = 0; j < 3; j++) {
							if (k == xyz[j] && !read_float(begin, end, p[j])) return fail(CANT_PARSE_VERTICES, name);
						}
					}
				}
				positions.append(vec3(p[0], p[1], p[2]));
			}
		} else if (e == face_element) {
			corners.reserve((int)std::min<int64_t>((int64_t)num_faces * 3, INT32_MAX));
			face_sizes.reserve(num_faces);
			for (int i = 0; i < num_faces; i++) {
				if (!next_line()) return fail(CANT_PARSE_FACES, name);
				const char *l = line.get();
				for (int k = 0; k < index_list; k++) {
					const char *begin, *end;
					if (face.properties[k].is_list ? !skip_list(l, line.size()) : !read_token(l, begin, end)) {
						return fail(CANT_PARSE_FACES, name);
					}
				}
				int n;
				l += read_index(l, n);
				// every corner takes at least one character of the line
				if (n < 3 || n > line.size() || num_indices + (int64_t)(n - 2) * 3 > INT32_MAX) {
					return fail(CANT_PARSE_FACES, name);
				}
				for (int k = 0; k < n; k++) {
					int c;
					if (!read_corner(l, c)) return fail(CANT_PARSE_FACES, name);
					corners.append(c);
				}
				face_sizes.append(n);
				num_indices += (int64_t)(n - 2) * 3;
			}
		} else {
			// the lines of an element that is not read, as far as they stand before one that is
			const int vertices_next = positions.size() == 0 && (face_sizes.size() > 0 || vertex_element < face_element);
			const char *message = vertices_next ? CANT_PARSE_VERTICES : CANT_PARSE_FACES;
			if (elements[e].count < 0) return fail(message, name);
			for (int i = 0; i < elements[e].count; i++) {
				if (!next_line()) return fail(message, name);
			}
		}
	}

	// Triangles: the fan of every face that it covers once, the ears of any other.
	Vector<int> indices;
	indices.reserve((int)num_indices);
	PolygonTriangulator triangulator;
	int64_t budget = PolygonTriangulator::budget(num_indices), not_simple = 0;
	Vector<vec3> points;
	const int *polygon = corners.get();
	for (int n : face_sizes) {
		PolygonTriangulator::Result result = PolygonTriangulator::KeepFan;
		if (n > 3) {
			points.resize(n);
			for (int k = 0; k < n; k++) points[k] = positions[polygon[k]];
			result = triangulator.triangulate(points.get(), n, budget);
		}
		if (result == PolygonTriangulator::OverBudget) {
			PolygonTriangulator::failOverBudget("MeshFilePLY::load()", name);
			return 0;
		}
		not_simple += result == PolygonTriangulator::NotSimple;
		if (result == PolygonTriangulator::Clipped) {
			const int *triangles = triangulator.triangles();
			for (int j = 0; j < 3 * (n - 2); j++) indices.append(polygon[triangles[j]]);
		} else {
			for (int k = 2; k < n; k++) {
				indices.append(polygon[0]);
				indices.append(polygon[k - 1]);
				indices.append(polygon[k]);
			}
		}
		polygon += n;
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
	if (!MeshFile::checkLoaded(mesh, "MeshFilePLY::load()", name)) return 0;
	warn_unread(elements, vertex_element, xyz, face_element, index_list, name);
	if (not_simple > 0) PolygonTriangulator::warnNotSimple("MeshFilePLY::load()", name, not_simple);
	return 1;
}
