#!/usr/bin/env python3
"""Runs the real gainbird-rec on the virtual sound card and checks its live meter and its level control.

Usage: level_driver.py BINARY CASE, CASE one of the names in CASES. Each case runs the program in a fresh
temporary folder with GAINBIRD_SOUND=virtual (and a card description where it needs one).
Exits 0 when everything holds, else prints what did not and exits 1.
"""

import json
import os
import pty
import re
import resource
import select
import signal
import subprocess
import sys
import tempfile
import time

RUN_TIMEOUT = 60
BLOCK_FRAMES = 4410
# A meter line: two bars of 16 segments (lit '#', dark '-') each followed by the longest clipped run, the time,
# the bytes written and the free space.
# Each bar is followed by its channel's clipped run; an 80-column terminal leaves out the bytes written.
METER = re.compile(r"L [#-]{16} clip \d+ +R [#-]{16} clip \d+ +\d+:\d\d:\d\d(  [\d.]+ [kMGT]?B written)?  "
                   r"[\d.]+ [kMGT]?B free")


class Failure(Exception):
    pass


def expect(condition, text):
    if not condition:
        raise Failure(text)


def clipping_card(folder, run):
    """One stereo input whose left channel clips for `run` samples at the start of every 0.1 s block; mixer 0
    meters it on destination 0 (a peak meter only) and offers a level-control line 0/1 (volume 50000/40000,
    muted) that acts on nothing, so every block clips alike."""
    samples = [0] * (2 * BLOCK_FRAMES)
    for f in range(run):
        samples[2 * f] = 32767
    card = os.path.join(folder, "card.json")
    with open(card, "w", encoding="utf-8") as f:
        json.dump({"inputs": [{"name": "Test In", "signal": {"kind": "samples", "channels": 2, "samples": samples}}],
                   "outputs": [{"name": "Test In"}],
                   "mixers": [{"name": "Test Mixer", "destinations": [
                       {"name": "Recording", "type": "wavein", "input": 0, "controls": [{"type": "peak"}],
                        "sources": [{"name": "Level", "controls": [{"type": "volume", "values": [50000, 40000]},
                                                                   {"type": "mute", "values": [1]}]}]}]}]}, f)
    return card


def run_on_pty(binary, arguments, env, cwd):
    """Runs the program with standard error on a pseudo-terminal (80 columns); returns status and what it wrote
    there."""
    master, slave = pty.openpty()
    try:
        import fcntl
        import struct
        import termios
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
        process = subprocess.Popen([binary] + arguments, env=env, cwd=cwd, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=slave)
    finally:
        os.close(slave)
    output = b""
    # The terminal turns each "\n" into "\r\n"; the checks look at the program's own "\r".
    deadline = time.monotonic() + RUN_TIMEOUT
    try:
        while time.monotonic() < deadline:
            ready, _, _ = select.select([master], [], [], 0.1)
            if ready:
                try:
                    chunk = os.read(master, 65536)
                except OSError:  # the terminal is gone once the program has left
                    chunk = b""
                if not chunk:
                    break
                output += chunk
            elif process.poll() is not None:
                break
        process.wait(timeout=RUN_TIMEOUT)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
        os.close(master)
    return process.returncode, output.decode("utf-8", "replace").replace("\r\n", "\n")


