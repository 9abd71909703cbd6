#!/usr/bin/env bash
# GNOME as it ships: mutter, no tray. Two sessions:
#   1. mutter as the X11 window manager on Xvfb, no tray: a program that last ran in the background starts minimized
#      on the taskbar (not in front, not focused) and keeps "Window State" 0; the tray menu opens from the floating
#      clock's right button, seen on the screen although the main window is minimized, and its "Restore" brings the
#      program back; the same after "Background" from the File menu.
#   2. a Wayland session (headless mutter with XWayland, Qt's Wayland platform installed): the program comes up
#      through XWayland, its clock on top; it honours QT_QPA_PLATFORM when set, uses Wayland when no X server
#      answers, and with no display at all ends at once with a message.
#
# Environment: MYH_BIN, MYH_CLOCKHOOK, MYH_SOURCE_DIR, MYH_ARTIFACTS. Exits 77 (skipped) when a tool is missing.
set -uo pipefail
source "$(dirname "$0")/lib.sh"
e2e_begin gnome --hook xdotool xwininfo xprop mutter Xwayland dbus-daemon import convert
WORKS=()
finish() {
    e2e_cleanup
    local w
    for w in "${WORKS[@]}"; do rm -rf "$w"; done
}
trap finish EXIT
unset SESSION_MANAGER WAYLAND_DISPLAY XDG_SESSION_TYPE QT_QPA_PLATFORM

# A fresh app folder with its own home and session bus (no tray on it).
new_folder() {
    e2e_make_app_folder
    WORKS+=("$E2E_WORK")
    mkdir -p "$E2E_WORK/home" "$E2E_WORK/data"
    export HOME=$E2E_WORK/home XDG_DATA_HOME=$E2E_WORK/data
    printf '[Layout]\nWindow State=%s\n' "$1" >"$E2E_WORK/app/timesync.ini"
    dbus-daemon --session --nofork --nopidfile --address="unix:path=$E2E_WORK/run/bus" >"$E2E_WORK/bus.log" 2>&1 &
    e2e_track $!
    export DBUS_SESSION_BUS_ADDRESS=unix:path=$E2E_WORK/run/bus
    e2e_wait_for 10 test -S "$E2E_WORK/run/bus" || die "the session bus did not start"
}

wm_state() { xprop -id "$1" WM_STATE 2>/dev/null | sed -n 's/.*window state: *//p'; }
# The main window, mapped or not (a minimized one is unmapped under mutter): the one the window manager manages.
main_any() {
    local id
    for id in $(xdotool search --name '^MyHoravel$' 2>/dev/null); do
        [[ -n "$(wm_state "$id")" ]] && { echo "$id"; return 0; }
    done
    return 1
}
active_window() { xprop -root _NET_ACTIVE_WINDOW 2>/dev/null | sed -n 's/.*# *\(0x[0-9a-f]*\).*/\1/p'; }

# --- 1. mutter (X11) without a tray --------------------------------------------------------------------------------
new_folder 0
e2e_start_x || die "Xvfb did not start"
mutter --x11 --replace --sm-disable >"$E2E_WORK/mutter.log" 2>&1 &
e2e_track $!
e2e_wait_for 60 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"' ||
    { tail -n 20 "$E2E_WORK/mutter.log"; die "mutter did not start"; }
sleep 1
e2e_start_program
e2e_wait_for 20 main_any >/dev/null || die "no main window"
MAIN=$(main_any)
iconic() { [[ "$(wm_state "$MAIN")" == Iconic ]]; }
e2e_wait_for 10 iconic || fail "the main window came up in state $(wm_state "$MAIN"), not minimized"
sleep 3  # a window manager that puts the window back does so within moments
e2e_screenshot started-in-background
if iconic; then
    pass "a start in the background stays minimized on the taskbar"
else
    fail "the main window is in state $(wm_state "$MAIN") after the start"
fi
[[ "$(printf '0x%x' "$MAIN")" != "$(active_window)" ]] && pass "the main window did not take the focus" ||
    fail "the main window took the focus"
[[ "$(e2e_layout_value 'Window State')" == 0 ]] && pass "\"Window State\" stays 0" ||
    fail "\"Window State\" is $(e2e_layout_value 'Window State')"

