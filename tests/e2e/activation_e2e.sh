#!/usr/bin/env bash
# The tray item's activations however a host sends them: some report each click of a double click as an activation of
# its own, others one per click. Under each window manager (openbox, xfwm4, kwin_x11, mutter) with a StatusNotifierItem
# watcher on a private session bus, the program goes to the tray (by "Run in background", or by a start in the tray)
# and gets one activation, or two at gaps from none to a second: it must end up shown, and stay shown, every time.
#
# Environment: MYH_BIN, MYH_CLOCKHOOK, MYH_SOURCE_DIR, MYH_ARTIFACTS. Exits 77 (skipped) when a tool is missing.
set -uo pipefail
source "$(dirname "$0")/lib.sh"
[[ -x /usr/bin/python3 ]] && /usr/bin/python3 -c 'import dbus, gi' 2>/dev/null || e2e_skip "python3-dbus is missing"
e2e_begin activation --hook xdotool xwininfo dbus-daemon gdbus openbox
unset SESSION_MANAGER

WMS=()
for wm in ${MYH_E2E_WMS:-openbox xfwm4 kwin_x11 mutter}; do
    if command -v "$wm" >/dev/null 2>&1; then
        WMS+=("$wm")
    elif [[ "${CI:-}" == true ]]; then
        fail "$wm is not installed"
    fi
done

start_wm() {
    case $1 in
        openbox) openbox --sm-disable >"$E2E_WORK/wm.log" 2>&1 & ;;
        xfwm4) xfwm4 --replace --compositor=off >"$E2E_WORK/wm.log" 2>&1 & ;;
        kwin_x11) QT_QPA_PLATFORM=xcb kwin_x11 --replace >"$E2E_WORK/wm.log" 2>&1 & ;;
        mutter) mutter --x11 --replace --sm-disable >"$E2E_WORK/wm.log" 2>&1 & ;;
    esac
    e2e_track $!
    e2e_wait_for 40 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"'
}

for wm in "${WMS[@]}"; do
    e2e_make_app_folder
    mkdir -p "$E2E_WORK/home" "$E2E_WORK/data"
    export HOME=$E2E_WORK/home XDG_DATA_HOME=$E2E_WORK/data
    e2e_start_session_bus || die "the session bus did not start"
    REGISTERED=$E2E_WORK/registered.log
    : >"$REGISTERED"
    /usr/bin/python3 "$MYH_SOURCE_DIR/tests/e2e/sni_watcher.py" "$REGISTERED" >"$E2E_WORK/watcher.log" 2>&1 &
    e2e_track $!
    e2e_wait_for 10 gdbus introspect --session --dest org.kde.StatusNotifierWatcher \
        --object-path /StatusNotifierWatcher >/dev/null 2>&1 || die "the watcher did not come up"
    e2e_start_x || die "Xvfb did not start"
    start_wm "$wm" || { fail "$wm did not start"; e2e_cleanup; rm -rf "$E2E_WORK"; continue; }
    e2e_start_program
    MAIN=$(e2e_wait_window MyHoravel) || die "$wm: the main window did not show"
    e2e_wait_for 20 test -s "$REGISTERED" || die "$wm: no item registered"
    read -r ITEM _ <"$REGISTERED"
    activate() { gdbus call --session --dest "$ITEM" --object-path /StatusNotifierItem \
        --method org.kde.StatusNotifierItem.Activate 0 0 >/dev/null; }
    state_is() { [[ "$(e2e_layout_value 'Window State')" == "$1" ]]; }
    # The main window among the program's mapped windows, by its title and size (the clock shares the title; after a
    # new start the main window is another).
    main_visible() {
        local id
        for id in $(xdotool search --onlyvisible --pid "$E2E_PROGRAM_PID" --name '^MyHoravel$' 2>/dev/null); do
            eval "$(xdotool getwindowgeometry --shell "$id" 2>/dev/null)" || continue
            ((WIDTH > 240 && HEIGHT > 300)) && { echo "$id"; return 0; }
        done
        return 1
    }
    in_tray() { e2e_program_alive && ! main_visible >/dev/null; }
    shown() { main_visible >/dev/null; }
    # Shown now, and still so a moment later (a late hide would come within that).
    stays_shown() { e2e_wait_for 10 shown && sleep 1.5 && shown; }
    to_tray() {  # "Run in background", the fifth button of the toolbar under the menu bar
        e2e_wait_for 10 shown || { echo "not shown before minimizing"; return 1; }
        sleep 0.5
        MAIN=$(main_visible)
        e2e_click_in "$MAIN" 191 45
        e2e_wait_for 10 in_tray || { echo "still shown"; return 1; }
        e2e_wait_for 5 state_is 0 || { echo "Window State $(e2e_layout_value 'Window State')"; return 1; }
    }
    # A start in the tray: the program last ran there.
    start_in_tray() {
        to_tray || return 1
        kill -TERM "$E2E_PROGRAM_PID"
        e2e_wait_program_end 10 || { echo "did not end"; return 1; }
        : >"$REGISTERED"
        e2e_start_program
        e2e_wait_for 20 test -s "$REGISTERED" || { echo "no item registered"; return 1; }
        read -r ITEM _ <"$REGISTERED"
        # In the tray once its first activation has sent it there and brought the floating clock back on top.
        in_tray_with_clock() { in_tray && [[ -n "$(e2e_clock)" ]]; }
        e2e_wait_for 20 in_tray_with_clock || { echo "not in the tray"; return 1; }
    }
    for way in to_tray start_in_tray; do
    for gap in once 0 0.12 0.3 1; do
        $way || { fail "$wm: minimizing ($way) did not put the program in the tray"; continue; }
        activate
        if [[ "$gap" != once ]]; then
            sleep "$gap"
            activate
        fi
        if stays_shown && [[ "$(e2e_layout_value 'Window State')" == 1 ]]; then
            pass "$wm: activation ($gap) after $way restores"
        else
            fail "$wm: activation ($gap) left the main window hidden (Window State $(e2e_layout_value 'Window State'))"
        fi
    done
    done
    # Three in quick succession (a host that adds a click for the double click itself).
    to_tray || fail "$wm: minimizing did not put the program in the tray"
    activate
    sleep 0.12
    activate
    sleep 0.12
    activate
    stays_shown && pass "$wm: three activations restore" || fail "$wm: three activations left the main window hidden"
    e2e_program_alive || fail "$wm: the program ended"
    cp "$E2E_WORK/program.log" "$MYH_ARTIFACTS/program-$wm.log" 2>/dev/null
    e2e_cleanup
    rm -rf "$E2E_WORK"
done

if ((FAILURES > 0)); then
    echo "$FAILURES failure(s); screenshots in $MYH_ARTIFACTS"
    exit 1
fi
echo "all activation checks passed"
