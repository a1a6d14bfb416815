/*
 * Tests the Parser's preprocessor from source text to output text, line tables, messages and saved
 * state. Table-driven cases run each source through the preprocess helper with a fresh Parser,
 * then compare the output, the source line of every output character and the exact error text. The
 * ParserFiles fixture writes real files into a temporary directory, so load, include paths, nested
 * includes and the depth and growth limits can be checked. The state tests save a parser into a
 * MemoryStream, restore it into another parser, and feed in truncated and hand-made damaged
 * streams. The last test runs gcc -E on shared sources and compares both outputs after
 * blank-insensitive normalization.
 */
#include "ParserTestUtil.h"

#include "MemoryStream.h"
#include "support/Files.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"

#include <algorithm>
#include <iterator>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// -- Source to result, with the line of every position of the result

struct PreprocessCase {
	// Label passed to SCOPED_TRACE so a failure names its case.
	const char *name;
	const char *source;
	const char *out;
	std::vector<int> lines;
};

const PreprocessCase kPreprocessCases[] = {
	{"if 0 else", "#if 0\na\n#else\nb\n#endif\n", "\nb\n\n", {4, 4, 5, 6}},
	{"nested conditions", "#if 1\n#ifdef X\na\n#else\nb\n#endif\n#else\nc\n#endif\n", "\n\nb\n\n\n", {2, 5, 5, 6, 7, 10}},
	{"ifndef", "#ifndef X\nx\n#endif", "\nx\n", {2, 2, 3}},
	{"elif after a taken branch", "#define A\n#ifdef A\nx\n#elif A\ny\n#else\nz\n#endif", "\n\nx\n", {2, 3, 3, 4}},
	{"block comment", "a /* x\ny */ b", "a  b", {1, 1, 2, 2}},
	{"line comment", "a // x /* y\nb", "a \nb", {1, 1, 2, 2}},
	{"comment markers in a string", "s = \"/* // \\\" */\";", "s = \"/* // \\\" */\";", std::vector<int>(18, 1)},
	{"quote constant opens no string", "c = '\"'; // \"\nd", "c = '\"'; \nd", {1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2}},
	{"carriage returns", "a\r\nb\r", "a\nb", {1, 2, 2}},
	{"shebang", "#!/bin/sh\na\nb\n", "\na\nb\n", {2, 2, 3, 3, 4}},
	{"continued define", "#define A 1 + \\\n 2\nA", "\n1 + \n 2", {3, 3, 3, 3, 3, 3, 3, 3}},
	{"hash hash at line start", "  ## keep\n", "  # keep\n", {1, 1, 1, 1, 1, 1, 1, 1, 2}},
	{"hash inside a line", "a # b", "a # b", {1, 1, 1, 1, 1}},
	{"inactive text hides its constants", "#if 0\n\"#endif\" '#'\n#endif\nz", "\nz", {4, 4}},
	{"inactive hash inside a line", "#if 0\na #b\n#endif\nz", "\nz", {4, 4}},
	// conditions are not evaluated, #undef and #error do nothing, "##" goes with the rest
	{"inactive directives", "#define X 1\n#if 0\n#if NOPE\n#endif\n#ifndef A B\n#endif\n#undef X\n#error no\n## y\n#endif\nX", "\n\n1", {2, 11, 11}},
	{"directive with blanks", "  #  define A 1\n\t#\tif 1\nx\n #endif", "  \n\t\nx\n ", {1, 1, 2, 2, 3, 3, 4, 4}},
	{"region and pragma", "#pragma once\n#region\ny\n#endregion", "\n\ny\n", {2, 3, 3, 4}},
};

TEST(Parser, PreprocessesSourceWithLineTables) {
	for (const PreprocessCase &c : kPreprocessCases) {
		SCOPED_TRACE(c.name);
		Parser parser;
		Preprocessed p = preprocess(parser, c.source);
		// An ASSERT failure returns from the whole test body, so the cases after a failing one are
		// not run.
		ASSERT_TRUE(p.ok) << p.err;
		EXPECT_EQ(p.err, "");
		EXPECT_EQ(p.out, c.out);
		EXPECT_EQ(p.lines, c.lines);
	}
}

