#!/usr/bin/env bash
# `cmake --install` into a program folder whose path has a space and a quote
# in it: programs that run from there, the video, the icons in the hicolor
# theme's layout at every size, and desktop entries that desktop-file-validate
# accepts, that start those programs and that name their icons.
set -uo pipefail
build=${OLVO_BUILD_DIR:?}
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

top=$(mktemp -d)
trap 'rm -rf "$top"' EXIT
folder="$top/Rádió \"1\" program"
cmake --install "$build" --prefix "$folder" >"$top/install.log" 2>&1 || { cat "$top/install.log"; fail "cmake --install failed"; }

for program in olvo cuewright stampwell olvod olvoctl; do
    [ -x "$folder/$program" ] || fail "$program is not installed"
done
if grep -q 'wmindexer' "$build/build.ninja" 2>/dev/null; then
    [ -x "$folder/wmindexer" ] || fail "wmindexer is built but not installed"
fi
for file in video.wmv icons/olvo.png icons/stampwell.png; do
    [ -s "$folder/$file" ] || fail "$file is missing or empty"
done

png_size() {  # file -> "WIDTHxHEIGHT" from its PNG header, nothing when it is no PNG
    python3 -c '
import struct, sys
data = open(sys.argv[1], "rb").read(24)
if data[:8] == b"\x89PNG\r\n\x1a\n" and data[12:16] == b"IHDR":
    print("%dx%d" % struct.unpack(">II", data[16:24]))
' "$1"
}
# The icon NAME in the theme at every size a desktop asks for.
theme_icon_complete() {  # name
    local size file complete=0
    for size in 48 64 128 256; do
        file="$folder/icons/hicolor/${size}x${size}/apps/$1.png"
        if [ "$(png_size "$file" 2>/dev/null)" != "${size}x${size}" ]; then
            echo "icon $1: $file is missing or not a ${size}x${size} PNG" >&2
            complete=1
        fi
    done
    return $complete
}

# The installed recorder runs from its folder.
out=$(env -u DISPLAY "$folder/olvo" --help) || fail "the installed olvo --help failed"
case "$out" in "Usage: olvo"*) ;; *) fail "olvo --help printed: $out" ;; esac

# Exec as a desktop would read it: the string unescaped, then the quoted argument.
exec_program() {  # desktop file -> the program path of its Exec key
    sed -n 's/^Exec=//p' "$1" | python3 -c '
import sys, shlex
value = sys.stdin.read().rstrip("\n")
value = value.replace("\\\\", "\\")      # string level
print(shlex.split(value)[0])              # quoted argument: \" \` \$ \\ as in a shell
'
}
exec_arguments() { sed -n 's/^Exec=//p' "$1" | python3 -c 'import sys, shlex; print(" ".join(shlex.split(sys.stdin.read().replace("\\\\", "\\"))[1:]))'; }

for entry in olvo stampwell olvo-autostart; do
    file="$folder/desktop/$entry.desktop"
    [ -f "$file" ] || { fail "$entry.desktop is missing"; continue; }
    desktop-file-validate "$file" || fail "$entry.desktop does not validate"
    icon=$(sed -n 's/^Icon=//p' "$file")
    case "$icon" in
        "") fail "$entry.desktop has no icon" ;;
        */* | *.png) fail "$entry.desktop names its icon by a file, not by name: $icon" ;;
        *) theme_icon_complete "$icon" || fail "$entry.desktop: icon '$icon' is not in the theme at every size" ;;
    esac
    grep -q '^Name=' "$file" || fail "$entry.desktop has no English name"
    grep -qE '^(Name|GenericName)\[hu\]=' "$file" || fail "$entry.desktop has no Hungarian name"
done
[ "$(exec_program "$folder/desktop/olvo.desktop")" = "$folder/olvo" ] || fail "olvo.desktop does not start $folder/olvo"
[ "$(exec_program "$folder/desktop/stampwell.desktop")" = "$folder/stampwell" ] || fail "stampwell.desktop does not start Stampwell"
[ "$(exec_program "$folder/desktop/olvo-autostart.desktop")" = "$folder/olvo" ] || fail "the autostart entry does not start Olvo"
[ "$(exec_arguments "$folder/desktop/olvo-autostart.desktop")" = "--start" ] || fail "the autostart entry does not pass --start"
[ -z "$(exec_arguments "$folder/desktop/olvo.desktop")" ] || fail "olvo.desktop passes arguments"
[ "$(sed -n 's/^Icon=//p' "$folder/desktop/olvo.desktop")" = olvo ] || fail "olvo.desktop does not show Olvo's icon"
[ "$(sed -n 's/^Icon=//p' "$folder/desktop/stampwell.desktop")" = stampwell ] || fail "stampwell.desktop does not show Stampwell's icon"

# The service's unit, from a folder systemd can start programs from (no quote
# or backslash in its path): systemd accepts it, and it starts that olvod
# with the olvod.conf beside it.
[ -s "$folder/olvod.conf.example" ] || fail "olvod.conf.example is missing"
service_folder="$top/Rádió 1 szolgáltatás"
cmake --install "$build" --prefix "$service_folder" >"$top/install-service.log" 2>&1 || fail "cmake --install into $service_folder failed"
unit="$service_folder/systemd/olvod.service"
if [ -f "$unit" ]; then
    systemd-analyze verify "$unit" || fail "systemd-analyze verify rejects olvod.service"
    grep -qx 'Type=notify' "$unit" || fail "olvod.service is not Type=notify"
    grep -q '^WatchdogSec=' "$unit" || fail "olvod.service has no watchdog"
    grep -qx 'Restart=on-failure' "$unit" || fail "olvod.service is not restarted on failure"
    [ "$(sed -n 's/^ExecStart=//p' "$unit")" = "\"$service_folder/olvod\" --config \"$service_folder/olvod.conf\"" ] ||
        fail "olvod.service does not start $service_folder/olvod with its olvod.conf"
else
    fail "olvod.service is not installed"
fi

[ "$failures" -eq 0 ] && echo "PASS"
exit $((failures > 0))
