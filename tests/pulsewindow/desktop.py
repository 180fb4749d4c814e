"""The real gainbird window on a private Xvfb display, driven as a person would (xdotool), for the measuring
scripts beside this file. The display and the program run on the private sound server the script was started on
(private-server.sh), with a fresh configuration in its own folder."""

import os
import subprocess

# The main window's client area: the panel at 8,152; in it the glyph button "Monitor input" at 304,8 (33 x 33)
# and the group box "&ALC Mode" at 272,128 with "Up/Down" at 8,62.
CLIENT_HEIGHT = 385
STATUS_BAR_HEIGHT = 24  # below the client area: one row, no notice
MONITOR = (8 + 304 + 16, 152 + 8 + 16)
UP_DOWN = (8 + 272 + 8 + 10, 152 + 128 + 62 + 8)


class Desktop:
    def __init__(self):
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "800x600x24",
                                      "-nolisten", "tcp"], pass_fds=[write_end], stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as numbers:
            display = numbers.readline().strip()
        self.env = dict(os.environ, DISPLAY=":" + display,
                        XDG_CONFIG_HOME=os.path.join(os.environ["GAINBIRD_TEST_DIR"], "config"),
                        GAINBIRD_SOUND="pulse", QT_QPA_PLATFORM="xcb")
        self.window = None
        self.menu = 0

    def xdotool(self, *args):
        return subprocess.run(("xdotool",) + args, env=self.env, check=True, capture_output=True, text=True,
                              timeout=30).stdout

    def start(self, build, **popen):
        """Starts the program and waits for its window."""
        app = subprocess.Popen([os.path.join(build, "bin", "gainbird")], env=self.env, **popen)
        self.window = self.xdotool("search", "--sync", "--onlyvisible", "--name", "^Gainbird$").split()[0]
        geometry = dict(line.split("=", 1) for line in self.xdotool("getwindowgeometry", "--shell",
                                                                    self.window).split())
        self.menu = int(geometry["HEIGHT"]) - CLIENT_HEIGHT - STATUS_BAR_HEIGHT
        return app

    def click(self, point):
        """Clicks at a point of the window's client area."""
        self.xdotool("mousemove", "--window", self.window, str(point[0]), str(point[1] + self.menu), "click", "1")

    def close(self):
        self.xvfb.terminate()
        self.xvfb.wait()
