#!/usr/bin/env bash
# scripts/run on a machine a newcomer tries first:
#   run_test.sh no_x_display | capture_device_detection | demo_sound |
#               builds_only_the_programs
set -uo pipefail
root=${OLVO_SOURCE_DIR:?}
failures=0

fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
expect_contains() {  # text part what
    case "$1" in *"$2"*) ;; *) fail "$3 lacks '$2': $1" ;; esac
}

# No X display, or one that does not answer: a sentence that says what is
# missing and how to run it, and exit status 1 (not Qt's abort, 134).
no_x_display() {
    local out status
    out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/scripts/run" 2>&1); status=$?
    [ "$status" -eq 1 ] || fail "no DISPLAY: exit status $status"
    expect_contains "$out" "needs an X display: none is set (DISPLAY is empty)." "no DISPLAY"
    for way in "desktop session" "ssh -X" "xvfb-run -a scripts/run"; do expect_contains "$out" "$way" "no DISPLAY"; done

    out=$(env -u QT_QPA_PLATFORM DISPLAY=:9797 "$root/scripts/run" 2>&1); status=$?
    [ "$status" -eq 1 ] || fail "dead DISPLAY: exit status $status"
    expect_contains "$out" "the display ':9797' does not answer." "dead DISPLAY"
}

