// The converter's command line: options first (anywhere on the line, applying to every input),
// then each input loaded, transformed, given normals and tangents, and saved, replacing the
// input in place or written to the -o name. Results go to standard output, diagnostics to
// standard error.
#pragma once

// Prints the usage text to standard output with name (the program's name) in its examples.
void printUsage(const char *name);

// Runs the converter on main's arguments (argv[0] the program's name). Returns 0 whatever
// happened: an unknown option, a numeric option whose value is not wholly one finite number (as
// String::atof reads it), a failed load or save are reported and never change the status; after
// a bad option no input is converted. An input that gives nothing to convert (no triangle, bone or
// animation), whose transform, flip, normals or tangents fail, or that holds a value that is not
// finite, read or made by the options, is reported and kept, and nothing is written for it.
int convert(int argc, const char *const *argv);
