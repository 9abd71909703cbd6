#!/usr/bin/env bash
# The real program under a virtual X server: "Resync now" against xinetd's time service on 127.0.0.1, which answers
# the true time, stores "Last Sync" and leaves the right clock alone (the hook would record a request; the clock is
# never really set); with the server gone, nothing is set or stored.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_begin sync xdotool openbox import xinetd

e2e_make_app_folder
e2e_start_time_service 37 || { echo "time service did not start"; exit 1; }
e2e_start_x
e2e_start_wm
e2e_start_program

wid=$(e2e_wait_window MyHoravel) || { cat "$E2E_WORK/program.log"; echo "main window did not appear"; exit 1; }
sleep 1
eval "$(xdotool getwindowgeometry --shell "$wid")"
# The client area is the menu bar, the 339-pixel picture panel and the 22-pixel status bar.
menubar=$((HEIGHT - 339 - 22))
xdotool mousemove --window "$wid" 20 $((menubar + 20)) click 1

registry="$XDG_CONFIG_HOME/MyHoravel/registry.reg"
if ! e2e_wait_for 15 grep -q '"Last Sync"=hex:' "$registry"; then
    e2e_screenshot sync-failed
    echo "Last Sync was not stored"
    exit 1
fi
e2e_screenshot main-window-synced
[[ -s "$E2E_WORK/clock.log" ]] && { echo "a right clock was set: $(cat "$E2E_WORK/clock.log")"; exit 1; }
stored=$(grep '"Last Sync"' "$registry")

# The server gone: the run fails, nothing more is set or stored.
kill "$E2E_XINETD_PID"
wait "$E2E_XINETD_PID" 2>/dev/null || true
sleep 1.5
xdotool mousemove --window "$wid" 20 $((menubar + 20)) click 1
sleep 3
e2e_screenshot main-window-failed
[[ -s "$E2E_WORK/clock.log" ]] && { echo "the clock was set without a server"; exit 1; }
[[ "$(grep '"Last Sync"' "$registry")" == "$stored" ]] || { echo "Last Sync changed after a failed run"; exit 1; }
echo "sync_e2e: ok"
