// String: the engine's NUL-terminated UTF-8 byte string with a 4-byte inline buffer, and its
// companions: InlineString (a 256-byte inline buffer; every text helper returns one by value),
// StringHolder (an owning pointer that is null while the text is empty) and String::emptyString.
// Comparisons are byte-wise on unsigned bytes up to the first NUL; a NULL C string is empty text.
#pragma once

#include <cstdarg>
#include <cstdint>

class InlineString;

class String {
public:
	// Length 0, capacity 4, text in the string's own 4-byte buffer. Usable in constant
	// initialisation, which keeps emptyString free of static-initialisation order.
	constexpr String() : length(0), capacity(InlineCapacity), data(buffer), buffer{} {}
	String(const String &s);
	// NULL gives an empty string.
	String(const char *s);
	~String();

	// The shared empty text: stands for an absent text and for a null StringHolder.
	static const String emptyString;

	// Frees an owned heap block and returns to the default state (also for an InlineString,
	// which then uses the 4-byte buffer).
	void destroy();
	// Empties the text; the buffer is kept.
	void clear();

	const char *get() const { return data; }
	char *get() { return data; }
	int size() const { return length; }
	char &operator[](int index) { return data[index]; }
	char operator[](int index) const { return data[index]; }
	// Size of the current buffer in bytes, terminator included.
	int getCapacity() const { return (int)(capacity & ~OwnerBit); }
	// 1 when the buffer is a heap block this string owns and frees.
	int isAllocated() const { return (capacity & OwnerBit) != 0; }

	// Assignment copies exactly: a text that does not fit takes a heap block of length + 1 bytes.
	String &operator=(const char *s);
	String &operator=(const String &s);
	// length -1 means the whole text; NULL empties the string. The source may lie in this string.
	String &assign(const char *s, int length = -1);
	String &assign(const String &s, int length = -1);

	// Appending and inserting grow an overflowing buffer to n + n/2 + 2 bytes for the new
	// length n. A NULL C string adds nothing. 0 <= pos <= size() is the caller's obligation, and
	// an inserted run must not point into this string's own text unless it is appended.
	String &operator+=(char c);
	String &operator+=(const char *s);
	String &operator+=(const String &s);
	String &append(char c);
	String &append(const char *s, int length = -1);
	String &append(const String &s, int length = -1);
	String &insert(int pos, char c);
	String &insert(int pos, const char *s, int length = -1);
	String &insert(int pos, const String &s, int length = -1);

	// Drops the last byte; the string must not be empty.
	void remove();
	// Drops count bytes at pos; the range must lie within the text.
	void remove(int pos, int count);
	// Makes room for n bytes of text: a smaller buffer is replaced by a block of exactly n + 1.
	void reserve(int n);
	// reserve(n), then length n; bytes past the old length are not initialised.
	void resize(int n);
	// Like reserve, but a new block has n + n/2 + 2 bytes.
	void grow(int n);

	// Searches return the index of the first (find) or last (rfind) match, or -1.
	// NULL finds nothing; the empty text matches at 0 of any non-empty string.
	int find(char c) const;
	int find(const char *s) const;
	int find(const String &s) const;
	int rfind(char c) const;
	int rfind(const char *s) const;
	int rfind(const String &s) const;

	// ASCII case changes in place; bytes of 0x80 and above are left alone.
	String &lower();
	String &upper();

	// -- Formatting and scanning

	// Replaces the text with the formatted text. The grammar is a printf subset: flags from
	// "0123456789.-+#lL ", then one of "cdiouxX" (int32, or int64 with 'l' or 'L'), "fgGeE"
	// (double), "s" (C string; NULL gives nothing), "p", "%". Any other conversion ends the text.
	String &printf(const char *format, ...) __attribute__((format(printf, 2, 3)));
	String &vprintf(const char *format, va_list args);
	static InlineString format(const char *format, ...) __attribute__((format(printf, 1, 2)));
	static InlineString vformat(const char *format, va_list args);

