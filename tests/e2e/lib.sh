# Shared helpers of the end-to-end scripts: a private network namespace, a virtual X server with a window manager
# and a tray, the real program in a temporary app folder. Every process started here is ended by its PID.

E2E_PIDS=()

# xdotool's search walks the window tree and, when a window goes away meanwhile (the program makes its clock a new
# window at each frame change, and a menu one at each opening), ends with an X error having printed nothing: a check
# would take that for "no such window". A search that met one is made again.
xdotool() {
    [[ "${1:-}" == search ]] || {
        command xdotool "$@"
        return
    }
    local errors="${TMPDIR:-/tmp}/e2e-xdotool.$BASHPID" try out rc
    for try in 1 2 3 4 5 6 7 8 9 10; do
        out=$(command xdotool "$@" 2>"$errors")
        rc=$?
        if ! grep -q 'X Error of failed request' "$errors" 2>/dev/null; then
            cat "$errors" >&2
            break
        fi
    done
    rm -f "$errors"
    [[ -n "$out" ]] && printf '%s\n' "$out"
    return $rc
}

# A scenario's checks: pass prints one that held; fail counts one that did not and keeps a screenshot of it.
FAILURES=0
fail() {
    echo "FAIL: $*"
    FAILURES=$((FAILURES + 1))
    e2e_screenshot "failure-$FAILURES"
}
pass() { echo "ok: $*"; }

# A scenario that cannot run here skips (exit 77); under CI (CI=true) the suite must run whole, so it fails instead,
# naming what is missing.
e2e_skip() {
    if [[ "${CI:-}" == true ]]; then
        echo "FAIL: $* (CI=true: nothing may be skipped; scripts/install-deps.sh --tests installs the test tools)"
        exit 1
    fi
    echo "SKIP: $*"
    exit 77
}

e2e_require() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null 2>&1 || e2e_skip "$tool is not installed"
    done
}

# Re-runs the calling script inside a network namespace of its own with only loopback up, so nothing it starts can
# reach another address.
e2e_enter_netns() {
    if [[ -z "${MYH_IN_NETNS:-}" ]]; then
        exec unshare -n -- env MYH_IN_NETNS=1 bash -c 'ip link set lo up && exec bash "$0" "$@"' "$0" "$@"
    fi
}

# The start every scenario shares: skips (exit 77) when a tool, the program, the clock hook (with --hook) or network
# namespaces are missing; re-runs the script in a loopback-only namespace; pictures go to $MYH_ARTIFACTS/NAME; at exit
# every process started here ends and the app folder goes; a fixed locale and zone.
#   e2e_begin NAME [--hook] TOOL...
e2e_begin() {
    local name=$1
    shift
    if [[ "${1:-}" == --hook ]]; then
        shift
        [[ -n "${MYH_CLOCKHOOK:-}" && -f "$MYH_CLOCKHOOK" ]] || e2e_skip "MYH_CLOCKHOOK does not name the clock hook"
    fi
    e2e_require Xvfb xdpyinfo setpriv unshare ip "$@"
    [[ -n "${MYH_BIN:-}" && -x "$MYH_BIN" ]] || e2e_skip "MYH_BIN does not name the program"
    unshare -n -- true 2>/dev/null || e2e_skip "cannot make a network namespace"
    e2e_enter_netns
    MYH_ARTIFACTS=${MYH_ARTIFACTS:-$PWD/e2e-artifacts}/$name
    mkdir -p "$MYH_ARTIFACTS"
    trap e2e_finish EXIT
    export LC_ALL=C.UTF-8 LANG=C.UTF-8 TZ=UTC0
}

e2e_finish() {
    e2e_cleanup
    [[ -n "${E2E_WORK:-}" ]] && rm -rf "$E2E_WORK"
    return 0
}

# Fatal: the rest of the scenario depends on the step that failed.
die() {
    fail "$*"
    [[ -f "${E2E_WORK:-}/program.log" ]] && tail -n 40 "$E2E_WORK/program.log"
    exit 1
}

