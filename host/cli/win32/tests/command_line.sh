#!/usr/bin/env bash
# panelhost.exe's command line as a Windows user meets it, in one wine run
# (cmd.exe working through a batch file): a picture is written as what its
# name says or refused, mistakes are status 2, and the help and the catalogue
# speak of this build, not of the Linux one's crash log folder and FlightGear.
#
#   command_line.sh WIN32_BUILD ARTIFACTS
set -uo pipefail
win=$1 out=$2
here=$(cd "$(dirname "$0")" && pwd)
wine_run=$here/../../../../scripts/wine-run
rm -rf "$out"
mkdir -p "$out"
fail() {
  echo "FAIL: $*"
  exit 1
}

# Each case: its name, then panelhost.exe's arguments; each leaves
# <name>.txt (its output) and <name>.status.
cases=(
  "png render --at 1 -o Z:$out/panel.png"
  "bmp render --at 1 -o Z:$out/panel.bmp"
  "bmp_upper render --at 1 -o Z:$out/PANEL2.BMP"
  "unknown run --no-such-option"
  "precision run --x87-precision 32"
  "help run --help"
  "catalogue catalogue"
)
# cmd.exe takes a forward slash for a switch: its own paths have backslashes.
dos() { printf 'Z:%s' "${1//\//\\}"; }
{
  echo "@echo off"
  echo "cd /d $(dos "$out")"
  for c in "${cases[@]}"; do
    name=${c%% *}
    echo "$(dos "$win/panelhost.exe") ${c#* } > $name.txt 2>&1"
    echo ">$name.status echo %ERRORLEVEL%"
  done
} | sed 's/$/\r/' >"$out/cases.bat"
"$wine_run" "$win/wineprefix" cmd /c "$(dos "$out/cases.bat")" >"$out/wine.txt" 2>&1
status=$?
[ "$status" -eq 77 ] && {
  cat "$out/wine.txt"
  exit 77
}
[ "$status" -eq 0 ] || fail "cmd ended with status $status: $(head -c 2000 "$out/wine.txt")"

status_of() { tr -d '\r\n ' <"$out/$1.status"; }
# (a variable, not a pipe: grep -q leaving early would fail the pipe)
text_of() { tr -d '\r' <"$out/$1.txt"; }
has() {
  local text
  text=$(text_of "$1")
  grep -Eq -- "$2" <<<"$text"
}
for c in "${cases[@]}"; do
  [ -f "$out/${c%% *}.status" ] || fail "case ${c%% *} did not run: $(cat "$out/wine.txt")"
done

[ "$(status_of png)" = 2 ] || fail "render -o panel.png: status $(status_of png): $(text_of png)"
has png 'writes 16-bit BMP pictures: name the file \*\.bmp' || fail "render -o panel.png: $(text_of png)"
[ ! -e "$out/panel.png" ] || fail "render -o panel.png wrote a file"
for c in bmp bmp_upper; do
  [ "$(status_of $c)" = 0 ] || fail "render -o $c: status $(status_of $c): $(text_of $c)"
done
[ "$(head -c 2 "$out/panel.bmp")" = BM ] || fail "panel.bmp is not a BMP file"
[ "$(head -c 2 "$out/PANEL2.BMP")" = BM ] || fail "PANEL2.BMP is not a BMP file"
for c in unknown precision; do
  [ "$(status_of $c)" = 2 ] || fail "$c: status $(status_of $c), not 2: $(text_of $c)"
done
[ "$(status_of help)" = 0 ] || fail "--help: status $(status_of help)"
help=$(text_of help | tr -s ' \n' ' ')
grep -qF "the recorders' logs land there (the crash log goes to the root of C:, else %LOCALAPPDATA%\\Corvel\\" <<<"$help" ||
  fail "--workdir's help: $(text_of help | grep -A3 -- --workdir)"
[ "$(status_of catalogue)" = 0 ] || fail "catalogue: status $(status_of catalogue)"
has catalogue '^1 +tick_count ' || fail "catalogue lists no variables"
! has catalogue '--sim|FlightGear( property|:)| source ' ||
  fail "catalogue offers what --sim flightgear would do: $(text_of catalogue | grep -E -m3 -- '--sim|FlightGear( property|:)| source ')"
echo "render refuses panel.png (status 2) and writes panel.bmp; mistakes are status 2; help and catalogue are Windows's"
