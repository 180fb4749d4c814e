#!/usr/bin/python3
"""End to end, as a screen reader meets the program: the real gainbird binary under a private Xvfb display and
a private accessibility bus, its AT-SPI tree read with pyatspi.

    dbus-run-session -- atspi_e2e.py GAINBIRD [C|de]

In the C locale (the default) the texts are the English ones; with "de" the desktop is German (de_DE.UTF-8) and
the names are the German translation's, which the program finds beside its bin/ folder. Starts at-spi-bus-launcher (which brings up the accessibility bus and at-spi2-registryd), then gainbird with
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 on the virtual sound card. Checks the names and values of the main window's
controls and of Record Settings, presses Monitor through its AT-SPI action and sees its state and the level
bars follow, and quits with Ctrl+Q. Prints every name and value it read, then "1 passed, 0 failed" or the reason
and "0 passed, 1 failed".
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

import pyatspi

LAUNCHER_PLACES = ["/usr/libexec/at-spi-bus-launcher", "/usr/lib/at-spi2-core/at-spi-bus-launcher"]

MAIN_NAMES = {
    # name: AT-SPI role
    "LED-Meter": "combo box",
    "Record Device": "combo box",
    "Level Control": "combo box",
    "Select filename": "push button",
    "Monitor input": "push button",
    "Start recording": "push button",
    "Stop recording": "push button",
    "Trigger-Level": "slider",
    "Level left": "slider",
    "Level right": "slider",
    "Balance": "slider",
    "Left level": "progress bar",
    "Right level": "progress bar",
    "Recording lamp": "label",
    "Left clip count": "label",
    "Right clip count": "label",
    "Triggered": "check box",
    "Level/Balance": "radio button",
    "Level L/R": "radio button",
    "Off": "radio button",
    "Down only": "radio button",
    "Up/Down": "radio button",
}
SETTINGS_NAMES = {
    "Bits/Sample": "combo box",
    "Channels": "combo box",
    "Samplerate": "text",
    "OK": "push button",
    "Abbrechen": "push button",
}
# The same in German, and the words the checks below use, per language.
GERMAN = {
    "LED-Meter": "LED-Meter", "Record Device": "Eingang", "Level Control": "Pegelsteller",
    "Select filename": "Dateinamen wählen", "Monitor input": "Eingang abhören", "Start recording": "Aufnahme starten",
    "Stop recording": "Aufnahme beenden", "Trigger-Level": "Trigger-Pegel", "Level left": "Pegel links",
    "Level right": "Pegel rechts", "Balance": "Balance", "Left level": "Linker Pegel", "Right level": "Rechter Pegel",
    "Recording lamp": "Aufnahmelampe", "Left clip count": "Übersteuerungen links",
    "Right clip count": "Übersteuerungen rechts", "Triggered": "Getriggert", "Level/Balance": "Pegel/Balance",
    "Level L/R": "Pegel L/R", "Off": "Aus", "Down only": "Nur abwärts", "Up/Down": "Auf/Ab",
    "Bits/Sample": "Bits/Sample", "Channels": "Kanäle", "Samplerate": "Abtastrate", "OK": "OK",
    "Abbrechen": "Abbrechen", "Record Settings": "Aufnahmeeinstellungen", "dark": "dunkel",
}
LANGUAGES = {
    # locale, the words, the key of Options > Advanced...
    "C": ("C.UTF-8", {}, "a"),
    "de": ("de_DE.UTF-8", GERMAN, "e"),
}


class Failure(Exception):
    pass


def wait_for(what, probe, timeout=30):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        found = probe()
        if found:
            return found
        time.sleep(0.2)
    raise Failure("gave up waiting for " + what)


def value_of(node):
    try:
        return node.queryValue().currentValue
    except NotImplementedError:
        return None


def describe(node):
    states = node.getState()
    flags = [name for name, state in (("checkable", pyatspi.STATE_CHECKABLE), ("checked", pyatspi.STATE_CHECKED),
                                      ("focusable", pyatspi.STATE_FOCUSABLE), ("enabled", pyatspi.STATE_ENABLED))
             if states.contains(state)]
    return {"name": node.name, "role": node.getRoleName(), "description": node.description, "value": value_of(node),
            "states": flags}


def tree(root):
    """Every node below root, depth first, described."""
    found = []

    def walk(node):
        for i in range(node.childCount):
            child = node.getChildAtIndex(i)
            if child is None:
                continue
            found.append((child, describe(child)))
            walk(child)

    walk(root)
    return found


def find_named(nodes, name, role):
    for node, info in nodes:
        if info["name"] == name and info["role"] == role:
            return node, info
    return None


def check_names(nodes, expected, where):
    missing = [f"{name} ({role})" for name, role in expected.items() if not find_named(nodes, name, role)]
    if missing:
        raise Failure(f"{where}: no {', '.join(missing)} in the AT-SPI tree")


def show(nodes, where):
    print(f"--- {where}")
    for _, info in nodes:
        if info["name"] or info["value"] is not None:
            value = "" if info["value"] is None else f" value={info['value']:g}"
            description = f" description={info['description']!r}" if info["description"] else ""
            print(f"  {info['role']}: {info['name']!r}{value}{description} {','.join(info['states'])}")


def application(name):
    desktop = pyatspi.Registry.getDesktop(0)
    # The tree is read without an event loop, so nothing tells the cached desktop of a newcomer: read it anew.
    desktop.clear_cache()
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name.lower() == name:
            return app
    return None


def frame(app, title):
    app.clear_cache()
    for i in range(app.childCount):
        window = app.getChildAtIndex(i)
        if window is not None and window.name == title:
            return window
    return None


def run(binary, work, language):
    locale, words, advanced_key = LANGUAGES[language]

    def word(english):
        return words.get(english, english)

    main_names = {word(name): role for name, role in MAIN_NAMES.items()}
    settings_names = {word(name): role for name, role in SETTINGS_NAMES.items()}
    launcher = next((place for place in LAUNCHER_PLACES if os.path.exists(place)), None)
    if launcher is None:
        raise Failure("at-spi-bus-launcher is not installed")
    read_end, write_end = os.pipe()
    started = []
    try:
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "800x600x24", "-nolisten",
                                 "tcp"], pass_fds=[write_end], stderr=subprocess.DEVNULL)
        started.append(xvfb)
        os.close(write_end)
        with os.fdopen(read_end) as numbers:
            display = ":" + numbers.readline().strip()
        env = dict(os.environ, DISPLAY=display, XDG_CONFIG_HOME=os.path.join(work, "config"), GAINBIRD_SOUND="virtual",
                   QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1", LANG=locale,
                   LC_ALL=locale, LANGUAGE="")
        os.environ["DISPLAY"] = display
        started.append(subprocess.Popen([launcher, "--launch-immediately"], env=env, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL))
        wait_for("the accessibility bus", lambda: subprocess.run(
            ["dbus-send", "--session", "--dest=org.a11y.Bus", "--print-reply", "/org/a11y/bus",
             "org.a11y.Bus.GetAddress"], env=env, capture_output=True, timeout=10).returncode == 0)
        log = open(os.path.join(work, "gainbird.log"), "w")
        app_process = subprocess.Popen([binary], env=env, stdout=log, stderr=subprocess.STDOUT)
        started.append(app_process)

        subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "^Gainbird$"], env=env, check=True,
                       capture_output=True, timeout=30)
        app = wait_for("gainbird on the accessibility bus", lambda: application("gainbird"))
        main = wait_for("the main window in the tree", lambda: frame(app, "Gainbird"))
        nodes = wait_for("the window's controls", lambda: (lambda n: n if len(n) > 30 else None)(tree(main)))
        show(nodes, "main window")
        check_names(nodes, main_names, "main window")

        # The slider reads the trigger level itself: 200 at the start (its position 800 of 1000 from the top).
        trigger = find_named(nodes, word("Trigger-Level"), "slider")[1]
        if trigger["value"] != 200:
            raise Failure(f"Trigger-Level reads {trigger['value']}, not the trigger level 200")
        # Full volume on the virtual card's line: the level sliders read 100.
        for side in (word("Level left"), word("Level right")):
            if find_named(nodes, side, "slider")[1]["value"] != 100:
                raise Failure(f"{side} does not read 100 at full volume")
        monitor, info = find_named(nodes, word("Monitor input"), "push button")
        if "checked" in info["states"]:
            raise Failure(f"Monitor input before monitoring: {info['states']}")
        if info["description"] != word("Monitor input"):
            raise Failure(f"Monitor input's description is {info['description']!r}")

        # Press Monitor as a reader does: its state turns on and the bars show the test signal's level.
        action = monitor.queryAction()
        action.doAction(next(i for i in range(action.nActions) if action.getName(i).lower() == "press"))
        wait_for("Monitor input to say it is on", lambda: monitor.getState().contains(pyatspi.STATE_CHECKED))
        lamp = find_named(nodes, word("Recording lamp"), "label")[1]
        if lamp["description"] != word("dark"):
            raise Failure(f"the recording lamp says {lamp['description']!r} before any capture")
        left_bar = find_named(nodes, word("Left level"), "progress bar")[0]
        wait_for("the left level bar to show a level", lambda: (value_of(left_bar) or 0) > 0)
        show([(left_bar, describe(left_bar)), (monitor, describe(monitor))], "while monitoring")
        action.doAction(next(i for i in range(action.nActions) if action.getName(i).lower() == "press"))
        wait_for("Monitor input to say it is off", lambda: not monitor.getState().contains(pyatspi.STATE_CHECKED))

        # Record Settings through the keyboard: Alt+O opens Options, its mnemonic opens "Advanced...".
        window_id = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "^Gainbird$"], env=env,
                                   check=True, capture_output=True, text=True, timeout=30).stdout.split()[0]
        subprocess.run(["xdotool", "windowfocus", "--sync", window_id], env=env, check=True, timeout=30)
        # A loaded machine may show the menu after the second key has gone by: then close it and press again.
        dialog = None
        for _ in range(3):
            subprocess.run(["xdotool", "key", "--delay", "300", "alt+o", advanced_key], env=env, check=True,
                           timeout=30)
            try:
                dialog = wait_for("Record Settings in the tree", lambda: frame(app, word("Record Settings")), 8)
                break
            except Failure:
                subprocess.run(["xdotool", "key", "Escape", "Escape"], env=env, check=True, timeout=30)
        if dialog is None:
            raise Failure("Alt+O and " + advanced_key + " did not open Record Settings")
        settings = wait_for("Record Settings' fields", lambda: (lambda n: n if len(n) >= 5 else None)(tree(dialog)))
        show(settings, "Record Settings")
        check_names(settings, settings_names, "Record Settings")
        subprocess.run(["xdotool", "key", "Escape"], env=env, check=True, timeout=30)
        wait_for("Record Settings to close", lambda: frame(app, word("Record Settings")) is None)

        subprocess.run(["xdotool", "windowfocus", "--sync", window_id], env=env, check=True, timeout=30)
        subprocess.run(["xdotool", "key", "ctrl+q"], env=env, check=True, timeout=30)
        status = app_process.wait(timeout=20)
        if status != 0:
            raise Failure(f"gainbird ended with status {status}")
    finally:
        for process in reversed(started):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()


def main():
    if len(sys.argv) not in (2, 3) or (len(sys.argv) == 3 and sys.argv[2] not in LANGUAGES):
        print(__doc__)
        return 2
    work = tempfile.mkdtemp(prefix="gainbird-atspi-")
    try:
        run(os.path.abspath(sys.argv[1]), work, sys.argv[2] if len(sys.argv) == 3 else "C")
    except (Failure, subprocess.SubprocessError, OSError) as failure:
        print(f"FAILED: {failure}")
        log = os.path.join(work, "gainbird.log")
        if os.path.exists(log):
            print(open(log).read())
        print("0 passed, 1 failed")
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("1 passed, 0 failed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
