# The demo sound source of scripts/run, for a machine with nothing to record
# from (a virtual machine, a build server): a private PulseAudio server with a
# null sink "Demo", fed by a talking clock (scripts/lib/talking_clock.sh).
# Sourced, not run:
#   source scripts/lib/demo_sound.sh
#   olvo_has_capture_device || start_demo_sound; ...; stop_demo_sound
#
# start_demo_sound exports PULSE_SERVER and PULSE_RUNTIME_PATH, so the
# programs started afterwards record from the demo server.

_olvo_demo_lib=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$_olvo_demo_lib/services.sh"

OLVO_DEMO_SINK=Demo

# True when the machine has something real to record from: an ALSA hardware
# capture card, or a reachable sound server with a source that is not only the
# monitor of an output. Looked at on the shell level, so the answer does not
# depend on how the recorder lists its cards.
olvo_has_capture_device() {
    if arecord -l 2>/dev/null | grep -q '^card [0-9]'; then
        return 0
    fi
    pactl list short sources 2>/dev/null | awk '$2 !~ /\.monitor$/ { found = 1 } END { exit !found }'
}

start_demo_sound() {
    local dir
    dir=$(mktemp -d "${TMPDIR:-/tmp}/olvo-demo.XXXXXX") || return 1
    export OLVO_DEMO_DIR="$dir"
    if ! _olvo_start_pulseaudio "$dir" "$OLVO_DEMO_SINK" "$OLVO_DEMO_SINK"; then
        stop_demo_sound
        return 1
    fi
    # A session of its own, so that stopping it ends the bed player and the
    # speech with it.
    setsid bash "$_olvo_demo_lib/talking_clock.sh" "$OLVO_DEMO_SINK" "$dir" \
        </dev/null >/dev/null 2>>"$dir/clock.log" &
    echo $! >"$dir/clock.pid"
}

stop_demo_sound() {
    local dir=${OLVO_DEMO_DIR:-}
    [ -n "$dir" ] && [ -d "$dir" ] || return 0
    local pid
    if [ -f "$dir/clock.pid" ]; then
        pid=$(cat "$dir/clock.pid")
        kill -- "-$pid" 2>/dev/null || kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    fi
    _olvo_stop_pids "$dir" keepalive pulse
    rm -rf "$dir"
    unset OLVO_DEMO_DIR PULSE_SERVER PULSE_RUNTIME_PATH
}