e2e_cleanup() {
    local i
    for ((i = ${#E2E_PIDS[@]} - 1; i >= 0; i--)); do
        kill "${E2E_PIDS[i]}" 2>/dev/null || true
    done
    for ((i = ${#E2E_PIDS[@]} - 1; i >= 0; i--)); do
        wait "${E2E_PIDS[i]}" 2>/dev/null || true
    done
    E2E_PIDS=()
}

e2e_track() { E2E_PIDS+=("$1"); }

# Starts Xvfb on a free display and exports DISPLAY.
e2e_start_x() {
    local n
    for n in $(seq 90 140); do
        if [[ ! -e /tmp/.X11-unix/X$n && ! -e /tmp/.X$n-lock ]]; then
            Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
            e2e_track $!
            export DISPLAY=":$n"
            local t
            for t in $(seq 1 50); do
                xdpyinfo >/dev/null 2>&1 && return 0
                sleep 0.1
            done
            echo "Xvfb did not start" >&2
            return 1
        fi
    done
    echo "no free display" >&2
    return 1
}

e2e_start_wm() {
    openbox --sm-disable >/dev/null 2>&1 &
    e2e_track $!
    sleep 0.5
}

e2e_start_tray() {
    trayer --edge bottom --align right --widthtype pixel --width 120 --heighttype pixel --height 24 \
        --transparent false --tint 0x404040 >/dev/null 2>&1 &
    e2e_track $!
    sleep 0.5
}

# A temporary app folder with the program, its files, a loopback-only server list and its own config home.
e2e_make_app_folder() {
    E2E_WORK=$(mktemp -d /tmp/myh-e2e.XXXXXX)
    mkdir -p "$E2E_WORK/app" "$E2E_WORK/config"
    cp "$MYH_BIN" "$E2E_WORK/app/myhoravel"
    cp -r "$MYH_SOURCE_DIR/resources/Sounds" "$E2E_WORK/app/Sounds"
    cp "$MYH_SOURCE_DIR/resources/MyHoravel.hlp" "$E2E_WORK/app/"
    printf '127.0.0.1\n' >"$E2E_WORK/app/TimeServers.data"
    # No system bus unless a test starts a stand-in of its own.
    export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$E2E_WORK/no-system-bus"
    # Nor a session bus: an unset address makes the program autolaunch one that outlives the test.
    export DBUS_SESSION_BUS_ADDRESS="unix:path=$E2E_WORK/no-session-bus"
    export XDG_CONFIG_HOME="$E2E_WORK/config"
    # A runtime folder of its own: one program per user is kept there, and other tests run the program meanwhile.
    mkdir -p -m 700 "$E2E_WORK/run"
    export XDG_RUNTIME_DIR="$E2E_WORK/run"
    export E2E_WORK
}

# Starts the program without the right to set the clock; clock_settime is recorded by the preloaded hook.
e2e_start_program() {
    # An instrumented build must tolerate the hook coming before its runtime.
    export ASAN_OPTIONS="${ASAN_OPTIONS:-}:verify_asan_link_order=0:detect_leaks=0"
    LD_PRELOAD="$MYH_CLOCKHOOK" MYH_CLOCK_LOG="$E2E_WORK/clock.log" \
        setpriv --bounding-set -sys_time --inh-caps -sys_time "$E2E_WORK/app/myhoravel" \
        >"$E2E_WORK/program.log" 2>&1 &
    E2E_PROGRAM_PID=$!
    e2e_track "$E2E_PROGRAM_PID"
}

# Waits for a visible window whose name matches exactly; prints its id.
e2e_wait_window() {
    local name=$1 t id
    for t in $(seq 1 100); do
        id=$(xdotool search --onlyvisible --name "^${name}\$" 2>/dev/null | head -n1 || true)
        if [[ -n "$id" ]]; then
            echo "$id"
            return 0
        fi
        sleep 0.1
    done
    return 1
}

# Polls a command until it succeeds, for at most the given seconds.
e2e_wait_for() {
    local seconds=$1
    shift
    local t
    for t in $(seq 1 $((seconds * 10))); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}

e2e_screenshot() {
    mkdir -p "$MYH_ARTIFACTS"
    import -window root "$MYH_ARTIFACTS/$1.png" 2>/dev/null || true
}

# Starts xinetd's internal Time-protocol service on 127.0.0.1 at the given port.
e2e_start_time_service() {
    local port=$1
    cat >"$E2E_WORK/xinetd.conf" <<CONF
defaults
{
    log_type = FILE $E2E_WORK/xinetd.log
}
service time
{
    type = INTERNAL UNLISTED
    id = time-stream
    socket_type = stream
    protocol = tcp
    wait = no
    user = root
    port = $port
    bind = 127.0.0.1
}
CONF
    xinetd -dontfork -f "$E2E_WORK/xinetd.conf" -pidfile "$E2E_WORK/xinetd.pid" >/dev/null 2>&1 &
    E2E_XINETD_PID=$!
    e2e_track "$E2E_XINETD_PID"
    e2e_wait_for 5 bash -c "exec 3<>/dev/tcp/127.0.0.1/$port" 2>/dev/null
}

# Checks that a file's bytes are Windows-1252 text and not UTF-8; prints the text as UTF-8 with its CRs removed.
e2e_cp1252_text() {
    local file=$1
    if iconv -f UTF-8 -t UTF-8 "$file" >/dev/null 2>&1; then
        echo "$file is valid UTF-8, not Windows-1252" >&2
        return 1
    fi
    iconv -f CP1252 -t UTF-8 "$file" | tr -d '\r'
}

# Writes UTF-8 text (given on stdin) to a file as Windows-1252 with CR LF line ends, as the old platform wrote it.
e2e_write_cp1252() {
    sed 's/$/\r/' | iconv -f UTF-8 -t CP1252 >"$1"
}

# --- helpers for driving the notification, the tray menu and the program's end (added for events_e2e.sh) ------------

# openbox with a configuration of its own; with "nofocus", new windows are not given the focus.
e2e_start_wm_config() {
    local mode=${1:-} rc=$E2E_WORK/openbox-rc.xml
    if [[ "$mode" == nofocus ]]; then
        sed 's|<focusNew>yes</focusNew>|<focusNew>no</focusNew>|' /etc/xdg/openbox/rc.xml >"$rc"
    else
        cp /etc/xdg/openbox/rc.xml "$rc"
    fi
    openbox --sm-disable --config-file "$rc" >/dev/null 2>&1 &
    e2e_track $!
    sleep 0.5
}

# Opens the tray menu with a right click on the icon and presses a key in it (an item's accelerator).
e2e_tray_menu_key() {  # key
    local icon x y
    icon=$(e2e_wait_for 10 e2e_tray_icon >/dev/null && e2e_tray_icon) || return 1
    read -r x y < <(e2e_position "$icon")
    eval "$(xdotool getwindowgeometry --shell "$icon")"
    xdotool mousemove "$((x + WIDTH / 2))" "$((y + HEIGHT / 2))" click 3
    e2e_wait_for 5 e2e_tray_menu >/dev/null || return 1
    sleep 0.3
    xdotool key "$1"
}

# Waits for a child of this shell to end and puts its exit status into E2E_EXIT_STATUS (call it directly, not in $(...):
# a subshell cannot wait for it). Fails when it is still running after the seconds.
e2e_wait_exit() {  # pid seconds
    local t
    E2E_EXIT_STATUS=
    for t in $(seq 1 $(($2 * 10))); do
        if ! kill -0 "$1" 2>/dev/null; then
            wait "$1"
            E2E_EXIT_STATUS=$?
            return 0
        fi
        sleep 0.1
    done
    return 1
}

# The value of the first key of that name in an INI file, without CR.
e2e_ini_value() {  # file key
    grep -i "^$2=" "$1" 2>/dev/null | head -n1 | cut -d= -f2- | tr -d '\r'
}

# ---- Helpers of the life-of-the-program tests (lifetime, modal windows, start-up, one program per user) ------------

# Starts openbox and waits for it; "nofocus" gives it a configuration that withholds the focus from new windows, as
# window managers with focus-stealing prevention do for programs started in the background.
e2e_start_openbox() {  # focus|nofocus
    local rc=/etc/xdg/openbox/rc.xml
    if [[ "${1:-focus}" == nofocus ]]; then
        sed 's|<focusNew>yes</focusNew>|<focusNew>no</focusNew>|' /etc/xdg/openbox/rc.xml >"$E2E_WORK/openbox-rc.xml"
        rc=$E2E_WORK/openbox-rc.xml
    fi
    openbox --sm-disable --config-file "$rc" >"$E2E_WORK/openbox.log" 2>&1 &
    E2E_WM_PID=$!
    e2e_track "$E2E_WM_PID"
    e2e_wait_for 10 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"'
}

# Ends the window manager started by e2e_start_openbox.
e2e_stop_openbox() {
    [[ -n "${E2E_WM_PID:-}" ]] || return 0
    kill "$E2E_WM_PID" 2>/dev/null
    wait "$E2E_WM_PID" 2>/dev/null
    E2E_WM_PID=
}

e2e_program_alive() { kill -0 "$E2E_PROGRAM_PID" 2>/dev/null; }
e2e_program_gone() { ! kill -0 "$E2E_PROGRAM_PID" 2>/dev/null; }

# Waits up to the given seconds for the program to end and sets E2E_PROGRAM_RC to its exit code. False when it still
# runs.
e2e_wait_program_end() {
    e2e_wait_for "$1" e2e_program_gone || return 1
    E2E_PROGRAM_RC=0
    wait "$E2E_PROGRAM_PID" 2>/dev/null || E2E_PROGRAM_RC=$?
}

# A visible window of the program whose name is exactly the given text; prints its id.
e2e_named() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1; }
e2e_has_named() { [[ -n "$(e2e_named "$1")" ]]; }
e2e_no_named() { [[ -z "$(e2e_named "$1")" ]]; }

# The caption the window manager shows (_NET_WM_NAME).
e2e_net_wm_name() { xprop -id "$1" _NET_WM_NAME 2>/dev/null | sed -n 's/^_NET_WM_NAME([A-Z0-9_]*) = "\(.*\)"$/\1/p'; }

# The client area's place on the screen.
e2e_position() {
    [[ -n "${1:-}" ]] || return 1  # xwininfo without an id would wait for a click
    xwininfo -id "$1" 2>/dev/null | awk '/Absolute upper-left X/ {x = $4} /Absolute upper-left Y/ {y = $4} END {print x, y}'
}

# Visible windows of the program (by class) that fit the width and height ranges.
e2e_program_windows_sized() {  # wmin wmax hmin hmax
    local id
    for id in $(xdotool search --onlyvisible --class myhoravel 2>/dev/null); do
        eval "$(xdotool getwindowgeometry --shell "$id" 2>/dev/null)" || continue
        ((WIDTH >= $1 && WIDTH <= $2 && HEIGHT >= $3 && HEIGHT <= $4)) && echo "$id"
    done
}
e2e_tray_icons() { e2e_program_windows_sized 8 48 8 48; }
e2e_tray_icon() {
    local id
    id=$(e2e_tray_icons | head -n1)
    [[ -n "$id" ]] && echo "$id"
}
e2e_clock() {
    local id
    id=$(e2e_program_windows_sized 195 195 54 54 | head -n1)
    [[ -n "$id" ]] && echo "$id"
}

# The tray menu: an override-redirect window of the program at least 100 pixels high.
e2e_tray_menu() {
    local id
    for id in $(xdotool search --onlyvisible --class myhoravel 2>/dev/null); do
        xwininfo -id "$id" 2>/dev/null | grep -q 'Override Redirect State: yes' || continue
        eval "$(xdotool getwindowgeometry --shell "$id" 2>/dev/null)" || continue
        ((HEIGHT >= 100)) && { echo "$id"; return 0; }
    done
    return 1
}
e2e_has_tray_menu() { [[ -n "$(e2e_tray_menu)" ]]; }
e2e_no_tray_menu() { [[ -z "$(e2e_tray_menu)" ]]; }

# Right-click on the tray icon; true when the menu opened.
e2e_open_tray_menu() {
    local icon x y
    icon=$(e2e_tray_icon)
    [[ -n "$icon" ]] || return 1
    read -r x y < <(e2e_position "$icon")
    eval "$(xdotool getwindowgeometry --shell "$icon")"
    xdotool mousemove "$((x + WIDTH / 2))" "$((y + HEIGHT / 2))" click 3
    e2e_wait_for 5 e2e_has_tray_menu
}

# Chooses an item of the open tray menu by its accelerator or first letter ("q" for "&Quit", "e" for "Events", "r" for
# "&Restore").
e2e_tray_menu_choose() { sleep 0.3; xdotool key "$1"; }

# Double-click on the tray icon.
e2e_tray_double_click() {
    local icon x y
    icon=$(e2e_tray_icon)
    [[ -n "$icon" ]] || return 1
    read -r x y < <(e2e_position "$icon")
    eval "$(xdotool getwindowgeometry --shell "$icon")"
    xdotool mousemove "$((x + WIDTH / 2))" "$((y + HEIGHT / 2))" click --repeat 2 --delay 80 1
}

# Clicks at a place inside a window's client area (screen coordinates: xdotool's window-relative moves are off by the
# frame under openbox).
e2e_click_in() {  # window x y [button]
    local x y
    read -r x y < <(e2e_position "$1")
    [[ -n "$x" && -n "$y" ]] || return 1  # no such window: no click somewhere else instead
    xdotool mousemove "$((x + $2))" "$((y + $3))" click "${4:-1}"
}
# The same, with y counted up from the window's bottom edge: the events window's panel grows with the desktop's font,
# so its lower controls keep their distance from the bottom, not from the top.
e2e_click_from_bottom() {  # window x y-from-bottom [button]
    local h
    [[ -n "${1:-}" ]] || return 1
    h=$(xwininfo -id "$1" 2>/dev/null | awk '/Height:/ {print $2}')
    e2e_click_in "$1" "$2" "$((h - $3))" "${4:-1}"
}

# The close button of openbox's frame: the rightmost button of the title bar.
e2e_click_close_box() {
    local id=$1 x y top
    read -r x y < <(e2e_position "$id")
    eval "$(xdotool getwindowgeometry --shell "$id")"
    top=$(xprop -id "$id" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= *[0-9]*, *[0-9]*, *\([0-9]*\),.*/\1/p')
    [[ -n "$top" && "$top" -gt 0 ]] || return 1
    xdotool mousemove "$((x + WIDTH - 9))" "$((y - top / 2))" click 1
}

# True when a window is mapped and viewable (not minimized, not hidden).
e2e_viewable() { [[ -n "${1:-}" ]] && xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }
e2e_not_viewable() { ! e2e_viewable "$1"; }

# A crop of the screen, as a checksum: tells whether a place of the screen changed.
e2e_area_sum() {  # WxH+X+Y
    import -window root -crop "$1" +repage rgb:- 2>/dev/null | sha256sum | cut -c1-16
}

# The tray icon's centre, worked out once (finding it again at every click is slow on a loaded machine).
e2e_icon_centre() {
    local icon x y
    icon=$(e2e_tray_icon) || return 1
    read -r x y < <(e2e_position "$icon")
    eval "$(xdotool getwindowgeometry --shell "$icon")"
    echo "$((x + WIDTH / 2)) $((y + HEIGHT / 2))"
}

# Right-click at a known icon centre; true when the menu opened.
e2e_open_tray_menu_at() {  # x y
    xdotool mousemove "$1" "$2" click 3
    e2e_wait_for 5 e2e_has_tray_menu
}

# The client area's place on the screen: "x y".
e2e_client_pos() {
    [[ -n "${1:-}" ]] || return 1  # xwininfo without an id would wait for a click
    xwininfo -id "$1" 2>/dev/null | awk '/Absolute upper-left X/ {x = $4} /Absolute upper-left Y/ {y = $4} END {print x, y}'
}

# The window as the user sees it, frame included: "x y width height" of the window manager's frame (the client's
# top-level ancestor below the root), or of the client itself when nothing framed it.
e2e_frame_rect() {
    [[ -n "${1:-}" ]] || return 1
    xwininfo -id "$(e2e_toplevel "$1")" | awk '/Absolute upper-left X/ {x = $4} /Absolute upper-left Y/ {y = $4}
        /Width:/ {w = $2} /Height:/ {h = $2} END {print x, y, w, h}'
}

# A value of section "Layout" in the program's timesync.ini.
e2e_layout_value() {
    grep -i "^$1=" "$E2E_WORK/app/timesync.ini" 2>/dev/null | head -n1 | cut -d= -f2 | tr -d '\r'
}

# The first visible window of the program with the given client size; prints its id.
e2e_program_window() {
    local id
    for id in $(xdotool search --onlyvisible --class myhoravel 2>/dev/null); do
        eval "$(xdotool getwindowgeometry --shell "$id" 2>/dev/null)" || continue
        if ((WIDTH == $1 && HEIGHT == $2)); then
            echo "$id"
            return 0
        fi
    done
    return 1
}

# Crops a region of the screen to a file in the artifacts folder: name, "WxH+X+Y".
e2e_crop() {
    mkdir -p "$MYH_ARTIFACTS"
    import -window root -crop "$2" +repage "$MYH_ARTIFACTS/$1.png" 2>/dev/null
}

# Starts tests/e2e/time_answer.py on 127.0.0.1 at the given port: "answer COUNT" or "silent". Its output (one line
# per connection) goes to $E2E_WORK/time_answer.log.
e2e_start_time_answer() {
    local port=$1
    shift
    /usr/bin/python3 "$MYH_SOURCE_DIR/tests/e2e/time_answer.py" "$port" "$@" >"$E2E_WORK/time_answer.log" 2>&1 &
    E2E_TIME_ANSWER_PID=$!
    e2e_track "$E2E_TIME_ANSWER_PID"
    e2e_wait_for 10 grep -q listening "$E2E_WORK/time_answer.log"
}

e2e_stop_time_answer() {
    kill "$E2E_TIME_ANSWER_PID" 2>/dev/null || true
    wait "$E2E_TIME_ANSWER_PID" 2>/dev/null || true
}

# A private bus standing in for the system bus, with python3-dbusmock's timedated template on it; exports
# DBUS_SYSTEM_BUS_ADDRESS so that everything started afterwards talks to it and never to the real system bus.
# SetTime appends "usec relative interactive applied received done" to $E2E_WORK/settime.log: its arguments, the
# instant (microseconds since 1970) the clock would be set to, and when the call came and when it was answered.
e2e_start_time_service_mock() {
    local socket=$E2E_WORK/system_bus_socket
    export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$socket"
    dbus-daemon --session --nofork --nopidfile --address="$DBUS_SYSTEM_BUS_ADDRESS" >/dev/null 2>&1 &
    e2e_track $!
    e2e_wait_for 10 test -S "$socket" || return 1
    env -u DBUS_SESSION_BUS_ADDRESS /usr/bin/python3 -m dbusmock --system --template timedated \
        >"$E2E_WORK/dbusmock.log" 2>&1 &
    E2E_DBUSMOCK_PID=$!
    e2e_track "$E2E_DBUSMOCK_PID"
    e2e_wait_for 20 gdbus introspect --address "$DBUS_SYSTEM_BUS_ADDRESS" --dest org.freedesktop.timedate1 \
        --object-path /org/freedesktop/timedate1 >/dev/null 2>&1 || return 1
    e2e_mock_set_time ""
}

# Makes the stand-in's SetTime record its call and then fail with the given D-Bus error (none: succeed). A delay in
# seconds makes it answer that much later, as a password dialog would; a relative request is applied after it.
e2e_mock_set_time() {
    local error=$1 delay=${2:-0}
    local code="import time"$'\n'"received = int(time.time() * 1000000)"$'\n'"time.sleep($delay)"$'\n'
    code+="done = int(time.time() * 1000000)"$'\n'"applied = args[0] + done if args[1] else args[0]"$'\n'
    code+="open('$E2E_WORK/settime.log', 'a').write('%d %d %d %d %d %d\n' % (args[0], int(args[1]), int(args[2]),"
    code+=" applied, received, done))"
    if [[ -n "$error" ]]; then
        code+=$'\n'"raise dbus.exceptions.DBusException('refused by the stand-in', name='$error')"
    fi
    # dbus-send passes the text as it is (gdbus would parse it as a GVariant).
    dbus-send --bus="$DBUS_SYSTEM_BUS_ADDRESS" --print-reply --dest=org.freedesktop.timedate1 \
        /org/freedesktop/timedate1 org.freedesktop.DBus.Mock.AddMethod string:org.freedesktop.timedate1 \
        string:SetTime string:xbb string: "string:$code" >/dev/null
}

# Starts the program without the right to set the clock and WITHOUT the clock hook: setting the clock goes to the
# system's time service, which must be the stand-in (e2e_start_time_service_mock first).
e2e_start_program_unhooked() {
    [[ "${DBUS_SYSTEM_BUS_ADDRESS:-}" == "unix:path=$E2E_WORK/"* ]] || { echo "no private system bus" >&2; return 1; }
    export ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0"
    setpriv --bounding-set -sys_time --inh-caps -sys_time "$E2E_WORK/app/myhoravel" >"$E2E_WORK/program.log" 2>&1 &
    E2E_PROGRAM_PID=$!
    e2e_track "$E2E_PROGRAM_PID"
}

# The wait window: the program's borderless 249 x 118 window; prints its id when it is mapped.
e2e_wait_window_id() {
    local id
    for id in $(xdotool search --onlyvisible --pid "$E2E_PROGRAM_PID" 2>/dev/null); do
        eval "$(xdotool getwindowgeometry --shell "$id")"
        if [[ "$WIDTH" == 249 && "$HEIGHT" == 118 ]]; then
            echo "$id"
            return 0
        fi
    done
    return 1
}

# ---- Desktops: the window managers and trays of the common desktops (desktop_e2e.sh) ---------------------------------

# A private session bus for the desktop's parts (KWin, xfconf, the StatusNotifierItem tray) and the program. Services
# it starts on demand end with it. With --only-accessibility it starts on demand only the accessibility bus and the
# settings store that one reads: no notification server or other desktop part comes up unasked.
e2e_start_session_bus() {  # [--only-accessibility]
    local socket=$E2E_WORK/session_bus_socket config=(--session)
    if [[ "${1:-}" == --only-accessibility ]]; then
        mkdir -p "$E2E_WORK/bus-services"
        cp /usr/share/dbus-1/services/{org.a11y.Bus,ca.desrt.dconf}.service "$E2E_WORK/bus-services/" || return 1
        cat >"$E2E_WORK/session-bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$socket</listen>
  <auth>EXTERNAL</auth>
  <servicedir>$E2E_WORK/bus-services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
        config=(--config-file="$E2E_WORK/session-bus.conf")
    fi
    dbus-daemon "${config[@]}" --nofork --nopidfile --address="unix:path=$socket" >/dev/null 2>&1 &
    e2e_track $!
    export DBUS_SESSION_BUS_ADDRESS="unix:path=$socket"
    e2e_wait_for 10 test -S "$socket"
}

# xfce4-panel's settings: one panel along the bottom with a task list and the notification area, so that it starts
# without asking how to set itself up.
e2e_write_xfce_panel_config() {
    local dir=$XDG_CONFIG_HOME/xfce4/xfconf/xfce-perchannel-xml
    mkdir -p "$dir"
    cat >"$dir/xfce4-panel.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=8;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="26"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
        <value type="int" value="2"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="tasklist"/>
    <property name="plugin-2" type="string" value="systray"/>
  </property>
</channel>
XML
}

# Starts a desktop's window manager and tray: "openbox" (with trayer, an XEmbed tray), "xfwm4" (with xfce4-panel, a
# StatusNotifierItem tray), "kwin_x11" or "mutter" (X11 mode; neither has a tray of its own). Sets E2E_TRAY to xembed,
# sni or none. Call after e2e_make_app_folder and e2e_start_x.
e2e_start_desktop() {  # wm
    E2E_TRAY=none
    case $1 in
        openbox)
            e2e_start_openbox focus || return 1
            e2e_start_tray
            E2E_TRAY=xembed
            ;;
        xfwm4)
            e2e_start_session_bus || return 1
            e2e_write_xfce_panel_config
            xfwm4 --replace --compositor=off >"$E2E_WORK/wm.log" 2>&1 &
            E2E_WM_PID=$!
            e2e_track "$E2E_WM_PID"
            e2e_wait_for 20 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"' || return 1
            xfce4-panel >"$E2E_WORK/panel.log" 2>&1 &
            e2e_track $!
            e2e_wait_for 20 gdbus introspect --session --dest org.kde.StatusNotifierWatcher \
                --object-path /StatusNotifierWatcher >/dev/null 2>&1 || return 1
            E2E_TRAY=sni
            ;;
        kwin_x11)
            e2e_start_session_bus || return 1
            QT_QPA_PLATFORM=xcb kwin_x11 --replace >"$E2E_WORK/wm.log" 2>&1 &
            E2E_WM_PID=$!
            e2e_track "$E2E_WM_PID"
            ;;
        mutter)
            e2e_start_session_bus || return 1
            mutter --x11 --replace --sm-disable >"$E2E_WORK/wm.log" 2>&1 &
            E2E_WM_PID=$!
            e2e_track "$E2E_WM_PID"
            ;;
        *)
            echo "unknown window manager $1" >&2
            return 1
            ;;
    esac
    # A loaded machine can take a while to bring up a compositing window manager.
    e2e_wait_for 40 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"' || {
        tail -n 20 "$E2E_WORK/wm.log" 2>/dev/null
        return 1
    }
}

