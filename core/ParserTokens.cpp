// The token readers of Parser. Each reader looks at most one character past the one it tested,
// and only after that one was not the terminator, so no reader steps over the end of its text.
#include "core/Parser.h"

#include "core/ParserText.h"

namespace {

// The test of c against 0 matters because strchr also finds the terminating null, so without it
// the end of the text would count as a member of every set.
int is_one_of(int c, const char *set) {
	return c != 0 && strchr(set, c) != nullptr;
}

// Every reader returns such a byte count, which is the offset the caller adds to its text pointer
// to step past what was read.
int consumed(const char *from, const char *to) {
	return (int)(to - from);
}

// Reads with reader and demands the text wanted; method and kind name them in the message.
int expect(int (*reader)(const char *, String &), const char *s, const char *wanted, const char *method, const char *kind) {
	InlineString found;
	int n = reader(s, found);
	// error throws, so the count is returned only when the text read matched wanted.
	if (found != wanted) Parser::error("Parser::%s(): expecting \"%s\" but have \"%s\" %s\n", method, wanted, found.get(), kind);
	return n;
}

// Reads a token that may hold only the characters of allowed; what names the reader in messages.
template <class Convert>
int read_number(const char *s, const char *allowed, const char *what, Convert convert) {
	InlineString token;
	// The token runs to the next blank, so a number followed directly by a comma or bracket takes
	// those characters in and fails the check below.
	int n = Parser::read_token(s, token);
	if (token.size() == 0) Parser::error("Parser::%s(): can't read token\n", what);
	// The check looks at each character alone and not at their order, so a token such as "1+-2"
	// passes and its value is whatever convert makes of it.
	for (const char *c = token.get(); *c; c++) {
		if (!is_one_of(*c, allowed)) Parser::error("Parser::%s(): unknown symbol '%c' in \"%s\" string\n", what, *c, token.get());
	}
	convert(token.get());
	return n;
}

} // namespace

void Parser::error(const char *format, ...) {
	// one buffer for the process, made on first use; the thrown pointer stays valid until the
	// next error
	static InlineString message;
	va_list args;
	va_start(args, format);
	message.vprintf(format, args);
	va_end(args);
	// Callers catch the message as a const char pointer into the static buffer, and the next error
	// overwrites it.
	throw static_cast<const char *>(message.get());
}

int Parser::skip_spaces(const char *s) {
	const char *p = s;
	while (parser_is_blank(*p)) p++;
	return consumed(s, p);
}

int Parser::skip_char_constant(const char *s) {
	if (s[0] != '\'') return 0;
	// Returns 4 for a constant like '\n', 3 for one like 'a', and 1 for anything else, which skips
	// only the opening quote; the check that s[2] is not 0 keeps s[3] from being read past the
	// end.
	if (s[1] == '\\') return s[2] != 0 && s[3] == '\'' ? 4 : 1;
	return s[1] != 0 && s[2] == '\'' ? 3 : 1;
}

int Parser::skip_string_constant(const char *s) {
	if (s[0] != '"') return 0;
	const char *p = s + 1;
	while (*p && *p != '"') p += *p == '\\' && (p[1] == '\\' || p[1] == '"') ? 2 : 1;
	if (*p == '"') p++;
	return consumed(s, p);
}

int Parser::next_symbol(const char *s) {
	// Nothing is consumed; at the end of the text this gives 0.
	return (unsigned char)s[skip_spaces(s)];
}

int Parser::read_token(const char *s, String &out) {
	const char *p = s + skip_spaces(s);
	const char *start = p;
	while (*p && !parser_is_blank(*p)) p++;
	out.assign(start, consumed(start, p));
	return consumed(s, p);
}

int Parser::expectSymbol(const char *s, int symbol) {
	int n = skip_spaces(s);
	int c = (unsigned char)s[n];
	// A symbol of 0 asks for the end of the text, and the terminator is not counted in the
	// returned offset.
	if (c == symbol) return symbol == 0 ? n : n + 1;
	if (symbol == 0) error("Parser::expectSymbol(): bad '%c' symbol expecting end of string\n", c);
	if (c == 0) error("Parser::expectSymbol(): end of string expecting '%c'\n", symbol);
	error("Parser::expectSymbol(): bad '%c' symbol expecting '%c'\n", c, symbol);
}

