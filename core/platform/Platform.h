// Platform: the thin layer over POSIX that every file, directory and environment access of the
// system goes through. Names are UTF-8 bytes handed to the kernel as they are: nothing is
// converted, cut or rewritten, so a name the system cannot use fails instead of naming another
// file. Operations return 1 on success and 0 on failure and log nothing; callers report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

class String;

class Platform {
public:
	// What a path names, following symbolic links. Times are seconds since 1970.
	struct FileInfo {
		int directory;
		int regular;
		int readOnly; // no write permission for anybody
		int mode;     // the permission bits (07777)
		int64_t size;
		int64_t mtime;
	};

	// One entry of a directory listing; name is the bare entry name, valid during the visit.
	struct DirectoryEntry {
		const char *name;
		int directory;
		int64_t mtime;
		int64_t size;
	};

	// -- Open files

	// Opens a C stream. A mode beginning with 'r' opens only a regular file (never a directory,
	// pipe or device, and without waiting for a pipe's writer); other modes as fopen. NULL on
	// failure.
	static FILE *openFile(const char *name, const char *mode);
	// Flushes and closes; 0 when any buffered or earlier transfer failed (a full disk) or the
	// close itself failed. The stream is closed either way.
	static int closeFile(FILE *file);
	// 64-bit seek from SEEK_SET, SEEK_CUR or SEEK_END.
	static int seekFile(FILE *file, int64_t offset, int origin);
	// The position, or -1.
	static int64_t tellFile(FILE *file);
	// The size the file system reports for the open file (buffered writes not included), or -1.
	static int64_t getOpenFileSize(FILE *file);
	// Reads up to size bytes at offset of a file opened for reading, without its stream's buffer
	// or position; safe on several threads at once. The bytes read: fewer only at the file's end
	// or after a failed read.
	static size_t readFileAt(FILE *file, void *data, size_t size, int64_t offset);

	// -- Paths

	// 1 when both paths name one existing file (same device and inode), links followed.
	static int isSameFile(const char *path0, const char *path1);

	static int getFileInfo(const char *path, FileInfo &info);
	// Sets the modification time and leaves the access time as it is.
	static int setModificationTime(const char *path, int64_t mtime);
	// Sets the access and the modification time, both to the present moment when times is NULL.
	static int setFileTimes(const char *path, const int64_t *accessAndModification);
	// Sets the permission bits (07777).
	static int setMode(const char *path, int mode);
	// 1 when something has the name, a symbolic link that leads nowhere included.
	static int pathExists(const char *path);
	static int isSymbolicLink(const char *path);
	// The absolute path with every symbolic link, "." and ".." resolved; the path must exist.
	static int getRealPath(const char *path, String &real);
	// Clears every write permission, or gives the owner write permission back.
	static int setReadOnly(const char *path, int readOnly);
	static int makeDirectory(const char *path);
	// Removes an empty directory.
	static int removeDirectory(const char *path);
	static int changeDirectory(const char *path);
	// The working directory, whatever its length.
	static int getCurrentDirectory(String &path);
	// The variable's value, or NULL when it is not set.
	static const char *getEnvironment(const char *name);
	// Renames a file; fails, changing nothing, when a file of the new name exists.
	static int renameNoReplace(const char *from, const char *to);
	// Renames a file onto to in one step: a file of that name is replaced atomically, so either
	// the old or the new file is found there at every moment. Only for replacing a file by its
	// new version under its own name; every other rename goes through renameNoReplace.
	static int renameReplace(const char *from, const char *to);
	// Removes a file (never a directory). A file without write permission for anybody is
	// refused, as the read-only attribute makes the Windows call refuse it; a symbolic link is
	// removed itself.
	static int removeFile(const char *path);
	// Calls visit for every entry of the directory, "." and ".." included, in the order the
	// file system gives them. 0 when the directory cannot be read, also when reading it fails part
	// way (after some visits).
	static int listDirectory(const char *path, void (*visit)(const DirectoryEntry &entry, void *context), void *context);

	// -- Threads and aligned blocks

	// The calling thread's id from the kernel; asked once per thread.
	static uint32_t getThreadId();
	// The process's id: a child made by fork has an id of its own.
	static int64_t getProcessId();
	// Starts a thread that runs run(data) on a stack of stackSize bytes and is never joined: 1,
	// or 0 when it can't be started (no memory or address space, or the system's limit of
	// threads).
	static int startThread(void (*run)(void *data), void *data, size_t stackSize);
	// A block of size bytes at a multiple of alignment (a power of two and a multiple of
	// sizeof(void *)), or null; freed only with freeAligned.
	static void *allocateAligned(size_t size, size_t alignment);
	static void freeAligned(void *block);

	// -- Processors

	// The number of processors this process may run on (its affinity mask), at least 1.
	static int getProcessorCount();

	// -- Memory

	// Asks the kernel to back the whole pages of [data, data + size) with huge pages where it
	// can. Only a hint: fresh pages of a large buffer then cost one fault per huge page instead
	// of one per page.
	static void adviseHugePages(void *data, size_t size);
	// Gives the whole pages of [data, data + size) back to the kernel, so that a large buffer read
	// once from front to back stops holding memory behind its reader. Those pages read as zeros
	// afterwards; the buffer stays allocated and is freed as usual.
	static void releasePages(void *data, size_t size);
	// Gives the whole pages of [data, data + size) their memory now, in one call, rather than
	// one fault per page when they are first written. Only a hint: where the kernel can't, the
	// pages come as they are touched.
	static void populatePages(void *data, size_t size);
	// size bytes (more than 0) of fresh pages that read as zeros, mapped apart from the heap, or
	// null when there is no room. Ordinary pages, not huge ones: a huge page must come from a free
	// block of its whole size, which a virtual machine's host may have taken back, and then faults
	// in several times slower. Unlike a heap block they change size (remapPages) without their
	// contents being copied or the old and new sizes being held at once, and they give their
	// address space back as they shrink or are unmapped; freed only with unmapPages.
	static void *mapPages(size_t size);
	// The pages mapped at data, old_size bytes long (as mapPages or remapPages gave them), made size
	// bytes long, their first bytes up to the smaller size kept, moved where they must be: the new
	// place, or null (data unchanged) when there is no room.
	static void *remapPages(void *data, size_t old_size, size_t size);
	static void unmapPages(void *data, size_t size);
};
