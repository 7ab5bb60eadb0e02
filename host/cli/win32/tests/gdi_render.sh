#!/usr/bin/env bash
# panelhost.exe render paints the gauges with GDI under wine; the Linux
# panelhost renders the same panel at the same moment with cairo;
# gdi_render_compare holds them gauge by gauge outside the string boxes and
# leaves both pictures and a difference image in ARTIFACTS.
#
#   gdi_render.sh LINUX_BUILD WIN32_BUILD ARTIFACTS
set -uo pipefail
linux=$1 win=$2 out=$3
here=$(cd "$(dirname "$0")" && pwd)
wine_run=$here/../../../../scripts/wine-run
panel=$out/faces.cfg  # every gauge of the built-in panel at its face size
at=120  # well into the built-in flight: what its presses turn on, on
compare=$linux/host/views/tests/gdi_render_compare
[ -x "$linux/panelhost" ] && [ -x "$compare" ] || {
  echo "SKIPPED: no Linux panelhost and gdi_render_compare in $linux (cmake --build --preset default first)"
  exit 77
}
rm -rf "$out"
mkdir -p "$out"
"$compare" --faces "$linux/modules" "$panel"
status=$?
[ "$status" -eq 77 ] && { echo "SKIPPED: no gauge in $linux/modules"; exit 77; }
[ "$status" -eq 0 ] || { echo "FAIL: no panel of the faces"; exit 1; }
"$linux/panelhost" render --panel "$panel" --at $at -o "$out/linux.png" --workdir "$out/linux-run" ||
  { echo "FAIL: the Linux render failed"; exit 1; }
"$wine_run" "$win/wineprefix" "$win/panelhost.exe" render --panel "Z:$panel" --at $at -o "Z:$out/gdi.bmp" \
  --workdir "Z:$out/windows-run" >"$out/windows.txt"
status=$?
[ "$status" -eq 77 ] && {
  cat "$out/windows.txt"
  exit 77
}
[ "$status" -eq 0 ] || {
  echo "FAIL: panelhost.exe render ended with status $status: $(cat "$out/windows.txt")"
  exit 1
}
"$compare" "$linux/modules" "$panel" "$out/linux.png" "$out/gdi.bmp" "$out"
