#!/usr/bin/env bash
# A tray that comes up after the program, as panels often do at login. Two runs of the real program under Xvfb and
# openbox, each started with no tray at all:
#   1. an XEmbed tray (trayer) starts 10 s later: the icon docks in it;
#   2. a StatusNotifierItem watcher appears on a private session bus 10 s later: the program registers its item
#      with it, the item answers as a tray icon does (middle click restores, the menu opens at the given place).
# Until the tray is there the program behaves as without one: minimizing leaves the main window on the taskbar;
# afterwards minimizing hides it in the tray.
#
# Environment: MYH_BIN, MYH_CLOCKHOOK, MYH_SOURCE_DIR, MYH_ARTIFACTS. Exits 77 (skipped) when a tool is missing.
set -uo pipefail
source "$(dirname "$0")/lib.sh"
[[ -x /usr/bin/python3 ]] && /usr/bin/python3 -c 'import dbus, gi' 2>/dev/null || e2e_skip "python3-dbus is missing"
e2e_begin late-tray --hook xdotool xwininfo xprop openbox trayer import dbus-daemon dbus-send
WORKS=()
finish() {
    e2e_cleanup
    local w
    for w in "${WORKS[@]}"; do rm -rf "$w"; done
}
trap finish EXIT
unset SESSION_MANAGER

# ICCCM state of a window as the window manager sees it: Normal, Iconic, or Withdrawn (also when unmapped and
# unmanaged).
wm_state() {
    local s
    s=$(xprop -id "$1" WM_STATE 2>/dev/null | sed -n 's/.*window state: *//p')
    echo "${s:-Withdrawn}"
}
state_is() { [[ "$(wm_state "$1")" == "$2" ]]; }
main_window() { xdotool search --onlyvisible --name '^MyHoravel$' 2>/dev/null | head -n1; }
has_main() { [[ -n "$(main_window)" ]]; }
# The docked XEmbed icon: a small visible window of the program.
tray_icon() {
    local id
    for id in $(xdotool search --onlyvisible --class myhoravel 2>/dev/null); do
        eval "$(xdotool getwindowgeometry --shell "$id" 2>/dev/null)" || continue
        if ((WIDTH >= 8 && WIDTH <= 48 && HEIGHT >= 8 && HEIGHT <= 48)); then
            echo "$id"
            return 0
        fi
    done
    return 1
}
has_icon() { [[ -n "$(tray_icon)" ]]; }
# An open menu: a tall override-redirect window of the program.
has_menu() {
    local id
    for id in $(xdotool search --onlyvisible --class myhoravel 2>/dev/null); do
        xwininfo -id "$id" 2>/dev/null | grep -q 'Override Redirect State: yes' || continue
        eval "$(xdotool getwindowgeometry --shell "$id" 2>/dev/null)" || continue
        ((HEIGHT >= 100)) && return 0
    done
    return 1
}

# A fresh program on a fresh display, no tray; prints nothing, sets MAIN and START.
start_without_tray() {
    e2e_make_app_folder
    # The bus this run chose (none, or a private one), not the folder's default of none.
    export DBUS_SESSION_BUS_ADDRESS=$SESSION_BUS
    WORKS+=("$E2E_WORK")
    mkdir -p "$E2E_WORK/data" "$E2E_WORK/home"
    export HOME=$E2E_WORK/home XDG_DATA_HOME=$E2E_WORK/data
    e2e_start_x || die "Xvfb did not start"
    e2e_start_wm
    START=$SECONDS
    e2e_start_program
    MAIN=$(e2e_wait_window MyHoravel) || die "the main window did not show"
    has_icon && fail "an icon docked without a tray"
    # No tray yet: minimizing keeps the program on the taskbar.
    xdotool windowminimize "$MAIN"
    if e2e_wait_for 10 state_is "$MAIN" Iconic; then
        pass "without a tray the main window is minimized to the taskbar"
    else
        fail "without a tray the main window went to state $(wm_state "$MAIN")"
    fi
    xdotool windowactivate "$MAIN" 2>/dev/null || xdotool windowmap "$MAIN"
    e2e_wait_for 10 has_main || fail "the main window did not come back from the taskbar"
}

wait_until_ten_seconds() {
    local left=$((START + 10 - SECONDS))
    ((left > 0)) && sleep "$left"
}

minimize_hides_in_tray() {  # what
    xdotool windowminimize "$MAIN"
    if e2e_wait_for 10 state_is "$MAIN" Withdrawn; then
        pass "with the $1 minimizing hides the main window in the tray"
    else
        fail "with the $1 minimizing left the main window in state $(wm_state "$MAIN")"
    fi
}

