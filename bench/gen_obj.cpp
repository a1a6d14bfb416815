// gen_obj: writes a large wavy grid as an OBJ file, the input of the converter benchmarks.
// The same arguments give the same bytes on every machine: the surface uses only +, -, *, /,
// floor and sqrt (all exactly rounded), and numbers are formatted by our own fixed-point code.
//
//   gen_obj --triangles N [--quads] [--groups G] -o out.obj
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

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
	void fixed6(double value) {
		long long micro = llround(value * 1e6);
		reserve(32);
		if (micro < 0) {
			buffer[used++] = '-';
			micro = -micro;
		}
		integer(uint64_t(micro) / 1000000);
		uint64_t fraction = uint64_t(micro) % 1000000;
		buffer[used++] = '.';
		for (uint64_t scale = 100000; scale; scale /= 10)
			buffer[used++] = char('0' + fraction / scale % 10);
	}

	void byte(char c) {
		reserve(1);
		buffer[used++] = c;
	}

	// Returns 0 when a write failed.
	int flush() {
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
	const char *output = nullptr;
};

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

void writeGrid(Writer &out, const Options &options) {
	const Grid grid((options.triangles + 1) / 2);
	const double spacing = kExtent / double(grid.columns);

	out.text("# wavy grid: ");
	out.integer(options.triangles);
	out.text(options.quads ? " triangles as quads, " : " triangles, ");
	out.integer(options.groups);
	out.text(" groups\n");

	for (uint64_t j = 0; j <= grid.rows; j++) {
		for (uint64_t i = 0, count = grid.rowVertices(j); i < count; i++) {
			double x = double(i) * spacing, z = double(j) * spacing;
			out.text("v ");
			out.fixed6(x);
			out.byte(' ');
			out.fixed6(height(x, z));
			out.byte(' ');
			out.fixed6(z);
			out.byte('\n');
		}
	}
	for (uint64_t j = 0; j <= grid.rows; j++) {
		for (uint64_t i = 0, count = grid.rowVertices(j); i < count; i++) {
			out.text("vt ");
			out.fixed6(double(i) / double(grid.columns));
			out.byte(' ');
			out.fixed6(double(j) / double(grid.columns));
			out.byte('\n');
		}
	}
	for (uint64_t j = 0; j <= grid.rows; j++) {
		for (uint64_t i = 0, count = grid.rowVertices(j); i < count; i++) {
			double n[3];
			normal(double(i) * spacing, double(j) * spacing, n);
			out.text("vn ");
			out.fixed6(n[0]);
			out.byte(' ');
			out.fixed6(n[1]);
			out.byte(' ');
			out.fixed6(n[2]);
			out.byte('\n');
		}
	}

	// Corners a (i, j), b (i, j+1), c (i+1, j+1), d (i+1, j) wind counter-clockwise seen from +y.
	uint64_t triangles = 0;
	uint64_t group = 0, groupEnd = 0;
	for (uint64_t cell = 0; cell < grid.cells; cell++) {
		if (cell == groupEnd) {
			out.text("g group");
			out.integer(group);
			out.text("\nusemtl material");
			out.integer(group);
			out.byte('\n');
			group++;
			groupEnd = group * grid.cells / options.groups;
		}
		uint64_t i = cell % grid.columns, j = cell / grid.columns;
		uint64_t a = grid.index(i, j), b = grid.index(i, j + 1), c = grid.index(i + 1, j + 1), d = grid.index(i + 1, j);
		out.byte('f');
		if (options.quads) {
			writeCorner(out, a);
			writeCorner(out, b);
			writeCorner(out, c);
			writeCorner(out, d);
			out.byte('\n');
			continue;
		}
		writeCorner(out, a);
		writeCorner(out, b);
		writeCorner(out, c);
		out.byte('\n');
		// An odd count ends on half a cell.
		if (++triangles == options.triangles)
			break;
		triangles++;
		out.byte('f');
		writeCorner(out, a);
		writeCorner(out, c);
		writeCorner(out, d);
		out.byte('\n');
	}
}

// -- Command line

const char *kUsage =
	"usage: gen_obj --triangles N [--quads] [--groups G] -o out.obj\n"
	"  --triangles N  triangle count (with --quads rounded up to an even count)\n"
	"  --quads        write each pair of triangles as one quad face\n"
	"  --groups G     split the faces into G groups, each with its own material (default 1)\n";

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
		else if (!strcmp(arg, "--quads"))
			options.quads = true;
		else if (!strcmp(arg, "-o") && next)
			options.output = argv[++i];
		else {
			fprintf(stderr, "gen_obj: bad argument \"%s\"\n", arg);
			return 0;
		}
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
	writeGrid(out, options);
	int ok = out.flush();
	if (fclose(file) != 0 || !ok) {
		fprintf(stderr, "gen_obj: can't write \"%s\"\n", options.output);
		return 1;
	}
	return 0;
}
