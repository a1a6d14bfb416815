// Stream operations built on the read and write of the concrete stream: typed values, compressed
// integers, strings, text readers and formatted output.
#include "core/Stream.h"

#include <cassert>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Swaps bytes pairwise from both ends toward the middle: for size 4, bytes 0 and 3 trade places,
// then 1 and 2. For size 1 nothing moves.
void reverse_bytes(unsigned char *bytes, size_t size) {
	for (size_t i = 0, j = size - 1; i < j; i++, j--) {
		unsigned char b = bytes[i];
		bytes[i] = bytes[j];
		bytes[j] = b;
	}
}

// Only these four count as blanks between tokens, so a form feed is read as part of a word.
int is_blank(char c) {
	return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// A caller's buffer seen as a text store: bytes past size - 1 are dropped.
struct BoundedText {
	char *buffer;
	int size;
	int length;

	// Keeps the last byte free for the terminator that callers write at buffer[length]. With size
	// 4 at most 3 bytes are stored; with size 0 or 1 none are, and later characters are silently
	// dropped.
	void append(char c) {
		if (length + 1 < size) buffer[length++] = c;
	}
};

const char *const ReadStringMessage = "Stream::readString(): can't read string\n";
const char *const ReadString2Message = "Stream::readString2(): can't read string\n";

} // namespace

// -- Bytes and typed values

char Stream::readChar() {
	return read_value<char>(0);
}

unsigned char Stream::readUChar() {
	return read_value<unsigned char>(0);
}

int Stream::writeChar(char value) {
	return write_value(value, 0);
}

int Stream::writeUChar(unsigned char value) {
	return write_value(value, 0);
}

void Stream::read_bytes(void *value, size_t size, int swap) {
	// note: a short read may have stored part of the value; none of it is handed out
	if (read(value, size, 1) != 1) {
		// After the value is zeroed, a typed reader returns 0 rather than partial bytes; only the
		// error flag tells this apart from a real 0.
		error = 1;
		memset(value, 0, size);
		return;
	}
	if (swap) reverse_bytes(static_cast<unsigned char *>(value), size);
}

int Stream::write_bytes(const void *value, size_t size, int swap) {
	// Eight bytes hold the widest typed value, int64_t or double. Swapping a copy leaves the
	// caller's value unchanged.
	unsigned char bytes[8];
	assert(size <= sizeof(bytes));
	memcpy(bytes, value, size);
	if (swap) reverse_bytes(bytes, size);
	if (write(bytes, size, 1) != 1) {
		error = 1;
		return 0;
	}
	return 1;
}

int Stream::read_elements(void *values, size_t size, int n, int swap) {
	if (n < 0) return 0;
	size_t count = read(values, size, (size_t)n);
	if (count != (size_t)n) error = 1;
	// All n elements are reversed even when fewer arrived, so after a short read the unread tail
	// is reversed too.
	if (swap) {
		unsigned char *bytes = static_cast<unsigned char *>(values);
		for (int i = 0; i < n; i++) reverse_bytes(bytes + (size_t)i * size, size);
	}
	return count == (size_t)n;
}

int Stream::write_elements(const void *values, size_t size, int n, int swap) {
	if (n < 0) return 0;
	if (!swap) {
		if (write(values, size, (size_t)n) != (size_t)n) {
			error = 1;
			return 0;
		}
		return 1;
	}
	// The caller's const array cannot be reversed in place, so each element is swapped and written
	// on its own. Elements before a failure stay written.
	const unsigned char *bytes = static_cast<const unsigned char *>(values);
	for (int i = 0; i < n; i++) {
		if (!write_bytes(bytes + (size_t)i * size, size, 1)) return 0;
	}
	return 1;
}

// -- Compressed integers
// Each writer threshold is one below the largest magnitude its byte count could hold, so the
// writers never use the all-ones top group; the readers accept every form. Arithmetic is
// unsigned: the magnitude of INT32_MIN and the bits shifted out stay defined.

int32_t Stream::readInt2() {
	// Reading 0xE4 0x01: the sign bit is set and the first byte gives 36. The second adds 1 << 6,
	// making 100, which is negated to -100.
	uint32_t byte = readUChar();
	uint32_t negative = byte & 0x40;
	uint32_t value = byte & 0x3f;
	// Continuation bytes add 7 bits at shifts 6, 13 and 20. If the last of them is still marked, a
	// fifth byte adds 5 bits at 27, for 6 + 21 + 5 = 32 bits.
	for (int shift = 6; shift <= 20 && (byte & 0x80); shift += 7) {
		byte = readUChar();
		value |= (byte & 0x7f) << shift;
	}
	if (byte & 0x80) value |= (readUChar() & 0x1fu) << 27;
	if (negative) value = 0u - value;
	return (int32_t)value;
}

