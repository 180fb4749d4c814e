#!/usr/bin/env python3
"""The level control of gainbird-rec in a closed loop on a real sound server (run by private-server.sh).

Usage: alc_loop.py GAINBIRD_REC GAINBIRD_INFO [down|auto]

A pipe source of 32-bit floats is fed a 100 Hz sine above full scale. The server applies the source's volume to
the floats and only then turns them into the 16-bit samples gainbird-rec records, so at 100 % every recorded
block clips, and a lower volume really takes the clipping away. gainbird-rec --alc MODE --restore-volume
records it; the test checks that the volume pactl reports falls within a second of the first block, that every
step is logged, that the last second of the file no longer clips, and that the volume is back at 100 % once
SIGTERM has ended the recording.

down (the default) gets a sine twice full scale. auto gets one 15 dB above full scale, and its file must hold
no clipped sample later than 1 s after its first block; then it records noise at -50 dBFS (RMS) from 70 %, as a
quiet room sounds, and must leave the volume where it was: it raises only while somebody speaks.
"""

import array
import json
import math
import os
import random
import re
import select
import subprocess
import sys
import threading
import time
import wave

RATE = 44100
CHANNELS = 2
FREQUENCY = 100.0
AMPLITUDES = {"down": 2.0, "auto": 10 ** (15 / 20)}
SOURCE = "gainbird_test_f32"
DESCRIPTION = "Gainbird_Test_Float"
RECORD_SECONDS = 4.0
FALL_WITHIN = 1.0
QUIET_TAIL_SECONDS = 1.0
NOISE_SECONDS = 8.0
NOISE_VOLUME = "70%"
NOISE_RMS = 10 ** (-50 / 20)
TIMEOUT = 60
STEP_REASONS = {
    "down": r"clipped-run totals (\d+)/\d+",
    "auto": r"clipped about (\d+\.\d) dB above full scale, cut \d+\.\d dB",
}


class Failure(Exception):
    pass


def expect(condition, text):
    if not condition:
        raise Failure(text)


def pactl(*arguments):
    return subprocess.run(["pactl"] + list(arguments), capture_output=True, text=True, timeout=TIMEOUT,
                          check=True).stdout


def source_volume():
    """The raw volume of each channel of the test source."""
    return [int(v) for v in re.findall(r"(\d+) / +\d+%", pactl("get-source-volume", SOURCE))]


def sine(amplitude):
    """100 ms of the sine, a whole number of periods, as stereo floats."""
    period = int(RATE / FREQUENCY)
    samples = array.array("f")
    for n in range(period):
        samples.extend([amplitude * math.sin(2 * math.pi * n / period)] * CHANNELS)
    return samples * 10


def noise():
    """1 s of white noise at NOISE_RMS, the same on both channels."""
    generator = random.Random(15)
    samples = array.array("f")
    for _ in range(RATE):
        samples.extend([generator.gauss(0.0, NOISE_RMS)] * CHANNELS)
    return samples


