#include "ParserTestUtil.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// -- The macro table

TEST(ParserDefines, SetDefinesReadsNamesValuesAndBlanks) {
	Parser parser;
	testing::internal::CaptureStderr();
	parser.setDefines("A=1, B ,C= x y,,D");
	EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
	EXPECT_STREQ(parser.getDefine("A").get(), "1");
	EXPECT_TRUE(parser.isDefine("B"));
	EXPECT_STREQ(parser.getDefine("B").get(), "");
	EXPECT_STREQ(parser.getDefine("C").get(), " x y");
	EXPECT_TRUE(parser.isDefine("D"));
	EXPECT_FALSE(parser.isDefine("x"));
	EXPECT_EQ(&parser.getDefine("x"), &String::emptyString);
}

TEST(ParserDefines, ErrorsAreLoggedAndDefineNothingFurther) {
	struct Case {
		const char *name;
		std::function<void(Parser &)> define;
		const char *err;
		std::vector<std::string> defined, undefined;
	};
	const Case cases[] = {
		{"redefinition warns and replaces", [](Parser &p) { p.setDefine("A", "1"); p.setDefine("A", "2"); },
			"Parser::setDefine(): \"A\" is already defined\n", {"A"}, {}},
		{"bad argument list", [](Parser &p) { p.setDefine("F", "x", "a b"); },
			"Parser::expectSymbol(): bad 'b' symbol expecting ','\n", {}, {"F"}},
		{"bad name ends the list", [](Parser &p) { p.setDefines("A=1,2B,C"); }, "Parser::readName(): bad name \"2B,C\"\n", {"A"}, {"C"}},
		{"missing comma ends the list", [](Parser &p) { p.setDefines("A B"); },
			"Parser::expectSymbol(): bad 'B' symbol expecting ','\n", {"A"}, {"B"}},
		{"null list", [](Parser &p) { p.setDefines(nullptr); }, "", {}, {}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		Parser parser;
		testing::internal::CaptureStderr();
		c.define(parser);
		EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
		for (const std::string &name : c.defined) EXPECT_TRUE(parser.isDefine(name.c_str())) << name;
		for (const std::string &name : c.undefined) EXPECT_FALSE(parser.isDefine(name.c_str())) << name;
	}
	Parser parser;
	testing::internal::CaptureStderr();
	parser.setDefine("A", "1");
	parser.setDefine("A", "2");
	testing::internal::GetCapturedStderr();
	EXPECT_STREQ(parser.getDefine("A").get(), "2");
}

TEST(ParserDefines, RemoveClearAndPredefined) {
	Parser parser;
	parser.setDefines("A,B,NDEBUG=0");
	parser.removeDefine("A");
	parser.removeDefine("missing");
	EXPECT_FALSE(parser.isDefine("A"));
	EXPECT_TRUE(parser.isDefine("B"));
	testing::internal::CaptureStderr();
	parser.add_predefined();
	EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
	EXPECT_TRUE(parser.isDefine("_WIN32"));
	EXPECT_TRUE(parser.isDefine("ARCH_X64"));
	EXPECT_STREQ(parser.getDefine("NDEBUG").get(), "0");
	parser.clearDefines();
	EXPECT_FALSE(parser.isDefine("B"));
	EXPECT_FALSE(parser.isDefine("_WIN32"));
}

// -- Expansion, through the preprocessor: each case defines, then uses

struct ExpandCase {
	const char *name;
	const char *source;
	const char *out;
};

const ExpandCase kExpandCases[] = {
	{"object", "#define A 1\nA+A;", "\n1+1;"},
	{"chain", "#define A B\n#define B 2\nA", "\n\n2"},
	{"arguments", "#define F(a, b) a + b\nF(1, (2, 3))", "\n1 + (2, 3)"},
	{"argument blanks", "#define F(a, b) [a|b]\nF(  x , y  )", "\n[x |y  ]"},
	{"arguments out of name order", "#define F(z, a, m, b, c) b m a z c\nF(1, 2, 3, 4, 5)", "\n4 3 2 1 5"},
	{"a repeated argument name is its first", "#define F(a, b, a) a b\nF(1, 2, 3)", "\n1 2"},
	{"argument constants", "#define F(a, b) a b\nF(\",)\", ',')", "\n\",)\" ','"},
	{"argument is a macro", "#define A 1\n#define F(x) x x\nF(A)", "\n\n1 1"},
	{"nested uses", "#define F(x) (x)\nF(F(F(1)))", "\n(((1)))"},
	{"use spans lines", "#define F(a, b) a-b\nF(1,\n2) z", "\n1-2 z"},
	{"body rescanned", "#define F(x) G(x)\n#define G(y) <y>\nF(1)", "\n\n<1>"},
	{"stringize", "#define S(x) #x\nS(hello) S(a \"b\" c)", "\n\"hello\" \"a \\\"b\\\" c\""},
	{"join", "#define J(a, b) a ## b\nJ(x, y) J(1 , 2)", "\nxy 12"},
	{"join across tabs", "#define J(a, b) a\t##\tb\nJ(x, y)", "\nxy"},
	{"stringize only right after '#'", "#define F(x) #x x # x\nF(1)", "\n\"1\" 1 # 1"},
	{"constants in the body", "#define A 1\n#define S \"A\" 'A' A\nS", "\n\n\"A\" 'A' 1"},
	{"quote as a constant", "#define A 1\n#define Q '\"' A\nQ", "\n\n'\"' 1"},
	{"empty list is object-like", "#define F() x\nF()", "\nx()"},
	{"name in a string stays", "#define A 1\n\"A\" 'A' A", "\n\"A\" 'A' 1"},
	{"delimiters split words", "#define A 1\nA.A:A;xA Ax", "\n1.1:1;xA Ax"},
	{"word at the very end", "#define E 1\nx E", "\nx 1"},
	{"line and file", "\n\n\n\n\n\n__LINE__ __FILE__", "\n\n\n\n\n\n7 \"in.c\""},
	{"line after a comment's line break", "/*\n*/__LINE__ /*\n\n*/__LINE__", "2 4"},
	{"undef", "#define A 1\n#undef A\nA", "\n\nA"},
	// an expansion or the end of a chain of values, once made, does not outlive a change
	{"macro changed after a use", "#define B 1\n#define A B B\nA\n#undef B\nA\n#define B 2\nA", "\n\n1 1\n\nB B\n\n2 2"},
	{"chain changed after an #if", "#define A B\n#define B 1\n#define C 0\n#if A\nx\n#endif\n#undef A\n#define A C\n#if A\ny\n#endif",
		"\n\n\n\nx\n\n\n\n"},
	{"line below a macro", "#define L [__LINE__]\nL\nL", "\n[2]\n[3]"},
	// a macro is not expanded again inside its own expansion, nor inside the expansions around it
	{"cycle of two", "#define A B\n#define B A\nA B", "\n\nA B"},
	{"names itself", "#define X X+1\nX", "\nX+1"},
	{"function names itself", "#define F(x) F(x+1)\nF(1)", "\nF(1+1)"},
	{"macro in its own argument", "#define F(x) [x]\nF(F(1))", "\n[[1]]"},
	{"outer macro in an argument", "#define G F(G)\n#define F(x) x\nG", "\n\nG"},
};

TEST(ParserDefines, Expansion) {
	for (const ExpandCase &c : kExpandCases) {
		SCOPED_TRACE(c.name);
		Parser parser;
		Preprocessed p = preprocess(parser, c.source);
		EXPECT_TRUE(p.ok) << p.err;
		EXPECT_EQ(p.err, "");
		EXPECT_EQ(p.out, c.out);
	}
}

TEST(ParserDefines, ExpansionErrors) {
	// each level reads the argument list again: the text times the depth unless something stops it
	std::string around = "#define F(x) 1\n";
	for (int i = 1; i < Parser::kMaxDepth; i++) around += "F(";
	around += std::string(128 << 10, 'x') + std::string(Parser::kMaxDepth - 1, ')');
	// each level doubles: 2^40 bytes unless something stops it
	std::string bomb = "#define m0 x\n";
	for (int i = 1; i <= 40; i++) bomb += "#define m" + std::to_string(i) + " m" + std::to_string(i - 1) + " m" + std::to_string(i - 1) + "\n";
	bomb += "m40\n";
	struct Case {
		std::string source;
		const char *message;
	};
	const Case cases[] = {
		{"#define F(a, b) a\nF(1)", "Parser::parse_define(): macro \"F\" requires 2 arguments\n"},
		{"#define F(a) a\nF(1, 2)", "Parser::parse_define(): macro \"F\" requires 1 arguments\n"},
		{"#define F(a) a\nF;", "Parser::expectSymbol(): bad ';' symbol expecting '('\n"},
		{"#define F(a) a\nF", "Parser::expectSymbol(): end of string expecting '('\n"},
		{bomb, "Parser::preprocessor(): macros and includes expand too much\n"},
		{around, "Parser::preprocessor(): macros and includes expand too much\n"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.message);
		Parser parser;
		Preprocessed p = preprocess(parser, c.source);
		EXPECT_FALSE(p.ok);
		EXPECT_NE(p.err.find(c.message), std::string::npos) << p.err;
	}
}

// Calls from outside preprocessing, and each preprocessing, get the limits afresh: many of them
// may write out or read again more than the limits in all, and one of them alone may not.
TEST(ParserDefines, DirectCallsHaveALimitEach) {
	Parser parser;
	Parser::Define big;
	big.name = "BIG";
	big.value = std::string(1 << 20, 'x').c_str();
	const std::string text(16 << 20, 'y'), constant = "\"" + std::string(1 << 20, 'y') + "\"";
	// a preprocessing of 16 uses of a macro of 1 MB, each expanded into an argument that the body
	// drops: 16 MB written out by expansion, a result of 32 bytes
	parser.setDefine("MEGA", big.value.get());
	parser.setDefine("DROP", "y", "x");
	std::string uses;
	for (int i = 0; i < 16; i++) uses += "DROP(MEGA)\n";
	struct Call {
		const char *name;
		std::function<int(InlineString &)> call;
		int size; // of the result of each call, at least
		int times;
	};
	const Call calls[] = {
		// reads its value again
		{"parse_define", [&](InlineString &out) { return parser.parse_define(big, "", out); }, 1 << 20, (Parser::kMaxGrowth >> 20) + 1},
		{"substitute_arguments", [&](InlineString &out) { return parser.substitute_arguments(big, text.c_str(), out); }, 16 << 20,
			(Parser::kMaxOutput >> 24) + 1},
		{"copy_constant", [&](InlineString &out) { return parser.copy_constant(constant.c_str(), out); }, 1 << 20, 17},
		{"preprocessor", [&](InlineString &out) {
			 std::unique_ptr<char[]> result(parser.preprocessor(uses.c_str(), "in.c"));
			 if (result) out = result.get();
			 return result != nullptr;
		 }, 32, (Parser::kMaxOutput >> 24) + 1},
	};
	for (const Call &c : calls) {
		for (int i = 0; i < c.times; i++) {
			SCOPED_TRACE(std::string(c.name) + " " + std::to_string(i));
			InlineString out;
			EXPECT_EQ(thrown([&] { c.call(out); }), "");
			ASSERT_GE(out.size(), c.size);
		}
	}

	std::string doubling = "m0=x";
	for (int i = 1; i <= 40; i++) doubling += ",m" + std::to_string(i) + "=m" + std::to_string(i - 1) + " m" + std::to_string(i - 1);
	parser.setDefines(doubling.c_str());
	Parser::Define use;
	use.name = "USE";
	use.value = "m40";
	InlineString out;
	EXPECT_EQ(thrown([&] { parser.parse_define(use, "", out); }), "Parser::preprocessor(): macros and includes expand too much\n");
	EXPECT_EQ(thrown([&] { parser.substitute_arguments(use, "m40", out); }), "Parser::preprocessor(): macros and includes expand too much\n");
}

// What a text may read again grows with its size: 2.6 MB of uses of a macro that names itself,
// and so is read again at every use, read 30 MB again, more than a small text may.
TEST(ParserDefines, TheGrowthLimitGrowsWithTheText) {
	std::string text = "#define ABCDEFGHIJKLMNO " + std::string(100, 'v') + " ABCDEFGHIJKLMNO\n";
	const int uses = 170000;
	for (int i = 0; i < uses; i++) text += "ABCDEFGHIJKLMNO\n";
	Parser parser;
	std::unique_ptr<char[]> out(parser.preprocessor(text.c_str(), "in.c"));
	ASSERT_NE(out, nullptr);
	EXPECT_GT(strlen(out.get()), (size_t)Parser::kMaxGrowth);
	EXPECT_EQ(strlen(out.get()), 1 + (size_t)uses * 117);
}

// -- Large expansions that gcc -E makes as well: what expansion puts out is counted in bytes, and
// a chain of macros is followed as far as it goes

// "#define A0 <head>", then A1 to A<links>, each the name of the one before.
std::string chainDefines(int links, const std::string &head) {
	std::string text = "#define A0 " + head + "\n";
	for (int i = 1; i <= links; i++) text += "#define A" + std::to_string(i) + " A" + std::to_string(i - 1) + "\n";
	return text;
}

size_t count(const std::string &text, const std::string &what) {
	size_t n = 0;
	for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) n++;
	return n;
}