def case_meter_on_terminal(binary, folder):
    env = dict(os.environ, GAINBIRD_SOUND="virtual")
    env.pop("GAINBIRD_VIRTUAL_CARD", None)
    status, output = run_on_pty(binary, ["--seconds", "1.5", "take.wav"], env, folder)
    expect(status == 0, "status %d, terminal: %r" % (status, output))
    drawn = [part for part in output.split("\r") if METER.match(part)]
    # Redrawn in place a few times a second: 1.5 s give several lines, each ended by "erase to the end".
    expect(len(drawn) >= 4, "the meter was drawn %d times: %r" % (len(drawn), output))
    expect(all("\x1b[K" in part for part in drawn), "a meter line was not erased behind itself: %r" % output)
    expect(max(len(METER.match(part).group(0)) for part in drawn) < 80, "a meter line is too wide: %r" % output)
    # The default card's test signal is loud: some bar lights segments.
    expect(any("#" in part for part in drawn), "no bar ever lit: %r" % output)
    summary = output.split("\r")[-1]
    expect(re.search(r"(^|\n)gainbird-rec: wrote \d+ bytes", summary.replace("\x1b[K", "")),
           "the summary is not on a line of its own after the meter: %r" % summary)

    status, quiet = run_on_pty(binary, ["--quiet", "--seconds", "0.5", "take.wav"], env, folder)
    expect(status == 0, "--quiet: status %d, terminal: %r" % (status, quiet))
    expect(not METER.search(quiet) and "\x1b[K" not in quiet, "--quiet still drew the meter: %r" % quiet)
    expect("gainbird-rec: wrote" in quiet, "--quiet dropped the summary: %r" % quiet)


def case_meter_without_terminal(binary, folder):
    env = dict(os.environ, GAINBIRD_SOUND="virtual")
    env.pop("GAINBIRD_VIRTUAL_CARD", None)
    result = subprocess.run([binary, "--seconds", "1", "take.wav"], env=env, cwd=folder, capture_output=True,
                            text=True, timeout=RUN_TIMEOUT)
    expect(result.returncode == 0, "status %d: %r" % (result.returncode, result.stderr))
    expect(not METER.search(result.stderr) and "\r" not in result.stderr and "\x1b" not in result.stderr,
           "the meter was drawn into a pipe: %r" % result.stderr)
    expect(re.fullmatch(r"gainbird-rec: wrote \d+ bytes \(1\.000 s\) to take\.wav\n", result.stderr),
           "standard error holds more than the summary: %r" % result.stderr)


def case_alc_log_and_restore(binary, folder):
    card = clipping_card(folder, 50)
    env = dict(os.environ, GAINBIRD_SOUND="virtual", GAINBIRD_VIRTUAL_CARD=card)
    process = subprocess.Popen([binary, "--alc", "down", "--meter", "0:0:0", "--control", "0:0:1",
                                "--restore-volume", "take.wav"], env=env, cwd=folder, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, text=True)
    try:
        # Until three volume changes are logged (a second's work; a busy machine may take longer), then SIGTERM.
        seen = ""
        deadline = time.monotonic() + RUN_TIMEOUT
        while seen.count(" volume ") < 3 and time.monotonic() < deadline:
            if not select.select([process.stderr], [], [], 1.0)[0]:
                continue
            line = process.stderr.readline()
            if not line:
                raise Failure("gainbird-rec left early: %r" % (seen + process.communicate()[1]))
            seen += line
        process.send_signal(signal.SIGTERM)
        _, rest = process.communicate(timeout=RUN_TIMEOUT)
        stderr = seen + rest
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
    expect(process.returncode == 0, "status %d after SIGTERM: %r" % (process.returncode, stderr))
    changes = re.findall(r"^gainbird-rec: (\d+):(\d\d):(\d\d)\.(\d{3}) volume (\d+)/(\d+) \([^)]*\) -> "
                         r"(\d+)/(\d+) \([^)]*\) \(clipped-run totals (\d+)/(\d+)\)$", stderr, re.M)
    # Every block clips 50 samples in a row on the left: each one takes the left volume down by 10 %.
    expect(len(changes) >= 3, "fewer than three volume changes in a second: %r" % stderr)
    left = 50000
    for change in changes:
        old_left, old_right, new_left, new_right, total_left, total_right = map(int, change[4:])
        expect((old_left, old_right) == (left, 40000), "a change starts from %d/%d, not %d/40000: %r"
               % (old_left, old_right, left, stderr))
        left = round(left * 0.9)
        expect((new_left, new_right, total_left, total_right) == (left, 40000, 50, 0),
               "a change is not the 0.9 step of a total of 50: %r" % (change,))
    expect(re.search(r"^gainbird-rec: volume of line 0:0:1 put back to 50000/40000 \(76\.3/61\.0 %, -2\.4/-4\.3 dB\), "
                     r"muted$", stderr, re.M),
           "the volume was not put back: %r" % stderr)
    expect("ended by SIGTERM" in stderr, "the summary does not tell the signal: %r" % stderr)


