#!/usr/bin/env bash
# A laptop's week with its reminders, on the real program under a virtual X server, openbox set not to focus new
# windows, and a tray:
#   1. the program is stopped (SIGSTOP, as a closed lid stops it) across a daily reminder's due moment and continued
#      ten seconds later: the reminder fires then and stays a reminder of its own time of day;
#   2. two reminders are due in the same tick: the notification shows the first; "Disable event" and "Close window"
#      disable that one, and the second comes up in its place: "Close window" leaves it as it is;
#   3. the app folder on a full disk (a tmpfs filled up): a reminder fires, its save fails, and the error is shown
#      without holding the program: the clock goes on and the next reminder fires while the error is up; with room
#      again, answering the notification writes both; full again, SIGTERM (a log-out) ends the program at once and
#      standard error names what it could not write;
#   4. the app folder bound read-only over itself: the same error, shown at once, and SIGTERM ends the program;
#   5. a store written by the program under C is read under tr_TR, ja_JP and ar_EG: a reminder that came due
#      meanwhile fires under each of them.
# The mounts live in a mount namespace of this script's own.
#
# Environment: MYH_BIN, MYH_CLOCKHOOK, MYH_SOURCE_DIR, MYH_ARTIFACTS. Exits 77 (skipped) when a tool it needs is
# missing.
set -uo pipefail
source "$(dirname "$0")/lib.sh"
if [[ -z "${MYH_IN_MOUNTNS:-}" ]]; then
    unshare -m --propagation private -- true 2>/dev/null || e2e_skip "cannot make a mount namespace"
    exec unshare -m --propagation private -- env MYH_IN_MOUNTNS=1 bash "$0" "$@"
fi
[[ -f /etc/xdg/openbox/rc.xml ]] || e2e_skip "openbox has no rc.xml to start from"
e2e_begin week --hook xdotool xwininfo openbox trayer import

e2e_make_app_folder
APP=$E2E_WORK/app
INI=$APP/Horavel.ini
export HOME=$E2E_WORK/home XDG_CACHE_HOME=$E2E_WORK/cache
mkdir -p "$HOME" "$XDG_CACHE_HOME"
unset SESSION_MANAGER PULSE_SERVER
printf '[Layout]\nClock State=0\n' >"$APP/timesync.ini"

# A moment as the store holds it under these settings ("16 Dec 2026 10:00:00"), given in seconds since 1970.
store_time() { date -u -d "@$1" '+%-d %b %Y %H:%M:%S'; }

# Writes the store: one "description|seconds since 1970|type|type-id" argument per entry.
write_store() {
    local i=0 entry d t ty id
    printf '[General]\nEventCount=%d\n' "$#" >"$INI"
    for entry in "$@"; do
        IFS='|' read -r d t ty id <<<"$entry"
        printf '[Event%d]\nDescription=%s\nTime=%s\nType=%s\nFileName=n/a\nTypeID=%s\n' \
            "$i" "$d" "$(store_time "$t")" "$ty" "$id" >>"$INI"
        i=$((i + 1))
    done
}

# The store's sections as "Description|Time|Type|TypeID" lines, in order.
entries() {
    awk -F= '/^\[Event/ {if (d != "") print d "|" m "|" t "|" i; d = ""; m = ""; t = ""; i = ""}
             /^Description=/ {d = substr($0, 13)} /^Time=/ {m = substr($0, 6)} /^Type=/ {t = $2} /^TypeID=/ {i = $2}
             END {if (d != "") print d "|" m "|" t "|" i}' "$INI" 2>/dev/null
}
has_entry() { entries | grep -qxF "$1"; }

named_window() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1; }
no_window() { [[ -z "$(named_window "$1")" ]]; }
clock_past() { (($(date +%s) >= $1)); }

start_run() {
    e2e_start_program
    MAIN=$(e2e_wait_window MyHoravel) || die "run $1: the main window did not appear"
    e2e_wait_for 10 e2e_tray_icon >/dev/null || fail "run $1: no tray icon"
}

