// The macro table of Parser, macro expansion, and the evaluators of #if and of #ifdef, #ifndef
// and #elif.
#include "core/Parser.h"

#include "core/Log.h"
#include "core/ParserText.h"
#include "core/Sort.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_set>
#include <vector>

namespace {

using Node = Map<String, Parser::Define>::Node;

// Raw text of an argument for '#': between double quotes, each double quote escaped.
void append_stringized(const String &arg, String &out) {
	out.append('"');
	for (const char *c = arg.get(); *c; c++) {
		if (*c == '"') out.append('\\');
		out.append(*c);
	}
	out.append('"');
}

// Argument names are looked up by a binary search over their indices in name order: a macro of
// many arguments would otherwise compare every name of its value with every argument name.
class ArgumentIndex {
public:
	explicit ArgumentIndex(const Vector<String> &names) : names(names), order(names.size()) {
		for (int i = 0; i < order.size(); i++) order[i] = i;
		// equal names stay in their order, so the first of them answers as a linear search would
		quickSort(order.get(), order.size(), [&](int a, int b) { return names[a] < names[b] || (names[a] == names[b] && a < b); }, SortNoPayload());
	}
	// The index of the first argument called name, or -1.
	int find(const String &name) const {
		int lo = 0, hi = order.size();
		while (lo < hi) {
			int mid = lo + (hi - lo) / 2;
			if (names[order[mid]] < name) lo = mid + 1;
			else hi = mid;
		}
		return lo < order.size() && names[order[lo]] == name ? order[lo] : -1;
	}

private:
	const Vector<String> &names;
	InlineVector<int, 8> order;
};

} // namespace

// -- The table

int Parser::isDefine(const char *name) const {
	return defines.find(name) != nullptr;
}

const String &Parser::getDefine(const char *name) const {
	const Map<String, Define>::Node *node = defines.find(name);
	return node ? node->value.value : String::emptyString;
}

namespace {

int is_number(const char *s) {
	if (*s == 0) return 0;
	for (; *s; s++) {
		if (!String::isDigit(*s)) return 0;
	}
	return 1;
}

} // namespace

// Defines without a warning: the predefined macros, __FILE__ and __LINE__.
void Parser::set_define(const char *name, const char *value) {
	Define &define = defines.insert(name)->value;
	// __LINE__ is set before every use: a number as long as the one before changes no size (and
	// expansions that hold it are not kept); a new macro has no name yet
	const String &old = define.value;
	const int same = define.name.size() > 0 && old.size() == (int)strlen(value) && (old == value || (is_number(old.get()) && is_number(value)));
	if (!same) forget_expansions();
	define.name = name;
	define.value = value;
	define.args.clear();
}

void Parser::setDefine(const char *name, const char *value, const char *args) {
	Define define;
	define.name = name;
	define.value = value;
	if (args != nullptr) {
		try {
			const char *s = args;
			while (*s) {
				InlineString arg;
				s += readName(s, arg);
				s += skip_spaces(s);
				if (*s) s += expectSymbol(s, ',');
				define.args.append(arg);
			}
		} catch (const char *message) {
			Log::error("%s", message);
			return;
		}
	}
	Map<String, Define>::Node *node = defines.find(name);
	if (node != nullptr) Log::warning("Parser::setDefine(): \"%s\" is already defined\n", name);
	else node = defines.insert(name);
	node->value = define;
	forget_expansions();
}

void Parser::setDefines(const char *list) {
	if (list == nullptr) return;
	try {
		const char *s = list;
		for (;;) {
			while (*s == ',') s++;
			if (*s == 0) break;
			InlineString name;
			s += readName(s, name);
			if (next_symbol(s) == '=') {
				s += expectSymbol(s, '=');
				const char *value = s;
				while (*s && *s != ',') s++;
				setDefine(name.get(), InlineString().assign(value, (int)(s - value)).get());
			} else {
				setDefine(name.get(), "");
			}
			s += skip_spaces(s);
			if (*s == 0) break;
			s += expectSymbol(s, ',');
		}
	} catch (const char *message) {
		Log::error("%s", message);
	}
}

void Parser::removeDefine(const char *name) {
	delete defines.remove(name);
	forget_expansions();
}

void Parser::clearDefines() {
	while (defines.begin() != nullptr) delete defines.remove(defines.begin()->key);
	forget_expansions();
}

void Parser::add_predefined() {
	for (const char *name : {"_WIN32", "ARCH_X64", "NDEBUG"}) {
		if (!isDefine(name)) set_define(name, "");
	}
}

