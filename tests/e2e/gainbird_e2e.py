#!/usr/bin/env python3
"""End to end: the real gainbird binary under a private Xvfb display, on the virtual sound card with a fresh
configuration folder, driven from outside with xdotool as a person would.

    gainbird_e2e.py GAINBIRD CASE

CASE is one of:
  record   choose a file by typing its name into the save dialog, record about two seconds, stop, quit: the
           WAV file is complete and holds about two seconds; the program ends with status 0
  save     F2 ("Save") writes the options into the registry file
  sigterm  SIGTERM during a recording: the WAV file is complete and the program ends with status 0
  cut      a recording of about two and a half seconds with files cut at 100044 bytes
           (GAINBIRD_MAX_FILE_BYTES): take.wav, take-2.wav ... each complete, all but the last full
Prints "1 passed, 0 failed" or the reason and "0 passed, 1 failed".
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import wave

# The main window's client area: the panel at 8,152 holds the glyph buttons (33 x 33) at x 272, 304, 336, 368.
# Below it the status bar, one row high without a notice.
DESIGNED_CLIENT_HEIGHT = 385
STATUS_BAR_HEIGHT = 24
BUTTONS = {"select": 272, "monitor": 304, "record": 336, "stop": 368}


class Failure(Exception):
    pass


class Desktop:
    """A private X display with the program on it."""

    def __init__(self, binary, work, extra_env=None):
        self.work = work
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "800x600x24",
                                      "-nolisten", "tcp"], pass_fds=[write_end], stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as numbers:
            display = numbers.readline().strip()
        if not display:
            self.xvfb.kill()
            self.xvfb.wait()
            raise Failure("Xvfb did not start")
        self.env = dict(os.environ, DISPLAY=":" + display, XDG_CONFIG_HOME=os.path.join(work, "config"),
                        GAINBIRD_SOUND="virtual", QT_QPA_PLATFORM="xcb")
        self.env.pop("GAINBIRD_VIRTUAL_CARD", None)
        self.env.update(extra_env or {})
        self.log = open(os.path.join(work, "gainbird.log"), "w")
        self.app = None
        try:
            self.app = subprocess.Popen([binary], env=self.env, stdout=self.log, stderr=subprocess.STDOUT)
            self.window = self.find_window("^Gainbird$")
            geometry = dict(line.split("=", 1) for line in self.xdotool("getwindowgeometry", "--shell",
                                                                        self.window).split())
            self.menu_height = int(geometry["HEIGHT"]) - DESIGNED_CLIENT_HEIGHT - STATUS_BAR_HEIGHT
        except BaseException:
            # Nothing that was started here outlives a failed start.
            self.close()
            raise

    def xdotool(self, *args):
        return subprocess.run(("xdotool",) + args, env=self.env, check=True, capture_output=True, text=True,
                              timeout=30).stdout

    def find_window(self, name):
        return self.xdotool("search", "--sync", "--onlyvisible", "--name", name).split()[0]

    def click_button(self, which):
        x = 8 + BUTTONS[which] + 16
        y = self.menu_height + 152 + 8 + 16
        self.xdotool("mousemove", "--window", self.window, str(x), str(y), "click", "1")

    def keys(self, window, *keys):
        self.xdotool("windowfocus", "--sync", window)
        self.xdotool("key", "--window", window, *keys)

    def choose_file(self, path):
        self.click_button("select")
        dialog = self.find_window("Dateinahme")
        self.xdotool("windowfocus", "--sync", dialog)
        self.xdotool("type", "--delay", "15", path)
        self.xdotool("key", "Return")
        deadline = time.time() + 10
        while time.time() < deadline:
            if not subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "Dateinahme"], env=self.env,
                                  capture_output=True).stdout.strip():
                return
            time.sleep(0.1)
        raise Failure("the save dialog did not close")

    def wait(self, timeout=20):
        try:
            return self.app.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise Failure("gainbird did not end within %d s" % timeout)

    def close(self):
        if self.app is not None and self.app.poll() is None:
            self.app.kill()
            self.app.wait()
        if self.xvfb.poll() is None:
            self.xvfb.terminate()
            self.xvfb.wait()
        self.log.close()


def check_wav(path, seconds, tolerance):
    """The file is complete (both sizes match its length) and holds about `seconds` of audio."""
    size = os.path.getsize(path)
    with open(path, "rb") as f:
        header = f.read(44)
    riff = int.from_bytes(header[4:8], "little")
    data = int.from_bytes(header[40:44], "little")
    if header[:4] != b"RIFF" or riff != size - 8 or data != size - 44:
        raise Failure("%s is not complete: size %d, RIFF size %d, data size %d" % (path, size, riff, data))
    with wave.open(path) as w:
        held = w.getnframes() / w.getframerate()
    if abs(held - seconds) > tolerance:
        raise Failure("%s holds %.2f s, expected about %.2f s" % (path, held, seconds))


def case_record(desktop, work):
    target = os.path.join(work, "take.wav")
    desktop.choose_file(target)
    desktop.click_button("record")
    time.sleep(2.0)
    desktop.click_button("stop")
    time.sleep(0.5)
    check_wav(target, 2.0, 0.75)
    desktop.keys(desktop.window, "alt+f")
    desktop.xdotool("key", "q")
    status = desktop.wait()
    if status != 0:
        raise Failure("gainbird ended with status %d after Quit" % status)


def case_save(desktop, work):
    registry = os.path.join(work, "config", "gainbird", "registry.reg")
    if os.path.exists(registry):
        raise Failure("the registry file exists before Save")
    desktop.keys(desktop.window, "F2")
    # Every value is written on its own; "samplerate" is the last of the eleven.
    text = ""
    deadline = time.time() + 10
    while '"samplerate"' not in text and time.time() < deadline:
        time.sleep(0.1)
        if os.path.exists(registry):
            with open(registry, encoding="utf-8") as f:
                text = f.read()
    for expected in ("Windows Registry Editor Version 5.00", "\\Software\\nestrand\\Gainbird\\1.0]",
                     '"Triggerlevel"=dword:00000320', '"ALCMode"=dword:00000002', '"samplerate"=hex:44,ac'):
        if expected not in text:
            raise Failure("the registry file lacks %r:\n%s" % (expected, text))


def case_sigterm(desktop, work):
    target = os.path.join(work, "ended.wav")
    desktop.choose_file(target)
    desktop.click_button("record")
    time.sleep(1.5)
    desktop.app.send_signal(signal.SIGTERM)
    status = desktop.wait()
    if status != 0:
        raise Failure("gainbird ended with status %d after SIGTERM" % status)
    check_wav(target, 1.5, 0.75)


CUT_FILE_BYTES = 100044


def case_cut(desktop, work):
    target = os.path.join(work, "take.wav")
    desktop.choose_file(target)
    desktop.click_button("record")
    time.sleep(2.5)
    desktop.click_button("stop")
    time.sleep(0.5)
    names = sorted((n for n in os.listdir(work) if n.startswith("take")),
                   key=lambda n: 1 if n == "take.wav" else int(n[len("take-"):-len(".wav")]))
    expected = ["take.wav"] + ["take-%d.wav" % k for k in range(2, len(names) + 1)]
    if len(names) < 3 or names != expected:
        raise Failure("files of the take: %s" % names)
    held = 0.0
    for name in names:
        path = os.path.join(work, name)
        with wave.open(path) as w:
            seconds = w.getnframes() / w.getframerate()
        check_wav(path, seconds, 0.0)
        if name != names[-1] and os.path.getsize(path) != CUT_FILE_BYTES:
            raise Failure("%s is %d bytes, not cut at %d" % (name, os.path.getsize(path), CUT_FILE_BYTES))
        held += seconds
    if abs(held - 2.5) > 0.75:
        raise Failure("the take holds %.2f s in %d files, expected about 2.5 s" % (held, len(names)))


CASES = {"record": case_record, "save": case_save, "sigterm": case_sigterm, "cut": case_cut}
EXTRA_ENV = {"cut": {"GAINBIRD_MAX_FILE_BYTES": str(CUT_FILE_BYTES)}}


def main():
    if len(sys.argv) != 3 or sys.argv[2] not in CASES:
        print(__doc__, file=sys.stderr)
        return 2
    binary, case = os.path.abspath(sys.argv[1]), sys.argv[2]
    work = tempfile.mkdtemp(prefix="gainbird-e2e-")
    desktop = None
    try:
        desktop = Desktop(binary, work, EXTRA_ENV.get(case))
        CASES[case](desktop, work)
        print("1 passed, 0 failed")
        return 0
    except (Failure, subprocess.SubprocessError, OSError, KeyError, ValueError) as failure:
        print("%s: %s" % (case, failure), file=sys.stderr)
        if desktop is not None:
            desktop.log.flush()
        log_path = os.path.join(work, "gainbird.log")
        if os.path.exists(log_path):
            with open(log_path) as log:
                sys.stderr.write(log.read())
        print("0 passed, 1 failed")
        return 1
    finally:
        if desktop is not None:
            desktop.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
