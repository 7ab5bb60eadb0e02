/*
 * Turns a Recording into evenly spaced samples and writes them as CSV, GPX, KML, IGC or ACMI text.
 * SampleFlight replays the recording's per-update changes into a running row of values and keeps a
 * copy of it at each --every step between --from and --to. It also gathers test-point changes and
 * recorded gauge events, sorted by time. WriteExport then checks, for every format but CSV, that
 * at least one sample has a real position, and hands the samples to one writer. GPX and KML go
 * through a small libxml2 memory writer; IGC and ACMI are printed by hand with their own number
 * layouts.
 */
#include "host/exports/flight_export.h"

#include <libxml/xmlwriter.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>
#include <memory>
#include <sstream>

#include "host/sim/catalogue.h"
#include "host/sim/flightgear_conversions.h"

namespace host {
namespace {

// Marks a value the recording lacks; Number prints it as an empty field, and the writers test for
// it with isfinite.
constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
// ACMI speeds are written in metres per second, converted from knots with this.
constexpr double kMpsPerKt = 0.514444;
constexpr double kLitresPerGal = 3.785411784;
// Altimeter settings go from hPa to inHg with this, and pressure altitude is referred to the
// standard setting below.
constexpr double kHpaPerInhg = 33.8638866667;
constexpr double kStandardInhg = 29.9212598;

// The variables a track is drawn from.
constexpr const char* kLatitude = "latitude_deg";
// A sample is placed only when all three of these columns hold finite values.
constexpr const char* kLongitude = "longitude_deg";
constexpr const char* kAltitude = "true_altitude_m";

struct Format {
  ExportFormat format;
  const char *name, *extension, *media_type;
};
// Besides the enum, each entry holds the name ParseFormat matches and the file extension and media
// type handed out by the accessors below.
constexpr Format kFormats[] = {
    {ExportFormat::kCsv, "csv", ".csv", "text/csv; charset=utf-8"},
    {ExportFormat::kGpx, "gpx", ".gpx", "application/gpx+xml"},
    {ExportFormat::kKml, "kml", ".kml", "application/vnd.google-earth.kml+xml"},
    {ExportFormat::kIgc, "igc", ".igc", "text/plain; charset=us-ascii"},
    {ExportFormat::kAcmi, "acmi", ".txt.acmi", "text/plain; charset=utf-8"},
};
// An unknown format answers as the first entry, csv.
const Format& Of(ExportFormat f) {
  for (const Format& x : kFormats)
    if (x.format == f) return x;
  return kFormats[0];
}

// "2026-12-15T15:25:31Z" as seconds since 1970; false if it is not that form.
bool ParseUtc(const std::string& text, long long* epoch) {
  // All seven fields must convert and the last must be a literal Z, so a time with an offset or
  // with fractional seconds ("…:31.5Z" leaves '.' in z) is refused.
  std::tm tm{};
  char z = 0;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                  &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &z) != 7 ||
      z != 'Z')
    return false;
  // std::tm counts years from 1900 and months from 0; timegm reads the fields as UTC, not local
  // time.
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  *epoch = static_cast<long long>(timegm(&tm));
  return true;
}

// A non-finite value becomes an empty string, so a NaN is a blank CSV cell. The v == 0 test folds
// -0 into 0 so "-0" never appears. %g drops trailing zeros: 1300.5 prints as "1300.5".
std::string Number(double v, int digits = 10) {
  if (!std::isfinite(v)) return "";
  char text[40];
  std::snprintf(text, sizeof text, "%.*g", digits, v == 0 ? 0.0 : v);
  return text;
}
// Unlike Number, there is no finiteness check; every caller passes the altitude of a sample that
// Placed accepted.
std::string Fixed(double v, int decimals) {
  char text[40];
  std::snprintf(text, sizeof text, "%.*f", decimals, v == 0 ? 0.0 : v);
  return text;
}

