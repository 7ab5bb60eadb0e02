#!/bin/sh
# Exports read back by programs we did not write, one case a call:
#   export_cases.sh CASE PANELHOST READERS_DIR
# READERS_DIR holds the npm readers (node_modules) and this folder's scripts.
# Each case works in a fresh folder of its own and says what went wrong.
set -u
case_name=$1 panelhost=$2 readers=$3
here=$(cd "$(dirname "$0")" && pwd)
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
fail() { echo "$case_name: $*" >&2; exit 1; }
py=/usr/bin/python3  # Debian's, which sees the python3-* readers

# Where the built-in flight's file says its runway is.
flight_file=$(dirname "$panelhost")/modules/flight.txt
runway=$(sed -n 's/^# The runway: threshold \([0-9.]*\) N \([0-9.]*\) E, elevation \([0-9.]*\) m.*/\1 \2 \3/p' "$flight_file")
[ -n "$runway" ] || fail "the flight file names no runway"
set -- $runway
lat0=$1 lon0=$2 elev0=$3

# One export; stops the case where panelhost fails.
export_as() {
  "$panelhost" export flight.db --format "$1" -o "flight.$1" >out.txt 2>err.txt ||
    fail "export --format $1 failed: $(cat err.txt)"
}

near() {  # near A B TOLERANCE
  awk -v a="$1" -v b="$2" -v t="$3" 'BEGIN { d = a - b; if (d < 0) d = -d; exit !(d <= t) }'
}

case $case_name in
built_in)
  # The built-in flight, recorded, in every format, each read by others.
  "$panelhost" run --workdir w --record flight.db >/dev/null 2>err.txt || fail "run failed: $(cat err.txt)"
  for f in csv gpx kml igc acmi; do export_as $f; done
  top=$(sqlite3 flight.db "SELECT max(c.value) FROM changes c JOIN variables v ON v.id = c.variable
                           WHERE v.name = 'true_altitude_m'")
  samples=$(sqlite3 flight.db "SELECT CAST(max(t_s) AS INTEGER) + 1 FROM updates")

  # pandas: the CSV's header carries units, its times are UTC with Z.
  "$py" - "$lat0" "$lon0" "$top" <<'END' || fail "pandas: the CSV"
import sys, pandas
lat0, lon0, top = (float(x) for x in sys.argv[1:])
d = pandas.read_csv("flight.csv")
for c in ("time_utc", "t_s", "kind", "latitude_deg", "longitude_deg", "true_altitude_m", "altitude_ft",
          "airspeed_indicated_kt", "event", "event_value"):
    assert c in d.columns, f"no column {c}"
t = pandas.to_datetime(d["time_utc"])
assert str(t.dt.tz) == "UTC", t.dt.tz
s = d[d["kind"] == "sample"]
assert abs(s["latitude_deg"].iloc[0] - lat0) < 1e-6 and abs(s["longitude_deg"].iloc[0] - lon0) < 1e-6, s.iloc[0]
assert abs(s["true_altitude_m"].max() - top) < 3, (s["true_altitude_m"].max(), top)
assert (t.diff().dropna() >= pandas.Timedelta(0)).all(), "time goes back"
e = d[d["kind"] == "event"]
assert len(e) > 0 and e["event"].notna().all(), "no events"
assert "test point 7" in set(e["event"]), set(e["event"])
END

  # gpxpy: the GPX's points, with zoned times and heights.
  "$py" - "$lat0" "$lon0" "$elev0" "$top" <<'END' || fail "gpxpy: the GPX"
import sys, gpxpy
lat0, lon0, elev0, top = (float(x) for x in sys.argv[1:])
g = gpxpy.parse(open("flight.gpx"))
pts = [p for t in g.tracks for s in t.segments for p in s.points]
assert len(pts) > 250, len(pts)
p = pts[0]
assert abs(p.latitude - lat0) < 1e-6 and abs(p.longitude - lon0) < 1e-6, (p.latitude, p.longitude)
assert abs(p.elevation - elev0) < 0.5, p.elevation
assert p.time.tzinfo is not None and p.time.utcoffset().total_seconds() == 0, p.time
assert abs(max(q.elevation for q in pts) - top) < 3, (max(q.elevation for q in pts), top)
assert all(a.time < b.time for a, b in zip(pts, pts[1:])), "times not increasing"
assert any(w.name == "test point 7" for w in g.waypoints), [w.name for w in g.waypoints]
END
  # The GPX is valid GPX 1.1 where the schema is at hand.
  xsd=/usr/share/gpsbabel/gpx.xsd
  [ ! -e "$xsd" ] || xmllint --noout --schema "$xsd" flight.gpx 2>err.txt || fail "GPX schema: $(cat err.txt)"

  # gpsbabel: GPX, KML and IGC, each to its plain CSV of points.
  for f in gpx kml igc; do
    case $f in igc) args="-t -i igc" ;; gpx) args="-t -i gpx" ;; kml) args="-t -i kml" ;; esac
    gpsbabel $args -f "flight.$f" -o unicsv,utc=0 -F "$f.txt" 2>err.txt || fail "gpsbabel $f: $(cat err.txt)"
    "$py" - "$f" "$lat0" "$lon0" "$samples" <<'END' || fail "gpsbabel read the $f wrong"
