// Whole text files for the in-place readers.
#include "core/TextFile.h"

#include "core/File.h"
#include "core/String.h"
#include "core/platform/Platform.h"

#include <cstdint>
#include <cstring>
#include <new>

namespace {

// Allocates one byte more than asked and sets it to NUL, so the text is always terminated; nothrow
// makes a failed allocation a null pointer instead of an exception. For size 10, 11 bytes are
// allocated and text[10] is 0.
std::unique_ptr<char[]> new_text(size_t size) {
	std::unique_ptr<char[]> text(new (std::nothrow) char[size + 1]);
	if (text) text[size] = 0;
	return text;
}

int is_high_surrogate(unsigned u) {
	return u >= 0xD800 && u < 0xDC00;
}

int is_low_surrogate(unsigned u) {
	return u >= 0xDC00 && u < 0xE000;
}

} // namespace

TextFile::Result TextFile::read(const char *name) {
	release();
	File file;
	if (name == nullptr || !file.open(name, "rb")) return CantOpen;
	int64_t bytes = file.getSize();
	// Sizes from SIZE_MAX / 2 up are refused, so size + 1 here and the roughly 1.5 × size buffer
	// of toUtf8 both stay within size_t.
	if (bytes < 0 || (uint64_t)bytes >= SIZE_MAX / 2) return CantRead;
	data = new_text((size_t)bytes);
	// fresh pages of a large buffer cost a fault each: huge pages take most of that cost away
	if (data && bytes >= (4 << 20)) Platform::adviseHugePages(data.get(), (size_t)bytes);
	// A short read frees the buffer at once, so getText never shows a half-filled text.
	if (!data || file.read(data.get(), 1, (size_t)bytes) != (size_t)bytes) {
		release();
		return CantRead;
	}
	file.close();
	// The size is only set on success; release left it 0 on every failure path.
	size = (size_t)bytes;
	return Ok;
}

int TextFile::toUtf8() {
	const unsigned char *bytes = (const unsigned char *)data.get();
	if (size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
		start = 3;
		return 1;
	}
	if (size < 2 || !((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF))) return 1;
	const int big_endian = bytes[0] == 0xFE;
	const unsigned char *units = bytes + 2;
	// The units are the bytes after the 2-byte mark. An odd byte count pairs its last byte with
	// the NUL that new_text put at data[size]. With size 5, count is 2, and the second unit is
	// byte 4 plus that NUL.
	const size_t count = (size - 1) / 2;
	auto unit = [&](size_t i) -> unsigned {
		const unsigned char *p = units + 2 * i;
		return big_endian ? (unsigned)p[0] << 8 | p[1] : (unsigned)p[1] << 8 | p[0];
	};
	// three bytes per unit at most; a pair takes four for its two units
	std::unique_ptr<char[]> text = new_text(count * 3);
	// The original bytes stay in data, so the caller decides what to do; open releases them.
	if (!text) return 0;
	char *out = text.get();
	for (size_t i = 0; i < count; i++) {
		unsigned code = unit(i);
		if (is_high_surrogate(code) && i + 1 < count && is_low_surrogate(unit(i + 1))) {
			// With the units D83D and DE00, the code is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
			code = 0x10000 + ((code - 0xD800) << 10) + (unit(i + 1) - 0xDC00);
			i++;
		} else if (is_high_surrogate(code) || is_low_surrogate(code)) {
			code = 0xFFFD;
		}
		out += String::utf8Encode(code, out);
	}
	*out = 0;
	// The assignment frees the UTF-16 bytes. The mark was not copied, so the text starts at 0.
	data = std::move(text);
	size = (size_t)(out - data.get());
	start = 0;
	return 1;
}

void TextFile::release() {
	data.reset();
	size = 0;
	start = 0;
	text_size = 0;
	// The flag is atomic because readText may set it from several threads; relaxed order suffices
	// because it only ever goes from false to true.
	short_read.store(false, std::memory_order_relaxed);
	file.close();
}

TextFile::Result TextFile::open(const char *name) {
	release();
	if (name == nullptr || !file.open(name, "rb")) return CantOpen;
	const int64_t bytes = file.getSize();
	if (bytes < 0) return CantRead;
	unsigned char mark[3] = {0, 0, 0};
	// Reads at most 3 bytes, fewer for a shorter file.
	const size_t got = file.readAt(mark, (size_t)(bytes < 3 ? bytes : 3), 0);
	if (got >= 2 && ((mark[0] == 0xFF && mark[1] == 0xFE) || (mark[0] == 0xFE && mark[1] == 0xFF))) {
		// UTF-16 can't be read in pieces, so the file is closed and the text is read whole and
		// converted. readText then copies from data.
		file.close();
		Result result = read(name);
		if (result != Ok) return result;
		if (!toUtf8()) {
			release();
			return CantRead;
		}
		text_size = (int64_t)(size - start);
		return Ok;
	}
	// A UTF-8 mark is skipped through start. The file stays open for readText.
	if (got == 3 && mark[0] == 0xEF && mark[1] == 0xBB && mark[2] == 0xBF) start = 3;
	text_size = bytes - (int64_t)start;
	return Ok;
}

size_t TextFile::readText(int64_t offset, char *text, size_t count) const {
	if (offset < 0 || offset >= text_size) return 0;
	// The count is cut to what remains: with text_size 100, offset 90 and count 20, it copies 10.
	if ((uint64_t)count > (uint64_t)(text_size - offset)) count = (size_t)(text_size - offset);
	if (data) {
		std::memcpy(text, data.get() + start + offset, count);
		return count;
	}
	const size_t got = file.readAt(text, count, (int64_t)start + offset);
	// A shortfall is only recorded; callers learn of it through hasShortRead.
	if (got < count) short_read.store(true, std::memory_order_relaxed);
	return got;
}