// The result and the messages of one preprocessing, without the line of every position (a result
// of 20 MB would take a table of 80 MB).
Preprocessed preprocessLarge(const std::string &text) {
	Parser parser;
	Preprocessed p;
	testing::internal::CaptureStderr();
	std::unique_ptr<char[]> result(parser.preprocessor(text.c_str(), "in.c"));
	p.err = testing::internal::GetCapturedStderr();
	p.ok = result != nullptr;
	if (p.ok) p.out = result.get();
	return p;
}

TEST(ParserDefines, LargeFiniteExpansions) {
	// each level doubles: 2^17 times "ab"
	std::string doubling = "#define A0 ab\n";
	for (int i = 1; i <= 17; i++) doubling += "#define A" + std::to_string(i) + " A" + std::to_string(i - 1) + " A" + std::to_string(i - 1) + "\n";
	doubling += "A17\n";
	// 4 KB of declarations used 5000 times: 40 KB of text, 20 MB of result
	std::string big;
	for (int i = 0; big.size() < 4096; i++) big += "float v" + std::to_string(i) + " = x * " + std::to_string(i) + "; ";
	big.resize(4094);
	big += " x";
	std::string object = "#define BIG_4096 " + big + "\n", function = "#define BIG(x) " + big + "\n";
	for (int i = 0; i < 5000; i++) {
		object += "BIG_4096\n";
		function += "BIG(2)\n";
	}
	std::string big2 = big;
	for (size_t at = 0; (at = big2.find(" x ", at)) != std::string::npos;) big2[++at] = '2';
	big2.back() = '2';
	std::string deep = "#define F(x) x\n";
	for (int i = 0; i < 3000; i++) deep += "F(";
	deep += "1" + std::string(3000, ')') + "\n";

	struct Case {
		std::string name;
		std::string source;
		size_t size;
		size_t at;        // where the expansion starts in the result
		std::string unit; // what the result holds from there, times times, with blanks or line breaks
		size_t times;
		std::string last; // how the result ends
	};
	std::vector<Case> cases = {
		{"doubling to 17 levels", doubling, 18 + 393215 + 1, 18, "ab ", (1 << 17) - 1, " ab ab\n"},
		{"object macro of 4 KB used 5000 times", object, 1 + 5000 * 4097, 1, big + "\n", 5000, "x\n"},
		{"macro of 4 KB with an argument used 5000 times", function, 1 + 5000 * 4097, 1, big2 + "\n", 5000, "2\n"},
		{"uses nested 3000 deep", deep, 3, 1, "1\n", 1, "\n1\n"},
	};
	// the longest chain would overflow a stack of calls
	for (int links : {500, 5000, 100000}) {
		const std::string top = "A" + std::to_string(links), middle = "A" + std::to_string(links / 2);
		const size_t lines = links + 1;
		cases.push_back({"chain of " + std::to_string(links) + " in text", chainDefines(links, "end") + top + " (" + middle + ")\n",
			lines + 10, lines, "end", 2, "end (end)\n"});
		cases.push_back({"chain of " + std::to_string(links) + " in #if",
			chainDefines(links, "7") + "#if " + top + " == 7 && " + middle + " > 6\nyes\n#else\nno\n#endif\n", lines + 6, lines + 1,
			"yes\n", 1, "\nyes\n\n"});
	}
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		Preprocessed p = preprocessLarge(c.source);
		EXPECT_EQ(p.err.substr(0, 200), "");
		if (!p.ok || p.out.size() != c.size) {
			ADD_FAILURE() << "result of " << p.out.size() << " bytes";
			continue;
		}
		EXPECT_EQ(p.out.find_first_not_of('\n'), c.at);
		EXPECT_EQ(p.out.compare(c.at, c.unit.size(), c.unit), 0) << p.out.substr(c.at, 200);
		EXPECT_EQ(count(p.out, c.unit), c.times);
		EXPECT_EQ(p.out.compare(p.out.size() - c.last.size(), c.last.size(), c.last), 0);
	}
}

