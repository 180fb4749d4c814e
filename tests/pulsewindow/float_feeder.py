#!/usr/bin/env python3
"""Feeds a float32 stereo pipe source with a sine above full scale, at real-time pace.

Usage: float_feeder.py FIFO RATE [--amplitude A] [--frequency F] [--noise-first S --noise-db D]

This is a microphone whose gain sits ahead of its converter: the samples are floats that may exceed 1.0
(amplitude 5.0 is +14 dBFS), unclipped; the server applies the source's volume to them and only then converts to
the 16-bit stream a recorder takes. So the clipping a recorder sees stops only when the source volume has come
down far enough, not when the samples are merely scaled after clipping.

A pipe source reads what the fifo holds at once and applies its volume then, so the feeder keeps close to the
clock: 10 ms at a time, never more than 40 ms ahead, and after a stall it goes on from where it was rather than
rushing. It prints "feeding" once the first frames are in, and stops quietly when the reader goes away.

With --noise-first S it feeds white noise at an RMS of D dBFS (--noise-db, default -50) for the first S seconds,
a quiet room before somebody plays, and the sine after it.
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
AHEAD_SECONDS = 0.04
BEHIND_SECONDS = 0.1
FIFO_WAIT_SECONDS = 30


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("fifo")
    parser.add_argument("rate", type=int)
    parser.add_argument("--amplitude", type=float, default=5.0)
    parser.add_argument("--frequency", type=float, default=100.0)
    parser.add_argument("--noise-first", type=float, default=0.0)
    parser.add_argument("--noise-db", type=float, default=-50.0)
    args = parser.parse_args()

    # Whole periods of the sine fill one chunk exactly when the frequency divides the chunk rate (100 Hz).
    frames = int(args.rate * CHUNK_SECONDS)
    chunk = array.array("f")
    for n in range(frames):
        value = args.amplitude * math.sin(2 * math.pi * args.frequency * n / args.rate)
        chunk.extend((value, value))
    if sys.byteorder != "little":
        chunk.byteswap()
    data = chunk.tobytes()
    # One second of noise, looped: its chunks in turn.
    generator = random.Random(5)
    noise_rms = 10 ** (args.noise_db / 20)
    noise = []
    for _ in range(100):
        samples = array.array("f")
        for _ in range(frames):
            value = generator.gauss(0.0, noise_rms)
            samples.extend((value, value))
        if sys.byteorder != "little":
            samples.byteswap()
        noise.append(samples.tobytes())
    noise_frames = int(args.noise_first * args.rate)

    deadline = time.monotonic() + FIFO_WAIT_SECONDS
    while not (os.path.exists(args.fifo) and stat.S_ISFIFO(os.stat(args.fifo).st_mode)):
        if time.monotonic() > deadline:
            print("float_feeder: no fifo at %s" % args.fifo, file=sys.stderr)
            return 1
        time.sleep(0.05)
    fd = os.open(args.fifo, os.O_WRONLY)
    start = time.monotonic()
    written = 0
    try:
        while True:
            if written / args.rate < time.monotonic() - start - BEHIND_SECONDS:
                start = time.monotonic() - written / args.rate
            due = (time.monotonic() - start + AHEAD_SECONDS) * args.rate
            if written + frames > due:
                time.sleep(CHUNK_SECONDS / 4)
                continue
            os.write(fd, noise[written // frames % len(noise)] if written < noise_frames else data)
            if written == 0:
                print("feeding", flush=True)
            written += frames
    except OSError as error:
        if error.errno not in (errno.EPIPE, errno.ENOENT, errno.EBADF):
            raise
    finally:
        os.close(fd)
    return 0


if __name__ == "__main__":
    sys.exit(main())
