// Times the preprocessor on an ordinary shader-like text and beside it on crafted texts that
// meet its limits: macros that double at every level (stopped by the growth limit), uses nested
// to the depth limit, a long chain of #if parentheses, #if on a long chain of macro values, a
// macro of many arguments, uses nested around one long argument, and a large guarded header
// included again and again. Prints each time and result size.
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

std::string doubling() {
	std::string text = "#define m0 x\n";
	for (int i = 1; i <= 40; i++) text += "#define m" + std::to_string(i) + " m" + std::to_string(i - 1) + " m" + std::to_string(i - 1) + "\n";
	return text + "m40\n";
}

std::string nested() {
	std::string text = "#define F(x) x\n";
	for (int i = 0; i < Parser::kMaxDepth; i++) text += "F(";
	return text + "1" + std::string(Parser::kMaxDepth, ')') + "\n";
}

std::string parentheses() {
	std::string text;
	for (int i = 0; i < 10000; i++) text += "#if " + std::string(Parser::kMaxDepth, '(') + "1" + std::string(Parser::kMaxDepth, ')') + "\n#endif\n";
	return text;
}

// 300,000 #if lines name the head of the longest chain of macros, each the name of the next, that
// #if follows.
std::string chain() {
	const int n = Parser::kMaxDepth - 1;
	std::string text;
	for (int i = 0; i < n; i++) text += "#define A" + std::to_string(i) + " A" + std::to_string(i + 1) + "\n";
	text += "#define A" + std::to_string(n) + " 1\n";
	for (int i = 0; i < 300000; i++) text += "#if A0\n#endif\n";
	return text;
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

// Uses nested to the depth limit around one argument of 1 MB.
std::string long_argument() {
	std::string text = "#define F(x) 1\n";
	for (int i = 1; i < Parser::kMaxDepth; i++) text += "F(";
	return text + std::string(1 << 20, 'x') + std::string(Parser::kMaxDepth - 1, ')') + "\n";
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
	run("doubling", doubling());
	run("nested", nested());
	run("parentheses", parentheses());
	run("chain", chain());
	run("arguments", arguments());
	run("long-arg", long_argument());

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
