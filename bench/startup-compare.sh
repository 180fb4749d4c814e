#!/usr/bin/env bash
# Prints what starting gainbird-info and gainbird-rec costs in CPU beside pactl and parec, together with the floor
# any Qt program with a sound connection starts from: a program that does nothing but load Qt Core and libpulse,
# and one that also makes its QCoreApplication. pactl --version and parec --version give the yardsticks' own
# start, so that what each does after it can be read off too. Every command runs against the same private sound server
# (tests/pulse/private-server.sh), in turn, RUNS times; the table gives each command's median CPU time (user +
# system, as the kernel accounts the finished process, its own children included) in ms, and its ratio to the
# yardstick of its group.
#
# Usage: bench/startup-compare.sh BUILD_DIR [pulseaudio|pipewire] [RUNS]
# Defaults: pulseaudio, 40 runs. Needs the build's gainbird-info and gainbird-rec, pactl, parec, timeout and a C++
# compiler with the Qt 6 Core and libpulse headers (the project's own build dependencies). An idle machine gives
# the steadiest figures.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: startup-compare.sh BUILD_DIR [pulseaudio|pipewire] [RUNS]}" && pwd)
kind=${2:-pulseaudio}
runs=${3:-40}

floor=$(mktemp -d "${TMPDIR:-/tmp}/gainbird-floor.XXXXXX")
trap 'rm -rf "$floor"' EXIT
# The two floor programs: linked to Qt Core and libpulse (kept although unused), doing nothing; and the same making
# a QCoreApplication, as both command-line tools do first.
cat >"$floor/loaded.cpp" <<'CPP'
int main() { return 0; }
CPP
cat >"$floor/application.cpp" <<'CPP'
#include <QCoreApplication>
int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    return 0;
}
CPP
flags=$(pkg-config --cflags --libs Qt6Core libpulse)
for program in loaded application; do
    # shellcheck disable=SC2086 # the flags are words
    c++ -O2 -fPIC -std=c++20 "$floor/$program.cpp" -o "$floor/$program" -Wl,--no-as-needed $flags
done

exec bash "$here/../tests/pulse/private-server.sh" "$kind" python3 - "$build" "$floor" "$runs" <<'PYTHON'
import os
import statistics
import subprocess
import sys

build, floor, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
own = os.environ["GAINBIRD_TEST_DIR"]
info = os.path.join(build, "bin", "gainbird-info")
rec = os.path.join(build, "bin", "gainbird-rec")
loaded, application = os.path.join(floor, "loaded"), os.path.join(floor, "application")
groups = [
    ("pactl list sources short", ["pactl", "list", "sources", "short"], [
        ("pactl --version (its start alone)", ["pactl", "--version"]),
        ("Qt Core + libpulse loaded, nothing done", [loaded]),
        ("the same + QCoreApplication", [application]),
        ("gainbird-info --help", [info, "--help"]),
        ("gainbird-info", [info]),
    ]),
    ("parec, 0.1 s to a WAV file", ["timeout", "-s", "INT", "0.1", "parec", "--file-format=wav", "-d",
                                    "gainbird_test_s16", os.path.join(own, "parec.wav")], [
        ("parec --version (its start alone)", ["parec", "--version"]),
        ("Qt Core + libpulse loaded, nothing done", [loaded]),
        ("the same + QCoreApplication", [application]),
        ("gainbird-rec --help", [rec, "--help"]),
        ("gainbird-rec, 0.1 s to a WAV file", [rec, "-q", "-d", "0", "--seconds", "0.1",
                                               os.path.join(own, "rec.wav")]),
    ]),
]


def cpu_ms(command):
    """CPU milliseconds (user + system) of one run of `command`, its waited-for children included."""
    child = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL, env=dict(os.environ, GAINBIRD_SOUND="pulse"))
    _, status, usage = os.wait4(child.pid, 0)
    code = os.waitstatus_to_exitcode(status)
    # parec stopped by timeout ends with 124; everything else must succeed.
    if code not in (0, 124):
        sys.exit("startup-compare.sh: %s failed with %d" % (" ".join(command), code))
    return 1000.0 * (usage.ru_utime + usage.ru_stime)


for yardstick_label, yardstick, subjects in groups:
    commands = [(yardstick_label, yardstick)] + subjects
    times = {label: [] for label, _ in commands}
    cpu_ms(yardstick)  # the first run of all loads the files into the page cache
    for _ in range(runs):
        # In turn, so that a drift of the machine's speed touches every command alike.
        for label, command in commands:
            times[label].append(cpu_ms(command))
    base = statistics.median(times[yardstick_label])
    print("| %s | ms (median of %d) | x %s |" % ("command", runs, yardstick_label))
    print("|---|---|---|")
    for label, _ in commands:
        middle = statistics.median(times[label])
        print("| %s | %.1f | %.2f |" % (label, middle, middle / base))
    print()
PYTHON
