// The two forms as Assimp's tokenizers read them, so that a file Assimp reads gives the same tree.
// Binary: a 27-byte header (the signature, 0x1a 0x00 and the version as uint32 at byte 23), then
// node records: end offset, property count and property bytes (uint32 each, uint64 from version
// 7500 on), the name's length (uint8) and name, the properties, and the nested records closed by
// a null record of the header's size; the top-level list ends at a null record or at the end of
// the file. ASCII: tokens apart by blanks and commas, ';' comments to the end of the line, text in
// double quotes taken whole, a token ending in ':' names a node, '{' and '}' hold its children;
// the text ends at the first NUL, as Assimp reads it.
#include "converter/importers/fbx/FbxDocument.h"

#include <zlib.h>

#include <climits>
#include <cstdarg>
#include <cstring>
#include <limits>
#include <strings.h>

namespace {

// Because load compares sizeof(BinarySignature) bytes, the terminating NUL must match too, so a
// file whose signature text is followed by any non-zero byte is read as ASCII.
const char BinarySignature[] = "Kaydara FBX Binary  "; // with its NUL
// load_binary reads the version from bytes 23 to 26, and the first node record starts right after,
// at byte 27.
const int BinaryHeaderBytes = 27;
// In load_binary this sets the field width and the record header: 4-byte fields give a 13-byte
// header (3 × 4 + 1) and 8-byte fields a 25-byte one. For example, version 7400 uses 4-byte fields
// and 7500 uses 8-byte ones.
const int WideVersion = 7500; // node records of 64-bit fields from this version on

// Deflate makes at most 1032 bytes of each byte it reads (a run of 258 in two bits).
const int64_t MostInflated = 1032;

// memcpy reads from any alignment in the buffer. The bytes are taken in host order.
template <class T>
T read_le(const char *p) {
	T value;
	memcpy(&value, p, sizeof(T));
	return value;
}

// -- ASCII tokens

enum TokenKind { TokenEnd, TokenKey, TokenValue, TokenOpen, TokenClose };

// begin and end are byte offsets into the scanned text, not pointers. A TokenEnd token keeps both
// at 0.
struct Token {
	TokenKind kind = TokenEnd;
	int64_t begin = 0, end = 0; // the text, without a key's ':'
};

// The comma counts as a blank, so "1,2,3" yields three value tokens and no separator token.
int is_blank(char c) {
	return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',';
}

// The token at or after pos, which it moves past it.
Token next_token(const char *text, int64_t &pos, int64_t end) {
	Token t;
	// Skips blanks and ';' comments. A comment stops before its '\n', and the next pass of the
	// loop takes that '\n' as a blank.
	while (pos < end) {
		const char c = text[pos];
		if (is_blank(c)) {
			pos++;
		} else if (c == ';') {
			while (pos < end && text[pos] != '\n') pos++;
		} else {
			break;
		}
	}
	// At the end of the range pos is left at end, and the TokenEnd result is what stops the
	// callers' loops.
	if (pos >= end) return t;
	t.begin = pos;
	if (text[pos] == '{' || text[pos] == '}') {
		t.kind = text[pos] == '{' ? TokenOpen : TokenClose;
		t.end = ++pos;
		return t;
	}
	// A quote flips the flag and the quote itself stays in the token. Between quotes, blanks,
	// braces, ';' and ':' are taken as text, so "a b: c" in quotes stays one value token.
	int quoted = 0;
	for (; pos < end; pos++) {
		const char c = text[pos];
		if (c == '"') quoted = !quoted;
		if (quoted || c == '"') continue;
		if (is_blank(c) || c == '{' || c == '}' || c == ';') break;
		// The key's text stops before the ':' and pos moves past it. In "Count: 3" the key is
		// "Count", and the next call returns the value "3". A ':' inside an unquoted word splits
		// it, so "a:b" gives key "a" and then value "b".
		if (c == ':') {
			t.kind = TokenKey;
			t.end = pos++;
			return t;
		}
	}
	// The blank, brace or ';' that ended the value is not consumed, so the next call sees it.
	t.kind = TokenValue;
	t.end = pos;
	return t;
}

// A value's text as an integer: an optional sign and decimal digits only, within int64.
int parse_integer(const char *s, int64_t size, int64_t &value) {
	// A lone sign or empty text is rejected below, as is any character other than a digit after
	// the sign.
	int64_t i = 0;
	const int negative = size > 0 && s[0] == '-';
	if (size > 0 && (s[0] == '-' || s[0] == '+')) i++;
	if (i == size) return 0;
	uint64_t magnitude = 0;
	for (; i < size; i++) {
		if (s[i] < '0' || s[i] > '9') return 0;
		const unsigned digit = (unsigned)(s[i] - '0');
		// The bound lets the magnitude reach 2^63, so that INT64_MIN can be read. For example,
		// with magnitude 922337203685477580 and digit 8, (2^63 − 8) / 10 = 922337203685477580 is
		// not smaller, so 9223372036854775808 is accepted. Digit 9 gives a bound of
		// 922337203685477579 and is rejected.
		if (magnitude > ((uint64_t)INT64_MAX + 1 - digit) / 10) return 0;
		magnitude = magnitude * 10 + digit;
	}
	// A positive 2^63 fits the loop's bound but not int64, so it is refused here.
	if (!negative && magnitude > (uint64_t)INT64_MAX) return 0;
	// Unsigned negation wraps to the two's complement magnitude, so "-9223372036854775808" gives
	// INT64_MIN.
	value = negative ? (int64_t)(0 - magnitude) : (int64_t)magnitude;
	return 1;
}

// A value's text as a decimal number, whole ("1", "-2.5e-3"), or as "nan" or "inf" with a sign,
// which Assimp reads too; longer texts than any number a writer prints are none.
int parse_number(const char *s, int64_t size, double &value) {
	// The text is copied into a NUL-terminated buffer because String::isNumber, String::atod and
	// strcasecmp take C strings. Empty texts and texts of 128 bytes or more are refused before the
	// copy.
	char text[128];
	if (size <= 0 || size >= (int64_t)sizeof(text)) return 0;
	memcpy(text, s, (size_t)size);
	text[size] = 0;
	if (String::isNumber(text)) {
		value = String::atod(text);
		return 1;
	}
	// At most one leading sign is skipped before matching the words.
	const char *word = text + (text[0] == '-' || text[0] == '+');
	if (strcasecmp(word, "nan") == 0) value = std::numeric_limits<double>::quiet_NaN();
	else if (strcasecmp(word, "inf") == 0 || strcasecmp(word, "infinity") == 0) value = std::numeric_limits<double>::infinity();
	else return 0;
	// The sign is applied after the word is matched. For example, "-INF" matches "inf" without
	// case and gives −infinity, while "+nan" stays a plain NaN.
	if (text[0] == '-') value = -value;
	return 1;
}

// A name or value of the file in a message: its first 64 bytes at most.
String excerpt(const char *text, int64_t size) {
	// The 64-byte cap keeps messages short, and it also keeps the length inside the int that
	// append takes.
	String s;
	s.append(text, (int)(size < 64 ? size : 64));
	return s;
}

int array_stride(char type) {
	// Bytes per element of each array type code. 0 marks a type that is not an array, which
	// find_array uses to pass over scalar properties.
	switch (type) {
		case 'b': return 1;
		case 'i':
		case 'f': return 4;
		case 'l':
		case 'd': return 8;
		default: return 0;
	}
}

} // namespace

