#!/usr/bin/env python3
"""Checks the installed program: what `cmake --install` puts where, that the installed tools run from there, and
the Debian package as a user builds it (tools/package.sh): its contents, its control fields, its binaries, and
what lintian says of it.

Usage: install_check.py prefix BUILD_DIR VERSION
       install_check.py package SOURCE_DIR VERSION
  prefix   installs BUILD_DIR into a temporary prefix, checks every file a desktop expects (the manual pages,
           the changelog and the AppStream metainfo carrying VERSION; appstreamcli validates the metainfo) and
           runs the installed gainbird-rec and gainbird-info on the virtual sound card from there.
  package  runs SOURCE_DIR/tools/package.sh as the README says and checks the .deb it leaves: its contents
           (dpkg-deb -c), its control fields (dpkg-deb -f; the version is VERSION, the dependencies come from
           the linked libraries), hardened and stripped programs (readelf), and lintian without an error or a
           warning.
Exits 0 when everything holds, else prints what did not and exits 1.
"""

import argparse
import gzip
import os
import re
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

PROGRAMS = ["gainbird", "gainbird-rec", "gainbird-info"]
ICON_SIZES = [16, 22, 24, 32, 48, 64, 128, 256]
METAINFO = "share/metainfo/io.github.gainbird.gainbird.metainfo.xml"
RUN_TIMEOUT = 120
# The package's build folder is kept between runs; the first run compiles every program.
PACKAGE_TIMEOUT = 1700


class Failure(Exception):
    pass


def run(command, env=None, cwd=None, timeout=RUN_TIMEOUT):
    result = subprocess.run(command, env=env, cwd=cwd, capture_output=True, text=True, timeout=timeout)
    if result.returncode != 0:
        raise Failure("%s exited with %d:\n%s%s" % (" ".join(command), result.returncode, result.stdout,
                                                      result.stderr))
    return result


def expected_files():
    """Paths below the prefix (without its /usr or /usr/local) that the installation must hold."""
    files = ["bin/" + name for name in PROGRAMS]
    files += ["share/man/man1/%s.1.gz" % name for name in PROGRAMS]
    files += ["share/icons/hicolor/scalable/apps/gainbird.svg", "share/applications/gainbird.desktop", METAINFO,
              "share/doc/gainbird/copyright", "share/doc/gainbird/changelog.gz",
              "share/gainbird/translations/gainbird_de.qm"]
    files += ["share/icons/hicolor/%dx%d/apps/gainbird.png" % (size, size) for size in ICON_SIZES]
    return files


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        raise Failure("%s is not a PNG file" % path)
    return struct.unpack(">II", head[16:24])


def check_versions(prefix, version):
    """Every place that names the program's version names VERSION."""
    for name in PROGRAMS:
        page = os.path.join(prefix, "share/man/man1", name + ".1.gz")
        with gzip.open(page, "rt", encoding="utf-8") as f:
            title = f.readline()
        expected = '.TH %s 1 ' % name.upper()
        if not title.startswith(expected) or '"Gainbird %s"' % version not in title:
            raise Failure("%s.1 opens with %r, not %s... \"Gainbird %s\"" % (name, title, expected, version))
    with gzip.open(os.path.join(prefix, "share/doc/gainbird/changelog.gz"), "rt", encoding="utf-8") as f:
        entry = re.match(r"gainbird \(([^)]+)\) ", f.readline())
    if not entry or entry.group(1) != version:
        raise Failure("the changelog's newest entry is not for version %s" % version)
    releases = ElementTree.parse(os.path.join(prefix, METAINFO)).getroot().findall("releases/release")
    if not releases or releases[0].get("version") != version:
        raise Failure("the metainfo's newest release is not version %s" % version)


def check_prefix(build, version):
    with tempfile.TemporaryDirectory(prefix="gainbird-install.") as folder:
        prefix = os.path.join(folder, "prefix")
        run(["cmake", "--install", build, "--prefix", prefix])
        for relative in expected_files():
            if not os.path.isfile(os.path.join(prefix, relative)):
                raise Failure("the installation lacks %s" % relative)
        for name in PROGRAMS:
            if not os.access(os.path.join(prefix, "bin", name), os.X_OK):
                raise Failure("bin/%s is not executable" % name)
        for size in ICON_SIZES:
            found = png_size(os.path.join(prefix, "share/icons/hicolor/%dx%d/apps/gainbird.png" % (size, size)))
            if found != (size, size):
                raise Failure("the %dx%d icon is %dx%d" % (size, size, found[0], found[1]))
        for name in PROGRAMS:
            page = os.path.join(prefix, "share/man/man1", name + ".1.gz")
            man = subprocess.run(["man", "--warnings", "-l", page], capture_output=True, text=True,
                                 timeout=RUN_TIMEOUT, env=dict(os.environ, MANPAGER="cat", MANWIDTH="100"))
            if man.returncode != 0 or man.stderr.strip():
                raise Failure("man fails or warns on %s.1:\n%s" % (name, man.stderr))
        check_versions(prefix, version)
        # --no-net: the screenshot's address is not fetched, so the check holds without a network.
        validation = run(["appstreamcli", "validate", "--no-net", "--pedantic", os.path.join(prefix, METAINFO)])
        print(validation.stdout.strip())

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
        for name in PROGRAMS:
            dynamic = run(["readelf", "-d", os.path.join(prefix, "bin", name)]).stdout
            if os.path.realpath(build) in dynamic or build in dynamic:
                raise Failure("bin/%s still names the build tree:\n%s" % (name, dynamic))


