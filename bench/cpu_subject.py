#!/usr/bin/env python3
"""One subject of cpu-compare.sh, run inside its own private sound server (private-server.sh).

Usage: cpu_subject.py SUBJECT BUILD_DIR SECONDS SYNC_DIR
  SUBJECT  none         nothing but the server and its feeders
           window-idle  the gainbird window on its first source, not monitoring
           window       the gainbird window monitoring its first source with meters and "Up/Down"
           rec          gainbird-rec --alc updown writing a file, its live meter on a terminal
           parec        parec writing a file plus a desktop volume control's 40 Hz peak meter (pulse_peak_client)
           pavucontrol  parec writing a file plus pavucontrol, a desktop volume control, drawing that source's level
                        on its input devices tab (the mono source is unloaded first, so that it draws one meter as
                        the window does)
Sets the subject up, writes SYNC_DIR/SUBJECT.ready, waits for SYNC_DIR/go, then counts for SECONDS the CPU
time (user + system) of the subject's processes, of the sound server (PulseAudio; or pipewire-pulse and the
PipeWire graph) and of the subject's private X server, and writes them as JSON to SYNC_DIR/SUBJECT.json.
"""

import json
import os
import pty
import signal
import subprocess
import sys
import threading
import time

subject, build, seconds, sync = sys.argv[1], sys.argv[2], float(sys.argv[3]), sys.argv[4]
own = os.environ["GAINBIRD_TEST_DIR"]
source = "gainbird_test_s16"
servers = sorted({int(os.environ["GAINBIRD_TEST_SERVER_PID"]), int(os.environ["GAINBIRD_TEST_GRAPH_PID"])})

# The main window's client area: the panel at 8,152; in it the glyph button "Monitor input" at 304,8 (33 x 33)
# and the group box "&ALC Mode" at 272,128 with "Up/Down" at 8,62.
CLIENT_HEIGHT = 385
STATUS_BAR_HEIGHT = 24  # below the client area: one row, no notice
MONITOR = (8 + 304 + 16, 152 + 8 + 16)
UP_DOWN = (8 + 272 + 8 + 10, 152 + 128 + 62 + 8)
# Time for what starting up (or starting to monitor) opens and closes to settle before the count starts.
SETTLE_SECONDS = 4.0


def cpu(pids):
    """User + system CPU seconds so far of the processes `pids` (all their threads)."""
    total = 0
    for pid in pids:
        with open("/proc/%d/stat" % pid) as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
        total += int(fields[11]) + int(fields[12])
    return total / os.sysconf("SC_CLK_TCK")


def start_x():
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "800x600x24", "-nolisten", "tcp"],
                            pass_fds=[write_end], stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as numbers:
        display = numbers.readline().strip()
    return xvfb, ":" + display


def start_window(monitoring):
    xvfb, display = start_x()
    env = dict(os.environ, DISPLAY=display, XDG_CONFIG_HOME=os.path.join(own, "config"), GAINBIRD_SOUND="pulse",
               QT_QPA_PLATFORM="xcb")

    def xdotool(*args):
        return subprocess.run(("xdotool",) + args, env=env, check=True, capture_output=True, text=True,
                              timeout=60).stdout

    app = subprocess.Popen([os.path.join(build, "bin", "gainbird")], env=env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
    window = xdotool("search", "--sync", "--onlyvisible", "--name", "^Gainbird$").split()[0]
    if monitoring:
        geometry = dict(line.split("=", 1) for line in xdotool("getwindowgeometry", "--shell", window).split())
        menu = int(geometry["HEIGHT"]) - CLIENT_HEIGHT - STATUS_BAR_HEIGHT
        for x, y in (UP_DOWN, MONITOR):
            xdotool("mousemove", "--window", window, str(x), str(y + menu), "click", "1")
            time.sleep(0.3)
    return [app], xvfb


def start_rec():
    # The live meter draws only on a terminal: give the recorder one and read it empty.
    terminal, meter = pty.openpty()
    rec = subprocess.Popen([os.path.join(build, "bin", "gainbird-rec"), "--device", "0", "--alc", "updown",
                            os.path.join(own, "rec.wav")], env=dict(os.environ, GAINBIRD_SOUND="pulse"),
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=meter)
    os.close(meter)

    def drain():
        try:
            while os.read(terminal, 4096):
                pass
        except OSError:
            pass

    threading.Thread(target=drain, daemon=True).start()
    return [rec]


def start_parec_writing():
    return subprocess.Popen(["parec", "-d", source, "--format=s16le", "--rate=44100", "--channels=2",
                             "--file-format=wav", os.path.join(own, "parec.wav")])


def start_parec():
    parec = start_parec_writing()
    meter = subprocess.Popen([os.path.join(build, "tests", "pulsewindow", "pulse_peak_client"), source,
                              str(seconds + SETTLE_SECONDS + 600)], stdout=subprocess.DEVNULL)
    return [parec, meter]


def start_volume_control():
    modules = subprocess.run(["pactl", "list", "modules", "short"], check=True, capture_output=True, text=True,
                             timeout=30).stdout
    mono = [line.split()[0] for line in modules.splitlines() if "source_name=gainbird_test_u8 " in line]
    if len(mono) != 1:
        sys.exit("cpu_subject.py: the mono source's module was not found")
    subprocess.run(["pactl", "unload-module", mono[0]], check=True, timeout=30)
    xvfb, display = start_x()
    parec = start_parec_writing()
    control = subprocess.Popen(["pavucontrol", "--tab=4"], env=dict(os.environ, DISPLAY=display),
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return [parec, control], xvfb


xvfb = None
processes = []
try:
    if subject in ("window", "window-idle"):
        processes, xvfb = start_window(subject == "window")
    elif subject == "rec":
        processes = start_rec()
    elif subject == "parec":
        processes = start_parec()
    elif subject == "pavucontrol":
        processes, xvfb = start_volume_control()
    elif subject != "none":
        sys.exit("cpu_subject.py: unknown subject " + subject)
    time.sleep(SETTLE_SECONDS)
    if any(p.poll() is not None for p in processes):
        sys.exit("cpu_subject.py: %s ended before the count" % subject)
    open(os.path.join(sync, subject + ".ready"), "w").close()
    while not os.path.exists(os.path.join(sync, "go")):
        time.sleep(0.05)

    pids = [p.pid for p in processes]
    x = [xvfb.pid] if xvfb else []
    before = (cpu(pids), cpu(servers), cpu(x), [cpu([pid]) for pid in pids], time.monotonic())
    time.sleep(seconds)
    after = (cpu(pids), cpu(servers), cpu(x), [cpu([pid]) for pid in pids], time.monotonic())
    if any(p.poll() is not None for p in processes):
        sys.exit("cpu_subject.py: %s ended during the count" % subject)
    wall = after[4] - before[4]
    result = {name: 100.0 * (after[i] - before[i]) / wall for i, name in enumerate(("client", "server", "x"))}
    # Each process's own share, in the order started (parec, then the peak meter).
    result["parts"] = [100.0 * (a - b) / wall for a, b in zip(after[3], before[3])]
    with open(os.path.join(sync, subject + ".json"), "w") as out:
        json.dump(result, out)
finally:
    for process in processes:
        if process.poll() is None:
            process.send_signal(signal.SIGINT if process.args[0] == "parec" else signal.SIGTERM)
    for process in processes:
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
    if xvfb:
        xvfb.terminate()
        xvfb.wait()
