// FileSystem operations on the platform layer.
#include "core/FileSystem.h"

#include <cstring>

#include "core/File.h"
#include "core/String.h"
#include "core/platform/Platform.h"

namespace {

// The last component of path (a trailing '/' ignored) begins with '.' and is not "." or "..".
int is_hidden_name(const char *path) {
	// For "a/.git/", end drops the trailing slash to 6 and begin stops at 2, giving length 4
	// starting with '.', so the result is 1; "a/.." has length 2 with a second '.', so it gives 0.
	size_t end = strlen(path);
	while (end > 0 && path[end - 1] == '/') end--;
	size_t begin = end;
	while (begin > 0 && path[begin - 1] != '/') begin--;
	size_t length = end - begin;
	if (length == 0 || path[begin] != '.') return 0;
	if (length == 1 || (length == 2 && path[begin + 1] == '.')) return 0;
	return 1;
}

} // namespace

const char *FileSystem::getHome() {
	// One static buffer is reassigned on each call, so text returned earlier does not survive the
	// next call.
	static String home;
	home = Platform::getEnvironment("HOME");
	return home.get();
}

const char *FileSystem::getCurrentDirectory() {
	static String directory;
	Platform::getCurrentDirectory(directory);
	return directory.get();
}

int FileSystem::chdir(const char *path) {
	return Platform::changeDirectory(path);
}

int FileSystem::mkdir(const char *path) {
	return Platform::makeDirectory(path);
}

int FileSystem::mkdir(const char *path, int recursive) {
	if (!recursive) return mkdir(path);
	String prefix(path);
	int ret = 0;
	for (int i = 0; i < prefix.size(); i++) {
		if (prefix[i] != '/') continue;
		prefix[i] = 0;
		ret = Platform::makeDirectory(prefix.get());
		prefix[i] = '/';
	}
	// A path ending with '/' has already had everything before that slash created by the loop.
	if (prefix.size() == 0 || prefix[prefix.size() - 1] != '/') ret = Platform::makeDirectory(prefix.get());
	return ret;
}

int FileSystem::rmdir(const char *path) {
	return Platform::removeDirectory(path);
}

int FileSystem::remove(const char *path) {
	return Platform::removeFile(path);
}

int FileSystem::rename(const char *from, const char *to) {
	return Platform::renameNoReplace(from, to);
}

int FileSystem::replace(const char *from, const char *to) {
	Platform::FileInfo info;
	// An existing regular destination passes its mode to the source before the rename. A missing
	// destination keeps the source's own mode.
	if (Platform::getFileInfo(to, info) && info.regular) {
		if (info.readOnly || !Platform::setMode(from, info.mode)) return 0;
	}
	return Platform::renameReplace(from, to);
}

int FileSystem::copy(const char *from, const char *to) {
	// The source is opened first, so a missing source never creates or empties the destination.
	File source;
	if (!source.open(from, "rb")) return 0;
	File destination;
	// The same-file check comes before the "wb" open, which would otherwise truncate the source
	// that is about to be read.
	if (Platform::isSameFile(from, to) || !destination.open(to, "wb")) {
		source.close();
		return 0;
	}
	const size_t chunk = 1 << 20;
	char *buffer = new char[chunk];
	int ret = 1;
	// The copy goes in 1 MB chunks and stops at the end of the source or at the first failed read
	// or write.
	while (ret && !source.eof()) {
		size_t size = source.read(buffer, 1, chunk);
		// a short read is the end of the file or a read error, which never sets the end
		if (size < chunk && !source.eof()) ret = 0;
		if (size > 0 && destination.write(buffer, 1, size) != size) ret = 0;
	}
	delete[] buffer;
	source.close();
	// Closing reports a buffered write that failed, such as one on a full disk, even though every
	// write call had succeeded.
	if (destination.close() != 0) ret = 0;
	return ret;
}

int FileSystem::isDirectory(const char *path) {
	Platform::FileInfo info;
	if (path == nullptr || path[0] == 0 || !Platform::getFileInfo(path, info)) return 0;
	return info.directory;
}

int FileSystem::isFile(const char *path) {
	Platform::FileInfo info;
	if (path == nullptr || path[0] == 0 || !Platform::getFileInfo(path, info)) return 0;
	return info.regular;
}

int64_t FileSystem::getMTime(const char *path) {
	Platform::FileInfo info;
	if (!Platform::getFileInfo(path, info)) return -1;
	return info.mtime;
}

int FileSystem::setMTime(const char *path, int64_t time) {
	return Platform::setModificationTime(path, time);
}

int FileSystem::utime(const char *path, const Times *times) {
	if (times == nullptr) return Platform::setFileTimes(path, nullptr);
	// The platform call takes the access time first, then the modification time.
	const int64_t both[2] = {times->actime, times->modtime};
	return Platform::setFileTimes(path, both);
}

int FileSystem::exists(const char *path) {
	return Platform::pathExists(path);
}

int FileSystem::isLink(const char *path) {
	return Platform::isSymbolicLink(path);
}

int FileSystem::getRealPath(const char *path, String &real) {
	return Platform::getRealPath(path, real);
}

int FileSystem::isAbsolute(const char *path) {
	return path[0] == '/';
}

int FileSystem::setAttributes(const char *path, int flags) {
	Platform::FileInfo info;
	if (!Platform::getFileInfo(path, info)) return 0;
	// Temporary always fails. Hidden must match the name: asking Hidden for "a/b", or leaving it
	// out for ".x", returns 0 without a change.
	if ((flags & Temporary) || ((flags & Hidden) != 0) != (is_hidden_name(path) != 0)) return 0;
	// When the read-only state already matches, the result is 1 with no system call.
	if (((flags & ReadOnly) != 0) == (info.readOnly != 0)) return 1;
	return Platform::setReadOnly(path, flags & ReadOnly);
}

int FileSystem::getAttributes(const char *path) {
	Platform::FileInfo info;
	if (!Platform::getFileInfo(path, info)) return 0;
	return (is_hidden_name(path) ? Hidden : 0) | (info.readOnly ? ReadOnly : 0);
}
