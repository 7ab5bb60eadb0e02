// autopilot rendered in known states, held against reference/*.png
// (host/test_support/reference_render.h says how to rewrite them), and what
// its cut corners and button holes let through.
#include <gtest/gtest.h>

#include "host/test_support/reference_render.h"
#include "host/views/render.h"
#include "host/views/zone_help.h"

namespace host::testing {
namespace {

// The autopilot's modes are host variables that its supervisor mirrors on
// every update; the readouts print altitude and vertical speed.
void Autopilot(PanelHost& h, bool lit) {
  const double on = lit ? 1 : 0;
  SetAndUpdate(h, {{103, on},
                   {106, on},
                   {108, on},
                   {792, on},
                   {114, 0},
                   {104, 0},
                   {74, 3456.9},
                   {109, 5000},
                   {65, -512.7 / 0.76894453125},
                   {120, -500}});
}

const ReferenceCase kReferences[] = {
    // ON, HDG, ALT and FD lit; "ALT 03456 05000", "VS  -0512 -0500".
    {"autopilot_lit", "autopilot", 1, [](PanelHost& h, GaugeInstance&) { Autopilot(h, true); }},
    // Every annunciator dark: the printed legends show; half size.
    {"autopilot_dark_half", "autopilot", 0.5, [](PanelHost& h, GaugeInstance&) { Autopilot(h, false); }},
};

TEST(ReferenceRender, AutopilotInKnownStates) {
  for (const ReferenceCase& c : kReferences)
    ExpectLooksLike(MODULES_DIR "/mode_controller.so", REFERENCE_DIR, c);
}

struct Pixel {
  int r, g, b, a;
  bool operator==(const Pixel&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Pixel& p) {
  return o << "rgba(" << p.r << "," << p.g << "," << p.b << "," << p.a << ")";
}

Pixel At(cairo_surface_t* s, int x, int y) {
  cairo_surface_flush(s);
  const unsigned char* row = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s);
  const std::uint32_t v = reinterpret_cast<const std::uint32_t*>(row)[x];
  return {static_cast<int>(v >> 16 & 0xFF), static_cast<int>(v >> 8 & 0xFF), static_cast<int>(v & 0xFF),
          static_cast<int>(v >> 24)};
}

TEST(Autopilot, CutCornersAndButtonHolesShowWhatLiesBeneath) {
  PanelHost host;
  GaugeInstance& g = host.AddGauge(host.LoadModule(MODULES_DIR "/mode_controller.so"), "autopilot");
  Autopilot(host, false);
  Renderer renderer;
  Surface s = renderer.RenderGauge(g);
  for (auto [x, y] : {std::pair{0, 0}, {599, 0}, {0, 599}, {599, 599}})
    EXPECT_EQ(At(s.get(), x, y).a, 0) << "corner " << x << "," << y << ": black of face and overlay left out";
  EXPECT_EQ(At(s.get(), 80, 150), (Pixel{154, 182, 0, 255})) << "the display through the overlay's window";
  const Pixel button = At(s.get(), 125, 39);
  EXPECT_EQ(button.a, 255);
  EXPECT_GT(button.r + button.g + button.b, 3 * 150)
      << "a light button through its hole, not the overlay's black";
}

// Its readouts print the gauge's own copy of the autopilot, which no variable
// names: the line under the pointer says what its module says.
TEST(ReadoutLine, SaysWhatTheAutopilotsReadoutsShow) {
  PanelHost host;
  GaugeInstance& ap = host.AddGauge(host.LoadModule(MODULES_DIR "/mode_controller.so"), "autopilot");
  host.Update();
  EXPECT_EQ(ReadoutLine(ap, 450, 250), "altitude, then the altitude target (ft)") << "under a target zone";
  EXPECT_EQ(ReadoutLine(ap, 100, 330), "vertical speed, then the vertical-speed target (ft/min)");
}

}  // namespace
}  // namespace host::testing
