#!/usr/bin/env bash
# Measures what a peak meter on one source costs, one meter after the other on the same private server: the pulse
# backend's meter read every 25 ms (pulse_meter_cost) made from the server's peak detection and made from
# samples, and a desktop volume control's 40 Hz peak-detection meter (pulse_peak_client). For each it prints the
# CPU time of the client process and of the server (PulseAudio; or pipewire-pulse and the PipeWire graph) above
# what the server spends meanwhile with no meter at all.
# Usage: measure-meter.sh BUILD_DIR [pulseaudio|pipewire] [SECONDS]
# Run it on an otherwise idle machine; it starts (and stops) its own private server through private-server.sh.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: measure-meter.sh BUILD_DIR [pulseaudio|pipewire] [SECONDS]}" && pwd)
kind=${2:-pulseaudio}
seconds=${3:-20}

exec "$here/private-server.sh" "$kind" python3 - "$build" "$seconds" <<'PYTHON'
import os
import subprocess
import sys
import time

build, seconds = sys.argv[1], float(sys.argv[2])
kind = os.environ["GAINBIRD_TEST_SERVER"]
servers = sorted({int(os.environ["GAINBIRD_TEST_SERVER_PID"]), int(os.environ["GAINBIRD_TEST_GRAPH_PID"])})


def server_cpu():
    total = 0
    for pid in servers:
        with open("/proc/%d/stat" % pid) as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
        total += int(fields[11]) + int(fields[12])  # utime, stime
    return total / os.sysconf("SC_CLK_TCK")


def cpu_of(process):
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(status)
    return usage.ru_utime + usage.ru_stime


def measure(command, env=None):
    """Client CPU, server CPU and wall time of one meter (none for command None)."""
    before = server_cpu()
    started = time.monotonic()
    client = 0.0
    said = ""
    if command is None:
        time.sleep(seconds)
    else:
        process = subprocess.Popen(command, env=env, stdout=subprocess.PIPE, text=True)
        client = cpu_of(process)
        said = " ".join(process.stdout.read().split())
        if process.returncode != 0:
            sys.exit("%s failed" % command[0])
    return client, server_cpu() - before, time.monotonic() - started, said


print("server: %s; each meter reads the stereo test source alone for %.0f s" % (kind, seconds))
_, idle, idle_wall, _ = measure(None)
idle_rate = idle / idle_wall
print("no meter:                       server %.2f %% of one core" % (100 * idle_rate))
cost = os.path.join(build, "tests", "pulse", "pulse_meter_cost")
meters = [
    ("pulse backend, server peaks:", [cost, str(seconds), "Gainbird_Test_Stereo_16"],
     dict(os.environ, GAINBIRD_PULSE_METER="server")),
    ("pulse backend, samples:", [cost, str(seconds), "Gainbird_Test_Stereo_16"],
     dict(os.environ, GAINBIRD_PULSE_METER="samples")),
    ("pulse backend, as chosen:", [cost, str(seconds), "Gainbird_Test_Stereo_16"], None),
    ("desktop 40 Hz peak client:", [os.path.join(build, "tests", "pulsewindow", "pulse_peak_client"),
                                    "gainbird_test_s16", str(seconds)], None),
]
for label, command, env in meters:
    client, server, wall, said = measure(command, env)
    print("%-31s client %.2f %%, server %.2f %% of one core above no meter (%s)" %
          (label, 100 * client / wall, 100 * (server / wall - idle_rate), said))
PYTHON
