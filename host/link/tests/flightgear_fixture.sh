#!/usr/bin/env bash
# Runs commands against one FlightGear, started once for them all (see
# scripts/flightgear), in a network namespace of the run's own, so that its
# fixed ports meet no other run's or user's FlightGear. The commands run inside it too, one after another, each
# argument one command line; a failing command fails the run, the next ones
# still run. They find FlightGear through FLIGHTGEAR_PORT, FLIGHTGEAR_CHECK_PORT (its
# records again, for a second reader), FLIGHTGEAR_DATA (its protocol files,
# with the run's key) and FLIGHTGEAR_PID.
#
#   flightgear_fixture.sh "prog --gtest_filter=A.*" "prog --gtest_filter=B.*"
#
# Exits 77 (the test's SKIP_RETURN_CODE) where FlightGear is not installed or
# no network namespace can be made. FLIGHTGEAR_LOG names FlightGear's log,
# FLIGHTGEAR_AIRCRAFT the aircraft it flies (the c172p by default).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)

case "${1:-}" in
  --in-namespace)
    shift
    ip link set lo up
    exec "$root/scripts/flightgear" --headless --aircraft "${FLIGHTGEAR_AIRCRAFT:-c172p}" --check-port 5451 -- "$0" --run "$@"
    ;;
  --run)
    shift
    status=0
    for command in "$@"; do
      echo "flightgear_fixture: $command" >&2
      sh -c "$command" || status=1
    done
    exit "$status"
    ;;
esac

if ! command -v fgfs >/dev/null && [ ! -x /usr/games/fgfs ]; then
  echo "flightgear_fixture: skipped: FlightGear is not installed (scripts/setup-flightgear installs it)"
  exit 77
fi
for tool in unshare ip dbus-run-session xvfb-run; do
  command -v "$tool" >/dev/null || { echo "flightgear_fixture: skipped: $tool is missing (scripts/setup-flightgear)"; exit 77; }
done
# As root a network namespace alone; otherwise inside a user namespace.
namespace=(unshare -n)
[ "$(id -u)" -eq 0 ] || namespace=(unshare -r -n)
if ! "${namespace[@]}" true 2>/dev/null; then
  echo "flightgear_fixture: skipped: cannot make a network namespace (${namespace[*]})"
  exit 77
fi
if [ -n "${FLIGHTGEAR_LOG:-}" ]; then mkdir -p "$(dirname "$FLIGHTGEAR_LOG")"; fi
started=$SECONDS
status=0
"${namespace[@]}" "$0" --in-namespace "$@" || status=$?
echo "flightgear_fixture: the run took $((SECONDS - started))s" >&2
exit "$status"
