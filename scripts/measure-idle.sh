#!/usr/bin/env bash
# Idle cost of the real program under a virtual X server, asleep in the tray with the floating clock shown, beside a
# bare Qt window with a 250 ms timer and beside `xclock -update 1`, all measured in the same run.
#   scripts/measure-idle.sh [seconds]      (default 60; needs a build in build/ with MYH_BUILD_BENCH=ON)
# Prints CPU per cent of one core and RSS for each, and exits non-zero when the goals are missed:
# CPU at most 0.3 %, RSS at most 1.15 x the bare Qt window.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_TO_MEASURE=${1:-60}
BUILD=${MYH_BUILD_DIR:-build}
export MYH_BIN=${MYH_BIN:-$PWD/$BUILD/myhoravel}
export MYH_CLOCKHOOK=${MYH_CLOCKHOOK:-$PWD/$BUILD/tests/e2e/libclockhook.so}
export MYH_SOURCE_DIR=$PWD
export MYH_ARTIFACTS=${MYH_ARTIFACTS:-$PWD/$BUILD/e2e-artifacts}
BARE=${MYH_BARE:-$PWD/$BUILD/bench/idle_bare_window}
source tests/e2e/lib.sh
e2e_require Xvfb xdpyinfo openbox trayer xclock setpriv unshare ip
[[ -x "$BARE" ]] || { echo "build $BARE first (cmake -DMYH_BUILD_BENCH=ON)"; exit 2; }
e2e_enter_netns "$@"
trap e2e_cleanup EXIT

ticks_of() { awk '{print $14 + $15}' "/proc/$1/stat"; }
rss_of() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status"; }
clk_tck=$(getconf CLK_TCK)

e2e_make_app_folder
printf '[Layout]\nWindow State=0\nClock State=1\n' >"$E2E_WORK/app/timesync.ini"
e2e_start_x
e2e_start_wm
e2e_start_tray
e2e_start_program
"$BARE" >/dev/null 2>&1 &
bare_pid=$!
e2e_track $bare_pid
xclock -update 1 >/dev/null 2>&1 &
xclock_pid=$!
e2e_track $xclock_pid

sleep 5  # start-up settles; the program goes to the tray at its first activation
pids=("$E2E_PROGRAM_PID" "$bare_pid" "$xclock_pid")
names=("MyHoravel" "bare Qt window" "xclock -update 1")
declare -a t0
for i in "${!pids[@]}"; do t0[i]=$(ticks_of "${pids[i]}"); done
sleep "$SECONDS_TO_MEASURE"
printf '%-20s %10s %10s\n' "process" "CPU %" "RSS KiB"
declare -a cpu rss
for i in "${!pids[@]}"; do
    t1=$(ticks_of "${pids[i]}")
    cpu[i]=$(echo "scale=3; 100 * ($t1 - ${t0[i]}) / $clk_tck / $SECONDS_TO_MEASURE" | bc)
    rss[i]=$(rss_of "${pids[i]}")
    printf '%-20s %10s %10s\n' "${names[i]}" "${cpu[i]}" "${rss[i]}"
    # MYH_IDLE_SMAPS=<folder> keeps each process's memory map for a breakdown of where the RSS lies.
    [[ -n "${MYH_IDLE_SMAPS:-}" ]] && mkdir -p "$MYH_IDLE_SMAPS" && cp "/proc/${pids[i]}/smaps" "$MYH_IDLE_SMAPS/$i.smaps"
done
ratio=$(echo "scale=3; ${rss[0]} / ${rss[1]}" | bc)
echo "RSS ratio MyHoravel / bare Qt window: $ratio"
ok=1
(($(echo "${cpu[0]} <= 0.3" | bc))) || { echo "CPU goal missed"; ok=0; }
(($(echo "$ratio <= 1.15" | bc))) || { echo "RSS goal missed"; ok=0; }
((ok)) && echo "idle goals met"
((ok))
