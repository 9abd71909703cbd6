#!/usr/bin/env bash
# What the user does to reminders reaches the event store before the program ends, however it ends. The real program
# under a virtual X server, openbox set not to focus new windows, and a tray; five runs over one app folder:
#   1. a due reminder fires; "10 min" in its notification: the postponed copy is in the store at once; tray "&Quit";
#   2. another fires; "Disable event" and "Close window": disabled in the store at once; tray "&Quit";
#   3. another fires; "Delete event": gone from the store at once; tray "&Quit";
#   4. the events window: Add, then the window's close box (no save): not yet in the store; SIGTERM: in the store;
#   5. a run in which nothing changes leaves the store as it was, byte for byte; SIGINT ends it;
#   6. typing into the events window when a reminder fires: the window closes, and opened again it holds what was
#      typed and picked: Add makes the entry from it; tray "&Quit";
#   7. Add, then the X server goes away (a session that ends without a session manager): in the store.
# After each run the store is read as the next start reads it. With MYH_E2E_WM=none the same runs go without a window
# manager: there is no close box then, so run 4 ends by SIGTERM while the events window is still open.
# Every control is found by its name as a screen reader finds it (AT-SPI) and clicked where it shows; every step waits
# for what it needs to have happened (a window mapped or active, a box marked, an entry listed).
#
# Environment: MYH_BIN, MYH_CLOCKHOOK, MYH_SOURCE_DIR, MYH_ARTIFACTS. Exits 77 (skipped) when a tool it needs is
# missing.
set -uo pipefail
source "$(dirname "$0")/lib.sh"
[[ -f /etc/xdg/openbox/rc.xml ]] || e2e_skip "openbox has no rc.xml to start from"
WM=${MYH_E2E_WM:-openbox}
e2e_begin "events-$WM" --hook xdotool xwininfo xprop openbox trayer import dbus-daemon gdbus \
    /usr/libexec/at-spi-bus-launcher
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || e2e_skip "python3-pyatspi is not installed"

e2e_make_app_folder
APP=$E2E_WORK/app
INI=$APP/Horavel.ini
export HOME=$E2E_WORK/home XDG_CACHE_HOME=$E2E_WORK/cache XDG_RUNTIME_DIR=$E2E_WORK/run
mkdir -p "$HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset SESSION_MANAGER PULSE_SERVER QT_LINUX_ACCESSIBILITY_ALWAYS_ON
# No sound server: the reminders name no file, and nothing here waits for a sound.
printf '[Layout]\nClock State=0\n' >"$APP/timesync.ini"

# A moment as the store holds it under these settings ("16 Dec 2026 10:00:00"), seconds from now.
store_time() { date -u -d "@$(($(date +%s) + $1))" '+%-d %b %Y %H:%M:%S'; }

# Appends an entry to the store as a hand-edit would: the next section and the count one up.
add_entry() {  # description time-offset-seconds type type-id
    local count
    count=$(e2e_ini_value "$INI" EventCount)
    count=${count:-0}
    {
        printf '[Event%d]\nDescription=%s\nTime=%s\nType=%s\nFileName=n/a\nTypeID=%s\n' \
            "$count" "$1" "$(store_time "$2")" "$3" "$4"
    } >>"$INI"
    sed -i "s/^EventCount=.*/EventCount=$((count + 1))/" "$INI"
}

# The store's sections as "Description|Type|TypeID" lines, in order.
entries() {
    awk -F= '/^\[Event/ {if (d != "") print d "|" t "|" i; d = ""; t = ""; i = ""}
             /^Description=/ {d = substr($0, 13)} /^Type=/ {t = $2} /^TypeID=/ {i = $2}
             END {if (d != "") print d "|" t "|" i}' "$INI" 2>/dev/null
}
has_entry() { entries | grep -qxF "$1"; }
lacks_entry() { ! entries | grep -q "^$1|"; }

main_window() { xdotool search --onlyvisible --name '^MyHoravel$' 2>/dev/null | head -n1; }
named_window() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1; }
no_window() { [[ -z "$(named_window "$1")" ]]; }

# Starts the program and clicks into its main window, as a user does when the window manager gave it no focus.
start_run() {
    e2e_start_program
    MAIN=$(e2e_wait_window MyHoravel) || die "run $1: the main window did not appear"
    e2e_wait_for 10 e2e_tray_icon >/dev/null || fail "run $1: no tray icon"
    e2e_click_control MyHoravel "Current DateTime:" label || die "run $1: the main window cannot be clicked"
    e2e_wait_control_state MyHoravel active || die "run $1: the click did not make the main window active"
}

# Ends the run by the tray's "&Quit" and checks that the program ended normally.
quit_from_tray() {
    e2e_tray_menu_key q || fail "run $1: the tray menu did not open"
    e2e_wait_exit "$E2E_PROGRAM_PID" 15 || die "run $1: &Quit did not end the program"
    [[ "$E2E_EXIT_STATUS" == 0 ]] && pass "run $1: &Quit ended the program" ||
        fail "run $1: the program exited with $E2E_EXIT_STATUS"
}

