// MemoryStream: a Stream over bytes in memory for the tests, with an optional limit on the bytes
// that writes may put, so a writer can be cut at any byte. Reads start at the front and move
// on; writes append at the end.
#pragma once

#include <cstring>
#include <string>

#include "core/Stream.h"

class MemoryStream : public Stream {
public:
	explicit MemoryStream(std::string bytes = std::string(), size_t write_limit = (size_t)-1) : bytes(std::move(bytes)), position(0), write_limit(write_limit) {}

	int isValid() const override { return 1; }
	int isOpened() const override { return 1; }
	int isAvailable() const override { return position < bytes.size(); }

	// Like fread, a partial last element is stored but not counted.
	size_t read(void *data, size_t size, size_t count) override {
		size_t left = bytes.size() - position;
		size_t n = size ? std::min(count, left / size) : 0;
		size_t stored = n < count ? std::min(left, size * count) : n * size;
		memcpy(data, bytes.data() + position, stored);
		position += stored;
		if (n < count) error = 1;
		return n;
	}

	size_t write(const void *data, size_t size, size_t count) override {
		size_t room = write_limit - std::min(write_limit, bytes.size());
		size_t n = size ? std::min(count, room / size) : 0;
		bytes.append(static_cast<const char *>(data), n * size);
		if (n < count) error = 1;
		return n;
	}

	int64_t getBytesLeft() const override { return (int64_t)(bytes.size() - position); }

	std::string bytes;
	size_t position;
	size_t write_limit;
};