// A sample's value of a named variable, NaN when the recording lacks it.
struct Reader {
  // Holds a reference, so the samples must outlive the Reader.
  const FlightSamples& s;
  double operator()(std::size_t row, const char* name) const {
    // Each call searches the column names linearly; a missing column yields kNone for every row.
    const int c = s.Column(name);
    return c < 0 ? kNone : s.rows[row][static_cast<std::size_t>(c)];
  }
  // A position: a recording whose source was not yet heard holds 0, 0 there,
  // which is no place the aircraft was.
  bool Placed(std::size_t row) const {
    // A missing or NaN value in any of the three columns also makes the row unplaced.
    const double lat = (*this)(row, kLatitude), lon = (*this)(row, kLongitude), alt = (*this)(row, kAltitude);
    return std::isfinite(lat) && std::isfinite(lon) && std::isfinite(alt) && !(lat == 0 && lon == 0);
  }
  // Sample times are seconds after start_epoch_s, the parsed started_utc.
  double Epoch(std::size_t row) const { return static_cast<double>(s.start_epoch_s) + s.t[row]; }
};

// The sample at or before `t` that has a position, for an event's place.
long PlacedAt(const FlightSamples& s, double t) {
  // Scans from the start and keeps the last placed sample not later than t, with 1e-9 absorbing
  // rounding. It returns -1 when there is no position yet, and the writers then leave the event
  // out.
  const Reader r{s};
  long found = -1;
  for (std::size_t i = 0; i < s.t.size() && s.t[i] <= t + 1e-9; ++i)
    if (r.Placed(i)) found = static_cast<long>(i);
  return found;
}

// Every sample becomes a row, even without a position. Event rows are interleaved in time order
// with their sample cells empty, and sample rows leave the three event cells empty.
void WriteCsv(const FlightSamples& s, std::ostream& out) {
  // RFC 4180: CRLF, fields with a comma, quote or line break quoted, quotes doubled.
  auto field = [](const std::string& v) {
    // A plain value passes unchanged; otherwise it is wrapped in quotes with inner quotes doubled,
    // so say "hi" becomes "say ""hi""".
    if (v.find_first_of(",\"\r\n") == std::string::npos) return v;
    std::string q = "\"";
    for (char c : v) q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
  };
  // Header: UTC time, seconds from start, row kind, one column per variable, then the event's
  // name, value and gauge.
  out << "time_utc,t_s,kind";
  for (const std::string& c : s.columns) out << ',' << field(c);
  out << ",event,event_value,gauge\r\n";
  std::size_t e = 0;
  auto event_row = [&](const FlightSamples::Event& ev) {
    out << UtcText(static_cast<double>(s.start_epoch_s) + ev.t) << ',' << Number(ev.t) << ",event";
    // One comma per column leaves every sample cell blank, so the event's three fields fall under
    // the last three headers.
    for (std::size_t c = 0; c < s.columns.size(); ++c) out << ',';
    out << ',' << field(ev.name) << ',' << ev.value << ',' << field(ev.gauge) << "\r\n";
  };
  for (std::size_t i = 0; i < s.t.size(); ++i) {
    // An event strictly earlier than this sample is written before it; one at the same time comes
    // after the sample row.
    for (; e < s.events.size() && s.events[e].t < s.t[i] - 1e-9; ++e) event_row(s.events[e]);
    out << UtcText(static_cast<double>(s.start_epoch_s) + s.t[i]) << ',' << Number(s.t[i]) << ",sample";
    for (double v : s.rows[i]) out << ',' << Number(v);
    out << ",,,\r\n";
  }
  // Events later than the last sample still appear, at the end.
  for (; e < s.events.size(); ++e) event_row(s.events[e]);
}

// libxml2's writer into memory: escaping and well-formedness are its.
class Xml {
 public:
  // Output is indented by two spaces per level and the document declares UTF-8.
  Xml() : buffer_(xmlBufferCreate()), w_(xmlNewTextWriterMemory(buffer_, 0)) {
    xmlTextWriterSetIndent(w_, 1);
    xmlTextWriterSetIndentString(w_, reinterpret_cast<const xmlChar*>("  "));
    xmlTextWriterStartDocument(w_, nullptr, "UTF-8", nullptr);
  }
  // w_ is null once WriteTo has run, so the writer is freed exactly once.
  ~Xml() {
    if (w_) xmlFreeTextWriter(w_);
    xmlBufferFree(buffer_);
  }
  // A copy would free the same writer and buffer twice.
  Xml(const Xml&) = delete;
  Xml& operator=(const Xml&) = delete;
  void Open(const char* name) { xmlTextWriterStartElement(w_, X(name)); }
  void Close() { xmlTextWriterEndElement(w_); }
  void Attribute(const char* name, const std::string& value) {
    xmlTextWriterWriteAttribute(w_, X(name), X(value.c_str()));
  }
  void Element(const char* name, const std::string& text) {
    xmlTextWriterWriteElement(w_, X(name), X(text.c_str()));
  }
  // Ending the document closes any open elements, and freeing the writer before the buffer is read
  // leaves all output in it; call this once, as the last step.
  void WriteTo(std::ostream& out) {
    xmlTextWriterEndDocument(w_);
    xmlFreeTextWriter(w_);
    w_ = nullptr;
    out.write(reinterpret_cast<const char*>(xmlBufferContent(buffer_)), xmlBufferLength(buffer_));
  }

