// The .mesh and .anim readers (Q_FUZZ_ANIM picks .anim): the whole load, twice into one mesh, and
// the header form, which must agree with the load.
#include "FuzzSupport.h"

#include <cstring>

namespace {

#ifdef Q_FUZZ_ANIM
const char *const Name = "input.anim";
const char *const Load = "Mesh::load_anim()";
#else
const char *const Name = "input.mesh";
const char *const Load = "Mesh::load_mesh()";
#endif

int load(Mesh &mesh, const char *path) {
#ifdef Q_FUZZ_ANIM
	return mesh.load_anim(path);
#else
	return mesh.load_mesh(path);
#endif
}

int info(Mesh &mesh, const char *path) {
#ifdef Q_FUZZ_ANIM
	return mesh.info_anim(path);
#else
	return mesh.info_mesh(path);
#endif
}

// The records the header holds: names, bone parents, surfaces with their targets.
void check_header(const Mesh &header, const Mesh &mesh) {
	std::string where;
	Mesh records;
	records.bones = mesh.bones;
	records.animations.resize(mesh.animations.size());
	for (int i = 0; i < mesh.animations.size(); i++) records.animations[i].name = mesh.animations[i].name;
	records.surfaces.resize(mesh.surfaces.size());
	for (int i = 0; i < mesh.surfaces.size(); i++) {
		records.surfaces[i].name = mesh.surfaces[i].name;
		records.surfaces[i].targets.resize(mesh.surfaces[i].targets.size());
		for (int t = 0; t < mesh.surfaces[i].targets.size(); t++) {
			records.surfaces[i].targets[t].name = mesh.surfaces[i].targets[t].name;
		}
	}
	// the bind pose follows the header
	for (int i = 0; i < header.bones.size() && i < records.bones.size(); i++) {
		records.bones[i].position = header.bones[i].position;
		records.bones[i].rotation = header.bones[i].rotation;
		records.bones[i].scale = header.bones[i].scale;
	}
	if (!fuzzSameMesh(header, records, where)) fuzzFail("%s: the header differs from the load at %s\n", Load, where.c_str());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	const std::string path = fuzzWrite(Name, nullptr, data, size);
#ifdef Q_FUZZ_ANIM
	const int may_be_silent = 0, only_bones = 1;
#else
	// another first magic is declined without a word: the reader of older files takes the file
	const int may_be_silent = size < 4 || memcmp(data, "ms11", 4) != 0, only_bones = 0;
#endif
	Mesh mesh;
	int loaded = fuzzLoadTwice(mesh, Load, size, [&](Mesh &m) { return load(m, path.c_str()); }, may_be_silent, only_bones);

	Mesh header;
	LogCapture capture;
	int ret = info(header, path.c_str());
	const std::string &log = capture.text();
	int lines = 0;
	for (char c : log) lines += c == '\n';
	if (ret ? lines != 0 : lines > 1 || (lines == 0 && !may_be_silent)) {
		fuzzFail("%s: the header read gave %d with \"%s\"\n", Load, ret, log.c_str());
	}
	if (loaded && !ret) fuzzFail("%s: the header of a file that loads does not read: %s", Load, log.c_str());
	if (loaded) check_header(header, mesh);
	return 0;
}
