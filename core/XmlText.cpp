// The text form of Xml: the reader (files, UTF-16 and byte-order marks, the element parser) and
// the writers (compact and formatted text, files).
#include "core/Xml.h"

#include "core/File.h"
#include "core/Log.h"
#include "core/TextFile.h"
#include "core/platform/Platform.h"

#include <climits>
#include <cstring>
#include <new>

namespace {

int starts_with(const char *s, const char *prefix) {
	return strncmp(s, prefix, strlen(prefix)) == 0;
}

} // namespace

// -- Reader

// Parses one element without recursion. Each open element is a node of its own that takes the
// running line count from its parent and hands it back. The complete children of the open
// elements wait in one list and join their parent, in one block of exactly their number, when it
// closes; when the parse fails, every open element takes its complete children and is freed,
// and the root keeps what was complete.
class XmlParser {
public:
	// With release_text, the text is a buffer of the parser's caller that nobody reads behind the
	// parser: its pages go back to the kernel as the parse moves on.
	XmlParser(Xml *root, int release_text) : root(root), release_text(release_text) {}

	~XmlParser() {
		for (int i = open.size() - 1; i >= 0; i--) {
			try {
				adopt(i);
			} catch (const std::bad_alloc &) {
				for (int k = open[i].first; k < complete.size(); k++) delete complete[k];
				complete.resize(open[i].first);
			}
		}
		for (int i = 1; i < open.size(); i++) delete open[i].node;
	}

	// p is at the root element's '<'; returns the position after the element.
	const char *run(const char *p) {
		released = p;
		open.append(Level{root, 0});
		for (;;) {
			Xml *node = open[open.size() - 1].node;
			int done = 0;
			p = start_tag(node, p, done);
			if (!done) p = content(node, p, done);
			while (done) {
				// the element is complete; its parent's content goes on
				adopt(open.size() - 1);
				if (open.size() == 1) {
					open.resize(0);
					return p;
				}
				open.resize(open.size() - 1);
				Xml *parent = open[open.size() - 1].node;
				parent->line = node->line;
				complete.append(node);
				release(p);
				p = content(parent, p, done);
				node = parent;
			}
			// content stopped at a child's '<'
			if (open.size() >= Xml::MaxDepth) {
				Xml::error("Xml::do_parse(): more than %d nested elements in \"%s\" node\n", (int)Xml::MaxDepth, node->name.get());
			}
			open.grow(open.size() + 1);
			complete.grow(complete.size() + 1);
			Xml *child = new Xml;
			child->line = node->line;
			open.append(Level{child, complete.size()});
		}
	}

private:
	// The start tag at p ('<') into node; done when the element has no content.
	const char *start_tag(Xml *node, const char *p, int &done) {
		p++;
		p += node->read_string(p, node->name);
		decode_name(node->name);
		p += node->read_args(p, args);
		node->arguments = args;
		if (p[0] == '/' && p[1] == '>') {
			p += 2;
			p += node->skip_comments(p);
			done = 1;
			return p;
		}
		if (*p != '>') Xml::error("Xml::do_parse(): unfinished xml header in \"%s\" node\n", node->name.get());
		p++;
		if (node->name == "br") {
			p += node->skip_comments(p);
			done = 1;
		}
		return p;
	}

	// Reads node's content from p up to its close tag (done) or a child's '<' (not done).
	const char *content(Xml *node, const char *p, int &done) {
		done = 0;
		for (;;) {
			if (*p == 0) close_tag_missing(node);
			if (*p == '<') {
				if (p[1] == '/') {
					const char *q = p + 2;
					q += node->read_string(q, close_name);
					decode_name(close_name);
					if (close_name != node->name) {
						Xml::error("Xml::do_parse(): bad xml close tag \"</%s>\" must be \"</%s>\"\n", close_name.get(), node->name.get());
					}
					if (*q == 0) close_tag_missing(node);
					if (*q != '>') Xml::error("Xml::do_parse(): bad xml close tag \"</%s%c\"\n", node->name.get(), *q);
					done = 1;
					return q + 1;
				}
				if (starts_with(p, "<![CDATA[")) {
					const char *begin = p + 9;
					const char *end = strstr(begin, "]]>");
					const char *after = end ? end + 3 : begin + strlen(begin);
					if (end == nullptr) end = after;
					node->set_data(begin, text_length(node, begin, end));
					node->flags |= Xml::FlagRawData;
					p = after;
					continue;
				}
				// comments, declarations and processing instructions, also before any child
				if (p[1] == '!' || p[1] == '?') {
					p += node->skip_comments(p);
					continue;
				}
				return p;
			}
			if (*p == '>') Xml::error("Xml::do_parse(): unknown xml token '%c'\n", *p);
			const char *text = p;
			p += node->skip_comments(p);
			if (*p == 0) close_tag_missing(node);
			if (*p == '<' || *p == '>') continue;
			done = 1;
			return text_data(node, text);
		}
	}

