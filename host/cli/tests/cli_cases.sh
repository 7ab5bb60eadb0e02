#!/bin/sh
# panelhost's command line as a user meets it, one case a call:
#   cli_cases.sh CASE PANELHOST TEST_MODULES_DIR
# Each case works in a fresh folder of its own and says what went wrong.
set -u
case_name=$1 panelhost=$2 test_modules=$3
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
fail() { echo "$case_name: $*" >&2; exit 1; }

case $case_name in
workdir)
  # The gauges run in the named folder, made if missing: a fault's crash log
  # lands there, not where panelhost started.
  printf '[Window00]\ngauge00=fault_fixture!supervised, 0,0,4\n' >panel.cfg
  printf 'at 0 fault null-write\nat 1 end\n' >flight.txt
  "$panelhost" --modules "$test_modules" run --panel panel.cfg --scenario flight.txt --workdir log/here \
    >/dev/null 2>err.txt || fail "run failed: $(cat err.txt)"
  [ -s 'log/here/CorvelAP Crash Log.txt' ] || fail "no crash log in log/here"
  [ ! -e 'CorvelAP Crash Log.txt' ] || fail "a crash log in the starting folder"
  ;;
crash_log_past_file_size_limit)
  # Every update faults; once the crash log reaches the limit its records are
  # lost with a message, the reports go on and so does the run.
  printf '[Window00]\ngauge00=fault_fixture!supervised, 0,0,4\n' >panel.cfg
  printf 'at 0 fault null-write\nat 10 end\n' >flight.txt
  prlimit --fsize=4000 "$panelhost" --modules "$test_modules" run --panel panel.cfg --scenario flight.txt \
    --workdir w >out.txt 2>err.txt
  status=$?
  [ $status -eq 0 ] || fail "exit status $status"
  grep -q '^181 fault(s) reported' out.txt || fail "not every fault reported: $(grep fault out.txt)"
  grep -q 'crash log not written' err.txt || fail "no word of the lost records"
  [ "$(stat -c %s 'w/CorvelAP Crash Log.txt')" -le 4000 ] || fail "the crash log passed the limit"
  ;;
install_fault_in_workdir)
  # A fault while the gauges are installed writes its record in the work
  # folder, which is entered before any module is loaded.
  printf '[Window00]\ngauge00=fault_fixture!install_fault, 0,0,4\n' >panel.cfg
  printf 'at 1 end\n' >flight.txt
  "$panelhost" --modules "$test_modules" run --panel panel.cfg --scenario flight.txt --workdir w \
    >out.txt 2>err.txt || fail "run failed: $(cat err.txt)"
  grep -q '^1 fault(s) reported' out.txt || fail "the install fault was not reported"
  [ -s 'w/CorvelAP Crash Log.txt' ] || fail "no crash record in the work folder"
  [ ! -e 'CorvelAP Crash Log.txt' ] || fail "a crash record in the starting folder"
  ;;
sim_option_refused)
  # --sim names what it flies against; anything else is refused before a run.
  "$panelhost" run --sim xplane >out.txt 2>err.txt && fail "ran with --sim xplane"
  grep -q -- '--sim takes flightgear or flightgear=HOST:PORT' err.txt || fail "no reason: $(cat err.txt)"
  "$panelhost" run --sim flightgear=localhost >out.txt 2>err.txt && fail "ran without a port"
  grep -q "no host and port" err.txt || fail "no reason: $(cat err.txt)"
  ;;
