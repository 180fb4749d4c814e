#!/usr/bin/env bash
# Prints what Gainbird costs in CPU beside what a desktop costs for the same job, measured side by side in one
# run: every subject gets a private sound server of its own (tests/pulse/private-server.sh) whose 16-bit stereo
# pipe source is fed a voice-like signal in real time, all subjects count over the same SECONDS, and the table
# gives the median of RUNS such runs, in per cent of one core:
#   gainbird window, idle           the window open on its first source, not monitoring
#   gainbird window, monitoring     monitoring that source with its meters and "Up/Down" (the window's own X
#                                   server is given apart)
#   gainbird-rec --alc updown       recording that source to a file with its live meter on a terminal
#   parec + 40 Hz peak meter        parec recording that source to a file, plus a desktop volume control's peak
#                                   meter on it (pulse_peak_client)
#   parec + pavucontrol             parec recording that source to a file, plus pavucontrol drawing its level on
#                                   the input devices tab (its X server given apart); only when pavucontrol is
#                                   installed. Its server has the mono source unloaded, so that pavucontrol draws one
#                                   meter as the window does.
#   server alone                    the same server and feeders with no client
# client is the subject's processes, server the sound server's (PulseAudio; or pipewire-pulse and the PipeWire
# graph). The server row's figure is part of every other row's server column.
#
# Usage: bench/cpu-compare.sh BUILD_DIR [pulseaudio|pipewire] [SECONDS] [RUNS]
# Defaults: pulseaudio, 30 s, 3 runs. Needs the build's gainbird, gainbird-rec and pulse_peak_client, Xvfb,
# xdotool and parec. The figures are whole-process CPU times: other load on the machine disturbs them less than
# it does wall-clock times, but an idle machine still gives the steadiest figures.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: cpu-compare.sh BUILD_DIR [pulseaudio|pipewire] [SECONDS] [RUNS]}" && pwd)
kind=${2:-pulseaudio}
seconds=${3:-30}
runs=${4:-3}

exec python3 - "$here" "$build" "$kind" "$seconds" "$runs" <<'PYTHON'
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

here, build, kind, seconds, runs = sys.argv[1], sys.argv[2], sys.argv[3], float(sys.argv[4]), int(sys.argv[5])
server_script = os.path.join(here, "..", "tests", "pulse", "private-server.sh")
has_volume_control = shutil.which("pavucontrol") is not None
subjects = [
    ("window-idle", "gainbird window, idle"),
    ("window", "gainbird window, monitoring, meters, Up/Down"),
    ("rec", "gainbird-rec --alc updown, terminal meter"),
    ("parec", "parec + 40 Hz peak meter"),
] + ([("pavucontrol", "parec + pavucontrol, input devices tab")] if has_volume_control else []) + [
    ("none", "server alone (feeders only)"),
]
if not has_volume_control:
    print("cpu-compare.sh: pavucontrol is not installed; its row is left out", file=sys.stderr)
# Setting up a private server, a window and its settling take a while on a busy machine.
READY_BOUND = 180


def one_run():
    sync = tempfile.mkdtemp(prefix="gainbird-cpu-")
    env = dict(os.environ, GAINBIRD_TEST_S16_SIGNAL="s16speech")
    workers = {name: subprocess.Popen(["bash", server_script, kind, "python3", os.path.join(here, "cpu_subject.py"),
                                       name, build, str(seconds), sync], env=env, stdout=subprocess.DEVNULL)
               for name, _ in subjects}
    try:
        deadline = time.monotonic() + READY_BOUND
        while not all(os.path.exists(os.path.join(sync, name + ".ready")) for name, _ in subjects):
            failed = [name for name, worker in workers.items() if worker.poll() is not None]
            if failed or time.monotonic() > deadline:
                sys.exit("cpu-compare.sh: %s did not get ready" % ", ".join(failed or ["a subject"]))
            time.sleep(0.2)
        open(os.path.join(sync, "go"), "w").close()
        for name, worker in workers.items():
            if worker.wait(timeout=seconds + READY_BOUND) != 0:
                sys.exit("cpu-compare.sh: the %s subject failed" % name)
        results = {}
        for name, _ in subjects:
            with open(os.path.join(sync, name + ".json")) as result:
                results[name] = json.load(result)
        return results
    finally:
        for worker in workers.values():
            if worker.poll() is None:
                worker.terminate()
                worker.wait()
        shutil.rmtree(sync, ignore_errors=True)


measured = []
for run in range(runs):
    measured.append(one_run())
    print("run %d of %d done" % (run + 1, runs), file=sys.stderr)


def median(name, figure):
    return statistics.median(result[name][figure] for result in measured)


print("%s; %.0f s side by side, median of %d runs; %% of one core" % (kind, seconds, runs))
print("| | client | server | total |")
print("|---|---|---|---|")
for name, label in subjects:
    client, server = median(name, "client"), median(name, "server")
    total = statistics.median(result[name]["client"] + result[name]["server"] for result in measured)
    x = " (+%.2f Xvfb)" % median(name, "x") if name.startswith("window") or name == "pavucontrol" else ""
    parts = [statistics.median(result[name]["parts"][i] for result in measured)
             for i in range(len(measured[0][name]["parts"]))]
    split = " (%s)" % " + ".join("%.2f" % part for part in parts) if len(parts) > 1 else ""
    print("| %s | %.2f%s | %.2f | %.2f%s |" % (label, client, split, server, total, x))
PYTHON