 private:
  static const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }
  xmlBufferPtr buffer_;
  xmlTextWriterPtr w_;
};

// Scenario "leg", aircraft "c172" and start S give "leg (c172), S"; with no aircraft the
// parenthesis is left out.
std::string Title(const FlightSamples& s) {
  return s.scenario + (s.aircraft.empty() ? "" : " (" + s.aircraft + ")") + ", " + s.started_utc;
}

// Our own values in a GPX point's extensions, in our namespace.
constexpr const char* kNamespace = "https://corvel.dev/panelhost/flight/1";
struct Extra {
  const char* element;
  const char* variable;
  double factor;
};
// Each element carries one variable times its factor, and a missing value omits the element. Pitch
// is negated because a negative pitch_deg is nose up, as in the default scenario's -8 for 8
// degrees up.
constexpr Extra kGpxExtras[] = {
    {"cv:ias_kt", "airspeed_indicated_kt", 1},
    {"cv:tas_kt", "airspeed_true_kt", 1},
    {"cv:ground_speed_kt", "ground_speed_kt", 1},
    {"cv:true_heading_deg", "true_heading_deg", 1},
    {"cv:track_deg", "ground_track_deg", 1},
    {"cv:pitch_up_deg", "pitch_deg", -1},
    {"cv:bank_deg", "bank_deg", 1},
    {"cv:test_point", "test_point_number", 1},
};

// GPX 1.1: metadata, then one waypoint per placed event, then a single track with one segment of
// every placed sample; the cv prefix carries kGpxExtras.
void WriteGpx(const FlightSamples& s, std::ostream& out) {
  const Reader r{s};
  Xml x;
  x.Open("gpx");
  x.Attribute("version", "1.1");
  x.Attribute("creator", "panelhost");
  x.Attribute("xmlns", "http://www.topografix.com/GPX/1/1");
  x.Attribute("xmlns:xsi", "http://www.w3.org/2001/XMLSchema-instance");
  x.Attribute("xsi:schemaLocation",
              "http://www.topografix.com/GPX/1/1 http://www.topografix.com/GPX/1/1/gpx.xsd");
  x.Attribute("xmlns:cv", kNamespace);
  x.Open("metadata");
  x.Element("name", Title(s));
  x.Element("desc", s.source_text);
  x.Element("time", UtcText(static_cast<double>(s.start_epoch_s)));
  x.Close();
  // The events where they happened, as waypoints (which come before tracks).
  for (const FlightSamples::Event& ev : s.events) {
    // The event takes the last position at or before it; events before any position are left out.
    const long at = PlacedAt(s, ev.t);
    if (at < 0) continue;
    const auto i = static_cast<std::size_t>(at);
    x.Open("wpt");
    // Coordinates use twelve significant digits and the extension values eight.
    x.Attribute("lat", Number(r(i, kLatitude), 12));
    x.Attribute("lon", Number(r(i, kLongitude), 12));
    x.Element("ele", Fixed(r(i, kAltitude), 2));
    x.Element("time", UtcText(static_cast<double>(s.start_epoch_s) + ev.t));
    x.Element("name", ev.name);
    x.Element("desc", ev.gauge.empty() ? ev.name : ev.name + " from " + ev.gauge);
    x.Element("type", "event");
    x.Close();
  }
  x.Open("trk");
  x.Element("name", Title(s));
  x.Element("src", s.source_text);
  x.Open("trkseg");
  for (std::size_t i = 0; i < s.t.size(); ++i) {
    if (!r.Placed(i)) continue;
    x.Open("trkpt");
    x.Attribute("lat", Number(r(i, kLatitude), 12));
    x.Attribute("lon", Number(r(i, kLongitude), 12));
    x.Element("ele", Fixed(r(i, kAltitude), 2));
    x.Element("time", UtcText(r.Epoch(i)));
    x.Open("extensions");
    for (const Extra& e : kGpxExtras) {
      const double v = r(i, e.variable);
      if (std::isfinite(v)) x.Element(e.element, Number(v * e.factor, 8));
    }
    x.Close();
    x.Close();
  }
  // Closes trkseg, trk and gpx in that order.
  x.Close();
  x.Close();
  x.Close();
  x.WriteTo(out);
}

