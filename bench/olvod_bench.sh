#!/usr/bin/env bash
# CPU and memory of olvod recording 1, 2, 4 and 8 stations continuously (each
# from its own null sink of the test sound server, broadcast-like sound
# playing: pink noise with two tones), of the
# window recording one station the same way (shown, then in the tray), and of
# the reference, rotter recording MP3 at 64 kbit/s from jackd's dummy driver
# (both processes counted), in alternating rounds: every round runs each of
# them once, one after the other, and the figures are the medians over the
# rounds. Printed: CPU seconds a minute (user + system of all the process's
# threads, from their schedstat), the share of one core, the resident memory
# at the end, what each station after the first adds, and each olvo figure as
# a ratio to the reference (goals: the window recording at most 1.0, olvod per
# station at most 1.0). rotter and jackd2 are installed from Debian's archive
# if missing. A second anchor is the encoder's own cost of the same sound,
# measured in the same rounds (build/bench/encoder_bench --own-cost over three
# minutes of it): olvod per station at 8 stations at most 1.3 times that, at
# most 20 wake-ups a second per station (the context switches of all its
# threads), and the memory each station adds.
#
# A recording is measured once it has run for the settle time (default 25 s):
# by then the background video's loop is known and played from memory, as it
# is for the rest of a day's recording.
#
#   bench/olvod_bench.sh [seconds measured per run (default 20)] [rounds (default 3)] [settle seconds (default 25)]
#   RUNS="olvod1 olvod8 encoder" bench/olvod_bench.sh ...   (only these runs; default: all of them,
#                               rotter olvod1 window olvod2 olvod4 olvod8 encoder)
#   OLVOD=/path/to/another/olvod bench/olvod_bench.sh ...   (that olvod, for a comparison)
#
# Builds nothing: run scripts/test (or build the programs) first. Starts the
# sound server and X display of scripts/lib/services.sh itself.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin="$root/build/bin"
seconds=${1:-20}
rounds=${2:-3}
settle=${3:-25}
source "$root/scripts/lib/services.sh"
start_test_services
work=$(mktemp -d)
players=()
modules=()
cleanup() {
    for p in "${players[@]}"; do kill "$p" 2>/dev/null || true; done
    for m in "${modules[@]}"; do pactl unload-module "$m" 2>/dev/null || true; done
    rm -rf "$work"
    stop_test_services
}
trap cleanup EXIT

