#!/usr/bin/env bash
# Converts a fixed set of inputs (generated grids of several sizes and kinds, dense ones among them,
# with and without normals and texture coordinates, the corpus files and the hand-written COLLADA and FBX files)
# with a few option sets, and compares the SHA-256 of every output file and of the messages printed
# with bench/output_hashes.txt. Any optimisation must leave them all unchanged. --record rewrites
# the list instead of checking.
#
#   bench/check_output.sh [--record] [--build DIR]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
list="$top/bench/output_hashes.txt"
build="$top/build/release"
record=0
while [ $# -gt 0 ]; do
	case "$1" in
	--record) record=1; shift ;;
	--build) build=$(cd "${2:?}" && pwd); shift 2 ;;
	*) echo "usage: bench/check_output.sh [--record] [--build DIR]" >&2; exit 2 ;;
	esac
done

cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQ_BENCH=ON >/dev/null
cmake --build "$build" --target converter gen_obj -j"$(nproc)" >/dev/null

work="$top/build/check_output"
rm -rf "$work"
mkdir -p "$work"
cd "$work"

# Grids: file name and gen_obj arguments.
grids=(
	"tri_1k.obj:--triangles 1000"
	"tri_20001_g4.obj:--triangles 20001 --groups 4"
	"quad_20000.obj:--triangles 20000 --quads"
	"quad_250k_g4.obj:--triangles 250000 --quads --groups 4"
	"tri_1m.obj:--triangles 1000000"
)
inputs=()
# Writes the files of "name:gen_obj arguments" entries and lists them among the inputs.
generate() {
	local grid name
	for grid in "$@"; do
		name=${grid%%:*}
		# shellcheck disable=SC2086 # the arguments are several words
		"$build/bench/gen_obj" ${grid#*:} -o "$name"
		inputs+=("$name")
	done
}
generate "${grids[@]}"
# Dense grids, whose coordinate values chain within the weld's 1e-6 as a scan's in metres do, and a
# real mesh made dense: the corpus spider subdivided into a box of 3 cm, positions only.
dense_grids=(
	"dense_20001_g4.obj:--triangles 20001 --groups 4 --box 0.01 --jitter 1e-6"
	"dense_250k.obj:--triangles 250000 --box 0.3 --jitter 2e-5"
)
generate "${dense_grids[@]}"
sed -e '/^vt /d' -e '/^vn /d' -e 's#\([0-9]*\)/[0-9]*/[0-9]*#\1#g' dense_250k.obj >dense_250k_positions.obj
"$build/bench/gen_obj" --mesh "$top/tests/data/corpus/obj/spider.obj" --subdivide 3 --box 0.03 -o spider_dense.obj
inputs+=(dense_250k_positions.obj spider_dense.obj)
# Variants without normals (smooth normals are computed), without texture coordinates
# (perpendicular tangents) and with neither, made from the grids' text.
for name in tri_20001_g4 quad_250k_g4 tri_1m; do
	sed -e '/^vn /d' -e 's#\([0-9]*\)/\([0-9]*\)/[0-9]*#\1/\2#g' "$name.obj" >"${name}_nonormals.obj"
	inputs+=("${name}_nonormals.obj")
done
for name in tri_20001_g4; do
	sed -e '/^vt /d' -e 's#\([0-9]*\)/[0-9]*/\([0-9]*\)#\1//\2#g' "$name.obj" >"${name}_notexcoords.obj"
	sed -e '/^vt /d' -e '/^vn /d' -e 's#\([0-9]*\)/[0-9]*/[0-9]*#\1#g' "$name.obj" >"${name}_positions.obj"
	inputs+=("${name}_notexcoords.obj" "${name}_positions.obj")
done
for file in "$top"/tests/data/corpus/obj/*.obj "$top"/tests/data/corpus/ply/*.ply "$top"/tests/data/corpus/invalid/* \
	"$top"/tests/data/obj/*.obj; do
	cp "$file" .
	inputs+=("$(basename "$file")")
done
# COLLADA: grids written as polylists, the corpus files and the hand-made ones.
dae_grids=(
	"dae_tri_20001_g4.dae:--triangles 20001 --groups 4 --dae"
	"dae_quad_250k_g4.dae:--triangles 250000 --quads --groups 4 --dae"
	"dae_tri_1m.dae:--triangles 1000000 --dae"
)
generate "${dae_grids[@]}"
for file in "$top"/tests/data/corpus/dae/*.[dD][aA][eE] "$top"/tests/data/dae/*.dae; do
	cp "$file" .
	inputs+=("$(basename "$file")")
done
# FBX: the corpus files and the hand-written ones.
for file in "$top"/tests/data/corpus/fbx/*.fbx "$top"/tests/data/fbx/*.fbx; do
	cp "$file" .
	inputs+=("$(basename "$file")")
done

option_sets=("" "-n 30" "-sx 2 -rz 30" "-f -n 0")

result="$work/hashes.txt"
: >"$result"
for input in "${inputs[@]}"; do
	for options in "${option_sets[@]}"; do
		rm -f out.mesh
		# shellcheck disable=SC2086 # the options are several words
		"$build/converter" $options -o out.mesh "$input" >messages.txt 2>&1 || true
		if [ -f out.mesh ]; then output=$(sha256sum <out.mesh | cut -c1-64); else output=none; fi
		messages=$(sha256sum <messages.txt | cut -c1-16)
		echo "$input [${options}] $output $messages" >>"$result"
	done
done

if [ $record = 1 ]; then
	cp "$result" "$list"
	echo "recorded $(wc -l <"$list") hashes in $list"
	exit 0
fi
if diff -u "$list" "$result"; then
	echo "all $(wc -l <"$list") outputs unchanged"
else
	echo "outputs changed (- expected, + now)" >&2
	exit 1
fi
