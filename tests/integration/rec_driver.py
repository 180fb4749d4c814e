#!/usr/bin/env python3
"""Runs the real gainbird-rec on the virtual sound card and checks what it did.

Usage: rec_driver.py BINARY CASE, CASE one of the names in CASES. Each case writes its card description
into a fresh temporary folder, runs the program there with GAINBIRD_SOUND=virtual and GAINBIRD_VIRTUAL_CARD
set, and checks exit status, messages and the file (with check_wav, which reads it with Python's `wave`).
Exits 0 when everything holds, else prints what did not and exits 1.
"""

import json
import math
import re
import os
import resource
import signal
import subprocess
import sys
import tempfile
import time
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_wav  # noqa: E402

RUN_TIMEOUT = 60  # seconds; a recording of about a second, even under the sanitizers


def full_range_clip(frames):
    """Stereo samples spread over the whole 16-bit range, the right channel the inverse of the left. The
    length is chosen prime so no block is a whole number of loops: a lost, repeated or swapped frame or
    channel, a wrong sign or a wrong 8-bit conversion all show."""
    clip = []
    for f in range(frames):
        left = (f * 7919) % 65536 - 32768
        clip += [left, -1 - left]
    return clip


def trigger_clip(frames, loud_frame, loud_value):
    """Stereo samples well below 1000 in size, except the right channel of `loud_frame`."""
    clip = []
    for f in range(frames):
        clip += [(f * 13) % 1000 - 500, (f * 29) % 1000 - 500]
    clip[2 * loud_frame + 1] = loud_value
    return clip


class Failure(Exception):
    pass


