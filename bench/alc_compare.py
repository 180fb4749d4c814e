#!/usr/bin/env python3
"""Gainbird's level control, in gainbird-rec and in the window, beside the WebRTC analog gain control, on speech
or music, on one private sound server.

Usage: alc_compare.py GAINBIRD_REC GAINBIRD_INFO [--runs N] [--contenders down,auto,window,peer] [--once LIST]
                     [--no-extra] [--voice VOICE] [--text 1|2] [--input speech|music] [--screenshot PNG]
       (run inside tests/pulse/private-server.sh, as alc-compare.sh does; it works in GAINBIRD_TEST_DIR)

The input is about 70 s of espeak-ng speech: nine sentences with pauses of 1.5 to 7 s, turned into 32-bit floats
and amplified so that its highest peak lies 15 dB above full scale, unclipped. It is fed in real time to a float32
pipe source, so the source's volume acts on it before the server turns it into the 16-bit samples a recorder
takes, as a microphone's analog gain acts ahead of its converter. Each contender starts at 100 % and records the
same input, one after the other:
  down, updown, auto  gainbird-rec --alc MODE on the pipe source;
  window              the desktop program gainbird on a private Xvfb display, driven with xdotool as a person
                      would: the pipe source chosen in its three lists (typed), "Auto" chosen, the speaker
                      button pressed; parec records the pipe source beside it, after the source volume;
  peer                PulseAudio's module-echo-cancel with the WebRTC analog gain control on the pipe source
                      (it turns the pipe source's volume), and gainbird-rec --alc off recording the pipe source,
                      so that every contender is measured on the 16-bit stream after the source volume.
With --input music the input is about 60 s of music of our own making (alc_inputs.py): plucked chords with drums
and a sustained organ chord, loud, and soft passages 28 and 25 dB down; its loud passages take the sentences'
place below. With --text 2 the sentences are another text (alc_inputs.SENTENCES_OTHER), for other voices.
Contenders named in --once run in the first run only. In the first run each contender also gets 60 s of pink noise at -50 dBFS (RMS) from 70 % (a quiet room, nobody
speaking) and the first 12 s of the speech from 30 % (a too-quiet start).

Measured on the left channel of the 16-bit file, the file aligned to the input by the first sample of the speech:
  a clipped run is 2 or more samples at full scale (32767 or -32768) in a row;
  the first loud block is the first 0.1 s of the file that holds a sample beyond -20 dBFS;
  the clipped samples after the first second are those of runs that start more than 1 s after the first loud
  block; "not at a new peak" leaves out the runs where the input rises above every earlier peak of it (within
  10 ms), which no control that acts on the volume can foresee;
  the sentences' peaks: the highest sample of each sentence (its span), in dBFS; the table shows their median;
  the loudness is the RMS of the last three sentences (their spans in the input, silence at either end left out),
  and for comparison that of all nine;
  a volume rise in a pause is a rise of the source's volume (pactl subscribe) that comes more than 0.1 s (the
  time a change takes to be seen) after the end of a sentence and before the start of the next: the half second
  after a sentence, where breath and reverb trail off, counts as pause.
The table shows the median over the runs (the noise and the quiet start: the first run). Each take's log of
volume changes is kept in the work folder as log-CONTENDER.txt while the server runs.
"""

import argparse
import array
import json
import math
import os
import random
import re
import shutil
import signal
import statistics
import subprocess
import sys
import threading
import time
import wave

import alc_inputs
import alc_window

RATE = 44100
CHANNELS = 2
SOURCE = "gainbird_bench_f32"
DESCRIPTION = "Gainbird_Bench_Float"
PEER_SOURCE = "gainbird_bench_webrtc"
PEER_SINK = "gainbird_bench_webrtc_sink"
FULL_SCALE_DB = 15.0
LEAD_SECONDS = 1.0
TAIL_SECONDS = 1.0
SENTENCES = [
    ("The quick brown fox jumps over the lazy dog near the river bank.", 1.5),
    ("Please record this message carefully, and keep the level steady all the time.", 3.0),
    ("Seven silver ships sailed slowly past the harbour lights at midnight.", 7.0),
    ("A sudden shout rang out across the empty hall.", 2.0),
    ("We measured the noise in the room twice, once before lunch and once after.", 4.5),
    ("Yes.", 1.5),
    ("Could you turn the microphone down a little, it is far too loud now?", 6.0),
    ("Numbers like forty two, nineteen and three hundred came up again and again.", 2.5),
    ("Thank you for listening, this is the end of the test recording.", 3.5),
]
PAUSE_GRACE = 0.1
NEW_PEAK_WINDOW = RATE // 100
LOUD_BLOCK_DB = -20.0
QUIET_START = 0.30
QUIET_SECONDS = 12.0
NOISE_SECONDS = 60.0
NOISE_START = 0.70
NOISE_DB = -50.0
TIMEOUT = 60


