#!/usr/bin/env bash
# Checks the Debian package as a user would meet it:
#   - its contents and control fields (dpkg-deb -c / -I): the program, its shipped files, the autostart entry, the
#     copyright, changelog and manual page; a maintainer with an address; the program's own web page as Homepage;
#     gio or xdg-open among the dependencies;
#   - lintian reports no errors (its warnings are shown);
#   - both desktop entries pass desktop-file-validate;
#   - its version agrees with the packaged changelog's newest entry and sorts above every release named there;
#   - both desktop entries pass desktop-file-validate and name the program in TryExec;
#   - unpacked into a scratch root (dpkg -x), the program starts as the unprivileged user nobody under Xvfb, inside a
#     network namespace with only loopback up, without the right to set the clock and with its own server list naming
#     127.0.0.1 only, and reads its help and sounds from the unpacked /usr/lib/myhoravel/; two reminders due before the
#     start play a sound and open a file;
#   - with the unpacked /usr/lib/myhoravel/ removed under the running program (as apt remove does), what it saves at
#     its end still goes to the user's folder;
#   - Depends matches what the running program mapped: every shared library and plugin comes from a package in
#     Depends or in what those depend on, and every package Depends names is mapped (gio/xdg-open, which are run, aside);
#     Recommends names what is loaded when present and done without otherwise, and counts the same way.
#
#   tests/package/package_check.sh             builds the package with scripts/package.sh, then checks it
#   tests/package/package_check.sh FILE.deb    checks that package
#   MYH_PKG_BUILD_DIR=build tests/package/package_check.sh
#                                              makes the package from that build folder with cpack (the test suite)
# Exits 77 (skipped) when a tool it needs is missing.
set -uo pipefail
SOURCE_DIR=$(cd "$(dirname "$0")/../.." && pwd)
ARTIFACTS=${MYH_ARTIFACTS:-$PWD/e2e-artifacts}/package
mkdir -p "$ARTIFACTS"

# Skipped where it cannot run; under CI (CI=true) nothing may be skipped, so it fails, naming what is missing.
skip() {
    if [[ "${CI:-}" == true ]]; then
        echo "FAIL: $* (CI=true: nothing may be skipped; scripts/install-deps.sh --tests installs the test tools)"
        exit 1
    fi
    echo "SKIP: $*"
    exit 77
}
for tool in dpkg-deb dpkg dpkg-query lintian desktop-file-validate Xvfb xdpyinfo xdotool openbox import setpriv unshare \
    ip strace cpack; do
    command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed"
done
[[ $(id -u) -eq 0 ]] || skip "starting the program as another user needs root"
unshare -n -- true 2>/dev/null || skip "cannot make a network namespace"

FAILURES=0
fail() {
    echo "FAIL: $*"
    FAILURES=$((FAILURES + 1))
}
pass() { echo "ok: $*"; }

NOBODY=65534

