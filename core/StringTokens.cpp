// StringTokens: tokenises in one pass over one copy of the text.
#include "core/StringTokens.h"

#include <climits>
#include <cstring>

namespace {

// note: offsets and the length are int32, so a text is taken up to the largest length they can
// address; only a text of 2 GB or more is cut.
int32_t text_length(const char *text) {
	size_t n = strlen(text);
	return n > INT_MAX - 1 ? INT_MAX - 1 : (int32_t)n;
}

} // namespace

StringTokens::StringTokens(const char *text, const char *delimiters) :
	length(text_length(text)), buffer(text_storage), count(0), capacity(InlineOffsets), offsets(offset_storage) {
	if (length + 1 > InlineText) buffer = new char[(size_t)length + 1];
	auto is_delimiter = [delimiters](char c) { return c != 0 && strchr(delimiters, c) != nullptr; };
	// the copy never outgrows the text: delimiters become NULs and escapes only drop bytes
	char *out = buffer;
	int open = 0;
	int start = 0;
	const char *end = text + length;
	for (const char *s = text; s < end; s++) {
		if (is_delimiter(*s)) {
			*out++ = 0;
			if (open) append_offset(start);
			open = 0;
			continue;
		}
		if (*s == '\\' && s + 1 < end && is_delimiter(s[1])) s++;
		if (!open) {
			start = (int)(out - buffer);
			open = 1;
		}
		*out++ = *s;
	}
	if (open) append_offset(start);
	*out = 0;
}

StringTokens::~StringTokens() {
	if (buffer != text_storage) delete[] buffer;
	if (offsets != offset_storage) delete[] offsets;
}

void StringTokens::append_offset(int offset) {
	if (count + 1 > capacity) {
		// a token and its delimiter take two bytes, so the cap only guards the arithmetic
		long long size = (long long)count * 2 + 2;
		int32_t new_capacity = size > INT_MAX ? INT_MAX : (int32_t)size;
		int32_t *block = new int32_t[(size_t)new_capacity];
		memcpy(block, offsets, sizeof(int32_t) * (size_t)count);
		if (offsets != offset_storage) delete[] offsets;
		offsets = block;
		capacity = new_capacity;
	}
	offsets[count++] = offset;
}