def check_hardened(program):
    """A program built as Debian builds them: PIE, relro with bindnow, fortified functions, no symbol table."""
    name = os.path.basename(program)
    header = run(["readelf", "-hW", program]).stdout
    if not re.search(r"Type:\s+DYN", header):
        raise Failure("%s is not a position-independent executable" % name)
    if "GNU_RELRO" not in run(["readelf", "-lW", program]).stdout:
        raise Failure("%s was not linked with relro" % name)
    dynamic = run(["readelf", "-dW", program]).stdout
    if not re.search(r"\(FLAGS\)\s+.*BIND_NOW", dynamic) and not re.search(r"\(FLAGS_1\)\s+.*\bNOW\b", dynamic):
        raise Failure("%s was not linked with bindnow" % name)
    if not re.search(r"__\w+_chk@", run(["readelf", "--dyn-syms", "-W", program]).stdout):
        raise Failure("%s calls no fortified function: it was built without _FORTIFY_SOURCE" % name)
    sections = run(["readelf", "-SW", program]).stdout
    if ".symtab" in sections or ".debug_info" in sections:
        raise Failure("%s is not stripped" % name)


def check_package(source, version):
    made = run(["bash", os.path.join(source, "tools", "package.sh")], timeout=PACKAGE_TIMEOUT)
    deb = made.stdout.strip().splitlines()[-1]
    if not (deb.endswith(".deb") and os.path.isfile(deb)):
        raise Failure("tools/package.sh named no package:\n%s" % made.stdout)
    contents = run(["dpkg-deb", "-c", deb]).stdout
    paths = {line.split()[-1].lstrip(".") for line in contents.splitlines() if line.strip()}
    for relative in expected_files():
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
    if fields["Version"] != version:
        raise Failure("the package's version is %r, not %r" % (fields["Version"], version))
    architecture = run(["dpkg", "--print-architecture"]).stdout.strip()
    if fields["Architecture"] != architecture:
        raise Failure("the package is for %r, not %r" % (fields["Architecture"], architecture))
    # dpkg-shlibdeps names the packages of the libraries the programs link, with version bounds; Qt's platform
    # plugins are loaded, not linked, so they are named by hand.
    depends = [entry.strip() for entry in fields["Depends"].split(",")]
    names = {entry.split()[0] for entry in depends if entry}
    for needed in ("libc6", "libqt6core6", "libpulse0", "libstdc++6", "qt6-qpa-plugins"):
        if needed not in names:
            raise Failure("Depends lacks %s: %s" % (needed, fields["Depends"]))
    if not any("(>=" in entry for entry in depends):
        raise Failure("Depends carries no version bounds, so it was not made from the libraries: %s"
                      % fields["Depends"])
    with tempfile.TemporaryDirectory(prefix="gainbird-package.") as folder:
        run(["dpkg-deb", "-x", deb, folder])
        for name in PROGRAMS:
            check_hardened(os.path.join(folder, "usr/bin", name))
    # Errors and warnings fail; informational and pedantic notes are shown in the test's output.
    lintian = subprocess.run(["lintian", "--fail-on", "error,warning", "--display-info", "--pedantic", deb],
                             capture_output=True, text=True, timeout=PACKAGE_TIMEOUT)
    if lintian.returncode != 0:
        raise Failure("lintian exited with %d:\n%s%s" % (lintian.returncode, lintian.stdout, lintian.stderr))
    print("package %s\nDepends: %s\nlintian:\n%s" % (os.path.basename(deb), fields["Depends"], lintian.stdout))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=["prefix", "package"])
    parser.add_argument("folder", help="the build folder (prefix) or the source folder (package)")
    parser.add_argument("version")
    args = parser.parse_args()
    try:
        if args.case == "prefix":
            check_prefix(args.folder, args.version)
        else:
            check_package(args.folder, args.version)
    except (Failure, subprocess.TimeoutExpired) as failure:
        print("FAILED: %s" % failure, file=sys.stderr)
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
