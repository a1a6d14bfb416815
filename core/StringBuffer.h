// StringBuffer: the text that the Stream string, token, line and whole-stream readers return by
// value. Text of up to 1023 bytes lives in the buffer's own 1024-byte area; longer text moves to
// a heap block the buffer owns. The text is always NUL-terminated. A copy points at its own
// area (or a heap block of its own); a move takes over the heap block.
#pragma once

#include <cstdint>

class StringBuffer {
public:
	enum { InlineCapacity = 1024 };

	// Empty text in the inline area.
	StringBuffer();
	StringBuffer(const StringBuffer &b);
	StringBuffer(StringBuffer &&b);
	~StringBuffer();

	StringBuffer &operator=(const StringBuffer &b);
	StringBuffer &operator=(StringBuffer &&b);

	const char *get() const { return data; }
	char *get() { return data; }
	int size() const { return length; }
	// Bytes of the current buffer, terminator included.
	int getCapacity() const { return capacity; }

	// Appends one byte. A full buffer moves to a heap block of (length + 2) * 2 bytes.
	void append(char c);

private:
	friend class Stream;

	// Sets the length to n and terminates the text; a buffer too small for it is replaced by a
	// heap block of exactly n + 1 bytes, whose first n bytes are left for the caller to fill.
	void resize(int n);

	int is_inline() const { return data == buffer; }
	void release();
	void copy_from(const StringBuffer &b);
	void move_from(StringBuffer &b);

	int32_t length;
	int32_t capacity;
	char *data;
	char buffer[InlineCapacity];
};
