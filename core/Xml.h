// Xml: one node of an XML document held in memory; a document is its root node. A node has a
// name, ordered arguments (the attributes), an optional data text (the element's text), a parent
// link and ordered children, which it owns. Nodes made with new live in a FixedPool; a root may
// also live on the stack or as a member.
//
// Every walk over a tree (destruction, copy, search, the writers, the used-flag reports) runs
// without recursion, so a tree of any depth is safe; the readers refuse documents nested deeper
// than MaxDepth levels, and the file writers refuse such trees.
//
// The text form is read and written in XmlText.cpp, the binary "xml3" form in XmlBinary.cpp, the
// typed accessors are in XmlAccessors.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/FixedPool.h"
#include "core/String.h"
#include "core/Vector.h"

class Stream;

class Xml : public FixedPool<Xml, 128> {
public:
	// One argument. used turns 1 when a getter reads the value.
	struct Arg {
		String name;
		String value;
		uint8_t used = 0;
	};

	// The argument list: a Vector of Arg with a 16-bit count and capacity (bit 15 of the capacity
	// marks an owned heap block), so a node holds at most MaxArgs arguments. Every slot of the
	// block is a constructed Arg; removing and clearing keep the slots for reuse.
	class ArgVector {
	public:
		ArgVector() : length(0), capacity(0), data(nullptr) {}
		ArgVector(const ArgVector &v) : ArgVector() { *this = v; }
		~ArgVector();
		// Reserves exactly v's count, then assigns name, value and used one by one.
		ArgVector &operator=(const ArgVector &v);

		int size() const { return length; }
		int getCapacity() const { return capacity & CapacityMask; }
		int isOwner() const { return (capacity & OwnerBit) != 0; }
		Arg &operator[](int index) { return data[index]; }
		const Arg &operator[](int index) const { return data[index]; }

		// Appends (growth n + n/2 + 1); 0, changing nothing, when MaxArgs are held already.
		int append(const char *name, const char *value);
		// Moves the later arguments down one place.
		void remove(int index);
		void clear() { length = 0; }
		// Room for exactly n arguments (at most MaxArgs).
		void reserve(int n);

	private:
		friend class Xml;
		enum : uint16_t { OwnerBit = 0x8000, CapacityMask = 0x7fff };
		void reallocate(int n);
		Arg *next_slot();

		int16_t length;
		uint16_t capacity;
		Arg *data;
	};

	// The binary form's string tables, built for one save or one load.
	struct BinaryTables {
		Vector<String> names;
		Vector<String> arg_names;
		Vector<String> arg_values;
		Vector<int> value_counts;
		Vector<String> data_texts;
		Vector<int> data_counts;
	};

	// Four floats x, y, z, w, for the four-float accessors.
	struct Float4 {
		float x, y, z, w;
	};

	enum {
		MaxArgs = 0x7fff,
		// Deepest nesting the readers accept and save writes; deeper documents fail to load.
		MaxDepth = 4096,
		// Most bytes that the copies of table strings may take in one xml3 load: beyond any
		// real document, and a file that asks for more is refused before anything is built.
		MaxRepeatedBytes = 1 << 30,
	};

	// Data flags.
	enum {
		FlagDataUsed = 1 << 0,
		FlagRawData = 1 << 1, // written as a CDATA section
		FlagXmlData = 1 << 2, // written without escaping
	};

	Xml();
	// An empty node, then init (name, args).
	Xml(const char *name, const char *args = nullptr);
	// An empty node, then copy (src).
	Xml(const Xml &src);
	// Nothing when src is this node; else the node becomes a copy of src (a src inside this
	// node's subtree is copied before the subtree goes).
	Xml &operator=(const Xml &src);
	// Detaches the node from its parent and deletes its subtree.
	virtual ~Xml();

	// Four-float values, (0, 0, 0, 1) where nothing is read (XmlAccessors.cpp).
	virtual int setFloat4Arg(const char *name, float x, float y, float z, float w);
	virtual Float4 getFloat4Arg(const char *name);
	virtual int setFloat4Data(float x, float y, float z, float w);
	virtual Float4 getFloat4Data();

	// -- Tree

	// Argument count 0, the name assigned, then the arguments read from args as in a start tag;
	// returns the characters of args consumed (0 for NULL). A read error is logged and ends the
	// arguments.
	int init(const char *name, const char *args = nullptr);
	// Assigns name, arguments, data, flags and line from src and appends deep copies of src's
	// children after the node's own. src may be this node or lie above or below it: a snapshot
	// of src is copied then.
	void copy(const Xml &src);
	// Empties name, arguments, data and flags, detaches the node from its parent and deletes the
	// children; line stays.
	void clear();