// -- Loading

int FbxDocument::fail(const char *format, ...) {
	// The message goes to error and the tree shrinks back to one empty node at index 0, so a
	// failed load leaves no partial tree. It returns 0 so that callers can write return fail(...).
	va_list args;
	va_start(args, format);
	error.vprintf(format, args);
	va_end(args);
	nodes.resize(1);
	nodes[0] = Node();
	return 0;
}

int FbxDocument::load(const char *data, size_t data_size) {
	// Only the pointer is kept: every name, property and view returned later reads from these
	// bytes, so they must outlive the document or the next load.
	bytes = data;
	size = (int64_t)data_size;
	// inflated is the running total that array_bytes charges against inflate_limit. Resetting it
	// here gives each loaded file its own budget.
	inflated = 0;
	error.clear();
	nodes.clear();
	// Node 0 is the parent of every top-level node, in both the binary and ASCII readers.
	nodes.append(Node());
	if (data_size > (size_t)INT64_MAX) return fail("the file is too large");
	// Anything shorter than the 27-byte header or without the signature is parsed as ASCII text.
	binary = size >= BinaryHeaderBytes && memcmp(bytes, BinarySignature, sizeof(BinarySignature)) == 0;
	return binary ? load_binary() : load_ascii();
}

int FbxDocument::add_node(int parent, int64_t name, int name_size, int &last_child_of_parent) {
	// The node count includes node 0. Past MaxNodes it returns -1 and links nothing.
	if (nodes.size() > MaxNodes) return -1;
	const int index = nodes.size();
	Node node;
	node.name = name;
	node.name_size = name_size;
	nodes.append(node);
	// last_child_of_parent is the caller's cursor for this parent, with -1 while the parent has no
	// children yet. The first child c1 sets first_child; a second child c2 sets
	// nodes[c1].next_sibling; the cursor then moves on to c2.
	if (last_child_of_parent < 0) nodes[parent].first_child = index;
	else nodes[last_child_of_parent].next_sibling = index;
	last_child_of_parent = index;
	return index;
}

