// What a replay's timeline shows of a recording without flying it: its
// moments where they happened, and the values its charts draw as the
// gauges were given them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include "host/records/recorder.h"
#include "host/records/recording.h"
#include "host/records/timeline.h"
#include "host/sim/catalogue.h"
#include "host/sim/free_flight.h"
#include "host/sim/simulation.h"

namespace host {
namespace {

// Flies 90 updates of the free flight with a recorder and marks "pilot"/"steady" once along the
// way. It then checks that the moments read back from the file sit at the updates and times the
// scenario set them, and that the altitude samples equal what the simulation held after each
// sampled update.
TEST(Timeline, MomentsAndSamplesAsFlown) {
  const std::string file = ::testing::TempDir() + "/timeline.db";
  FlightInfo info;
  info.scenario = "<test>";
  info.panel = ParsePanel(DefaultPanelText(MODULES_DIR), "<default panel>");
  info.modules_dir = MODULES_DIR;
  // The test point and the warning as a scenario sets them, one second apart.
  const Scenario scenario = ParseScenario(std::string(FreeFlightScenarioText()) +
                                              "at 1 set test_point_number 4\nat 2 set stall_warning_bool 1\n"
                                              "at 3 set stall_warning_bool 0\n",
                                          "<test>");
  // Must equal the `every` passed to SampleRecording below. With 90 updates this samples after
  // steps 1, 10, …, 82, which gives 10 values.
  constexpr int kEvery = 9;
  std::vector<double> altitudes;
  long marked = -1;
  {
    // Built inside a block so that the simulation, and with it the recorder it owns, is gone
    // before the file is read back.
    Simulation sim(info.panel, MODULES_DIR, scenario, true, std::string(),
                   std::make_unique<Recorder>(file, info));
    // The slot the gauges read. Taking it after each Step gives the value the panel was given for
    // that update.
    const double* altitude = sim.host().variables().Slot(FindVariable("altitude_ft")->token);
    for (int i = 0; i < 90; ++i) {
      sim.Step();
      // Sampling at i % 9 == 0 after i + 1 steps matches SampleRecording's u % every == 0, with u
      // being the update just flown.
      if (i % kEvery == 0) altitudes.push_back(*altitude);
      if (i == 40) {
        // The mark is made between updates, after 41 steps, so its moment must carry
        // sim.updates(), which is 41 here.
        ASSERT_TRUE(sim.journal()->Mark("pilot", "steady"));
        marked = sim.updates();
      }
    }
  }
  const Recording r = ReadRecording(file);
  const std::vector<RecordingMoment> moments = RecordingMoments(r);
  auto find = [&](const std::string& kind, const std::string& text) {
    return std::find_if(moments.begin(), moments.end(),
                        [&](const RecordingMoment& m) { return m.kind == kind && m.text == text; });
  };
  // Each moment at the update after which the panel first shows it.
  struct Wanted {
    const char* kind;
    const char* text;
    double t;
  } wanted[] = {{"test point", "4", 1.0}, {"AoA warning", "on", 2.0}, {"AoA warning", "off", 3.0}};
  for (const Wanted& w : wanted) {
    const auto m = find(w.kind, w.text);
    ASSERT_NE(m, moments.end()) << w.kind << " " << w.text;
    // One tick of the 18-per-second clock is allowed between the scenario's second and the update
    // that shows it.
    EXPECT_NEAR(m->t, w.t, 1.0 / 18) << w.kind << " " << w.text;
    // A moment's update is a count of updates flown, so its time is that of updates[update - 1].
    EXPECT_NEAR(r.updates[static_cast<std::size_t>(m->update - 1)].t, m->t, 1e-9);
  }
  // The warning starts at 0; that first value is not a moment, so only on and off count.
  EXPECT_EQ(std::count_if(moments.begin(), moments.end(),
                          [](const RecordingMoment& m) { return m.kind == "AoA warning"; }),
            2)
      << "on, then off: off from the start is no moment";
  const auto mark = find("pilot", "steady");
  ASSERT_NE(mark, moments.end());
  EXPECT_EQ(mark->update, marked);
  EXPECT_TRUE(
      std::is_sorted(moments.begin(), moments.end(),
                     [](const RecordingMoment& a, const RecordingMoment& b) { return a.update < b.update; }));

  // A name the recording lacks must still give a column, the same length as the known one.
  const auto samples = SampleRecording(r, {"altitude_ft", "no_such_variable"}, kEvery);
  EXPECT_EQ(samples[0], altitudes) << "what the gauges were given, sample by sample";
  ASSERT_EQ(samples[1].size(), altitudes.size());
  EXPECT_TRUE(std::all_of(samples[1].begin(), samples[1].end(), [](double v) { return std::isnan(v); }))
      << "a variable not recorded is unknown, never 0";
  // The recording lives in the test's temporary folder and is removed once checked.
  std::filesystem::remove(file);
}

}  // namespace
}  // namespace host