class Feeder(threading.Thread):
    """Writes a sound over and over into the source's fifo at the clock's pace, 10 ms at a time, at most 200 ms
    ahead. The sound can be changed while it runs."""

    def __init__(self, fifo, samples):
        super().__init__(daemon=True)
        self.fifo = fifo
        self.stop = threading.Event()
        self.play(samples)

    def play(self, samples):
        if sys.byteorder != "little":
            samples = array.array("f", samples)
            samples.byteswap()
        self.period = samples.tobytes()  # whole chunks of 10 ms
        self.chunk = 4 * CHANNELS * (RATE // 100)

    def run(self):
        fd = os.open(self.fifo, os.O_WRONLY)
        try:
            start = time.monotonic()
            written = 0
            while not self.stop.is_set():
                # After a stall (a busy machine) it goes on from where it was: a microphone does not deliver
                # what it missed in one burst.
                if written / RATE < time.monotonic() - start - 0.1:
                    start = time.monotonic() - written / RATE
                due = (time.monotonic() - start + 0.2) * RATE
                if written + RATE // 100 > due:
                    time.sleep(0.005)
                    continue
                period = self.period
                chunks = len(period) // self.chunk
                offset = (written // (RATE // 100)) % chunks * self.chunk
                os.write(fd, period[offset:offset + self.chunk])
                written += RATE // 100
        except OSError:
            pass
        finally:
            os.close(fd)


def wait_for_quiet_source():
    """Records the source (parec) until 0.2 s of it in a row holds no sample beyond -20 dBFS; False when that
    does not happen within 10 s."""
    chunk = 4 * CHANNELS // 2 * RATE // 5
    parec = subprocess.Popen(["parec", "-d", SOURCE, "--raw", "--format=s16le", "--rate=%d" % RATE,
                              "--channels=%d" % CHANNELS, "--latency-msec=20"], stdout=subprocess.PIPE)
    deadline = time.monotonic() + 10.0
    try:
        held = b""
        while time.monotonic() < deadline:
            ready, _, _ = select.select([parec.stdout], [], [], 0.5)
            if not ready:
                continue
            data = os.read(parec.stdout.fileno(), chunk)
            if not data:
                return False
            held += data
            while len(held) >= chunk:
                samples = array.array("h", held[:chunk])
                held = held[chunk:]
                if sys.byteorder != "little":
                    samples.byteswap()
                if max(abs(x) for x in samples) < 3277:
                    return True
        return False
    finally:
        parec.terminate()
        parec.wait(timeout=10)


def wave_device(info):
    listing = json.loads(subprocess.run([info, "--json"], capture_output=True, text=True, timeout=TIMEOUT,
                                        check=True).stdout)
    for device in listing.get("waveDevices", []):
        if device.get("name") == DESCRIPTION:
            return device["id"]
    raise Failure("gainbird-info does not list %s: %s" % (DESCRIPTION, listing.get("waveDevices")))


def left_samples(path):
    with wave.open(path, "rb") as w:
        expect(w.getsampwidth() == 2 and w.getnchannels() == CHANNELS, "unexpected format of %s" % path)
        frames = array.array("h", w.readframes(w.getnframes()))
    if sys.byteorder != "little":
        frames.byteswap()
    return frames[0::CHANNELS]


def longest_clipped_runs(path):
    """Per 0.1 s block of the file, the longest finished run of left samples beyond +-32700."""
    frames = left_samples(path)
    block = RATE // 10
    runs = []
    for first in range(0, len(frames) - block + 1, block):
        longest = run = 0
        for f in range(first, first + block):
            if abs(frames[f]) > 32700:
                run += 1
            else:
                longest = max(longest, run)
                run = 0
        runs.append(longest)
    return runs


def record(rec, device, mode, take, seconds, full):
    """Records `seconds` from the first block with gainbird-rec --alc MODE --restore-volume, ended by SIGTERM;
    its standard error, when the volume first fell below `full` (s after the first block), and the volume
    before the end."""
    env = dict(os.environ, GAINBIRD_SOUND="pulse")
    process = subprocess.Popen([rec, "--device", str(device), "--alc", mode, "--restore-volume", take], env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    try:
        deadline = time.monotonic() + TIMEOUT
        while not (os.path.exists(take) and os.path.getsize(take) > 44):
            if process.poll() is not None:
                raise Failure("gainbird-rec left early: %r" % process.stderr.read())
            expect(time.monotonic() < deadline, "no block was written in time")
            time.sleep(0.01)
        first_block = time.monotonic()
        fell_after = None
        while time.monotonic() - first_block < seconds:
            if fell_after is None and max(source_volume()) < max(full):
                fell_after = time.monotonic() - first_block
            time.sleep(0.05)
        before_end = source_volume()
        process.terminate()
        _, stderr = process.communicate(timeout=TIMEOUT)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
    expect(process.returncode == 0, "status %d after SIGTERM: %r" % (process.returncode, stderr))
    return stderr, fell_after, before_end


def main():
    rec, info = sys.argv[1], sys.argv[2]
    mode = sys.argv[3] if len(sys.argv) > 3 else "down"
    folder = os.environ["GAINBIRD_TEST_DIR"]
    fifo = os.path.join(folder, "f32")
    pactl("load-module", "module-pipe-source", "source_name=" + SOURCE, "file=" + fifo, "format=float32le",
          "rate=%d" % RATE, "channels=%d" % CHANNELS, "channel_map=front-left,front-right",
          "source_properties=device.description=" + DESCRIPTION)
    feeder = Feeder(fifo, sine(AMPLITUDES[mode]))
    feeder.start()
    try:
        pactl("set-source-volume", SOURCE, "100%")
        full = source_volume()
        device = wave_device(info)
        take = os.path.join(folder, "take.wav")
        stderr, fell_after, lowered = record(rec, device, mode, take, RECORD_SECONDS, full)
        expect(fell_after is not None and fell_after <= FALL_WITHIN,
               "the source volume did not fall within %.1f s of the first block (fell after %s): %r"
               % (FALL_WITHIN, fell_after, stderr))
        steps = re.findall(r"^gainbird-rec: \d+:\d\d:\d\d\.\d{3} volume (\d+)/(\d+) \([^)]*\) -> (\d+)/(\d+) "
                           r"\([^)]*\) \(" + STEP_REASONS[mode] + r"\)$", stderr, re.M)
        expect(steps, "no volume step was logged: %r" % stderr)
        for old_left, old_right, new_left, new_right, reason in steps:
            expect(int(new_left) < int(old_left) and float(reason) > 0, "a logged step is no reduction: %r" % stderr)
        # Beside each new value its per cent and the gain on the server's cubic scale: the raw pa_volume_t is
        # round(v * 65536 / 65535), and its gain 60 log10(raw / 65536) dB.
        def told(left, right):
            def gain(value):
                raw = round(value * 65536 / 65535)
                return "-inf" if raw == 0 else "%.1f" % (60 * math.log10(raw / 65536))
            per_cent = ["%.1f" % (100 * value / 65535) for value in (left, right)]
            if left == right:
                return "%s %%, %s dB" % (per_cent[0], gain(left))
            return "%s/%s %%, %s/%s dB" % (per_cent[0], per_cent[1], gain(left), gain(right))

        new_values = re.findall(r"-> (\d+)/(\d+) \(([^)]*)\)", stderr)
        expect(new_values, "no volume step tells its per cent and dB: %r" % stderr)
        for left, right, text in new_values:
            expect(text == told(int(left), int(right)),
                   "volume %s/%s is told as %r, expected %r" % (left, right, text, told(int(left), int(right))))
        # Every change is logged: the last step ends where the line stood before the restore.
        expect(round(int(steps[-1][2]) * 65536 / 65535) == lowered[0],
               "the last logged volume %s is not what the server held (%s): %r" % (steps[-1][2], lowered, stderr))
        runs = longest_clipped_runs(take)
        tail = int(QUIET_TAIL_SECONDS * 10)
        expect(len(runs) > tail and max(runs[:3]) > 0, "the first blocks did not clip: %s" % runs)
        expect(all(run == 0 for run in runs[-tail:]), "the last %.1f s still clip: %s" % (QUIET_TAIL_SECONDS, runs))
        if mode == "auto":
            samples = left_samples(take)
            clipped = [i for i in range(1, len(samples)) if abs(samples[i]) > 32700 and abs(samples[i - 1]) > 32700]
            expect(clipped[-1] / RATE <= FALL_WITHIN, "a sample %.3f s after the first block still clipped: %r"
                   % (clipped[-1] / RATE, stderr))
        # Full volume is 100 % and 0 dB on the server's scale.
        expect("put back to 65535/65535 (100.0 %, 0.0 dB)" in stderr, "no restore was logged: %r" % stderr)
        expect(source_volume() == full, "the volume is %s after the end, not %s" % (source_volume(), full))
        print("%s: fell after %.2f s, %d steps, last volume %s, clipped runs per block %s"
              % (mode, fell_after, len(steps), lowered, runs))

        if mode == "auto":
            # A quiet room and nobody speaking: the volume stays.
            feeder.play(noise())
            # The recording starts only once the source delivers the noise: what was written ahead of the sine,
            # or waits in the fifo while the server is slow to read it on a busy machine, is gone by then.
            expect(wait_for_quiet_source(), "the source still delivers the sine 10 s after the noise began")
            pactl("set-source-volume", SOURCE, NOISE_VOLUME)
            room = source_volume()
            stderr, _, during = record(rec, device, mode, take, NOISE_SECONDS, [65536])
            expect(during == room, "the volume moved from %s to %s on noise alone: %r" % (room, during, stderr))
            expect(" volume " not in stderr.replace(" volume of line", ""),
                   "a change was logged on noise alone: %r" % stderr)
            expect(source_volume() == room, "the volume is %s after the end, not %s" % (source_volume(), room))
            print("auto on noise: the volume stayed at %s" % room)
    finally:
        feeder.stop.set()
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except (Failure, subprocess.SubprocessError) as failure:
        print("FAILED: %s" % failure, file=sys.stderr)
        sys.exit(1)