// The property whose type byte stands at `at`, within the properties that end at `end`; next is
// where the one after it starts. 0 with why set where it can't be read.
int FbxDocument::read_property(int64_t at, int64_t end, Property &p, int64_t &next, const char *&why) const {
	p = Property();
	// With no byte left the type is 0, which falls to the unknown-type case.
	p.type = at < end ? bytes[at++] : 0;
	switch (p.type) {
		case 'C': p.size = 1; break;
		case 'Y': p.size = 2; break;
		case 'I':
		case 'F': p.size = 4; break;
		case 'L':
		case 'D': p.size = 8; break;
		case 'S':
		case 'R':
			// S and R carry a uint32 byte count before their data.
			if (at + 4 > end) break;
			p.size = read_le<uint32_t>(bytes + at);
			at += 4;
			break;
		case 'f':
		case 'd':
		case 'l':
		case 'i':
		case 'b':
			// Array properties carry three uint32 fields: the element count, the encoding, and the
			// size in bytes of the data that follows.
			if (at + 12 > end) break;
			p.length = read_le<uint32_t>(bytes + at);
			p.encoding = read_le<uint32_t>(bytes + at + 4);
			p.size = read_le<uint32_t>(bytes + at + 8);
			at += 12;
			// Encoding 0 is raw data that must hold exactly length × stride bytes, so a 'd' array
			// of 3 values needs 24. Encoding 1 is zlib data, whose inflated size is checked only
			// in array_bytes.
			if (p.encoding > 1 || (p.encoding == 0 && (int64_t)p.length * array_stride(p.type) != p.size)) {
				why = "it is an array of an unknown encoding, or of other bytes than its length takes";
				return 0;
			}
			break;
		default:
			why = "it is of an unknown type";
			return 0;
	}
	if (p.size < 0 || p.size > end - at) {
		why = "it runs past the node's properties";
		return 0;
	}
	// data is an offset into bytes, like every position the document stores.
	p.data = at;
	next = at + p.size;
	return 1;
}