# Waits for the notification of a fired reminder and makes it the active window.
notification() {  # run description
    e2e_wait_window "Event notification" >/dev/null || die "run $1: no notification for $2"
    # Clicking the text first: the window's activation clears "Disable event", so it must come before a click there.
    e2e_click_control "Event notification" "Event text" text || die "run $1: the notification's text cannot be clicked"
    e2e_wait_control_state "Event notification" active || die "run $1: the click did not activate the notification"
}
note_click() {  # run name role
    e2e_click_control "Event notification" "$2" "$3" || die "run $1: no \"$2\" to click in the notification"
}

# Opens the events window from the main window's toolbar.
open_events() {  # run [what the failure says]
    e2e_click_control MyHoravel "Events window" "push button" || die "run $1: no \"Events window\" button"
    e2e_wait_window Events >/dev/null || die "run $1: ${2:-the events window did not open}"
}
events_click() {  # run name role
    e2e_click_control Events "$2" "$3" || die "run $1: no \"$2\" to click in the events window"
}
# Clicks into the description box; true once it has the keyboard.
click_description() {  # run
    events_click "$1" "Event Description:" text
    e2e_wait_control_state Events focused "Event Description:" text || die "run $1: the description box has no keyboard"
}
# Picks "Disabled" from the type list, three down from "Once".
pick_disabled() {  # run
    events_click "$1" "Type:" "combo box"
    e2e_wait_control_state Events showing Type list || die "run $1: the type list did not open"
    xdotool key Down Down Down Return
    e2e_wait_for 10 type_list_closed || die "run $1: the type list did not close"
    e2e_control_place Events Disabled "combo box" >/dev/null || die "run $1: the type box does not show Disabled"
}
type_list_closed() { ! A11Y_WAIT=0 e2e_wait_control_state Events showing Type list 2>/dev/null; }
# Waits until the events list shows an entry of that description.
listed() {  # run description
    e2e_control_place Events "$2" "table cell" >/dev/null || fail "run $1: the events list does not show \"$2\""
}

e2e_start_x || die "Xvfb did not start"
XVFB_PID=${E2E_PIDS[-1]}
if [[ "$WM" != none ]]; then
    e2e_start_openbox nofocus || die "openbox did not start"
fi
e2e_start_tray
e2e_start_session_bus --only-accessibility || die "no session bus"
e2e_start_accessibility_bus || die "the accessibility bus did not start"

# --- 1: snooze ------------------------------------------------------------------------------------------------------
printf '[General]\nEventCount=1\n[Event0]\nDescription=Dentist tomorrow\nTime=%s\nType=Once\nFileName=n/a\nTypeID=0\n' \
    "$(store_time 86400)" >"$INI"
add_entry "Stretch" -60 Once 0
start_run 1
notification 1 Stretch
e2e_screenshot run1-notification
note_click 1 "10 min" "push button"
e2e_wait_for 5 no_window "Event notification" || fail "run 1: 10 min did not close the notification"
e2e_wait_for 5 has_entry "Stretch|Posponed|-2" && pass "run 1: the snoozed copy is in the store at once" ||
    fail "run 1: no postponed copy in the store: $(entries | tr '\n' ';')"
has_entry "Stretch|Triggered|-1" || fail "run 1: the fired reminder is not Triggered in the store"
quit_from_tray 1
has_entry "Stretch|Posponed|-2" && has_entry "Dentist tomorrow|Once|0" && pass "run 1: the store after the end" ||
    fail "run 1: after the end: $(entries | tr '\n' ';')"

# --- 2: disable -----------------------------------------------------------------------------------------------------
add_entry "Call Ann" -60 Once 0
start_run 2
notification 2 "Call Ann"
note_click 2 "Disable event" "check box"
e2e_wait_control_state "Event notification" checked "Disable event" "check box" ||
    fail "run 2: the click did not mark Disable event"
e2e_screenshot run2-disable-marked
note_click 2 "Close window" "push button"
e2e_wait_for 5 no_window "Event notification" || fail "run 2: Close window did not close the notification"
e2e_wait_for 5 has_entry "Call Ann|Disabled|3" && pass "run 2: the disabled reminder is in the store at once" ||
    fail "run 2: not disabled in the store: $(entries | tr '\n' ';')"
quit_from_tray 2
has_entry "Call Ann|Disabled|3" && has_entry "Stretch|Posponed|-2" && pass "run 2: the store after the end" ||
    fail "run 2: after the end: $(entries | tr '\n' ';')"

# --- 3: delete ------------------------------------------------------------------------------------------------------
add_entry "Old note" -60 Once 0
start_run 3
notification 3 "Old note"
note_click 3 "Delete event" "push button"
e2e_wait_for 5 no_window "Event notification" || fail "run 3: Delete did not close the notification"
e2e_wait_for 5 lacks_entry "Old note" && pass "run 3: the deleted reminder is gone from the store at once" ||
    fail "run 3: still in the store: $(entries | tr '\n' ';')"
quit_from_tray 3
lacks_entry "Old note" && has_entry "Call Ann|Disabled|3" && pass "run 3: the store after the end" ||
    fail "run 3: after the end: $(entries | tr '\n' ';')"