// -- Expansion
//
// Expansion runs on a stack of tasks in the heap, so that a chain of macros is followed as far as
// it goes. A scan walks a text (a value, a body, an argument, the caller's text) and copies what
// it passes over to its output; a call holds a use of a macro with arguments while its arguments
// are expanded one after the other, and then its body is built and scanned. A macro is disabled
// while a scan of its value or body is under way.
//
// Every byte that expansion writes counts against the output limit, where it is written. What is
// read again counts against the limit of what is read again: a macro's value, each time it is
// scanned, and a use with arguments, its argument list and the arguments copied into its body.
// An object-like expansion that is the same in every context (only macros without arguments
// below it, no cycle) is measured before it is made, so one that would go past the output limit
// stops before anything is written, and it is kept, so that later uses copy it and read nothing
// again.

int Parser::copy_constant(const char *s, String &out) {
	int n = skip_char_constant(s);
	if (n < 3) n = skip_string_constant(s);
	if (n > 0) out.append(s, n);
	return n;
}

namespace {

// The most that expansions kept for copying may hold.
const int64_t kKeptMost = 16 << 20;

// The next word at a word start (the start of the text, after a delimiter, a constant or an
// expansion) that names a macro, constants passed over whole: its node, with p at the word and n
// its length; null with p at the end of the text.
const Node *next_use(const Map<String, Parser::Define> &defines, const char *&p, int &boundary, int &n) {
	for (; *p; p++) {
		if (boundary && (*p == '"' || *p == '\'')) {
			int k = Parser::skip_char_constant(p);
			if (k < 3) k = Parser::skip_string_constant(p);
			if (k > 0) {
				p += k - 1;
				continue;
			}
		}
		if (boundary && parser_is_name_start(*p)) {
			InlineString name;
			n = Parser::readName(p, name);
			const Node *node = defines.find(name);
			if (node != nullptr) return node;
			p += n - 1;
			boundary = 0;
			continue;
		}
		boundary = parser_is_delimiter(*p);
	}
	return nullptr;
}

} // namespace

class Parser::Expander {
public:
	explicit Expander(Parser &parser) : parser(parser) {
		// a block small enough for the allocator's fast path, and deep enough for most uses
		tasks.reserve(8);
	}
	~Expander() {
		// after an error, scans are still under way
		for (const Task &task : tasks) {
			if (task.known != nullptr) task.known->active = 0;
		}
	}

	// Appends text expanded to out, with macro (null: none) disabled.
	void scan(const Define *macro, const char *text, String &out) {
		push_scan(macro, macro != nullptr ? parser.record(*macro) : nullptr, text, out, 0, 0);
		run();
	}

	// Appends the expansion of the use of macro whose name ends at s; returns the characters of s
	// consumed.
	int use(const Define &macro, const char *s, String &out) {
		int consumed = start(macro, parser.record(macro), s, out);
		run();
		return consumed;
	}

private:
	struct Call {
		const Define *macro;
		Known *known;
		InlineVector<String, 4> args, expanded;
		String *out;
		InlineString body;
		int next = 0; // the next argument to expand, args.size() once all are
		int scanning = 0;
	};
	// A scan, or a call when call is set.
	struct Task {
		const Define *macro; // null for an argument or the caller's text
		Known *known;        // macro's record, disabled while the scan lasts; null for none
		const char *p, *run; // where the scan is, and where what it has passed over starts
		int boundary;
		String *out;
		int start; // the size of out when the scan began
		int value; // 1: a scan of macro's value, which is read again
		int keep;  // 1: what the scan writes is kept as the expansion of macro
		std::unique_ptr<Call> call;
	};

	void push_scan(const Define *macro, Known *known, const char *text, String &out, int value, int keep) {
		if (known != nullptr) known->active = 1;
		tasks.push_back(Task{macro, known, text, text, 1, &out, out.size(), value, keep, nullptr});
	}

	// Starts the expansion of a use of macro (its record known, null for a caller's macro) whose
	// name ends at s; returns the characters of s consumed (the argument list).
	int start(const Define &macro, Known *known, const char *s, String &out) {
		if (macro.args.size() > 0) return start_call(macro, known, s, out);
		int64_t size = known != nullptr && known->size != Known::Unmeasured ? known->size : parser.expansion_size(macro);
		if (size >= 0) {
			if (size > parser.output_left) parser.spend_output(size);
			if (known != nullptr && known->kept) {
				out.append(known->text);
				parser.spend_output(size);
				return 0;
			}
		}
		if (macro.value.size() == 0) return 0;
		parser.spend(kExpansionCost);
		push_scan(&macro, known, macro.value.get(), out, 1, size >= 0 && known != nullptr);
		return 0;
	}