int FbxDocument::load_binary() {
	// Records start after the header, and the header's version decides the field width for the
	// whole file.
	const uint32_t version = read_le<uint32_t>(bytes + 23);
	const int wide = version >= WideVersion;
	const int field = wide ? 8 : 4;
	// With 4-byte fields a record at byte 27 has its name at byte 40. A 5-byte name puts its
	// properties at byte 45.
	const int64_t header = 3 * field + 1; // also the size of the null record that closes a list
	auto read_field = [&](int64_t at) {
		return wide ? read_le<uint64_t>(bytes + at) : (uint64_t)read_le<uint32_t>(bytes + at);
	};
	// Open holds a node whose children are being read: where its record ends, and its last linked
	// child, which serves as add_node's cursor.
	struct Open {
		int node;
		int64_t end;
		int last_child;
	};
	Vector<Open> open;
	auto open_name = [&]() {
		const Node &n = nodes[open[open.size() - 1].node];
		return excerpt(bytes + n.name, n.name_size);
	};
	int last_top = -1;
	int64_t pos = BinaryHeaderBytes;
	while (pos < size) {
		// Once pos reaches the last header-sized stretch of the innermost open node, only that
		// node's closing null record can stand there.
		if (open.size() > 0 && pos >= open[open.size() - 1].end - header) {
			// the null record that closes the nested list, and then the node
			const int64_t end = open[open.size() - 1].end;
			if (pos != end - header) return fail("node \"%s\" ends inside a record at byte %lld", open_name().get(), (long long)pos);
			// Every byte of the closing record must be zero; after it, reading resumes at the open
			// node's end.
			for (int64_t i = pos; i < end; i++) {
				if (bytes[i] != 0) return fail("the nodes in \"%s\" do not end with a null record", open_name().get());
			}
			pos = end;
			open.resize(open.size() - 1);
			continue;
		}
		// Children must end before their parent's closing null record, and top-level records
		// before the end of the file.
		const int64_t limit = open.size() > 0 ? open[open.size() - 1].end - header : size;
		if (pos + field > limit) return fail("a node record at byte %lld is cut short", (long long)pos);
		const uint64_t end = read_field(pos);
		// A zero end offset at the top level ends the list. Bytes after it are not read.
		if (end == 0) {
			if (open.size() > 0) return fail("a null record at byte %lld stands inside a node", (long long)pos);
			break; // the top-level list ends; a footer follows
		}
		if (pos + header > limit) return fail("a node record at byte %lld is cut short", (long long)pos);
		const uint64_t property_count = read_field(pos + field), property_bytes = read_field(pos + 2 * field);
		const int name_size = (unsigned char)bytes[pos + 3 * field];
		const int64_t name = pos + header;
		// The record's end must lie within its limit and past its name.
		if (end > (uint64_t)limit || (int64_t)end < name + name_size) {
			return fail("the node record at byte %lld ends at byte %llu, outside its place", (long long)pos, (unsigned long long)end);
		}
		const String what = excerpt(bytes + name, name_size);
		const int64_t properties = name + name_size;
		if (property_bytes > (uint64_t)(end - properties)) {
			return fail("the properties of node \"%s\" at byte %lld run past its end", what.get(), (long long)pos);
		}
		// The smallest property, 'C', takes two bytes, so 10 property bytes allow at most 5
		// properties. The count must also fit the int stored in the node.
		const int64_t properties_end = properties + (int64_t)property_bytes;
		// each property takes two bytes at least: the count is bounded by the bytes
		if (property_count > property_bytes / 2 || property_count > (uint64_t)INT_MAX) {
			return fail("node \"%s\" at byte %lld counts %llu properties in %llu bytes", what.get(), (long long)pos,
				(unsigned long long)property_count, (unsigned long long)property_bytes);
		}
		int64_t at = properties;
		// Every property is read once here, so property() can later step through them again
		// without meeting bytes it can't read.
		for (uint64_t k = 0; k < property_count; k++) {
			Property p;
			const char *why = "";
			if (!read_property(at, properties_end, p, at, why)) {
				return fail("property %llu of node \"%s\" at byte %lld can't be read: %s", (unsigned long long)k, what.get(),
					(long long)pos, why);
			}
		}
		// The properties must fill exactly the byte count the record declares, no more and no
		// fewer.
		if (at != properties_end) {
			return fail("the properties of node \"%s\" at byte %lld take other than their %llu bytes", what.get(), (long long)pos,
				(unsigned long long)property_bytes);
		}
		const int parent = open.size() > 0 ? open[open.size() - 1].node : Root;
		// The cursor is passed by reference, so the innermost open node's last_child, or last_top,
		// moves on to the new node.
		const int node = add_node(parent, name, name_size, open.size() > 0 ? open[open.size() - 1].last_child : last_top);
		if (node < 0) return fail("the file has more than %d nodes", MaxNodes);
		Node &n = nodes[node];
		n.property_count = (int)property_count;
		n.properties = properties;
		n.properties_end = properties_end;
		// Bytes between the properties and the record's end are children followed by the closing
		// null record. A record with none ends right after its properties.
		if (properties_end < (int64_t)end) {
			if ((int64_t)end - properties_end < header) {
				return fail("node \"%s\" at byte %lld has no room for the null record that ends its children", what.get(),
					(long long)pos);
			}
			if (open.size() >= MaxDepth) return fail("nodes nest deeper than %d at byte %lld", MaxDepth, (long long)pos);
			open.append(Open{node, (int64_t)end, -1});
		}
		// Reading continues at the first child when one follows, or else at the next sibling,
		// because a node without children ends where its properties end.
		pos = properties_end;
	}
	if (open.size() > 0) return fail("the file ends inside node \"%s\"", open_name().get());
	return 1;
}

