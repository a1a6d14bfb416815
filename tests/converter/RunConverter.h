// The converter program run as a user runs it: in a directory, with its standard output and
// standard error caught apart. The program is built only beside converter/main.cpp, and only then
// is Q_CONVERTER set.
#pragma once
#ifdef Q_CONVERTER

#include "support/Files.h"
#include "support/RunProgram.h"


namespace {

const std::string kProgram = Q_CONVERTER;

using ProgramRun = ProgramResult;

// Runs the converter in dir with args after the program's name; with addressSpace, in no more
// address space than that many bytes.
inline ProgramRun runConverter(const std::string &dir, std::vector<std::string> args, size_t addressSpace = 0) {
	return runProgram(kProgram, dir, std::move(args), addressSpace);
}

// Converts input to output with -o in dir: the program must report the conversion and say nothing
// else. Use with ASSERT_NO_FATAL_FAILURE.
inline void expectConverted(const std::string &dir, const std::string &input, const std::string &output) {
	ProgramRun run = runConverter(dir, {input, "-o", output});
	EXPECT_EQ(run.status, 0);
	EXPECT_EQ(run.err, "");
	ASSERT_EQ(run.out, input + " -> " + output + "\n");
}

// Converts input in place in dir: the program must report input -> output, say nothing else, and
// leave no input behind. Use with ASSERT_NO_FATAL_FAILURE.
inline void expectConvertedInPlace(const std::string &dir, const std::string &input, const std::string &output) {
	ProgramRun run = runConverter(dir, {input});
	EXPECT_EQ(run.status, 0);
	EXPECT_EQ(run.err, "");
	ASSERT_EQ(run.out, input + " -> " + output + "\n");
	EXPECT_FALSE(exists(dir + "/" + input));
}

// A file of dir that the run could not convert: reported as of an unknown format, kept as it was
// (bytes), and no .mesh of it left, not even under the temporary name.
inline void expectKept(const ProgramRun &run, const std::string &dir, const std::string &file, const std::string &bytes) {
	EXPECT_NE(run.err.find("Unknown file format \"" + file + "\"\n"), std::string::npos) << run.err;
	EXPECT_EQ(readBytes(dir + "/" + file), bytes);
	const std::string base = file.substr(0, file.rfind('.'));
	EXPECT_FALSE(exists(dir + "/" + base + ".mesh"));
	EXPECT_FALSE(exists(dir + "/_" + base + ".mesh"));
}

} // namespace

#endif
