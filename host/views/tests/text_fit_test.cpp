// The built gauges' texts in this platform's pictures (cairo's look-alike
// fonts on Linux, GDI's fonts on Windows). Every text drawn whole inside its
// box: one cut at the box's edges shows a plausible wrong number, so the
// pictures narrow a text wider than its box (a look-alike face may be wider
// than the one the gauge was drawn for), but no further than it stays
// legible. Flown over the built-in flight, then with each variable of the
// simulator's table at either end of the range it may take, where the
// widest numbers come out. And on Windows, a readout whose variable has no
// source flagged as the Linux pictures flag it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "host/sim/catalogue.h"
#include "host/sim/panel_config.h"
#include "host/sim/simulation.h"
#include "host/views/panel_picture.h"

namespace host {
namespace {

// Narrower than this, a figure no longer reads as itself at a glance.
constexpr double kLegibleNarrowing = 0.5;

// A text of one string element as the picture draws it.
struct Drawn {
  std::string text;
  TextExtent extent;
  int box_width = 0, box_height = 0;

  bool Outside() const { return extent.drawn_width > box_width || extent.height > box_height; }
  std::string Describe() const {
    std::ostringstream out;
    out << '"' << text << "\" laid out " << extent.width << " x " << extent.height << ", drawn "
        << extent.drawn_width << " wide (narrowed to " << std::fixed << std::setprecision(2)
        << extent.narrowing << ") in a box of " << box_width << " x " << box_height;
    return out.str();
  }
};

// Per gauge and tree entry: the most narrowed text, and the first drawn
// outside its box.
struct Element {
  Drawn narrowest;
  std::vector<Drawn> outside;
};
using Elements = std::map<std::pair<std::string, std::size_t>, Element>;

class Measure : public Simulation::Observer {
 public:
  Measure(PanelPicture& picture, Elements& elements) : picture_(picture), elements_(elements) {}
  void AfterUpdate(Simulation& sim) override {
    for (const auto& gauge : sim.host().gauges()) {
      if (!gauge->alive || !gauge->tree) continue;
      for (std::size_t i = 0; i < gauge->tree->size(); ++i) {
        const ElementBase& base = *(*gauge->tree)[i].element;
        if (base.kind != kStringElementKind) continue;
        const auto& s = reinterpret_cast<const StringElement&>(base);
        const Drawn drawn{s.text ? s.text : "", picture_.MeasureText(s), s.box_width, s.box_height};
        Element& e = elements_[{gauge->label, i}];
        if (e.narrowest.text.empty() || drawn.extent.narrowing < e.narrowest.extent.narrowing ||
            (drawn.extent.narrowing == e.narrowest.extent.narrowing &&
             drawn.extent.width > e.narrowest.extent.width))
          e.narrowest = drawn;
        if (drawn.Outside() && e.outside.empty()) e.outside.push_back(drawn);
      }
    }
  }

