#!/usr/bin/env bash
# Builds the fuzz targets with clang into build/fuzz and runs each for a fixed time on a scratch
# copy of its seed corpus (fuzz/corpus/<target>, with the dictionary fuzz/<family>.dict, the
# family being the name without its digits), up to N targets at once. Prints per target the
# executions and run time; exits 1 on any crash, leak, timeout or out-of-memory, and on a run that
# does not end within a minute of its time.
#
#   fuzz/run.sh [-t SECONDS] [-j N] [-c CPUS] [-f JOBS] [TARGET...]
#     -t  seconds per target (default 20)
#     -j  targets run at once (default: the number of processors)
#     -c  pin the build and every run to these processors (a taskset list such as 4-7)
#     -f  run each target in libFuzzer's fork mode, JOBS processes at a time, each of which
#         fuzzes a while and exits
#     TARGET  names such as mesh, mi04, as08, obj (default: every target)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=20
jobs=$(nproc)
cpus=
fork=()
while getopts t:j:c:f: opt; do
	case $opt in
		t) seconds=$OPTARG ;;
		j) jobs=$OPTARG ;;
		c) cpus=$OPTARG ;;
		f) fork=(-fork="$OPTARG") ;;
		*) sed -n '2,14p' "$0" >&2; exit 2 ;;
	esac
done
shift $((OPTIND - 1))

pin=()
[ -n "$cpus" ] && pin=(taskset -c "$cpus")
build="$top/build/fuzz"
cmake -S "$top/fuzz" -B "$build" -DCMAKE_CXX_COMPILER=clang++ >/dev/null
"${pin[@]}" cmake --build "$build" -j"$("${pin[@]}" nproc)" >/dev/null

if [ $# -gt 0 ]; then
	targets=("$@")
else
	targets=()
	for dir in "$top"/fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
fi

runs="$build/runs"
rm -rf "$runs"
mkdir -p "$runs"
# The targets' private files go to memory, and are gone with this run whatever ends it.
shm=/dev/shm
[ -d "$shm" ] && [ -w "$shm" ] || shm=${TMPDIR:-/tmp}
export Q_FUZZ_TMPDIR
Q_FUZZ_TMPDIR=$(mktemp -d "$shm/qfuzz-run-XXXXXX")
trap 'rm -rf "$Q_FUZZ_TMPDIR"' EXIT

# The sanitizers report into each run's log, whatever options the caller's environment holds.
# Freed memory is filled, so that a read of it by code the sanitizer does not see (the C library
# flushing a stream closed before the exit) fails the run rather than find the old bytes there.
export ASAN_OPTIONS=detect_leaks=1:max_free_fill_size=4096
export UBSAN_OPTIONS=print_stacktrace=1
export LSAN_OPTIONS="suppressions=$top/scripts/lsan.supp:print_suppressions=0"

# A hang (10 s for one input) or an allocation beyond the limits fails the run like a crash; so
# does a run still going a minute past its time (a fork-mode job that never exits holds its
# parent).
run_target() {
	local t=$1 dir="$runs/$1"
	local family=${t%%[0-9]*}
	mkdir -p "$dir/corpus"
	cp "$top/fuzz/corpus/$t/"* "$dir/corpus/"
	local status=0
	(cd "$dir" && timeout -k 10 $((seconds + 60)) "${pin[@]}" "$build/fuzz_$t" "${fork[@]}" -max_total_time="$seconds" \
		-timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=512 -dict="$top/fuzz/$family.dict" -artifact_prefix="$dir/" \
		-print_final_stats=1 corpus >"$dir/log" 2>&1) || status=$?
	echo "$status" >"$dir/status"
}

running=0
for t in "${targets[@]}"; do
	if [ ! -x "$build/fuzz_$t" ] || [ ! -d "$top/fuzz/corpus/$t" ]; then
		echo "no fuzz target \"$t\"" >&2
		exit 2
	fi
	run_target "$t" &
	running=$((running + 1))
	if [ "$running" -ge "$jobs" ]; then
		wait -n || true
		running=$((running - 1))
	fi
done
wait || true

# A run failed when its target stopped with an error or a sanitizer spoke.
run_failed() {
	[ "$(cat "$runs/$1/status" 2>/dev/null || echo 1)" != 0 ] || grep -q -E '^==[0-9]+==ERROR|^SUMMARY: ' "$runs/$1/log"
}

failed=0
printf '%-10s %-7s %12s %8s %7s %9s\n' target result executions seconds cov features
for t in "${targets[@]}"; do
	log="$runs/$t/log"
	execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
	time=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -1)
	# fork mode counts on its lines of progress and its exit
	[ -n "$execs" ] || execs=$(sed -n 's/^#\([0-9]*\): cov: .*/\1/p' "$log" | tail -1)
	[ -n "$time" ] || time=$(sed -n 's/^INFO: exiting: [0-9]* time: \([0-9]*\)s.*/\1/p' "$log" | tail -1)
	cov=$(sed -n 's/.* cov: \([0-9]*\) ft: .*/\1/p' "$log" | tail -1)
	features=$(sed -n 's/.* cov: [0-9]* ft: \([0-9]*\).*/\1/p' "$log" | tail -1)
	result=ok
	if run_failed "$t"; then
		result=FAILED
		failed=$((failed + 1))
	fi
	printf '%-10s %-7s %12s %8s %7s %9s\n' "$t" "$result" "${execs:--}" "${time:--}" "${cov:--}" "${features:--}"
done
for t in "${targets[@]}"; do
	run_failed "$t" || continue
	dir="$runs/$t"
	echo "== $t: $dir/log" >&2
	grep -v -E '^#[0-9]+' "$dir/log" | tail -40 >&2
	ls "$dir"/crash-* "$dir"/leak-* "$dir"/timeout-* "$dir"/oom-* 2>/dev/null >&2 || true
done
echo "fuzz targets: ${#targets[@]} run, $failed failed"
[ "$failed" -eq 0 ]