# --- 4: Add, the close box, SIGTERM ---------------------------------------------------------------------------------
start_run 4
open_events 4
click_description 4
xdotool type --delay 20 "Buy milk"
# Disabled, so that it does not fire (a firing saves by itself).
pick_disabled 4
events_click 4 "Add event" "push button"
listed 4 "Buy milk"
e2e_screenshot run4-added
if [[ "$WM" != none ]]; then
    # The close box: the window manager's close, as its title bar button does, of the window it has active.
    e2e_wait_control_state Events active || fail "run 4: the events window is not the active one"
    xdotool key alt+F4
    e2e_wait_for 5 no_window Events && pass "run 4: the close box closed the events window" ||
        fail "run 4: the events window is still open"
fi
lacks_entry "Buy milk" && pass "run 4: nothing saved yet" || fail "run 4: saved before the end"
kill -TERM "$E2E_PROGRAM_PID"
e2e_wait_exit "$E2E_PROGRAM_PID" 15 || die "run 4: SIGTERM did not end the program"
[[ "$E2E_EXIT_STATUS" == 0 ]] && pass "run 4: SIGTERM ended the program normally" ||
    fail "run 4: exit status $E2E_EXIT_STATUS after SIGTERM"
has_entry "Buy milk|Disabled|3" && pass "run 4: the added reminder was written at the end" ||
    fail "run 4: after SIGTERM: $(entries | tr '\n' ';')"

# --- 5: nothing changed ----------------------------------------------------------------------------------------------
before=$(sha256sum <"$INI")
start_run 5
# The run lasts until the main window's clock has shown three different seconds: the program's timers, the reminders'
# among them, went off meanwhile.
clock_reading() {
    /usr/bin/python3 "$E2E_A11Y_FIND" names MyHoravel label 2>/dev/null |
        grep -E '^[0-9]{1,2} [A-Z][a-z]{2} [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}$'
}
clock_moved() {
    local now
    now=$(clock_reading) && [[ "$now" != "$READING" ]] && READING=$now
}
READING=
for tick in 1 2 3; do
    e2e_wait_for 10 clock_moved || fail "run 5: the main window's clock stands still (at '$READING')"
done
kill -INT "$E2E_PROGRAM_PID"
e2e_wait_exit "$E2E_PROGRAM_PID" 15 || die "run 5: SIGINT did not end the program"
[[ "$E2E_EXIT_STATUS" == 0 ]] && pass "run 5: SIGINT ended the program normally" ||
    fail "run 5: exit status $E2E_EXIT_STATUS after SIGINT"
[[ "$(sha256sum <"$INI")" == "$before" ]] && pass "run 5: a run without changes left the store as it was" ||
    fail "run 5: the store changed: $(entries | tr '\n' ';')"
grep -q 'Stretch' "$INI" && grep -q 'Buy milk' "$INI" || fail "run 5: entries lost"

# --- 6: a reminder fires while the user types into the events window ------------------------------------------------
add_entry "Kettle" 20 Once 0
start_run 6
open_events 6
click_description 6
xdotool key ctrl+a
xdotool type --delay 20 "Water plants"
pick_disabled 6
e2e_wait_for 40 named_window "Event notification" >/dev/null || die "run 6: the reminder did not fire"
e2e_wait_for 5 no_window Events && pass "run 6: the reminder's save closed the events window" ||
    fail "run 6: the events window stayed open"
open_events 6 "the events window did not open again"
e2e_control_place Events "Add event" "push button" >/dev/null || die "run 6: the events window shows no Add"
e2e_screenshot run6-reopened
events_click 6 "Add event" "push button"  # the entry is made from what the panel shows
listed 6 "Water plants"
quit_from_tray 6
has_entry "Water plants|Disabled|3" && pass "run 6: the description and type typed before the reminder came back" ||
    fail "run 6: after reopening: $(entries | tr '\n' ';')"

# --- 7: the X server goes away (a session ending without a session manager) ----------------------------------------
start_run 7
open_events 7
click_description 7
xdotool key ctrl+a
xdotool type --delay 20 "Pay rent"
pick_disabled 7
events_click 7 "Add event" "push button"
listed 7 "Pay rent"
lacks_entry "Pay rent" || fail "run 7: Add saved by itself"
kill -TERM "$XVFB_PID"
e2e_wait_exit "$E2E_PROGRAM_PID" 15 || die "run 7: the program outlived its X server"
pass "run 7: the program ended with its X server (status $E2E_EXIT_STATUS)"
has_entry "Pay rent|Disabled|3" && pass "run 7: the added reminder was written as the process ended" ||
    fail "run 7: after the X server went: $(entries | tr '\n' ';')"

if ((FAILURES > 0)); then
    cp "$E2E_WORK/program.log" "$INI" "$MYH_ARTIFACTS/" 2>/dev/null
    echo "$FAILURES check(s) failed; screenshots and logs in $MYH_ARTIFACTS"
    exit 1
fi
echo "events_e2e: all checks passed"
exit 0
