#!/usr/bin/env bash
# While each modal window (Events, Sync options, About) is open: its caption is exactly the designed one and its frame
# asks for no minimize or maximize; the tray icon and its menu keep working ("Events" says "Cannot make a visible window
# modal" over the events window, or opens the events window over the others); a modal window minimized through the
# window manager comes back at a click on the main window and at the tray's "&Restore"; "&Quit" ends the program.
# Under openbox with focusNew off, which withholds the focus from new windows; the tray and Quit once more without a
# window manager.
#
# Environment: MYH_BIN, MYH_CLOCKHOOK, MYH_SOURCE_DIR, MYH_ARTIFACTS. Exits 77 (skipped) when a tool it needs is missing.
set -uo pipefail
source "$(dirname "$0")/lib.sh"
e2e_begin modal xdotool xwininfo xprop openbox trayer import

e2e_make_app_folder
APP=$E2E_WORK/app
e2e_start_x || { echo "FAIL: Xvfb did not start"; exit 1; }
e2e_start_openbox nofocus || { echo "FAIL: no window manager"; exit 1; }
e2e_start_tray

# The error box: a small window captioned "MyHoravel".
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
main_window() {
    local id
    for id in $(xdotool search --onlyvisible --name '^MyHoravel$' 2>/dev/null); do
        eval "$(xdotool getwindowgeometry --shell "$id" 2>/dev/null)" || continue
        ((HEIGHT >= 300)) && { echo "$id"; return 0; }
    done
    return 1
}
# The Motif functions field without minimize (8) and maximize (16).
no_minimize_asked() {
    local functions
    functions=$(xprop -id "$1" _MOTIF_WM_HINTS 2>/dev/null | sed -n 's/.*= *0x[0-9a-f]*, *\(0x[0-9a-f]*\),.*/\1/p')
    [[ -n "$functions" ]] && (((functions & 0x18) == 0)) && (((functions & 0x1) == 0))
}

# One scenario per modal window: its caption, how it is opened, the tray's "Events" result.
for MODAL in ${MYH_MODALS:-"Events" "Sync options" "About..."}; do
    echo "--- $MODAL"
    printf '[Layout]\nWindow State=1\nClock State=0\n' >"$APP/timesync.ini"
    e2e_start_program
    MAIN=
    e2e_wait_for 15 main_window >/dev/null && MAIN=$(main_window) || { fail "no main window"; continue; }
    e2e_wait_for 10 e2e_tray_icon >/dev/null || fail "no tray icon"
    read -r IX IY < <(e2e_icon_centre)
    eval "$(xdotool getwindowgeometry --shell "$MAIN")"
    MENUBAR=$((HEIGHT - 339 - 22))
    case $MODAL in
        Events) e2e_click_in "$MAIN" 106 $((MENUBAR + 20)) ;;
        "Sync options") e2e_click_in "$MAIN" 67 $((MENUBAR + 20)) ;;
        *)
            e2e_click_in "$MAIN" 164 $((MENUBAR / 2))
            sleep 0.5
            xdotool key Up Return
            ;;
    esac
    M=$(e2e_wait_window "$MODAL") || { fail "$MODAL did not open"; kill "$E2E_PROGRAM_PID"; wait "$E2E_PROGRAM_PID"; continue; }
    sleep 0.5
    name=$(e2e_net_wm_name "$M")
    [[ "$name" == "$MODAL" ]] && pass "caption is exactly '$MODAL'" || fail "caption is '$name'"
    no_minimize_asked "$M" && pass "$MODAL asks for no minimize or maximize" ||
        fail "$MODAL hints: $(xprop -id "$M" _MOTIF_WM_HINTS)"
    e2e_screenshot "$MODAL-open"

    # The tray's "Events" while the window is open.
    if e2e_open_tray_menu_at "$IX" "$IY"; then
        pass "the tray menu opens while $MODAL is open"
        e2e_screenshot "$MODAL-tray-menu"
        sleep 0.3
        xdotool key Up Up Up Return
        if [[ $MODAL == Events ]]; then
            if e2e_wait_for 5 has_error_box; then
                BOX=$(error_box)
                [[ "$(e2e_net_wm_name "$BOX")" == MyHoravel ]] && pass "the error box is captioned MyHoravel" ||
                    fail "error box caption '$(e2e_net_wm_name "$BOX")'"
                e2e_screenshot "$MODAL-error-box"
                e2e_click_in "$BOX" 20 20
                sleep 0.3
                xdotool key Return
                e2e_wait_for 5 no_error_box && pass "the error box closes" || fail "the error box stayed"
            else
                fail "no error box for Events while the events window is open"
            fi
        else
            if EV=$(e2e_wait_window Events); then
                pass "the tray's Events opens the events window over $MODAL"
                sleep 0.5
                e2e_click_close_box "$EV"
                e2e_wait_for 5 e2e_no_named Events || fail "the nested events window did not close"
            else
                fail "the tray's Events did nothing over $MODAL"
            fi
        fi
        e2e_viewable "$M" && pass "$MODAL still open" || fail "$MODAL went away"
    else
        fail "the tray menu does not open while $MODAL is open"
    fi

    # Minimized through the window manager: a click on the main window brings it back.
    xdotool windowminimize "$M"
    sleep 1
    e2e_screenshot "$MODAL-minimized"
    e2e_click_in "$MAIN" 120 200
    e2e_wait_for 5 e2e_viewable "$M" && pass "a click on the main window brings $MODAL back" ||
        fail "$MODAL lost after a minimize and a click on the main window"
    sleep 0.5
    e2e_screenshot "$MODAL-back"
    # And the tray's "&Restore".
    xdotool windowminimize "$M"
    sleep 1
    if e2e_open_tray_menu_at "$IX" "$IY"; then
        e2e_tray_menu_choose r
        e2e_wait_for 5 e2e_viewable "$M" && pass "the tray's Restore brings $MODAL back" ||
            fail "$MODAL lost after a minimize and Restore"
    else
        fail "the tray menu does not open while $MODAL is minimized"
    fi
    # "&Quit" with the window minimized: the window ends as cancelled, then the program.
    xdotool windowminimize "$M"
    sleep 1
    if e2e_open_tray_menu_at "$IX" "$IY"; then
        e2e_tray_menu_choose q
        if e2e_wait_program_end 10; then
            [[ $E2E_PROGRAM_RC == 0 ]] && pass "Quit ends the program while $MODAL is open" ||
                fail "the program ended with $E2E_PROGRAM_RC"
        else
            fail "Quit did not end the program while $MODAL is open"
        fi
    else
        fail "the tray menu does not open for Quit"
    fi
    if e2e_program_alive; then
        kill "$E2E_PROGRAM_PID"
        wait "$E2E_PROGRAM_PID" 2>/dev/null
    fi
