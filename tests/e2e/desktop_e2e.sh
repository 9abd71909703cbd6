#!/usr/bin/env bash
# The program under the window manager and tray of a common desktop (MYH_E2E_WM: openbox with trayer, xfwm4 with
# xfce4-panel, kwin_x11, mutter in X11 mode), while the user works in another program (xedit):
#   the floating clock stays viewable and on top of the active program; a reminder comes up viewable and on top;
#   the tray menu (where there is a tray) or the clock's button brings the main window back from the background;
#   the clock shown from Tools survives another program's activation and moves, and "Clock State" stays 1;
#   the clock's frame comes up around the window's corner and moves the clock; quit and restart keep the place
#   ("Left"/"Top", the window's corner) and "Clock State", twice over, with no creep;
#   the clock has no taskbar entry and takes no caption from the main window.
#
# Environment: MYH_BIN, MYH_CLOCKHOOK, MYH_ARTIFACTS, MYH_E2E_WM. Exits 77 (skipped) when a tool it needs is missing.
set -uo pipefail
source "$(dirname "$0")/lib.sh"
WM=${MYH_E2E_WM:-openbox}
case $WM in
    openbox) WM_TOOLS=(openbox trayer) ;;
    xfwm4) WM_TOOLS=(xfwm4 xfce4-panel dbus-daemon gdbus) ;;
    kwin_x11) WM_TOOLS=(kwin_x11 dbus-daemon) ;;
    mutter) WM_TOOLS=(mutter dbus-daemon) ;;
    *) e2e_skip "unknown window manager $WM" ;;
esac
e2e_begin "desktop-$WM" --hook xdotool xwininfo xprop import xedit "${WM_TOOLS[@]}"
e2e_make_app_folder
APP=$E2E_WORK/app
export HOME=$E2E_WORK/home XDG_CACHE_HOME=$E2E_WORK/cache
mkdir -p "$HOME" "$XDG_CACHE_HOME"
unset SESSION_MANAGER PULSE_SERVER

# The clock away from the screen's edges and panels, where no window manager pushes it back on the screen.
printf '[Layout]\nClock State=1\nLeft=300\nTop=420\n' >"$APP/timesync.ini"
START=$(date +%s)

e2e_start_x || die "Xvfb did not start"
e2e_start_desktop "$WM" || die "$WM did not start"
echo "window manager: $WM, tray: $E2E_TRAY"
OTHER=$(e2e_start_other_program 420x300+20+20) || die "the other program did not start"

