// Parser: the engine's preprocessor for C-like text (shaders, scripts) and the token readers that
// walk its result.
//
// The preprocessor removes comments, evaluates #if/#ifdef/#ifndef/#elif/#else/#endif, expands
// macros, splices #include <name> files and records #pragma names. For every file it keeps a line
// table, so any position of the result maps back to a file, a line and that line's text:
//
//   entry 0        where the file's text begins in the result
//   entry k >= 1   where its k-th line break went (a break inside a removed comment counts)
//   last entry     where its text ends          line k covers [entry k-1, entry k)
//
// Macros, pragmas and file tables persist across loads until cleared, and can be saved to and
// restored from a Stream. One thread per Parser; the error buffer is shared by the process.
//
// Token readers take a position in a NUL-terminated text, write what they read into out (emptied
// first) and return the characters consumed, leading blanks included, so callers advance with
// s += result. Malformed input raises the parse error of Parser::error (a const char * to the
// message); the readers keep no state, so a caller that catches it may go on elsewhere.
//
// Blanks are " \t\n\r". A name starts with an ASCII letter or one of "_:~" and goes on with
// letters, digits and "_:~", so "std::vector" and "~Foo" are single names.
#pragma once

#include "core/Map.h"
#include "core/String.h"
#include "core/Vector.h"

#include <cstdint>
#include <unordered_map>

class Stream;

class Parser {
public:
	// A macro: object-like while it has no argument names (so "NAME()" is object-like too).
	struct Define {
		String name;
		String value;
		Vector<String> args;
	};

	struct SourceFile {
		String name;
		Vector<int> lines;
	};

	Parser();
	~Parser();
	Parser(const Parser &) = delete;
	Parser &operator=(const Parser &) = delete;

	// Empties pragmas, macros and the file list; include paths stay.
	void clear();

	// -- Include paths: '/' separators and a trailing '/'

	int getNumIncludePaths() const { return include_paths.size(); }
	const char *getIncludePath(int index) const { return include_paths[index].get(); }
	// Ignores a path that is empty or already listed.
	void addIncludePath(const char *path);

	// -- Pragmas: the names announced by #pragma

	int isPragma(const char *name) const;
	void addPragma(const char *name);
	void removePragma(const char *name);
	void clearPragmas();

	// -- Preprocessing
	// The result is a NUL-terminated text the caller frees with delete[], or null after the
	// error has been logged with its file and line. With includesOnly only #include and #pragma
	// act: other directives stay in the text, a missing include file is skipped silently and
	// braces are not checked.

	// Reads the file (UTF-8, or UTF-16 with a byte-order mark; a UTF-8 mark is stepped over), adds
	// the predefined macros that are missing and preprocesses it.
	char *load(const char *name, int includesOnly = 0);
	// name stands for the text in __FILE__, the line tables and messages.
	char *preprocessor(const char *text, const char *name, int includesOnly = 0);
	// The path #include opens: name itself when it is absolute or no include path holds it.
	InlineString find_include(const char *name) const;

	// -- Positions of the last result, through the line tables of every file preprocessed since
	// the last clear (the last file whose range holds the position answers)

	// Line number from 1, or -1.
	int get_line(int position) const;
	// File name, or null.
	const char *get_file(int position) const;
	// That line's text in result (continuation lines joined), or empty text.
	InlineString get_line_text(const char *result, int position) const;
	void clearFiles();

	// Raises the parenthesis or brace message at a ')' or '}' without its opening one (position
	// set to it), or at the end when some stay open (position -1). Constants are skipped.
	static void check_braces(const char *text, int *position);

	// Pragmas, macros and file tables in the compressed integers and strings of Stream; include
	// paths are not saved. 1 on success; 0 after a logged error, and restore then changes
	// nothing.
	int save(Stream &stream) const;
	int restore(Stream &stream);

	// -- Macros

