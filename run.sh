#!/usr/bin/env bash
# Builds the converter in Release (installing what is missing) and runs it with the given arguments.
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
source "$top/scripts/deps.sh"
q_ensure_packages "${Q_BUILD_PACKAGES[@]}"
cmake -S "$top" -B "$top/build/release" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$top/build/release" --target converter -j"$(nproc)" >/dev/null
exec "$top/build/release/converter" "$@"
