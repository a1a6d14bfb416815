#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test twice: in the Release build and in a
# build with AddressSanitizer and UndefinedBehaviorSanitizer. Any failure or sanitizer report fails.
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
asan="$top/build/asan"
cmake -S "$top" -B "$asan" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DQ_SANITIZE=ON -DQ_BENCH=OFF
cmake --build "$asan" -j"$jobs"
# Reports also go to files, so a report from a child process whose status a test ignores is seen.
reports="$asan/sanitizer-reports"
rm -rf "$reports" && mkdir -p "$reports"
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:log_path=$reports/asan"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:log_path=$reports/ubsan"
status=0
(cd "$asan" && ctest --output-on-failure -j"$jobs") || status=1
if [ -n "$(ls -A "$reports")" ]; then
	echo "sanitizer reports:" >&2
	cat "$reports"/* >&2
	status=1
fi
exit $status