class Run:
    def __init__(self, binary, folder, clip, clip_channels=2):
        self.binary = binary
        self.folder = folder
        self.clip = clip
        self.clip_channels = clip_channels
        self.card = os.path.join(folder, "card.json")
        with open(self.card, "w", encoding="utf-8") as f:
            json.dump({"inputs": [{"name": "Test In", "signal": {"kind": "samples", "channels": clip_channels,
                                                                   "samples": clip}}],
                       "outputs": [{"name": "Test In"}]}, f)
        self.env = dict(os.environ, GAINBIRD_SOUND="virtual", GAINBIRD_VIRTUAL_CARD=self.card)

    def path(self, name):
        return os.path.join(self.folder, name)

    def run(self, arguments, env=None, preexec_fn=None):
        return subprocess.run([self.binary] + arguments, env=env or self.env, capture_output=True, text=True,
                              timeout=RUN_TIMEOUT, preexec_fn=preexec_fn)

    def check_file(self, path, channels, bits, rate, frames=None, start_frame=0):
        problems = check_wav.check_recording(path, self.clip, self.clip_channels, channels, bits, rate,
                                             block_frames=max(1, rate // 10), frames=frames,
                                             start_frame=start_frame)
        if problems:
            raise Failure("\n".join(problems))


def expect(condition, text):
    if not condition:
        raise Failure(text)


def expect_status(result, status, message_part):
    """The exit status, and a message on stderr that names the program and contains `message_part`."""
    shown = f"status {result.returncode}, stderr: {result.stderr!r}"
    expect(result.returncode == status, f"expected status {status}; got {shown}")
    expect(result.stderr.startswith("gainbird-rec: "), f"the message does not name the program; got {shown}")
    expect(message_part in result.stderr, f"expected {message_part!r} in the message; got {shown}")


def whole_blocks(seconds, rate):
    """Frames in a recording of `seconds` at `rate`: the duration rounded up to whole tenth-second blocks."""
    block = max(1, rate // 10)
    return math.ceil(math.ceil(seconds * rate) / block) * block


def record(binary, folder, clip, clip_channels, options, channels, bits, rate, seconds, start_frame=0):
    run = Run(binary, folder, clip, clip_channels)
    out = run.path("out.wav")
    result = run.run(options + ["--seconds", str(seconds), out])
    expect_status(result, 0, f"to {out}")
    run.check_file(out, channels, bits, rate, frames=whole_blocks(seconds, rate), start_frame=start_frame)


def case_stereo16(binary, folder):
    # The defaults: 16 bits, stereo, 44100 Hz, the default device.
    record(binary, folder, full_range_clip(997), 2, [], 2, 16, 44100, 1)


def case_mono8(binary, folder):
    # A mono recording of a stereo input takes the left channel; a rate whose tenth is no whole frame count.
    record(binary, folder, full_range_clip(997), 2,
           ["--device", "0", "--bits", "8", "--channels", "1", "--rate", "22051"], 1, 8, 22051, 1)


def case_trigger(binary, folder):
    # Blocks 0 and 1 (4410 frames each) stay below the level; block 2 holds frame 9000, whose right sample
    # reaches it, so the file starts with frame 8820 and goes on from there without waiting again.
    record(binary, folder, trigger_clip(10007, 9000, 20000), 2, ["--trigger", "20000"], 2, 16, 44100, 0.5,
           start_frame=8820)


def case_arguments(binary, folder):
    run = Run(binary, folder, full_range_clip(11))
    out = run.path("out.wav")
    refused = [
        (["--rate", "70000", out], "--rate must be from 1 to 65535"),
        (["--seconds", "-1", out], "--seconds must be a finite number"),
        (["--bits", "12", out], "--bits must be 8 or 16"),
        (["--channels", "3", out], "--channels must be 1 or 2"),
        (["--trigger", "65536", out], "--trigger must be from 0 to 65535"),
        (["--device", "-2", out], "--device must be -1"),
        (["--rate", "fast", out], "is not a whole number"),
        (["--loud", out], "unknown option --loud"),
        ([out, "--seconds"], "--seconds needs a value"),
        ([], "no output FILE"),
        ([out, run.path("second.wav")], "one output FILE expected"),
    ]
    for arguments, message in refused:
        result = run.run(arguments)
        expect_status(result, 2, message)
        expect(not os.path.exists(out), f"{arguments}: the file was created before the arguments were checked")
    # File names that cannot be created as given. Bytes go to the program untouched (no text decoding).
    for name, message in ((b"", "the output FILE name is empty"),
                          (os.fsencode(run.path("k")) + b"\xff.wav", "is not valid UTF-8")):
        result = subprocess.run([binary, b"--seconds", b"1", name], env=run.env, capture_output=True,
                                timeout=RUN_TIMEOUT)
        result.stderr = result.stderr.decode("utf-8", "replace")
        expect_status(result, 2, message)
        expect(os.listdir(folder) == ["card.json"], f"{name!r}: a file was made: {os.listdir(folder)}")
    result = run.run(["--help"])
    expect(result.returncode == 0, f"--help: status {result.returncode}")
    for part in ("Usage: gainbird-rec", "GAINBIRD_SOUND", "GAINBIRD_VIRTUAL_CARD", "--seconds"):
        expect(part in result.stdout, f"--help does not mention {part!r}")


def limit_file_size(limit):
    def apply():
        # SIGXFSZ keeps its default action (subprocess restores it): the program itself must keep a
        # file-size limit from killing it.
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    return apply


def case_failures(binary, folder):
    run = Run(binary, folder, full_range_clip(997))
    broken_card = run.path("broken.json")
    with open(broken_card, "w", encoding="utf-8") as f:
        f.write('{"inputs": [{"signal": {"kind": "noise"}}]}')
    out = run.path("out.wav")
    failing = [
        (["--seconds", "1", run.path("missing/out.wav")], None, "kann nicht erstellt werden"),
        (["--seconds", "1", out], dict(run.env, GAINBIRD_SOUND="nonsense"), "GAINBIRD_SOUND"),
        (["--seconds", "1", out], dict(run.env, GAINBIRD_VIRTUAL_CARD=broken_card), "inputs[0].signal.kind"),
        # The card has one device.
        (["--seconds", "1", "--device", "1", out], None, "Could not open the input device"),
    ]
    # Files the card's description names that are no regular files, or too large, are refused at once (a
    # fifo would wait for a writer forever, /dev/zero would never end).
    fifo = run.path("fifo")
    os.mkfifo(fifo)
    huge = run.path("huge.json")
    with open(huge, "wb") as f:
        f.truncate(16 * 1024 * 1024 + 1)
    zero_wav = run.path("zero-wav.json")
    with open(zero_wav, "w", encoding="utf-8") as f:
        json.dump({"inputs": [{"signal": {"kind": "wav", "path": "/dev/zero"}}]}, f)
    failing += [
        (["--seconds", "1", out], dict(run.env, GAINBIRD_VIRTUAL_CARD="/dev/zero"), "not a regular file (a device)"),
        (["--seconds", "1", out], dict(run.env, GAINBIRD_VIRTUAL_CARD=fifo), "not a regular file (a fifo)"),
        (["--seconds", "1", out], dict(run.env, GAINBIRD_VIRTUAL_CARD=huge), "larger than the limit of 16777216"),
        (["--seconds", "1", out], dict(run.env, GAINBIRD_VIRTUAL_CARD=zero_wav),
         "inputs[0].signal.path: /dev/zero: cannot open the WAV file: not a regular file"),
    ]
    for arguments, env, message in failing:
        expect_status(run.run(arguments, env=env), 1, message)

    # A device that cannot be opened leaves an existing file as it was.
    keep = run.path("keep.wav")
    with open(keep, "wb") as f:
        f.write(b"an earlier recording")
    expect_status(run.run(["--seconds", "1", "--device", "1", keep]), 1, "Could not open the input device")
    with open(keep, "rb") as f:
        expect(f.read() == b"an earlier recording", "the failing device changed the existing file")

    # A file-size limit (ulimit -f) is a write error: the file may not grow past three blocks (4 x 17640 bytes
    # are needed); the program reports it, finishes what it wrote (whole blocks, as fed) and exits 1.
    limit = 44 + 3 * 17640
    result = run.run(["--seconds", "1", out], preexec_fn=limit_file_size(limit))
    expect_status(result, 1, "Error writing to file " + out)
    run.check_file(out, 2, 16, 44100)


def case_fallback(binary, folder):
    # No sound server answers and GAINBIRD_SOUND is unset: the program says it records the virtual card's
    # test signal, and records it.
    run = Run(binary, folder, full_range_clip(11))
    env = {k: v for k, v in os.environ.items() if k not in ("GAINBIRD_SOUND", "GAINBIRD_VIRTUAL_CARD")}
    env["PULSE_SERVER"] = "unix:" + run.path("no-server")
    result = run.run(["--seconds", "0.2", run.path("out.wav")], env=env)
    expect_status(result, 0, "running on the built-in virtual sound card and its test signal")
    info = os.path.join(os.path.dirname(binary), "gainbird-info")
    result = subprocess.run([info], env=env, capture_output=True, text=True, timeout=RUN_TIMEOUT)
    expect(result.returncode == 0, f"gainbird-info: status {result.returncode}, stderr {result.stderr!r}")
    expect(result.stderr.startswith("gainbird-info: no PulseAudio or PipeWire server answered")
           and "virtual sound card and its test signal" in result.stderr,
           f"gainbird-info gives no notice of the fallback: {result.stderr!r}")
    # Chosen on purpose, the virtual card needs no notice.
    result = run.run(["--seconds", "0.2", run.path("out.wav")])
    expect("virtual sound card" not in result.stderr, f"a notice though chosen: {result.stderr!r}")


def case_sigkill(binary, folder):
    # Killed without warning after a few seconds, the program leaves a file whose header an independent reader
    # takes, describing all it holds but at most the last second, every frame as the card fed it.
    run = Run(binary, folder, full_range_clip(997))
    out = run.path("out.wav")
    process = subprocess.Popen([binary, out], env=run.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_for_size(process, out, 44 + int(2.5 * 176400))
    finally:
        process.kill()
        process.wait()
    expect(process.returncode == -signal.SIGKILL, f"status {process.returncode}, not killed")
    problems = check_wav.check_cut_recording(out, run.clip, 2, 2, 16, 44100)
    expect(not problems, "\n".join(problems))

    # --repair describes every whole frame on disk.
    result = run.run(["--repair", out])
    expect_status(result, 0, "sizes set to")
    with wave.open(out, "rb") as reader:
        frames = reader.getnframes()
    expect(frames == (os.path.getsize(out) - 44) // 4, f"--repair left {frames} frames described")
    problems = check_wav.check_cut_recording(out, run.clip, 2, 2, 16, 44100)
    expect(not problems, "\n".join(problems))


def case_stall(binary, folder):
    # The program is stopped for 8 s (SIGSTOP), longer than the card holds frames for it (5 s plus the four
    # queued blocks): the card skips the rest, and the program, running again, warns how much was lost,
    # finishes the file and exits 3. The file's frames run unbroken up to the gap and go on exactly the
    # reported number of frames later: file plus loss are every frame the card sent.
    clip = full_range_clip(65536)  # no value repeats within the clip, so the gap can be measured
    run = Run(binary, folder, clip)
    out = run.path("out.wav")
    rate = 8000
    process = subprocess.Popen([binary, "--rate", str(rate), "--seconds", "10", out], env=run.env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    try:
        wait_for_size(process, out, 44 + rate * 4)
        process.send_signal(signal.SIGSTOP)
        time.sleep(8)
        process.send_signal(signal.SIGCONT)
        _, stderr = process.communicate(timeout=RUN_TIMEOUT)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
    expect(process.returncode == 3, f"status {process.returncode} after a loss, stderr: {stderr!r}")
    warnings = re.findall(r"gainbird-rec: warning: (\d+) frames \([0-9.]+ s\) of audio were lost", stderr)
    expect(warnings, f"no loss warning: {stderr!r}")
    lost = sum(int(n) for n in warnings)
    # About 8 - 5 - 0.4 s; the stop is not timed to the frame.
    expect(rate * 1 < lost < rate * 4, f"{lost} frames lost, expected about 2.6 s worth")
    expect(f"{lost} frames" in stderr.splitlines()[-1], f"the summary does not count the loss: {stderr!r}")

    with wave.open(out, "rb") as reader:
        frames = reader.getnframes()
        samples = check_wav.read_samples(reader)
    expect(frames == 10 * rate, f"{frames} frames, expected {10 * rate}")
    # Which card frame each file frame is: the clip's left value names it (7919 is invertible mod 65536).
    position = {clip[2 * f]: f for f in range(len(clip) // 2)}
    skipped = 0
    previous = -1
    for f in range(frames):
        left, right = samples[2 * f], samples[2 * f + 1]
        expect(left in position and right == -1 - left, f"frame {f} is not a frame the card sent")
        step = (position[left] - previous) % 65536 if f > 0 else position[left] + 1
        expect(f > 0 or step == 1, f"the file starts at card frame {position[left]}, not 0")
        expect(step >= 1, f"frame {f} repeats or goes back")
        skipped += step - 1
        previous = position[left]
    expect(skipped == lost, f"the file skips {skipped} frames, the program reported {lost} lost")


def wait_for_size(process, path, size):
    deadline = time.monotonic() + RUN_TIMEOUT
    while not (os.path.exists(path) and os.path.getsize(path) >= size):
        expect(process.poll() is None, f"gainbird-rec left early: status {process.returncode}")
        expect(time.monotonic() < deadline, "the file did not grow within the time limit")
        time.sleep(0.02)


def case_signal(binary, folder, signal_number):
    run = Run(binary, folder, full_range_clip(997))
    out = run.path("out.wav")
    process = subprocess.Popen([binary, "--rate", "8000", out], env=run.env, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True)
    try:
        # The header alone is 44 bytes: past it, at least one block has been written.
        wait_for_size(process, out, 45)
        process.send_signal(signal_number)
        _, stderr = process.communicate(timeout=RUN_TIMEOUT)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
    name = signal.Signals(signal_number).name
    expect(process.returncode == 0, f"status {process.returncode} after {name}, stderr: {stderr!r}")
    expect(f"ended by {name}" in stderr, f"no summary naming {name}: {stderr!r}")
    run.check_file(out, 2, 16, 8000)


CASES = {
    "stereo16": case_stereo16,
    "mono8": case_mono8,
    "trigger": case_trigger,
    "arguments": case_arguments,
    "failures": case_failures,
    "fallback": case_fallback,
    "sigkill": case_sigkill,
    "stall": case_stall,
    "sigterm": lambda binary, folder: case_signal(binary, folder, signal.SIGTERM),
    "sigint": lambda binary, folder: case_signal(binary, folder, signal.SIGINT),
}


def main():
    if len(sys.argv) != 3 or sys.argv[2] not in CASES:
        print(f"usage: {sys.argv[0]} BINARY {{{','.join(CASES)}}}", file=sys.stderr)
        return 2
    binary, case = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory(prefix=f"gainbird-rec-{case}-") as folder:
        try:
            CASES[case](binary, folder)
        except Failure as failure:
            print(f"{case}: {failure}", file=sys.stderr)
            return 1
    print(f"{case}: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
