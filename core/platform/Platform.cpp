// The POSIX side of the platform layer. Every system call of the project is made here.
#include "core/platform/Platform.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <new>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/String.h"

// -- Open files

FILE *Platform::openFile(const char *name, const char *mode) {
	if (mode[0] != 'r') return fopen(name, mode);
	// note: O_NONBLOCK keeps the open of a fifo from waiting for a writer; the descriptor is
	// made blocking again once it is known to be a regular file.
	int flags = (strchr(mode, '+') ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
	int fd = open(name, flags);
	if (fd < 0) return nullptr;
	struct stat st;
	int status = fcntl(fd, F_GETFL);
	// The descriptor is checked and switched back to blocking before any stream exists, so each
	// failure here closes only fd. A directory, fifo or device is refused after an open that
	// returned without waiting.
	if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 || status == -1 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
		close(fd);
		return nullptr;
	}
	FILE *file = fdopen(fd, mode);
	// fdopen takes over fd only when it succeeds; on failure the descriptor is still open and is
	// closed here.
	if (file == nullptr) close(fd);
	return file;
}

int Platform::closeFile(FILE *file) {
	// A write that only reached the buffer fails here; ferror keeps any earlier failure.
	int ok = fflush(file) == 0;
	if (ferror(file)) ok = 0;
	// fclose runs even when ok is already 0, so the stream is released on every path.
	if (fclose(file) != 0) ok = 0;
	return ok;
}

int Platform::seekFile(FILE *file, int64_t offset, int origin) {
	return fseeko(file, (off_t)offset, origin) == 0;
}

int64_t Platform::tellFile(FILE *file) {
	return (int64_t)ftello(file);
}

int64_t Platform::getOpenFileSize(FILE *file) {
	struct stat st;
	if (fstat(fileno(file), &st) != 0) return -1;
	return (int64_t)st.st_size;
}

size_t Platform::readFileAt(FILE *file, void *data, size_t size, int64_t offset) {
	size_t done = 0;
	while (done < size) {
		// pread leaves both the descriptor's offset and the stream's position alone. Each pass
		// asks for the rest at offset + done: for size 100, a first read of 60 leaves a second
		// read of 40 at offset + 60.
		ssize_t n = pread(fileno(file), (char *)data + done, size - done, (off_t)(offset + (int64_t)done));
		// A read interrupted by a signal is retried rather than ending short.
		if (n < 0 && errno == EINTR) continue;
		// 0 means end of file and a negative count means another error; either stops with the
		// bytes read so far.
		if (n <= 0) break;
		done += (size_t)n;
	}
	return done;
}

// -- Paths

int Platform::isSameFile(const char *path0, const char *path1) {
	struct stat st0, st1;
	if (stat(path0, &st0) != 0 || stat(path1, &st1) != 0) return 0;
	// Device and inode are compared together because an inode number alone can repeat across file
	// systems.
	return st0.st_dev == st1.st_dev && st0.st_ino == st1.st_ino;
}

int Platform::getFileInfo(const char *path, FileInfo &info) {
	struct stat st;
	if (stat(path, &st) != 0) return 0;
	info.directory = S_ISDIR(st.st_mode);
	info.regular = S_ISREG(st.st_mode);
	// The permission bits of all three classes are checked, not the caller's actual access.
	info.readOnly = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
	// 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type bits.
	info.mode = (int)(st.st_mode & 07777);
	info.size = (int64_t)st.st_size;
	info.mtime = (int64_t)st.st_mtime;
	return 1;
}

int Platform::setModificationTime(const char *path, int64_t mtime) {
	struct timespec times[2];
	times[0].tv_sec = 0;
	// With UTIME_OMIT the access time is left unchanged and its tv_sec is ignored.
	times[0].tv_nsec = UTIME_OMIT;
	times[1].tv_sec = (time_t)mtime;
	times[1].tv_nsec = 0;
	return utimensat(AT_FDCWD, path, times, 0) == 0;
}

int Platform::setFileTimes(const char *path, const int64_t *accessAndModification) {
	// A null times array makes utimensat set both times to the present moment.
	if (accessAndModification == nullptr) return utimensat(AT_FDCWD, path, nullptr, 0) == 0;
	struct timespec times[2];
	for (int i = 0; i < 2; i++) {
		times[i].tv_sec = (time_t)accessAndModification[i];
		times[i].tv_nsec = 0;
	}
	return utimensat(AT_FDCWD, path, times, 0) == 0;
}

int Platform::setMode(const char *path, int mode) {
	return chmod(path, (mode_t)(mode & 07777)) == 0;
}

