#!/usr/bin/env bash
# The program through a screen reader's eyes: AT-SPI, read with pyatspi, as Orca reads it. Every window (main, clock,
# events, sync options, About, help, notification) is opened by keys and walked: no control without a name (or a
# label tied to it), and the events list shows no hidden column. A reminder's notification comes up as an alert with
# the reminder's text, heard on the accessibility bus, while the program the user types in keeps the keyboard.
#
# Environment: MYH_BIN, MYH_CLOCKHOOK, MYH_ARTIFACTS, MYH_SOURCE_DIR. Exits 77 (skipped) when a tool it needs is missing.
set -uo pipefail
source "$(dirname "$0")/lib.sh"
e2e_begin a11y --hook xdotool xwininfo xprop import xedit openbox dbus-daemon gdbus /usr/libexec/at-spi-bus-launcher
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || e2e_skip "python3-pyatspi is not installed"
e2e_make_app_folder
APP=$E2E_WORK/app
WALK=$MYH_SOURCE_DIR/tests/e2e/a11y_walk.py
export HOME=$E2E_WORK/home XDG_CACHE_HOME=$E2E_WORK/cache
mkdir -p "$HOME" "$XDG_CACHE_HOME"
unset SESSION_MANAGER PULSE_SERVER QT_LINUX_ACCESSIBILITY_ALWAYS_ON

e2e_start_x || die "Xvfb did not start"
e2e_start_openbox focus || die "openbox did not start"
e2e_start_session_bus || die "no session bus"
e2e_start_accessibility_bus || die "the accessibility bus did not start"

# A reminder due once every window has been walked.
DUE=45
printf '[General]\nEventCount=1\n[Event0]\nDescription=Water the plants\nTime=%s\nType=Once\nFileName=n/a\nTypeID=0\n' \
    "$(date -u -d "@$(($(date +%s) + DUE))" '+%-d %b %Y %H:%M:%S')" >"$APP/Horavel.ini"
printf '[Layout]\nClock State=1\nLeft=600\nTop=600\n' >"$APP/timesync.ini"
/usr/bin/python3 "$WALK" listen "$E2E_WORK/alerts.log" >"$E2E_WORK/listen.log" 2>&1 &
e2e_track $!
e2e_wait_for 20 grep -qs listening "$E2E_WORK/alerts.log" || die "the alert listener did not start"
e2e_start_program
MAIN=$(e2e_wait_for 30 e2e_has_named MyHoravel && e2e_named MyHoravel) || die "no main window"

walk() {  # title [args]
    local title=$1
    shift
    echo "--- $title"
    if /usr/bin/python3 "$WALK" walk "$title" "$@" | tee -a "$MYH_ARTIFACTS/controls.txt"; then
        pass "every control of '$title' has a name"
    else
        fail "'$title' has controls without a name, or shows hidden columns"
    fi
}
: >"$MYH_ARTIFACTS/controls.txt"
activate_main() {
    xdotool windowactivate --sync "$(e2e_named MyHoravel)" 2>/dev/null
    sleep 0.3
}

walk MyHoravel
walk Clock

activate_main
xdotool key alt+t e  # Tools, Show events
e2e_wait_for 10 e2e_has_named Events || die "Alt+T E did not open the events window"
e2e_screenshot events-by-keys
walk Events --hidden-header TypeID
xdotool key Escape
xdotool windowactivate --sync "$(e2e_named Events)" 2>/dev/null
e2e_click_close_box "$(e2e_named Events)"
e2e_wait_for 10 e2e_no_named Events || die "the events window did not close"

activate_main
xdotool key alt+o s  # Options, Sync options...
e2e_wait_for 10 e2e_has_named "Sync options" || die "Alt+O S did not open the options"
walk "Sync options"
xdotool key Escape
e2e_wait_for 10 e2e_no_named "Sync options" || die "Esc did not close the options"

activate_main
xdotool key alt+h a  # Help, About
e2e_wait_for 10 e2e_has_named "About..." || die "Alt+H A did not open the About box"
walk "About..."
xdotool key Escape
e2e_wait_for 10 e2e_no_named "About..." || die "Esc did not close the About box"

activate_main
xdotool key F1
e2e_wait_for 10 e2e_has_named "MyHoravel Help" || die "F1 did not open the help"
walk "MyHoravel Help"
xdotool key Escape
e2e_wait_for 10 e2e_no_named "MyHoravel Help" || die "Esc did not close the help"

# The user types in another program when the reminder comes.
OTHER=$(e2e_start_other_program 400x300+20+20) || die "the other program did not start"
xdotool windowactivate --sync "$OTHER" 2>/dev/null
note() { e2e_named "Event notification"; }
e2e_wait_for $((DUE + 20)) e2e_has_named "Event notification" || die "no notification"
if e2e_wait_for 10 grep -q "^alert Event notification | Water the plants\$" "$E2E_WORK/alerts.log"; then
    pass "the notification came up as an alert with the reminder's text"
else
    fail "no alert with the reminder's text reached the accessibility bus: $(cat "$E2E_WORK/alerts.log")"
fi
sleep 1
ACTIVE=$(e2e_active_window)
[[ -n "$ACTIVE" && $((ACTIVE)) -eq $((OTHER)) ]] && pass "the other program kept the keyboard" ||
    fail "the notification took the keyboard (active window $ACTIVE, the other program $OTHER)"
walk "Event notification"
e2e_screenshot notification

if ((FAILURES > 0)); then
    echo "$FAILURES check(s) failed; screenshots in $MYH_ARTIFACTS"
    exit 1
fi
echo "a11y_e2e: all checks passed"
exit 0
