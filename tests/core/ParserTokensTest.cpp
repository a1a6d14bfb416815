/*
 * Tests the Parser's static token readers. Each reader is wrapped under a table name into one
 * signature, taking the text and a String to fill and returning how many characters it consumed.
 * Table-driven cases then check that output and count, the exact messages the readers throw as
 * const char*, and the symbol and number readers. The last test feeds every prefix of texts cut
 * inside escapes, constants, strings and blocks to every reader, to show the counts never reach
 * past the end.
 */
#include "ParserTestUtil.h"

#include "core/String.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using Reader = std::function<int(const char *, String &)>;

// Readers that fill a String, under the names the tables use.
Reader reader(const std::string &name) {
	// The skip functions fill no String, so the wrapper clears out and passes on only the count.
	// The test skips the output check for these names.
	if (name == "skip_spaces") return [](const char *s, String &out) { out.clear(); return Parser::skip_spaces(s); };
	if (name == "skip_char_constant") return [](const char *s, String &out) { out.clear(); return Parser::skip_char_constant(s); };
	if (name == "skip_string_constant") return [](const char *s, String &out) { out.clear(); return Parser::skip_string_constant(s); };
	// These readers already have the int(const char *, String &) shape, so the function itself
	// goes into the Reader.
	if (name == "read_token") return Parser::read_token;
	if (name == "readName") return Parser::readName;
	if (name == "readString") return Parser::readString;
	if (name == "readConstant") return Parser::readConstant;
	if (name == "readArea") return Parser::readArea;
	if (name == "read_line") return Parser::read_line;
	// readBlock takes the opening and closing characters. With an opening of 0, as in the next two
	// entries, it reads up to the closing character at depth zero and consumes it too: "f(x, y),
	// z" gives "f(x, y)" and 8.
	if (name == "readBlock()") return [](const char *s, String &out) { return Parser::readBlock(s, out, '(', ')'); };
	if (name == "readBlock<>") return [](const char *s, String &out) { return Parser::readBlock(s, out, '<', '>'); };
	if (name == "readBlock,") return [](const char *s, String &out) { return Parser::readBlock(s, out, 0, ','); };
	if (name == "readBlock)") return [](const char *s, String &out) { return Parser::readBlock(s, out, 0, ')'); };
	if (name == "readBlock\"") return [](const char *s, String &out) { return Parser::readBlock(s, out, '"', '"'); };
	// A misspelt name fails the test but still returns a callable reader, so the caller can go on.
	ADD_FAILURE() << "no reader " << name;
	return Parser::read_token;
}

// consumed is the reader's return value; out is compared only for readers whose name does not
// start with "skip".
struct ReadCase {
	const char *reader;
	const char *text;
	const char *out;
	int consumed;
};

