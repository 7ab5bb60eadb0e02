#!/usr/bin/env bash
# Each .gau on a processor without SSE2: the simulator's load of it is
# refused after a message box naming the file and what it needs, instead of
# an illegal instruction in its first callback. Run under qemu's Pentium III
# (QEMU_CPU), which wine reports as having no SSE2; on a machine that runs
# 32-bit programs natively there is no such processor to try, and the test
# reports itself skipped. With the machine's own processor they load.
#
#   sse2_check.sh WINE_RUN PREFIX PROGRAM MODULE...
set -uo pipefail
wine_run=$1 prefix=$2 program=$3
shift 3
fail() {
  echo "FAIL: $*"
  exit 1
}
out=$("$wine_run" "$prefix" "$program" "$@" 2>&1)
status=$?
[ "$status" -eq 77 ] && { echo "$out"; exit 77; }
[ "$status" -eq 0 ] || fail "status $status: $out"
for m in "$@"; do
  grep -qF "$m: loaded" <<<"$out" || fail "$m is not loaded on this processor: $out"
done
grep -qx enabled /proc/sys/fs/binfmt_misc/qemu-i386 2>/dev/null || {
  echo "SKIPPED: 32-bit programs run natively here: no processor without SSE2 to try"
  exit 77
}
out=$(QEMU_CPU=pentium3 "$wine_run" "$prefix" "$program" "$@" 2>&1)
status=$?
[ "$status" -eq 0 ] || fail "on a Pentium III: status $status: $out"
for m in "$@"; do
  line=$(grep -F "$m: " <<<"$out") || fail "no word of $m on a Pentium III: $out"
  grep -qF "refused: " <<<"$line" || fail "$m on a Pentium III: $line"
  grep -qF "needs a processor with SSE2" <<<"$line" || fail "$m's message on a Pentium III: $line"
  grep -qiF "$(basename "${m//\\//}")" <<<"$line" || fail "$m's message does not name the file: $line"
done
echo "$out"