# The menu as the user sees it: mapped is not enough, since mutter hides (without unmapping) a window that belongs to
# a minimized one, marking it Iconic and hidden, and paints nothing of it.
menu_hidden_by_wm() {
    local menu=$1
    [[ "$(wm_state "$menu")" == Iconic ]] || xprop -id "$menu" _NET_WM_STATE 2>/dev/null | grep -q _NET_WM_STATE_HIDDEN
}
# The screen where the menu stands, now and in a picture taken before it opened.
menu_painted() {  # menu before.png
    local geometry
    eval "$(xdotool getwindowgeometry --shell "$1" 2>/dev/null)" || return 1
    geometry=${WIDTH}x${HEIGHT}+${X}+${Y}
    [[ "$(e2e_area_sum "$geometry")" != "$(convert "$2" -crop "$geometry" +repage rgb:- 2>/dev/null | sha256sum |
        cut -c1-16)" ]]
}
# Opens the menu with the clock's right button while the main window is minimized; true when the user sees it.
clock_menu_seen() {  # name
    local menu
    import -window root "$E2E_WORK/before-menu.png" 2>/dev/null
    e2e_click_in "$CLOCK" 150 45 3
    e2e_wait_for 10 e2e_has_tray_menu || { echo "no menu mapped" >&2; return 1; }
    menu=$(e2e_tray_menu)
    sleep 0.5
    e2e_screenshot "$1"
    import -window "$menu" "$MYH_ARTIFACTS/$1-window.png" 2>/dev/null
    if menu_hidden_by_wm "$menu"; then
        echo "the window manager hides the menu: WM_STATE $(wm_state "$menu"), $(xprop -id "$menu" _NET_WM_STATE)" >&2
        return 1
    fi
    menu_painted "$menu" "$E2E_WORK/before-menu.png" || { echo "nothing of the menu is on the screen" >&2; return 1; }
}
# The stored state follows the window's mapping; on a loaded machine it may be written a moment later.
restored() { e2e_viewable "$MAIN" && [[ "$(e2e_layout_value 'Window State')" == 1 ]]; }
restore_from_clock_menu() {  # how the program went to the background
    e2e_tray_menu_choose r
    if e2e_wait_for 10 restored; then
        pass "after $1, the clock's menu \"Restore\" brings the program back"
    else
        fail "\"Restore\" from the clock's menu left the main window in state $(wm_state "$MAIN"), \"Window State\" $(e2e_layout_value 'Window State')"
    fi
}

CLOCK=$(e2e_wait_for 10 e2e_clock >/dev/null && e2e_clock) || die "no clock"
if clock_menu_seen clock-menu-after-start; then
    pass "after a start in the background, the clock's right button opens the tray menu, seen on the screen"
    restore_from_clock_menu "a start in the background"
else
    fail "after a start in the background, the clock's right button shows no menu"
    xdotool key Escape
fi
e2e_screenshot restored

# "Run in background" (the File menu's "Background") while the program is shown: minimized on the taskbar, and the
# clock's menu still comes up.
xdotool windowactivate "$MAIN" 2>/dev/null
read -r MX MY < <(e2e_client_pos "$MAIN")
xdotool mousemove $((MX + 20)) $((MY + 9)) click 1
e2e_wait_for 5 e2e_has_menu || fail "no File menu"
xdotool key Down Return  # "Background"
e2e_wait_for 10 iconic || fail "\"Background\" left the main window in state $(wm_state "$MAIN")"
if clock_menu_seen clock-menu-after-background; then
    pass "after \"Background\", the clock's right button opens the tray menu, seen on the screen"
    restore_from_clock_menu "\"Background\""
else
    fail "after \"Background\", the clock's right button shows no menu"
    xdotool key Escape
fi
e2e_cleanup

# --- 2. a Wayland session: headless mutter with XWayland -----------------------------------------------------------
new_folder 1
unset DISPLAY
XDG_SESSION_TYPE=wayland mutter --headless --wayland --virtual-monitor 1024x768 --wayland-display=myh-e2e-wayland \
    >"$E2E_WORK/mutter.log" 2>&1 &
e2e_track $!
e2e_wait_for 30 test -S "$XDG_RUNTIME_DIR/myh-e2e-wayland" || die "mutter's Wayland display did not come up"
e2e_wait_for 30 grep -q "Using public X11 display" "$E2E_WORK/mutter.log" || die "mutter started no XWayland"
X_DISPLAY=$(sed -n 's/.*Using public X11 display \(:[0-9]*\).*/\1/p' "$E2E_WORK/mutter.log" | head -n1)
X_AUTHORITY=$(ls "$XDG_RUNTIME_DIR"/.mutter-Xwaylandauth.* 2>/dev/null | head -n1)
on_x() { DISPLAY=$X_DISPLAY XAUTHORITY=$X_AUTHORITY "$@"; }
e2e_wait_for 30 on_x xdpyinfo >/dev/null 2>&1 || die "XWayland on $X_DISPLAY does not answer"
export WAYLAND_DISPLAY=myh-e2e-wayland XDG_SESSION_TYPE=wayland

run_in_session() {  # display [platform]: starts the program there, with QT_QPA_PLATFORM set when a platform is given
    [[ -n "${2:-}" ]] && export QT_QPA_PLATFORM=$2
    DISPLAY=$1 XAUTHORITY=$X_AUTHORITY e2e_start_program
    unset QT_QPA_PLATFORM
}
main_on_x() { [[ -n "$(on_x xdotool search --onlyvisible --name '^MyHoravel$' 2>/dev/null)" ]]; }
stop_program() {
    kill "$E2E_PROGRAM_PID" 2>/dev/null
    e2e_wait_for 10 e2e_program_gone
    sleep 0.5
}

run_in_session "$X_DISPLAY"
if e2e_wait_for 30 main_on_x; then
    pass "on a Wayland session the program comes up through XWayland"
    MAIN=$(on_x xdotool search --onlyvisible --name '^MyHoravel$' | head -n1)
    on_x import -window "$MAIN" "$MYH_ARTIFACTS/wayland-main.png" 2>/dev/null
    CLOCK=$(DISPLAY=$X_DISPLAY XAUTHORITY=$X_AUTHORITY e2e_clock)
    if [[ -n "$CLOCK" ]] && on_x xprop -id "$CLOCK" _NET_WM_STATE | grep -q _NET_WM_STATE_ABOVE; then
        pass "the clock is on top there"
        on_x import -window "$CLOCK" "$MYH_ARTIFACTS/wayland-clock.png" 2>/dev/null
    else
        fail "the clock is not on top under XWayland"
    fi
else
    fail "no main window on XWayland's display"
    tail -n 20 "$E2E_WORK/program.log"
fi
stop_program

# The user's own choice of platform stands.
run_in_session "$X_DISPLAY" wayland
sleep 5
if e2e_program_alive && ! main_on_x; then
    pass "QT_QPA_PLATFORM=wayland is honoured"
else
    fail "with QT_QPA_PLATFORM=wayland the program $(e2e_program_alive && echo went to X || echo ended)"
fi
stop_program

# No X server answers: Wayland itself serves.
run_in_session :199
sleep 5
e2e_program_alive && pass "without an X server the program runs on Wayland" ||
    { fail "without an X server the program ended"; tail -n 20 "$E2E_WORK/program.log"; }
stop_program

# No display at all: a message at once, no hang.
unset WAYLAND_DISPLAY
START=$SECONDS
env -u DISPLAY -u WAYLAND_DISPLAY timeout 20 "$E2E_WORK/app/myhoravel" >"$E2E_WORK/nodisplay.log" 2>&1
RC=$?
if ((RC == 1 && SECONDS - START < 10)) && grep -q "myhoravel: no display" "$E2E_WORK/nodisplay.log"; then
    pass "with no display the program ends at once: $(cat "$E2E_WORK/nodisplay.log")"
else
    fail "with no display: status $RC after $((SECONDS - START)) s: $(cat "$E2E_WORK/nodisplay.log")"
fi

if ((FAILURES > 0)); then
    echo "$FAILURES failure(s); screenshots in $MYH_ARTIFACTS"
    exit 1
fi
echo "all GNOME checks passed"
