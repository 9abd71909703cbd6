#!/usr/bin/env bash
# A reminder store written by hand on the old platform: Windows-1252, CR LF, accented descriptions and times in the
# lenient forms people write (one-digit day and month, two-digit or missing year, no seconds, AM/PM). Under en_GB the
# real program fires the overdue entry, the notification is snoozed, a second entry fires later and saves the list
# with the snoozed copy; the store stays Windows-1252 and every character of every description survives both saves.
#
# Environment: MYH_BIN, MYH_CLOCKHOOK, MYH_SOURCE_DIR, MYH_ARTIFACTS; MYH_E2E_WM chooses the window manager (below).
# Exits 77 (skipped) when a tool it needs is
# missing.
set -uo pipefail
source "$(dirname "$0")/lib.sh"
e2e_begin oldstore --hook xdotool xwininfo openbox import iconv
named_window() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1; }
no_window() { [[ -z "$(named_window "$1")" ]]; }
has_window() { [[ -n "$(named_window "$1")" ]]; }
position_of() {
    [[ -n "${1:-}" ]] || return 1  # xwininfo without an id would wait for a click
    xwininfo -id "$1" | awk '/Absolute upper-left X/ {x = $4} /Absolute upper-left Y/ {y = $4} END {print x, y}'
}
window_shot() {  # window name
    local x y
    read -r x y < <(position_of "$1")
    eval "$(xdotool getwindowgeometry --shell "$1")"
    import -window root -crop "${WIDTH}x${HEIGHT}+$x+$y" +repage "$MYH_ARTIFACTS/$2.png" 2>/dev/null
}
click_in() {  # window x y
    local x y
    read -r x y < <(position_of "$1")
    xdotool mousemove "$((x + $2))" "$((y + $3))" click 1
}

e2e_make_app_folder
APP=$E2E_WORK/app
export HOME=$E2E_WORK/home XDG_CACHE_HOME=$E2E_WORK/cache XDG_RUNTIME_DIR=$E2E_WORK/run
mkdir -p "$HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset SESSION_MANAGER

# The store as written by hand. Event0 is long overdue; Event1 lies next year; Event2 is disabled; Event3 falls due
# while the program runs (a time of hour, minute and second with a one-digit day and month and a two-digit year).
FIRST="Café au lait — prêt à 8 h"
NEXT_YEAR="Crème brûlée, 5 €"
DISABLED="Übung für Zoë ½ h"
LATER="Thé « vert » ‰"
LATER_TIME=$(date -d '+50 sec' +'%-d/%-m/%y %-H:%M:%S')
NEXT_YEAR_TIME="1/1/$(date -d '+1 year' +%y) 9:00 PM"
e2e_write_cp1252 "$APP/Horavel.ini" <<INI
[General]
EventCount=4
[Event0]
Description=$FIRST
Time=5/1/26 8:00
Type=Once
FileName=n/a
TypeID=0
[Event1]
Description=$NEXT_YEAR
Time=$NEXT_YEAR_TIME
Type=Once
FileName=n/a
TypeID=0
[Event2]
Description=$DISABLED
Time=25/12 7:30
Type=Disabled
FileName=n/a
TypeID=3
[Event3]
Description=$LATER
Time=$LATER_TIME
Type=Once
FileName=n/a
TypeID=0
INI
cp "$APP/Horavel.ini" "$MYH_ARTIFACTS/Horavel.ini.before"

e2e_start_x || die "Xvfb did not start"
# MYH_E2E_WM: openbox (default), nofocus (openbox that gives new windows no focus) or none.
case "${MYH_E2E_WM:-openbox}" in
    openbox) e2e_start_wm ;;
    nofocus)
        cat >"$E2E_WORK/openbox.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc"><focus><focusNew>no</focusNew></focus></openbox_config>
XML
        openbox --sm-disable --config-file "$E2E_WORK/openbox.xml" >/dev/null 2>&1 &
        e2e_track $!
        sleep 0.5
        ;;
    none) ;;
    *) die "unknown MYH_E2E_WM '$MYH_E2E_WM'" ;;
esac
# The program under British formats: Qt reads them from the name alone, no system locale needs to be installed.
LC_ALL=en_GB.UTF-8 LANG=en_GB.UTF-8 e2e_start_program