run_unpacked() {
    ip link set lo up || exit 1
    local n
    for n in $(seq 141 190); do
        [[ -e /tmp/.X11-unix/X$n || -e /tmp/.X$n-lock ]] && continue
        Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
        PIDS+=($!)
        export DISPLAY=:$n
        break
    done
    local t
    for t in $(seq 1 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
    xdpyinfo >/dev/null 2>&1 || { fail "Xvfb did not start"; return; }
    openbox --sm-disable >/dev/null 2>&1 &
    PIDS+=($!)
    sleep 0.5
    # No session bus, and no system bus either: nothing can reach the system's time service.
    strace -f -qq --seccomp-bpf -e trace=openat -o "$WORK/trace" \
        setpriv --reuid=$NOBODY --regid=$NOBODY --clear-groups --bounding-set -sys_time --inh-caps -sys_time \
        env -i DISPLAY="$DISPLAY" HOME="$HOME_DIR" XDG_DATA_HOME="$HOME_DIR/.local/share" \
        XDG_CONFIG_HOME="$HOME_DIR/.config" XDG_RUNTIME_DIR="$HOME_DIR/run" LC_ALL=C.UTF-8 LANG=C.UTF-8 TZ=UTC0 \
        PATH=/usr/bin:/bin DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/session \
        DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/system \
        "$ROOT/usr/bin/myhoravel" >"$ARTIFACTS/program.log" 2>&1 &
    local tracer=$!
    PIDS+=($tracer)
    local main=
    for t in $(seq 1 300); do
        main=$(xdotool search --onlyvisible --name '^MyHoravel$' 2>/dev/null | head -n1)
        [[ -n "$main" ]] && break
        sleep 0.1
    done
    if [[ -z "$main" ]]; then
        fail "the unpacked program showed no main window"
        tail -n 20 "$ARTIFACTS/program.log"
        return
    fi
    local program
    program=$(pgrep -P "$tracer" | head -n1)
    [[ "$(ps -o uid= -p "$program" | tr -d ' ')" == "$NOBODY" ]] && pass "the unpacked program runs as nobody" ||
        fail "the program runs as uid $(ps -o uid= -p "$program")"
    # The reminders fire at the first tick: the sound libraries are loaded, the file goes to the opener.
    local fired=
    for t in $(seq 1 100); do
        fired=$(xdotool search --onlyvisible --name '^Event notification$' 2>/dev/null | head -n1)
        [[ -n "$fired" ]] && break
        sleep 0.1
    done
    [[ -n "$fired" ]] && pass "the reminders fired" || fail "no reminder fired"
    sleep 1
    xdotool windowactivate --sync "$main" 2>/dev/null
    xdotool key --clearmodifiers F1
    local help=
    for t in $(seq 1 100); do
        help=$(xdotool search --onlyvisible --name '^MyHoravel Help$' 2>/dev/null | head -n1)
        [[ -n "$help" ]] && break
        sleep 0.1
    done
    [[ -n "$help" ]] && pass "the help window opens" || fail "F1 opened no help window"
    sleep 1
    import -window root "$ARTIFACTS/unpacked-help.png" 2>/dev/null
    cp "/proc/$program/maps" "$WORK/maps"

    # Removed as apt remove does while the program runs; at its end it saves the clock's place in timesync.ini.
    local user=$HOME_DIR/.local/share/MyHoravel
    rm -rf "$ROOT/usr/lib/myhoravel"
    rm -f "$user/timesync.ini"
    kill "$program" 2>/dev/null
    for t in $(seq 1 100); do kill -0 "$program" 2>/dev/null || break; sleep 0.1; done
    wait "$tracer" 2>/dev/null
    if grep -q '^Top=' "$user/timesync.ini" 2>/dev/null && ! grep -q 'Unable to write' "$ARTIFACTS/program.log"; then
        pass "with its installation removed, the program saved in the user's folder"
    else
        fail "with its installation removed, the program did not save in $user: $(grep 'Unable' "$ARTIFACTS/program.log")"
    fi
}
if [[ "${1:-}" == "--run-unpacked" ]]; then
    ROOT=$2 HOME_DIR=$3 WORK=$4 ARTIFACTS=$5
    PIDS=()
    trap 'for ((i = ${#PIDS[@]} - 1; i >= 0; i--)); do kill "${PIDS[i]}" 2>/dev/null; wait "${PIDS[i]}" 2>/dev/null; done' EXIT
    run_unpacked
    exit "$FAILURES"
fi

WORK=$(mktemp -d /tmp/myh-package.XXXXXX)
PIDS=()
finish() {
    local i
    for ((i = ${#PIDS[@]} - 1; i >= 0; i--)); do kill "${PIDS[i]}" 2>/dev/null; done
    for ((i = ${#PIDS[@]} - 1; i >= 0; i--)); do wait "${PIDS[i]}" 2>/dev/null; done
    rm -rf "$WORK"
}
trap finish EXIT

# --- the package ------------------------------------------------------------------------------------------------
if [[ -n "${1:-}" ]]; then
    DEB=$(realpath "$1")
elif [[ -n "${MYH_PKG_BUILD_DIR:-}" ]]; then
    (cd "$MYH_PKG_BUILD_DIR" && cpack -G DEB -B "$WORK/pkg" >"$WORK/cpack.log" 2>&1) ||
        { cat "$WORK/cpack.log"; fail "cpack failed"; exit 1; }
    DEB=$(ls "$WORK"/pkg/myhoravel_*.deb 2>/dev/null | head -n1)
else
    "$SOURCE_DIR/scripts/package.sh" >"$WORK/package.log" 2>&1 ||
        { tail -n 40 "$WORK/package.log"; fail "scripts/package.sh failed"; exit 1; }
    DEB=$(ls -t "$SOURCE_DIR"/build-pkg/myhoravel_*.deb | head -n1)
fi
[[ -f "$DEB" ]] || { fail "no package was made"; exit 1; }
echo "package: $DEB"

# --- contents and control fields ----------------------------------------------------------------------------------
dpkg-deb -I "$DEB" | tee "$ARTIFACTS/info.txt"
dpkg-deb -c "$DEB" | tee "$ARTIFACTS/contents.txt"
for path in ./usr/lib/myhoravel/myhoravel ./usr/lib/myhoravel/MyHoravel.installed ./usr/lib/myhoravel/MyHoravel.hlp \
    ./usr/lib/myhoravel/TimeServers.data ./usr/lib/myhoravel/Sounds/Beep.wav ./usr/bin/myhoravel \
    ./usr/share/applications/myhoravel.desktop ./etc/xdg/autostart/myhoravel.desktop \
    ./usr/share/doc/myhoravel/copyright ./usr/share/doc/myhoravel/changelog.gz \
    ./usr/share/man/man1/myhoravel.1.gz ./usr/share/icons/hicolor/scalable/apps/myhoravel.svg; do
    grep -q " ${path}\( \|$\)" "$ARTIFACTS/contents.txt" || fail "the package lacks $path"
done
field() { dpkg-deb -f "$DEB" "$1"; }
[[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^@\>]+@[^@\>]+\>$ ]] && pass "Maintainer: $(field Maintainer)" ||
    fail "the maintainer has no address: $(field Maintainer)"
WEB_PAGE=$(sed -n 's/.*DefaultWebPage = "\([^"]*\)".*/\1/p' "$SOURCE_DIR/app/MainUnit.cpp")
[[ -n "$WEB_PAGE" && "$(field Homepage)" == "$WEB_PAGE" ]] && pass "Homepage is the program's web page" ||
    fail "Homepage '$(field Homepage)' is not the program's web page '$WEB_PAGE'"
field Depends | grep -Eq '(^|, )(libglib2\.0-bin|xdg-utils)( \| (libglib2\.0-bin|xdg-utils))?(,|$)' &&
    pass "Depends names gio or xdg-open" || fail "Depends lacks gio/xdg-open: $(field Depends)"
dpkg-deb --ctrl-tarfile "$DEB" | tar -xO ./conffiles 2>/dev/null | grep -qx /etc/xdg/autostart/myhoravel.desktop ||
    fail "the autostart entry is no conffile"

# --- the version --------------------------------------------------------------------------------------------------
VERSION=$(field Version)
dpkg-deb --fsys-tarfile "$DEB" | tar -xO ./usr/share/doc/myhoravel/changelog.gz | gunzip >"$ARTIFACTS/changelog"
# "version distribution" of each entry, newest first.
sed -n 's/^myhoravel (\([^)]*\)) \([^;]*\);.*/\1 \2/p' "$ARTIFACTS/changelog" >"$WORK/entries"
[[ "$(head -n1 "$WORK/entries" | cut -d' ' -f1)" == "$VERSION" ]] &&
    pass "Version $VERSION is the packaged changelog's newest entry" ||
    fail "Version $VERSION is not the packaged changelog's newest entry ($(head -n1 "$WORK/entries"))"
RELEASES=$(awk '$2 != "UNRELEASED" {print $1}' "$WORK/entries")
[[ -n "$RELEASES" ]] || fail "the changelog names no release"
for release in $RELEASES; do
    [[ "$release" == "$VERSION" ]] && continue
    dpkg --compare-versions "$VERSION" gt "$release" && pass "Version $VERSION is above the release $release" ||
        fail "Version $VERSION is not above the release $release"
done

# --- lintian ------------------------------------------------------------------------------------------------------
lintian --tag-display-limit 0 --display-info "$DEB" >"$ARTIFACTS/lintian.txt" 2>&1
cat "$ARTIFACTS/lintian.txt"
if grep -q '^E: ' "$ARTIFACTS/lintian.txt"; then
    fail "lintian reports errors"
else
    pass "lintian reports no errors"
fi

# --- the unpacked package -----------------------------------------------------------------------------------------
ROOT=$WORK/root
dpkg -x "$DEB" "$ROOT" || { fail "dpkg -x failed"; exit 1; }
for entry in "$ROOT/usr/share/applications/myhoravel.desktop" "$ROOT/etc/xdg/autostart/myhoravel.desktop"; do
    if desktop-file-validate "$entry"; then pass "desktop-file-validate ${entry#"$ROOT"}"; else fail "${entry#"$ROOT"} is not valid"; fi
done
grep -qx 'Exec=myhoravel' "$ROOT/etc/xdg/autostart/myhoravel.desktop" &&
    [[ "$(grep '^Exec=' "$ROOT/usr/share/applications/myhoravel.desktop")" == "Exec=myhoravel" ]] ||
    fail "the autostart entry does not start the program as the menu entry does"
# The autostart entry outlives apt remove (a conffile, until purge): without the program it must start nothing.
for entry in "$ROOT/usr/share/applications/myhoravel.desktop" "$ROOT/etc/xdg/autostart/myhoravel.desktop"; do
    grep -qx 'TryExec=myhoravel' "$entry" && pass "TryExec in ${entry#"$ROOT"}" || fail "${entry#"$ROOT"} has no TryExec"
done
LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$ROOT/usr/share/man/man1/myhoravel.1.gz" >"$ARTIFACTS/man.txt" 2>"$WORK/man.err"
[[ -s "$ARTIFACTS/man.txt" && ! -s "$WORK/man.err" ]] && pass "the manual page formats cleanly" ||
    fail "the manual page: $(cat "$WORK/man.err")"

# The user nobody, with a home of its own and a server list on loopback only (the shipped one names public servers).
chmod 755 "$WORK"
HOME_DIR=$WORK/home
mkdir -p "$HOME_DIR/.local/share/MyHoravel" "$HOME_DIR/.config" "$HOME_DIR/run"
printf '127.0.0.1\n' >"$HOME_DIR/.local/share/MyHoravel/TimeServers.data"
# Two reminders due a minute before the start: one plays a shipped sound, the other opens a file.
due=$(LC_ALL=C.UTF-8 TZ=UTC0 date -u -d "@$(($(date +%s) - 60))" '+%-d %b %Y %H:%M:%S')
# Bytes no program here claims, so the opener starts nothing that would outlive the check.
printf '\001\002\003' >"$HOME_DIR/reminder.bin"
printf '[General]\nEventCount=2\n[Event0]\nDescription=sound\nTime=%s\nType=Once\nFileName=%s\nTypeID=0\n[Event1]\nDescription=file\nTime=%s\nType=Once\nFileName=%s\nTypeID=0\n' \
    "$due" "$ROOT/usr/lib/myhoravel/Sounds/Beep.wav" "$due" "$HOME_DIR/reminder.bin" >"$HOME_DIR/.local/share/MyHoravel/Horavel.ini"
chown -R "$NOBODY:$NOBODY" "$HOME_DIR"
chmod 700 "$HOME_DIR/run"

# The program, Xvfb and the window manager run in a network namespace of their own with only loopback up.
unshare -n -- bash "$0" --run-unpacked "$ROOT" "$HOME_DIR" "$WORK" "$ARTIFACTS"
FAILURES=$((FAILURES + $?))

INSTALLED=$ROOT/usr/lib/myhoravel
opened() { grep -F "openat(" "$WORK/trace" | grep -F "\"$1\"" | grep -qv ENOENT; }
opened "$INSTALLED/MyHoravel.hlp" && pass "the help is read from the installation" ||
    fail "the help was not read from $INSTALLED"
opened "$INSTALLED/Sounds" && pass "the shipped sounds are listed from the installation" ||
    fail "the sounds were not listed from $INSTALLED/Sounds"
opened "$HOME_DIR/.local/share/MyHoravel/TimeServers.data" && pass "the user's own server list is used" ||
    fail "the user's server list was not read"
grep -F "\"$INSTALLED/TimeServers.data\"" "$WORK/trace" | grep -qv ENOENT && fail "the shipped server list was read"
for copy in MyHoravel.hlp Sounds/Beep.wav; do
    [[ -e "$HOME_DIR/.local/share/MyHoravel/$copy" ]] && fail "$copy was copied into the user's folder"
done
cp "$WORK/trace" "$ARTIFACTS/openat-trace.txt" 2>/dev/null

# --- Depends against what the running program mapped --------------------------------------------------------------
# The package a file comes from; dpkg may know a library by its path before /usr was merged.
owner() {
    local found
    found=$(dpkg -S "$1" 2>/dev/null | head -n1)
    [[ -z "$found" && "$1" == /usr/* ]] && found=$(dpkg -S "${1#/usr}" 2>/dev/null | head -n1)
    [[ -n "$found" ]] && echo "${found%%:*}"
}
# The packages given and all they depend on, as installed here (every alternative that is installed).
closure() {
    local -A seen=()
    local queue=("$@") p group alt name
    local -a groups alts
    while ((${#queue[@]})); do
        p=${queue[0]}
        queue=("${queue[@]:1}")
        [[ -n "${seen[$p]:-}" ]] && continue
        seen[$p]=1
        IFS=',' read -ra groups <<<"$(dpkg-query -W -f='${Depends}, ${Pre-Depends}' "$p" 2>/dev/null)"
        for group in "${groups[@]}"; do
            IFS='|' read -ra alts <<<"$group"
            for alt in "${alts[@]}"; do
                name=$(sed 's/([^)]*)//; s/:any//; s/[[:space:]]//g' <<<"$alt")
                [[ -n "$name" ]] && queue+=("$name")
            done
        done
    done
    printf '%s\n' "${!seen[@]}"
}
if [[ -s "$WORK/maps" ]]; then
    awk '$6 ~ /\.so(\.[0-9]+)*$/ {print $6}' "$WORK/maps" | grep -v "^$ROOT/" | sort -u >"$ARTIFACTS/mapped-libraries.txt"
    grep -q 'libsndfile' "$ARTIFACTS/mapped-libraries.txt" && grep -q 'libpulse' "$ARTIFACTS/mapped-libraries.txt" ||
        fail "the sound libraries were not loaded: the Depends check would miss them"
    : >"$WORK/mapped-packages"
    : >"$ARTIFACTS/mapped-packages.txt"
    while read -r lib; do
        pkg=$(owner "$lib")
        if [[ -z "$pkg" ]]; then
            fail "$lib belongs to no package"
            continue
        fi
        echo "$pkg" >>"$WORK/mapped-packages"
        echo "$pkg $lib" >>"$ARTIFACTS/mapped-packages.txt"
    done <"$ARTIFACTS/mapped-libraries.txt"
    sort -u -o "$WORK/mapped-packages" "$WORK/mapped-packages"
    # Each group of Depends and Recommends ("a | b" is one group): its names, versions dropped.
    printf '%s, %s\n' "$(field Depends)" "$(field Recommends)" | tr ',' '\n' | sed 's/([^)]*)//g; s/[[:space:]]//g' |
        grep -v '^$' >"$WORK/depends"
    # shellcheck disable=SC2046
    closure $(tr '|' '\n' <"$WORK/depends") | sort -u >"$WORK/closure"
    missing=$(comm -23 "$WORK/mapped-packages" "$WORK/closure" | tr '\n' ' ')
    [[ -z "$missing" ]] && pass "every library the program mapped comes with Depends or Recommends" ||
        fail "the program mapped libraries of packages Depends and Recommends do not bring: $missing"
    while read -r group; do
        # The opener is run, not loaded.
        [[ "|$group|" == *"|libglib2.0-bin|"* || "|$group|" == *"|xdg-utils|"* ]] && continue
        used=
        for alt in ${group//|/ }; do grep -qx "$alt" "$WORK/mapped-packages" && used=1; done
        [[ -n "$used" ]] && pass "the program loads $group" || fail "the package names $group, which the program does not load"
    done <"$WORK/depends"
    echo "Depends: $(field Depends)"
    echo "Recommends: $(field Recommends)"
else
    fail "no memory map of the running program was taken"
fi

if ((FAILURES > 0)); then
    echo "$FAILURES failure(s); see $ARTIFACTS"
    exit 1
fi
echo "package checks passed"