sim_refused)
  # No FlightGear: the run stops after the link's deadline, naming the
  # address and how FlightGear is started for it, status 1.
  # Without the protocol files there is no key to take records with.
  "$panelhost" run --sim flightgear=127.0.0.1:5397 --flightgear-data nowhere --seconds 5 >out.txt 2>err.txt &&
    fail "ran without a key"
  grep -qF "no protocol file $PWD/nowhere/Protocol/corvel-" err.txt || fail "no reason: $(cat err.txt)"
  "$panelhost" flightgear-options --port 5397 --data fg >/dev/null 2>&1 || fail "flightgear-options failed"
  "$panelhost" run --sim flightgear=127.0.0.1:5397 --flightgear-data fg --seconds 5 --workdir w >out.txt 2>err.txt
  status=$?
  [ $status -eq 1 ] || fail "exit status $status"
  grep -qF 'simulator lost: FlightGear at 127.0.0.1:5397 sent no record within 2000 ms (is it running with the options of panelhost flightgear-options --port 5397?)' err.txt ||
    fail "$(cat err.txt)"
  ;;
flightgear_options)
  # The options name the protocol files they wrote, every channel on 127.0.0.1.
  "$panelhost" flightgear-options --port 6000 --data fg >out.txt 2>err.txt || fail "flightgear-options failed: $(cat err.txt)"
  tag=$(sed -n 's/^--generic=socket,out,60,127\.0\.0\.1,6000,udp,\(corvel-[0-9a-f]\{8\}\)$/\1/p' out.txt)
  [ -n "$tag" ] || fail "no record channel: $(cat out.txt)"
  [ "$(head -n 1 out.txt)" = "--data=$PWD/fg" ] || fail "no data folder: $(head -n 1 out.txt)"
  [ -f "fg/Protocol/$tag.xml" ] || fail "no protocol file for $tag"
  ins=$(grep -c "^--generic=socket,in,60,127\.0\.0\.1,60[0-9][0-9],udp,$tag-set-[0-9]*$" out.txt)
  [ "$ins" -ge 12 ] && [ "$(ls fg/Protocol | wc -l)" -eq $((ins + 1)) ] || fail "$ins input channels"
  grep -v '^--data=' out.txt | grep -v ',127\.0\.0\.1,' && fail "a channel beyond 127.0.0.1"
  # The files hold the run's key: theirs and their owner's alone, and new each time.
  [ "$(stat -c %a fg/Protocol)" = 700 ] || fail "the protocol folder is open to others: $(stat -c %a fg/Protocol)"
  [ -z "$(find fg/Protocol -type f ! -perm 600)" ] || fail "a protocol file others may read"
  key=$(sed -n "s/.*<format>$tag\.\([A-Za-z0-9_-]\{16,\}\)<.*/\1/p" "fg/Protocol/$tag.xml")
  [ -n "$key" ] || fail "no key in the record's protocol file"
  "$panelhost" flightgear-options --port 6000 --data fg >/dev/null 2>&1 || fail "flightgear-options failed again"
  grep -qF "$tag.$key<" "fg/Protocol/$tag.xml" && fail "the same key twice"
  "$panelhost" flightgear-options --port 65530 --data fg >out.txt 2>err.txt && fail "ports past 65535 taken"
  grep -q "the link needs ports up to" err.txt || fail "no reason: $(cat err.txt)"
  ;;
