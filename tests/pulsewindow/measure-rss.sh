#!/usr/bin/env bash
# Measures the resident memory of the program left running on a private sound server, idle or monitoring, and
# prints it once a minute: a window that holds no more after half an hour than after one minute does not leak.
#
# Usage: measure-rss.sh BUILD_DIR [pulseaudio|pipewire] [idle|monitor] [MINUTES]
# The program is the real gainbird binary on a private Xvfb display with a fresh configuration. For "monitor" it
# is driven as a person would (xdotool): "Monitor input" is clicked on the first source (the private server's
# 16-bit test source). The last line says how much the resident size grew from the first minute to the end.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: measure-rss.sh BUILD_DIR [pulseaudio|pipewire] [idle|monitor] [MINUTES]}" && pwd)
kind=${2:-pulseaudio}
mode=${3:-idle}
minutes=${4:-30}

exec "$here/../pulse/private-server.sh" "$kind" python3 - "$here" "$build" "$mode" "$minutes" <<'PYTHON'
import os
import subprocess
import sys
import time

sys.path.insert(0, sys.argv[1])
from desktop import Desktop, MONITOR

build, mode, minutes = sys.argv[2], sys.argv[3], int(sys.argv[4])
kind = os.environ["GAINBIRD_TEST_SERVER"]


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise RuntimeError("no VmRSS for %d" % pid)


desktop = Desktop()
app = None
try:
    app = desktop.start(build, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if mode == "monitor":
        desktop.click(MONITOR)
        # Monitoring keeps the meter's stream on the source open; idle, it closes within two seconds.
        time.sleep(5)
        streams = subprocess.run(["pactl", "list", "short", "source-outputs"], check=True, capture_output=True,
                                 text=True, timeout=30).stdout
        if not streams.strip():
            sys.exit("gainbird does not monitor: no stream on the source")
    started = time.monotonic()
    sizes = []
    for minute in range(1, minutes + 1):
        time.sleep(max(0.0, started + 60 * minute - time.monotonic()))
        if app.poll() is not None:
            sys.exit("gainbird ended after %d minutes with status %d" % (minute - 1, app.returncode))
        sizes.append(rss_kib(app.pid))
        print("%s %s minute %d: RSS %d KiB" % (kind, mode, minute, sizes[-1]), flush=True)
finally:
    if app is not None and app.poll() is None:
        app.terminate()
        app.wait(timeout=30)
    desktop.close()

print("%s %s: RSS %d KiB after 1 min, %d KiB after %d min, grown %d KiB" %
      (kind, mode, sizes[0], sizes[-1], minutes, sizes[-1] - sizes[0]))
PYTHON
