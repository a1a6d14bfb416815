// The text readers: OBJ, or PLY with Q_FUZZ_PLY. A load that succeeds may warn once of the
// polygons that cross themselves, a PLY load once of the properties it does not read and an OBJ
// load once of the vertex colours it does not read.
#include "FuzzSupport.h"

#include "converter/importers/MeshFileOBJ.h"
#include "converter/importers/MeshFilePLY.h"

namespace {

const char *const Warnings[] = {" self-intersecting polygon", "): properties not read in \"",
	"): vertex colours in \"", nullptr};

#ifdef Q_FUZZ_PLY
using Importer = MeshFilePLY;
const char Input[] = "input.ply", Method[] = "MeshFilePLY::load()";
#else
using Importer = MeshFileOBJ;
const char Input[] = "input.obj", Method[] = "MeshFileOBJ::load()";
#endif

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	const std::string path = fuzzWrite(Input, nullptr, data, size);
	Mesh mesh;
	fuzzLoadTwice(
		mesh, Method, size,
		[&](Mesh &m) {
			Importer importer;
			return importer.load(m, path.c_str());
		},
		0, 0, Warnings);
	return 0;
}
