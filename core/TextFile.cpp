// Whole text files for the in-place readers.
#include "core/TextFile.h"

#include "core/File.h"
#include "core/String.h"
#include "core/platform/Platform.h"

#include <cstdint>
#include <new>

namespace {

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
	if (bytes < 0 || (uint64_t)bytes >= SIZE_MAX / 2) return CantRead;
	data = new_text((size_t)bytes);
	// fresh pages of a large buffer cost a fault each: huge pages take most of that cost away
	if (data && bytes >= (4 << 20)) Platform::adviseHugePages(data.get(), (size_t)bytes);
	if (!data || file.read(data.get(), 1, (size_t)bytes) != (size_t)bytes) {
		release();
		return CantRead;
	}
	file.close();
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
	const size_t count = (size - 1) / 2;
	auto unit = [&](size_t i) -> unsigned {
		const unsigned char *p = units + 2 * i;
		return big_endian ? (unsigned)p[0] << 8 | p[1] : (unsigned)p[1] << 8 | p[0];
	};
	// three bytes per unit at most; a pair takes four for its two units
	std::unique_ptr<char[]> text = new_text(count * 3);
	if (!text) return 0;
	char *out = text.get();
	for (size_t i = 0; i < count; i++) {
		unsigned code = unit(i);
		if (code == 0) break;
		if (is_high_surrogate(code) && i + 1 < count && is_low_surrogate(unit(i + 1))) {
			code = 0x10000 + ((code - 0xD800) << 10) + (unit(i + 1) - 0xDC00);
			i++;
		} else if (is_high_surrogate(code) || is_low_surrogate(code)) {
			code = 0xFFFD;
		}
		out += String::utf8Encode(code, out);
	}
	*out = 0;
	data = std::move(text);
	size = (size_t)(out - data.get());
	start = 0;
	return 1;
}

void TextFile::release() {
	data.reset();
	size = 0;
	start = 0;
}
