// The converter program.
#include "converter/Converter.h"

#include <malloc.h>

// Large meshes live in a few large buffers (the file's text, keys, index lists) whose fresh pages
// are much of the cost of a conversion. The heap's settings keep those pages for later phases.
// Sanitizer builds keep their own.
// note: the buffers take ordinary pages, not huge ones. A huge page must come from a free block of
// its whole size, and a virtual machine's host takes back just those blocks when they lie free:
// such pages faulted in five times slower than ordinary ones from smaller free blocks (the kernel
// took 1.9 s of a 4.5M-triangle scan's 6 s on one processor, 0.8 s with ordinary pages).
#if !defined(__SANITIZE_ADDRESS__)
#define Q_HEAP_SETTINGS 1

namespace {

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

#endif

int main(int argc, char **argv) {
#ifdef Q_HEAP_SETTINGS
	keep_freed_pages();
	one_heap();
#endif
	return convert(argc, argv);
}