TEST(Parser, ConditionsAndPragmasChangeState) {
	Parser parser;
	parser.setDefines("B");
	Preprocessed p = preprocess(parser, "#ifdef A\nx\n#elif B\ny\n#endif\n#pragma pack\n#if 0\n#pragma off\n#endif");
	EXPECT_EQ(p.out, "\ny\n\n\n");
	EXPECT_TRUE(parser.isPragma("pack"));
	EXPECT_FALSE(parser.isPragma("off"));
	parser.setDefines("A");
	EXPECT_EQ(preprocess(parser, "#ifdef A\nx\n#elif B\ny\n#endif").out, "\nx\n");
	parser.removePragma("pack");
	EXPECT_FALSE(parser.isPragma("pack"));
}

// -- Errors and warnings, each with the file and line it names

struct MessageCase {
	const char *name;
	const char *source;
	// Expected stderr text: the offending line's text, then "file:line:" and the message; for
	// failing cases the test appends the final load message.
	const char *err;
	bool ok;
};

// Some errors, such as a brace count still open at the end, name no line, so their message has no
// line text or location; directive names are checked even inside skipped text.
const MessageCase kMessageCases[] = {
	{"else before if", "x\n#else\n", "#else\nin.c:2: Parser::preprocessor(): #else is before #if\n", false},
	{"elif before if", "#elif A\n", "#elif A\nin.c:1: Parser::preprocessor(): #elif is before #if\n", false},
	{"endif before if", "#endif\n", "#endif\nin.c:1: Parser::preprocessor(): #endif is before #if\n", false},
	{"if without argument", "#if\n", "#if\nin.c:1: Parser::preprocessor(): bad #if argument\n", false},
	{"ifdef without argument", "#ifdef  \n", "#ifdef  \nin.c:1: Parser::preprocessor(): bad #ifdef argument\n", false},
	{"ifndef without argument", "#ifndef\n", "#ifndef\nin.c:1: Parser::preprocessor(): bad #ifndef argument\n", false},
	{"elif without argument", "#if 1\n#elif\n#endif", "#elif\nin.c:2: Parser::preprocessor(): bad #elif argument\n", false},
	{"if without endif", "#if 1\n", "Parser::preprocessor(): depth of stack is not zero\n", false},
	{"quoted include", "\n#include \"a.h\"", "#include \"a.h\"\nin.c:2: Parser::expectSymbol(): bad '\"' symbol expecting '<'\n", false},
	{"unknown directive", "#foo bar\n", "#foo bar\nin.c:1: Parser::preprocessor(): unknown preprocessor directive #foo\n", false},
	{"unknown directive in inactive text", "#if 0\n\n#foo\n#endif", "#foo\nin.c:3: Parser::preprocessor(): unknown preprocessor directive #foo\n", false},
	{"error directive", "#error stop \"here\"\n", "#error stop \"here\"\nin.c:1: Parser::preprocessor(): error: \"stop \"here\"\"\n", false},
	{"stray parenthesis", "a\nf(a));\n", "f(a));\nin.c:2: Parser::check_braces(): some errors with count of '(' and ')' symbols\n", false},
	{"stray brace", "{\n}}\n", "}}\nin.c:2: Parser::check_braces(): some errors with count of '{' and '}' symbols\n", false},
	{"open parenthesis", "f(a;\n", "Parser::check_braces(): some errors with count of '(' and ')' symbols\n", false},
	{"open brace", "{ ')' \"}\"\n", "Parser::check_braces(): some errors with count of '{' and '}' symbols\n", false},
	// the line's text is what the rewrite made of its start, then the rest of the source line
	{"expansion error names its line", "#define F(a, b) a\n#define A 1\n\nx = A + F(1);",
		"x = 1 + F(1);\nin.c:4: Parser::parse_define(): macro \"F\" requires 2 arguments\n", false},
	{"bad define name", "#define 1 x\n", "#define 1 x\nin.c:1: Parser::readName(): bad name \"1 x\"\n", false},
	{"warning", "#warning careful now\nx", "Parser::preprocessor(): warning: \"careful now\"\n", true},
	{"inactive warning", "#if 0\n#warning no\n#endif", "", true},
	{"extra tokens", "#if 1\n#endif X\n#undef A B\n#region Name\n",
		"Parser::preprocessor(): extra tokens at end of #endif directive\n\"X\"\n"
		"Parser::preprocessor(): extra tokens at end of #undef directive\n\"B\"\n"
		"Parser::preprocessor(): extra tokens at end of #region directive\n\"Name\"\n",
		true},
	{"redefinition", "#define A 1\n#define A 2\n", "Parser::setDefine(): \"A\" is already defined\n", true},
};

