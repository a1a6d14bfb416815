// The Xml node: tree operations, untyped arguments and data, used flags, the path search, entities
// and the lexical readers that the text reader, the path search and the accessors share.
#include "core/Xml.h"

#include "core/Log.h"

#include <climits>
#include <cstring>
#include <vector>

namespace {

// Counts as blank the four characters that skip_spaces steps over; skip_spaces also counts the
// newlines.
int is_blank(char c) {
	return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The characters that end a bare name or value: "<>/= \t\n\r" and the end of the text.
struct StopTable {
	unsigned char stop[256];
	StopTable() : stop{} {
		for (const char *c = "<>/= \t\n\r"; *c != 0; c++) stop[(unsigned char)*c] = 1;
		// Marking NUL as a stop lets the bare-name loop in read_string end at the end of the text
		// without a separate test.
		stop[0] = 1;
	}
};
const StopTable stop_table;

// Duplicate argument names are reported by a linear scan while an argument list is short, and
// through a hash of the names beyond that, so a tag of thousands of arguments stays linear.
class NameIndex {
public:
	// Argument indices below 32 are compared directly; the hash chains are only built once an
	// index reaches this limit.
	enum { LinearLimit = 32 };

	// The indices of earlier arguments whose name equals args[index].name, in order.
	void findEarlier(const Xml::ArgVector &args, int index, std::vector<int> &found) {
		found.clear();
		const String &name = args[index].name;
		if (index < LinearLimit) {
			for (int i = 0; i < index; i++) {
				if (args[i].name == name) found.push_back(i);
			}
			return;
		}
		while ((int)hashes.size() < index) add(args[(int)hashes.size()].name);
		uint32_t hash = hash_of(name);
		// heads has a power-of-two size (64, then doubling), so the mask picks the bucket.
		for (int i = heads[hash & (heads.size() - 1)]; i >= 0; i = next[i]) {
			if (hashes[i] == hash && args[i].name == name) found.push_back(i);
		}
		// the chain runs from the newest entry
		for (size_t a = 0, b = found.size(); a + 1 < b; a++, b--) std::swap(found[a], found[b - 1]);
	}

private:
	static uint32_t hash_of(const String &s) {
		// This is 32-bit FNV-1a over the name's bytes.
		uint32_t h = 2166136261u;
		for (int i = 0; i < s.size(); i++) h = (h ^ (unsigned char)s[i]) * 16777619u;
		return h;
	}

	void add(const String &name) {
		int index = (int)hashes.size();
		hashes.push_back(hash_of(name));
		next.push_back(-1);
		// The table is rebuilt when entries pass half the buckets. The first add makes 64 heads;
		// the 33rd entry makes 128 and relinks entries 0 to 32 in index order.
		if (heads.size() < hashes.size() * 2) {
			heads.assign(heads.empty() ? 64 : heads.size() * 2, -1);
			for (int i = 0; i <= index; i++) link(i);
		} else {
			link(index);
		}
	}

	void link(int i) {
		// Insertion at the head keeps each chain newest first, which findEarlier reverses.
		int &head = heads[hashes[i] & (heads.size() - 1)];
		next[i] = head;
		head = i;
	}

	std::vector<int> heads;
	std::vector<int> next;
	std::vector<uint32_t> hashes;
};

// A repeated name draws at most this many warnings in one argument list: a hostile tag of
// thousands of equal names would otherwise print a number of lines that grows with its square.
const int MaxDuplicateWarnings = 100;

// The length of [begin, end) as a String length; longer texts are a parse error.
int text_length(const char *begin, const char *end) {
	// error throws, so a length the int can't hold never reaches the cast.
	if (end - begin > INT_MAX - 1) Xml::error("Xml::read_string(): text of %lld bytes is too long\n", (long long)(end - begin));
	return (int)(end - begin);
}

} // namespace

// Appends to out without clearing it; decode and decode_string pass a fresh string.
void Xml::decode_into(const char *s, const char *end, String &out) {
	static const struct {
		const char *name;
		int length;
		char c;
	} entities[] = {{"lt;", 3, '<'}, {"gt;", 3, '>'}, {"amp;", 4, '&'}, {"nbsp;", 5, ' '}, {"quot;", 5, '"'}, {"apos;", 5, '\''}};
	const char *p = s;
	while (p < end) {
		// memchr finds the next '&', so a run without entities is copied with one append.
		const char *amp = static_cast<const char *>(memchr(p, '&', (size_t)(end - p)));
		if (amp == nullptr) {
			out.append(p, text_length(p, end));
			break;
		}
		out.append(p, (int)(amp - p));
		p = amp + 1;
		// A '&' as the last byte is dropped.
		if (p == end) break;
		int matched = 0;
		for (const auto &entity : entities) {
			if (end - p >= entity.length && memcmp(p, entity.name, (size_t)entity.length) == 0) {
				out.append(entity.c);
				p += entity.length;
				matched = 1;
				break;
			}
		}
		// For an unknown name, only the '&' is dropped and the name is copied on the next pass as
		// plain text: "&foo;" gives "foo;".
		if (matched || *p != '#') continue;
		const char *digits = p + 1;
		const char *q = digits;
		while (q < end && *q >= '0' && *q <= '9') q++;
		// Only decimal digits closed by ';' form a reference: "&#65;" gives "A".
		if (q < end && *q == ';') {
			char bytes[4];
			unsigned code = (unsigned)String::atoi(digits);
			// note: a NUL would end the text early, so "&#0;" gives nothing
			if (code != 0) out.append(bytes, String::utf8Encode(code, bytes));
			p = q + 1;
		} else {
			InlineString text;
			text.assign(digits, (int)(q - digits));
			Log::warning("Xml::decode(): bad character &#%s\n", text.get());
			// Without a closing ';', the "&#" and the digits are dropped, and the text goes on
			// from the first non-digit: "&#12x" warns about "12" and gives "x".
			p = q;
		}
	}
}

namespace {

// Decodes out in place when it holds an entity.
void decode_string(String &out) {
	if (out.find('&') < 0) return;
	InlineString decoded;
	Xml::decode_into(out.get(), out.get() + out.size(), decoded);
	// The result is built in a separate string because decode_into reads out's bytes while it
	// appends.
	out = decoded;
}

} // namespace

// -- Argument vector

Xml::ArgVector::~ArgVector() {
	// Only a block this vector allocated is freed.
	if (isOwner()) delete[] data;
}

Xml::ArgVector &Xml::ArgVector::operator=(const ArgVector &v) {
	if (data == v.data) return *this;
	reserve(v.length);
	length = v.length;
	for (int i = 0; i < length; i++) {
		data[i].name = v.data[i].name;
		data[i].value = v.data[i].value;
		data[i].used = v.data[i].used;
	}
	return *this;
}

void Xml::ArgVector::reallocate(int n) {
	// Fields are copied one by one into the new block before the old one is freed.
	Arg *block = new Arg[(size_t)n];
	for (int i = 0; i < length; i++) {
		block[i].name = data[i].name;
		block[i].value = data[i].value;
		block[i].used = data[i].used;
	}
	if (isOwner()) delete[] data;
	data = block;
	// The capacity is 16 bits wide with the owner bit kept in it.
	capacity = (uint16_t)(n | OwnerBit);
}

void Xml::ArgVector::reserve(int n) {
	// Requests above MaxArgs are capped, so reserve never asks for more than the list can hold.
	if (n > MaxArgs) n = MaxArgs;
	if (getCapacity() < n) reallocate(n);
}

// Returns the slot at length without counting it: the caller fills it and then raises length, as
// append and read_args do. At length 4 and capacity 4 it reallocates to 5 + 2 + 1 = 8 slots.
Xml::Arg *Xml::ArgVector::next_slot() {
	if (length >= MaxArgs) return nullptr;
	if (length >= getCapacity()) {
		int n = length + 1;
		int size = n + n / 2 + 1;
		reallocate(size > MaxArgs ? MaxArgs : size);
	}
	return data + length;
}

int Xml::ArgVector::append(const char *name, const char *value) {
	Arg *slot = next_slot();
	if (slot == nullptr) return 0;
	slot->name = name;
	slot->value = value;
	slot->used = 0;
	// The count rises only after the slot is filled.
	length++;
	return 1;
}

void Xml::ArgVector::remove(int index) {
	// Shifts the later arguments down, keeping their order. The index must come from findArg or
	// lie below the count.
	for (int i = index; i + 1 < length; i++) {
		data[i].name = data[i + 1].name;
		data[i].value = data[i + 1].value;
		data[i].used = data[i + 1].used;
	}
	length--;
}

// -- Construction

Xml::Xml() : flags(0), parent(nullptr), line(0) {}

Xml::Xml(const char *name, const char *args) : Xml() {
	init(name, args);
}

Xml::Xml(const Xml &src) : Xml() {
	copy(src);
}

Xml &Xml::operator=(const Xml &src) {
	if (&src == this) return *this;
	// this lies above src, so src is copied to a snapshot before clear frees it.
	if (src.is_self_or_ancestor(this)) {
		// src lies in the subtree that clear deletes
		Xml snapshot(src);
		clear();
		copy(snapshot);
		return *this;
	}
	clear();
	copy(src);
	return *this;
}

Xml::~Xml() {
	clear();
}

int Xml::init(const char *name, const char *args) {
	arguments.clear();
	this->name = name;
	try {
		// read_args reports parse errors by throwing the message from error; they become a log
		// line and 0.
		return read_args(args, arguments);
	} catch (const char *message) {
		Log::error("%s", message);
		return 0;
	}
}

// Copies the node's own content only; the parent and the children are left alone.
void Xml::copy_fields(const Xml &src) {
	name = src.name;
	arguments = src.arguments;
	data = src.data;
	flags = src.flags;
	line = src.line;
}

void Xml::copy(const Xml &src) {
	if (is_self_or_ancestor(&src)) {
		// the copies would land inside what is being copied
		Xml snapshot(src);
		copy(snapshot);
		return;
	}
	copy_fields(src);
	// Each pair's source children are copied into its target, which then has them at the end.
	struct Pair {
		const Xml *src = nullptr;
		Xml *dst = nullptr;
	};
	// An explicit stack copies a tree of any depth without recursion.
	InlineVector<Pair, 64> work;
	work.append(Pair{&src, this});
	while (work.size() > 0) {
		Pair pair = work[work.size() - 1];
		work.resize(work.size() - 1);
		int n = pair.src->children.size();
		// Copies go after any children the target already has, so child i of the source becomes
		// children[first + i].
		int first = pair.dst->children.size();
		for (int i = 0; i < n; i++) {
			Xml *child = new Xml;
			pair.dst->attach(child);
			child->copy_fields(*pair.src->children[i]);
		}
		// Pushed in reverse, so the first child's subtree is copied first.
		for (int i = n - 1; i >= 0; i--) work.append(Pair{pair.src->children[i], pair.dst->children[first + i]});
	}
}

void Xml::clear() {
	name.clear();
	arguments.clear();
	data = nullptr;
	flags = 0;
	// Taking the node out of its parent first means a deleted node leaves no dangling pointer in
	// its parent's children.
	if (parent != nullptr) detach();
	clearChildren();
}

// -- Tree

void Xml::attach(Xml *node) {
	// No checks are made here; addChild does them and detaches first.
	node->parent = this;
	children.append(node);
}

void Xml::detach() {
	Vector<Xml *> &siblings = parent->children;
	int n = siblings.size();
	for (int i = 0; i < n; i++) {
		if (siblings[i] != this) continue;
		// Shifting keeps the order of the remaining siblings.
		for (int j = i; j + 1 < n; j++) siblings[j] = siblings[j + 1];
		siblings.resize(n - 1);
		break;
	}
	parent = nullptr;
}

int Xml::is_self_or_ancestor(const Xml *node) const {
	for (const Xml *x = this; x != nullptr; x = x->parent) {
		if (x == node) return 1;
	}
	return 0;
}

void Xml::setName(const char *name) {
	this->name = name;
}

int Xml::findChild(const char *name) const {
	for (int i = 0; i < children.size(); i++) {
		if (children[i]->name == name) return i;
	}
	return -1;
}

Xml *Xml::getChild(const char *name) {
	int index = findChild(name);
	return index < 0 ? nullptr : children[index];
}

const Xml *Xml::getChild(const char *name) const {
	int index = findChild(name);
	return index < 0 ? nullptr : children[index];
}

Xml *Xml::addChild(Xml *node) {
	// a node without children can't lie above this one
	if (node == nullptr || node == this || (node->children.size() > 0 && is_self_or_ancestor(node))) {
		Log::error("Xml::addChild(): can't add \"%s\" node to its own subtree\n", node ? node->name.get() : "");
		return nullptr;
	}
	// A node that belongs to another parent is moved, not shared.
	if (node->parent != nullptr) node->detach();
	attach(node);
	return node;
}

Xml *Xml::addChild(const char *name, const char *args) {
	// The new node is owned by this one and deleted by clearChildren.
	Xml *node = new Xml(name, args);
	attach(node);
	return node;
}

Xml *Xml::removeChild(Xml *node) {
	if (node == nullptr || node == this) return nullptr;
	// Any node in this subtree can be removed, not only a direct child; the detached node then
	// belongs to the caller.
	for (const Xml *x = node->parent; x != nullptr; x = x->parent) {
		if (x == this) {
			node->detach();
			return node;
		}
	}
	return nullptr;
}

Xml *Xml::removeChild(const char *path) {
	Xml *node = find(path);
	return node ? removeChild(node) : nullptr;
}

void Xml::clearChildren() {
	// Deletes bottom-up without recursion: a node is deleted once its own children are gone.
	Xml *node = this;
	for (;;) {
		int n = node->children.size();
		if (n > 0) {
			// Descends to the last child until a leaf is reached.
			node = node->children[n - 1];
			continue;
		}
		if (node == this) break;
		Xml *up = node->parent;
		// The leaf is always its parent's last child, so dropping the last slot removes it.
		up->children.resize(up->children.size() - 1);
		node->parent = nullptr;
		// Its parent is already null and it has no children, so its destructor neither detaches
		// nor deletes anything further.
		delete node;
		node = up;
	}
}

// -- Path search

namespace {

// One segment of a path: a name pattern with argument filters, anchored to the direct children
// when it began with '/'. next is the segment that the rest of the path starts with, -1 for
// none; a segment that consumed nothing leads to itself.
struct Segment {
	InlineString pattern;
	Xml::ArgVector filters;
	int anchored = 0;
	int next = -1;
};

int matches(Xml *node, const Segment &segment) {
	// The whole name must match the pattern, and every filter needs an argument present with an
	// equal value. getArg marks the argument used as it does so.
	if (!String::match(segment.pattern.get(), node->getName().get())) return 0;
	for (int i = 0; i < segment.filters.size(); i++) {
		const Xml::Arg &filter = segment.filters[i];
		if (node->findArg(filter.name.get()) < 0) return 0;
		if (node->getArg(filter.name.get()) != filter.value) return 0;
	}
	return 1;
}

} // namespace

Xml *Xml::find(const char *path) {
	if (path == nullptr) return nullptr;
	// An empty path names this node.
	if (path[0] == 0) return this;
	// The path is read once into its chain of segments (the search meets every segment many
	// times), then searched depth first with a stack of its own.
	std::vector<Segment> segments;
	try {
		size_t pos = 0;
		for (;;) {
			segments.emplace_back();
			Segment &segment = segments.back();
			const char *s = path + pos;
			if (*s == '/') {
				segment.anchored = 1;
				s++;
			}
			s += read_string(s, segment.pattern);
			// The pattern stops at '/' or a markup character, and any filters follow up to the
			// next '/'.
			if (*s != 0 && *s != '/') s += read_args(s, segment.filters);
			size_t next = (size_t)(s - path);
			if (*s == 0) break;
			// A segment that consumed no text, as at a '>', points to itself and ends the chain;
			// otherwise the loop would never move on.
			if (next == pos) {
				segment.next = (int)segments.size() - 1;
				break;
			}
			segment.next = (int)segments.size();
			pos = next;
		}
	} catch (const char *message) {
		Log::error("%s", message);
		return nullptr;
	}

	struct Frame {
		Xml *node = nullptr;
		int segment = 0;
		int phase = 0; // 0: direct children against the segment; 1: the whole path below each child
		int child = 0;
	};
	InlineVector<Frame, 64> stack;
	stack.append(Frame{this, 0, 0, 0});
	while (stack.size() > 0) {
		// top is not used after stack.append, which may move the frames.
		Frame &top = stack[stack.size() - 1];
		const Segment &segment = segments[top.segment];
		Xml *node = top.node;
		if (top.child >= node->children.size()) {
			// An unanchored segment, having tried the direct children, searches below each child;
			// an anchored one stops at the direct children.
			if (top.phase == 0 && !segment.anchored) {
				top.phase = 1;
				top.child = 0;
			} else {
				stack.resize(stack.size() - 1);
			}
			continue;
		}
		Xml *child = node->children[top.child++];
		int self = top.segment;
		if (top.phase == 0) {
			if (!matches(child, segment)) continue;
			// The first match in depth-first order is returned.
			if (segment.next < 0) return child;
			stack.append(Frame{child, segment.next, 0, 0});
		} else {
			// a segment that leads to itself has searched this child already
			if (segment.next == self && matches(child, segment)) continue;
			// The child gets a frame with the same segment, so the segment is tried at every depth
			// below.
			stack.append(Frame{child, self, 0, 0});
		}
	}
	return nullptr;
}

const Xml *Xml::find(const char *path) const {
	return const_cast<Xml *>(this)->find(path);
}

// -- Arguments

int Xml::findArg(const char *name) const {
	for (int i = 0; i < arguments.size(); i++) {
		if (arguments[i].name == name) return i;
	}
	return -1;
}

void Xml::setArgName(int index, const char *name) {
	arguments[index].name = name;
}

const String &Xml::getArgValue(int index) {
	// The used flag feeds printUnusedData.
	arguments[index].used = 1;
	return arguments[index].value;
}

void Xml::setArgValue(int index, const char *value) {
	arguments[index].value = value;
}

int Xml::setArg(const char *name, const char *value) {
	int index = findArg(name);
	if (index >= 0) {
		arguments[index].value = value;
		// A new value counts as unused again.
		arguments[index].used = 0;
		return 1;
	}
	// append fails only when the node already holds MaxArgs arguments.
	if (!arguments.append(name, value)) {
		Log::error("Xml::setArg(): can't add \"%s\" argument to \"%s\" node: it holds %d arguments\n", name ? name : "", this->name.get(), (int)MaxArgs);
		return 0;
	}
	return 1;
}

const String &Xml::getArg(const char *name) {
	int index = findArg(name);
	if (index < 0) {
		Log::error("Xml::getArg(): can't find \"%s\" argument in \"%s\" node\n", name ? name : "", this->name.get());
		// A missing argument logs an error and yields the shared empty string.
		return String::emptyString;
	}
	return getArgValue(index);
}

const String &Xml::getArg(const char *name, const String &def) {
	int index = findArg(name);
	// def is returned by reference, so it must outlive the caller's use of the result.
	return index < 0 ? def : getArgValue(index);
}

int Xml::removeArg(const char *name) {
	int index = findArg(name);
	if (index < 0) return 0;
	arguments.remove(index);
	return 1;
}

// -- Data

int Xml::check_data_setter(const char *method) const {
	// Data may only be set on a node without children.
	if (children.size() == 0) return 1;
	Log::error("Xml::%s(): can't set data to the node with %d children\n", method, children.size());
	return 0;
}

void Xml::set_data(const char *text, int length) {
	data.assign(text, length);
}

int Xml::setData(const char *text) {
	if (!check_data_setter("setData")) return 0;
	data = text;
	// Plain data clears both kinds of marked data.
	flags &= ~(FlagRawData | FlagXmlData);
	return 1;
}

int Xml::setRawData(const char *text) {
	if (text != nullptr && strstr(text, "]]>") != nullptr) {
		Log::error("Xml::setRawData(): raw data can't contain \"]]>\"\n");
		return 0;
	}
	if (!check_data_setter("setRawData")) return 0;
	data = text;
	// The raw and XML data flags exclude each other: setting one clears the other.
	flags = (uint8_t)((flags & ~FlagXmlData) | FlagRawData);
	return 1;
}

int Xml::setXmlData(const char *text) {
	if (!check_data_setter("setXmlData")) return 0;
	data = text;
	flags = (uint8_t)((flags & ~FlagRawData) | FlagXmlData);
	return 1;
}

const String &Xml::getData() {
	// Reading the data marks it used for printUnusedData.
	flags |= FlagDataUsed;
	return data.get();
}

const String &Xml::getChildData(const char *name, const String &def) {
	Xml *child = getChild(name);
	return child ? child->getData() : def;
}

// -- Used flags

void Xml::setUsed() {
	walk(this, [](Xml *node, int) {
		// Each node handed to the first callback gets every argument and its data marked used.
		for (int i = 0; i < node->arguments.size(); i++) node->arguments[i].used = 1;
		node->flags |= FlagDataUsed;
	}, [](Xml *, int) {});
}

void Xml::printUnusedData(const char *fileName) const {
	walk(this, [fileName](const Xml *node, int) {
		const char *node_name = node->name.get();
		for (int i = 0; i < node->arguments.size(); i++) {
			const Arg &arg = node->arguments[i];
			if (arg.used) continue;
			if (arg.value.size() > 0) {
				Log::warning("Xml::printUnusedData(): unused argument \"%s=%s\" in \"%s\" node in \"%s\" file\n", arg.name.get(), arg.value.get(), node_name, fileName);
			} else {
				Log::warning("Xml::printUnusedData(): unused argument \"%s\" in \"%s\" node in \"%s\" file\n", arg.name.get(), node_name, fileName);
			}
		}
		// Only nodes with data are reported; leading blanks are skipped in the message.
		if (!node->data.isNull() && !(node->flags & FlagDataUsed)) {
			const char *text = node->data.get().get();
			while (is_blank(*text)) text++;
			Log::warning("Xml::printUnusedData(): unused data \"%s\" in \"%s\" node in \"%s\" file\n", text, node_name, fileName);
		}
	}, [](const Xml *, int) {});
}

// -- Lexical helpers

int Xml::skip_spaces(const char *s) {
	const char *p = s;
	for (; is_blank(*p); p++) {
		// line counts newlines for the line numbers in warnings.
		if (*p == '\n') line++;
	}
	return (int)(p - s);
}

int Xml::token_length(const char *s) {
	const char *p = s;
	while (*p != 0 && !is_blank(*p)) p++;
	return (int)(p - s);
}

int Xml::read_string(const char *s, String &out) {
	const char *p = s + skip_spaces(s);
	if (*p == '"') {
		const char *begin = p + 1;
		// A quoted string has no escapes and runs to the next '"'; newlines inside it still count
		// toward line.
		const char *end = strchr(begin, '"');
		if (end == nullptr) {
			out.assign(begin, text_length(begin, begin + strlen(begin)));
			// error throws, after copying the rest of the text so it can be shown in the message.
			error("Xml::read_string(): unfinished quoted string \"%s\"\n", out.get());
		}
		for (const char *n = begin; (n = static_cast<const char *>(memchr(n, '\n', (size_t)(end - n)))) != nullptr; n++) line++;
		out.assign(begin, text_length(begin, end));
		p = end + 1;
	} else {
		const char *begin = p;
		while (!stop_table.stop[(unsigned char)*p]) p++;
		// A bare string ends at a stop character, so it is empty when s starts at one.
		out.assign(begin, text_length(begin, p));
	}
	// Trailing blanks are skipped too, so the caller sees the next character that matters.
	p += skip_spaces(p);
	return (int)(p - s);
}

// Reads one comma-separated token. For " a , b", begin and end enclose "a" and it returns 5, so
// the next read starts at "b".
int Xml::read_token(const char *s, const char *&begin, const char *&end) {
	const char *p = s;
	while (is_blank(*p)) p++;
	begin = p;
	while (*p != 0 && *p != ',' && !is_blank(*p)) p++;
	end = p;
	while (is_blank(*p)) p++;
	if (*p == ',') p++;
	while (is_blank(*p)) p++;
	return (int)(p - s);
}

int Xml::read_token(const char *s, String &out) {
	const char *begin, *end;
	int n = read_token(s, begin, end);
	out.assign(begin, (int)(end - begin));
	return n;
}

int Xml::read_args(const char *s, ArgVector &args) {
	args.clear();
	if (s == nullptr) return 0;
	const char *p = s + skip_spaces(s);
	NameIndex index;
	std::vector<int> earlier;
	int warnings = 0;
	// The list ends at the end of the text or at a markup character that closes or continues the
	// tag.
	while (*p != 0 && *p != '<' && *p != '>' && *p != '/' && *p != '=') {
		Arg *arg = args.next_slot();
		// error throws, so a full list never writes through a null slot.
		if (arg == nullptr) error("Xml::read_args(): more than %d arguments\n", (int)MaxArgs);
		p += read_string(p, arg->name);
		decode_string(arg->name);
		arg->value.clear();
		arg->used = 0;
		if (*p == '=') {
			// A value without quotes still counts, read up to the next stop character.
			if (p[1] != '"') {
				Log::warning("Xml::read_args(): invalid XML, attribute '%s' must have quotes around its value in line %d\n", arg->name.get(), line + 1);
			}
			p++;
			p += read_string(p, arg->value);
			decode_string(arg->value);
		}
		if (warnings < MaxDuplicateWarnings) {
			// The new argument's index is args.length, so it is compared only with earlier ones
			// and never with itself.
			index.findEarlier(args, args.length, earlier);
			for (int i : earlier) {
				// The cap also holds within one name's matches.
				if (warnings++ == MaxDuplicateWarnings) break;
				Log::warning("Xml::read_args(): \"%s\" argument is already defined with \"%s\" value\n", arg->name.get(), args[i].value.get());
			}
		}
		// Only here does the new argument count.
		args.length++;
	}
	return (int)(p - s);
}

// -- Entities

static void append_encoded(String &out, const char *s, int amp_only) {
	// A null text appends nothing.
	if (s == nullptr) return;
	const char *run = s;
	for (const char *p = s;; p++) {
		const char *entity = nullptr;
		switch (*p) {
			// At the end the pending run is copied in one piece.
			case 0: out.append(run, (int)(p - run)); return;
			case '&': entity = "&amp;"; break;
			// With amp_only set, only '&' is replaced.
			case '"': entity = amp_only ? nullptr : "&quot;"; break;
			case '\'': entity = amp_only ? nullptr : "&apos;"; break;
			case '<': entity = amp_only ? nullptr : "&lt;"; break;
			case '>': entity = amp_only ? nullptr : "&gt;"; break;
		}
		if (entity == nullptr) continue;
		out.append(run, (int)(p - run));
		out.append(entity);
		run = p + 1;
	}
}

InlineString Xml::encode(const char *s) {
	InlineString ret;
	append_encoded(ret, s, 0);
	return ret;
}

InlineString Xml::encodeAmp(const char *s) {
	InlineString ret;
	append_encoded(ret, s, 1);
	return ret;
}

InlineString Xml::decode(const char *s) {
	InlineString ret;
	// A null text gives an empty result.
	if (s != nullptr) decode_into(s, s + strlen(s), ret);
	return ret;
}

void Xml::error(const char *format, ...) {
	// note: one buffer per thread, so the text lives until this thread's next parse error
	static thread_local InlineString message;
	va_list args;
	va_start(args, format);
	message.vprintf(format, args);
	va_end(args);
	// The thrown pointer points into the thread-local buffer; init and find catch it and log it.
	throw static_cast<const char *>(message.get());
}