def case_alc_restore_on_error(binary, folder):
    # The file may not grow past three blocks (17640 bytes each): the capture fails with the fourth, after the
    # level control has turned the line down, and the line is put back all the same.
    card = clipping_card(folder, 50)
    env = dict(os.environ, GAINBIRD_SOUND="virtual", GAINBIRD_VIRTUAL_CARD=card)
    limit = 44 + 3 * 17640

    def limit_file_size():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

    result = subprocess.run([binary, "--alc", "down", "--meter", "0:0:0", "--control", "0:0:1", "--restore-volume",
                             "--seconds", "5", "take.wav"], env=env, cwd=folder, capture_output=True, text=True,
                            timeout=RUN_TIMEOUT, preexec_fn=limit_file_size)
    expect(result.returncode == 1, "status %d, expected 1: %r" % (result.returncode, result.stderr))
    expect("volume 50000/40000 (76.3/61.0 %, -2.4/-4.3 dB) -> 45000/40000 (68.7/61.0 %, -3.3/-4.3 dB) "
           "(clipped-run totals 50/0)" in result.stderr,
           "the level control did not act before the failure: %r" % result.stderr)
    lines = result.stderr.rstrip("\n").split("\n")
    expect(lines[-1] == "gainbird-rec: volume of line 0:0:1 put back to 50000/40000 (76.3/61.0 %, -2.4/-4.3 dB), "
                        "muted",
           "the volume was not put back after the failure: %r" % result.stderr)


def case_alc_needs_lines(binary, folder):
    card = os.path.join(folder, "card.json")
    with open(card, "w", encoding="utf-8") as f:
        json.dump({"inputs": [{"name": "Test In", "signal": {"kind": "silence"}}], "outputs": [{"name": "Test In"}]},
                  f)
    env = dict(os.environ, GAINBIRD_SOUND="virtual", GAINBIRD_VIRTUAL_CARD=card)
    refused = [
        (["--alc", "down"], "--alc down needs a peak meter to watch"),
        (["--restore-volume"], "--restore-volume needs a level-control line"),
        (["--alc", "updown", "--meter", "0:0:0", "--control", "0:0:0"], "--meter 0:0:0: there is no mixer 0"),
        (["--alc", "down", "--device", "3"], "--alc down: there is no wave input device 3"),
    ]
    for arguments, message in refused:
        result = subprocess.run([binary] + arguments + ["--seconds", "1", "take.wav"], env=env, cwd=folder,
                                capture_output=True, text=True, timeout=RUN_TIMEOUT)
        expect(result.returncode == 1 and result.stderr.startswith("gainbird-rec: " + message),
               "%s: status %d, %r" % (arguments, result.returncode, result.stderr))
        expect(not os.path.exists(os.path.join(folder, "take.wav")),
               "%s: the file was created although the level control could not run" % arguments)


CASES = {
    "meter_terminal": case_meter_on_terminal,
    "meter_pipe": case_meter_without_terminal,
    "alc_log_restore": case_alc_log_and_restore,
    "alc_restore_on_error": case_alc_restore_on_error,
    "alc_needs_lines": case_alc_needs_lines,
}


def main():
    binary, case = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory(prefix="gainbird-level.") as folder:
        try:
            CASES[case](binary, folder)
        except (Failure, subprocess.TimeoutExpired) as failure:
            print("FAILED: %s" % failure, file=sys.stderr)
            return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
