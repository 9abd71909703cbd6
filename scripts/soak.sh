#!/usr/bin/env bash
# The long versions of the soak tests: the stores' writer killed at random moments many times, and the simulated run
# of reminders through the daylight-time changes of two zones over a longer window. The short versions run with the
# other tests.
#   scripts/soak.sh [kills] [days]      (defaults 1000 and 150; the seed is printed and MYH_SOAK_SEED repeats it)
set -euo pipefail
cd "$(dirname "$0")/.."

kills="${1:-1000}"
days="${2:-150}"
if ! [[ "$kills" =~ ^[0-9]+$ && "$days" =~ ^[0-9]+$ ]] || ((kills < 200 || days < 45 || days > 150)); then
    echo "usage: $0 [kills >= 200] [days 45..150]" >&2
    exit 2
fi
build="${MYH_BUILD_DIR:-build}"

cmake -S . -B "$build" -G Ninja -DMYH_BUILD_TESTS=ON >/dev/null
cmake --build "$build" --target tst_crashsafety crash_writer tst_longrun -j"$(nproc)"

# As CTest runs every test; each test makes its own temporary folders and sets its own zones.
export QT_QPA_PLATFORM=offscreen LANG=C.UTF-8 LC_ALL=C.UTF-8 TZ=UTC0

status=0
echo "=== Crash safety: $kills kills"
MYH_CRASH_KILLS="$kills" "$build/tests/soak/tst_crashsafety" || status=1
echo "=== Simulated run: $days days in each window and zone"
MYH_LONGRUN_DAYS="$days" "$build/tests/soak/tst_longrun" || status=1
exit $status
