#!/usr/bin/env python3
"""Runs the real gainbird-rec on the virtual sound card and checks what it did.

Usage: rec_driver.py BINARY CASE, CASE one of the names in CASES. Each case writes its card description
into a fresh temporary folder, runs the program there with GAINBIRD_SOUND=virtual and GAINBIRD_VIRTUAL_CARD
set, and checks exit status, messages and the file (with check_wav, which reads it with Python's `wave`).
Exits 0 when everything holds, else prints what did not and exits 1.
"""

import contextlib
import json
import math
import re
import os
import pty
import resource
import select
import signal
import struct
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


@contextlib.contextmanager
def running(arguments, **options):
    """The program started with `arguments` (Popen's options); killed on the way out if it still runs, as
    after a check that failed."""
    process = subprocess.Popen(arguments, **options)
    try:
        yield process
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()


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
        (["--trigger", "32769", out], "--trigger must be from 0 to 32768"),
        (["-r", "70000", out], "-r must be from 1 to 65535"),
        ([run.path("take.MP3")], "gainbird-rec writes WAV (PCM) only, not .mp3"),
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
    expect(not os.path.exists(run.path("take.MP3")), "a file of another format's name was made")
    result = run.run(["--help"])
    expect(result.returncode == 0, f"--help: status {result.returncode}")
    for part in ("Usage: gainbird-rec", "GAINBIRD_SOUND", "GAINBIRD_VIRTUAL_CARD", "--seconds", "-V, --version"):
        expect(part in result.stdout, f"--help does not mention {part!r}")
    # The version is the project's, as CMake knows it.
    version = f"gainbird-rec {os.environ['GAINBIRD_PROJECT_VERSION']}\n"
    for option in ("--version", "-V"):
        result = run.run([option])
        expect((result.returncode, result.stdout, result.stderr) == (0, version, ""),
               f"{option}: status {result.returncode}, stdout {result.stdout!r}, stderr {result.stderr!r}")


def streamed(data, frames, block_align):
    """The WAV bytes a stream carried, checked for the largest sizes a stream has and then given the sizes of a
    file of that length, so that check_wav can read them."""
    expect(len(data) == 44 + frames * block_align, f"{len(data)} bytes streamed, expected {44 + frames * block_align}")
    sizes = struct.unpack_from("<I", data, 4)[0], struct.unpack_from("<I", data, 40)[0]
    expect(sizes == (0xFFFFFFFF, 0xFFFFFFFF - 36), f"the stream's sizes are {sizes}, not the largest")
    return data[:4] + struct.pack("<I", len(data) - 8) + data[8:40] + struct.pack("<I", len(data) - 44) + data[44:]


def read_all(fd, deadline):
    """Everything from `fd` until its other end is closed (EIO on a pty), within the deadline."""
    got = b""
    while True:
        expect(time.monotonic() < deadline, "the output did not end within the time limit")
        ready, _, _ = select.select([fd], [], [], 0.1)
        if not ready:
            continue
        try:
            chunk = os.read(fd, 65536)
        except OSError:
            return got
        if not chunk:
            return got
        got += chunk


def case_stdout(binary, folder):
    # FILE "-" writes the WAV to standard output (a pipe), streamed as to a fifo. The live meter is drawn on
    # standard error, a terminal here, and nothing of it, nor any message, reaches the WAV data.
    run = Run(binary, folder, full_range_clip(997))
    frames = whole_blocks(1, 44100)
    terminal, terminal_end = pty.openpty()
    try:
        with running([binary, "--seconds", "1", "-"], env=run.env, cwd=folder, stdout=subprocess.PIPE,
                     stderr=terminal_end) as process:
            os.close(terminal_end)
            deadline = time.monotonic() + RUN_TIMEOUT
            data = read_all(process.stdout.fileno(), deadline)
            meter = read_all(terminal, deadline).decode("utf-8", "replace")
            process.wait(timeout=RUN_TIMEOUT)
    finally:
        os.close(terminal)
    expect(process.returncode == 0, f"status {process.returncode}, stderr {meter!r}")
    # The card of these tests has no peak meter, which the meter says in place of the bars.
    expect(re.search(r"\rL \(no peak meter\)  clip \d+ +R \(no peak meter\)  clip \d+ +0:00:0\d", meter),
           f"no live meter on the terminal: {meter!r}")
    expect(f"gainbird-rec: wrote {frames * 4} bytes (1.000 s) to standard output" in meter, f"no summary: {meter!r}")
    patched = run.path("patched.wav")
    with open(patched, "wb") as f:
        f.write(streamed(data, frames, 4))
    run.check_file(patched, 2, 16, 44100, frames=frames)
    expect(sorted(os.listdir(folder)) == ["card.json", "patched.wav"], f"a file was made: {os.listdir(folder)}")

    # Standard output on a terminal would show the WAV data as text: refused before anything is opened.
    terminal, terminal_end = pty.openpty()
    try:
        result = subprocess.run([binary, "--seconds", "1", "-"], env=run.env, stdout=terminal_end,
                                stderr=subprocess.PIPE, text=True, timeout=RUN_TIMEOUT)
    finally:
        os.close(terminal)
        os.close(terminal_end)
    expect_status(result, 2, "standard output is a terminal")


