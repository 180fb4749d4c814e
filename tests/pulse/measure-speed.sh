#!/usr/bin/env bash
# Measures the pulse backend against the same server side by side, and prints the figures:
#   1. the CPU time (user + system) of gainbird-rec recording 30 s of 44.1 kHz 16-bit stereo from a pipe source
#      of a private server, and of parec recording the same source at the same time;
#   2. the time from a level change in the signal fed to a pipe source to the peak meter showing it.
# Usage: measure-speed.sh BUILD_DIR [pulseaudio|pipewire] [SECONDS]
# Run it on an otherwise idle machine; it starts (and stops) its own private server through private-server.sh.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: measure-speed.sh BUILD_DIR [pulseaudio|pipewire] [SECONDS]}" && pwd)
kind=${2:-pulseaudio}
seconds=${3:-30}

exec "$here/private-server.sh" "$kind" python3 - "$build" "$seconds" <<'PYTHON'
import os
import resource
import signal
import subprocess
import sys
import time

build, seconds = sys.argv[1], float(sys.argv[2])
own = os.environ["GAINBIRD_TEST_DIR"]
kind = os.environ["GAINBIRD_TEST_SERVER"]


def cpu_of(process):
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(status)
    return usage.ru_utime + usage.ru_stime


env = dict(os.environ, GAINBIRD_SOUND="pulse")
print("server: %s; recording %.0f s of 44.1 kHz 16-bit stereo from the same pipe source at the same time" %
      (kind, seconds))
rec = subprocess.Popen([os.path.join(build, "bin", "gainbird-rec"), "--device", "0", "--seconds", str(seconds),
                        os.path.join(own, "gainbird-rec.wav")], env=env, stderr=subprocess.PIPE)
parec = subprocess.Popen(["parec", "-d", "gainbird_test_s16", "--format=s16le", "--rate=44100", "--channels=2",
                          "--file-format=wav", os.path.join(own, "parec.wav")])
started = time.monotonic()
rec_cpu = cpu_of(rec)
rec_wall = time.monotonic() - started
# parec has no length of its own: it stops when gainbird-rec has its seconds.
parec.send_signal(signal.SIGINT)
parec_cpu = cpu_of(parec)
if rec.returncode != 0:
    sys.exit("gainbird-rec failed: " + rec.stderr.read().decode())
size = os.path.getsize(os.path.join(own, "gainbird-rec.wav"))
print("gainbird-rec: %.3f s CPU over %.1f s (%.2f %% of one core), %d bytes written" %
      (rec_cpu, rec_wall, 100 * rec_cpu / rec_wall, size))
print("parec:        %.3f s CPU over %.1f s (%.2f %% of one core)" % (parec_cpu, rec_wall, 100 * parec_cpu / rec_wall))

fifo = os.path.join(own, "probe")
module = subprocess.run(["pactl", "load-module", "module-pipe-source", "source_name=gainbird_probe",
                         "file=" + fifo, "format=s16le", "rate=44100", "channels=2",
                         "channel_map=front-left,front-right", "source_properties=device.description=Gainbird_Probe"],
                        check=True, capture_output=True, text=True).stdout.strip()
try:
    subprocess.run([os.path.join(build, "tests", "pulse", "pulse_meter_probe"), fifo, "Gainbird_Probe", "20"],
                   check=True, timeout=120)
finally:
    subprocess.run(["pactl", "unload-module", module], check=False)
PYTHON
