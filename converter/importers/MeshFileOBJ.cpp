// The OBJ reader parses the whole file in place, one line at a time, without allocating per
// line: stretches of the text on threads of their own, joined in file order into what a single
// pass would read. The writer prints the records surface by surface.
#include "converter/importers/MeshFileOBJ.h"

#include "core/File.h"
#include "core/FileSystem.h"
#include "core/Log.h"
#include "core/Parallel.h"
#include "core/TextFile.h"
#include "math/Triangle.h"
#include "mesh/Mesh.h"

#include <cstring>
#include <memory>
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
	return index < INT32_MIN ? MeshFileOBJ::BadIndex : (int32_t)index;
}

// A read index against a list of count records: a negative index counts back from the end, so -1
// (the file's -1 minus 1 plus 1) is the last record read so far. -1 when outside the list.
int32_t resolve_index(int32_t index, int count) {
	int64_t i = index;
	if (i < 0) i += 1 + (int64_t)count;
	return i >= 0 && i < count ? (int32_t)i : -1;
}

// Up to n blank-separated numbers of a "v", "vn" or "vt" line after its keyword; missing ones
// stay as they are. Each token is read with String::atof as far as it is a number, in place: the
// threads that parse stretches of the text only read it.
void read_floats(const char *s, float *values, int n) {
	for (int i = 0; i < n; i++) {
		while (is_blank(*s)) s++;
		if (is_line_end(*s)) return;
		const char *token = s;
		while (!is_blank(*s) && !is_line_end(*s)) s++;
		values[i] = String::atof(token, s);
	}
}

enum Keyword { None, Position, Normal, Texcoord, Face, Group, Material };

// The record a line starts with: a keyword and one space. Comments, "o", "s", "mtllib", a
// keyword followed by a tab and the rest are none.
Keyword line_keyword(const char *line) {
	switch (line[0]) {
		case 'v':
			if (line[1] == ' ') return Position;
			if (line[1] == 'n' && line[2] == ' ') return Normal;
			if (line[1] == 't' && line[2] == ' ') return Texcoord;
			return None;
		case 'f':
			return line[1] == ' ' ? Face : None;
		case 'g':
			return line[1] == ' ' ? Group : None;
		case 'u':
			return strncmp(line, "usemtl ", 7) == 0 ? Material : None;
	}
	return None;
}

// The file as UTF-8 text without a byte-order mark in text; 0 after a message.
int read_text(const char *name, TextFile &text) {
	TextFile::Result result = text.read(name);
	if (result == TextFile::CantOpen) {
		Log::error("MeshFileOBJ::load(): can't open \"%s\" file\n", name);
		return 0;
	}
	if (result != TextFile::Ok || !text.toUtf8()) {
		Log::error("MeshFileOBJ::load(): can't read \"%s\" file\n", name);
		return 0;
	}
	return 1;
}

// Frees a list's storage now rather than with the importer.
template <class T>
void release(Vector<T> &v) {
	Vector<T> old;
	old.reserve(1); // owned, so that swap trades the buffers rather than copying them
	old.swap(v);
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
	const char *s = text;
	while (is_blank(*s)) s++;
	if (is_line_end(*s)) return 0;
	vertex.position = BadIndex;
	vertex.normal = BadIndex;
	vertex.texcoord = BadIndex;
	s += read_index(s, vertex.position);
	if (s[0] == '/' && s[1] == '/') {
		s += 2;
		s += read_index(s, vertex.normal);
	} else if (s[0] == '/') {
		s++;
		s += read_index(s, vertex.texcoord);
		if (s[0] == '/') {
			s++;
			s += read_index(s, vertex.normal);
		}
	}
	while (is_blank(*s)) s++;
	return (size_t)(s - text);
}

// -- Reading

// The list of surfaces grows by hand: a Vector copies its records when it grows, which would
// copy every corner list read so far; here the lists trade buffers instead.
void MeshFileOBJ::start_surface() {
	int n = surfaces.size();
	if (n == surfaces.getCapacity()) {
		Vector<Surface> grown;
		grown.resize(n + n / 2 + 1);
		for (int i = 0; i < n; i++) {
			grown[i].name = surfaces[i].name;
			grown[i].vertices.reserve(1); // owned, so that swap trades the buffers
			grown[i].vertices.swap(surfaces[i].vertices);
		}
		grown.resize(n);
		surfaces.reserve(1);
		surfaces.swap(grown);
	}
	surfaces.append(Surface());
}

