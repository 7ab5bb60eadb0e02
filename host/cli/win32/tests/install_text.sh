#!/usr/bin/env bash
# The package's Install.txt followed as a simulator user follows it, under
# wine, into prefixes laid out like an FS2004 install on 32-bit Windows, a
# boxed FSX on 64-bit Windows and FSX Steam Edition: the simulator's folder
# is the one Install.txt names for that case, the gauges are copied into its
# Gauges folder, the lines of "panel.cfg example.txt" are added to an
# aircraft's existing panel.cfg where step 4 says (the title line into its
# [Window Titles] under the next free number, the window at the end), and
# panelhost.exe then flies that panel.cfg from the simulator's folder as the
# simulator's current folder, where Install.txt says data_log.txt lands.
#
#   install_text.sh WIN32_BUILD ARTIFACTS
set -uo pipefail
win=$1 out=$2
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../../.." && pwd)
wine_run=$root/scripts/wine-run
rm -rf "$out"
mkdir -p "$out"
fail() {
  echo "FAIL: $*"
  exit 1
}

"$root/scripts/package" --no-build >"$out/package.txt" 2>&1 || fail "scripts/package: $(cat "$out/package.txt")"
(cd "$out" && cmake -E tar xf "$root/build/package/CorvelGauges.zip") || fail "cannot unpack the package"
package=$out/CorvelGauges
install_text=$(tr -d '\r' <"$package/Install.txt")
example=$(tr -d '\r' <"$package/panel.cfg example.txt")

# The wine prefix every run's prefix is made from: made by a first run.
"$wine_run" "$win/wineprefix" cmd /c exit >"$out/prefix.txt" 2>&1
status=$?
[ "$status" -eq 77 ] && {
  cat "$out/prefix.txt"
  exit 77
}
[ -f "$win/wineprefix/.gauges-ready" ] || fail "no wine prefix: $(cat "$out/prefix.txt")"

# An aircraft's panel.cfg as its maker left it: two windows of its own with
# titles, one of them at ident 10090. (Its windows show bitmaps only, since
# panelhost.exe flies only modules it has.)
existing_panel() {
  cat <<'CFG'
// Corvel Test Aircraft panel
[Window Titles]
Window00=Main Panel
Window01=Radio Stack
Window02=GPS

[Window00]
file=panel_background.bmp
size_mm=1024,768
position=7
visible=1
ident=MAIN_PANEL

[Window01]
file=radio_background.bmp
size_mm=300,200
position=2
visible=0
ident=10090

[Window02]
file=gps_background.bmp
size_mm=400,300
visible=0
ident=GPS_PANEL

[Views]
VIEW_FORWARD_WINDOWS=MAIN_PANEL
CFG
}

