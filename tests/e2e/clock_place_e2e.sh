#!/usr/bin/env bash
# The floating clock's stored place near the screen's edges, under a window manager with its panel (MYH_E2E_WM:
# openbox with trayer, xfwm4 with xfce4-panel):
#   a place partly off the screen, or under the panel, comes back whole in the part of the screen the panel leaves;
#   framed and unframed again and again at the bottom edge, where the window manager pushes the frame up, the clock
#   stays where it was, also in the place stored at the end; dragged by its frame it still moves.
#
# Environment: MYH_BIN, MYH_CLOCKHOOK, MYH_ARTIFACTS, MYH_E2E_WM. Exits 77 (skipped) when a tool it needs is missing.
set -uo pipefail
source "$(dirname "$0")/lib.sh"
WM=${MYH_E2E_WM:-openbox}
case $WM in
    openbox) WM_TOOLS=(openbox trayer) ;;
    xfwm4) WM_TOOLS=(xfwm4 xfce4-panel dbus-daemon gdbus) ;;
    *) e2e_skip "unknown window manager $WM" ;;
esac
e2e_begin "clock-place-$WM" --hook xdotool xwininfo xprop import "${WM_TOOLS[@]}"
e2e_make_app_folder
APP=$E2E_WORK/app
export HOME=$E2E_WORK/home XDG_CACHE_HOME=$E2E_WORK/cache
mkdir -p "$HOME" "$XDG_CACHE_HOME"
unset SESSION_MANAGER PULSE_SERVER

e2e_start_x || die "Xvfb did not start"
if [[ $WM == openbox ]]; then
    # trayer reserving its strip along the bottom, as a panel does.
    e2e_start_openbox focus || die "openbox did not start"
    trayer --edge bottom --align right --widthtype pixel --width 120 --heighttype pixel --height 24 \
        --SetDockType true --SetPartialStrut true --transparent false --tint 0x404040 >/dev/null 2>&1 &
    e2e_track $!
else
    e2e_start_desktop "$WM" || die "$WM did not start"
fi

# The part of the screen the panel leaves to windows: "x y width height".
workarea() { xprop -root _NET_WORKAREA 2>/dev/null | sed -n 's/.*= *\([0-9]*\), *\([0-9]*\), *\([0-9]*\), *\([0-9]*\).*/\1 \2 \3 \4/p' | head -n1; }
panel_reserved() {
    local x y w h
    read -r x y w h < <(workarea)
    [[ -n "$h" ]] && ((w * h < 1024 * 768))
}
e2e_wait_for 20 panel_reserved || die "the panel reserves no part of the screen: $(workarea)"
read -r WX WY WW WH < <(workarea)
echo "window manager: $WM, work area: $WX $WY $WW $WH"
RIGHT=$((WX + WW)) BOTTOM=$((WY + WH))

clock_window() { e2e_program_window 195 54; }
has_clock() { [[ -n "$(clock_window)" ]]; }
face_at() { [[ "$(e2e_client_pos "$(clock_window)")" == "$1" ]]; }
framed_clock() {
    local clock
    clock=$(clock_window) && (($(e2e_frame_top "$clock") > 0))
}
bare_clock() {
    local clock
    clock=$(clock_window) && (($(e2e_frame_top "$clock") == 0))
}
start_with_place() {  # left top
    printf '[Layout]\nWindow State=1\nClock State=1\nLeft=%s\nTop=%s\n' "$1" "$2" >"$APP/timesync.ini"
    e2e_start_program
    e2e_wait_for 30 has_clock || die "no floating clock"
}
end_program() {
    kill -TERM "$E2E_PROGRAM_PID"
    e2e_wait_program_end 20 || die "the program did not end on SIGTERM"
}
corner_at() { [[ "$(e2e_frame_corner "$(clock_window)")" == "$1" ]]; }
double_click_clock() {
    local x y
    read -r x y < <(e2e_client_pos "$(clock_window)")
    xdotool mousemove $((x + 100)) $((y + 18)) click --repeat 2 --delay 80 1
}
stored_place() { echo "$(e2e_layout_value Left) $(e2e_layout_value Top)"; }

