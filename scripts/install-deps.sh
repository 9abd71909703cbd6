#!/usr/bin/env bash
# Installs the Debian packages MyHoravel needs, and only those that are missing.
#   scripts/install-deps.sh          build and run the program
#   scripts/install-deps.sh --tests  also what the test suite needs
#   scripts/install-deps.sh --package  also what building the Debian package needs
set -euo pipefail

BUILD_PKGS=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev qt6-qpa-plugins libgl-dev
    libsndfile1-dev libpulse-dev libxcb1-dev
    libglib2.0-bin xdg-utils
    # Liberation Sans stands in for the Arial some texts ask for; DejaVu Sans is the desktop's sans-serif font (with
    # Liberation alone fontconfig takes Liberation Mono for it, and every menu is drawn in a monospace font).
    fonts-liberation2 fonts-dejavu-core
)
TEST_PKGS=(
    clang libclang-rt-14-dev
    xvfb xauth x11-utils x11-apps xdotool trayer openbox imagemagick
    pulseaudio pulseaudio-utils sox
    xinetd rdate iproute2 util-linux procps
    libbenchmark-dev
    dpkg-dev
    lintian desktop-file-utils man-db strace dbus-daemon python3-dbus python3-dbusmock
    # Timings in the real-window tests; the package's version from the commit.
    bc git
    # The desktops' default fonts some window tests also run under (Liberation and DejaVu are build packages already).
    fonts-noto-core fonts-cantarell
    # The desktops the real-window tests also run under: Xfce's window manager and panel (a D-Bus tray), KDE's
    # KWin (it draws no frames without a decoration; Breeze is the default it looks for), GNOME's mutter (X11, and
    # headless Wayland with XWayland and Qt's Wayland platform).
    xfwm4 xfce4-panel kwin-x11 kwin-style-breeze mutter xwayland qt6-wayland
)
# Building the Debian package: dpkg-shlibdeps and dpkg-buildflags.
PACKAGE_PKGS=(
    dpkg-dev
)

pkgs=("${BUILD_PKGS[@]}")
if [[ "${1:-}" == "--tests" ]]; then
    pkgs+=("${TEST_PKGS[@]}")
elif [[ "${1:-}" == "--package" ]]; then
    pkgs+=("${PACKAGE_PKGS[@]}")
fi

missing=()
for p in "${pkgs[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if ((${#missing[@]} == 0)); then
    exit 0
fi

echo "Installing: ${missing[*]}"
# Through sudo as well: without the variable debconf tries to ask, and complains that it cannot.
as_root=(env DEBIAN_FRONTEND=noninteractive)
if [[ $(id -u) -ne 0 ]]; then
    if ! command -v sudo >/dev/null 2>&1; then
        echo "Installing the missing packages needs root, and sudo is not installed. As root, run" >&2
        echo "  $0${1:+ $1}" >&2
        echo "(or: apt-get install --no-install-recommends ${missing[*]}), then run this command again as yourself." >&2
        exit 1
    fi
    as_root=(sudo "${as_root[@]}")
fi
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
