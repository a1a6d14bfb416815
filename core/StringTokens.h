// StringTokens: one NUL-terminated copy of a text split at delimiter bytes. Runs of delimiters
// separate tokens, so there are no empty tokens; a backslash before a delimiter makes it an
// ordinary byte. Texts under 256 bytes and up to 256 tokens need no heap block.
#pragma once

#include <cstdint>

class StringTokens {
public:
	StringTokens(const char *text, const char *delimiters);
	~StringTokens();

	StringTokens(const StringTokens &) = delete;
	StringTokens &operator=(const StringTokens &) = delete;

	int size() const { return count; }
	// Token index in text order, 0 <= index < size(); valid while the object lives.
	const char *operator[](int index) const { return buffer + offsets[index]; }
	// Slots of the offset array: 256 at first, then count * 2 + 2 at each growth.
	int getCapacity() const { return capacity; }

private:
	enum {
		InlineText = 256,
		InlineOffsets = 256,
	};

	void append_offset(int offset);

	int32_t length;
	char *buffer;
	char text_storage[InlineText];
	int32_t count;
	int32_t capacity;
	int32_t *offsets;
	int32_t offset_storage[InlineOffsets];
};