	// Text data from text up to the node's own close tag; returns the position after it.
	const char *text_data(Xml *node, const char *text) {
		const String &name = node->name;
		// a name that a bare close tag spells byte for byte is compared in place
		const int plain = name[0] != '"' && strpbrk(name.get(), "&<>/= \t\n\r") == nullptr;
		for (const char *p = text;;) {
			p = strchr(p, '<');
			if (p == nullptr) close_tag_missing(node);
			const char *after = p[1] == '/' ? close_tag_end(node, p + 2, plain) : nullptr;
			if (after == nullptr) {
				p++;
				continue;
			}
			int length = text_length(node, text, p);
			if (memchr(text, '&', (size_t)length) == nullptr) {
				node->set_data(text, length);
			} else {
				decoded.clear();
				Xml::decode_into(text, p, decoded);
				node->set_data(decoded.get(), decoded.size());
			}
			return after;
		}
	}

	// When a name that decodes to the node's name and then '>' follow the "</" before s, the
	// position after the '>'; else NULL.
	const char *close_tag_end(Xml *node, const char *s, int plain) {
		const char *p = s;
		while (is_space(*p)) p++;
		const String &name = node->name;
		if (plain && strncmp(p, name.get(), (size_t)name.size()) == 0) {
			const char *q = p + name.size();
			if (*q == '>') return q + 1;
			if (is_space(*q)) {
				while (is_space(*q)) q++;
				return *q == '>' ? q + 1 : nullptr;
			}
		}
		// note: a scratch node, so that the close tags inside text count no lines
		Xml scratch;
		p = s + scratch.read_string(s, close_name);
		decode_name(close_name);
		return close_name == name && *p == '>' ? p + 1 : nullptr;
	}

	static int is_space(char c) {
		return c == ' ' || c == '\t' || c == '\n' || c == '\r';
	}

	static void decode_name(String &name) {
		if (name.find('&') >= 0) name = Xml::decode(name.get());
	}

	static int text_length(Xml *node, const char *begin, const char *end) {
		if (end - begin > INT_MAX - 1) {
			Xml::error("Xml::do_parse(): text of %lld bytes in \"%s\" node is too long\n", (long long)(end - begin), node->name.get());
		}
		return (int)(end - begin);
	}

	[[noreturn]] static void close_tag_missing(Xml *node) {
		Xml::error("Xml::do_parse(): can't find close tag \"</%s>\"\n", node->name.get());
	}

	// An open element; its complete children are those of complete from first on.
	struct Level {
		Xml *node = nullptr;
		int first = 0;
	};

	// The open element at level i takes its complete children.
	void adopt(int i) {
		Xml *node = open[i].node;
		int first = open[i].first;
		int n = complete.size() - first;
		if (n == 0) return;
		node->children.reserve(node->children.size() + n);
		for (int k = first; k < complete.size(); k++) node->attach(complete[k]);
		complete.resize(first);
	}

	void release(const char *p) {
		const size_t Step = 4 << 20;
		if (!release_text || (size_t)(p - released) < Step) return;
		Platform::releasePages(const_cast<char *>(released), (size_t)(p - released));
		released = p;
	}

	Xml *root;
	int release_text;
	const char *released = nullptr;
	InlineVector<Level, 64> open;
	Vector<Xml *> complete;
	Xml::ArgVector args;
	String close_name;
	String decoded;
};

