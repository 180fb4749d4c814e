"""The inputs of alc_compare.py besides the first speech: a second text for other voices, and music.

Each input is mono floats at RATE with its loud spans (first and last sample): the sentences of speech, the
loud passages of music. Everything outside the spans (pauses, and the soft passages of the music) counts as a
place where the volume must not rise.

The music is made here with sox's synthesizer, note by note, and mixed in Python: plucked chords (sox's
"pluck") over a drum kit (a kick of a falling sine, a snare and a hi-hat of noise, 120 beats a minute), a
sustained organ chord (sines with two overtones each, a low crest factor), and soft passages 28 and 25 dB
below the loud ones.
"""

import array
import subprocess
import sys

RATE = 44100
TIMEOUT = 60

# Speech the control was not tuned to: another text, for other voices.
SENTENCES_OTHER = [
    ("Good morning, this is the weather for the coast and the hills.", 2.0),
    ("Strong winds will reach the northern islands before the evening.", 4.0),
    ("Bring a coat.", 1.5),
    ("Later in the week it turns warmer, with long sunny spells almost everywhere.", 6.5),
    ("Fishermen should watch for fog in the early hours, especially near the bay.", 3.0),
    ("That was the forecast; the news follows after the music.", 5.0),
    ("Do not forget to switch off the lights when you leave the studio tonight.", 2.5),
    ("One, two, three, four, five.", 3.5),
]

NOTES = {"C3": 130.81, "E3": 164.81, "G3": 196.00, "A3": 220.00, "C4": 261.63, "E4": 329.63, "F3": 174.61,
         "A2": 110.00, "D4": 293.66, "B3": 246.94, "G2": 98.00, "F2": 87.31}
CHORDS = [("C3", "E3", "G3", "C4"), ("A2", "E3", "A3", "C4"), ("F2", "F3", "A3", "C4"), ("G2", "D4", "G3", "B3")]
BEAT = 0.5


def sox_floats(effects, seconds):
    """Mono floats at RATE from sox's synthesizer: `sox -n ... synth SECONDS EFFECTS...`."""
    raw = subprocess.run(["sox", "-n", "-r", str(RATE), "-c", "1", "-t", "f32", "-", "synth", "%.3f" % seconds]
                         + effects, capture_output=True, timeout=TIMEOUT, check=True).stdout
    floats = array.array("f", raw)
    if sys.byteorder != "little":
        floats.byteswap()
    return floats


def mix_into(target, sound, at, gain=1.0):
    end = min(len(target), at + len(sound))
    for i in range(at, end):
        target[i] += gain * sound[i - at]


def plucked_chords(seconds, drums):
    """Chords strummed on every other beat, with drums when asked."""
    out = array.array("f", bytes(4 * int(seconds * RATE)))
    notes = {}
    for name, frequency in NOTES.items():
        notes[name] = sox_floats(["pluck", "%.2f" % frequency], 1.6)
    kick = sox_floats(["sine", "120:40", "fade", "q", "0.002", "0.25", "0.2"], 0.25)
    snare = sox_floats(["noise", "fade", "q", "0.001", "0.15", "0.14"], 0.15)
    hat = sox_floats(["noise", "highpass", "7000", "fade", "q", "0.001", "0.05", "0.04"], 0.05)
    beats = int(seconds / BEAT)
    for beat in range(beats):
        at = int(beat * BEAT * RATE)
        if beat % 2 == 0:
            chord = CHORDS[(beat // 4) % len(CHORDS)]
            for number, name in enumerate(chord):
                mix_into(out, notes[name], at + number * int(0.012 * RATE), 0.5)
        if drums:
            mix_into(out, kick if beat % 2 == 0 else snare, at, 0.9 if beat % 2 == 0 else 0.5)
            mix_into(out, hat, at + int(BEAT / 2 * RATE), 0.25)
    return out


def organ_chord(seconds):
    """A C major chord held: each note a sine with its octave and twelfth, soft attack and release."""
    out = array.array("f", bytes(4 * int(seconds * RATE)))
    for frequency in (NOTES["C3"], NOTES["E3"], NOTES["G3"], NOTES["C4"]):
        for harmonic, weight in ((1, 1.0), (2, 0.5), (3, 0.25)):
            mix_into(out, sox_floats(["sine", "%.2f" % (frequency * harmonic)], seconds), 0, weight * 0.25)
    ramp = int(0.08 * RATE)
    for i in range(ramp):
        out[i] *= i / ramp
        out[-1 - i] *= i / ramp
    return out


def scaled(sound, peak):
    highest = max(abs(x) for x in sound) or 1.0
    return array.array("f", (x * peak / highest for x in sound))


def music_input(full_scale_db, lead_seconds=1.0, tail_seconds=1.0):
    """About 60 s of music: (what, seconds, peak relative to the loudest, loud?) in turn, silence between some."""
    plan = [
        ("plucks and drums", 8.0, 0.0, True),
        (None, 2.0, None, False),
        ("organ", 8.0, -2.0, True),
        ("soft plucks", 10.0, -28.0, False),
        (None, 1.5, None, False),
        ("plucks and drums", 8.0, 0.0, True),
        ("soft organ", 8.0, -25.0, False),
        ("plucks and drums", 8.0, -1.0, True),
        ("organ", 6.0, -2.0, True),
    ]
    samples = array.array("f", bytes(4 * int(lead_seconds * RATE)))
    spans = []
    for what, seconds, peak_db, loud in plan:
        if what is None:
            part = array.array("f", bytes(4 * int(seconds * RATE)))
        else:
            if "organ" in what:
                part = organ_chord(seconds)
            else:
                part = plucked_chords(seconds, drums="drums" in what)
            part = scaled(part, 10 ** (peak_db / 20))
        if loud:
            spans.append((len(samples), len(samples) + len(part) - 1))
        samples.extend(part)
    samples.extend(array.array("f", bytes(4 * int(tail_seconds * RATE))))
    gain = 10 ** (full_scale_db / 20) / max(abs(x) for x in samples)
    return array.array("f", (x * gain for x in samples)), spans
