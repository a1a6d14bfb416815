// File: the Stream over a file of the C library's standard I/O, opened by UTF-8 name with "rb",
// "wb" or another fopen mode. A file opened for reading is always a regular file of known size.
// close() reports every failed transfer, buffered ones included, so a writer that checks it sees
// a full disk. The destructor closes a file still open, without a report.
#pragma once

#include <cstdio>
#include <memory>

#include "core/Stream.h"
#include "core/String.h"

class File : public Stream {
public:
	File();
	// Opens the file; see isOpened for the result.
	File(const char *name, const char *mode);
	// Takes the other's handle, name and flags; the other is left closed.
	File(File &&file);
	File(const File &) = delete;
	File &operator=(const File &) = delete;
	~File() override;

	// Exchanges the open files (handles and names).
	void swap(File &file);

	// 1 when the file was opened; 0, without a message, when it could not be or when this File
	// is open already. A mode beginning with 'r' opens regular files only.
	int open(const char *name, const char *mode);
	// Closes the file and clears the error flag. 0 on success; -1 when the file was not open or
	// any transfer since the open failed (also one still in the buffer).
	int close();

	// The name given to open, empty while closed.
	const char *getName() const { return name.get(); }
	// Size in bytes (buffered writes included), or -1 when closed or unseekable.
	int64_t getSize();
	int eof() const;
	// The next byte, or EOF.
	int getc();
	// 64-bit seeks; 1 on success.
	int seekSet(int64_t offset);
	int seekEnd(int64_t offset);
	int seekCur(int64_t offset);
	// The position, or -1.
	int64_t tell() const;
	// fflush's result: 0 on success.
	int flush();

	int isValid() const override { return 1; }
	int isOpened() const override { return handle != nullptr; }
	// 1 while open and the end of the file has not been met.
	int isAvailable() const override;
	size_t read(void *data, size_t size, size_t count) override;
	// Reads up to size bytes at offset, apart from read's position and buffer; several threads may
	// read at once. The bytes read: fewer only at the end of the file or after a failed read.
	size_t readAt(void *data, size_t size, int64_t offset) const;
	size_t write(const void *data, size_t size, size_t count) override;
	// The file's size less the position; 0 while closed.
	int64_t getBytesLeft() const override;

private:
	FILE *handle;
	String name;
	// The stream's buffer while a file opened for writing is open: large, because each write
	// call into the page cache costs about as much as copying 64 KiB.
	std::unique_ptr<char[]> buffer;
};
