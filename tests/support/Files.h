// Whole files as byte strings, for tests that write fixtures and read back what the code wrote.
#pragma once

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