# --- 1. an XEmbed tray 10 s after the program -----------------------------------------------------------------------
# No session bus at all in this run.
SESSION_BUS=unix:path=/nonexistent/myh-no-bus
start_without_tray
wait_until_ten_seconds
e2e_start_tray
if e2e_wait_for 20 has_icon; then
    pass "the icon docked in a tray that started 10 s after the program"
else
    fail "no icon in the late XEmbed tray"
fi
e2e_screenshot xembed-docked
minimize_hides_in_tray "XEmbed tray"
ICON=$(tray_icon)
if [[ -n "$ICON" ]]; then
    xdotool mousemove --window "$ICON" 8 8 click --repeat 2 --delay 80 1
    e2e_wait_for 10 has_main && pass "a double-click on the late icon restores" || fail "the double-click did not restore"
fi
e2e_cleanup

# --- 2. a StatusNotifierItem watcher on a private session bus 10 s after the program -------------------------------
BUS_DIR=$(mktemp -d /tmp/myh-bus.XXXXXX)
WORKS+=("$BUS_DIR")
dbus-daemon --session --nofork --nopidfile --address="unix:path=$BUS_DIR/bus" >"$BUS_DIR/daemon.log" 2>&1 &
e2e_track $!
SESSION_BUS=unix:path=$BUS_DIR/bus
export DBUS_SESSION_BUS_ADDRESS=$SESSION_BUS
e2e_wait_for 10 test -S "$BUS_DIR/bus" || die "the private session bus did not start"

start_without_tray
wait_until_ten_seconds
REGISTERED=$E2E_WORK/registered.log
: >"$REGISTERED"
/usr/bin/python3 "$MYH_SOURCE_DIR/tests/e2e/sni_watcher.py" "$REGISTERED" >"$E2E_WORK/watcher.log" 2>&1 &
e2e_track $!
if e2e_wait_for 20 test -s "$REGISTERED"; then
    pass "the program registered its item with a watcher that came 10 s after it"
else
    tail -n 20 "$E2E_WORK/watcher.log" "$E2E_WORK/program.log"
    die "no item registered with the late watcher"
fi
read -r ITEM SENDER <"$REGISTERED"
# Like a panel: read the item's properties from the name it registered.
item() {
    dbus-send --session --print-reply --dest="$ITEM" /StatusNotifierItem "$@" 2>&1
}
get() { item org.freedesktop.DBus.Properties.Get string:org.kde.StatusNotifierItem "string:$1"; }
get Id | grep -q '"myhoravel"' && pass "the item names the program" || fail "Id: $(get Id)"
get Status | grep -q '"Active"' || fail "Status: $(get Status)"
PIXMAPS=$(get IconPixmap | grep -c 'int32 16\|int32 22\|int32 32\|int32 48')
((PIXMAPS > 0)) && pass "the item carries the icon's pictures" || fail "IconPixmap: $(get IconPixmap | head -n 5)"
dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.GetNameOwner "string:$ITEM" | grep -q "\"$SENDER\"" || fail "$ITEM is not owned by $SENDER"

minimize_hides_in_tray "StatusNotifierItem host"
item org.kde.StatusNotifierItem.SecondaryActivate int32:0 int32:0 >/dev/null
e2e_wait_for 10 has_main && pass "the host's middle click restores" || fail "SecondaryActivate did not restore"
item org.kde.StatusNotifierItem.ContextMenu int32:600 int32:500 >/dev/null
if e2e_wait_for 10 has_menu; then
    pass "the host's menu request opens the tray menu"
    e2e_screenshot sni-menu
    xdotool key Escape
else
    fail "ContextMenu opened no menu"
fi

# The watcher goes (the panel quits): no tray again, so minimizing keeps the window on the taskbar.
kill "${E2E_PIDS[-1]}" 2>/dev/null
wait "${E2E_PIDS[-1]}" 2>/dev/null
unset 'E2E_PIDS[-1]'
sleep 1
xdotool windowactivate "$MAIN" 2>/dev/null
xdotool windowminimize "$MAIN"
e2e_wait_for 10 state_is "$MAIN" Iconic && pass "after the watcher left minimizing keeps the taskbar button" ||
    fail "after the watcher left the main window went to state $(wm_state "$MAIN")"

kill -0 "$E2E_PROGRAM_PID" 2>/dev/null || fail "the program ended"
if ((FAILURES > 0)); then
    echo "$FAILURES failure(s); screenshots in $MYH_ARTIFACTS"
    exit 1
fi
echo "all late-tray checks passed"
