#!/usr/bin/env bash
# A programme worth recording for the demo sound server: a quiet two-tone bed
# all the time and, on every tenth second, the time of day spoken in Hungarian,
# starting on the second it names (so a recording's subtitles and its spoken
# times agree). Ends by itself when the sound server goes away.
#   talking_clock.sh SINK FOLDER     (FOLDER holds its work files)
set -u
sink=$1
dir=$2

# Ten seconds of 220 Hz left and 330 Hz right at about -30 dBFS: whole
# periods, so the loop has no seam; quiet enough for the speech to stand well
# above it.
sox -q -n -r 44100 -c 2 -b 16 -e signed-integer -t raw "$dir/bed.raw" synth 10 sine 220 sine 330 vol 0.03 || exit 1
while cat "$dir/bed.raw"; do :; done |
    pacat --playback --raw --format=s16le --rate=44100 --channels=2 --device="$sink" \
        --client-name=olvo-demo-bed &

# "14 óra 5 perc 20 másodperc"; on the full minute only the hour and minute.
spoken_time() {
    local h m s
    read -r h m s < <(date -d "@$1" '+%-H %-M %-S')
    if [ "$s" -eq 0 ]; then
        echo "$h óra $m perc"
    else
        echo "$h óra $m perc $s másodperc"
    fi
}

# Sleeps until the given second of the epoch.
sleep_until() {
    local now
    now=$(date +%s.%N)
    sleep "$(awk -v t="$1" -v n="$now" 'BEGIN { d = t - n; printf "%.3f", (d > 0 ? d : 0) }')"
}

while pactl info >/dev/null 2>&1; do
    next=$(( ($(date +%s) / 10 + 1) * 10 ))
    # At least a second to make the speech.
    [ $((next - $(date +%s))) -lt 1 ] && next=$((next + 10))
    espeak-ng -v hu -s 150 -w "$dir/speech.wav" "$(spoken_time "$next")" || exit 1
    # Every phrase brought to a peak of -5 dBFS at the sink's rate and
    # channels (espeak-ng's own loudness differs from phrase to phrase, and at
    # its loudest it clips): with the bed added the sum stays below -4.5 dBFS.
    sox "$dir/speech.wav" "$dir/time.wav" rate 44100 channels 2 gain -n -5 || exit 1
    sleep_until "$next"
    paplay --device="$sink" --client-name=olvo-demo-clock "$dir/time.wav" &
done