main_window() {
    local id
    for id in $(xdotool search --onlyvisible --name '^MyHoravel$' 2>/dev/null); do
        eval "$(xdotool getwindowgeometry --shell "$id" 2>/dev/null)" || continue
        ((WIDTH == 251 && HEIGHT > 339)) && echo "$id" && return 0
    done
    return 1
}
main_viewable() {
    local id
    id=$(main_window) && e2e_viewable "$id" && ! e2e_has_state "$id" _NET_WM_STATE_HIDDEN
}
main_gone() { ! main_viewable; }
clock_window() { e2e_program_window 195 54; }
has_clock() { [[ -n "$(clock_window)" ]]; }
no_clock() { ! has_clock; }
layout_is() { [[ "$(e2e_layout_value "$1")" == "$2" ]]; }
frame_top() { xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= *[0-9]*, *[0-9]*, *\([0-9]*\),.*/\1/p'; }
framed() {
    local t
    t=$(frame_top "$1")
    [[ -n "$t" && "$t" -gt 0 ]]
}
# A new frame comes with a new window.
framed_clock() {
    local clock
    clock=$(clock_window) && framed "$clock"
}
# The window's corner as the window manager tells it: the client's place less the frame's left and top
# (_NET_FRAME_EXTENTS; mutter's frame window also holds invisible borders for resizing).
corner() {
    local x y left top
    read -r x y < <(e2e_client_pos "$1")
    read -r left top < <(xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null |
        sed -n 's/.*= *\([0-9]*\), *[0-9]*, *\([0-9]*\),.*/\1 \2/p')
    echo "$((x - ${left:-0})) $((y - ${top:-0}))"
}
corner_at() { [[ "$(corner "$1")" == "$2" ]]; }
face_at() { [[ "$(e2e_client_pos "$1")" == "$2" ]]; }
# The window the pointer finds at a point is this window or its window manager's frame.
seen_at() {  # window x y
    local at
    at=$(e2e_window_at "$2" "$3")
    [[ -n "$at" ]] && { [[ "$at" == "$(($1))" ]] || [[ "$at" == "$(($(e2e_toplevel "$1")))" ]]; }
}
# The clock is what the user sees at its own middle, and it asks to stay on top.
clock_seen() {
    local clock x y
    clock=$(clock_window) || return 1
    read -r x y < <(e2e_client_pos "$clock")
    seen_at "$clock" $((x + 60)) $((y + 20)) && e2e_has_state "$clock" _NET_WM_STATE_ABOVE
}
# The other program's window over the clock, active.
cover_clock_with_other() {
    local x y
    read -r x y < <(e2e_client_pos "$(clock_window)")
    xdotool windowactivate "$OTHER" 2>/dev/null
    xdotool windowmove "$OTHER" $((x - 40)) $((y - 60))
    e2e_wait_for 5 other_active
}
other_active() {
    local active
    active=$(e2e_active_window)
    [[ -n "$active" && $((active)) -eq $((OTHER)) ]]
}
# The main window's place: "x y". A search that meets a window going away (the clock gets a new one at each frame
# change) finds nothing, so the callers wait for it.
main_place() {
    local id x y
    id=$(main_window) || return 1
    read -r x y < <(e2e_client_pos "$id")
    [[ -n "$x" && -n "$y" ]] && echo "$x $y"
}
# Main menu: File at 20, Tools at 120 of the menu bar.
main_menu() {
    local x y
    read -r x y < <(e2e_wait_for 5 main_place)
    [[ -n "$x" && -n "$y" ]] || return 1
    xdotool mousemove $((x + $1)) $((y + 9)) click 1
    e2e_wait_for 5 e2e_has_menu
}
main_clear_of_clock() {
    local x y
    read -r x y < <(main_place) && ((x >= 640))
}
start_program() {
    e2e_start_program
    e2e_wait_for 30 main_window >/dev/null || die "$1: the main window did not appear"
    e2e_wait_for 10 has_clock || die "$1: no floating clock"
}
quit_program() {
    main_viewable || return 1
    # Clear of the clock, which stays on top of the menu bar otherwise.
    xdotool windowmove "$(main_window)" 640 60
    e2e_wait_for 5 main_clear_of_clock || return 1
    xdotool windowactivate "$(main_window)" 2>/dev/null
    main_menu 20 || return 1
    xdotool key Down Down Return  # "Close"
    e2e_wait_program_end 20
}

# --- start; the clock on top of the active program -------------------------------------------------------------------
# A reminder due a little after the start, when the user is already working in the other program.
DUE=20
printf '[General]\nEventCount=1\n[Event0]\nDescription=Stand up\nTime=%s\nType=Once\nFileName=n/a\nTypeID=0\n' \
    "$(date -u -d "@$(($(date +%s) + DUE))" '+%-d %b %Y %H:%M:%S')" >"$APP/Horavel.ini"
LAUNCH=$(date +%s)
start_program start
CLOCK=$(clock_window)
e2e_wait_for 5 face_at "$CLOCK" "300 420" || fail "the clock opened at $(e2e_client_pos "$CLOCK"), not 300 420"
cover_clock_with_other || fail "the other program did not become active"
if e2e_wait_for 5 clock_seen; then
    pass "the clock stays on top of the active program"
else
    fail "the active program covers the clock (under the pointer: $(e2e_window_at 360 440), clock $((CLOCK)))"
fi
e2e_screenshot clock-over-active-program
xprop -id "$CLOCK" WM_TRANSIENT_FOR 2>/dev/null | grep -q 'window id' && fail "the clock belongs to another window"
e2e_has_state "$CLOCK" _NET_WM_STATE_SKIP_TASKBAR && pass "the clock has no taskbar entry" ||
    fail "the clock is in the taskbar: $(xprop -id "$CLOCK" _NET_WM_STATE)"
MAIN=$(main_window)
for id in $(xprop -root _NET_CLIENT_LIST | sed 's/.*# //; s/,//g'); do
    [[ $((id)) -eq $((MAIN)) ]] && continue
    xprop -id "$id" WM_CLASS 2>/dev/null | grep -q myhoravel || continue
    [[ "$(e2e_net_wm_name "$id")" == "Event notification" ]] && continue  # a reminder may be found there
    e2e_has_state "$id" _NET_WM_STATE_SKIP_TASKBAR || fail "a window of the program is in the taskbar: $(xprop -id "$id" WM_NAME _NET_WM_WINDOW_TYPE)"
done
VISIBLE=$(xprop -id "$MAIN" _NET_WM_VISIBLE_NAME 2>/dev/null | sed -n 's/.*= "\(.*\)"$/\1/p')
[[ -z "$VISIBLE" || "$VISIBLE" == MyHoravel ]] && pass "the main window's caption is its own ('${VISIBLE:-MyHoravel}')" ||
    fail "the window manager shows the main window as '$VISIBLE'"

# --- a reminder while the other program is active ---------------------------------------------------------------------
xdotool windowactivate "$OTHER" 2>/dev/null
echo "the other program active $(($(date +%s) - LAUNCH)) s after the start"
if (($(date +%s) >= LAUNCH + DUE)); then
    fail "the start took longer than the reminder's lead ($DUE s): the reminder fired before the other program was active"
fi
note_window() { e2e_named "Event notification"; }
NOTE=$(e2e_wait_for $((DUE + 20)) note_window >/dev/null && note_window) || die "no notification"
note_seen() {
    local x y
    e2e_viewable "$NOTE" && ! e2e_has_state "$NOTE" _NET_WM_STATE_HIDDEN || return 1
    read -r x y < <(e2e_client_pos "$NOTE")
    seen_at "$NOTE" $((x + 100)) $((y + 60))
}
xdotool windowmove "$OTHER" 200 150
if e2e_wait_for 5 note_seen; then
    pass "the reminder comes up viewable and on top while another program is active"
else
    fail "the notification is not seen: $(xwininfo -id "$NOTE" | grep 'Map State'), $(xprop -id "$NOTE" _NET_WM_STATE)"
fi
e2e_screenshot reminder-over-active-program
e2e_click_in "$NOTE" 418 123  # "Close window"
e2e_wait_for 5 sh -c '! xdotool search --onlyvisible --name "^Event notification\$" >/dev/null' ||
    fail "Close window left the notification"

# --- to the background and back: the tray menu, or the clock's button where there is no tray ---------------------------
xdotool windowactivate "$(main_window)" 2>/dev/null
main_menu 20 || fail "no File menu"
xdotool key Down Return  # "Background"
e2e_wait_for 10 main_gone || fail "Background left the main window shown"
e2e_wait_for 5 layout_is "Window State" 0 || fail "Background did not store Window State 0"
e2e_wait_for 5 clock_seen && pass "in the background the clock stays on top" ||
    fail "in the background the clock lost its place on top: $(xprop -id "$(clock_window)" _NET_WM_STATE)"
case $E2E_TRAY in
    xembed)
        e2e_wait_for 10 e2e_tray_icon >/dev/null || fail "no tray icon"
        e2e_tray_menu_key r || fail "the tray menu did not open"
        ;;
    sni)
        if e2e_sni_menu_click Restore; then
            pass "the tray menu's Restore chosen over D-Bus"
        else
            fail "the tray menu cannot be reached over D-Bus"
            e2e_click_in "$(clock_window)" 164 40  # the clock's "Show main window", to go on
        fi
        ;;
    none) e2e_click_in "$(clock_window)" 164 40 ;;  # the clock's "Show main window"
