#!/usr/bin/env bash
# Gainbird's level control (gainbird-rec, and the window in "Auto") beside the WebRTC analog gain control on ~70 s
# of speech or ~60 s of music, on a private sound server of its own; prints a table of the clipping, the volume
# rises in pauses, the peaks and the loudness (alc_compare.py says how each is measured).
#
# Usage: bench/alc-compare.sh [pulseaudio|pipewire] [--runs N] [--contenders down,auto,window,peer] [--once LIST]
#                             [--no-extra] [--input speech|music] [--text 1|2] [--screenshot PNG]
#                             [--voice VOICE]   (an espeak-ng voice other than en, e.g. en+f3 or de)
#
# The contender "window" is the desktop program on a private Xvfb display, driven with xdotool (it chooses
# "Auto" and presses the speaker button) while parec records the source; it needs Xvfb, xdotool and, for
# --screenshot, ImageMagick's import. Contenders named in --once run in the first run only. For example:
#
#   bash bench/alc-compare.sh --contenders window,auto,down,peer --once down,peer
#   bash bench/alc-compare.sh --input music --contenders window,auto,down,peer --once down,peer
#   bash bench/alc-compare.sh --text 2 --voice en+f3 --contenders window,auto --runs 1 --no-extra
#
# PulseAudio (the default) runs `--alc down`, `--alc auto` and the peer, PulseAudio's module-echo-cancel with
# aec_method=webrtc and aec_args="analog_gain_control=1 digital_gain_control=0"; PipeWire has no such module,
# so there the default is down and auto. The programs come from build/release/bin (GAINBIRD_BUILD=DIR for
# another build folder). Needs espeak-ng and sox (tools/install-deps.sh installs them). About 4 minutes per
# contender and run.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${GAINBIRD_BUILD:-$root/build/release}
server=pulseaudio
if [ "${1:-}" = pulseaudio ] || [ "${1:-}" = pipewire ]; then
    server=$1
    shift
fi
for tool in espeak-ng sox pactl parec python3 Xvfb xdotool; do
    command -v "$tool" >/dev/null || { echo "alc-compare.sh: $tool is missing (bash tools/install-deps.sh)" >&2; exit 1; }
done
for program in gainbird-rec gainbird-info gainbird; do
    [ -x "$build/bin/$program" ] || { echo "alc-compare.sh: no $build/bin/$program (build it first)" >&2; exit 1; }
done
defaults=()
if [ "$server" = pipewire ]; then
    defaults=(--contenders down,auto)
fi
exec "$root/tests/pulse/private-server.sh" "$server" python3 "$here/alc_compare.py" "$build/bin/gainbird-rec" \
    "$build/bin/gainbird-info" "${defaults[@]}" "$@"
