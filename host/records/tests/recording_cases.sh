#!/bin/sh
# Recordings as a user meets them, one case a call:
#   recording_cases.sh CASE PANELHOST
# Each case works in a fresh folder of its own and says what went wrong.
set -u
case_name=$1 panelhost=$2
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
fail() { echo "$case_name: $*" >&2; exit 1; }

# A scenario that pins, ramps and hands back the host's own variables and
# arms the service fault hook: no gauge named, so any panel flies it.
scenario() {
  cat >flight.txt <<'END'
at 0    set altitude_m 900
at 0.5  ramp heading_deg 200 over 20
at 3    set 25 16384
at 7    ramp airspeed_indicated_mph 160 over 12
at 15   release altitude_m
at 22   release heading_deg
at 30   end
END
}

case $case_name in
built_in_replays)
  # The built-in flight (presses on every gauge) re-flown from its recording
  # writes its trace byte for byte, and its gauges' files go elsewhere.
  "$panelhost" run --workdir w --trace flight.jsonl --record flight.db >out.txt 2>err.txt ||
    fail "run failed: $(cat err.txt)"
  grep -q '^recording: .*flight.db$' out.txt || fail "no word of the recording: $(tail -3 out.txt)"
  "$panelhost" run --replay flight.db --trace replay.jsonl --workdir r >out.txt 2>err.txt ||
    fail "replay failed: $(cat err.txt)"
  cmp flight.jsonl replay.jsonl || fail "the replay's trace differs from the flight's"
  [ ! -e data_log.txt ] || fail "the replay wrote the gauges' files in the starting folder"
  ;;
scenario_replays)
  # A scenario's sets, ramps and releases come back as the values they made.
  scenario
  "$panelhost" run --scenario flight.txt --workdir w --trace flight.jsonl --record flight.db >/dev/null 2>err.txt ||
    fail "run failed: $(cat err.txt)"
  "$panelhost" run --replay flight.db --trace replay.jsonl >/dev/null 2>err.txt || fail "replay failed: $(cat err.txt)"
  cmp flight.jsonl replay.jsonl || fail "the replay's trace differs from the flight's"
  ;;
