#!/usr/bin/env bash
# Delivering a one-hour clip from three half-hour recordings: olvoctl clip
# asking a running olvod (olvod's and olvoctl's CPU counted) against the
# ffmpeg program doing the same cut and join (input seek into the first file,
# the third cut short, the concat filter), as WAV and as MP3 at 128 kbit/s.
# Alternating rounds; prints each round, the medians of wall-clock and CPU
# seconds, and olvo's figures as ratios to ffmpeg's. Both outputs are checked
# to last exactly the hour.
#
#   bench/clip_bench.sh [rounds (default 3)]
#
# Builds nothing: run scripts/test (or build the programs) first. Starts the
# sound server of scripts/lib/services.sh itself (olvod wants a card).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin="$root/build/bin"
rounds=${1:-3}
source "$root/scripts/lib/services.sh"
start_test_services
work=$(mktemp -d)
module=""
olvod_pid=""
cleanup() {
    if [ -n "$olvod_pid" ]; then kill "$olvod_pid" 2>/dev/null || true; wait "$olvod_pid" 2>/dev/null || true; fi
    [ -n "$module" ] && pactl unload-module "$module" 2>/dev/null || true
    rm -rf "$work"
    stop_test_services
}
trap cleanup EXIT

hz=$(getconf CLK_TCK)
ticks() { awk '{ sub(/.*\) /, ""); split($0, f, " "); print f[12] + f[13] }' "/proc/$1/stat"; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
seconds_of() { ffprobe -v error -show_entries format=duration -of csv=p=0 "$1"; }

day=$(date -d yesterday +%Y%m%d)
iso=$(date -d yesterday +%Y-%m-%d)
station="$work/clipbench"
media="$station/Media"
mkdir -p "$media"
echo "Making three half-hour recordings (WMA v2 64 kbit/s with a 1 fps picture)..."
for start in 100000 103000 110000; do
    ffmpeg -nostdin -hide_banner -loglevel error -y \
        -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=1800" \
        -f lavfi -i "color=c=0x1e3a5f:s=320x240:r=1:d=1800" \
        -map 0:a -map 1:v -ac 2 -c:a wmav2 -b:a 64k -c:v wmv2 -b:v 12k -g 1 -shortest -f asf \
        "$media/clipb-$day-$start-003000-R64.wmv"
done

module=$(pactl load-module module-null-sink sink_name=clip_bench rate=44100 channels=2 \
    sink_properties=device.description=Clip_bench)
card="Monitor of Clip_bench"
printf '%s\r\n%s\r\n%s\r\n/bin/sh\r\n1\r\n%s\r\n' "Clip bench" clipb "$bin/video.wmv" "$media" >"$station/olvo.ini"
printf '%s\r\n\r\n00:00:00\r\n00:00:00\r\n00:00:00\r\n' "$card" >"$station/clipb.ini"
: >"$station/olvo-extra.ini"
port=$(shuf -i 20000-40000 -n 1)
"$bin/olvod" --http "127.0.0.1:$port" "$station" 2>"$work/olvod.log" &
olvod_pid=$!
sleep 1
kill -0 "$olvod_pid" 2>/dev/null || { echo "olvod did not start:" >&2; cat "$work/olvod.log" >&2; exit 1; }
# olvoctl says 3 while olvod cannot be reached.
for _ in $(seq 100); do
    code=0; "$bin/olvoctl" --http "127.0.0.1:$port" status >/dev/null 2>&1 || code=$?
    [ "$code" != 3 ] && break
    sleep 0.2
done

first="$media/clipb-$day-100000-003000-R64.wmv"
second="$media/clipb-$day-103000-003000-R64.wmv"
third="$media/clipb-$day-110000-003000-R64.wmv"
# The same hour, 10:15:00 to 11:15:00, both ways.
olvo_clip() {  # format; prints "wall cpu"
    local out="$work/olvo.$1" before after start end
    before=$(ticks "$olvod_pid")
    start=$(date +%s.%N)
    TIMEFORMAT='%U %S'
    local child
    child=$( { time "$bin/olvoctl" --http "127.0.0.1:$port" clip clipb "${iso}T10:15:00" "${iso}T11:15:00" "$out" >/dev/null; } 2>&1 )
    end=$(date +%s.%N)
    after=$(ticks "$olvod_pid")
    check_hour "$out"
    awk -v s="$start" -v e="$end" -v d=$((after - before)) -v hz="$hz" -v c="$child" \
        'BEGIN { split(c, t, " "); printf "%.2f %.2f\n", e - s, d / hz + t[1] + t[2] }'
}
ffmpeg_clip() {  # format; prints "wall cpu"
    local out="$work/ffmpeg.$1" codec=(-c:a pcm_s16le) start end child
    [ "$1" = mp3 ] && codec=(-c:a libmp3lame -b:a 128k)
    start=$(date +%s.%N)
    TIMEFORMAT='%U %S'
    child=$( { time ffmpeg -nostdin -hide_banner -loglevel error -y -ss 900 -i "$first" -i "$second" -t 900 -i "$third" \
        -filter_complex '[0:a][1:a][2:a]concat=n=3:v=0:a=1' "${codec[@]}" "$out"; } 2>&1 )
    end=$(date +%s.%N)
    check_hour "$out"
    awk -v s="$start" -v e="$end" -v c="$child" 'BEGIN { split(c, t, " "); printf "%.2f %.2f\n", e - s, t[1] + t[2] }'
}
check_hour() {
    local length
    length=$(seconds_of "$1")
    awk -v l="$length" 'BEGIN { exit !(l > 3599.9 && l < 3600.1) }' || { echo "$1 lasts $length s, not an hour" >&2; exit 1; }
}

for format in ${FORMATS:-wav mp3}; do
    : >"$work/olvo_wall" ; : >"$work/olvo_cpu" ; : >"$work/ff_wall" ; : >"$work/ff_cpu"
    for round in $(seq "$rounds"); do
        read -r ow oc < <(olvo_clip "$format")
        read -r fw fc < <(ffmpeg_clip "$format")
        echo "$format round $round: olvo ${ow} s wall ${oc} s CPU; ffmpeg ${fw} s wall ${fc} s CPU"
        echo "$ow" >>"$work/olvo_wall"; echo "$oc" >>"$work/olvo_cpu"
        echo "$fw" >>"$work/ff_wall"; echo "$fc" >>"$work/ff_cpu"
    done
    ow=$(median <"$work/olvo_wall"); oc=$(median <"$work/olvo_cpu")
    fw=$(median <"$work/ff_wall"); fc=$(median <"$work/ff_cpu")
    awk -v f="$format" -v ow="$ow" -v oc="$oc" -v fw="$fw" -v fc="$fc" 'BEGIN {
        printf "%s, one hour from three files (medians): olvo %.2f s wall %.2f s CPU, ffmpeg %.2f s wall %.2f s CPU -> olvo/ffmpeg wall %.2f, CPU %.2f\n",
               f, ow, oc, fw, fc, ow / fw, oc / fc }'
done