int Stream::writeInt2(int32_t value) {
	unsigned char sign = value < 0 ? 0x40 : 0;
	uint32_t m = value < 0 ? 0u - (uint32_t)value : (uint32_t)value;
	if (m <= 62) return writeUChar((unsigned char)(m | sign));
	// For -100, m is 100, which is above 62. The first byte is 36 | 0x40 | 0x80 = 0xE4, and since
	// 100 <= 8190 the second is 100 >> 6 = 1.
	if (!writeUChar((unsigned char)((m & 0x3f) | sign | 0x80))) return 0;
	if (m <= 8190) return writeUChar((unsigned char)((m >> 6) & 0x7f));
	if (!writeUChar((unsigned char)((m >> 6) | 0x80))) return 0;
	if (m <= 0xffffe) return writeUChar((unsigned char)((m >> 13) & 0x7f));
	if (!writeUChar((unsigned char)((m >> 13) | 0x80))) return 0;
	if (m <= 0x7fffffe) return writeUChar((unsigned char)((m >> 20) & 0x7f));
	if (!writeUChar((unsigned char)((m >> 20) | 0x80))) return 0;
	return writeUChar((unsigned char)((m >> 27) & 0x1f));
}

uint32_t Stream::readUInt2() {
	uint32_t byte = readUChar();
	uint32_t value = byte & 0x7f;
	for (int shift = 7; shift <= 21 && (byte & 0x80); shift += 7) {
		byte = readUChar();
		value |= (byte & 0x7f) << shift;
	}
	if (byte & 0x80) value |= (uint32_t)readUChar() << 28;
	return value;
}

int Stream::writeUInt2(uint32_t value) {
	// For 300, the first byte is (300 & 0x7f) | 0x80 = 0xAC. Since 300 <= 16382, the second is 300
	// >> 7 = 2, and readUInt2 rebuilds 44 + (2 << 7) = 300.
	if (value <= 126) return writeUChar((unsigned char)value);
	if (!writeUChar((unsigned char)((value & 0x7f) | 0x80))) return 0;
	if (value <= 16382) return writeUChar((unsigned char)((value >> 7) & 0x7f));
	if (!writeUChar((unsigned char)((value >> 7) | 0x80))) return 0;
	if (value <= 0x1ffffe) return writeUChar((unsigned char)((value >> 14) & 0x7f));
	if (!writeUChar((unsigned char)((value >> 14) | 0x80))) return 0;
	if (value <= 0xffffffe) return writeUChar((unsigned char)((value >> 21) & 0x7f));
	if (!writeUChar((unsigned char)((value >> 21) | 0x80))) return 0;
	return writeUChar((unsigned char)((value >> 28) & 0x1f));
}

// -- Strings

StringBuffer Stream::readString() {
	// This int32 length follows the byte-swap setting, whereas readString2's compressed length
	// reads the same in both byte orders.
	int32_t length = byte_swap ? readIntSwapped() : readInt();
	return read_string(length, ReadStringMessage);
}

StringBuffer Stream::readString2() {
	return read_string(readInt2(), ReadString2Message);
}

StringBuffer Stream::read_string(int32_t length, const char *message) {
	// The length is checked against the bytes left before anything is allocated.
	if (length < 1 || length > getBytesLeft()) throw message;
	StringBuffer ret;
	// The read stores length bytes, the text plus its NUL, into a buffer sized to length - 1. A
	// length of 1 gives an empty string.
	ret.resize(length - 1);
	if (read(ret.get(), 1, (size_t)length) != (size_t)length || ret.get()[length - 1] != 0) throw message;
	return ret;
}

int Stream::readString(char *buffer, int size) {
	int32_t length = byte_swap ? readIntSwapped() : readInt();
	return read_string(length, buffer, size);
}

int Stream::readString2(char *buffer, int size) {
	return read_string(readInt2(), buffer, size);
}

int Stream::read_string(int32_t length, char *buffer, int size) {
	// A length above size is refused before any text is read, so the text stays in the stream. A
	// short or unterminated read may already have consumed part of it.
	if (length >= 1 && length <= size && read(buffer, 1, (size_t)length) == (size_t)length && buffer[length - 1] == 0) return 1;
	if (size > 0) buffer[0] = 0;
	return 0;
}

int Stream::writeString(const char *s) {
	return write_string(s, 0);
}

int Stream::writeString2(const char *s) {
	return write_string(s, 1);
}

