# Shared by scripts/run, scripts/test and scripts/screenshots: install what is
# missing, then build. Sourced, not run.

OLVO_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
OLVO_BUILD="$OLVO_ROOT/build"

# What scripts/run builds: the four programs, the service and its client, and
# the default background video.
OLVO_PROGRAM_TARGETS=(olvo cuewright stampwell wmindexer olvod olvoctl olvo_default_video)

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Installs, with apt-get, only the packages of the given lists under
# scripts/lib/ that are not installed yet; a second run finds nothing to do
# and goes on at once.
#   install_missing_packages packages.txt [packages-tests.txt]
install_missing_packages() {
    local list wanted=() missing=() pkg
    for list in "$@"; do
        mapfile -t -O "${#wanted[@]}" wanted < <(grep -v -E '^\s*(#|$)' "$OLVO_ROOT/scripts/lib/$list")
    done
    for pkg in "${wanted[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$pkg")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    as_root apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
}

# The build folder configured with the tests and benchmarks on or off; a
# folder configured either way is only switched when it has to be.
#   configure_build ON|OFF
configure_build() {
    local want=$1 cache="$OLVO_BUILD/CMakeCache.txt"
    if [ -f "$OLVO_BUILD/build.ninja" ] && grep -q "^OLVO_BUILD_TESTS:BOOL=$want\$" "$cache" &&
        grep -q "^OLVO_BUILD_BENCH:BOOL=$want\$" "$cache"; then
        return 0
    fi
    cmake -S "$OLVO_ROOT" -B "$OLVO_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DOLVO_BUILD_TESTS="$want" -DOLVO_BUILD_BENCH="$want"
}

# The programs only (scripts/run). A folder that scripts/test has configured
# keeps its tests: they are just not built now.
build_programs() {
    [ -f "$OLVO_BUILD/build.ninja" ] || configure_build OFF
    cmake --build "$OLVO_BUILD" --target "${OLVO_PROGRAM_TARGETS[@]}" -- -j"$(nproc)"
}

# Everything: programs, tests and benchmarks (scripts/test).
build_all() {
    configure_build ON
    cmake --build "$OLVO_BUILD" -- -j"$(nproc)"
}