	int isDefine(const char *name) const;
	// The value, or String::emptyString.
	const String &getDefine(const char *name) const;
	// args is a list of names such as "a, b" (null: an object-like macro). Warns and replaces a
	// macro already defined; a bad argument list is logged and defines nothing.
	void setDefine(const char *name, const char *value, const char *args = nullptr);
	// A list such as "A=1,B,C= x y": a value runs to the next ',' with its blanks. A parse error
	// is logged and ends the list.
	void setDefines(const char *list);
	void removeDefine(const char *name);
	void clearDefines();
	// Defines "_WIN32", "ARCH_X64" and "NDEBUG" empty where they are not defined yet.
	void add_predefined();

	// -- Conditions: 0 or 1, or a raised parse error

	// #if: constants, names replaced by their values (through a chain of values as far as it
	// goes; a macro met again ends it), defined(NAME), !, the comparisons
	// == != <= >= < >, and && and || that each take everything to their right as one operand.
	int parse_if(const char *expression);
	// #ifdef, #ifndef and #elif: blank-separated names, !NAME, ( ), && and || strictly left to
	// right.
	int parse_ifdef(const char *expression);

	// -- Expansion
	// A macro is not expanded again inside its own expansion, nor inside the expansions under way
	// around it, so a cycle of macros ends where it would come back; a chain that is no cycle is
	// followed as far as it goes. Each call has the limits kMaxOutput and kMaxGrowth of its own.

	// Appends the expansion of the use of macro whose name ends at s; returns the characters of
	// s consumed (the argument list), 0 for an object-like macro.
	int parse_define(const Define &macro, const char *s, String &out);
	// Appends text with every macro use expanded except macro's own; returns the characters read.
	int substitute_arguments(const Define &macro, const char *text, String &out);
	// Appends a character constant ('x', '\x') or a string constant at s; returns its length, 0
	// when s starts neither.
	int copy_constant(const char *s, String &out);

	enum {
		// Nesting of includes and of parentheses in conditions.
		kMaxDepth = 200,
		// What macros may put out in one preprocessing: every byte that expansion writes, at
		// whatever depth, and every value a name in #if is followed through. Far beyond any real
		// source, it stops macros that double at every level: an expansion that is known to go
		// beyond what is left stops before anything of it is written.
		kMaxOutput = 256 << 20,
		// What one preprocessing may read again, besides 16 for each byte of its text: a macro's
		// value each time it is scanned and each use with arguments, kExpansionCost for each, the
		// argument lists (a use nested in an argument reads its list again at every level) and
		// the arguments copied into bodies; and every file included (its text, its result and 256
		// for its records). An expansion that is the same in every context is read once and
		// copied at later uses. It stops crafted macros that rescan one another, uses nested
		// around a long argument and headers included again and again.
		kMaxGrowth = 16 << 20,
		kExpansionCost = 64,
		// Longest text (or file) preprocessed.
		kMaxText = 256 << 20,
	};

	// -- Token readers

