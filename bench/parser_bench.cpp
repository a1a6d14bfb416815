// Times the preprocessor on an ordinary shader-like text and beside it on crafted texts that
// meet its limits: macros that double at every level (stopped by the output limit, also through a
// use with arguments and through a cycle), uses nested 200 deep, a long chain of #if parentheses,
// #if on a chain of macro values, a macro of many arguments, uses nested around one long argument
// (stopped by the limit of what is read again) and a large guarded header included again and
// again (stopped too); and on large expansions that must pass: macros that double 17 times, a
// macro of 4 KB used 5000 times, a chain of 100,000 macros used 10,000 times in text and in #if.
// Prints each time and result size.
//
//   parser_bench [kilobytes]     (default 1024: the size of the ordinary text)

#include "core/Parser.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

// Lines of declarations, macro uses and conditional blocks, as shaders are written.
std::string ordinary(size_t bytes) {
	std::string text = "#define SATURATE(x) clamp(x, 0.0, 1.0)\n#define MUL(a, b) ((a) * (b))\n#define QUALITY 2\n"
					   "#define LIGHTS 4\n#define STR(x) #x\n";
	for (int i = 0; text.size() < bytes; i++) {
		text += "/* block " + std::to_string(i) + " */\n#if QUALITY > 1 && defined(LIGHTS)\n";
		text += "float v" + std::to_string(i) + " = SATURATE(MUL(a" + std::to_string(i) + ", LIGHTS)); // scaled\n";
		text += "#else\nfloat v" + std::to_string(i) + " = 0.0;\n#endif\n#ifdef MISSING\nnever();\n#endif\n";
		text += "const char *s" + std::to_string(i) + " = STR(v" + std::to_string(i) + ") \"(\";\n";
	}
	return text;
}

// Macros m1 to m<levels>, each the one before twice (and then more), and a use of the last.
std::string doubling(int levels, const std::string &first, const std::string &more = "") {
	std::string text = "#define m0 " + first + "\n";
	for (int i = 1; i <= levels; i++) text += "#define m" + std::to_string(i) + " m" + std::to_string(i - 1) + " m" + std::to_string(i - 1) + more + "\n";
	return text + "m" + std::to_string(levels) + "\n";
}

// Uses of F(x) with the given value nested depth deep around inner.
std::string nested(const char *value, int depth, const std::string &inner) {
	std::string text = "#define F(x) " + std::string(value) + "\n";
	for (int i = 0; i < depth; i++) text += "F(";
	return text + inner + std::string(depth, ')') + "\n";
}

std::string parentheses() {
	std::string text;
	for (int i = 0; i < 10000; i++) text += "#if " + std::string(Parser::kMaxDepth, '(') + "1" + std::string(Parser::kMaxDepth, ')') + "\n#endif\n";
	return text;
}

// A chain of macros A0 to A<links>, each the name of the next, the last 1, and then text.
std::string chain(int links, int times, const std::string &text) {
	std::string defines;
	for (int i = 0; i < links; i++) defines += "#define A" + std::to_string(i) + " A" + std::to_string(i + 1) + "\n";
	defines += "#define A" + std::to_string(links) + " 1\n";
	for (int i = 0; i < times; i++) defines += text;
	return defines;
}

// A macro of 4000 arguments whose value names each of them, used 100 times.
std::string arguments() {
	std::string names, value, use;
	for (int i = 0; i < 4000; i++) {
		names += (i ? ",a" : "a") + std::to_string(i);
		value += " a" + std::to_string(i);
		use += i ? ",1" : "1";
	}
	std::string text = "#define F(" + names + ")" + value + "\n";
	for (int i = 0; i < 100; i++) text += "F(" + use + ")\n";
	return text;
}

// A macro of 4 KB of declarations used 5000 times: 20 MB.
std::string big_macro() {
	std::string value;
	for (int i = 0; value.size() < 4096; i++) value += "float v" + std::to_string(i) + " = x * " + std::to_string(i) + "; ";
	value.resize(4096);
	std::string text = "#define BIG_4096 " + value + "\n";
	for (int i = 0; i < 5000; i++) text += "BIG_4096\n";
	return text;
}

void run(const char *name, const std::string &text, const char *include_path = nullptr) {
	Parser parser;
	if (include_path) parser.addIncludePath(include_path);
	auto start = std::chrono::steady_clock::now();
	std::unique_ptr<char[]> result(parser.preprocessor(text.c_str(), name));
	double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
	printf("%-12s %10zu bytes in  %10zu bytes out  %8.3f s%s\n", name, text.size(), result ? strlen(result.get()) : 0, seconds,
		result ? "" : "  (stopped)");
}

} // namespace

int main(int argc, char **argv) {
	size_t kilobytes = argc > 1 ? strtoul(argv[1], nullptr, 10) : 1024;
	run("ordinary", ordinary(kilobytes * 1024));
	// the crafted ones end with their error message on standard error
	run("doubling", doubling(40, "x"));
	run("nested", nested("x", 200, "1"));
	run("parentheses", parentheses());
	// 300,000 #if lines name the head of a chain of 199 macros
	run("chain", chain(199, 300000, "#if A0\n#endif\n"));
	run("arguments", arguments());
	// around one argument of 1 MB
	run("long-arg", nested("1", 199, std::string(1 << 20, 'x')));
	// each use doubles its argument
	run("call-double", nested("x x", 40, "a"));
	// each level also names one that leads back to the first
	run("cycle-double", "#define Z m40\n" + doubling(40, "x", " Z"));
	// large expansions that must pass: 393 KB, 20 MB, and a chain of 100,000 macros used 10,000
	// times in text and in #if
	run("doubling-17", doubling(17, "ab"));
	run("big-macro", big_macro());
	run("long-chain", chain(100000, 10000, "A0\n#if A0\n#endif\n"));

	// a guarded header of 1 MB included 1000 times
	char dir[] = "/tmp/parser_bench_XXXXXX";
	if (mkdtemp(dir) == nullptr) return 1;
	const std::string header = std::string(dir) + "/h.h";
	if (FILE *f = fopen(header.c_str(), "wb")) {
		const std::string text = "#ifndef H\n#define H\n" + std::string(1 << 20, 'x') + "\n#endif\n";
		fwrite(text.data(), 1, text.size(), f);
		fclose(f);
	}
	std::string includes;
	for (int i = 0; i < 1000; i++) includes += "#include <h.h>\n";
	run("includes", includes, dir);
	remove(header.c_str());
	rmdir(dir);
	return 0;
}
