// Reading the recorder's log and drawing it: what is a log, what is refused
// with file and line, and the charts' picture.
#include <cairo.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "host/sim/module_info.h"
#include "host/views/data_log.h"
#include "host/views/log_plot.h"

namespace host {
namespace {

// The header holds 17 tab-separated titles; the recorder's rows carry an 18th, untitled field.
const std::string kHeader =
    "index\tTAS\tIAS\tmach\talt\tpitch\tAoA\tBeta\tclimb\tgforc\troll\thp\tthrst\tcn1\tcn2\tjetlb\ttorque\n";

// A recorder's log as its module would describe it in its .cfg: framed by a
// line before the header and one when it stops, the header's 17 titles, then
// an untitled flag.
const std::vector<LogInfo>& Recorder() {
  // The description is parsed once and shared by every test. Its 17 columns follow kHeader in
  // order, and the untitled flag becomes field 18.
  static const std::vector<LogInfo> known{*ParseModuleInfo(R"([data log]
file=data_log.txt
begins=Recording Enabled
ends=End recording
sample_ticks=9
column=index | samples | sample number | time
column=TAS | airspeed_unit | true airspeed | speed
column=IAS | airspeed_unit | indicated airspeed | speed
column=mach | Mach | Mach number | speed
column=alt | ft | altitude | height
column=pitch | deg | pitch attitude | attitude
column=AoA | deg | angle of attack | attitude
column=Beta | deg | sideslip angle | attitude
column=climb | ft/min | vertical speed | height
column=gforc | g | load factor | attitude
column=roll | deg/s | roll rate | attitude
column=hp | hp | engine power | engine
column=thrst | lbf | thrust | engine
column=cn1 | % | engine N1 (fan speed) | engine
column=cn2 | % | engine N2 (core speed) | engine
column=jetlb | lb/h | fuel flow | engine
column=torque | ft.lbf | engine torque | engine
untitled=aoa_warning | 0/1 | angle-of-attack warning | attitude | flag
)",
                                                           "recorder.cfg", "recorder")
                                               .log};
  return known;
}

std::string Row(int index, double tas) {
  char b[256];
  // 18 fields: the index and TAS vary, and the rest are fixed, with climb -500 and the flag last
  // at 1.
  std::snprintf(b, sizeof b,
                "%5d\t%5.1f\t%5.1f\t%5.3f\t%5d\t%5.2f\t%5.2f\t%5.2f\t%5d\t%5.2f\t%5d\t%5d\t%5d\t%6.2f\t%6."
                "2f\t%5d\t%5d\t%5d\n",
                index, tas, 140.0, 0.2, 1200, -2.5, 4.0, 0.1, -500, 1.0, 10, 180, 0, 0.0, 0.0, 0, 300, 1);
  return b;
}

TEST(DataLog, ReadsRowsIntoNamedColumns) {
  DataLog log = ParseDataLog(
      "Recording Enabled\n" + kHeader + Row(25, 150.5) + Row(26, 151) + "End recording\n", "l", Recorder());
  // 17 header titles plus the untitled one give 18.
  ASSERT_EQ(log.titles.size(), 18u);
  EXPECT_EQ(log.titles[1], "TAS");
  EXPECT_EQ(log.titles[17], "aoa_warning") << "the untitled field, by the name its module gives it";
  ASSERT_TRUE(log.format);
  EXPECT_EQ(log.format->At(17).flag, true);
  EXPECT_EQ(log.rows(), 2u);
  EXPECT_EQ(log.columns[0][0], 25);
  EXPECT_EQ(log.columns[1][0], 150.5);
  EXPECT_EQ(log.columns[8][1], -500);  // climb
  EXPECT_EQ(log.columns[17][1], 1);
  EXPECT_TRUE(log.ended);
}

// A partly written last line is dropped, a log without its end line is read with ended false, and
// CR LF line endings read like LF.
TEST(DataLog, KeepsWhatIsBeingWritten) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t rows;
    bool ended;
  } cases[] = {
      {"a row half written is left out", "Recording Enabled\n" + kHeader + Row(0, 1) + "    1\t150", 1,
       false},
      {"recording still on", "Recording Enabled\n" + kHeader + Row(0, 1), 1, false},
      {"only the first line so far", "Recording Enabled\n", 0, false},
      {"nothing yet", "", 0, false},
      {"lines ending in CR LF",
       "Recording Enabled\r\n" + kHeader.substr(0, kHeader.size() - 1) + "\r\n" +
           Row(0, 1).substr(0, Row(0, 1).size() - 1) + "\r\nEnd recording\r\n",
       1, true},
  };
  for (const Case& c : cases) {
    DataLog log = ParseDataLog(c.text, "l", Recorder());
    EXPECT_EQ(log.rows(), c.rows) << c.name;
    EXPECT_EQ(log.ended, c.ended) << c.name;
  }
}

