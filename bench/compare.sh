#!/usr/bin/env bash
# Times our converter against gltfpack and assimp on generated wavy grids of several sizes and
# prints a Markdown table: median wall time and peak memory (the largest maximum resident set
# size of the runs, from GNU time) for each tool and size, and our ratios against the others.
# Then the same for the grid written as COLLADA (one polylist), against assimp, and for any OBJ or
# PLY files given (--files; a PLY file is converted to OBJ first, which gltfpack reads). The
# tools' runs take turns, so that all meet the same load. With --cpus every tool runs pinned (taskset) to the
# same processors, and the tables come once for each count of them. Installs the tools when
# missing and builds the converter and gen_obj in Release first.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
source "$top/scripts/deps.sh"

usage() {
	cat <<'EOF'
usage: bench/compare.sh [--sizes N,N,...] [--dae-sizes N,...] [--runs N] [--tools T,T,...] [--gen-args "ARGS"]
                        [--cpus N,N,...] [--files FILE,FILE,...]
  --sizes     triangle counts of the generated grids (default 250000,1000000,4000000,16000000);
              a tool is skipped on a grid when the memory it would need is not available
  --dae-sizes triangle counts of the COLLADA grids, "" for none (default 1000000)
  --runs      runs of each tool on each grid; the table shows the median time (default 5)
  --tools     any of converter,gltfpack,assimp (default all three)
  --gen-args  more gen_obj arguments, e.g. "--quads --groups 4", or "--box 0.3 --jitter 2e-5" for
              dense grids, whose coordinate values chain within the converter's 1e-6 (default none)
  --cpus      processor counts, e.g. 1,2,8: for each count N every tool runs on the same first N
              processors this script may use (taskset -c), and the tables are printed for each N
              (default: no pinning, one set of tables)
  --files     OBJ or PLY files to convert too, e.g. a scan (default none; --sizes "" and
              --dae-sizes "" leave the grids out)
EOF
}

sizes=250000,1000000,4000000,16000000
dae_sizes=1000000
runs=5
tools=converter,gltfpack,assimp
gen_args=
cpus=
files=
while [ $# -gt 0 ]; do
	case "$1" in
	--sizes) sizes=${2?}; shift 2 ;;
	--files) files=${2:?}; shift 2 ;;
	--dae-sizes) dae_sizes=${2?}; shift 2 ;;
	--runs) runs=${2:?}; shift 2 ;;
	--tools) tools=${2:?}; shift 2 ;;
	--gen-args) gen_args=${2?}; shift 2 ;;
	--cpus) cpus=${2:?}; shift 2 ;;
	-h|--help) usage; exit 0 ;;
	*) usage >&2; exit 2 ;;
	esac
done
IFS=, read -ra sizes <<<"$sizes"
IFS=, read -ra dae_sizes <<<"$dae_sizes"
IFS=, read -ra tools <<<"$tools"
IFS=, read -ra files <<<"$files"
for f in "${files[@]}"; do
	[ -f "$f" ] || { echo "compare.sh: no file \"$f\"" >&2; exit 2; }
	case "$f" in *.obj|*.OBJ|*.ply|*.PLY) ;; *) echo "compare.sh: \"$f\" is neither OBJ nor PLY" >&2; exit 2 ;; esac
done
[[ $runs =~ ^[1-9][0-9]*$ ]] || { echo "compare.sh: bad run count \"$runs\"" >&2; exit 2; }
for n in "${sizes[@]}" "${dae_sizes[@]}"; do
	[[ $n =~ ^[1-9][0-9]*$ ]] || { echo "compare.sh: bad size \"$n\"" >&2; exit 2; }
done
for t in "${tools[@]}"; do
	case "$t" in converter|gltfpack|assimp) ;; *) echo "compare.sh: unknown tool \"$t\"" >&2; exit 2 ;; esac
done

