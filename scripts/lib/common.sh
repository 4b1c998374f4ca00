# Shared by scripts/run and scripts/test: install what is missing, then build.
# Sourced, not run.

OLVO_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
OLVO_BUILD="$OLVO_ROOT/build"

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Installs, with apt-get, only the packages of scripts/lib/packages.txt that
# are not installed yet; a second run finds nothing to do and goes on at once.
install_missing_packages() {
    local wanted missing=()
    wanted=$(grep -v -E '^\s*(#|$)' "$OLVO_ROOT/scripts/lib/packages.txt")
    for pkg in $wanted; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$pkg")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    as_root apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
}

build_all() {
    if [ ! -f "$OLVO_BUILD/build.ninja" ]; then
        cmake -S "$OLVO_ROOT" -B "$OLVO_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
    fi
    cmake --build "$OLVO_BUILD" -- -j"$(nproc)"
}
