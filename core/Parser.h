// Parser: the engine's preprocessor for C-like text (shaders, scripts) and the token readers that
// walk its result. Every reader takes a position in a NUL-terminated text, writes what it read
// into out (emptied first) and returns the characters it consumed, leading blanks included, so
// callers advance with s += result. Malformed input raises the parse error of Parser::error (a
// const char * to the message); the readers keep no state, so a caller that catches it may go on.
//
// Blanks are " \t\n\r". A name starts with an ASCII letter or one of "_:~" and goes on with
// letters, digits and "_:~", so "std::vector" and "~Foo" are single names.
#pragma once

class String;

class Parser {
public:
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
	// readBlock; closed tells whether the close character ended the block.
	static int read_block(const char *s, String &out, int open, int close, int &closed);
};
