#!/usr/bin/env bash
# Only the designed ways end the program. With the main window in the tray (and then shown), every other window is
# opened and closed every way it can be: the notification of a reminder, the events window (close box, "Close window";
# Esc does nothing there, and in a drop-down only closes the drop-down), its file dialog, the error box, the help
# window; the program must go on (tray icon, clock) after each. Captions are exactly the designed ones. Under openbox
# with focusNew off, then the events window's ends once more without a window manager.
#
# Environment: MYH_BIN, MYH_CLOCKHOOK, MYH_SOURCE_DIR, MYH_ARTIFACTS. Exits 77 (skipped) when a tool it needs is missing.
set -uo pipefail
source "$(dirname "$0")/lib.sh"
e2e_begin lifetime xdotool xwininfo xprop openbox trayer import

die() {
    fail "$*"
    cp "$E2E_WORK/program.log" "$MYH_ARTIFACTS/" 2>/dev/null
    exit 1
}

e2e_make_app_folder
APP=$E2E_WORK/app
# In the tray from the start, and a reminder due a few seconds after it.
printf '[Layout]\nWindow State=0\n' >"$APP/timesync.ini"
DUE=$(date -d '+8 seconds' '+%-d %b %Y %H:%M:%S')
printf '[General]\nEventCount=1\n[Event0]\nDescription=Stretch\nTime=%s\nType=Once\nFileName=\nTypeID=0\n' "$DUE" \
    >"$APP/Horavel.ini"
e2e_start_x || die "Xvfb did not start"
e2e_start_openbox nofocus || die "no window manager"
e2e_start_tray
e2e_start_program

# The program is still there: process, tray icon, floating clock.
still_running() {  # what was just done
    sleep 1
    if e2e_program_alive && [[ -n "$(e2e_tray_icon)" && -n "$(e2e_clock)" ]]; then
        pass "the program goes on after $1"
    else
        die "the program ended after $1"
    fi
}
main_window() {
    local id
    for id in $(xdotool search --onlyvisible --name '^MyHoravel$' 2>/dev/null); do
        eval "$(xdotool getwindowgeometry --shell "$id" 2>/dev/null)" || continue
        ((HEIGHT >= 300)) && { echo "$id"; return 0; }
    done
    return 1
}
error_box() {
    local id
    for id in $(xdotool search --onlyvisible --name '^MyHoravel$' 2>/dev/null); do
        eval "$(xdotool getwindowgeometry --shell "$id" 2>/dev/null)" || continue
        ((HEIGHT < 250)) && { echo "$id"; return 0; }
    done
    return 1
}
has_error_box() { [[ -n "$(error_box)" ]]; }
no_error_box() { [[ -z "$(error_box)" ]]; }
no_main() { [[ -z "$(main_window)" ]]; }
has_main() { [[ -n "$(main_window)" ]]; }
# A small popup of the program (a drop-down list), override-redirect.
drop_down() {
    local id
    for id in $(xdotool search --onlyvisible --class myhoravel 2>/dev/null); do
        xwininfo -id "$id" 2>/dev/null | grep -q 'Override Redirect State: yes' || continue
        eval "$(xdotool getwindowgeometry --shell "$id" 2>/dev/null)" || continue
        ((WIDTH >= 50 && HEIGHT >= 30)) || continue
        echo "$id"
        return 0
    done
    return 1
}
has_drop_down() { [[ -n "$(drop_down)" ]]; }
no_drop_down() { [[ -z "$(drop_down)" ]]; }
caption_is() {  # window caption
    local name
    name=$(e2e_net_wm_name "$1")
    [[ "$name" == "$2" ]] && pass "caption is exactly '$2'" || fail "caption is '$name', not '$2'"
}
open_events_from_tray() {
    e2e_open_tray_menu || die "the tray menu did not open"
    sleep 0.3
    xdotool key Up Up Up Return
    EV=$(e2e_wait_window Events) || die "the tray's Events did not open the events window"
    sleep 0.5
}

e2e_wait_for 15 e2e_tray_icon >/dev/null || die "no tray icon"
e2e_wait_for 10 no_main || fail "the main window did not go to the tray"

# The reminder's notification, closed by its close box.
if NOTE=$(e2e_wait_window "Event notification" || e2e_wait_window "Event notification"); then
    pass "the reminder fired in the tray"
    caption_is "$NOTE" "Event notification"
    e2e_screenshot notification
    e2e_click_close_box "$NOTE"
    e2e_wait_for 5 e2e_no_named "Event notification" || fail "the notification did not close"
    still_running "closing the notification"
else
    fail "no notification for the reminder"
fi

# The events window: its close box.
open_events_from_tray
caption_is "$EV" Events
e2e_screenshot events-window
e2e_click_close_box "$EV"
e2e_wait_for 5 e2e_no_named Events || fail "the close box did not close the events window"
still_running "the events window's close box"

# "Close window".
open_events_from_tray
e2e_click_from_bottom "$EV" 567 20
e2e_wait_for 5 e2e_no_named Events || fail "\"Close window\" did not close the events window"
still_running "\"Close window\""