TEST(Parser, ReportsErrorsWithFileAndLine) {
	for (const MessageCase &c : kMessageCases) {
		SCOPED_TRACE(c.name);
		Parser parser;
		Preprocessed p = preprocess(parser, c.source);
		EXPECT_EQ(p.ok, c.ok);
		std::string err = c.err;
		// Every failed preprocess ends with this line naming "in.c", the file name the preprocess
		// helper gives its text, as the expected messages show.
		if (!c.ok) err += "Parser::preprocessor(): can't load \"in.c\" file\n";
		EXPECT_EQ(p.err, err);
	}
}

TEST(Parser, MacrosDefinedBeforeAnErrorStay) {
	Parser parser;
	EXPECT_FALSE(preprocess(parser, "#define A 1\n#pragma p\n#else\n#define B 2").ok);
	EXPECT_TRUE(parser.isDefine("A"));
	EXPECT_TRUE(parser.isPragma("p"));
	EXPECT_FALSE(parser.isDefine("B"));
	// the failed text leaves no line table behind
	EXPECT_EQ(parser.get_line(0), -1);
}

// -- Files and includes

class ParserFiles : public testing::Test {
protected:
	// Creates the parent directories first, so names such as "inc/a.h" can be written directly.
	void write(const std::string &name, const std::string &text) {
		std::filesystem::create_directories(std::filesystem::path(dir / name).parent_path());
		writeBytes(dir / name, text);
	}

	// Runs parser.load on the file through the preprocessed helper; includesOnly is passed through
	// unchanged.
	Preprocessed load(Parser &parser, const std::string &name, int includesOnly = 0) {
		std::string path = dir / name;
		return preprocessed(parser, [&] { return parser.load(path.c_str(), includesOnly); });
	}

	// Temporary directory for the test's files; dir / name yields the full path as a std::string.
	TempDir dir;
};

