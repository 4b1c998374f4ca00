#!/usr/bin/env bash
# A recorder's uploads to the archive store against s3cmd putting the same
# files: a throw-away Ceph RADOS Gateway on this machine, FILES hour-long
# recordings (random bytes of an hour at 64 kbit/s with its picture, made
# before sealing began so they go as found), alternating rounds; prints each
# round's wall-clock seconds and MB/s, the medians and their ratio.
# olvod's figure runs from its start to the last object checked (its start-up,
# the SHA-256 and MD5 of every file and the HEAD after each upload included).
#   bench/upload_bench.sh [FILES=6] [ROUNDS=3]
# Needs the test sound server for olvod's station (it records nothing here):
#   source scripts/lib/services.sh && start_test_services
set -euo pipefail
FILES=${1:-6}
ROUNDS=${2:-3}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BIN=$ROOT/build/bin
SERVICES=$ROOT/scripts/lib/store_services.sh
[ -n "${OLVO_TEST_SERVICES_DIR:-}" ] || { echo "start the test services first (scripts/lib/services.sh)" >&2; exit 2; }

work=$(mktemp -d /tmp/olvo-upload-bench.XXXXXX)
s3dir=$(mktemp -d /tmp/olvo-upload-bench-s3.XXXXXX)
olvod_pid=
cleanup() {
    [ -n "$olvod_pid" ] && kill "$olvod_pid" 2>/dev/null && wait "$olvod_pid" 2>/dev/null
    bash "$SERVICES" stop-s3 "$s3dir" >/dev/null 2>&1
    rm -rf "$work"
}
trap cleanup EXIT

eval "$(bash "$SERVICES" start-s3 "$s3dir" | sed 's/^/export /')"
access=$(sed -n 1p "$S3_CREDENTIALS")
secret=$(sed -n 2p "$S3_CREDENTIALS")
host=${S3_ENDPOINT#http://}
cat >"$work/s3cfg" <<EOF
[default]
access_key = $access
secret_key = $secret
host_base = $host
host_bucket = $host
use_https = False
bucket_location = us-east-1
signature_v2 = False
EOF
s3cmd -c "$work/s3cfg" mb s3://olvo-bench >/dev/null

# The files: an hour of 64 kbit/s sound and its 12 kbit/s picture each.
day=$(date -d yesterday +%Y%m%d)
mkdir -p "$work/files"
for ((i = 0; i < FILES; i++)); do
    name=$(printf 'bench-%s-%02d0000-010000-R64.wmv' "$day" "$i")
    head -c $((3600 * 76000 / 8)) /dev/urandom >"$work/files/$name"
    touch -d '2 hours ago' "$work/files/$name"
done
bytes=$(du -cb "$work/files"/*.wmv | tail -n 1 | cut -f1)
mb=$(awk -v b="$bytes" 'BEGIN { printf "%.1f", b / 1048576 }')
echo "$FILES files, $mb MB in all, to $S3_ENDPOINT"

sink=$(pactl info | sed -n 's/^Default Sink: //p')
card="Monitor of $(pactl list sinks | awk -v s="$sink" '$1 == "Name:" { n = $2 } $1 == "Description:" && n == s { sub(/^[ \t]*Description: /, ""); print; exit }')"

now() { date +%s.%N; }

run_olvod() {
    local round=$1
    local station=$work/olvod-$round port
    mkdir -p "$station/Media"
    cp -l "$work/files"/*.wmv "$station/Media/"
    printf 'Bench\r\nbench\r\n%s\r\n/bin/sh\r\n1\r\n%s\r\n' "$BIN/video.wmv" "$station/Media" >"$station/olvo.ini"
    printf '%s\r\n\r\n00:00:00\r\n00:00:00\r\n00:00:00\r\n' "$card" >"$station/bench.ini"
    : >"$station/olvo-extra.ini"
    port=$((30000 + RANDOM % 20000))
    cat >"$work/olvod-$round.conf" <<EOF
station = $station
http = 127.0.0.1:$port
archive_store = s3://olvo-bench/olvod-$round
s3_endpoint = $S3_ENDPOINT
s3_credentials_file = $S3_CREDENTIALS
EOF
    local start end
    start=$(now)
    "$BIN/olvod" --config "$work/olvod-$round.conf" >"$work/olvod-$round.log" 2>&1 &
    olvod_pid=$!
    until curl -sf "http://127.0.0.1:$port/status" 2>/dev/null | grep -q "\"uploaded\":$FILES"; do
        kill -0 "$olvod_pid" 2>/dev/null || { cat "$work/olvod-$round.log" >&2; exit 1; }
        sleep 0.05
    done
    end=$(now)
    kill "$olvod_pid"
    wait "$olvod_pid" 2>/dev/null || true
    olvod_pid=
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }'
}

run_s3cmd() {
    local round=$1 start end
    start=$(now)
    s3cmd -c "$work/s3cfg" --no-progress put "$work/files"/*.wmv "s3://olvo-bench/s3cmd-$round/" >/dev/null
    end=$(now)
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }'
}

olvod_times=() s3cmd_times=()
for ((r = 1; r <= ROUNDS; r++)); do
    if ((r % 2)); then
        o=$(run_olvod "$r"); s=$(run_s3cmd "$r")
    else
        s=$(run_s3cmd "$r"); o=$(run_olvod "$r")
    fi
    olvod_times+=("$o") s3cmd_times+=("$s")
    echo "round $r: olvod $o s ($(awk -v m="$mb" -v t="$o" 'BEGIN { printf "%.0f", m / t }') MB/s), s3cmd put $s s ($(awk -v m="$mb" -v t="$s" 'BEGIN { printf "%.0f", m / t }') MB/s)"
done
median() { printf '%s\n' "$@" | sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
mo=$(median "${olvod_times[@]}")
ms=$(median "${s3cmd_times[@]}")
echo "median: olvod $mo s, s3cmd put $ms s; olvod takes $(awk -v a="$mo" -v b="$ms" 'BEGIN { printf "%.2f", a / b }') of s3cmd's time"
