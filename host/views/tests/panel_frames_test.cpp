// Frames from what changed: which gauges changed since the last look, which
// tiles of the picture differ, and the PNG atlas that carries them.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "host/sim/simulation.h"
#include "host/views/data_log.h"
#include "host/views/panel_frames.h"

namespace host {
namespace {

// Fills each pixel from its own coordinates (red x*7, green y*5, blue x^y, each cut to a byte,
// alpha left zero), so a rect copied from the wrong place shows up. For example, pixel (3,2) is
// 21<<16 | 10<<8 | 1.
Pixels Pattern(int w, int h) {
  Pixels p;
  p.Resize(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      p.words[y * w + x] =
          static_cast<std::uint32_t>(((x * 7) & 0xFF) << 16 | ((y * 5) & 0xFF) << 8 | ((x ^ y) & 0xFF));
  return p;
}

// Decodes a PNG with cairo, as a browser would.
Pixels Decode(const std::string& png) {
  // Holds the PNG bytes and how far cairo has read. The callback must supply exactly `length`
  // bytes, so a request past the end is a read error, not a short copy.
  struct Reader {
    const std::string& s;
    std::size_t at = 0;
  } reader{png};
  cairo_surface_t* s = cairo_image_surface_create_from_png_stream(
      [](void* closure, unsigned char* data, unsigned int length) {
        auto* r = static_cast<Reader*>(closure);
        if (r->at + length > r->s.size()) return CAIRO_STATUS_READ_ERROR;
        std::memcpy(data, r->s.data() + r->at, length);
        r->at += length;
        return CAIRO_STATUS_SUCCESS;
      },
      &reader);
  // If cairo cannot decode the stream, `out` is returned as constructed, with no Resize, and the
  // callers' size assertions fail.
  Pixels out;
  if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
    out.Resize(cairo_image_surface_get_width(s), cairo_image_surface_get_height(s));
    out.CopyFrom(cairo_image_surface_get_data(s), cairo_image_surface_get_stride(s),
                 {0, 0, out.width, out.height});
  }
  // Cairo hands back an error surface on failure, and that surface also needs destroying.
  cairo_surface_destroy(s);
  return out;
}

TEST(PngAtlas, HoldsTheRectsTopToBottom) {
  const Pixels picture = Pattern(100, 60);
  const std::vector<Rect> rects = {{10, 5, 30, 7}, {50, 40, 16, 16}};
  PngEncoder encoder;
  // The rects are stacked in the order given. The atlas is as wide as the widest rect (30, not 16)
  // and as tall as their heights together (7 + 16 = 23).
  const Pixels atlas = Decode(encoder.EncodeAtlas(picture, rects));
  ASSERT_EQ(atlas.width, 30);
  ASSERT_EQ(atlas.height, 7 + 16);
  int row = 0;
  for (const Rect& r : rects)
    for (int y = 0; y < r.height; ++y, ++row)
      for (int x = 0; x < r.width; ++x)
        ASSERT_EQ(atlas.words[row * atlas.width + x] & 0xFFFFFF, picture.words[(r.y + y) * 100 + r.x + x])
            << "rect at " << r.x << "," << r.y << " pixel " << x << "," << y;
}

TEST(FrameTiles, OnlyTheTilesThatDiffer) {
  FrameEncoder frames;
  Pixels now = Pattern(100, 60);
  // Nothing has been shown yet, so the whole picture counts as changed.
  EXPECT_EQ(frames.Changes(now, {}, false), (std::vector<Rect>{{0, 0, 100, 60}})) << "the first is whole";
  const Rect everywhere{0, 0, 100, 60};
  EXPECT_TRUE(frames.Changes(now, {everywhere}, false).empty()) << "painted again, nothing differs";
  // The tiles are 16 x 16. Pixel (20,20) falls in x 16..31 and (40,20) in x 32..47, and the two
  // neighbours merge into {16,16,32,16}. Pixel (99,55) lies in the tile at (96,48), which the
  // picture's edges at 100 and 60 cut to 4 x 12.
  now.words[20 * 100 + 20] ^= 1;  // tile (1, 1)
  now.words[20 * 100 + 40] ^= 1;  // tile (2, 1): joins it
  now.words[55 * 100 + 99] ^= 1;  // the last tile, cut by the edge
  EXPECT_EQ(frames.Changes(now, {everywhere}, false), (std::vector<Rect>{{16, 16, 32, 16}, {96, 48, 4, 12}}));
  now.words[0] ^= 1;
  // Pixel (0,0) changed, but only x 50..99 was declared painted, so no change is reported and the
  // shown copy keeps the old value.
  EXPECT_TRUE(frames.Changes(now, {{50, 0, 50, 60}}, false).empty()) << "outside the boxes painted";
  EXPECT_EQ(frames.shown().words[0], now.words[0] ^ 1);
}

TEST(PanelChanges, SeesWhatAGaugeWouldDrawDifferently) {
  // Two instances of the same gauge at different x, both reading the same variable.
  const PanelConfig panel =
      ParsePanel("[Window00]\ngauge00=dial_fixture!dial, 0,0,74,52\ngauge01=dial_fixture!dial, 80,0,74,52\n",
                 "panel.cfg");
  Simulation sim(panel, TEST_MODULES_DIR, ParseScenario("at 1 set obi_course_deg 123\nat 9 end\n", "s"),
                 false);
  PanelChanges changes;
  // Taken before the first Step, so that first Look reports every gauge.
  changes.Reset(sim.host());
  std::vector<char> changed;
  sim.Step();
  EXPECT_TRUE(changes.Look(sim.host(), changed)) << "the first look sees everything";
  sim.Step();
  EXPECT_FALSE(changes.Look(sim.host(), changed)) << "nothing moves without a flight";
  while (sim.time() <= 1.0) sim.Step();
  EXPECT_TRUE(changes.Look(sim.host(), changed)) << "OBI shows the new course";
  // One flag per gauge, and both show the course.
  EXPECT_EQ(changed, (std::vector<char>{1, 1}));
}

TEST(DataLogTail, TakesOnlyWhatWasAddedAndSeesANewRecording) {
  const std::string path = ::testing::TempDir() + "/tail_data_log.txt";
  auto write = [&](const std::string& text, std::ios::openmode mode) {
    std::ofstream(path, std::ios::binary | mode) << text;
  };
  std::filesystem::remove(path);
  // The header names only index and TAS, yet the expected titles also include aoa_warning, which
  // comes from the recorder's second column list.
  LogInfo recorder{"tail_data_log.txt",
                   9,
                   {{"index", "", "n", "time"}, {"TAS", "kt", "true airspeed", "speed"}},
                   {{"aoa_warning", "0/1", "warning", "attitude", true}},
                   "",
                   "Recording Enabled",
                   "End recording",
                   ""};
  DataLogTail tail(path, {recorder});
  EXPECT_FALSE(tail.Poll().present);
  // The last row "    5\t 10" has no newline yet, so it is held back. The append below completes
  // it to 5, 101.0, 1.
  write("Recording Enabled\nindex\tTAS\n    4\t 100.0\t    0\n    5\t 10", std::ios::trunc);
  DataLogTail::News n = tail.Poll();
  EXPECT_TRUE(n.present && n.reset);
  EXPECT_EQ(n.titles, (std::vector<std::string>{"index", "TAS", "aoa_warning"}));
  ASSERT_NE(tail.format(), nullptr);
  ASSERT_EQ(n.rows.size(), 1u) << "the line still being written waits";
  EXPECT_EQ(n.rows[0], (std::vector<double>{4, 100, 0}));
  write("1.0\t    1\nEnd recording\n", std::ios::app);
  n = tail.Poll();
  EXPECT_FALSE(n.reset);
  ASSERT_EQ(n.rows.size(), 1u);
  EXPECT_EQ(n.rows[0], (std::vector<double>{5, 101, 1}));
  EXPECT_TRUE(n.ended);
  write("Recording Enabled\nindex\tTAS\n   90\t 120.0\t    0\n   91\t 120.5\t    0\n   92\t 121.0\t    0\n",
        std::ios::trunc);
  n = tail.Poll();
  EXPECT_TRUE(n.reset) << "a new recording, longer than the old one";
  EXPECT_EQ(n.rows.size(), 3u);
  EXPECT_FALSE(n.ended);
  // These header titles do not match the recorder, so no format is chosen and the titles are taken
  // from the header as written.
  write("Recording Enabled\nindex\tIAS\n   90\t 120.0\n", std::ios::trunc);
  n = tail.Poll();
  EXPECT_EQ(n.titles, (std::vector<std::string>{"index", "IAS"})) << "a log nobody describes, by its titles";
  EXPECT_EQ(tail.format(), nullptr);
  EXPECT_EQ(n.rows.size(), 1u);
  // Without the start line, Poll reports an error.
  write("garbage\n    1\t2\n", std::ios::trunc);
  EXPECT_NE(tail.Poll().error, "");
}

}  // namespace
}  // namespace host
