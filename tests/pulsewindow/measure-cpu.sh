#!/usr/bin/env bash
# Measures the CPU time (user + system) of the program monitoring a source of a private sound server with its
# meters and "Up/Down", side by side in one run with parec recording the same source and a desktop volume
# control's 40 Hz peak meter on it (pulse_peak_client), and prints the three figures.
#
# Usage: measure-cpu.sh BUILD_DIR [pulseaudio|pipewire] [SECONDS]
# The program is the real gainbird binary on a private Xvfb display with a fresh configuration, driven as a
# person would (xdotool): it starts on the first source (the private server's 16-bit test source), "Up/Down" is
# clicked, then "Monitor input". Run it on an otherwise idle machine. With GAINBIRD_SCREENSHOT=FILE.png set it also
# takes a picture of the window once monitoring runs.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: measure-cpu.sh BUILD_DIR [pulseaudio|pipewire] [SECONDS]}" && pwd)
kind=${2:-pulseaudio}
seconds=${3:-30}

exec "$here/../pulse/private-server.sh" "$kind" python3 - "$build" "$seconds" <<'PYTHON'
import os
import signal
import subprocess
import sys
import time

build, seconds = sys.argv[1], float(sys.argv[2])
own = os.environ["GAINBIRD_TEST_DIR"]
kind = os.environ["GAINBIRD_TEST_SERVER"]
source = "gainbird_test_s16"

# The main window's client area: the panel at 8,152; in it the glyph button "Monitor input" at 304,8 (33 x 33)
# and the group box "&ALC Mode" at 272,128 with "Up/Down" at 8,62.
CLIENT_HEIGHT = 385
MONITOR = (8 + 304 + 16, 152 + 8 + 16)
UP_DOWN = (8 + 272 + 8 + 10, 152 + 128 + 62 + 8)


def proc_cpu(pid):
    """User + system CPU seconds of a running process so far."""
    with open("/proc/%d/stat" % pid) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def cpu_of(process):
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(status)
    return usage.ru_utime + usage.ru_stime


read_end, write_end = os.pipe()
xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "800x600x24", "-nolisten", "tcp"],
                        pass_fds=[write_end], stderr=subprocess.DEVNULL)
os.close(write_end)
with os.fdopen(read_end) as numbers:
    display = numbers.readline().strip()
env = dict(os.environ, DISPLAY=":" + display, XDG_CONFIG_HOME=os.path.join(own, "config"), GAINBIRD_SOUND="pulse",
           QT_QPA_PLATFORM="xcb")


def xdotool(*args):
    return subprocess.run(("xdotool",) + args, env=env, check=True, capture_output=True, text=True,
                          timeout=30).stdout


try:
    app = subprocess.Popen([os.path.join(build, "bin", "gainbird")], env=env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.PIPE)
    window = xdotool("search", "--sync", "--onlyvisible", "--name", "^Gainbird$").split()[0]
    geometry = dict(line.split("=", 1) for line in xdotool("getwindowgeometry", "--shell", window).split())
    menu = int(geometry["HEIGHT"]) - CLIENT_HEIGHT
    for x, y in (UP_DOWN, MONITOR):
        xdotool("mousemove", "--window", window, str(x), str(y + menu), "click", "1")
        time.sleep(0.3)
    if os.environ.get("GAINBIRD_SCREENSHOT"):
        time.sleep(1.5)
        subprocess.run(["import", "-window", window, os.environ["GAINBIRD_SCREENSHOT"]], env=env, check=True)
    started = time.monotonic()
    app_before = proc_cpu(app.pid)
    parec = subprocess.Popen(["parec", "-d", source, "--format=s16le", "--rate=44100", "--channels=2",
                              "--file-format=wav", os.path.join(own, "parec.wav")])
    meter = subprocess.Popen([os.path.join(build, "tests", "pulsewindow", "pulse_peak_client"), source,
                              str(seconds)], stdout=subprocess.PIPE, text=True)
    meter_cpu = cpu_of(meter)
    wall = time.monotonic() - started
    parec.send_signal(signal.SIGINT)
    parec_cpu = cpu_of(parec)
    # Only the monitoring counts for the program, not its start-up.
    app_cpu = proc_cpu(app.pid) - app_before
    app.send_signal(signal.SIGTERM)
    cpu_of(app)
finally:
    xvfb.terminate()
    xvfb.wait()

if app.returncode != 0:
    sys.exit("gainbird failed: " + app.stderr.read().decode())
print("server: %s; %.1f s side by side on %s" % (kind, wall, source))
print("gainbird (monitoring, meters, Up/Down): %.3f s CPU (%.2f %% of one core)" %
      (app_cpu, 100 * app_cpu / wall))
print("parec (recording):                      %.3f s CPU (%.2f %% of one core)" % (parec_cpu, 100 * parec_cpu / wall))
print("peak client (40 Hz peak detection):     %.3f s CPU (%.2f %% of one core); %s" %
      (meter_cpu, 100 * meter_cpu / wall, meter.stdout.read().strip()))
PYTHON