esac
e2e_wait_for 10 main_viewable && pass "the main window is back ($E2E_TRAY)" || fail "the main window did not come back"
e2e_wait_for 5 layout_is "Window State" 1 || fail "Window State is not 1 after the restore"
e2e_wait_for 5 clock_seen || fail "after the restore the clock is not on top"

# --- the clock shown from Tools survives another program's activation and moves -----------------------------------------
xdotool windowactivate "$(main_window)" 2>/dev/null
main_menu 120 || fail "no Tools menu"
xdotool key Up Return  # "Show clock": hides it
e2e_wait_for 5 no_clock || fail "Tools Show clock did not hide the clock"
e2e_wait_for 5 layout_is "Clock State" 0 || fail "hiding from Tools did not store Clock State 0"
main_menu 120 || fail "no Tools menu"
xdotool key Up Return  # "Show clock": shows it
e2e_wait_for 5 has_clock || fail "Tools Show clock did not show the clock"
e2e_wait_for 5 layout_is "Clock State" 1 || fail "showing from Tools did not store Clock State 1"
cover_clock_with_other || fail "the other program did not become active"
xdotool windowmove "$OTHER" 30 40
sleep 0.5
xdotool windowmove "$OTHER" 280 380
sleep 1
if e2e_wait_for 5 clock_seen && layout_is "Clock State" 1; then
    pass "the clock shown from Tools stays viewable and on top while another program is active and moved"