# Another program to work in: xedit at the given place and size; prints its window id.
e2e_start_other_program() {  # geometry
    xedit -geometry "$1" >/dev/null 2>&1 &
    e2e_track $!
    local t id  # xedit names no PID on its window; it is the only one on this display
    for t in $(seq 1 100); do
        id=$(xdotool search --onlyvisible --class "^xedit$" 2>/dev/null | head -n1)
        [[ -n "$id" ]] && { echo "$id"; return 0; }
        sleep 0.1
    done
    return 1
}

# The window the user sees at a point of the screen (the client under the pointer there).
e2e_window_at() {  # x y
    xdotool mousemove "$1" "$2" getmouselocation --shell 2>/dev/null | sed -n 's/^WINDOW=//p'
}

e2e_active_window() { xprop -root _NET_ACTIVE_WINDOW 2>/dev/null | sed -n 's/.*# \(0x[0-9a-f]*\).*/\1/p'; }

e2e_has_state() { xprop -id "$1" _NET_WM_STATE 2>/dev/null | grep -q "$2"; }

# The StatusNotifierItem of the program on the session bus: "service path".
e2e_sni_item() {
    gdbus call --session --dest org.kde.StatusNotifierWatcher --object-path /StatusNotifierWatcher \
        --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierWatcher RegisteredStatusNotifierItems \
        2>/dev/null | grep -o "'[^']*'" | tr -d "'" | head -n1 | sed 's|^\([^/]*\)\(/.*\)$|\1 \2|'
}