 private:
  PanelPicture& picture_;
  Elements& elements_;
};

// Every variable of the table that has a range, at its low end for a
// second, then at its high end, then given back to the flight.
std::string RangeEnds() {
  std::ostringstream low, high, release;
  for (const CatalogueRow& row : SimulatorTable()) {
    if (!row.is_variable() || (row.range.min == 0 && row.range.max == 0)) continue;
    low << "at 1 set " << row.name << ' ' << row.range.min << '\n';
    high << "at 2 set " << row.name << ' ' << row.range.max << '\n';
    release << "at 3 release " << row.name << '\n';
  }
  return low.str() + high.str() + release.str() + "at 4 end\n";
}

StringElement CourierReadout(char* text) {
  StringElement s{};
  s.base.kind = kStringElementKind;
  s.box_width = 44;
  s.box_height = 11;
  std::copy_n("Courier New", 12, s.font_face);
  s.font_weight = 400;
  s.font_charset = 1;
  s.text_format = 0x25;
  s.text = text;
  return s;
}

TEST(TextFit, NarrowsOnlyATextWiderThanItsBoxAndOnlyToItsWidth) {
  // Courier New's figures are six tenths of its em: five fit 44 pixels at
  // an 11-pixel cell, nine do not.
  const std::unique_ptr<PanelPicture> picture = PanelPicture::Make();
  char text[kTextCapacity] = "12345";
  const StringElement s = CourierReadout(text);
  const TextExtent five = picture->MeasureText(s);
  EXPECT_GE(five.width, 25);
  EXPECT_LE(five.width, 44);
  EXPECT_EQ(five.height, 11);
  EXPECT_EQ(five.drawn_width, five.width);
  EXPECT_EQ(five.narrowing, 1.0);

  std::copy_n("123456789", 10, text);
  const TextExtent nine = picture->MeasureText(s);
  EXPECT_GT(nine.width, 44);
  EXPECT_LE(nine.drawn_width, 44) << "drawn whole inside the box";
  // Narrowed as far as it takes, give or take the steps a font's widths come in.
  EXPECT_GE(nine.drawn_width, 44 * 3 / 4);
  EXPECT_NEAR(nine.narrowing, static_cast<double>(nine.drawn_width) / nine.width, 0.01);
  EXPECT_LT(nine.narrowing, 44.0 / nine.width + 0.01);

  text[0] = '\0';
  EXPECT_EQ(picture->MeasureText(s).drawn_width, 0);
}

TEST(TextFit, EveryTextOfTheBuiltGaugesIsDrawnWholeAndLegibleInItsBox) {
  const std::string modules = MODULES_DIR;
  // The gauges' files (a data log, a crash log) land in a folder of the test's.
  const std::filesystem::path work = std::filesystem::path(::testing::TempDir()) / "text_fit";
  std::filesystem::create_directories(work);
  std::filesystem::current_path(work);
  PanelConfig panel;
  try {
    panel = ParsePanel(DefaultPanelText(modules), "built-in panel");
  } catch (const std::runtime_error& e) {
    // A build with no module has an empty built-in panel: nothing to measure.
    if (std::string(e.what()).find("shows no gauge") != std::string::npos)
      GTEST_SKIP() << "no built module in " << modules << ": " << e.what();
    throw;
  }
  const std::unique_ptr<PanelPicture> picture = PanelPicture::Make();
  Elements elements;
  Measure measure(*picture, elements);

  const Scenario built_in = BuiltInFlight(modules);
  Simulation flight(panel, modules, built_in, true, work.string());
  flight.Run(built_in.Length(), &measure);

  const Scenario ends = ParseScenario(RangeEnds(), "the table's range ends");
  Simulation extremes(panel, modules, ends, false, work.string());
  extremes.Run(ends.Length(), &measure);

  if (elements.empty()) GTEST_SKIP() << "no built module in " << modules << " shows a text";
  std::ostringstream outside, illegible;
  std::map<std::string, std::pair<std::size_t, Drawn>> narrowest_per_gauge;
  for (const auto& [where, e] : elements) {
    for (const Drawn& d : e.outside)
      outside << where.first << " element " << where.second << ": " << d.Describe() << "\n";
    if (e.narrowest.extent.narrowing < kLegibleNarrowing)
      illegible << where.first << " element " << where.second << ": " << e.narrowest.Describe() << "\n";
    auto [it, added] = narrowest_per_gauge.try_emplace(where.first, where.second, e.narrowest);
    if (!added && e.narrowest.extent.narrowing < it->second.second.extent.narrowing)
      it->second = {where.second, e.narrowest};
  }
  EXPECT_EQ(outside.str(), "") << "texts drawn beyond their boxes";
  EXPECT_EQ(illegible.str(), "") << "texts narrowed below " << kLegibleNarrowing << " of their width";
  for (const auto& [gauge, narrowest] : narrowest_per_gauge)
    std::cout << gauge << ": narrowest element " << narrowest.first << " " << narrowest.second.Describe()
              << "\n";
}

#if defined(_WIN32)
// Each built gauge at its face size, side by side; the first variable of
// every other readout that has one given no source. The readouts the host
// flags are hatched in amber across their boxes, and only those.
TEST(UnavailableFlag, GdiHatchesTheReadoutsWhoseVariablesHaveNoSource) {
  const std::string modules = MODULES_DIR;
  PanelHost host;
  for (const PanelWindow& w : ParsePanel(DefaultPanelText(modules), "built-in panel").windows)
    for (const PanelGauge& g : w.gauges)
      host.AddGauge(host.LoadModule(modules + "/" + g.module + MODULE_SUFFIX), g.gauge);
  host.Update();
  PanelLayout layout;
  struct Readout {
    const GaugeInstance* gauge;
    const StringElement* element;
    bool flagged;
  };
  std::vector<Readout> readouts;
  bool flag = true;
  for (auto& g : host.gauges()) {
    g->box = {layout.width, 0, g->face_width, g->face_height};
    layout.width += g->face_width;
    layout.height = std::max(layout.height, g->face_height);
    layout.gauge_dx.push_back(0);
    for (const TreeEntry& e : *g->tree)
      if (e.element->kind == kStringElementKind && !e.slots.empty()) {
        if (flag) host.variables().MarkUnavailable(e.slots.front().second, true);
        flag = !flag;
      }
  }
  host.Update();
  // Gauges may share a variable, and a readout may read one beyond its
  // slots: which are flagged is the host's to say.
  int flagged = 0;
  for (auto& g : host.gauges())
    for (const TreeEntry& e : *g->tree)
      if (e.element->kind == kStringElementKind) {
        readouts.push_back(
            {g.get(), reinterpret_cast<const StringElement*>(e.element), e.state->unavailable});
        flagged += e.state->unavailable;
      }
  if (flagged == 0)
    GTEST_SKIP() << "no built module in " << modules << " has a readout that reads a variable";
  ASSERT_LT(flagged, static_cast<int>(readouts.size())) << "every other readout keeps its source";
  const std::string path = ::testing::TempDir() + "unavailable.bmp";
  PanelPicture::Make()->Write(host, layout, path);

  std::ifstream in(path, std::ios::binary);
  const std::vector<unsigned char> bmp{std::istreambuf_iterator<char>(in), {}};
  auto word = [&](std::size_t at) {
    return bmp[at] | bmp[at + 1] << 8 | bmp[at + 2] << 16 | bmp[at + 3] << 24;
  };
  ASSERT_GT(bmp.size(), 54u);
  const std::size_t offset = word(10), stride = (static_cast<std::size_t>(layout.width) * 2 + 3) & ~3u;
  ASSERT_EQ(bmp.size(), offset + stride * layout.height);
  auto pixel = [&](int x, int y) {  // rows bottom-up, 5-6-5
    const std::size_t at = offset + (layout.height - 1 - y) * stride + x * 2;
    return static_cast<std::uint16_t>(bmp[at] | bmp[at + 1] << 8);
  };
  constexpr std::uint16_t kAmber = 31 << 11 | (0xA6 >> 2) << 5;
  for (const Readout& r : readouts) {
    const StringElement& s = *r.element;
    // Amber in each fifth of the box's width: a hatch, not a stray pixel.
    int fifths = 0;
    for (int part = 0; part < 5; ++part) {
      bool amber = false;
      for (int x = s.box_width * part / 5; x < s.box_width * (part + 1) / 5 && !amber; ++x)
        for (int y = 0; y < s.box_height && !amber; ++y)
          amber = pixel(r.gauge->box.x + s.base.position_x + x, s.base.position_y + y) == kAmber;
      fifths += amber;
    }
    EXPECT_EQ(fifths, r.flagged ? 5 : 0) << r.gauge->label << " readout at " << s.base.position_x << ","
                                         << s.base.position_y << (r.flagged ? " (no source)" : "");
  }
}
#endif

}  // namespace
}  // namespace host
