/*
 * Checks that each Log function writes its formatted text unchanged to one stream: the message
 * variants to stdout, the warning and error variants to stderr. The format variants follow their
 * own conversion grammar, where 'l' reads 64 bits and an unknown conversion stops output. Messages
 * reach the file without waiting for a newline. Fatal calls print their text and then abort.
 */
#include "core/Log.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

using LogFunction = void (*)(const char *format, ...);

// One Log function, and whether its text must reach stdout rather than stderr.
struct RouteCase {
	const char *name;
	LogFunction function;
	bool to_stdout;
};

const RouteCase kRouteCases[] = {
	{"message", Log::message, true},
	{"warning", Log::warning, false},
	{"error", Log::error, false},
	{"formatMessage", Log::formatMessage, true},
	{"formatWarning", Log::formatWarning, false},
	{"formatError", Log::formatError, false},
};

// Lets GoogleTest print a parameter by its name instead of its raw bytes.
void PrintTo(const RouteCase &c, std::ostream *os) {
	*os << c.name;
}

class LogRoute : public testing::TestWithParam<RouteCase> {};

TEST_P(LogRoute, WritesOnlyItsStreamWithoutAdding) {
	const RouteCase &c = GetParam();
	testing::internal::CaptureStdout();
	testing::internal::CaptureStderr();
	// Two calls whose outputs join to exactly "a=1;next\n" show that no prefix, separator or
	// newline is added.
	c.function("%s=%d;", "a", 1);
	c.function("%s", "next\n");
	const std::string out = testing::internal::GetCapturedStdout();
	const std::string err = testing::internal::GetCapturedStderr();
	EXPECT_EQ(c.to_stdout ? out : err, "a=1;next\n");
	EXPECT_EQ(c.to_stdout ? err : out, "");
}

// Each instance's test name ends with the case name, such as
// LogRoute.WritesOnlyItsStream.../warning.
INSTANTIATE_TEST_SUITE_P(Log, LogRoute, testing::ValuesIn(kRouteCases),
	[](const testing::TestParamInfo<RouteCase> &i) { return std::string(i.param.name); });

TEST(Log, FormatVariantsPrintTheirTextAsText) {
	// Conversion characters passed as an argument must come out literally, since only the format
	// string is interpreted.
	const char *hostile = "100% %s %d %n\n";
	testing::internal::CaptureStdout();
	testing::internal::CaptureStderr();
	Log::formatError("%s", hostile);
	Log::formatWarning("%s", hostile);
	Log::formatMessage("%s|%d%%\n", hostile, 5);
	EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(hostile) + hostile);
	EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(hostile) + "|5%\n");
}

TEST(Log, FormatVariantsUseTheEngineGrammar) {
	// 'l' always means 64 bits, and an unknown conversion ends the text
	const char *format = "%ld %q %d";
	testing::internal::CaptureStdout();
	// With 'l' the argument is read as 64 bits, giving 2^40. The output stops at %q, so only the
	// space before it appears and 7 is never printed.
	Log::formatMessage(format, (int64_t)1 << 40, 7);
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "1099511627776 ");
}

TEST(Log, MessageIsVisibleBeforeAnyNewline) {
	// Point standard output at a file and read it behind stdio's back: the text must be there
	// although it ends without a newline and nobody else flushed.
	fflush(stdout);
	FILE *file = tmpfile();
	ASSERT_NE(file, nullptr);
	const int saved = dup(fileno(stdout));
	ASSERT_GE(saved, 0);
	ASSERT_GE(dup2(fileno(file), fileno(stdout)), 0);
	Log::message("partial %d", 1);
	Log::formatMessage("|more");
	char buffer[64] = {};
	// pread at offset 0 reads the file itself, bypassing stdout's buffer. The fflush comes only
	// after the bytes have been taken.
	const ssize_t n = pread(fileno(file), buffer, sizeof(buffer) - 1, 0);
	fflush(stdout);
	dup2(saved, fileno(stdout));
	close(saved);
	fclose(file);
	EXPECT_EQ(std::string(buffer, n > 0 ? (size_t)n : 0), "partial 1|more");
}

TEST(LogDeathTest, FatalWritesThenAborts) {
	// The anchored pattern requires the formatted text alone, with nothing added, before the
	// abort.
	EXPECT_DEATH(Log::fatal("fatal %d\n", 7), "^fatal 7\n$");
	EXPECT_DEATH(Log::formatFatal("%s %ld\n", "100%", (int64_t)1 << 33), "^100% 8589934592\n$");
}

} // namespace
