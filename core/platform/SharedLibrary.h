// SharedLibrary: a library loaded while the program runs (dlopen), for a dependency only some
// inputs need, so that every other run starts without paying for it. A loaded library stays
// loaded until the process ends: what it handed out (memory, leak reports naming it) stays valid.
#pragma once

#include "core/String.h"

class SharedLibrary {
public:
	// Loads the library by its file name or soname, searched as the dynamic linker does. 1, or 0
	// with getError set. Loading one already in the process only takes another reference to it.
	int open(const char *name);
	// The address of a symbol of the opened library, or null with getError set.
	void *find(const char *symbol);
	const char *getError() const { return error.get(); }

private:
	void *handle = nullptr;
	String error;
};
