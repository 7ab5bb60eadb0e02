// What an aircraft's own files declare, read from FlightGear's data folder:
// includes put in place, the including file winning; bad files refused
// naming the file (and line); the Debian aircraft when FlightGear is there.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "host/link/flightgear_aircraft.h"
#include "host/link/flightgear_protocol.h"
#include "host/sim/catalogue.h"

namespace host {
namespace {

namespace fs = std::filesystem;

// A small FG_ROOT of the test's own.
class AircraftFiles : public ::testing::Test {
 protected:
  // Each test gets a folder named after itself, removed first so that leftovers from an earlier
  // run cannot change what is read. The generic instrumentation file is written in every folder:
  // an aircraft without instruments of its own gets airspeed-indicator from it.
  void SetUp() override {
    root_ = fs::path(::testing::TempDir()) /
            ("fgroot-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(root_);
    Write("Aircraft/Generic/generic-instrumentation.xml",
          "<PropertyList><airspeed-indicator><name>airspeed-indicator</name></airspeed-indicator>"
          "</PropertyList>");
  }
  void TearDown() override { fs::remove_all(root_); }
  void Write(const std::string& path, const std::string& text) {
    fs::create_directories((root_ / path).parent_path());
    // The temporary ofstream flushes and closes at the end of the statement, so the file is
    // complete before anything reads it.
    std::ofstream(root_ / path) << text;
  }
  FlightGearAircraft Read(const std::string& name) { return ReadFlightGearAircraft(root_.string(), name); }
  // Returns the runtime_error's message, or "" when the aircraft was read without complaint, so a
  // case that should fail but does not shows up as a failed find.
  std::string Refusal(const std::string& name) {
    try {
      Read(name);
    } catch (const std::runtime_error& e) {
      return e.what();
    }
    return "";
  }
  fs::path root_;
};

// The set file's yasim must replace the included jsb. flight-model/aero is written in no file, so
// it follows from the flight model read: yasim gives it here, and the saucer's ufo does not.
TEST_F(AircraftFiles, IncludesArePutInPlaceAndTheIncludingFileWins) {
  Write("Aircraft/jet/jet-set.xml",
        "<?xml version=\"1.0\"?>\n<PropertyList include=\"jet-main.xml\">\n"
        "  <sim><flight-model>yasim</flight-model></sim>\n</PropertyList>\n");
  Write("Aircraft/jet/jet-main.xml",
        "<PropertyList><sim>\n"
        "  <flight-model>jsb</flight-model>\n"
        "  <instrumentation><path>Systems/instruments.xml</path></instrumentation>\n"
        "  <systems include=\"Systems/autopilots.xml\"/>\n"
        "</sim></PropertyList>");
  // One path is relative to the aircraft's folder and one to the data root; both must come out as
  // the file's stem, KAP140 and yaw-damper.
  Write("Aircraft/jet/Systems/autopilots.xml",
        "<PropertyList><autopilot n=\"0\"><path>Systems/KAP140.xml</path></autopilot>"
        "<autopilot n=\"1\"><path>Aircraft/jet/Systems/yaw-damper.xml</path></autopilot></PropertyList>");
  // An instrument's name is its own, or its element's; includes there too.
  Write("Aircraft/jet/Systems/instruments.xml",
        "<PropertyList include=\"radios.xml\"><altimeter><name>altimeter</name></altimeter>"
        "<heading-indicator-fg/></PropertyList>");
  Write("Aircraft/jet/Systems/radios.xml",
        "<PropertyList><nav-radio><name>nav</name></nav-radio></PropertyList>");
  const FlightGearAircraft jet = Read("jet");
  EXPECT_EQ(jet.name, "jet");
  for (const char* d : {"flight-model/yasim", "flight-model/aero", "instrument/altimeter", "instrument/nav",
                        "instrument/heading-indicator-fg", "autopilot/KAP140", "autopilot/yaw-damper"})
    EXPECT_TRUE(jet.Declares(d)) << d;
  // jsb was overridden, and the generic airspeed indicator is absent because the jet has
  // instruments of its own.
  for (const char* d : {"flight-model/jsb", "instrument/airspeed-indicator"})
    EXPECT_FALSE(jet.Declares(d)) << d;
  // Beside the protocol files and back, as the link reads it.
  const fs::path file = root_ / "aircraft.xml";
  // Round trip through the text form: the name and the declared set must survive AircraftFileText
  // and ParseAircraftFile unchanged.
  std::ofstream(file) << AircraftFileText(jet);
  const FlightGearAircraft back = ParseAircraftFile(file.string());
  EXPECT_EQ(back.name, jet.name);
  EXPECT_EQ(back.declares, jet.declares);
}

TEST_F(AircraftFiles,
       WithoutInstrumentsOfItsOwnAnAircraftHasFlightGearsGenericOnesAndNoFlightModelThatComputesTheAir) {
  Write("Aircraft/saucer/saucer-set.xml",
        "<PropertyList><sim><flight-model>ufo</flight-model></sim></PropertyList>");
  const FlightGearAircraft saucer = Read("saucer");
  EXPECT_TRUE(saucer.Declares("instrument/airspeed-indicator"));
  EXPECT_TRUE(saucer.Declares("flight-model/ufo"));
  EXPECT_FALSE(saucer.Declares("flight-model/aero"));
}

TEST_F(AircraftFiles, BadFilesAreRefusedNamingTheFile) {
  Write("Aircraft/a/broken-set.xml",
        "<PropertyList>\n<sim>\n<flight-model broken>jsb</flight-model>\n</sim>\n</PropertyList>\n");
  Write("Aircraft/a/lost-set.xml", "<PropertyList include=\"nowhere.xml\"/>");
  // A file that includes itself would recurse without end; the expected message is the include
  // depth limit of 16.
  Write("Aircraft/a/loop-set.xml", "<PropertyList><sim include=\"loop-set.xml\"/></PropertyList>");
  // 5000 unclosed <a> elements: the expected message is the element depth limit of 200, not the
  // missing closing tags.
  Write(
      "Aircraft/a/deep-set.xml", "<PropertyList>" + [] {
        std::string nested;
        for (int i = 0; i < 5000; ++i) nested += "<a>";
        return nested;
      }());
  // A well-formed file whose root element is not PropertyList.
  Write("Aircraft/a/other-set.xml", "<Something/>");
  Write("Aircraft/a/noinstruments-set.xml",
        "<PropertyList><sim><instrumentation><path>Systems/none.xml</path></instrumentation></sim></"
        "PropertyList>");
  // Each refusal is matched by a fragment of its message, since messages ending in "none of " or
  // "a folder of " go on to list folders under root_, which differs per test. "../a/broken" is
  // refused as a name even though broken-set.xml exists.
  struct Case {
    const char* name;
    const char* says;
  } cases[] = {
      {"missing", "no FlightGear aircraft 'missing': no missing-set.xml in a folder of "},
      {"../a/broken", "is no FlightGear aircraft name"},
      {"broken", "broken-set.xml: line 3: "},
      {"lost", "lost-set.xml: its include 'nowhere.xml' is in none of "},
      {"loop", "loop-set.xml: includes nested deeper than 16"},
      {"deep", "deep-set.xml: elements nested deeper than 200"},
      {"other", "other-set.xml: holds no PropertyList"},
      {"noinstruments", "its instrumentation file 'Systems/none.xml' is in none of "},
  };
  for (const Case& c : cases) {
    const std::string why = Refusal(c.name);
    EXPECT_NE(why.find(c.says), std::string::npos) << c.name << ": " << why;
  }
}

// The two aircraft Debian ships, where FlightGear's data is installed: the
// c172p declares every row's needs (its layout is the whole catalogue's),
// the ufo no KAP140, so its options name no KAP140 property at all.
TEST(DebianAircraft, TheC172pDeclaresEverythingAndTheUfoNoKap140) {
  // Skipped unless the system's FlightGear data is installed at kDebianFlightGearRoot.
  if (!fs::exists(std::string(kDebianFlightGearRoot) + "/Aircraft/ufo/ufo-set.xml"))
    GTEST_SKIP() << "FlightGear's data is not installed";
  const FlightGearAircraft c172p = ReadFlightGearAircraft(kDebianFlightGearRoot, "c172p");
  const FlightGearLayout all = MakeFlightGearLayout(Catalogue());
  // The c172p's layout must have the same tag as the whole catalogue's, so its declarations leave
  // out no row.
  EXPECT_EQ(MakeFlightGearLayout(Catalogue(), &c172p).tag, all.tag);
  const FlightGearAircraft ufo = ReadFlightGearAircraft(kDebianFlightGearRoot, "ufo");
  EXPECT_FALSE(ufo.Declares("autopilot/KAP140"));
  EXPECT_FALSE(ufo.Declares("flight-model/aero"));
  // The ufo's narrower layout must change the tag, keep KAP140 out of every protocol file, and
  // leave out the engine, fuel, mach and indicated-airspeed fields.
  const FlightGearLayout layout = MakeFlightGearLayout(Catalogue(), &ufo);
  EXPECT_NE(layout.tag, all.tag);
  for (const ProtocolFile& file : FlightGearProtocolFiles(layout))
    EXPECT_EQ(file.text.find("KAP140"), std::string::npos) << file.name;
  for (std::string_view p : layout.fields) {
    EXPECT_FALSE(p.starts_with("/consumables/") || p.starts_with("/engines/") || p == "/velocities/mach" ||
                 p == "/instrumentation/airspeed-indicator/indicated-speed-kt")
        << p;
  }
}

}  // namespace
}  // namespace host
