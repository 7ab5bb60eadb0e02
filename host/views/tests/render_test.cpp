// Pictures of gauges: layering, transparency and icon choice on a fixture
// whose bitmaps are known pixel by pixel; what a readout line says; a
// renderer kept across a reload; a part of the panel against the whole.
// (Each module's reference renders are in its own folder's tests.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <tuple>

#include "host/test_support/pixels.h"
#include "host/views/panel_frames.h"
#include "host/views/render.h"
#include "host/views/zone_help.h"

namespace host {
namespace {

using testing::Pixel;
using testing::PixelAt;

constexpr Pixel kRed{255, 0, 0, 255}, kBlue{0, 0, 255, 255}, kGreen{0, 255, 0, 255},
    kYellow{255, 255, 0, 255}, kCyan{0, 255, 255, 255}, kWhite{255, 255, 255, 255}, kGrey{128, 128, 128, 255},
    kBlack{0, 0, 0, 255};

class Fixture : public ::testing::Test {
 protected:
  LoadedModule& module() { return host.LoadModule(TEST_MODULES_DIR "/render_fixture.so"); }
  PanelHost host;
  Renderer renderer;
};

TEST_F(Fixture, LayersInTreeOrderWithBlackTransparentOnlyWhereFlagged) {
  GaugeInstance& g = host.AddGauge(module(), "layers");
  host.variables().Set(45, 0);   // green icon shown
  host.variables().Set(792, 1);  // cyan image of the second icon
  host.Update();
  Surface s = renderer.RenderGauge(g);
  const struct {
    int x, y;
    Pixel want;
    const char* why;
  } cases[] = {
      {0, 0, kRed, "face, left half, under the overlay's black"},
      {39, 19, kBlue, "face, right half, under the overlay's black"},
      {3, 3, kGreen, "icon 200 (8-bit) above the face"},
      {25, 3, kCyan, "icon image 1 is bitmap 301"},
      {31, 3, kGrey, "the overlay's own pixels cover the face"},
      {18, 11, kWhite, "the overlay lies above the text box"},
      {3, 16, kYellow, "text box in back_colour 0x0000FFFF (red and green)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PixelAt(s.get(), c.x, c.y), c.want) << c.why << " at " << c.x << "," << c.y;

  GaugeInstance& o = host.AddGauge(module(), "opaque");
  host.Update();
  Surface t = renderer.RenderGauge(o);
  EXPECT_EQ(PixelAt(t.get(), 0, 0), kBlack)
      << "without kImageBlackTransparent the overlay's black is painted";
  EXPECT_EQ(PixelAt(t.get(), 31, 3), kGrey);
}

TEST_F(Fixture, IconShowsTheChosenImageOrNothing) {
  GaugeInstance& g = host.AddGauge(module(), "layers");
  const struct {
    double result;
    Pixel want;
    const char* why;
  } cases[] = {
      {-1, kRed, "-1 shows nothing"},
      {0, kGreen, "image 0"},
      {1, kRed, "image 1 has no bitmap: nothing"},
      {2, kRed, "beyond image_count: nothing"},
  };
  for (const auto& c : cases) {
    host.variables().Set(45, c.result);
    host.Update();
    EXPECT_EQ(PixelAt(renderer.RenderGauge(g).get(), 3, 3), c.want) << c.why;
  }
}

TEST_F(Fixture, TextIsCentredInTheBoxInForeColour) {
  GaugeInstance& g = host.AddGauge(module(), "layers");
  host.Update();
  const int scale = 4;
  Surface s = renderer.RenderGauge(g, scale);
  // The ink of the text: pixels where blue outweighs red, inside the box but
  // left of the overlay's white square.
  int x0 = 1 << 20, x1 = -1, y0 = 1 << 20, y1 = -1;
  for (int y = 8 * scale; y < 18 * scale; ++y)
    for (int x = 2 * scale; x < 38 * scale; ++x) {
      if (x >= 17 * scale && x < 23 * scale && y >= 10 * scale) continue;
      const Pixel p = PixelAt(s.get(), x, y);
      if (p.b > 128 && p.r < 128)
        x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    }
  ASSERT_GE(x1, 0) << "no text in fore_colour 0x00FF0000 (blue)";
  // Centred across on the box (2 .. 38) within a pixel of the face.
  EXPECT_NEAR((x0 + x1 + 1) / 2.0 / scale, 20, 1.0);
  // Capitals sit in the upper part of the cell; their middle lies a little
  // above the box's middle, and they fill most of its height.
  EXPECT_NEAR((y0 + y1 + 1) / 2.0 / scale, 13, 1.5);
  EXPECT_GT(y1 - y0, 4 * scale);
}

// A readout whose variables have no source (the host flags it) shows no
// text, whatever its callback wrote: its box blanked and hatched in amber.
TEST_F(Fixture, AnUnavailableReadoutIsBlankedAndHatched) {
  GaugeInstance& g = host.AddGauge(module(), "layers");
  host.Update();
  for (const TreeEntry& e : *g.tree)
    if (e.element->kind == kStringElementKind) e.state->unavailable = true;
  const int scale = 4;
  Surface s = renderer.RenderGauge(g, scale);
  int ink = 0, amber = 0;
  for (int y = 8 * scale; y < 18 * scale; ++y)
    for (int x = 2 * scale; x < 38 * scale; ++x) {
      if (x >= 17 * scale && x < 23 * scale && y >= 10 * scale) continue;  // the overlay's square
      const Pixel p = PixelAt(s.get(), x, y);
      ink += p.b > 128 && p.r < 128;
      amber += p.r > 200 && p.g > 100 && p.g < 200 && p.b < 60;
    }
  EXPECT_EQ(ink, 0) << "the text shows";
  EXPECT_GT(amber, 36 * 10 * scale * scale / 20) << "no hatching";
}

TEST_F(Fixture, ScaledGaugeKeepsItsLayout) {
  GaugeInstance& g = host.AddGauge(module(), "layers");
  host.variables().Set(45, 0);
  host.Update();
  Surface s = renderer.RenderGauge(g, 3);
  EXPECT_EQ(cairo_image_surface_get_width(s.get()), 120);
  EXPECT_EQ(cairo_image_surface_get_height(s.get()), 60);
  EXPECT_EQ(PixelAt(s.get(), 3 * 3 + 1, 3 * 3 + 1), kGreen);
  EXPECT_EQ(PixelAt(s.get(), 31 * 3 + 1, 3 * 3 + 1), kGrey);
  EXPECT_EQ(PixelAt(s.get(), 39 * 3 + 2, 19 * 3 + 2), kBlue);
}

TEST(Fonts, WindowsNamesResolveToTheLookAlikes) {
  Renderer renderer;
  // Faces answer, weights pick a heavier face; a family the host does not
  // map still draws, in the closest face it has.
  EXPECT_NE(renderer.FontFor("Courier New", 400).face, nullptr);
  EXPECT_NE(renderer.FontFor("Quartz", 900).face, nullptr);
  EXPECT_GT(renderer.FontFor("Courier New", 400).cell, 1.0) << "ascent + descent exceed the em";
  EXPECT_NE(renderer.FontFor("Comic Sans MS", 400).face, nullptr);
}

// A readout is explained by what its callback read on the last update: the
// expression it evaluated, else the variables bound to it; one that converts
// what it reads, or reads no variable, by its module.
TEST(ReadoutLine, SaysWhatTheReadoutUnderThePointShowsWithItsUnit) {
  PanelHost host;
  GaugeInstance& dial = host.AddGauge(host.LoadModule(TEST_MODULES_DIR "/dial_fixture.so"), "dial");
  GaugeInstance& left = host.AddGauge(host.LoadModule(TEST_MODULES_DIR "/pair_fixture.so"), "left");
  host.Update();
  const struct {
    const char* what;
    GaugeInstance& gauge;
    int x, y;
    const char* line;
  } cases[] = {
      {"a bound token", dial, 10, 24, "omni-bearing indicator course (OBI) (deg)"},
      {"a bound token, converted: the module says", dial, 10, 8, "the radial (deg)"},
      {"a token of another module", left, 10, 8, "heading (deg)"},
      {"no readout there", dial, 60, 50, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadoutLine(c.gauge, c.x, c.y), c.line) << c.what;
}

// A module file's readout line that names no readout of its gauge is refused
// when the gauge is added, naming the file's line, not left to explain nothing.
TEST(ReadoutLine, ALineThatNamesNoReadoutIsRefusedAtLoad) {
  const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "readout_line_refused";
  std::filesystem::create_directories(dir);
  std::filesystem::copy_file(TEST_MODULES_DIR "/dial_fixture.so", dir / "dial_fixture.so",
                             std::filesystem::copy_options::overwrite_existing);
  std::ofstream(dir / "dial_fixture.cfg")
      << "[dial]\ntitle=Test dial\nreadout.4,4=radial (deg)\nreadout.5,20=course (deg)\n";
  PanelHost host;
  try {
    host.AddGauge(host.LoadModule((dir / "dial_fixture.so").string()), "dial");
    ADD_FAILURE() << "a readout line off its readout by a pixel was taken";
  } catch (const LoadError& e) {
    EXPECT_TRUE(
        std::string(e.what()).ends_with("dial_fixture.cfg:4: gauge 'dial' has no readout at face point 5,20"))
        << e.what();
  }
}

}  // namespace
}  // namespace host

namespace host {
namespace {

// The web view keeps one renderer while it unloads and reloads the modules
// (a restart); a module may then come back where another one was.
TEST(Renderer, KeptAcrossAReloadDrawsWhatANewOneDraws) {
  const struct {
    const char* module;
    const char* gauge;
    Box box;
  } gauges[] = {
      {"dial_fixture", "dial", {0, 0, 74, 52}},
      {"pair_fixture", "left", {100, 0, 300, 120}},
      {"render_fixture", "layers", {0, 310, 400, 200}},
  };
  auto picture = [&](Renderer& renderer, std::vector<int> order) {
    PanelHost host;
    for (int i : order) {
      const auto& g = gauges[i];
      host.AddGauge(host.LoadModule(std::string(TEST_MODULES_DIR "/") + g.module + ".so"), g.gauge, g.box);
    }
    host.Update();
    PanelLayout layout;
    layout.width = 520;
    layout.height = 400;
    return Renderer::EncodePng(renderer.RenderPanel(host, layout));
  };
  Renderer kept;
  picture(kept, {0, 1, 2});
  const std::string reloaded = picture(kept, {2, 1, 0});
  Renderer fresh;
  EXPECT_TRUE(reloaded == picture(fresh, {2, 1, 0})) << "the kept renderer drew another module's bitmaps";
}

}  // namespace
}  // namespace host

namespace host {
namespace {

// How far `part` lies from what `whole` holds at (dx, dy): the largest
// difference of a channel, and where. Filtered bitmaps and text differ by a
// level or two with where on the picture they fall, nothing more.
std::string Difference(cairo_surface_t* part, cairo_surface_t* whole, int dx, int dy, int* largest) {
  cairo_surface_flush(part);
  cairo_surface_flush(whole);
  *largest = 0;
  std::string where = "nowhere";
  for (int y = 0; y < cairo_image_surface_get_height(part); ++y)
    for (int x = 0; x < cairo_image_surface_get_width(part); ++x) {
      const Pixel a = PixelAt(part, x, y), b = PixelAt(whole, x + dx, y + dy);
      const int d = std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
      if (d <= *largest) continue;
      *largest = d;
      std::ostringstream o;
      o << x << "," << y << ": " << a << " for " << b;
      where = o.str();
    }
  return where;
}

// A picture of some of the panel's gauges at a scale (a phone's page of one
// gauge), painted whole and then again only where gauges changed, holds
// there what the whole panel painted at that scale holds: also where a
// gauge nobody shows lies over the one shown.
TEST(Renderer, APartOfThePanelPaintsWhatTheWholePanelPaintsThere) {
  PanelHost host;
  host.AddGauge(host.LoadModule(TEST_MODULES_DIR "/dial_fixture.so"), "dial", {20, 10, 74, 52});
  host.AddGauge(host.LoadModule(TEST_MODULES_DIR "/pair_fixture.so"), "left",
                {60, 40, 254, 43});  // over dial's corner
  host.Update();
  PanelCanvas canvas;
  canvas.region = {20, 10, 74, 52};
  canvas.scale = 3;
  canvas.shown = {1, 0};
  PanelLayout panel;
  panel.scale = 3;
  panel.width = 330 * 3;
  panel.height = 90 * 3;
  Renderer renderer, whole;
  PanelChanges changes;
  changes.Reset(host);
  std::vector<char> changed;
  std::vector<Box> painted;
  changes.Look(host, changed);
  renderer.PaintCanvas(canvas, host, changed, false, &painted);
  ASSERT_EQ(painted.size(), 1u) << "a new picture is painted whole";
  EXPECT_EQ(std::make_tuple(painted[0].x, painted[0].y, painted[0].width, painted[0].height),
            std::make_tuple(0, 0, 74 * 3, 52 * 3));
  int largest = 0;
  std::string where = Difference(canvas.surface.get(), whole.RenderPanel(host, panel), 60, 30, &largest);
  EXPECT_LE(largest, 2) << where;
  const struct {
    const char* name;
    int token;
    double value;
  } steps[] = {
      {"dial's radial", 25, 16384}, {"the heading left shows", 84, 271}, {"the bank left shows", 80, -12}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    host.variables().Set(step.token, step.value);
    host.Update();
    ASSERT_TRUE(changes.Look(host, changed));
    renderer.PaintCanvas(canvas, host, changed, false, &painted);
    EXPECT_FALSE(painted.empty());
    for (const Box& b : painted)
      EXPECT_TRUE(b.x >= 0 && b.y >= 0 && b.x + b.width <= 74 * 3 && b.y + b.height <= 52 * 3)
          << "within the picture";
    where = Difference(canvas.surface.get(), whole.RenderPanel(host, panel), 60, 30, &largest);
    EXPECT_LE(largest, 2) << where;
  }
}

}  // namespace
}  // namespace host