# --- the overdue entry fires at the first tick ------------------------------------------------------------------------
NOTE=$(e2e_wait_for 30 has_window "Event notification" && named_window "Event notification") ||
    die "the overdue hand-written entry did not fire"
pass "the overdue entry (5/1/26 8:00) fired"
sleep 0.5
window_shot "$NOTE" notification-first
INI=$APP/Horavel.ini
e2e_wait_for 10 grep -q '^TypeID=-1' "$INI" && pass "the firing was saved" || fail "no save after the firing"
if TEXT=$(e2e_cp1252_text "$INI"); then
    pass "the saved store is still Windows-1252"
    for d in "$FIRST" "$NEXT_YEAR" "$DISABLED" "$LATER"; do
        grep -qxF "Description=$d" <<<"$TEXT" && pass "kept: $d" || fail "lost: $d"
    done
    # Texts the program did not change are written as they were, lenient forms included.
    grep -qxF "Time=$NEXT_YEAR_TIME" <<<"$TEXT" && grep -qxF "Time=25/12 7:30" <<<"$TEXT" &&
        pass "the other entries' times are kept as written" || fail "times changed: $(grep '^Time=' <<<"$TEXT")"
else
    fail "the store is no longer Windows-1252: $(head -c 400 "$INI" | od -c | head -n 8)"
fi

# --- Remind me in 5 minutes ---------------------------------------------------------------------------------------------
click_in "$NOTE" 400 35
e2e_wait_for 5 no_window "Event notification" && pass "5 min closed the notification" ||
    fail "the notification stayed open"

# The snooze is written at once: the postponed copy is in the store before anything else fires.
e2e_wait_for 10 grep -q '^EventCount=5' "$INI" && pass "the snoozed copy was saved at once" ||
    fail "EventCount is $(grep -a '^EventCount' "$INI")"

# --- the entry due 50 s after the start fires and saves the list, the snoozed copy with it --------------------------------
e2e_wait_for 90 has_window "Event notification" && pass "the entry written as $LATER_TIME fired" ||
    fail "the entry due at $LATER_TIME did not fire"
e2e_wait_for 10 bash -c '(($(grep -ac "^TypeID=-1" "$1") >= 2))' _ "$INI" && pass "the second firing was saved" ||
    fail "the second firing was not saved: $(grep -a '^TypeID' "$INI" | tr '\n' ' ')"
sleep 0.5
NOTE=$(named_window "Event notification") && window_shot "$NOTE" notification-second
e2e_screenshot desktop-second
cp "$INI" "$MYH_ARTIFACTS/Horavel.ini.after"
if TEXT=$(e2e_cp1252_text "$INI"); then
    pass "the store is Windows-1252 after the second save"
    [[ $(grep -cxF "Description=$FIRST" <<<"$TEXT") == 2 ]] && pass "the snoozed copy keeps every character" ||
        fail "the snoozed copy's description: $(grep '^Description=' <<<"$TEXT")"
    for d in "$NEXT_YEAR" "$DISABLED" "$LATER"; do
        grep -qxF "Description=$d" <<<"$TEXT" || fail "lost after the second save: $d"
    done
    # Every byte of the descriptions as the old platform wrote them.
    for d in "$FIRST" "$NEXT_YEAR" "$DISABLED" "$LATER"; do
        bytes=$(printf '%s' "Description=$d" | iconv -f UTF-8 -t CP1252 | od -An -tx1 | tr -d ' \n')
        od -An -tx1 "$INI" | tr -d ' \n' | grep -q "$bytes" || fail "the bytes of '$d' are not in the file"
    done
    grep -qxF 'TypeID=-2' <<<"$TEXT" && pass "the snoozed copy is stored as postponed" || fail "no postponed copy"
else
    fail "the store is no longer Windows-1252 after the second save"
fi
grep -qa $'\xEF\xBF\xBD' "$INI" && fail "a replacement character was written"

if ((FAILURES > 0)); then
    cp "$E2E_WORK/program.log" "$MYH_ARTIFACTS/" 2>/dev/null
    echo "$FAILURES check(s) failed; screenshots and logs in $MYH_ARTIFACTS"
    exit 1
fi
echo "oldstore_e2e: all checks passed"
exit 0
