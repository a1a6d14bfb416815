// Character classes shared by the parts of Parser.
#pragma once

#include "core/String.h"

#include <cstring>

inline int parser_is_blank(int c) {
	return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

inline int parser_is_name_start(int c) {
	return String::isAlpha(c) || c == '_' || c == ':' || c == '~';
}

inline int parser_is_name_char(int c) {
	return parser_is_name_start(c) || String::isDigit(c);
}

// The characters that end a word of the preprocessor; identifiers are recognised only after them.
inline int parser_is_delimiter(int c) {
	return c != 0 && strchr(" \t\n\r,.=:;()[]{}<>+-*/%!&|^?\"'#", c) != nullptr;
}
