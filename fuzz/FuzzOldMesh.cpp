// The older .mesh reader for one version: Q_FUZZ_MAGIC ("mi01", "mi04" or "mi08") goes before
// the fuzz data, so that every input reaches that version's body.
#include "FuzzSupport.h"

#include "converter/importers/MeshFileMESH.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	const std::string path = fuzzWrite("input.mesh", Q_FUZZ_MAGIC, data, size);
	Mesh mesh;
	fuzzLoadTwice(mesh, "MeshFileMESH::load()", size + 4, [&](Mesh &m) {
		MeshFileMESH importer;
		return importer.load(m, path.c_str());
	});
	return 0;
}
