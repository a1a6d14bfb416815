// The text readers: OBJ, or PLY with Q_FUZZ_PLY. Each holds to the contract of fuzzLoadTwice; an
// OBJ load that succeeds may warn that the file's vertex colours are not read.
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
	// a load that succeeds may say that the file's vertex colours are not read
	const std::string colours = "MeshFileOBJ::load(): vertex colours in \"" + path + "\" file are not read\n";
	fuzzLoadTwice(
		mesh, "MeshFileOBJ::load()", size,
		[&](Mesh &m) {
			MeshFileOBJ importer;
			return importer.load(m, path.c_str());
		},
		0, 0, colours);
#endif
	return 0;
}
