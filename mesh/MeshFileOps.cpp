// Reading and writing a mesh by its file name's extension.
#include "mesh/Mesh.h"

#include "converter/importers/MeshFile.h"
#include "core/Log.h"

namespace {

InlineString lower_extension(const char *name) {
	InlineString ext = String::extension(name);
	ext.lower();
	return ext;
}

} // namespace

Mesh::Mesh(const char *name) {
	load(name);
}

int Mesh::info(const char *name) {
	clear();
	InlineString ext = lower_extension(name);
	if (ext == "mesh" && info_mesh(name)) return 1;
	if (ext == "anim" && info_anim(name)) return 1;
	Log::error("Mesh::info(): unknown format of \"%s\" file\n", name);
	return 0;
}

int Mesh::load(const char *name) {
	clear();
	InlineString ext = lower_extension(name);
	if (ext == "mesh" && load_mesh(name)) return 1;
	if (ext == "anim" && load_anim(name)) return 1;
	// An older engine file also ends in "mesh": the reader declines it and the importer takes it.
	if (MeshFile::load(*this, name)) return 1;
	Log::error("Mesh::load(): unknown format of \"%s\" file\n", name);
	return 0;
}

int Mesh::save(const char *name, const char *path) const {
	InlineString ext = lower_extension(name);
	if (ext == "mesh" && save_mesh(name, path)) return 1;
	if (ext == "anim" && save_anim(name, path)) return 1;
	if (MeshFile::save(*this, name, path)) return 1;
	Log::error("Mesh::save(): unknown format of \"%s\" file\n", name);
	return 0;
}
