#!/usr/bin/env bash
# The real program on a private X server with a tray (trayer) and a window manager (openbox), driven by xdotool:
# the icon docks, right-click opens the menu, the program hides to the tray and comes back, and the floating clock
# can be framed, moved, unframed, and keeps its place across runs.
#
# Environment: MYH_BIN (the program), MYH_ARTIFACTS (screenshots and logs go there). With
# MYH_SCREENSHOTS=update the README's pictures in MYH_SOURCE_DIR/docs/screenshots are replaced too.
# Exits 77 (skipped) when a tool it needs is missing.
set -uo pipefail
# For its xdotool, whose searches hold while windows come and go; the checks below are this scenario's own.
source "$(dirname "$0")/lib.sh"

e2e_require Xvfb trayer openbox xdotool xwininfo xprop import convert unshare setpriv ip
[[ -n "${MYH_BIN:-}" && -x "$MYH_BIN" ]] || e2e_skip "MYH_BIN does not name the program"

# Everything below runs in a network namespace of its own with only loopback up.
if [[ -z "${MYH_TRAY_E2E_NETNS:-}" ]]; then
    unshare -n -- true 2>/dev/null || e2e_skip "cannot make a network namespace"
    export MYH_TRAY_E2E_NETNS=1
    exec unshare -n -- sh -c 'ip link set lo up && exec bash "$0"' "$0"
fi

ARTIFACTS=${MYH_ARTIFACTS:-$PWD/e2e-artifacts}/tray
mkdir -p "$ARTIFACTS"
WORK=$(mktemp -d /tmp/myh-tray-e2e.XXXXXX)
APP=$WORK/app
mkdir -p "$APP" "$WORK/config" "$WORK/cache" "$WORK/home" "$WORK/run"
chmod 700 "$WORK/run"

