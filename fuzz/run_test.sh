#!/usr/bin/env bash
# Tests of fuzz/run.sh. The FBX target run in fork mode: each job fuzzes a while and exits, and
# the run must end clean within its time, every job's exit included (a target whose exit reads
# what it freed crashes there, or holds the run).
#
#   fuzz/run_test.sh [-c CPUS]
#     -c  pin the build and the runs to these processors (a taskset list such as 4-7)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
pin=()
while getopts c: opt; do
	case $opt in
		c) pin=(-c "$OPTARG") ;;
		*) sed -n '2,7p' "$0" >&2; exit 2 ;;
	esac
done

failed=0
if ! "$top/fuzz/run.sh" "${pin[@]}" -t 12 -j 1 -f 2 fbx; then
	echo "run_test: the FBX target in fork mode failed" >&2
	failed=1
fi
# several jobs ended while the run went on: "#N: cov: ... job: K ..."
jobs=$(sed -n 's/.* job: \([0-9]*\).*/\1/p' "$top/build/fuzz/runs/fbx/log" | tail -1)
if [ "${jobs:-0}" -lt 2 ]; then
	echo "run_test: the FBX target in fork mode started ${jobs:-no} jobs, fewer than 2" >&2
	failed=1
fi
[ "$failed" -eq 0 ] && echo "run_test: fork mode ok"
exit "$failed"
