// TempDir: a fresh, uniquely named directory under the system's temporary directory (TMPDIR,
// else /tmp) for one test; it is removed with everything in it when the TempDir goes.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

class TempDir {
public:
	TempDir() {
		const char *base = std::getenv("TMPDIR");
		std::string pattern = std::string(base && base[0] ? base : "/tmp") + "/qtest-XXXXXX";
		if (mkdtemp(&pattern[0]) != nullptr) dir = pattern;
	}
	~TempDir() {
		if (dir.empty()) return;
		std::error_code ignored;
		// a test may have taken write permission away from something inside
		for (const auto &entry : std::filesystem::recursive_directory_iterator(dir, ignored)) {
			std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
		}
		std::filesystem::remove_all(dir, ignored);
	}
	TempDir(const TempDir &) = delete;
	TempDir &operator=(const TempDir &) = delete;

	// Empty when the directory could not be made.
	const std::string &path() const { return dir; }
	// The path of name inside the directory.
	std::string operator/(const std::string &name) const { return dir + "/" + name; }

private:
	std::string dir;
};
