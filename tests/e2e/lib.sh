# Shared helpers of the end-to-end scripts: a private network namespace, a virtual X server with a window manager
# and a tray, the real program in a temporary app folder. Every process started here is ended by its PID.

E2E_PIDS=()

e2e_skip() {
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
    export XDG_CONFIG_HOME="$E2E_WORK/config"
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
# SetTime appends "usec relative interactive" to $E2E_WORK/settime.log.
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

# Makes the stand-in's SetTime record its arguments and then fail with the given D-Bus error (none: succeed).
e2e_mock_set_time() {
    local error=$1
    local code="open('$E2E_WORK/settime.log', 'a').write('%d %d %d\n' % (args[0], int(args[1]), int(args[2])))"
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
