#!/usr/bin/env bash
# The program by keys alone, as a user without a pointer drives it (MYH_E2E_WM: openbox with trayer, or xfwm4 with
# xfce4-panel): the main window's toolbar by Tab, the events window by the menu's access keys; a reminder created
# (Insert), changed (Ctrl+Enter) and deleted (Delete in the list), the window closed by its button; a reminder's
# notification answered from its first button, the snooze spin moved by the Up key. Where the focus is, is read as a
# screen reader reads it (AT-SPI); every change is checked in the store the program writes.
#
# Environment: MYH_BIN, MYH_CLOCKHOOK, MYH_ARTIFACTS, MYH_SOURCE_DIR, MYH_E2E_WM. Exits 77 (skipped) when a tool it needs
# is missing.
set -uo pipefail
source "$(dirname "$0")/lib.sh"
WM=${MYH_E2E_WM:-openbox}
case $WM in
    openbox) WM_TOOLS=(openbox trayer) ;;
    xfwm4) WM_TOOLS=(xfwm4 xfce4-panel) ;;
    *) e2e_skip "unknown window manager $WM" ;;
esac
e2e_begin "keyboard-$WM" --hook xdotool xwininfo xprop import dbus-daemon gdbus /usr/libexec/at-spi-bus-launcher \
    "${WM_TOOLS[@]}"
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || e2e_skip "python3-pyatspi is not installed"
e2e_make_app_folder
APP=$E2E_WORK/app
WALK=$MYH_SOURCE_DIR/tests/e2e/a11y_walk.py
export HOME=$E2E_WORK/home XDG_CACHE_HOME=$E2E_WORK/cache
mkdir -p "$HOME" "$XDG_CACHE_HOME"
unset SESSION_MANAGER PULSE_SERVER QT_LINUX_ACCESSIBILITY_ALWAYS_ON
printf '[Layout]\nClock State=0\n' >"$APP/timesync.ini"

e2e_start_x || die "Xvfb did not start"
[[ $WM == openbox ]] && { e2e_start_session_bus || die "no session bus"; }
e2e_start_desktop "$WM" || die "$WM did not start"
e2e_start_accessibility_bus || die "the accessibility bus did not start"
e2e_start_program
e2e_wait_for 30 e2e_has_named MyHoravel || die "no main window"
main_active() {
    local active
    active=$(e2e_active_window)
    [[ -n "$active" && $((active)) -eq $(($(e2e_named MyHoravel))) ]]
}
e2e_wait_for 10 main_active || die "the main window did not get the keyboard"

focused() { /usr/bin/python3 "$WALK" focused 2>/dev/null; }
# Presses Tab until the control the screen reader names has the focus ("role: name"); false after that many presses.
tab_to() {  # "role: name" presses
    local i now
    for ((i = 0; i <= $2; i++)); do
        now=$(focused)
        [[ "$now" == "$1" ]] && return 0
        xdotool key Tab
        sleep 0.2
    done
    echo "the focus is on '$now', not '$1'" >&2
    return 1
}
stored() { e2e_ini_value "$APP/Horavel.ini" "$1"; }
stored_is() { [[ "$(stored "$1")" == "$2" ]]; }
gone() { e2e_no_named "$1"; }
# The store's first entry is the day after DAY, at the time it had.
due_tomorrow() { [[ "$(date -u -d "$(stored Time)" +%F)" == "$(date -u -d "$DAY + 1 day" +%F)" ]]; }

# --- the toolbar by Tab: "Events window" opens the events window --------------------------------------------------------
tab_to "push button: Events window" 8 && pass "Tab reaches the toolbar's buttons" || fail "Tab does not reach the toolbar"
e2e_screenshot toolbar-focus
xdotool key space
e2e_wait_for 10 e2e_has_named Events || die "Space on \"Events window\" did not open the events window"
pass "the events window opened from the toolbar by keys"

# --- create: description, the date a day on, Insert --------------------------------------------------------------------
DAY=$(date -u +%F)
tab_to "text: Event Description:" 12 || die "Tab does not reach the description box"
xdotool type --delay 30 "Water the plants"
tab_to "spin button: Date of alarm" 6 || die "Tab does not reach the date picker"
xdotool key Up
sleep 0.2
xdotool key Insert
sleep 0.5
e2e_screenshot created-by-keys

# --- change: the list by Tab, Space selects its entry, a new description, Ctrl+Enter -------------------------------------
tab_to "table: Events" 12 || die "Tab does not reach the list"
xdotool key space  # the list's current entry, selected
sleep 0.3
e2e_screenshot selected-by-keys
xdotool key Tab  # the description box, holding the selected entry's
[[ "$(focused)" == "text: Event Description:" ]] || fail "Tab from the list went to '$(focused)'"
xdotool key ctrl+a
xdotool type --delay 30 "Water the garden"
xdotool key ctrl+Return
sleep 0.5
tab_to "push button: Close window" 12 || die "Tab does not reach Close window"
xdotool key space
e2e_wait_for 10 gone Events || die "Space on \"Close window\" did not close the events window"
if stored_is Description "Water the garden" && stored_is EventCount 1 && stored_is Type Once && due_tomorrow; then
    pass "a reminder created (Insert) and changed (Ctrl+Enter) by keys is stored: $(stored Description), $(stored Time)"