// A text whose expansion would go past the limit stops before it writes it out, with one message
// and the line of the use; what the parser measured then does not outlive a change of the macros.
TEST(ParserDefines, ExpansionBeyondTheLimitStopsWithOneMessage) {
	std::string bomb = "#define m0 x\n";
	for (int i = 1; i <= 40; i++) bomb += "#define m" + std::to_string(i) + " m" + std::to_string(i - 1) + " m" + std::to_string(i - 1) + "\n";
	Parser parser;
	Preprocessed p = preprocess(parser, bomb + "int a;\nm40;\n");
	EXPECT_FALSE(p.ok);
	EXPECT_EQ(p.err, "m40;\nin.c:43: Parser::preprocessor(): macros and includes expand too much\nParser::preprocessor(): can't load \"in.c\" file\n");
	Parser::Define use;
	use.name = "USE";
	use.value = "m40";
	InlineString out;
	EXPECT_EQ(thrown([&] { parser.parse_define(use, "", out); }), "Parser::preprocessor(): macros and includes expand too much\n");
	parser.removeDefine("m39");
	parser.setDefine("m39", "y");
	EXPECT_EQ(thrown([&] { parser.parse_define(use, "", out); }), "");
	EXPECT_STREQ(out.get(), "y y");
}

// -- Conditions

