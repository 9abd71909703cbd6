#!/usr/bin/env bash
# The windows as a user sees them, on a private X server with openbox and a tray: the main window centred at its
# first showing and back exactly where it was after every way to the tray and back; the status text kept while
# the menus are browsed; the floating clock's frame (the window manager's minimize and close, then "Show clock")
# and its stored place after endings with the frame up.
#
# Environment: MYH_BIN (the program), MYH_CLOCKHOOK (the clock hook), MYH_ARTIFACTS (screenshots go there).
# Exits 77 (skipped) when a tool it needs is missing.
set -uo pipefail
source "$(dirname "$0")/lib.sh"
e2e_begin windows --hook xdotool xwininfo xprop openbox trayer import compare
e2e_make_app_folder
export HOME=$E2E_WORK/home XDG_CACHE_HOME=$E2E_WORK/cache XDG_RUNTIME_DIR=$E2E_WORK/run
mkdir -p "$HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset SESSION_MANAGER

e2e_start_x || die "Xvfb did not start"
e2e_start_wm
OPENBOX_PID=${E2E_PIDS[-1]}
e2e_wait_for 10 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' || die "no window manager"
e2e_start_tray
e2e_wait_for 10 sh -c 'xdotool search --onlyvisible --class trayer >/dev/null' || die "no tray"