	// Reads values from the text; returns the number of conversions stored. Conversions:
	// "dDiI" (int32 *, or int64 * with 'l'), "xX" (hex; int32 * or int64 *), "fFgGeE" (float *,
	// or double * with 'l'), "cC" (char *), "sS" (char *buffer followed by int size: the token
	// is cut to size - 1 bytes). A width limits a token's bytes. Blanks are " \t\n\r".
	int scanf(const char *format, ...) const;
	int vscanf(const char *format, va_list args) const;
	// Scans a C string (NULL as empty).
	static int sscanf(const char *text, const char *format, ...);
	static int vsscanf(const char *text, const char *format, va_list args);

	// -- Numbers

	// Character classes; isSpace is true only for ' ' and '\t'.
	static int isSpace(int c);
	static int isDigit(int c);
	static int isLower(int c);
	static int isUpper(int c);
	static int isAlpha(int c);

	// Parsers never fail: they skip ' ' and '\t', take one sign and read as far as the text
	// allows (0 for no number). Integers accept the prefixes 0b, 0o and 0x and wrap on overflow.
	static int32_t atoi(const char *s);
	static int64_t atol(const char *s);
	static double atod(const char *s);
	static float atof(const char *s);
	// atof of the text from s up to end (not including it, and never past a NUL): the same
	// float, bit for bit, read without copying the text. Made for readers that parse large
	// files in place.
	static float atof(const char *s, const char *end);
	// The plain number at s, read in one pass to the float atof gives for it: an optional sign,
	// digits with at most one point among them (one digit at least), no exponent, and as many
	// digits as atof sums exactly in its first loops (15 before the point, 32 after it, leading
	// zeros aside). Returns where the number ends, or nullptr (value untouched) for any other
	// text, also one that goes on with more digits or an exponent: atof reads those the long way.
	static const char *atofPlain(const char *s, float &value);
	// 1 when atod reads the whole of s: blanks, a sign, digits before or after a point (at least
	// one), an exponent, and nothing left over. Whether the value fits a float is the caller's.
	static int isNumber(const char *s);
	// The end of the decimal number at s, as the text readers take one: a sign, digits with at most
	// one point among them (one digit at least) and an exponent with digits of its own; nullptr
	// where none starts at s ("inf", "nan", ".", "1e"). It stops at the first character that can't
	// go on the number ("0x10" ends after its "0"), so a blank, comma, line end or NUL ends it.
	// Inline: readers take every number of their text through it.
	static const char *decimalEnd(const char *s) {
		auto digit = [](char c) { return c >= '0' && c <= '9'; };
		if (*s == '-' || *s == '+') s++;
		const char *digits = s;
		while (digit(*s)) s++;
		int any = s > digits;
		if (*s == '.') {
			digits = ++s;
			while (digit(*s)) s++;
			any |= s > digits;
		}
		if (!any) return nullptr;
		if (*s == 'e' || *s == 'E') {
			s++;
			if (*s == '-' || *s == '+') s++;
			if (!digit(*s)) return nullptr;
			while (digit(*s)) s++;
		}
		return s;
	}
	// The number at s in decimalEnd's form, read as atof reads it: returns where it ends and sets
	// value, or nullptr (value untouched) where none starts at s. Plain numbers, which files are
	// made of, are read in one pass (atofPlain).
	static const char *readDecimal(const char *s, float &value) {
		const char *end = atofPlain(s, value);
		return end != nullptr ? end : read_long_decimal(s, value);
	}
	// atofPlain on text whose 16 bytes from any of its bytes up to its NUL may be read (the padded
	// buffers of a reader): the same end and the same bits, the numbers of up to 7 digits before
	// the point and 15 after it read without a loop over their digits. Like atofPlain's, its
	// values are finite (below 10^15).
	static const char *atofPadded(const char *s, float &value);
	// readDecimal on such text.
	static const char *readPaddedDecimal(const char *s, float &value) {
		const char *end = atofPadded(s, value);
		return end != nullptr ? end : read_long_decimal(s, value);
	}