int Parser::expectToken(const char *s, const char *token) {
	return expect(read_token, s, token, "expectToken", "token");
}

int Parser::readName(const char *s, String &out) {
	const char *p = s + skip_spaces(s);
	if (!parser_is_name_start(*p)) {
		InlineString line;
		// The rest of the line goes into the message so the bad name can be found.
		read_line(p, line);
		error("Parser::readName(): bad name \"%s\"\n", line.get());
	}
	const char *start = p;
	while (parser_is_name_char(*p)) p++;
	out.assign(start, consumed(start, p));
	return consumed(s, p);
}

int Parser::expectName(const char *s, const char *name) {
	return expect(readName, s, name, "expectName", "name");
}

int Parser::readString(const char *s, String &out) {
	const char *p = s + skip_spaces(s);
	// Text without a leading quote is read as a bare token, with no escapes.
	if (*p != '"') return read_token(s, out);
	out.clear();
	p++;
	while (*p && *p != '"') {
		const char *run = p;
		while (*p && *p != '"' && *p != '\\') p++;
		out.append(run, consumed(run, p));
		if (*p != '\\') break;
		// a backslash that ends the text ends the string like a missing quote
		char c = *++p;
		if (c == 0) break;
		switch (c) {
		case '"':
		case '\\': out.append(c); break;
		case 'n': out.append('\n'); break;
		case 'r': out.append('\r'); break;
		case 't': out.append('\t'); break;
		default: error("Parser::readString(): unknown token \"\\%c\"\n", c);
		}
		p++;
	}
	if (*p == '"') p++;
	return consumed(s, p);
}

int Parser::expectString(const char *s, const char *text) {
	return expect(readString, s, text, "expectString", "string");
}

int Parser::readConstant(const char *s, String &out) {
	const char *p = s + skip_spaces(s);
	const char *start = p;
	// A character constant is accepted only as exactly one character or one backslash pair between
	// quotes.
	if (*p == '\'') {
		p++;
		if (*p == '\\' && p[1] != 0) p += 2;
		else if (*p != 0 && *p != '\\') p++;
		else error("Parser::readConstant(): bad character constant\n");
		if (*p != '\'') error("Parser::readConstant(): bad character constant\n");
		p++;
	} else {
		for (;;) {
			if (String::isDigit(*p) || is_one_of(*p, ".xXabcdeflABCDEFL")) p++;
			else if ((*p == '-' || *p == '+') && p > start && (p[-1] == 'e' || p[-1] == 'E')) p++;
			else break;
		}
	}
	out.assign(start, consumed(start, p));
	return consumed(s, p);
}

// Reads to a ';' outside all brackets, or to the '}' that closes the first brace block; for "void
// f() { x; } y" out is "void f() { x; }". Quoted text is skipped, and at the end of the text
// everything is taken.
int Parser::readArea(const char *s, String &out) {
	const char *p = s + skip_spaces(s);
	const char *start = p;
	int parens = 0, braces = 0, opened = 0;
	char quote = 0;
	while (*p) {
		char c = *p++;
		if (quote) {
			if (c == '\\' && (*p == '\\' || *p == quote)) p++;
			else if (c == quote) quote = 0;
			continue;
		}
		if (c == '"' || c == '\'') {
			quote = c;
		} else if (c == '(') {
			parens++;
		} else if (c == ')') {
			if (--parens < 0) error("Parser::readArea(): some errors with count of '(' and ')' symbols\n");
		} else if (c == '{') {
			braces++;
			opened = 1;
		} else if (c == '}') {
			if (--braces < 0) error("Parser::readArea(): some errors with count of '{' and '}' symbols\n");
			if (opened && braces == 0 && parens == 0) break;
		} else if (c == ';' && parens == 0 && braces == 0) {
			break;
		}
	}
	out.assign(start, consumed(start, p));
	return consumed(s, p);
}