int Platform::pathExists(const char *path) {
	struct stat st;
	// lstat does not follow a link, so a link whose target is gone still counts as existing.
	return lstat(path, &st) == 0;
}

int Platform::isSymbolicLink(const char *path) {
	struct stat st;
	return lstat(path, &st) == 0 && S_ISLNK(st.st_mode);
}

int Platform::getRealPath(const char *path, String &real) {
	char *resolved = realpath(path, nullptr);
	if (resolved == nullptr) return 0;
	// realpath with a null buffer mallocs its result, which is copied into real and then freed.
	real = resolved;
	free(resolved);
	return 1;
}

int Platform::setReadOnly(const char *path, int readOnly) {
	struct stat st;
	if (stat(path, &st) != 0) return 0;
	mode_t mode = st.st_mode & 07777;
	// Clearing write permission affects all three classes, but restoring it sets only the owner's
	// bit. For example, 0664 made read-only becomes 0444, and 0444 made writable becomes 0644.
	mode = readOnly ? (mode & ~(mode_t)(S_IWUSR | S_IWGRP | S_IWOTH)) : (mode | S_IWUSR);
	return chmod(path, mode) == 0;
}

int Platform::makeDirectory(const char *path) {
	// The process umask still filters 0777.
	return mkdir(path, 0777) == 0;
}

int Platform::removeDirectory(const char *path) {
	return rmdir(path) == 0;
}

int Platform::changeDirectory(const char *path) {
	return chdir(path) == 0;
}

int Platform::getCurrentDirectory(String &path) {
	for (int size = 256;; size *= 2) {
		path.resize(size);
		if (getcwd(path.get(), (size_t)size + 1) != nullptr) {
			path.resize((int)strlen(path.get()));
			return 1;
		}
		// Only ERANGE (the buffer was too small) retries. Sizes run 256, 512 and so on, and the
		// loop gives up once a 16 MiB (1 << 24) buffer has failed.
		if (errno != ERANGE || size >= (1 << 24)) break;
	}
	path.clear();
	return 0;
}

const char *Platform::getEnvironment(const char *name) {
	return getenv(name);
}

int Platform::renameNoReplace(const char *from, const char *to) {
	if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 1;
	// Any other error, such as EEXIST or ENOENT, is final; only a file system or kernel without
	// the flag falls back.
	if (errno != EINVAL && errno != ENOSYS) return 0;
	// A file system without the no-replace flag: a hard link cannot take a name in use either.
	if (link(from, to) != 0) return 0;
	// If the old name cannot be removed, the new link is removed again so the file keeps only its
	// old name. Between the two calls, both names exist.
	if (unlink(from) != 0) {
		unlink(to);
		return 0;
	}
	return 1;
}

int Platform::renameReplace(const char *from, const char *to) {
	return ::rename(from, to) == 0;
}

