#!/usr/bin/env bash
# Resync after a wake, with the real program under a virtual X server in a loopback-only network namespace and
# without the right to set the clock: a login manager stand-in (python3-dbusmock's logind template) on the private
# system bus announces sleep and, a little later, the wake ("2 hours" chosen, so no periodic run is due). The program
# asks the time server once, about 10 s after the wake (not before the network can be back), shows the wait window,
# and sets the clock through the time service stand-in without interaction, as a periodic run does.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
[[ -x /usr/bin/python3 ]] && /usr/bin/python3 -c 'import dbusmock' 2>/dev/null || e2e_skip "python3-dbusmock is missing"
[[ -f /usr/lib/python3/dist-packages/dbusmock/templates/logind.py ]] || e2e_skip "dbusmock has no logind template"
e2e_begin wake xdotool openbox import dbus-daemon dbus-send gdbus bc

# A Time-protocol server on 127.0.0.1:37 that notes when each connection came (seconds since 1970) and answers after
# a second and a half, so the wait window can be seen.
start_noting_server() {
    /usr/bin/python3 -u -c '
import socket, struct, sys, time
listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", 37))
listener.listen(16)
print("listening", flush=True)
while True:
    connection, _ = listener.accept()
    print("connection %.3f" % time.time(), flush=True)
    time.sleep(1.5)
    # An hour ahead of the true time, so that the run has a correction to ask for.
    connection.sendall(struct.pack(">I", int(time.time()) + 2208988800 + 3600))
    connection.close()
' >"$E2E_WORK/server.log" 2>&1 &
    e2e_track $!
    e2e_wait_for 10 grep -q listening "$E2E_WORK/server.log"
}
connections() { grep -c '^connection' "$E2E_WORK/server.log" || true; }

start_login_manager_mock() {
    env -u DBUS_SESSION_BUS_ADDRESS /usr/bin/python3 -m dbusmock --system --template logind \
        >"$E2E_WORK/logind.log" 2>&1 &
    e2e_track $!
    e2e_wait_for 20 gdbus introspect --address "$DBUS_SYSTEM_BUS_ADDRESS" --dest org.freedesktop.login1 \
        --object-path /org/freedesktop/login1 >/dev/null 2>&1
}
announce() {  # true: going to sleep; false: woke
    gdbus call --address "$DBUS_SYSTEM_BUS_ADDRESS" --dest org.freedesktop.login1 --object-path /org/freedesktop/login1 \
        --method org.freedesktop.DBus.Mock.EmitSignal org.freedesktop.login1.Manager PrepareForSleep b "[<$1>]" \
        >/dev/null
}

e2e_make_app_folder
e2e_start_x || die "Xvfb did not start"
e2e_start_wm
e2e_start_time_service_mock || die "the time service stand-in did not start"
start_login_manager_mock || die "the login manager stand-in did not start"
start_noting_server || die "the time server did not start"
e2e_start_program_unhooked || die "the program did not start"
e2e_wait_window MyHoravel >/dev/null || die "the main window did not appear"
# The first activation has started the timers and the watch on the bus.
sleep 2

announce true
sleep 2  # asleep
woke=$(date +%s.%N)
announce false
logo=""
first_connection() { [[ $(connections) -ge 1 ]]; }
for t in $(seq 1 300); do
    first_connection && break
    sleep 0.1
done
first_connection || die "no server was asked in the 30 s after the wake"
for t in $(seq 1 20); do
    logo=$(e2e_wait_window_id) && break
    sleep 0.1
done
e2e_screenshot wake-run
asked=$(sed -n 's/^connection //p' "$E2E_WORK/server.log" | head -n1)
after=$(echo "$asked - $woke" | bc)
# A run for the sleep would have asked at once, before the wake's own, which comes about 10 s after the wake.
(($(echo "$after > 0" | bc))) && pass "no run while going to sleep" ||
    fail "a run while going to sleep (the server was asked ${after}s after the wake)"
echo "the server was asked ${after}s after the wake"
if (($(echo "$after >= 9 && $after <= 20" | bc))); then
    pass "the run started ${after}s after the wake"
else
    fail "the run started ${after}s after the wake, not about 10 s"
fi
[[ -n "$logo" ]] && pass "the wait window showed during the run" || fail "no wait window during the wake's run"

call_recorded() { [[ -s "$E2E_WORK/settime.log" ]]; }
e2e_wait_for 20 call_recorded || die "the wake's run did not reach the time service"
call=$(head -n1 "$E2E_WORK/settime.log")
# The stand-in logs: usec, relative, interactive, then what it applied and when.
read -r _ relative interactive _ <<<"$call"
[[ $relative == 1 && $interactive == 0 ]] && pass "the wake's run asked without interaction ($call)" ||
    fail "SetTime got '$call'"
e2e_wait_for 10 grep -q '"Last Sync"=hex:' "$XDG_CONFIG_HOME/MyHoravel/registry.reg" && pass "Last Sync stored" ||
    fail "no Last Sync after the wake's run"
sleep 3
[[ $(connections) == 1 ]] && pass "one wake, one run" || fail "$(connections) runs after one wake"
e2e_screenshot wake-after-run

((FAILURES == 0)) && echo "wake_e2e: ok"
exit "$FAILURES"
