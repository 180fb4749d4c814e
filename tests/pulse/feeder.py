#!/usr/bin/env python3
"""Feeds a pipe source of a private sound server with the known test signal, at real-time pace.

Usage: feeder.py FIFO KIND RATE [--seconds S] [--late FILE]
  KIND s16stereo: frame n is left = the low 16 bits of mix(n) as a signed sample (loud, full range), right =
                  bits 16..21 of mix(n) minus 32 (quiet, within +-32); 16-bit little-endian.
  KIND u8mono:    sample n is the top byte of mix(n), unsigned 8-bit.
  KIND s16speech: a stand-in for a voice, for measuring what a program costs on a real microphone's signal
                  rather than for checking frames: syllables of a few hundred ms (a low voiced tone with its
                  harmonics, some with a noisy onset) between short pauses, their loudness varying from quiet to
                  the occasional peak near full scale; 16-bit little-endian stereo, the right channel a little
                  quieter than the left. The same every run.
n counts frames modulo PERIOD from 0, the first frame written. The tests compute the same signal (signal.h)
to find where a recording starts and to check every frame after it.

A pipe source takes whatever the fifo holds at once, so the feeder keeps to the clock itself: it writes 10 ms
at a time, never more than 200 ms ahead of the wall clock. When the fifo was full for a while (nobody read the
source) it does not rush to catch up, which would flood the next recording: it goes on from where it was, at
the clock's pace again, and the signal stays unbroken. It waits (bounded) for the server to create the fifo,
and stops quietly when the fifo goes away or the reader is gone, or after --seconds when given. It prints
"feeding" once the first frames are in the fifo, for whoever waits for the signal to be there.

A feeder starved of CPU time can fall behind: the fifo runs dry and a PipeWire source fills the gap with silence
(PulseAudio's waits). With --late, each chunk written with less than LATE_SECONDS of lead appends a line to FILE:
its first signal frame (0..PERIOD-1), before which the source may have given silence. The tests accept silence
in a recording only right before such a frame, so that a gap of the feeder's is told apart from one of the
server or of the program under test.
"""

import argparse
import array
import errno
import math
import os
import random
import stat
import sys
import time

CHUNK_SECONDS = 0.01
AHEAD_SECONDS = 0.2
BEHIND_SECONDS = 0.1
# A PipeWire source takes a graph period (1024 frames, 23 ms, in the private servers) from the fifo at a time:
# with less lead than two of them, it may have found the fifo short.
LATE_SECONDS = 0.05
FIFO_WAIT_SECONDS = 30
# The signal repeats after this many frames (about 24 s at 44.1 kHz): far longer than any test recording, and
# short enough to build once at start instead of computing every frame while feeding.
PERIOD = 1 << 20


def mix(n):
    x = (n * 0x9E3779B1) & 0xFFFFFFFF
    x ^= x >> 16
    x = (x * 0x85EBCA6B) & 0xFFFFFFFF
    x ^= x >> 13
    return x


def speech_period():
    """One period of the s16speech signal (see the usage above)."""
    rate = 44100
    shuffle = random.Random(1801)
    left = array.array("h", bytes(2 * PERIOD))
    n = 0
    while n < PERIOD:
        pause = int(rate * shuffle.uniform(0.04, 0.25))
        length = int(rate * shuffle.uniform(0.12, 0.4))
        start = n + pause
        loudness = shuffle.choice((0.1, 0.2, 0.35, 0.5, 0.7, 1.0, 1.3))
        pitch = shuffle.uniform(100.0, 220.0)
        noisy = shuffle.random() < 0.3
        for k in range(min(length, PERIOD - start)):
            envelope = math.sin(math.pi * k / length) ** 2
            t = k / rate
            voiced = (math.sin(2 * math.pi * pitch * t) + 0.5 * math.sin(4 * math.pi * pitch * t) +
                      0.25 * math.sin(6 * math.pi * pitch * t)) / 1.75
            hiss = shuffle.uniform(-1.0, 1.0) * max(0.0, 1.0 - k / (0.05 * rate)) if noisy else 0.0
            left[start + k] = max(-32767, min(32767, int(32767 * loudness * envelope * (voiced + hiss))))
        n = start + length
    values = array.array("h", bytes(4 * PERIOD))
    values[0::2] = left
    values[1::2] = array.array("h", (3 * v // 4 for v in left))
    if sys.byteorder != "little":
        values.byteswap()
    return values.tobytes()


def one_period(kind):
    if kind == "s16speech":
        return speech_period()
    if kind == "s16stereo":
        values = array.array("h")
        for n in range(PERIOD):
            x = mix(n)
            left = x & 0xFFFF
            values.append(left - 65536 if left >= 32768 else left)
            values.append(((x >> 16) & 0x3F) - 32)
        if sys.byteorder != "little":
            values.byteswap()
        return values.tobytes()
    return bytes(mix(n) >> 24 for n in range(PERIOD))


def wait_for_fifo(path):
    deadline = time.monotonic() + FIFO_WAIT_SECONDS
    while time.monotonic() < deadline:
        try:
            if stat.S_ISFIFO(os.stat(path).st_mode):
                return True
        except FileNotFoundError:
            pass
        time.sleep(0.05)
    return False


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("fifo")
    parser.add_argument("kind", choices=["s16stereo", "s16speech", "u8mono"])
    parser.add_argument("rate", type=int)
    parser.add_argument("--seconds", type=float, default=0.0)
    parser.add_argument("--late")
    args = parser.parse_args()

    signal = one_period(args.kind)
    frame_bytes = 1 if args.kind == "u8mono" else 4
    if not wait_for_fifo(args.fifo):
        print("feeder: no fifo at %s" % args.fifo, file=sys.stderr)
        return 1
    # The source holds the fifo open for reading, so this does not block.
    fd = os.open(args.fifo, os.O_WRONLY)
    frames_per_chunk = int(args.rate * CHUNK_SECONDS)
    late = open(args.late, "a", buffering=1) if args.late else None
    start = time.monotonic()
    written = 0
    try:
        while args.seconds <= 0 or written < args.seconds * args.rate:
            lead = written / args.rate - (time.monotonic() - start)
            if lead < -BEHIND_SECONDS:
                start = time.monotonic() - written / args.rate
            due = (time.monotonic() - start + AHEAD_SECONDS) * args.rate
            if written + frames_per_chunk > due:
                time.sleep(CHUNK_SECONDS / 2)
                continue
            if late is not None and written > 0 and lead < LATE_SECONDS:
                late.write("%d\n" % (written % PERIOD))
            first = (written % PERIOD) * frame_bytes
            last = first + frames_per_chunk * frame_bytes
            os.write(fd, signal[first:last] if last <= len(signal) else signal[first:] + signal[:last - len(signal)])
            if written == 0:
                print("feeding", flush=True)
            written += frames_per_chunk
    except OSError as error:
        if error.errno not in (errno.EPIPE, errno.ENOENT, errno.EBADF):
            raise
    finally:
        os.close(fd)
        if late is not None:
            late.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
