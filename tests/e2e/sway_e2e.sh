#!/usr/bin/env bash
# sway (wlroots), headless, with the program on its XWayland and the README's lines for sway in its configuration:
#   the floating clock floats where it was stored, on every workspace, without taking the focus when it comes up;
#   moved by the user, its new place is stored and it opens there again; its frame comes and goes around the same
#   corner.
# sway refuses to run as root: it runs as the unprivileged user nobody, and lets root's program in to its X server.
#
# Environment: MYH_BIN, MYH_CLOCKHOOK, MYH_SOURCE_DIR, MYH_ARTIFACTS. Exits 77 (skipped) when a tool is missing.
set -uo pipefail
source "$(dirname "$0")/lib.sh"
e2e_begin sway --hook sway swaymsg Xwayland xhost xdotool xwininfo python3 setpriv
e2e_make_app_folder
APP=$E2E_WORK/app
unset DISPLAY WAYLAND_DISPLAY SWAYSOCK I3SOCK SESSION_MANAGER QT_QPA_PLATFORM

SWAY_USER=nobody
SWAY_UID=$(id -u "$SWAY_USER") || e2e_skip "no user $SWAY_USER"
SWAY_GID=$(id -g "$SWAY_USER")
SWAY_RUN=$E2E_WORK/sway
chmod 711 "$E2E_WORK"
mkdir -m 700 "$SWAY_RUN"
# The README's lines for sway, as a user would paste them.
RULES=$(sed -n '/^ *```sway$/,/^ *```$/p' "$MYH_SOURCE_DIR/README.md" | grep -v '^ *```' | sed 's/^ *//')
[[ -n "$RULES" ]] || die "the README gives no lines for sway"
echo "the README's lines for sway:"
echo "$RULES"
cat >"$SWAY_RUN/config" <<CONF
xwayland force
output HEADLESS-1 resolution 1024x768
$RULES
exec sh -c 'for i in \$(seq 100); do xhost +si:localuser:root >/dev/null 2>&1 && break; sleep 0.1; done; echo "\$DISPLAY" >$SWAY_RUN/display'
CONF
chown -R "$SWAY_UID:$SWAY_GID" "$SWAY_RUN"
env -i PATH="$PATH" HOME="$SWAY_RUN" XDG_RUNTIME_DIR="$SWAY_RUN" WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 \
    WLR_RENDERER=pixman setpriv --reuid="$SWAY_UID" --regid="$SWAY_GID" --clear-groups \
    sway -c "$SWAY_RUN/config" >"$E2E_WORK/sway.log" 2>&1 &
e2e_track $!
e2e_wait_for 30 test -s "$SWAY_RUN/display" || { tail -n 20 "$E2E_WORK/sway.log"; die "sway's XWayland did not come up"; }
export DISPLAY=$(cat "$SWAY_RUN/display")
SWAYSOCK=$(ls "$SWAY_RUN"/sway-ipc.*.sock 2>/dev/null | head -n1)
export SWAYSOCK WAYLAND_DISPLAY=wayland-1 XDG_SESSION_TYPE=wayland
e2e_wait_for 10 xdpyinfo >/dev/null 2>&1 || die "sway's X server on $DISPLAY does not let the test in"

# The clock's container in sway's tree: "window x y sticky workspace border", x y being its corner, title bar included.
sway_clock() {
    swaymsg -t get_tree 2>/dev/null | python3 -c '
import json, sys
def walk(node, workspace):
    if node.get("type") == "workspace":
        workspace = node.get("name")
    r, w, d = node.get("rect", {}), node.get("window_rect", {}), node.get("deco_rect", {})
    if node.get("window") and w.get("width") == 195 and w.get("height") == 54:
        print(node["window"], r["x"], r["y"] - d.get("height", 0), node.get("sticky"), workspace, node.get("border"),
              node.get("type"), node.get("focused"))
        return True
    return any(walk(c, workspace) for c in node.get("nodes", []) + node.get("floating_nodes", []))
walk(json.load(sys.stdin), None)'
}
clock_field() { sway_clock | awk -v f="$1" '{print $f}'; }
clock_at() { [[ "$(clock_field 2) $(clock_field 3)" == "$1" ]]; }
has_clock() { [[ -n "$(sway_clock)" ]]; }
framed() { [[ "$(clock_field 6)" == normal ]]; }
bare() { [[ -n "$(sway_clock)" && "$(clock_field 6)" != normal ]]; }
main_id() { xdotool search --onlyvisible --name '^MyHoravel$' 2>/dev/null | head -n1; }
start_with_place() {  # left top
    printf '[Layout]\nWindow State=1\nClock State=1\nLeft=%s\nTop=%s\n' "$1" "$2" >"$APP/timesync.ini"
    e2e_start_program
    e2e_wait_for 30 has_clock || die "no floating clock in sway's tree"
}
end_program() {
    kill -TERM "$E2E_PROGRAM_PID"
    e2e_wait_program_end 20 || die "the program did not end on SIGTERM"
}
stored_place() { echo "$(e2e_layout_value Left) $(e2e_layout_value Top)"; }