	// Base 2 to 16 (else an empty text) with the prefixes 0b, 0o, 0x; only base 10 writes a
	// sign, other bases the two's-complement bits.
	static InlineString itoa(int32_t value, int base = 10);
	static InlineString ltoa(int64_t value, int base = 10);
	// precision 1 to 8: fixed decimals that shrink as |value| grows past 1000, and "0.0..."
	// below 10^-precision; 0: no decimals; 9 to 16: significant digits ("%.Ng"); -1: "%g";
	// other: "%.17g". With clamp, >= 1e9 gives "inf" and <= -1e9 or NaN gives "-inf".
	static InlineString dtoa(double value, int precision, int clamp = 0);
	static InlineString ftoa(float value, int precision);
	// A byte count as "%dB", "%.1fKB", "%.1fMB" or "%.1fGB".
	static InlineString memory(uint64_t size);

	// -- Text utilities

	// The text without leading and trailing bytes found in chars; chars NULL means " ".
	static InlineString trim(const char *text, const char *chars);
	// Every byte from becomes to; NULL text gives an empty text.
	static InlineString replace(const char *text, char from, char to);
	// Every occurrence of from becomes to, left to right without overlap. NULL for any argument
	// gives an empty text; an empty from gives the text unchanged.
	static InlineString replace(const char *text, const char *from, const char *to);
	// Exactly count bytes from pos (count -1: up to the end); positions outside the text give
	// blanks, so a negative pos pads on the left.
	static InlineString substr(const char *text, int pos, int count = -1);
	static InlineString substr(const String &s, int pos, int count = -1);
	// Tab, newline, carriage return, double quote and backslash as two-byte escapes.
	static InlineString escape(const char *text);
	// Undoes escape and also reads "\0dd" (two octal digits); other escapes stay as they stand.
	static InlineString unescape(const char *text);

	// -- Paths: '/' is the separator, '\\' counts only where a path has no '/'

	// Up to and including the last '/' (else the last '\\'); empty without a separator.
	static InlineString dirname(const char *path);
	// After the last '/' (else the last '\\'); the whole path without a separator.
	static InlineString basename(const char *path);
	// After the last '.' anywhere in the path; empty without a '.'.
	static InlineString extension(const char *path);
	// Replaces the extension of the file name (a '.' after the last separator) by ext, or
	// appends "." and ext; ext NULL or empty removes it. An extension that already equals ext
	// when lower-cased keeps its own spelling.
	static InlineString replaceExtension(const char *path, const char *ext);
	// dir followed directly by name (no separator added), or name alone when it starts with a
	// drive ("C:").
	static InlineString joinPath(const char *dir, const char *name);
	// Every '\\' as '/'.
	static InlineString unixPath(const char *path);
	// unixPath with a '/' added to a non-empty text that lacks one at the end.
	static InlineString unixDirectory(const char *path);
	static InlineString unixJoinPath(const char *dir, const char *name);
	// Collapses "//", drops "./" and resolves "../" segment by segment; leading ".." segments
	// stay and nothing goes above a drive root or a leading "/". A last segment without '/' is dropped.
	static InlineString normalizePath(const char *path);
	// A path from the directory from to the path to ("../" per remaining segment of from);
	// to unchanged when the two share no directory.
	static InlineString relativePath(const char *from, const char *to);

	// -- UTF encodings and wildcard match
	// Conversions are lenient: malformed input gives values, not errors. A UTF-8 lead byte's
	// class comes from its value, following bytes give their low six bits, and a NUL ends a
	// sequence early.

	// Writes 1 to 4 bytes (no terminator) to out, which has room for 4; 0 above 0x1FFFFF.
	static int utf8Encode(unsigned code, char *out);
	static InlineString utf8Encode(unsigned code);
	// Decodes the sequence at text into code; returns the bytes it used.
	static int utf8Decode(const char *text, unsigned &code);
	// Surrogate pairs give one code point; a surrogate without its partner gives U+FFFD.
	static InlineString fromUtf16(const uint16_t *text);
	// Values above 0x1FFFFF are skipped.
	static InlineString fromUtf32(const uint32_t *text);
	// Write at most size - 1 values and a terminator to out (size slots; below 1 nothing is
	// written) and return the values written, terminator not counted. A code point that needs
	// a surrogate pair when only one slot is left before the terminator becomes U+25A1 and
	// fills the output; one above 0x10FFFF becomes U+FFFD.
	static int toUtf16(const char *text, uint16_t *out, int size);
	static int toUtf32(const char *text, uint32_t *out, int size);
	// Number of code points.
	static int utf8Length(const char *text);
	// substr counted in code points.
	static InlineString utf8Substr(const char *text, int pos, int count = -1);
	// 1 when the text matches one of the pattern's '|'-separated alternatives whole. '?' is any
	// byte or the end of the text; '*' matches up to where the rest of the alternative, n bytes,
	// fits the last n bytes of the text.
	static int match(const char *pattern, const char *text);

protected:
	enum : uint32_t {
		InlineCapacity = 4,
		OwnerBit = 0x80000000u,
	};

