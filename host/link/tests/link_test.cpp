/*
 * Tests the FlightGear link, its protocol files and its unit conversions against an in-process
 * fake FlightGear, so no simulator has to run. Shared helpers build one layout with a fixed run
 * key, link options aimed at the fake's port, and records assembled from a script of property
 * texts in the layout's field order, so each test can send exactly the bytes it wants. Conversion
 * and protocol tests call free functions directly. Link tests create a fake, open a link on its
 * port, send records or let the fake send them, then poll and check values, availability, error
 * texts and counters. The last two tests count the test thread's allocations over repeated polls
 * and over whole simulation updates.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include "host/link/flightgear_link.h"
#include "host/link/flightgear_source.h"
#include "host/link/outside_text.h"
#include "host/link/tests/fake_flightgear.h"
#include "host/sim/catalogue.h"
#include "host/sim/simulation.h"
#include "host/test_support/thread_allocations.h"

// The test thread's own allocations: the fake's thread makes its own.
using test_support::ThreadAllocations;

namespace host {
namespace {

using testing::FakeFlightGear;
using testing::FakeFlightGearScript;

// The layout with a run's key, as the link and the fake hold it.
const FlightGearLayout& Layout() {
  // Built once and shared. The link and the fake must agree on one tag, field list and key, so
  // every test reads this single object instead of making its own.
  static const FlightGearLayout layout = [] {
    FlightGearLayout l = MakeFlightGearLayout(Catalogue());
    // RecordStamp puts this key into every record's leading field. The key tests swap that field
    // for the tag followed by another key, or by no key, to make records the link must refuse.
    l.key = "test-run-key-0123456789";
    return l;
  }();
  return layout;
}

// deadline_ms is how long a poll waits for a taken record before it ends the link with an error.
// Tests of silence or refusal shorten it to 150–300 ms so they finish quickly, and the expected
// error texts quote the same figure.
LinkOptions At(const FakeFlightGear& fake, int deadline_ms = 2000) {
  LinkOptions o;
  o.port = fake.port();
  o.key = Layout().key;
  o.deadline = std::chrono::milliseconds(deadline_ms);
  return o;
}

// An unknown row name records a test failure and yields 0, rather than indexing the sample with
// -1.
double Value(const FlightGearLink& link, const LinkSample& sample, std::string_view name) {
  const int row = link.RowIndex(name);
  EXPECT_GE(row, 0) << name;
  return row >= 0 ? sample.values[static_cast<std::size_t>(row)] : 0;
}

// What the c172p sent on a flight (texts as FlightGear printed them).
FakeFlightGearScript Cruise() {
  // Texts are kept exactly as printed, so the parser sees full-precision decimals. Properties
  // missing from this map go out as "0" through RecordWith, which is why engine_rpm reads 0
  // further down.
  FakeFlightGearScript s;
  s.values = {
      {"/orientation/pitch-deg", "5.50441068"},
      {"/orientation/roll-deg", "-29.23440311"},
      {"/engines/engine/oil-temperature-degf", "100.0009242"},
      {"/engines/engine/mp-inhg", "16.63940386"},
      {"/engines/engine/oil-pressure-psi", "71.8054272"},
      {"/instrumentation/altimeter/indicated-altitude-ft", "2721.583635"},
      {"/instrumentation/altimeter/setting-hpa", "1015.0"},
      {"/instrumentation/airspeed-indicator/indicated-speed-kt", "80.57941828"},
      {"/instrumentation/nav/radials/actual-deg", "90"},
      {"/velocities/vertical-speed-fps", "-12.74495127"},
      {"/autopilot/KAP140/settings/target-alt-pressure", "27.85615231"},
      {"/instrumentation/altimeter/setting-inhg", "29.97269627"},
      {"/systems/electrical/outputs/autopilot", "28"},
      {"/autopilot/KAP140/locks/hdg-hold", "1"},
      {"/fdm/jsbsim/fcs/rudder-pos-rad", "-0.005584"},
      {"/fdm/jsbsim/propulsion/engine/blade-angle", "22"},
      {"/sim/time/elapsed-sec", "68.73"},
  };
  return s;
}

// The record of `script`'s values with `property` reading `text`.
std::string RecordWith(FakeFlightGearScript script, const std::string& property, const std::string& text) {
  // script is taken by value, so the override changes only this record and not the caller's
  // script.
  script.values[property] = text;
  std::string out = RecordStamp(Layout());
  // Fields follow the layout's order, each after a comma. A field the script lacks is written as
  // "0", not left empty, because an empty field means a property the aircraft lacks.
  for (std::string_view p : Layout().fields) {
    const auto it = script.values.find(std::string(p));
    out += ",";
    out += it == script.values.end() ? "0" : it->second;
  }
  // The parser refuses a record whose line does not end, so the newline is part of every good
  // record.
  return out + "\n";
}

// Returns the LinkError's message, or the empty string when f returns normally. Exceptions of
// other types propagate and fail the test.
std::string Error(const std::function<void()>& f) {
  try {
    f();
  } catch (const LinkError& e) {
    return e.what();
  }
  return "";
}

TEST(FlightGearConversions, AltitudeAndStaticPressureFollowTheStandardAtmosphere) {
  // The standard atmosphere's table: 29.92 inHg at sea level.
  struct Case {
    double feet, inhg;
  } cases[] = {{0, 29.9213}, {5000, 24.8959}, {10000, 20.5770}};
  for (const Case& c : cases) {
    // The three cases are standard-atmosphere table points at the sea-level setting, checked both
    // ways within 2 ft and 0.002 inHg.
    EXPECT_NEAR(fg::AltitudeFtFromPressureInhg(c.inhg, 29.9213), c.feet, 2) << c.feet;
    EXPECT_NEAR(fg::PressureInhgFromAltitudeFt(c.feet, 29.9213), c.inhg, 0.002) << c.feet;
  }
  // A higher altimeter setting reads higher: about 1000 ft per inHg down low.
  EXPECT_NEAR(fg::AltitudeFtFromPressureInhg(29.9213, 30.9213), 920, 40);
  // The KAP140 clears its target to 0: no altitude, not 145000 ft.
  EXPECT_EQ(fg::AltitudeFtFromPressureInhg(0, 29.92), 0);
}

// Each case runs one conversion on a value and a reference. For example, CourseStepped with +1000
// at 240 gives 241, and with -1000 at 0.5 gives 359.5, so the sign picks the direction and the
// result wraps into 0..360.
TEST(FlightGearConversions, EventValuesBecomePropertyValues) {
  struct Case {
    const char* what;
    double (*compute)(double, double);
    double value, reference, expected;
  } cases[] = {
      {"a click up turns the course one degree", fg::CourseStepped, 1000, 240, 241},
      {"a click down past north wraps", fg::CourseStepped, -1000, 0.5, 359.5},
      {"up past north wraps", fg::CourseStepped, 1000, 359.5, 0.5},
      {"the KAP140's rate of 500 ft/min", fg::PressureRateForFpm, 500, 0, -500.0 / 58000},
      {"ALT holds what the reference reads", fg::Present, 1234, 27.5, 27.5},
      {"a target of 5000 ft at standard setting", fg::TargetPressureForFeet, 5000, 29.9213, 24.8959},
  };
  // One tolerance of 1e-3 serves every case, whether in degrees, inHg or pressure rate.
  for (const Case& c : cases) EXPECT_NEAR(c.compute(c.value, c.reference), c.expected, 1e-3) << c.what;
}

TEST(FlightGearProtocol, TheFilesNameEveryFieldInTheRecordsOrderAndOneInputChannelPerSet) {
  const FlightGearLayout& layout = Layout();
  // The clock must be the first field. The parse test reads values[0] as 68.73 for this reason.
  ASSERT_EQ(layout.fields.front(), kElapsedTimeProperty);
  const std::vector<ProtocolFile> files = FlightGearProtocolFiles(layout);
  // There is one output protocol file, then one input file for each settable property, in the
  // order of layout.settable.
  ASSERT_EQ(files.size(), 1 + layout.settable.size());
  // The record: the tag, printed as is, then each field in order.
  std::size_t at = files[0].text.find("<format>" + RecordStamp(layout) + "</format>");
  ASSERT_NE(at, std::string::npos) << files[0].text;
  // Each search starts where the previous match ended, so a field written out of order fails the
  // test.
  for (std::string_view p : layout.fields) {
    at = files[0].text.find("<node>" + std::string(p) + "</node><type>string</type>", at);
    ASSERT_NE(at, std::string::npos) << p;
  }
  // Every set is read back: its property is a field too.
  for (std::size_t i = 0; i < layout.settable.size(); ++i) {
    // Every settable property must also be a field, so that later records can show whether a set
    // took effect.
    EXPECT_NE(std::find(layout.fields.begin(), layout.fields.end(), layout.settable[i]), layout.fields.end());
    EXPECT_NE(files[1 + i].text.find("<input>"), std::string::npos);
    EXPECT_NE(files[1 + i].text.find("<node>" + std::string(layout.settable[i]) + "</node>"),
              std::string::npos);
  }
  // Everything on 127.0.0.1: FlightGear sends to the link's port and listens on the next ones.
  const std::vector<std::string> options = FlightGearOptions(layout, 6000, "/tmp/fg");
  EXPECT_EQ(options[0], "--data=/tmp/fg");
  EXPECT_EQ(options[1], "--generic=socket,out,60,127.0.0.1,6000,udp," + layout.tag);
  EXPECT_EQ(options[2], "--generic=socket,in,60,127.0.0.1,6001,udp," + layout.tag + "-set-0");
  EXPECT_EQ(options.size(), 2 + layout.settable.size());
  // Another property list is another layout, with another tag.
  const CatalogueRow extra{.token = 1, .name = "x", .flightgear = {"/x"}};
  std::vector<const CatalogueRow*> rows = Catalogue();
  rows.push_back(&extra);
  EXPECT_NE(MakeFlightGearLayout(rows).tag, layout.tag);
  // A property containing "</node>" would break the XML of the protocol file, so making the layout
  // throws.
  const CatalogueRow bad{.token = 1, .name = "x", .flightgear = {"/x</node>"}};
  EXPECT_THROW(MakeFlightGearLayout(std::vector<const CatalogueRow*>{&bad}), std::invalid_argument);
}

TEST(FlightGearProtocol, ARecordIsTheLayoutsOrRefusedWithItsBytesEscaped) {
  const FakeFlightGearScript cruise = Cruise();
  const std::string good = RecordWith(cruise, "/engines/engine/rpm", "2400");
  std::vector<double> values(Layout().fields.size());
  std::vector<unsigned char> present(Layout().fields.size());
  std::string why;
  // values and present are sized to the field count once and reused for every case below.
  ASSERT_TRUE(ParseFlightGearRecord(good, Layout(), values, present, &why)) << why;
  EXPECT_EQ(values[0], 68.73);
  struct Case {
    const char* what;
    std::string record;
    std::string message;
  } cases[] = {
      {"a surplus value", good.substr(0, good.size() - 1) + ",1\n", "values, not"},
      {"a short record", good.substr(0, good.rfind(',')) + "\n", "values, not"},
      {"no line end", good.substr(0, good.size() - 1), "does not end its line"},
      {"two records in one", good + good, "values, not"},
      {"another layout", "corvel-00000000" + good.substr(Layout().tag.size()),
       "another layout ('corvel-00000000'"},
      {"nothing", "", "does not end its line: ''"},
      {"nan", RecordWith(cruise, "/engines/engine/rpm", "nan"),
       "/engines/engine/rpm is 'nan', not a finite number"},
      {"inf", RecordWith(cruise, "/sim/time/elapsed-sec", "inf"), "/sim/time/elapsed-sec is 'inf'"},
      {"beyond a double", RecordWith(cruise, "/orientation/roll-deg", "1e999"),
       "/orientation/roll-deg is '1e999'"},
      {"a unit", RecordWith(cruise, "/engines/engine/rpm", "2400rpm"), "is '2400rpm'"},
      {"an empty clock", RecordWith(cruise, "/sim/time/elapsed-sec", ""), "/sim/time/elapsed-sec is ''"},
      {"a word", RecordWith(cruise, "/engines/engine/rpm", "True"), "/engines/engine/rpm is 'True'"},
      {"terminal codes", RecordWith(cruise, "/engines/engine/rpm", "\x1b[2J\x1b]0;owned\x07"),
       "is '\\x1b[2J\\x1b]0;owned\\x07'"},
      {"a NUL", RecordWith(cruise, "/engines/engine/rpm", std::string("1\0two", 5)), "is '1\\x00two'"},
  };
  // Every bad record must be refused with a message that contains the expected part and holds no
  // raw ESC byte. Control bytes show escaped, as \x1b.
  for (const Case& c : cases) {
    // Clearing the message first means text left over from the previous case cannot satisfy this
    // case's search.
    why.clear();
    EXPECT_FALSE(ParseFlightGearRecord(c.record, Layout(), values, present, &why)) << c.what;
    EXPECT_NE(why.find(c.message), std::string::npos) << c.what << ": " << why;
    EXPECT_EQ(why.find('\x1b'), std::string::npos) << c.what;
  }
}

TEST(OutsideText, ControlBytesAndBrokenUtf8AreEscapedAndLongTextsCut) {
  struct Case {
    std::string bytes, shown;
  } cases[] = {
      {"27.5", "27.5"},
      {"a\tb\r\n", "a\\x09b\\x0d\\x0a"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"back\\slash", "back\\x5cslash"},
      {"\x1b[2J\x7f", "\\x1b[2J\\x7f"},
      {"caf\xc3\xa9 \xe2\x80\xa6", "caf\xc3\xa9 \xe2\x80\xa6"},  // whole UTF-8 characters stay
      {"\xc3(\xff\xe2\x80", "\\xc3(\\xff\\xe2\\x80"},            // broken ones do not
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},                       // a surrogate
      {"\xc0\xaf", "\\xc0\\xaf"},                                // an overlong '/'
      // What a terminal acts on beyond C0: CSI and the other C1 controls,
      // the line separator, a right-to-left override; their neighbours stay.
      {"\xc2\x9b"
       "2J\xc2\x80\xc2\x9f",
       "\\xc2\\x9b2J\\xc2\\x80\\xc2\\x9f"},
      {"\xc2\xa0\xc2\x7f", "\xc2\xa0\\xc2\\x7f"},
      {"a\xe2\x80\xa8"
       "b\xe2\x80\xae"
       "c\xe2\x81\xa6",
       "a\\xe2\\x80\\xa8b\\xe2\\x80\\xaec\\xe2\\x81\\xa6"},
      {std::string(60, 'x'), std::string(48, 'x') + "\xe2\x80\xa6"},
  };
  // A backslash is itself escaped as \x5c, so an escape sequence can never be mistaken for literal
  // text. The default cut turns 60 characters into 48 plus an ellipsis.
  for (const Case& c : cases) EXPECT_EQ(Escaped(c.bytes), c.shown) << c.shown;
  // An explicit limit of 3 keeps "abc" and adds the ellipsis.
  EXPECT_EQ(Escaped("abcdef", 3), "abc\xe2\x80\xa6");
}

TEST(FlightGearLink, PollConvertsEveryValueToCatalogueUnits) {
  FakeFlightGear fake(Cruise(), Layout());
  FlightGearLink link(At(fake));
  // No Send call is made here: the record arrives through the fake's own sending.
  const LinkSample& s = link.Poll();
  struct Case {
    const char* name;
    double expected;
  } cases[] = {
      {"pitch_deg", -5.50441068},  // nose down positive
      {"bank_deg", -29.23440311},
      {"oil_temp_degr", 100.0009242 + 459.67},
      {"manifold_pressure_psf", 16.63940386 * 70.726206},
      {"oil_pressure_psf", 71.8054272 * 144},
      {"altitude_ft", 2721.583635},
      {"altitude_m", 2721.583635 * 0.3048},
      {"airspeed_indicated_kt", 80.57941828},
      {"airspeed_indicated_mph", 80.57941828 * 1.150779448},
      {"airspeed_bound_kt", 80.57941828},
      {"rad1_radial_turn65536", 16384},
      {"vertical_speed_m256ps", -12.74495127 * 0.3048 * 256},
      {"ap_altitude_target_ft", 2012.47},  // the altimeter read 2013 ft as ALT took this pressure
      {"ap_master_bool", 1},
      {"ap_heading_hold_bool", 1},
      {"ap_altitude_hold_bool", 0},
      {"rudder_deflection_rad", 0.005584},
      {"prop_blade_angle_rad", 22 * 3.14159265358979 / 180},
      {"engine_rpm", 0},
  };
  // The tolerance is relative plus absolute, 0.5e-3 × (1 + |expected|). Worked through: 16384 (90°
  // as a share of 65536 per turn) may be off by about 8.2, and 0 by 0.0005. The signs of pitch and
  // rudder flip, Fahrenheit gains 459.67 to become Rankine, and psi is multiplied by 144 to become
  // psf.
  for (const Case& c : cases)
    EXPECT_NEAR(Value(link, s, c.name), c.expected, 0.5e-3 * (1 + std::abs(c.expected))) << c.name;
  EXPECT_DOUBLE_EQ(s.elapsed_s, 68.73);
  // first is true only on the first sample of a flight. The next poll reports false.
  EXPECT_TRUE(s.first);
  EXPECT_FALSE(link.Poll().first);
}

// FlightGear sends a property the aircraft lacks as an empty field: the row
// is unavailable (never 0), or takes its fallback; it becomes available once
// the aircraft has it.
TEST(FlightGearLink, APropertyTheAircraftLacksIsUnavailableAndAFallbackTakesItsPlace) {
  const std::string ias = "/instrumentation/airspeed-indicator/indicated-speed-kt";
  FakeFlightGearScript script = Cruise();
  // An empty field is how a missing property arrives, which is different from the "0" that
  // RecordWith writes for unscripted ones.
  script.values["/engines/engine/rpm"] = "";
  script.values[ias] = "";
  script.values["/velocities/airspeed-kt"] = "95.5";
  // The altitude target's conversion needs the altimeter setting. Emptying the setting makes the
  // target row unavailable even though its own property arrives.
  script.values["/instrumentation/altimeter/setting-inhg"] = "";  // the target's conversion needs it
  script.values["/autopilot/KAP140/locks/hdg-hold"] = "true";
  script.values["/autopilot/KAP140/locks/nav-hold"] = "false";
  FakeFlightGear fake(script, Layout());
  FlightGearLink link(At(fake));
  const LinkSample& s = link.Poll();
  struct Case {
    const char* row;
    bool available;
    double value;
    const char* taken;
  } cases[] = {
      {"engine_rpm", false, 0, nullptr},
      {"ap_altitude_target_ft", false, 0, nullptr},
      {"airspeed_indicated_kt", true, 95.5, "/velocities/airspeed-kt"},
      {"airspeed_indicated_mph", true, 95.5 * 1.150779448, "/velocities/airspeed-kt"},
      {"ap_heading_hold_bool", true, 1, "/autopilot/KAP140/locks/hdg-hold"},
      {"ap_nav_hold_bool", true, 0, "/autopilot/KAP140/locks/nav-hold"},
      {"altitude_ft", true, 2721.583635, "/instrumentation/altimeter/indicated-altitude-ft"},
  };
  for (const Case& c : cases) {
    // The cast assumes each listed row exists. RowIndex returns -1 for an unknown name.
    const auto row = static_cast<std::size_t>(link.RowIndex(c.row));
    EXPECT_EQ(s.available[row] != 0, c.available) << c.row;
    if (c.available) {
      EXPECT_NEAR(s.values[row], c.value, 1e-6) << c.row;
    }
    // TakenProperty names the property a row's value came from. It is null when the row is
    // unavailable.
    EXPECT_STREQ(link.TakenProperty(row), c.taken) << c.row;
  }
  EXPECT_FALSE(link.Has("/engines/engine/rpm"));
  // FlightGear makes the indicator's node after its first frame: from then
  // on the row takes it.
  fake.SetValue(ias, "80.5");
  const auto row = static_cast<std::size_t>(link.RowIndex("airspeed_indicated_kt"));
  // The new value rides on a later record, not necessarily the next poll, so the test polls up to
  // 100 times.
  for (int i = 0; i < 100 && link.sample().values[row] != 80.5; ++i) link.Poll();
  EXPECT_EQ(link.sample().values[row], 80.5);
  EXPECT_STREQ(link.TakenProperty(row), ias.c_str());
}

TEST(FlightGearLink, KeepsTheKap140OffBelowItsSupplyVoltage) {
  // The cases bracket the threshold: 7.9 V reads off, 8 V reads on, and 0 V reads off.
  for (const auto& [volts, on] : {std::pair{"7.9", 0.0}, {"8", 1.0}, {"0", 0.0}}) {
    FakeFlightGearScript script = Cruise();
    script.values["/systems/electrical/outputs/autopilot"] = volts;
    FakeFlightGear fake(script, Layout());
    FlightGearLink link(At(fake));
    EXPECT_EQ(Value(link, link.Poll(), "ap_master_bool"), on) << volts << " V";
  }
}

// Whatever arrives, each value shows on its own row or the link ends
// naming the property and its value; it never shows on another row.
TEST(FlightGearLink, NoValueLandsOnAnotherRowWhateverArrives) {
  const FakeFlightGearScript cruise = Cruise();
  const std::string alt = "/instrumentation/altimeter/indicated-altitude-ft";
  const std::string first = RecordWith(cruise, alt, "7777");
  // Builds a record with a chosen clock and altitude, so records can be sent out of clock order.
  auto at = [&](const char* elapsed, const char* feet) {
    FakeFlightGearScript s = cruise;
    s.values["/sim/time/elapsed-sec"] = elapsed;
    return RecordWith(s, alt, feet);
  };
  struct Case {
    const char* what;
    std::vector<std::string> then;  // sent after the first record, from the same sender
    std::string message;            // the link's end; empty: it goes on
    double feet;                    // what altitude_ft then reads
  } cases[] = {
      {"a repeated record", {first}, "", 7777},
      {"a late record", {at("70", "1000"), at("69", "2000")}, "", 1000},
      {"the newest of several", {at("69", "1000"), at("69.5", "2000")}, "", 2000},
      {"a surplus value", {first.substr(0, first.size() - 1) + ",1\n"}, "values, not", 7777},
      {"a short record", {first.substr(0, first.rfind(',')) + "\n"}, "values, not", 7777},
      {"nan", {at("70", "nan")}, alt + " is 'nan', not a finite number", 7777},
      {"inf", {at("70", "inf")}, alt + " is 'inf', not a finite number", 7777},
      {"out of range",
       {at("70", "2147483647")},
       alt + " = 2147483647: altitude_ft would be 2147483647 ft, outside -2000..60000",
       7777},
      {"binary bytes",
       {std::string("\x00\xff\x1b[2J\n", 7)},
       "another layout ('\\x00\\xff\\x1b[2J', not",
       7777},
  };
  for (const Case& c : cases) {
    FakeFlightGearScript script = cruise;
    // Automatic sending is turned off, so only the records this test sends reach the link.
    script.sending = false;
    FakeFlightGear fake(script, Layout());
    FlightGearLink link(At(fake, 300));
    fake.Send(first);
    ASSERT_EQ(Value(link, link.Poll(), "altitude_ft"), 7777) << c.what;
    for (const std::string& d : c.then) fake.Send(d);
    // A single poll follows the burst. With "a late record" the clock-69 record arrives after the
    // clock-70 one and is dropped, leaving 1000 ft.
    const std::string error = Error([&] { link.Poll(); });
    if (c.message.empty()) {
      EXPECT_EQ(error, "") << c.what;
      EXPECT_EQ(Value(link, link.sample(), "altitude_ft"), c.feet) << c.what;
      continue;
    }
    EXPECT_NE(error.find("FlightGear at 127.0.0.1:" + std::to_string(fake.port()) + " sent "),
              std::string::npos)
        << error;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
    EXPECT_EQ(error.find('\x1b'), std::string::npos) << c.what;
    // Broken for good, the last good values kept.
    EXPECT_EQ(Error([&] { link.Poll(); }), error) << c.what;
    EXPECT_EQ(Value(link, link.sample(), "altitude_ft"), c.feet) << c.what;
  }
}

// FlightGear's clock drives every loop over the panel's time: a clock of no
// flight, or one jumping ahead, ends the link naming it; records whose clock
// went back are dropped, and the end then says so instead of "no record".
TEST(FlightGearLink, TheClockIsAFlightsAndGoesOnAFewSecondsARecordAtMost) {
  struct Case {
    const char* what;
    const char* first;              // taken alone
    std::vector<const char*> then;  // sent together after it
    std::string message;            // the link's end; empty: the newest is taken
  } cases[] = {
      {"a clock of 1e308",
       "1e308",
       {},
       " sent /sim/time/elapsed-sec = 1e+308, no clock of a flight (0..10000000 s)"},
      {"a clock below 0", "-1", {}, " sent /sim/time/elapsed-sec = -1, no clock of a flight (0..10000000 s)"},
      {"a jump of 1e12 s",
       "68.73",
       {"1e12"},
       " sent /sim/time/elapsed-sec = 1e+12, no clock of a flight (0..10000000 s)"},
      {"a jump ahead",
       "68.73",
       {"1000"},
       " sent /sim/time/elapsed-sec = 1000: its clock jumped 931.27 s ahead of its record before (at most 5 "
       "s a record)"},
      {"going back 60 s and staying",
       "68.73",
       {"8.73", "8.73", "8.73"},
       ": 3 records came, but their clock went back 60 s (to 8.73 s from 68.73 s); none taken within 300 ms"},
      {"a few seconds on", "68.73", {"72.5"}, ""},
      {"a record a frame late", "68.73", {"68.8", "68.75", "68.9"}, ""},
  };
  for (const Case& c : cases) {
    FakeFlightGearScript script = Cruise();
    script.sending = false;
    FakeFlightGear fake(script, Layout());
    FlightGearLink link(At(fake, 300));
    // Writes the clock into the shared script, so every record sent carries the same roll of 1 and
    // differs only in its clock.
    auto send = [&](const char* clock) {
      script.values["/sim/time/elapsed-sec"] = clock;
      fake.Send(RecordWith(script, "/orientation/roll-deg", "1"));
    };
    send(c.first);
    std::string error = Error([&] { link.Poll(); });
    // The later records are sent only if the first record was taken. The clocks 1e308 and -1 end
    // the link on that first record alone.
    if (error.empty()) {
      for (const char* clock : c.then) send(clock);
      error = Error([&] { link.Poll(); });
    }
    if (c.message.empty()) {
      EXPECT_EQ(error, "") << c.what;
      // The last record sent holds the newest clock. 68.75 arrives after 68.8 and is dropped, and
      // 72.5 is 3.77 s ahead, within the 5 s a record allowed.
      EXPECT_EQ(link.sample().elapsed_s, std::stod(c.then.back())) << c.what;
      continue;
    }
    EXPECT_EQ(error, "FlightGear at 127.0.0.1:" + std::to_string(fake.port()) + c.message) << c.what;
  }
}

TEST(FlightGearLink, HearsOneFlightGearAtATimeAndAnotherOnceItWentSilent) {
  FakeFlightGearScript script = Cruise();
  script.sending = false;
  FakeFlightGear fake(script, Layout());
  FlightGearLink link(At(fake, 200));
  fake.Send(fake.Record());
  link.Poll();
  // Another sender while this one is heard: not listened to.
  FakeFlightGearScript other = Cruise();
  other.values["/sim/time/elapsed-sec"] = "99";
  // While the fake's own port is heard, this record from another sender (clock 99, roll 10) is
  // only counted in dropped. The poll takes the repeated own record at 68.73.
  fake.SendFromElsewhere(RecordWith(other, "/orientation/roll-deg", "10"));
  fake.Send(fake.Record());
  EXPECT_EQ(link.Poll().elapsed_s, 68.73);
  EXPECT_EQ(link.dropped(), 1u);
  // Silent: the poll ends after the deadline, naming what to start FlightGear with.
  EXPECT_NE(Error([&] { link.Poll(); })
                .find("sent no record within 200 ms (is it running with the options of "
                      "panelhost flightgear-options --port " +
                      std::to_string(fake.port())),
            std::string::npos);
}

// Anyone on the machine may send to the link's port: only records with the
// run's key (in protocol files only their owner reads) are FlightGear's;
// another sender is refused and named, before and while FlightGear is heard.
TEST(FlightGearLink, OnlyRecordsWithTheRunsKeyFeedTheLinkAndAnotherSenderIsNamed) {
  FakeFlightGearScript script = Cruise();
  script.sending = false;
  FakeFlightGear fake(script, Layout());
  FlightGearLink link(At(fake, 200));
  const std::string roll = "/orientation/roll-deg";
  const std::string good = RecordWith(script, roll, "10");
  const std::string rest = good.substr(RecordStamp(Layout()).size());
  // wrong_key keeps the tag but carries another key. no_key carries the tag alone. Both keep the
  // good record's values.
  const std::string wrong_key = Layout().tag + ".not-this-runs-key-0123" + rest, no_key = Layout().tag + rest;
  fake.SendFromElsewhere(wrong_key);
  fake.SendFromElsewhere(no_key);
  // No record with the key arrives, so the poll waits out 200 ms and counts the 2 refused records
  // in its error.
  const std::string error = Error([&] { link.Poll(); });
  EXPECT_EQ(
      error.rfind(
          "FlightGear at 127.0.0.1:" + std::to_string(fake.port()) + ": 2 records came, but 127.0.0.1:", 0),
      0u)
      << error;
  EXPECT_NE(
      error.find(" sends records without this run's key (not the FlightGear started with the protocol files"),
      std::string::npos)
      << error;
  EXPECT_NE(error.find("none taken within 200 ms"), std::string::npos) << error;
  // The refused key itself must never be echoed in the message.
  EXPECT_EQ(error.find("not-this-runs-key"), std::string::npos) << "a key is never shown: " << error;

  FlightGearLink heard(At(fake, 200));
  fake.Send(good);
  EXPECT_EQ(Value(heard, heard.Poll(), "bank_deg"), 10);
  EXPECT_EQ(heard.refused_text(), "");
  for (const std::string& record : {wrong_key, no_key}) {
    // Builds a roll -45 record whose leading field is replaced by the refused record's first
    // field, then sends it from elsewhere while the right sender is heard. It is refused, and bank
    // stays 10.
    fake.SendFromElsewhere(RecordWith(script, roll, "-45")
                               .replace(0, RecordStamp(Layout()).size(), record.substr(0, record.find(','))));
    fake.Send(good);
    EXPECT_EQ(Value(heard, heard.Poll(), "bank_deg"), 10);
  }
  // Both refusals are counted. refused_text starts with the refusing sender's address.
  EXPECT_EQ(heard.refused(), 2u);
  EXPECT_EQ(heard.refused_text().rfind("127.0.0.1:", 0), 0u) << heard.refused_text();
  EXPECT_NE(heard.refused_text().find(" sends records without this run's key"), std::string::npos);
}

TEST(FlightGearLink, ARestartedFlightGearStartsAClockOfItsOwn) {
  FakeFlightGearScript script = Cruise();
  script.sending = false;
  FakeFlightGear fake(script, Layout());
  LinkOptions options = At(fake, 150);
  FlightGearLink link(options);
  fake.Send(fake.Record());
  EXPECT_TRUE(link.Poll().first);
  // Its clock starts again from a new port; heard once the old one is silent.
  fake.Restart();
  fake.SetValue("/sim/time/elapsed-sec", "0.5");
  fake.Send(fake.Record());
  // The old sender's deadline has not run out, so the new sender is not heard yet.
  EXPECT_FALSE(link.TryPoll());
  std::this_thread::sleep_for(options.deadline);
  fake.Send(fake.Record());
  ASSERT_TRUE(link.TryPoll());
  // Once the new sender is taken, its sample counts as the first of a flight, with its own clock
  // of 0.5.
  EXPECT_TRUE(link.sample().first);
  EXPECT_EQ(link.sample().elapsed_s, 0.5);
}

TEST(FlightGearLink, SetsGoOutWithThePollAndAreSentAgainUntilTheRecordsShowThem) {
  const std::string bug = "/autopilot/settings/heading-bug-deg";
  {
    FakeFlightGear fake(Cruise(), Layout());
    FlightGearLink link(At(fake));
    link.Poll();
    link.Queue(bug, 100);
    // Present shows a queued value at once, before any record confirms it.
    link.Queue(bug, 123.5);  // the last one of a poll wins
    EXPECT_EQ(link.Present(bug), 123.5);
    link.Poll();
    ASSERT_TRUE(fake.WaitForSets(1));
    // Polls until both the link's present value and the catalogue row show 123.5, which means a
    // record has shown the set.
    while (link.Present(bug) != 123.5 || Value(link, link.sample(), "ap_heading_bug_deg") != 123.5)
      link.Poll();
    // Five further polls make sure nothing is re-sent once records show the value, so exactly one
    // set reaches the fake.
    for (int i = 0; i < 5; ++i) link.Poll();
    EXPECT_EQ(fake.sets(), std::vector<std::string>{bug + " 123.5"});
    EXPECT_EQ(link.unconfirmed(), 0u);
  }
  {
    // A FlightGear that takes no set: three tries, then counted, not shown.
    FakeFlightGearScript script = Cruise();
    // With sets not applied, the fake records each set but never changes its values, so no record
    // ever confirms one.
    script.apply_sets = false;
    FakeFlightGear fake(script, Layout());
    FlightGearLink link(At(fake));
    link.Poll();
    link.Set(bug, 200);
    // Twelve polls allow more than three tries. The fake sees exactly three, and the set then
    // stays counted in unconfirmed.
    for (int i = 0; i < 12; ++i) link.Poll();
    ASSERT_TRUE(fake.WaitForSets(3));
    EXPECT_EQ(fake.sets(), std::vector<std::string>(3, bug + " 200"));
    EXPECT_EQ(link.unconfirmed(), 1u);
    // The row keeps FlightGear's value, the unscripted "0", rather than the 200 that was never
    // confirmed.
    EXPECT_EQ(Value(link, link.sample(), "ap_heading_bug_deg"), 0);
  }
  FakeFlightGear fake(Cruise(), Layout());
  FlightGearLink link(At(fake));
  EXPECT_NE(Error([&] {
              // Queueing a property that is not in the layout's settable list throws a LinkError
              // naming it.
              link.Queue("/controls/flight/flaps", 0);
            }).find("panelhost sets no '/controls/flight/flaps'"),
            std::string::npos);
}

TEST(FlightGearLink, APortInUseIsRefusedNamingTheAddress) {
  FakeFlightGear fake(Cruise(), Layout());
  FlightGearLink link(At(fake));
  EXPECT_NE(Error([&] {
              // The first link still holds the port, so opening a second link on it throws, naming
              // the address.
              FlightGearLink second(At(fake));
            }).find("cannot listen for FlightGear at 127.0.0.1:" + std::to_string(fake.port()) + ": "),
            std::string::npos);
}

TEST(FlightGearLink, PollsAgainAndAgainWithoutAllocating) {
  FakeFlightGear fake(Cruise(), Layout());
  FlightGearLink link(At(fake));
  // Two polls come before counting starts, so allocations made on first use are not counted.
  link.Poll();
  link.Poll();
  const long before = ThreadAllocations();
  for (int i = 0; i < 20; ++i) {
    // A queued set partway through is part of the counted loop, so sending sets must not allocate
    // either.
    if (i == 5) link.Queue("/autopilot/settings/heading-bug-deg", 90);
    link.Poll();
  }
  EXPECT_EQ(ThreadAllocations() - before, 0);
}

// The whole update against FlightGear (poll, values, the gauges' update)
// makes no allocation once under way, and neither does a press's writes.
TEST(FlightGearSource, AnUpdateOfTheDefaultPanelAllocatesNothing) {
  FakeFlightGear fake(Cruise(), Layout());
  FlightGearSourceOptions options;
  options.link = At(fake);
  Simulation sim(ParsePanel(DefaultPanelText(TEST_MODULES_DIR), "<default panel>"), TEST_MODULES_DIR,
                 ParseScenario("", "<test>"), std::make_unique<FlightGearSource>(options));
  // Three updates come before counting starts, so the first-use allocations of the link and the
  // gauges fall outside the measured loop.
  for (int i = 0; i < 3; ++i) sim.Step();
  GaugeInstance* dial = sim.host().FindGauge("dial");
  const long before = ThreadAllocations();
  for (int i = 0; i < 20; ++i) {
    // The click lands between updates, so its writes go out with the following update's poll
    // inside the counted window.
    if (i == 10) sim.host().Mouse(dial->index, 18, 25, MouseClick);  // turns the OBI course
    sim.Step();
  }
  EXPECT_EQ(ThreadAllocations() - before, 0);
}

}  // namespace
}  // namespace host