int Parser::readBlock(const char *s, String &out, int open, int close) {
	int closed;
	// closed is dropped, so a caller cannot tell a found close from the end of the text.
	return read_block(s, out, open, close, closed);
}

int Parser::read_block(const char *s, String &out, int open, int close, int &closed) {
	const char *p = s + skip_spaces(s);
	int count_pairs = open != 0 && close != 0;
	int parens = 0, braces = 0, pairs = 0;
	// the pair depth counts the opening character, so the block ends at a close met at depth 1
	int end_pairs = count_pairs ? 1 : 0;
	char quote = 0;
	// Out excludes the opening and closing characters; for "(a, (b))" with '(' and ')' out is "a,
	// (b)", closed is 1 and 8 is returned.
	if (open != 0 && (unsigned char)*p == open) {
		p++;
		pairs = end_pairs;
		if (open == '"' || open == '\'') quote = (char)open;
	}
	closed = 0;
	const char *run = p;
	while (*p) {
		int c = (unsigned char)*p++;
		if (quote) {
			if (c == '\\' && (*p == '\\' || *p == quote)) {
				p++;
				continue;
			}
			if (c != quote) continue;
			quote = 0;
			// only a block opened by a quote ends at a closing quote
			if (c != close || parens != 0 || braces != 0 || pairs != end_pairs) continue;
		}
		if (c == close && parens == 0 && braces == 0 && pairs == end_pairs) {
			// With no opening character, an unmatched ')' leaves out holding the text before it,
			// closed 0, and the ')' for the caller.
			if (c == ')' && open == 0) {
				// an unmatched ')' ends the block and stays unread
				p--;
				break;
			}
			out.assign(run, consumed(run, p - 1));
			closed = 1;
			return consumed(s, p);
		}
		if (c == '(') {
			parens++;
		} else if (c == ')') {
			if (--parens < 0) error("Parser::readBlock(): some errors with count of '(' and ')' symbols\n");
		} else if (c == '{') {
			braces++;
		} else if (c == '}') {
			if (--braces < 0) error("Parser::readBlock(): some errors with count of '{' and '}' symbols\n");
		}
		if (count_pairs && c == close) {
			if (--pairs < 0) error("Parser::readBlock(): some errors with count of '%c' and '%c' symbols\n", open, close);
		} else if (count_pairs && c == open) {
			pairs++;
		}
		if (c == '"' || c == '\'') quote = (char)c;
	}
	out.assign(run, consumed(run, p));
	return consumed(s, p);
}

// The newline is not consumed; for "a\\\nb\nc" out is "a", newline, "b" without the backslash, and
// 4 is returned.
int Parser::read_line(const char *s, String &out) {
	const char *p = s + skip_spaces(s);
	const char *run = p;
	out.clear();
	while (*p && *p != '\n') {
		if (*p == '\\' && p[1] == '\n') {
			out.append(run, consumed(run, p));
			out.append('\n');
			p += 2;
			run = p;
		} else {
			p++;
		}
	}
	out.append(run, consumed(run, p));
	return consumed(s, p);
}

int Parser::readInt(const char *s, int *value) {
	return read_number(s, "-+0123456789", "readInt", [value](const char *token) { *value = String::atoi(token); });
}

int Parser::readIntArray(const char *s, int *values, int count) {
	int n = 0;
	// Each read starts where the last stopped; a failure throws with the earlier values already
	// written.
	for (int i = 0; i < count; i++) n += readInt(s + n, values + i);
	return n;
}

int Parser::readFloat(const char *s, float *value) {
	// The allowed set adds a dot, e and E and the f suffix to the signs and digits of readInt.
	return read_number(s, ".-+0123456789fFeE", "readFloat", [value](const char *token) { *value = String::atof(token); });
}

int Parser::readFloatArray(const char *s, float *values, int count) {
	int n = 0;
	for (int i = 0; i < count; i++) n += readFloat(s + n, values + i);
	return n;
}
