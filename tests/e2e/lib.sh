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

# The client area's place on the screen: "x y".
e2e_client_pos() {
    [[ -n "${1:-}" ]] || return 1  # xwininfo without an id would wait for a click
    xwininfo -id "$1" 2>/dev/null | awk '/Absolute upper-left X/ {x = $4} /Absolute upper-left Y/ {y = $4} END {print x, y}'
}

# The window as the user sees it, frame included: "x y width height" of the window manager's frame (the client's
# top-level ancestor below the root), or of the client itself when nothing framed it.
e2e_frame_rect() {
    [[ -n "${1:-}" ]] || return 1
    local id=$1 parent root
    root=$(xwininfo -root | awk '/Window id:/ {print $4}')
    while :; do
        parent=$(xwininfo -children -id "$id" 2>/dev/null | awk '/Parent window id:/ {print $4}')
        [[ -z "$parent" || $((parent)) -eq $((root)) ]] && break
        id=$parent
    done
    xwininfo -id "$id" | awk '/Absolute upper-left X/ {x = $4} /Absolute upper-left Y/ {y = $4}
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
