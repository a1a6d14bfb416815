// UTF-8 <-> UTF-16 / UTF-32 conversions, code-point counting and cutting, and the wildcard
// match of String. The conversions are our own code; nothing here calls the platform.
#include "core/String.h"

#include <climits>
#include <cstring>

namespace {

const unsigned Replacement = 0xFFFD;
// stands for a code point that no longer fits when only one UTF-16 slot is left
const unsigned WhiteSquare = 0x25A1;

// Number of bytes a sequence starting with the lead byte b asks for.
int sequence_size(unsigned char b) {
	if (b < 0xC0) return 1;
	if (b < 0xE0) return 2;
	if (b < 0xF0) return 3;
	return 4;
}

// Bytes of the sequence at text, stopping early at a NUL.
int sequence_bytes(const char *text) {
	int n = sequence_size((unsigned char)text[0]);
	int i = 1;
	while (i < n && text[i] != 0) i++;
	return i;
}

int is_high_surrogate(unsigned u) {
	return u >= 0xD800 && u <= 0xDBFF;
}

int is_low_surrogate(unsigned u) {
	return u >= 0xDC00 && u <= 0xDFFF;
}

void append_code(String &s, unsigned code) {
	char bytes[4];
	s.append(bytes, String::utf8Encode(code, bytes));
}

} // namespace

int String::utf8Encode(unsigned code, char *out) {
	if (code < 0x80) {
		out[0] = (char)code;
		return 1;
	}
	if (code < 0x800) {
		out[0] = (char)(0xC0 + (code >> 6));
		out[1] = (char)(0x80 + (code & 0x3F));
		return 2;
	}
	if (code < 0x10000) {
		out[0] = (char)(0xE0 + (code >> 12));
		out[1] = (char)(0x80 + ((code >> 6) & 0x3F));
		out[2] = (char)(0x80 + (code & 0x3F));
		return 3;
	}
	if (code <= 0x1FFFFF) {
		out[0] = (char)(0xF0 + (code >> 18));
		out[1] = (char)(0x80 + ((code >> 12) & 0x3F));
		out[2] = (char)(0x80 + ((code >> 6) & 0x3F));
		out[3] = (char)(0x80 + (code & 0x3F));
		return 4;
	}
	return 0;
}

InlineString String::utf8Encode(unsigned code) {
	InlineString ret;
	append_code(ret, code);
	return ret;
}

int String::utf8Decode(const char *text, unsigned &code) {
	unsigned char b = (unsigned char)text[0];
	int n = sequence_size(b);
	if (n == 1) {
		code = b;
		return 1;
	}
	static const unsigned char lead_mask[5] = {0, 0, 0x1F, 0x0F, 0x07};
	unsigned value = b & lead_mask[n];
	for (int i = 1; i < n; i++) {
		if (text[i] == 0) {
			// a cut sequence keeps its bits where they would have been
			code = value << (6 * (n - i));
			return i;
		}
		value = (value << 6) | ((unsigned char)text[i] & 0x3F);
	}
	code = value;
	return n;
}

InlineString String::fromUtf16(const uint16_t *text) {
	InlineString ret;
	for (; *text != 0; text++) {
		unsigned u = *text;
		if (is_high_surrogate(u) && is_low_surrogate(text[1])) {
			unsigned low = *++text;
			append_code(ret, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
		} else if (is_high_surrogate(u) || is_low_surrogate(u)) {
			append_code(ret, Replacement);
		} else {
			append_code(ret, u);
		}
	}
	return ret;
}

InlineString String::fromUtf32(const uint32_t *text) {
	InlineString ret;
	for (; *text != 0; text++) append_code(ret, *text);
	return ret;
}

int String::toUtf16(const char *text, uint16_t *out, int size) {
	if (size < 1) return 0;
	int n = 0;
	while (*text != 0 && size - n > 1) {
		unsigned code;
		text += utf8Decode(text, code);
		if (code <= 0xFFFF) {
			out[n++] = (uint16_t)code;
		} else if (code > 0x10FFFF) {
			// no surrogate pair can hold it
			out[n++] = (uint16_t)Replacement;
		} else if (size - n > 2) {
			out[n++] = (uint16_t)(0xD800 + ((code - 0x10000) >> 10));
			out[n++] = (uint16_t)(0xDC00 + (code & 0x3FF));
		} else {
			out[n++] = (uint16_t)WhiteSquare;
			break;
		}
	}
	out[n] = 0;
	return n;
}

int String::toUtf32(const char *text, uint32_t *out, int size) {
	if (size < 1) return 0;
	int n = 0;
	while (*text != 0 && size - n > 1) {
		unsigned code;
		text += utf8Decode(text, code);
		out[n++] = code;
	}
	out[n] = 0;
	return n;
}

int String::utf8Length(const char *text) {
	int n = 0;
	for (; *text != 0; text += sequence_bytes(text)) n++;
	return n;
}

InlineString String::utf8Substr(const char *text, int pos, int count) {
	int n = 0;
	const char *start = text;
	for (const char *s = text; *s != 0; s += sequence_bytes(s)) {
		if (n == pos) start = s;
		n++;
	}
	// 64 bits: n - pos overflows an int for a pos near INT_MIN; no text holds more than
	// INT_MAX - 1 blanks
	long long total = count == -1 ? (long long)n - pos : count;
	if (total > INT_MAX - 1) total = INT_MAX - 1;
	InlineString ret;
	for (long long k = 0; k < total; k++) {
		long long j = pos + k;
		if (j >= 0 && j < n) {
			int bytes = sequence_bytes(start);
			ret.append(start, bytes);
			start += bytes;
		} else {
			ret.append(' ');
		}
	}
	return ret;
}

int String::match(const char *pattern, const char *text) {
	const char *end = text + strlen(text);
	const char *t = text;
	int matching = 1;
	for (const char *p = pattern; *p != 0; p++) {
		if (*p == '|') {
			if (matching && t == end) return 1;
			matching = 1;
			t = text;
			continue;
		}
		if (*p == '*' && matching) {
			if (p[1] == 0 || p[1] == '|') return 1;
			// the rest of the alternative is compared with the text's last bytes
			size_t n = 0;
			while (p[1 + n] != 0 && p[1 + n] != '|') n++;
			t = (size_t)(end - text) >= n ? end - n : end;
			continue;
		}
		if (*p != '?' && *p != *t) matching = 0;
		if (t != end) t++;
	}
	return matching && t == end;
}
