# Real parts the tests meet: a PulseAudio sound server with a null sink (a real,
# real-time capture device: what is played into the sink is recorded back from
# its monitor through ALSA's "pulse"/"default" PCM) and an X display (Xvfb with
# openbox and trayer) for the windows, the tray and the window finder.
# Sourced, not run:
#   source scripts/lib/services.sh; start_test_services; ...; stop_test_services
#
# start_test_services exports:
#   PULSE_SERVER, PULSE_RUNTIME_PATH  the private sound server
#   OLVO_TEST_SINK                    its null sink (default sink; monitor = default source)
#   DISPLAY                           the private X display
#   OLVO_TEST_SERVICES_DIR            the folder that holds sockets, logs and pids
# Calling it again while the services run does nothing; stop_test_services ends them.

OLVO_TEST_SINK=olvo_test

_olvo_services_log() { echo "test services: $*" >&2; }

_olvo_pid_alive() {
    local pidfile=$1
    [ -f "$pidfile" ] && kill -0 "$(cat "$pidfile")" 2>/dev/null
}

# Waits up to $1 tenths of a second for the command after it to succeed.
_olvo_wait_for() {
    local tenths=$1; shift
    local i
    for ((i = 0; i < tenths; i++)); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    return 1
}

# Starts a private PulseAudio server in $1 with one null sink, by default the
# tests' (scripts/lib/demo_sound.sh passes its own name and description).
_olvo_start_pulseaudio() {
    local dir=$1 sink=${2:-$OLVO_TEST_SINK} description=${3:-Olvo_test}
    mkdir -p "$dir/pulse"
    chmod 700 "$dir/pulse"
    export PULSE_RUNTIME_PATH="$dir/pulse"
    export PULSE_SERVER="unix:$dir/pulse/native"
    # Only the modules the tests need (-n skips the desktop's default script, so
    # no real card, D-Bus or X11 module is touched). Root is allowed in this
    # per-user mode; the daemon only warns about it.
    HOME="$dir" pulseaudio -n \
        --daemonize=no --use-pid-file=no --system=no \
        --exit-idle-time=-1 --disallow-exit=yes --disallow-module-loading=no \
        --log-target=file:"$dir/pulse.log" --log-level=warning \
        --load="module-native-protocol-unix socket=$dir/pulse/native auth-anonymous=1" \
        --load="module-null-sink sink_name=$sink rate=44100 channels=2 sink_properties=device.description=$description" \
        --load="module-always-sink" \
        </dev/null >/dev/null 2>>"$dir/pulse.log" &
    echo $! >"$dir/pulse.pid"
    if ! _olvo_wait_for 100 pactl info; then
        _olvo_log_tail "$dir/pulse.log"
        _olvo_services_log "the PulseAudio test server did not start"
        return 1
    fi
    pactl set-default-sink "$sink" >/dev/null
    pactl set-default-source "$sink.monitor" >/dev/null
    export OLVO_TEST_SINK
    # An idle null sink renders in 2-second blocks, so a recording would wait
    # that long for its first sound. A silent player keeps it rendering; it
    # adds only zeros. It asks for a whole second, so that, as on a real card,
    # the recording clients' own requests set the pace (a meter's 46 ms
    # fragments, a recording's 250 ms); asking less would make every recording
    # client wake at the player's pace instead.
    pacat --playback --raw --format=s16le --rate=44100 --channels=2 \
        --latency-msec=1000 --device="$sink" --client-name=olvo-keep-alive \
        </dev/zero >/dev/null 2>>"$dir/pulse.log" &
    echo $! >"$dir/keepalive.pid"
    _olvo_keepalive_started=$(date +%s%N)
}

_olvo_log_tail() { [ -f "$1" ] && tail -n 20 "$1" >&2; return 0; }

_olvo_start_x_display() {
    local dir=$1 display=""
    # -displayfd lets Xvfb choose a free display number itself and tell us.
    # -noreset: without it the server starts over when its last client leaves
    # (the xdpyinfo that checks it), and a window manager or tray connecting
    # in that moment is refused and ends.
    : >"$dir/display"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset \
        3>"$dir/display" </dev/null >/dev/null 2>"$dir/xvfb.log" &
    echo $! >"$dir/xvfb.pid"
    local i
    for ((i = 0; i < 100; i++)); do
        display=$(tr -dc '0-9' <"$dir/display" 2>/dev/null)
        [ -n "$display" ] && break
        sleep 0.1
    done
    if [ -z "$display" ]; then
        _olvo_log_tail "$dir/xvfb.log"
        _olvo_services_log "Xvfb did not start"
        return 1
    fi
    export DISPLAY=":$display"
    _olvo_wait_for 100 xdpyinfo || { _olvo_services_log "X display $DISPLAY does not answer"; return 1; }

    # The system's default openbox configuration, not the user's own.
    XDG_CONFIG_HOME="$dir/xdg" openbox </dev/null >/dev/null 2>"$dir/openbox.log" &
    echo $! >"$dir/openbox.pid"
    # A tray for the notification-area icon; it lives at the screen's bottom edge.
    trayer --edge bottom --align right --widthtype pixel --width 120 --height 24 \
        </dev/null >/dev/null 2>"$dir/trayer.log" &
    echo $! >"$dir/trayer.pid"
    # Give the window manager a moment to take over the root window.
    _olvo_wait_for 50 sh -c "xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'" || true
}

