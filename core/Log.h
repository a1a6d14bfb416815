// Log: the only channel for console messages. message goes to standard output; warning, error
// and fatal go to standard error. Each call writes one message, adds no prefix or newline and
// flushes its stream. The format* variants format with String's own formatter and print the
// result as text, never as a format.
#pragma once

class Log {
public:
	// C library printf formats.
	static void message(const char *format, ...) __attribute__((format(printf, 1, 2)));
	static void warning(const char *format, ...) __attribute__((format(printf, 1, 2)));
	static void error(const char *format, ...) __attribute__((format(printf, 1, 2)));
	// Writes the message, then aborts the process.
	[[noreturn]] static void fatal(const char *format, ...) __attribute__((format(printf, 1, 2)));

	// String::format formats.
	static void formatMessage(const char *format, ...) __attribute__((format(printf, 1, 2)));
	static void formatWarning(const char *format, ...) __attribute__((format(printf, 1, 2)));
	static void formatError(const char *format, ...) __attribute__((format(printf, 1, 2)));
	[[noreturn]] static void formatFatal(const char *format, ...) __attribute__((format(printf, 1, 2)));
};