int FbxDocument::load_ascii() {
	// The text stops at the first NUL; no bytes after it are tokenized.
	const void *nul = size > 0 ? memchr(bytes, 0, (size_t)size) : nullptr;
	const int64_t end = nul ? (const char *)nul - bytes : size;
	// scopes is the stack of nodes whose '{' is open, and last_child holds the sibling cursor for
	// each of them. current is the node the last key made, and it takes the values that follow.
	Vector<int> scopes, last_child;
	int last_top = -1, current = -1;
	int64_t pos = 0;
	for (;;) {
		const Token t = next_token(bytes, pos, end);
		if (t.kind == TokenEnd) break;
		// The cursor of the innermost scope, or last_top at the top level. It is taken once for
		// each token.
		int &last = scopes.size() > 0 ? last_child[last_child.size() - 1] : last_top;
		switch (t.kind) {
			case TokenKey: {
				if (t.end - t.begin > INT_MAX) return fail("a name at byte %lld is too long", (long long)t.begin);
				current = add_node(scopes.size() > 0 ? scopes[scopes.size() - 1] : Root, t.begin, (int)(t.end - t.begin), last);
				if (current < 0) return fail("the file has more than %d nodes", MaxNodes);
				break;
			}
			case TokenValue: {
				if (current < 0) return fail("a value at byte %lld follows no name", (long long)t.begin);
				Node &n = nodes[current];
				if (n.property_count == INT_MAX) return fail("node at byte %lld has too many values", (long long)n.name);
				// properties spans from the first value's start to the last value's end.
				// property() and read_array tokenize this span again, commas and comments
				// included. In "Vertices: 1,2,3" the count is 3.
				if (n.property_count++ == 0) n.properties = t.begin;
				n.properties_end = t.end;
				break;
			}
			case TokenOpen:
				if (current < 0) return fail("a '{' at byte %lld follows no name", (long long)t.begin);
				if (scopes.size() >= MaxDepth) return fail("nodes nest deeper than %d at byte %lld", MaxDepth, (long long)t.begin);
				// Clearing current means a value right after '{' fails until a key stands before
				// it.
				scopes.append(current);
				last_child.append(-1);
				current = -1;
				break;
			case TokenClose:
				if (scopes.size() == 0) return fail("a '}' at byte %lld closes no node", (long long)t.begin);
				scopes.resize(scopes.size() - 1);
				last_child.resize(last_child.size() - 1);
				// After '}' a value also needs a new key first. For example, "A: 1 { B: 2 } 3"
				// fails at the "3".
				current = -1;
				break;
			case TokenEnd: break;
		}
	}
	if (scopes.size() > 0) {
		const Node &n = nodes[scopes[scopes.size() - 1]];
		return fail("the file ends inside node \"%s\"", excerpt(bytes + n.name, n.name_size).get());
	}
	return 1;
}

// -- Nodes and properties

std::string_view FbxDocument::getName(int node) const {
	// The view points into the loaded bytes and stays valid only as long as they do.
	if (!has(node)) return std::string_view();
	const Node &n = nodes[node];
	return std::string_view(bytes ? bytes + n.name : "", (size_t)n.name_size);
}

