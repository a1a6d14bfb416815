#include "core/platform/SharedLibrary.h"

#include <dlfcn.h>

int SharedLibrary::open(const char *name) {
	// RTLD_LOCAL: its symbols are reached through find only, never bound into libraries loaded later
	handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
	if (handle) return 1;
	const char *text = dlerror();
	error = text ? text : "can't load the library";
	return 0;
}

void *SharedLibrary::find(const char *symbol) {
	if (!handle) {
		error = "no library is loaded";
		return nullptr;
	}
	dlerror();
	void *address = dlsym(handle, symbol);
	if (address) return address;
	const char *text = dlerror();
	error = text ? text : symbol;
	return nullptr;
}