import csv, sys
f, lat0, lon0, samples = sys.argv[1], float(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4])
rows = list(csv.DictReader(open(f + ".txt")))
if f == "igc":  # gpsbabel makes a track of the GNSS heights and one of the pressure heights
    rows = [r for r in rows if r["Time"] not in seen and not seen.add(r["Time"])] if (seen := set()) is not None else rows
assert abs(len(rows) - samples) <= 1, (len(rows), samples)
first, last = rows[0], rows[-1]
tol = 1e-5 if f != "igc" else 2e-5  # IGC keeps thousandths of a minute
assert abs(float(first["Latitude"]) - lat0) < tol and abs(float(first["Longitude"]) - lon0) < tol, first
assert "Time" in first and first["Time"], first
assert float(last["Longitude"]) != float(first["Longitude"]), "the track does not move"
END
  done
  first_last() { sed -n '2p;$p' "$1.txt" | cut -d, -f2,3; }
  [ "$(first_last gpx)" = "$(first_last kml)" ] || fail "gpsbabel reads other ends from the GPX and the KML"

  # GDAL (its LIBKML and GPX drivers): both tracks as lines with heights.
  ogrinfo -ro -al flight.kml >ogr_kml.txt 2>err.txt || fail "ogrinfo kml: $(cat err.txt)"
  grep -q "^  LINESTRING Z ($lon0 $lat0 $elev0," ogr_kml.txt ||
    fail "ogrinfo reads no track with heights from the KML's start: $(grep -m1 STRING ogr_kml.txt | cut -c1-80)"
  ogrinfo -ro --config GPX_ELE_AS_25D YES flight.gpx tracks >ogr_gpx.txt 2>err.txt || fail "ogrinfo gpx: $(cat err.txt)"
  grep -q "^  MULTILINESTRING Z ((${lon0}0* ${lat0}0* $elev0" ogr_gpx.txt ||
    fail "ogrinfo reads no track with heights from the GPX's start: $(grep -m1 STRING ogr_gpx.txt | cut -c1-80)"

  # xmllint: the KML's track is drawn in the air, not clamped to the ground.
  mode=$(xmllint --xpath "string(//*[local-name()='Track']/*[local-name()='altitudeMode'])" flight.kml)
  [ "$mode" = absolute ] || fail "the KML track's altitudeMode is '$mode'"

  # igc-parser (npm): date, fixes a second apart, IAS declared and read.
  NODE_PATH="$readers/node_modules" node "$readers/igc_read.js" flight.igc >igc.json 2>err.txt ||
    fail "igc-parser: $(cat err.txt)"
  "$py" - "$lat0" "$lon0" "$top" "$samples" <<'END' || fail "igc-parser read the IGC wrong: $(head -c 300 igc.json)"
