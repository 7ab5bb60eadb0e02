// Pictures of gauges: layering, transparency and icon choice on a fixture
// whose bitmaps are known pixel by pixel; and reference renders of the real
// gauges in known states, compared with committed PNGs.
//
// Reference PNGs live in host/views/tests/reference/. After a deliberate change to
// what a gauge looks like, rewrite them with
//   UPDATE_REFERENCE_RENDERS=1 build/default/host/views/tests/render_tests
// and look at them before committing. A failing comparison leaves the
// picture it got beside the test program as <name>.actual.png.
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

#include "host/views/panel_frames.h"
#include "host/views/render.h"
#include "host/views/zone_help.h"

namespace host {
namespace {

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
  const bool has_alpha = cairo_image_surface_get_format(s) == CAIRO_FORMAT_ARGB32;
  return {static_cast<int>(v >> 16 & 0xFF), static_cast<int>(v >> 8 & 0xFF), static_cast<int>(v & 0xFF),
          has_alpha ? static_cast<int>(v >> 24) : 255};
}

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
  host.variables().Set(45, 0);  // green icon shown
  host.variables().Set(46, 1);  // cyan image of the second icon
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
    EXPECT_EQ(At(s.get(), c.x, c.y), c.want) << c.why << " at " << c.x << "," << c.y;

  GaugeInstance& o = host.AddGauge(module(), "opaque");
  host.Update();
  Surface t = renderer.RenderGauge(o);
  EXPECT_EQ(At(t.get(), 0, 0), kBlack) << "without kImageBlackTransparent the overlay's black is painted";
  EXPECT_EQ(At(t.get(), 31, 3), kGrey);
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
    EXPECT_EQ(At(renderer.RenderGauge(g).get(), 3, 3), c.want) << c.why;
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
      const Pixel p = At(s.get(), x, y);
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
      const Pixel p = At(s.get(), x, y);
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
  EXPECT_EQ(At(s.get(), 3 * 3 + 1, 3 * 3 + 1), kGreen);
  EXPECT_EQ(At(s.get(), 31 * 3 + 1, 3 * 3 + 1), kGrey);
  EXPECT_EQ(At(s.get(), 39 * 3 + 2, 19 * 3 + 2), kBlue);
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

// ---- reference renders --------------------------------------------------------

struct Comparison {
  bool same_size = false;
  double mean = 0;       // mean absolute difference per channel, 0..255
  double far_share = 0;  // share of pixels with a channel off by more than 64
};

Comparison Compare(cairo_surface_t* got, cairo_surface_t* want) {
  Comparison c;
  const int w = cairo_image_surface_get_width(got), h = cairo_image_surface_get_height(got);
  if (w != cairo_image_surface_get_width(want) || h != cairo_image_surface_get_height(want)) return c;
  c.same_size = true;
  long far = 0;
  double sum = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      Pixel a = At(got, x, y), b = At(want, x, y);
      const int d[] = {std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b), std::abs(a.a - b.a)};
      sum += d[0] + d[1] + d[2] + d[3];
      if (std::max({d[0], d[1], d[2], d[3]}) > 64) ++far;
    }
  c.mean = sum / (4.0 * w * h);
  c.far_share = static_cast<double>(far) / (static_cast<double>(w) * h);
  return c;
}

// One gauge in one state. Font rasterising may differ a little between
// builds of FreeType and cairo: a few edge pixels, never a whole glyph.
struct ReferenceCase {
  const char* name;  // reference/<name>.png
  const char* module;
  const char* gauge;
  double scale;
  std::function<void(PanelHost&, GaugeInstance&)> state;
};

void ExpectLooksLike(const ReferenceCase& c) {
  SCOPED_TRACE(c.name);
  PanelHost host;
  GaugeInstance& g = host.AddGauge(host.LoadModule(std::string(MODULES_DIR "/") + c.module + ".so"), c.gauge);
  c.state(host, g);
  Renderer renderer;
  Surface got = renderer.RenderGauge(g, c.scale);
  const std::string file = std::string(REFERENCE_DIR "/") + c.name + ".png";
  if (std::getenv("UPDATE_REFERENCE_RENDERS")) {
    Renderer::WritePng(got.get(), file);
    std::printf("wrote %s\n", file.c_str());
    return;
  }
  Surface want(cairo_image_surface_create_from_png(file.c_str()));
  ASSERT_EQ(cairo_surface_status(want.get()), CAIRO_STATUS_SUCCESS)
      << "no reference " << file << " (UPDATE_REFERENCE_RENDERS=1 writes it)";
  Comparison cmp = Compare(got.get(), want.get());
  const bool ok = cmp.same_size && cmp.mean < 3.0 && cmp.far_share < 0.01;
  if (!ok) Renderer::WritePng(got.get(), std::string(c.name) + ".actual.png");
  EXPECT_TRUE(cmp.same_size) << "size differs from " << file;
  EXPECT_LT(cmp.mean, 3.0) << "mean difference; got " << c.name << ".actual.png";
  EXPECT_LT(cmp.far_share, 0.01) << "share of clearly different pixels; got " << c.name << ".actual.png";
}

