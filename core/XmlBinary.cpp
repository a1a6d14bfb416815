// The binary "xml3" form of an Xml tree: every distinct node and argument name once in a table,
// argument values and data texts used more than once in tables too, and the nodes in pre-order
// as small records that refer to the tables.
//
//   magic "xml3" | names | argument names | argument values | data texts | root record ...
//   table:  count (compressed) | strings
//   string: length (uint8, or 0xFF and an int32) | bytes
//   record: name index | argument count (uint8, or 0xFF and an int32) | arguments
//           | child byte (count 0-62, or 63 and a compressed count; 0x40 data, 0x80 raw data)
//           | data (flag 1 and a table index, or flag 0 and a string) | children
//   index:  uint8 for tables of up to 255 entries, uint16 up to 65535, else int32
//
// The reader trusts nothing: every index, count and length is checked against its table and the
// bytes left, and a damaged file raises the parse error that Xml::load reports. A table string
// is copied into every node that refers to it, so a few bytes can ask for a large tree; the
// copies of one load are bounded by Xml::MaxRepeatedBytes, counted before the tree is built.
#include "core/Xml.h"

#include "core/Stream.h"
#include "core/platform/Platform.h"

#include <cstring>
#include <vector>

namespace {

uint64_t hash_bytes(const char *s, int length) {
	uint64_t h = 14695981039346656037ull;
	for (int i = 0; i < length; i++) h = (h ^ (unsigned char)s[i]) * 1099511628211ull;
	return h;
}

// Finds a text among the strings of a table by a hash of their contents, so that collecting
// and writing stay linear in the strings of a large document.
class TableIndex {
public:
	explicit TableIndex(const Vector<String> &strings) : strings(strings) { rebuild(); }

	// The index of text in the table, or -1.
	int find(const String &text) const {
		uint64_t hash = hash_bytes(text.get(), text.size());
		for (size_t slot = hash & mask();; slot = (slot + 1) & mask()) {
			const Entry &e = entries[slot];
			if (e.index < 0) return -1;
			if (e.hash == hash && strings[e.index] == text) return e.index;
		}
	}

	// Enters the table's last string.
	void addLast() {
		if ((size_t)strings.size() * 2 > entries.size()) {
			rebuild();
			return;
		}
		int index = strings.size() - 1;
		insert(index, hash_bytes(strings[index].get(), strings[index].size()));
	}

	void rebuild() {
		size_t size = 64;
		while (size < (size_t)strings.size() * 4) size *= 2;
		entries.assign(size, Entry());
		for (int i = 0; i < strings.size(); i++) insert(i, hash_bytes(strings[i].get(), strings[i].size()));
	}

private:
	struct Entry {
		uint64_t hash = 0;
		int index = -1;
	};

	size_t mask() const { return entries.size() - 1; }

	void insert(int index, uint64_t hash) {
		size_t slot = hash & mask();
		while (entries[slot].index >= 0) slot = (slot + 1) & mask();
		entries[slot].hash = hash;
		entries[slot].index = index;
	}

	const Vector<String> &strings;
	std::vector<Entry> entries;
};

// Adds text to a table of distinct strings (with counts when counts is given).
void enter(Vector<String> &strings, Vector<int> *counts, TableIndex &index, const String &text) {
	int i = index.find(text);
	if (i >= 0) {
		if (counts) (*counts)[i]++;
		return;
	}
	strings.append(text);
	if (counts) counts->append(1);
	index.addLast();
}

// Drops the entries used once: the last entry moves into the place of a dropped one, and that
// place is examined again.
void thin(Vector<String> &strings, Vector<int> &counts) {
	for (int i = 0; i < strings.size();) {
		if (counts[i] > 1) {
			i++;
			continue;
		}
		int last = strings.size() - 1;
		strings[i] = strings[last];
		counts[i] = counts[last];
		strings.resize(last);
		counts.resize(last);
	}
}

int write_index(Stream &stream, int count, int index) {
	if (count <= 255) return stream.writeUChar((unsigned char)index);
	if (count <= 65535) return stream.writeUShort((uint16_t)index);
	return stream.writeInt(index);
}

int write_table(Stream &stream, const Vector<String> &strings) {
	int ok = stream.writeInt2(strings.size());
	for (int i = 0; i < strings.size(); i++) ok &= Xml::write_binary_string(stream, strings[i]);
	return ok;
}

// A Stream over the bytes of a file in memory, the xml3 reader's source. The stream that reads
// the bytes last gives their pages back to the kernel behind it.
class ByteStream : public Stream {
public:
	ByteStream(const char *data, size_t size, int release) : data(data), size(size), position(0), released(0), release(release) {}

