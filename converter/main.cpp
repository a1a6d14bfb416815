// The converter program.
#include "converter/Converter.h"
#include "core/platform/Platform.h"

#include <cstdlib>
#include <new>

// Large meshes live in a few large buffers (the file's text, keys, index lists) whose fresh pages
// are most of the cost of a conversion where each page takes a fault of its own. The program's
// allocation functions back large blocks with huge pages. Sanitizer builds keep their own.
#if !defined(__SANITIZE_ADDRESS__)

namespace {

const std::size_t LargeBlock = 4 << 20;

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
	return convert(argc, argv);
}
