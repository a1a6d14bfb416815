// The converter program run as a user runs it: in a directory, with its standard output and
// standard error caught apart. The program is built only beside converter/main.cpp, and only then
// is Q_CONVERTER set.
#pragma once
#ifdef Q_CONVERTER

#include "support/RunProgram.h"

#include <string>
#include <vector>

namespace {

const std::string kProgram = Q_CONVERTER;

// Runs the converter in dir with args after the program's name.
inline ProgramRun runConverter(const std::string &dir, std::vector<std::string> args) {
	return runProgram(kProgram, dir, std::move(args));
}

} // namespace

#endif