# Esc: nothing in the window; in the type drop-down it closes the drop-down only.
open_events_from_tray
e2e_click_in "$EV" 200 150
sleep 0.3
xdotool key Escape
# The drop-down opened by a click after the Esc shows the Esc handled: the window is still there after it.
e2e_click_from_bottom "$EV" 520 126
if e2e_wait_for 5 has_drop_down; then
    e2e_has_named Events && pass "Esc leaves the events window open" || fail "Esc closed the events window"
    e2e_screenshot type-drop-down
    xdotool key Escape
    e2e_wait_for 5 no_drop_down && pass "Esc closes the drop-down" || fail "Esc left the drop-down open"
    # Again: the drop-down opening once more shows the window took the Esc and stayed.
    e2e_click_from_bottom "$EV" 520 126
    if e2e_wait_for 5 has_drop_down && e2e_has_named Events; then
        pass "Esc in a drop-down leaves the events window open"
    else
        fail "Esc in a drop-down closed the events window"
    fi
    xdotool key Escape
    e2e_wait_for 5 no_drop_down || fail "Esc left the drop-down open"
else
    e2e_has_named Events && fail "the type drop-down did not open" || fail "Esc closed the events window"
fi

# The file dialog ("..."), cancelled by Esc and by its close box.
for way in Escape box; do
    e2e_click_from_bottom "$EV" 563 54
    if FD=$(e2e_wait_window Open); then
        caption_is "$FD" Open
        sleep 0.5
        if [[ $way == Escape ]]; then
            e2e_click_in "$FD" 30 10
            sleep 0.3
            xdotool key Escape
        else
            e2e_click_close_box "$FD"
        fi
        e2e_wait_for 5 e2e_no_named Open || fail "the file dialog did not close ($way)"
        e2e_has_named Events || fail "cancelling the file dialog closed the events window"
        still_running "cancelling the file dialog ($way)"
    else
        fail "the file dialog did not open"
    fi
done

# The error box: the tray's Events while the events window is open.
e2e_open_tray_menu || die "the tray menu did not open over the events window"
sleep 0.3
xdotool key Up Up Up Return
if e2e_wait_for 5 has_error_box; then
    BOX=$(error_box)
    caption_is "$BOX" MyHoravel
    e2e_screenshot error-box
    e2e_click_in "$BOX" 20 20
    sleep 0.3
    xdotool key Return
    e2e_wait_for 5 no_error_box || fail "the error box did not close"
    still_running "the error box's OK"
else
    fail "no error box"
fi
EV=$(e2e_named Events)
[[ -n "$EV" ]] && e2e_click_close_box "$EV"
e2e_wait_for 5 e2e_no_named Events || fail "the events window did not close"
still_running "closing the events window after the error box"

# Back from the tray; the help window (F1), closed by its close box; the events window with the main window shown.
e2e_tray_double_click
e2e_wait_for 5 has_main || die "the double-click did not restore the main window"
MAIN=$(main_window)
caption_is "$MAIN" MyHoravel
e2e_click_in "$MAIN" 120 200
sleep 0.3
xdotool key F1
if HELP=$(e2e_wait_window "MyHoravel Help"); then
    caption_is "$HELP" "MyHoravel Help"
    sleep 0.5
    e2e_click_close_box "$HELP"
    e2e_wait_for 5 e2e_no_named "MyHoravel Help" || fail "the help window did not close"
    still_running "closing the help window"
else
    fail "F1 did not open the help window"
fi
open_events_from_tray
e2e_click_close_box "$EV"
e2e_wait_for 5 e2e_no_named Events || fail "the events window did not close"
still_running "closing the events window with the main window shown"

# The designed way out.
e2e_open_tray_menu || die "the tray menu did not open for Quit"
e2e_tray_menu_choose q
if e2e_wait_program_end 10; then
    [[ $E2E_PROGRAM_RC == 0 ]] && pass "Quit ends the program" || fail "the program ended with $E2E_PROGRAM_RC"
else
    fail "Quit did not end the program"
fi

# No window manager: the same ends of the events window, from the tray.
echo "--- no window manager"
e2e_stop_openbox
printf '[Layout]\nWindow State=0\n' >"$APP/timesync.ini"
e2e_start_program
e2e_wait_for 15 e2e_tray_icon >/dev/null || die "no tray icon without a window manager"
e2e_wait_for 15 e2e_clock >/dev/null || die "no clock without a window manager"
e2e_wait_for 10 no_main || fail "the main window did not go to the tray without a window manager"
open_events_from_tray
e2e_click_in "$EV" 200 150
sleep 0.3
xdotool key Escape
sleep 1
e2e_has_named Events && pass "Esc leaves the events window open without a window manager" ||
    fail "Esc closed the events window without a window manager"
e2e_click_from_bottom "$EV" 567 20
e2e_wait_for 5 e2e_no_named Events || fail "\"Close window\" did not close the events window"
still_running "\"Close window\" without a window manager"
e2e_open_tray_menu || die "the tray menu did not open for Quit"
e2e_tray_menu_choose q
e2e_wait_program_end 10 && [[ $E2E_PROGRAM_RC == 0 ]] && pass "Quit ends the program without a window manager" ||
    fail "Quit did not end the program without a window manager"

if ((FAILURES > 0)); then
    cp "$E2E_WORK/program.log" "$MYH_ARTIFACTS/" 2>/dev/null
    echo "$FAILURES check(s) failed; screenshots in $MYH_ARTIFACTS"
    exit 1
fi
echo "lifetime_e2e: all checks passed"
exit 0