TEST_F(ParserFiles, IncludesSpliceTextWithTheirOwnLines) {
	// The quotes inside the angle brackets still name b.h, as the second, guarded inclusion in the
	// expected output shows.
	write("main.c", "a\n#include <a.h>\nb __FILE__\n#include <\"b.h\">\nc\n");
	write("inc/a.h", "x __FILE__\n#include <b.h>\n");
	write("inc/b.h", "#ifndef B_H\n#define B_H\ny\n#endif\n");
	Parser parser;
	parser.addIncludePath((dir / "inc").c_str());
	Preprocessed p = load(parser, "main.c");
	ASSERT_TRUE(p.ok) << p.err;
	const std::string a = dir / "inc/a.h", b = dir / "inc/b.h", main = dir / "main.c";
	// b.h the second time is only the line break after its #endif
	EXPECT_EQ(p.out, "a\nx \"" + a + "\"\n\n\ny\n\n\n\nb \"" + main + "\"\n\n\nc\n");

	// every kept character names the file and line it came from
	struct Mark {
		const char *text;
		std::string file;
		int line;
	};
	// Each mark is text found at the start of an output line; its first character must map back to
	// the given file and line.
	const Mark marks[] = {{"a", main, 1}, {"x ", a, 1}, {"y", b, 3}, {"b ", main, 3}, {"c", main, 5}};
	for (const Mark &m : marks) {
		SCOPED_TRACE(m.text);
		size_t at = p.out.find(std::string("\n") + m.text);
		// "a" is the first character of the output and has no newline before it, so a failed
		// search falls back to offset 0.
		at = at == std::string::npos ? 0 : at + 1;
		EXPECT_EQ(parser.get_line((int)at), m.line);
		EXPECT_EQ(parser.get_file((int)at), m.file);
	}
	// get_line_text returns the whole output line that contains the offset, here the x line with
	// its expanded __FILE__.
	EXPECT_STREQ(parser.get_line_text(p.out.c_str(), (int)p.out.find("x ")).get(), ("x \"" + a + "\"").c_str());
	// Offsets at or past the end of the output, and negative ones, map to no line, no file and
	// empty text.
	EXPECT_EQ(parser.get_line((int)p.out.size()), -1);
	EXPECT_EQ(parser.get_file((int)p.out.size()), nullptr);
	EXPECT_STREQ(parser.get_line_text(p.out.c_str(), -1).get(), "");
	// predefined macros come with a load; __FILE__ names the last file
	EXPECT_TRUE(parser.isDefine("_WIN32"));
	EXPECT_EQ(parser.getDefine("__FILE__"), ("\"" + main + "\"").c_str());
}

// __FILE__ reached through a macro names the file of the use, before, inside and after an
// include; the names are of one length, so an expansion measured in one file fits the other.
TEST_F(ParserFiles, FileThroughAMacroNamesTheIncludedFile) {
	write("a.c", "#define WHERE __FILE__\nWHERE\n#include <b.h>\nWHERE\n");
	write("b.h", "WHERE\n");
	Parser parser;
	parser.addIncludePath(dir.path().c_str());
	Preprocessed p = load(parser, "a.c");
	ASSERT_TRUE(p.ok) << p.err;
	const std::string a = "\"" + (dir / "a.c") + "\"", b = "\"" + (dir / "b.h") + "\"";
	EXPECT_EQ(p.out, "\n" + a + "\n" + b + "\n\n" + a + "\n");
}

// Include paths are deduplicated and kept with a trailing slash: "inc" and "inc/" count once, and
// an empty path is ignored.
TEST_F(ParserFiles, IncludeNamesAndPaths) {
	write("inc/a.h", "A");
	write("abs.h", "ABS");
	Parser parser;
	parser.addIncludePath((dir / "inc").c_str());
	parser.addIncludePath((dir / "inc/").c_str());
	parser.addIncludePath("");
	EXPECT_EQ(parser.getNumIncludePaths(), 1);
	EXPECT_EQ(std::string(parser.getIncludePath(0)), dir / "inc/");
	EXPECT_STREQ(parser.find_include("a.h").get(), (dir / "inc/a.h").c_str());
	// A name found in no include path comes back unchanged, and an absolute path is returned as
	// given.
	EXPECT_STREQ(parser.find_include("missing.h").get(), "missing.h");
	EXPECT_STREQ(parser.find_include((dir / "abs.h").c_str()).get(), (dir / "abs.h").c_str());

	// The name inside <...> is macro-expanded, so H becomes a.h; an absolute path works too.
	write("main.c", "#define H a.h\n#include <H>\n#include <" + (dir / "abs.h") + ">\n");
	Preprocessed p = load(parser, "main.c");
	EXPECT_EQ(p.out, "\nA\nABS\n") << p.err;

	// names are case-sensitive
	write("upper.c", "#include <A.H>\n");
	p = load(parser, "upper.c");
	EXPECT_FALSE(p.ok);
	// The failure chains outward: the open error, then the include line with its location, then
	// the load error of the including file.
	EXPECT_EQ(p.err, "Parser::load(): can't open \"A.H\" file\n#include <A.H>\n" + (dir / "upper.c") +
		":1: Parser::preprocessor(): can't include \"A.H\" file\nParser::preprocessor(): can't load \"" + (dir / "upper.c") + "\" file\n");
}

