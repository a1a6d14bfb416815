/*
 * Table-driven checks of String's path helpers: splitting a path into directory, base name and
 * extension, swapping the extension, joining a directory with a name, turning backslashes into
 * slashes, normalising dot segments, and expressing one path relative to another. Each test walks
 * a table of inputs and expected texts and compares them through the local text helper. Failures
 * are tagged with SCOPED_TRACE or, for normalisation, with a named parameter. The rows pin
 * separator handling: when a forward slash is present, a later backslash is not a split point
 * ('a/b\\c' has basename 'b\\c'), yet a path with only backslashes splits at its last one.
 */
#include "core/String.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Copies exactly size() bytes instead of stopping at a NUL, so a wrong length shows up as a
// mismatch.
std::string text(const String &s) {
	return std::string(s.get(), (size_t)s.size());
}

// -- Taking a path apart

TEST(StringPath, DirnameBasenameExtension) {
	struct Case {
		const char *path;
		const char *dirname;
		const char *basename;
		const char *extension;
	};
	// extension is the text after the last dot anywhere in the path, not only in the basename:
	// 'dir.x/file' gives 'x/file', and a trailing dot gives an empty extension.
	const Case cases[] = {
		{"models/box.mesh", "models/", "box.mesh", "mesh"},
		{"box.mesh", "", "box.mesh", "mesh"},
		{"a/b/c.obj", "a/b/", "c.obj", "obj"},
		{"a\\b/c", "a\\b/", "c", ""},
		{"a/b\\c", "a/", "b\\c", ""},
		{"a\\b\\c", "a\\b\\", "c", ""},
		{"a.b.c", "", "a.b.c", "c"},
		{"dir.x/file", "dir.x/", "file", "x/file"},
		{"file", "", "file", ""},
		{"file.", "", "file.", ""},
		{"dir/", "dir/", "", ""},
		{"/", "/", "", ""},
		{"", "", "", ""},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.path);
		EXPECT_EQ(text(String::dirname(c.path)), c.dirname);
		EXPECT_EQ(text(String::basename(c.path)), c.basename);
		EXPECT_EQ(text(String::extension(c.path)), c.extension);
	}
}

// -- Replacing the extension

