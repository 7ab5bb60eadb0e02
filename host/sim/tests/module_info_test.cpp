/*
 * Tests ParseModuleInfo, which turns a module's description text into per-gauge records (title,
 * place, zones, readouts, inputs, event labels) and an optional data log section. The first test
 * covers the gauge keys and the second covers the data log. The third feeds in malformed texts and
 * checks that each one throws ModuleInfoError with one exact message, prefixed with the file name
 * and line. The parser's third argument is passed as "m" in every call.
 */
#include "host/sim/module_info.h"

#include <gtest/gtest.h>

namespace host {
namespace {

TEST(ModuleInfo, ReadsTitlesPlacesAndZonesByGauge) {
  // Trailing spaces on the title are trimmed. Zone sub-keys may come before the zone's own line
  // (zone0.subject precedes zone0). Readouts are keyed by an x,y face point, and event labels by
  // the event's name and signed value.
  const ModuleInfo info = ParseModuleInfo(
      "; a comment\n[a]\ntitle=First  \nplace=1,2,30,40\nzone1=engage it\nzone1.mode=ap_master_bool\n"
      "zone0.subject=Lamp\nzone0=look\nzone0.turns=down\nreadout.4,43=fuel flow "
      "(gal/h)\ninputs=ap_heading_bug_deg, obi_course_deg\nevent.bearing_step.-1000=OBI "
      "−1°\n\n[b]\nairspeed_unit=kt\n",
      "m.cfg", "m");
  ASSERT_EQ(info.gauges.size(), 2u);
  const GaugeInfo& a = *info.Gauge("a");
  EXPECT_EQ(a.title, "First");
  EXPECT_TRUE(a.placed);
  // The place value is read as x, y, width, height, in that order.
  EXPECT_EQ(std::vector<int>({a.x, a.y, a.width, a.height}), std::vector<int>({1, 2, 30, 40}));
  ASSERT_NE(a.Zone(1), nullptr);
  EXPECT_EQ(a.Zone(1)->mode, "ap_master_bool");
  EXPECT_EQ(a.Zone(0)->subject, "Lamp");
  EXPECT_EQ(a.Zone(0)->what, "look");
  EXPECT_EQ(a.Zone(0)->turns, "down");
  // A zone given no turns has an empty string, and a zone never named gives null.
  EXPECT_EQ(a.Zone(1)->turns, "");
  EXPECT_EQ(a.Zone(2), nullptr);
  ASSERT_NE(a.Readout(4, 43), nullptr);
  EXPECT_EQ(a.Readout(4, 43)->what, "fuel flow (gal/h)");
  // Readout points are ordered pairs: (43, 4) is a different point from (4, 43).
  EXPECT_EQ(a.Readout(43, 4), nullptr);
  EXPECT_FALSE(info.Gauge("b")->placed) << "a gauge without a place stays off the built-in panel";
  EXPECT_EQ(info.Gauge("b")->airspeed_unit, "kt");
  EXPECT_EQ(a.inputs, std::vector<std::string>({"ap_heading_bug_deg", "obi_course_deg"}));
  ASSERT_EQ(a.events.size(), 1u);
  EXPECT_EQ(a.events[0].event, "bearing_step");
  EXPECT_EQ(a.events[0].value, -1000);
  EXPECT_EQ(a.events[0].words, "OBI −1°");
}

TEST(ModuleInfo, ReadsTheDataLogItsModuleWrites) {
  const ModuleInfo info = ParseModuleInfo(
      "[a]\ntitle=A\n[data log]\nfile=flight_1.txt\nstart=press REC\nsample_ticks=9\ncolumn=index | samples "
      "| sample number | "
      "time\n"
      "column=TAS|airspeed_unit|true airspeed|speed\nuntitled=warn | 0/1 | stall warning | attitude | flag\n"
      "[b]\ntitle=B\n",
      "m.cfg", "m");
  ASSERT_TRUE(info.log);
  EXPECT_EQ(info.Gauge("b")->title, "B") << "a gauge's section after the log's";
  const LogInfo& log = *info.log;
  EXPECT_EQ(log.file, "flight_1.txt");
  EXPECT_EQ(log.sample_ticks, 9);
  EXPECT_EQ(log.start, "press REC");
  // columns holds only the two column= lines, while At numbers them together with the untitled
  // field: 0 is index, 1 is TAS, 2 is warn.
  ASSERT_EQ(log.columns.size(), 2u);
  EXPECT_EQ(log.At(1).unit, kAirspeedUnit);
  EXPECT_EQ(log.At(1).name, "true airspeed");
  EXPECT_FALSE(log.At(1).flag);
  EXPECT_EQ(log.At(2).title, "warn");
  EXPECT_EQ(log.At(2).group, "attitude");
  EXPECT_TRUE(log.At(2).flag);
  // Describes matches a header against the titled columns in order. Adding the untitled field, or
  // renaming one column, makes the match fail.
  EXPECT_TRUE(log.Describes({"index", "TAS"}));
  EXPECT_FALSE(log.Describes({"index", "TAS", "warn"})) << "the untitled field is not in the header";
  EXPECT_FALSE(log.Describes({"index", "IAS"}));
  // With no data log section, log stays empty.
  EXPECT_FALSE(ParseModuleInfo("[a]\n", "m.cfg", "m").log);
}

TEST(ModuleInfo, RefusesWhatItCannotReadNamingFileAndLine) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"title=x\n", "m.cfg:1: 'title' before any [gauge] section"},
      {"[a]\n[]\n", "m.cfg:2: expected [gauge name]"},
      {"[a\n", "m.cfg:1: expected [gauge name]"},
      {"[a]\n[a]\n", "m.cfg:2: a second section for a"},
      {"[a]\ntitle\n", "m.cfg:2: expected key=value"},
      {"[a]\nplace=1,2,3\n", "m.cfg:2: place is x,y,width,height, got '1,2,3'"},
      {"[a]\nplace=1,2,0,4\n", "m.cfg:2: place is x,y,width,height, got '1,2,0,4'"},
      {"[a]\nplace=1,2,x,4\n", "m.cfg:2: place is x,y,width,height, got '1,2,x,4'"},
      {"[a]\nzone-1=x\n", "m.cfg:2: unknown key 'zone-1'"},
      {"[a]\nzone1.colour=x\n", "m.cfg:2: unknown key 'zone1.colour'"},
      {"[a]\ncolour=red\n", "m.cfg:2: unknown key 'colour'"},
      {"[data log]\nfile=l.txt\nsample_ticks=9\n[data log]\n", "m.cfg:4: a second section for data log"},
      {"[data log]\nsample_ticks=9\ncolumn=i|n|count|time\n", "m.cfg:1: the data log section gives no file"},
      {"[data log]\nfile=l.txt\ncolumn=i|n|count|time\n[a]\n",
       "m.cfg:1: the data log section gives no sample_ticks"},
      {"[data log]\nfile=l.txt\nsample_ticks=9\n", "m.cfg:1: the data log section gives no column"},
      {"[data log]\nfile=../l.txt\n",
       "m.cfg:2: file is a plain file name (letters, digits, '.', '_', '-'), got '../l.txt'"},
      {"[data log]\nfile=a\"b.txt\n",
       "m.cfg:2: file is a plain file name (letters, digits, '.', '_', '-'), got 'a\"b.txt'"},
      {"[data log]\nsample_ticks=0\n", "m.cfg:2: sample_ticks is a whole number of updates above 0, got '0'"},
      {"[data log]\ncolumn=i|n|count\n",
       "m.cfg:2: column is 'title | unit | quantity | group', then '| flag' for a 0/1 flag, got 'i|n|count'"},
      {"[data log]\nuntitled=w|0/1|warning|a|flagged\n",
       "m.cfg:2: untitled is 'title | unit | quantity | group', then '| flag' for a 0/1 flag, got "
       "'w|0/1|warning|a|flagged'"},
      {"[data log]\ncolumn= |n|count|time\n",
       "m.cfg:2: column is 'title | unit | quantity | group', then '| flag' for a 0/1 flag, got "
       "'|n|count|time'"},
      {"[data log]\ncolumn=i|n|count|time\nuntitled=i|n|again|time\n", "m.cfg:3: a second column i"},
      {"[data log]\nhue=red\n", "m.cfg:2: unknown key 'hue'"},
      {"[a]\nzone0.turns=left\n", "m.cfg:2: zone0.turns is up or down, got 'left'"},
      {"[a]\ninputs=Heading bug\n",
       "m.cfg:2: inputs names the pilot's inputs (a, b: lower-case letters, digits, '_'), got 'Heading bug'"},
      {"[a]\ninputs=a,,b\n",
       "m.cfg:2: inputs names the pilot's inputs (a, b: lower-case letters, digits, '_'), got 'a,,b'"},
      {"[a]\ninputs=a, a\n", "m.cfg:2: inputs names a twice"},
      {"[a]\nevent.bearing_step=x\n",
       "m.cfg:2: event.bearing_step: event.<name>.<value> takes the event's name and value"},
      {"[a]\nevent.bearing_step.up=x\n",
       "m.cfg:2: event.bearing_step.up: event.<name>.<value> takes the event's name and value"},
      {"[a]\nevent.e.1=x\nevent.e.1=y\n", "m.cfg:3: a second event.e.1"},
      {"[a]\nreadout.4=x\n", "m.cfg:2: readout.4: readout.x,y takes the readout's face point, got '4'"},
      {"[a]\nreadout.4,-1=x\n",
       "m.cfg:2: readout.4,-1: readout.x,y takes the readout's face point, got '4,-1'"},
      {"[a]\nreadout.4,5=\n", "m.cfg:2: readout.4,5 says nothing"},
      {"[a]\nreadout.4,5=x\nreadout.4,5=y\n", "m.cfg:3: a second readout.4,5"},
  };
  // Each text must throw ModuleInfoError with exactly this message. A text that parses is recorded
  // as a failure, and any other exception type escapes and fails the test.
  for (const auto& c : cases) {
    try {
      ParseModuleInfo(c.text, "m.cfg", "m");
      ADD_FAILURE() << c.text << " was taken";
    } catch (const ModuleInfoError& e) {
      EXPECT_STREQ(e.what(), c.error) << c.text;
    }
  }
}

}  // namespace
}  // namespace host
