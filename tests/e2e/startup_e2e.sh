#!/usr/bin/env bash
# The first activation is the first showing, whatever the window manager does with the focus: under openbox with
# focusNew off and with no window manager at all, with "Window State" 1 and 0, the timers run (the main window's or the
# floating clock's time moves on, a reminder due a few seconds after the start fires), and with "Window State" 0 the
# main window goes to the tray (no empty frame left on screen).
#
# Environment: MYH_BIN, MYH_CLOCKHOOK, MYH_SOURCE_DIR, MYH_ARTIFACTS. Exits 77 (skipped) when a tool it needs is missing.
set -uo pipefail
source "$(dirname "$0")/lib.sh"
e2e_begin startup xdotool xwininfo xprop openbox trayer import sha256sum

e2e_make_app_folder
APP=$E2E_WORK/app
e2e_start_x || { echo "FAIL: Xvfb did not start"; exit 1; }
e2e_start_tray

# Any window of the program that is mapped and captioned like the main window (an empty black frame counts).
main_mapped() {
    local id
    for id in $(xdotool search --name '^MyHoravel$' 2>/dev/null); do
        eval "$(xdotool getwindowgeometry --shell "$id" 2>/dev/null)" || continue
        ((HEIGHT >= 300)) && e2e_viewable "$id" && { echo "$id"; return 0; }
    done
    return 1
}
no_main_mapped() { [[ -z "$(main_mapped)" ]]; }
triggered() { grep -q '^Type=Triggered' "$APP/Horavel.ini"; }

for WM in nofocus none; do
    if [[ $WM == nofocus ]]; then
        e2e_start_openbox nofocus || { fail "no window manager"; continue; }
    else
        e2e_stop_openbox
    fi
    for STATE in 1 0; do
        echo "--- window manager: $WM, Window State $STATE"
        printf '[Layout]\nWindow State=%s\n' "$STATE" >"$APP/timesync.ini"
        DUE=$(date -d '+6 seconds' '+%-d %b %Y %H:%M:%S')
        printf '[General]\nEventCount=1\n[Event0]\nDescription=Soon\nTime=%s\nType=Once\nFileName=\nTypeID=0\n' \
            "$DUE" >"$APP/Horavel.ini"
        e2e_start_program
        e2e_wait_for 15 e2e_clock >/dev/null || fail "no floating clock"
        e2e_wait_for 10 e2e_tray_icon >/dev/null || fail "no tray icon"
        if [[ $STATE == 1 ]]; then
            e2e_wait_for 10 main_mapped >/dev/null || fail "the main window is not shown"
            MAIN=$(main_mapped)
            read -r X Y < <(e2e_position "$MAIN")
            # lblDateTime: the bottom of the picture panel, above the status bar.
            HEIGHT=$(xwininfo -id "$MAIN" | awk '/^ *Height:/ {print $2}')
            AREA="238x24+$((X + 8))+$((Y + HEIGHT - 22 - 27))"
            WHAT="the main window's time"
        else
            sleep 1
            e2e_wait_for 10 no_main_mapped && pass "the main window went to the tray" ||
                fail "the main window is still on screen with Window State 0"
            grep -q '^Window State=0' "$APP/timesync.ini" || fail "Window State is not 0 after going to the tray"
            CLOCK=$(e2e_clock)
            read -r X Y < <(e2e_position "$CLOCK")
            AREA="195x54+$X+$Y"
            WHAT="the floating clock's time"
        fi
        sleep 0.5
        before=$(e2e_area_sum "$AREA")
        import -window root -crop "$AREA" +repage "$MYH_ARTIFACTS/$WM-$STATE-time-before.png" 2>/dev/null
        sleep 1.5
        after=$(e2e_area_sum "$AREA")
        import -window root -crop "$AREA" +repage "$MYH_ARTIFACTS/$WM-$STATE-time-after.png" 2>/dev/null
        [[ "$before" != "$after" ]] && pass "$WHAT moves on" || fail "$WHAT stands still"
        e2e_screenshot "$WM-state-$STATE"
        if e2e_wait_for 15 triggered; then
            pass "the reminder fired"
            e2e_wait_for 5 e2e_has_named "Event notification" && pass "its notification is shown" ||
                fail "no notification window"
        else
            fail "the reminder did not fire"
        fi
        kill "$E2E_PROGRAM_PID"
        wait "$E2E_PROGRAM_PID" 2>/dev/null
    done
done

if ((FAILURES > 0)); then
    cp "$E2E_WORK/program.log" "$MYH_ARTIFACTS/" 2>/dev/null
    echo "$FAILURES check(s) failed; screenshots in $MYH_ARTIFACTS"
    exit 1
fi
echo "startup_e2e: all checks passed"
exit 0
