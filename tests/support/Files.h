// Whole files as byte strings, for tests that write fixtures and read back what the code wrote.
#pragma once

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// The file's bytes; empty when it can't be read.
inline std::string readBytes(const std::string &path) {
	std::ifstream in(path, std::ios::binary);
	return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Creates or truncates the file and writes bytes to it.
inline void writeBytes(const std::string &path, const std::string &bytes) {
	std::ofstream out(path, std::ios::binary | std::ios::trunc);
	out.write(bytes.data(), (std::streamsize)bytes.size());
}

inline void writeBytes(const std::string &path, const std::vector<unsigned char> &bytes) {
	std::ofstream out(path, std::ios::binary | std::ios::trunc);
	out.write(reinterpret_cast<const char *>(bytes.data()), (std::streamsize)bytes.size());
}

// Whether anything stands at path.
inline bool exists(const std::string &path) {
	struct stat st;
	return stat(path.c_str(), &st) == 0;
}

// A regular file whose size claims more bytes than a read gives (a sysfs attribute: a page by its
// size, a line by its read), for the short-read paths; empty where the machine shows none.
inline std::string shortReadingFile() {
	for (const char *path : {"/sys/kernel/mm/transparent_hugepage/enabled", "/sys/devices/system/cpu/online",
			 "/sys/kernel/kexec_loaded"}) {
		struct stat s;
		if (stat(path, &s) == 0 && S_ISREG(s.st_mode) && (size_t)s.st_size > readBytes(path).size()) return path;
	}
	return "";
}
