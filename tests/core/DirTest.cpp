/*
 * Checks Dir's listing of one directory level: full paths, with a trailing separator on
 * directories, file sizes and modification times, and the total size of the files. A fixture
 * builds a small tree in a TempDir with known sizes and times, and sorted flattens a listing into
 * sorted strings, because the file system gives entries in no set order. Further tests cover what
 * open, close, failed opens and moves do to a listing. One test makes Platform::listDirectory fail
 * part way through a read.
 */
#include "core/Dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "core/FileSystem.h"
#include "core/platform/Platform.h"
#include "support/Files.h"
#include "support/TempDir.h"

namespace {

// One listing as plain values. Each file is "path size mtime", so one comparison checks all three.
struct Listing {
	std::vector<std::string> dirs;
	std::vector<std::string> files; // "path size mtime"
	int64_t total;
};

Listing sorted(const Dir &d) {
	Listing ret;
	for (int i = 0; i < d.getNumDirs(); i++) ret.dirs.push_back(d.getDirName(i));
	for (int i = 0; i < d.getNumFiles(); i++) {
		ret.files.push_back(std::string(d.getFileName(i)) + " " + std::to_string(d.getFileSize(i)) + " " + std::to_string(d.getFileMTime(i)));
	}
	std::sort(ret.dirs.begin(), ret.dirs.end());
	std::sort(ret.files.begin(), ret.files.end());
	// Only this level's files count: in the fixture that is 3 + 0 + 1 = 4, without the 5 bytes of
	// sub/inner.txt.
	ret.total = d.getSize();
	return ret;
}

class DirTest : public testing::Test {
protected:
	// The times are set so each file's listing string is fixed. The hidden file is there to show
	// that names beginning with a dot are listed too.
	void SetUp() override {
		ASSERT_FALSE(dir.path().empty());
		// root: b.txt (3 bytes), a.bin (0 bytes), .hidden (1 byte), sub/ (with inner.txt), empty/
		writeBytes(dir / "b.txt", "bbb");
		writeBytes(dir / "a.bin", "");
		writeBytes(dir / ".hidden", "h");
		ASSERT_EQ(FileSystem::mkdir((dir / "sub").c_str()), 1);
		ASSERT_EQ(FileSystem::mkdir((dir / "empty").c_str()), 1);
		writeBytes(dir / "sub/inner.txt", "12345");
		ASSERT_EQ(FileSystem::setMTime((dir / "b.txt").c_str(), 1000), 1);
		ASSERT_EQ(FileSystem::setMTime((dir / "a.bin").c_str(), 2000), 1);
		ASSERT_EQ(FileSystem::setMTime((dir / ".hidden").c_str(), 3000), 1);
	}
	TempDir dir;
};

TEST_F(DirTest, ListsATreeLevelWithFullPaths) {
	Dir d;
	ASSERT_EQ(d.open(dir.path().c_str()), 1);
	EXPECT_EQ(d.isOpened(), 1);
	const std::string root = dir.path() + "/";
	// The name keeps the separator that the entries' paths are built on.
	EXPECT_EQ(d.getName(), root);
	const Listing l = sorted(d);
	EXPECT_EQ(l.dirs, (std::vector<std::string>{root + "empty/", root + "sub/"}));
	EXPECT_EQ(l.files, (std::vector<std::string>{root + ".hidden 1 3000", root + "a.bin 0 2000", root + "b.txt 3 1000"}));
	EXPECT_EQ(l.total, 4);

	Dir sub((root + "sub").c_str());
	ASSERT_EQ(sub.isOpened(), 1);
	EXPECT_EQ(sub.getNumDirs(), 0);
	ASSERT_EQ(sub.getNumFiles(), 1);
	EXPECT_EQ(std::string(sub.getFileName(0)), root + "sub/inner.txt");
	EXPECT_EQ(sub.getSize(), 5);

	// A closed Dir holds nothing: counts and size fall back to zero.
	EXPECT_EQ(d.close(), 1);
	EXPECT_EQ(d.isOpened(), 0);
	EXPECT_EQ(d.getNumDirs(), 0);
	EXPECT_EQ(d.getNumFiles(), 0);
	EXPECT_EQ(d.getSize(), 0);
}

// Relative paths resolve against the working directory, so the test moves into the tree and moves
// back at the end.
TEST_F(DirTest, PathsTakeTheDirectoryForm) {
	const std::string saved = FileSystem::getCurrentDirectory();
	ASSERT_EQ(FileSystem::chdir(dir.path().c_str()), 1);
	struct Case {
		const char *name;
		const char *path;
		const char *form;
		std::vector<std::string> entries; // directories, then files, each sorted
	};
	// A backslash becomes '/'. An empty path lists the working directory with the name "" and
	// entries given bare.
	const Case cases[] = {
		{"relative", "sub", "sub/", {"sub/inner.txt"}},
		{"trailing_separator_kept", "sub/", "sub/", {"sub/inner.txt"}},
		{"backslash_turned", ".\\sub", "./sub/", {"./sub/inner.txt"}},
		{"empty_lists_the_working_directory", "", "", {"empty/", "sub/", ".hidden", "a.bin", "b.txt"}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		Dir d(c.path);
		ASSERT_EQ(d.isOpened(), 1);
		EXPECT_STREQ(d.getName(), c.form);
		std::vector<std::string> dirs, files;
		for (int i = 0; i < d.getNumDirs(); i++) dirs.push_back(d.getDirName(i));
		for (int i = 0; i < d.getNumFiles(); i++) files.push_back(d.getFileName(i));
		std::sort(dirs.begin(), dirs.end());
		std::sort(files.begin(), files.end());
		// Directories come first, then files, to match the order of each case's entries.
		dirs.insert(dirs.end(), files.begin(), files.end());
		EXPECT_EQ(dirs, c.entries);
	}
	EXPECT_EQ(FileSystem::chdir(saved.c_str()), 1);
}

TEST_F(DirTest, MissingDirectoryLeavesTheListingAsItWas) {
	Dir d;
	EXPECT_EQ(d.open((dir / "missing").c_str()), 0);
	EXPECT_EQ(d.isOpened(), 0);
	EXPECT_EQ(d.getNumDirs() + d.getNumFiles(), 0);
	// A regular file is not a directory and does not open.
	EXPECT_EQ(d.open((dir / "b.txt").c_str()), 0);

	ASSERT_EQ(d.open((dir / "sub").c_str()), 1);
	// After a good open, a failed one keeps the earlier listing and its name.
	EXPECT_EQ(d.open((dir / "missing").c_str()), 0);
	EXPECT_EQ(d.getNumFiles(), 1);
	EXPECT_EQ(std::string(d.getName()), dir / "sub/");
}

// A read of the directory that fails part way is a failed listing, not its end. The first visit
// puts /dev/null under the listing's descriptor, so the next read of entries fails (ENOTDIR).
TEST_F(DirTest, ReadErrorFailsTheListing) {
	// The path is made canonical because the links in /proc/self/fd lead to the resolved path.
	// Visits are counted so only the first visit acts.
	struct Context {
		std::string path;
		int visits;
	} context = {std::filesystem::canonical(dir.path()).string(), 0};
	auto visit = [](const Platform::DirectoryEntry &, void *data) {
		Context &c = *static_cast<Context *>(data);
		if (c.visits++ > 0) return;
		int listing = -1;
		// Finds the descriptor the listing reads through: the one whose link leads to the listed
		// directory.
		for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) {
			std::error_code error;
			if (std::filesystem::read_symlink(entry.path(), error).string() == c.path) listing = std::stoi(entry.path().filename());
		}
		ASSERT_GE(listing, 0);
		int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
		ASSERT_GE(null, 0);
		ASSERT_EQ(dup2(null, listing), listing);
		close(null);
	};
	// The failed read turns the whole call into a failure (0), even though entries were already
	// visited.
	EXPECT_EQ(Platform::listDirectory(dir.path().c_str(), visit, &context), 0);
	EXPECT_GE(context.visits, 1);
}

// A second open adds to the first: 1 + 3 files, 0 + 2 directories, 5 + 4 = 9 bytes. The name is
// the last path opened.
TEST_F(DirTest, OpeningAgainAddsToTheListing) {
	Dir d((dir / "sub").c_str());
	ASSERT_EQ(d.open(dir.path().c_str()), 1);
	EXPECT_EQ(d.getNumFiles(), 4);
	EXPECT_EQ(d.getNumDirs(), 2);
	EXPECT_EQ(d.getSize(), 9);
	EXPECT_EQ(std::string(d.getName()), dir.path() + "/");
}

TEST_F(DirTest, ManyEntriesStayReadable) {
	const std::string many = dir / "many";
	ASSERT_EQ(FileSystem::mkdir(many.c_str()), 1);
	std::vector<std::string> dirs, files;
	for (int i = 0; i < 300; i++) {
		dirs.push_back(many + "/d" + std::to_string(i) + "/");
		ASSERT_EQ(FileSystem::mkdir(dirs.back().c_str()), 1);
	}
	for (int i = 0; i < 600; i++) {
		files.push_back(many + "/f" + std::to_string(i));
		writeBytes(files.back(), std::string((size_t)i % 7, 'x'));
	}
	Dir d(many.c_str());
	ASSERT_EQ(d.isOpened(), 1);
	const Listing l = sorted(d);
	std::sort(dirs.begin(), dirs.end());
	EXPECT_EQ(l.dirs, dirs);
	ASSERT_EQ(l.files.size(), files.size());
	int64_t total = 0;
	// File i has i % 7 bytes. 600 files make 85 full rounds of 21 bytes, plus 0+1+2+3+4 for the
	// last five: 1795 in all.
	for (int i = 0; i < 600; i++) total += i % 7;
	EXPECT_EQ(l.total, total);
}

TEST_F(DirTest, SizesAreSixtyFourBits) {
	const std::string big = dir / "big";
	writeBytes(big, "");
	// 5 GiB does not fit in 32 bits, so the file's size and the total (plus the fixture's 4 bytes)
	// check 64-bit arithmetic.
	ASSERT_EQ(truncate(big.c_str(), (off_t)5 << 30), 0); // sparse: takes no space
	Dir d(dir.path().c_str());
	ASSERT_EQ(d.isOpened(), 1);
	int64_t size = -1;
	for (int i = 0; i < d.getNumFiles(); i++) {
		if (std::string(d.getFileName(i)) == big) size = d.getFileSize(i);
	}
	EXPECT_EQ(size, (int64_t)5 << 30);
	EXPECT_EQ(d.getSize(), ((int64_t)5 << 30) + 4);
}

TEST_F(DirTest, SlashListsTheRoot) {
	Dir d("/");
	ASSERT_EQ(d.isOpened(), 1);
	// The root keeps one separator, not two, and every directory under it is still '/' + name +
	// '/'.
	EXPECT_STREQ(d.getName(), "/");
	const Listing l = sorted(d);
	EXPECT_NE(std::find(l.dirs.begin(), l.dirs.end(), "/tmp/"), l.dirs.end());
	for (const std::string &name : l.dirs) {
		EXPECT_EQ(name.front(), '/');
		EXPECT_EQ(name.back(), '/');
	}
}

TEST_F(DirTest, MovesHandOverTheListing) {
	Dir a(dir.path().c_str());
	Dir b(std::move(a));
	// The moved-from Dir reads as closed and empty, and the moved-to Dir holds the three root
	// files.
	EXPECT_EQ(a.isOpened(), 0);
	EXPECT_EQ(a.getNumFiles(), 0);
	EXPECT_EQ(b.isOpened(), 1);
	EXPECT_EQ(b.getNumFiles(), 3);

	Dir c((dir / "sub").c_str());
	c = std::move(b); // the listing c held is freed
	EXPECT_EQ(c.getNumFiles(), 3);
	EXPECT_EQ(b.isOpened(), 0);
	EXPECT_EQ(std::string(c.getName()), dir.path() + "/");
	// neither is closed: the destructors free the listings
}

} // namespace