# The path Install.txt gives after a label, as the folder in a prefix.
sim_folder_of() {
  local line
  line=$(grep -m1 -F "   $1" <<<"$install_text" | sed 's/^[^:]*: *//') ||
    fail "Install.txt names no folder for '$1'"
  [[ "$line" == 'C:\'* ]] || fail "Install.txt's folder for '$1' is not on C: '$line'"
  printf '%s' "$line"
}

# Step 4 of Install.txt: the title line below the last WindowNN= line of
# [Window Titles], numbered after the highest; Part 2 at the end, its header
# renumbered; its ident changed when another window has it.
add_example() {
  local panel=$1 next title section ident
  next=$(awk '/^\[/ { in_titles = tolower($0) == "[window titles]"; next }
              in_titles && match(tolower($0), /^window[0-9]+=/) { n = substr($0, 7, RSTART + RLENGTH - 8) + 0; if (n > max) max = n }
              END { printf "%02d", max + 1 }' "$panel")
  title=$(printf '%s\n' "$example" | grep -E '^Window09=') || fail "the example has no Window09= title line"
  section=$(printf '%s\n' "$example" | sed -n '/^\[Window09\]$/,$p')
  [ -n "$section" ] || fail "the example has no [Window09] section"
  ! grep -qi '^\[Window Titles\]' <<<"$example" ||
    fail "the example carries a [Window Titles] header, which pasting would repeat"
  ident=10090
  while grep -qx "ident=$ident" "$panel"; do ident=$((ident + 1)); done
  awk -v line="${title/09=/$next=}" '
    /^\[/ { if (in_titles && !done) { print line; done = 1 } in_titles = tolower($0) == "[window titles]" }
    in_titles && /^[Ww]indow[0-9]+=/ { print; if (!done) last = NR; next }
    in_titles && !done && NF == 0 { print line; done = 1 }
    { print }' "$panel" >"$panel.new"
  { cat "$panel.new"; echo; printf '%s\n' "$section" | sed "s/^\[Window09\]$/[Window$next]/; s/^ident=10090$/ident=$ident/"; } >"$panel"
  rm "$panel.new"
  echo "$next"
}

for layout in "FS2004 on 32-bit Windows|Aircraft" "FSX on 64-bit Windows|SimObjects\\Airplanes" \
  "FSX Steam Edition|SimObjects\\Airplanes"; do
  label=${layout%%|*} aircraft_dir=${layout#*|}
  name=$(printf '%s' "$label" | tr -c 'A-Za-z0-9' _)
  sim=$(sim_folder_of "$label:") || fail "$sim"
  prefix=$out/$name/prefix
  mkdir -p "$(dirname "$prefix")"
  cp -al "$win/wineprefix" "$prefix" || fail "cannot copy the wine prefix"
  for reg in "$prefix"/*.reg; do cp --remove-destination "$win/wineprefix/$(basename "$reg")" "$reg"; done
  unix_sim=$prefix/drive_c/$(printf '%s' "${sim#C:\\}" | tr '\\' /)
  panel_dir="$unix_sim/$(printf '%s' "$aircraft_dir" | tr '\\' /)/Corvel Test/panel"
  mkdir -p "$unix_sim/Gauges" "$panel_dir"
  # panel.cfg's place as step 3 names it for this simulator
  sim_kind=${label%% *}
  place=$(grep -E "^ +$sim_kind: +SIM" <<<"$install_text" | sed 's/^[^:]*: *//')
  [ "$place" = "SIM\\$aircraft_dir\\<aircraft>\\panel\\panel.cfg" ] ||
    fail "Install.txt places $sim_kind's panel.cfg at '$place', not in SIM\\$aircraft_dir\\<aircraft>\\panel"
  existing_panel | sed 's/$/\r/' >"$panel_dir/panel.cfg"
  # Step 2
  cp "$package"/Gauges/*.gau "$unix_sim/Gauges/"
  # Step 4, in Notepad's CR LF
  tr -d '\r' <"$panel_dir/panel.cfg" >"$panel_dir/panel.lf"
  number=$(add_example "$panel_dir/panel.lf") || fail "$number"
  sed 's/$/\r/' "$panel_dir/panel.lf" >"$panel_dir/panel.cfg"
  rm "$panel_dir/panel.lf"
  cfg=$(tr -d '\r' <"$panel_dir/panel.cfg")
  [ "$(printf '%s\n' "$cfg" | grep -ci '^\[Window Titles\]')" = 1 ] || fail "$label: panel.cfg has other than one [Window Titles]"
  [ "$number" = 03 ] || fail "$label: the new window is $number, not the next free 03"
  printf '%s\n' "$cfg" | sed -n '/^\[Window Titles\]/,/^$/p' | grep -qx "Window03=Flight test panel" ||
    fail "$label: the title is not in [Window Titles]: $cfg"
  [ "$(printf '%s\n' "$cfg" | grep -c '^ident=10090$')" = 1 ] || fail "$label: two windows at ident 10090"
  # Fly it from the simulator's folder, with the modules from its Gauges.
  win_panel="$sim\\$aircraft_dir\\Corvel Test\\panel\\panel.cfg"
  # The built-in flight: the aircraft's part and each module's presses, its
  # 'end' last (a scenario file is put in time order when read).
  { grep -v '^at [0-9.]* *end' "$root/gauges/flight.txt"; cat "$root"/gauges/*/flight.txt
    grep '^at [0-9.]* *end' "$root/gauges/flight.txt"; } >"$out/$name/flight.txt"
  "$wine_run" "$prefix" "$win/panelhost.exe" --modules "$sim\\Gauges" run --panel "$win_panel" \
    --scenario "Z:$out/$name/flight.txt" --workdir "$sim" --x87-precision 24 >"$out/$name/run.txt" 2>&1
  status=$?
  [ "$status" -eq 0 ] || fail "$label: panelhost.exe ended with status $status: $(head -c 2000 "$out/$name/run.txt")"
  grep -q '^5401 updates' "$out/$name/run.txt" || fail "$label: the flight did not reach its end: $(cat "$out/$name/run.txt")"
  ran=$prefix.runs/panelhost/drive_c/$(printf '%s' "${sim#C:\\}" | tr '\\' /)
  grep -q $'^End recording\r$' "$ran/data_log.txt" || fail "$label: no whole data_log.txt in $sim"
  echo "$label: $sim, panel.cfg window $number, flown; data_log.txt in $sim"
done