	int start_call(const Define &macro, Known *known, const char *s, String &out) {
		expectSymbol(s, '(');
		InlineString text;
		int consumed = readBlock(s, text, '(', ')');
		// uses nested in an argument read it again at every level
		parser.spend(kExpansionCost + (int64_t)consumed);
		std::unique_ptr<Call> call(new Call);
		call->macro = &macro;
		call->known = known;
		call->out = &out;
		for (const char *a = text.get();;) {
			InlineString arg;
			int n = readBlock(a, arg, 0, ',');
			if (arg.size() == 0) break;
			call->args.append(arg);
			a += n;
		}
		if (call->args.size() != macro.args.size()) {
			error("Parser::parse_define(): macro \"%s\" requires %d arguments\n", macro.name.get(), macro.args.size());
		}
		call->expanded.resize(call->args.size());
		tasks.push_back(Task{nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0, 0, 0, std::move(call)});
		return consumed;
	}

	void run() {
		while (!tasks.empty()) {
			Task &task = tasks.back();
			if (task.call != nullptr) {
				step(*task.call);
				continue;
			}
			int n;
			const Node *node = next_use(parser.defines, task.p, task.boundary, n);
			Known *known = node != nullptr ? &parser.known[&node->value] : nullptr;
			if (known != nullptr && known->active) {
				task.p += n;
				task.boundary = 0;
				continue;
			}
			parser.spend_output(task.p - task.run);
			if (task.value) parser.spend(task.p - task.run);
			task.out->append(task.run, (int)(task.p - task.run));
			if (node == nullptr) {
				if (task.keep) parser.keep_expansion(*task.known, task.out->get() + task.start, task.out->size() - task.start);
				if (task.known != nullptr) task.known->active = 0;
				tasks.pop_back();
				continue;
			}
			// the walk goes on right after the use, at a word start
			const char *at = task.p + n;
			String &out = *task.out;
			task.p = at;
			task.run = at;
			int consumed = start(node->value, known, at, out);
			if (consumed > 0) {
				// the task is one below the call just started
				Task &below = tasks[tasks.size() - 2];
				below.p += consumed;
				below.run = below.p;
			}
		}
	}

	// Arguments are expanded on their own first, where the macro itself may be used again; then
	// the body is built and scanned.
	void step(Call &call) {
		if (call.next < call.args.size()) {
			int i = call.next++;
			push_scan(nullptr, nullptr, call.args[i].get(), call.expanded[i], 0, 0);
		} else if (!call.scanning) {
			build_body(call);
			call.scanning = 1;
			push_scan(call.macro, call.known, call.body.get(), *call.out, 0, 0);
		} else {
			tasks.pop_back();
		}
	}

	// "##" joins its neighbours, "#name" quotes an argument's own text.
	void build_body(Call &call) {
		const Define &macro = *call.macro;
		const ArgumentIndex arguments(macro.args);
		String &body = call.body;
		const char *v = macro.value.get();
		int boundary = 1;
		int hash_end = -1; // the body's size right after a '#' copied from the value
		while (*v) {
			if (boundary) {
				int n = parser.copy_constant(v, body);
				if (n > 0) {
					v += n;
					continue;
				}
				if (v[0] == '#' && v[1] == '#') {
					int size = body.size();
					while (size > 0 && (body[size - 1] == ' ' || body[size - 1] == '\t')) size--;
					body.resize(size);
					hash_end = -1;
					for (v += 2; *v == ' ' || *v == '\t'; v++) {
					}
					continue;
				}
				if (parser_is_name_start(*v)) {
					InlineString name;
					n = readName(v, name);
					v += n;
					int index = arguments.find(name);
					int size = body.size();
					if (index < 0) {
						body.append(name);
					} else if (hash_end == size) {
						body.remove();
						append_stringized(call.args[index], body);
					} else {
						body.append(call.expanded[index]);
					}
					// an argument is read again in the body
					if (index >= 0) parser.spend(body.size() - size);
					boundary = 0;
					continue;
				}
			}
			body.append(*v);
			if (*v == '#') hash_end = body.size();
			boundary = parser_is_delimiter(*v);
			v++;
		}
	}

	Parser &parser;
	std::vector<Task> tasks;
};

void Parser::fresh_limits() {
	growth_left = kMaxGrowth;
	output_left = kMaxOutput;
}

// Calls from outside preprocessing have limits of their own.
int Parser::substitute_arguments(const Define &macro, const char *text, String &out) {
	fresh_limits();
	if (*text == 0) return 0;
	Expander(*this).scan(&macro, text, out);
	return (int)strlen(text);
}

