// The text readers: OBJ, or PLY with Q_FUZZ_PLY.
#include "FuzzSupport.h"

#include "converter/importers/MeshFileOBJ.h"
#include "converter/importers/MeshFilePLY.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
#ifdef Q_FUZZ_PLY
	const std::string path = fuzzWrite("input.ply", nullptr, data, size);
	Mesh mesh;
	fuzzLoadTwice(mesh, "MeshFilePLY::load()", size, [&](Mesh &m) {
		MeshFilePLY importer;
		return importer.load(m, path.c_str());
	});
#else
	const std::string path = fuzzWrite("input.obj", nullptr, data, size);
	Mesh mesh;
	fuzzLoadTwice(mesh, "MeshFileOBJ::load()", size, [&](Mesh &m) {
		MeshFileOBJ importer;
		return importer.load(m, path.c_str());
	});
#endif
	return 0;
}