int FbxDocument::findChild(int node, const char *name) const {
	// A linear walk of the children that returns the first whose name matches exactly, or -1.
	if (!has(node)) return -1;
	for (int c = getFirstChild(node); c >= 0; c = getNextSibling(c)) {
		if (getName(c) == name) return c;
	}
	return -1;
}

int FbxDocument::property(int node, int i, Property &p) const {
	// Each call walks from the node's first property, so reading all n properties in turn costs on
	// the order of n² steps.
	if (!has(node)) return 0;
	const Node &n = nodes[node];
	if (i < 0 || i >= n.property_count) return 0;
	int64_t at = n.properties;
	if (!binary) {
		for (int k = 0;; k++) {
			const Token t = next_token(bytes, at, n.properties_end);
			if (t.kind != TokenValue) return 0;
			if (k < i) continue;
			const int64_t length = t.end - t.begin;
			// Quoted text keeps its quotes and becomes type 's'; any other token becomes 'v', to
			// be parsed by the getters.
			p.type = length >= 2 && bytes[t.begin] == '"' && bytes[t.end - 1] == '"' ? 's' : 'v';
			p.data = t.begin;
			p.size = length;
			return 1;
		}
	}
	// the properties were walked whole when the file was read
	const char *why = "";
	// Steps over the i properties before the one asked for.
	for (int k = 0; read_property(at, n.properties_end, p, at, why); k++) {
		if (k == i) return 1;
	}
	return 0;
}

int FbxDocument::getInteger(int node, int i, int64_t &value) const {
	Property p;
	if (!property(node, i, p)) return 0;
	const char *d = bytes + p.data;
	switch (p.type) {
		case 'C': value = (unsigned char)d[0]; return 1;
		case 'Y': value = read_le<int16_t>(d); return 1;
		case 'I': value = read_le<int32_t>(d); return 1;
		case 'L': value = read_le<int64_t>(d); return 1;
		case 'v': return parse_integer(d, p.size, value);
		default: return 0;
	}
}

int FbxDocument::getNumber(int node, int i, double &value) const {
	// Integer types go through getInteger, so an int64 beyond 2^53 may round when widened.
	Property p;
	if (!property(node, i, p)) return 0;
	const char *d = bytes + p.data;
	int64_t integer;
	switch (p.type) {
		case 'F': value = read_le<float>(d); return 1;
		case 'D': value = read_le<double>(d); return 1;
		case 'v': return parse_number(d, p.size, value);
		default:
			if (!getInteger(node, i, integer)) return 0;
			value = (double)integer;
			return 1;
	}
}

int FbxDocument::getString(int node, int i, std::string_view &value) const {
	// For 's' the two surrounding quotes are dropped; property() gives 's' only to tokens of
	// length 2 or more.
	Property p;
	if (!property(node, i, p)) return 0;
	if (p.type == 'S') value = std::string_view(bytes + p.data, (size_t)p.size);
	else if (p.type == 's') value = std::string_view(bytes + p.data + 1, (size_t)p.size - 2);
	else return 0;
	return 1;
}

// -- Arrays

// The node's array: in a binary file its first array property p, in an ASCII one its child "a".
int FbxDocument::find_array(int node, Property &p, int &values, String &reason) const {
	// In ASCII files p is left unset, and values names the child node "a" whose values form the
	// array.
	if (binary) {
		for (int i = 0; i < getPropertyCount(node); i++) {
			if (property(node, i, p) && array_stride(p.type) > 0) return 1;
		}
	} else {
		values = findChild(node, "a");
		if (values >= 0) return 1;
	}
	const std::string_view name = getName(node);
	reason.printf("node \"%s\" holds no array", excerpt(name.data(), (int64_t)name.size()).get());
	return 0;
}

