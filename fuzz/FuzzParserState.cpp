// Parser::restore on any bytes: 1 without a message, with a state that saves and restores to
// itself; or 0 with one message and the parser as it was.
#include "FuzzSupport.h"

#include "core/Parser.h"
#include "tests/core/MemoryStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	Parser parser;
	parser.setDefines("KEEP=1");
	MemoryStream stream(std::string(reinterpret_cast<const char *>(data), size));
	int ret;
	std::string log;
	size_t peak;
	{
		LogCapture capture;
		AllocationMeter meter;
		ret = parser.restore(stream);
		peak = meter.peak();
		log = capture.text();
	}
	if (peak > fuzzAllocationBound(size)) fuzzFail("parserstate: took %zu bytes of heap for %zu bytes\n", peak, size);
	if (!ret) {
		// one message (a file name in it may hold anything, line breaks included)
		int message = log.rfind("Parser::restore(): ", 0) == 0 || log.rfind("Stream::readString2(): ", 0) == 0;
		if (!message || log.back() != '\n') fuzzFail("parserstate: failed with \"%s\"\n", log.c_str());
		if (parser.getDefine("KEEP") != "1") fuzzFail("parserstate: a failed restore changed the parser\n");
		return 0;
	}
	if (!log.empty()) fuzzFail("parserstate: restored with \"%s\"\n", log.c_str());
	for (int i = -1; i < 64; i++) {
		if ((parser.get_line(i) < 1) != (parser.get_file(i) == nullptr)) fuzzFail("parserstate: position %d has a line without a file\n", i);
	}
	const std::string state = fuzzParserState(parser, "parserstate");
	Parser again;
	MemoryStream copy(state);
	if (!again.restore(copy) || fuzzParserState(again, "parserstate") != state) fuzzFail("parserstate: a saved state does not restore to itself\n");
	return 0;
}