	void setName(const char *name);
	const String &getName() const { return name; }
	Xml *getParent() { return parent; }
	const Xml *getParent() const { return parent; }

	int getNumChildren() const { return children.size(); }
	Xml *getChild(int index) { return children[index]; }
	const Xml *getChild(int index) const { return children[index]; }
	// Index of the first direct child of that name, or -1.
	int findChild(const char *name) const;
	int isChild(const char *name) const { return findChild(name) != -1; }
	// The first direct child of that name, or NULL.
	Xml *getChild(const char *name);
	const Xml *getChild(const char *name) const;
	// Appends node, which the node then owns; a node that has a parent is detached from it first.
	// Returns node; NULL, with a message, for NULL or for this node or one above it.
	Xml *addChild(Xml *node);
	// Appends a new Xml (name, args).
	Xml *addChild(const char *name, const char *args = nullptr);
	// Detaches node from its parent when it lies in this node's subtree, without deleting it;
	// returns it, or NULL when it is not in the subtree.
	Xml *removeChild(Xml *node);
	Xml *removeChild(const char *path);
	// Deletes every child with its subtree.
	void clearChildren();

	// The node at path, or NULL. Segments are separated by '/': a name pattern ('*', '?', '|' as
	// in String::match) and optional argument filters written as in a start tag (* id="x").
	// Without a leading '/' the first segment matches at any depth, direct children first; later
	// segments match direct children. An empty path gives this node, NULL gives NULL. Filters
	// set the used flag of the arguments they read. A path that cannot be read is logged.
	Xml *find(const char *path);
	const Xml *find(const char *path) const;

	// -- Arguments

	int getNumArgs() const { return arguments.size(); }
	int findArg(const char *name) const;
	int isArg(const char *name) const { return findArg(name) != -1; }
	const String &getArgName(int index) const { return arguments[index].name; }
	void setArgName(int index, const char *name);
	// Sets the argument's used flag.
	const String &getArgValue(int index);
	// Keeps the used flag.
	void setArgValue(int index, const char *value);
	// Replaces the first argument of that name (its used flag cleared) or appends one; 1, or 0
	// with a message when the node holds MaxArgs arguments already.
	int setArg(const char *name, const char *value);
	// The first argument of that name, its used flag set; a missing one is logged and gives
	// String::emptyString.
	const String &getArg(const char *name);
	// The same without a message: def when there is no such argument.
	const String &getArg(const char *name, const String &def);
	// 1 when an argument of that name was removed.
	int removeArg(const char *name);

	// -- Data

	// Refused (0, logged) on a node with children. An empty text leaves the node without data.
	int setData(const char *text);
	// Data written as CDATA; a text holding "]]>" is refused too.
	int setRawData(const char *text);
	// Data written as it stands, without escaping.
	int setXmlData(const char *text);
	// Sets the data-used flag; String::emptyString when there is no data.
	const String &getData();
	// The data of the first direct child of that name (its data-used flag set), or def.
	const String &getChildData(const char *name, const String &def);
	int getFlags() const { return flags; }

	// -- Used flags

	// Marks every argument and data text of the subtree as read.
	void setUsed();
	// Warns about every argument and data text of the subtree that was never read.
	void printUnusedData(const char *fileName) const;

	// -- Typed accessors (XmlAccessors.cpp). Number texts are read with the String parsers;
	// arrays are split by blanks and at most one comma between elements.

	int setBoolArg(const char *name, int value);
	int setIntArg(const char *name, int value, int radix = 10);
	int setIntArrayArg(const char *name, const int *values, int count, int radix = 10);
	int setIntArrayArg(const char *name, const Vector<int> &values, int radix = 10);
	int setFloatArg(const char *name, float value);
	int setFloatArrayArg(const char *name, const float *values, int count);
	int setFloatArrayArg(const char *name, const Vector<float> &values);
	int setDoubleArg(const char *name, double value);
	int setDoubleArrayArg(const char *name, const double *values, int count);
	int setDoubleArrayArg(const char *name, const Vector<double> &values);
	int setStringArrayArg(const char *name, const Vector<String> &values);

