#!/bin/sh
# FlightGear lost in the middle of `panelhost run --sim`: run by the
# flightgear fixture as its last command, since FlightGear does not survive it.
#   run_loses_flightgear.sh PANELHOST FLIGHTGEAR_TESTS FOLDER
# panelhost records FlightGear's values; the link's own test kills FlightGear
# while polling it too. The run must end with status 1 and a message naming
# the address, and the recorder's file must hold whole lines only.
set -u
panelhost=$1 link_tests=$2 out=$3
fail() { echo "run_loses_flightgear: $*" >&2; status=1; }
status=0
rm -rf "$out" && mkdir -p "$out" || exit 1
printf 'at 0.5 click us 55 9   # recording on\nat 600 end\n' >"$out/scenario.txt"
"$panelhost" run --sim "flightgear=127.0.0.1:$FLIGHTGEAR_PORT" --flightgear-data "$FLIGHTGEAR_DATA" --scenario "$out/scenario.txt" --workdir "$out" \
  >"$out/stdout.txt" 2>"$out/stderr.txt" &
run=$!
# Rows first: the index line, the header and a few seconds of samples.
for _ in $(seq 200); do
  [ -f "$out/data_log.txt" ] && [ "$(wc -l <"$out/data_log.txt")" -ge 8 ] && break
  sleep 0.1
done
"$link_tests" --gtest_filter='FlightGearLost.*' || fail "the link's own test failed"
wait "$run"
run_status=$?
echo "run_loses_flightgear: panelhost said: $(cat "$out/stderr.txt")" >&2
[ "$run_status" -eq 1 ] || fail "panelhost ended with status $run_status, not 1"
grep -q "^panelhost: simulator lost: FlightGear at 127.0.0.1:$FLIGHTGEAR_PORT " "$out/stderr.txt" ||
  fail "no message naming the address"
log=$out/data_log.txt
rows=$(($(wc -l <"$log") - 2))
[ "$rows" -ge 6 ] || fail "only $rows rows recorded"
[ "$(tail -c 1 "$log" | od -An -c | tr -d ' ')" = '\n' ] || fail "the log's last line is cut"
awk -F '\t' 'NR > 2 && NF != 18 { bad = 1; print "run_loses_flightgear: line " NR ": " $0 > "/dev/stderr" }
             END { exit bad }' "$log" || fail "a row that is not whole"
echo "run_loses_flightgear: $rows whole rows recorded before FlightGear went" >&2
exit "$status"