	size_t getSize() const { return size; }
	// The next n bytes in place; n is at most the bytes left.
	const char *take(size_t n) {
		const char *p = data + position;
		position += n;
		return p;
	}

	int isValid() const override { return 1; }
	int isOpened() const override { return 1; }
	int isAvailable() const override { return position < size; }
	size_t read(void *out, size_t element, size_t count) override {
		size_t n = element ? (size - position) / element : count;
		if (n > count) n = count;
		memcpy(out, data + position, n * element);
		position += n * element;
		if (n < count) error = 1;
		if (release && position - released >= ReleaseStep) {
			Platform::releasePages(const_cast<char *>(data + released), position - released);
			released = position;
		}
		return n;
	}
	size_t write(const void *, size_t, size_t count) override {
		if (count) error = 1;
		return 0;
	}
	int64_t getBytesLeft() const override { return (int64_t)(size - position); }

private:
	static const size_t ReleaseStep = 4 << 20;

	const char *data;
	size_t size;
	size_t position;
	size_t released;
	int release;
};

// The length of a string (Xml::read_binary_string), checked against the bytes left.
int read_string_length(Stream &stream) {
	int64_t left = stream.getBytesLeft();
	if (left < 1) Xml::error("Xml::read_binary_string(): unexpected end of data\n");
	int length = stream.readUChar();
	if (length == 255) {
		if (left < 5) Xml::error("Xml::read_binary_string(): unexpected end of data\n");
		length = stream.readInt();
		left -= 4;
	}
	if (length < 0 || length > left - 1) Xml::error("Xml::read_binary_string(): bad length %d\n", length);
	return length;
}

void check_string_bytes(const char *s, int length) {
	// note: every text of a tree is a C string; the text writer would end its file at a NUL
	if (memchr(s, 0, (size_t)length) != nullptr) Xml::error("Xml::read_binary_string(): NUL byte in a string of %d bytes\n", length);
}

// The checked reads of the binary reader. Positions in messages are file offsets when the stream
// holds a whole file after its magic, as Xml::load gives it.
class BinaryReader {
public:
	BinaryReader(Stream &stream, Xml::BinaryTables &tables) : stream(stream), tables(tables), total(stream.getBytesLeft()) {
		bytes = dynamic_cast<ByteStream *>(&stream);
		if (bytes) total = (int64_t)bytes->getSize();
	}

	long long offset() const { return 4 + (long long)(total - stream.getBytesLeft()); }
	int64_t left() const { return stream.getBytesLeft(); }

	[[noreturn]] void truncated() const {
		Xml::error("Xml::read_binary_node(): unexpected end of data at byte %lld\n", offset());
	}

	void need(int64_t bytes) const {
		if (left() < bytes) truncated();
	}

	int u8() {
		need(1);
		return stream.readUChar();
	}

	int count() {
		long long at = offset();
		int32_t value = stream.readInt2();
		if (stream.getError()) truncated();
		if (value < 0) Xml::error("Xml::read_binary_node(): bad count %d at byte %lld\n", value, at);
		return value;
	}

	int index(int size, const char *what) {
		long long at = offset();
		int value;
		if (size <= 255) {
			value = u8();
		} else if (size <= 65535) {
			need(2);
			value = stream.readUShort();
		} else {
			need(4);
			value = stream.readInt();
		}
		if (value < 0 || value >= size) Xml::error("Xml::read_binary_node(): bad %s index %d at byte %lld\n", what, value, at);
		return value;
	}

	int flag() {
		long long at = offset();
		int value = u8();
		if (value > 1) Xml::error("Xml::read_binary_node(): bad flag %d at byte %lld\n", value, at);
		return value;
	}

	// A table string copied into a node. A few bytes of records can copy a long string many
	// times over, so the copies of one load are bounded by a size that no real document needs.
	const String &copy(const Vector<String> &table, int i) {
		copied += table[i].size() + 1;
		if (copied > Xml::MaxRepeatedBytes) {
			Xml::error("Xml::read_binary_node(): repeated strings take more than %lld bytes at byte %lld\n", (long long)Xml::MaxRepeatedBytes, offset());
		}
		return table[i];
	}

	// Steps over an inline string, checked as Xml::read_binary_string checks it.
	void skip_string() {
		if (bytes == nullptr) {
			Xml::read_binary_string(stream);
			return;
		}
		int length = read_string_length(stream);
		check_string_bytes(bytes->take((size_t)length), length);
	}

	void table(Vector<String> &strings) {
		long long at = offset();
		int n = count();
		// every string takes a byte at least
		if (n > left()) Xml::error("Xml::read_binary_tables(): bad count %d at byte %lld\n", n, at);
		strings.clear();
		strings.reserve(n);
		for (int i = 0; i < n; i++) strings.append(Xml::read_binary_string(stream));
	}