else
    fail "the store after create and change: $(tr '\r\n' '  ' <"$APP/Horavel.ini")"
fi

# --- delete: the menu's access keys, Delete in the list ---------------------------------------------------------------
e2e_wait_for 10 main_active || fail "the main window did not get the keyboard back"
xdotool key alt+t e  # Tools, Show events
e2e_wait_for 10 e2e_has_named Events || die "Alt+T E did not open the events window"
pass "Alt+T E opens the events window"
tab_to "table: Events" 12 || die "Tab does not reach the list"
xdotool key space
sleep 0.3
xdotool key Delete
sleep 0.5
tab_to "push button: Close window" 12 || die "Tab does not reach Close window"
xdotool key space
e2e_wait_for 10 gone Events || die "the events window did not close"
e2e_wait_for 5 stored_is EventCount 0 && pass "Delete in the list deleted the reminder" ||
    fail "the store after Delete: $(tr '\r\n' '  ' <"$APP/Horavel.ini")"

# --- a reminder due now, answered by keys: the first button has the focus, Up on the spin, the snooze button ---------------
e2e_wait_for 10 main_active || fail "the main window did not get the keyboard back"
xdotool key alt+t e
e2e_wait_for 10 e2e_has_named Events || die "Alt+T E did not open the events window"
tab_to "text: Event Description:" 12 || die "Tab does not reach the description box"
xdotool key ctrl+a
xdotool type --delay 30 "Stand up"
xdotool key Insert  # due at the opening's moment: the next tick fires it, and its save closes the window
e2e_wait_for 10 e2e_has_named "Event notification" || die "no notification"
note_active() {
    local active
    active=$(e2e_active_window)
    [[ -n "$active" && $((active)) -eq $(($(e2e_named "Event notification"))) ]]
}
# The notification leaves the keyboard where it is: the user goes to it as to any window, by the window manager's key.
if e2e_wait_for 3 note_active; then
    echo "the window manager gave the notification the keyboard"
else
    for i in 1 2 3; do
        xdotool key alt+Tab
        e2e_wait_for 2 note_active && break
    done
fi
note_active || die "the notification cannot be reached by keys"
[[ "$(focused)" == "push button: 1 min" ]] && pass "the notification's first focus is on its first button" ||
    fail "the notification opened with the focus on '$(focused)'"
e2e_screenshot notification-by-keys
tab_to "filler: Snooze minutes" 4 || fail "Tab does not reach the snooze spin"
e2e_screenshot spin-focus
xdotool key Up
sleep 0.3
xdotool key shift+Tab
[[ "$(focused)" == "push button: 11 min" ]] && pass "Up on the spin made the third button's 11 min" ||
    fail "after Up on the spin and Shift+Tab the focus is on '$(focused)'"
ASKED=$(date +%s)
xdotool key space
e2e_wait_for 10 gone "Event notification" || die "Space on the snooze button did not close the notification"
postponed_due() {  # seconds from ASKED to the postponed copy's due moment
    local time
    time=$(tr -d '\r' <"$APP/Horavel.ini" | awk -F= '/^Time=/ {t = $2} /^Type=Posponed$/ {print t; exit}')
    [[ -n "$time" ]] && echo $(($(date -u -d "$time" +%s) - ASKED))
}
e2e_wait_for 5 sh -c "grep -q '^Type=Posponed' '$APP/Horavel.ini'" || fail "no postponed copy in the store"
DELAY=$(postponed_due)
((DELAY >= 655 && DELAY <= 665)) && pass "the snooze by keys postponed the reminder 11 minutes (${DELAY} s)" ||
    fail "the postponed copy is due ${DELAY:-never} s after the snooze, not 660"

# Esc, F1 and the design's own shortcuts stay as they were (the help opens on F1 and Esc closes it).
xdotool windowactivate --sync "$(e2e_named MyHoravel)" 2>/dev/null
e2e_wait_for 10 main_active || fail "the main window did not get the keyboard back"
xdotool key F1
e2e_wait_for 10 e2e_has_named "MyHoravel Help" && pass "F1 opens the help" || fail "F1 did not open the help"
xdotool key Escape
e2e_wait_for 10 gone "MyHoravel Help" || fail "Esc did not close the help"

if ((FAILURES > 0)); then
    echo "$FAILURES check(s) failed under $WM; screenshots in $MYH_ARTIFACTS"
    exit 1
fi
echo "keyboard_e2e ($WM): all checks passed"
exit 0
