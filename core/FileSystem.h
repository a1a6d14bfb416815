// FileSystem: the static file-system operations of the system on UTF-8 paths with '/'
// separators. Every operation returns 1 on success and 0 on failure and logs nothing; callers
// report. Paths reach the system as they are, whatever their length.
#pragma once

#include <cstdint>

class String;

class FileSystem {
public:
	// Access and modification times of utime, in seconds since 1970.
	struct Times {
		int64_t actime;
		int64_t modtime;
	};

	// Attribute flags of getAttributes and setAttributes.
	enum {
		Hidden = 1,
		ReadOnly = 2,
		Temporary = 4,
	};

	// The home directory (HOME), or empty text when it is not set. The text stays valid until the
	// next call.
	static const char *getHome();
	// The working directory, or empty text when it cannot be had. Valid until the next call.
	static const char *getCurrentDirectory();
	static int chdir(const char *path);

	static int mkdir(const char *path);
	// With recursive set, every prefix of path that ends before a '/' is created in turn, then
	// the whole path unless it ends with '/'. The result is that of the last creation tried,
	// so a path that exists already gives 0.
	static int mkdir(const char *path, int recursive);
	// Removes an empty directory.
	static int rmdir(const char *path);
	// Removes a file; never a directory, and never a file without write permission for anybody
	// (the read-only attribute), which is kept as the Windows call keeps it.
	static int remove(const char *path);
	// Renames a file; fails, changing nothing, when a file of the new name exists.
	static int rename(const char *from, const char *to);
	// Renames a file onto to, atomically replacing a file of that name: the one way to put a new
	// version of a file in its place without a moment in which neither exists. rename never
	// replaces. The new version takes the permissions of the file it replaces, and a file that
	// remove would keep (no write permission) is not replaced. A symbolic link named to is
	// replaced itself; to replace the file it leads to, name that file (getRealPath).
	static int replace(const char *from, const char *to);
	// Copies a regular file whole. A source that cannot be opened leaves the destination
	// untouched, and a destination that is the source itself is refused. A failure part way
	// leaves a partial destination.
	static int copy(const char *from, const char *to);

	// 0 for NULL or empty paths.
	static int isDirectory(const char *path);
	// 1 for a regular file; 0 for NULL or empty paths.
	static int isFile(const char *path);
	// Seconds since 1970, or -1 when the path does not exist.
	static int64_t getMTime(const char *path);
	// Sets the modification time and keeps the access time.
	static int setMTime(const char *path, int64_t time);
	// Sets both times of path, or both to the present moment when times is NULL.
	static int utime(const char *path, const Times *times);
	// 1 when anything has the name: a file, a directory, a symbolic link even when it leads
	// nowhere.
	static int exists(const char *path);
	// 1 for a symbolic link, whatever it leads to.
	static int isLink(const char *path);
	// The absolute path of an existing path with every symbolic link, "." and ".." resolved.
	static int getRealPath(const char *path, String &real);
	// 1 for a path beginning with '/'.
	static int isAbsolute(const char *path);

	// Read-only is the lack of every write permission. Hidden is a name beginning with '.' and
	// cannot be changed; Temporary is never set. setAttributes fails, changing nothing, when flags
	// ask for a hidden or temporary state the path does not have; otherwise it sets or clears
	// read-only. getAttributes gives 0 also when the path does not exist.
	static int setAttributes(const char *path, int flags);
	static int getAttributes(const char *path);
};
