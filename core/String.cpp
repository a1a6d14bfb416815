// String storage, editing, searching and comparison; InlineString and StringHolder.
#include "core/String.h"

#include "core/platform/Compiler.h"

#include <cstring>
#include <memory>

// note: constant initialisation, so static initialisers of any unit may read the empty string
// before this unit's own initialisers have run.
Q_CONSTINIT const String String::emptyString;

// Starts from the empty inline state, so a source of up to 3 bytes stays in the 4-byte buffer and
// a longer one gets a block of exactly length + 1 bytes.
String::String(const String &s) : String() {
	do_assign(s.data, s.length);
}

String::String(const char *s) : String() {
	assign(s);
}

String::~String() {
	destroy();
}

void String::destroy() {
	if (capacity & OwnerBit) delete[] data;
	length = 0;
	capacity = InlineCapacity;
	data = buffer;
	data[0] = 0;
}

void String::clear() {
	length = 0;
	data[0] = 0;
}

// -- Cores

void String::do_assign(const char *s, int n) {
	// Capacity counts the terminator, so n bytes fit when n < capacity: with the 4-byte buffer, n
	// = 3 is copied in place and n = 4 takes a 5-byte block. memmove is used because the source
	// may be a later part of this same buffer.
	if ((uint32_t)n < (capacity & ~OwnerBit)) {
		memmove(data, s, (size_t)n);
	} else {
		// the source may be this string's own text: it is copied before the old block goes
		char *block = new char[(size_t)n + 1];
		memcpy(block, s, (size_t)n);
		if (capacity & OwnerBit) delete[] data;
		data = block;
		capacity = ((uint32_t)n + 1) | OwnerBit;
	}
	length = n;
	data[n] = 0;
}

void String::do_insert(int pos, char c) {
	do_insert(pos, &c, 1);
}

void String::do_insert(int pos, const char *s, int count) {
	int n = length + count;
	// In place, the tail from pos is shifted right by count before the new bytes fill the gap; the
	// length - pos bytes moved hold no terminator, which is written last.
	if ((uint32_t)n < (capacity & ~OwnerBit)) {
		memmove(data + pos + count, data + pos, (size_t)(length - pos));
		memcpy(data + pos, s, (size_t)count);
	} else {
		// Growth leaves room for later appends: new length 10 gives 10 + 5 + 2 = 17 bytes. The old
		// text is copied out around the gap before the old block is freed.
		uint32_t size = (uint32_t)n + (uint32_t)n / 2 + 2;
		char *block = new char[size];
		memcpy(block, data, (size_t)pos);
		memcpy(block + pos, s, (size_t)count);
		memcpy(block + pos + count, data + pos, (size_t)(length - pos));
		if (capacity & OwnerBit) delete[] data;
		data = block;
		capacity = size | OwnerBit;
	}
	length = n;
	data[n] = 0;
}

void String::do_reserve(int n, int block_size) {
	if ((capacity & ~OwnerBit) >= (uint32_t)n + 1) return;
	char *block = new char[(size_t)block_size];
	memcpy(block, data, (size_t)length + 1);
	if (capacity & OwnerBit) delete[] data;
	data = block;
	capacity = (uint32_t)block_size | OwnerBit;
}

// -- Assignment

String &String::operator=(const char *s) {
	if (s != data) assign(s);
	return *this;
}

String &String::operator=(const String &s) {
	// Two Strings with the same data pointer are the same object, so self-assignment copies
	// nothing.
	if (s.data != data) do_assign(s.data, s.length);
	return *this;
}

String &String::assign(const char *s, int n) {
	if (s == nullptr) {
		clear();
		return *this;
	}
	// An explicit n is taken as it stands: n bytes are copied whether or not a NUL lies among
	// them.
	do_assign(s, n < 0 ? (int)strlen(s) : n);
	return *this;
}

String &String::assign(const String &s, int n) {
	do_assign(s.data, n < 0 ? s.length : n);
	return *this;
}

// -- Appending and inserting

String &String::operator+=(char c) {
	return append(c);
}

String &String::operator+=(const char *s) {
	return append(s);
}

String &String::operator+=(const String &s) {
	return append(s);
}

String &String::append(char c) {
	do_insert(length, c);
	return *this;
}

String &String::append(const char *s, int n) {
	return insert(length, s, n);
}

String &String::append(const String &s, int n) {
	return insert(length, s, n);
}

String &String::insert(int pos, char c) {
	do_insert(pos, c);
	return *this;
}

String &String::insert(int pos, const char *s, int n) {
	// Unlike assign, a NULL source leaves the text unchanged instead of clearing it.
	if (s != nullptr) do_insert(pos, s, n < 0 ? (int)strlen(s) : n);
	return *this;
}

String &String::insert(int pos, const String &s, int n) {
	do_insert(pos, s.data, n < 0 ? s.length : n);
	return *this;
}

