// Dir: one listing of a directory, taken by open() and then read by index: the subdirectories
// (full paths ending with '/') and the files (full paths with write time and 64-bit size), plus
// the total size of the files. Paths are UTF-8 with '/' separators; entries keep the order the
// file system gives, "." and ".." left out. Nothing is cached beyond the listing.
#pragma once

#include <cstdint>

#include "core/String.h"
#include "core/Vector.h"

class Dir {
public:
	Dir();
	// Lists path; see isOpened for the result.
	explicit Dir(const char *path);
	// Takes over the other's listing; the other is left empty.
	Dir(Dir &&dir);
	Dir &operator=(Dir &&dir);
	Dir(const Dir &) = delete;
	Dir &operator=(const Dir &) = delete;
	~Dir();

	// Lists the directory. The path is taken in directory form: every '\\' turned into '/' and
	// a '/' added unless it is empty or ends with one; the entries' paths begin with it, and an
	// empty path lists the working directory. "/" lists the root. Opening again without close()
	// adds to the entries held. 0, with everything left as it was, when the directory cannot be
	// read, also when reading it fails part way.
	int open(const char *path);
	// Forgets the listing; returns 1.
	int close();
	int isOpened() const { return opened; }

	// The listed path in directory form.
	const char *getName() const { return path.get(); }
	// Total size of the listed files.
	int64_t getSize() const { return size; }
	int getNumDirs() const { return dirs.size(); }
	int getNumFiles() const { return files.size(); }
	// Indices are the caller's obligation: 0 <= index < the count.
	const char *getDirName(int index) const { return dirs[index]; }
	const char *getFileName(int index) const { return files[index].name; }
	// Last write time in seconds since 1970.
	int64_t getFileMTime(int index) const { return files[index].mtime; }
	int64_t getFileSize(int index) const { return files[index].size; }

private:
	struct Entry {
		char *name;
		int64_t mtime;
		int64_t size;
	};

	void swap(Dir &dir);
	void add_dir(const char *name);
	void add_file(const char *name, int64_t mtime, int64_t file_size);

	String path;
	int opened;
	int64_t size;
	// Heap copies of the names, owned here.
	Vector<char *> dirs;
	Vector<Entry> files;
};
