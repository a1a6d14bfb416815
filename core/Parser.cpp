// The preprocessor of Parser: file loading, the two passes over a text, includes, line tables,
// and the saved state.
#include "core/Parser.h"

#include "core/FileSystem.h"
#include "core/Log.h"
#include "core/ParserText.h"
#include "core/Stream.h"
#include "core/TextFile.h"

#include <cstring>
#include <memory>

// One preprocessing. The text is rewritten front to back in one buffer: the result grows at the
// front, [0, w); what is left of the source waits at the back, [r, end), with the terminator at
// end; an insertion fills the gap between them and grows the buffer only when it outgrows it. So
// every edit costs only its own length.
//
// The file's line entries from next_entry on still hold source positions (r - base at the
// source's current place); each takes its place in the result when the rewrite passes it.
class Parser::Pass {
public:
	Pass(Vector<SourceFile> &files, int file) : files(files), file(file) {}

	// Source text of n bytes, written at the front by the first pass, moves to the back of a
	// buffer of capacity bytes.
	char *start(int capacity) {
		data.reset(new char[(size_t)capacity]);
		this->capacity = capacity;
		return data.get();
	}
	void start_second(int n) {
		end = capacity - 1;
		base = end - n;
		memmove(data.get() + base, data.get(), (size_t)n);
		data[end] = 0;
		r = base;
		w = 0;
		next_entry = 0;
		rewriting = 1;
	}
	const char *source() const { return data.get() + r; }
	int at_end() const { return r >= end; }

	// The next k source bytes stay as they are.
	void copy(int k) {
		int w0 = w;
		memmove(data.get() + w, data.get() + r, (size_t)k);
		w += k;
		advance(k, w0);
	}
	// The next k source bytes go.
	void remove(int k) { advance(k, w); }
	// The next k source bytes become text; returns where text went.
	int replace(int k, const char *text, int m) {
		if (w + m > r + k) grow(m);
		int w0 = w;
		memcpy(data.get() + w, text, (size_t)m);
		w += m;
		advance(k, w0);
		return w0;
	}
	// Terminates the result and places the file's last entries.
	void finish() {
		rewriting = 0;
		Vector<int> &lines = files[file].lines;
		for (; next_entry < lines.size(); next_entry++) lines[next_entry] = w;
		data[w] = 0;
	}

	// The line of the source at r, from 1: line k covers [entry k-1, entry k).
	int line() const {
		const Vector<int> &lines = files[file].lines;
		int src = r - base;
		int k = next_entry;
		while (k < lines.size() - 1 && lines[k] <= src) k++;
		return k > 0 ? k : 1;
	}
	// That line's text: what the rewrite made of its start, then the rest of it from the source.
	InlineString line_text() const {
		const Vector<int> &lines = files[file].lines;
		int first = line() - 1;
		InlineString text;
		if (first < next_entry) text.assign(data.get() + lines[first], w - lines[first]);
		const char *s = source();
		const char *e = s;
		while (*e && !(*e == '\n' && (e == s || e[-1] != '\\'))) e++;
		text.append(s, (int)(e - s));
		InlineString ret;
		read_line(text.get(), ret);
		return ret;
	}

	std::unique_ptr<char[]> data;
	// Set while errors lie at r; check_braces gives its own position.
	int rewriting = 0;
	int error_position = -1;

private:
	void advance(int k, int w0) {
		Vector<int> &lines = files[file].lines;
		int src = r - base;
		// entries inside a replaced stretch keep their offset into it, as far as the new text goes
		for (; next_entry < lines.size() && lines[next_entry] < src + k; next_entry++) {
			int offset = lines[next_entry] - src;
			lines[next_entry] = w0 + (offset < w - w0 ? offset : w - w0);
		}
		r += k;
	}
	void grow(int m) {
		int64_t size = (int64_t)capacity + m + ((int64_t)m + capacity) / 2 + 2;
		if (size > INT32_MAX) error("Parser::preprocessor(): text grows beyond %d bytes\n", INT32_MAX);
		std::unique_ptr<char[]> block(new char[(size_t)size]);
		int left = end - r;
		int new_end = (int)size - 1;
		memcpy(block.get(), data.get(), (size_t)w);
		memcpy(block.get() + new_end - left, data.get() + r, (size_t)left + 1);
		base += new_end - end;
		r = new_end - left;
		end = new_end;
		capacity = (int)size;
		data = std::move(block);
	}

	Vector<SourceFile> &files;

public:
	const int file;

private:
	int capacity = 0;
	int w = 0, r = 0, end = 0, base = 0;
	int next_entry = 0;
};