import json, sys
lat0, lon0, top, samples = float(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4])
d = json.load(open("igc.json"))
assert abs(d["count"] - samples) <= 1, (d["count"], samples)
assert abs(d["first"]["latitude"] - lat0) < 2e-5 and abs(d["first"]["longitude"] - lon0) < 2e-5, d["first"]
assert abs(d["top"] - top) < 3, (d["top"], top)
ias = [int(x) for x in d["ias"]]
assert ias[0] == 0 and max(ias) > 150, (ias[0], max(ias))  # km/h: standing, then flying
END

  # ACMI, by a reader of the test's own against the format's examples.
  "$py" "$here/acmi_check.py" flight.acmi >acmi.json 2>err.txt || fail "ACMI: $(cat err.txt)"
  "$py" - "$lat0" "$lon0" "$top" <<'END' || fail "the ACMI holds other things: $(head -c 300 acmi.json)"
import json, sys
lat0, lon0, top = (float(x) for x in sys.argv[1:])
d = json.load(open("acmi.json"))
(o,) = d["objects"].values()
assert abs(o["first"][1] - lat0) < 1e-6 and abs(o["first"][0] - lon0) < 1e-6, o["first"]
assert abs(o["top"] - top) < 3, (o["top"], top)
for k in ("IAS", "TAS", "AOA", "EngineRPM", "FuelVolume", "Type", "Name"):
    assert k in o["props"], k
assert any(b["text"] == "test point 7" for b in d["bookmarks"]), d["bookmarks"][:3]
END
  ;;
without_position)
  # A recording without position (as an old one): CSV says what is missing,
  # the track formats are refused by name and leave no file.
  "$panelhost" run --seconds 5 --workdir w --record flight.db >/dev/null 2>err.txt || fail "run failed: $(cat err.txt)"
  sqlite3 flight.db "DELETE FROM changes WHERE variable IN (SELECT id FROM variables
                       WHERE name IN ('latitude_deg', 'longitude_deg'));
                     DELETE FROM variables WHERE name IN ('latitude_deg', 'longitude_deg')" || fail "cannot strip"
  "$panelhost" export flight.db --format csv -o flight.csv >out.txt 2>err.txt || fail "csv refused: $(cat err.txt)"
  grep -q "latitude_deg, longitude_deg" err.txt || fail "csv does not say what is missing: $(cat err.txt)"
  [ "$(wc -l <flight.csv)" -gt 5 ] || fail "csv without rows"
  for f in gpx kml igc acmi; do
    "$panelhost" export flight.db --format $f -o flight.$f >out.txt 2>err.txt && fail "$f exported without position"
    grep -q "flight.db: no $f track: the recording lacks latitude_deg, longitude_deg" err.txt ||
      fail "$f refused without saying why: $(cat err.txt)"
    [ ! -e flight.$f ] && [ ! -e flight.$f.part ] || fail "$f left a file"
  done
  ;;