// One stretch of the text, parsed on a thread of its own: the records of its lines, the corners of
// its faces resolved against the lists of the whole file, and its group and material lines. A
// stretch starts at a line start and ends after a '\n', so that the stretches read the very lines
// that one parse of the whole text would.
struct MeshFileOBJ::Chunk {
	// A group or material line, met after the stretch's first `corner` corners.
	struct Name {
		int corner = 0;
		int is_group = 0;
		String text; // a copy, so that the file's text can go before the stretches are joined
	};

	const char *begin = nullptr;
	const char *end = nullptr;
	// Records before the stretch, then the stretch's own.
	int position_base = 0, normal_base = 0, texcoord_base = 0;
	int num_positions = 0, num_normals = 0, num_texcoords = 0;
	Vector<vec3> positions;
	Vector<vec3> normals;
	Vector<vec2> texcoords;
	Vector<Vertex> corners;
	Vector<Name> names;
};

namespace {

// Stretches are at least this long: a thread then has enough to parse to pay for itself.
const size_t MinChunkBytes = 64 * 1024;

// Calls line(keyword, text) for every line in [s, end), which ends after a '\n' or at the text's
// end: the lines that one walk over the whole text meets there.
template <class Line>
void for_lines(const char *s, const char *end, const Line &line) {
	while (s < end) {
		while (s < end && (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r')) s++;
		if (s >= end) break;
		const char *text = s;
		s += MeshFileOBJ::read_line(s);
		line(line_keyword(text), text, s);
	}
}

} // namespace

// Fan triangulation: corners (0, k - 1, k) for every k from 2 on, with the indices resolved
// against the lists as they stand at this line.
void MeshFileOBJ::read_face(const char *text, Vector<Vertex> &vertices, int num_positions, int num_normals,
	int num_texcoords) {
	Vertex first = {}, previous = {}, vertex;
	int count = 0;
	for (size_t used; (used = read_vertex(text, vertex)) != 0; text += used) {
		vertex.position = resolve_index(vertex.position, num_positions);
		vertex.normal = resolve_index(vertex.normal, num_normals);
		vertex.texcoord = resolve_index(vertex.texcoord, num_texcoords);
		if (count == 0) {
			first = vertex;
		} else if (count >= 2) {
			int n = vertices.size();
			vertices.grow(n + 3);
			vertices.resize(n + 3);
			Vertex *triangle = vertices.get() + n;
			triangle[0] = first;
			triangle[1] = previous;
			triangle[2] = vertex;
		}
		previous = vertex;
		count++;
	}
}

// Counts the stretch's records, so that each stretch knows the records before it.
void MeshFileOBJ::count_records(Chunk &c) {
	for_lines(c.begin, c.end, [&c](Keyword keyword, const char *, const char *) {
		c.num_positions += keyword == Position;
		c.num_normals += keyword == Normal;
		c.num_texcoords += keyword == Texcoord;
	});
}

void MeshFileOBJ::parse(Chunk &c) {
	c.positions.reserve(c.num_positions);
	c.normals.reserve(c.num_normals);
	c.texcoords.reserve(c.num_texcoords);
	for_lines(c.begin, c.end, [&c](Keyword keyword, const char *line, const char *line_end) {
		switch (keyword) {
			case Position: {
				float v[3] = {0.0f, 0.0f, 0.0f};
				read_floats(line + 1, v, 3);
				c.positions.append(vec3(v[0], v[1], v[2]));
				break;
			}
			case Normal: {
				float v[3] = {0.0f, 0.0f, 0.0f};
				read_floats(line + 2, v, 3);
				c.normals.append(vec3(v[0], v[1], v[2]));
				break;
			}
			case Texcoord: {
				float v[2] = {0.0f, 0.0f};
				read_floats(line + 2, v, 2);
				c.texcoords.append(vec2(v[0], v[1]));
				break;
			}
			case Face:
				read_face(line + 1, c.corners, c.position_base + c.positions.size(), c.normal_base + c.normals.size(),
					c.texcoord_base + c.texcoords.size());
				break;
			case Group:
			case Material: {
				Chunk::Name name;
				name.corner = c.corners.size();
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
	});
}

// Appends the stretch's corners [begin, end) to the last surface.
void MeshFileOBJ::add_corners(const Chunk &c, int begin, int end) {
	if (end <= begin) return;
	Vector<Vertex> &vertices = surfaces[surfaces.size() - 1].vertices;
	int n = vertices.size();
	vertices.grow(n + (end - begin));
	vertices.resize(n + (end - begin));
	std::memcpy(vertices.get() + n, c.corners.get() + begin, sizeof(Vertex) * (size_t)(end - begin));
}

// Without "vn" records every position gets the normalised sum of the unit normals of the
// triangles that use it, one contribution per corner.
void MeshFileOBJ::create_normals() {
	normals.resize(positions.size());
	for (vec3 &n : normals) n = vec3(0.0f, 0.0f, 0.0f);
	for (Surface &surface : surfaces) {
		Vertex *v = surface.vertices.get();
		for (int i = 0; i + 2 < surface.vertices.size(); i += 3) {
			for (int j = 0; j < 3; j++) v[i + j].normal = v[i + j].position;
			int p0 = v[i].position, p1 = v[i + 1].position, p2 = v[i + 2].position;
			if (p0 < 0 || p1 < 0 || p2 < 0) continue;
			vec3 n = triangleNormal(positions[p0], positions[p1], positions[p2]);
			normals[p0] += n;
			normals[p1] += n;
			normals[p2] += n;
		}
	}
	for (vec3 &n : normals) n = normalize(n);
}

int MeshFileOBJ::load(Mesh &mesh, const char *name) {
	TextFile text;
	if (!read_text(name, text)) return 0;
	char *s = text.getText();

	// The text ends at its first NUL. Stretches start after a '\n' near equal cuts.
	const size_t length = std::strlen(s);
	size_t wanted = (size_t)Parallel::getThreads();
	if (wanted > length / MinChunkBytes) wanted = length / MinChunkBytes;
	if (wanted < 1) wanted = 1;
	std::vector<Chunk> chunks;
	chunks.reserve(wanted);
	const char *begin = s;
	const char *const text_end = s + length;
	for (size_t i = 1; i <= wanted && begin < text_end; i++) {
		const char *end = text_end;
		if (i < wanted) {
			const char *cut = s + length * i / wanted;
			if (cut < begin) continue; // a long line ran past this cut
			const char *newline = (const char *)std::memchr(cut, '\n', (size_t)(text_end - cut));
			if (newline) end = newline + 1;
		}
		chunks.emplace_back();
		chunks.back().begin = begin;
		chunks.back().end = end;
		begin = end;
	}

	const int num_chunks = (int)chunks.size();
	Parallel::run(num_chunks, [&](int i) { count_records(chunks[i]); });
	int64_t totals[3] = {0, 0, 0};
	for (Chunk &c : chunks) {
		c.position_base = (int)totals[0];
		c.normal_base = (int)totals[1];
		c.texcoord_base = (int)totals[2];
		totals[0] += c.num_positions;
		totals[1] += c.num_normals;
		totals[2] += c.num_texcoords;
	}
	if (totals[0] > INT32_MAX / 2 || totals[1] > INT32_MAX / 2 || totals[2] > INT32_MAX / 2) {
		Log::error("MeshFileOBJ::load(): can't read \"%s\" file\n", name);
		return 0;
	}
	Parallel::run(num_chunks, [&](int i) { parse(chunks[i]); });
	text.release();

	// The lists and surfaces, stretch after stretch.
	positions.reserve((int)totals[0]);
	normals.reserve((int)totals[1]);
	texcoords.reserve((int)totals[2]);
	start_surface();
	surfaces[0].name = String::basename(name);
	InlineString group, material;
	for (Chunk &c : chunks) {
		for (const vec3 &p : c.positions) positions.append(p);
		for (const vec3 &n : c.normals) normals.append(n);
		for (const vec2 &t : c.texcoords) texcoords.append(t);
		release(c.positions);
		release(c.normals);
		release(c.texcoords);
		int corner = 0;
		for (const Chunk::Name &n : c.names) {
			add_corners(c, corner, n.corner);
			corner = n.corner;
			// a name that follows no face since the surface began renames it
			if (surfaces[surfaces.size() - 1].vertices.size() > 0) start_surface();
			Surface &surface = surfaces[surfaces.size() - 1];
			(n.is_group ? group : material).assign(n.text);
			if (n.is_group) surface.name = group;
			else if (group.size() > 0) surface.name = group + "-" + material;
			else surface.name = material;
		}
		add_corners(c, corner, c.corners.size());
		release(c.corners);
		release(c.names);
	}
	chunks.clear();

	if (normals.size() == 0) create_normals();
	return build(mesh, name);
}

// One mesh surface per OBJ surface with a triangle whose positions all exist, welded straight
// from the lists: Mesh::weldCorners makes what createIndices would of the corners laid out one
// by one, without those per-corner arrays.
int MeshFileOBJ::build(Mesh &mesh, const char *name) {
	Vector<int> triangles; // valid triangles per OBJ surface
	triangles.resize(surfaces.size());
	int num_surfaces = 0;
	for (int i = 0; i < surfaces.size(); i++) {
		const Vertex *v = surfaces[i].vertices.get();
		int count = 0;
		for (int j = 0; j + 2 < surfaces[i].vertices.size(); j += 3) {
			if (v[j].position >= 0 && v[j + 1].position >= 0 && v[j + 2].position >= 0) count++;
		}
		triangles[i] = count;
		if (count > 0) num_surfaces++;
	}
	if (num_surfaces == 0) {
		Log::error("MeshFileOBJ::load(): no triangles in \"%s\" file\n", name);
		return 0;
	}

	// Triangles without normals take the default normal, and without texture coordinates (0, 0):
	// both go to the end of their list. Texture coordinates turn to the engine's v axis.
	const int default_normal = normals.size();
	normals.append(vec3(0.0f, 0.0f, 1.0f));
	const int has_texcoords = texcoords.size() > 0;
	const int default_texcoord = texcoords.size();
	if (has_texcoords) {
		for (vec2 &t : texcoords) t.y = 1.0f - t.y;
		texcoords.append(vec2(0.0f, 0.0f));
	}

	mesh.surfaces.reserve(mesh.surfaces.size() + num_surfaces);
	for (int i = 0; i < surfaces.size(); i++) {
		Surface &surface = surfaces[i];
		const int num = triangles[i] * 3;
		std::unique_ptr<Mesh::ListCorner[]> corners(new Mesh::ListCorner[(size_t)num]);
		const Vertex *v = surface.vertices.get();
		int k = 0;
		for (int j = 0; j + 2 < surface.vertices.size(); j += 3) {
			const Vertex *c = v + j;
			if (c[0].position < 0 || c[1].position < 0 || c[2].position < 0) continue;
			int with_normals = c[0].normal >= 0 && c[1].normal >= 0 && c[2].normal >= 0;
			int with_texcoords = c[0].texcoord >= 0 && c[1].texcoord >= 0 && c[2].texcoord >= 0;
			for (int n = 0; n < 3; n++, k++) {
				corners[k].position = c[n].position;
				corners[k].normal = with_normals ? c[n].normal : default_normal;
				corners[k].texcoord = with_texcoords ? c[n].texcoord : default_texcoord;
			}
		}
		release(surface.vertices);
		if (num == 0) continue;
		mesh.surfaces.append(Mesh::Surface());
		int index = mesh.surfaces.size() - 1;
		mesh.surfaces[index].name = surface.name;
		mesh.weldCorners(index, positions.get(), normals.get(), has_texcoords ? texcoords.get() : nullptr, corners.get(),
			num);
	}
	release(positions);
	release(normals);
	release(texcoords);

	return mesh.createBounds(-1);
}

// -- Writing

int MeshFileOBJ::save(const Mesh &mesh, const char *name, const char *path) {
	if (path == nullptr) path = name;
	File file;
	if (!file.open(path, "wb")) {
		Log::error("MeshFileOBJ::save(): can't create \"%s\" file\n", name);
		return 0;
	}
	file.printf("# Quenvar OBJ export\n");
	// 64-bit so that the running numbers of a huge mesh cannot overflow
	long long position_base = 1, normal_base = 1, texcoord_base = 1;
	for (const Mesh::Surface &s : mesh.surfaces) {
		if (s.targets.size() == 0 || s.targets[0].vertices.size() == 0) continue;
		const Mesh::Target &target = s.targets[0];
		file.printf("g %s\n", s.name.get());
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
