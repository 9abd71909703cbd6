#!/usr/bin/env bash
# The real program from a fresh app folder, driven by xdotool under a virtual X server with a window manager, a tray
# and a private PulseAudio server with a null sink: "Resync now" against xinetd's time service on 127.0.0.1 (which
# answers the true time: the right clock is left alone), a daily reminder added in the events window fires at once
# with its sound and notification, is snoozed, the program goes to the tray, comes back and quits from the tray menu; the
# files it leaves behind hold the re-armed reminder, the window state, the clock's place and the last sync.
#
# Environment: MYH_BIN, MYH_CLOCKHOOK, MYH_SOURCE_DIR, MYH_ARTIFACTS. With MYH_SCREENSHOTS=update the pictures in
# MYH_SOURCE_DIR/docs/screenshots are replaced too. Exits 77 (skipped) when a tool it needs is missing.
set -uo pipefail
source "$(dirname "$0")/lib.sh"
e2e_begin program --hook xdotool xwininfo openbox trayer import xinetd pulseaudio pacat pactl
trap 'e2e_finish; [[ -n "${PULSE_DIR:-}" ]] && rm -rf "$PULSE_DIR"' EXIT

# --- a private sound server: a null sink and a silent low-latency stream, so the sink renders in small steps -----
PULSE_DIR=
start_pulse() {
    PULSE_DIR=$(mktemp -d /tmp/myh-pulse.XXXXXX)
    mkdir -p "$PULSE_DIR"/{home,runtime,config,state}
    cat >"$PULSE_DIR/server.pa" <<PA
load-module module-null-sink sink_name=null
load-module module-native-protocol-unix socket=$PULSE_DIR/pulse.sock auth-anonymous=1
set-default-sink null
PA
    (
        export HOME=$PULSE_DIR/home XDG_RUNTIME_DIR=$PULSE_DIR/runtime PULSE_RUNTIME_PATH=$PULSE_DIR/runtime
        export PULSE_STATE_PATH=$PULSE_DIR/state XDG_CONFIG_HOME=$PULSE_DIR/config LC_ALL=C
        export DBUS_SESSION_BUS_ADDRESS=unix:path=$PULSE_DIR/no-bus
        unset DISPLAY WAYLAND_DISPLAY PULSE_SERVER
        cd "$PULSE_DIR" && exec pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --use-pid-file=no \
            --system=no --realtime=no --high-priority=no --log-target=stderr -F "$PULSE_DIR/server.pa" \
            </dev/null >"$PULSE_DIR/daemon.log" 2>&1
    ) &
    e2e_track $!
    e2e_wait_for 10 test -S "$PULSE_DIR/pulse.sock" || return 1
    export PULSE_SERVER=unix:$PULSE_DIR/pulse.sock PULSE_COOKIE=$PULSE_DIR/client-cookie
    pacat --playback --raw --format=s16le --rate=8000 --channels=1 --latency-msec=20 --client-name=silence \
        </dev/zero >/dev/null 2>"$PULSE_DIR/pacat.log" &
    e2e_track $!
    e2e_wait_for 8 sink_settled
}
sink_settled() {
    local us
    us=$(pactl list sinks 2>/dev/null | sed -n 's/.*Latency: *\([0-9]*\) usec.*/\1/p' | head -n1)
    [[ -n "$us" ]] && ((us < 100000))
}
# Playback streams other than the silent one, by sink-input id.
SILENCE_ID=
other_streams() { pactl list short sink-inputs 2>/dev/null | awk -v s="$SILENCE_ID" '$1 != s {print $1}'; }

main_window() { xdotool search --onlyvisible --name '^MyHoravel$' 2>/dev/null | head -n1; }
has_main() { [[ -n "$(main_window)" ]]; }
no_main() { [[ -z "$(main_window)" ]]; }
named_window() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1; }
no_window() { [[ -z "$(named_window "$1")" ]]; }
program_windows() { xdotool search --onlyvisible --pid "$E2E_PROGRAM_PID" 2>/dev/null; }
# A picture of one window (client area) into the artifacts.
window_shot() {  # window name
    local x y
    read -r x y < <(e2e_position "$1")
    eval "$(xdotool getwindowgeometry --shell "$1")"
    import -window root -crop "${WIDTH}x${HEIGHT}+$x+$y" +repage "$MYH_ARTIFACTS/$2.png" 2>/dev/null
}
icon_center() {
    local icon x y
    icon=$(e2e_tray_icon) || return 1
    read -r x y < <(e2e_position "$icon")
    eval "$(xdotool getwindowgeometry --shell "$icon")"
    echo "$((x + WIDTH / 2)) $((y + HEIGHT / 2))"
}
ini_value() {  # file key
    grep -i "^$2=" "$1" 2>/dev/null | head -n1 | cut -d= -f2- | tr -d '\r'
}