// Worked counts: readName on "  foo::bar(1)" takes 2 spaces and 8 name characters and stops at '('
// for 10. readString on " \"q\\\"\\\\\\n\\r\" x" takes a space, two quotes, q and four
// two-character escapes for 12, with the escapes decoded in out. read_line drops a backslash
// before a newline but keeps the newline.
const ReadCase kReadCases[] = {
	{"skip_spaces", " \t\r\nx ", "", 4},
	{"skip_spaces", "x", "", 0},
	{"skip_char_constant", "'a' b", "", 3},
	{"skip_char_constant", "'\\n' b", "", 4},
	{"skip_char_constant", "'ab", "", 1},
	{"skip_char_constant", "a'", "", 0},
	{"skip_string_constant", "\"a\\\"b\\\\\" c", "", 8},
	{"skip_string_constant", "\"a\\nb\"", "", 6},
	{"skip_string_constant", "\"open", "", 5},
	{"skip_string_constant", "x\"", "", 0},
	{"read_token", "  a(b)\tc", "a(b)", 6},
	{"read_token", " \n ", "", 3},
	{"readName", "  foo::bar(1)", "foo::bar", 10},
	{"readName", "~Foo_1 x", "~Foo_1", 6},
	{"readString", "\"a\\tb\"", "a\tb", 6},
	{"readString", " \"q\\\"\\\\\\n\\r\" x", "q\"\\\n\r", 12},
	{"readString", "  bare token", "bare", 6},
	{"readString", "\"no end", "no end", 7},
	{"readConstant", "'\\n'", "'\\n'", 4},
	{"readConstant", " 'x' ", "'x'", 4},
	{"readConstant", "2e+10,", "2e+10", 5},
	{"readConstant", "1.5e-3f+1", "1.5e-3f", 7},
	{"readConstant", "0x1Fl)", "0x1Fl", 5},
	{"readConstant", "-1", "", 0},
	{"readArea", "x = f(a; b); y", "x = f(a; b);", 12},
	{"readArea", "struct { int a; } s;", "struct { int a; }", 17},
	{"readArea", "s = \"};\" + ';'; t", "s = \"};\" + ';';", 15},
	{"readArea", "x = f({1, 2}); y", "x = f({1, 2});", 14},
	{"readArea", "no terminator", "no terminator", 13},
	{"readBlock()", "(a, (b), \")\") rest", "a, (b), \")\"", 13},
	{"readBlock()", " (x) y", "x", 4},
	{"readBlock()", "(open", "open", 5},
	{"readBlock<>", "<dir/a.h> x", "dir/a.h", 9},
	{"readBlock<>", "<a<b>> x", "a<b>", 6},
	{"readBlock,", "f(x, y), z", "f(x, y)", 8},
	{"readBlock,", " {a, b}, ',', c", "{a, b}", 8},
	{"readBlock,", "last", "last", 4},
	{"readBlock)", "x, (y)) z", "x, (y)", 6},
	{"readBlock\"", "\"a\\\"b\" c", "a\\\"b", 6},
	{"read_line", "a \\\n b\nc", "a \n b", 6},
	{"read_line", "\n  next line\nz", "next line", 12},
	{"read_line", "", "", 0},
};

TEST(ParserTokens, ReadersReadTheirTokensAndCountWhatTheyConsumed) {
	for (const ReadCase &c : kReadCases) {
		SCOPED_TRACE(std::string(c.reader) + " on \"" + c.text + "\"");
		InlineString out;
		// out starts as "stale", so a reader that leaves it unwritten fails the comparison.
		out = "stale";
		int n = reader(c.reader)(c.text, out);
		EXPECT_EQ(n, c.consumed);
		if (std::string(c.reader).rfind("skip", 0) != 0) {
			EXPECT_STREQ(out.get(), c.out);
		}
	}
}

// Each message is compared whole, including its trailing newline.
TEST(ParserTokens, ReadersRaiseTheirMessages) {
	struct Case {
		std::function<void()> call;
		const char *message;
	};
	// The cases share out, i and f by reference; they are only written to, never checked.
	InlineString out;
	int i = 0;
	float f = 0;
	const Case cases[] = {
		{[&] { Parser::readName("1abc\nnext", out); }, "Parser::readName(): bad name \"1abc\"\n"},
		{[&] { Parser::readName("", out); }, "Parser::readName(): bad name \"\"\n"},
		{[&] { Parser::expectSymbol(" x", ','); }, "Parser::expectSymbol(): bad 'x' symbol expecting ','\n"},
		{[&] { Parser::expectSymbol(" x", 0); }, "Parser::expectSymbol(): bad 'x' symbol expecting end of string\n"},
		{[&] { Parser::expectSymbol("  ", ';'); }, "Parser::expectSymbol(): end of string expecting ';'\n"},
		{[&] { Parser::expectToken(" if(", "if"); }, "Parser::expectToken(): expecting \"if\" but have \"if(\" token\n"},
		{[&] { Parser::expectName(" b", "a"); }, "Parser::expectName(): expecting \"a\" but have \"b\" name\n"},
		{[&] { Parser::expectString("\"b\"", "a"); }, "Parser::expectString(): expecting \"a\" but have \"b\" string\n"},
		{[&] { Parser::readString("\"a\\qb\"", out); }, "Parser::readString(): unknown token \"\\q\"\n"},
		{[&] { Parser::readConstant("'ab'", out); }, "Parser::readConstant(): bad character constant\n"},
		{[&] { Parser::readConstant("'", out); }, "Parser::readConstant(): bad character constant\n"},
		{[&] { Parser::readConstant("'\\", out); }, "Parser::readConstant(): bad character constant\n"},
		{[&] { Parser::readArea("a); b", out); }, "Parser::readArea(): some errors with count of '(' and ')' symbols\n"},
		{[&] { Parser::readArea("a }", out); }, "Parser::readArea(): some errors with count of '{' and '}' symbols\n"},
		{[&] { Parser::readBlock("(a))", out, 0, ','); }, "Parser::readBlock(): some errors with count of '(' and ')' symbols\n"},
		{[&] { Parser::readBlock("a}", out, 0, ','); }, "Parser::readBlock(): some errors with count of '{' and '}' symbols\n"},
		{[&] { Parser::readBlock("[a (] b]", out, '[', ']'); }, "Parser::readBlock(): some errors with count of '[' and ']' symbols\n"},
		{[&] { Parser::readInt("0x10", &i); }, "Parser::readInt(): unknown symbol 'x' in \"0x10\" string\n"},
		{[&] { Parser::readInt("  ", &i); }, "Parser::readInt(): can't read token\n"},
		{[&] { Parser::readFloat("1.5q", &f); }, "Parser::readFloat(): unknown symbol 'q' in \"1.5q\" string\n"},
		{[&] { Parser::readFloat("", &f); }, "Parser::readFloat(): can't read token\n"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.message);
		// thrown gives "" when the call returns, so a reader that stops throwing fails with an
		// empty actual message.
		EXPECT_EQ(thrown(c.call), c.message);
	}
}