def db(value):
    return 20 * math.log10(value) if value > 0 else -math.inf


def run(arguments, **kwargs):
    return subprocess.run(arguments, capture_output=True, text=True, timeout=TIMEOUT, check=True, **kwargs).stdout


def pactl(*arguments):
    return run(["pactl"] + list(arguments))


# ---------------------------------------------------------------- the input


def speech_input(folder, voice="en", sentences=SENTENCES):
    """The speech as mono floats at RATE, and the sentences' spans (first and last sample, in the input)."""
    samples = array.array("f")
    spans = []
    samples.extend([0.0] * int(LEAD_SECONDS * RATE))
    for number, (text, pause) in enumerate(sentences):
        path = os.path.join(folder, "sentence%d.wav" % number)
        run(["espeak-ng", "-v", voice, "-s", "160", "-w", path, text])
        raw = subprocess.run(["sox", path, "-t", "f32", "-r", str(RATE), "-c", "1", "-"], capture_output=True,
                             timeout=TIMEOUT, check=True).stdout
        sentence = array.array("f", raw)
        if sys.byteorder != "little":
            sentence.byteswap()
        # The span leaves out the silence espeak-ng puts at either end.
        peak = max(abs(x) for x in sentence)
        loud = [i for i, x in enumerate(sentence) if abs(x) > peak * 0.003]
        spans.append((len(samples) + loud[0], len(samples) + loud[-1]))
        samples.extend(sentence)
        samples.extend([0.0] * int(pause * RATE))
    samples.extend([0.0] * int(TAIL_SECONDS * RATE))
    gain = 10 ** (FULL_SCALE_DB / 20) / max(abs(x) for x in samples)
    return array.array("f", (x * gain for x in samples)), spans


def pink_noise(seconds, level_db):
    """Pink noise (Paul Kellet's filter of white noise), RMS at level_db."""
    generator = random.Random(17)
    b = [0.0] * 7
    out = array.array("f")
    for _ in range(int(seconds * RATE)):
        white = generator.gauss(0.0, 1.0)
        b[0] = 0.99886 * b[0] + white * 0.0555179
        b[1] = 0.99332 * b[1] + white * 0.0750759
        b[2] = 0.96900 * b[2] + white * 0.1538520
        b[3] = 0.86650 * b[3] + white * 0.3104856
        b[4] = 0.55000 * b[4] + white * 0.5329522
        b[5] = -0.7616 * b[5] - white * 0.0168980
        out.append(b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + white * 0.5362)
        b[6] = white * 0.115926
    rms = math.sqrt(sum(x * x for x in out) / len(out))
    gain = 10 ** (level_db / 20) / rms
    return array.array("f", (x * gain for x in out))


def stereo_bytes(mono):
    stereo = array.array("f", bytes(8 * len(mono)))
    stereo[0::2] = mono
    stereo[1::2] = mono
    if sys.byteorder != "little":
        stereo.byteswap()
    return stereo.tobytes()


