/*
 * Renders one gauge in a set state and holds the picture against a stored PNG. ExpectLooksLike
 * loads the module, adds the gauge, applies the case's state and renders at its scale. When
 * UPDATE_REFERENCE_RENDERS is set, it writes the picture over the reference instead of comparing.
 * Otherwise Compare measures two things: the mean channel difference, and the share of pixels with
 * some channel off by more than 64. The render passes only if the size matches, the mean is under
 * 3 and that share is under 1%.
 */
#include "host/test_support/reference_render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "host/views/render.h"

namespace host::testing {
namespace {

struct Comparison {
  bool same_size = false;
  double mean = 0;       // mean absolute difference per channel, 0..255
  double far_share = 0;  // share of pixels with a channel off by more than 64
};

// One pixel as 0xAARRGGBB; for an RGB24 surface the unused top byte is forced to 0xFF, so it
// compares as opaque against an ARGB32 PNG.
std::uint32_t At(cairo_surface_t* s, int x, int y) {
  const unsigned char* row = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s);
  const std::uint32_t v = reinterpret_cast<const std::uint32_t*>(row)[x];
  return cairo_image_surface_get_format(s) == CAIRO_FORMAT_ARGB32 ? v : v | 0xFF000000u;
}

Comparison Compare(cairo_surface_t* got, cairo_surface_t* want) {
  Comparison c;
  // Cairo requires a flush before its pixel data is read directly, so drawing still pending is
  // included.
  cairo_surface_flush(got);
  cairo_surface_flush(want);
  const int w = cairo_image_surface_get_width(got), h = cairo_image_surface_get_height(got);
  // A size mismatch returns with mean and far_share left at 0, so only the size expectation fails
  // and no pixel outside either surface is read.
  if (w != cairo_image_surface_get_width(want) || h != cairo_image_surface_get_height(want)) return c;
  c.same_size = true;
  long far = 0;
  double sum = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::uint32_t a = At(got, x, y), b = At(want, x, y);
      int largest = 0;
      // Alpha counts as a fourth channel: 0xFF102030 against 0xFF102070 adds 64 to the sum, yet is
      // not a far pixel, which needs a difference above 64.
      for (int shift = 0; shift < 32; shift += 8) {
        const int d = std::abs(static_cast<int>(a >> shift & 0xFF) - static_cast<int>(b >> shift & 0xFF));
        sum += d;
        largest = std::max(largest, d);
      }
      if (largest > 64) ++far;
    }
  c.mean = sum / (4.0 * w * h);
  c.far_share = static_cast<double>(far) / (static_cast<double>(w) * h);
  return c;
}

}  // namespace

void ExpectLooksLike(const std::string& module_path, const std::string& reference_dir,
                     const ReferenceCase& c) {
  SCOPED_TRACE(c.name);
  PanelHost host;
  GaugeInstance& g = host.AddGauge(host.LoadModule(module_path), c.gauge);
  c.state(host, g);
  Renderer renderer;
  Surface got = renderer.RenderGauge(g, c.scale);
  const std::string file = reference_dir + "/" + c.name + ".png";
  // Any value, even an empty one, makes getenv non-null; the test then passes without comparing.
  if (std::getenv("UPDATE_REFERENCE_RENDERS")) {
    Renderer::WritePng(got.get(), file);
    std::printf("wrote %s\n", file.c_str());
    return;
  }
  Surface want(cairo_image_surface_create_from_png(file.c_str()));
  ASSERT_EQ(cairo_surface_status(want.get()), CAIRO_STATUS_SUCCESS)
      << "no reference " << file << " (UPDATE_REFERENCE_RENDERS=1 writes it)";
  const Comparison cmp = Compare(got.get(), want.get());
  const bool ok = cmp.same_size && cmp.mean < 3.0 && cmp.far_share < 0.01;
  // Written under a relative name, so it lands in the test's working folder.
  if (!ok) Renderer::WritePng(got.get(), std::string(c.name) + ".actual.png");
  EXPECT_TRUE(cmp.same_size) << "size differs from " << file;
  EXPECT_LT(cmp.mean, 3.0) << "mean difference; got " << c.name << ".actual.png";
  EXPECT_LT(cmp.far_share, 0.01) << "share of clearly different pixels; got " << c.name << ".actual.png";
}

// Every token is set before the single Update, so the gauge sees all of them in the same update.
void SetAndUpdate(PanelHost& host, std::initializer_list<std::pair<std::int32_t, double>> values) {
  for (auto [token, value] : values) host.variables().Set(token, value);
  host.Update();
}

}  // namespace host::testing
