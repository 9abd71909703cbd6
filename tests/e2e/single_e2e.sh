#!/usr/bin/env bash
# One program per user. A second start while the first runs (in the tray, then shown; with Qt's own options as
# arguments, which change nothing) hands over: it ends at once without touching any file, and the first comes forward
# with its main window; one tray icon, one floating clock. After a kill -9 of the first, the next start runs normally
# and takes later starts over in its turn.
#
# Environment: MYH_BIN, MYH_CLOCKHOOK, MYH_SOURCE_DIR, MYH_ARTIFACTS. Exits 77 (skipped) when a tool it needs is missing.
set -uo pipefail
source "$(dirname "$0")/lib.sh"
e2e_begin single xdotool xwininfo xprop openbox trayer import sha256sum

e2e_make_app_folder
APP=$E2E_WORK/app
printf '[Layout]\nWindow State=0\n' >"$APP/timesync.ini"
printf '[General]\nEventCount=1\n[Event0]\nDescription=Later\nTime=1 Jun 2030 09:00:00\nType=Once\nFileName=\nTypeID=0\n' \
    >"$APP/Horavel.ini"
e2e_start_x || { echo "FAIL: Xvfb did not start"; exit 1; }
e2e_start_openbox focus || { echo "FAIL: no window manager"; exit 1; }
e2e_start_tray

main_window() {
    local id
    for id in $(xdotool search --onlyvisible --name '^MyHoravel$' 2>/dev/null); do
        eval "$(xdotool getwindowgeometry --shell "$id" 2>/dev/null)" || continue
        ((HEIGHT >= 300)) && { echo "$id"; return 0; }
    done
    return 1
}
has_main() { [[ -n "$(main_window)" ]]; }
no_main() { [[ -z "$(main_window)" ]]; }
# Every file of the program and of its configuration, with its contents and time of change.
files_state() {
    find "$APP" "$XDG_CONFIG_HOME" -type f -printf '%p %T@ ' -exec sha256sum {} \; 2>/dev/null | sort
}
# Starts the program once more, as a user would; it must end by itself.
second_start() {
    setpriv --bounding-set -sys_time --inh-caps -sys_time "$APP/myhoravel" "$@" >"$E2E_WORK/second.log" 2>&1 &
    SECOND_PID=$!
    e2e_track "$SECOND_PID"
    local t
    for t in $(seq 1 100); do
        kill -0 "$SECOND_PID" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$SECOND_PID" 2>/dev/null; then
        fail "the second start did not end"
        kill "$SECOND_PID"
        wait "$SECOND_PID" 2>/dev/null
        return 1
    fi
    wait "$SECOND_PID"
    local rc=$?
    ((rc == 0)) && pass "the second start ended ($*)" || fail "the second start ended with $rc"
}
one_of_each() {
    local icons clocks
    icons=$(e2e_tray_icons | wc -l)
    clocks=$(e2e_program_windows_sized 195 195 54 54 | wc -l)
    ((icons == 1 && clocks == 1)) && pass "one tray icon, one floating clock" ||
        fail "$icons tray icon(s), $clocks floating clock(s)"
}
topmost_normal_window() {
    local id last=
    for id in $(xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*# //; s/,//g'); do
        xprop -id "$id" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q _NET_WM_WINDOW_TYPE_NORMAL || continue
        xprop -id "$id" _NET_WM_STATE 2>/dev/null | grep -q _NET_WM_STATE_ABOVE && continue
        last=$id
    done
    echo "$((last))"
}

e2e_start_program
FIRST=$E2E_PROGRAM_PID
e2e_wait_for 15 e2e_tray_icon >/dev/null || fail "no tray icon"
e2e_wait_for 15 e2e_clock >/dev/null || fail "no floating clock"
e2e_wait_for 10 no_main || fail "the first start did not go to the tray"
sleep 1

# In the tray: the second start, with Qt's own options, brings the first's main window.
before=$(files_state)
second_start -reverse -style windows -stylesheet /nonexistent.qss -display :0
if e2e_wait_for 5 has_main; then
    pass "the running program restored its main window"
    MAIN=$(main_window)
    [[ $(topmost_normal_window) == $((MAIN)) ]] && pass "its main window is in front" ||
        fail "its main window is not in front"
else
    fail "the running program did not show its main window"
fi
e2e_wait_for 5 bash -c "grep -q '^Window State=1' '$APP/timesync.ini'" || fail "the restore did not write Window State 1"
after=$(files_state)
changed=$(diff <(echo "$before") <(echo "$after") | grep '^>' | grep -v '/app/timesync.ini ')
[[ -z "$changed" ]] && pass "no file changed but the running program's Window State" || fail "files changed: $changed"
[[ ! -s "$E2E_WORK/second.log" ]] || fail "the second start said: $(cat "$E2E_WORK/second.log")"
one_of_each
e2e_screenshot after-second-start

# Shown: once more, now without arguments. The running program's restore writes Window State 1 again, as designed;
# nothing else changes.
before=$(files_state)
second_start
sleep 1
after=$(files_state)
changed=$(diff <(echo "$before") <(echo "$after") | grep '^>' | grep -v '/app/timesync.ini ')
[[ -z "$changed" ]] && pass "no file changed by a second start while shown" || fail "files changed: $changed"
grep -q '^Window State=1' "$APP/timesync.ini" || fail "Window State is not 1"
one_of_each
e2e_program_alive || fail "the first program ended"

# A crash: kill -9 leaves the lock file and the socket behind; the next start must run all the same.
kill -9 "$FIRST"
wait "$FIRST" 2>/dev/null
e2e_wait_for 5 bash -c '[[ -z "$(xdotool search --onlyvisible --class myhoravel 2>/dev/null)" ]]' ||
    fail "windows of the killed program remain"
ls "$XDG_RUNTIME_DIR" >"$MYH_ARTIFACTS/runtime-after-kill.txt"
e2e_start_program
if e2e_wait_for 15 has_main; then
    pass "the program starts after a kill -9 of the first"
else
    fail "no main window after a kill -9 of the first: $(cat "$E2E_WORK/program.log")"
fi
e2e_wait_for 10 e2e_tray_icon >/dev/null || fail "no tray icon after the restart"
sleep 1
one_of_each
second_start
e2e_program_alive && pass "the restarted program takes a later start over" || fail "the restarted program ended"
one_of_each

e2e_open_tray_menu || fail "the tray menu did not open for Quit"
e2e_tray_menu_choose q
e2e_wait_program_end 10 && [[ $E2E_PROGRAM_RC == 0 ]] && pass "Quit ends the program" || fail "Quit did not end it"

if ((FAILURES > 0)); then
    cp "$E2E_WORK/program.log" "$MYH_ARTIFACTS/" 2>/dev/null
    echo "$FAILURES check(s) failed; screenshots in $MYH_ARTIFACTS"
    exit 1
fi
echo "single_e2e: all checks passed"
exit 0
