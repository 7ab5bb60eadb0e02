#!/usr/bin/env bash
# Flights flown by both hosts: panelhost.exe with the .gau modules under
# wine, the Linux panelhost with the .so modules. The built-in flight and an
# hour's flight (turns, climbs, dives, power changes, the recorder, the
# autopilot's buttons and values beyond the readouts' widths), each flown by
# panelhost.exe at the three x87 precisions a thread may hold while the
# modules run: 24 bits (what Direct3D 9 leaves on the simulator's panel
# thread), 53 and 64 (what a program's start-up leaves). The built-in
# flight's traces (every update's texts, colours, icons, events) must be
# equal byte for byte, and so must the runs' summaries, which for the hour
# hold every readout's text each simulated second (--show-every 1: its trace
# would be 400 MB); data_log.txt too, but for its line ends: the module
# writes it in text mode, which is CR LF on Windows.
#
#   same_flight.sh LINUX_BUILD WIN32_BUILD ARTIFACTS
set -uo pipefail
linux=$1 win=$2 out=$3
here=$(cd "$(dirname "$0")" && pwd)
wine_run=$here/../../../../scripts/wine-run
[ -x "$linux/panelhost" ] || {
  echo "SKIPPED: no Linux panelhost in $linux (cmake --build --preset default first)"
  exit 77
}
rm -rf "$out"
mkdir -p "$out"
fail() {
  echo "FAIL: $*"
  exit 1
}

# An hour: every two minutes a new attitude and power, ramped over 20 s;
# the recorder on throughout; now and then an autopilot button; and, for a
# few seconds at a time, airspeed, altitude and load far beyond what the
# readouts' five characters hold, and below zero.
long_flight() {
  awk 'BEGIN {
    print "at 0 set pilot_throttle_frac 1"
    print "at 3 click us 55 9"
    print "at 13 ramp pilot_pitch_up_deg 8 over 3"
    split("125,39 195,39 475,39 125,562 335,562 405,562 475,562", buttons, " ")
    for (i = 1; i < 30; i++) {
      t = i * 120
      printf "at %d ramp pilot_pitch_up_deg %g over 20\n", t, (i * 7) % 19 - 8
      printf "at %d ramp pilot_bank_deg %g over 20\n", t, (i * 29) % 91 - 45
      printf "at %d set pilot_throttle_frac %g\n", t + 30, ((i * 3) % 9 + 2) / 10
      split(buttons[i % 7 + 1], xy, ",")
      if (i % 3 == 0) printf "at %d click autopilot %s %s\n", t + 60, xy[1], xy[2]
      if (i % 5 == 0) {
        printf "at %d set airspeed_true_kt %g\n", t + 90, i % 2 ? 123456.789 : -98765.4321
        printf "at %d set altitude_m %g\n", t + 90, i % 2 ? 1e9 : -31337.5
        printf "at %d release airspeed_true_kt\n", t + 95
        printf "at %d release altitude_m\n", t + 95
      }
    }
    print "at 3600 end"
  }'
}
long_flight >"$out/long_flight.txt"
"$linux/panelhost" run --scenario "$out/long_flight.txt" --seconds 1 >/dev/null 2>"$out/long_flight.err" ||
  fail "the long flight is refused: $(cat "$out/long_flight.err")"

# flight name, then panelhost's options for it
flights=("built-in --trace $out/built-in/TRACE" "long --scenario $out/long_flight.txt --show-every 1")
summary() { tr -d '\r' <"$1" | grep -v '^trace: '; }

for flight in "${flights[@]}"; do
  name=${flight%% *}
  read -r -a options <<<"${flight#* }"
  mkdir -p "$out/$name/linux"
  "$linux/panelhost" run "${options[@]/TRACE/linux/trace.jsonl}" --workdir "$out/$name/linux" \
    >"$out/$name/linux/run.txt" || fail "the Linux panelhost's $name flight failed"
  log_linux=$out/$name/linux/data_log.txt
  [ -s "$log_linux" ] || fail "the Linux $name flight wrote no data_log.txt"
  for bits in 24 53 64; do
    w=$out/$name/windows-$bits
    mkdir -p "$w"
    windows_options=("${options[@]/TRACE/windows-$bits/trace.jsonl}")
    "$wine_run" "$win/wineprefix" "$win/panelhost.exe" run "${windows_options[@]/#\//Z:/}" \
      --x87-precision "$bits" --workdir "Z:$w" >"$w/run.txt"
    status=$?
    [ "$status" -eq 77 ] && {
      cat "$w/run.txt"
      exit 77
    }
    [ "$status" -eq 0 ] || fail "panelhost.exe's $name flight at $bits bits ended with status $status: $(head -c 2000 "$w/run.txt")"
    if [ -f "$out/$name/linux/trace.jsonl" ]; then
      cmp "$out/$name/linux/trace.jsonl" "$w/trace.jsonl" ||
        fail "the $name flight's traces differ at $bits bits (both in $out/$name)"
      rm "$w/trace.jsonl" # equal to Linux's, which stays
    fi
    diff <(summary "$out/$name/linux/run.txt") <(summary "$w/run.txt") >"$w/summary.diff" ||
      fail "the $name flight's summaries differ at $bits bits: $(head -n 20 "$w/summary.diff")"
    lines=$(wc -l <"$w/data_log.txt")
    crlf=$(grep -c $'\r$' "$w/data_log.txt")
    [ "$lines" -gt 0 ] && [ "$lines" -eq "$crlf" ] ||
      fail "data_log.txt of the $name flight at $bits bits: $crlf of its $lines lines end in CR LF"
    tr -d '\r' <"$w/data_log.txt" | cmp - "$log_linux" ||
      fail "data_log.txt of the $name flight at $bits bits differs beyond its line ends (both in $out/$name)"
    echo "$name flight at $bits bits: $(grep -m1 ' updates' "$w/run.txt" | tr -d '\r'), its texts and $lines data log lines equal to Linux"
  done
done