	int getBoolArg(const char *name);
	int getBoolArg(const char *name, int def);
	int getIntArg(const char *name);
	int getIntArg(const char *name, int def);
	float getFloatArg(const char *name);
	float getFloatArg(const char *name, float def);
	double getDoubleArg(const char *name);
	double getDoubleArg(const char *name, double def);
	// Exactly count elements: 1, or 0 with a message when there are fewer or more.
	int getIntArrayArg(const char *name, int *values, int count);
	int getFloatArrayArg(const char *name, float *values, int count);
	int getDoubleArrayArg(const char *name, double *values, int count);
	// Every element; 1 when there was at least one.
	int getIntArrayArg(const char *name, Vector<int> &values);
	int getFloatArrayArg(const char *name, Vector<float> &values);
	int getDoubleArrayArg(const char *name, Vector<double> &values);
	// The value cut at every ','; always 1.
	int getStringArrayArg(const char *name, Vector<String> &values);

	int setBoolData(int value);
	int setIntData(int value, int radix = 10);
	int setIntArrayData(const int *values, int count, int radix = 10);
	int setIntArrayData(const Vector<int> &values, int radix = 10);
	int setLongData(long long value);
	int setFloatData(float value);
	int setFloatArrayData(const float *values, int count);
	int setFloatArrayData(const Vector<float> &values);
	int setDoubleData(double value);
	int setDoubleArrayData(const double *values, int count);
	int setDoubleArrayData(const Vector<double> &values);
	// Joined by separator (NULL: ",").
	int setStringArrayData(const Vector<String> &values, const char *separator = nullptr);

	int getBoolData();
	int getIntData();
	long long getLongData();
	float getFloatData();
	double getDoubleData();
	int getIntArrayData(int *values, int count);
	int getFloatArrayData(float *values, int count);
	int getDoubleArrayData(double *values, int count);
	int getIntArrayData(Vector<int> &values);
	int getFloatArrayData(Vector<float> &values);
	int getDoubleArrayData(Vector<double> &values);
	// Checked forms of the int and float getters of the data: the same reads and messages (under
	// the names of the plain getters), but each element must be wholly a number, which the plain
	// getters never ask: an int an optional sign and decimal digits within 32 bits, a float a
	// decimal in String::decimalEnd's form, read as String::atof reads it (so one beyond the float
	// range is an infinity). The first element that is not ("abc", "NaN", "INF", "1.5x", "0x10",
	// "2.5" for an int, an empty one between commas) ends the read: its text goes to bad and the
	// result is -1, without a message, for the caller to say where it stands; the values before it
	// are stored. Blanks that end the text are no element.
	int getIntArrayDataChecked(int *values, int count, String &bad);
	int getFloatArrayDataChecked(float *values, int count, String &bad);
	int getIntArrayDataChecked(Vector<int> &values, String &bad);
	int getFloatArrayDataChecked(Vector<float> &values, String &bad);
	// The data cut at every separator (NULL or empty: ","); 0 for no data.
	int getStringArrayData(Vector<String> &values, const char *separator = nullptr);

	int getChildBoolData(const char *name, int def);
	int getChildIntData(const char *name, int def);
	long long getChildLongData(const char *name, long long def);
	float getChildFloatData(const char *name, float def);
	double getChildDoubleData(const char *name, double def);
	int getChildIntArrayData(const char *name, int *values, int count);
	int getChildFloatArrayData(const char *name, float *values, int count);
	int getChildDoubleArrayData(const char *name, double *values, int count);

	// -- Text and files (XmlText.cpp)

	// The document in text (UTF-8) becomes this node; 1, or 0 after logging the parse error.
	int parse(const char *text);
	// Reads a text file (UTF-8, or UTF-16 with a byte-order mark) or an "xml3" file; 1, or 0
	// after a logged failure.
	int load(const char *name);
	// Writes the node and its subtree as text (binary 0) or "xml3"; 1, or 0 with a message when
	// the file can't be created or written, or when the subtree is deeper than MaxDepth levels,
	// which the readers refuse (then the file is not touched).
	int save(const char *name, int binary = 0);
	// The compact text of this node (NULL path) or of the inner content of the node at path.
	InlineString getSubTree(const char *path = nullptr);
	// The same with one tab per depth and one element per line.
	InlineString getFormattedSubTree(const char *path = nullptr);

	// -- Lexical helpers, shared by the readers, the path search and the accessors. The ones
	// that pass newlines add them to line.