flightgear_options_aircraft)
  # With --aircraft the options name only what the aircraft's own files
  # declare (here a saucer: no autopilot, no flight model that computes the
  # air), and run takes the same layout from the files they wrote.
  mkdir -p root/Aircraft/saucer/Systems
  printf '<PropertyList>\n<sim>\n<flight-model>ufo</flight-model>\n<instrumentation><path>Systems/i.xml</path></instrumentation>\n</sim>\n</PropertyList>\n' \
    >root/Aircraft/saucer/saucer-set.xml
  printf '<PropertyList><a><name>airspeed-indicator</name></a><n><name>nav</name></n></PropertyList>' \
    >root/Aircraft/saucer/Systems/i.xml
  "$panelhost" flightgear-options --aircraft saucer --fg-root root --port 6100 --data fg >out.txt 2>err.txt ||
    fail "flightgear-options --aircraft failed: $(cat err.txt)"
  grep -q "the saucer declares flight-model/ufo, instrument/airspeed-indicator, instrument/nav" err.txt ||
    fail "no declarations said: $(cat err.txt)"
  grep -rl --exclude=corvel-aircraft.xml -e KAP140 -e /engines/ -e /consumables/ -e airspeed-indicator fg/Protocol &&
    fail "a property the saucer does not declare is named"
  [ "$(grep -c '^--generic=socket,in,' out.txt)" -eq 1 ] || fail "input channels beyond the OBI's: $(cat out.txt)"
  "$panelhost" run --sim flightgear=127.0.0.1:6100 --flightgear-data fg --seconds 5 --workdir w >/dev/null 2>err.txt
  grep -qF 'sent no record within 2000 ms' err.txt || fail "run took no layout of the saucer's: $(cat err.txt)"
  # Refused by name: an aircraft that is not there, one whose file is broken,
  # an aircraft file beside the protocol files that is none.
  "$panelhost" flightgear-options --aircraft nosuch --fg-root root --data fg2 >/dev/null 2>err.txt && fail "no aircraft taken"
  grep -qF "no FlightGear aircraft 'nosuch': no nosuch-set.xml in a folder of root/Aircraft" err.txt || fail "$(cat err.txt)"
  printf '<PropertyList>\n<sim>\n<flight-model broken>ufo</flight-model>\n</sim>\n</PropertyList>\n' >root/Aircraft/saucer/saucer-set.xml
  "$panelhost" flightgear-options --aircraft saucer --fg-root root --data fg2 >/dev/null 2>err.txt && fail "a broken file taken"
  grep -qF "FlightGear aircraft file root/Aircraft/saucer/saucer-set.xml: line 3: " err.txt || fail "$(cat err.txt)"
  printf '<PropertyList><aircraft>../x</aircraft></PropertyList>' >fg/Protocol/corvel-aircraft.xml
  "$panelhost" run --sim flightgear=127.0.0.1:6100 --flightgear-data fg --seconds 5 >/dev/null 2>err.txt && fail "ran"
  grep -qF "fg/Protocol/corvel-aircraft.xml: names no aircraft" err.txt || fail "$(cat err.txt)"
  # Without --aircraft, any aircraft: the saucer's file goes.
  "$panelhost" flightgear-options --port 6100 --data fg >/dev/null 2>&1 || fail "flightgear-options failed"
  [ ! -e fg/Protocol/corvel-aircraft.xml ] || fail "the saucer's declarations stay"
  ;;
sim_nan_refused)
  # A record with a value that is no number ends the run with status 1,
  # naming the property and the value as it came.
  "$panelhost" flightgear-options --port 5395 --data fg >out.txt 2>/dev/null || fail "flightgear-options failed"
  tag=$(sed -n 's/^--generic=socket,out,.*,udp,//p' out.txt)
  fields=$(($(grep -c '<type>string</type>' "fg/Protocol/$tag.xml") - 1))  # the tag's chunk is one
  rest=$(printf ',0%.0s' $(seq 3 "$fields"))
  # FlightGear's records carry the run's key after the tag.
  tag=$tag.$(sed -n "s/.*<format>$tag\.\([^<]*\)<.*/\1/p" "fg/Protocol/$tag.xml")
  "$panelhost" run --sim flightgear=127.0.0.1:5395 --flightgear-data fg --seconds 5 --workdir w >out.txt 2>err.txt &
  run=$!
  for i in $(seq 100); do
    kill -0 $run 2>/dev/null || break
    # bash: sh has no /dev/udp
    bash -c 'printf "%s,%s,\x1b[2Jnan%s\n" "$1" "$2" "$3" >/dev/udp/127.0.0.1/5395' _ "$tag" "$i" "$rest"
    sleep 0.05
  done
  wait $run
  status=$?
  [ $status -eq 1 ] || fail "exit status $status"
  grep -qF "FlightGear at 127.0.0.1:5395 sent /velocities/vertical-speed-fps is '\x1b[2Jnan', not a finite number" err.txt ||
    fail "$(cat err.txt)"
  ;;