struct ConditionCase {
	const char *defines;
	const char *expression;
	int value; // -1: raises message
	const char *message;
};

void checkConditions(const std::vector<ConditionCase> &cases, int (Parser::*evaluate)(const char *)) {
	for (const ConditionCase &c : cases) {
		SCOPED_TRACE(std::string(c.defines) + " | " + c.expression);
		Parser parser;
		parser.setDefines(c.defines);
		int value = -1;
		EXPECT_EQ(thrown([&] { value = (parser.*evaluate)(c.expression); }), c.message);
		if (c.value >= 0) {
			EXPECT_EQ(value, c.value);
		}
	}
}

// "A0=A1,A1=A2,...": names, each the value of the one before, the last with the value 1.
std::string chainOfValues(int names) {
	std::string list;
	for (int i = 0; i < names; i++) list += "A" + std::to_string(i) + "=" + (i + 1 < names ? "A" + std::to_string(i + 1) + "," : "1");
	return list;
}

TEST(ParserDefines, ParseIf) {
	// a name is followed through its values as far as they go; a macro met again ends the chain
	const std::string chain = chainOfValues(201), longer = chainOfValues(5000);
	checkConditions({
		{chain.c_str(), "A0", 1, ""},
		{longer.c_str(), "A0 == 1 && A2500", 1, ""},
		{"A=B,B=C,C=A", "A", -1, "Parser::parse_if(): unknown token \"A\" in \"A\" expression\n"},
		{"A=B,B=C,C=B", "A", -1, "Parser::parse_if(): unknown token \"B\" in \"A\" expression\n"},
		{"A=B,B=2", "A == 2", 1, ""},
		{"A=B,B=2", "defined(A) && !defined(Z)", 1, ""},
		{"A=B,B=2", "!A", 0, ""},
		{"", "0 && 1 || 1", 0, ""}, // && takes everything to its right: 0 && (1 || 1)
		{"", "1 || 0 && 0", 1, ""},
		{"", "(1 || 0) && 0", 0, ""},
		{"", "0x10 == 16", 1, ""},
		{"", "2 > 1 == 1", 1, ""},
		{"", "1 >= 2", 0, ""},
		{"", "2 <= 2", 1, ""},
		{"", "1 < 2", 1, ""},
		{"", "3 != 3", 0, ""},
		{"", "((5))", 1, ""},
		{"", "0", 0, ""},
		{"", "X", -1, "Parser::parse_if(): unknown token \"X\" in \"X\" expression\n"},
		{"E", "E", -1, "Parser::parse_if(): unknown token \"\" in \"E\" expression\n"},
		{"X=X", "X", -1, "Parser::parse_if(): unknown token \"X\" in \"X\" expression\n"},
		{"", "1 && X", -1, "Parser::parse_if(): unknown token \"X\" in \" X\" expression\n"},
		{"", "1 2", -1, "Parser::parse_if(): can't parse \"1 2\" expression\n"},
		{"", "", -1, "Parser::parse_if(): can't parse \"\" expression\n"},
		{"", "== 1", -1, "Parser::parse_if(): can't parse \"== 1\" expression\n"},
		{"", "&& 1", -1, "Parser::parse_if(): can't parse \"&& 1\" expression\n"},
		{"", "1 &&", -1, "Parser::parse_if(): can't parse \"\" expression\n"},
		{"", "1 ==", -1, "Parser::parse_if(): can't parse \"1 ==\" expression\n"},
		{"", "(1 || 2", -1, "Parser::parse_if(): some errors with count of '(' and ')' symbols in \"(1 || 2\" expression\n"},
		{"", "defined A", -1, "Parser::expectSymbol(): bad 'A' symbol expecting '('\n"},
		{"", "1 + 2", -1, "Parser::parse_if(): can't parse \"1 + 2\" expression\n"},
		{"", "+ 2", -1, "Parser::readName(): bad name \"+ 2\"\n"},
	}, &Parser::parse_if);
	Parser parser;
	std::string deep = std::string(300, '(') + "1" + std::string(300, ')');
	EXPECT_EQ(thrown([&] { parser.parse_if(deep.c_str()); }).find("Parser::parse_if(): "), 0u);
	EXPECT_NE(thrown([&] { parser.parse_if(deep.c_str()); }).find("nested deeper than 200"), std::string::npos);
}