int Parser::parse_define(const Define &macro, const char *s, String &out) {
	fresh_limits();
	return expand_use(macro, s, out);
}

int Parser::expand_use(const Define &macro, const char *s, String &out) {
	return Expander(*this).use(macro, s, out);
}

int64_t Parser::expansion_size(const Define &macro) {
	auto found = known.find(&macro);
	if (found != known.end() && found->second.size != Known::Unmeasured) return found->second.size;
	// a macro that is not in the table (a caller's) is measured, not kept
	const Node *node = defines.find(macro.name);
	const int in_table = node != nullptr && &node->value == &macro;
	// any size beyond the limit is as good as another, and a sum of them must not overflow
	const int64_t most = (int64_t)kMaxOutput + 1;

	// the macros whose expansion is being measured, each inside the one before
	struct Step {
		Known *known;
		const char *p;
		int boundary;
		int64_t size;
		int line;
	};
	std::vector<Step> path;
	auto enter = [&](Known &k, const Define &d) {
		k.size = Known::Measuring;
		path.push_back(Step{&k, d.value.get(), 1, d.value.size(), d.name == "__LINE__"});
	};
	int64_t size = Known::NotFixed;
	enter(known[&macro], macro);
	while (!path.empty()) {
		Step &step = path.back();
		int n;
		const Node *use = next_use(defines, step.p, step.boundary, n);
		if (use == nullptr) {
			size = step.size;
			step.known->size = size;
			step.known->line = step.line;
			const int line = step.line;
			path.pop_back();
			if (!path.empty()) {
				path.back().size = std::min(path.back().size + size, most);
				path.back().line |= line;
			}
			continue;
		}
		// the name goes, its expansion comes
		step.p += n;
		step.size -= n;
		const Define &d = use->value;
		Known &k = known[&d];
		if (d.args.size() > 0 || k.size == Known::NotFixed || k.size == Known::Measuring) {
			for (const Step &s : path) s.known->size = Known::NotFixed;
			size = Known::NotFixed;
			break;
		}
		if (k.size >= 0) {
			step.size = std::min(step.size + k.size, most);
			step.line |= k.line;
		} else {
			enter(k, d);
		}
	}
	if (!in_table) known.erase(&macro);
	return size;
}

Parser::Known *Parser::record(const Define &macro) {
	// a caller's macro has no record beyond its measuring
	auto found = known.find(&macro);
	if (found != known.end()) return &found->second;
	const Node *node = defines.find(macro.name);
	return node != nullptr && &node->value == &macro ? &known[&macro] : nullptr;
}

void Parser::keep_expansion(Known &k, const char *text, int size) {
	if (k.kept || k.line || kept_bytes + size > kKeptMost) return;
	k.text.assign(text, size);
	k.kept = 1;
	kept_bytes += size;
}

void Parser::forget_expansions() {
	known.clear();
	kept_bytes = 0;
}

// -- Conditions

int Parser::read_group(const char *s, String &inner, const char *method, const char *expression) {
	int closed;
	int n = read_block(s, inner, '(', ')', closed);
	if (!closed) error("Parser::%s(): some errors with count of '(' and ')' symbols in \"%s\" expression\n", method, expression);
	return n;
}

// A call from outside preprocessing has limits of its own.
int Parser::parse_if(const char *expression) {
	fresh_limits();
	return parse_if_at(expression, 0);
}

int Parser::if_value(const String &name, const char *expression) {
	// the value a chain ends in is kept for its first macro
	const Node *head = defines.find(name);
	const String *text = &name;
	if (head != nullptr) {
		Known &k = known[&head->value];
		if (k.chain_end == nullptr) k.chain_end = &chain_end(name);
		text = k.chain_end;
	}
	if (!String::isDigit((*text)[0])) error("Parser::parse_if(): unknown token \"%s\" in \"%s\" expression\n", text->get(), expression);
	return String::atoi(text->get());
}

const String &Parser::chain_end(const String &name) {
	// each value followed counts as put out; a macro met again ends the chain, as it ends an
	// expansion
	const String *text = &name;
	for (int steps = 0;; steps++) {
		const Node *node = defines.find(*text);
		if (node == nullptr) return *text;
		if (steps == defines.size()) {
			// more steps than macros: the first macro met again
			std::unordered_set<const Define *> met;
			for (text = &name; met.insert(&defines.find(*text)->value).second;) text = &defines.find(*text)->value.value;
			return *text;
		}
		spend_output(node->value.value.size());
		text = &node->value.value;
	}
}

