"""The desktop program as a contender of alc_compare.py: the real gainbird window on a private Xvfb display
(tests/pulsewindow/desktop.py), driven with xdotool as a person would, while parec records the source beside it.

A person picks the source in the three lists (here: focus each list by its label's shortcut, Alt+M, Alt+D,
Alt+L, and type the start of the source's name, which selects the first item that begins with it), chooses
"Auto" in "ALC Mode" and presses the speaker button ("Monitor input"). The volume acts ahead of the conversion,
so what parec records is what the window's own stream takes.
"""

import os
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "pulsewindow"))
from desktop import Desktop, MONITOR  # noqa: E402

# "A&uto" in the group box "&ALC Mode" (panel 8,152; group 272,128; button 8,78).
AUTO = (8 + 272 + 8 + 10, 152 + 128 + 78 + 8)
RATE = 44100
TIMEOUT = 60


class WindowRecording:
    """gainbird monitoring the source in Auto, parec writing the source into `path`."""

    def __init__(self, desktop, build, source, description, path, screenshot=None):
        self.desktop = desktop
        self.path = path
        self.screenshot = screenshot
        self.parec = subprocess.Popen(["parec", "-d", source, "--format=s16le", "--rate=%d" % RATE,
                                       "--channels=2", "--file-format=wav", path],
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.app = desktop.start(build, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        time.sleep(1.0)
        desktop.xdotool("windowfocus", "--sync", desktop.window)
        for key in ("alt+m", "alt+d", "alt+l"):
            desktop.xdotool("key", "--window", desktop.window, key)
            desktop.xdotool("type", "--window", desktop.window, "--delay", "30", description[:14])
            time.sleep(0.6)  # the lists' type-ahead starts afresh after a pause
        desktop.click(AUTO)
        desktop.click(MONITOR)

    def wait_until_recording(self):
        deadline = time.monotonic() + TIMEOUT
        while not (os.path.exists(self.path) and os.path.getsize(self.path) > 44 + RATE * 4 // 2):
            if self.app.poll() is not None or self.parec.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("the window or parec did not start")
            time.sleep(0.01)
        # The window's own stream: its monitoring must be running before the sound comes.
        deadline = time.monotonic() + TIMEOUT
        while "gainbird" not in subprocess.run(["pactl", "list", "source-outputs"], capture_output=True, text=True,
                                               timeout=TIMEOUT, check=True).stdout.lower():
            if time.monotonic() > deadline:
                raise RuntimeError("the window does not monitor the source")
            time.sleep(0.1)
        time.sleep(0.5)

    def take_screenshot(self):
        if self.screenshot:
            subprocess.run(["import", "-window", self.desktop.window, self.screenshot], env=self.desktop.env,
                           timeout=TIMEOUT, check=False)

    def stop(self):
        self.desktop.click(MONITOR)
        time.sleep(0.3)
        self.parec.send_signal(signal.SIGINT)
        self.parec.wait(timeout=TIMEOUT)
        self.app.terminate()
        _, log = self.app.communicate(timeout=TIMEOUT)
        return log or ""

    def kill(self):
        for process in (self.parec, self.app):
            if process.poll() is None:
                process.kill()
                process.wait()


def new_desktop():
    return Desktop()
