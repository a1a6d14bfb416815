// File on the platform layer's C streams.
#include "core/File.h"

#include "core/platform/Platform.h"

namespace {

const size_t WriteBuffer = 256 << 10;

// The most that goes to the system in one write (see File::write).
const size_t WritePiece = 1 << 20;

} // namespace

File::File() : handle(nullptr) {}

File::File(const char *name, const char *mode) : handle(nullptr) {
	open(name, mode);
}

File::File(File &&file) : handle(file.handle), name(file.name), buffer(std::move(file.buffer)) {
	error = file.error;
	byte_swap = file.byte_swap;
	file.handle = nullptr;
	file.name.destroy();
}

File::~File() {
	if (handle) Platform::closeFile(handle);
}

void File::swap(File &file) {
	FILE *h = handle;
	handle = file.handle;
	file.handle = h;
	String n(name);
	name = file.name;
	file.name = n;
	buffer.swap(file.buffer);
}

int File::open(const char *name, const char *mode) {
	if (handle) return 0;
	handle = Platform::openFile(name, mode);
	if (handle == nullptr) return 0;
	this->name = name;
	if (mode[0] == 'w' || mode[0] == 'a') {
		buffer.reset(new char[WriteBuffer]);
		setvbuf(handle, buffer.get(), _IOFBF, WriteBuffer);
	}
	return 1;
}

int File::close() {
	if (handle == nullptr) return -1;
	int ok = Platform::closeFile(handle);
	handle = nullptr;
	buffer.reset();
	name.destroy();
	error = 0;
	return ok ? 0 : -1;
}

int64_t File::getSize() {
	if (handle == nullptr) return -1;
	int64_t position = Platform::tellFile(handle);
	if (position < 0 || !Platform::seekFile(handle, 0, SEEK_END)) return -1;
	int64_t size = Platform::tellFile(handle);
	Platform::seekFile(handle, position, SEEK_SET);
	return size;
}

int File::eof() const {
	return handle ? feof(handle) : 1;
}

int File::getc() {
	return handle ? fgetc(handle) : EOF;
}

int File::seekSet(int64_t offset) {
	return handle && Platform::seekFile(handle, offset, SEEK_SET);
}

int File::seekEnd(int64_t offset) {
	return handle && Platform::seekFile(handle, offset, SEEK_END);
}

int File::seekCur(int64_t offset) {
	return handle && Platform::seekFile(handle, offset, SEEK_CUR);
}

int64_t File::tell() const {
	return handle ? Platform::tellFile(handle) : -1;
}

int File::flush() {
	return handle ? fflush(handle) : EOF;
}

int File::isAvailable() const {
	return handle && !feof(handle);
}

size_t File::read(void *data, size_t size, size_t count) {
	// note: an empty array may have no storage; the C library must not see its null pointer.
	if (size == 0 || count == 0) return count;
	size_t ret = handle ? fread(data, size, count, handle) : 0;
	if (ret < count) error = 1;
	return ret;
}

size_t File::readAt(void *data, size_t size, int64_t offset) const {
	if (handle == nullptr || size == 0 || offset < 0) return 0;
	return Platform::readFileAt(handle, data, size, offset);
}

// note: a large array goes to the system in pieces of 1 MB. The page cache takes the pages of a
// write in blocks as large as the write allows, up to 2 MB, and a virtual machine's host takes
// back just such blocks while they lie free: the 38 MB of a 1M-triangle mesh took 0.1 s to write
// in whole arrays there, and 0.03 s in pieces, which are no slower where large blocks are at hand.
size_t File::write(const void *data, size_t size, size_t count) {
	if (size == 0 || count == 0) return count;
	if (handle == nullptr) {
		error = 1;
		return 0;
	}
	const size_t piece = size < WritePiece ? WritePiece / size : 1;
	const char *bytes = static_cast<const char *>(data);
	size_t done = 0;
	while (done < count) {
		const size_t n = count - done < piece ? count - done : piece;
		const size_t ret = fwrite(bytes + done * size, size, n, handle);
		done += ret;
		if (ret < n) {
			error = 1;
			break;
		}
	}
	return done;
}

int64_t File::getBytesLeft() const {
	if (handle == nullptr) return 0;
	int64_t size = Platform::getOpenFileSize(handle);
	int64_t position = Platform::tellFile(handle);
	return size > position && position >= 0 ? size - position : 0;
}