TEST_F(ParserFiles, AnErrorInAnIncludedFileNamesBothFiles) {
	write("main.c", "x\n#include <bad.h>\n");
	write("bad.h", "\n\n#else\n");
	Parser parser;
	parser.addIncludePath(dir.path().c_str());
	Preprocessed p = load(parser, "main.c");
	EXPECT_FALSE(p.ok);
	const std::string bad = dir / "bad.h", main = dir / "main.c";
	// Each file on the failure path adds its own "can't load" line, first the included file and
	// then main.c with the include line that failed.
	EXPECT_EQ(p.err, "#else\n" + bad + ":3: Parser::preprocessor(): #else is before #if\nParser::preprocessor(): can't load \"" + bad +
		"\" file\n#include <bad.h>\n" + main + ":2: Parser::preprocessor(): can't include \"bad.h\" file\nParser::preprocessor(): can't load \"" +
		main + "\" file\n");
}

// A guarded header that includes itself stops after one level, because the guard empties the
// second pass; the unguarded self.h recurses until the depth limit in both modes.
TEST_F(ParserFiles, SelfInclusionStopsAtTheDepthLimit) {
	write("guarded.h", "#ifndef G\n#define G\ng\n#include <guarded.h>\n#endif\n");
	write("self.h", "#include <self.h>\n");
	Parser parser;
	parser.addIncludePath(dir.path().c_str());
	Preprocessed p = load(parser, "guarded.h");
	EXPECT_TRUE(p.ok) << p.err;
	EXPECT_EQ(p.out, "\n\ng\n\n\n\n");
	for (int includesOnly : {0, 1}) {
		p = load(parser, "self.h", includesOnly);
		EXPECT_FALSE(p.ok);
		EXPECT_NE(p.err.find("Parser::preprocessor(): #include of \"self.h\" file is nested deeper than 200\n"), std::string::npos);
	}
}

// Each include preprocesses its file again, guarded or not: the text of included files counts
// against what one preprocessing may add, or a few lines that include a large header again and
// again would cost their count times its size.
TEST_F(ParserFiles, IncludedTextCountsAgainstTheGrowthLimit) {
	// One header of 1 << 20 'x' characters behind a guard; each include still reads and
	// preprocesses it again.
	write("big.h", "#ifndef BIG\n#define BIG\n" + std::string(1 << 20, 'x') + "\n#endif\n");
	std::string main;
	// Seventeen inclusions of the header, which the test expects to exceed the growth limit.
	for (int i = 0; i < 17; i++) main += "#include <big.h>\n";
	write("main.c", main);
	Parser parser;
	parser.addIncludePath(dir.path().c_str());
	Preprocessed p = load(parser, "main.c");
	EXPECT_FALSE(p.ok);
	// The growth error must come first in the text (offset 0), before the include failure it
	// causes.
	EXPECT_EQ(p.err.find("Parser::preprocessor(): macros and includes expand too much\n"), 0u) << p.err;
	EXPECT_NE(p.err.find("Parser::preprocessor(): can't include \"big.h\" file\n"), std::string::npos) << p.err;
}

