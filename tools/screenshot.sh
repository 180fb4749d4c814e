#!/usr/bin/env bash
# Takes pictures of Gainbird's main window as a person sees it: starts the program under a private Xvfb
# display on the built-in virtual sound card (with a fresh, empty configuration) and writes OUT.png (idle) and
# OUT-monitoring.png (after a click on "Monitor input").
#
#   bash tools/screenshot.sh OUT.png
#
# Builds build/release/bin/gainbird first when it is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -ne 1 ]; then
    echo "usage: $0 OUT.png" >&2
    exit 2
fi
out=$(realpath -m "$1")
monitoring="${out%.png}-monitoring.png"

binary=build/release/bin/gainbird
if [ ! -x "$binary" ]; then
    cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DGAINBIRD_WERROR=ON >/dev/null
    cmake --build build/release -j"$(nproc)" --target gainbird
fi

display=90
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do
    display=$((display + 1))
done
work=$(mktemp -d)
xvfb_pid=""
app_pid=""
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null && wait "$app_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

Xvfb ":$display" -screen 0 800x600x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
export DISPLAY=":$display"
for _ in $(seq 100); do
    xdotool getmouselocation >/dev/null 2>&1 && break
    sleep 0.1
done

XDG_CONFIG_HOME="$work/config" GAINBIRD_SOUND=virtual QT_QPA_PLATFORM=xcb "$binary" >"$work/gainbird.log" 2>&1 &
app_pid=$!
window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Gainbird$' | head -n 1)
sleep 1

# The client area starts below the menu bar, whose height is what the window has above the designed 385.
eval "$(xdotool getwindowgeometry --shell "$window")"
menu=$((HEIGHT - 385))
import -window "$window" "$out"

# "Monitor input": panel at 8,152, button at 304,8 within it, 33 x 33.
xdotool mousemove --window "$window" $((8 + 304 + 16)) $((menu + 152 + 8 + 16)) click 1
sleep 1.5
import -window "$window" "$monitoring"
echo "$out"
echo "$monitoring"
