#!/usr/bin/env bash
# A laptop's week with its reminders, on the real program under a virtual X server, openbox set not to focus new
# windows, and a tray:
#   1. the program is stopped (SIGSTOP, as a closed lid stops it) across a daily reminder's due moment and continued
#      ten seconds later: the reminder fires then and stays a reminder of its own time of day;
#   2. two reminders are due in the same tick: the notification shows the first; "Disable event" and "Close window"
#      disable that one, and the second comes up in its place: "Close window" leaves it as it is.
#
# Environment: MYH_BIN, MYH_CLOCKHOOK, MYH_SOURCE_DIR, MYH_ARTIFACTS. Exits 77 (skipped) when a tool it needs is
# missing.
set -uo pipefail
source "$(dirname "$0")/lib.sh"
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

e2e_start_x || die "Xvfb did not start"
e2e_start_wm_config nofocus
e2e_start_tray

# --- 1: stopped across a due moment ---------------------------------------------------------------------------------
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

# --- 2: two due in one tick -----------------------------------------------------------------------------------------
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

if ((FAILURES > 0)); then
    cp "$E2E_WORK/program.log" "$INI" "$MYH_ARTIFACTS/" 2>/dev/null
    echo "$FAILURES check(s) failed; screenshots and logs in $MYH_ARTIFACTS"
    exit 1
fi
echo "week_e2e: all checks passed"
exit 0
