#!/usr/bin/env bash
# The program under Xfce's window manager and panel (xfwm4, xfce4-panel) on a private session bus: the panel's tray is
# a StatusNotifierItem host, which draws the icon's menu itself from what the program publishes over D-Bus
# (com.canonical.dbusmenu). Checked: one item registered, its menu with the next reminder's caption as the panel reads
# it, the panel's own menu drawn from it, the panel's clicks ("Restore", "Quit", one or two activations), and the
# program's icon on its windows (_NET_WM_ICON).
#
# Environment: MYH_BIN, MYH_CLOCKHOOK, MYH_SOURCE_DIR, MYH_ARTIFACTS. Exits 77 (skipped) when a tool is missing.
set -uo pipefail
source "$(dirname "$0")/lib.sh"
e2e_begin sni-panel --hook xdotool xwininfo xprop xfwm4 xfce4-panel dbus-daemon gdbus import convert
unset SESSION_MANAGER

e2e_make_app_folder
mkdir -p "$E2E_WORK/home" "$E2E_WORK/data" "$E2E_WORK/cache"
export HOME=$E2E_WORK/home XDG_DATA_HOME=$E2E_WORK/data XDG_CACHE_HOME=$E2E_WORK/cache
cat >"$E2E_WORK/app/Horavel.ini" <<'EOF'
[General]
EventCount=2
[Event0]
Description=Dentist_appointment
Time=1 Jun 2030 09:00:00
Type=Once
FileName=n/a
TypeID=0
[Event1]
Description=Already done
Time=1 Jan 2030 09:00:00
Type=Triggered
FileName=n/a
TypeID=-1
EOF

# The session bus the panel and the program share; the panel's settings daemon is started on it by D-Bus.
dbus-daemon --session --nofork --nopidfile --address="unix:path=$E2E_WORK/run/bus" >"$E2E_WORK/bus.log" 2>&1 &
e2e_track $!
export DBUS_SESSION_BUS_ADDRESS=unix:path=$E2E_WORK/run/bus
e2e_wait_for 10 test -S "$E2E_WORK/run/bus" || die "the session bus did not start"
on_bus() { gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner "$1" 2>/dev/null | grep -q true; }

e2e_start_x || die "Xvfb did not start"
xfwm4 --compositor=off >"$E2E_WORK/xfwm4.log" 2>&1 &
e2e_track $!
e2e_wait_for 10 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"' || die "xfwm4 did not start"
xfce4-panel >"$E2E_WORK/panel.log" 2>&1 &
e2e_track $!
e2e_wait_for 20 on_bus org.kde.StatusNotifierWatcher || die "the panel's tray did not come up"

e2e_start_program
MAIN=$(e2e_wait_window MyHoravel) || die "the main window did not show"

# --- the item and its menu, as the panel reads them -------------------------------------------------------------------
watcher() {
    gdbus call --session --dest org.kde.StatusNotifierWatcher --object-path /StatusNotifierWatcher \
        --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierWatcher RegisteredStatusNotifierItems
}
registered() { watcher | grep -q StatusNotifierItem; }
e2e_wait_for 20 registered || die "no item registered with the panel: $(watcher)"
ITEMS=$(watcher)
COUNT=$(grep -o "org.kde.StatusNotifierItem-" <<<"$ITEMS" | wc -l)
((COUNT == 1)) && pass "one item in the panel" || fail "the panel holds $COUNT items: $ITEMS"
ITEM=$(sed -n "s/.*'\([^'/]*StatusNotifierItem[^'/]*\)\(\/StatusNotifierItem\)\?'.*/\1/p" <<<"$ITEMS")
item_get() {
    gdbus call --session --dest "$ITEM" --object-path /StatusNotifierItem \
        --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem "$1"
}
MENU=$(item_get Menu | sed -n "s/.*objectpath '\([^']*\)'.*/\1/p")
[[ -n "$MENU" && "$MENU" != /NO_DBUSMENU ]] && pass "the item publishes its menu at $MENU" || fail "Menu: $(item_get Menu)"
menu() { gdbus call --session --dest "$ITEM" --object-path "$MENU" --method "com.canonical.dbusmenu.$1" "${@:2}"; }
menu AboutToShow 0 >/dev/null
LAYOUT=$(menu GetLayout -- 0 -1 "['label', 'type']")
echo "$LAYOUT" >"$MYH_ARTIFACTS/layout.txt"
# (uint32 1, (0, {...}, [<(1, {'label': <'(1 Jun 2030 ...) Dentist__appointment'>}, @av [])>, <(2, ...
entries=$(grep -o "<([0-9]*, {[^}]*}" <<<"$LAYOUT" | sed "s/<(\([0-9]*\), {'label': <'\(.*\)'>}/\1 \2/; s/<(\([0-9]*\), {'type': <'separator'>}/\1 -/")
echo "$entries"
EXPECTED="1 (1 Jun 2030 09:00:00) Dentist__appointment
2 -
3 Show clock
4 Events
5 _Restore
6 -
7 _Quit"
if [[ "$entries" == "$EXPECTED" ]]; then
    pass "the menu as the panel reads it: next reminder, Show clock, Events, Restore, Quit"
else
    fail "the published menu: $LAYOUT"
fi
id_of() { awk -v label="$1" '$2 == label {print $1}' <<<"$entries"; }
RESTORE=$(id_of _Restore)
QUIT=$(id_of _Quit)