class Feeder(threading.Thread):
    """Keeps the pipe source fed at the clock's pace, 10 ms at a time, at most 40 ms ahead: silence, or a sound
    that play() hands over (and tells when its first frame went out)."""

    CHUNK = RATE // 100

    def __init__(self, fifo):
        super().__init__(daemon=True)
        self.fifo = fifo
        self.stop = threading.Event()
        self.lock = threading.Lock()
        self.sound = None
        self.position = 0
        self.started = None
        self.done = threading.Event()
        self.silence = bytes(8 * self.CHUNK)

    def play(self, data):
        with self.lock:
            self.done.clear()
            self.started = None
            self.position = 0
            self.sound = data

    def run(self):
        fd = os.open(self.fifo, os.O_WRONLY)
        try:
            start = time.monotonic()
            written = 0
            while not self.stop.is_set():
                now = time.monotonic()
                if written / RATE < now - start - 0.1:
                    start = now - written / RATE  # after a stall: on from here, no rush
                if written + self.CHUNK > (now - start + 0.04) * RATE:
                    time.sleep(0.0025)
                    continue
                with self.lock:
                    chunk = self.silence
                    if self.sound is not None:
                        if self.started is None:
                            self.started = start + written / RATE
                        chunk = self.sound[self.position:self.position + len(self.silence)]
                        self.position += len(chunk)
                        if self.position >= len(self.sound):
                            self.sound = None
                            self.done.set()
                        chunk += self.silence[len(chunk):]
                os.write(fd, chunk)
                written += self.CHUNK
        except OSError:
            pass
        finally:
            os.close(fd)


class VolumeWatch:
    """Every volume the source takes, with the time it was seen (pactl subscribe, then a read)."""

    def __init__(self, index):
        self.index = index
        self.changes = []
        self.process = subprocess.Popen(["pactl", "subscribe"], stdout=subprocess.PIPE, text=True)
        self.thread = threading.Thread(target=self.watch, daemon=True)
        self.thread.start()

    def watch(self):
        pattern = re.compile(r"Event 'change' on source #%d$" % self.index)
        last = None
        for line in self.process.stdout:
            if not pattern.match(line.strip()):
                continue
            at = time.monotonic()
            try:
                volume = source_volume(SOURCE)
            except subprocess.SubprocessError:
                continue
            if volume != last:
                self.changes.append((at, volume))
                last = volume

    def close(self):
        self.process.terminate()
        self.process.wait()
        self.thread.join(5)


def source_volume(source):
    return max(int(v) for v in re.findall(r"(\d+) / +\d+%", pactl("get-source-volume", source)))


def source_index(source):
    for line in pactl("list", "short", "sources").splitlines():
        fields = line.split("\t")
        if fields[1] == source:
            return int(fields[0])
    raise RuntimeError("no source %s" % source)


def wave_device(info):
    listing = json.loads(run([info, "--json"]))
    for device in listing.get("waveDevices", []):
        if device.get("name") == DESCRIPTION:
            return device["id"]
    raise RuntimeError("gainbird-info does not list %s" % DESCRIPTION)


# ---------------------------------------------------------------- one take


