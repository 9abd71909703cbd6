#!/usr/bin/env bash
# Setting the clock for real, with the real program under a virtual X server in a loopback-only network namespace:
#  1. In a zone in daylight time, the RFC's example count 2629584000 (1983-05-01 00:00 UTC, standard time there) sets
#     exactly that instant (recorded by the clock hook, never really set).
#  2. During a run against a silent server the wait window is drawn (picture and text) and a window uncovered during
#     the run repaints, under openbox and without a window manager; screenshots in $MYH_ARTIFACTS/clockset/.
#  3. Without the right to set the clock and without the hook, "Resync now" asks the system's time service, here a
#     stand-in on a private bus that answers 3 s later, as after a password dialog: SetTime gets a relative
#     correction, interactive, and the clock lands on the server's time all the same; when the service refuses
#     because automatic synchronization is on, the run stops at the first server and "Last Sync" stays; the periodic
#     run a minute after the start asks without interaction.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
[[ -x /usr/bin/python3 ]] && /usr/bin/python3 -c 'import dbusmock' 2>/dev/null || e2e_skip "python3-dbusmock is missing"
e2e_begin clockset xdotool openbox import convert compare xclock bc dbus-daemon dbus-send gdbus

FAILED=0
pass() { echo "PASS: $*"; }
fail() {
    echo "FAIL: $*"
    FAILED=1
}
die() {
    echo "FAIL: $*"
    [[ -n "${E2E_WORK:-}" && -f "$E2E_WORK/program.log" ]] && tail -n 20 "$E2E_WORK/program.log"
    exit 1
}

# The list names 127.0.0.1 three times, so that a run against a silent server lasts three waits of 3 s.
setup_world() {
    e2e_make_app_folder
    printf '127.0.0.1\n127.0.0.1\n127.0.0.1\n' >"$E2E_WORK/app/TimeServers.data"
    e2e_start_x || die "Xvfb did not start"
    e2e_start_wm
}

REGISTRY_KEY='"Last Sync"=hex:'
registry() { echo "$XDG_CONFIG_HOME/MyHoravel/registry.reg"; }
main_window() { e2e_wait_window MyHoravel; }
resync_now() {
    local wid
    wid=$(main_window) || die "no main window"
    eval "$(xdotool getwindowgeometry --shell "$wid")"
    # The client area is the menu bar, the 339-pixel picture panel and the 22-pixel status bar.
    xdotool mousemove --window "$wid" 20 $((HEIGHT - 339 - 22 + 20)) click 1
}

# Fraction of a region's pixels brighter than black, and of lime ones (the wait window's text).
bright_fraction() { convert "$1" -crop "$2" +repage -colorspace gray -threshold 8% -format '%[fx:mean]' info:; }
lime_fraction() {
    convert "$1" -crop "$2" +repage -fuzz 20% -fill white -opaque 'rgb(0,255,0)' -fill black +opaque white \
        -colorspace gray -format '%[fx:mean]' info:
}
at_least() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a >= b) }'; }

# --- 1. the right instant in a zone in daylight time ----------------------------------------------------------------
# Australian Eastern, a zone with daylight time: the clock is set to the server's instant, whatever the zone's offset.
# The server is 20 hours ahead of the true time (less than a day, so that one answer is taken), which puts the answer
# across a daylight-time change whenever one is near.
export TZ='AEST-10AEDT,M10.1.0,M4.1.0/3' LANG=C.UTF-8 LC_ALL=C.UTF-8
setup_world
e2e_start_time_answer 37 ahead 72000 || die "the answering server did not start"
e2e_start_program
main_window >/dev/null || die "the main window did not appear"
sleep 1
resync_now
e2e_wait_for 20 grep -q "$REGISTRY_KEY" "$(registry)" || die "Last Sync was not stored"
requested=$(head -n1 "$E2E_WORK/clock.log")
sent=$(sed -n 's/^sent //p' "$E2E_WORK/time_answer.log" | head -n1)
expected="$((sent - 2208988800)).000000000"
if [[ -n "$sent" && "$requested" == "$expected" ]]; then
    pass "the count $sent set the clock to its instant $expected exactly (in $TZ)"
else
    fail "the count ${sent:-?} asked for $requested, not $expected"
fi
e2e_screenshot clockset-1983