namespace {

InlineString quoted(const char *name) {
	return String::format("\"%s\"", name ? name : "");
}

// The stretch of source where a directive or a line-start "##" may stand: '#' after nothing but
// spaces and tabs on its line.
int is_blank_in_line(char c) {
	return c == ' ' || c == '\t';
}

} // namespace

Parser::Parser() : include_depth(0), growth_left(kMaxGrowth), output_left(kMaxOutput) {}

Parser::~Parser() {}

void Parser::clear() {
	clearPragmas();
	clearDefines();
	clearFiles();
}

void Parser::addIncludePath(const char *path) {
	InlineString dir = String::unixDirectory(path);
	if (dir.size() == 0) return;
	for (const String &p : include_paths) {
		if (p == dir) return;
	}
	include_paths.append(dir);
}

int Parser::isPragma(const char *name) const {
	return pragmas.find(name) != nullptr;
}

void Parser::addPragma(const char *name) {
	pragmas.insert(name);
}

void Parser::removePragma(const char *name) {
	delete pragmas.remove(name);
}

void Parser::clearPragmas() {
	while (pragmas.begin() != nullptr) delete pragmas.remove(pragmas.begin()->key);
}

void Parser::clearFiles() {
	files.clear();
}

void Parser::spend(int64_t n) {
	growth_left -= n;
	if (growth_left < 0) error("Parser::preprocessor(): macros and includes expand too much\n");
}

void Parser::spend_output(int64_t n) {
	output_left -= n;
	if (output_left < 0) error("Parser::preprocessor(): macros and includes expand too much\n");
}

InlineString Parser::find_include(const char *name) const {
	InlineString ret;
	ret = name;
	if (FileSystem::isAbsolute(name)) return ret;
	for (const String &path : include_paths) {
		InlineString full = path + name;
		if (FileSystem::isFile(full.get())) return full;
	}
	return ret;
}

// -- Loading

char *Parser::load(const char *name, int includesOnly) {
	// UTF-16 by its byte-order mark becomes UTF-8, and a UTF-8 mark is stepped over: left in the
	// text, it would hide a directive on the first line
	TextFile file;
	TextFile::Result read = file.read(name);
	if (read == TextFile::CantOpen) {
		Log::error("Parser::load(): can't open \"%s\" file\n", name);
		return nullptr;
	}
	if (read != TextFile::Ok || !file.toUtf8()) {
		Log::error("Parser::load(): can't read \"%s\" file\n", name);
		return nullptr;
	}
	add_predefined();
	return preprocessor(file.getText(), name, includesOnly);
}

char *Parser::preprocessor(const char *text, const char *name, int includesOnly) {
	if (include_depth == 0) {
		growth_left = kMaxGrowth + 16 * (int64_t)strlen(text);
		output_left = kMaxOutput;
	}
	set_define("__FILE__", quoted(name).get());
	// defined from the start, so the first use is found; each use sets it to its line
	set_define("__LINE__", "1");
	int file = files.size();
	SourceFile source;
	source.name = name;
	files.append(source);
	Pass pass(files, file);
	try {
		preprocess(pass, text, includesOnly);
		return pass.data.release();
	} catch (const char *message) {
		if (pass.rewriting) {
			Log::warning("%s\n", pass.line_text().get());
			Log::error("%s:%d: %s", files[file].name.get(), pass.line(), message);
		} else if (pass.error_position >= 0 && get_file(pass.error_position) != nullptr) {
			int position = pass.error_position;
			Log::warning("%s\n", get_line_text(pass.data.get(), position).get());
			Log::error("%s:%d: %s", get_file(position), get_line(position), message);
		} else {
			Log::error("%s", message);
		}
		Log::error("Parser::preprocessor(): can't load \"%s\" file\n", name);
		// the failed text's tables describe no result
		files.resize(file);
		return nullptr;
	}
}