size_t Xml::skip_comments(const char *s) {
	const char *p = s;
	for (;;) {
		p += skip_spaces(p);
		if (p[0] != '<') break;
		if (p[1] == '?') {
			const char *end = strstr(p + 2, "?>");
			p = end ? end + 2 : p + strlen(p);
		} else if (p[1] == '!' && p[2] == '-' && p[3] == '-') {
			const char *end = strstr(p + 4, "-->");
			p = end ? end + 3 : p + strlen(p);
		} else if (p[1] == '!' && !starts_with(p, "<![CDATA[")) {
			// a declaration ends at the '>' that closes its own '<', inner ones counted
			int count = 0;
			const char *q = p + 2;
			for (;; q++) {
				if (*q == 0) error("Xml::skip_comments(): bad count of '<' and '>' symbols\n");
				if (*q == '<') count++;
				if (*q == '>' && --count < 0) break;
			}
			p = q + 1;
		} else {
			break;
		}
	}
	return (size_t)(p - s);
}

size_t Xml::do_parse(const char *s) {
	return parse_text(s, 0);
}

size_t Xml::parse_text(const char *s, int release_text) {
	const char *p = s + skip_comments(s);
	if (*p == 0) return (size_t)(p - s);
	if (*p != '<') error("Xml::do_parse(): unknown xml token '%c'\n", *p);
	XmlParser parser(this, release_text);
	return (size_t)(parser.run(p) - s);
}

int Xml::parse(const char *text) {
	clear();
	try {
		do_parse(text ? text : "");
	} catch (const char *message) {
		Log::error("%s", message);
		return 0;
	} catch (const std::bad_alloc &) {
		Log::error("Xml::parse(): out of memory\n");
		return 0;
	}
	return 1;
}

int Xml::load(const char *name) {
	clear();
	if (name == nullptr) {
		Log::error("Xml::load(): file name cannot be NULL\n");
		return 0;
	}
	line = 0;
	TextFile file;
	TextFile::Result result = file.read(name);
	if (result == TextFile::CantOpen) {
		Log::error("Xml::load(): can't open \"%s\" file\n", name);
		return 0;
	}
	if (result != TextFile::Ok) {
		Log::error("Xml::load(): can't read \"%s\" file\n", name);
		return 0;
	}
	int binary = file.getSize() >= 4 && memcmp(file.getBytes(), "xml3", 4) == 0;
	const unsigned char *bytes = (const unsigned char *)file.getBytes();
	int utf16 = file.getSize() >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF));
	if (!binary && !file.toUtf8()) {
		Log::error("Xml::load(): can't read \"%s\" file\n", name);
		return 0;
	}
	char *text = file.getText();
	// U+FEFF as the first unit after a UTF-16 mark is a second mark: converted, the UTF-8 one
	if (utf16 && starts_with(text, "\xEF\xBB\xBF")) text += 3;
	try {
		if (binary) load_binary(file.getBytes() + 4, file.getSize() - 4);
		else parse_text(text, 1);
	} catch (const char *message) {
		Log::error("%sXml::load(): can't load \"%s\" file\n", message, name);
		if (binary) clear();
		return 0;
	} catch (const std::bad_alloc &) {
		Log::error("Xml::load(): out of memory in \"%s\" file\n", name);
		clear();
		return 0;
	}
	return 1;
}

// -- Writers

namespace {

// Text that goes to out, and from there to a stream whenever it has grown large.
class TextSink {
public:
	TextSink(String &out, Stream *stream) : out(out), stream(stream), ok(1) {}

	void append(const char *s) { out.append(s); }
	void append(const String &s) { out.append(s); }
	void append(char c) { out.append(c); }
	void appendEncoded(const char *s) {
		InlineString encoded = Xml::encode(s);
		out.append(encoded);
	}
	void tabs(int depth) {
		static const char run[] = "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t";
		const int n = (int)sizeof(run) - 1;
		for (; depth > n; depth -= n) out.append(run, n);
		out.append(run, depth);
	}
	void flush(int force) {
		if (stream == nullptr || (!force && out.size() < (1 << 16))) return;
		if (!stream->puts(out.get())) ok = 0;
		out.clear();
	}

	String &out;
	Stream *stream;
	int ok;
};

} // namespace