int FbxDocument::array_bytes(const Property &p, Vector<unsigned char> &out, String &reason) const {
	// Element count times stride, so an 'i' array of 1000 values is 4000 bytes.
	const int64_t total = (int64_t)p.length * array_stride(p.type);
	// The length is checked before any buffer is sized from it.
	if (p.length > (uint32_t)MaxArrayValues) {
		reason.printf("an array at byte %lld of %u values is longer than %d", (long long)p.data, p.length, MaxArrayValues);
		return 0;
	}
	// Raw data was already checked in read_property to take exactly total bytes.
	if (p.encoding == 0) {
		out.resize((int)total);
		if (total > 0) memcpy(out.get(), bytes + p.data, (size_t)total);
		return 1;
	}
	// what its compressed bytes can hold, and what is left of the bound on all inflating, before
	// anything is allocated for it
	if (total > p.size * MostInflated) {
		// A declared size above 1032 times the compressed size is refused, so 100 compressed bytes
		// may declare at most 103200.
		reason.printf("an array at byte %lld declares %lld bytes, more than its %lld compressed bytes hold", (long long)p.data,
			(long long)total, (long long)p.size);
		return 0;
	}
	// inflate_limit bounds all arrays of one loaded file together; inflated counts what earlier
	// calls have used.
	if (total > inflate_limit - inflated) {
		reason.printf("the compressed array at byte %lld of %lld bytes would take the arrays inflated past %lld bytes in all",
			(long long)p.data, (long long)total, (long long)inflate_limit);
		return 0;
	}
	// The budget is charged before inflating, so an array that then fails to inflate still uses up
	// its share.
	inflated += total;
	out.resize((int)total);
	z_stream stream;
	memset(&stream, 0, sizeof(stream));
	if (inflateInit(&stream) != Z_OK) {
		reason = "zlib can't be set up";
		return 0;
	}
	stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes + p.data));
	stream.avail_in = (uInt)p.size;
	stream.next_out = out.get();
	stream.avail_out = (uInt)total;
	// A single call into a buffer of exactly total bytes. Result and byte count must both show a
	// finished stream, so output that is short or would run longer fails.
	const int result = inflate(&stream, Z_FINISH);
	const int64_t made = (int64_t)stream.total_out;
	inflateEnd(&stream);
	if (result != Z_STREAM_END || made != total) {
		reason.printf("the compressed array at byte %lld does not inflate to its %lld bytes", (long long)p.data, (long long)total);
		return 0;
	}
	return 1;
}

// take (is_integer, integer, real, out): 1 when the value is of the kind asked for.
template <class T, class Take>
int FbxDocument::read_array(int node, Vector<T> &values, String &reason, Take take) const {
	// values is cleared first and again on each failure, so a failed call leaves it empty.
	values.clear();
	Property p;
	int a = -1;
	if (!find_array(node, p, a, reason)) return 0;
	if (!binary) {
		const Node &n = nodes[a];
		if (n.property_count > MaxArrayValues) {
			reason.printf("the array at byte %lld of %d values is longer than %d", (long long)n.name, n.property_count, MaxArrayValues);
			return 0;
		}
		values.resize(n.property_count);
		int64_t at = n.properties;
		for (int k = 0; k < n.property_count; k++) {
			// Each of the counted values is tokenized again from the node's span.
			const Token t = next_token(bytes, at, n.properties_end);
			int64_t integer = 0;
			double real = 0.0;
			// Integer parsing is tried first, so "3" goes to take as an integer and "3.0" as a
			// real, which getIntegers then refuses.
			const int is_integer = parse_integer(bytes + t.begin, t.end - t.begin, integer);
			const int number = is_integer || parse_number(bytes + t.begin, t.end - t.begin, real);
			if (!number || !take(is_integer, integer, real, values[k])) {
				reason.printf("value %d of the array at byte %lld, \"%s\", is %s", k, (long long)n.name,
					excerpt(bytes + t.begin, t.end - t.begin).get(),
					!number ? "not a number" : is_integer ? "outside int32" : "not an integer");
				values.clear();
				return 0;
			}
		}
		return 1;
	}
	Vector<unsigned char> raw;
	if (!array_bytes(p, raw, reason)) return 0;
	values.resize((int)p.length);
	const unsigned char *d = raw.get();
	for (int k = 0; k < (int)p.length; k++) {
		int ok = 0;
		switch (p.type) {
			// Bytes of a 'b' array are read unsigned, 0 to 255.
			case 'b': ok = take(1, d[k], 0.0, values[k]); break;
			case 'i': ok = take(1, read_le<int32_t>((const char *)d + 4 * k), 0.0, values[k]); break;
			case 'l': ok = take(1, read_le<int64_t>((const char *)d + 8 * k), 0.0, values[k]); break;
			case 'f': ok = take(0, 0, read_le<float>((const char *)d + 4 * k), values[k]); break;
			case 'd': ok = take(0, 0, read_le<double>((const char *)d + 8 * k), values[k]); break;
		}
		if (!ok) {
			reason.printf("value %d of the array at byte %lld is %s", k, (long long)p.data,
				p.type == 'f' || p.type == 'd' ? "not an integer" : "outside int32");
			values.clear();
			return 0;
		}
	}
	return 1;
}