class RecRecording:
    """gainbird-rec recording the source into `path` with --alc `mode`."""

    def __init__(self, rec, device, mode, path):
        self.path = path
        self.process = subprocess.Popen([rec, "--device", str(device), "--alc", mode, "--quiet", path],
                                        env=dict(os.environ, GAINBIRD_SOUND="pulse"), stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE, text=True)

    def wait_until_recording(self):
        deadline = time.monotonic() + TIMEOUT
        while not (os.path.exists(self.path) and os.path.getsize(self.path) > 44 + RATE * 4 // 10):
            if self.process.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("gainbird-rec did not record: %r" % self.process.stderr.read())
            time.sleep(0.01)

    def take_screenshot(self):
        pass

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        _, log = self.process.communicate(timeout=TIMEOUT)
        return log

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


class Take:
    def __init__(self, contender, setup, feeder, sound, start_volume, seconds, screenshot=None):
        folder = setup["folder"]
        self.contender = contender
        self.path = os.path.join(folder, "take-%s.wav" % contender)
        if os.path.exists(self.path):
            os.remove(self.path)
        mode = "off" if contender == "peer" else contender
        peer_module = None
        helper = None
        pactl("set-source-volume", SOURCE, "%d%%" % round(start_volume * 100))
        if contender == "peer":
            peer_module = pactl("load-module", "module-echo-cancel", "source_master=" + SOURCE,
                                "sink_master=gainbird_test_sink", "source_name=" + PEER_SOURCE,
                                "sink_name=" + PEER_SINK, "aec_method=webrtc",
                                "aec_args=\"analog_gain_control=1 digital_gain_control=0\"").strip()
            # The canceller runs while its source is read.
            helper = subprocess.Popen(["parec", "-d", PEER_SOURCE, "--raw"], stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL)
            time.sleep(1.0)
            pactl("set-source-volume", SOURCE, "%d%%" % round(start_volume * 100))
        watch = VolumeWatch(source_index(SOURCE))
        self.start_raw = source_volume(SOURCE)
        recorder = None
        try:
            if contender == "window":
                recorder = alc_window.WindowRecording(setup["desktop"], setup["build"], SOURCE, DESCRIPTION,
                                                      self.path, screenshot)
            else:
                recorder = RecRecording(setup["rec"], setup["device"], mode, self.path)
            recorder.wait_until_recording()
            # The file's frames from here on: the input starts this far into it (found again from the samples).
            feeder.play(sound)
            if screenshot:
                threading.Timer(min(20.0, seconds / 2), recorder.take_screenshot).start()
            feeder.done.wait(seconds + 30)
            time.sleep(0.3)
            self.log = recorder.stop()
            with open(os.path.join(folder, "log-%s.txt" % contender), "a") as log:
                log.write(self.log)
        finally:
            if recorder is not None:
                recorder.kill()
            watch.close()
            if helper is not None:
                helper.terminate()
                helper.wait()
            if peer_module is not None:
                pactl("unload-module", peer_module)
        self.played_at = feeder.started
        self.changes = watch.changes
        with wave.open(self.path, "rb") as w:
            frames = array.array("h", w.readframes(w.getnframes()))
        if sys.byteorder != "little":
            frames.byteswap()
        self.left = frames[0::CHANNELS]
        os.remove(self.path)


# ---------------------------------------------------------------- measures


def clipped_runs(samples):
    """(first sample, length) of every run of 2 or more samples at full scale."""
    runs = []
    start = None
    for i, s in enumerate(samples):
        if s >= 32767 or s <= -32768:
            if start is None:
                start = i
        elif start is not None:
            if i - start >= 2:
                runs.append((start, i - start))
            start = None
    return runs


def first_loud_block(samples):
    block = RATE // 10
    threshold = 32768 * 10 ** (LOUD_BLOCK_DB / 20)
    for first in range(0, len(samples), block):
        if max(abs(s) for s in samples[first:first + block]) > threshold:
            return first
    return None


def offset_of(samples, sound, start_gain):
    """Where the input's first sound lies in the file: the first sample beyond a threshold in each, the file's
    threshold scaled by the volume it started at."""
    level = 0.05
    first_in = next(i for i, x in enumerate(sound) if abs(x) > level)
    threshold = level * start_gain * 32768
    first_out = next((i for i, s in enumerate(samples) if abs(s) > threshold), None)
    return None if first_out is None else first_out - first_in


def gain_of(raw):
    return (raw / 65536.0) ** 3


def speech_measures(take, sound, spans):
    offset = offset_of(take.left, sound, gain_of(take.start_raw))
    loud = first_loud_block(take.left)
    runs = clipped_runs(take.left)
    last = None
    if runs and loud is not None:
        last = max(0.0, (runs[-1][0] + runs[-1][1] - loud) / RATE)
    def loudness(sentences):
        total = 0
        count = 0
        for first, end in sentences:
            for s in take.left[first + offset:end + offset]:
                total += s * s
                count += 1
        return 10 * math.log10(total / count / 32768 ** 2) if count and total else -math.inf

    # Rises in pauses, by the input's clock: sample i of the input went out at played_at + i / RATE.
    pauses = [(-math.inf, spans[0][0] / RATE)]
    pauses += [(spans[i][1] / RATE + PAUSE_GRACE, spans[i + 1][0] / RATE) for i in range(len(spans) - 1)]
    pauses.append((spans[-1][1] / RATE + PAUSE_GRACE, math.inf))
    rises = 0
    rise_db = 0.0
    previous = take.start_raw
    for at, raw in take.changes:
        t = at - take.played_at
        if raw > previous and any(a <= t <= b for a, b in pauses):
            rises += 1
            rise_db += 60 * math.log10(raw / previous)
        previous = raw
    # Clipping after the first second from the first loud block, and of that the runs that come where the input
    # does not rise above every earlier peak of it.
    after = [(first, length) for first, length in runs if loud is not None and first > loud + RATE]
    record = peak_record(sound)
    foreseeable = 0
    for first, length in after:
        at = first - offset
        window = sound[max(0, at - NEW_PEAK_WINDOW):at + length + NEW_PEAK_WINDOW]
        before = record[max(0, at - NEW_PEAK_WINDOW - 1)] if at - NEW_PEAK_WINDOW - 1 >= 0 else 0.0
        if not window or max(abs(x) for x in window) <= before:
            foreseeable += length
    peaks = []
    for first, end in spans:
        segment = take.left[max(0, first + offset):max(0, end + offset)]
        if segment:
            peaks.append(db(max(abs(x) for x in segment) / 32768))
    return {
        "last": last,
        "clipped": sum(length for _, length in runs),
        "after1": sum(length for _, length in after),
        "after1_old_peak": foreseeable,
        "peak_median": statistics.median(peaks) if peaks else -math.inf,
        "rises": rises,
        "rise_db": rise_db,
        "loudness": loudness(spans[-3:]),
        "loudness_all": loudness(spans),
    }


def peak_record(sound):
    """The highest magnitude of the input up to each sample."""
    record = array.array("f", bytes(4 * len(sound)))
    highest = 0.0
    for i, x in enumerate(sound):
        highest = max(highest, abs(x))
        record[i] = highest
    return record


def quiet_measures(take, sound, spans):
    """From 30 %: the highest peak of the speech between 8 and 10 s, and the clipped samples."""
    offset = offset_of(take.left, sound, gain_of(take.start_raw))
    first = int(8 * RATE) + offset
    window = take.left[first:first + 2 * RATE]
    peak = max((abs(s) for s in window), default=0)
    return {"peak": db(peak / 32768), "clipped": sum(length for _, length in clipped_runs(take.left))}


def noise_measures(take):
    final = take.changes[-1][1] if take.changes else take.start_raw
    return {"change": 60 * math.log10(final / take.start_raw), "changes": len(take.changes)}


# ---------------------------------------------------------------- the table


def table(contenders, results, runs, spans, music):
    """The table; `spans` loud spans of the input, the sentences of speech or the loud passages of music."""
    what = "loud passages" if music else "sentences"
    sound = "music" if music else "speech"
    names = {"down": "`--alc down`", "updown": "`--alc updown`", "auto": "`--alc auto`", "window": "window, Auto",
             "peer": "WebRTC peer"}

    def seconds(v):
        return "none" if v is None else "%.1f s" % v

    def count(v):
        return "{:,}".format(int(v))

    def dbfs(v):
        return "%.1f dBFS" % v

    rows = [
        ("last clipped run after the first loud block", "last", seconds),
        ("clipped samples", "clipped", count),
        ("clipped samples more than 1 s after the first loud block", "after1", count),
        ("... of them not at a new peak of the input", "after1_old_peak", count),
        ("volume rises during pauses" + (" and soft passages" if music else ""), "rises", None),
        ("median of the %s' peaks" % what, "peak_median", dbfs),
        ("%s loudness (RMS of the last three %s)" % (sound, what), "loudness", dbfs),
        ("%s loudness (RMS of all %d %s)" % (sound, spans, what), "loudness_all", dbfs),
        ("60 s pink noise at -50 dBFS from 70 %: volume change (first run)", "noise", lambda v: "%+.1f dB" % v),
        ("from 30 %: highest peak at 8-10 s (first run)", "quiet_peak", dbfs),
        ("from 30 %: clipped samples (first run)", "quiet_clipped", count),
    ]
    lines = ["| measured (median of the runs) | %s |" % " | ".join(
                 "%s (%d run%s)" % (names[c], len(results[c]), "" if len(results[c]) == 1 else "s")
                 for c in contenders),
             "|---|" + "---|" * len(contenders)]
    for title, key, show in rows:
        cells = []
        for c in contenders:
            taken = [r for r in results[c] if key in r]
            if not taken:
                cells.append("-")
            elif key == "last":
                # A take without any clipped run counts as clipping for no time after the first loud block.
                values = [r[key] for r in taken]
                cells.append(show(None) if all(v is None for v in values)
                             else show(statistics.median(0.0 if v is None else v for v in values)))
            elif key == "rises":
                rises = statistics.median(r["rises"] for r in taken)
                cells.append("%g" % rises if rises == 0 else
                             "%g (%+.1f dB)" % (rises, statistics.median(r["rise_db"] for r in taken)))
            else:
                cells.append(show(statistics.median(r[key] for r in taken)))
        lines.append("| %s | %s |" % (title, " | ".join(cells)))
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("rec")
    parser.add_argument("info")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--contenders", default="down,auto,peer")
    parser.add_argument("--once", default="", help="contenders that run in the first run only")
    parser.add_argument("--no-extra", action="store_true", help="leave out the noise and quiet-start takes")
    parser.add_argument("--input", choices=("speech", "music"), default="speech")
    parser.add_argument("--text", choices=("1", "2"), default="1", help="the sentences: 2 is another text")
    parser.add_argument("--voice", default="en",
                        help="the espeak-ng voice of the sentences (en+f3, say: speech the control was not tuned to)")
    parser.add_argument("--screenshot", help="a picture of the window 20 s into its first take (PNG)")
    parser.add_argument("--logs", help="a folder to keep each contender's log of volume changes in")
    args = parser.parse_args()
    contenders = args.contenders.split(",")
    once = set(filter(None, args.once.split(",")))
    folder = os.path.join(os.environ["GAINBIRD_TEST_DIR"], "alc-compare")
    os.makedirs(folder, exist_ok=True)

    print("making the %s input ..." % args.input, file=sys.stderr, flush=True)
    if args.input == "music":
        sound, spans = alc_inputs.music_input(FULL_SCALE_DB, LEAD_SECONDS, TAIL_SECONDS)
    else:
        sound, spans = speech_input(folder, args.voice,
                                    SENTENCES if args.text == "1" else alc_inputs.SENTENCES_OTHER)
    sound_bytes = stereo_bytes(sound)
    seconds = len(sound) / RATE
    quiet = sound[:int(QUIET_SECONDS * RATE)]
    quiet_bytes = stereo_bytes(quiet)
    noise_bytes = None if args.no_extra else stereo_bytes(pink_noise(NOISE_SECONDS, NOISE_DB))
    print("input: %.1f s, %d loud spans, peak %+.1f dBFS" % (seconds, len(spans), db(max(abs(x) for x in sound))),
          file=sys.stderr, flush=True)

    fifo = os.path.join(folder, "f32")
    module = pactl("load-module", "module-pipe-source", "source_name=" + SOURCE, "file=" + fifo,
                   "format=float32le", "rate=%d" % RATE, "channels=%d" % CHANNELS,
                   "channel_map=front-left,front-right",
                   "source_properties=device.description=" + DESCRIPTION).strip()
    feeder = Feeder(fifo)
    feeder.start()
    desktop = alc_window.new_desktop() if "window" in contenders else None
    try:
        setup = {"folder": folder, "rec": args.rec, "device": wave_device(args.info), "desktop": desktop,
                 "build": os.path.dirname(os.path.dirname(os.path.abspath(args.rec)))}
        results = {c: [] for c in contenders}
        for number in range(args.runs):
            for c in contenders:
                if c in once and number > 0:
                    continue
                picture = args.screenshot if c == "window" and number == 0 else None
                take = Take(c, setup, feeder, sound_bytes, 1.0, seconds, picture)
                measures = speech_measures(take, sound, spans)
                if not args.no_extra and number == 0:
                    noise = Take(c, setup, feeder, noise_bytes, NOISE_START, NOISE_SECONDS)
                    measures["noise"] = noise_measures(noise)["change"]
                    start = Take(c, setup, feeder, quiet_bytes, QUIET_START, QUIET_SECONDS)
                    q = quiet_measures(start, quiet, spans)
                    measures["quiet_peak"] = q["peak"]
                    measures["quiet_clipped"] = q["clipped"]
                results[c].append(measures)
                print("run %d %s: %s" % (number + 1, c, json.dumps(measures)), file=sys.stderr, flush=True)
        print("input: %s%s" % (args.input, "" if args.input == "music" else ", text %s, voice %s" %
                               (args.text, args.voice)))
        print(table(contenders, results, args.runs, len(spans), args.input == "music"))
    finally:
        feeder.stop.set()
        feeder.join(5)
        pactl("unload-module", module)
        if args.logs:
            os.makedirs(args.logs, exist_ok=True)
            for c in contenders:
                path = os.path.join(folder, "log-%s.txt" % c)
                if os.path.exists(path):
                    shutil.copy(path, args.logs)
        if desktop is not None:
            desktop.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
