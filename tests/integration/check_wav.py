#!/usr/bin/env python3
"""Checks a WAV file that gainbird-rec recorded from the virtual card against what the card fed.

The file is read with Python's own `wave` module, a reader independent of Gainbird's code. The card's input
is a "samples" signal: its 16-bit samples, interleaved by the clip's channel count, looped from frame 0 of the
recording; a mono clip feeds both channels, a mono recording takes the left channel, and an 8-bit recording
holds (sample >> 8) + 128 as unsigned bytes.

As a module: check_recording() returns the list of problems found (empty when the file is right).
As a program: check_wav.py FILE CARD.json --channels N --bits B --rate R --block-frames F [--frames N]
[--start-frame S]; exits 1 and prints the problems when there are any.
"""

import argparse
import json
import os
import struct
import sys
import wave


def card_clip(card_path):
    """The (samples, channels) of input 0 of a card description."""
    with open(card_path, encoding="utf-8") as f:
        card = json.load(f)
    signal = card["inputs"][0]["signal"]
    if signal["kind"] != "samples":
        raise ValueError(f"{card_path}: input 0 is not a samples signal")
    return signal["samples"], signal.get("channels", 1)


def expected_sample(clip, clip_channels, frame, channel, bits):
    """The value the card delivers for `channel` (0 left, 1 right) of absolute frame `frame`."""
    clip_frames = len(clip) // clip_channels
    base = (frame % clip_frames) * clip_channels
    value = clip[base + (channel if clip_channels == 2 else 0)]
    return (value >> 8) + 128 if bits == 8 else value


def read_samples(reader):
    """Every sample of the file as integers, interleaved: signed for 16 bits, unsigned bytes for 8."""
    data = reader.readframes(reader.getnframes())
    if reader.getsampwidth() == 1:
        return list(data)
    return list(struct.unpack(f"<{len(data) // 2}h", data))


def check_recording(path, clip, clip_channels, channels, bits, rate, block_frames, frames=None, start_frame=0):
    """Problems with the recording at `path`, in the order found.

    `frames`: the exact frame count the file must hold; None asks only for at least one whole block.
    `start_frame`: the card frame the file's first frame must be.
    """
    problems = []
    try:
        reader = wave.open(path, "rb")
    except (OSError, wave.Error, EOFError) as error:
        return [f"{path}: not a readable WAV file: {error}"]
    with reader:
        for name, got, want in (
            ("channels", reader.getnchannels(), channels),
            ("sample width", reader.getsampwidth(), bits // 8),
            ("rate", reader.getframerate(), rate),
        ):
            if got != want:
                problems.append(f"{name} is {got}, expected {want}")
        if problems:
            return problems
        count = reader.getnframes()
        samples = read_samples(reader)

    # A finished file describes itself: its data size covers the whole file after the 44-byte header.
    size = os.path.getsize(path)
    block_align = channels * bits // 8
    if size != 44 + count * block_align:
        problems.append(f"data size field says {count} frames, but the file has {size} bytes")
    with open(path, "rb") as f:
        riff = struct.unpack("<4sI", f.read(8))
    if riff != (b"RIFF", size - 8):
        problems.append(f"RIFF header {riff} does not match the file size {size}")

    if frames is not None and count != frames:
        problems.append(f"{count} frames, expected {frames}")
    if count == 0 or count % block_frames != 0:
        problems.append(f"{count} frames is not a positive whole number of {block_frames}-frame blocks")

    mismatches = 0
    for frame in range(count):
        for channel in range(channels):
            got = samples[frame * channels + channel]
            want = expected_sample(clip, clip_channels, start_frame + frame, channel, bits)
            if got != want:
                if mismatches < 5:
                    problems.append(f"frame {frame} channel {channel}: {got}, the card fed {want}")
                mismatches += 1
    if mismatches > 5:
        problems.append(f"... {mismatches} samples differ in all")
    return problems


def check_cut_recording(path, clip, clip_channels, channels, bits, rate):
    """Problems with a recording whose program was killed: the header must be readable and describe whole
    frames that are all in the file, at most one second fewer than the file holds, each as the card fed it."""
    try:
        reader = wave.open(path, "rb")
    except (OSError, wave.Error, EOFError) as error:
        return [f"{path}: not a readable WAV file: {error}"]
    with reader:
        count = reader.getnframes()
        samples = read_samples(reader)
    block_align = channels * bits // 8
    on_disk = (os.path.getsize(path) - 44) // block_align
    problems = []
    if count > on_disk:
        problems.append(f"the header describes {count} frames, the file holds only {on_disk}")
    if count < on_disk - rate:
        problems.append(f"the header describes {count} frames, more than a second fewer than the {on_disk} "
                        f"in the file")
    for frame in range(min(count, on_disk)):
        for channel in range(channels):
            want = expected_sample(clip, clip_channels, frame, channel, bits)
            if samples[frame * channels + channel] != want:
                problems.append(f"frame {frame} channel {channel} differs from what the card fed")
                return problems
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("file")
    parser.add_argument("card")
    parser.add_argument("--channels", type=int, required=True)
    parser.add_argument("--bits", type=int, required=True)
    parser.add_argument("--rate", type=int, required=True)
    parser.add_argument("--block-frames", type=int, required=True)
    parser.add_argument("--frames", type=int)
    parser.add_argument("--start-frame", type=int, default=0)
    args = parser.parse_args()
    clip, clip_channels = card_clip(args.card)
    problems = check_recording(args.file, clip, clip_channels, args.channels, args.bits, args.rate,
                               args.block_frames, args.frames, args.start_frame)
    for problem in problems:
        print(f"{args.file}: {problem}", file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
