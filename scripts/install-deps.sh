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
    # An SNTP server for the client's tests, run by them only, always with -x (never setting the clock).
    chrony
    libbenchmark-dev
    dpkg-dev
    lintian desktop-file-utils man-db strace dbus-daemon python3-dbus python3-dbusmock
    # The desktops' default fonts some window tests also run under (fonts-liberation2 is a build package already).
    fonts-dejavu-core fonts-noto-core fonts-cantarell
    # The desktops the real-window tests also run under: Xfce's window manager and panel (a D-Bus tray), KDE's
    # KWin (it draws no frames without a decoration; Breeze is the default it looks for), GNOME's mutter (X11, and
    # headless Wayland with XWayland and Qt's Wayland platform).
    xfwm4 xfce4-panel kwin-x11 kwin-style-breeze mutter xwayland qt6-wayland
    # sway (wlroots) with its XWayland; xhost lets the test (root) in to the X server of sway (run as another user).
    sway x11-xserver-utils
    # Reminders under named zones (Europe/Berlin, America/New_York, Australia/Lord_Howe) and under other regional
    # settings (the locales generated below).
    tzdata locales
    # A screen reader's view of the windows: the accessibility bus and pyatspi, as Orca reads it.
    at-spi2-core python3-pyatspi gir1.2-atspi-2.0 python3-gi
    # A desktop notification server the reminders are shown on.
    dunst
)
# Regional settings the real-window tests run the program under.
TEST_LOCALES=(tr_TR ja_JP ar_EG de_DE)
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

SUDO=""
if [[ $(id -u) -ne 0 ]]; then
    SUDO="sudo"
fi
if ((${#missing[@]} > 0)); then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive

    # chrony's package would start its daemon, which sets the clock. Debian's maintainer scripts start no service where
    # /usr/sbin/policy-rc.d says no: one is put there for the install when there is none, and taken away afterwards; the
    # service is then kept from starting at boot too.
    policy_made=""
    if [[ " ${missing[*]} " == *" chrony "* && ! -e /usr/sbin/policy-rc.d ]]; then
        printf '#!/bin/sh\nexit 101\n' | $SUDO tee /usr/sbin/policy-rc.d >/dev/null
        $SUDO chmod 755 /usr/sbin/policy-rc.d
        policy_made=1
        trap '$SUDO rm -f /usr/sbin/policy-rc.d' EXIT
    fi
    $SUDO apt-get update -qq
    $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
    if [[ " ${missing[*]} " == *" chrony "* ]]; then
        if command -v deb-systemd-helper >/dev/null; then
            $SUDO deb-systemd-helper disable chrony.service >/dev/null 2>&1 || true
        fi
        if command -v update-rc.d >/dev/null; then
            $SUDO update-rc.d chrony disable >/dev/null 2>&1 || true
        fi
    fi
    if [[ -n "$policy_made" ]]; then
        $SUDO rm -f /usr/sbin/policy-rc.d
        trap - EXIT
    fi
fi

# Only the locales that are not there yet.
if [[ "${1:-}" == "--tests" ]]; then
    for l in "${TEST_LOCALES[@]}"; do
        if ! locale -a 2>/dev/null | grep -qix "$l.utf-\?8"; then
            echo "Generating the locale $l.UTF-8"
            $SUDO localedef -i "$l" -f UTF-8 "$l.UTF-8"
        fi
    done
fi
