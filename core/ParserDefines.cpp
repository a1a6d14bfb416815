// The macro table of Parser, macro expansion, and the evaluators of #if and of #ifdef, #ifndef
// and #elif.
#include "core/Parser.h"

#include "core/Log.h"
#include "core/ParserText.h"
#include "core/Sort.h"

// One level of expansion: the macro whose body is being rescanned (null while an argument is
// expanded on its own), inside the levels around it.
struct Parser::Expansion {
	const Define *define;
	const Expansion *outer;
	int depth;
};

namespace {

int disabled(const Parser::Define *define, const Parser::Expansion *context) {
	for (; context != nullptr; context = context->outer) {
		if (context->define == define) return 1;
	}
	return 0;
}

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

// Defines without a warning: the predefined macros, __FILE__ and __LINE__.
void Parser::set_define(const char *name, const char *value) {
	Define &define = defines.insert(name)->value;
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
}

void Parser::clearDefines() {
	while (defines.begin() != nullptr) delete defines.remove(defines.begin()->key);
}

void Parser::add_predefined() {
	for (const char *name : {"_WIN32", "ARCH_X64", "NDEBUG"}) {
		if (!isDefine(name)) set_define(name, "");
	}
}

// -- Expansion

int Parser::copy_constant(const char *s, String &out) {
	int n = skip_char_constant(s);
	if (n < 3) n = skip_string_constant(s);
	if (n > 0) out.append(s, n);
	return n;
}

// Identifiers and constants are recognised at the start and after a delimiter; an expansion
// also leaves the walk at such a place, so a constant right after it is copied whole.
int Parser::expand(const char *text, String &out, const Expansion &context) {
	const char *p = text;
	const char *run = p;
	int boundary = 1;
	auto flush = [&]() {
		out.append(run, (int)(p - run));
		spend(p - run);
	};
	while (*p) {
		if (boundary && (*p == '"' || *p == '\'')) {
			flush();
			int n = copy_constant(p, out);
			spend(n);
			p += n;
			run = p;
			if (n > 0) continue;
		}
		if (boundary && parser_is_name_start(*p)) {
			InlineString name;
			int n = readName(p, name);
			const Map<String, Define>::Node *node = defines.find(name);
			if (node != nullptr && !disabled(&node->value, &context)) {
				flush();
				p += n;
				p += expand_use(node->value, p, out, &context);
				run = p;
				continue;
			}
			p += n;
			boundary = 0;
			continue;
		}
		boundary = parser_is_delimiter(*p);
		p++;
	}
	flush();
	return (int)(p - text);
}

// A call from outside preprocessing has a growth limit of its own.
int Parser::substitute_arguments(const Define &macro, const char *text, String &out) {
	growth_left = kMaxGrowth;
	return substitute(macro, text, out, nullptr);
}

int Parser::substitute(const Define &macro, const char *text, String &out, const Expansion *outer) {
	if (*text == 0) return 0;
	Expansion context = {&macro, outer, outer ? outer->depth + 1 : 1};
	return expand(text, out, context);
}

int Parser::parse_define(const Define &macro, const char *s, String &out) {
	growth_left = kMaxGrowth;
	return expand_use(macro, s, out, nullptr);
}

int Parser::expand_use(const Define &macro, const char *s, String &out, const Expansion *outer) {
	int depth = outer ? outer->depth + 1 : 1;
	if (depth > kMaxDepth) error("Parser::parse_define(): macro \"%s\" is nested deeper than %d\n", macro.name.get(), (int)kMaxDepth);
	spend(kExpansionCost);
	if (macro.args.size() == 0) {
		substitute(macro, macro.value.get(), out, outer);
		return 0;
	}

	expectSymbol(s, '(');
	InlineString text;
	int consumed = readBlock(s, text, '(', ')');
	// uses nested in an argument read it again at every level
	spend(consumed);
	InlineVector<String, 4> args;
	for (const char *a = text.get();;) {
		InlineString arg;
		int n = readBlock(a, arg, 0, ',');
		if (arg.size() == 0) break;
		args.append(arg);
		a += n;
	}
	if (args.size() != macro.args.size()) {
		error("Parser::parse_define(): macro \"%s\" requires %d arguments\n", macro.name.get(), macro.args.size());
	}

	// Arguments are expanded on their own first, where the macro itself may be used again.
	Expansion argument_context = {nullptr, outer, depth};
	InlineVector<String, 4> expanded(args.size());
	for (int i = 0; i < args.size(); i++) expand(args[i].get(), expanded[i], argument_context);

	// The body: "##" joins its neighbours, "#name" quotes an argument's own text.
	const ArgumentIndex arguments(macro.args);
	InlineString body;
	const char *v = macro.value.get();
	int boundary = 1;
	int hash_end = -1; // the body's size right after a '#' copied from the value
	while (*v) {
		if (boundary) {
			int n = copy_constant(v, body);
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
				// what arguments add is counted here, the rest when the body is rescanned
				int size = body.size();
				if (index < 0) {
					body.append(name);
				} else if (hash_end == size) {
					body.remove();
					append_stringized(args[index], body);
				} else {
					body.append(expanded[index]);
				}
				if (index >= 0) spend(body.size() - size);
				boundary = 0;
				continue;
			}
		}
		body.append(*v);
		if (*v == '#') hash_end = body.size();
		boundary = parser_is_delimiter(*v);
		v++;
	}
	substitute(macro, body.get(), out, outer);
	return consumed;
}

// -- Conditions

int Parser::read_group(const char *s, String &inner, const char *method, const char *expression) {
	int closed;
	int n = read_block(s, inner, '(', ')', closed);
	if (!closed) error("Parser::%s(): some errors with count of '(' and ')' symbols in \"%s\" expression\n", method, expression);
	return n;
}

int Parser::parse_if(const char *expression) {
	return parse_if_at(expression, 0);
}

int Parser::if_value(const String &name, const char *expression) const {
	// a chain of values is followed only as deep as macros may nest: a chain as long as the table
	// would cost every #if that names its head a walk of the table
	const String *text = &name;
	for (int steps = 0; steps < kMaxDepth; steps++) {
		const Map<String, Define>::Node *node = defines.find(*text);
		if (node == nullptr) break;
		text = &node->value.value;
	}
	if (!String::isDigit((*text)[0])) error("Parser::parse_if(): unknown token \"%s\" in \"%s\" expression\n", text->get(), expression);
	return String::atoi(text->get());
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
