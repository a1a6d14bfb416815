// The text readers: OBJ, or PLY with Q_FUZZ_PLY. A load that succeeds may warn once of the
// polygons that cross themselves, a PLY load once of the properties it does not read and an OBJ
// load once of the vertex colours it does not read.
#include "FuzzSupport.h"

#include "converter/importers/MeshFileOBJ.h"
#include "converter/importers/MeshFilePLY.h"

namespace {

const char *const Warnings[] = {" self-intersecting polygon", "): properties not read in \"",
	"): vertex colours in \"", nullptr};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
#ifdef Q_FUZZ_PLY
	const std::string path = fuzzWrite("input.ply", nullptr, data, size);
	Mesh mesh;
	fuzzLoadTwice(
		mesh, "MeshFilePLY::load()", size,
		[&](Mesh &m) {
			MeshFilePLY importer;
			return importer.load(m, path.c_str());
		},
		0, 0, Warnings);
#else
	const std::string path = fuzzWrite("input.obj", nullptr, data, size);
	Mesh mesh;
	fuzzLoadTwice(
		mesh, "MeshFileOBJ::load()", size,
		[&](Mesh &m) {
			MeshFileOBJ importer;
			return importer.load(m, path.c_str());
		},
		0, 0, Warnings);
#endif
	return 0;
}