TEST(ParserDefines, ParseIfdef) {
	checkConditions({
		{"A,B", "A", 1, ""},
		{"A,B", "!A", 0, ""},
		{"A,B", "! Z", 1, ""},
		{"A,B", "Z || A && B", 1, ""}, // strictly left to right: (Z || A) && B
		{"Z", "Z || A && B", 0, ""},
		{"A", "A || Z && B", 0, ""},
		{"A,B", "( Z || A ) && (B)", 1, ""},
		{"A,B", "A&&B", 0, ""}, // one token
		{"A,B", "A B", -1, "Parser::parse_ifdef(): can't parse \"A B\" expression\n"},
		{"A,B", "&& A", -1, "Parser::parse_ifdef(): can't parse \"&& A\" expression\n"},
		{"A,B", "A ||", -1, "Parser::parse_ifdef(): can't parse \"A ||\" expression\n"},
		{"A,B", "A || ||", -1, "Parser::parse_ifdef(): can't parse \"A || ||\" expression\n"},
		{"A,B", "!", -1, "Parser::parse_ifdef(): can't parse \"!\" expression\n"},
		{"A,B", "(A || B", -1, "Parser::parse_ifdef(): some errors with count of '(' and ')' symbols in \"(A || B\" expression\n"},
	}, &Parser::parse_ifdef);
	Parser parser;
	std::string deep = std::string(300, '(') + "A" + std::string(300, ')');
	EXPECT_NE(thrown([&] { parser.parse_ifdef(deep.c_str()); }).find("nested deeper than 200"), std::string::npos);
}

} // namespace
