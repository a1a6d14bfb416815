// Times the preprocessor on an ordinary shader-like text and beside it on crafted texts that
// meet its limits: macros that double at every level (stopped by the growth limit), uses nested
// to the depth limit, and a long chain of #if parentheses. Prints each time and result size.
//
//   parser_bench [kilobytes]     (default 1024: the size of the ordinary text)

#include "core/Parser.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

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

void run(const char *name, const std::string &text) {
	Parser parser;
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
	return 0;
}