TEST(ParserTokens, SymbolsAndNumbers) {
	// The space and the comma make 2. With 0, only the end of the string is accepted, after all 3
	// spaces.
	EXPECT_EQ(Parser::expectSymbol(" , x", ','), 2);
	EXPECT_EQ(Parser::expectSymbol("   ", 0), 3);
	EXPECT_EQ(Parser::expectToken(" if (", "if"), 3);
	EXPECT_EQ(Parser::next_symbol(" \n\t;x"), ';');
	EXPECT_EQ(Parser::next_symbol("  "), 0);

	int value = 0;
	EXPECT_EQ(Parser::readInt("-12 ", &value), 3);
	EXPECT_EQ(value, -12);
	int values[3] = {};
	// The count of 8 runs through " 1 +2\n-3", so the explicit plus sign and the newline are both
	// accepted; the " x" after the third value is not read.
	EXPECT_EQ(Parser::readIntArray(" 1 +2\n-3 x", values, 3), 8);
	EXPECT_EQ(values[0], 1);
	EXPECT_EQ(values[1], 2);
	EXPECT_EQ(values[2], -3);
	float floats[2] = {};
	EXPECT_EQ(Parser::readFloatArray("1.5f -2e3", floats, 2), 9);
	EXPECT_EQ(floats[0], 1.5f);
	EXPECT_EQ(floats[1], -2000.0f);
}

// Every reader on every cut of texts that end inside an escape, a constant, a string or a block:
// each cut is copied into a block of exactly its size, so the sanitizer build sees any read past
// the terminator.
TEST(ParserTokens, NoReaderReadsPastTheEndOfItsText) {
	const char *texts[] = {
		"'\\x' \"a\\\"b\\\\\" c",
		"\"esc\\",
		"'\\",
		"(a, \"b\\\", (c)\") rest",
		"<a \\\"> 'x' \\\n next",
		"{ s = '\\'; } ;",
		"1.5e+3f",
	};
	const char *readers[] = {"skip_spaces", "skip_char_constant", "skip_string_constant", "read_token", "readName", "readString", "readConstant", "readArea", "read_line", "readBlock()", "readBlock<>", "readBlock,", "readBlock)", "readBlock\""};
	for (const char *text : texts) {
		// cut goes up to strlen inclusive, so the empty text and the whole text are both tried.
		for (size_t cut = 0; cut <= strlen(text); cut++) {
			// The copy holds exactly cut characters plus the terminator, so any read past it
			// leaves the allocation.
			std::vector<char> copy(text, text + cut);
			copy.push_back(0);
			for (const char *name : readers) {
				SCOPED_TRACE(std::string(name) + " on \"" + copy.data() + "\"");
				InlineString out;
				// A reader may throw on a cut text; only the count of one that returns is checked.
				try {
					int n = reader(name)(copy.data(), out);
					EXPECT_GE(n, 0);
					// A count above cut would mean the reader stepped over the terminator.
					EXPECT_LE((size_t)n, cut);
				} catch (const char *) {
				}
			}
		}
	}
}

} // namespace
