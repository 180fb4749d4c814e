#!/usr/bin/env python3
"""Checks the installed program: what `cmake --install` puts where, that the installed tools run from there, and
what the Debian package built by cpack holds and depends on.

Usage: install_check.py prefix|package BUILD_DIR --programs NAME... [--desktop-entry]
  prefix   installs BUILD_DIR into a temporary prefix, checks every file a desktop expects and runs the
           installed gainbird-rec and gainbird-info on the virtual sound card from there.
  package  builds the .deb with cpack into a temporary folder and checks its contents (dpkg-deb -c) and its
           control fields (dpkg-deb -f): the dependencies must come from the linked libraries.
Exits 0 when everything holds, else prints what did not and exits 1.
"""

import argparse
import gzip
import os
import struct
import subprocess
import sys
import tempfile

ICON_SIZES = [16, 22, 24, 32, 48, 64, 128, 256]
RUN_TIMEOUT = 120


class Failure(Exception):
    pass


def run(command, env=None, cwd=None):
    result = subprocess.run(command, env=env, cwd=cwd, capture_output=True, text=True, timeout=RUN_TIMEOUT)
    if result.returncode != 0:
        raise Failure("%s exited with %d:\n%s%s" % (" ".join(command), result.returncode, result.stdout,
                                                      result.stderr))
    return result


def expected_files(programs, desktop_entry):
    """Paths below the prefix (without its /usr or /usr/local) that the installation must hold."""
    files = ["bin/" + name for name in programs]
    files += ["share/man/man1/gainbird-rec.1.gz", "share/man/man1/gainbird-info.1.gz",
              "share/icons/hicolor/scalable/apps/gainbird.svg"]
    files += ["share/icons/hicolor/%dx%d/apps/gainbird.png" % (size, size) for size in ICON_SIZES]
    if desktop_entry:
        files.append("share/applications/gainbird.desktop")
    return files


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        raise Failure("%s is not a PNG file" % path)
    return struct.unpack(">II", head[16:24])


def check_prefix(build, programs, desktop_entry):
    with tempfile.TemporaryDirectory(prefix="gainbird-install.") as folder:
        prefix = os.path.join(folder, "prefix")
        run(["cmake", "--install", build, "--prefix", prefix])
        for relative in expected_files(programs, desktop_entry):
            if not os.path.isfile(os.path.join(prefix, relative)):
                raise Failure("the installation lacks %s" % relative)
        for name in programs:
            if not os.access(os.path.join(prefix, "bin", name), os.X_OK):
                raise Failure("bin/%s is not executable" % name)
        for size in ICON_SIZES:
            found = png_size(os.path.join(prefix, "share/icons/hicolor/%dx%d/apps/gainbird.png" % (size, size)))
            if found != (size, size):
                raise Failure("the %dx%d icon is %dx%d" % (size, size, found[0], found[1]))
        for page, title in (("gainbird-rec.1.gz", ".TH GAINBIRD-REC 1"), ("gainbird-info.1.gz", ".TH GAINBIRD-INFO 1")):
            with gzip.open(os.path.join(prefix, "share/man/man1", page), "rt", encoding="utf-8") as f:
                if not f.read().startswith(title):
                    raise Failure("%s is not the manual page of its tool" % page)
            man = subprocess.run(["man", "--warnings", "-l", os.path.join(prefix, "share/man/man1", page)],
                                 capture_output=True, text=True, timeout=RUN_TIMEOUT,
                                 env=dict(os.environ, MANPAGER="cat", MANWIDTH="100"))
            if man.returncode == 0 and man.stderr.strip():
                raise Failure("man warns about %s:\n%s" % (page, man.stderr))

        # The installed tools, run from the prefix and from a folder outside the build tree.
        env = dict(os.environ, GAINBIRD_SOUND="virtual")
        env.pop("GAINBIRD_VIRTUAL_CARD", None)
        rec = os.path.join(prefix, "bin", "gainbird-rec")
        info = os.path.join(prefix, "bin", "gainbird-info")
        if "Usage: gainbird-rec" not in run([rec, "--help"], env=env, cwd=folder).stdout:
            raise Failure("gainbird-rec --help printed no usage text")
        listing = run([info], env=env, cwd=folder).stdout
        if "Gainbird Virtual Line In" not in listing or "Gainbird Virtual Mixer" not in listing:
            raise Failure("gainbird-info did not list the virtual card:\n%s" % listing)
        take = os.path.join(folder, "take.wav")
        run([rec, "--seconds", "0.2", take], env=env, cwd=folder)
        with open(take, "rb") as f:
            header = f.read(12)
        if header[:4] != b"RIFF" or header[8:12] != b"WAVE":
            raise Failure("the installed gainbird-rec wrote no WAV file")
        # Nothing installed may lean on the build tree.
        for name in programs:
            dynamic = run(["readelf", "-d", os.path.join(prefix, "bin", name)]).stdout
            if os.path.realpath(build) in dynamic or build in dynamic:
                raise Failure("bin/%s still names the build tree:\n%s" % (name, dynamic))


