#!/usr/bin/env bash
# Runs a command against a private sound server of its own, and stops the server again.
#
# Usage: private-server.sh pulseaudio|pipewire COMMAND [ARGUMENT...]
#        private-server.sh --restart   (from within COMMAND, after it killed the server)
#
# The server lives in a fresh temporary folder: its runtime, state and config folders, cookie and socket are
# all there (PULSE_RUNTIME_PATH, PULSE_STATE_PATH, PULSE_SERVER, PULSE_COOKIE, XDG_*), so it never meets the
# user's own server, D-Bus session or sound hardware. It gets:
#   gainbird_test_sink  a null sink ("Gainbird Test Sink")
#   gainbird_test_s16   a pipe source, s16le stereo 44.1 kHz ("Gainbird Test Stereo 16"), fed the known signal
#   gainbird_test_u8    a pipe source, u8 mono 44.1 kHz ("Gainbird Test Mono 8"), fed the known signal
# (feeder.py; a pipe source is not paced by the server, so the feeders keep to the clock). With
# GAINBIRD_TEST_S16_SIGNAL=s16speech, gainbird_test_s16 is fed a voice-like signal instead (for measurements). PipeWire
# runs with its pulse server and WirePlumber, on a private D-Bus session bus, at a graph rate of 44.1 kHz and with
# the hardware monitors off.
#
# The command sees PULSE_SERVER and the rest, plus GAINBIRD_TEST_SERVER (the kind), GAINBIRD_TEST_SERVER_PID
# (the pid of the process that serves the pulse protocol: killing it takes the server away),
# GAINBIRD_TEST_GRAPH_PID (the pid of the PipeWire graph; with PulseAudio the server's own),
# GAINBIRD_TEST_DIR (a folder for the command's own fifos), GAINBIRD_TEST_LATE_S16 and GAINBIRD_TEST_LATE_U8
# (where the feeders log the signal frames they wrote late: feeder.py --late) and GAINBIRD_TEST_SERVER_SCRIPT
# (this script, for --restart). Exits with the command's status, or 1 when the
# server could not be set up. Every process started here is stopped by its own pid on exit, also on failure
# or when the script itself is stopped; every wait is bounded.
#
# --restart starts the pulse-protocol server again in the same folders (PulseAudio; or pipewire-pulse, the
# graph and session manager still running), with the same devices and feeders, and prints the new server's
# pid. Its processes are stopped with the others when the first invocation exits.
set -euo pipefail

if [ "${1:-}" = --restart ]; then
    restart=yes
    kind=${GAINBIRD_TEST_SERVER:?--restart runs inside the command of a private server}
    dir=$(dirname "${GAINBIRD_TEST_DIR:?--restart runs inside the command of a private server}")
    here=$(cd "$(dirname "$0")" && pwd)