TEST(StringPath, ReplaceExtension) {
	struct Case {
		const char *path;
		const char *ext;
		const char *expected;
	};
	// Unlike extension(), replaceExtension does not take a dot before the last separator of either
	// kind as an extension, so 'dir.x/model' gains '.mesh'. Only the last dot counts ('tar.gz'
	// keeps 'tar'), an empty or null ext strips the extension, and the case rows fix which
	// spelling wins when both differ only in case.
	const Case cases[] = {
		{"model.OBJ", "mesh", "model.mesh"},
		{"model.MESH", "mesh", "model.MESH"},
		{"model.obj", "Mesh", "model.Mesh"},
		{"model.mesh", "Mesh", "model.Mesh"},
		{"models/box.dae", "mesh", "models/box.mesh"},
		{"dir.x/model", "mesh", "dir.x/model.mesh"},
		{"dir.x\\model", "mesh", "dir.x\\model.mesh"},
		{"a.b/c.d\\model", "mesh", "a.b/c.d\\model.mesh"},
		{"model", "mesh", "model.mesh"},
		{"model.", "mesh", "model.mesh"},
		{"model.tar.gz", "anim", "model.tar.anim"},
		{"model.obj", "", "model"},
		{"model.obj", nullptr, "model"},
		{"dir.x/model", nullptr, "dir.x/model"},
		{"model", "", "model"},
		{"model", nullptr, "model"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(std::string(c.path) + " " + (c.ext ? c.ext : "(null)"));
		EXPECT_EQ(text(String::replaceExtension(c.path, c.ext)), c.expected);
	}
}

// -- Putting paths together

TEST(StringPath, Join) {
	struct Case {
		const char *dir, *name, *join, *unix_join;
	};
	// joinPath concatenates as is, adding no separator and returning the name alone when it starts
	// with a drive letter. unixJoinPath adds a slash when one is missing, turns backslashes into
	// slashes and, in the row shown, gives the drive no special treatment.
	const Case cases[] = {
		{"a/", "b", "a/b", "a/b"},
		{"a", "b", "ab", "a/b"},
		{"a/", "C:/x", "C:/x", "a/C:/x"},
		{"a/", "", "a/", "a/"},
		{"a\\b", "c\\d", "a\\bc\\d", "a/b/c/d"},
		{"", "b", "b", "b"},
		{"", "", "", ""},
		{"a/", "x", "a/x", "a/x"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(std::string(c.dir) + " + " + c.name);
		EXPECT_EQ(text(String::joinPath(c.dir, c.name)), c.join);
		EXPECT_EQ(text(String::unixJoinPath(c.dir, c.name)), c.unix_join);
	}
}

TEST(StringPath, JoinReadsNoFurtherThanAnEmptyName) {
	// the name is a one-byte buffer: looking for a drive letter must stop at its terminator
	char *name = new char[1];
	name[0] = 0;
	EXPECT_EQ(text(String::joinPath("dir/", name)), "dir/");
	delete[] name;
}

TEST(StringPath, UnixForms) {
	struct Case {
		const char *path, *unix_path, *unix_directory;
	};
	// unixDirectory appends a slash whenever the converted path lacks one, even after a file name
	// such as 'y.obj', and leaves an empty path empty.
	const Case cases[] = {
		{"a\\b", "a/b", "a/b/"},
		{"", "", ""},
		{"a/", "a/", "a/"},
		{"a\\", "a/", "a/"},
		{"C:\\x\\y.obj", "C:/x/y.obj", "C:/x/y.obj/"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.path);
		EXPECT_EQ(text(String::unixPath(c.path)), c.unix_path);
		EXPECT_EQ(text(String::unixDirectory(c.path)), c.unix_directory);
	}
}

// -- Normalising

struct PathCase {
	const char *name;
	const char *path;
	const char *expected;
};

// The rows fix these rules: text after the last slash is dropped as a file name, and '..' removes
// the previous segment or, in a relative path with none left, is kept. After a drive root or a
// leading '/', surplus '..' are discarded. A non-empty result ends in a slash.
const PathCase kNormalizeCases[] = {
	{"collapses_double_slash", "a//b/", "a/b/"},
	{"drops_dot", "a/./b/", "a/b/"},
	{"leading_dot", "./a/", "a/"},
	{"resolves_dotdot", "a/b/../c/", "a/c/"},
	{"keeps_leading_dotdot", "../a/", "../a/"},
	{"keeps_leading_dotdots", "../../a/", "../../a/"},
	{"dotdot_past_start", "a/../../b/", "../b/"},
	{"dotdot_to_empty", "a/../", ""},
	{"drive_root_stays", "C:/../a/", "C:/a/"},
	{"drive_root_stays_twice", "c:/x/../../../a/", "c:/a/"},
	{"absolute", "/x/", "/x/"},
	{"absolute_double_slash", "//x//y/", "/x/y/"},
	{"absolute_dotdot", "/x/../y/", "/y/"},
	{"nothing_above_the_root", "/../a/", "/a/"},
	{"nothing_above_the_root_twice", "/x/../../../a/", "/a/"},
	{"file_dropped", "a/b/file", "a/b/"},
	{"only_file", "file", ""},
	{"dotted_names_kept", "a.b/..c/.../", "a.b/..c/.../"},
	{"long_path", "a/b/c/d/e/f/g/h/../../../../x/", "a/b/c/d/x/"},
	{"empty", "", ""},
};

// gtest calls this overload to show a case by its name instead of dumping its bytes.
void PrintTo(const PathCase &c, std::ostream *os) {
	*os << c.name;
}

class StringPathNormalize : public testing::TestWithParam<PathCase> {};

TEST_P(StringPathNormalize, Normalize) {
	EXPECT_EQ(text(String::normalizePath(GetParam().path)), GetParam().expected);
}

// The generator makes each row's name the test name, so names must be unique and valid
// identifiers.
INSTANTIATE_TEST_SUITE_P(StringPath, StringPathNormalize, testing::ValuesIn(kNormalizeCases),
	[](const testing::TestParamInfo<PathCase> &i) { return std::string(i.param.name); });

TEST(StringPath, NormalizeLongPathGrows) {
	std::string path, expected;
	// Each step adds a segment that '..' cancels, a '.' and a doubled slash: about 2.3 KB of input
	// collapsing to under 1 KB of output.
	for (int i = 0; i < 100; i++) {
		path += "segment/./../segment" + std::to_string(i) + "//";
		expected += "segment" + std::to_string(i) + "/";
	}
	EXPECT_EQ(text(String::normalizePath(path.c_str())), expected);
}

// -- Relative paths

TEST(StringPath, Relative) {
	struct Case {
		const char *from, *to, *expected;
	};
	// from counts as a directory only up to its last slash, so 'a/b' acts like 'a/' and 'b' comes
	// back in the result. Segments match whole ('bc' is not 'b'), doubled slashes count once, and
	// with no first segment in common, to is returned unchanged, as for 'x/' to 'y/z' or across
	// drives.
	const Case cases[] = {
		{"a/b/c/", "a/x/y", "../../x/y"},
		{"a/b/", "a/b/c", "c"},
		{"a/b", "a/b/c", "../b/c"},
		{"a/b/", "a/b/", ""},
		{"a/b//c/", "a/x", "../../x"},
		{"a/b/c", "a/x", "../../x"},
		{"a/bc/", "a/b/x", "../b/x"},
		{"C:/x", "D:/y", "D:/y"},
		{"x/", "y/z", "y/z"},
		{"/a/b/", "/c", "../../c"},
		{"", "a/b", "a/b"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
		EXPECT_EQ(text(String::relativePath(c.from, c.to)), c.expected);
	}
}

} // namespace
