// Console messages: one formatted write and a flush per call, so output keeps its order even
// when the process ends abruptly.
#include "core/Log.h"

#include "core/String.h"

#include <cstdio>
#include <cstdlib>

// Every Log method formats and flushes through this one function, so each message has left the
// stream's buffer before its caller goes on. fatal depends on this, because abort need not flush
// streams.
static void write(FILE *stream, const char *format, va_list args) {
	vfprintf(stream, format, args);
	fflush(stream);
}

void Log::message(const char *format, ...) {
	va_list args;
	va_start(args, format);
	write(stdout, format, args);
	va_end(args);
}

void Log::warning(const char *format, ...) {
	va_list args;
	va_start(args, format);
	write(stderr, format, args);
	va_end(args);
}

void Log::error(const char *format, ...) {
	va_list args;
	va_start(args, format);
	write(stderr, format, args);
	va_end(args);
}

void Log::fatal(const char *format, ...) {
	va_list args;
	va_start(args, format);
	write(stderr, format, args);
	va_end(args);
	abort();
}

void Log::formatMessage(const char *format, ...) {
	va_list args;
	va_start(args, format);
	// String::vformat consumes args before va_end. The finished text then goes through "%s", so a
	// percent sign in it is printed as it stands and is not read as a format.
	InlineString text = String::vformat(format, args);
	va_end(args);
	message("%s", text.get());
}

void Log::formatWarning(const char *format, ...) {
	va_list args;
	va_start(args, format);
	InlineString text = String::vformat(format, args);
	va_end(args);
	warning("%s", text.get());
}

void Log::formatError(const char *format, ...) {
	va_list args;
	va_start(args, format);
	InlineString text = String::vformat(format, args);
	va_end(args);
	error("%s", text.get());
}

void Log::formatFatal(const char *format, ...) {
	va_list args;
	va_start(args, format);
	InlineString text = String::vformat(format, args);
	va_end(args);
	fatal("%s", text.get());
}
