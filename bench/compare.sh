#!/usr/bin/env bash
# Times our converter against gltfpack and assimp on generated wavy grids of several sizes and
# prints a Markdown table: median wall time and peak memory (the largest maximum resident set
# size of the runs, from GNU time) for each tool and size, and our ratios against the others.
# Then the same for the grid written as COLLADA (one polylist), against assimp, the two tools'
# runs taking turns so that both meet the same load. Installs the tools when missing and builds
# the converter and gen_obj in Release first.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
source "$top/scripts/deps.sh"

usage() {
	cat <<'EOF'
usage: bench/compare.sh [--sizes N,N,...] [--dae-sizes N,...] [--runs N] [--tools T,T,...] [--gen-args "ARGS"]
  --sizes     triangle counts of the generated grids (default 250000,1000000,4000000,16000000);
              a tool is skipped on a grid when the memory it would need is not available
  --dae-sizes triangle counts of the COLLADA grids, "" for none (default 1000000)
  --runs      runs of each tool on each grid; the table shows the median time (default 5)
  --tools     any of converter,gltfpack,assimp (default all three)
  --gen-args  more gen_obj arguments, e.g. "--quads --groups 4" (default none)
EOF
}

sizes=250000,1000000,4000000,16000000
dae_sizes=1000000
runs=5
tools=converter,gltfpack,assimp
gen_args=
while [ $# -gt 0 ]; do
	case "$1" in
	--sizes) sizes=${2:?}; shift 2 ;;
	--dae-sizes) dae_sizes=${2?}; shift 2 ;;
	--runs) runs=${2:?}; shift 2 ;;
	--tools) tools=${2:?}; shift 2 ;;
	--gen-args) gen_args=${2?}; shift 2 ;;
	-h|--help) usage; exit 0 ;;
	*) usage >&2; exit 2 ;;
	esac
done
IFS=, read -ra sizes <<<"$sizes"
IFS=, read -ra dae_sizes <<<"$dae_sizes"
IFS=, read -ra tools <<<"$tools"
[[ $runs =~ ^[1-9][0-9]*$ ]] || { echo "compare.sh: bad run count \"$runs\"" >&2; exit 2; }
for n in "${sizes[@]}" "${dae_sizes[@]}"; do
	[[ $n =~ ^[1-9][0-9]*$ ]] || { echo "compare.sh: bad size \"$n\"" >&2; exit 2; }
done
for t in "${tools[@]}"; do
	case "$t" in converter|gltfpack|assimp) ;; *) echo "compare.sh: unknown tool \"$t\"" >&2; exit 2 ;; esac
done

q_ensure_packages "${Q_BUILD_PACKAGES[@]}" "${Q_TEST_PACKAGES[@]}" "${Q_BENCH_PACKAGES[@]}"
release="$top/build/release"
cmake -S "$top" -B "$release" -DCMAKE_BUILD_TYPE=Release -DQ_BENCH=ON >/dev/null
targets=(gen_obj)
[ -f "$top/converter/main.cpp" ] && targets+=(converter)
cmake --build "$release" --target "${targets[@]}" -j"$(nproc)" >/dev/null

notes=()
selected=()
for t in "${tools[@]}"; do
	if [ "$t" = converter ] && [ ! -x "$release/converter" ]; then
		notes+=("converter skipped: $release/converter does not exist yet.")
		continue
	fi
	selected+=("$t")
done

scratch="$top/build/bench"
mkdir -p "$scratch"

# Peak memory in MiB per million triangles, with some room: assimp holds the most, about 650.
declare -A need_mib_per_million=([converter]=250 [gltfpack]=150 [assimp]=800)

# Memory available now, in MiB.
available_mib() {
	awk '/^MemAvailable:/ {print int($2 / 1024)}' /proc/meminfo
}

# Runs one tool on one file; prints "seconds kilobytes", or returns 1 when the tool fails.
run_once() {
	local tool=$1 input=$2 command start end
	case "$tool" in
	converter) command=("$release/converter" -o "$scratch/out.mesh" "$input") ;;
	gltfpack) command=(gltfpack -i "$input" -o "$scratch/out.glb") ;;
	assimp) command=(assimp export "$input" "$scratch/out.assbin" -jiv -ct) ;;
	esac
	rm -f "$scratch"/out.*
	start=$(date +%s%N)
	if ! /usr/bin/time -v -o "$scratch/time.txt" "${command[@]}" >"$scratch/$tool.log" 2>&1; then
		echo "$tool failed on $input; its output:" >&2
		tail -n 20 "$scratch/$tool.log" >&2
		return 1
	fi
	end=$(date +%s%N)
	echo "$(( (end - start) / 1000000 )) $(awk -F': ' '/Maximum resident set size/ {print $2}' "$scratch/time.txt")"
}

median() {
	printf '%s\n' "$@" | sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'
}

