// FbxScene's Assimp, loaded on demand through its C interface: only FBX needs it, and every other
// run starts without its libraries. The library is named at build time; tests may name another.
#include "converter/importers/fbx/FbxSceneData.h"

#include "core/platform/SharedLibrary.h"

#include <mutex>

#ifndef Q_ASSIMP_LIBRARY
#error "Q_ASSIMP_LIBRARY must name Assimp's shared library (its soname, found by CMake)"
#endif

namespace {

// Shared by every caller and guarded by the mutex: the library's name, the table of functions
// resolved from it, and whether that table is complete.
struct AssimpLoader {
	std::mutex mutex;
	String name = Q_ASSIMP_LIBRARY;
	fbx_detail::AssimpApi api;
	int loaded = 0;
};

// A function-local static, built on first use, so every call shares one loader.
AssimpLoader &assimp_loader() {
	static AssimpLoader loader;
	return loader;
}

// Casts the address the library gives for a symbol to the pointer's type; 1 only when the symbol
// is found.
template <class Function>
int find_symbol(SharedLibrary &library, const char *symbol, Function &function) {
	function = reinterpret_cast<Function>(library.find(symbol));
	return function != nullptr;
}

} // namespace

namespace fbx_detail {

// The library is opened and resolved only while loaded is 0. The && chain stops at the first
// missing symbol, leaving loaded at 0 so the next call tries again from the start.
int load_assimp(AssimpApi &assimp, String &error) {
	AssimpLoader &loader = assimp_loader();
	std::lock_guard<std::mutex> lock(loader.mutex);
	if (!loader.loaded) {
		SharedLibrary library;
		AssimpApi &api = loader.api;
		int found = library.open(loader.name.get()) &&
			find_symbol(library, "aiCreatePropertyStore", api.createPropertyStore) &&
			find_symbol(library, "aiSetImportPropertyInteger", api.setImportPropertyInteger) &&
			find_symbol(library, "aiReleasePropertyStore", api.releasePropertyStore) &&
			find_symbol(library, "aiImportFileFromMemoryWithProperties", api.importFileFromMemory) &&
			find_symbol(library, "aiApplyPostProcessing", api.applyPostProcessing) &&
			find_symbol(library, "aiReleaseImport", api.releaseImport) &&
			find_symbol(library, "aiGetErrorString", api.getErrorString) &&
			find_symbol(library, "aiGetMaterialString", api.getMaterialString) &&
			find_symbol(library, "aiEnableVerboseLogging", api.enableVerboseLogging) &&
			find_symbol(library, "aiAttachLogStream", api.attachLogStream) &&
			find_symbol(library, "aiDetachLogStream", api.detachLogStream);
		if (!found) {
			error.printf("can't load Assimp, which reads FBX files: %s", library.getError());
			return 0;
		}
		loader.loaded = 1;
	}
	// a copy: a scene releases itself through the library that read it
	assimp = loader.api;
	return 1;
}

} // namespace fbx_detail

// A null name restores the build-time library. Clearing loaded makes the next load_assimp open the
// new name; tables already copied out keep their old pointers.
void FbxScene::setAssimpLibrary(const char *name) {
	AssimpLoader &loader = assimp_loader();
	std::lock_guard<std::mutex> lock(loader.mutex);
	loader.name = name ? name : Q_ASSIMP_LIBRARY;
	loader.loaded = 0;
}

String FbxScene::getAssimpLibrary() {
	AssimpLoader &loader = assimp_loader();
	std::lock_guard<std::mutex> lock(loader.mutex);
	return loader.name;
}

// Only reports whether the library and all its symbols resolve; the table and the error text are
// dropped.
int FbxScene::loadAssimp() {
	fbx_detail::AssimpApi api;
	String error;
	return fbx_detail::load_assimp(api, error);
}
