#!/usr/bin/env bash
# Real parts of a shared archive for the tests that need them, each in a
# throw-away folder and on ports of 127.0.0.1 only:
#   - an S3 store: Ceph's RADOS Gateway on a one-node cluster (a monitor, one
#     memstore OSD, radosgw with the beast front end), a user made by
#     radosgw-admin;
#   - a PostgreSQL server (initdb/pg_ctl) with a database for the catalogue.
# Run by the test programs that use them, not by every test:
#   store_services.sh start-s3 DIR        prints KEY=VALUE lines (endpoint, keys)
#   store_services.sh stop-s3 DIR
#   store_services.sh stop-rgw DIR / start-rgw DIR   only the gateway (an outage)
#   store_services.sh start-postgres DIR  prints KEY=VALUE lines (its URL)
#   store_services.sh stop-postgres DIR / restart-postgres DIR
set -uo pipefail

_log() { echo "store services: $*" >&2; }

# A port of 127.0.0.1 no one listens on (nothing answers a connection).
_free_port() {
    local port
    for _ in $(seq 200); do
        port=$((20000 + RANDOM % 40000))
        if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
            echo "$port"
            return 0
        fi
    done
    return 1
}

_wait_for() {
    local tenths=$1; shift
    for ((i = 0; i < tenths; i++)); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    return 1
}

_ceph() { ceph -c "$1/ceph.conf" "${@:2}"; }

_write_ceph_conf() {
    local dir=$1 mon_port=$2 rgw_port=$3 fsid=$4
    cat >"$dir/ceph.conf" <<EOF
[global]
fsid = $fsid
mon_host = v2:127.0.0.1:$mon_port
public_addr = 127.0.0.1
ms_bind_msgr1 = false
ms_bind_msgr2 = true
# A throw-away cluster on one machine: no keys, no secure mode, one copy.
auth_cluster_required = none
auth_service_required = none
auth_client_required = none
ms_cluster_mode = crc
ms_service_mode = crc
ms_client_mode = crc
ms_mon_cluster_mode = crc
ms_mon_service_mode = crc
ms_mon_client_mode = crc
keyring = /dev/null
osd_pool_default_size = 1
osd_pool_default_min_size = 1
mon_allow_pool_size_one = true
mon_warn_on_pool_no_redundancy = false
osd_pool_default_pg_autoscale_mode = off
osd_pool_default_pg_num = 8
osd_pool_default_pgp_num = 8
mon_data_avail_warn = 1
mon_data_avail_crit = 0
run_dir = $dir/run
log_file = $dir/log/\$name.log
admin_socket = $dir/run/\$name.asok
pid_file = $dir/run/\$name.pid
[mon]
mon_data = $dir/mon/\$id
[osd]
osd_objectstore = memstore
osd_data = $dir/osd/\$id
memstore_device_bytes = 4294967296
[client.rgw]
rgw_frontends = beast endpoint=127.0.0.1:$rgw_port
rgw_data = $dir/rgw
rgw_dns_name = 127.0.0.1
EOF
}

start_rgw() {
    local dir=$1 port
    port=$(cat "$dir/rgw.port")
    radosgw -c "$dir/ceph.conf" -n client.rgw || return 1
    # Its pools are made at its first start: that takes longest.
    if ! _wait_for 900 curl -sf -o /dev/null "http://127.0.0.1:$port/"; then
        tail -n 20 "$dir/log/client.rgw.log" >&2
        _log "radosgw does not answer on 127.0.0.1:$port"
        return 1
    fi
}

stop_rgw() {
    local dir=$1 pid
    [ -f "$dir/run/client.rgw.pid" ] || return 0
    pid=$(cat "$dir/run/client.rgw.pid")
    kill "$pid" 2>/dev/null
    _wait_for 100 sh -c "! kill -0 $pid" || kill -9 "$pid" 2>/dev/null
    rm -f "$dir/run/client.rgw.pid"
}