# --- partly off the screen, under the panel: back whole in the work area -----------------------------------------------
check_place() {  # left top expected what
    start_with_place "$1" "$2"
    if e2e_wait_for 5 face_at "$3"; then
        pass "stored at $1 $2 ($4), the clock opens whole at $3"
    else
        fail "stored at $1 $2 ($4), the clock opened at $(e2e_client_pos "$(clock_window)"), not $3"
    fi
    e2e_screenshot "place-$1-$2"
    end_program
}
check_place $((RIGHT - 29)) $((BOTTOM - 40)) "$((RIGHT - 195)) $((BOTTOM - 54))" \
    "29 columns showing, the date line past the work area's bottom"
check_place -100 300 "$WX 300" "partly off the left edge"
check_place 400 $((BOTTOM + 1)) "400 $((BOTTOM - 54))" "on the panel, below the work area"
check_place 300 420 "300 420" "clear of the edges"

# --- framed at the bottom edge: the window manager's push does not stay ------------------------------------------------
LOW=$((BOTTOM - 54))
start_with_place 300 "$LOW"
e2e_wait_for 5 face_at "300 $LOW" || fail "the clock opened at $(e2e_client_pos "$(clock_window)"), not 300 $LOW"
for round in 1 2 3; do
    e2e_click_in "$(clock_window)" 100 18
    e2e_wait_for 10 framed_clock || { fail "round $round: a click gave no frame"; break; }
    sleep 0.5  # the window manager's placement of the new frame
    FRAMED=$(e2e_frame_corner "$(clock_window)")
    e2e_screenshot "framed-$round"
    double_click_clock
    e2e_wait_for 10 bare_clock || { fail "round $round: a double-click left the frame"; break; }
    if e2e_wait_for 5 face_at "300 $LOW"; then
        pass "round $round: framed (its corner at $FRAMED) and unframed, the clock stands at 300 $LOW again"
    else
        fail "round $round: framed (its corner at $FRAMED) and unframed, the clock crept to $(e2e_client_pos "$(clock_window)")"
    fi
done
# The end with the frame up stores the place the clock had, not the frame's push.
e2e_click_in "$(clock_window)" 100 18
e2e_wait_for 10 framed_clock || fail "no frame before the end"
sleep 0.5
FRAMED=$(e2e_frame_corner "$(clock_window)")
end_program
[[ "$(stored_place)" == "300 $LOW" ]] && pass "ended framed (its corner at $FRAMED), the place stored is 300 $LOW" ||
    fail "ended framed (its corner at $FRAMED), the place stored is $(stored_place), not 300 $LOW"

# Moved by its frame, the clock stays where the user put it.
start_with_place 300 "$LOW"
e2e_wait_for 5 face_at "300 $LOW" || fail "the restarted clock opened at $(e2e_client_pos "$(clock_window)")"
e2e_click_in "$(clock_window)" 100 18
e2e_wait_for 10 framed_clock || die "a click gave no frame"
sleep 0.5
read -r FX FY < <(e2e_frame_corner "$(clock_window)")
TOP=$(e2e_frame_top "$(clock_window)")
xdotool mousemove $((FX + 100)) $((FY + TOP / 2)) mousedown 1
for step in 1 2 3 4 5; do
    xdotool mousemove $((FX + 100 + step * 12)) $((FY + TOP / 2 - step * 20))
    sleep 0.1
done
xdotool mouseup 1
MOVED="$((FX + 60)) $((FY - 100))"
e2e_wait_for 5 corner_at "$MOVED" ||
    fail "dragged by its frame, its corner is at $(e2e_frame_corner "$(clock_window)"), not $MOVED"
double_click_clock
e2e_wait_for 10 bare_clock || fail "a double-click left the frame"
e2e_wait_for 5 face_at "$MOVED" && pass "dragged by its frame to $MOVED, the clock stays there without it" ||
    fail "dragged by its frame to $MOVED, the clock stands at $(e2e_client_pos "$(clock_window)") without it"
end_program
[[ "$(stored_place)" == "$MOVED" ]] && pass "the place stored is $MOVED" ||
    fail "after the drag the place stored is $(stored_place), not $MOVED"

if ((FAILURES > 0)); then
    echo "$FAILURES check(s) failed under $WM; screenshots in $MYH_ARTIFACTS"
    exit 1
fi
echo "clock_place_e2e ($WM): all checks passed"
exit 0