# --- 2. windows keep drawing while a run waits ----------------------------------------------------------------------
e2e_stop_time_answer
e2e_start_time_answer 37 silent || die "the silent server did not start"
wid=$(main_window)
xdotool windowmove "$wid" 100 100
sleep 1
eval "$(xdotool getwindowgeometry --shell "$wid")"
# A region of the picture panel, away from the texts that change during a run.
region="150x120+$((X + 50))+$((Y + HEIGHT - 339 - 22 + 70))"
import -window root "$MYH_ARTIFACTS/clockset-before-run.png"
xclock -geometry "150x120+$((X + 50))+$((Y + HEIGHT - 339 - 22 + 70))" -bg white -fg black -update 1 &
xclock_pid=$!
e2e_track $xclock_pid
sleep 1.5
started=$(date +%s.%N)
resync_now
logo=""
e2e_wait_for 3 grep -q connection "$E2E_WORK/time_answer.log" || fail "the run did not reach the server"
for t in $(seq 1 30); do
    logo=$(e2e_wait_window_id) && break
    sleep 0.1
done
[[ -n "$logo" ]] || die "no wait window"
sleep 0.3
import -window root "$MYH_ARTIFACTS/clockset-wait-early.png"
eval "$(xdotool getwindowgeometry --shell "$logo")"
logo_region="249x118+$X+$Y"
# The click raised the main window over the clock; cover it again, now that the run holds the program, and uncover it
# while the run still waits.
xclock_wid=$(xdotool search --pid "$xclock_pid" 2>/dev/null | tail -n1 || true)
[[ -n "$xclock_wid" ]] && xdotool windowraise "$xclock_wid"
sleep 0.5
import -window root "$MYH_ARTIFACTS/clockset-covered.png"
kill "$xclock_pid"
wait "$xclock_pid" 2>/dev/null || true
sleep 2
import -window root "$MYH_ARTIFACTS/clockset-wait-late.png"
still=$(grep -c connection "$E2E_WORK/time_answer.log" || true)
for shot in early late; do
    f=$MYH_ARTIFACTS/clockset-wait-$shot.png
    b=$(bright_fraction "$f" "$logo_region")
    l=$(lime_fraction "$f" "$logo_region")
    if at_least "$b" 0.15 && at_least "$l" 0.002; then
        pass "wait window drawn during the run ($shot: bright $b, lime text $l)"
    else
        fail "wait window not drawn during the run ($shot: bright $b, lime text $l)"
    fi
done
# The uncovered region shows the main window again, not the clock that covered it nor black.
convert "$MYH_ARTIFACTS/clockset-before-run.png" -crop "$region" +repage "$E2E_WORK/ref.png"
convert "$MYH_ARTIFACTS/clockset-covered.png" -crop "$region" +repage "$E2E_WORK/covered.png"
convert "$MYH_ARTIFACTS/clockset-wait-late.png" -crop "$region" +repage "$E2E_WORK/late.png"
to_ref=$(compare -metric AE -fuzz 10% "$E2E_WORK/ref.png" "$E2E_WORK/late.png" null: 2>&1 || true)
to_covered=$(compare -metric AE -fuzz 10% "$E2E_WORK/covered.png" "$E2E_WORK/late.png" null: 2>&1 || true)
if ((${to_ref%%.*} < 1800 && ${to_covered%%.*} > 1800)); then
    pass "the uncovered main window repainted during the run ($to_ref pixels off, $to_covered from the cover)"
else
    fail "the uncovered main window did not repaint ($to_ref pixels off the window, $to_covered off the cover)"
fi
no_wait_window() { ! e2e_wait_window_id >/dev/null; }
e2e_wait_for 20 no_wait_window || fail "the wait window stayed after the run"
elapsed=$(echo "$(date +%s.%N) - $started" | bc)
echo "run against a silent server (three entries): ${elapsed}s, connections seen during the run: $still"
kill "$E2E_PROGRAM_PID" 2>/dev/null || true
wait "$E2E_PROGRAM_PID" 2>/dev/null || true
e2e_cleanup
rm -rf "$E2E_WORK"

# --- 2b. the same without a window manager ------------------------------------------------------------------------
e2e_make_app_folder
printf '127.0.0.1\n127.0.0.1\n127.0.0.1\n' >"$E2E_WORK/app/TimeServers.data"
e2e_start_x || die "Xvfb did not start"
e2e_start_time_answer 37 silent || die "the silent server did not start"
e2e_start_program
main_window >/dev/null || die "the main window did not appear without a window manager"
sleep 1
resync_now
logo=""
for t in $(seq 1 30); do
    logo=$(e2e_wait_window_id) && break
    sleep 0.1
