#!/usr/bin/env bash
# The built-in flight flown by both hosts: panelhost.exe with the .gau
# modules under wine, the Linux panelhost with the .so modules. The traces
# (every update's texts, colours, icons, events) must be equal byte for
# byte, and so must the run's summary; data_log.txt too, but for its line
# ends: the module writes it in text mode, which is CR LF on Windows.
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
mkdir -p "$out/linux" "$out/windows"
fail() {
  echo "FAIL: $*"
  exit 1
}

"$linux/panelhost" run --trace "$out/linux/trace.jsonl" --workdir "$out/linux" >"$out/linux/run.txt" ||
  fail "the Linux panelhost run failed"
"$wine_run" "$win/wineprefix" "$win/panelhost.exe" run --trace "Z:$out/windows/trace.jsonl" \
  --workdir "Z:$out/windows" >"$out/windows/run.txt"
status=$?
[ "$status" -eq 77 ] && {
  cat "$out/windows/run.txt"
  exit 77
}
[ "$status" -eq 0 ] || fail "panelhost.exe run ended with status $status: $(head -c 2000 "$out/windows/run.txt")"

cmp "$out/linux/trace.jsonl" "$out/windows/trace.jsonl" ||
  fail "the traces differ (both in $out)"
echo "trace: $(wc -l <"$out/linux/trace.jsonl") updates equal byte for byte"

# The summary, but for the line naming the trace file.
summary() { tr -d '\r' <"$1" | grep -v '^trace: '; }
diff <(summary "$out/linux/run.txt") <(summary "$out/windows/run.txt") ||
  fail "the runs' summaries differ"

log_linux=$out/linux/data_log.txt log_windows=$out/windows/data_log.txt
[ -s "$log_linux" ] || fail "the Linux flight wrote no data_log.txt"
lines=$(wc -l <"$log_windows")
crlf=$(grep -c $'\r$' "$log_windows")
[ "$lines" -gt 0 ] && [ "$lines" -eq "$crlf" ] ||
  fail "data_log.txt from Windows: $crlf of its $lines lines end in CR LF"
tr -d '\r' <"$log_windows" | cmp - "$log_linux" ||
  fail "data_log.txt differs beyond its line ends (both in $out)"
echo "data_log.txt: $lines lines equal, CR LF on Windows, LF on Linux"