start_with_place 300 200
if e2e_wait_for 5 clock_at "300 200"; then
    pass "the clock floats where it was stored (300 200)"
else
    fail "the clock floats at $(clock_field 2) $(clock_field 3), not at its stored 300 200"
fi
[[ "$(clock_field 7)" == floating_con ]] && pass "it floats" || fail "the clock is a $(clock_field 7), not floating"
[[ "$(clock_field 4)" == True ]] && pass "it is on every workspace (sticky)" || fail "the clock is not sticky"
[[ "$(clock_field 8)" == False ]] && pass "it did not take the focus" || fail "the clock took the focus"
swaymsg -q workspace 2
if [[ "$(clock_field 5)" == 2 ]] && clock_at "300 200"; then
    pass "on another workspace the clock is there, in its place"
else
    fail "on workspace 2 the clock is on workspace $(clock_field 5) at $(clock_field 2) $(clock_field 3)"
fi
swaymsg -q workspace 1

# The user moves it (as sway's drag does); the place is stored at the end and used at the next start.
swaymsg -q "[id=$(clock_field 1)] move absolute position 500 300"
e2e_wait_for 5 clock_at "500 300" || fail "sway did not move the clock"
sleep 0.5
end_program
[[ "$(stored_place)" == "500 300" ]] && pass "moved to 500 300, the place stored is 500 300" ||
    fail "moved to 500 300, the place stored is $(stored_place)"
start_with_place "$(e2e_layout_value Left)" "$(e2e_layout_value Top)"
e2e_wait_for 5 clock_at "500 300" && pass "the clock opens where it was moved to" ||
    fail "the restarted clock floats at $(clock_field 2) $(clock_field 3), not 500 300"

# A click gives the frame (sway's title bar) around the same corner; the main window taking the focus takes it away,
# and the clock stands where it stood. No pointer exists on a headless sway: the click is sent to the window, and
# the focus is given by sway's commands.
for round in 1 2; do
    # The X server's own pointer goes over the time first: the event carries the place of the pointer. A sent event
    # carries no time either, so Qt would take two clicks at one place for a double click: each round clicks elsewhere.
    xdotool mousemove $((560 + round * 40)) 318
    xdotool click --window "$(clock_field 1)" 1
    e2e_wait_for 10 framed || { fail "round $round: a click gave the clock no frame"; break; }
    e2e_wait_for 5 clock_at "500 300" && pass "round $round: the frame comes around the clock's corner" ||
        fail "round $round: framed, the clock's corner is at $(clock_field 2) $(clock_field 3), not 500 300"
    swaymsg -q "[id=$(clock_field 1)] focus"
    sleep 0.3
    swaymsg -q "[id=$(main_id)] focus"
    e2e_wait_for 10 bare || { fail "round $round: focusing the main window left the frame"; break; }
    e2e_wait_for 5 clock_at "500 300" && pass "round $round: without the frame the clock stands at 500 300 again" ||
        fail "round $round: without the frame the clock crept to $(clock_field 2) $(clock_field 3)"
done
end_program
[[ "$(stored_place)" == "500 300" ]] && pass "after the framings the place stored is 500 300" ||
    fail "after the framings the place stored is $(stored_place), not 500 300"

if ((FAILURES > 0)); then
    echo "$FAILURES check(s) failed under sway"
    exit 1
fi
echo "sway_e2e: all checks passed"
exit 0