// One Placemark holds a gx:Track of every placed sample, followed by one Placemark per placed
// event.
void WriteKml(const FlightSamples& s, std::ostream& out) {
  const Reader r{s};
  Xml x;
  x.Open("kml");
  x.Attribute("xmlns", "http://www.opengis.net/kml/2.2");
  x.Attribute("xmlns:gx", "http://www.google.com/kml/ext/2.2");
  x.Open("Document");
  x.Element("name", Title(s));
  x.Element("description", s.source_text);
  x.Open("Placemark");
  x.Element("name", "Flight");
  x.Open("gx:Track");
  // Inside the track: the default clamps the flight to the ground.
  x.Element("altitudeMode", "absolute");
  // The same index list drives the when, coord and angles loops, so the three lists have equal
  // length and matching order, as gx:Track pairs them by position.
  std::vector<std::size_t> placed;
  for (std::size_t i = 0; i < s.t.size(); ++i)
    if (r.Placed(i)) placed.push_back(i);
  for (std::size_t i : placed) x.Element("when", UtcText(r.Epoch(i)));
  // KML coordinates put longitude first, then latitude, then altitude: space-separated here,
  // comma-separated in a Point.
  for (std::size_t i : placed)
    x.Element("gx:coord", Number(r(i, kLongitude), 12) + " " + Number(r(i, kLatitude), 12) + " " +
                              Fixed(r(i, kAltitude), 2));
  for (std::size_t i : placed) {
    // A missing angle is written as 0 rather than dropped, so every placed sample keeps an angles
    // entry; pitch is negated so that nose up is positive.
    auto or0 = [](double v) { return std::isfinite(v) ? v : 0.0; };
    x.Element("gx:angles", Number(or0(r(i, "true_heading_deg")), 8) + " " +
                               Number(-or0(r(i, "pitch_deg")), 8) + " " + Number(or0(r(i, "bank_deg")), 8));
  }
  // Closes gx:Track and the flight's Placemark.
  x.Close();
  x.Close();
  for (const FlightSamples::Event& ev : s.events) {
    const long at = PlacedAt(s, ev.t);
    if (at < 0) continue;
    const auto i = static_cast<std::size_t>(at);
    x.Open("Placemark");
    x.Element("name", ev.name);
    x.Element("description", ev.gauge.empty() ? ev.name : ev.name + " from " + ev.gauge);
    x.Open("TimeStamp");
    x.Element("when", UtcText(static_cast<double>(s.start_epoch_s) + ev.t));
    x.Close();
    x.Open("Point");
    x.Element("altitudeMode", "absolute");
    x.Element("coordinates", Number(r(i, kLongitude), 12) + "," + Number(r(i, kLatitude), 12) + "," +
                                 Fixed(r(i, kAltitude), 2));
    x.Close();
    x.Close();
  }
  // Closes Document and kml.
  x.Close();
  x.Close();
  x.WriteTo(out);
}

