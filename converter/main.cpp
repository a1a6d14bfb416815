// The converter program.
#include "converter/Converter.h"
#include "core/platform/Platform.h"

#include <cstdlib>
#include <malloc.h>
#include <new>

// Large meshes live in a few large buffers (the file's text, keys, index lists) whose fresh pages
// are most of the cost of a conversion where each page takes a fault of its own. The program's
// allocation functions back large blocks with huge pages. Sanitizer builds keep their own.
#if !defined(__SANITIZE_ADDRESS__)
#define Q_OWN_ALLOCATION 1

namespace {

const std::size_t LargeBlock = 4 << 20;

// Blocks up to the largest threshold glibc allows come from the heap, and the heap keeps what is
// freed rather than giving it back: a later phase then reuses pages an earlier one has touched
// (the reader's corners and lists become the weld's keys, the tangents' sums) instead of faulting
// in fresh ones. Larger blocks are mapped and unmapped as before.
// note: blocks freed into the heap's holes raise the peak by a few megabytes at most
void keep_freed_pages() {
	const int threshold = 32 << 20;
	mallopt(M_MMAP_THRESHOLD, threshold);
	mallopt(M_TRIM_THRESHOLD, 2 * threshold);
}

// The pool's threads take their blocks from the one heap too: the heap of a thread of its own
// would reserve 64 MB of address space, which a limit of address space (ulimit -v) counts, for
// blocks the threads allocate seldom.
void one_heap() {
	mallopt(M_ARENA_MAX, 1);
}

} // namespace

void *operator new(std::size_t size) {
	void *data = std::malloc(size ? size : 1);
	if (!data) throw std::bad_alloc();
	if (size >= LargeBlock) Platform::adviseHugePages(data, size);
	return data;
}

void operator delete(void *data) noexcept {
	std::free(data);
}

void operator delete(void *data, std::size_t) noexcept {
	std::free(data);
}

#endif

int main(int argc, char **argv) {
#ifdef Q_OWN_ALLOCATION
	keep_freed_pages();
	one_heap();
#endif
	return convert(argc, argv);
}