void Parser::preprocess(Pass &pass, const char *text, int includesOnly) {
	size_t length = strlen(text);
	if (length > (size_t)kMaxText) error("Parser::preprocessor(): text is longer than %d bytes\n", (int)kMaxText);
	// an included text costs its whole preprocessing and line table each time, even when a guard
	// leaves nothing of it
	if (include_depth > 0) spend((int64_t)length);
	const char *s = text;
	if (s[0] == '#' && s[1] == '!') {
		while (*s && *s != '\n') s++;
	}

	// First pass: comments and carriage returns go; every line break is recorded.
	char *out = pass.start(2 * (int)length + 1);
	int n = 0;
	{
		Vector<int> &lines = files[pass.file].lines;
		lines.append(0);
		auto copy_through = [&](int k) {
			for (int i = 0; i < k; i++) {
				if (s[i] == '\n') lines.append(n);
				out[n++] = s[i];
			}
			s += k;
		};
		while (*s) {
			if (s[0] == '/' && s[1] == '/') {
				while (*s && *s != '\n') s++;
			} else if (s[0] == '/' && s[1] == '*') {
				for (s += 2; *s && !(s[0] == '*' && s[1] == '/'); s++) {
					if (*s == '\n') lines.append(n);
				}
				if (*s) s += 2;
			} else if (*s == '"') {
				copy_through(skip_string_constant(s));
			} else if (*s == '\'') {
				// a character constant such as '"' is copied whole, so it opens no string
				int k = skip_char_constant(s);
				copy_through(k >= 3 ? k : 1);
			} else if (*s == '\r') {
				s++;
			} else {
				copy_through(1);
			}
		}
		lines.append(n);
	}

	// Second pass: directives, conditions, macros.
	pass.start_second(n);
	InlineVector<int, 16> conditions, taken;
	int zeros = 0; // conditions that are 0: active exactly when there are none
	int active = 1;
	auto push = [&](int value) {
		conditions.append(value);
		if (!value) zeros++;
		active = zeros == 0;
		taken.append(active);
	};
	auto set_top = [&](int value) {
		int &top = conditions[conditions.size() - 1];
		if (!top) zeros--;
		top = value;
		if (!top) zeros++;
		active = zeros == 0;
		taken[taken.size() - 1] |= active;
	};
	// nothing but spaces and tabs since the line began
	int line_start = 1;
	while (!pass.at_end()) {
		s = pass.source();
		char c = *s;
		if (c == '#' && line_start && s[1] != '#') {
			// -- A directive: its characters up to the line break are replaced or removed
			const char *d = s + 1;
			InlineString directive;
			d += read_token(d, directive);
			while (*d == ' ' || *d == '\t' || *d == '\r') d++;
			InlineString argument;
			if (*d && *d != '\n') d += read_line(d, argument);
			int extent = (int)(d - s);
			const char *arg = argument.get();
			// what the directive leaves of its argument
			const char *rest = "";

			if (directive == "include") {
				const char *t = arg;
				expectSymbol(t, '<');
				InlineString block;
				t += readBlock(t, block, '<', '>');
				rest = t;
				InlineString include = String::trim(block.get(), "\"");
				if (active) {
					if (isDefine(include.get())) include = getDefine(include.get());
					InlineString path = find_include(include.get());
					if (includesOnly && !FileSystem::isFile(path.get())) {
						pass.remove(extent);
						continue;
					}
					if (include_depth >= kMaxDepth) {
						error("Parser::preprocessor(): #include of \"%s\" file is nested deeper than %d\n", include.get(), (int)kMaxDepth);
					}
					int first = files.size();
					include_depth++;
					std::unique_ptr<char[]> included(load(path.get(), includesOnly));
					include_depth--;
					set_define("__FILE__", quoted(files[pass.file].name.get()).get());
					if (!included) error("Parser::preprocessor(): can't include \"%s\" file\n", include.get());
					int size = (int)strlen(included.get());
					// an included file also costs its records
					spend((int64_t)size + 256);
					int at = pass.replace(extent, included.get(), size);
					for (int i = first; i < files.size(); i++) {
						for (int &entry : files[i].lines) entry += at;
					}
				} else {
					pass.remove(extent);
				}
			} else if (includesOnly) {
				if (directive == "pragma") addPragma(arg);
				pass.copy(extent);
				continue;
			} else if (directive == "if") {
				if (argument.size() == 0) error("Parser::preprocessor(): bad #if argument\n");
				push(active ? parse_if_at(arg, 0) : 0);
			} else if (directive == "ifdef") {
				if (argument.size() == 0) error("Parser::preprocessor(): bad #ifdef argument\n");
				push(active ? parse_ifdef(arg) : 0);
			} else if (directive == "ifndef") {
				if (argument.size() == 0) error("Parser::preprocessor(): bad #ifndef argument\n");
				push(active ? !parse_ifdef(arg) : 0);
			} else if (directive == "elif") {
				if (argument.size() == 0) error("Parser::preprocessor(): bad #elif argument\n");
				if (conditions.size() == 0) error("Parser::preprocessor(): #elif is before #if\n");
				set_top(parse_ifdef(arg) && !taken[taken.size() - 1]);
			} else if (directive == "else") {
				if (conditions.size() == 0) error("Parser::preprocessor(): #else is before #if\n");
				set_top(!conditions[conditions.size() - 1] && !taken[taken.size() - 1]);
				rest = arg;
			} else if (directive == "endif") {
				if (conditions.size() == 0) error("Parser::preprocessor(): #endif is before #if\n");
				if (!conditions[conditions.size() - 1]) zeros--;
				conditions.resize(conditions.size() - 1);
				taken.resize(taken.size() - 1);
				active = zeros == 0;
				rest = arg;
			} else if (directive == "pragma") {
				if (active) addPragma(arg);
			} else if (directive == "define") {
				const char *t = arg;
				InlineString name;
				t += readName(t, name);
				InlineString args;
				int has_args = next_symbol(t) == '(';
				if (has_args) t += readBlock(t, args, '(', ')');
				t += skip_spaces(t);
				if (active) setDefine(name.get(), t, has_args ? args.get() : nullptr);
			} else if (directive == "undef") {
				InlineString name;
				rest = arg + readName(arg, name);
				if (active) removeDefine(name.get());
			} else if (directive == "warning") {
				if (active) Log::warning("Parser::preprocessor(): warning: \"%s\"\n", arg);
			} else if (directive == "error") {
				if (active) error("Parser::preprocessor(): error: \"%s\"\n", arg);
			} else if (directive == "region" || directive == "endregion") {
				rest = arg;
			} else {
				error("Parser::preprocessor(): unknown preprocessor directive #%s\n", directive.get());
			}
			if (directive != "include") pass.remove(extent);
			rest += skip_spaces(rest);
			if (*rest && !includesOnly) Log::warning("Parser::preprocessor(): extra tokens at end of #%s directive\n\"%s\"\n", directive.get(), rest);
			continue;
		}
		if (c == '#' && line_start && active && !includesOnly) {
			// "##" at the start of a line leaves a '#' that is not a directive
			pass.replace(2, "#", 1);
			line_start = 0;
			continue;
		}

		if (!active) {
			// -- Inactive text goes, up to the next '#' that starts a line
			const char *p = s;
			do {
				if (*p == '\n') line_start = 1;
				else if (!is_blank_in_line(*p)) line_start = 0;
				int k = skip_string_constant(p);
				if (k == 0) k = skip_char_constant(p);
				p += k > 0 ? k : 1;
			} while (*p && !(*p == '#' && line_start));
			pass.remove((int)(p - s));
			continue;
		}

		// -- Active text
		if (c == '"' || c == '\'') {
			int k = c == '"' ? skip_string_constant(s) : skip_char_constant(s);
			pass.copy(k);
			line_start = 0;
			continue;
		}
		if (c == '\n') {
			pass.copy(1);
			line_start = 1;
			continue;
		}
		if (parser_is_delimiter(c)) {
			// a run that stops before what may open a constant, a line or a directive
			int k = 0;
			do {
				if (!is_blank_in_line(s[k])) line_start = 0;
				k++;
			} while (parser_is_delimiter(s[k]) && s[k] != '"' && s[k] != '\'' && s[k] != '\n' && s[k] != '#');
			pass.copy(k);
			continue;
		}
		int k = 0;
		while (s[k] && !parser_is_delimiter(s[k])) k++;
		line_start = 0;
		InlineString word;
		word.assign(s, k);
		const Map<String, Define>::Node *node = defines.find(word);
		if (node == nullptr) {
			pass.copy(k);
			continue;
		}
		set_define("__LINE__", String::itoa(pass.line()).get());
		InlineString expansion;
		k += expand_use(node->value, s + k, expansion);
		pass.replace(k, expansion.get(), expansion.size());
	}
	pass.finish();

	if (!includesOnly) check_braces(pass.data.get(), &pass.error_position);
	if (conditions.size() != 0) error("Parser::preprocessor(): depth of stack is not zero\n");
}