// -- Removing and sizing

void String::remove() {
	data[--length] = 0;
}

void String::remove(int pos, int count) {
	// The tail after the removed run moves left: length 10, pos 2, count 3 moves the 5 bytes at
	// index 5 to index 2 and leaves length 7.
	memmove(data + pos, data + pos + count, (size_t)(length - pos - count));
	length -= count;
	data[length] = 0;
}

void String::reserve(int n) {
	do_reserve(n, n + 1);
}

void String::resize(int n) {
	reserve(n);
	length = n;
	data[n] = 0;
}

void String::grow(int n) {
	// n = 100 gives a 152-byte block, so repeated grow calls allocate less often than reserve
	// would.
	do_reserve(n, n + n / 2 + 2);
}

// -- Searching

int String::find(char c) const {
	for (int i = 0; i < length; i++) {
		if (data[i] == c) return i;
	}
	return -1;
}

static int find_forward(const char *data, int length, const char *s, size_t count) {
	// Near the end, where fewer than count bytes remain, strncmp meets this text's NUL against a
	// non-NUL byte of s and reports a mismatch, so a match never runs past the text.
	for (int i = 0; i < length; i++) {
		if (strncmp(data + i, s, count) == 0) return i;
	}
	return -1;
}

static int find_backward(const char *data, int length, const char *s, size_t count) {
	// With count 0 the first index tried matches, so an empty pattern gives 0 from find_forward,
	// length - 1 from find_backward, and -1 for an empty text.
	for (int i = length - 1; i >= 0; i--) {
		if (strncmp(data + i, s, count) == 0) return i;
	}
	return -1;
}

int String::find(const char *s) const {
	if (s == nullptr) return -1;
	return find_forward(data, length, s, strlen(s));
}

int String::find(const String &s) const {
	return find_forward(data, length, s.data, (size_t)s.length);
}

int String::rfind(char c) const {
	for (int i = length - 1; i >= 0; i--) {
		if (data[i] == c) return i;
	}
	return -1;
}

int String::rfind(const char *s) const {
	if (s == nullptr) return -1;
	return find_backward(data, length, s, strlen(s));
}

int String::rfind(const String &s) const {
	return find_backward(data, length, s.data, (size_t)s.length);
}

// -- Case

String &String::lower() {
	for (int i = 0; i < length; i++) {
		if (data[i] >= 'A' && data[i] <= 'Z') data[i] += 'a' - 'A';
	}
	return *this;
}

String &String::upper() {
	for (int i = 0; i < length; i++) {
		if (data[i] >= 'a' && data[i] <= 'z') data[i] -= 'a' - 'A';
	}
	return *this;
}

// -- InlineString

InlineString::InlineString(const InlineString &s) : InlineString() {
	// The base constructor has already pointed data at storage, so a text of up to 255 bytes is
	// copied there without a heap block.
	do_assign(s.data, s.length);
}

InlineString::InlineString(InlineString &&s) : InlineString() {
	// Only a heap block can be handed over; an inline source's text lives in storage that dies
	// with it, so its bytes are copied. The source returns to its empty 256-byte storage.
	if (s.capacity & OwnerBit) {
		data = s.data;
		capacity = s.capacity;
		length = s.length;
		s.set_buffer(s.storage, Capacity);
		s.length = 0;
	} else {
		do_assign(s.data, s.length);
	}
}

// -- Concatenation

static InlineString concat(const char *s0, size_t n0, const char *s1, size_t n1) {
	// ret starts on its 256-byte storage; a combined length past 255 moves it to a heap block
	// through append's growth rule.
	InlineString ret;
	// A NULL part arrives with length 0 and insert ignores a NULL source, so it adds nothing; a
	// single char is passed as a one-byte run, which needs no terminator.
	ret.append(s0, (int)n0);
	ret.append(s1, (int)n1);
	return ret;
}

InlineString operator+(const String &s0, const String &s1) {
	return concat(s0.get(), (size_t)s0.size(), s1.get(), (size_t)s1.size());
}

InlineString operator+(const String &s0, const char *s1) {
	return concat(s0.get(), (size_t)s0.size(), s1, s1 ? strlen(s1) : 0);
}

InlineString operator+(const char *s0, const String &s1) {
	return concat(s0, s0 ? strlen(s0) : 0, s1.get(), (size_t)s1.size());
}

InlineString operator+(const String &s0, char c1) {
	return concat(s0.get(), (size_t)s0.size(), &c1, 1);
}

InlineString operator+(char c0, const String &s1) {
	return concat(&c0, 1, s1.get(), (size_t)s1.size());
}

// -- Comparison

// strcmp orders by unsigned bytes; NULL stands for the empty text.
static int compare(const char *s0, const char *s1) {
	return strcmp(s0 ? s0 : "", s1 ? s1 : "");
}