# --- the world: sound, time service, X, window manager, tray, a fresh app folder -----------------------------------
e2e_make_app_folder
APP=$E2E_WORK/app
export HOME=$E2E_WORK/home XDG_CACHE_HOME=$E2E_WORK/cache XDG_RUNTIME_DIR=$E2E_WORK/run
mkdir -p "$HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset SESSION_MANAGER
start_pulse || { cat "$PULSE_DIR/daemon.log" 2>/dev/null | tail -n 20; die "the sound server did not start"; }
SILENCE_ID=$(pactl list short sink-inputs | cut -f1 | head -n1)
[[ -n "$SILENCE_ID" ]] || die "the silent stream is not playing"
e2e_start_time_service 37 || die "the time service did not start"
e2e_start_x || die "Xvfb did not start"
e2e_start_wm
e2e_start_tray
e2e_start_program

# --- first start: the main window and the floating clock ------------------------------------------------------------
MAIN=$(e2e_wait_window MyHoravel) || die "the main window did not appear"
e2e_wait_for 10 e2e_clock >/dev/null && pass "the floating clock is shown" || fail "no floating clock"
e2e_wait_for 10 e2e_tray_icon >/dev/null || fail "no tray icon"
sleep 1
xdotool windowmove "$MAIN" 300 60
sleep 0.5
window_shot "$MAIN" main-window
e2e_screenshot desktop-start

# --- Resync now ----------------------------------------------------------------------------------------------------
eval "$(xdotool getwindowgeometry --shell "$MAIN")"
MENUBAR=$((HEIGHT - 339 - 22))
toolbar_button() {  # 1-based
    local xs=(0 0 47 86 125 172 211)
    xdotool mousemove --window "$(main_window)" $((xs[$1] + 20)) $((MENUBAR + 20)) click 1
}
toolbar_button 1
REGISTRY=$XDG_CONFIG_HOME/MyHoravel/registry.reg
if e2e_wait_for 15 grep -q '"Last Sync"=hex:' "$REGISTRY"; then
    pass "Resync now stored Last Sync"
else
    die "Last Sync was not stored"
fi
# The service answers the true time: a right clock is left as it is.
sleep 1
if [[ -s "$E2E_WORK/clock.log" ]]; then
    fail "a right clock was set: $(cat "$E2E_WORK/clock.log")"
else
    pass "no clock request: the clock was already right"
fi
sleep 0.5
e2e_screenshot main-window-synced

# --- the events window ---------------------------------------------------------------------------------------------
toolbar_button 3
EVENTS=$(e2e_wait_window Events) || die "the events window did not open"
sleep 1
window_shot "$EVENTS" events-window-open
# Places inside the window, from its picture: the details panel on the right, the picture buttons at the top left.
# Clicks go to screen places: xdotool's window-relative moves are off by the frame under openbox.
click_in() {  # window x y [button]
    local x y
    read -r x y < <(e2e_position "$1")
    xdotool mousemove "$((x + $2))" "$((y + $3))" click "${4:-1}"
}
DESCRIPTION="Stretch and drink water"
click_in "$EVENTS" 520 60
sleep 0.3
xdotool type --delay 20 "$DESCRIPTION"
e2e_click_from_bottom "$EVENTS" 495 80
sleep 0.3
xdotool type --delay 20 "Chime.wav"
e2e_click_from_bottom "$EVENTS" 515 126
sleep 0.5
xdotool key Down Return
sleep 0.5
window_shot "$EVENTS" events-window-e2e

# Add: the entry is due at once; the sound is watched while it plays (about 1.2 s).
: >"$E2E_WORK/streams.log"
(
    for ((i = 0; i < 150; i++)); do
        other_streams >>"$E2E_WORK/streams.log"
        sleep 0.04
    done
) &
WATCH_PID=$!
e2e_track "$WATCH_PID"
click_in "$EVENTS" 22 22
e2e_wait_for 5 no_window "Events" && pass "Add closed the events window" || fail "the events window stayed open"
NOTE=$(e2e_wait_window "Event notification") || die "no event notification"
pass "the event notification appeared"
sleep 0.5
window_shot "$NOTE" notification
e2e_screenshot desktop-notification
e2e_wait_for 8 test -s "$E2E_WORK/streams.log" && pass "a sound played through the sound server" ||
    fail "no playback stream besides the silent one"
grep -q 'Chime.wav' "$APP/Horavel.ini" || fail "the entry's sound file is not stored: $(cat "$APP/Horavel.ini")"

# Remind me in 5 minutes.
click_in "$NOTE" 400 35
e2e_wait_for 5 no_window "Event notification" && pass "5 min closed the notification" ||
    fail "the notification stayed open"

# --- to the tray and back ------------------------------------------------------------------------------------------
toolbar_button 5
e2e_wait_for 5 no_main && pass "Run in background hides the main window" || fail "the main window is still shown"
TIMESYNC=$APP/timesync.ini
e2e_wait_for 5 bash -c "grep -q '^Window State=0' '$TIMESYNC'" && pass "Window State 0 written on the way to the tray" ||
    fail "Window State is '$(ini_value "$TIMESYNC" 'Window State')' in the tray"
