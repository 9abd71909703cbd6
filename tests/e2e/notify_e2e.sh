#!/usr/bin/env bash
# A reminder on the desktop's own notifications, with a real notification server (dunst) on the session bus: the
# program's notification window comes up as designed, and the server shows the reminder's text under the program's
# name; choosing the server's action brings the program's notification to the front, away from the program the user
# works in; the server keeps the reminder in its history. With "Desktop Notifications=0" in timesync.ini the server
# gets nothing and the program's own window is all there is.
#
# Environment: MYH_BIN, MYH_CLOCKHOOK, MYH_ARTIFACTS. Exits 77 (skipped) when a tool it needs is missing.
set -uo pipefail
source "$(dirname "$0")/lib.sh"
e2e_begin notify --hook xdotool xwininfo xprop import xedit openbox dbus-daemon dunst dunstctl
e2e_make_app_folder
APP=$E2E_WORK/app
export HOME=$E2E_WORK/home XDG_CACHE_HOME=$E2E_WORK/cache
mkdir -p "$HOME" "$XDG_CACHE_HOME"
unset SESSION_MANAGER PULSE_SERVER

e2e_start_x || die "Xvfb did not start"
e2e_start_openbox focus || die "openbox did not start"
e2e_start_session_bus || die "no session bus"
dunst >"$E2E_WORK/dunst.log" 2>&1 &
e2e_track $!
e2e_wait_for 20 dunstctl is-paused >/dev/null 2>&1 || die "dunst did not start"
OTHER=$(e2e_start_other_program 400x300+20+20) || die "the other program did not start"

# A reminder due DUE seconds after the program starts; the settings as given.
start_with_reminder() {  # description settings
    printf '[General]\nEventCount=1\n[Event0]\nDescription=%s\nTime=%s\nType=Once\nFileName=n/a\nTypeID=0\n' "$1" \
        "$(date -u -d "@$(($(date +%s) + DUE))" '+%-d %b %Y %H:%M:%S')" >"$APP/Horavel.ini"
    printf '[Layout]\nClock State=0\n%s' "$2" >"$APP/timesync.ini"
    e2e_start_program
    e2e_wait_for 30 e2e_has_named MyHoravel || die "no main window"
    xdotool windowactivate --sync "$OTHER" 2>/dev/null
    e2e_wait_for $((DUE + 20)) e2e_has_named "Event notification" || die "no notification for '$1'"
}
quit_program() {
    xdotool windowactivate --sync "$(e2e_named MyHoravel)" 2>/dev/null
    xdotool key alt+f c  # File, Close
    e2e_wait_program_end 20 || die "File Close did not end the program"
}
displayed() { [[ "$(dunstctl count displayed)" -ge 1 ]]; }
active_is() {
    local active
    active=$(e2e_active_window)
    [[ -n "$active" && $((active)) -eq $(($1)) ]]
}

# --- on: the server shows it, its action brings the program's window, its history keeps it ---------------------------
DUE=12
start_with_reminder "Water the plants" ""
if e2e_wait_for 10 displayed; then
    pass "the notification server shows the reminder"
else
    fail "the notification server shows nothing ($(dunstctl count displayed) displayed)"
fi
e2e_screenshot desktop-notification
NOTE=$(e2e_named "Event notification")
xdotool windowactivate --sync "$OTHER" 2>/dev/null
e2e_wait_for 5 active_is "$OTHER" || fail "the other program did not become active"
dunstctl action 0
e2e_wait_for 10 active_is "$NOTE" && pass "the server's action brought the program's notification to the front" ||
    fail "after the server's action the active window is $(e2e_active_window), not the notification $NOTE"
dunstctl close-all
e2e_wait_for 10 sh -c '[ "$(dunstctl count history)" -ge 1 ]' || fail "the server's history is empty"
# The history as JSON, without its white space.
HISTORY=$(dunstctl history | tr -d '[:space:]')
[[ "$HISTORY" == *'"body":{"type":"s","data":"Watertheplants"}'* ]] && pass "the server's history keeps the reminder" ||
    fail "the server's history holds no 'Water the plants': $HISTORY"
[[ "$HISTORY" == *'"appname":{"type":"s","data":"MyHoravel"}'* ]] && pass "under the program's name" ||
    fail "not under the program's name: $HISTORY"
xdotool windowactivate --sync "$NOTE" 2>/dev/null
e2e_click_in "$NOTE" 418 123  # the program's own notification is answered as designed: "Close window"
e2e_wait_for 5 e2e_no_named "Event notification" || fail "Close window left the notification"
quit_program

# --- off: the program's own window only ---------------------------------------------------------------------------------
BEFORE=$(dunstctl count history)
start_with_reminder "Stand up" $'[Settings]\nDesktop Notifications=0\n'
sleep 2  # what the server would have had by now, as above
[[ "$(dunstctl count displayed)" -eq 0 && "$(dunstctl count history)" -eq "$BEFORE" ]] &&
    pass "with Desktop Notifications=0 the server gets nothing" ||
    fail "with Desktop Notifications=0 the server shows $(dunstctl count displayed), history $(dunstctl count history)"
quit_program

if ((FAILURES > 0)); then
    echo "$FAILURES check(s) failed; screenshots in $MYH_ARTIFACTS"
    exit 1
fi
echo "notify_e2e: all checks passed"
exit 0
