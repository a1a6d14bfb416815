/*
 * Checks FileSystem against real files in a TempDir: rename that never overwrites, replace,
 * removal that respects write permission bits, copying, recursive mkdir, the working directory,
 * HOME, path kinds, times and attributes. Calls answer 1 on success and 0 on failure; getMTime
 * answers -1. After each call the test reads the files back with the support helpers (readBytes,
 * writeBytes, exists) to show what changed and what stayed.
 */
#include "core/FileSystem.h"
#include "core/String.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <unistd.h>
#include <vector>
#include <sys/stat.h>

#include "support/Files.h"
#include "support/TempDir.h"

namespace {

class FileSystemTest : public testing::Test {
protected:
	void SetUp() override { ASSERT_FALSE(dir.path().empty()); }
	TempDir dir;
};

// -- Rename and remove

TEST_F(FileSystemTest, RenameNeverReplaces) {
	// A rename onto an existing name, even its own, is refused and both files keep their bytes.
	const std::string a = dir / "a", b = dir / "b", c = dir / "c";
	writeBytes(a, "A");
	writeBytes(b, "B");
	EXPECT_EQ(FileSystem::rename(a.c_str(), b.c_str()), 0);
	EXPECT_EQ(readBytes(a), "A");
	EXPECT_EQ(readBytes(b), "B");
	EXPECT_EQ(FileSystem::rename(a.c_str(), a.c_str()), 0);
	EXPECT_EQ(readBytes(a), "A");

	// A missing source fails without creating the target.
	EXPECT_EQ(FileSystem::rename((dir / "missing").c_str(), c.c_str()), 0);
	EXPECT_FALSE(exists(c));
	EXPECT_EQ(FileSystem::rename(a.c_str(), c.c_str()), 1);
	EXPECT_FALSE(exists(a));
	EXPECT_EQ(readBytes(c), "A");
}

// Replace moves the source over an existing file or onto a new name. Either way the source's name
// is gone.
TEST_F(FileSystemTest, ReplaceTakesTheNameOfAnExistingFile) {
	const std::string a = dir / "a", b = dir / "b", c = dir / "c", sub = dir / "d";
	writeBytes(a, "new");
	writeBytes(b, "old");
	EXPECT_EQ(FileSystem::replace(a.c_str(), b.c_str()), 1);
	EXPECT_FALSE(exists(a));
	EXPECT_EQ(readBytes(b), "new");

	EXPECT_EQ(FileSystem::replace(b.c_str(), c.c_str()), 1);
	EXPECT_EQ(readBytes(c), "new");
	EXPECT_EQ(FileSystem::replace((dir / "missing").c_str(), c.c_str()), 0);
	EXPECT_EQ(readBytes(c), "new");

	// a directory is never replaced by a file
	ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
	EXPECT_EQ(FileSystem::replace(c.c_str(), sub.c_str()), 0);
	EXPECT_EQ(readBytes(c), "new");
}

TEST_F(FileSystemTest, RemoveTakesFilesOnly) {
	const std::string file = dir / "f", sub = dir / "d";
	writeBytes(file, "x");
	ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
	EXPECT_EQ(FileSystem::remove(sub.c_str()), 0);
	EXPECT_TRUE(exists(sub));
	EXPECT_EQ(FileSystem::remove(file.c_str()), 1);
	EXPECT_FALSE(exists(file));
	EXPECT_EQ(FileSystem::remove(file.c_str()), 0);
	EXPECT_EQ(FileSystem::rmdir(sub.c_str()), 1);
	EXPECT_FALSE(exists(sub));
	EXPECT_EQ(FileSystem::rmdir(sub.c_str()), 0);
}

// The write permission bits decide, not access(2): the tests may run as root, who may write
// anything.
TEST_F(FileSystemTest, RemoveKeepsAFileWithoutWritePermission) {
	// A file is kept only when no class has a write bit: 0464 and 0446 go even though the owner
	// lacks write, and 0200 goes with the owner's bit alone.
	const struct {
		mode_t mode;
		int removed;
	} cases[] = {{0444, 0}, {0400, 0}, {0, 0}, {0644, 1}, {0200, 1}, {0464, 1}, {0446, 1}};
	const std::string file = dir / "f";
	for (const auto &c : cases) {
		SCOPED_TRACE(testing::Message() << std::oct << c.mode);
		writeBytes(file, "x");
		ASSERT_EQ(chmod(file.c_str(), c.mode), 0);
		EXPECT_EQ(FileSystem::remove(file.c_str()), c.removed);
		EXPECT_EQ(exists(file), !c.removed);
		// The kept file is unlinked directly so each case starts from a new file with its own
		// mode.
		if (exists(file)) {
			ASSERT_EQ(unlink(file.c_str()), 0);
		}
	}
	// a link is removed itself, whatever the file it leads to allows
	const std::string link = dir / "link";
	writeBytes(file, "x");
	ASSERT_EQ(chmod(file.c_str(), 0444), 0);
	ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
	// The link's target is 0444, yet the link goes; the target stays.
	EXPECT_EQ(FileSystem::remove(link.c_str()), 1);
	EXPECT_TRUE(exists(file));
}

// The new version takes the old one's permissions; a protected file is kept as remove keeps it.
TEST_F(FileSystemTest, ReplaceKeepsPermissionsAndProtectedFiles) {
	const std::string a = dir / "a", b = dir / "b";
	writeBytes(a, "new");
	writeBytes(b, "old");
	ASSERT_EQ(chmod(a.c_str(), 0600), 0);
	ASSERT_EQ(chmod(b.c_str(), 0751), 0);
	// b ends with its own 0751, not the 0600 that a had.
	EXPECT_EQ(FileSystem::replace(a.c_str(), b.c_str()), 1);
	EXPECT_EQ(readBytes(b), "new");
	struct stat st;
	ASSERT_EQ(stat(b.c_str(), &st), 0);
	EXPECT_EQ(st.st_mode & 07777, 0751u);

	writeBytes(a, "newer");
	ASSERT_EQ(chmod(b.c_str(), 0444), 0);
	// With b at 0444 the replace is refused, and a keeps its newer bytes.
	EXPECT_EQ(FileSystem::replace(a.c_str(), b.c_str()), 0);
	EXPECT_EQ(readBytes(a), "newer");
	EXPECT_EQ(readBytes(b), "new");
}

TEST_F(FileSystemTest, ExistsLinksAndRealPath) {
	const std::string file = dir / "file", sub = dir / "sub", link = dir / "link", dangling = dir / "dangling";
	writeBytes(file, "x");
	ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
	ASSERT_EQ(symlink("sub/../file", link.c_str()), 0);
	ASSERT_EQ(symlink("missing", dangling.c_str()), 0);
	// exists looks at the link itself, so a dangling link exists.
	for (const std::string &path : {file, sub, link, dangling}) EXPECT_EQ(FileSystem::exists(path.c_str()), 1) << path;
	EXPECT_EQ(FileSystem::exists((dir / "missing").c_str()), 0);
	for (const std::string &path : {link, dangling}) EXPECT_EQ(FileSystem::isLink(path.c_str()), 1) << path;
	for (const std::string &path : {file, sub, dir / "missing"}) EXPECT_EQ(FileSystem::isLink(path.c_str()), 0) << path;

	// The expected path is built from the temp directory's own real path, since that path may
	// itself pass through links.
	char *real_dir = realpath(dir.path().c_str(), nullptr);
	ASSERT_NE(real_dir, nullptr);
	const std::string expected = std::string(real_dir) + "/file";
	free(real_dir);
	InlineString real;
	ASSERT_EQ(FileSystem::getRealPath(link.c_str(), real), 1);
	EXPECT_STREQ(real.get(), expected.c_str());
	ASSERT_EQ(FileSystem::getRealPath((dir / "sub/./../file").c_str(), real), 1);
	EXPECT_STREQ(real.get(), expected.c_str());
	// A link to nothing has no real path.
	EXPECT_EQ(FileSystem::getRealPath(dangling.c_str(), real), 0);
}

// -- Copy

TEST_F(FileSystemTest, CopyTakesTheWholeFile) {
	// The byte depends on both position and 4096-byte block, so bytes that are lost, moved or
	// repeated show. "tail" makes the size no multiple of 4096.
	std::string content(3 << 20, 0);
	for (size_t i = 0; i < content.size(); i++) content[i] = (char)(i * 31 + i / 4096);
	content += "tail";
	const std::string from = dir / "from", to = dir / "to";
	writeBytes(from, content);
	writeBytes(to, "old text that is longer than nothing");
	EXPECT_EQ(FileSystem::copy(from.c_str(), to.c_str()), 1);
	// Compared as a bool so a failure does not print both 3 MiB strings.
	EXPECT_TRUE(readBytes(to) == content);

	const std::string empty = dir / "empty", empty_copy = dir / "empty_copy";
	writeBytes(empty, "");
	EXPECT_EQ(FileSystem::copy(empty.c_str(), empty_copy.c_str()), 1);
	EXPECT_TRUE(exists(empty_copy));
	EXPECT_EQ(readBytes(empty_copy), "");
}

TEST_F(FileSystemTest, FailedCopiesLeaveTheDestinationAlone) {
	const std::string source = dir / "source", destination = dir / "destination";
	writeBytes(source, "source");
	writeBytes(destination, "kept");
	ASSERT_EQ(symlink(source.c_str(), (dir / "link").c_str()), 0);
	struct Case {
		const char *name;
		std::string from;
		std::string to;
	};
	// Copying a file onto itself is refused under any name (a "." step or a link), so the source
	// is never truncated by its own copy.
	const Case cases[] = {
		{"missing_source", dir / "missing", destination},
		{"directory_source", dir.path(), destination},
		{"onto_itself", source, source},
		{"onto_itself_by_another_name", source, dir.path() + "/./source"},
		{"onto_itself_through_a_link", source, dir / "link"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		EXPECT_EQ(FileSystem::copy(c.from.c_str(), c.to.c_str()), 0);
		EXPECT_EQ(readBytes(source), "source");
		EXPECT_EQ(readBytes(destination), "kept");
	}
}

TEST_F(FileSystemTest, CopyOntoAFullDiskFails) {
	const std::string source = dir / "source";
	writeBytes(source, "data");
	// Writes to /dev/full fail for want of space, so the copy must report a failed write.
	EXPECT_EQ(FileSystem::copy(source.c_str(), "/dev/full"), 0);
}

// -- Directories

TEST_F(FileSystemTest, MkdirRecursiveCreatesEveryPrefix) {
	struct Case {
		const char *name;
		const char *path;
		int result;
		std::vector<const char *> made;
	};
	// Case x exists before the loop. An existing whole path or an empty one answers 0, and
	// existing levels are passed over.
	const Case cases[] = {
		{"three_levels", "a/b/c", 1, {"a", "a/b", "a/b/c"}},
		{"trailing_separator", "p/q/", 1, {"p", "p/q"}},
		{"existing_first_level", "x/y/z", 1, {"x/y", "x/y/z"}},
		{"existing_whole_path", "x", 0, {}},
		{"empty", "", 0, {}},
	};
	ASSERT_EQ(mkdir((dir / "x").c_str(), 0700), 0);
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		// The empty case passes "" itself, not the temp directory.
		const std::string path = c.path[0] ? dir / c.path : std::string();
		EXPECT_EQ(FileSystem::mkdir(path.c_str(), 1), c.result);
		for (const char *made : c.made) EXPECT_EQ(FileSystem::isDirectory((dir / made).c_str()), 1) << made;
	}
	// Without the recursive flag a missing parent fails, and one level at a time succeeds.
	EXPECT_EQ(FileSystem::mkdir((dir / "m/n").c_str(), 0), 0);
	EXPECT_EQ(FileSystem::mkdir((dir / "m").c_str(), 0), 1);
}

TEST_F(FileSystemTest, CurrentDirectoryFollowsChdir) {
	const std::string saved = FileSystem::getCurrentDirectory();
	ASSERT_FALSE(saved.empty());
	// a working directory longer than any fixed buffer
	std::string deep = dir.path();
	// Each level adds 201 characters, about 2400 in all below the temp directory.
	for (int i = 0; i < 12; i++) deep += "/" + std::string(200, (char)('a' + i));
	ASSERT_EQ(FileSystem::mkdir(deep.c_str(), 1), 1);
	ASSERT_EQ(FileSystem::chdir(deep.c_str()), 1);
	const std::string current = FileSystem::getCurrentDirectory();
	// The old directory is restored before anything is checked, so later tests run where they
	// began.
	EXPECT_EQ(FileSystem::chdir(saved.c_str()), 1);
	EXPECT_EQ(current, deep);
	// A failed chdir leaves the working directory where it was.
	EXPECT_EQ(FileSystem::chdir((dir / "missing").c_str()), 0);
	EXPECT_EQ(std::string(FileSystem::getCurrentDirectory()), saved);
}

TEST(FileSystem, HomeComesFromHome) {
	const char *old = getenv("HOME");
	const std::string saved = old ? old : "";
	setenv("HOME", "/home/someone", 1);
	EXPECT_STREQ(FileSystem::getHome(), "/home/someone");
	unsetenv("HOME");
	// HOME is read at each call. Unset, it gives an empty string.
	EXPECT_STREQ(FileSystem::getHome(), "");
	// HOME is set back only if it was there before.
	if (old) setenv("HOME", saved.c_str(), 1);
}

// -- Queries

TEST_F(FileSystemTest, KindsOfPaths) {
	const std::string file = dir / "file", with_separator = dir.path() + "/";
	writeBytes(file, "x");
	struct Case {
		const char *name;
		const char *path;
		int directory;
		int file;
	};
	// Null and empty paths are neither kind, and a device is neither a file nor a directory.
	const Case cases[] = {
		{"null", nullptr, 0, 0},
		{"empty", "", 0, 0},
		{"directory", dir.path().c_str(), 1, 0},
		{"directory_with_separator", with_separator.c_str(), 1, 0},
		{"file", file.c_str(), 0, 1},
		{"missing", "/no/such/path", 0, 0},
		{"device", "/dev/null", 0, 0},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		EXPECT_EQ(FileSystem::isDirectory(c.path), c.directory);
		EXPECT_EQ(FileSystem::isFile(c.path), c.file);
	}
}

TEST(FileSystem, AbsolutePathsBeginWithTheSeparator) {
	EXPECT_EQ(FileSystem::isAbsolute("/x"), 1);
	EXPECT_EQ(FileSystem::isAbsolute("/"), 1);
	EXPECT_EQ(FileSystem::isAbsolute("x/y"), 0);
	EXPECT_EQ(FileSystem::isAbsolute(""), 0);
	// Only a leading '/' makes a path absolute: a drive letter does not.
	EXPECT_EQ(FileSystem::isAbsolute("C:/x"), 0);
}

TEST_F(FileSystemTest, ModificationTimeSetAndRead) {
	const std::string file = dir / "file";
	writeBytes(file, "x");
	struct stat before;
	ASSERT_EQ(stat(file.c_str(), &before), 0);
	// 4102444800 is past 2^31 (2147483648), so times must not be cut to 32 bits.
	for (int64_t time : {(int64_t)0, (int64_t)1000000000, (int64_t)4102444800}) {
		SCOPED_TRACE(time);
		EXPECT_EQ(FileSystem::setMTime(file.c_str(), time), 1);
		EXPECT_EQ(FileSystem::getMTime(file.c_str()), time);
	}
	struct stat after;
	ASSERT_EQ(stat(file.c_str(), &after), 0);
	// Setting the modification time leaves the access time as it was.
	EXPECT_EQ(after.st_atim.tv_sec, before.st_atim.tv_sec);
	EXPECT_EQ(after.st_atim.tv_nsec, before.st_atim.tv_nsec);
	EXPECT_EQ(FileSystem::getMTime((dir / "missing").c_str()), -1);
	EXPECT_EQ(FileSystem::setMTime((dir / "missing").c_str(), 5), 0);
}

TEST_F(FileSystemTest, UtimeSetsBothTimesOrTheCurrentOnes) {
	const std::string file = dir / "file";
	writeBytes(file, "x");
	// The first time given is the access time and the second the modification time, as the checks
	// below read them.
	const FileSystem::Times times = {1000000000, 4102444800};
	EXPECT_EQ(FileSystem::utime(file.c_str(), &times), 1);
	struct stat st;
	ASSERT_EQ(stat(file.c_str(), &st), 0);
	EXPECT_EQ(st.st_atim.tv_sec, 1000000000);
	EXPECT_EQ(st.st_mtim.tv_sec, 4102444800);
	EXPECT_EQ(FileSystem::getMTime(file.c_str()), 4102444800);

	// The file system stamps with the coarse clock or the fine one, a tick ahead of it: the bounds
	// are the coarse clock before and the fine clock after.
	auto now = [](clockid_t clock) {
		timespec t;
		clock_gettime(clock, &t);
		return t.tv_sec;
	};
	const time_t before = now(CLOCK_REALTIME_COARSE);
	// No times means both become the current time.
	EXPECT_EQ(FileSystem::utime(file.c_str(), nullptr), 1);
	ASSERT_EQ(stat(file.c_str(), &st), 0);
	const time_t after = now(CLOCK_REALTIME);
	EXPECT_GE(st.st_atim.tv_sec, before);
	EXPECT_LE(st.st_atim.tv_sec, after);
	EXPECT_GE(st.st_mtim.tv_sec, before);
	EXPECT_LE(st.st_mtim.tv_sec, after);

	EXPECT_EQ(FileSystem::utime((dir / "missing").c_str(), &times), 0);
	EXPECT_EQ(FileSystem::utime((dir / "missing").c_str(), nullptr), 0);
}

TEST_F(FileSystemTest, Attributes) {
	const std::string plain = dir / "plain", hidden = dir / ".hidden";
	writeBytes(plain, "x");
	writeBytes(hidden, "x");
	EXPECT_EQ(FileSystem::getAttributes(plain.c_str()), 0);
	// Hidden comes from the leading dot of the name. The "." entry is not hidden.
	EXPECT_EQ(FileSystem::getAttributes(hidden.c_str()), FileSystem::Hidden);
	EXPECT_EQ(FileSystem::getAttributes((dir / "missing").c_str()), 0);
	EXPECT_EQ(FileSystem::getAttributes((dir.path() + "/.").c_str()), 0);

	EXPECT_EQ(FileSystem::setAttributes(plain.c_str(), FileSystem::ReadOnly), 1);
	EXPECT_EQ(FileSystem::getAttributes(plain.c_str()), FileSystem::ReadOnly);
	EXPECT_EQ(FileSystem::setAttributes(hidden.c_str(), FileSystem::Hidden | FileSystem::ReadOnly), 1);
	EXPECT_EQ(FileSystem::getAttributes(hidden.c_str()), FileSystem::Hidden | FileSystem::ReadOnly);

	// states the file system cannot hold are refused and change nothing
	EXPECT_EQ(FileSystem::setAttributes(plain.c_str(), FileSystem::Hidden), 0);
	EXPECT_EQ(FileSystem::setAttributes(plain.c_str(), FileSystem::Temporary), 0);
	EXPECT_EQ(FileSystem::setAttributes(hidden.c_str(), 0), 0);
	EXPECT_EQ(FileSystem::getAttributes(plain.c_str()), FileSystem::ReadOnly);
	EXPECT_EQ(FileSystem::getAttributes(hidden.c_str()), FileSystem::Hidden | FileSystem::ReadOnly);

	// Clearing ReadOnly gives a plain file again.
	EXPECT_EQ(FileSystem::setAttributes(plain.c_str(), 0), 1);
	EXPECT_EQ(FileSystem::getAttributes(plain.c_str()), 0);
	EXPECT_EQ(FileSystem::setAttributes((dir / "missing").c_str(), 0), 0);
}

} // namespace