quit_from_tray() {
    e2e_tray_menu_key q || fail "run $1: the tray menu did not open"
    e2e_wait_exit "$E2E_PROGRAM_PID" 15 || die "run $1: &Quit did not end the program"
    [[ "$E2E_EXIT_STATUS" == 0 ]] || fail "run $1: the program exited with $E2E_EXIT_STATUS"
}

# A window of the program named "MyHoravel" other than the main window: the error box.
error_box() { xdotool search --onlyvisible --name '^MyHoravel$' 2>/dev/null | grep -vx "$MAIN" | head -n1; }
# The date and time of the main window go on moving while the program runs: its client area changes.
area_differs() { [[ "$(e2e_area_sum "$1")" != "$2" ]]; }
clock_moves() {  # WxH+X+Y
    local before
    before=$(e2e_area_sum "$1")
    e2e_wait_for 3 area_differs "$1" "$before"
}
main_rect() {
    local x y
    read -r x y < <(e2e_client_pos "$MAIN")
    eval "$(xdotool getwindowgeometry --shell "$MAIN")"
    echo "${WIDTH}x${HEIGHT}+$x+$y"
}
fill_up() { dd if=/dev/zero of="$APP/filler" bs=4k >/dev/null 2>&1; sync; }

# MYH_WEEK_RUNS="3 4" runs only those.
run_wanted() { [[ -z "${MYH_WEEK_RUNS:-}" || " $MYH_WEEK_RUNS " == *" $1 "* ]]; }

e2e_start_x || die "Xvfb did not start"
e2e_start_wm_config nofocus
e2e_start_tray

# --- 1: stopped across a due moment ---------------------------------------------------------------------------------
if run_wanted 1; then
    DUE=$(($(date +%s) + 8))
    write_store "Stand up|$DUE|Daily|1"
    start_run 1
    kill -STOP "$E2E_PROGRAM_PID"
    e2e_wait_for 30 clock_past $((DUE + 10))
    kill -CONT "$E2E_PROGRAM_PID"
    NOTE=$(e2e_wait_window "Event notification") || die "run 1: no notification after the program went on"
    e2e_wait_for 5 has_entry "Stand up|$(store_time $((DUE + 86400)))|Daily|1" &&
        pass "run 1: fired late, the daily reminder keeps its time of day" ||
        fail "run 1: after the late fire: $(entries | tr '\n' ';') (due $(store_time "$DUE"))"
    e2e_click_in "$NOTE" 418 123  # "Close window"
    e2e_wait_for 5 no_window "Event notification" || fail "run 1: Close window did not close the notification"
    quit_from_tray 1
fi

# --- 2: two due in one tick -----------------------------------------------------------------------------------------
if run_wanted 2; then
    PAST=$(($(date +%s) - 60))
    write_store "Tea|$PAST|Once|0" "Call Bob|$PAST|Once|0"
    start_run 2
    NOTE=$(e2e_wait_window "Event notification") || die "run 2: no notification"
    e2e_wait_for 5 has_entry "Call Bob|$(store_time "$PAST")|Triggered|-1" || fail "run 2: the second did not fire"
    sleep 0.5
    e2e_click_in "$NOTE" 100 70  # the text: the window's activation clears "Disable event" before a click there
    sleep 0.3
    e2e_screenshot run2-first
    e2e_click_in "$NOTE" 310 92   # "Disable event"
    sleep 0.3
    e2e_click_in "$NOTE" 418 123  # "Close window"
    e2e_wait_for 5 has_entry "Tea|$(store_time "$PAST")|Disabled|3" &&
        pass "run 2: the notification showed the first reminder, and disabled it" ||
        fail "run 2: after the first answer: $(entries | tr '\n' ';')"
    NOTE=$(e2e_wait_window "Event notification") && e2e_viewable "$NOTE" &&
        pass "run 2: the second reminder came up after the first was answered" ||
        fail "run 2: no notification for the second reminder"
    sleep 0.5
    e2e_screenshot run2-second
    e2e_click_in "$NOTE" 418 123  # "Close window"
    e2e_wait_for 5 no_window "Event notification" && pass "run 2: nothing more waits" ||
        fail "run 2: a notification is still shown"
    quit_from_tray 2
    has_entry "Call Bob|$(store_time "$PAST")|Triggered|-1" && has_entry "Tea|$(store_time "$PAST")|Disabled|3" &&
        pass "run 2: each answer reached its own reminder" || fail "run 2: at the end: $(entries | tr '\n' ';')"