# --- the program's windows ----------------------------------------------------------------------------------------
main_window() {
    local id
    for id in $(xdotool search --onlyvisible --name '^MyHoravel$' 2>/dev/null); do
        eval "$(xdotool getwindowgeometry --shell "$id" 2>/dev/null)" || continue
        ((WIDTH == 251 && HEIGHT > 339)) && echo "$id" && return 0
    done
    return 1
}
clock_window() { e2e_program_window 195 54; }
has_main() { [[ -n "$(main_window)" ]]; }
no_main() { [[ -z "$(main_window)" ]]; }
has_clock() { [[ -n "$(clock_window)" ]]; }
no_clock() { [[ -z "$(clock_window)" ]]; }
tray_icon() {
    local id
    for id in $(xdotool search --onlyvisible --class myhoravel 2>/dev/null); do
        eval "$(xdotool getwindowgeometry --shell "$id" 2>/dev/null)" || continue
        ((WIDTH >= 8 && WIDTH <= 48 && HEIGHT >= 8 && HEIGHT <= 48)) && echo "$id" && return 0
    done
    return 1
}
layout_is() { [[ "$(e2e_layout_value "$1")" == "$2" ]]; }
client_at() { [[ "$(e2e_client_pos "$1")" == "$2" ]]; }
frame_top() { [[ -n "${1:-}" ]] && xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= *[0-9]*, *[0-9]*, *\([0-9]*\),.*/\1/p'; }
framed() {
    local t
    t=$(frame_top "$1")
    [[ -n "$t" && "$t" -gt 0 ]]
}
# The clock comes with a new window each time its frame comes or goes: CLOCK follows it.
clock_framed() { CLOCK=$(clock_window) && framed "$CLOCK"; }
unframed() {
    local t
    t=$(frame_top "$1")
    [[ -z "$t" || "$t" -eq 0 ]]
}
# The clock is the topmost managed window and asks to stay on top.
clock_in_front() {
    local clock list last
    clock=$(clock_window) || return 1
    list=$(xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*# //; s/,//g')
    last=${list##* }
    [[ $((last)) -eq $((clock)) ]] && xprop -id "$clock" _NET_WM_STATE | grep -q _NET_WM_STATE_ABOVE
}
# Wholly on the 1024 x 768 screen.
on_screen() {
    local x y
    read -r x y < <(e2e_client_pos "$1")
    ((x >= 0 && y >= 0 && x + 195 <= 1024 && y + 54 <= 768))
}
frame_centred() {
    local x y w h
    read -r x y w h < <(e2e_frame_rect "$1")
    local dx=$((2 * x + w - 1024)) dy=$((2 * y + h - 768))
    ((dx >= -2 && dx <= 2 && dy >= -2 && dy <= 2))
}
icon_click() {  # xdotool click arguments
    local icon x y
    icon=$(tray_icon) || return 1
    read -r x y < <(e2e_client_pos "$icon")
    xdotool mousemove $((x + 8)) $((y + 8)) click "$@"
}
# Tray menu, from the bottom: "&Quit", "&Restore", "Events", "Show clock".
tray_menu_item() {
    icon_click 3
    e2e_wait_for 5 e2e_has_menu || return 1
    local i
    for ((i = 0; i < $1; i++)); do xdotool key Up; done
    xdotool key Return
}
# Main menu: File at 20, Options at 68, Tools at 120, Help at 163 of the menu bar.
main_menu() {
    local x y
    read -r x y < <(e2e_client_pos "$(main_window)")
    xdotool mousemove $((x + $1)) $((y + 9)) click 1
    e2e_wait_for 5 e2e_has_menu
}

e2e_start_program
e2e_wait_for 15 has_main || die "the main window did not appear"
MAIN=$(main_window)
eval "$(xdotool getwindowgeometry --shell "$MAIN")"
MAIN_H=$HEIGHT
MENUBAR=$((MAIN_H - 339 - 22))
e2e_wait_for 10 tray_icon >/dev/null || fail "no tray icon"
e2e_wait_for 10 has_clock || fail "no floating clock"

# --- the first showing: at the centre of the screen, frame and all --------------------------------------------------
if e2e_wait_for 5 frame_centred "$MAIN"; then
    pass "the main window is centred at its first showing ($(e2e_frame_rect "$MAIN"))"
else
    fail "the main window stands at $(e2e_frame_rect "$MAIN"), not centred"
fi
e2e_screenshot first-showing

# --- the status text: set by a run, kept while the menus are browsed --------------------------------------------------
read -r MX MY < <(e2e_client_pos "$MAIN")
BAR="251x22+$MX+$((MY + MAIN_H - 22))"
e2e_crop status-before "$BAR"
xdotool mousemove $((MX + 20)) $((MY + MENUBAR + 20)) click 1  # "Resync now": the one server refuses at once
changed() { ! compare -metric AE "$MYH_ARTIFACTS/status-before.png" "$MYH_ARTIFACTS/status-run.png" null: 2>/dev/null; }
run_ended() { e2e_crop status-run "$BAR" && changed && sleep 1 && e2e_crop status-run "$BAR"; }
e2e_wait_for 20 run_ended || fail "the run wrote no status text"
for menu in 20 68 120 163; do
    main_menu "$menu" || fail "the menu at $menu did not open"
    for ((dy = 25; dy <= 110; dy += 8)); do
        xdotool mousemove $((MX + menu)) $((MY + dy))
        sleep 0.05
    done
    xdotool key Escape
    sleep 0.2
    xdotool key Escape
done
for ((dx = 10; dx < 250; dx += 20)); do  # over the toolbar's buttons, whose hints come up
    xdotool mousemove $((MX + dx)) $((MY + MENUBAR + 20))
    sleep 0.1
done
xdotool mousemove $((MX + 125)) $((MY + 200))
sleep 0.8
e2e_crop status-after "$BAR"
if compare -metric AE "$MYH_ARTIFACTS/status-run.png" "$MYH_ARTIFACTS/status-after.png" null: 2>/dev/null; then
    pass "the status text stays while the menus and the toolbar are browsed"
else
    fail "browsing the menus changed the status text"
fi
# The failure text is longer than the bar: the whole of it is the bar's tooltip.
xdotool mousemove $((MX + 120)) $((MY + MAIN_H - 11))
sleep 0.2
xdotool mousemove $((MX + 122)) $((MY + MAIN_H - 11))
sleep 1.5
e2e_crop status-tooltip "520x70+$((MX - 10))+$((MY + MAIN_H - 40))"

# --- to the tray and back, every way: the window comes back exactly where it was -------------------------------------
to_tray() {
    local x y
    read -r x y < <(e2e_client_pos "$(main_window)")
    case $1 in
        toolbar) xdotool mousemove $((x + 172 + 19)) $((y + MENUBAR + 20)) click 1 ;;
        background)
            main_menu 20 || return 1
            xdotool key Down Return
            ;;
        minimize) xdotool windowminimize "$(main_window)" ;;
    esac
}
from_tray() {
    case $1 in
        double-click) icon_click --repeat 2 --delay 80 1 ;;
        restore) tray_menu_item 2 ;;
        clock-button)
            local x y
            read -r x y < <(e2e_client_pos "$(clock_window)")
            xdotool mousemove $((x + 156 + 8)) $((y + 32 + 8)) click 1
            ;;
    esac
}
place=0
for away in toolbar background minimize; do
    for back in double-click restore clock-button; do
        place=$((place + 1))
        MAIN=$(main_window) || { fail "no main window before $away/$back"; break 2; }
        xdotool windowmove "$MAIN" $((40 + place * 50)) $((30 + place * 20))
        sleep 0.5
        WHERE=$(e2e_client_pos "$MAIN")
        to_tray "$away"
        e2e_wait_for 10 no_main || { fail "$away did not go to the tray"; continue; }
        e2e_wait_for 5 clock_in_front || fail "the clock is not back on top after $away"
        from_tray "$back"
        e2e_wait_for 10 has_main || { fail "$back did not bring the main window back"; continue; }
        MAIN=$(main_window)
        if e2e_wait_for 3 client_at "$MAIN" "$WHERE"; then
            pass "$away, then $back: back at $WHERE"
        else
            fail "$away, then $back: back at $(e2e_client_pos "$MAIN"), it was at $WHERE"
        fi
        e2e_wait_for 5 layout_is "Window State" 1 || fail "Window State not 1 after $back"
    done