# The processors this script may run on, in order, from its affinity list ("0-3,6").
allowed=()
IFS=, read -ra ranges <<<"$(taskset -cp $$ | sed 's/.*: *//')"
for range in "${ranges[@]}"; do
	first=${range%-*} last=${range#*-}
	for ((c = first; c <= last; c++)); do allowed+=("$c"); done
done
# Pinnings: a label, a taskset list ("" for none) and a key prefix for the figures, one each.
pin_labels=() pin_lists=() pin_keys=()
if [ -z "$cpus" ]; then
	pin_labels=("") pin_lists=("") pin_keys=("")
else
	IFS=, read -ra counts <<<"$cpus"
	for count in "${counts[@]}"; do
		[[ $count =~ ^[1-9][0-9]*$ ]] || { echo "compare.sh: bad processor count \"$count\"" >&2; exit 2; }
		if ((count > ${#allowed[@]})); then
			echo "compare.sh: $count processors asked for, ${#allowed[@]} available" >&2
			exit 2
		fi
		list=$(IFS=,; echo "${allowed[*]:0:count}")
		if ((count == 1)); then label="1 processor"; else label="$count processors"; fi
		pin_labels+=("$label (taskset -c $list)")
		pin_lists+=("$list")
		pin_keys+=("p$count:")
	done
fi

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

# Runs one tool on one file, pinned to the processors of a taskset list when one is given; prints
# "seconds kilobytes", or returns 1 when the tool fails.
run_once() {
	local tool=$1 input=$2 pin=${3:-} command=() start end
	[ -n "$pin" ] && command=(taskset -c "$pin")
	case "$tool" in
	converter) command+=("$release/converter" -o "$scratch/out.mesh" "$input") ;;
	# -noq: the vertex attributes stay floats, as ours do, rather than quantised
	gltfpack) command+=(gltfpack -noq -i "$input" -o "$scratch/out.glb") ;;
	assimp) command+=(assimp export "$input" "$scratch/out.assbin" -jiv -ct) ;;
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

# Runs the tools on one file, turn by turn, runs times under each pinning, and keeps the median
# time and the peak memory of each under its key (the pinning's prefix, then key).
run_turns() {
	local input=$1 key=$2 t r p result ms kb
	shift 2
	local -a turn_tools=("$@")
	for p in "${!pin_lists[@]}"; do
		[ -n "${pin_labels[$p]}" ] && echo "  ${pin_labels[$p]}" >&2
		declare -A turn_times=() turn_peak=() failed=()
		for ((r = 0; r < runs; r++)); do
			for t in "${turn_tools[@]}"; do
				[ -n "${failed[$t]:-}" ] && continue
				if ! result=$(run_once "$t" "$input" "${pin_lists[$p]}"); then
					status=1
					failed[$t]=1
					continue
				fi
				read -r ms kb <<<"$result"
				turn_times[$t]="${turn_times[$t]:-} $ms"
				((kb > ${turn_peak[$t]:-0})) && turn_peak[$t]=$kb
			done
		done
		for t in "${turn_tools[@]}"; do
			[ -n "${failed[$t]:-}" ] && continue
			echo "  $t times (ms):${turn_times[$t]}" >&2
			# shellcheck disable=SC2086 # the times are several words
			time_ms[$t,${pin_keys[$p]}$key]=$(median ${turn_times[$t]})
			rss_kb[$t,${pin_keys[$p]}$key]=${turn_peak[$t]}
		done
	done
}

for n in "${sizes[@]}"; do
	input="$scratch/grid_$n.obj"
	# shellcheck disable=SC2086 # gen_args holds several arguments
	"$release/bench/gen_obj" --triangles "$n" $gen_args -o "$input"
	# Written back now, so the first timed run does not pay for it.
	sync "$input"
	grid_tools=()
	for t in "${selected[@]}"; do
		need=$((n * ${need_mib_per_million[$t]} / 1000000)) free_mib=$(available_mib)
		if ((need > free_mib)); then
			notes+=("$t skipped on $n triangles: it needs about $need MiB and $free_mib MiB are available.")
			echo "${notes[-1]}" >&2
			for key in "${pin_keys[@]}"; do skipped[$t,$key$n]=1; done
			continue
		fi
		grid_tools+=("$t")
	done
	[ ${#grid_tools[@]} -gt 0 ] || continue
	echo "${grid_tools[*]} on $n triangles: $runs runs each, taking turns" >&2
	run_turns "$input" "$n" "${grid_tools[@]}"
done

# Files as given, each as OBJ.
file_keys=()
for f in "${files[@]}"; do
	name=$(basename "$f")
	input="$scratch/file_${name%.*}.obj"
	case "$f" in
	*.ply|*.PLY) "$release/converter" -o "$input" "$f" >/dev/null ;;
	*) cp "$f" "$input" ;;
	esac
	sync "$input"
	file_keys+=("file_${name%.*}")
	echo "${selected[*]} on $name: $runs runs each, taking turns" >&2
	run_turns "$input" "file_${name%.*}" "${selected[@]}"
done

# COLLADA: gltfpack does not read it.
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
	run_turns "$input" "dae$n" "${dae_tools[@]}"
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

# Prints the table of the files given, with the figures' key prefix.
print_files() {
	local prefix=$1 key t mb
	[ ${#file_keys[@]} -gt 0 ] || return 0
	echo
	echo "| file | OBJ (MB) | tool | median time (s) | peak RSS (MiB) | time ours/tool | RSS ours/tool |"
	echo "|---|---:|---|---:|---:|---:|---:|"
	for key in "${file_keys[@]}"; do
		mb=$(awk -v b="$(stat -c %s "$scratch/$key.obj")" 'BEGIN {printf "%.1f", b / 1048576}')
		for t in "${selected[@]}"; do
			print_row "${key#file_}" "$mb" "$t" "$prefix$key"
		done
	done
}

echo "Runs per tool and size: $runs (median time; peak RSS is the largest of the runs). gen_obj arguments: ${gen_args:-none}."
for p in "${!pin_keys[@]}"; do
	key=${pin_keys[$p]}
	if [ -n "${pin_labels[$p]}" ]; then
		echo
		echo "Pinned to ${pin_labels[$p]}:"
	fi
	print_table OBJ obj "$key" selected sizes
	print_table DAE dae "${key}dae" dae_tools dae_sizes
	print_files "$key"
	echo
	if [ -n "${time_ms[converter,${key}4000000]:-}" ] && [ -n "${time_ms[converter,${key}1000000]:-}" ]; then
		echo "converter time 4M / 1M triangles: $(ratio "${time_ms[converter,${key}4000000]}" "${time_ms[converter,${key}1000000]}") (4.00 is linear)"
	fi
	for t in "${selected[@]}"; do
		if [ -n "${time_ms[$t,${key}16000000]:-}" ] && [ -n "${time_ms[$t,${key}4000000]:-}" ]; then
			echo "$t time 16M / 4M triangles: $(ratio "${time_ms[$t,${key}16000000]}" "${time_ms[$t,${key}4000000]}")"
		fi
	done
done
for note in "${notes[@]}"; do
	echo "Note: $note"
done
exit $status