done

# No window manager at all: the tray still works over the events window, and Quit ends the program.
echo "--- no window manager"
e2e_stop_openbox
printf '[Layout]\nWindow State=1\nClock State=0\n' >"$APP/timesync.ini"
e2e_start_program
if e2e_wait_for 15 main_window >/dev/null && e2e_wait_for 10 e2e_tray_icon >/dev/null; then
    MAIN=$(main_window)
    read -r IX IY < <(e2e_icon_centre)
    HEIGHT=$(xwininfo -id "$MAIN" | awk '/^ *Height:/ {print $2}')
    e2e_click_in "$MAIN" 106 $((HEIGHT - 339 - 22 + 20))
    if M=$(e2e_wait_window Events); then
        if e2e_open_tray_menu_at "$IX" "$IY"; then
            sleep 0.3
            xdotool key Up Up Up Return
            if e2e_wait_for 5 has_error_box; then
                pass "the tray's Events says so over the events window without a window manager"
                e2e_click_in "$(error_box)" 20 20
                sleep 0.3
                xdotool key Return
                e2e_wait_for 5 no_error_box || fail "the error box stayed"
            else
                fail "no error box without a window manager"
            fi
            e2e_open_tray_menu_at "$IX" "$IY" || fail "the tray menu did not open again"
            e2e_tray_menu_choose q
            e2e_wait_program_end 10 && [[ $E2E_PROGRAM_RC == 0 ]] &&
                pass "Quit ends the program over the events window without a window manager" ||
                fail "Quit did not end the program without a window manager"
        else
            fail "the tray menu does not open over the events window without a window manager"
        fi
    else
        fail "the events window did not open without a window manager"
    fi
else
    fail "no main window or tray icon without a window manager"
fi
if e2e_program_alive; then
    kill "$E2E_PROGRAM_PID"
    wait "$E2E_PROGRAM_PID" 2>/dev/null
fi

if ((FAILURES > 0)); then
    cp "$E2E_WORK/program.log" "$MYH_ARTIFACTS/" 2>/dev/null
    echo "$FAILURES check(s) failed; screenshots in $MYH_ARTIFACTS"
    exit 1
fi
echo "modal_e2e: all checks passed"
exit 0