done
xdotool windowmove "$(main_window)" 600 60
sleep 0.5

# --- the floating clock's frame: the window manager's minimize and close ----------------------------------------------
CLOCK=$(clock_window) || die "no clock"
xdotool windowmove "$CLOCK" 300 500
e2e_wait_for 5 client_at "$CLOCK" "300 500" || fail "the clock did not move to 300,500"
xdotool mousemove 400 518 click 1
e2e_wait_for 5 clock_framed || fail "a click gave the clock no frame"
corner_at() { [[ "$(e2e_frame_rect "$1" | cut -d' ' -f1,2)" == "$2" ]]; }
e2e_wait_for 3 corner_at "$CLOCK" "300 500" && pass "the frame comes around the window's corner" ||
    fail "the frame's corner is at $(e2e_frame_rect "$CLOCK"), not 300 500"
xprop -id "$CLOCK" _MOTIF_WM_HINTS | grep -q '= 0x3, 0x4, 0xa,' && pass "only moving and a bare caption bar asked for" ||
    fail "hints: $(xprop -id "$CLOCK" _MOTIF_WM_HINTS)"
xprop -id "$CLOCK" _NET_WM_WINDOW_TYPE | grep -q _NET_WM_WINDOW_TYPE_UTILITY || fail "the clock is not a utility window"
sleep 0.3
e2e_crop clock-framed "240x110+280+460"

# The window manager's minimize (openbox keeps its button): gone like "Hide clock", and stored so.
xdotool windowminimize "$CLOCK"
e2e_wait_for 5 no_clock || fail "the clock is still shown after the minimize"
e2e_wait_for 5 layout_is "Clock State" 0 && pass "a minimize of the clock stores Clock State 0" ||
    fail "Clock State is '$(e2e_layout_value "Clock State")' after the minimize"
tray_menu_item 4 || fail "no tray menu for Show clock"
if e2e_wait_for 5 clock_in_front; then
    pass "the tray's Show clock brings the minimized clock back in front"
else
    fail "the tray's Show clock did not bring the clock back in front"
fi
CLOCK=$(clock_window)
on_screen "$CLOCK" || fail "the clock came back off the screen: $(e2e_client_pos "$CLOCK")"
layout_is "Clock State" 0 || fail "the tray's Show clock wrote Clock State"
# The user reaches the minimize button by the frame (the tray menu took the focus, and with it the frame).
if ! framed "$CLOCK"; then
    e2e_click_in "$CLOCK" 100 18
    e2e_wait_for 5 clock_framed || fail "no frame for the second minimize"
fi
xdotool windowminimize "$CLOCK"
e2e_wait_for 5 no_clock || fail "the clock is still shown after the second minimize"
main_menu 120 || fail "no Tools menu"
sleep 0.3
e2e_crop tools-menu-clock-hidden "200x110+590+60"
xdotool key Up Return  # "Show clock", the last item
e2e_wait_for 5 clock_in_front && pass "Tools Show clock brings the minimized clock back in front" ||
    fail "Tools Show clock did not bring the clock back"
e2e_wait_for 5 layout_is "Clock State" 1 || fail "Tools Show clock did not store Clock State 1"
sleep 0.5
main_menu 120 && sleep 0.3 && e2e_crop tools-menu-clock-shown "200x110+590+60"
xdotool key Escape

