// Stream: the byte stream under every file the system reads or writes. Subclasses supply read and
// write of (element size, count) and the bytes left; on top of them Stream offers typed values
// (plain little-endian and byte-swapped), the engine's compressed integers, length-prefixed
// strings, token, line and whole-stream readers and formatted output.
//
// A transfer that moves fewer elements than asked sets the error flag, which stays set until the
// stream is closed. A string that cannot be read throws its message as a const char *:
// "Stream::readString(): can't read string\n" or "Stream::readString2(): can't read string\n".
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/StringBuffer.h"

class Stream {
public:
	Stream() : error(0), byte_swap(0) {}
	virtual ~Stream() {}

	virtual int isValid() const = 0;
	virtual int isOpened() const = 0;
	// 1 while there may be more to read.
	virtual int isAvailable() const = 0;
	// Transfers count elements of size bytes; returns the elements transferred and sets the error
	// flag when that is fewer than count.
	virtual size_t read(void *data, size_t size, size_t count) = 0;
	virtual size_t write(const void *data, size_t size, size_t count) = 0;
	// Bytes between the position and the end (0 when unknown). Readers bound every count they
	// read by it before they allocate.
	virtual int64_t getBytesLeft() const = 0;

	// 1 after a short transfer.
	int getError() const { return error; }
	// Set when the data is big-endian: callers then use the Swapped forms of multi-byte values.
	int getByteSwap() const { return byte_swap; }
	void setByteSwap(int swap) { byte_swap = swap; }

	// -- Bytes: a failed read gives 0, a write 1 when the byte went out

	char readChar();
	unsigned char readUChar();
	int writeChar(char value);
	int writeUChar(unsigned char value);

	// -- Typed values
	// A single read gives 0 unless the whole value came; an array read or write gives 1 when all
	// n elements went through one transfer. Swapped forms reverse each value's bytes; the swapped
	// array read reverses all n elements, the swapped array write stops at the first failure.

	int16_t readShort() { return read_value<int16_t>(0); }
	int writeShort(int16_t value) { return write_value(value, 0); }
	int readShortArray(int16_t *values, int n) { return read_array(values, n, 0); }
	int writeShortArray(const int16_t *values, int n) { return write_array(values, n, 0); }
	int16_t readShortSwapped() { return read_value<int16_t>(1); }
	int writeShortSwapped(int16_t value) { return write_value(value, 1); }
	int readShortArraySwapped(int16_t *values, int n) { return read_array(values, n, 1); }
	int writeShortArraySwapped(const int16_t *values, int n) { return write_array(values, n, 1); }

	uint16_t readUShort() { return read_value<uint16_t>(0); }
	int writeUShort(uint16_t value) { return write_value(value, 0); }
	int readUShortArray(uint16_t *values, int n) { return read_array(values, n, 0); }
	int writeUShortArray(const uint16_t *values, int n) { return write_array(values, n, 0); }
	uint16_t readUShortSwapped() { return read_value<uint16_t>(1); }
	int writeUShortSwapped(uint16_t value) { return write_value(value, 1); }
	int readUShortArraySwapped(uint16_t *values, int n) { return read_array(values, n, 1); }
	int writeUShortArraySwapped(const uint16_t *values, int n) { return write_array(values, n, 1); }

	int32_t readInt() { return read_value<int32_t>(0); }
	int writeInt(int32_t value) { return write_value(value, 0); }
	int readIntArray(int32_t *values, int n) { return read_array(values, n, 0); }
	int writeIntArray(const int32_t *values, int n) { return write_array(values, n, 0); }
	int32_t readIntSwapped() { return read_value<int32_t>(1); }
	int writeIntSwapped(int32_t value) { return write_value(value, 1); }
	int readIntArraySwapped(int32_t *values, int n) { return read_array(values, n, 1); }
	int writeIntArraySwapped(const int32_t *values, int n) { return write_array(values, n, 1); }

	uint32_t readUInt() { return read_value<uint32_t>(0); }
	int writeUInt(uint32_t value) { return write_value(value, 0); }
	int readUIntArray(uint32_t *values, int n) { return read_array(values, n, 0); }
	int writeUIntArray(const uint32_t *values, int n) { return write_array(values, n, 0); }
	uint32_t readUIntSwapped() { return read_value<uint32_t>(1); }
	int writeUIntSwapped(uint32_t value) { return write_value(value, 1); }
	int readUIntArraySwapped(uint32_t *values, int n) { return read_array(values, n, 1); }
	int writeUIntArraySwapped(const uint32_t *values, int n) { return write_array(values, n, 1); }