# --- the program's icon on its windows --------------------------------------------------------------------------------
CLOCK=$(e2e_wait_for 10 e2e_clock >/dev/null && e2e_clock)
for w in "$MAIN" "$CLOCK"; do
    ICON_SIZES=$([[ -n "$w" ]] && xprop -id "$w" _NET_WM_ICON 2>/dev/null | grep -o "Icon ([0-9]* x [0-9]*)" | tr '\n' ' ')
    if [[ "$ICON_SIZES" == *"Icon (48 x 48)"* ]]; then
        pass "window $w carries the program's icon"
    else
        fail "window $w has no _NET_WM_ICON"
    fi
done

# --- the panel draws the menu: a right click on the icon, found by its green ring in the right half of the panel ------
icon_spot() {
    import -window root -crop 512x30+512+0 +repage "$E2E_WORK/bar.png" 2>/dev/null || return 1
    convert "$E2E_WORK/bar.png" -fuzz 25% -fill black +opaque '#00FF00' -fill white -opaque '#00FF00' \
        -format '%@' info: 2>/dev/null | sed -n 's/^\([0-9]*\)x\([0-9]*\)+\([0-9]*\)+\([0-9]*\)$/\1 \2 \3 \4/p' |
        awk '$1 > 3 && $1 < 40 {print 512 + $3 + int($1 / 2), $4 + int($2 / 2)}'
}
SPOT=$(e2e_wait_for 10 icon_spot >/dev/null && icon_spot)
panel_menu() {  # an override-redirect window of the panel (its tray runs in a wrapper process) over 100 pixels high
    local id
    for id in $(xdotool search --onlyvisible --class 'wrapper|panel' 2>/dev/null); do
        xwininfo -id "$id" 2>/dev/null | grep -q 'Override Redirect State: yes' || continue
        eval "$(xdotool getwindowgeometry --shell "$id" 2>/dev/null)" || continue
        ((HEIGHT >= 100)) && return 0
    done
    return 1
}
if [[ -n "$SPOT" ]]; then
    read -r IX IY <<<"$SPOT"
    xdotool mousemove "$IX" "$IY" click 3
    no_panel_menu() { ! panel_menu; }
if e2e_wait_for 10 panel_menu; then
        sleep 0.5
        e2e_screenshot panel-menu
        pass "the panel draws the program's menu"
        xdotool key Escape
        e2e_wait_for 5 no_panel_menu || xdotool mousemove 300 600 click 1
        sleep 0.5
    else
        fail "a right click on the icon opened no menu"
    fi
else
    fail "the icon was not found in the panel"
fi

# --- the panel's clicks --------------------------------------------------------------------------------------------------
in_tray() { ! e2e_viewable "$MAIN"; }
shown() { e2e_viewable "$MAIN"; }
to_tray() {  # "Run in background", the fifth button of the toolbar under the menu bar
    e2e_click_in "$MAIN" 191 45
    e2e_wait_for 10 in_tray && [[ "$(e2e_layout_value 'Window State')" == 0 ]]
}
to_tray || fail "minimizing did not put the program in the tray"
menu Event "$RESTORE" clicked "<0>" 0 >/dev/null
e2e_wait_for 10 shown && [[ "$(e2e_layout_value 'Window State')" == 1 ]] && pass "the panel's \"Restore\" restores" ||
    fail "\"Restore\" chosen in the panel did not restore"

to_tray || fail "minimizing did not put the program in the tray"
activate() { gdbus call --session --dest "$ITEM" --object-path /StatusNotifierItem \
    --method org.kde.StatusNotifierItem.Activate 0 0 >/dev/null; }
activate
activate
e2e_wait_for 10 shown && pass "two activations (the panel's double-click) restore" ||
    fail "two activations did not restore"
# A host that reports each click of a double click: the second activation comes while the window is being mapped, or
# once it is up. Whatever the gap, the program ends up shown and stays so.
for gap in 0.12 0.3 1; do
    to_tray || fail "minimizing did not put the program in the tray"
    activate
    sleep "$gap"
    activate
    if e2e_wait_for 10 shown && sleep 1 && shown && [[ "$(e2e_layout_value 'Window State')" == 1 ]]; then
        pass "two activations $gap s apart restore"
    else
        fail "two activations $gap s apart left the main window hidden"
    fi
done
if [[ -n "${SPOT:-}" ]]; then
    to_tray || fail "minimizing did not put the program in the tray"
    xdotool mousemove "$IX" "$IY" click 1
    e2e_wait_for 10 shown && pass "a click on the icon in the panel restores" || fail "a click on the panel's icon did not restore"
fi
e2e_screenshot restored

to_tray || fail "minimizing did not put the program in the tray"
menu Event "$QUIT" clicked "<0>" 0 >/dev/null
if e2e_wait_program_end 10; then
    pass "the panel's \"Quit\" ends the program"
    [[ "$(e2e_layout_value 'Window State')" == 0 ]] || fail "quitting from the tray did not leave Window State 0"
else
    fail "\"Quit\" chosen in the panel did not end the program"
fi

if ((FAILURES > 0)); then
    echo "$FAILURES failure(s); screenshots in $MYH_ARTIFACTS"
    exit 1
fi
echo "all panel checks passed"
