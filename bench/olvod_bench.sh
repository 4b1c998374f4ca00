#!/usr/bin/env bash
# CPU and memory of olvod recording 1, 2 and 4 stations continuously (each
# from its own null sink of the test sound server, a tone playing), and of the
# window recording one station the same way (shown, then in the tray),
# measured one after the other on
# this machine: CPU seconds a minute (user + system, from /proc/<pid>/stat),
# the share of one core, the resident memory at the end, and what each station
# after the first adds. Then the reference: rotter recording MP3 at 64 kbit/s
# from jackd's dummy driver (both processes counted), and each olvo figure as
# a ratio to it (goals: the window recording at most 1.0, olvod per station at
# most 1.0). rotter and jackd2 are installed from Debian's archive if missing.
#
#   bench/olvod_bench.sh [seconds measured per run (default 30)]
#
# Builds nothing: run scripts/test (or build the programs) first. Starts the
# sound server and X display of scripts/lib/services.sh itself.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin="$root/build/bin"
seconds=${1:-30}
settle=5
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

ticks() { awk '{ sub(/.*\) /, ""); split($0, f, " "); print f[12] + f[13] }' "/proc/$1/stat"; }
rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }
hz=$(getconf CLK_TCK)

# A null sink with a tone of its own playing into it; prints its monitor's card name.
sink_with_tone() {
    local n=$1 name="olvod_bench_$1"
    modules+=("$(pactl load-module module-null-sink sink_name="$name" rate=44100 channels=2 \
        sink_properties=device.description="Olvod_bench_$n")")
    sox -n -r 44100 -c 2 -b 16 -e signed -t raw "$work/tone$n.raw" synth 3600 sine $((300 + 100 * n)) vol 0.5 2>/dev/null &
    sleep 0.2
    pacat --playback --device="$name" --raw --format=s16le --rate=44100 --channels=2 "$work/tone$n.raw" &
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

# Measures the process $1 for $seconds after $settle; prints "cpu_s_per_min core_percent rss_mb".
measure() {
    local pid=$1 before after
    sleep "$settle"
    before=$(ticks "$pid")
    sleep "$seconds"
    after=$(ticks "$pid")
    awk -v d=$((after - before)) -v hz="$hz" -v s="$seconds" -v rss="$(rss_kb "$pid")" \
        'BEGIN { cpu = d / hz; printf "%.2f %.2f %.1f\n", cpu * 60 / s, 100 * cpu / s, rss / 1024 }'
}

# Two processes measured together; prints what measure prints, RSS summed.
measure_pair() {
    local a=$1 b=$2 before after
    sleep "$settle"
    before=$(( $(ticks "$a") + $(ticks "$b") ))
    sleep "$seconds"
    after=$(( $(ticks "$a") + $(ticks "$b") ))
    awk -v d=$((after - before)) -v hz="$hz" -v s="$seconds" -v rss="$(( $(rss_kb "$a") + $(rss_kb "$b") ))" \
        'BEGIN { cpu = d / hz; printf "%.2f %.2f %.1f\n", cpu * 60 / s, 100 * cpu / s, rss / 1024 }'
}

for n in 1 2 3 4; do sink_with_tone "$n"; done
sleep 1

printf '%-22s %14s %10s %10s\n' "run" "CPU s/minute" "% of core" "RSS MB"
declare -A cpu
for count in 1 2 4; do
    folders=()
    for n in $(seq 1 "$count"); do
        station_folder "$work/d$count/s$n" "Monitor of Olvod_bench_$n"
        folders+=("$work/d$count/s$n")
    done
    "$bin/olvod" --http off "${folders[@]}" 2>"$work/olvod$count.err" &
    pid=$!
    read -r per_min percent rss < <(measure "$pid")
    kill -TERM "$pid"; wait "$pid" || true
    cpu[$count]=$per_min
    printf '%-22s %14s %10s %10s\n' "olvod, $count station(s)" "$per_min" "$percent" "$rss"
done
awk -v c1="${cpu[1]}" -v c2="${cpu[2]}" -v c4="${cpu[4]}" \
    'BEGIN { printf "%-22s %14.2f\n", "olvod, each more", (c4 - c1) / 3; printf "%-22s %14.2f\n", "(from 1 to 2)", c2 - c1 }'

# The window: a program folder of its own (the station lives beside the program).
window="$work/window"
mkdir -p "$window"
cp "$bin/olvo" "$bin/cuewright" "$bin/video.wmv" "$window/"
[ -x "$bin/wmindexer" ] && cp "$bin/wmindexer" "$window/"
station_folder "$window" "Monitor of Olvod_bench_1" bench
"$window/olvo" --start 2>"$work/window.err" &
pid=$!
read -r per_min percent rss < <(measure "$pid")
printf '%-22s %14s %10s %10s\n' "window, 1 station" "$per_min" "$percent" "$rss"
window_cpu=$per_min
# The same window minimised into the tray, still recording.
xdotool windowminimize "$(timeout 10 xdotool search --sync --onlyvisible --pid "$pid" | head -n 1)" >/dev/null 2>&1 ||
    echo "the window could not be minimised" >&2
read -r per_min percent rss < <(measure "$pid")
kill -TERM "$pid"; wait "$pid" || true
printf '%-22s %14s %10s %10s\n' "window in the tray" "$per_min" "$percent" "$rss"
tray_cpu=$per_min

# The reference: rotter with jackd's dummy driver (no sound card needed).
if ! command -v rotter >/dev/null || ! command -v jackd >/dev/null; then
    source "$root/scripts/lib/common.sh"
    as_root apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq rotter jackd2 >/dev/null
fi
export JACK_DEFAULT_SERVER="olvo_bench_$$"
jackd --no-realtime -d dummy -r 44100 -p 1024 >"$work/jackd.log" 2>&1 &
jack_pid=$!
sleep 2
mkdir -p "$work/rotter"
rotter -j -a -f mp3 -b 64 -L flat -n rotter_bench "$work/rotter" >"$work/rotter.log" 2>&1 &
rotter_pid=$!
read -r per_min percent rss < <(measure_pair "$rotter_pid" "$jack_pid")
kill -TERM "$rotter_pid" "$jack_pid" 2>/dev/null || true
wait "$rotter_pid" "$jack_pid" 2>/dev/null || true
printf '%-22s %14s %10s %10s\n' "rotter + jackd (dummy)" "$per_min" "$percent" "$rss"
awk -v r="$per_min" -v w="$window_cpu" -v t="$tray_cpu" -v c1="${cpu[1]}" -v c2="${cpu[2]}" -v c4="${cpu[4]}" 'BEGIN {
    if (r <= 0) { print "rotter used no CPU measurable: no ratios"; exit }
    printf "against rotter + jackd: window shown %.2f, in the tray %.2f, olvod per station with 1 %.2f, 2 %.2f, 4 %.2f (goal: 1.0 or less)\n",
           w / r, t / r, c1 / r, c2 / 2 / r, c4 / 4 / r }'