catalogue_sources)
  # Each variable's source, and what FlightGear's KAP140 cannot do.
  "$panelhost" catalogue >out.txt || fail "catalogue failed"
  grep -Eq '^78 +pitch_deg +deg +FlightGear ' out.txt || fail "pitch_deg is not FlightGear's"
  grep -Eq '^700 +test_point_number +count +host ' out.txt || fail "test_point_number is not the host's"
  grep -Eq '^pitch_deg +/orientation/pitch-deg x -1$' out.txt || fail "no property for pitch_deg"
  grep -Eq '^fuel_main_gal +/consumables/fuel/tank\[0\]/level-gal_us; the aircraft declaring flight-model/aero$' out.txt ||
    fail "no declaration for fuel_main_gal"
  grep -A1 ' AttEngage ' out.txt | grep -q "FlightGear: none, the host's effect" || fail "ATT is not the host's"
  # Who uses each row is what the modules of the folder do when worked.
  "$panelhost" --modules "$test_modules" catalogue >out.txt || fail "catalogue of the test modules failed"
  grep -Eq '^token 84 +heading_deg +pair_fixture!left, pair_fixture!right$' out.txt || fail "token 84's users"
  grep -Eq '^event 65695 +bearing_step +dial_fixture!dial$' out.txt || fail "bearing_step's user"
  grep -q '^token 550 ' out.txt || fail "no row of dial's third readout"
  if grep -q '^token 9001 ' out.txt; then fail "a row nobody uses is listed"; fi
  ;;