TEST_F(ParserFiles, IncludesOnlySplicesAndKeepsTheRest) {
	write("main.c", "#if 0\n#include <a.h> extra\n#include <missing.h>\n#endif\n#pragma pack\n## x\n#define Q 1\nQ\n#foo\n");
	write("a.h", "A // c\n");
	write("bad.c", "#include <bad.h>\n");
	write("bad.h", "(");
	Parser parser;
	parser.addIncludePath(dir.path().c_str());
	Preprocessed p = load(parser, "main.c", 1);
	EXPECT_TRUE(p.ok) << p.err;
	EXPECT_EQ(p.err, "");
	// With includesOnly set, only #include lines are replaced: inside #if 0 too, extra tokens
	// ignored, a missing header dropped as empty, comments removed from the included text, and
	// every other directive kept verbatim.
	EXPECT_EQ(p.out, "#if 0\nA \n\n\n#endif\n#pragma pack\n## x\n#define Q 1\nQ\n#foo\n");
	EXPECT_TRUE(parser.isPragma("pack"));
	EXPECT_FALSE(parser.isDefine("Q"));
	// a file that exists but fails is not dropped as if it were missing
	write("bad.h", "#include \"q.h\"\n");
	// A header that exists but fails to preprocess makes the include fail even in includesOnly
	// mode.
	p = load(parser, "bad.c", 1);
	EXPECT_FALSE(p.ok);
	EXPECT_NE(p.err.find("Parser::preprocessor(): can't include \"bad.h\" file\n"), std::string::npos);
}

TEST_F(ParserFiles, LoadReadsUtf8AndUtf16) {
	// "é" and U+1F600 (a surrogate pair in UTF-16)
	const std::string utf8 = "s = \"\xc3\xa9\xf0\x9f\x98\x80\";\n";
	const std::vector<unsigned> units = {'s', ' ', '=', ' ', '"', 0xe9, 0xd83d, 0xde00, '"', ';', '\n'};
	std::string le = "\xff\xfe", be = "\xfe\xff";
	// Builds the same code units as little-endian and big-endian UTF-16, each after its byte-order
	// mark.
	for (unsigned u : units) {
		le += (char)(u & 0xff);
		le += (char)(u >> 8);
		be += (char)(u >> 8);
		be += (char)(u & 0xff);
	}
	write("utf8.c", utf8);
	write("le.c", le);
	write("be.c", be + "X"); // a last odd byte pairs with the terminator
	Parser parser;
	EXPECT_EQ(load(parser, "utf8.c").out, utf8);
	EXPECT_EQ(load(parser, "le.c").out, utf8);
	// Both UTF-16 files decode to the same UTF-8 as the plain file; the stray trailing byte of
	// be.c adds one more character.
	EXPECT_EQ(load(parser, "be.c").out, utf8 + "\xe5\xa0\x80");
	// a UTF-8 byte-order mark goes, so a directive on the first line is one
	write("bom.c", "\xef\xbb\xbf#ifndef A\n#define A\nx\n#endif\n");
	Preprocessed bom = load(parser, "bom.c");
	EXPECT_EQ(bom.out, "\n\nx\n\n") << bom.err;

	Preprocessed p = load(parser, "missing.c");
	EXPECT_FALSE(p.ok);
	EXPECT_EQ(p.err, "Parser::load(): can't open \"" + (dir / "missing.c") + "\" file\n");
}

// A file that gives fewer bytes than its size claims fails the load: no prefix of it is read.
TEST(ParserShortRead, FailsTheLoad) {
	// shortReadingFile returns an empty path when the system offers no such file, and the test is
	// then skipped.
	const std::string path = shortReadingFile();
	if (path.empty()) GTEST_SKIP() << "no file here reads shorter than its size";
	Parser parser;
	Preprocessed p = preprocessed(parser, [&] { return parser.load(path.c_str()); });
	EXPECT_FALSE(p.ok);
	EXPECT_EQ(p.err, "Parser::load(): can't read \"" + path + "\" file\n");
}

// -- Saved state