	// Points the string at a buffer it does not own (an InlineString's storage).
	void set_buffer(char *storage, int size) {
		capacity = (uint32_t)size;
		data = storage;
		data[0] = 0;
	}

	// readDecimal of a text that is no plain number.
	static const char *read_long_decimal(const char *s, float &value) {
		const char *end = decimalEnd(s);
		if (end != nullptr) value = atof(s, end);
		return end;
	}

	void do_assign(const char *s, int n);
	void do_insert(int pos, char c);
	void do_insert(int pos, const char *s, int count);
	void do_reserve(int n, int block_size);

	int32_t length;
	uint32_t capacity; // bits 0-30: buffer size with terminator; OwnerBit: owned heap block
	char *data;
	char buffer[InlineCapacity];
};

// A String that starts on a 256-byte buffer of its own, so texts up to 255 bytes need no heap
// block. Copies point at their own storage; a move takes over a heap block.
class InlineString : public String {
public:
	enum { Capacity = 256 };

	InlineString() : String() { set_buffer(storage, Capacity); }
	InlineString(const InlineString &s);
	InlineString(InlineString &&s);

	InlineString &operator=(const InlineString &s) {
		String::operator=(s);
		return *this;
	}
	using String::operator=;

private:
	char storage[Capacity];
};

// Concatenation; a NULL C string contributes nothing.
InlineString operator+(const String &s0, const String &s1);
InlineString operator+(const String &s0, const char *s1);
InlineString operator+(const char *s0, const String &s1);
InlineString operator+(const String &s0, char c1);
InlineString operator+(char c0, const String &s1);

int operator==(const String &s0, const String &s1);
int operator==(const String &s0, const char *s1);
int operator==(const char *s0, const String &s1);
int operator!=(const String &s0, const String &s1);
int operator!=(const String &s0, const char *s1);
int operator!=(const char *s0, const String &s1);
int operator<(const String &s0, const String &s1);
int operator<(const String &s0, const char *s1);
int operator<(const char *s0, const String &s1);
int operator>(const String &s0, const String &s1);
int operator>(const String &s0, const char *s1);
int operator>(const char *s0, const String &s1);
int operator<=(const String &s0, const String &s1);
int operator<=(const String &s0, const char *s1);
int operator<=(const char *s0, const String &s1);
int operator>=(const String &s0, const String &s1);
int operator>=(const String &s0, const char *s1);
int operator>=(const char *s0, const String &s1);

// An owning pointer to a heap String that is null whenever the text is empty.
class StringHolder {
public:
	StringHolder() : string(nullptr) {}
	StringHolder(const String &s);
	StringHolder(const StringHolder &h);
	StringHolder(const char *s);
	~StringHolder();

	// An empty or NULL text frees the held String and leaves the holder null.
	StringHolder &operator=(const char *s);
	StringHolder &operator=(const String &s);
	StringHolder &operator=(const StringHolder &h);
	// The length bytes at s (no NUL among them); length 0 frees the held String.
	StringHolder &assign(const char *s, int length);
	void swap(StringHolder &h);
	// An empty or NULL text changes nothing.
	StringHolder &operator+=(const char *s);
	StringHolder &operator+=(const String &s);

	// The held text, or String::emptyString when null.
	const String &get() const { return string ? *string : String::emptyString; }
	int isNull() const { return string == nullptr; }

private:
	void release();

	String *string;
};

int operator==(const StringHolder &h0, const StringHolder &h1);
int operator==(const StringHolder &h0, const char *s1);
int operator==(const char *s0, const StringHolder &h1);
int operator!=(const StringHolder &h0, const StringHolder &h1);
int operator!=(const StringHolder &h0, const char *s1);
int operator!=(const char *s0, const StringHolder &h1);
