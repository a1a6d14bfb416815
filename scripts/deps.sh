# Installs, with apt-get, the Debian packages given that are not installed yet. Sourced by run.sh
# and test.sh; needs root or sudo only when something is missing.
q_ensure_packages() {
	local missing=() p
	for p in "$@"; do
		dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null | grep -qx installed || missing+=("$p")
	done
	[ ${#missing[@]} -eq 0 ] && return 0
	echo "installing: ${missing[*]}" >&2
	local sudo=
	[ "$(id -u)" -ne 0 ] && sudo=sudo
	$sudo apt-get update -qq
	DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# What building and running the converter needs (run.sh), and no more.
# libassimp-dev and pkg-config: the FBX importer reads its files through Assimp; zlib1g-dev: it
# inflates the compressed arrays of binary FBX files itself.
Q_BUILD_PACKAGES=(cmake make g++ pkg-config libassimp-dev zlib1g-dev)
# What the tests need besides (test.sh): GoogleTest; GLM, the math tests' outside reference;
# clang with its runtimes builds the fuzz targets (libFuzzer and the sanitizers);
# meshoptimizer: the vertex-cache test's outside reference.
Q_TEST_PACKAGES=(libgtest-dev libglm-dev clang libclang-rt-14-dev libmeshoptimizer-dev)
# bench/compare.sh: the reference converters it times, and GNU time for peak memory; bench/xml_bench:
# pugixml, the XML parser it times beside Xml.
Q_BENCH_PACKAGES=(gltfpack assimp-utils time libpugixml-dev)
