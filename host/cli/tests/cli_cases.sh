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
  # The recorder's log lands in the named folder, made if missing.
  "$panelhost" run --workdir log/here >/dev/null || fail "run failed"
  grep -qx 'End recording' log/here/data_log.txt || fail "no whole log in log/here"
  [ ! -e data_log.txt ] || fail "a log in the starting folder"
  ;;
recorder_past_file_size_limit)
  # The log reaches the limit: the recorder's write fails and it stops; the
  # run goes on to its end instead of being killed by SIGXFSZ.
  prlimit --fsize=20000 "$panelhost" run --workdir w >out.txt 2>err.txt
  status=$?
  [ $status -eq 0 ] || fail "exit status $status: $(cat err.txt)"
  grep -q '^5401 updates' out.txt || fail "the run did not reach its end"
  [ "$(stat -c %s w/data_log.txt)" -le 20000 ] || fail "the log passed the limit"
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
  "$panelhost" run --sim flightgear=127.0.0.1:5397 --seconds 5 --workdir w >out.txt 2>err.txt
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
  "$panelhost" flightgear-options --port 65530 --data fg >out.txt 2>err.txt && fail "ports past 65535 taken"
  grep -q "the link needs ports up to" err.txt || fail "no reason: $(cat err.txt)"
  ;;
sim_nan_refused)
  # A record with a value that is no number ends the run with status 1,
  # naming the property and the value as it came.
  "$panelhost" flightgear-options --port 5395 --data fg >out.txt 2>/dev/null || fail "flightgear-options failed"
  tag=$(sed -n 's/^--generic=socket,out,.*,udp,//p' out.txt)
  fields=$(grep -c '<type>double</type>' "fg/Protocol/$tag.xml")
  rest=$(printf ',0%.0s' $(seq 3 "$fields"))
  "$panelhost" run --sim flightgear=127.0.0.1:5395 --seconds 5 --workdir w >out.txt 2>err.txt &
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
  grep -A1 ' AttEngage ' out.txt | grep -q "FlightGear: none, the host's effect" || fail "ATT is not the host's"
  ;;
modules_folder)
  # panelhost names no module: flown from a copy of the modules folder it
  # gives the same trace and log as from its own.
  modules=$(dirname "$panelhost")/modules
  mkdir copy
  cp "$modules"/* copy/
  "$panelhost" run --trace own.jsonl --workdir own >/dev/null || fail "run failed"
  "$panelhost" --modules copy run --trace copy.jsonl --workdir copied >/dev/null || fail "run from the copy failed"
  cmp -s own.jsonl copy.jsonl || fail "the traces differ"
  cmp -s own/data_log.txt copied/data_log.txt || fail "the logs differ"
  ;;
module_subsets)
  # Any set of modules, none included, runs, renders and serves the built-in
  # panel of what it has; the built-in flight leaves out the presses of the
  # gauges that are missing, saying so.
  modules=$(dirname "$panelhost")/modules
  all=$(cd "$modules" && ls -- *.cfg | sed 's/\.cfg$//')
  subsets="none"
  for m in $all; do subsets="$subsets $m"; done
  for subset in $subsets "$(echo $all | tr ' ' ,)"; do
    rm -rf m w && mkdir m && cp "$modules/flight.txt" m/
    for name in $(echo "$subset" | tr , ' '); do
      [ "$name" = none ] || cp "$modules/$name".* m/
    done
    "$panelhost" --modules m run --seconds 70 --workdir w >out.txt 2>err.txt || fail "{$subset}: run: $(cat err.txt)"
    grep -q '^1261 updates' out.txt || fail "{$subset}: the run did not reach its end"
    for g in $(cd "$modules" && cat -- *.cfg | sed -n '/^\[data log\]$/d; s/^\[\(.*\)\]$/\1/p'); do
      if grep -q "^\[$g\]" m/*.cfg 2>/dev/null; then
        grep -q "gauge '$g'" err.txt && fail "{$subset}: presses of $g left out"
      else
        grep -q "left out .* of gauge '$g', which the panel does not have" err.txt ||
          fail "{$subset}: no word of $g's presses left out: $(cat err.txt)"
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
*)
  fail "no such case"
  ;;
esac