void Xml::write_text(String &out, int depth, Stream *stream, int &ok) {
	const int formatted = depth >= 0;
	const int base = formatted ? depth : 0;
	TextSink sink(out, stream);
	walk(this, [&](Xml *node, int level) {
		if (formatted) sink.tabs(base + level);
		sink.append('<');
		sink.appendEncoded(node->name.get());
		for (int i = 0; i < node->arguments.size(); i++) {
			Arg &arg = node->arguments[i];
			sink.append(' ');
			int quoted = arg.name.find(' ') >= 0;
			if (quoted) sink.append('"');
			sink.appendEncoded(arg.name.get());
			if (quoted) sink.append('"');
			sink.append("=\"");
			sink.appendEncoded(arg.value.get());
			sink.append('"');
			arg.used = 1;
		}
		node->flags |= FlagDataUsed;
		const char *end = formatted ? ">\n" : ">";
		if (node->children.size() > 0) {
			sink.append(end);
		} else if (node->data.isNull()) {
			sink.append(node->name[0] == '!' ? "" : "/");
			sink.append(end);
		} else {
			const String &text = node->data.get();
			// note: no CDATA section can hold "]]>", which text following a section may bring
			if ((node->flags & FlagRawData) && text.find("]]>") < 0) {
				sink.append("><![CDATA[");
				sink.append(text);
				sink.append("]]>");
			} else if (node->flags & FlagXmlData) {
				sink.append('>');
				sink.append(text);
			} else {
				sink.append('>');
				sink.appendEncoded(text.get());
			}
			sink.append("</");
			sink.appendEncoded(node->name.get());
			sink.append(end);
		}
		sink.flush(0);
	}, [&](Xml *node, int level) {
		if (node->children.size() == 0) return;
		if (formatted) sink.tabs(base + level);
		sink.append("</");
		sink.appendEncoded(node->name.get());
		sink.append(formatted ? ">\n" : ">");
		sink.flush(0);
	});
	sink.flush(1);
	if (!sink.ok) ok = 0;
}

void Xml::get_sub_tree(String &out) {
	int ok = 1;
	write_text(out, -1, nullptr, ok);
}

void Xml::get_formatted_sub_tree(String &out, int depth) {
	int ok = 1;
	write_text(out, depth < 0 ? 0 : depth, nullptr, ok);
}

namespace {

InlineString sub_tree(Xml *root, const char *path, int formatted, const char *method) {
	InlineString ret;
	if (path == nullptr) {
		if (formatted) root->get_formatted_sub_tree(ret, 0);
		else root->get_sub_tree(ret);
		return ret;
	}
	Xml *node = root->find(path);
	if (node == nullptr) {
		Log::error("Xml::%s(): can't find \"%s\" xml path\n", method, path);
		return ret;
	}
	for (int i = 0; i < node->getNumChildren(); i++) {
		if (formatted) node->getChild(i)->get_formatted_sub_tree(ret, 0);
		else node->getChild(i)->get_sub_tree(ret);
	}
	const String &data = node->getData();
	if (data.size() > 0) ret.append(Xml::encodeAmp(data.get()));
	return ret;
}

} // namespace

InlineString Xml::getSubTree(const char *path) {
	return sub_tree(this, path, 0, "getSubTree");
}

InlineString Xml::getFormattedSubTree(const char *path) {
	return sub_tree(this, path, 1, "getFormattedSubTree");
}

int Xml::depth() const {
	int levels = 0;
	walk(this, [&](const Xml *, int level) { levels = level + 1 > levels ? level + 1 : levels; }, [](const Xml *, int) {});
	return levels;
}

int Xml::save_text(Stream &stream) {
	int ok = stream.puts("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n");
	String out;
	write_text(out, 0, &stream, ok);
	return ok;
}

int Xml::save(const char *name, int binary) {
	// a file the readers would refuse is never written, nor an old one truncated for it
	if (name != nullptr && depth() > MaxDepth) {
		Log::error("Xml::save(): can't write \"%s\" file: more than %d nested nodes\n", name, (int)MaxDepth);
		return 0;
	}
	File file;
	if (name == nullptr || !file.open(name, "wb")) {
		Log::error("Xml::save(): can't create \"%s\" file\n", name ? name : "");
		return 0;
	}
	int ok;
	try {
		ok = binary ? save_binary(file) : save_text(file);
	} catch (const std::bad_alloc &) {
		ok = 0;
	}
	if (file.close() != 0) ok = 0;
	if (!ok) {
		Log::error("Xml::save(): can't write \"%s\" file\n", name);
		return 0;
	}
	return 1;
}