# Chooses an entry of the tray menu as a StatusNotifierItem host does: the item's menu over com.canonical.dbusmenu,
# the entry found by its label (mnemonic marks ignored), then an Event "clicked" on it.
e2e_sni_menu_click() {  # label
    local service path menu layout id
    read -r service path < <(e2e_sni_item) || return 1
    [[ -n "$service" && -n "$path" ]] || { echo "no StatusNotifierItem registered" >&2; return 1; }
    menu=$(gdbus call --session --dest "$service" --object-path "$path" --method org.freedesktop.DBus.Properties.Get \
        org.kde.StatusNotifierItem Menu 2>/dev/null | sed -n "s/.*objectpath '\([^']*\)'.*/\1/p")
    [[ -n "$menu" && "$menu" != /NO_DBUSMENU ]] || { echo "the item publishes no menu (Menu=${menu:-none})" >&2; return 1; }
    gdbus call --session --dest "$service" --object-path "$menu" --method com.canonical.dbusmenu.AboutToShow 0 \
        >/dev/null 2>&1
    layout=$(gdbus call --session --dest "$service" --object-path "$menu" --method com.canonical.dbusmenu.GetLayout \
        -- 0 -1 '[]' 2>/dev/null) || { echo "GetLayout failed on $service $menu" >&2; return 1; }
    # Entries read "(ID, {... 'label': <'TEXT'> ...}, ...)"; the label's mnemonic marks (_ or &) are dropped.
    id=$(echo "$layout" | grep -o "([0-9]*, {[^}]*'label': <'[^']*'>" | sed "s/[_&]//g" |
        sed -n "s/^(\([0-9]*\), {.*'label': <'$1'>$/\1/p" | head -n1)
    [[ -n "$id" ]] || { echo "no entry '$1' in the menu" >&2; return 1; }
    gdbus call --session --dest "$service" --object-path "$menu" --method com.canonical.dbusmenu.Event \
        "$id" clicked '<int32 0>' 0 >/dev/null
}