sqlite3_reads)
  # Read without us: the sqlite3 command line finds the flight, an update a
  # trace line, and a variable's values under its catalogue name and unit.
  scenario
  "$panelhost" run --scenario flight.txt --workdir w --trace flight.jsonl --record flight.db >/dev/null 2>err.txt ||
    fail "run failed: $(cat err.txt)"
  [ "$(sqlite3 flight.db 'SELECT count(*) FROM updates')" = "$(wc -l <flight.jsonl)" ] ||
    fail "not an update a trace line"
  [ "$(sqlite3 flight.db 'PRAGMA journal_mode')" = wal ] || fail "not written ahead"
  [ "$(sqlite3 flight.db 'SELECT source, scenario LIKE "%flight.txt" FROM flight')" = "host|1" ] ||
    fail "the flight is not described: $(sqlite3 flight.db 'SELECT * FROM flight')"
  last=$(sqlite3 flight.db "SELECT c.value FROM changes c JOIN variables v ON v.id = c.variable
    WHERE v.name = 'heading_deg' AND v.unit = 'deg' ORDER BY c.update_no DESC LIMIT 1")
  [ "$last" = 200 ] || fail "heading_deg ends at '$last', not the ramp's 200"
  [ "$(sqlite3 flight.db 'SELECT count(*) FROM modules WHERE length(sha256) = 64')" -ge 1 ] ||
    fail "no module hashed"
  ;;
bad_recordings)
  # What cannot be replayed is refused with a message naming the file and
  # what is wrong, never a crash. One row a case: name, how the copy is
  # spoiled, words of the message.
  "$panelhost" run --seconds 20 --workdir w --record good.db >/dev/null 2>err.txt || fail "run failed: $(cat err.txt)"
  modules=$(dirname "$panelhost")/modules
  mkdir other_modules && cp -r "$modules"/. other_modules/
  module=$(ls other_modules/*.so | head -n 1)
  printf 'x' >>"$module"
  while IFS='|' read -r name spoil words; do
    [ -n "$name" ] || continue
    cp good.db "$name.db"
    modules_option=
    case $spoil in
    sql:*) sqlite3 "$name.db" "${spoil#sql:}" || fail "$name: cannot spoil the copy" ;;
    truncate:*) truncate -s "${spoil#truncate:}" "$name.db" ;;
    garble:*) printf 'garbage!garbage!garbage!garbage!' | dd of="$name.db" bs=1 seek="${spoil#garble:}" conv=notrunc 2>/dev/null ;;
    text) echo 'at 0 set altitude_m 1' >"$name.db" ;;
    empty) : >"$name.db" ;;
    modules) modules_option="--modules other_modules" ;;
    esac
    # shellcheck disable=SC2086
    "$panelhost" $modules_option run --replay "$name.db" --workdir r >out.txt 2>err.txt
    status=$?
    [ $status -eq 1 ] || fail "$name: exit status $status: $(cat err.txt)"
    grep -qF "$dir/$name.db: " err.txt || fail "$name: the message names not the file: $(cat err.txt)"
    grep -qF "$words" err.txt || fail "$name: no '$words' in: $(cat err.txt)"
  done <<'END'
not_sqlite|text|not a recording (not an SQLite database)
empty_file|empty|not a panelhost recording
other_database|sql:DROP TABLE flight; PRAGMA application_id=0|not a panelhost recording
other_schema|sql:PRAGMA user_version=2|a recording of schema version 2; this panelhost reads version 1
truncated|truncate:20000|damaged
garbled_pages|garble:100|damaged: PRAGMA quick_check(1): database disk image is malformed
infinite_value|sql:UPDATE changes SET value = 9e999 WHERE update_no = 40|is not finite
missing_value|sql:UPDATE changes SET value = NULL WHERE update_no = 41|is no number
text_value|sql:UPDATE changes SET value = 'high' WHERE update_no = 42|is no number
unnamed_variable|sql:UPDATE changes SET variable = 99999 WHERE update_no = 43 AND variable = (SELECT min(variable) FROM changes WHERE update_no = 43)|changes a variable the recording does not name
time_goes_back|sql:UPDATE updates SET t_s = 0.5 WHERE update_no = 90|goes back in time
gauge_not_on_panel|sql:UPDATE mouse SET gauge = 42|a gauge's number 42 lies outside
no_mouse_event|sql:UPDATE mouse SET event = 'drag'|no mouse event 'drag'
step_out_of_update|sql:UPDATE changes SET step = 1000000 WHERE update_no = 44 AND variable = (SELECT min(variable) FROM changes WHERE update_no = 44)|a step 1000000 lies outside
modules_differ|modules|flown with another
no_update|sql:DELETE FROM updates|holds no update of the flight
END
  ;;
killed_while_recording)
  # serve records by default; killed outright, it loses at most the last
  # second or so of updates and leaves a recording that opens and replays,
  # the page's presses made again where they were made.
  export XDG_DATA_HOME="$dir/data"
  "$panelhost" serve --port 0 --workdir w >out.txt 2>err.txt &
  pid=$!
  for _ in $(seq 300); do grep -q serving out.txt && break; sleep 0.1; done
  port=$(sed -n 's|.*http://[^:]*:\([0-9]*\)/.*|\1|p' out.txt | head -n 1)
  [ -n "$port" ] || { kill "$pid"; fail "not serving: $(cat err.txt)"; }
  file=$(ls "$XDG_DATA_HOME"/panelhost/flights/*.db 2>/dev/null | head -n 1)
  # Until three seconds of the flight are in the file.
  for _ in $(seq 600); do
    [ -n "$file" ] && [ "$(sqlite3 "$file" 'SELECT count(*) FROM updates' 2>/dev/null || echo 0)" -ge 54 ] && break
    sleep 0.1
    file=$(ls "$XDG_DATA_HOME"/panelhost/flights/*.db 2>/dev/null | head -n 1)
  done
  # A pilot's presses at the middle of every gauge and an input, from the page.
  url=http://127.0.0.1:$port
  post() { curl -s -X POST -H 'Content-Type: application/json' -H "Origin: $url" --data "$2" "$url/api/$1" >>posts.txt; }
  for point in $(sqlite3 -separator , "$file" 'SELECT x + width / 2, y + height / 2 FROM gauges'); do
    post mouse "{\"x\":${point%,*},\"y\":${point#*,},\"event\":\"click\"}"
  done
  post set '{"name":"pilot_bank_deg","value":-20.5}'
  pressed=$(sqlite3 "$file" 'SELECT count(*) FROM updates')
  for _ in $(seq 600); do
    [ "$(sqlite3 "$file" 'SELECT count(*) FROM updates')" -ge $((pressed + 54)) ] && break
    sleep 0.1
  done
  flown=$(curl -s "$url/api/state" | sed -n 's/.*"updates":\([0-9]*\).*/\1/p')
  kill -9 "$pid"
  wait "$pid" 2>/dev/null
  [ -n "$flown" ] || fail "no state from the server"
  kept=$(sqlite3 "$file" 'SELECT count(*) FROM updates') || fail "the recording does not open"
  # A second's updates (18, and a few a late loop makes up) may be lost, no more.
  [ "$kept" -ge $((flown - 40)) ] || fail "kept $kept updates of $flown"
  [ "$(sqlite3 "$file" "SELECT count(*) FROM mouse WHERE origin = 'pilot'")" -ge 1 ] ||
    fail "no press of the page recorded: $(cat posts.txt)"
  [ "$(sqlite3 "$file" "SELECT value FROM inputs WHERE name = 'pilot_bank_deg'")" = -20.5 ] ||
    fail "the pilot's input not recorded"
  # The replay makes the page's presses again and checks every event they raised.
  "$panelhost" run --replay "$file" --trace replay.jsonl --workdir r >/dev/null 2>err.txt ||
    fail "the recording does not replay: $(cat err.txt)"
  [ "$("$panelhost" flights | grep -c "$file")" -eq 1 ] || fail "flights does not list it: $("$panelhost" flights)"
  ;;
file_size_limit)
  # The recording reaches the file-size limit: it stops with a message, the
  # flight flies to its end, and what was kept replays as the flight began.
  "$panelhost" run --workdir full --trace flight.jsonl >/dev/null 2>err.txt || fail "run failed: $(cat err.txt)"
  prlimit --fsize=300000 "$panelhost" run --workdir w --record limited.db >out.txt 2>err.txt
  status=$?
  [ $status -eq 0 ] || fail "exit status $status: $(cat err.txt)"
  grep -q '^5401 updates' out.txt || fail "the flight did not reach its end"
  grep -q 'recording stopped, the flight goes on: .*limited.db' err.txt || fail "no word of the stop: $(cat err.txt)"
  grep -q 'limited.db (stopped early)' out.txt || fail "the summary does not say the recording stopped"
  "$panelhost" run --replay limited.db --trace replay.jsonl --workdir r >/dev/null 2>err.txt ||
    fail "what was kept does not replay: $(cat err.txt)"
  # A run flies faster than the writer, whose next transaction then holds
  # every second flown meanwhile: on a loaded machine the one that meets the
  # limit can be large, so what is sure is the first second, then the head.
  lines=$(wc -l <replay.jsonl)
  [ "$lines" -ge 18 ] || fail "only $lines updates kept"
  head -n "$lines" flight.jsonl | cmp - replay.jsonl || fail "what was kept is not how the flight began"
  ;;
*)
  fail "no such case"
  ;;
esac