	// Blanks at s.
	static int skip_spaces(const char *s);
	// 3 for 'x', 4 for '\x', 1 for an apostrophe that opens neither form, 0 without one.
	static int skip_char_constant(const char *s);
	// Through the closing double quote (a backslash takes a following backslash or double quote
	// with it); to the end of the text when it is not closed; 0 without an opening quote.
	static int skip_string_constant(const char *s);
	// The first non-blank character (0 at the end); consumes nothing.
	static int next_symbol(const char *s);
	// Blanks skipped, then everything up to the next blank.
	static int read_token(const char *s, String &out);
	// Blanks skipped, then the symbol must come (symbol 0: the end of the text, not consumed).
	static int expectSymbol(const char *s, int symbol);
	// read_token, and the token must equal token.
	static int expectToken(const char *s, const char *token);
	static int readName(const char *s, String &out);
	// readName, and the name must equal name.
	static int expectName(const char *s, const char *name);
	// A double-quoted string with the escapes \" \\ \n \r \t (the quotes are not in out; the end
	// of the text ends it too), or a bare token.
	static int readString(const char *s, String &out);
	// readString, and the text must equal text.
	static int expectString(const char *s, const char *text);
	// A character constant ('x' or '\x', apostrophes kept) or the longest numeric constant such
	// as 1.5e-3f or 0x1Fl (without a leading sign; may be empty).
	static int readConstant(const char *s, String &out);
	// A statement through its ';', or a braced definition through its closing '}', counting
	// parentheses and braces outside string and character constants. The end of the text ends it.
	static int readArea(const char *s, String &out);
	// A block that may open with open (consumed, not copied) and ends at the close character met
	// with every depth 0 (consumed, not copied), or at the end of the text. Parentheses, braces
	// and, when both are given, open/close pairs are counted outside constants. With open 0 and
	// close ',' it reads one macro argument; with open 0 and close ')' an unmatched ')' ends it
	// and stays unread.
	static int readBlock(const char *s, String &out, int open, int close);
	// Blanks (and so a line break before it) skipped, then up to the next newline, which stays
	// unread; a backslash right before a newline joins the next line, with a newline in out.
	static int read_line(const char *s, String &out);
	// A token of the characters "-+0123456789", as String::atoi reads it.
	static int readInt(const char *s, int *value);
	static int readIntArray(const char *s, int *values, int count);
	// A token of the characters ".-+0123456789fFeE", as String::atof reads it.
	static int readFloat(const char *s, float *value);
	static int readFloatArray(const char *s, float *values, int count);

	// Formats the message into one process-wide buffer and throws a pointer to it; never
	// returns. So only one thread at a time may parse.
	[[noreturn]] static void error(const char *format, ...) __attribute__((format(printf, 1, 2)));

private:
	class Pass;
	class Expander;

	// readBlock; closed tells whether the close character ended the block.
	static int read_block(const char *s, String &out, int open, int close, int &closed);

	// The text inside the parentheses at s; a missing ')' raises method's message on expression.
	static int read_group(const char *s, String &inner, const char *method, const char *expression);
	int parse_if_at(const char *expression, int depth);
	int parse_ifdef_at(const char *expression, int depth);
	// The number a name in #if stands for, through its chain of macro values.
	int if_value(const String &name, const char *expression);
	// Where the chain of macro values from name ends: a text that names no macro, or the name of
	// the first macro met again.
	const String &chain_end(const String &name);
	// parse_define on the limits of the preprocessing under way.
	int expand_use(const Define &macro, const char *s, String &out);

	// What is known of a macro's expansion until the macros change.
	struct Known {
		enum { NotFixed = -1, Measuring = -2, Unmeasured = -3 };
		int64_t size = Unmeasured; // expansion_size, or one of the states above
		String text;               // the expansion, when kept
		int kept = 0;
		int line = 0;              // __LINE__ lies below it: its text changes from use to use
		int active = 0;            // its expansion is under way, so it is not expanded again
		const String *chain_end = nullptr; // chain_end of its name, once #if followed it
	};
	// The record of a macro of the table; null for one that is not (a caller's).
	Known *record(const Define &macro);
	// The bytes that expanding the object-like macro puts out, the same in every context
	// (kMaxOutput + 1 for any more); NotFixed when that depends on the context: a use of a macro
	// with arguments or a cycle lies below it.
	int64_t expansion_size(const Define &macro);
	// Keeps size bytes at text as the expansion of such a macro, as far as room allows.
	void keep_expansion(Known &known, const char *text, int size);
	// The macros changed: what was known of their expansions goes.
	void forget_expansions();

	// Counts n bytes against what one preprocessing, or one direct call, may write out by
	// expansion, or may read again.
	void spend_output(int64_t n);
	void spend(int64_t n);
	// The limits of a call from outside preprocessing.
	void fresh_limits();
	void set_define(const char *name, const char *value);
	void preprocess(Pass &pass, const char *text, int includesOnly);

	Vector<String> include_paths;
	Set<String> pragmas;
	Map<String, Define> defines;
	Vector<SourceFile> files;
	int include_depth;
	int64_t growth_left;
	int64_t output_left;
	std::unordered_map<const Define *, Known> known;
	int64_t kept_bytes = 0; // the size of every text kept in known
};
