// The skinned .smesh and .sanim reader for one magic: Q_FUZZ_MAGIC ("ms02", "ms04", "ms08",
// "as02", "as04" or "as08") goes before the fuzz data, so that every input reaches that
// version's body; the file takes the extension Q_FUZZ_NAME gives.
#include "FuzzSupport.h"

#include "converter/importers/MeshFileSMESH.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	const std::string path = fuzzWrite(Q_FUZZ_NAME, Q_FUZZ_MAGIC, data, size);
	Mesh mesh;
	fuzzLoadTwice(mesh, "MeshFileSMESH::load()", size + 4, [&](Mesh &m) {
		MeshFileSMESH importer;
		return importer.load(m, path.c_str());
	});
	return 0;
}
