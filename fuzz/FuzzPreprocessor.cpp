// The preprocessor on any text, in both of its modes. The text is also the file <input.h> of the
// include path, so it may include itself. Either a result whose every position names a file and
// a line, and whose state comes back the same through save and restore; or a null result after
// the failure was logged. Never more heap than the limits and the include depth allow.
#include "FuzzSupport.h"

#include "core/Parser.h"
#include "tests/core/MemoryStream.h"

#include <cstring>
#include <memory>

namespace {

// Buffers and expansions grow by half again over what the limits let them hold, a few at a time;
// a result as large as the output limit lives at once in the expansion and in the preprocessor's
// buffer; and every level of a self-inclusion holds its copy of the file.
size_t heap_bound(size_t size) {
	return 8 * ((size_t)Parser::kMaxGrowth + 16 * size) + 4 * (size_t)Parser::kMaxOutput + (size_t)Parser::kMaxDepth * 8 * size +
		((size_t)16 << 20);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	fuzzWrite("input.h", nullptr, data, size);
	const std::string text(reinterpret_cast<const char *>(data), size);
	for (int includesOnly = 0; includesOnly < 2; includesOnly++) {
		Parser parser;
		parser.addIncludePath(fuzzPath("").c_str());
		std::unique_ptr<char[]> result;
		std::string log;
		size_t peak;
		{
			LogCapture capture;
			AllocationMeter meter;
			result.reset(parser.preprocessor(text.c_str(), "input.h", includesOnly));
			peak = meter.peak();
			log = capture.text();
		}
		if (peak > heap_bound(size)) fuzzFail("preprocessor: took %zu bytes of heap for %zu bytes of text\n", peak, size);
		if (!result) {
			const std::string last = "Parser::preprocessor(): can't load \"input.h\" file\n";
			if (log.size() < last.size() || log.compare(log.size() - last.size(), last.size(), last) != 0) {
				fuzzFail("preprocessor: failed without saying so: \"%s\"\n", log.c_str());
			}
			continue;
		}
		// every position of the result, or a spread of them in a long one
		int length = (int)strlen(result.get());
		int step = length > 4096 ? length / 4096 : 1;
		for (int i = 0; i < length; i += step) {
			if (parser.get_line(i) < 1 || parser.get_file(i) == nullptr) fuzzFail("preprocessor: position %d has no line\n", i);
		}
		if (length > 0) parser.get_line_text(result.get(), length - 1);

		const std::string state = fuzzParserState(parser, "preprocessor");
		Parser restored;
		MemoryStream stream(state);
		if (!restored.restore(stream)) fuzzFail("preprocessor: can't restore the saved state\n");
		if (fuzzParserState(restored, "preprocessor") != state) fuzzFail("preprocessor: the restored state differs\n");
	}
	return 0;
}