TEST(ParserState, SaveAndRestoreRoundTrip) {
	Parser parser;
	parser.setDefines("A=1,EMPTY");
	// setDefine takes the name, the body and the parameter list, so F pastes its two arguments.
	parser.setDefine("F", "a ## b", "a, b");
	parser.addPragma("pack");
	parser.addPragma("once");
	Preprocessed first = preprocess(parser, "x\n#define G 2\ny\n", "one.c");
	Preprocessed second = preprocess(parser, "z /*\n\n*/ F(1, G)\n", "two.c");
	ASSERT_TRUE(first.ok && second.ok);
	MemoryStream saved;
	// save and restore return 1 on success and 0 on failure.
	ASSERT_EQ(parser.save(saved), 1);

	Parser restored;
	restored.setDefines("OLD");
	restored.addPragma("old");
	ASSERT_EQ(restored.restore(saved), 1);
	// Restore must consume the stream exactly, leaving no bytes unread.
	EXPECT_EQ(saved.getBytesLeft(), 0);
	EXPECT_FALSE(restored.isDefine("OLD"));
	EXPECT_FALSE(restored.isPragma("old"));
	EXPECT_TRUE(restored.isPragma("pack"));
	EXPECT_STREQ(restored.getDefine("G").get(), "2");
	// __FILE__ comes from the last text preprocessed before the save.
	EXPECT_STREQ(restored.getDefine("__FILE__").get(), "\"two.c\"");
	// The restored line table must answer every offset of the last output as the original does.
	for (int i = 0; i < (int)second.out.size(); i++) {
		EXPECT_EQ(restored.get_line(i), parser.get_line(i));
		EXPECT_STREQ(restored.get_file(i), parser.get_file(i));
	}
	MemoryStream again;
	ASSERT_EQ(restored.save(again), 1);
	// Saving a restored parser gives byte-identical state.
	EXPECT_EQ(again.bytes, saved.bytes);
	EXPECT_EQ(preprocess(restored, "F(3, 4)").out, "34");

	// a stream that cannot take it all fails
	MemoryStream full(std::string(), saved.bytes.size() - 1);
	testing::internal::CaptureStderr();
	EXPECT_EQ(parser.save(full), 0);
	EXPECT_EQ(testing::internal::GetCapturedStderr(), "Parser::save(): can't write state\n");
}

// A damaged state fails with one message and leaves the parser as it was.
TEST(ParserState, RestoreRejectsDamagedState) {
	Parser source;
	source.setDefine("F", "a", "a");
	source.addPragma("p");
	ASSERT_TRUE(preprocess(source, "a\nb\n", "f.c").ok);
	MemoryStream saved;
	source.save(saved);

	// Each bad state must fail with exactly one stderr line and leave the parser untouched: KEEP
	// still defined, F never added.
	auto restore_fails = [](const std::string &bytes) {
		Parser parser;
		parser.setDefines("KEEP");
		MemoryStream stream(bytes);
		testing::internal::CaptureStderr();
		int ret = parser.restore(stream);
		std::string err = testing::internal::GetCapturedStderr();
		EXPECT_EQ(ret, 0);
		EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
		EXPECT_TRUE(parser.isDefine("KEEP"));
		EXPECT_FALSE(parser.isDefine("F"));
		return err;
	};
	// Every proper prefix of a valid state, the empty one included, must be rejected.
	for (size_t cut = 0; cut < saved.bytes.size(); cut++) {
		SCOPED_TRACE(cut);
		restore_fails(saved.bytes.substr(0, cut));
	}

	// Hand-made states: counts are compressed integers (one byte up to 62), strings a compressed
	// length that counts the NUL, then the text and the NUL.
	struct Case {
		const char *name;
		std::string bytes;
		const char *err;
	};
	// Each case must fail with the given message.
	const Case cases[] = {
		{"negative count", std::string("\x41", 1), "Parser::restore(): bad count -1\n"},
		{"count beyond the data", std::string("\x3e\x01", 2), "Parser::restore(): bad count 62\n"},
		{"string beyond the data", std::string("\x01\x05" "ab\0", 5), "Stream::readString2(): can't read string\n"},
		{"negative line entry", std::string("\x00\x00\x01\x02" "f\0" "\x02\x00\x41", 9), "Parser::restore(): bad line table of \"f\" file\n"},
		{"line entries going back", std::string("\x00\x00\x01\x02" "f\0" "\x02\x05\x04", 9), "Parser::restore(): bad line table of \"f\" file\n"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		EXPECT_EQ(restore_fails(c.bytes), c.err);
	}
}

} // namespace

