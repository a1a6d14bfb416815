#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test twice: in the Release build and in a
# build with AddressSanitizer and UndefinedBehaviorSanitizer; then runs every fuzz target for a
# short while (fuzz/run.sh), and the script's own test (fuzz/run_test.sh), where clang++ has
# libFuzzer. Any failure or sanitizer report fails.
# A first run takes about 8 minutes on 8 processors, 18 on 2.
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
source "$top/scripts/deps.sh"
q_ensure_packages "${Q_BUILD_PACKAGES[@]}" "${Q_TEST_PACKAGES[@]}"
jobs=$(nproc)

echo "== Release build"
cmake -S "$top" -B "$top/build/release" -DCMAKE_BUILD_TYPE=Release
cmake --build "$top/build/release" -j"$jobs"
(cd "$top/build/release" && ctest --output-on-failure -j"$jobs")

echo "== Sanitizer build"
# -g1: file and line in the reports, at a third less compile time than -g
asan="$top/build/asan"
cmake -S "$top" -B "$asan" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g1 -O1" -DQ_SANITIZE=ON -DQ_BENCH=OFF
cmake --build "$asan" -j"$jobs"
# Reports also go to files, so a report from a child process whose status a test ignores is seen.
reports="$asan/sanitizer-reports"
rm -rf "$reports" && mkdir -p "$reports"
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:log_path=$reports/asan"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:log_path=$reports/ubsan"
export LSAN_OPTIONS="suppressions=$top/scripts/lsan.supp:print_suppressions=0"
status=0
(cd "$asan" && ctest --output-on-failure -j"$jobs") || status=1
if [ -n "$(ls -A "$reports")" ]; then
	echo "sanitizer reports:" >&2
	cat "$reports"/* >&2
	status=1
fi

# clang++ links libFuzzer only where its runtime is installed.
fuzz_probe=$(mktemp -d)
echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char *, unsigned long) { return 0; }' >"$fuzz_probe/probe.cpp"
if command -v clang++ >/dev/null && clang++ -fsanitize=fuzzer "$fuzz_probe/probe.cpp" -o "$fuzz_probe/probe" 2>/dev/null; then
	echo "== Fuzzing"
	# About two minutes of fuzzing in all: 20 s per target where processors allow, no less than 8.
	targets=$(find "$top/fuzz/corpus" -mindepth 1 -maxdepth 1 -type d | wc -l)
	seconds=$((120 * jobs / (targets > 0 ? targets : 1)))
	seconds=$((seconds > 20 ? 20 : seconds < 8 ? 8 : seconds))
	"$top/fuzz/run.sh" -t "$seconds" || status=1
	"$top/fuzz/run_test.sh" || status=1
else
	echo "== Fuzzing skipped: no clang++ with libFuzzer"
fi
rm -rf "$fuzz_probe"
exit $status
