#!/usr/bin/env bash
# CPU of one olvod station recording in each format, and of a station
# recording a network stream, against the ffmpeg program doing the same work
# (capturing the same sound-server source, or reading the same stream, and
# encoding it into hour-long files of the same format with its segment
# muxer), in alternating rounds: every round runs each of them once, one after
# the other; the figures are the medians over the rounds. Printed: CPU seconds
# a minute (user + system of all the process's threads, from their
# schedstat), the share of one core, and olvod's figure as a ratio to the
# ffmpeg program's.
#
# The card is a null sink of the test sound server with a tone playing into
# it; the stream is a local Icecast server (Debian's icecast2) fed a tone by
# the ffmpeg program at 128 kbit/s MP3 (that feeder is the broadcaster and is
# not counted).
#
#   bench/stations_bench.sh [seconds measured per run (default 20)] [rounds (default 3)] [settle seconds (default 25)]
#
# Builds nothing: run scripts/test (or build the programs) first. Starts the
# sound server of scripts/lib/services.sh itself.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin="$root/build/bin"
seconds=${1:-20}
rounds=${2:-3}
settle=${3:-25}
source "$root/scripts/lib/services.sh"
start_test_services
work=$(mktemp -d)
chmod 777 "$work"
pids=()
modules=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    for m in "${modules[@]}"; do pactl unload-module "$m" 2>/dev/null || true; done
    rm -rf "$work"
    stop_test_services
}
trap cleanup EXIT

source "$root/bench/process_cpu.sh"

# CPU seconds a minute of the process, measured for $seconds after $settle.
measure() {
    local before after
    sleep "$settle"
    before=$(cpu_ns "$1")
    sleep "$seconds"
    after=$(cpu_ns "$1")
    awk -v d=$((after - before)) -v s="$seconds" 'BEGIN { printf "%.3f\n", d / 1e9 * 60 / s }'
}
note() { echo "$2" >>"$work/figures.$1"; }
median() { sort -n "$work/figures.$1" | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# The card: a null sink with a tone playing into it.
sink=stations_bench
modules+=("$(pactl load-module module-null-sink sink_name=$sink rate=44100 channels=2 sink_properties=device.description=Stations_bench)")
sox -n -r 44100 -c 2 -b 16 -e signed -t raw "$work/tone.raw" synth 3600 sine 437 vol 0.5 2>/dev/null
pacat --playback --device=$sink --raw --format=s16le --rate=44100 --channels=2 "$work/tone.raw" &
pids+=($!)

# The stream: a local Icecast server and its source.
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
mkdir -p "$work/icecast"
chmod 777 "$work/icecast"
owner=""
[ "$(id -u)" = 0 ] && owner="<changeowner><user>nobody</user><group>nogroup</group></changeowner>"
cat >"$work/icecast.xml" <<XML
<icecast><limits><clients>10</clients><sources>2</sources><burst-size>65535</burst-size><source-timeout>10</source-timeout></limits>
<authentication><source-password>bench-source</source-password><admin-password>bench-admin</admin-password></authentication>
<hostname>127.0.0.1</hostname><listen-socket><port>$port</port><bind-address>127.0.0.1</bind-address></listen-socket>
<fileserve>0</fileserve><paths><basedir>/usr/share/icecast2</basedir><logdir>$work/icecast</logdir>
<webroot>/usr/share/icecast2/web</webroot><adminroot>/usr/share/icecast2/admin</adminroot></paths>
<logging><errorlog>error.log</errorlog><loglevel>2</loglevel></logging><security><chroot>0</chroot>$owner</security></icecast>
XML
icecast2 -c "$work/icecast.xml" >/dev/null 2>&1 &
pids+=($!)
sleep 1
ffmpeg -nostdin -hide_banner -loglevel error -re -f lavfi -i "sine=f=437:r=44100" -ac 2 -c:a libmp3lame -b:a 128k \
    -content_type audio/mpeg -f mp3 "icecast://source:bench-source@127.0.0.1:$port/live.mp3" &
pids+=($!)
sleep 2
url="http://127.0.0.1:$port/live.mp3"

# One continuous olvod station of that source and format.
run_olvod() {
    local run=$1 source=$2 format=$3 pid
    rm -rf "$work/s"
    mkdir -p "$work/s"
    printf 'http = off\n[station bench]\nsource = %s\nformat = %s\ncontinuous = on\n' "$source" "$format" >"$work/s/olvod.conf"
    "$bin/olvod" --config "$work/s/olvod.conf" 2>>"$work/olvod.err" &
    pid=$!
    note "$run" "$(measure "$pid")"
    kill -TERM "$pid"; wait "$pid" || true
}

# The ffmpeg program: the same input into hour-long files of the format.
run_ffmpeg() {
    local run=$1 ext=$2 pid
    shift 2
    rm -rf "$work/f"
    mkdir -p "$work/f"
    ffmpeg -nostdin -hide_banner -loglevel error "$@" -f segment -segment_time 3600 "$work/f/out%03d.$ext" &
    pid=$!
    note "$run" "$(measure "$pid")"
    kill -INT "$pid"; wait "$pid" || true
}

card=(-f pulse -i "$sink.monitor")
for round in $(seq 1 "$rounds"); do
    echo "round $round of $rounds" >&2
    run_olvod wma "pulse:$sink.monitor" wma
    run_ffmpeg ff_wma wmv "${card[@]}" -f lavfi -i "color=c=0x1e3a5f:s=320x240:r=1" -c:a wmav2 -b:a 64k -c:v wmv2 -b:v 12k -shortest
    run_olvod flac "pulse:$sink.monitor" flac
    run_ffmpeg ff_flac flac "${card[@]}" -c:a flac
    run_olvod opus "pulse:$sink.monitor" opus
    run_ffmpeg ff_opus opus "${card[@]}" -ar 48000 -c:a libopus -b:a 96k
    run_olvod mp3 "pulse:$sink.monitor" mp3
    run_ffmpeg ff_mp3 mp3 "${card[@]}" -c:a libmp3lame -b:a 128k
    run_olvod wav "pulse:$sink.monitor" wav
    run_ffmpeg ff_wav wav "${card[@]}" -c:a pcm_s16le
    run_olvod stream "stream:$url" flac
    run_ffmpeg ff_stream flac -i "$url" -ar 44100 -ac 2 -c:a flac
done

printf '%-26s %12s %10s %12s %10s %8s   (medians of %d rounds, %d s measured after %d s)\n' \
    "station" "olvod CPU s/min" "% core" "ffmpeg s/min" "% core" "ratio" "$rounds" "$seconds" "$settle"
for run in wma flac opus mp3 wav stream; do
    label=$run
    [ "$run" = wma ] && label="wma (design's, with video)"
    [ "$run" = stream ] && label="stream (MP3 in, FLAC out)"
    awk -v l="$label" -v o="$(median "$run")" -v f="$(median "ff_$run")" \
        'BEGIN { printf "%-26s %12.2f %10.2f %12.2f %10.2f %8.2f\n", l, o, o / 0.6, f, f / 0.6, (f > 0 ? o / f : 0) }'
done
echo "each round's figures (CPU s a minute):" >&2
for run in wma ff_wma flac ff_flac opus ff_opus mp3 ff_mp3 wav ff_wav stream ff_stream; do
    echo "  $run: $(tr '\n' ' ' <"$work/figures.$run")" >&2
done