read -r IX IY < <(icon_center) || die "no tray icon"
xdotool mousemove "$IX" "$IY" click 3
if e2e_wait_for 5 e2e_has_tray_menu; then
    sleep 0.3
    MENU=$(e2e_tray_menu)
    read -r MX MY < <(e2e_position "$MENU")
    e2e_screenshot desktop-tray-menu
    import -window root -crop "$((1024 - MX + 20))x$((768 - MY + 20))+$((MX - 20))+$((MY - 20))" +repage \
        "$MYH_ARTIFACTS/tray-menu-e2e.png" 2>/dev/null
    pass "right-click on the icon opens the menu"
    # Its first item names the reminder: "(<date time>) Stretch and drink water" is wider than the other items.
    eval "$(xdotool getwindowgeometry --shell "$MENU")"
    ((WIDTH > 200)) && pass "the menu is wide enough to name the reminder" || fail "the menu is only $WIDTH wide"
    xdotool key r
    e2e_wait_for 5 has_main && pass "Restore brings the main window back" || fail "Restore did not show the window"
else
    fail "right-click did not open the menu; trying a double-click"
    xdotool key Escape
    xdotool mousemove "$IX" "$IY" click --repeat 2 --delay 80 1
    e2e_wait_for 5 has_main || fail "double-click did not restore either"
fi
e2e_wait_for 5 bash -c "grep -q '^Window State=1' '$TIMESYNC'" && pass "Window State 1 written" ||
    fail "Window State is '$(ini_value "$TIMESYNC" 'Window State')'"
read -r CX CY < <(e2e_position "$(e2e_clock)")

# --- Quit from the tray menu -----------------------------------------------------------------------------------------
xdotool mousemove "$IX" "$IY" click 3
e2e_wait_for 5 e2e_has_tray_menu || fail "the menu did not open for Quit"
sleep 0.3
xdotool key q
exited=0
for ((i = 0; i < 100; i++)); do
    kill -0 "$E2E_PROGRAM_PID" 2>/dev/null || { exited=1; break; }
    sleep 0.1
done
if ((exited)); then
    wait "$E2E_PROGRAM_PID"
    rc=$?
    ((rc == 0)) && pass "Quit ended the program" || fail "the program exited with $rc"
else
    fail "Quit did not end the program"
fi

# --- what it left behind ---------------------------------------------------------------------------------------------
INI=$APP/Horavel.ini
stored_time=$(ini_value "$INI" Time)
if [[ "$(ini_value "$INI" TypeID)" == 1 && "$(ini_value "$INI" Type)" == Daily &&
    "$(ini_value "$INI" Description)" == "$DESCRIPTION" ]]; then
    pass "Horavel.ini holds the daily entry"
else
    fail "Horavel.ini: $(tr '\n' ' ' <"$INI")"
fi
due=$(date -d "$stored_time" +%s 2>/dev/null || echo 0)
ahead=$((due - $(date +%s)))
((ahead > 86400 - 900 && ahead <= 86400)) && pass "the entry is re-armed a day later ($stored_time)" ||
    fail "the entry is due at '$stored_time', $ahead s from now"
[[ "$(ini_value "$TIMESYNC" 'Window State')" == 1 ]] && pass "timesync.ini has Window State=1" ||
    fail "Window State is '$(ini_value "$TIMESYNC" 'Window State')'"
[[ "$(ini_value "$TIMESYNC" Top)" == "$CY" && "$(ini_value "$TIMESYNC" Left)" == "$CX" ]] &&
    pass "the clock's place is written ($CX,$CY)" ||
    fail "Top/Left are $(ini_value "$TIMESYNC" Top)/$(ini_value "$TIMESYNC" Left), the clock stood at $CX,$CY"
grep -q '"Last Sync"=hex:' "$REGISTRY" && pass "registry.reg keeps Last Sync" || fail "Last Sync is gone"

if [[ "${MYH_SCREENSHOTS:-}" == "update" && -n "${MYH_SOURCE_DIR:-}" ]]; then
    mkdir -p "$MYH_SOURCE_DIR/docs/screenshots"
    for f in main-window events-window-e2e notification tray-menu-e2e; do
        [[ -s "$MYH_ARTIFACTS/$f.png" ]] && cp "$MYH_ARTIFACTS/$f.png" "$MYH_SOURCE_DIR/docs/screenshots/"
    done
fi

if ((FAILURES > 0)); then
    cp "$E2E_WORK/program.log" "$MYH_ARTIFACTS/" 2>/dev/null
    echo "$FAILURES check(s) failed; screenshots and logs in $MYH_ARTIFACTS"
    exit 1
fi
echo "program_e2e: all checks passed"
exit 0
