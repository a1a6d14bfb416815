// gen_obj: writes a large wavy grid as an OBJ file, or as a COLLADA file, the inputs of the
// converter benchmarks; or a given OBJ mesh subdivided at its edges' midpoints. The same arguments
// give the same bytes on every machine: the surface uses only +, -, *, /, floor and sqrt (all
// exactly rounded), the jitter integer arithmetic, and numbers are formatted by our own
// fixed-point code.
//
//   gen_obj --triangles N [--quads] [--groups G] [--dae] [--box SIZE [--jitter J]] [--cr] -o out.obj
//   gen_obj --mesh in.obj [--subdivide K] [--box SIZE] -o out.obj
//
// --box shrinks the grid (or the mesh) into a box of SIZE units and --jitter moves every
// coordinate of the grid's positions by up to J: a dense mesh, whose neighbouring coordinate
// values lie within the converter's 1e-6 of each other. Such positions are written with nine
// decimals rather than six.
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace {

// -- Output

// Buffers output in large blocks; formatting by hand is several times faster than printf.
class Writer {
public:
	explicit Writer(FILE *file) : file(file), buffer(new char[kCapacity]) {}

	void text(const char *s) {
		size_t size = strlen(s);
		reserve(size);
		memcpy(buffer.get() + used, s, size);
		used += size;
	}

	void integer(uint64_t value) {
		reserve(20);
		char digits[20];
		int count = 0;
		do {
			digits[count++] = char('0' + value % 10);
			value /= 10;
		} while (value);
		while (count)
			buffer[used++] = digits[--count];
	}

	// Like "%.6f" for |value| < 9e12; rounds half away from zero, and never prints "-0.000000".
	void fixed6(double value) { fixed(value, 6); }

	// Like "%.Nf" for N decimals (6 or 9) and |value| < 9e18 / 10^N.
	void fixed(double value, int decimals) {
		const uint64_t unit = decimals == 9 ? 1000000000 : 1000000;
		long long scaled = llround(value * double(unit));
		reserve(40);
		if (scaled < 0) {
			buffer[used++] = '-';
			scaled = -scaled;
		}
		integer(uint64_t(scaled) / unit);
		uint64_t fraction = uint64_t(scaled) % unit;
		buffer[used++] = '.';
		for (uint64_t scale = unit / 10; scale; scale /= 10)
			buffer[used++] = char('0' + fraction / scale % 10);
	}

	void byte(char c) {
		reserve(1);
		buffer[used++] = c;
	}

	// Lines end in a lone '\r' (old Macintosh text) rather than '\n'.
	void endLinesWithCr() { cr = true; }

	// Returns 0 when a write failed.
	int flush() {
		if (cr) std::replace(buffer.get(), buffer.get() + used, '\n', '\r');
		if (used && fwrite(buffer.get(), 1, used, file) != used)
			failed = true;
		used = 0;
		return !failed;
	}

private:
	void reserve(size_t size) {
		if (used + size > kCapacity)
			flush();
	}

	static const size_t kCapacity = 1 << 20;
	FILE *file;
	std::unique_ptr<char[]> buffer;
	size_t used = 0;
	bool failed = false;
	bool cr = false;
};

// -- Surface

// A periodic, sine-like wave of period 1 built from a cubic, so that it is exact everywhere:
// g(f) = f (1 - f) (1 - 2f) on f = frac(t) has equal slopes at both ends, so the wave and its
// slope are continuous (smooth enough for shading normals). Peak scaled to about 1.
const double kWaveScale = 10.392304845413264; // 1 / max g = 6 sqrt(3)

double wave(double t) {
	double f = t - floor(t);
	return kWaveScale * f * (1.0 - f) * (1.0 - 2.0 * f);
}

double waveSlope(double t) {
	double f = t - floor(t);
	return kWaveScale * (1.0 - 6.0 * f + 6.0 * f * f);
}

// The grid spans [0, kExtent] along x and a little more along z (it has at least as many rows
// as columns); y is up. Periods are in the same units.
const double kExtent = 100.0;
const double kPeriodX = 17.0, kPeriodZ = 23.0, kPeriodD = 41.0;
const double kAmplitudeXZ = 3.0, kAmplitudeD = 1.5;

double height(double x, double z) {
	return kAmplitudeXZ * wave(x / kPeriodX) * wave(z / kPeriodZ) + kAmplitudeD * wave((x + z) / kPeriodD);
}

// Unit normal of y = height(x, z): (-dh/dx, 1, -dh/dz), normalized.
void normal(double x, double z, double n[3]) {
	double diagonal = kAmplitudeD * waveSlope((x + z) / kPeriodD) / kPeriodD;
	double dx = kAmplitudeXZ * waveSlope(x / kPeriodX) / kPeriodX * wave(z / kPeriodZ) + diagonal;
	double dz = kAmplitudeXZ * wave(x / kPeriodX) * waveSlope(z / kPeriodZ) / kPeriodZ + diagonal;
	double length = sqrt(dx * dx + 1.0 + dz * dz);
	n[0] = -dx / length;
	n[1] = 1.0 / length;
	n[2] = -dz / length;
}

// -- Grid

struct Options {
	uint64_t triangles = 0;
	uint64_t groups = 1;
	bool quads = false;
	bool dae = false;
	double box = 0.0;    // 0: the grid spans kExtent
	double jitter = 0.0;
	const char *mesh = nullptr;
	uint64_t subdivide = 0;
	bool cr = false;
	const char *output = nullptr;
};

// A number in [-1, 1) of the 32 bits of a hash of n (splitmix64): exact in a double.
double unitNoise(uint64_t n) {
	uint64_t z = n + 0x9e3779b97f4a7c15ull;
	z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
	z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
	z ^= z >> 31;
	return double(int64_t(z >> 32) - (int64_t(1) << 31)) / double(int64_t(1) << 31);
}

// Decimals of the positions: nine in a box, where six would round a dense mesh's values together.
int positionDecimals(const Options &options) {
	return options.box > 0.0 ? 9 : 6;
}

// Cells fill rows of `columns` cells; the last row may be partial. Vertex (i, j) sits at column
// i and row j; vertex rows hold columns + 1 vertices, except the last, which holds only those the
// last cell row uses. Every vertex is used, and v, vt and vn share one index.
struct Grid {
	uint64_t cells;
	uint64_t columns;
	uint64_t rows;
	uint64_t lastRowCells;

	explicit Grid(uint64_t cellCount) : cells(cellCount) {
		columns = uint64_t(sqrt(double(cells)));
		while ((columns + 1) * (columns + 1) <= cells)
			columns++;
		while (columns * columns > cells)
			columns--;
		rows = (cells + columns - 1) / columns;
		lastRowCells = cells - (rows - 1) * columns;
	}

	uint64_t rowVertices(uint64_t j) const { return j < rows ? columns + 1 : lastRowCells + 1; }
	uint64_t index(uint64_t i, uint64_t j) const { return j * (columns + 1) + i + 1; }
};

void writeCorner(Writer &out, uint64_t index) {
	out.byte(' ');
	out.integer(index);
	out.byte('/');
	out.integer(index);
	out.byte('/');
	out.integer(index);
}

// Calls emit (x, y, z) for every vertex's position (in the box, jittered, where options say so),
// then texture coordinate (z unused), then normal, each pass in vertex order.
template <class Emit>
void forEachVertex(const Grid &grid, const Options &options, int pass, Emit emit) {
	const double spacing = kExtent / double(grid.columns);
	const double scale = options.box > 0.0 ? options.box / kExtent : 1.0;
	uint64_t vertex = 0;
	for (uint64_t j = 0; j <= grid.rows; j++) {
		for (uint64_t i = 0, count = grid.rowVertices(j); i < count; i++, vertex++) {
			double x = double(i) * spacing, z = double(j) * spacing;
			if (pass == 0) {
				double p[3] = {x, height(x, z), z};
				for (int axis = 0; axis < 3; axis++) {
					p[axis] *= scale;
					if (options.jitter > 0.0) p[axis] += options.jitter * unitNoise(3 * vertex + uint64_t(axis));
				}
				emit(p[0], p[1], p[2]);
			} else if (pass == 1) {
				emit(double(i) / double(grid.columns), double(j) / double(grid.columns), 0.0);
			} else {
				double n[3];
				normal(x, z, n);
				emit(n[0], n[1], n[2]);
			}
		}
	}
}

// "x y z" of a vertex pass; "x y" for texture coordinates.
void writeValues(Writer &out, const Options &options, int pass, double x, double y, double z) {
	const int decimals = pass == 0 ? positionDecimals(options) : 6;
	out.fixed(x, decimals);
	out.byte(' ');
	out.fixed(y, decimals);
	if (pass != 1) {
		out.byte(' ');
		out.fixed(z, decimals);
	}
}

uint64_t vertexCount(const Grid &grid) {
	return grid.rows * (grid.columns + 1) + grid.rowVertices(grid.rows);
}

// Calls face (group, corners, count) for every face: its group index and its vertices (1-based),
// counter-clockwise seen from +y: a (i, j), b (i, j+1), c (i+1, j+1), d (i+1, j) for each cell.
template <class Face>
void forEachFace(const Grid &grid, const Options &options, Face face) {
	uint64_t triangles = 0;
	uint64_t group = 0, groupEnd = 0;
	for (uint64_t cell = 0; cell < grid.cells; cell++) {
		if (cell == groupEnd) {
			group++;
			groupEnd = group * grid.cells / options.groups;
		}
		uint64_t i = cell % grid.columns, j = cell / grid.columns;
		uint64_t a = grid.index(i, j), b = grid.index(i, j + 1), c = grid.index(i + 1, j + 1), d = grid.index(i + 1, j);
		if (options.quads) {
			const uint64_t quad[4] = {a, b, c, d};
			face(group - 1, quad, 4);
			continue;
		}
		const uint64_t first[3] = {a, b, c};
		face(group - 1, first, 3);
		// An odd count ends on half a cell.
		if (++triangles == options.triangles)
			break;
		triangles++;
		const uint64_t second[3] = {a, c, d};
		face(group - 1, second, 3);
	}
}

void writeGrid(Writer &out, const Options &options) {
	const Grid grid((options.triangles + 1) / 2);

	out.text("# wavy grid: ");
	out.integer(options.triangles);
	out.text(options.quads ? " triangles as quads, " : " triangles, ");
	out.integer(options.groups);
	out.text(" groups\n");

	const char *prefixes[3] = {"v ", "vt ", "vn "};
	for (int pass = 0; pass < 3; pass++) {
		forEachVertex(grid, options, pass, [&](double x, double y, double z) {
			out.text(prefixes[pass]);
			writeValues(out, options, pass, x, y, z);
			out.byte('\n');
		});
	}

	uint64_t current = UINT64_MAX;
	forEachFace(grid, options, [&](uint64_t group, const uint64_t *corners, int count) {
		if (group != current) {
			out.text("g group");
			out.integer(group);
			out.text("\nusemtl material");
			out.integer(group);
			out.byte('\n');
			current = group;
		}
		out.byte('f');
		for (int k = 0; k < count; k++)
			writeCorner(out, corners[k]);
		out.byte('\n');
	});
}

// The same grid as one COLLADA geometry: Y up in metres, a source each for positions, texture
// coordinates and normals, and one polylist per group whose corners give the vertex's index
// once for each of the three inputs.
void writeGridDae(Writer &out, const Options &options) {
	const Grid grid((options.triangles + 1) / 2);
	const uint64_t vertices = vertexCount(grid);

	out.text("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
		"<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" version=\"1.4.1\">\n"
		"<asset><unit name=\"meter\" meter=\"1\"/><up_axis>Y_UP</up_axis></asset>\n"
		"<library_geometries><geometry id=\"grid\" name=\"grid\"><mesh>\n");
	const char *names[3] = {"positions", "texcoords", "normals"};
	const char *params[3] = {"<param name=\"X\" type=\"float\"/><param name=\"Y\" type=\"float\"/><param name=\"Z\" type=\"float\"/>",
		"<param name=\"S\" type=\"float\"/><param name=\"T\" type=\"float\"/>",
		"<param name=\"X\" type=\"float\"/><param name=\"Y\" type=\"float\"/><param name=\"Z\" type=\"float\"/>"};
	for (int pass = 0; pass < 3; pass++) {
		const uint64_t stride = pass == 1 ? 2 : 3;
		out.text("<source id=\"grid-");
		out.text(names[pass]);
		out.text("\"><float_array id=\"grid-");
		out.text(names[pass]);
		out.text("-array\" count=\"");
		out.integer(vertices * stride);
		out.text("\">");
		const char *separator = "";
		forEachVertex(grid, options, pass, [&](double x, double y, double z) {
			out.text(separator);
			separator = " ";
			writeValues(out, options, pass, x, y, z);
		});
		out.text("</float_array>\n<technique_common><accessor source=\"#grid-");
		out.text(names[pass]);
		out.text("-array\" count=\"");
		out.integer(vertices);
		out.text("\" stride=\"");
		out.integer(stride);
		out.text("\">");
		out.text(params[pass]);
		out.text("</accessor></technique_common></source>\n");
	}
	out.text("<vertices id=\"grid-vertices\"><input semantic=\"POSITION\" source=\"#grid-positions\"/></vertices>\n");

	// Polylists, one per group: the faces of each group are counted first, then written twice
	// over (the vertex counts, then the indices).
	for (uint64_t g = 0; g < options.groups; g++) {
		uint64_t faces = 0;
		forEachFace(grid, options, [&](uint64_t group, const uint64_t *, int) { faces += group == g; });
		out.text("<polylist material=\"material");
		out.integer(g);
		out.text("\" count=\"");
		out.integer(faces);
		out.text("\">\n<input semantic=\"VERTEX\" source=\"#grid-vertices\" offset=\"0\"/>"
			"<input semantic=\"NORMAL\" source=\"#grid-normals\" offset=\"1\"/>"
			"<input semantic=\"TEXCOORD\" source=\"#grid-texcoords\" offset=\"2\" set=\"0\"/>\n<vcount>");
		const char *separator = "";
		forEachFace(grid, options, [&](uint64_t group, const uint64_t *, int count) {
			if (group != g)
				return;
			out.text(separator);
			separator = " ";
			out.integer(uint64_t(count));
		});
		out.text("</vcount>\n<p>");
		separator = "";
		forEachFace(grid, options, [&](uint64_t group, const uint64_t *corners, int count) {
			if (group != g)
				return;
			for (int k = 0; k < count; k++) {
				for (int input = 0; input < 3; input++) {
					out.text(separator);
					separator = " ";
					out.integer(corners[k] - 1);
				}
			}
		});
		out.text("</p>\n</polylist>\n");
	}
	out.text("</mesh></geometry></library_geometries>\n"
		"<library_visual_scenes><visual_scene id=\"scene\"><node id=\"grid-node\" name=\"grid\">"
		"<instance_geometry url=\"#grid\"/></node></visual_scene></library_visual_scenes>\n"
		"<scene><instance_visual_scene url=\"#scene\"/></scene>\n</COLLADA>\n");
}

// -- A given mesh, subdivided

// Reads the "v" and "f" lines of an OBJ file: positions, and every face as the fan of its first
// corner (an index token's first number; negative ones count back). Returns 0 with a message when
// the file can't be read or a face names no position.
int readObj(const char *name, std::vector<double> &positions, std::vector<uint32_t> &triangles) {
	FILE *file = fopen(name, "rb");
	if (!file) {
		fprintf(stderr, "gen_obj: can't open \"%s\"\n", name);
		return 0;
	}
	std::vector<char> line(1 << 16);
	std::vector<uint32_t> face;
	int ok = 1;
	while (ok && fgets(line.data(), int(line.size()), file)) {
		const char *s = line.data();
		if (s[0] == 'v' && (s[1] == ' ' || s[1] == '\t')) {
			char *end = nullptr;
			s += 2;
			for (int axis = 0; axis < 3; axis++, s = end) positions.push_back(strtod(s, &end));
		} else if (s[0] == 'f' && (s[1] == ' ' || s[1] == '\t')) {
			face.clear();
			s += 2;
			for (;;) {
				char *end = nullptr;
				const long long index = strtoll(s, &end, 10);
				if (end == s) break;
				const long long count = (long long)(positions.size() / 3);
				const long long at = index < 0 ? count + index : index - 1;
				if (at < 0 || at >= count) {
					fprintf(stderr, "gen_obj: a face of \"%s\" names no position\n", name);
					ok = 0;
					break;
				}
				face.push_back(uint32_t(at));
				s = end;
				while (*s && *s != ' ' && *s != '\t') s++;
			}
			for (size_t k = 2; ok && k < face.size(); k++) triangles.insert(triangles.end(), {face[0], face[k - 1], face[k]});
		}
	}
	fclose(file);
	if (ok && triangles.empty()) {
		fprintf(stderr, "gen_obj: no triangles in \"%s\"\n", name);
		ok = 0;
	}
	return ok;
}

// Each triangle becomes four, at the midpoints of its edges; a midpoint is one vertex for both
// triangles of its edge.
void subdivide(std::vector<double> &positions, std::vector<uint32_t> &triangles) {
	std::map<std::pair<uint32_t, uint32_t>, uint32_t> midpoints;
	auto midpoint = [&](uint32_t a, uint32_t b) {
		const auto key = std::make_pair(std::min(a, b), std::max(a, b));
		auto found = midpoints.find(key);
		if (found != midpoints.end()) return found->second;
		const uint32_t index = uint32_t(positions.size() / 3);
		for (int axis = 0; axis < 3; axis++) positions.push_back(0.5 * (positions[3 * a + axis] + positions[3 * b + axis]));
		midpoints.emplace(key, index);
		return index;
	};
	std::vector<uint32_t> finer;
	finer.reserve(4 * triangles.size());
	for (size_t t = 0; t < triangles.size(); t += 3) {
		const uint32_t a = triangles[t], b = triangles[t + 1], c = triangles[t + 2];
		const uint32_t ab = midpoint(a, b), bc = midpoint(b, c), ca = midpoint(c, a);
		finer.insert(finer.end(), {a, ab, ca, ab, b, bc, ca, bc, c, ab, bc, ca});
	}
	triangles.swap(finer);
}

int writeMesh(Writer &out, const Options &options) {
	std::vector<double> positions;
	std::vector<uint32_t> triangles;
	if (!readObj(options.mesh, positions, triangles)) return 0;
	for (uint64_t k = 0; k < options.subdivide; k++) subdivide(positions, triangles);
	// into the box: its largest side SIZE long, its least corner at the origin
	double low[3] = {positions[0], positions[1], positions[2]}, high[3] = {low[0], low[1], low[2]};
	for (size_t i = 0; i < positions.size(); i++) {
		low[i % 3] = std::min(low[i % 3], positions[i]);
		high[i % 3] = std::max(high[i % 3], positions[i]);
	}
	const double side = std::max(high[0] - low[0], std::max(high[1] - low[1], high[2] - low[2]));
	const double scale = options.box > 0.0 && side > 0.0 ? options.box / side : 1.0;
	for (size_t i = 0; i < positions.size(); i += 3) {
		out.text("v ");
		for (int axis = 0; axis < 3; axis++) {
			if (axis) out.byte(' ');
			out.fixed(options.box > 0.0 ? (positions[i + axis] - low[axis]) * scale : positions[i + axis], 9);
		}
		out.byte('\n');
	}
	for (size_t t = 0; t < triangles.size(); t += 3) {
		out.byte('f');
		for (int k = 0; k < 3; k++) {
			out.byte(' ');
			out.integer(uint64_t(triangles[t + k]) + 1);
		}
		out.byte('\n');
	}
	return 1;
}

// -- Command line

const char *kUsage =
	"usage: gen_obj --triangles N [--quads] [--groups G] [--dae] [--box SIZE [--jitter J]] [--cr] -o out.obj\n"
	"       gen_obj --mesh in.obj [--subdivide K] [--box SIZE] -o out.obj\n"
	"  --triangles N  triangle count (with --quads rounded up to an even count)\n"
	"  --quads        write each pair of triangles as one quad face\n"
	"  --groups G     split the faces into G groups, each with its own material (default 1)\n"
	"  --dae          write COLLADA: one polylist per group\n"
	"  --box SIZE     the grid (the mesh) in a box of SIZE units (its largest side SIZE long);\n"
	"                 positions are then written with nine decimals\n"
	"  --jitter J     every coordinate of the grid's positions moved by up to J\n"
	"  --mesh in.obj  the triangles of an OBJ file's faces (positions only) instead of a grid\n"
	"  --subdivide K  each triangle of the mesh split into four at its edges' midpoints, K times\n"
	"  --cr           lines end in a lone CR (old Macintosh text), not LF\n";

// Reads a finite number above 0; returns 0 when `text` is not one.
int parseSize(const char *text, double &value) {
	if (!text) return 0;
	char *end = nullptr;
	const double parsed = strtod(text, &end);
	if (end == text || *end || !(parsed > 0.0) || !std::isfinite(parsed)) return 0;
	value = parsed;
	return 1;
}

// Reads a count in [1, limit]; returns 0 when `text` is not one.
int parseCount(const char *text, uint64_t limit, uint64_t &value) {
	if (!text || *text < '0' || *text > '9')
		return 0;
	char *end = nullptr;
	errno = 0;
	unsigned long long parsed = strtoull(text, &end, 10);
	if (errno || *end || parsed < 1 || parsed > limit)
		return 0;
	value = parsed;
	return 1;
}

int parseOptions(int argc, char **argv, Options &options) {
	for (int i = 1; i < argc; i++) {
		const char *arg = argv[i];
		const char *next = i + 1 < argc ? argv[i + 1] : nullptr;
		// note: 1e10 triangles already make a file of about a terabyte.
		if (!strcmp(arg, "--triangles") && parseCount(next, 10000000000ull, options.triangles))
			i++;
		else if (!strcmp(arg, "--groups") && parseCount(next, 1000000ull, options.groups))
			i++;
		else if (!strcmp(arg, "--box") && parseSize(next, options.box))
			i++;
		else if (!strcmp(arg, "--jitter") && parseSize(next, options.jitter))
			i++;
		else if (!strcmp(arg, "--mesh") && next)
			options.mesh = argv[++i];
		else if (!strcmp(arg, "--subdivide") && parseCount(next, 8, options.subdivide))
			i++;
		else if (!strcmp(arg, "--cr"))
			options.cr = true;
		else if (!strcmp(arg, "--quads"))
			options.quads = true;
		else if (!strcmp(arg, "--dae"))
			options.dae = true;
		else if (!strcmp(arg, "-o") && next)
			options.output = argv[++i];
		else {
			fprintf(stderr, "gen_obj: bad argument \"%s\"\n", arg);
			return 0;
		}
	}
	if (options.mesh) {
		if (!options.output || options.triangles || options.jitter > 0.0 || options.dae) {
			fprintf(stderr, "gen_obj: --mesh takes -o, and --subdivide and --box alone\n");
			return 0;
		}
		return 1;
	}
	if (!options.triangles || !options.output) {
		fprintf(stderr, "gen_obj: --triangles and -o are required\n");
		return 0;
	}
	if (options.groups > (options.triangles + 1) / 2) {
		fprintf(stderr, "gen_obj: more groups than cells of two triangles\n");
		return 0;
	}
	return 1;
}

} // namespace

int main(int argc, char **argv) {
	Options options;
	if (argc == 2 && (!strcmp(argv[1], "-h") || !strcmp(argv[1], "--help"))) {
		fputs(kUsage, stdout);
		return 0;
	}
	if (!parseOptions(argc, argv, options)) {
		fputs(kUsage, stderr);
		return 1;
	}
	if (options.quads && options.triangles % 2)
		options.triangles++;
	FILE *file = fopen(options.output, "wb");
	if (!file) {
		fprintf(stderr, "gen_obj: can't create \"%s\"\n", options.output);
		return 1;
	}
	Writer out(file);
	if (options.cr) out.endLinesWithCr();
	int ok = 1;
	if (options.mesh)
		ok = writeMesh(out, options);
	else if (options.dae)
		writeGridDae(out, options);
	else
		writeGrid(out, options);
	ok = out.flush() && ok;
	if (fclose(file) != 0 || !ok) {
		fprintf(stderr, "gen_obj: can't write \"%s\"\n", options.output);
		return 1;
	}
	return 0;
}