source "$root/bench/process_cpu.sh"
# Context switches of all the threads of processes: each is a wake-up of a
# thread that slept (or was put aside).
switches() {
    local pid total=0 t
    for pid in "$@"; do
        for t in /proc/"$pid"/task/*/status; do
            total=$((total + $(awk '/ctxt_switches/ { n += $2 } END { print n + 0 }' "$t" 2>/dev/null || echo 0)))
        done
    done
    echo "$total"
}
rss_kb() { local pid total=0; for pid in "$@"; do total=$((total + $(awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status"))); done; echo "$total"; }

# Broadcast-like sound of $1 seconds (pink noise and two tones, the second
# one's pitch by station $2), raw or (with a third argument, its name) WAV.
broadcast_sound() {
    local seconds=$1 n=$2 out=${3:--t raw -}
    # shellcheck disable=SC2086
    sox -n -r 44100 -c 2 -b 16 -e signed $out synth "$seconds" pinknoise synth sine mix 440 \
        synth sine mix $((1000 + 50 * n)) vol 0.3 2>/dev/null
}

# A null sink with sound of its own playing into it.
sink_with_tone() {
    local n=$1 name="olvod_bench_$1"
    modules+=("$(pactl load-module module-null-sink sink_name="$name" rate=44100 channels=2 \
        sink_properties=device.description="Olvod_bench_$n")")
    broadcast_sound 36000 "$n" | pacat --playback --device="$name" --raw --format=s16le --rate=44100 --channels=2 &
    players+=($!)
}

# A continuous station in $1 recording the card $2, short name $3 (the folder's
# name by default); olvo.ini and the last state in Windows-1250 (ASCII here).
station_folder() {
    local folder=$1 card=$2 short=${3:-$(basename "$1")}
    mkdir -p "$folder"
    printf '%s\r\n%s\r\n%s\r\n/bin/sh\r\n1\r\n%s\r\n' "Bench $short" "$short" "$bin/video.wmv" "$folder/Media" >"$folder/olvo.ini"
    printf '%s\r\n\r\n00:00:00\r\n00:00:00\r\n00:00:00\r\n' "$card" >"$folder/$short.ini"
    printf 'continuous = on\ncontinuous_period = 3600\n' >"$folder/olvo-extra.ini"
}

# Measures the processes given for $seconds after waiting $1 seconds; prints
# "cpu_s_per_min rss_mb wake_ups_per_s" (RSS and wake-ups summed).
measure() {
    local wait=$1 before after woke
    shift
    sleep "$wait"
    before=$(cpu_ns "$@")
    woke=$(switches "$@")
    sleep "$seconds"
    after=$(cpu_ns "$@")
    woke=$(($(switches "$@") - woke))
    awk -v d=$((after - before)) -v s="$seconds" -v rss="$(rss_kb "$@")" -v w="$woke" \
        'BEGIN { printf "%.3f %.1f %.1f\n", d / 1e9 * 60 / s, rss / 1024, w / s }'
}

# Each run appends "cpu rss wake-ups" to the file named after it.
note() { echo "$2 $3 ${4:-0}" >>"$work/figures.$1"; }

run_olvod() {
    local count=$1 folders=() n pid cpu rss woke
    rm -rf "$work/d$count"
    for n in $(seq 1 "$count"); do
        station_folder "$work/d$count/s$n" "Monitor of Olvod_bench_$n"
        folders+=("$work/d$count/s$n")
    done
    "${OLVOD:-$bin/olvod}" --http off "${folders[@]}" 2>>"$work/olvod$count.err" &
    pid=$!
    read -r cpu rss woke < <(measure "$settle" "$pid")
    kill -TERM "$pid"; wait "$pid" || true
    note "olvod$count" "$cpu" "$rss" "$woke"
}

# The anchor: the encoder alone over three minutes of the same sound, as fast
# as it goes; its CPU seconds a minute of sound.
run_encoder() {
    [ -f "$work/sound.wav" ] || broadcast_sound 180 1 "$work/sound.wav"
    note encoder "$("$root/build/bench/encoder_bench" --own-cost "$work/sound.wav" 2>/dev/null)" 0
}

# The window in a program folder of its own (the station lives beside the
# program): shown, then minimised into the tray, recording all along.
run_window() {
    local window="$work/window" pid cpu rss woke
    rm -rf "$window"
    mkdir -p "$window"
    cp "$bin/olvo" "$bin/cuewright" "$bin/video.wmv" "$window/"
    [ -x "$bin/wmindexer" ] && cp "$bin/wmindexer" "$window/"
    station_folder "$window" "Monitor of Olvod_bench_1" bench
    "$window/olvo" --start 2>>"$work/window.err" &
    pid=$!
    read -r cpu rss woke < <(measure "$settle" "$pid")
    note shown "$cpu" "$rss" "$woke"
    xdotool windowminimize "$(timeout 10 xdotool search --sync --onlyvisible --pid "$pid" | head -n 1)" >/dev/null 2>&1 ||
        echo "the window could not be minimised" >&2
    read -r cpu rss woke < <(measure 5 "$pid")
    note tray "$cpu" "$rss" "$woke"
    kill -TERM "$pid"; wait "$pid" || true
}

# The reference: rotter with jackd's dummy driver (no sound card needed).
run_rotter() {
    local jack_pid rotter_pid cpu rss woke
    export JACK_DEFAULT_SERVER="olvo_bench_$$"
    jackd --no-realtime -d dummy -r 44100 -p 1024 >>"$work/jackd.log" 2>&1 &
    jack_pid=$!
    sleep 2
    rm -rf "$work/rotter"
    mkdir -p "$work/rotter"
    rotter -j -a -f mp3 -b 64 -L flat -n rotter_bench "$work/rotter" >>"$work/rotter.log" 2>&1 &
    rotter_pid=$!
    read -r cpu rss woke < <(measure 5 "$rotter_pid" "$jack_pid")
    kill -TERM "$rotter_pid" "$jack_pid" 2>/dev/null || true
    wait "$rotter_pid" "$jack_pid" 2>/dev/null || true
    note rotter "$cpu" "$rss" "$woke"
}

# The median of column $2 of the figures of run $1.
median() { sort -n -k"$2" "$work/figures.$1" | awk -v c="$2" '{ v[NR] = $c } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

if [[ " ${RUNS:-rotter} " == *" rotter "* ]] && { ! command -v rotter >/dev/null || ! command -v jackd >/dev/null; }; then
    source "$root/scripts/lib/common.sh"
    as_root apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq rotter jackd2 >/dev/null
fi
runs=${RUNS:-rotter olvod1 window olvod2 olvod4 olvod8 encoder}
wants() { [[ " $runs " == *" $1 "* ]]; }
for n in 1 2 3 4 5 6 7 8; do sink_with_tone "$n"; done
sleep 1

for round in $(seq 1 "$rounds"); do
    echo "round $round of $rounds" >&2
    if wants rotter; then run_rotter; fi
    if wants olvod1; then run_olvod 1; fi
    if wants window; then run_window; fi
    if wants encoder; then run_encoder; fi
    if wants olvod2; then run_olvod 2; fi
    if wants olvod4; then run_olvod 4; fi
    if wants olvod8; then run_olvod 8; fi
done

printf '%-24s %14s %10s %10s %12s   (medians of %d rounds, %d s measured after %d s)\n' \
    "run" "CPU s/minute" "% of core" "RSS MB" "wake-ups/s" "$rounds" "$seconds" "$settle"
declare -A cpu rss woke
for run in rotter olvod1 olvod2 olvod4 olvod8 shown tray encoder; do
    [ -f "$work/figures.$run" ] || continue
    cpu[$run]=$(median "$run" 1)
    rss[$run]=$(median "$run" 2)
    woke[$run]=$(median "$run" 3)
    case $run in
        rotter) label="rotter + jackd (dummy)" ;;
        olvod*) label="olvod, ${run#olvod} station(s)" ;;
        shown) label="window, 1 station" ;;
        tray) label="window in the tray" ;;
        encoder) label="encoder alone, a minute" ;;
    esac
    awk -v l="$label" -v c="${cpu[$run]}" -v r="${rss[$run]}" -v w="${woke[$run]}" \
        'BEGIN { printf "%-24s %14.3f %10.2f %10.1f %12.1f\n", l, c, c / 0.6, r, w }'
done
if [ -n "${cpu[olvod1]:-}" ] && [ -n "${cpu[olvod4]:-}" ]; then
    awk -v c1="${cpu[olvod1]}" -v c2="${cpu[olvod2]:-0}" -v c4="${cpu[olvod4]}" \
        'BEGIN { printf "%-24s %14.2f\n", "olvod, each more", (c4 - c1) / 3; printf "%-24s %14.2f\n", "(from 1 to 2)", c2 - c1 }'
fi
if [ -n "${cpu[rotter]:-}" ] && [ -n "${cpu[shown]:-}" ]; then
    awk -v r="${cpu[rotter]}" -v w="${cpu[shown]}" -v t="${cpu[tray]}" -v c1="${cpu[olvod1]:-0}" -v c2="${cpu[olvod2]:-0}" -v c4="${cpu[olvod4]:-0}" 'BEGIN {
        if (r <= 0) { print "rotter used no CPU measurable: no ratios"; exit }
        printf "against rotter + jackd: window shown %.2f, in the tray %.2f, olvod per station with 1 %.2f, 2 %.2f, 4 %.2f (goal: 1.0 or less)\n",
               w / r, t / r, c1 / r, c2 / 2 / r, c4 / 4 / r }'
fi
if [ -n "${cpu[olvod8]:-}" ] && [ -n "${cpu[encoder]:-}" ]; then
    awk -v e="${cpu[encoder]}" -v c8="${cpu[olvod8]}" -v c1="${cpu[olvod1]:-}" -v w8="${woke[olvod8]}" \
        -v r8="${rss[olvod8]}" -v r1="${rss[olvod1]:-}" 'BEGIN {
        if (e <= 0) { print "the encoder used no CPU measurable: no ratio"; exit }
        printf "against the encoder alone: olvod per station with 8 %.2f (goal: 1.3 or less)", c8 / 8 / e
        if (c1 != "") printf ", with 1 %.2f", c1 / e
        printf "; wake-ups a second per station with 8: %.1f (goal: 20 or less)", w8 / 8
        if (r1 != "") printf "; memory each station adds: %.1f MB", (r8 - r1) / 7
        printf "\n" }'
fi
echo "each round's figures (CPU s a minute):" >&2
for run in rotter olvod1 shown tray olvod2 olvod4 olvod8 encoder; do
    [ -f "$work/figures.$run" ] && echo "  $run: $(cut -d' ' -f1 "$work/figures.$run" | tr '\n' ' ')" >&2
done
true