	int64_t readLong() { return read_value<int64_t>(0); }
	int writeLong(int64_t value) { return write_value(value, 0); }
	int readLongArray(int64_t *values, int n) { return read_array(values, n, 0); }
	int writeLongArray(const int64_t *values, int n) { return write_array(values, n, 0); }
	int64_t readLongSwapped() { return read_value<int64_t>(1); }
	int writeLongSwapped(int64_t value) { return write_value(value, 1); }
	int readLongArraySwapped(int64_t *values, int n) { return read_array(values, n, 1); }
	int writeLongArraySwapped(const int64_t *values, int n) { return write_array(values, n, 1); }

	float readFloat() { return read_value<float>(0); }
	int writeFloat(float value) { return write_value(value, 0); }
	int readFloatArray(float *values, int n) { return read_array(values, n, 0); }
	int writeFloatArray(const float *values, int n) { return write_array(values, n, 0); }
	float readFloatSwapped() { return read_value<float>(1); }
	int writeFloatSwapped(float value) { return write_value(value, 1); }
	int readFloatArraySwapped(float *values, int n) { return read_array(values, n, 1); }
	int writeFloatArraySwapped(const float *values, int n) { return write_array(values, n, 1); }

	double readDouble() { return read_value<double>(0); }
	int writeDouble(double value) { return write_value(value, 0); }
	int readDoubleArray(double *values, int n) { return read_array(values, n, 0); }
	int writeDoubleArray(const double *values, int n) { return write_array(values, n, 0); }
	double readDoubleSwapped() { return read_value<double>(1); }
	int writeDoubleSwapped(double value) { return write_value(value, 1); }
	int readDoubleArraySwapped(double *values, int n) { return read_array(values, n, 1); }
	int writeDoubleArraySwapped(const double *values, int n) { return write_array(values, n, 1); }

	// -- Compressed integers (the same in both byte orders)

	// Signed: a first byte of more bit, sign bit and 6 value bits, then 7-bit groups; 1 to 5 bytes.
	int32_t readInt2();
	int writeInt2(int32_t value);
	// Unsigned: 7-bit groups, least significant first; 1 to 5 bytes.
	uint32_t readUInt2();
	int writeUInt2(uint32_t value);

	// -- Strings

	// A length that counts the NUL (an int32 for readString, a compressed integer for
	// readString2), then the text and its NUL. Throws the reader's message when the length is
	// below 1 or beyond the bytes left, the read is short or the last byte is not NUL.
	StringBuffer readString();
	StringBuffer readString2();
	// The same into buffer of size bytes, without throwing: 0 also when the text does not fit.
	int readString(char *buffer, int size);
	int readString2(char *buffer, int size);
	int writeString(const char *s);
	int writeString2(const char *s);

	// A token: blanks (" \t\n\r") skipped, then a bare word up to the next blank (consumed), or a
	// double-quoted text whose closing quote follows no backslash (quote consumed, a backslash
	// before an inner quote kept). Empty at the end of the stream.
	StringBuffer readToken();
	// Bytes up to and including '\n' or the end of the stream, '\r' dropped.
	StringBuffer readLine();
	// Every byte up to the end of the stream.
	StringBuffer readAll();
	// The same into buffer of size bytes: the whole token or line is consumed, its first size - 1
	// bytes stored and terminated. Returns the bytes stored.
	int readToken(char *buffer, int size);
	int readLine(char *buffer, int size);

	// -- Output

	// Writes s without its NUL; 1 when every byte went out.
	int puts(const char *s);
	// C library printf formats; the text is written whole, however long.
	int printf(const char *format, ...) __attribute__((format(printf, 2, 3)));

	// Copies count elements of size bytes with one read and one write of what was read. Only
	// whole elements left in the source are read; asking for more marks the source with the
	// error flag. Returns the elements read.
	size_t copyTo(Stream &to, size_t size, size_t count);
	size_t copyFrom(Stream &from, size_t size, size_t count);

protected:
	int error;
	int byte_swap;

private:
	// The typed forms share four cores that work on raw elements of size bytes.
	template <class T>
	T read_value(int swap) {
		T value;
		read_bytes(&value, sizeof(T), swap);
		return value;
	}
	template <class T>
	int write_value(T value, int swap) {
		return write_bytes(&value, sizeof(T), swap);
	}
	template <class T>
	int read_array(T *values, int n, int swap) {
		return read_elements(values, sizeof(T), n, swap);
	}
	template <class T>
	int write_array(const T *values, int n, int swap) {
		return write_elements(values, sizeof(T), n, swap);
	}
	// One element; zeroed unless it came whole.
	void read_bytes(void *value, size_t size, int swap);
	int write_bytes(const void *value, size_t size, int swap);
	int read_elements(void *values, size_t size, int n, int swap);
	int write_elements(const void *values, size_t size, int n, int swap);

	StringBuffer read_string(int32_t length, const char *message);
	int read_string(int32_t length, char *buffer, int size);
	int write_string(const char *s, int compressed);
	template <class Store>
	void read_token(Store &store);
	template <class Store>
	void read_line(Store &store);
	static size_t copy(Stream &from, Stream &to, size_t size, size_t count);
};
