// TextFile: a whole file in memory with a NUL after its bytes, for the readers that parse text in
// place; or, opened with open, a file read in pieces, for readers that parse stretches of a large
// text on several threads without holding it whole. UTF-16 text with a byte-order mark becomes
// UTF-8; a UTF-8 mark is stepped over. Sizes are 64-bit and a failed allocation is a failed read,
// never an abort.
#pragma once

#include "core/File.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

class TextFile {
public:
	enum Result { Ok, CantOpen, CantRead };

	// Reads the file whole: CantRead also when fewer bytes come than its size or memory runs out.
	Result read(const char *name);
	// Makes the text UTF-8: after a UTF-16 byte-order mark (FF FE or FE FF) the units become UTF-8
	// (surrogate pairs joined, a lone surrogate U+FFFD, a zero unit a NUL as a NUL byte is in
	// UTF-8 text; an odd last byte is paired with the NUL); after the UTF-8 mark EF BB BF the text
	// starts behind it. 0 when memory runs out.
	int toUtf8();

	// The file's bytes as read, and their count.
	const char *getBytes() const { return data.get(); }
	size_t getSize() const { return size; }
	// The NUL-terminated text (after toUtf8, the UTF-8 text).
	char *getText() { return data.get() + start; }
	// Frees the text now.
	void release();

	// Opens the file to be read in pieces with readText. UTF-8 text stays in the file and is read
	// from behind its byte-order mark; UTF-16 text (with its mark) is read whole and made UTF-8
	// as read and toUtf8 do. CantRead also when memory runs out for that.
	Result open(const char *name);
	// The size of the opened text in bytes.
	int64_t getTextSize() const { return text_size; }
	// Copies up to size bytes of the opened text from offset into data; fewer at its end, or where
	// the file ended before its size. Several threads may read at once.
	size_t readText(int64_t offset, char *data, size_t size) const;
	// 1 when a readText came up short of the text's size: what was read is not the whole text.
	int hasShortRead() const { return short_read.load(std::memory_order_relaxed); }

private:
	std::unique_ptr<char[]> data;
	size_t size = 0;
	size_t start = 0;
	// the file opened by open while its text is read from it
	File file;
	int64_t text_size = 0;
	mutable std::atomic<bool> short_read{false};
};
