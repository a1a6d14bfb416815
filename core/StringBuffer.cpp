// StringBuffer storage: the inline area, heap blocks, copies and moves.
#include "core/StringBuffer.h"

#include <cstring>

#include "core/Log.h"

StringBuffer::StringBuffer() : length(0), capacity(InlineCapacity), data(buffer) {
	buffer[0] = 0;
}

StringBuffer::StringBuffer(const StringBuffer &b) : StringBuffer() {
	copy_from(b);
}

StringBuffer::StringBuffer(StringBuffer &&b) : StringBuffer() {
	move_from(b);
}

StringBuffer::~StringBuffer() {
	release();
}

StringBuffer &StringBuffer::operator=(const StringBuffer &b) {
	if (&b != this) copy_from(b);
	return *this;
}

StringBuffer &StringBuffer::operator=(StringBuffer &&b) {
	// Without this check, moving a heap-held buffer into itself would free its block in release
	// and leave it empty.
	if (&b != this) move_from(b);
	return *this;
}

void StringBuffer::append(char c) {
	// 64-bit arithmetic keeps length + 2 (new byte and terminator) from overflowing; a full inline
	// area, length 1023, needs 1025 and moves to a 2050-byte block.
	int64_t needed = (int64_t)length + 2;
	if (needed > capacity) {
		if (needed > INT32_MAX) Log::fatal("StringBuffer::append(): more than %d bytes\n", INT32_MAX - 2);
		int64_t size = needed * 2 > INT32_MAX ? INT32_MAX : needed * 2;
		char *block = new char[(size_t)size];
		memcpy(block, data, (size_t)length);
		// release resets length along with data, so the length is saved across it; the text is
		// copied out first because release frees a heap block.
		int32_t n = length;
		release();
		data = block;
		capacity = (int32_t)size;
		length = n;
	}
	data[length++] = c;
	data[length] = 0;
}

void StringBuffer::resize(int n) {
	if (n + 1 > capacity) {
		// The old text is dropped, not copied: release frees the old block before the new one is
		// used.
		char *block = new char[(size_t)n + 1];
		release();
		data = block;
		capacity = n + 1;
	}
	length = n;
	data[n] = 0;
}

void StringBuffer::release() {
	if (!is_inline()) delete[] data;
	length = 0;
	capacity = InlineCapacity;
	data = buffer;
	buffer[0] = 0;
}

void StringBuffer::copy_from(const StringBuffer &b) {
	if (b.length + 1 > capacity) {
		release();
		resize(b.length);
	}
	// The copy includes the terminator; a buffer already big enough, even a large heap block, is
	// reused.
	memcpy(data, b.data, (size_t)b.length + 1);
	length = b.length;
}

void StringBuffer::move_from(StringBuffer &b) {
	// An inline source's bytes live inside the source object, so they are copied and the source is
	// emptied in place.
	if (b.is_inline()) {
		copy_from(b);
		b.length = 0;
		b.buffer[0] = 0;
		return;
	}
	// This buffer's own heap block, if any, is freed before the source's block is taken over.
	release();
	data = b.data;
	capacity = b.capacity;
	length = b.length;
	b.data = b.buffer;
	b.capacity = InlineCapacity;
	b.length = 0;
	b.buffer[0] = 0;
}