	Stream &stream;
	Xml::BinaryTables &tables;

private:
	ByteStream *bytes = nullptr;
	int64_t total;
	long long copied = 0;
};

} // namespace

// -- Writer

int Xml::write_binary_string(Stream &stream, const String &text) {
	int length = text.size();
	int ok;
	if (length < 255) {
		ok = stream.writeUChar((unsigned char)length);
	} else {
		ok = stream.writeUChar(255);
		ok &= stream.writeInt(length);
	}
	if (length > 0) ok &= stream.write(text.get(), 1, (size_t)length) == (size_t)length;
	return ok;
}

int Xml::collect_binary_tables(BinaryTables &tables) const {
	// room for everything at once: a growing table copies every string it holds
	int nodes = 0, args = 0, texts = 0;
	walk(this, [&](const Xml *node, int) {
		nodes++;
		args += node->arguments.size();
		texts += !node->data.isNull();
	}, [](const Xml *, int) {});
	tables.names.grow(tables.names.size() + nodes);
	tables.arg_names.grow(tables.arg_names.size() + args);
	tables.arg_values.grow(tables.arg_values.size() + args);
	tables.value_counts.grow(tables.value_counts.size() + args);
	tables.data_texts.grow(tables.data_texts.size() + texts);
	tables.data_counts.grow(tables.data_counts.size() + texts);

	TableIndex names(tables.names), arg_names(tables.arg_names), values(tables.arg_values), texts_index(tables.data_texts);
	walk(this, [&](const Xml *node, int) {
		enter(tables.names, nullptr, names, node->name);
		for (int i = 0; i < node->arguments.size(); i++) {
			enter(tables.arg_names, nullptr, arg_names, node->arguments[i].name);
			enter(tables.arg_values, &tables.value_counts, values, node->arguments[i].value);
		}
		if (!node->data.isNull()) enter(tables.data_texts, &tables.data_counts, texts_index, node->data.get());
	}, [](const Xml *, int) {});
	return 1;
}

int Xml::write_binary_tables(Stream &stream, BinaryTables &tables) const {
	thin(tables.arg_values, tables.value_counts);
	thin(tables.data_texts, tables.data_counts);
	int ok = write_table(stream, tables.names);
	ok &= write_table(stream, tables.arg_names);
	ok &= write_table(stream, tables.arg_values);
	ok &= write_table(stream, tables.data_texts);
	return ok;
}

int Xml::write_binary_node(Stream &stream, BinaryTables &tables) const {
	TableIndex names(tables.names), arg_names(tables.arg_names), values(tables.arg_values), texts(tables.data_texts);
	int ok = 1;
	walk(this, [&](const Xml *node, int) {
		ok &= write_index(stream, tables.names.size(), names.find(node->name));
		int n = node->arguments.size();
		if (n < 255) {
			ok &= stream.writeUChar((unsigned char)n);
		} else {
			ok &= stream.writeUChar(255);
			ok &= stream.writeInt(n);
		}
		for (int i = 0; i < n; i++) {
			const Arg &arg = node->arguments[i];
			ok &= write_index(stream, tables.arg_names.size(), arg_names.find(arg.name));
			int value = values.find(arg.value);
			if (value >= 0) {
				ok &= stream.writeUChar(1);
				ok &= write_index(stream, tables.arg_values.size(), value);
			} else {
				ok &= stream.writeUChar(0);
				ok &= write_binary_string(stream, arg.value);
			}
		}
		int has_data = !node->data.isNull();
		int data_bits = !has_data ? 0 : (node->flags & FlagRawData) ? 0x80 : 0x40;
		int children = node->children.size();
		if (children < 63) {
			ok &= stream.writeUChar((unsigned char)(children | data_bits));
		} else {
			ok &= stream.writeUChar((unsigned char)(63 | data_bits));
			ok &= stream.writeInt2(children);
		}
		if (has_data) {
			int text = texts.find(node->data.get());
			if (text >= 0) {
				ok &= stream.writeUChar(1);
				ok &= write_index(stream, tables.data_texts.size(), text);
			} else {
				ok &= stream.writeUChar(0);
				ok &= write_binary_string(stream, node->data.get());
			}
		}
	}, [](const Xml *, int) {});
	return ok;
}

int Xml::save_binary(Stream &stream) const {
	BinaryTables tables;
	collect_binary_tables(tables);
	int ok = stream.getByteSwap() ? stream.writeIntSwapped(0x336c6d78) : stream.writeInt(0x336c6d78);
	ok &= write_binary_tables(stream, tables);
	ok &= write_binary_node(stream, tables);
	return ok && !stream.getError();
}