int Platform::removeFile(const char *path) {
	struct stat st;
	if (lstat(path, &st) != 0) return 0;
	// A symbolic link is removed whatever its mode. Any other file with no write bit set is
	// refused before unlink.
	if (!S_ISLNK(st.st_mode) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return 0;
	return unlink(path) == 0;
}

int Platform::listDirectory(const char *path, void (*visit)(const DirectoryEntry &entry, void *context), void *context) {
	DIR *dir = opendir(path);
	if (dir == nullptr) return 0;
	int fd = dirfd(dir);
	for (;;) {
		// note: readdir gives NULL both at the end and on an error; only errno tells them apart
		errno = 0;
		struct dirent *e = readdir(dir);
		if (e == nullptr) break;
		// A dangling symbolic link is listed as itself; an entry gone since readdir is skipped.
		struct stat st;
		// The first call follows a link to report its target's type and size. The second, made
		// when the target is missing, reports the link itself.
		if (fstatat(fd, e->d_name, &st, 0) != 0 && fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
		DirectoryEntry entry;
		entry.name = e->d_name;
		entry.directory = S_ISDIR(st.st_mode);
		entry.mtime = (int64_t)st.st_mtime;
		entry.size = (int64_t)st.st_size;
		visit(entry, context);
	}
	int failed = errno != 0;
	closedir(dir);
	return !failed;
}

// -- Threads and aligned blocks

uint32_t Platform::getThreadId() {
	// A thread_local static is set on the first call in each thread, so gettid runs once per
	// thread.
	static thread_local uint32_t id = (uint32_t)gettid();
	return id;
}

int64_t Platform::getProcessId() {
	return (int64_t)getpid();
}

namespace {
struct ThreadStart {
	void (*run)(void *data);
	void *data;
};
void *run_thread(void *start) {
	// The block is copied and freed before run is called, so it is released even if run never
	// returns.
	const ThreadStart copy = *(ThreadStart *)start;
	delete (ThreadStart *)start;
	copy.run(copy.data);
	return nullptr;
}
} // namespace

int Platform::startThread(void (*run)(void *data), void *data, size_t stackSize) {
	// nothrow new makes an allocation failure return 0 instead of throwing.
	ThreadStart *start = new (std::nothrow) ThreadStart{run, data};
	if (!start) return 0;
	pthread_attr_t attr;
	if (pthread_attr_init(&attr) != 0) {
		delete start;
		return 0;
	}
	pthread_t thread;
	// A detached thread frees its own resources when it exits, without a join. A stackSize below
	// PTHREAD_STACK_MIN is raised to that minimum.
	int ok = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED) == 0 &&
		pthread_attr_setstacksize(&attr, stackSize < (size_t)PTHREAD_STACK_MIN ? (size_t)PTHREAD_STACK_MIN : stackSize) == 0 &&
		pthread_create(&thread, &attr, run_thread, start) == 0;
	pthread_attr_destroy(&attr);
	// When any step failed, run_thread never started, so the block is still owned here.
	if (!ok) delete start;
	return ok;
}

void *Platform::allocateAligned(size_t size, size_t alignment) {
	void *block = nullptr;
	// posix_memalign reports failure through its return value, and block is not used then.
	return posix_memalign(&block, alignment, size) == 0 ? block : nullptr;
}

void Platform::freeAligned(void *block) {
	free(block);
}

// -- Processors

int Platform::getProcessorCount() {
	cpu_set_t set;
	if (sched_getaffinity(0, sizeof(set), &set) == 0) {
		// The count of the affinity mask is used, falling back to the online processor count when
		// the call fails or reports zero.
		int count = CPU_COUNT(&set);
		if (count > 0) return count;
	}
	long online = sysconf(_SC_NPROCESSORS_ONLN);
	return online > 0 ? (int)online : 1;
}

// Advises the whole pages inside [data, data + size).
static void advise_pages(void *data, size_t size, int advice) {
	long page = sysconf(_SC_PAGESIZE);
	if (page <= 0 || !data) return;
	// The start of the range is rounded up and its end rounded down, so only whole pages are
	// advised. With 4096-byte pages, data 0x1010 and size 0x3000 give begin 0x2000 and end 0x4000:
	// two pages.
	uintptr_t begin = ((uintptr_t)data + (uintptr_t)page - 1) & ~((uintptr_t)page - 1);
	uintptr_t end = ((uintptr_t)data + size) & ~((uintptr_t)page - 1);
	// A range that holds no whole page makes no call, and madvise's result is ignored.
	if (end > begin) madvise((void *)begin, end - begin, advice);
}

void Platform::adviseHugePages(void *data, size_t size) {
	advise_pages(data, size, MADV_HUGEPAGE);
}

void Platform::releasePages(void *data, size_t size) {
	advise_pages(data, size, MADV_DONTNEED);
}

void Platform::populatePages(void *data, size_t size) {
#ifdef MADV_POPULATE_WRITE
	// This is compiled only where the headers define MADV_POPULATE_WRITE; otherwise the call does
	// nothing.
	advise_pages(data, size, MADV_POPULATE_WRITE);
#else
	(void)data;
	(void)size;
#endif
}

// size rounded up to the whole pages a mapping holds.
static size_t whole_pages(size_t size) {
	const size_t page = (size_t)sysconf(_SC_PAGESIZE);
	// With 4096-byte pages, a size of 5000 becomes 8192 and a size of 0 stays 0.
	return (size + page - 1) / page * page;
}

void *Platform::mapPages(size_t size) {
	void *data = mmap(nullptr, whole_pages(size), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
	return data == MAP_FAILED ? nullptr : data;
}

void *Platform::remapPages(void *data, size_t old_size, size_t size) {
	// Both sizes are rounded as mapPages rounded them. MREMAP_MAYMOVE lets the kernel move the
	// mapping, and on failure the old mapping is left unchanged.
	void *moved = mremap(data, whole_pages(old_size), whole_pages(size), MREMAP_MAYMOVE);
	return moved == MAP_FAILED ? nullptr : moved;
}

void Platform::unmapPages(void *data, size_t size) {
	// munmap gets the same rounded length, so the whole mapping is released.
	if (data) munmap(data, whole_pages(size));
}