// -- Positions

namespace {

// The line of position in the table (line k covers [entry k-1, entry k)), or 0 when the table's
// range does not hold it.
int find_line(const Vector<int> &lines, int position) {
	int last = lines.size() - 1;
	if (last < 1 || position < lines[0] || position >= lines[last]) return 0;
	int lo = 0, hi = last; // lines[lo] <= position < lines[hi]
	while (hi - lo > 1) {
		int mid = lo + (hi - lo) / 2;
		if (lines[mid] <= position) lo = mid;
		else hi = mid;
	}
	return lo + 1;
}

} // namespace

int Parser::get_line(int position) const {
	for (int i = files.size() - 1; i >= 0; i--) {
		int line = find_line(files[i].lines, position);
		if (line > 0) return line;
	}
	return -1;
}

const char *Parser::get_file(int position) const {
	for (int i = files.size() - 1; i >= 0; i--) {
		if (find_line(files[i].lines, position) > 0) return files[i].name.get();
	}
	return nullptr;
}

InlineString Parser::get_line_text(const char *result, int position) const {
	InlineString ret;
	for (int i = files.size() - 1; i >= 0; i--) {
		int line = find_line(files[i].lines, position);
		if (line > 0) {
			read_line(result + files[i].lines[line - 1], ret);
			break;
		}
	}
	return ret;
}