done
[[ -n "$logo" ]] || die "no wait window without a window manager"
sleep 0.3
f=$MYH_ARTIFACTS/clockset-wait-no-wm.png
import -window root "$f"
eval "$(xdotool getwindowgeometry --shell "$logo")"
b=$(bright_fraction "$f" "249x118+$X+$Y")
l=$(lime_fraction "$f" "249x118+$X+$Y")
if at_least "$b" 0.15 && at_least "$l" 0.002; then
    pass "wait window drawn during the run without a window manager (bright $b, lime text $l)"
else
    fail "wait window not drawn without a window manager (bright $b, lime text $l)"
fi
kill "$E2E_PROGRAM_PID" 2>/dev/null || true
wait "$E2E_PROGRAM_PID" 2>/dev/null || true
e2e_cleanup
rm -rf "$E2E_WORK"

# --- 3. an ordinary user: the system's time service (a stand-in on a private bus) ----------------------------------
export TZ='CET-1CEST,M3.5.0,M10.5.0/3'
setup_world
e2e_start_time_service_mock || die "the stand-in time service did not start"
e2e_mock_set_time "" 3
e2e_start_time_answer 37 ahead 3600 || die "the answering server did not start"
e2e_start_program_unhooked || die "the program did not start"
main_window >/dev/null || die "the main window did not appear"
sleep 1
resync_now
if e2e_wait_for 30 grep -q "$REGISTRY_KEY" "$(registry)"; then
    pass "Resync now without CAP_SYS_TIME set the clock through the time service"
else
    fail "no Last Sync after Resync now through the time service"
fi
e2e_screenshot clockset-time-service-set
calls=$(cat "$E2E_WORK/settime.log" 2>/dev/null || true)
# Relative and interactive (the user clicked). The server said its count when the call came; the clock must show
# that plus the 3 s the answer took, give or take half a second.
read -r usec relative interactive applied received done <<<"${calls:-0 0 0 0 0 0}" || true
sent=$(sed -n 's/^sent //p' "$E2E_WORK/time_answer.log" | head -n1)
off=$(((${applied:-0} - ((${sent:-0} - 2208988800) * 1000000 + ${done:-0} - ${received:-0})) / 1000))
if [[ "$relative $interactive" == "1 1" ]] && ((off > -500 && off < 500)); then
    pass "after a 3 s authorization the clock lands ${off} ms off the server's time ($calls)"
else
    fail "after a 3 s authorization the clock lands ${off:-?} ms off the server's time ($calls)"
fi
stored=$(grep '"Last Sync"' "$(registry)" || true)
connections=$(grep -c connection "$E2E_WORK/time_answer.log")

e2e_mock_set_time org.freedesktop.timedate1.AutomaticTimeSyncEnabled
resync_now
two_calls() { [[ $(wc -l 2>/dev/null <"$E2E_WORK/settime.log") == 2 ]]; }
e2e_wait_for 20 two_calls || fail "the second run did not reach SetTime"
# The wait window, up since the click, goes at the run's end: what the run did is all there then.
e2e_wait_for 20 no_wait_window || fail "the wait window stayed after the refused run"
e2e_screenshot clockset-time-service-automatic
[[ "$(grep '"Last Sync"' "$(registry)" || true)" == "$stored" ]] && pass "Last Sync kept after the refusal" ||
    fail "Last Sync changed after the refusal"
after=$(grep -c connection "$E2E_WORK/time_answer.log")
# Three entries, but the refusal is this machine's: one server asked, not three.
[[ $((after - connections)) == 1 ]] && pass "the run stopped at the first server" ||
    fail "$((after - connections)) servers asked after the refusal"
[[ -s "$E2E_WORK/clock.log" ]] && fail "the clock hook was used" || true
# The first tick of the periodic sync, a minute after the start: never interactive.
three_calls() { [[ $(wc -l 2>/dev/null <"$E2E_WORK/settime.log") -ge 3 ]]; }
if e2e_wait_for 90 three_calls; then
    third=$(sed -n 3p "$E2E_WORK/settime.log")
    [[ "$(cut -d' ' -f3 <<<"$third")" == 0 ]] && pass "the periodic run asked without interaction ($third)" ||
        fail "the periodic run asked '$third'"
else
    fail "no periodic run within 90 s"
fi
e2e_screenshot clockset-time-service-periodic

((FAILED == 0)) && echo "clockset_e2e: ok"
exit "$FAILED"
