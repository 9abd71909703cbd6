#!/usr/bin/env bash
# A large per-user registry store (hundreds of thousands of keys, as other programs' imports leave behind): the start
# reads it in time linear in its size, and a SIGTERM that comes while it does so ends the program cleanly: exit status
# 0, no window shown, the store untouched, the lock let go (the next start runs as the first).
#
# Environment: MYH_BIN, MYH_CLOCKHOOK, MYH_SOURCE_DIR, MYH_ARTIFACTS. Exits 77 (skipped) when a tool is missing.
set -uo pipefail
source "$(dirname "$0")/lib.sh"
e2e_begin bigstore --hook xdotool openbox
unset SESSION_MANAGER

e2e_make_app_folder
e2e_start_x || die "Xvfb did not start"
e2e_start_openbox focus || die "openbox did not start"
STORE=$XDG_CONFIG_HOME/MyHoravel/registry.reg
mkdir -p "$(dirname "$STORE")"
KEYS=300000
{
    printf 'Windows Registry Editor Version 5.00\n\n'
    seq 1 "$KEYS" | sed 's/.*/[HKEY_CURRENT_USER\\Software\\Other\\Key&]\n"Value"=dword:00000001\n/'
    printf '[HKEY_CURRENT_USER\\Software\\Quenlo\\Horavel]\n"Update Delay"=dword:00000004\n'
} >"$STORE"
cp "$STORE" "$E2E_WORK/store.orig"

# --- a SIGTERM while the store is being read ------------------------------------------------------------------------
SOCKET=$XDG_RUNTIME_DIR/myhoravel.socket
e2e_start_program
# The socket is made once the program can take signals, and before it reads any file.
e2e_wait_for 20 test -S "$SOCKET" || die "the program did not start"
kill -TERM "$E2E_PROGRAM_PID"
TERMINATED=$SECONDS
SHOWN=
ended() { e2e_program_gone || { e2e_has_named MyHoravel && SHOWN=1; return 1; }; }
if e2e_wait_for 120 ended; then
    E2E_PROGRAM_RC=0
    wait "$E2E_PROGRAM_PID" 2>/dev/null || E2E_PROGRAM_RC=$?
    ((E2E_PROGRAM_RC == 0)) && pass "a SIGTERM during the load ends the program with status 0 ($((SECONDS - TERMINATED)) s)" ||
        fail "a SIGTERM during the load ended the program with status $E2E_PROGRAM_RC"
else
    fail "the program did not end after a SIGTERM during the load"
fi
[[ -z "$SHOWN" ]] && pass "nothing was shown" || fail "the main window showed after the SIGTERM"
cmp -s "$STORE" "$E2E_WORK/store.orig" && pass "the store is untouched" || fail "the store changed"
[[ ! -e "$SOCKET" ]] && pass "the socket is gone" || fail "the socket was left behind"

# --- the whole start over that store ----------------------------------------------------------------------------------
START=$SECONDS
e2e_start_program
MAIN=$(e2e_wait_for 60 e2e_has_named MyHoravel && e2e_named MyHoravel)
if [[ -n "$MAIN" ]]; then
    pass "the main window shows over a store of $KEYS keys after $((SECONDS - START)) s (the lock was let go)"
else
    fail "no main window over a store of $KEYS keys within 60 s"
fi
kill -TERM "$E2E_PROGRAM_PID"
e2e_wait_program_end 30 && ((E2E_PROGRAM_RC == 0)) && pass "a SIGTERM later ends it with status 0" ||
    fail "a SIGTERM after the start: status ${E2E_PROGRAM_RC:-still running}"

if ((FAILURES > 0)); then
    echo "$FAILURES failure(s); screenshots in $MYH_ARTIFACTS"
    exit 1
fi
echo "all large-store checks passed"