int Parser::parse_if_at(const char *expression, int depth) {
	if (depth > kMaxDepth) error("Parser::parse_if(): \"%s\" expression is nested deeper than %d\n", expression, (int)kMaxDepth);
	enum { Start, Operand, Comparison } state = Start;
	enum { Equal = 1, NotEqual, LessEqual, GreaterEqual, Less, Greater };
	const char *whole = expression;
	const char *s = expression;
	int value = 0;
	int comparison = 0;
	for (;;) {
		s += skip_spaces(s);
		if (*s == 0) break;
		if ((s[0] == '&' && s[1] == '&') || (s[0] == '|' && s[1] == '|')) {
			if (state != Operand) error("Parser::parse_if(): can't parse \"%s\" expression\n", whole);
			int is_and = s[0] == '&';
			s += 2;
			if (is_and && value == 0) return 0;
			if (!is_and && value != 0) return 1;
			// the rest decides, as if evaluated on its own: A && B || C is A && (B || C)
			whole = s;
			state = Start;
			continue;
		}
		int op = 0;
		if (s[1] == '=' && (s[0] == '=' || s[0] == '!' || s[0] == '<' || s[0] == '>')) {
			op = s[0] == '=' ? Equal : s[0] == '!' ? NotEqual : s[0] == '<' ? LessEqual : GreaterEqual;
			s += 2;
		} else if (s[0] == '<' || s[0] == '>') {
			op = s[0] == '<' ? Less : Greater;
			s += 1;
		}
		if (op != 0) {
			if (state != Operand) error("Parser::parse_if(): can't parse \"%s\" expression\n", whole);
			comparison = op;
			state = Comparison;
			continue;
		}
		if (state == Operand) error("Parser::parse_if(): can't parse \"%s\" expression\n", whole);

		int operand;
		if (*s == '(') {
			InlineString inner;
			s += read_group(s, inner, "parse_if", whole);
			operand = parse_if_at(inner.get(), depth + 1);
		} else if (String::isDigit(*s)) {
			InlineString constant;
			s += readConstant(s, constant);
			operand = String::atoi(constant.get());
		} else {
			int negate = *s == '!';
			if (negate) s++;
			InlineString name;
			s += readName(s, name);
			if (name == "defined") {
				expectSymbol(s, '(');
				InlineString inner;
				s += readBlock(s, inner, '(', ')');
				operand = isDefine(inner.get());
			} else {
				operand = if_value(name, whole);
			}
			if (negate) operand = !operand;
		}
		if (state == Comparison) {
			switch (comparison) {
			case Equal: operand = value == operand; break;
			case NotEqual: operand = value != operand; break;
			case LessEqual: operand = value <= operand; break;
			case GreaterEqual: operand = value >= operand; break;
			case Less: operand = value < operand; break;
			default: operand = value > operand; break;
			}
		}
		value = operand;
		state = Operand;
	}
	if (state != Operand) error("Parser::parse_if(): can't parse \"%s\" expression\n", whole);
	return value != 0;
}

int Parser::parse_ifdef(const char *expression) {
	return parse_ifdef_at(expression, 0);
}

int Parser::parse_ifdef_at(const char *expression, int depth) {
	if (depth > kMaxDepth) error("Parser::parse_ifdef(): \"%s\" expression is nested deeper than %d\n", expression, (int)kMaxDepth);
	enum { Start, Operand, Operator } state = Start;
	const char *s = expression;
	int value = 0;
	int is_and = 0;
	for (;;) {
		s += skip_spaces(s);
		if (*s == 0) break;
		InlineString token;
		if (state == Operand) {
			s += read_token(s, token);
			if (token != "&&" && token != "||") error("Parser::parse_ifdef(): can't parse \"%s\" expression\n", expression);
			is_and = token == "&&";
			state = Operator;
			continue;
		}
		int operand;
		if (*s == '(') {
			s += read_group(s, token, "parse_ifdef", expression);
			operand = parse_ifdef_at(token.get(), depth + 1);
		} else {
			int negate = *s == '!';
			if (negate) s++;
			s += read_token(s, token);
			if (token.size() == 0 || token == "&&" || token == "||") error("Parser::parse_ifdef(): can't parse \"%s\" expression\n", expression);
			operand = isDefine(token.get());
			if (negate) operand = !operand;
		}
		value = state == Start ? operand : is_and ? (value && operand) : (value || operand);
		state = Operand;
	}
	if (state != Operand) error("Parser::parse_ifdef(): can't parse \"%s\" expression\n", expression);
	return value;
}