fi

# --- 3: a full disk -------------------------------------------------------------------------------------------------
if run_wanted 3; then
    cp -a "$APP" "$E2E_WORK/app-copy"
    mount -t tmpfs -o size=$(($(du -sk "$APP" | cut -f1) + 512))k tmpfs "$APP" || die "run 3: no tmpfs"
    cp -a "$E2E_WORK/app-copy/." "$APP/"
    NOW=$(date +%s)
    NEXT=$((NOW + 12))
    write_store "Tea|$((NOW - 60))|Once|0" "Stretch|$NEXT|Once|0"
    fill_up
    start_run 3
    NOTE=$(e2e_wait_window "Event notification") || die "run 3: no notification"
    e2e_wait_for 10 error_box >/dev/null && pass "run 3: the failed save is shown" || fail "run 3: no error shown"
    BOX=$(error_box)
    e2e_screenshot run3-error
    grep -q "Unable to write to $INI: No space left on device" "$E2E_WORK/program.log" &&
        pass "run 3: the error names the file and the reason" ||
        fail "run 3: the error said: $(tail -n 3 "$E2E_WORK/program.log" | tr '\n' ' ')"
    RECT=$(main_rect)
    clock_moves "$RECT" && pass "run 3: the clock goes on while the error is shown" ||
        fail "run 3: the clock stood still while the error was shown"
    e2e_wait_for 30 clock_past $((NEXT + 2))
    e2e_viewable "$BOX" || fail "run 3: the error box went by itself"
    rm -f "$APP/filler"
    e2e_click_close_box "$BOX"
    e2e_wait_for 5 sh -c "! xwininfo -id $BOX 2>/dev/null | grep -q IsViewable" || fail "run 3: the error box did not close"
    e2e_click_in "$NOTE" 418 123  # "Close window": Tea answered, the store written
    e2e_wait_for 5 has_entry "Stretch|$(store_time "$NEXT")|Triggered|-1" &&
        pass "run 3: the reminder due while the error was shown fired, and both reached the store with room again" ||
        fail "run 3: with room again: $(entries | tr '\n' ';')"
    has_entry "Tea|$(store_time $((NOW - 60)))|Triggered|-1" || fail "run 3: Tea is not in the store as fired"
    NOTE=$(e2e_wait_window "Event notification") || fail "run 3: the second notification did not come up"
    fill_up
    e2e_click_in "$NOTE" 400 34  # "5 min": a postponed copy that cannot be written
    e2e_wait_for 10 error_box >/dev/null || fail "run 3: the new failure was not shown"
    T0=$(date +%s%N)
    kill -TERM "$E2E_PROGRAM_PID"
    e2e_wait_exit "$E2E_PROGRAM_PID" 10 || die "run 3: SIGTERM did not end the program with a save failing"
    MS=$((($(date +%s%N) - T0) / 1000000))
    ((MS < 3000)) && pass "run 3: SIGTERM ended the program in $MS ms" || fail "run 3: SIGTERM took $MS ms"
    grep -q "Unable to write to $INI: No space left on device.*lost" "$E2E_WORK/program.log" ||
        grep -A2 "Unable to write to $INI: No space left on device" "$E2E_WORK/program.log" | grep -q "lost" &&
        pass "run 3: standard error says what could not be written at the end" ||
        fail "run 3: at the end standard error said: $(tail -n 4 "$E2E_WORK/program.log" | tr '\n' ' ')"
    cp "$E2E_WORK/program.log" "$MYH_ARTIFACTS/run3-program.log"
    umount "$APP" || die "run 3: the tmpfs stays"
    rm -rf "$APP" && mv "$E2E_WORK/app-copy" "$APP"