// Each message is compared as a prefix of what() and carries the file name given and a line number
// counted from 1.
TEST(DataLog, RefusesWhatIsNotALogWithFileAndLine) {
  std::string row = Row(0, 1);
  struct Case {
    std::string text;
    std::string message;
  } cases[] = {
      {kHeader + row,
       "data_log.txt:1: not a flight data log: the line before the header is not 'Recording Enabled'"},
      {"Recording Enabled\nindex\t\tIAS\n", "data_log.txt:2: the header leaves column 2 without a title"},
      {"Recording Enabled\n" + kHeader + "    1\t2\n",
       "data_log.txt:3: a row of 2 fields; the header asks for 18"},
      {"Recording Enabled\n" + kHeader + row + "    1\tabc" + row.substr(row.find('\t', 6)),
       "data_log.txt:4: field 2 ('TAS') is not a number"},
      {"Recording Enabled\n" + kHeader + "End recording\n" + row,
       "data_log.txt:4: a line after 'End recording'"},
  };
  for (const Case& c : cases) {
    try {
      ParseDataLog(c.text, "data_log.txt", Recorder());
      ADD_FAILURE() << "accepted: " << c.message;
    } catch (const DataLogError& e) {
      EXPECT_EQ(std::string(e.what()).substr(0, c.message.size()), c.message);
    }
  }
  // A file that cannot be opened is also a DataLogError.
  EXPECT_THROW(LoadDataLog("/nonexistent/data_log.txt"), DataLogError);
}

// A header that matches no description is read by its own titles, and format stays empty.
TEST(DataLog, ALogNobodyDescribesIsReadByItsTitles) {
  const DataLog log =
      ParseDataLog("Recording Enabled\nt\tspeed\n    1\t 2.5\n    2\t 3.5\n", "l", Recorder());
  EXPECT_EQ(log.titles, (std::vector<std::string>{"t", "speed"}));
  EXPECT_FALSE(log.format) << "the recorder's description is of another header";
  EXPECT_EQ(log.columns[1], (std::vector<double>{2.5, 3.5}));
  // The recorder's rows carry a field its header does not title: without
  // its module's description they are refused, not read one column short.
  try {
    ParseDataLog(kHeader + Row(0, 1), "data_log.txt");
    ADD_FAILURE() << "a row wider than its header was taken";
  } catch (const DataLogError& e) {
    EXPECT_STREQ(e.what(),
                 "data_log.txt:2: a row of 18 fields; the header asks for 17 (and no module's description of "
                 "the log names more)");
  }
}

TEST(LogPlot, DrawsOneChartPerColumnInTheSharedColours) {
  std::string text = "Recording Enabled\n" + kHeader;
  // 30 rows give each chart a line to draw.
  for (int i = 0; i < 30; ++i) text += Row(i, 100 + i);
  DataLog log = ParseDataLog(text, "l", Recorder());
  const std::string png = (std::filesystem::temp_directory_path() / "log_plot_test.png").string();
  PlotDataLog(log, "data_log.txt", png);
  cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
  ASSERT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS);
  PlotLayout layout;
  EXPECT_EQ(cairo_image_surface_get_width(s), 3 * layout.chart_width);
  // 17 charts three across need six rows of charts, below a 30-pixel strip at the top.
  EXPECT_EQ(cairo_image_surface_get_height(s), 30 + 6 * layout.chart_height) << "17 charts, three across";
  // The first chart (TAS) holds a line in the first colour, 0x1f77b4.
  const unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  int line = 0;
  for (int y = 30; y < 30 + layout.chart_height; ++y)
    for (int x = 0; x < layout.chart_width; ++x) {
      const unsigned char* p = data + y * stride + 4 * x;  // B, G, R, X
      // A tolerance of 24 per channel allows for antialiased edges; more than 100 matching pixels
      // means an actual line, not a few stray pixels.
      if (std::abs(p[2] - 0x1f) < 24 && std::abs(p[1] - 0x77) < 24 && std::abs(p[0] - 0xb4) < 24) ++line;
    }
  EXPECT_GT(line, 100);
  cairo_surface_destroy(s);
  std::filesystem::remove(png);
}

TEST(LogPlot, RefusesAnEmptyLogAndAnUnwritablePicture) {
  // A log with a header but no rows cannot be plotted.
  DataLog empty = ParseDataLog("Recording Enabled\n" + kHeader, "l", Recorder());
  EXPECT_THROW(PlotDataLog(empty, "l", "/tmp/x.png"), PlotError);
  DataLog one = ParseDataLog("Recording Enabled\n" + kHeader + Row(0, 1), "l", Recorder());
  try {
    PlotDataLog(one, "l", "/nonexistent/dir/plot.png");
    ADD_FAILURE();
  } catch (const PlotError& e) {
    // The error names the path it could not write.
    EXPECT_NE(std::string(e.what()).find("/nonexistent/dir/plot.png"), std::string::npos);
  }
}

}  // namespace
}  // namespace host
