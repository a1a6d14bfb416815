// The printf subset of String (each conversion rendered by the C library, the text assembled
// here so it can grow without limit) and the forgiving scanf subset on the engine's own parsers.
#include "core/String.h"

#include <cstdio>
#include <cstring>

namespace {

// Room for one rendered conversion other than a plain "%s"; longer output is cut.
const int ConversionSize = 1024;

int is_one_of(char c, const char *set) {
	return c != 0 && strchr(set, c) != nullptr;
}

int is_blank(char c) {
	return is_one_of(c, " \t\n\r");
}

} // namespace

// -- Formatting

String &String::vprintf(const char *format, va_list args) {
	clear();
	InlineString directive;
	char output[ConversionSize];
	const char *f = format;
	while (*f != 0) {
		if (*f != '%') {
			const char *start = f;
			while (*f != 0 && *f != '%') f++;
			append(start, (int)(f - start));
			continue;
		}
		// The flags are kept for the C library, but the size modifiers are ours: 'l' or 'L'
		// means a 64-bit integer, whatever the width of the platform's long.
		directive.assign("%");
		int is_long = 0;
		for (f++; is_one_of(*f, "0123456789.-+#lL "); f++) {
			if (*f == 'l' || *f == 'L') is_long = 1;
			else directive.append(*f);
		}
		char conversion = *f;
		if (conversion == 0) break;
		f++;
		output[0] = 0;
		if (is_one_of(conversion, "diouxX")) {
			if (is_long) {
				directive.append("ll");
				directive.append(conversion);
				snprintf(output, sizeof(output), directive.get(), (long long)va_arg(args, int64_t));
			} else {
				directive.append(conversion);
				snprintf(output, sizeof(output), directive.get(), va_arg(args, int32_t));
			}
		} else if (conversion == 'c') {
			directive.append(conversion);
			int c = is_long ? (int)va_arg(args, int64_t) : va_arg(args, int);
			snprintf(output, sizeof(output), directive.get(), c);
		} else if (is_one_of(conversion, "fgGeE")) {
			directive.append(conversion);
			snprintf(output, sizeof(output), directive.get(), va_arg(args, double));
		} else if (conversion == 's') {
			const char *s = va_arg(args, const char *);
			if (directive.size() == 1) {
				append(s);
				continue;
			}
			directive.append(conversion);
			snprintf(output, sizeof(output), directive.get(), s ? s : "");
		} else if (conversion == 'p') {
			directive.append(conversion);
			snprintf(output, sizeof(output), directive.get(), va_arg(args, void *));
		} else if (conversion == '%') {
			append('%');
			continue;
		} else {
			break;
		}
		append(output);
	}
	return *this;
}

String &String::printf(const char *format, ...) {
	va_list args;
	va_start(args, format);
	vprintf(format, args);
	va_end(args);
	return *this;
}

InlineString String::vformat(const char *format, va_list args) {
	InlineString ret;
	ret.vprintf(format, args);
	return ret;
}

InlineString String::format(const char *format, ...) {
	va_list args;
	va_start(args, format);
	InlineString ret;
	ret.vprintf(format, args);
	va_end(args);
	return ret;
}

// -- Scanning

int String::vscanf(const char *format, va_list args) const {
	const char *s = data;
	const char *f = format;
	int count = 0;
	InlineString token;
	while (*s != 0 && *f != 0) {
		while (is_blank(*f)) f++;
		if (*f != '%') {
			// a literal run; a blank in the format after it needs a blank in the input too
			while (is_blank(*s)) s++;
			while (*f != 0 && *f == *s && !is_blank(*f)) {
				f++;
				s++;
			}
			if (*f != '%' && *f != *s) break;
			continue;
		}
		while (is_blank(*s)) s++;
		if (*s == 0) break;
		const char *flags = ++f;
		int is_long = 0;
		for (; is_one_of(*f, "0123456789.lL "); f++) {
			if (*f == 'l' || *f == 'L') is_long = 1;
		}
		token.assign(flags, (int)(f - flags));
		int width = atoi(token.get());
		char conversion = *f++;
		if (is_one_of(conversion, "dDiIxXfFgGeEsS")) {
			char delimiter = *f;
			const char *start = s;
			while (*s != 0 && !is_blank(*s) && *s != delimiter && (width <= 0 || s - start < width)) s++;
			token.assign(start, (int)(s - start));
		}
		if (is_one_of(conversion, "dDiI")) {
			int32_t value = atoi(token.get());
			if (is_long) *va_arg(args, int64_t *) = value;
			else *va_arg(args, int32_t *) = value;
		} else if (is_one_of(conversion, "xX")) {
			token.insert(0, "0x");
			if (is_long) *va_arg(args, int64_t *) = atol(token.get());
			else *va_arg(args, int32_t *) = atoi(token.get());
		} else if (is_one_of(conversion, "fFgGeE")) {
			if (is_long) *va_arg(args, double *) = atod(token.get());
			else *va_arg(args, float *) = atof(token.get());
		} else if (is_one_of(conversion, "sS")) {
			// the buffer's size comes with it, so a long token is cut instead of overrunning it
			char *buffer = va_arg(args, char *);
			int size = va_arg(args, int);
			if (size > 0) {
				int n = token.size() < size ? token.size() : size - 1;
				memcpy(buffer, token.get(), (size_t)n);
				buffer[n] = 0;
			}
		} else if (is_one_of(conversion, "cC")) {
			*va_arg(args, char *) = *s++;
		} else {
			break;
		}
		count++;
	}
	return count;
}

int String::scanf(const char *format, ...) const {
	va_list args;
	va_start(args, format);
	int count = vscanf(format, args);
	va_end(args);
	return count;
}

int String::vsscanf(const char *text, const char *format, va_list args) {
	InlineString s;
	s = text;
	return s.vscanf(format, args);
}

int String::sscanf(const char *text, const char *format, ...) {
	va_list args;
	va_start(args, format);
	int count = vsscanf(text, format, args);
	va_end(args);
	return count;
}