int Stream::write_string(const char *s, int compressed) {
	if (s == nullptr) s = "";
	size_t size = strlen(s) + 1;
	// The length prefix is an int32, so a text reaching INT32_MAX bytes with its NUL cannot be
	// recorded.
	if (size > INT32_MAX) {
		error = 1;
		return 0;
	}
	int ret = compressed ? writeInt2((int32_t)size) : byte_swap ? writeIntSwapped((int32_t)size) : writeInt((int32_t)size);
	// The text is written even after a failed length write; either failure makes the result 0.
	if (write(s, 1, size) != size) ret = 0;
	return ret;
}

// -- Text readers

template <class Store>
void Stream::read_token(Store &store) {
	char c;
	do {
		if (read(&c, 1, 1) != 1) return;
	} while (is_blank(c));
	if (c == '"') {
		// previous marks an escaped quote, so "a\"b" stores a\"b with the backslash kept. A text
		// with no closing quote runs to the end of the stream.
		char previous = 0;
		while (read(&c, 1, 1) == 1) {
			if (c == '"' && previous != '\\') return;
			store.append(c);
			previous = c;
		}
		return;
	}
	store.append(c);
	while (read(&c, 1, 1) == 1 && !is_blank(c)) store.append(c);
}

template <class Store>
void Stream::read_line(Store &store) {
	char c;
	while (read(&c, 1, 1) == 1) {
		// '\r' is dropped wherever it appears, not only before '\n'. The '\n' itself is stored and
		// ends the line.
		if (c == '\r') continue;
		store.append(c);
		if (c == '\n') return;
	}
}

StringBuffer Stream::readToken() {
	StringBuffer ret;
	read_token(ret);
	return ret;
}

StringBuffer Stream::readLine() {
	StringBuffer ret;
	read_line(ret);
	return ret;
}

StringBuffer Stream::readAll() {
	StringBuffer ret;
	char c;
	while (read(&c, 1, 1) == 1) ret.append(c);
	return ret;
}

int Stream::readToken(char *buffer, int size) {
	BoundedText text = {buffer, size, 0};
	read_token(text);
	// text.length is at most size - 1, so the terminator lands inside the buffer. A size of 0
	// leaves buffer untouched.
	if (size > 0) buffer[text.length] = 0;
	return text.length;
}

int Stream::readLine(char *buffer, int size) {
	BoundedText text = {buffer, size, 0};
	read_line(text);
	if (size > 0) buffer[text.length] = 0;
	return text.length;
}

// -- Output

int Stream::puts(const char *s) {
	size_t length = strlen(s);
	return write(s, 1, length) == length;
}

int Stream::printf(const char *format, ...) {
	char buffer[4096];
	va_list args, again;
	va_start(args, format);
	// vsnprintf consumes its va_list, so a copy is kept for a second pass when the text outgrows
	// the stack buffer.
	va_copy(again, args);
	int length = vsnprintf(buffer, sizeof(buffer), format, args);
	va_end(args);
	int ret = 0;
	// A 5000-byte result returns length 5000 from the first pass, so a 5001-byte block is
	// formatted again and written. A negative length, meaning a formatting failure, writes nothing
	// and returns 0.
	if (length >= (int)sizeof(buffer)) {
		char *block = new char[(size_t)length + 1];
		vsnprintf(block, (size_t)length + 1, format, again);
		ret = puts(block);
		delete[] block;
	} else if (length >= 0) {
		ret = puts(buffer);
	}
	va_end(again);
	return ret;
}

size_t Stream::copyTo(Stream &to, size_t size, size_t count) {
	return copy(*this, to, size, count);
}

size_t Stream::copyFrom(Stream &from, size_t size, size_t count) {
	return copy(from, *this, size, count);
}

size_t Stream::copy(Stream &from, Stream &to, size_t size, size_t count) {
	if (size == 0 || count == 0) return 0;
	// Only what the source holds is read, so the buffer never outgrows the source.
	int64_t left = from.getBytesLeft();
	// With 10 bytes left, size 4 and count 5, whole is 2. The source gets the error flag and two
	// elements, 8 bytes, are copied.
	size_t whole = left > 0 ? (size_t)left / size : 0;
	if (count > whole) {
		from.error = 1;
		count = whole;
		if (count == 0) return 0;
	}
	unsigned char stack[4096];
	size_t bytes = size * count;
	unsigned char *buffer = bytes > sizeof(stack) ? new unsigned char[bytes] : stack;
	size_t ret = from.read(buffer, size, count);
	// Only the elements actually read are written. The return counts elements read, whatever the
	// write transferred.
	if (ret != 0) to.write(buffer, size, ret);
	if (buffer != stack) delete[] buffer;
	return ret;
}