// -- Reader

InlineString Xml::read_binary_string(Stream &stream) {
	InlineString ret;
	int length = read_string_length(stream);
	ret.resize(length);
	if (length > 0) stream.read(ret.get(), 1, (size_t)length);
	check_string_bytes(ret.get(), length);
	return ret;
}

int Xml::read_binary_tables(Stream &stream, BinaryTables &tables) {
	BinaryReader reader(stream, tables);
	reader.table(tables.names);
	reader.table(tables.arg_names);
	reader.table(tables.arg_values);
	reader.table(tables.data_texts);
	return 1;
}

int Xml::read_binary_node(Stream &stream, BinaryTables &tables) {
	read_binary_records(stream, tables, this);
	return 1;
}

void Xml::read_binary_records(Stream &stream, BinaryTables &tables, Xml *root) {
	BinaryReader reader(stream, tables);
	struct Frame {
		Xml *node = nullptr;
		int remaining = 0;
	};
	InlineVector<Frame, 64> open;
	// children announced by the open nodes and not read yet: each record takes three bytes at
	// least, so together they can't claim more than the bytes left
	int64_t pending = 0;
	Xml *node = root;
	for (;;) {
		// one record, into node when there is one
		const String &name = reader.copy(tables.names, reader.index(tables.names.size(), "name"));
		if (node) node->name = name;
		long long at = reader.offset();
		int args = reader.u8();
		if (args == 255) {
			reader.need(4);
			args = stream.readInt();
		}
		// an argument takes three bytes at least
		if (args < 0 || args > MaxArgs || (pending + args) * 3 > reader.left()) {
			error("Xml::read_binary_node(): bad argument count %d at byte %lld\n", args, at);
		}
		if (node) {
			node->arguments.clear();
			node->arguments.reserve(args);
		}
		for (int i = 0; i < args; i++) {
			const String &arg_name = reader.copy(tables.arg_names, reader.index(tables.arg_names.size(), "argument name"));
			Arg *arg = nullptr;
			if (node) {
				arg = node->arguments.next_slot();
				arg->name = arg_name;
				arg->used = 0;
			}
			if (reader.flag()) {
				const String &value = reader.copy(tables.arg_values, reader.index(tables.arg_values.size(), "argument value"));
				if (arg) arg->value = value;
			} else if (arg) {
				arg->value = read_binary_string(stream);
			} else {
				reader.skip_string();
			}
			if (node) node->arguments.length++;
		}
		at = reader.offset();
		int byte = reader.u8();
		if ((byte & 0xC0) == 0xC0) error("Xml::read_binary_node(): bad child byte 0x%02x at byte %lld\n", byte, at);
		int children = byte & 0x3F;
		if (children == 63) {
			at = reader.offset();
			children = reader.count();
		}
		if (byte & 0xC0) {
			if (reader.flag()) {
				const String &text = reader.copy(tables.data_texts, reader.index(tables.data_texts.size(), "data text"));
				if (node) node->set_data(text.get(), text.size());
			} else if (node) {
				InlineString text = read_binary_string(stream);
				node->set_data(text.get(), text.size());
			} else {
				reader.skip_string();
			}
			if (node && (byte & 0x80)) node->flags |= FlagRawData;
		}
		if ((pending + children) * 3 > reader.left()) error("Xml::read_binary_node(): bad child count %d at byte %lld\n", children, at);
		if (children > 0) {
			if (open.size() + 1 >= MaxDepth) error("Xml::read_binary_node(): more than %d nested nodes at byte %lld\n", (int)MaxDepth, reader.offset());
			if (node) node->children.reserve(node->children.size() + children);
			open.append(Frame{node, children});
			pending += children;
		}
		// the next record: the first child left to read of the deepest open node
		while (open.size() > 0 && open[open.size() - 1].remaining == 0) open.resize(open.size() - 1);
		if (open.size() == 0) return;
		Frame &top = open[open.size() - 1];
		top.remaining--;
		pending--;
		if (top.node) {
			node = new Xml;
			top.node->attach(node);
		}
	}
}

int Xml::load_binary(const char *data, size_t size) {
	ByteStream stream(data, size, 1);
	BinaryTables tables;
	read_binary_tables(stream, tables);
	// One pass checks the records and counts the copies of table strings before a second builds
	// the tree: a file that the build would refuse half way costs no memory.
	ByteStream check(data, size, 0);
	check.take(size - (size_t)stream.getBytesLeft());
	read_binary_records(check, tables, nullptr);
	read_binary_node(stream, tables);
	return 1;
}