def check_package(build, programs, desktop_entry):
    with tempfile.TemporaryDirectory(prefix="gainbird-package.") as folder:
        run(["cpack", "-G", "DEB", "--config", os.path.join(build, "CPackConfig.cmake"), "-B", folder], cwd=folder)
        debs = [name for name in os.listdir(folder) if name.endswith(".deb")]
        if len(debs) != 1:
            raise Failure("cpack made %d .deb files: %s" % (len(debs), debs))
        deb = os.path.join(folder, debs[0])
        contents = run(["dpkg-deb", "-c", deb]).stdout
        paths = {line.split()[-1].lstrip(".") for line in contents.splitlines() if line.strip()}
        for relative in expected_files(programs, desktop_entry):
            if "/usr/" + relative not in paths:
                raise Failure("the package lacks /usr/%s:\n%s" % (relative, contents))
        strays = [path for path in paths if not path.startswith("/usr/") and path not in ("/", "/usr")]
        if strays:
            raise Failure("the package installs outside /usr: %s" % strays)
        fields = {}
        for name in ("Package", "Version", "Architecture", "Depends", "Section", "Description"):
            fields[name] = run(["dpkg-deb", "-f", deb, name]).stdout.strip()
        if fields["Package"] != "gainbird":
            raise Failure("the package is called %r" % fields["Package"])
        if not fields["Version"].startswith("4.1"):
            raise Failure("the package's version is %r" % fields["Version"])
        architecture = run(["dpkg", "--print-architecture"]).stdout.strip()
        if fields["Architecture"] != architecture:
            raise Failure("the package is for %r, not %r" % (fields["Architecture"], architecture))
        # dpkg-shlibdeps names the packages of the libraries the programs link, with version bounds.
        depends = [entry.strip() for entry in fields["Depends"].split(",")]
        names = {entry.split()[0] for entry in depends if entry}
        for needed in ("libc6", "libqt6core6", "libpulse0", "libstdc++6"):
            if needed not in names:
                raise Failure("Depends lacks %s: %s" % (needed, fields["Depends"]))
        if not any("(>=" in entry for entry in depends):
            raise Failure("Depends carries no version bounds, so it was not made from the libraries: %s"
                          % fields["Depends"])
        print("package %s\nDepends: %s" % (debs[0], fields["Depends"]))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=["prefix", "package"])
    parser.add_argument("build")
    parser.add_argument("--programs", nargs="+", required=True)
    parser.add_argument("--desktop-entry", action="store_true")
    args = parser.parse_args()
    try:
        if args.case == "prefix":
            check_prefix(args.build, args.programs, args.desktop_entry)
        else:
            check_package(args.build, args.programs, args.desktop_entry)
    except (Failure, subprocess.TimeoutExpired) as failure:
        print("FAILED: %s" % failure, file=sys.stderr)
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