def wait_for_line(process, part):
    """The first line of the process's stderr, which must contain `part`, read within the time limit."""
    deadline = time.monotonic() + RUN_TIMEOUT
    line = b""
    while not line.endswith(b"\n"):
        expect(time.monotonic() < deadline, f"no line on stderr within the time limit; got {line!r}")
        ready, _, _ = select.select([process.stderr], [], [], 0.1)
        if ready:
            byte = os.read(process.stderr.fileno(), 1)
            expect(byte, f"stderr ended after {line!r}")
            line += byte
    text = line.decode()
    expect(part in text, f"expected {part!r} on stderr; got {text!r}")
    return text


def case_fifo(binary, folder):
    # A fifo that nobody reads: the program says it waits for a reader, and SIGTERM ends the wait with the
    # usual summary and status 0 (the wait used to block in the system, deaf to every signal but SIGKILL).
    run = Run(binary, folder, full_range_clip(997))
    fifo = run.path("out.fifo")
    os.mkfifo(fifo)
    with running([binary, "--seconds", "1", fifo], env=run.env, stderr=subprocess.PIPE) as process:
        wait_for_line(process, f"gainbird-rec: waiting for a reader on the fifo {fifo}")
        process.send_signal(signal.SIGTERM)
        _, rest = process.communicate(timeout=RUN_TIMEOUT)
    rest = rest.decode()
    expect(process.returncode == 0, f"status {process.returncode} after SIGTERM: {rest!r}")
    expect(f"gainbird-rec: wrote 0 bytes (0.000 s) to {fifo}, ended by SIGTERM while it waited for a reader" in rest,
           f"no summary naming SIGTERM: {rest!r}")

    # --repair refuses the fifo at once, without waiting for a writer.
    expect_status(run.run(["--repair", fifo]), 1, "not a regular file (a fifo)")

    # A reader that comes while the program waits gets the whole recording, streamed.
    with running([binary, "--seconds", "1", fifo], env=run.env, stderr=subprocess.PIPE) as process:
        wait_for_line(process, "waiting for a reader")
        reader = os.open(fifo, os.O_RDONLY)
        try:
            data = read_all(reader, time.monotonic() + RUN_TIMEOUT)
        finally:
            os.close(reader)
        _, rest = process.communicate(timeout=RUN_TIMEOUT)
    expect(process.returncode == 0, f"status {process.returncode} with a reader: {rest!r}")
    frames = whole_blocks(1, 44100)
    patched = run.path("patched.wav")
    with open(patched, "wb") as f:
        f.write(streamed(data, frames, 4))
    run.check_file(patched, 2, 16, 44100, frames=frames)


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
        # The card has one device. The component's text has two blanks after its colon; the terminal gets one.
        (["--seconds", "1", "--device", "1", out], None,
         "gainbird-rec: Could not open the input device for recording: The device number is out of range.\n"),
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
    with running([binary, "--rate", str(rate), "--seconds", "10", out], env=run.env, stdout=subprocess.DEVNULL,
                 stderr=subprocess.PIPE, text=True) as process:
        wait_for_size(process, out, 44 + rate * 4)
        process.send_signal(signal.SIGSTOP)
        time.sleep(8)
        process.send_signal(signal.SIGCONT)
        _, stderr = process.communicate(timeout=RUN_TIMEOUT)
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
    with running([binary, "--rate", "8000", out], env=run.env, stdout=subprocess.PIPE,
                 stderr=subprocess.PIPE, text=True) as process:
        # The header alone is 44 bytes: past it, at least one block has been written.
        wait_for_size(process, out, 45)
        process.send_signal(signal_number)
        _, stderr = process.communicate(timeout=RUN_TIMEOUT)
    name = signal.Signals(signal_number).name
    expect(process.returncode == 0, f"status {process.returncode} after {name}, stderr: {stderr!r}")
    expect(f"ended by {name}" in stderr, f"no summary naming {name}: {stderr!r}")
    run.check_file(out, 2, 16, 8000)


