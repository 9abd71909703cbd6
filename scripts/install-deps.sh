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
    # An SNTP server for the client's tests, run by them only, always with -x (never setting the clock).
    chrony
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
    # sway (wlroots) with its XWayland; xhost lets the test (root) in to the X server of sway (run as another user).
    sway x11-xserver-utils
    # Reminders under named zones (Europe/Berlin, America/New_York, Australia/Lord_Howe) and under other regional
    # settings (the locales generated below).
    tzdata locales
    # A screen reader's view of the windows: the accessibility bus and pyatspi, as Orca reads it.
    # (dconf's service: without a settings store on the bus the program does not show up on the accessibility bus.)
    at-spi2-core python3-pyatspi gir1.2-atspi-2.0 python3-gi dconf-service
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

# Regional settings the real-window tests need that are not generated yet.
missing_locales=()
if [[ "${1:-}" == "--tests" ]]; then
    for l in "${TEST_LOCALES[@]}"; do
        locale -a 2>/dev/null | grep -qix "$l.utf-\?8" || missing_locales+=("$l")
    done
fi

if ((${#missing[@]} == 0 && ${#missing_locales[@]} == 0)); then
    exit 0
fi

# Through sudo as well: without the variable debconf tries to ask, and complains that it cannot.
as_root=(env DEBIAN_FRONTEND=noninteractive)
if [[ $(id -u) -ne 0 ]]; then
    if ! command -v sudo >/dev/null 2>&1; then
        echo "Installing the missing packages needs root, and sudo is not installed. As root, run" >&2
        echo "  $0${1:+ $1}" >&2
        if ((${#missing[@]} > 0)); then
            echo "(or: apt-get install --no-install-recommends ${missing[*]}), then run this command again as yourself." >&2
        else
            echo "then run this command again as yourself." >&2
        fi
        exit 1
    fi
    as_root=(sudo "${as_root[@]}")
fi

if ((${#missing[@]} > 0)); then
    echo "Installing: ${missing[*]}"
    # chrony's package would start its daemon, which sets the clock. Debian's maintainer scripts start no service
    # where /usr/sbin/policy-rc.d says no: one is put there for the install when there is none, and taken away
    # afterwards; the service is then kept from starting at boot too.
    policy_made=""
    if [[ " ${missing[*]} " == *" chrony "* && ! -e /usr/sbin/policy-rc.d ]]; then
        printf '#!/bin/sh\nexit 101\n' | "${as_root[@]}" tee /usr/sbin/policy-rc.d >/dev/null
        "${as_root[@]}" chmod 755 /usr/sbin/policy-rc.d
        policy_made=1
        trap '"${as_root[@]}" rm -f /usr/sbin/policy-rc.d' EXIT
    fi
    "${as_root[@]}" apt-get update -qq
    "${as_root[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
    if [[ " ${missing[*]} " == *" chrony "* ]]; then
        if command -v deb-systemd-helper >/dev/null; then
            "${as_root[@]}" deb-systemd-helper disable chrony.service >/dev/null 2>&1 || true
        fi
        if command -v update-rc.d >/dev/null; then
            "${as_root[@]}" update-rc.d chrony disable >/dev/null 2>&1 || true
        fi
    fi
    if [[ -n "$policy_made" ]]; then
        "${as_root[@]}" rm -f /usr/sbin/policy-rc.d
        trap - EXIT
    fi
fi

for l in "${missing_locales[@]}"; do
    echo "Generating the locale $l.UTF-8"
    "${as_root[@]}" localedef -i "$l" -f UTF-8 "$l.UTF-8"
done
