// us and kt rendered in known states, held against reference/*.png
// (host/test_support/reference_render.h says how to rewrite them).
#include <gtest/gtest.h>

#include "host/test_support/reference_render.h"
#include "host/views/zone_help.h"

namespace host::testing {
namespace {

// The data panel: the altitude over ground, both airspeeds and the load in
// their colour bands; token 67 lights the AoA lamp and turns AoA red.
void DataPanel(PanelHost& h, double altitude_m, double mph, double knots, double g, double stall) {
  for (auto [name, value] : {std::pair{"airspeed_true_mph", mph},
                             {"airspeed_indicated_mph", mph * 0.95},
                             {"airspeed_true_kt", knots},
                             {"airspeed_indicated_kt", knots * 0.95}}) {
    Variables::Target t;
    ASSERT_TRUE(h.variables().Resolve(name, &t)) << name;
    *t.value = value;
  }
  SetAndUpdate(h, {{73, altitude_m},
                   {2, 0},
                   {351, g * 629.37},
                   {67, stall},
                   {789, 0.21},
                   {84, 271.4},
                   {80, -12.5},
                   {78, -6},
                   {390, 2150},
                   {626, 97.5},
                   {627, 88.1},
                   {567, 1600},
                   {700, 7}});
}

const ReferenceCase kReferences[] = {
    // Ft red (under 500 ft over ground), MPH and IAS yellow, G's red,
    // AoA lamp lit and AoA red.
    {"us_warnings", "us", 1, [](PanelHost& h, GaugeInstance&) { DataPanel(h, 120, 350, 304, 9, 1); }},
    // Ft yellow, Ktas red, G's yellow, the AoA lamp dark and AoA green.
    {"kt_cautions", "kt", 1, [](PanelHost& h, GaugeInstance&) { DataPanel(h, 600, 600, 520, -4, 0); }},
};

TEST(ReferenceRender, DataPanelsInKnownStates) {
  for (const ReferenceCase& c : kReferences)
    ExpectLooksLike(MODULES_DIR "/test_data_panel.so", REFERENCE_DIR, c);
}

// What the line under the pointer says of a readout: the catalogue's row of
// what it read, or the module's own help where it converts.
TEST(ReadoutLine, SaysWhatTheDataPanelsReadoutsShow) {
  PanelHost host;
  GaugeInstance& us = host.AddGauge(host.LoadModule(MODULES_DIR "/test_data_panel.so"), "us");
  host.Update();
  const struct {
    const char* what;
    int x, y;
    const char* line;
  } cases[] = {
      {"coloured by limits: the module says", 80, 20,
       "true airspeed, yellow above 300 and red above 500 (mph)"},
      {"two bound tokens, converted: the module says", 80, 6,
       "altitude, red within 500 ft and yellow within 3000 ft of the ground (ft)"},
      {"a rate worked out from an angle: the module says", 150, 32, "roll rate (deg/s, from the bank angle)"},
      {"an engine readout", 224, 6, "engine speed (rpm)"},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadoutLine(us, c.x, c.y), c.line) << c.what;
}

}  // namespace
}  // namespace host::testing