// -- Against an outside preprocessor, on macros and #ifdef nesting where the two dialects agree

namespace {

// Lines with their blanks collapsed, empty lines dropped: the two place line breaks differently.
std::string normalized(const std::string &text) {
	std::string ret, line;
	auto end_line = [&] {
		while (!line.empty() && line.back() == ' ') line.pop_back();
		if (!line.empty()) ret += line + "\n";
		line.clear();
	};
	for (char c : text) {
		if (c == '\n') end_line();
		else if (c == ' ' || c == '\t') {
			if (!line.empty() && line.back() != ' ') line += ' ';
		} else line += c;
	}
	end_line();
	return ret;
}

// Sources whose output the two preprocessors agree on: object and function macros, self-reference,
// # and ##, #ifdef nesting, #if expressions, comments and string constants.
const char *const kGccCases[] = {
	"#define A 1\n#define B A + A\nint x = B;\n#undef A\nint y = B;\n",
	"#define SQ(x) ((x)*(x))\n#define ADD(a, b) (a + b)\nint y = SQ(ADD(1, 2)) + ADD(SQ(3), (4, 5));\n",
	"#define F(x) [x]\n#define G F(G)\n#define A B\n#define B A\nF(F(1)) G A B\n",
	"#define S(x) #x\n#define J(a, b) a ## b\nchar *s = S(hi) S(a \"b\" c); int J(x, y) = J(1, 2);\n",
	"#define A\n#ifdef A\n#ifndef B\nab\n#else\nnot\n#endif\n#ifdef C\nnot\n#else\nac\n#endif\n#endif\n#ifdef B\nnot\n#endif\nend\n",
	"#define V 3\n#define W V\n#if W == 3\nv3\n#endif\n#if defined(V) && !defined(U)\nvu\n#endif\n#if (1 || 0) && 2 > 1\nyes\n#else\nno\n#endif\n",
	"/* comment\n #define X 1 */ X \"/* kept */\" // gone\n#define STR \"#if\" 'x'\nSTR\n",
};

} // namespace

// gcc reads every case in one run, each a file of its own that ends with a line "@@@".
TEST(ParserGcc, AgreesWithGccOnCommonCases) {
	TempDir dir;
	// -P drops line markers, and -x c treats each file as C source.
	std::vector<std::string> args = {"-E", "-P", "-x", "c"};
	for (size_t i = 0; i < std::size(kGccCases); i++) {
		args.push_back("case" + std::to_string(i) + ".c");
		// The "@@@" line added after each case marks where one case's output ends in gcc's joined
		// output.
		writeBytes(dir / args.back(), std::string(kGccCases[i]) + "\n@@@\n");
	}
	ProgramResult gcc = runProgram("gcc", dir.path(), args);
	ASSERT_EQ(gcc.status, 0) << gcc.err;
	std::string expected = normalized(gcc.out);
	for (const char *source : kGccCases) {
		SCOPED_TRACE(source);
		// The expected text is consumed case by case; end + 4 skips the "@@@\n" line before the
		// next case.
		size_t end = expected.find("@@@\n");
		ASSERT_NE(end, std::string::npos);
		Parser parser;
		// The Parser gets the source without the "@@@" line, so its output is compared with just
		// this case's slice.
		Preprocessed p = preprocess(parser, source);
		ASSERT_TRUE(p.ok) << p.err;
		EXPECT_EQ(normalized(p.out), expected.substr(0, end));
		expected.erase(0, end + 4);
	}
}
