#!/usr/bin/env bash
# A sync run against servers that never answer a connection (listeners with a full accept queue, as behind a firewall
# that drops packets) holds nothing back: a reminder due a few seconds after "Resync now" fires on time, while the wait
# window is still up, and its snooze button works; the tray menu opens, the floating clock keeps moving, and SIGTERM
# ends the program at once with the store intact. Prints the reminder's lateness. Screenshots in
# $MYH_ARTIFACTS/silent/.
#
# Environment: MYH_BIN, MYH_CLOCKHOOK, MYH_SOURCE_DIR, MYH_ARTIFACTS; MYH_E2E_NOTE_WAIT (seconds to wait for the
# notification past its due moment, 3 unless given: more to measure a program that holds it back).
set -uo pipefail
source "$(dirname "$0")/lib.sh"
e2e_begin silent xdotool xwininfo openbox trayer import bc
[[ -x /usr/bin/python3 ]] || e2e_skip "python3 is missing"
NOTE_WAIT=${MYH_E2E_NOTE_WAIT:-3}

now() { date +%s.%N; }
wait_window() { e2e_program_window 249 118; }
has_wait_window() { [[ -n "$(wait_window)" ]]; }

e2e_make_app_folder
APP=$E2E_WORK/app
# Three servers, each silent: the run lasts three connect limits.
printf '127.0.0.1\n127.0.0.2\n127.0.0.3\n' >"$APP/TimeServers.data"
for host in 127.0.0.1 127.0.0.2 127.0.0.3; do
    /usr/bin/python3 "$MYH_SOURCE_DIR/tests/e2e/time_answer.py" 37 full "$host" >"$E2E_WORK/full-$host.log" 2>&1 &
    e2e_track $!
    e2e_wait_for 10 grep -q listening "$E2E_WORK/full-$host.log" || die "the silent server on $host did not start"
done
e2e_start_x || die "Xvfb did not start"
e2e_start_openbox nofocus || die "no window manager"
e2e_start_tray
# A reminder due 12 s after the start: "Resync now" comes as soon as the main window is up.
due_epoch=$(($(date +%s) + 12))
DUE=$(date -d "@$due_epoch" '+%-d %b %Y %H:%M:%S')
printf '[General]\nEventCount=1\n[Event0]\nDescription=Stretch\nTime=%s\nType=Once\nFileName=\nTypeID=0\n' "$DUE" \
    >"$APP/Horavel.ini"
e2e_start_program
main=$(e2e_wait_window MyHoravel) || die "the main window did not appear"
e2e_wait_for 15 e2e_tray_icon >/dev/null || die "no tray icon"
e2e_wait_for 10 e2e_clock >/dev/null || die "no floating clock"
sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$main")"
# "Resync now": the first toolbar button, below the menu bar, above the 339-pixel panel and the 22-pixel status bar.
xdotool mousemove --window "$main" 20 $((HEIGHT - 339 - 22 + 20)) click 1
clicked=$(now)
e2e_wait_for 5 has_wait_window || die "no wait window after Resync now"
(($(date +%s) <= due_epoch - 3)) || die "the start took too long: the reminder is not due well inside the run"

# The reminder fires on time while the run is on.
note=""
deadline=$(echo "$due_epoch + $NOTE_WAIT" | bc)
while (($(echo "$(now) < $deadline" | bc))); do
    note=$(e2e_named "Event notification") && [[ -n "$note" ]] && break
    sleep 0.05
done
fired=$(now)
[[ -n "$note" ]] || die "no notification within ${NOTE_WAIT}s of its due moment during the run"
late=$(echo "$fired - $due_epoch" | bc)
echo "reminder lateness during a run against silent servers: ${late}s (due $(echo "$due_epoch - $clicked" | bc)s after the click)"
e2e_screenshot silent-notification
has_wait_window && pass "the notification came while the wait window was up, ${late}s after its due moment" ||
    fail "the run had ended before the reminder was due"
# The tick is 250 ms; finding the window costs the poll its own moment on a loaded machine.
(($(echo "$late < 2" | bc))) && pass "reminder on time (${late}s)" || fail "reminder ${late}s late"

# Its "1 min" (remind me again) works: the notification goes and the store takes the postponed copy at once.
before=$(sha256sum <"$APP/Horavel.ini")
e2e_click_in "$note" 330 35
e2e_wait_for 5 e2e_no_named "Event notification" && pass "the notification's 1 min button works during the run" ||
    fail "the notification stayed after its 1 min button"
e2e_wait_for 5 test "$(sha256sum <"$APP/Horavel.ini")" != "$before" && pass "the postponed copy was stored" ||
    fail "the store did not change after the 1 min button"

# The tray menu answers, and closes again.
if e2e_open_tray_menu; then
    pass "the tray menu opened during the run"
    e2e_screenshot silent-tray-menu
    xdotool key Escape
    e2e_wait_for 3 e2e_no_tray_menu || fail "the tray menu did not close"
else
    fail "the tray menu did not open during the run"
fi

# The floating clock keeps moving.
clock=$(e2e_clock) || die "no floating clock"
eval "$(xdotool getwindowgeometry --shell "$clock")"
area="${WIDTH}x${HEIGHT}+$X+$Y"
first=$(e2e_area_sum "$area")
sleep 1.5
[[ "$(e2e_area_sum "$area")" != "$first" ]] && pass "the floating clock moves during the run" ||
    fail "the floating clock stood still during the run"

# SIGTERM during the run ends the program promptly; the store is what it was.
has_wait_window || fail "the run ended too early to test SIGTERM during it"
store=$(sha256sum <"$APP/Horavel.ini")
sent=$(now)
kill -TERM "$E2E_PROGRAM_PID"
if e2e_wait_program_end 5; then
    took=$(echo "$(now) - $sent" | bc)
    pass "SIGTERM during the run ended the program in ${took}s (exit code $E2E_PROGRAM_RC)"
else
    fail "the program still runs 5 s after SIGTERM"
fi
[[ "$(sha256sum <"$APP/Horavel.ini")" == "$store" ]] && grep -q 'Description=Stretch' "$APP/Horavel.ini" &&
    pass "the store is intact" || fail "the store changed on the way out"

((FAILURES == 0)) && echo "silent_e2e: ok"
exit $((FAILURES > 0))