served_downloads)
  # serve's free flight, downloaded from its page while it flies: each
  # format read back, the track starting over the free flight's runway.
  # A flight recorded before (the built-in one, standing on its runway)
  # downloads by its name, and again while the page replays it; a name
  # that is a path, or that the flights folder lacks, is refused.
  export XDG_DATA_HOME="$dir/data"
  mkdir -p data/panelhost/flights
  "$panelhost" run --seconds 5 --workdir past --record data/panelhost/flights/past.db >/dev/null 2>err.txt ||
    fail "run failed: $(cat err.txt)"
  cp data/panelhost/flights/past.db data/panelhost/outside.db
  "$panelhost" serve --port 0 --workdir w >out.txt 2>err.txt &
  pid=$!
  stop() { kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; }
  for _ in $(seq 200); do grep -q serving out.txt && break; sleep 0.1; done
  port=$(sed -n 's|.*serving the panel at http://127\.0\.0\.1:\([0-9]*\)/.*|\1|p' out.txt)
  [ -n "$port" ] || { stop; fail "not serving: $(cat err.txt)"; }
  db=$(ls data/panelhost/flights/flight-*.db 2>/dev/null | head -n 1)
  # Three seconds of the flight recorded, by the recording's own clock.
  for _ in $(seq 300); do
    [ -n "$db" ] || db=$(ls data/panelhost/flights/flight-*.db 2>/dev/null | head -n 1)
    [ -n "$db" ] && [ "$(sqlite3 "$db" 'SELECT max(t_s) >= 3 FROM updates' 2>/dev/null)" = 1 ] && break
    sleep 0.1
  done
  curl -sf "http://127.0.0.1:$port/" | grep -q 'href="/api/export/gpx"' || { stop; fail "the page offers no GPX"; }
  for f in csv gpx kml igc acmi; do
    curl -sf -D "head_$f.txt" -o "flight.$f" "http://127.0.0.1:$port/api/export/$f" ||
      { stop; fail "no $f download: $(curl -s "http://127.0.0.1:$port/api/export/$f")"; }
    grep -qi "^content-disposition: attachment; filename=\"flight-.*\"" "head_$f.txt" || { stop; fail "$f is no file"; }
  done
  code=$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$port/api/export/shp")
  [ "$code" = 404 ] || { stop; fail "an unknown format answers $code"; }
  for f in csv gpx; do
    curl -sf -D "head_past_$f.txt" -o "past.$f" "http://127.0.0.1:$port/api/export/$f?file=past.db" ||
      { stop; fail "no $f of past.db: $(curl -s "http://127.0.0.1:$port/api/export/$f?file=past.db")"; }
    grep -qi "^content-disposition: attachment; filename=\"past\.$f\"" "head_past_$f.txt" ||
      { stop; fail "past.db's $f is named otherwise: $(grep -i disposition "head_past_$f.txt")"; }
  done
  # query, status, what the refusal says
  while IFS='|' read -r query want words; do
    got=$(curl -s -o answer.json -w '%{http_code}' "http://127.0.0.1:$port/api/export/gpx?file=$query")
    [ "$got" = "$want" ] && grep -q "$words" answer.json ||
      { stop; fail "file=$query answers $got: $(head -c 300 answer.json)"; }
  done <<END
../outside.db|400|without a folder
%2E%2E%2Foutside.db|400|without a folder
..|400|without a folder
$dir/data/panelhost/flights/past.db|400|without a folder
flights%5Cpast.db|400|without a folder
|400|without a folder
nosuch.db|404|no recorded flight is named 'nosuch.db'
END
  # Replaying it, the page's own links export it.
  curl -sf -o /dev/null -H 'Content-Type: application/json' -d '{"open": "past.db"}' \
    "http://127.0.0.1:$port/api/replay" || { stop; fail "past.db does not open"; }
  for _ in $(seq 100); do
    curl -sf -D head_replayed.txt -o replayed.gpx "http://127.0.0.1:$port/api/export/gpx" &&
      grep -qi 'filename="past\.gpx"' head_replayed.txt && break
    sleep 0.1
  done
  stop
  grep -qi 'filename="past\.gpx"' head_replayed.txt || fail "the replay's download is another flight's"
  cmp -s past.gpx replayed.gpx || fail "the replay's GPX differs from past.db's"
  free=$(sed -n 's/^# of Dnipro (UKDD): \([0-9.]*\) N \([0-9.]*\) E.*/\1 \2/p' "$here/../../sim/free_flight.cpp")
  [ -n "$free" ] || fail "the free flight names no runway"
  "$py" - $free "$elev0" <<'END' || fail "the free flight's downloads read wrong"
import csv, subprocess, sys, gpxpy, pandas
lat0, lon0, elev0 = float(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3])
pts = [p for t in gpxpy.parse(open("flight.gpx")).tracks for s in t.segments for p in s.points]
assert len(pts) >= 3, len(pts)
assert abs(pts[0].latitude - lat0) < 1e-4 and abs(pts[0].longitude - lon0) < 1e-4, (pts[0].latitude, pts[0].longitude)
assert abs(pts[0].elevation - 5000 * 0.3048) < 5, pts[0].elevation  # airborne at 5000 ft
assert pts[-1].longitude > pts[0].longitude, "not flying east"
d = pandas.read_csv("flight.csv")
assert len(d[d["kind"] == "sample"]) >= 3
# past.db: the built-in flight, its track from the threshold on the ground.
past = [p for t in gpxpy.parse(open("past.gpx")).tracks for s in t.segments for p in s.points]
assert len(past) >= 5, len(past)
assert abs(past[0].latitude - lat0) < 1e-4 and abs(past[0].elevation - elev0) < 1, (past[0].latitude, past[0].elevation)
assert len(pandas.read_csv("past.csv").query("kind == 'sample'")) >= 5
for f, fmt in (("kml", "kml"), ("igc", "igc")):
    subprocess.run(["gpsbabel", "-t", "-i", fmt, "-f", "flight." + f, "-o", "unicsv,utc=0", "-F", f + ".txt"], check=True)
    rows = list(csv.DictReader(open(f + ".txt")))
    assert abs(float(rows[0]["Latitude"]) - lat0) < 1e-4, (f, rows[0])
END
  "$py" "$here/acmi_check.py" flight.acmi >/dev/null 2>err.txt || fail "ACMI: $(cat err.txt)"
  ;;
flightgear)
  # Against the FlightGear the fixture started: ten seconds of its flight,
  # recorded, then every format; the tracks start where FlightGear said.
  "$panelhost" run --sim "flightgear=127.0.0.1:$FLIGHTGEAR_PORT" --flightgear-data "$FLIGHTGEAR_DATA" \
    --seconds 10 --workdir w --record flight.db >/dev/null 2>err.txt || fail "run failed: $(cat err.txt)"
  # FlightGear's first position as recorded (before it is heard the rows hold 0).
  first=$(sqlite3 -separator ' ' flight.db "
    SELECT (SELECT c.value FROM changes c JOIN variables v ON v.id = c.variable
            WHERE v.name = 'latitude_deg' AND c.value <> 0 ORDER BY c.update_no, c.step LIMIT 1),
           (SELECT c.value FROM changes c JOIN variables v ON v.id = c.variable
            WHERE v.name = 'longitude_deg' AND c.value <> 0 ORDER BY c.update_no, c.step LIMIT 1)")
  set -- $first
  [ $# -eq 2 ] || fail "FlightGear gave no position: '$first'"
  lat0=$1 lon0=$2
  for f in csv gpx kml igc acmi; do export_as $f; done
  "$py" - "$lat0" "$lon0" <<'END' || fail "the FlightGear flight's exports read wrong"
import csv, json, subprocess, sys, gpxpy, pandas
lat0, lon0 = float(sys.argv[1]), float(sys.argv[2])
pts = [p for t in gpxpy.parse(open("flight.gpx")).tracks for s in t.segments for p in s.points]
assert len(pts) >= 5, len(pts)
assert abs(pts[0].latitude - lat0) < 1e-3 and abs(pts[0].longitude - lon0) < 1e-3, (pts[0].latitude, lat0)
assert all(p.latitude != 0 or p.longitude != 0 for p in pts), "a point at 0 N 0 E"
assert pandas.read_csv("flight.csv")["latitude_deg"].notna().any()
for f in ("gpx", "kml", "igc"):
    subprocess.run(["gpsbabel", "-t", "-i", f, "-f", "flight." + f, "-o", "unicsv,utc=0", "-F", f + ".txt"], check=True)
    rows = list(csv.DictReader(open(f + ".txt")))
    assert abs(float(rows[0]["Latitude"]) - lat0) < 1e-3, (f, rows[0])
END
  NODE_PATH="$readers/node_modules" node "$readers/igc_read.js" flight.igc >/dev/null 2>err.txt ||
    fail "igc-parser: $(cat err.txt)"
  "$py" "$here/acmi_check.py" flight.acmi >/dev/null 2>err.txt || fail "ACMI: $(cat err.txt)"
  ;;
*) fail "no such case" ;;
esac