// An IGC latitude or longitude: degrees, minutes to the thousandth, hemisphere.
std::string IgcAngle(double deg, int degree_digits, char positive, char negative) {
  // Rounds to thousandths of a minute. For example, 51.5 becomes 3090000 thousandths, printed as
  // 51 and 30000 with N: "5130000N". With 3 digits, -0.25 gives 15000 thousandths: "00015000W".
  const long long thousandths = std::llround(std::fabs(deg) * 60000);
  char text[48];
  std::snprintf(text, sizeof text, "%0*lld%05lld%c", degree_digits, thousandths / 60000, thousandths % 60000,
                deg < 0 ? negative : positive);
  return text;
}
// Clamped to what five characters hold: -12.4 prints "-0012", 350.6 prints "00351" and 123456
// prints "99999".
std::string IgcAltitude(double m) {
  const long v = std::lround(std::clamp(m, -9999.0, 99999.0));
  char text[32];
  if (v < 0)
    std::snprintf(text, sizeof text, "-%04ld", -v);
  else
    std::snprintf(text, sizeof text, "%05ld", v);
  return text;
}
// Knots become km/h by 1.852, rounded and clamped to 0..999, so 100 kt gives "185"; a missing
// speed gives "000".
std::string IgcSpeed(double kt) {
  if (!std::isfinite(kt)) return "000";
  char text[32];
  std::snprintf(text, sizeof text, "%03ld", std::lround(std::clamp(kt * 1.852, 0.0, 999.0)));
  return text;
}