	// Leading blanks (" \t\n\r").
	int skip_spaces(const char *s);
	// Leading characters that are not blanks.
	static int token_length(const char *s);
	// One name or value into out: a double-quoted text (no escapes), or a bare run up to one of
	// "<>/= \t\n\r"; the blanks around it are consumed too. Throws on an unfinished quote.
	int read_string(const char *s, String &out);
	// One array element into out: up to the next blank or ','; then blanks, at most one ',' and
	// blanks are consumed. 0 only at the end of the text.
	static int read_token(const char *s, String &out);
	// The same without the copy: the element is [begin, end).
	static int read_token(const char *s, const char *&begin, const char *&end);
	// The arguments of a start tag or of a path filter into args (decoded; warnings for
	// unquoted values and repeated names); stops at "<>/=" or the end. 0 for NULL.
	int read_args(const char *s, ArgVector &args);
	// '"', '&', '\'', '<' and '>' as entities.
	static InlineString encode(const char *s);
	// Only '&' as an entity.
	static InlineString encodeAmp(const char *s);
	// The five entities, "&nbsp;" and decimal character references replaced.
	static InlineString decode(const char *s);
	// Appends the decoded form of [s, end) to out.
	static void decode_into(const char *s, const char *end, String &out);
	// Raises the parse error with the formatted message; caught by parse and load.
	[[noreturn]] static void error(const char *format, ...) __attribute__((format(printf, 1, 2)));

	// Blanks, processing instructions, comments and declarations at s.
	size_t skip_comments(const char *s);
	// Parses one element at s into this node; returns the characters consumed.
	size_t do_parse(const char *s);
	void get_sub_tree(String &out);
	void get_formatted_sub_tree(String &out, int depth);

	// -- Binary form (XmlBinary.cpp)

	int collect_binary_tables(BinaryTables &tables) const;
	int write_binary_tables(Stream &stream, BinaryTables &tables) const;
	int write_binary_node(Stream &stream, BinaryTables &tables) const;
	static int write_binary_string(Stream &stream, const String &text);
	// The readers raise the parse error on damaged data.
	int read_binary_tables(Stream &stream, BinaryTables &tables);
	int read_binary_node(Stream &stream, BinaryTables &tables);
	static InlineString read_binary_string(Stream &stream);

private:
	friend class XmlParser;

	// Visits root's subtree in document order without recursion: enter (node, depth) before a
	// node's children, leave (node, depth) after them.
	template <class Node, class Enter, class Leave>
	static void walk(Node *root, Enter &&enter, Leave &&leave) {
		struct Frame {
			Node *node = nullptr;
			int next = 0;
		};
		InlineVector<Frame, 64> stack;
		enter(root, 0);
		stack.append(Frame{root, 0});
		while (stack.size() > 0) {
			Frame &top = stack[stack.size() - 1];
			if (top.next < top.node->children.size()) {
				Node *child = top.node->children[top.next++];
				enter(child, stack.size());
				stack.append(Frame{child, 0});
			} else {
				leave(top.node, stack.size() - 1);
				stack.resize(stack.size() - 1);
			}
		}
	}

	// Takes node as the last child; node has no parent.
	void attach(Xml *node);
	// Takes the node out of its parent's children.
	void detach();
	// 1 when node is this node or lies above it.
	int is_self_or_ancestor(const Xml *node) const;
	// Assigns everything but the children.
	void copy_fields(const Xml &src);
	// Assigns the data text without touching the flags.
	void set_data(const char *text, int length);
	int check_data_setter(const char *method) const;
	// The subtree's text, compact (depth < 0) or formatted from depth, appended to out; with a
	// stream, out goes there whenever it has grown large, and ok turns 0 on a failed write.
	void write_text(String &out, int depth, Stream *stream, int &ok);
	// Levels of the subtree: 1 for a node without children.
	int depth() const;
	int save_text(Stream &stream);
	int save_binary(Stream &stream) const;
	// The records after the tables, into root and new children; with root NULL they are only
	// checked, and the copies of table strings counted, and nothing is built.
	static void read_binary_records(Stream &stream, BinaryTables &tables, Xml *root);
	int load_binary(const char *data, size_t size);
	// do_parse; with release_text, the text's pages go back to the kernel behind the parser.
	size_t parse_text(const char *s, int release_text);

	String name;
	ArgVector arguments;
	StringHolder data;
	uint8_t flags;
	Xml *parent;
	Vector<Xml *> children;
	int32_t line;
};