else
    fail "after the other program's moves: clock $(clock_window || echo gone), Clock State $(e2e_layout_value "Clock State")"
fi
e2e_screenshot clock-after-other-program-moved

# --- the clock's frame: around the window's corner, and the clock moves by it ------------------------------------------
CLOCK=$(clock_window)
xdotool windowactivate "$(main_window)" 2>/dev/null
e2e_wait_for 5 face_at "$CLOCK" "300 420" || fail "the clock is at $(e2e_client_pos "$CLOCK"), not 300 420"
xdotool mousemove 400 438 click 1
if e2e_wait_for 10 framed_clock; then
    CLOCK=$(clock_window)
    pass "a click gives the clock its frame ($(xprop -id "$CLOCK" _NET_FRAME_EXTENTS | sed 's/.*= //'))"
else
    fail "a click gave the clock no frame"
fi
CLOCK=$(clock_window)
e2e_wait_for 3 corner_at "$CLOCK" "300 420" && pass "the frame comes around the window's corner" ||
    fail "with the frame the window's corner is at $(corner "$CLOCK"), not 300 420"
e2e_wait_for 5 clock_seen || fail "the framed clock is not on top"
sleep 0.3
e2e_crop clock-framed "300x160+250+360"
TOP=$(frame_top "$CLOCK")
xdotool mousemove 400 $((420 + TOP / 2)) mousedown 1
for step in 1 2 3 4 5; do
    xdotool mousemove $((400 + step * 12)) $((420 + TOP / 2 - step * 10))
    sleep 0.1
done
xdotool mouseup 1
e2e_wait_for 5 corner_at "$CLOCK" "360 370" && pass "the clock moves by its frame" ||
    fail "dragged by its frame the clock's corner is at $(corner "$CLOCK"), not 360 370"
e2e_screenshot clock-moved-by-frame

# --- quit and restart, twice, the frame up at each end: place and Clock State kept ---------------------------------------
for round in 1 2; do
    CLOCK=$(clock_window)
    if ! framed "$CLOCK"; then
        e2e_click_in "$CLOCK" 100 18
        e2e_wait_for 10 framed_clock || fail "round $round: no frame before the end"
        CLOCK=$(clock_window)
    fi
    WHERE=$(corner "$CLOCK")
    quit_program || die "round $round: Close did not end the program"
    STORED="$(e2e_layout_value Left) $(e2e_layout_value Top)"
    [[ "$STORED" == "360 370" ]] && pass "round $round: stored 360 370, the window's corner (it stood at $WHERE)" ||
        fail "round $round: stored $STORED, the window's corner stood at $WHERE"
    layout_is "Clock State" 1 || fail "round $round: Clock State $(e2e_layout_value "Clock State") after the end"
    start_program "restart $round"
    CLOCK=$(clock_window)
    e2e_wait_for 5 face_at "$CLOCK" "360 370" && pass "round $round: the clock opens where it stood" ||
        fail "round $round: the clock opened at $(e2e_client_pos "$CLOCK"), not 360 370"
done
e2e_screenshot after-restarts
quit_program || fail "Close did not end the program at the end"
layout_is "Clock State" 1 || fail "Clock State $(e2e_layout_value "Clock State") at the end"
echo "took $(($(date +%s) - START)) s"

if ((FAILURES > 0)); then
    echo "$FAILURES check(s) failed under $WM; screenshots in $MYH_ARTIFACTS"
    exit 1
fi
echo "desktop_e2e ($WM): all checks passed"
exit 0