PIDS=()
APP_PID=
cleanup() {
    local pid
    [[ -n "$APP_PID" ]] && kill "$APP_PID" 2>/dev/null
    for ((i = ${#PIDS[@]} - 1; i >= 0; i--)); do
        kill "${PIDS[i]}" 2>/dev/null
    done
    for pid in "$APP_PID" "${PIDS[@]}"; do
        [[ -n "$pid" ]] && wait "$pid" 2>/dev/null
    done
    rm -rf "$WORK"
}
trap cleanup EXIT

FAILURES=0
fail() {
    echo "FAIL: $*"
    FAILURES=$((FAILURES + 1))
    import -window root "$ARTIFACTS/failure-$FAILURES.png" 2>/dev/null
}
pass() { echo "ok: $*"; }

# Retries a command for up to about five seconds.
wait_for() {
    local i
    for ((i = 0; i < 50; i++)); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}

# --- the X server, the window manager and the tray -------------------------------------------------------------
# A display nobody uses: Xvfb refuses one whose lock file belongs to a live server, so try the next then.
DISPLAY_NUMBER=
for ((n = 40; n < 100; n++)); do
    [[ -e /tmp/.X$n-lock || -e /tmp/.X11-unix/X$n ]] && continue
    Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp -noreset >"$ARTIFACTS/xvfb.log" 2>&1 &
    pid=$!
    if wait_for test -S "/tmp/.X11-unix/X$n" && kill -0 "$pid" 2>/dev/null; then
        PIDS+=("$pid")
        DISPLAY_NUMBER=$n
        break
    fi
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
done
[[ -n "$DISPLAY_NUMBER" ]] || { echo "FAIL: Xvfb did not start"; exit 1; }
export DISPLAY=:$DISPLAY_NUMBER
export HOME=$WORK/home XDG_CONFIG_HOME=$WORK/config XDG_CACHE_HOME=$WORK/cache XDG_RUNTIME_DIR=$WORK/run
unset DBUS_SESSION_BUS_ADDRESS SESSION_MANAGER
export LC_ALL=C.UTF-8 LANG=C.UTF-8 TZ=UTC0

openbox >"$ARTIFACTS/openbox.log" 2>&1 &
PIDS+=($!)
wait_for sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' || { echo "FAIL: no window manager"; exit 1; }
# A plain backdrop, so the black clock stands out in the screenshots.
convert -size 1024x768 gradient:'#3d6d99'-'#152b40' "$WORK/backdrop.png" && display -window root "$WORK/backdrop.png"
trayer --edge bottom --align right --widthtype pixel --width 120 --height 24 --transparent false \
    --tint 0x404040 >"$ARTIFACTS/trayer.log" 2>&1 &
PIDS+=($!)
wait_for sh -c 'xdotool search --onlyvisible --class trayer >/dev/null' || { echo "FAIL: no tray"; exit 1; }
TRAY=$(xdotool search --onlyvisible --class trayer | head -n1)

# --- the program's folder: loopback time server only, one pending reminder ----------------------------------------
cp "$MYH_BIN" "$APP/myhoravel"
printf '127.0.0.1\n' >"$APP/TimeServers.data"
cat >"$APP/Horavel.ini" <<'EOF'
[General]
EventCount=2
[Event0]
Description=Water the plants on the balcony today
Time=1 Jun 2030 09:00:00
Type=Once
FileName=n/a
TypeID=0
[Event1]
Description=Already done
Time=1 Jan 2030 09:00:00
Type=Triggered
FileName=n/a
TypeID=-1
EOF

: >"$ARTIFACTS/program.log"
start_program() {
    setpriv --bounding-set -sys_time --inh-caps -sys_time "$APP/myhoravel" >>"$ARTIFACTS/program.log" 2>&1 &
    APP_PID=$!
}

# The windows of the program, by what they look like.
main_window() { xdotool search --onlyvisible --name '^MyHoravel$' 2>/dev/null | head -n1; }
windows_of_program() { xdotool search --onlyvisible --class myhoravel 2>/dev/null; }
window_with_size() {  # width-range height-range: the first visible program window that fits
    local id
    for id in $(windows_of_program); do
        eval "$(xdotool getwindowgeometry --shell "$id" 2>/dev/null)" || continue
        if ((WIDTH >= $1 && WIDTH <= $2 && HEIGHT >= $3 && HEIGHT <= $4)); then
            echo "$id"
            return 0
        fi
    done
    return 1
}
clock_window() { window_with_size 195 195 54 54; }
tray_icon() { window_with_size 8 48 8 48; }
# Menus are override-redirect windows; the tray menu is the tall one.
popup_window() {  # minimum height
    local id
    for id in $(windows_of_program); do
        xwininfo -id "$id" 2>/dev/null | grep -q 'Override Redirect State: yes' || continue
        eval "$(xdotool getwindowgeometry --shell "$id" 2>/dev/null)" || continue
        if ((HEIGHT >= $1)); then
            echo "$id"
            return 0
        fi
    done
    return 1
}
popup_menu() { popup_window 100; }
has_popup() { [[ -n "$(popup_window 30)" ]]; }
has_clock() { [[ -n "$(clock_window)" ]]; }
no_main() { [[ -z "$(main_window)" ]]; }
has_main() { [[ -n "$(main_window)" ]]; }
has_menu() { [[ -n "$(popup_menu)" ]]; }
no_menu() { [[ -z "$(popup_menu)" ]]; }
ini_value() { grep -i "^$1=" "$APP/timesync.ini" 2>/dev/null | head -n1 | cut -d= -f2 | tr -d '\r'; }
frame_top() { xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= *[0-9]*, *[0-9]*, *\([0-9]*\),.*/\1/p'; }
framed() { local t; t=$(frame_top "$1"); [[ -n "$t" && "$t" -gt 0 ]]; }
unframed() { local t; t=$(frame_top "$1"); [[ -z "$t" || "$t" -eq 0 ]]; }
# The clock comes with a new window each time its frame comes or goes: CLOCK follows it.
clock_framed() { CLOCK=$(clock_window) && framed "$CLOCK"; }
clock_unframed() { CLOCK=$(clock_window) && unframed "$CLOCK"; }
window_state_is() { [[ "$(ini_value 'Window State')" == "$1" ]]; }
# The client area's place on the screen (xdotool adds the frame offset once more for framed windows).
position_of() {
    [[ -n "${1:-}" ]] || return 1  # xwininfo without an id would wait for a click
    xwininfo -id "$1" | awk '/Absolute upper-left X/ {x = $4} /Absolute upper-left Y/ {y = $4} END {print x, y}'
}
# The stacking order of managed windows, bottom to top; the clock must be the topmost.
clock_on_top() {
    local clock list last
    clock=$(clock_window) || return 1
    list=$(xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*# //; s/,//g')
    last=${list##* }
    [[ $((last)) -eq $((clock)) ]] && xprop -id "$clock" _NET_WM_STATE | grep -q _NET_WM_STATE_ABOVE
}
icon_center() {
    local icon x y
    icon=$(tray_icon) || return 1
    read -r x y < <(position_of "$icon")
    eval "$(xdotool getwindowgeometry --shell "$icon")"
    echo "$((x + WIDTH / 2)) $((y + HEIGHT / 2))"
}
shot() {  # name [crop]
    if [[ -n "${2:-}" ]]; then
        import -window root -crop "$2" +repage "$ARTIFACTS/$1"
    else
        import -window root "$ARTIFACTS/$1"
    fi
}

read -r TRAY_X TRAY_Y < <(position_of "$TRAY")
eval "$(xdotool getwindowgeometry --shell "$TRAY")"
TRAY_W=$WIDTH TRAY_H=$HEIGHT

# --- first run ----------------------------------------------------------------------------------------------------
start_program
wait_for has_main || fail "the main window did not appear"
wait_for tray_icon >/dev/null || fail "no tray icon"
read -r IX IY < <(icon_center)
if ((IX >= TRAY_X && IX < TRAY_X + TRAY_W && IY >= TRAY_Y && IY < TRAY_Y + TRAY_H)); then
    pass "the icon is docked in the tray"
else
    fail "the icon ($IX,$IY) is not inside the tray ($TRAY_X,$TRAY_Y ${TRAY_W}x$TRAY_H)"
fi

wait_for has_clock || fail "the clock is not shown at the first start"
CLOCK=$(clock_window)
read -r CX CY < <(position_of "$CLOCK")
if [[ "$CX $CY" == "0 $((768 - 54 - 28))" ]]; then
    pass "the clock starts at the left, 28 pixels above the bottom"
else
    fail "the clock stands at $CX,$CY"
fi

# The main window out of the way of the screenshots.
MAIN=$(main_window)
xdotool windowmove "$MAIN" 400 100
sleep 0.5

# Right-click on the icon: the menu opens on the release, with the next reminder first.
xdotool mousemove "$IX" "$IY" mousedown 3
sleep 0.3
has_menu && fail "the menu opened on the press"
xdotool mouseup 3
if wait_for has_menu; then
    pass "right-click opens the tray menu"
    sleep 0.3
    shot tray-menu-full.png
    MENU=$(popup_menu)
    eval "$(xdotool getwindowgeometry --shell "$MENU")"
    read -r X Y < <(position_of "$MENU")
    shot tray-menu.png "$((1024 - X + 20))x$((768 - Y + 20))+$((X - 20))+$((Y - 20))"
    # The caption is wider than the other items: "(1 Jun 2030 09:00:00) Water the plants on the bal...".
    ((WIDTH > 250)) && pass "the first item is wide enough to name the reminder" || fail "menu only $WIDTH wide"
    xdotool key Escape
    wait_for no_menu || fail "Escape did not close the menu"
else
    fail "right-click did not open the menu"
fi

# A single left click does nothing.
xdotool mousemove "$IX" "$IY" click 1
sleep 0.6
has_main || fail "a left click on the icon hid the program"
has_menu && fail "a left click on the icon opened the menu"

# File, Background: to the tray; the clock comes back on top.
read -r MX MY < <(position_of "$MAIN")
xdotool mousemove "$((MX + 20))" "$((MY + 9))" click 1
wait_for has_popup || fail "the File menu did not open"
xdotool key Down Return
if wait_for no_main; then
    pass "Background hides the main window"
else
    fail "the main window is still shown after Background"
fi
wait_for window_state_is 0 && pass "Window State 0 written" || fail "Window State is '$(ini_value 'Window State')'"
if wait_for clock_on_top; then
    pass "the clock is back on top after going to the tray"
    shot clock-full.png
else
    fail "the clock is not back on top"
fi

# Double-click on the icon: back from the tray.
xdotool mousemove "$IX" "$IY" click --repeat 2 --delay 80 1
if wait_for has_main; then
    pass "double-click restores the main window"
else
    fail "double-click did not restore"
fi
wait_for window_state_is 1 && pass "Window State 1 written" || fail "Window State is '$(ini_value 'Window State')'"

# The clock: a click gives it a frame, a drag by the caption bar moves it, a double-click takes the frame away.
CLOCK=$(clock_window)
read -r CX CY < <(position_of "$CLOCK")
shot clock.png "260x120+0+$((CY - 40))"
xdotool mousemove "$((CX + 100))" "$((CY + 18))" click 1
if wait_for clock_framed; then
    pass "a click gives the clock a frame"
else
    fail "no frame after a click"
fi
caption=$(xprop -id "$CLOCK" _NET_WM_NAME WM_NAME | sed 's/^[^=]*= *//' | tr -d '"' | tr -d '\n')
[[ -z "$caption" ]] && pass "the caption bar carries no text" || fail "the caption says '$caption'"
# Only moving is offered (Motif functions: move); whether buttons still show is the window manager's policy.
xprop -id "$CLOCK" _MOTIF_WM_HINTS | grep -q '= 0x3, 0x4, 0xa,' && pass "no window commands asked for" ||
    fail "hints: $(xprop -id "$CLOCK" _MOTIF_WM_HINTS)"
xprop -id "$CLOCK" _NET_WM_STATE | grep -q _NET_WM_STATE_ABOVE || fail "the framed clock lost its place on top"
sleep 0.3
shot clock-framed.png "260x140+0+$((CY - 60))"
TOP=$(frame_top "$CLOCK")
read -r FX FY < <(position_of "$CLOCK")
GRAB_X=$((FX + 60)) GRAB_Y=$((FY - TOP / 2))
xdotool mousemove "$GRAB_X" "$GRAB_Y" mousedown 1
for step in 1 2 3 4 5 6 7 8 9 10; do
    xdotool mousemove "$((GRAB_X + step * 30))" "$((GRAB_Y - step * 30))"
    sleep 0.05
done
xdotool mouseup 1
sleep 0.5
read -r DX DY < <(position_of "$CLOCK")
if ((DX - FX >= 250 && DX - FX <= 350 && FY - DY >= 250 && FY - DY <= 350)); then
    pass "the frame's caption bar moves the clock ($FX,$FY -> $DX,$DY)"
else
    fail "the drag moved the clock from $FX,$FY to $DX,$DY"
fi
xdotool mousemove "$((DX + 100))" "$((DY + 18))" click --repeat 2 --delay 80 1
if wait_for clock_unframed; then
    pass "a double-click takes the frame away"
else
    fail "the frame is still there after a double-click"
fi
sleep 0.3
read -r UX UY < <(position_of "$CLOCK")

# Window manager's minimize: to the tray as well; then leave the program in the tray and quit from its menu.
xdotool windowminimize "$(main_window)"
wait_for no_main && pass "the minimize button goes to the tray" || fail "minimize left the main window shown"
wait_for window_state_is 0 || fail "minimize did not write Window State 0"
wait_for clock_on_top || fail "the clock is not on top after the minimize"
xdotool mousemove "$IX" "$IY" click --repeat 2 --delay 80 1
if wait_for has_main && [[ "$(xprop -id "$(main_window)" WM_STATE)" == *Normal* ]]; then
    pass "double-click brings the minimized window back, not iconified"
else
    fail "no normal main window after the minimize and a double-click"
fi
xdotool windowminimize "$(main_window)"
wait_for no_main || fail "the second minimize left the main window shown"
wait_for window_state_is 0 || fail "the second minimize did not write Window State 0"
xdotool mousemove "$IX" "$IY" click 3
wait_for has_menu || fail "the menu did not open for Quit"
xdotool key Up Return
for ((i = 0; i < 50; i++)); do
    kill -0 "$APP_PID" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$APP_PID" 2>/dev/null; then
    fail "Quit did not end the program"
    kill "$APP_PID"
fi
wait "$APP_PID" 2>/dev/null
APP_PID=
[[ "$(ini_value Top)" == "$UY" && "$(ini_value Left)" == "$UX" ]] && pass "the clock's place is written at the end" ||
    fail "Top/Left written as $(ini_value Top)/$(ini_value Left), the clock stood at $UX,$UY"
window_state_is 0 || fail "Quit changed Window State"

# --- second run: starts in the tray, the clock where it was left --------------------------------------------------
start_program
wait_for has_clock || fail "the clock is not shown at the second start"
# Going to the tray ends with the clock put back on top: then the main window must be gone.
wait_for clock_on_top || fail "the clock is not on top at the second start"
no_main && pass "the second start goes to the tray" || fail "the second start shows the main window"
read -r SX SY < <(position_of "$(clock_window)")
[[ "$SX $SY" == "$UX $UY" ]] && pass "the clock keeps its place across runs" ||
    fail "the clock came back at $SX,$SY instead of $UX,$UY"
wait_for tray_icon >/dev/null || fail "no tray icon at the second start"
read -r IX IY < <(icon_center)
xdotool mousemove "$IX" "$IY" click --repeat 2 --delay 80 1
wait_for has_main && pass "double-click restores after the second start" || fail "no restore after the second start"

if [[ "${MYH_SCREENSHOTS:-}" == "update" && -n "${MYH_SOURCE_DIR:-}" ]]; then
    mkdir -p "$MYH_SOURCE_DIR/docs/screenshots"
    cp "$ARTIFACTS/tray-menu.png" "$ARTIFACTS/clock.png" "$MYH_SOURCE_DIR/docs/screenshots/"
fi

if ((FAILURES > 0)); then
    echo "$FAILURES check(s) failed; screenshots and logs in $ARTIFACTS"
    exit 1
fi
echo "all checks passed"
exit 0