// Relies on WriteExport having checked that some sample is placed, so that first is found.
void WriteIgc(const FlightSamples& s, std::ostream& out) {
  const Reader r{s};
  long first = -1;
  for (std::size_t i = 0; i < s.t.size() && first < 0; ++i)
    if (r.Placed(i)) first = static_cast<long>(i);
  // The header date comes from the first placed sample, as day, month and two-digit year.
  const auto day = static_cast<std::time_t>(r.Epoch(static_cast<std::size_t>(first)));
  std::tm tm{};
  gmtime_r(&day, &tm);
  char date[40];
  std::snprintf(date, sizeof date, "%02d%02d%02d", tm.tm_mday, tm.tm_mon + 1, tm.tm_year % 100);
  // Header text may hold no line break.
  auto clean = [](std::string v) {
    std::replace_if(
        v.begin(), v.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    return v;
  };
  const char* crlf = "\r\n";
  out << "AXXXPNL panelhost" << crlf;
  // The ",01" after the date is the flight's number within that day.
  out << "HFDTEDATE:" << date << ",01" << crlf;
  out << "HFPLTPILOTINCHARGE:NIL" << crlf;
  out << "HFCM2CREW2:NIL" << crlf;
  out << "HFGTYGLIDERTYPE:" << clean(s.aircraft.empty() ? s.source_text : s.aircraft) << crlf;
  out << "HFGIDGLIDERID:NIL" << crlf;
  out << "HFDTMGPSDATUM:WGS84" << crlf;
  out << "HFRFWFIRMWAREVERSION:" << clean(s.host_version) << crlf;
  out << "HFRHWHARDWAREVERSION:panelhost" << crlf;
  out << "HFFTYFRTYPE:Corvel,panelhost" << crlf;
  out << "HFGPSRECEIVER:NIL" << crlf;
  out << "HFPRSPRESSALTSENSOR:NIL" << crlf;
  out << "HFALGALTGPS:GEO" << crlf;
  out << "HFALPALTPRESSURE:ISA" << crlf;
  // IAS and TAS, km/h, after the 35 bytes of a B record.
  out << "I023638IAS3941TAS" << crlf;
  out << "LXXXsimulated flight from " << clean(s.source_text) << ", scenario " << clean(s.scenario) << crlf;
  long long last = std::numeric_limits<long long>::min();
  // Starts at the first placed sample; later unplaced samples are skipped.
  for (std::size_t i = static_cast<std::size_t>(first); i < s.t.size(); ++i) {
    if (!r.Placed(i)) continue;
    // Samples at 10.2 s, 10.7 s and 11.2 s round to 10, 11 and 11, so the third is dropped.
    const long long second = std::llround(r.Epoch(i));
    if (second <= last) continue;  // whole seconds, each once
    last = second;
    const std::time_t when = static_cast<std::time_t>(second);
    gmtime_r(&when, &tm);
    // Pressure altitude: what the altimeter reads, taken back to 1013.25 hPa.
    double pressure_m = r(i, kAltitude);
    // Without an indicated altitude or a positive setting, the true altitude stands in for
    // pressure altitude.
    const double indicated = r(i, "altitude_ft"), setting = r(i, "barometer_hpa16");
    if (std::isfinite(indicated) && std::isfinite(setting) && setting > 0) {
      // The setting, divided by 16 and by kHpaPerInhg, gives inHg. The reading at that setting is
      // turned into the pressure it implies, and that pressure is then read back as an altitude
      // against 29.92 inHg.
      const double inhg = fg::PressureInhgFromAltitudeFt(indicated, setting / 16 / kHpaPerInhg);
      pressure_m = fg::AltitudeFtFromPressureInhg(inhg, kStandardInhg) * fg::kFtToM;
    }
    char hms[40];
    std::snprintf(hms, sizeof hms, "%02d%02d%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
    out << 'B' << hms << IgcAngle(r(i, kLatitude), 2, 'N', 'S') << IgcAngle(r(i, kLongitude), 3, 'E', 'W')
        << 'A' << IgcAltitude(pressure_m) << IgcAltitude(r(i, kAltitude))
        << IgcSpeed(r(i, "airspeed_indicated_kt")) << IgcSpeed(r(i, "airspeed_true_kt")) << crlf;
  }
}

// An ACMI text value: commas and backslashes escaped, one line.
std::string AcmiText(const std::string& v) {
  // For example, a,b\c becomes a\,b\\c, and line breaks become spaces.
  std::string e;
  for (char c : v) {
    if (c == ',' || c == '\\') e += '\\';
    e += c == '\n' || c == '\r' ? ' ' : c;
  }
  return e;
}

void WriteAcmi(const FlightSamples& s, std::ostream& out) {
  const Reader r{s};
  // Each "0," line sets global properties, and each "#t" line opens a frame t seconds after
  // ReferenceTime.
  out << "FileType=text/acmi/tacview\nFileVersion=2.2\n";
  out << "0,ReferenceTime=" << s.started_utc << "\n";
  out << "0,DataSource=" << AcmiText("panelhost " + s.host_version) << ",Title=" << AcmiText(Title(s))
      << ",Comments=" << AcmiText(s.source_text) << "\n";
  // The one aircraft's object id, the same on every frame.
  constexpr const char* kId = "101";
  bool named = false;
  std::size_t e = 0;
  // Twelve significant digits keep the fractions of a second on long flights.
  auto frame = [&](double t) { out << '#' << Number(t, 12) << "\n"; };
  for (std::size_t i = 0; i < s.t.size(); ++i) {
    if (!r.Placed(i)) continue;
    frame(s.t[i]);
    auto value = [&](const char* name, const char* variable, double factor) {
      const double v = r(i, variable);
      if (std::isfinite(v)) out << ',' << name << '=' << Number(v * factor, 8);
    };
    auto or0 = [](double v) { return std::isfinite(v) ? v : 0.0; };
    // T= is longitude|latitude|altitude|roll|pitch|yaw; missing angles read 0, and pitch is
    // negated so that nose up is positive.
    out << kId << ",T=" << Number(r(i, kLongitude), 12) << '|' << Number(r(i, kLatitude), 12) << '|'
        << Fixed(r(i, kAltitude), 2) << '|' << Number(or0(r(i, "bank_deg")), 8) << '|'
        << Number(-or0(r(i, "pitch_deg")), 8) << '|' << Number(or0(r(i, "true_heading_deg")), 8);
    // Type, Name and Pilot are sent once, with the first placed frame.
    if (!named) {
      named = true;
      out << ",Type=Air+FixedWing,Name=" << AcmiText(s.aircraft.empty() ? "panelhost flight" : s.aircraft)
          << ",Pilot=" << AcmiText(s.source_text);
    }
    // Speeds go out in m/s and AOA in degrees.
    value("IAS", "airspeed_indicated_kt", kMpsPerKt);
    value("TAS", "airspeed_true_kt", kMpsPerKt);
    value("AOA", "angle_of_attack_rad", 180 / 3.14159265358979323846);
    value("EngineRPM", "engine_rpm", 1);
    // The sum is NaN if either tank column is missing, and then no FuelVolume is written; gallons
    // become litres.
    const double fuel = r(i, "fuel_main_gal") + r(i, "fuel_aux_gal");
    if (std::isfinite(fuel)) out << ",FuelVolume=" << Number(fuel * kLitresPerGal, 8);
    out << "\n";
    // Events up to this frame's time become bookmarks written after it.
    for (; e < s.events.size() && s.events[e].t <= s.t[i] + 1e-9; ++e)
      out << "0,Event=Bookmark|"
          << AcmiText(s.events[e].name + (s.events[e].gauge.empty() ? "" : " from " + s.events[e].gauge))
          << "\n";
  }
}

}  // namespace

const char* FormatName(ExportFormat format) { return Of(format).name; }
const char* FormatExtension(ExportFormat format) { return Of(format).extension; }
const char* FormatMediaType(ExportFormat format) { return Of(format).media_type; }
// An exact, case-sensitive match against the names in kFormats; format is left untouched on false.
bool ParseFormat(const std::string& name, ExportFormat* format) {
  for (const Format& f : kFormats)
    if (name == f.name) return *format = f.format, true;
  return false;
}

std::string UtcText(double epoch_s) {
  const double whole = std::floor(epoch_s);
  // Milliseconds are rounded, so 10.9996 s gives 1000 ms, which carries into the next second as
  // 11.000.
  long ms = std::lround((epoch_s - whole) * 1000);
  auto t = static_cast<std::time_t>(whole);
  if (ms >= 1000) ms -= 1000, ++t;
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03ldZ", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
  return text;
}

// A linear search that returns -1 when the name is absent.
int FlightSamples::Column(const std::string& name) const {
  for (std::size_t c = 0; c < columns.size(); ++c)
    if (columns[c] == name) return static_cast<int>(c);
  return -1;
}

// Replays the changes update by update into one row of current values. It keeps a copy of that row
// at the first update at or after each every_s step from from_s, and stops after to_s. Progress is
// reported as a fraction every 4096 updates and as 1 at the end.
FlightSamples SampleFlight(const Recording& rec, const ExportOptions& o,
                           const std::function<void(double)>& progress) {
  // Written as !(x > 0) so that NaN is refused too; infinity is refused separately, and a NaN
  // bound fails the next test.
  if (!(o.every_s > 0) || !std::isfinite(o.every_s))
    throw ExportError(rec.file + ": --every must be a positive number of seconds");
  if (!(o.to_s >= o.from_s)) throw ExportError(rec.file + ": --to comes before --from");
  FlightSamples s;
  s.file = rec.file;
  s.started_utc = rec.started_utc;
  s.source_text = rec.source_text;
  s.aircraft = rec.aircraft;
  s.scenario = rec.scenario;
  s.host_version = rec.host_version;
  if (!ParseUtc(rec.started_utc, &s.start_epoch_s))
    throw ExportError(rec.file + ": its start \"" + rec.started_utc +
                      "\" is no UTC time (YYYY-MM-DDTHH:MM:SSZ)");
  // A column per recorded variable, by its catalogue name (which ends in its unit).
  std::vector<int> column_of(rec.variables.size(), -1);
  // A nameless variable with a nonzero token gets a token_N column. One with neither, or with a
  // name already taken, gets no column; column_of stays -1 and its changes are dropped.
  for (std::size_t v = 0; v < rec.variables.size(); ++v) {
    const RecordedVariable& var = rec.variables[v];
    std::string name = !var.name.empty() ? var.name
                       : var.token != 0  ? "token_" + std::to_string(var.token)
                                         : std::string();
    if (name.empty() || s.Column(name) >= 0) continue;
    column_of[v] = static_cast<int>(s.columns.size());
    s.columns.push_back(name);
  }
  // Columns start as NaN, so a variable not yet set is an empty CSV cell.
  std::vector<double> values(s.columns.size(), kNone);
  // Update u's run of changes starts at change_first[u + 1] and ends at the next entry; slot 0
  // holds the values before the first update. An update beyond the table applies nothing.
  auto apply = [&](long update) {
    const std::size_t u = static_cast<std::size_t>(update + 1);
    if (u + 1 >= rec.change_first.size()) return;
    for (std::size_t c = rec.change_first[u]; c < rec.change_first[u + 1]; ++c) {
      const int col = column_of[static_cast<std::size_t>(rec.changes[c].variable)];
      if (col >= 0) values[static_cast<std::size_t>(col)] = rec.changes[c].value;
    }
  };
  // Loads the values that hold before any update.
  apply(-1);
  double next = o.from_s;
  const int test_point = s.Column("test_point_number");
  double last_test_point = test_point >= 0 ? values[static_cast<std::size_t>(test_point)] : kNone;
  for (std::size_t u = 0; u < rec.updates.size(); ++u) {
    apply(static_cast<long>(u));
    const double t = rec.updates[u].t;
    if (t > o.to_s + 1e-6) break;
    // A change of test_point_number becomes an event named after the new value, kept only from
    // from_s on.
    if (test_point >= 0 && values[static_cast<std::size_t>(test_point)] != last_test_point) {
      last_test_point = values[static_cast<std::size_t>(test_point)];
      if (t >= o.from_s - 1e-6)
        s.events.push_back(
            {t, "test point " + Number(last_test_point), "", "", std::llround(last_test_point)});
    }
    // With from 0 and every 2, an update at 3.0 is kept and next becomes (floor(3.000001 / 2) + 1)
    // * 2 = 4, so the steps stay on the grid from from_s however the updates fall; 1e-6 absorbs
    // rounding.
    if (t + 1e-6 >= next) {
      s.t.push_back(t);
      // The row is copied, so later changes leave kept samples alone.
      s.rows.push_back(values);
      next = o.from_s + (std::floor((t + 1e-6 - o.from_s) / o.every_s) + 1) * o.every_s;
    }
    if (progress && u % 4096 == 0) progress(static_cast<double>(u) / static_cast<double>(rec.updates.size()));
  }
  for (const RecordedEvent& ev : rec.events) {
    // An event with update -1 belongs to the start, time 0.
    const double t = ev.update < 0 ? 0 : rec.updates[static_cast<std::size_t>(ev.update)].t;
    if (t < o.from_s - 1e-6 || t > o.to_s + 1e-6) continue;
    const CatalogueRow* row = FindEvent(ev.id);
    // An out-of-range gauge index gives no gauge name.
    const std::string gauge = ev.gauge >= 0 && static_cast<std::size_t>(ev.gauge) < rec.gauges.size()
                                  ? rec.gauges[static_cast<std::size_t>(ev.gauge)]
                                  : "";
    // Unknown ids are named "event N"; the value is reinterpreted through std::int32_t, so it can
    // read negative.
    s.events.push_back({t, row ? row->name : "event " + std::to_string(ev.id), gauge, "",
                        static_cast<long long>(static_cast<std::int32_t>(ev.value))});
  }
  // The stable sort keeps test-point events ahead of recorded events at the same time, as they
  // were pushed first.
  std::stable_sort(s.events.begin(), s.events.end(), [](const auto& a, const auto& b) { return a.t < b.t; });
  if (progress) progress(1);
  return s;
}

// Returns what prevents a track: the absent position columns, comma-separated, or a phrase when no
// sample is placed. An empty result means at least one sample is placed.
std::string MissingPosition(const FlightSamples& s) {
  std::string missing;
  for (const char* name : {kLatitude, kLongitude, kAltitude})
    if (s.Column(name) < 0) missing += std::string(missing.empty() ? "" : ", ") + name;
  if (!missing.empty()) return missing;
  const Reader r{s};
  for (std::size_t i = 0; i < s.t.size(); ++i)
    if (r.Placed(i)) return "";
  // No samples at all means the asked time range held none.
  return s.t.empty() ? "any sample in the time asked for"
                     : "a position in any sample (all read 0°N 0°E or none)";
}

// Every format but CSV needs a placed sample, which also gives WriteIgc its first position; CSV
// takes whatever columns exist.
void WriteExport(const FlightSamples& s, ExportFormat format, std::ostream& out) {
  if (format != ExportFormat::kCsv) {
    const std::string missing = MissingPosition(s);
    if (!missing.empty())
      throw ExportError(s.file + ": no " + FormatName(format) + " track: the recording lacks " + missing +
                        " (export it as csv for what it has)");
  }
  switch (format) {
    case ExportFormat::kCsv:
      return WriteCsv(s, out);
    case ExportFormat::kGpx:
      return WriteGpx(s, out);
    case ExportFormat::kKml:
      return WriteKml(s, out);
    case ExportFormat::kIgc:
      return WriteIgc(s, out);
    case ExportFormat::kAcmi:
      return WriteAcmi(s, out);
  }
}

}  // namespace host
