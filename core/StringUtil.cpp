// Small text transformations of String: trimming, replacing, blank-padded substrings and the
// escaping used for quoted strings in text files.
#include "core/String.h"

#include <climits>
#include <cstring>

namespace {

int is_one_of(char c, const char *set) {
	return c != 0 && strchr(set, c) != nullptr;
}

int is_octal(char c) {
	return c >= '0' && c <= '7';
}

// note: the count is taken in 64 bits because a negative pos with count -1 asks for
// length - pos bytes, which overflows an int for pos near INT_MIN; a text can't be longer
// than INT_MAX - 1 bytes, so the count is cut there.
InlineString substr_bytes(const char *text, int length, int pos, int count) {
	long long n = count == -1 ? (long long)length - pos : count;
	if (n > INT_MAX - 1) n = INT_MAX - 1;
	InlineString ret;
	if (n <= 0) return ret;
	ret.resize((int)n);
	char *out = ret.get();
	for (long long k = 0; k < n; k++) {
		long long i = pos + k;
		out[k] = i >= 0 && i < length ? text[i] : ' ';
	}
	return ret;
}

} // namespace

InlineString String::trim(const char *text, const char *chars) {
	if (chars == nullptr) chars = " ";
	while (is_one_of(*text, chars)) text++;
	int n = (int)strlen(text);
	// the first byte is not in chars here, so it always stays
	while (n > 1 && is_one_of(text[n - 1], chars)) n--;
	InlineString ret;
	ret.assign(text, n);
	return ret;
}

InlineString String::replace(const char *text, char from, char to) {
	InlineString ret;
	if (text == nullptr) return ret;
	ret.assign(text);
	char *s = ret.get();
	for (int i = 0; i < ret.size(); i++) {
		if (s[i] == from) s[i] = to;
	}
	return ret;
}

InlineString String::replace(const char *text, const char *from, const char *to) {
	InlineString ret;
	if (text == nullptr || from == nullptr || to == nullptr) return ret;
	size_t from_length = strlen(from);
	if (from_length == 0) {
		ret.assign(text);
		return ret;
	}
	while (*text != 0) {
		const char *found = strstr(text, from);
		if (found == nullptr) {
			ret.append(text);
			break;
		}
		ret.append(text, (int)(found - text));
		ret.append(to);
		text = found + from_length;
	}
	return ret;
}

InlineString String::substr(const char *text, int pos, int count) {
	return substr_bytes(text, (int)strlen(text), pos, count);
}

InlineString String::substr(const String &s, int pos, int count) {
	return substr_bytes(s.get(), s.size(), pos, count);
}

InlineString String::escape(const char *text) {
	InlineString ret;
	for (; *text != 0; text++) {
		switch (*text) {
			case '\t': ret.append("\\t"); break;
			case '\n': ret.append("\\n"); break;
			case '\r': ret.append("\\r"); break;
			case '"': ret.append("\\\""); break;
			case '\\': ret.append("\\\\"); break;
			default: ret.append(*text); break;
		}
	}
	return ret;
}

InlineString String::unescape(const char *text) {
	InlineString ret;
	while (*text != 0) {
		if (*text != '\\') {
			ret.append(*text++);
			continue;
		}
		char c = text[1];
		switch (c) {
			case 0: ret.append('\\'); return ret;
			case 't': ret.append('\t'); break;
			case 'n': ret.append('\n'); break;
			case 'r': ret.append('\r'); break;
			case '"': ret.append('"'); break;
			case '\\': ret.append('\\'); break;
			default:
				// only the two-digit octal form exists, so bytes 0 to 63 can be written
				if (c == '0' && is_octal(text[2]) && is_octal(text[3])) {
					ret.append((char)((text[2] - '0') * 8 + (text[3] - '0')));
					text += 4;
					continue;
				}
				ret.append('\\');
				ret.append(c);
				break;
		}
		text += 2;
	}
	return ret;
}