void Parser::check_braces(const char *text, int *position) {
	int unused;
	if (position == nullptr) position = &unused;
	int parens = 0, braces = 0;
	for (const char *s = text; *s;) {
		int k = skip_string_constant(s);
		if (k == 0) k = skip_char_constant(s);
		if (k > 0) {
			s += k;
			continue;
		}
		if (*s == '(') parens++;
		else if (*s == '{') braces++;
		if ((*s == ')' && --parens < 0) || (*s == '}' && --braces < 0)) {
			*position = (int)(s - text);
			if (*s == ')') error("Parser::check_braces(): some errors with count of '(' and ')' symbols\n");
			error("Parser::check_braces(): some errors with count of '{' and '}' symbols\n");
		}
		s++;
	}
	*position = -1;
	if (parens != 0) error("Parser::check_braces(): some errors with count of '(' and ')' symbols\n");
	if (braces != 0) error("Parser::check_braces(): some errors with count of '{' and '}' symbols\n");
}

// -- Saved state

int Parser::save(Stream &stream) const {
	int ok = stream.writeInt2(pragmas.size());
	for (const Set<String>::Node *n = pragmas.begin(); n != nullptr; n = n->next()) ok &= stream.writeString2(n->key.get());
	ok &= stream.writeInt2(defines.size());
	for (const Map<String, Define>::Node *n = defines.begin(); n != nullptr; n = n->next()) {
		const Define &define = n->value;
		ok &= stream.writeString2(n->key.get());
		ok &= stream.writeString2(define.value.get());
		ok &= stream.writeInt2(define.args.size());
		for (const String &arg : define.args) ok &= stream.writeString2(arg.get());
	}
	ok &= stream.writeInt2(files.size());
	for (const SourceFile &file : files) {
		ok &= stream.writeString2(file.name.get());
		ok &= stream.writeInt2(file.lines.size());
		for (int entry : file.lines) ok &= stream.writeInt2(entry);
	}
	if (!ok) {
		Log::error("Parser::save(): can't write state\n");
		return 0;
	}
	return 1;
}

namespace {

// A count of records that each take at least one byte of what is left.
int read_count(Stream &stream) {
	int count = stream.readInt2();
	if (stream.getError()) Parser::error("Parser::restore(): unexpected end of stream\n");
	if (count < 0 || count > stream.getBytesLeft()) Parser::error("Parser::restore(): bad count %d\n", count);
	return count;
}

} // namespace

int Parser::restore(Stream &stream) {
	// read whole before anything changes
	Vector<String> pragma_names;
	Vector<Define> macros;
	Vector<SourceFile> sources;
	try {
		int count = read_count(stream);
		pragma_names.reserve(count);
		for (int i = 0; i < count; i++) pragma_names.append(stream.readString2().get());
		count = read_count(stream);
		macros.reserve(count);
		for (int i = 0; i < count; i++) {
			Define define;
			define.name = stream.readString2().get();
			define.value = stream.readString2().get();
			int args = read_count(stream);
			define.args.reserve(args);
			for (int j = 0; j < args; j++) define.args.append(stream.readString2().get());
			macros.append(define);
		}
		count = read_count(stream);
		sources.reserve(count);
		for (int i = 0; i < count; i++) {
			SourceFile source;
			source.name = stream.readString2().get();
			int entries = read_count(stream);
			source.lines.reserve(entries);
			for (int j = 0; j < entries; j++) {
				int entry = stream.readInt2();
				// positions of a result: never negative, never going back
				if (entry < 0 || (j > 0 && entry < source.lines[j - 1])) {
					error("Parser::restore(): bad line table of \"%s\" file\n", source.name.get());
				}
				source.lines.append(entry);
			}
			sources.append(source);
		}
		if (stream.getError()) error("Parser::restore(): unexpected end of stream\n");
	} catch (const char *message) {
		Log::error("%s", message);
		return 0;
	}
	clear();
	for (const String &name : pragma_names) pragmas.insert(name);
	for (const Define &define : macros) defines.insert(define.name)->value = define;
	forget_expansions();
	files = sources;
	return 1;
}
