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
    fonts-liberation2 libglib2.0-bin xdg-utils
)
TEST_PKGS=(
    clang libclang-rt-14-dev
    xvfb xauth x11-utils x11-apps xdotool trayer openbox imagemagick
    pulseaudio pulseaudio-utils sox
    xinetd rdate iproute2 util-linux procps
    libbenchmark-dev
    dpkg-dev
    lintian desktop-file-utils man-db strace dbus-daemon python3-dbus python3-dbusmock
    # The desktops' default fonts some window tests also run under (fonts-liberation2 is a build package already).
    fonts-dejavu-core fonts-noto-core fonts-cantarell
    # The desktops the real-window tests also run under: Xfce's window manager and panel (a D-Bus tray), KDE's
    # KWin (it draws no frames without a decoration; Breeze is the default it looks for), GNOME's mutter (X11, and
    # headless Wayland with XWayland and Qt's Wayland platform).
    xfwm4 xfce4-panel kwin-x11 kwin-style-breeze mutter xwayland qt6-wayland
    # A screen reader's view of the windows: the accessibility bus and pyatspi, as Orca reads it.
    at-spi2-core python3-pyatspi gir1.2-atspi-2.0 python3-gi
    # A desktop notification server the reminders are shown on.
    dunst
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

SUDO=""
if [[ $(id -u) -ne 0 ]]; then
    SUDO="sudo"
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