def check_take(run, names, frames_per_file, total_frames, result):
    """The files `names` of one take, in order: each a finished WAV file of `frames_per_file` frames (the last
    what is left of `total_frames`), holding the card's signal on from where the one before it ended; and the
    summary lists each with its length."""
    expect(sorted(os.listdir(run.folder)) == sorted(["card.json"] + names + [n for n in os.listdir(run.folder)
                                                                             if n.startswith("keep")]),
           f"files in the folder: {sorted(os.listdir(run.folder))}, expected {names}")
    start = 0
    for index, name in enumerate(names):
        frames = frames_per_file if index + 1 < len(names) else total_frames - start
        problems = check_wav.check_recording(run.path(name), run.clip, run.clip_channels, 2, 16, 44100,
                                             block_frames=1, frames=frames, start_frame=start)
        expect(not problems, f"{name}: " + "\n".join(problems))
        expect(f"  {run.path(name)}: {frames * 4} bytes ({frames / 44100:.3f} s)\n" in result.stderr,
               f"the summary does not list {name} with {frames} frames: {result.stderr!r}")
        start += frames
    expect(start == total_frames, f"the files hold {start} frames, expected {total_frames}")
    expect(result.stderr.startswith(f"gainbird-rec: wrote {total_frames * 4} bytes "
                                    f"({total_frames / 44100:.3f} s) to {len(names)} files\n"),
           f"summary: {result.stderr!r}")


def case_cut_size(binary, folder):
    # Files cut at 60044 bytes: 15000 frames each, the cut inside a block. out-3.wav exists and is skipped.
    run = Run(binary, folder, full_range_clip(997))
    with open(run.path("out-3.wav"), "wb") as kept:
        kept.write(b"keep")
    env = dict(run.env, GAINBIRD_MAX_FILE_BYTES="60044")
    result = subprocess.run([binary, "--seconds", "1", run.path("out.wav")], env=env, capture_output=True,
                            text=True, timeout=RUN_TIMEOUT)
    expect(result.returncode == 0, f"status {result.returncode}: {result.stderr!r}")
    with open(run.path("out-3.wav"), "rb") as kept:
        expect(kept.read() == b"keep", "out-3.wav was overwritten")
    os.rename(run.path("out-3.wav"), run.path("keep-out-3.wav"))
    check_take(run, ["out.wav", "out-2.wav", "out-4.wav"], 15000, 44100, result)
    # A limit that is no number of bytes is refused before anything is recorded.
    result = subprocess.run([binary, "--seconds", "1", run.path("bad.wav")], capture_output=True, text=True,
                            env=dict(run.env, GAINBIRD_MAX_FILE_BYTES="44"), timeout=RUN_TIMEOUT)
    expect_status(result, 1, "GAINBIRD_MAX_FILE_BYTES must be a whole number of bytes from 45 to 4294967295")
    expect(not os.path.exists(run.path("bad.wav")), "a file was made under a refused limit")


def case_cut_time(binary, folder):
    # --max-file-time 0.4: 17640 frames a file, the last the half block that is left.
    run = Run(binary, folder, full_range_clip(997))
    result = run.run(["--max-file-time", "0.4", "--seconds", "1", run.path("out.wav")])
    expect(result.returncode == 0, f"status {result.returncode}: {result.stderr!r}")
    check_take(run, ["out.wav", "out-2.wav", "out-3.wav"], 17640, 44100, result)


def case_strftime(binary, folder):
    # Three files of one second, each named for the second its first frame was captured.
    run = Run(binary, folder, full_range_clip(997))
    before = int(time.time())
    result = run.run(["--use-strftime", "--max-file-time", "1", "--seconds", "3",
                      run.path("rec-%Y%m%d-%H%M%S.wav")])
    after = int(time.time())
    expect(result.returncode == 0, f"status {result.returncode}: {result.stderr!r}")
    names = sorted(n for n in os.listdir(folder) if n.startswith("rec-"))
    expect(len(names) == 3, f"files: {names}")
    moments = [int(time.mktime(time.strptime(n, "rec-%Y%m%d-%H%M%S.wav"))) for n in names]
    expect(before <= moments[0] <= after and moments[1:] == [moments[0] + 1, moments[0] + 2],
           f"names {names} for a run from {before} to {after}")
    check_take(run, names, 44100, 3 * 44100, result)


CASES = {
    "cut_size": case_cut_size,
    "cut_time": case_cut_time,
    "strftime": case_strftime,
    "stereo16": case_stereo16,
    "mono8": case_mono8,
    "trigger": case_trigger,
    "arguments": case_arguments,
    "failures": case_failures,
    "fallback": case_fallback,
    "sigkill": case_sigkill,
    "stall": case_stall,
    "stdout": case_stdout,
    "fifo": case_fifo,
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