# The frame's close button (openbox keeps it too): hidden and stored as by "Hide clock".
CLOCK=$(clock_window)
read -r CX CY < <(e2e_client_pos "$CLOCK")
xdotool mousemove $((CX + 100)) $((CY + 18)) click 1
e2e_wait_for 5 clock_framed || fail "no frame for the close button"
TOP=$(frame_top "$CLOCK")
read -r CX CY < <(e2e_client_pos "$CLOCK")
xdotool mousemove $((CX + 185)) $((CY - TOP / 2)) click 1
e2e_wait_for 5 no_clock || fail "the frame's close button left the clock shown"
e2e_wait_for 5 layout_is "Clock State" 0 && pass "the frame's close button stores Clock State 0" ||
    fail "Clock State is '$(e2e_layout_value "Clock State")' after the close button"
main_menu 120 || fail "no Tools menu"
xdotool key Up Return
e2e_wait_for 5 clock_in_front && pass "Tools Show clock brings the closed clock back" || fail "no clock after Show clock"
e2e_wait_for 5 layout_is "Clock State" 1 || fail "Tools Show clock did not store Clock State 1"

# --- the stored place after endings with the frame up: no creep ----------------------------------------------------
quit_program() {
    tray_menu_item 1 || return 1
    local i
    for ((i = 0; i < 100; i++)); do
        kill -0 "$E2E_PROGRAM_PID" 2>/dev/null || break
        sleep 0.1
    done
    ! kill -0 "$E2E_PROGRAM_PID" 2>/dev/null
}
CLOCK=$(clock_window)
xdotool windowmove "$CLOCK" 420 300
e2e_wait_for 5 client_at "$CLOCK" "420 300" || fail "the clock did not move to 420,300"
for round in 1 2 3; do
    CLOCK=$(clock_window) || { fail "no clock in round $round"; break; }
    xdotool mousemove 520 318 click 1
    e2e_wait_for 5 clock_framed || fail "no frame in round $round"
    sleep 0.3
    WHERE=$(e2e_client_pos "$CLOCK")
    quit_program || { fail "Quit did not end the program"; break; }
    wait "$E2E_PROGRAM_PID" 2>/dev/null
    STORED="$(e2e_layout_value Left) $(e2e_layout_value Top)"
    [[ "$STORED" == "420 300" ]] && pass "round $round: the window's corner stored as 420 300 with the frame up" ||
        fail "round $round: stored $STORED, the clock's face stood at $WHERE"
    e2e_start_program
    e2e_wait_for 15 has_clock || { fail "no clock after restart $round"; break; }
    CLOCK=$(clock_window)
    e2e_wait_for 3 client_at "$CLOCK" "420 300" || fail "round $round: the clock opened at $(e2e_client_pos "$CLOCK")"
    e2e_wait_for 10 has_main || fail "no main window after restart $round"
done
e2e_screenshot after-restarts

# --- no window manager at all: the program places the window itself ----------------------------------------------
quit_program || fail "Quit did not end the program before the run without a window manager"
wait "$E2E_PROGRAM_PID" 2>/dev/null
kill "$OPENBOX_PID"
wait "$OPENBOX_PID" 2>/dev/null
e2e_start_program
e2e_wait_for 15 has_main || die "no main window without a window manager"
MAIN=$(main_window)
CENTRE="$(((1024 - 251) / 2)) $(((768 - MAIN_H) / 2))"
e2e_wait_for 3 client_at "$MAIN" "$CENTRE" && pass "without a window manager the window is centred too" ||
    fail "without a window manager the window stands at $(e2e_client_pos "$MAIN"), not $CENTRE"
e2e_screenshot no-wm-first-showing
xdotool windowmove "$MAIN" 150 90
e2e_wait_for 3 client_at "$MAIN" "150 90" || fail "the window did not move to 150,90"
to_tray toolbar
e2e_wait_for 10 no_main || fail "the toolbar did not go to the tray without a window manager"
from_tray double-click
e2e_wait_for 10 has_main || fail "no way back from the tray without a window manager"
e2e_wait_for 3 client_at "$(main_window)" "150 90" && pass "without a window manager the window comes back in place" ||
    fail "without a window manager the window came back at $(e2e_client_pos "$(main_window)")"

if ((FAILURES > 0)); then
    echo "$FAILURES check(s) failed; screenshots in $MYH_ARTIFACTS"
    exit 1
fi
echo "windows_e2e: all checks passed"
exit 0