void SetAndUpdate(PanelHost& host, std::initializer_list<std::pair<std::int32_t, double>> values) {
  for (auto [token, value] : values) host.variables().Set(token, value);
  host.Update();
}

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
    {"nav_zeros", "bearing_readout", "nav", 2,
     [](PanelHost& h, GaugeInstance&) {
       SetAndUpdate(h, {{25, 0}, {45, 0}, {550, 0}});
     }},
    {"nav_flying", "bearing_readout", "nav", 2,
     [](PanelHost& h, GaugeInstance&) {
       SetAndUpdate(h, {{25, 16384}, {45, 45.5}, {550, 271.5}});
     }},
    {"nav_six_characters", "bearing_readout", "nav", 2,
     [](PanelHost& h, GaugeInstance&) {
       SetAndUpdate(h, {{25, 65535}, {45, -5.25}, {550, -123.45}});
     }},
    {"nav_scaled_1_5", "bearing_readout", "nav", 1.5,
     [](PanelHost& h, GaugeInstance&) {
       SetAndUpdate(h, {{25, 8192}, {45, 90}, {550, 12.5}});
     }},
    // ON, HDG, ALT and FD lit; "ALT 03456 05000", "VS  -0512 -0500".
    {"autopilot_lit", "mode_controller", "autopilot", 1,
     [](PanelHost& h, GaugeInstance&) { Autopilot(h, true); }},
    // Ft red (under 500 ft over ground), MPH and IAS yellow, G's red,
    // AoA lamp lit and AoA red.
    {"us_warnings", "test_data_panel", "us", 1,
     [](PanelHost& h, GaugeInstance&) { DataPanel(h, 120, 350, 304, 9, 1); }},
    // Ft yellow, Ktas red, G's yellow, the AoA lamp dark and AoA green.
    {"kt_cautions", "test_data_panel", "kt", 1,
     [](PanelHost& h, GaugeInstance&) { DataPanel(h, 600, 600, 520, -4, 0); }},
    // Every annunciator dark: the printed legends show; half size.
    {"autopilot_dark_half", "mode_controller", "autopilot", 0.5,
     [](PanelHost& h, GaugeInstance&) { Autopilot(h, false); }},
};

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

// A readout is explained by what its callback read on the last update: the
// expression it evaluated, else the variables bound to it; one that converts
// what it reads, or reads no variable, by its module.
TEST(ReadoutLine, SaysWhatTheReadoutUnderThePointShowsWithItsUnit) {
  PanelHost host;
  GaugeInstance& nav = host.AddGauge(host.LoadModule(MODULES_DIR "/bearing_readout.so"), "nav");
  GaugeInstance& us = host.AddGauge(host.LoadModule(MODULES_DIR "/test_data_panel.so"), "us");
  GaugeInstance& ap = host.AddGauge(host.LoadModule(MODULES_DIR "/mode_controller.so"), "autopilot");
  host.Update();
  const struct {
    const char* what;
    GaugeInstance& gauge;
    int x, y;
    const char* line;
  } cases[] = {
      {"a bound token", nav, 10, 24, "omni-bearing indicator course (OBI) (deg)"},
      {"a bound token, converted: the module says", nav, 10, 8, "NAV1 radial (deg)"},
      {"the expression over the token bound beside it", us, 80, 20, "true airspeed (mph)"},
      {"two bound tokens, converted: the module says", us, 80, 6,
       "altitude, coloured by its height above the ground (ft)"},
      {"a rate worked out from an angle: the module says", us, 150, 32,
       "roll rate (deg/s, from the bank angle)"},
      {"an engine readout", us, 224, 6, "engine speed (rpm)"},
      {"the module's own copy, under a target zone: the module says", ap, 450, 250,
       "altitude, then the altitude target (ft)"},
      {"its second readout", ap, 100, 330, "vertical speed, then the vertical-speed target (ft/min)"},
      {"no readout there", nav, 60, 50, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadoutLine(c.gauge, c.x, c.y), c.line) << c.what;
}

// A module file's readout line that names no readout of its gauge is refused
// when the gauge is added, naming the file's line, not left to explain nothing.
TEST(ReadoutLine, ALineThatNamesNoReadoutIsRefusedAtLoad) {
  const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "readout_line_refused";
  std::filesystem::create_directories(dir);
  std::filesystem::copy_file(MODULES_DIR "/bearing_readout.so", dir / "bearing_readout.so",
                             std::filesystem::copy_options::overwrite_existing);
  std::ofstream(dir / "bearing_readout.cfg")
      << "[nav]\ntitle=Radio bearing\nreadout.4,4=radial (deg)\nreadout.5,20=course (deg)\n";
  PanelHost host;
  try {
    host.AddGauge(host.LoadModule((dir / "bearing_readout.so").string()), "nav");
    ADD_FAILURE() << "a readout line off its readout by a pixel was taken";
  } catch (const LoadError& e) {
    EXPECT_TRUE(std::string(e.what()).ends_with(
        "bearing_readout.cfg:4: gauge 'nav' has no readout at face point 5,20"))
        << e.what();
  }
}

TEST(ReferenceRender, GaugesInKnownStates) {
  for (const ReferenceCase& c : kReferences) ExpectLooksLike(c);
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
      {"bearing_readout", "nav", {0, 0, 74, 52}},
      {"mode_controller", "autopilot", {100, 0, 300, 300}},
      {"test_data_panel", "us", {0, 310, 508, 85}},
  };
  auto picture = [&](Renderer& renderer, std::vector<int> order) {
    PanelHost host;
    for (int i : order) {
      const auto& g = gauges[i];
      host.AddGauge(host.LoadModule(std::string(MODULES_DIR "/") + g.module + ".so"), g.gauge, g.box);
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
      const Pixel a = At(part, x, y), b = At(whole, x + dx, y + dy);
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
  host.AddGauge(host.LoadModule(MODULES_DIR "/bearing_readout.so"), "nav", {20, 10, 74, 52});
  host.AddGauge(host.LoadModule(MODULES_DIR "/test_data_panel.so"), "us",
                {60, 40, 254, 43});  // over nav's corner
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
      {"nav's bearing", 25, 16384}, {"the tick count us shows", 1, 4242}, {"the altitude us shows", 73, 800}};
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