# scripts/run on a fresh clone: apt-get is asked for the programs' packages
# only, the build folder is configured (by the real cmake) without tests and
# benchmarks, the build makes only the programs, and the recorder is started.
# A copy of the sources, with stand-ins for dpkg-query (nothing installed),
# apt-get (records its arguments), arecord (a capture card, so no demo server)
# and cmake --build (records the commands the real build of the targets it
# is given would run, and leaves a stand-in recorder).
builds_only_the_programs() {
    local dir; dir=$(mktemp -d)
    local copy="$dir/source" tools="$dir/tools"
    mkdir -p "$copy" "$tools"
    tar -C "$root" --exclude=./build --exclude='./build-*' --exclude=./.git -cf - . | tar -C "$copy" -xf -
    printf '#!/bin/sh\nexit 1\n' >"$tools/dpkg-query"
    printf '#!/bin/sh\necho "$*" >>"$FAKE_LOGS/apt-get"\n' >"$tools/apt-get"
    printf '#!/bin/sh\nexec "$@"\n' >"$tools/sudo"
    printf '#!/bin/sh\necho "card 0: PCH [HDA Intel PCH], device 0: ALC3246 Analog"\n' >"$tools/arecord"
    cat >"$tools/cmake" <<'EOF'
#!/bin/sh
[ "$1" = --build ] || exec "$REAL_CMAKE" "$@"
build=$2; shift 2
targets=""
if [ "$1" = --target ]; then
    shift
    while [ $# -gt 0 ] && [ "$1" != -- ]; do targets="$targets $1"; shift; done
fi
ninja -C "$build" -t commands $targets >"$FAKE_LOGS/build" || exit 1
mkdir -p "$build/bin"
printf '#!/bin/sh\necho "$*" >"$FAKE_LOGS/olvo"\n' >"$build/bin/olvo"
chmod +x "$build/bin/olvo"
EOF
    chmod +x "$tools"/*

    local out status real_cmake
    real_cmake=$(command -v cmake)
    out=$(PATH="$tools:$PATH" REAL_CMAKE=$real_cmake FAKE_LOGS="$dir" QT_QPA_PLATFORM=offscreen \
        "$copy/scripts/run" --start 2>&1); status=$?
    [ "$status" -eq 0 ] || fail "scripts/run ended with $status: $out"

    local asked wanted
    asked=$(grep -s '^install' "$dir/apt-get" | tr ' ' '\n' | grep -v -e '^-' -e '^install$' | sort)
    wanted=$(grep -v -E '^\s*(#|$)' "$root/scripts/lib/packages.txt" | sort)
    [ "$asked" = "$wanted" ] || fail "apt-get was asked for: $(echo $asked); the programs need: $(echo $wanted)"
    expect_contains "$asked" "qt6-translations-l10n" "the packages asked for"

    local cache="$copy/build/CMakeCache.txt"
    grep -q '^OLVO_BUILD_TESTS:BOOL=OFF$' "$cache" || fail "the build folder was configured with the tests"
    grep -q '^OLVO_BUILD_BENCH:BOOL=OFF$' "$cache" || fail "the build folder was configured with the benchmarks"
    local program
    for program in olvo cuewright stampwell wmindexer; do
        grep -q -- "-o bin/$program " "$dir/build" || fail "the build does not link $program"
    done
    grep -q 'video.wmv' "$dir/build" || fail "the build does not make the default background video"
    if grep -m 3 -E 'tests/|bench/|gtest' "$dir/build" >&2; then fail "the build makes tests or benchmarks"; fi
    [ "$(cat "$dir/olvo" 2>/dev/null)" = "--start" ] || fail "the recorder was not started with --start"
    rm -rf "$dir"
}

# Stand-ins for arecord and pactl that print what a machine of each kind prints.
fake_tools() {  # folder arecord-output pactl-output pactl-status
    mkdir -p "$1"
    printf '#!/bin/sh\nprintf "%%s" "%s"\n' "$2" >"$1/arecord"
    printf '#!/bin/sh\nprintf "%%s" "%s"\nexit %s\n' "$3" "$4" >"$1/pactl"
    chmod +x "$1/arecord" "$1/pactl"
}

capture_device_detection() {
    source "$root/scripts/lib/demo_sound.sh"
    local dir; dir=$(mktemp -d)
    local card='**** List of CAPTURE Hardware Devices ****
card 0: PCH [HDA Intel PCH], device 0: ALC3246 Analog [ALC3246 Analog]
'
    local no_card='**** List of CAPTURE Hardware Devices ****
'
    local monitor_only='0	auto_null.monitor	module-null-sink.c	s16le 2ch 44100Hz	SUSPENDED
'
    local microphone='0	alsa_output.pci.analog-stereo.monitor	module-alsa-card.c	s16le 2ch 44100Hz	SUSPENDED
1	alsa_input.pci.analog-stereo	module-alsa-card.c	s16le 2ch 44100Hz	SUSPENDED
'
    # case: arecord output | pactl output | pactl status | has a device
    local cases=(
        "$card||1|yes"
        "$no_card|$microphone|0|yes"
        "$no_card|$monitor_only|0|no"
        "$no_card||1|no"
        "|$monitor_only|0|no"
    )
    local i=0 c arecord_out pactl_out pactl_status want got
    for c in "${cases[@]}"; do
        IFS='|' read -r -d '' arecord_out pactl_out pactl_status want <<<"$c"
        want=${want%$'\n'}
        fake_tools "$dir/$i" "$arecord_out" "$pactl_out" "$pactl_status"
        if PATH="$dir/$i:$PATH" olvo_has_capture_device; then got=yes; else got=no; fi
        [ "$got" = "$want" ] || fail "case $i: capture device $got, expected $want"
        i=$((i + 1))
    done
    rm -rf "$dir"
}

# Per half second of an s16 file: its RMS level (full scale 1).
half_second_levels() {
    local f=$1 length s
    length=$(soxi -D "$f")
    for s in $(seq 0 0.5 "$(awk -v l="$length" 'BEGIN { printf "%.1f", l - 0.5 }')"); do
        sox "$f" -n trim "$s" 0.5 stat 2>&1 | awk '/RMS +amplitude/ { print $3 }'
    done
}

# The demo server: a source "Demo" that always carries the quiet bed and, on
# every tenth second, speech well above it and below -3 dBFS; stopping it
# ends every process.
demo_sound() {
    source "$root/scripts/lib/demo_sound.sh"
    start_demo_sound || { fail "the demo sound server did not start"; return; }
    local dir=$OLVO_DEMO_DIR server=$PULSE_SERVER
    local sources; sources=$(pactl list sources)
    expect_contains "$sources" "Name: Demo.monitor" "the demo server's sources"
    expect_contains "$sources" "Description: Monitor of Demo" "the demo server's sources"
    local recording; recording=$(mktemp --suffix=.wav)
    timeout 12 parec --device=Demo.monitor --file-format=wav --rate=44100 --channels=2 "$recording"
    local pids; pids=$(cat "$dir"/*.pid)
    stop_demo_sound

    local levels quiet loud
    levels=$(half_second_levels "$recording")
    quiet=$(echo "$levels" | sort -g | head -n 1)
    loud=$(echo "$levels" | sort -g | tail -n 1)
    awk -v q="$quiet" 'BEGIN { exit !(q > 0.01 && q < 0.05) }' || fail "the bed is not there at every moment: $levels"
    awk -v q="$quiet" -v l="$loud" 'BEGIN { exit !(l > 3 * q) }' || fail "no speech above the bed: $levels"
    local peak
    peak=$(sox "$recording" -n stat 2>&1 |
        awk '/Maximum amplitude/ { max = $3 } /Minimum amplitude/ { min = -$3 } END { print (max > min ? max : min) }')
    awk -v p="$peak" 'BEGIN { exit !(p > 0 && p < 0.708) }' || fail "the demo peaks at $peak of full scale, above -3 dBFS (0.708)"
    rm -f "$recording"

    [ ! -d "$dir" ] || fail "the demo folder was left behind"
    local pid
    for pid in $pids; do
        if kill -0 "$pid" 2>/dev/null && ! grep -q '^State:.*Z' "/proc/$pid/status" 2>/dev/null; then
            fail "process $pid of the demo still runs: $(tr '\0' ' ' <"/proc/$pid/cmdline")"
        fi
    done
    PULSE_SERVER=$server pactl info >/dev/null 2>&1 && fail "the demo sound server still answers"
    [ -z "${PULSE_SERVER:-}" ] || fail "PULSE_SERVER still names the demo server"
}

"$1"
[ "$failures" -eq 0 ] && echo "PASS: $1"
exit $((failures > 0))
