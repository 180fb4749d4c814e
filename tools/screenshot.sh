#!/usr/bin/env bash
# Takes pictures of Gainbird's main window as a person sees it: starts the program under a private Xvfb
# display on the built-in virtual sound card (with a fresh, empty configuration) and writes OUT.png (idle),
# OUT-monitoring.png (after a click on "Monitor input") and OUT-recording.png (two seconds into a recording of
# OUT-take.wav, chosen through the save dialog; the take is removed afterwards).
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
recording="${out%.png}-recording.png"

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

# The client area starts below the menu bar, whose height is what the window has besides the designed 385
# and the status bar below it (24 pixels: one row, no notice).
eval "$(xdotool getwindowgeometry --shell "$window")"
menu=$((HEIGHT - 385 - 24))
import -window "$window" "$out"

# The glyph buttons: panel at 8,152, buttons at x 272 (select), 304 (monitor), 336 (record) within it, 33 x 33.
click_button() {
    xdotool mousemove --window "$window" $((8 + $1 + 16)) $((menu + 152 + 8 + 16)) click 1
}
click_button 304
sleep 1.5
import -window "$window" "$monitoring"

# "Select filename": type the take's name into the save dialog; then "Start recording" (monitoring stops).
take="$work/take.wav"
click_button 272
dialog=$(timeout 20 xdotool search --sync --onlyvisible --name 'Dateinahme' | head -n 1)
xdotool windowfocus --sync "$dialog"
xdotool type --delay 15 "$take"
xdotool key Return
for _ in $(seq 100); do
    xdotool search --onlyvisible --name 'Dateinahme' >/dev/null 2>&1 || break
    sleep 0.1
done
click_button 336
sleep 2.5
import -window "$window" "$recording"
echo "$out"
echo "$monitoring"
echo "$recording"