int FbxDocument::getArrayLength(int node, int64_t &length, String &reason) const {
	// Neither decodes nor inflates: in a binary file the length is the declared element count, and
	// in ASCII it is the value count of "a".
	Property p;
	int a = -1;
	if (!find_array(node, p, a, reason)) return 0;
	length = binary ? (int64_t)p.length : nodes[a].property_count;
	return 1;
}

int FbxDocument::getNumbers(int node, Vector<double> &values, String &reason) const {
	// Every number is accepted, with integers widened to double.
	return read_array(node, values, reason, [](int is_integer, int64_t integer, double real, double &out) {
		out = is_integer ? (double)integer : real;
		return 1;
	});
}

int FbxDocument::getIntegers(int node, Vector<int> &values, String &reason) const {
	// Reals are refused even when whole, and so are integers outside int32, such as 3000000000.
	return read_array(node, values, reason, [](int is_integer, int64_t integer, double, int &out) {
		if (!is_integer || integer < INT_MIN || integer > INT_MAX) return 0;
		out = (int)integer;
		return 1;
	});
}

// -- Objects and connections

void FbxDocument::getObjects(Vector<Object> &objects) const {
	// Each child of the top-level "Objects" node becomes an object when its first property reads
	// as an integer. Other children are skipped.
	objects.clear();
	const int section = findChild(Root, "Objects");
	if (section < 0) return;
	for (int c = getFirstChild(section); c >= 0; c = getNextSibling(c)) {
		Object object;
		object.node = c;
		if (getInteger(c, 0, object.id)) objects.append(object);
	}
}

std::string_view FbxDocument::getObjectName(int node) const {
	std::string_view name;
	if (!getString(node, 1, name)) return std::string_view();
	if (binary) {
		// A binary name is cut at the two bytes 0 and 1, and the part before them is kept.
		const size_t mark = name.find(std::string_view("\0\1", 2));
		return mark == std::string_view::npos ? name : name.substr(0, mark);
	}
	// An ASCII name keeps what follows the first "::", so "Model::Cube" gives "Cube".
	const size_t mark = name.find("::");
	return mark == std::string_view::npos ? name : name.substr(mark + 2);
}

std::string_view FbxDocument::getObjectSubclass(int node) const {
	std::string_view subclass;
	// Property 2 when it is a string, and an empty view otherwise.
	return getString(node, 2, subclass) ? subclass : std::string_view();
}

void FbxDocument::getConnections(Vector<Connection> &connections) const {
	// Only children named "C" with a string type and integer source and destination are kept;
	// others are skipped.
	connections.clear();
	const int section = findChild(Root, "Connections");
	if (section < 0) return;
	for (int c = getFirstChild(section); c >= 0; c = getNextSibling(c)) {
		Connection connection;
		if (getName(c) != "C" || !getString(c, 0, connection.type) || !getInteger(c, 1, connection.source) ||
			!getInteger(c, 2, connection.destination)) {
			continue;
		}
		// Property 3 is optional. getString writes only on success, so it keeps its default when
		// absent.
		getString(c, 3, connection.property);
		connections.append(connection);
	}
}