start_s3() {
    local dir=$1 mon_port rgw_port fsid osd
    mkdir -p "$dir"/{mon,osd,run,log,rgw}
    mon_port=$(_free_port) && rgw_port=$(_free_port) || return 1
    echo "$rgw_port" >"$dir/rgw.port"
    fsid=$(cat /proc/sys/kernel/random/uuid)
    _write_ceph_conf "$dir" "$mon_port" "$rgw_port" "$fsid"
    monmaptool --create --addv a "[v2:127.0.0.1:$mon_port]" --fsid "$fsid" "$dir/monmap" >/dev/null || return 1
    ceph-mon -c "$dir/ceph.conf" --mkfs -i a --monmap "$dir/monmap" 2>>"$dir/log/setup.log" || return 1
    ceph-mon -c "$dir/ceph.conf" -i a 2>>"$dir/log/setup.log" || return 1
    _wait_for 100 _ceph "$dir" -s || { _log "the monitor does not answer"; return 1; }
    osd=$(_ceph "$dir" osd create) || return 1
    mkdir -p "$dir/osd/$osd"
    ceph-osd -c "$dir/ceph.conf" -i "$osd" --mkfs 2>>"$dir/log/setup.log" || return 1
    ceph-osd -c "$dir/ceph.conf" -i "$osd" 2>>"$dir/log/setup.log" || return 1
    _wait_for 200 sh -c "ceph -c '$dir/ceph.conf' osd stat | grep -q '1 up'" || { _log "the OSD did not come up"; return 1; }
    start_rgw "$dir" || return 1
    local access secret
    access=OLVO$(tr -dc 'A-Z0-9' </dev/urandom | head -c 16)
    secret=$(tr -dc 'A-Za-z0-9' </dev/urandom | head -c 40)
    radosgw-admin -c "$dir/ceph.conf" -n client.rgw user create --uid=olvo --display-name=olvo \
        --access-key="$access" --secret-key="$secret" >/dev/null 2>>"$dir/log/setup.log" || return 1
    printf '%s\n%s\n' "$access" "$secret" >"$dir/credentials"
    chmod 600 "$dir/credentials"
    echo "S3_ENDPOINT=http://127.0.0.1:$rgw_port"
    echo "S3_CREDENTIALS=$dir/credentials"
}

stop_s3() {
    local dir=$1 name pid
    stop_rgw "$dir"
    for name in osd.0 mon.a; do
        [ -f "$dir/run/$name.pid" ] || continue
        pid=$(cat "$dir/run/$name.pid")
        kill "$pid" 2>/dev/null
        _wait_for 100 sh -c "! kill -0 $pid" || kill -9 "$pid" 2>/dev/null
    done
    rm -rf "$dir"
}

# initdb refuses root: the server runs as the postgres user, in its own folder.
_as_postgres() {
    if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

_pg_bin() { ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1; }

start_postgres() {
    local dir=$1 port bin
    bin=$(_pg_bin)
    [ -n "$bin" ] || { _log "PostgreSQL is not installed"; return 1; }
    port=$(_free_port) || return 1
    mkdir -p "$dir"
    echo "$port" >"$dir/port"
    [ "$(id -u)" -eq 0 ] && chown postgres "$dir"
    chmod 700 "$dir"
    _as_postgres "$bin/initdb" -D "$dir/data" -U olvo --auth=trust -E UTF8 >"$dir/initdb.log" 2>&1 || {
        cat "$dir/initdb.log" >&2
        return 1
    }
    _pg_start "$dir" || return 1
    _as_postgres "$bin/createdb" -h 127.0.0.1 -p "$port" -U olvo olvo || return 1
    echo "POSTGRES_URL=postgresql://olvo@127.0.0.1:$port/olvo"
}

_pg_start() {
    local dir=$1 bin port
    bin=$(_pg_bin)
    port=$(cat "$dir/port")
    _as_postgres "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
        -o "-c listen_addresses=127.0.0.1 -p $port -k $dir -c fsync=off" start >/dev/null || {
        tail -n 20 "$dir/server.log" >&2
        return 1
    }
}

stop_postgres() {
    local dir=$1
    [ -d "$dir/data" ] && _as_postgres "$(_pg_bin)/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null 2>&1
    return 0
}

case "${1:-}" in
start-s3) start_s3 "$2" || { _log "the S3 store did not start"; tail -n 30 "$2/log/setup.log" "$2"/log/*.log >&2 2>/dev/null; exit 1; } ;;
stop-s3) stop_s3 "$2" ;;
start-rgw) start_rgw "$2" ;;
stop-rgw) stop_rgw "$2" ;;
start-postgres) start_postgres "$2" ;;
stop-postgres) stop_postgres "$2"; rm -rf "$2" ;;
pause-postgres) stop_postgres "$2" ;;
resume-postgres) _pg_start "$2" ;;
*) echo "usage: $0 start-s3|stop-s3|start-rgw|stop-rgw|start-postgres|stop-postgres|pause-postgres|resume-postgres DIR" >&2; exit 2 ;;
esac