modules_folder)
  # panelhost names no module: flown from a copy of a modules folder it gives
  # the same trace as from the folder itself.
  mkdir copy
  cp "$test_modules"/*.* copy/
  "$panelhost" --modules "$test_modules" run --trace own.jsonl --workdir own >/dev/null || fail "run failed"
  "$panelhost" --modules copy run --trace copy.jsonl --workdir copied >/dev/null || fail "run from the copy failed"
  grep -q '"gauge":"dial"' own.jsonl || fail "the built-in flight did not press dial"
  cmp -s own.jsonl copy.jsonl || fail "the traces differ"
  ;;
module_subsets)
  # Any set of modules, none included, runs, renders and serves the built-in
  # panel of what it has; the built-in flight holds the presses of the
  # modules there, no others.
  all=$(cd "$test_modules" && ls -- *.flight.txt | sed 's/\.flight\.txt$//')
  subsets="none"
  for m in $all; do subsets="$subsets $m"; done
  for subset in $subsets "$(echo $all | tr ' ' ,)"; do
    rm -rf m w && mkdir m && cp "$test_modules/flight.txt" m/
    for name in $(echo "$subset" | tr , ' '); do
      [ "$name" = none ] || cp "$test_modules/$name".* m/
    done
    "$panelhost" --modules m run --trace t.jsonl --workdir w >out.txt 2>err.txt || fail "{$subset}: run: $(cat err.txt)"
    grep -q '^73 updates' out.txt || fail "{$subset}: the run did not reach its end: $(cat out.txt)"
    grep -v 'the built-in panel is empty' err.txt && fail "{$subset}: $(cat err.txt)"
    for g in dial left; do
      module=$(grep -l "^\[$g\]" "$test_modules"/*.cfg | xargs -n1 basename | sed 's/\.cfg$//')
      if [ -e "m/$module.cfg" ]; then
        grep -q "\"mouse\":\[{\"gauge\":\"$g\"" t.jsonl || fail "{$subset}: $g not pressed"
      else
        grep -q "\"gauge\":\"$g\"" t.jsonl && fail "{$subset}: $g pressed without its module"
      fi
    done
    "$panelhost" --modules m render --at 2 --workdir w -o p.png >/dev/null 2>err.txt || fail "{$subset}: render: $(cat err.txt)"
    [ -s p.png ] || fail "{$subset}: no picture"
    "$panelhost" --modules m serve --port 0 --workdir w >out.txt 2>err.txt &
    pid=$!
    for _ in $(seq 300); do grep -q serving out.txt && break; sleep 0.1; done
    kill "$pid"
    wait "$pid"
    status=$?
    grep -q serving out.txt || fail "{$subset}: not serving: $(cat err.txt)"
    [ $status -eq 0 ] || fail "{$subset}: serve ended with status $status: $(cat err.txt)"
  done
  ;;
test_expectations)
  # panelhost test reports each failed expectation as file:line, exits 1, and
  # writes JUnit XML that a reader we did not write takes.
  cat >pass.txt <<'SCENARIO'
at 0 set obi_course_deg 45
at 0.5 expect dial 1 "45.00"
at 1 click dial 18 25
at 1 expect-event bearing_step 1000
at 1.5 expect dial "omni-bearing indicator course (OBI)" "46.00"
SCENARIO
  cat >fail.txt <<'SCENARIO'
at 0 set heading_deg 90
at 0.5 expect left "heading" "<90.0&>"
at 1 expect-event FdToggle 1
at 2 end
SCENARIO
  "$panelhost" --modules "$test_modules" test pass.txt --junit pass.xml >out.txt 2>err.txt ||
    fail "passing scenario: $(cat out.txt err.txt)"
  grep -qx '3 expectation(s) in 1 scenario(s): 0 failed' out.txt || fail "$(cat out.txt)"
  "$panelhost" --modules "$test_modules" test pass.txt fail.txt --junit results.xml >out.txt 2>err.txt
  status=$?
  [ $status -eq 1 ] || fail "exit status $status: $(cat err.txt)"
  grep -qxF 'fail.txt:2: expected left readout "heading" "<90.0&>", shown " 90.0"' out.txt || fail "$(cat out.txt)"
  grep -qxF 'fail.txt:3: expected event FdToggle 1, shown no such event raised' out.txt || fail "$(cat out.txt)"
  /usr/bin/python3 - results.xml <<'PYTHON' || fail "JUnit XML as junitparser reads it"
import sys
from junitparser import JUnitXml, Failure
xml = JUnitXml.fromfile(sys.argv[1])
suites = {s.name: s for s in xml}
assert set(suites) == {"pass.txt", "fail.txt"}, suites
assert (suites["pass.txt"].tests, suites["pass.txt"].failures) == (3, 0)
assert (suites["fail.txt"].tests, suites["fail.txt"].failures) == (2, 2)
failed = [c for c in suites["fail.txt"] if any(isinstance(r, Failure) for r in c.result)]
assert failed[0].result[0].message == 'fail.txt:2: expected left readout "heading" "<90.0&>", shown " 90.0"', failed[0].result[0].message
PYTHON
  printf 'at 1 expect dial 7 "x"\n' >bad.txt
  "$panelhost" --modules "$test_modules" test bad.txt >out.txt 2>err.txt
  [ $? -eq 2 ] || fail "a readout the gauge lacks was not refused"
  grep -qF "bad.txt:1: gauge 'dial' has no readout 7 (it has 3, from 0)" err.txt || fail "$(cat err.txt)"
  ;;
check_as_strict_as_run)
  # check refuses what run refuses, naming the record: a token, an expression
  # or an event the simulator's table lacks, a module file's readout line
  # that names no readout; and run refuses an unknown token at load.
  "$panelhost" check "$test_modules/dial_fixture.so" >out.txt 2>err.txt || fail "dial refused: $(cat err.txt)"
  for way in token expression event; do
    "$panelhost" check "$test_modules/stray/stray_$way.so" >out.txt 2>err.txt && fail "stray_$way passed check"
    grep -q "which the simulator's table does not have" err.txt || fail "stray_$way: $(cat err.txt)"
  done
  grep -qF "stray_event.so: gauge 'stray' uses event 114415, which" err.txt || fail "$(cat err.txt)"
  "$panelhost" check "$test_modules/stray/stray_token.so" 2>err.txt
  grep -qF "stray_token.so: gauge 'stray': the string element at face point 4,4 binds token 4242, which the simulator's table does not have" err.txt ||
    fail "$(cat err.txt)"
  "$panelhost" check "$test_modules/stray/stray_expression.so" 2>err.txt
  grep -qF "gauge 'stray' uses expression (A:NO SUCH THING:1, bool), which" err.txt || fail "$(cat err.txt)"
  printf '[Window00]\ngauge00=stray_token!stray, 0,0,60\n' >panel.cfg
  "$panelhost" --modules "$test_modules/stray" run --panel panel.cfg --seconds 1 >out.txt 2>err.txt
  [ $? -eq 2 ] || fail "run took an unknown token"
  grep -qF "panel.cfg:2: " err.txt && grep -qF "binds token 4242" err.txt || fail "$(cat err.txt)"
  mkdir m
  cp "$test_modules/dial_fixture.so" m/
  printf '[dial]\nreadout.99,99=nothing there\n' >m/dial_fixture.cfg
  "$panelhost" check m/dial_fixture.so >out.txt 2>err.txt && fail "check passed a readout line run refuses"
  grep -qF "dial_fixture.cfg:2: gauge 'dial' has no readout at face point 99,99" err.txt || fail "$(cat err.txt)"
  printf '[Window00]\ngauge00=dial_fixture!dial, 0,0,74\n' >panel.cfg
  "$panelhost" --modules m run --panel panel.cfg --seconds 1 >out.txt 2>err.txt && fail "run took it"
  grep -qF "dial_fixture.cfg:2: gauge 'dial' has no readout at face point 99,99" err.txt || fail "$(cat err.txt)"
  ;;
command_line_mistakes)
  # A mistake on the command line is status 2, as one in a file it names,
  # with CLI11's reason; help is status 0.
  for args in "run --no-such-option" "" "render" "render -o panel.bmp" "run --x87-precision 32" "run --seconds x"; do
    # shellcheck disable=SC2086
    "$panelhost" $args >out.txt 2>err.txt
    status=$?
    [ $status -eq 2 ] || fail "'$args': exit status $status: $(cat err.txt)"
    [ -s err.txt ] || fail "'$args': no reason given"
  done
  "$panelhost" render -o panel.bmp 2>err.txt
  grep -q 'this panelhost writes PNG pictures: name the file \*.png' err.txt || fail "no reason: $(cat err.txt)"
  [ ! -e panel.bmp ] || fail "a picture under a name of another format"
  "$panelhost" run --help >out.txt || fail "--help: exit status $?"
  grep -q -- '--x87-precision' out.txt || fail "no --x87-precision in the help"
  ;;
serve_makes_workdir)
  "$panelhost" serve --port 0 --workdir new/folder >out.txt 2>err.txt &
  pid=$!
  for _ in $(seq 100); do grep -q serving out.txt && break; sleep 0.1; done
  kill "$pid"
  wait "$pid"
  grep -q serving out.txt || fail "not serving: $(cat err.txt)"
  [ -d new/folder ] || fail "the work folder was not made"
  ;;
serve_prints_bound_address)
  # 127.0.0.2 is loopback, but a server bound there is not at 127.0.0.1: the
  # address printed is the one that answers.
  "$panelhost" serve --bind 127.0.0.2 --port 0 --workdir w >out.txt 2>err.txt &
  pid=$!
  for _ in $(seq 100); do grep -q serving out.txt && break; sleep 0.1; done
  port=$(sed -n 's|.*serving the panel at http://127\.0\.0\.2:\([0-9]*\)/.*|\1|p' out.txt)
  answer=""
  # bash's /dev/tcp: a plain request, read to the status code.
  [ -z "$port" ] || answer=$(bash -c 'exec 3<>"/dev/tcp/127.0.0.2/$1" &&
    printf "GET /api/state HTTP/1.1\r\nHost: 127.0.0.2:%s\r\nConnection: close\r\n\r\n" "$1" >&3 &&
    head -c 12 <&3' sh "$port" 2>&1)
  kill "$pid"
  wait "$pid"
  [ -n "$port" ] || fail "the bound address is not the one printed: $(cat out.txt)"
  [ "$answer" = "HTTP/1.1 200" ] || fail "the printed address does not answer: '$answer'"
  ;;
serve_reloads_rebuilt_module)
  # serve --watch: a module rebuilt in the modules folder (renamed into
  # place, or copied over the old file) takes over its gauge while the
  # flight goes on; one that its checks refuse leaves the old one flying.
  mkdir m && cp "$test_modules"/dial_fixture.so "$test_modules"/dial_fixture.cfg m/
  printf '[Window00]\ngauge00=dial_fixture!dial, 0,0,148\n' >panel.cfg
  "$panelhost" --modules m serve --watch --panel panel.cfg --port 0 --workdir w --no-record >out.txt 2>err.txt &
  pid=$!
  for _ in $(seq 300); do grep -q serving out.txt && break; sleep 0.1; done
  port=$(sed -n 's|.*serving the panel at http://127\.0\.0\.1:\([0-9]*\)/.*|\1|p' out.txt)
  [ -n "$port" ] || { kill "$pid"; fail "not serving: $(cat err.txt)"; }
  # Waits (a minute at most) until the served state shows the dial's first
  # readout with that many decimals and a clock past `after`; prints the clock.
  shows() {
    python3 - "$port" "$1" "$2" <<'PY'
import json, re, sys, time, urllib.request
port, decimals, after = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
seen = None
for _ in range(600):
    try:
        s = json.load(urllib.request.urlopen(f"http://127.0.0.1:{port}/api/state", timeout=5))
        seen = s["readouts"][0]["texts"][0]
        if re.fullmatch(r" *-?[0-9]+\.[0-9]{%d}" % decimals, seen) and s["t"] > after:
            print(s["t"])
            sys.exit(0)
    except OSError:
        pass
    time.sleep(0.1)
sys.exit(f"the dial shows {seen!r}, not {decimals} decimals past t = {after}")
PY
  }
  stop() { kill "$pid"; wait "$pid"; }
  said() { grep -c "$1" err.txt; }
  t0=$(shows 2 0) || { stop; fail "before any rebuild"; }
  cp "$test_modules/rebuilt/dial_fixture.so" m/.new.so && mv m/.new.so m/dial_fixture.so
  t1=$(shows 1 "$t0") || { stop; fail "renamed into place: $(cat err.txt)"; }
  grep -q 'reloaded `dial_fixture` (built [0-9][0-9]:[0-9][0-9]:[0-9][0-9])$' err.txt ||
    { stop; fail "no word of the reload: $(cat err.txt)"; }
  cp "$test_modules/refused/dial_fixture.so" m/dial_fixture.so
  for _ in $(seq 600); do [ "$(said 'kept `dial_fixture`')" -ge 1 ] && break; sleep 0.1; done
  grep -q 'kept `dial_fixture` as it was: .*dial_fixture.so: .*4242' err.txt ||
    { stop; fail "a refused rebuild not said: $(cat err.txt)"; }
  t2=$(shows 1 "$t1") || { stop; fail "the refused rebuild did not leave the last one flying"; }
  cp "$test_modules/dial_fixture.so" m/dial_fixture.so
  shows 2 "$t2" >/dev/null || { stop; fail "copied in place: $(cat err.txt)"; }
  [ "$(said 'reloaded `dial_fixture`')" -eq 2 ] || { stop; fail "not two reloads: $(cat err.txt)"; }
  grep -q 'could not be unloaded' err.txt && { stop; fail "an old copy stayed mapped: $(cat err.txt)"; }
  stop
  status=$?
  [ $status -eq 0 ] || fail "serve ended with status $status: $(cat err.txt)"
  ;;
*)
  fail "no such case"
  ;;
esac