else
    restart=no
    kind=${1:?usage: private-server.sh pulseaudio|pipewire COMMAND...}
    shift
    [ $# -gt 0 ] || { echo "private-server.sh: no command given" >&2; exit 2; }
    here=$(cd "$(dirname "$0")" && pwd)
    dir=$(mktemp -d "${TMPDIR:-/tmp}/gainbird-pulse.XXXXXX")
fi
pids=()

stop_all() {
    local status=$?
    # Processes a --restart started.
    if [ -s "$dir/restarted-pids" ]; then
        local restarted
        while read -r restarted; do
            pids+=("$restarted")
        done <"$dir/restarted-pids"
    fi
    # Newest first: feeders, then the pulse server, the session manager, the graph, the bus.
    local i pid
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        pid=${pids[i]}
        kill -TERM "$pid" 2>/dev/null || true
    done
    for pid in "${pids[@]}"; do
        for _ in $(seq 50); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        kill -KILL "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    if [ "$status" -ne 0 ] && [ -d "$dir" ]; then
        for log in "$dir"/*.log; do
            [ -s "$log" ] && { echo "--- $(basename "$log") (last lines)"; tail -n 20 "$log"; } >&2
        done
    fi
    rm -rf "$dir"
    exit "$status"
}
if [ "$restart" = no ]; then
    trap stop_all EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
    mkdir -m 700 -p "$dir/runtime" "$dir/state" "$dir/config" "$dir/pulse" "$dir/fifos" "$dir/own"
fi
export XDG_RUNTIME_DIR=$dir/runtime
export XDG_STATE_HOME=$dir/state
export XDG_CONFIG_HOME=$dir/config
export HOME=$dir
export PULSE_RUNTIME_PATH=$dir/pulse
export PULSE_STATE_PATH=$dir/state
export PULSE_COOKIE=$dir/cookie
export PULSE_SERVER=unix:$dir/pulse/native
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
# pactl's answers are read by the tests: keep them in English.
export LC_ALL=C.UTF-8

# Waits up to $1 tenths of a second for the command in "${@:2}" to succeed.
wait_for() {
    local tenths=$1
    shift
    for _ in $(seq "$tenths"); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    return 1
}

server_answers() {
    timeout 5 pactl info
}

start_pulseaudio() {
    pulseaudio --daemonize=no -n --exit-idle-time=-1 --use-pid-file=no --disallow-module-loading=no \
        -F "$dir/default.pa" --log-target=stderr >>"$dir/pulseaudio.log" 2>&1 &
    pids+=($!)
    server_pid=$!
}

start_pipewire_pulse() {
    pipewire-pulse >>"$dir/pipewire-pulse.log" 2>&1 &
    pids+=($!)
    server_pid=$!
}

# The test devices and their feeders, on a server that answers.
set_up_devices() {
    wait_for 100 server_answers || { echo "private-server.sh: the $kind server does not answer" >&2; exit 1; }
    # The test devices never suspend (PipeWire suspends a node nobody has used for a few seconds): every recording
    # starts on a running source, and no test depends on how a server resumes a suspended pipe source.
    keep_running=session.suspend-timeout-seconds=0
    pactl load-module module-null-sink sink_name=gainbird_test_sink \
        sink_properties="'device.description=Gainbird_Test_Sink $keep_running'" >/dev/null
    pactl load-module module-pipe-source source_name=gainbird_test_s16 file="$dir/fifos/s16" format=s16le rate=44100 \
        channels=2 channel_map=front-left,front-right \
        source_properties="'device.description=Gainbird_Test_Stereo_16 $keep_running'" >/dev/null
    pactl load-module module-pipe-source source_name=gainbird_test_u8 file="$dir/fifos/u8" format=u8 rate=44100 \
        channels=1 channel_map=mono source_properties="'device.description=Gainbird_Test_Mono_8 $keep_running'" >/dev/null

    # A module that failed to load does not stop the server: check that every device is there.
    for device in gainbird_test_s16 gainbird_test_u8; do
        wait_for 100 sh -c "pactl list short sources | grep -qw $device" ||
            { echo "private-server.sh: source $device is missing" >&2; exit 1; }
    done
    wait_for 100 sh -c "pactl list short sinks | grep -qw gainbird_test_sink" ||
        { echo "private-server.sh: sink gainbird_test_sink is missing" >&2; exit 1; }
}

start_feeders() {
    python3 "$here/feeder.py" "$dir/fifos/s16" "${GAINBIRD_TEST_S16_SIGNAL:-s16stereo}" 44100 --late "$dir/late-s16" \
        >"$dir/feeder-s16.log" 2>&1 &
    pids+=($!)
    python3 "$here/feeder.py" "$dir/fifos/u8" u8mono 44100 --late "$dir/late-u8" >"$dir/feeder-u8.log" 2>&1 &
    pids+=($!)
    for feed in s16 u8; do
        wait_for 300 grep -q feeding "$dir/feeder-$feed.log" ||
            { echo "private-server.sh: the $feed feeder does not feed" >&2; exit 1; }
    done
}

if [ "$restart" = yes ]; then
    # What this invocation starts is left running, for the first invocation to stop with the rest.
    trap '[ ${#pids[@]} -eq 0 ] || printf "%s\n" "${pids[@]}" >>"$dir/restarted-pids"' EXIT
    # A killed server leaves its fifos behind, and a pipe source will not take a fifo that is there already.
    rm -f "$dir/fifos/s16" "$dir/fifos/u8"
    case "$kind" in
        pulseaudio) start_pulseaudio ;;
        pipewire) start_pipewire_pulse ;;
    esac
    set_up_devices
    start_feeders
    echo "$server_pid"
    exit 0
fi

case "$kind" in
    pulseaudio)
        cat >"$dir/default.pa" <<EOF
load-module module-native-protocol-unix auth-anonymous=1 socket=$dir/pulse/native
EOF
        start_pulseaudio
        ;;
    pipewire)
        dbus-daemon --session --nofork --nopidfile --print-address=3 --address="unix:path=$dir/runtime/bus" \
            3>"$dir/bus-address" >"$dir/dbus.log" 2>&1 &
        pids+=($!)
        wait_for 100 test -s "$dir/bus-address" || { echo "private-server.sh: no D-Bus session bus" >&2; exit 1; }
        DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$dir/bus-address")
        export DBUS_SESSION_BUS_ADDRESS
        mkdir -p "$dir/config/pipewire/pipewire.conf.d" "$dir/config/wireplumber/main.lua.d" \
            "$dir/config/wireplumber/bluetooth.lua.d"
        cat >"$dir/config/pipewire/pipewire.conf.d/50-gainbird-test.conf" <<'EOF'
# One graph rate, the pipe sources' own, so that a recording at 44.1 kHz is never resampled; and a graph period
# of no less than 1024 frames (23 ms), so that a busy test machine does not make the server drop a period of
# a stream (an xrun) and break the signal before the backend sees it.
context.properties = {
    default.clock.rate = 44100
    default.clock.allowed-rates = [ 44100 ]
    default.clock.min-quantum = 1024
}
EOF
        cat >"$dir/config/wireplumber/main.lua.d/51-gainbird-test.lua" <<'EOF'
-- A private test server: no sound hardware, cameras or Bluetooth of the machine.
alsa_monitor.enabled = false
v4l2_monitor.enabled = false
libcamera_monitor.enabled = false
EOF
        cat >"$dir/config/wireplumber/bluetooth.lua.d/51-gainbird-test.lua" <<'EOF'
bluez_monitor.enabled = false
EOF
        pipewire >"$dir/pipewire.log" 2>&1 &
        pids+=($!)
        graph_pid=$!
        wait_for 100 test -S "$dir/runtime/pipewire-0" || { echo "private-server.sh: PipeWire did not start" >&2; exit 1; }
        wireplumber >"$dir/wireplumber.log" 2>&1 &
        pids+=($!)
        wireplumber_pid=$!
        start_pipewire_pulse
        ;;
    *)
        echo "private-server.sh: unknown server kind '$kind' (pulseaudio or pipewire)" >&2
        exit 2
        ;;
esac

set_up_devices
if [ "$kind" = pipewire ]; then
    kill -0 "$wireplumber_pid" 2>/dev/null || { echo "private-server.sh: WirePlumber stopped" >&2; exit 1; }
fi

start_feeders

export GAINBIRD_TEST_SERVER=$kind
export GAINBIRD_TEST_SERVER_PID=$server_pid
export GAINBIRD_TEST_GRAPH_PID=${graph_pid:-$server_pid}
export GAINBIRD_TEST_DIR=$dir/own
export GAINBIRD_TEST_FEEDER=$here/feeder.py
export GAINBIRD_TEST_LATE_S16=$dir/late-s16
export GAINBIRD_TEST_LATE_U8=$dir/late-u8
export GAINBIRD_TEST_SERVER_SCRIPT=$here/private-server.sh

set +e
"$@"
status=$?
set -e
exit "$status"
