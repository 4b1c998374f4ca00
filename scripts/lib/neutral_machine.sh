#!/usr/bin/env bash
# Runs a program of a station folder as on a freshly installed machine, for
# pictures that show nothing of the build host: a root folder with only the
# standard folders of a Debian system, the operator "radio" with the station
# folder as ~/Olvo, and nothing else. The programs' own folders (/usr, /etc,
# /tmp with the X and sound server sockets, …) are the host's, bound in; the
# folders a person keeps things in (/home, /opt, /srv, …) are empty. Run
# inside a private mount namespace (scripts/screenshots starts it with
# unshare), so no mount reaches the host and all of them end with the program.
#   neutral_machine.sh STATION_FOLDER PROGRAM [ARGUMENTS...]
# PROGRAM is a name in the station folder; it runs in /home/radio/Olvo.
set -euo pipefail
station=$1 program=$2
shift 2

NEUTRAL_FOLDER=/home/radio/Olvo

root=$(mktemp -d "${TMPDIR:-/tmp}/olvo-neutral-root.XXXXXX")
mount -t tmpfs -o mode=755 neutral-root "$root"
for name in bin boot dev etc home lib lib32 lib64 libx32 media mnt opt proc root run sbin srv sys tmp usr var; do
    if [ -L "/$name" ]; then
        ln -s "$(readlink "/$name")" "$root/$name"
    elif [ -d "/$name" ]; then
        mkdir "$root/$name"
        case $name in
            boot | home | media | mnt | opt | root | srv) ;;
            *) mount --bind "/$name" "$root/$name" ;;
        esac
    fi
done
# Shared memory and terminals, for the sound server's and the X server's clients.
for folder in /dev/pts /dev/shm; do
    if mountpoint -q "$folder"; then mount --bind "$folder" "$root$folder"; fi
done
mkdir -p "$root$NEUTRAL_FOLDER"
mount --bind "$station" "$root$NEUTRAL_FOLDER"

exec chroot "$root" /usr/bin/env HOME=/home/radio USER=radio LOGNAME=radio \
    /bin/sh -c 'cd "$1" && shift && exec "$@"' sh "$NEUTRAL_FOLDER" "$NEUTRAL_FOLDER/$program" "$@"
