#!/bin/sh
# The recorder through panelhost, one case a call:
#   recorder_cases.sh CASE PANELHOST
# Each case flies the built-in flight in a fresh folder of its own.
set -u
case_name=$1 panelhost=$2
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
fail() { echo "$case_name: $*" >&2; exit 1; }

case $case_name in
log_in_workdir)
  # The recorder's log lands in the named folder, made if missing.
  "$panelhost" run --workdir log/here >/dev/null || fail "run failed"
  grep -qx 'End recording' log/here/data_log.txt || fail "no whole log in log/here"
  [ ! -e data_log.txt ] || fail "a log in the starting folder"
  ;;
past_file_size_limit)
  # The log reaches the limit: the recorder's write fails and it stops; the
  # run goes on to its end instead of being killed by SIGXFSZ.
  prlimit --fsize=20000 "$panelhost" run --workdir w >out.txt 2>err.txt
  status=$?
  [ $status -eq 0 ] || fail "exit status $status: $(cat err.txt)"
  grep -q '^5401 updates' out.txt || fail "the run did not reach its end"
  [ "$(stat -c %s w/data_log.txt)" -le 20000 ] || fail "the log passed the limit"
  ;;
*)
  fail "no such case"
  ;;
esac
