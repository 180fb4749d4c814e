#!/usr/bin/env bash
# Installs the Debian packages Gainbird needs to build, test and run, when they are missing.
set -euo pipefail

packages=(
    g++ cmake make pkg-config
    qt6-base-dev
    # Installing and packaging: the icon drawn from its SVG at the theme's sizes, the .deb's dependencies found
    # from the linked libraries (dpkg-shlibdeps, which cpack runs on the files `file` says are programs), and
    # man to check the manual pages, and the package's checkers: lintian and appstreamcli.
    qt6-svg-dev dpkg-dev file man-db lintian appstream
    libgtest-dev libgmock-dev libbenchmark-dev
    python3
    # The pulse backend, and the private sound servers its tests start: PulseAudio itself, and PipeWire with
    # its pulse server and session manager (what most desktops run), which wants a D-Bus session bus.
    libpulse-dev
    pulseaudio pulseaudio-utils
    pipewire pipewire-pulse wireplumber dbus-daemon
    # bench/alc-compare.sh: the speech it feeds the level controls, spoken and converted.
    espeak-ng sox
    # The desktop program on X11, and its tests as a person sees them: a private X display, input driven from
    # outside, screenshots, and a font for the window's text.
    qt6-qpa-plugins xvfb xauth xdotool imagemagick fonts-dejavu-core
    # Qt's own texts (the file dialog's and message boxes' buttons) in the desktop's language.
    qt6-translations-l10n
    # The program's own translations: lupdate and lrelease, and their CMake functions (Qt6LinguistTools).
    qt6-tools-dev qt6-l10n-tools qt6-tools-dev-tools
    # The end-to-end check of the window as a screen reader reads it: the accessibility bus and its registry,
    # and pyatspi to read the tree, on a private session bus (dbus-run-session, dbus-send).
    at-spi2-core python3-pyatspi gir1.2-atspi-2.0 python3-gi dbus-bin
)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$package")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
