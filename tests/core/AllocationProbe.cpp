#include "AllocationProbe.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<size_t> largest{0};

} // namespace

void resetLargestAllocation() {
	largest = 0;
}

size_t largestAllocation() {
	return largest;
}

// Every plain form is replaced, so none of them reaches another allocator (the sanitizer's own
// forms would not pair with these); the aligned forms are left as they are.
namespace {

void *allocate(size_t size) noexcept {
	size_t seen = largest;
	while (size > seen && !largest.compare_exchange_weak(seen, size)) {}
	return malloc(size ? size : 1);
}

void *allocate_or_throw(size_t size) {
	void *p = allocate(size);
	if (p == nullptr) throw std::bad_alloc();
	return p;
}

} // namespace

void *operator new(size_t size) {
	return allocate_or_throw(size);
}
void *operator new[](size_t size) {
	return allocate_or_throw(size);
}
void *operator new(size_t size, const std::nothrow_t &) noexcept {
	return allocate(size);
}
void *operator new[](size_t size, const std::nothrow_t &) noexcept {
	return allocate(size);
}
void operator delete(void *p) noexcept {
	free(p);
}
void operator delete[](void *p) noexcept {
	free(p);
}
void operator delete(void *p, size_t) noexcept {
	free(p);
}
void operator delete[](void *p, size_t) noexcept {
	free(p);
}
void operator delete(void *p, const std::nothrow_t &) noexcept {
	free(p);
}
void operator delete[](void *p, const std::nothrow_t &) noexcept {
	free(p);
}