declare -A time_ms rss_kb skipped
status=0
for n in "${sizes[@]}"; do
	input="$scratch/grid_$n.obj"
	# shellcheck disable=SC2086 # gen_args holds several arguments
	"$release/bench/gen_obj" --triangles "$n" $gen_args -o "$input"
	# Written back now, so the first timed run does not pay for it.
	sync "$input"
	for t in "${selected[@]}"; do
		need=$((n * ${need_mib_per_million[$t]} / 1000000)) free_mib=$(available_mib)
		if ((need > free_mib)); then
			notes+=("$t skipped on $n triangles: it needs about $need MiB and $free_mib MiB are available.")
			echo "${notes[-1]}" >&2
			skipped[$t,$n]=1
			continue
		fi
		echo "$t on $n triangles: $runs runs" >&2
		times=() peak=0
		for ((r = 0; r < runs; r++)); do
			if ! result=$(run_once "$t" "$input"); then
				status=1
				continue 2
			fi
			read -r ms kb <<<"$result"
			times+=("$ms")
			((kb > peak)) && peak=$kb
		done
		echo "  times (ms): ${times[*]}" >&2
		time_ms[$t,$n]=$(median "${times[@]}")
		rss_kb[$t,$n]=$peak
	done
done

# COLLADA: gltfpack does not read it; the tools take turns run by run.
dae_tools=()
for t in "${selected[@]}"; do
	[ "$t" = gltfpack ] || dae_tools+=("$t")
done
for n in "${dae_sizes[@]}"; do
	input="$scratch/grid_$n.dae"
	# shellcheck disable=SC2086 # gen_args holds several arguments
	"$release/bench/gen_obj" --triangles "$n" $gen_args --dae -o "$input"
	sync "$input"
	echo "${dae_tools[*]} on $n triangles of COLLADA: $runs runs each, taking turns" >&2
	declare -A dae_times=() dae_peak=()
	for ((r = 0; r < runs; r++)); do
		for t in "${dae_tools[@]}"; do
			if ! result=$(run_once "$t" "$input"); then
				status=1
				continue
			fi
			read -r ms kb <<<"$result"
			dae_times[$t]="${dae_times[$t]:-} $ms"
			((kb > ${dae_peak[$t]:-0})) && dae_peak[$t]=$kb
		done
	done
	for t in "${dae_tools[@]}"; do
		[ -n "${dae_times[$t]:-}" ] || continue
		echo "  $t times (ms):${dae_times[$t]}" >&2
		# shellcheck disable=SC2086 # the times are several words
		time_ms[$t,dae$n]=$(median ${dae_times[$t]})
		rss_kb[$t,dae$n]=${dae_peak[$t]}
	done
done
rm -f "$scratch"/out.*

# Prints a / b with two decimals, or n/a when either is missing.
ratio() {
	if [ -n "$1" ] && [ -n "$2" ]; then awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; else echo n/a; fi
}

# Prints the table row of size n (mb of input) for tool t from the figures stored under key.
print_row() {
	local n=$1 mb=$2 t=$3 key=$4 ms kb seconds mib
	ms=${time_ms[$t,$key]:-} kb=${rss_kb[$t,$key]:-}
	if [ -n "${skipped[$t,$key]:-}" ]; then
		echo "| $n | $mb | $t | skipped | skipped | | |"
		return
	fi
	if [ -z "$ms" ]; then
		echo "| $n | $mb | $t | failed | failed | | |"
		return
	fi
	seconds=$(awk -v v="$ms" 'BEGIN {printf "%.3f", v / 1000}')
	mib=$(awk -v v="$kb" 'BEGIN {printf "%.1f", v / 1024}')
	if [ "$t" = converter ]; then
		echo "| $n | $mb | $t | $seconds | $mib | - | - |"
	else
		echo "| $n | $mb | $t | $seconds | $mib | $(ratio "${time_ms[converter,$key]:-}" "$ms") | $(ratio "${rss_kb[converter,$key]:-}" "$kb") |"
	fi
}

# Prints the table of one format: its name, the grids' extension and the figures' key prefix, the
# names of the arrays of tools and of sizes.
print_table() {
	local format=$1 ext=$2 prefix=$3 n t mb
	local -n table_tools=$4 table_sizes=$5
	[ ${#table_sizes[@]} -gt 0 ] || return 0
	echo
	echo "| triangles | $format (MB) | tool | median time (s) | peak RSS (MiB) | time ours/tool | RSS ours/tool |"
	echo "|---:|---:|---|---:|---:|---:|---:|"
	for n in "${table_sizes[@]}"; do
		mb=$(awk -v b="$(stat -c %s "$scratch/grid_$n.$ext")" 'BEGIN {printf "%.1f", b / 1048576}')
		for t in "${table_tools[@]}"; do
			print_row "$n" "$mb" "$t" "$prefix$n"
		done
	done
}

echo "Runs per tool and size: $runs (median time; peak RSS is the largest of the runs). gen_obj arguments: ${gen_args:-none}."
print_table OBJ obj "" selected sizes
print_table DAE dae dae dae_tools dae_sizes
echo
if [ -n "${time_ms[converter,4000000]:-}" ] && [ -n "${time_ms[converter,1000000]:-}" ]; then
	echo "converter time 4M / 1M triangles: $(ratio "${time_ms[converter,4000000]}" "${time_ms[converter,1000000]}") (4.00 is linear)"
fi
for t in "${selected[@]}"; do
	if [ -n "${time_ms[$t,16000000]:-}" ] && [ -n "${time_ms[$t,4000000]:-}" ]; then
		echo "$t time 16M / 4M triangles: $(ratio "${time_ms[$t,16000000]}" "${time_ms[$t,4000000]}")"
	fi
done
for note in "${notes[@]}"; do
	echo "Note: $note"
done
exit $status