_olvo_services_running() {
    local dir=${OLVO_TEST_SERVICES_DIR:-}
    [ -n "$dir" ] && [ -d "$dir" ] &&
        _olvo_pid_alive "$dir/pulse.pid" && _olvo_pid_alive "$dir/xvfb.pid" &&
        pactl info >/dev/null 2>&1
}

start_test_services() {
    if _olvo_services_running; then
        return 0
    fi
    [ -n "${OLVO_TEST_SERVICES_DIR:-}" ] && stop_test_services
    local dir
    dir=$(mktemp -d "${TMPDIR:-/tmp}/olvo-test-services.XXXXXX") || return 1
    export OLVO_TEST_SERVICES_DIR="$dir"
    if ! _olvo_start_pulseaudio "$dir" || ! _olvo_start_x_display "$dir"; then
        stop_test_services
        return 1
    fi
    _olvo_wait_for_small_blocks
}

# The sink finishes the 2-second block it was rendering when the silent player
# came; only then does a new recording get its first sound at once.
_olvo_wait_for_small_blocks() {
    local elapsed_ms=$(( ($(date +%s%N) - _olvo_keepalive_started) / 1000000 ))
    if [ "$elapsed_ms" -lt 2200 ]; then
        sleep "$(awk -v ms=$((2200 - elapsed_ms)) 'BEGIN { printf "%.3f", ms / 1000 }')"
    fi
}

# Ends the processes whose pids stand in DIR/NAME.pid, in the order given.
_olvo_stop_pids() {
    local dir=$1 name pid
    shift
    for name in "$@"; do
        if [ -f "$dir/$name.pid" ]; then
            pid=$(cat "$dir/$name.pid")
            kill "$pid" 2>/dev/null || true
            # Reap it when it is our own child, so no zombie is left behind.
            wait "$pid" 2>/dev/null || true
        fi
    done
}

# True while every test service still runs and the sound server answers.
test_services_alive() {
    local dir=${OLVO_TEST_SERVICES_DIR:-} name
    [ -n "$dir" ] && [ -d "$dir" ] || return 1
    for name in xvfb openbox trayer pulse keepalive; do
        [ -f "$dir/$name.pid" ] || continue
        _olvo_pid_alive "$dir/$name.pid" || return 1
    done
    pactl info >/dev/null 2>&1 && xdpyinfo >/dev/null 2>&1
}

# What a failed test run leaves to look at: which of the services still run,
# and the end of each one's log.
report_test_services() {
    local dir=${OLVO_TEST_SERVICES_DIR:-} name
    [ -n "$dir" ] && [ -d "$dir" ] || return 0
    for name in xvfb openbox trayer pulse keepalive; do
        if _olvo_pid_alive "$dir/$name.pid"; then
            _olvo_services_log "$name runs"
        else
            _olvo_services_log "$name has ENDED"
        fi
        [ -s "$dir/$name.log" ] && { echo "--- $name.log" >&2; tail -n 15 "$dir/$name.log" >&2; }
    done
    return 0
}

stop_test_services() {
    local dir=${OLVO_TEST_SERVICES_DIR:-}
    [ -n "$dir" ] && [ -d "$dir" ] || return 0
    _olvo_stop_pids "$dir" trayer openbox xvfb keepalive pulse
    rm -rf "$dir"
    unset OLVO_TEST_SERVICES_DIR PULSE_SERVER PULSE_RUNTIME_PATH DISPLAY
}

# For the tests of a sound server that goes away: ends the test sound server
# (and its silent player), and starts it again on the same socket with the
# same null sink. Works from any shell that has OLVO_TEST_SERVICES_DIR.
stop_test_sound_server() {
    local dir=${OLVO_TEST_SERVICES_DIR:-}
    [ -n "$dir" ] && [ -d "$dir" ] || return 1
    local name pid
    for name in keepalive pulse; do
        [ -f "$dir/$name.pid" ] || continue
        pid=$(cat "$dir/$name.pid")
        kill "$pid" 2>/dev/null || true
        _olvo_wait_for 50 sh -c "! kill -0 $pid" || kill -9 "$pid" 2>/dev/null || true
        rm -f "$dir/$name.pid"
    done
}

restart_test_sound_server() {
    local dir=${OLVO_TEST_SERVICES_DIR:-}
    [ -n "$dir" ] && [ -d "$dir" ] || return 1
    _olvo_pid_alive "$dir/pulse.pid" && stop_test_sound_server
    _olvo_start_pulseaudio "$dir" && _olvo_wait_for_small_blocks
}
