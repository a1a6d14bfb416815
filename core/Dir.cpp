// Dir listings on the platform layer's directory reader.
#include "core/Dir.h"

#include <cstring>

#include "core/platform/Platform.h"

namespace {

// Makes a heap copy with its terminator; the copy is freed by delete[] in close() or when a failed
// open() trims what it added.
char *copy_text(const char *s) {
	size_t size = strlen(s) + 1;
	char *ret = new char[size];
	memcpy(ret, s, size);
	return ret;
}

} // namespace

Dir::Dir() : opened(0), size(0) {}

Dir::Dir(const char *path) : Dir() {
	open(path);
}

Dir::Dir(Dir &&dir) : Dir() {
	swap(dir);
}

Dir &Dir::operator=(Dir &&dir) {
	if (&dir != this) {
		close();
		swap(dir);
	}
	return *this;
}

Dir::~Dir() {
	close();
}

// Exchanges every field. The move constructor swaps with a freshly emptied Dir, and move
// assignment closes first, so the other side always ends up with an empty listing.
void Dir::swap(Dir &dir) {
	String p(path);
	path = dir.path;
	dir.path = p;
	int o = opened;
	opened = dir.opened;
	dir.opened = o;
	int64_t s = size;
	size = dir.size;
	dir.size = s;
	dirs.swap(dir.dirs);
	files.swap(dir.files);
}

int Dir::open(const char *name) {
	InlineString form = String::unixDirectory(name);

	// The visitor captures nothing, so this record carries the Dir, the prefix and one name buffer
	// through the context pointer; the buffer is reused for each entry.
	struct Listing {
		Dir *dir;
		const String *form;
		String name;
	} listing = {this, &form, String()};
	auto visit = [](const Platform::DirectoryEntry &entry, void *context) {
		Listing *listing = static_cast<Listing *>(context);
		if (strcmp(entry.name, ".") == 0 || strcmp(entry.name, "..") == 0) return;
		// For example, with form "a/", entry "b" gives "a/b/" when it is a directory and "a/b"
		// when it is a file.
		listing->name = *listing->form;
		listing->name += entry.name;
		if (entry.directory) {
			listing->name += '/';
			listing->dir->add_dir(listing->name.get());
		} else {
			listing->dir->add_file(listing->name.get(), entry.mtime, entry.size);
		}
	};
	// The counts and size are taken before listing, so a failure removes only this call's entries
	// and keeps those of an earlier open.
	const int num_dirs = dirs.size(), num_files = files.size();
	const int64_t old_size = size;
	// An empty form lists "." while the entries' names get no prefix.
	if (!Platform::listDirectory(form.size() > 0 ? form.get() : ".", visit, &listing)) {
		// a listing that failed part way is no listing: the entries it gave go again
		for (int i = num_dirs; i < dirs.size(); i++) delete[] dirs[i];
		for (int i = num_files; i < files.size(); i++) delete[] files[i].name;
		dirs.resize(num_dirs);
		files.resize(num_files);
		size = old_size;
		return 0;
	}
	path = form;
	opened = 1;
	return 1;
}

int Dir::close() {
	for (int i = 0; i < dirs.size(); i++) delete[] dirs[i];
	for (int i = 0; i < files.size(); i++) delete[] files[i].name;
	dirs.clear();
	files.clear();
	path.destroy();
	opened = 0;
	size = 0;
	return 1;
}

void Dir::add_dir(const char *name) {
	dirs.append(copy_text(name));
}

void Dir::add_file(const char *name, int64_t mtime, int64_t file_size) {
	// The total adds up across repeated opens and is reset only by close().
	size += file_size;
	Entry entry = {copy_text(name), mtime, file_size};
	files.append(entry);
}