fi

# --- 4: a read-only folder ------------------------------------------------------------------------------------------
if run_wanted 4; then
    NOW=$(date +%s)
    write_store "Water plants|$((NOW - 60))|Once|0"
    mount --bind "$APP" "$APP" && mount -o remount,bind,ro "$APP" || die "run 4: no read-only bind mount"
    start_run 4
    NOTE=$(e2e_wait_window "Event notification") || die "run 4: no notification"
    e2e_wait_for 10 error_box >/dev/null && pass "run 4: the failed save is shown" || fail "run 4: no error shown"
    e2e_screenshot run4-error
    grep -q "Unable to write to $INI: Read-only file system" "$E2E_WORK/program.log" &&
        pass "run 4: the error names the file and the reason" ||
        fail "run 4: the error said: $(tail -n 3 "$E2E_WORK/program.log" | tr '\n' ' ')"
    clock_moves "$(main_rect)" && pass "run 4: the clock goes on while the error is shown" ||
        fail "run 4: the clock stood still while the error was shown"
    kill -TERM "$E2E_PROGRAM_PID"
    e2e_wait_exit "$E2E_PROGRAM_PID" 10 && pass "run 4: SIGTERM ended the program" ||
        die "run 4: SIGTERM did not end the program"
    cp "$E2E_WORK/program.log" "$MYH_ARTIFACTS/run4-program.log"
    umount "$APP"
fi

# --- 5: other regional settings ------------------------------------------------------------------------------------
if run_wanted 5; then
    has_fired() { entries | grep -q "^$1|.*|Triggered|-1\$"; }
    NOW=$(date +%s)
    WALK=$((NOW + 6))
    write_store "Ping|$((NOW - 60))|Once|0" "Walk|$WALK|Once|0"
    start_run 5
    NOTE=$(e2e_wait_window "Event notification") || die "run 5: no notification under C"
    e2e_wait_for 5 has_fired Ping || fail "run 5: the store was not written under C"
    kill -TERM "$E2E_PROGRAM_PID"
    e2e_wait_exit "$E2E_PROGRAM_PID" 10 || die "run 5: SIGTERM did not end the program"
    has_fired Walk && die "run 5: Walk fired before its time"
    cp "$INI" "$E2E_WORK/written-under-C.ini"
    e2e_wait_for 15 clock_past $((WALK + 1))
    for L in tr_TR ja_JP ar_EG; do
        if ! locale -a 2>/dev/null | grep -qix "$L.utf-\?8"; then
            fail "run 5: the locale $L.UTF-8 is not generated (scripts/install-deps.sh --tests)"
            continue
        fi
        cp "$E2E_WORK/written-under-C.ini" "$INI"
        LC_ALL=$L.UTF-8 LANG=$L.UTF-8 start_run "5 $L"
        if NOTE=$(e2e_wait_window "Event notification"); then
            e2e_wait_for 5 has_fired Walk && pass "run 5: under $L the reminder written under C fired" ||
                fail "run 5: under $L: $(entries | tr '\n' ';')"
        else
            fail "run 5: under $L the reminder written under C did not fire: $(entries | tr '\n' ';')"
        fi
        e2e_screenshot "run5-$L"
        kill -TERM "$E2E_PROGRAM_PID"
        e2e_wait_exit "$E2E_PROGRAM_PID" 10 || die "run 5: SIGTERM did not end the program under $L"
    done
fi

if ((FAILURES > 0)); then
    cp "$E2E_WORK/program.log" "$INI" "$MYH_ARTIFACTS/" 2>/dev/null
    echo "$FAILURES check(s) failed; screenshots and logs in $MYH_ARTIFACTS"
    exit 1
fi
echo "week_e2e: all checks passed"
exit 0