// Every operator here returns 0 or 1; because strcmp stops at the first NUL, bytes after an
// embedded NUL take no part.
int operator==(const String &s0, const String &s1) { return compare(s0.get(), s1.get()) == 0; }
int operator==(const String &s0, const char *s1) { return compare(s0.get(), s1) == 0; }
int operator==(const char *s0, const String &s1) { return compare(s0, s1.get()) == 0; }
int operator!=(const String &s0, const String &s1) { return compare(s0.get(), s1.get()) != 0; }
int operator!=(const String &s0, const char *s1) { return compare(s0.get(), s1) != 0; }
int operator!=(const char *s0, const String &s1) { return compare(s0, s1.get()) != 0; }
int operator<(const String &s0, const String &s1) { return compare(s0.get(), s1.get()) < 0; }
int operator<(const String &s0, const char *s1) { return compare(s0.get(), s1) < 0; }
int operator<(const char *s0, const String &s1) { return compare(s0, s1.get()) < 0; }
int operator>(const String &s0, const String &s1) { return compare(s0.get(), s1.get()) > 0; }
int operator>(const String &s0, const char *s1) { return compare(s0.get(), s1) > 0; }
int operator>(const char *s0, const String &s1) { return compare(s0, s1.get()) > 0; }
int operator<=(const String &s0, const String &s1) { return compare(s0.get(), s1.get()) <= 0; }
int operator<=(const String &s0, const char *s1) { return compare(s0.get(), s1) <= 0; }
int operator<=(const char *s0, const String &s1) { return compare(s0, s1.get()) <= 0; }
int operator>=(const String &s0, const String &s1) { return compare(s0.get(), s1.get()) >= 0; }
int operator>=(const String &s0, const char *s1) { return compare(s0.get(), s1) >= 0; }
int operator>=(const char *s0, const String &s1) { return compare(s0, s1.get()) >= 0; }

// -- StringHolder

StringHolder::StringHolder(const String &s) : string(nullptr) {
	// An empty source leaves the holder null, which keeps a held String non-empty.
	if (s.size() != 0) string = new String(s);
}

StringHolder::StringHolder(const StringHolder &h) : string(nullptr) {
	if (h.string != nullptr && h.string->size() != 0) string = new String(*h.string);
}

StringHolder::StringHolder(const char *s) : string(nullptr) {
	if (s != nullptr && s[0] != 0) string = new String(s);
}

StringHolder::~StringHolder() {
	delete string;
}

void StringHolder::release() {
	delete string;
	string = nullptr;
}

StringHolder &StringHolder::operator=(const char *s) {
	if (s == nullptr || s[0] == 0) release();
	else if (string != nullptr) *string = s;
	else string = new String(s);
	return *this;
}

StringHolder &StringHolder::operator=(const String &s) {
	if (s.size() == 0) release();
	else if (string != nullptr) *string = s;
	else string = new String(s);
	return *this;
}

StringHolder &StringHolder::operator=(const StringHolder &h) {
	if (h.string == string) return *this;
	if (h.string == nullptr || h.string->size() == 0) release();
	else if (string != nullptr) *string = *h.string;
	else string = new String(*h.string);
	return *this;
}

StringHolder &StringHolder::assign(const char *s, int length) {
	if (length <= 0) release();
	else if (string != nullptr) string->assign(s, length);
	else {
		// If allocating the text's block throws, the unique_ptr frees the new String and the
		// holder stays null instead of holding an empty String.
		std::unique_ptr<String> text(new String());
		text->assign(s, length);
		string = text.release();
	}
	return *this;
}

void StringHolder::swap(StringHolder &h) {
	String *s = string;
	string = h.string;
	h.string = s;
}

StringHolder &StringHolder::operator+=(const char *s) {
	if (s == nullptr || s[0] == 0) return *this;
	if (string != nullptr) *string += s;
	else string = new String(s);
	return *this;
}

StringHolder &StringHolder::operator+=(const String &s) {
	if (s.size() == 0) return *this;
	if (string != nullptr) *string += s;
	else string = new String(s);
	return *this;
}

// get() gives String::emptyString for a null holder, so a null holder equals an empty or NULL C
// string and any other null holder.
int operator==(const StringHolder &h0, const StringHolder &h1) { return h0.get() == h1.get(); }
int operator==(const StringHolder &h0, const char *s1) { return h0.get() == s1; }
int operator==(const char *s0, const StringHolder &h1) { return s0 == h1.get(); }
int operator!=(const StringHolder &h0, const StringHolder &h1) { return h0.get() != h1.get(); }
int operator!=(const StringHolder &h0, const char *s1) { return h0.get() != s1; }
int operator!=(const char *s0, const StringHolder &h1) { return s0 != h1.get(); }
