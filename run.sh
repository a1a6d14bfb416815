#!/usr/bin/env bash
# Builds the converter alone in Release (installing what that needs when missing) and runs it with
# the given arguments. Tests and benchmarks stay off: they need packages the converter does not.
# The build has a folder of its own, so that it never changes the options of ./test.sh's build,
# and a second run rebuilds only what changed.
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
source "$top/scripts/deps.sh"
q_ensure_packages "${Q_BUILD_PACKAGES[@]}"
build="$top/build/run"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQ_TESTS=OFF -DQ_BENCH=OFF >/dev/null
cmake --build "$build" --target converter -j"$(nproc)" >/dev/null
exec "$build/converter" "$@"
