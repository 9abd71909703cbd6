#!/usr/bin/env bash
# What kinds of controls cost in resident memory, under a virtual X server: the bare window of measure-idle.sh,
# then the program's kinds of controls added one group at a time, then the list view on its own.
#   scripts/measure-widget-cost.sh      (needs a build in build/ with MYH_BUILD_BENCH=ON)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${MYH_BUILD_DIR:-build}
COST=$PWD/$BUILD/bench/idle_widget_cost
source tests/e2e/lib.sh
e2e_require Xvfb xdpyinfo
[[ -x "$COST" ]] || { echo "build $COST first (cmake -DMYH_BUILD_BENCH=ON)"; exit 2; }
trap e2e_cleanup EXIT
e2e_start_x

# Median of three runs, in KiB.
rss_of() {
    local runs=() i
    for i in 1 2 3; do runs+=("$("$COST" "$@" 2>/dev/null)"); done
    printf '%s\n' "${runs[@]}" | sort -n | sed -n 2p
}

printf '%-44s %10s %10s\n' "controls" "RSS KiB" "added"
previous=""
parts=()
for step in none main dialogs editor tree; do
    [[ $step != none ]] && parts+=("$step")
    rss=$(rss_of "${parts[@]}")
    label="bare window${parts[*]:+ + ${parts[*]}}"
    printf '%-44s %10s %10s\n' "$label" "$rss" "${previous:+$((rss - previous))}"
    previous=$rss
done
bare=$(rss_of)
tree=$(rss_of tree)
printf '%-44s %10s %10s\n' "bare window + tree alone" "$tree" "$((tree - bare))"