# An open menu of the program: menus are its override-redirect windows of at least one entry's height, wider than the
# docked tray icon (also override-redirect, up to 48 pixels square).
e2e_has_menu() {
    local id
    for id in $(xdotool search --onlyvisible --class myhoravel 2>/dev/null); do
        xwininfo -id "$id" 2>/dev/null | grep -q 'Override Redirect State: yes' || continue
        eval "$(xdotool getwindowgeometry --shell "$id" 2>/dev/null)" || continue
        ((HEIGHT >= 22 && WIDTH > 48)) && return 0
    done
    return 1
}

# The window manager's frame around a client (its ancestor just below the root), or the client itself.
e2e_toplevel() {
    local id=${1:-} parent root
    [[ -n "$id" ]] || return 1
    root=$(xwininfo -root | awk '/Window id:/ {print $4}')
    while :; do
        parent=$(xwininfo -children -id "$id" 2>/dev/null | awk '/Parent window id:/ {print $4}')
        [[ -z "$parent" || $((parent)) -eq $((root)) ]] && break
        id=$parent
    done
    echo "$id"
}

# The top of the window manager's frame around a client (_NET_FRAME_EXTENTS), 0 when it has none.
e2e_frame_top() {
    local top
    top=$(xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= *[0-9]*, *[0-9]*, *\([0-9]*\),.*/\1/p')
    echo "${top:-0}"
}

# The window's corner as the window manager tells it: the client's place less the frame's left and top: "x y".
e2e_frame_corner() {
    local x y left top
    read -r x y < <(e2e_client_pos "$1")
    read -r left top < <(xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null |
        sed -n 's/.*= *\([0-9]*\), *[0-9]*, *\([0-9]*\),.*/\1 \2/p')
    echo "$((x - ${left:-0})) $((y - ${top:-0}))"
}

# ---- Assistive tools ----------------------------------------------------------------------------------------------

# The accessibility bus of the session bus (at-spi-bus-launcher, started by the session bus on demand and ended with
# it), told a screen reader is running, as Orca tells it: programs started afterwards publish their windows there.
e2e_start_accessibility_bus() {
    gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus --method org.a11y.Bus.GetAddress \
        >/dev/null 2>&1 || return 1
    gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
        --method org.freedesktop.DBus.Properties.Set org.a11y.Status ScreenReaderEnabled '<true>' >/dev/null
}

# ---- Controls found as a screen reader finds them (tests/e2e/a11y_find.py; start the accessibility bus first) -------

E2E_A11Y_FIND=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/a11y_find.py

# The centre of a control of the program's window TITLE, named NAME (or labelled NAME), of the role ROLE when given
# ("push button", "check box", "text", "combo box", "table cell"...), counted from the window's corner: "x y". Waits
# until it shows (A11Y_WAIT seconds, 20 unless set).
e2e_control_place() {  # title name [role]
    /usr/bin/python3 "$E2E_A11Y_FIND" place "$@"
}

# Waits until the window TITLE, or its control NAME, has an AT-SPI state ("active", "checked", "focused"...).
e2e_wait_control_state() {  # title state [name [role]]
    /usr/bin/python3 "$E2E_A11Y_FIND" state "$@"
}

# Clicks a control at its centre, found by its name in the window TITLE, once the window is mapped and the control
# shows; the click goes only where that window is what the pointer meets (not a window over it, nor one the window
# manager has not placed yet). False, without a click, when either never comes.
e2e_click_control() {  # title name [role] [button]
    local title=$1 name=$2 role=${3:-} button=${4:-1} id frame place x y wx wy under t
    id=$(e2e_wait_window "$title") || { echo "no window '$title'" >&2; return 1; }
    place=$(e2e_control_place "$title" "$name" ${role:+"$role"}) || return 1
    read -r x y <<<"$place"
    for t in $(seq 1 50); do
        read -r wx wy < <(e2e_position "$id")
        under=$(e2e_window_at "$((wx + x))" "$((wy + y))")
        # Some window managers' frames answer for the client they hold.
        frame=$(e2e_toplevel "$id")
        [[ -n "$under" ]] && (((under) == (id) || (under) == (frame))) && {
            xdotool click "$button"
            return 0
        }
        sleep 0.1
    done
    echo "'$name' of '$title' stays under another window ($under)" >&2
    return 1
}
