// gdi_render_compare: holds a picture of a panel that the Windows panelhost
// painted with GDI (a 16-bit BMP) against the Linux panelhost's cairo PNG of
// the same panel at the same moment, gauge by gauge.
//
//   gdi_render_compare MODULES_DIR PANEL_FILE LINUX_PNG GDI_BMP ARTIFACTS_DIR
//   gdi_render_compare --faces MODULES_DIR PANEL_FILE   (the panel to paint)
//
// Outside the string elements' boxes the pixels must be the same within the
// 16-bit quantisation: each channel of the cairo pixel, cut to 5-6-5 bits,
// at most one step from GDI's. Inside the boxes the glyphs come from other
// fonts and may differ. The gauges are loaded from MODULES_DIR (the .so
// files) only to find their boxes and their string elements'. ARTIFACTS_DIR
// gets both pictures as PNG and a difference image: the Linux picture
// faded, differing pixels red, the string boxes left out in blue.
// Exits 0 when every gauge matches, 1 when one does not, 2 on a bad input.
#include <cairo.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/sim/panel_config.h"
#include "host/sim/scenario.h"
#include "host/sim/simulation.h"
#include "host/views/panel_picture.h"

namespace {

struct Rgb565 {
  int r, g, b;  // 5, 6 and 5 bits
};

struct Picture {
  int width = 0, height = 0;
  std::vector<Rgb565> pixels;
  const Rgb565& at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

[[noreturn]] void Refuse(const std::string& why) { throw std::runtime_error(why); }

std::uint32_t Word(const std::string& bytes, std::size_t at, int size) {
  std::uint32_t v = 0;
  for (int i = size - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
  return v;
}

// A 16-bit 5-6-5 BMP (BI_BITFIELDS), as the Windows panelhost writes it.
Picture ReadBmp565(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Refuse(path + ": cannot be read");
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < 66 || bytes.compare(0, 2, "BM") != 0) Refuse(path + ": not a BMP file");
  const std::uint32_t offset = Word(bytes, 10, 4);
  const auto width = static_cast<std::int32_t>(Word(bytes, 18, 4));
  const auto height = static_cast<std::int32_t>(Word(bytes, 22, 4));
  if (Word(bytes, 28, 2) != 16 || Word(bytes, 30, 4) != 3 || Word(bytes, 54, 4) != 0xF800 ||
      Word(bytes, 58, 4) != 0x07E0 || Word(bytes, 62, 4) != 0x001F)
    Refuse(path + ": not a 16-bit 5-6-5 bitmap");
  const int rows = height < 0 ? -height : height;
  if (width <= 0 || rows <= 0 || width > 32767 || rows > 32767) Refuse(path + ": a bitmap of no size");
  const std::size_t stride = (static_cast<std::size_t>(width) * 2 + 3) & ~std::size_t{3};
  if (offset > bytes.size() || (bytes.size() - offset) / stride < static_cast<std::size_t>(rows))
    Refuse(path + ": the pixels end early");
  Picture p{width, rows, std::vector<Rgb565>(static_cast<std::size_t>(width) * rows)};
  for (int y = 0; y < rows; ++y) {
    const std::size_t row = offset + stride * static_cast<std::size_t>(height < 0 ? y : rows - 1 - y);
    for (int x = 0; x < width; ++x) {
      const std::uint32_t v = Word(bytes, row + 2 * static_cast<std::size_t>(x), 2);
      p.pixels[static_cast<std::size_t>(y) * width + x] = {int(v >> 11), int(v >> 5 & 0x3F), int(v & 0x1F)};
    }
  }
  return p;
}

// The cairo picture with each channel cut to 5-6-5 bits; `full` keeps it whole.
Picture ReadPng(const std::string& path, cairo_surface_t** full) {
  cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) Refuse(path + ": not a PNG cairo can read");
  Picture p{cairo_image_surface_get_width(s), cairo_image_surface_get_height(s), {}};
  p.pixels.resize(static_cast<std::size_t>(p.width) * p.height);
  const unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      const std::uint32_t v = reinterpret_cast<const std::uint32_t*>(data + y * stride)[x];
      p.pixels[static_cast<std::size_t>(y) * p.width + x] = {int(v >> 19 & 0x1F), int(v >> 10 & 0x3F),
                                                             int(v >> 3 & 0x1F)};
    }
  *full = s;
  return p;
}

cairo_surface_t* Expand(const Picture& p) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, p.width, p.height);
  unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      const Rgb565& c = p.at(x, y);
      const std::uint32_t r = c.r << 3 | c.r >> 2, g = c.g << 2 | c.g >> 4, b = c.b << 3 | c.b >> 2;
      reinterpret_cast<std::uint32_t*>(data + y * stride)[x] = r << 16 | g << 8 | b;
    }
  cairo_surface_mark_dirty(s);
  return s;
}

void WritePng(cairo_surface_t* s, const std::string& path) {
  if (cairo_surface_write_to_png(s, path.c_str()) != CAIRO_STATUS_SUCCESS)
    Refuse(path + ": cannot be written");
}

int Compare(const std::string& modules, const std::string& panel_file, const std::string& linux_png,
            const std::string& gdi_bmp, const std::string& artifacts) {
  cairo_surface_t* cairo_full = nullptr;
  const Picture linux_picture = ReadPng(linux_png, &cairo_full);
  const Picture gdi = ReadBmp565(gdi_bmp);
  std::filesystem::create_directories(artifacts);
  WritePng(cairo_full, artifacts + "/linux_cairo.png");
  cairo_surface_t* gdi_full = Expand(gdi);
  WritePng(gdi_full, artifacts + "/windows_gdi.png");
  cairo_surface_destroy(gdi_full);
  if (gdi.width != linux_picture.width || gdi.height != linux_picture.height) {
    std::printf("FAIL: the GDI picture is %d x %d, the cairo one %d x %d\n", gdi.width, gdi.height,
                linux_picture.width, linux_picture.height);
    return 1;
  }

  // The gauges where the panel puts them; nothing is flown.
  const host::PanelConfig panel = host::LoadPanel(panel_file);
  host::Simulation sim(panel, modules, host::ParseScenario("", "<no scenario>"), false);
  const host::PanelLayout layout = host::LayOut(panel, sim.host());
  if (layout.width != gdi.width || layout.height != gdi.height) {
    std::printf("FAIL: %s lays out %d x %d, the pictures are %d x %d\n", panel_file.c_str(), layout.width,
                layout.height, gdi.width, gdi.height);
    return 1;
  }

  // 0 outside every gauge, 1 compared, 2 inside a string box.
  std::vector<unsigned char> role(static_cast<std::size_t>(gdi.width) * gdi.height, 0);
  auto mark = [&](int x0, int y0, int x1, int y1, unsigned char r) {
    for (int y = std::max(0, y0); y < std::min(gdi.height, y1); ++y)
      for (int x = std::max(0, x0); x < std::min(gdi.width, x1); ++x)
        role[static_cast<std::size_t>(y) * gdi.width + x] = r;
  };
  struct GaugeArea {
    std::string label;
    host::Box box;
  };
  std::vector<GaugeArea> areas;
  const auto& gauges = sim.host().gauges();
  for (std::size_t i = 0; i < gauges.size(); ++i) {
    const host::GaugeInstance& g = *gauges[i];
    if (!g.alive || !g.tree || g.face_width <= 0 || g.face_height <= 0) continue;
    host::Box b = g.box;
    b.x += layout.gauge_dx[i];
    areas.push_back({g.label, b});
    mark(b.x, b.y, b.x + b.width, b.y + b.height, 1);
  }
  for (std::size_t i = 0; i < gauges.size(); ++i) {
    const host::GaugeInstance& g = *gauges[i];
    if (!g.alive || !g.tree || g.face_width <= 0 || g.face_height <= 0) continue;
    const double sx = double(g.box.width) / g.face_width, sy = double(g.box.height) / g.face_height;
    // A scaled box may smear a pixel either side of its edge.
    const int margin = sx == 1 && sy == 1 ? 0 : 1;
    for (const host::TreeEntry& e : *g.tree) {
      if (e.element->kind != kStringElementKind) continue;
      const auto& s = *reinterpret_cast<const StringElement*>(e.element);
      const int x0 = g.box.x + layout.gauge_dx[i] + int(s.base.position_x * sx) - margin;
      const int y0 = g.box.y + int(s.base.position_y * sy) - margin;
      const int x1 =
          g.box.x + layout.gauge_dx[i] + int((s.base.position_x + s.box_width) * sx + 0.999) + margin;
      const int y1 = g.box.y + int((s.base.position_y + s.box_height) * sy + 0.999) + margin;
      mark(x0, y0, x1, y1, 2);
    }
  }

  cairo_surface_t* diff = cairo_image_surface_create(CAIRO_FORMAT_RGB24, gdi.width, gdi.height);
  unsigned char* data = cairo_image_surface_get_data(diff);
  const int stride = cairo_image_surface_get_stride(diff);
  const unsigned char* source = cairo_image_surface_get_data(cairo_full);
  const int source_stride = cairo_image_surface_get_stride(cairo_full);
  bool all_match = true;
  for (const GaugeArea& a : areas) {
    long compared = 0, differing = 0;
    int first_x = -1, first_y = -1;
    for (int y = std::max(0, a.box.y); y < std::min(gdi.height, a.box.y + a.box.height); ++y)
      for (int x = std::max(0, a.box.x); x < std::min(gdi.width, a.box.x + a.box.width); ++x) {
        if (role[static_cast<std::size_t>(y) * gdi.width + x] != 1) continue;
        ++compared;
        const Rgb565 &c = linux_picture.at(x, y), &w = gdi.at(x, y);
        if (std::abs(c.r - w.r) > 1 || std::abs(c.g - w.g) > 1 || std::abs(c.b - w.b) > 1) {
          if (differing++ == 0) first_x = x, first_y = y;
        }
      }
    std::printf("%-28s %s: %ld pixels compared outside its string boxes, %ld differ", a.label.c_str(),
                differing ? "FAIL" : "ok", compared, differing);
    if (differing) {
      const Rgb565 &c = linux_picture.at(first_x, first_y), &w = gdi.at(first_x, first_y);
      std::printf(" (first at %d,%d: cairo 5-6-5 %d,%d,%d, GDI %d,%d,%d)", first_x, first_y, c.r, c.g, c.b,
                  w.r, w.g, w.b);
    }
    std::printf("\n");
    if (differing || compared == 0) all_match = false;
  }
  for (int y = 0; y < gdi.height; ++y)
    for (int x = 0; x < gdi.width; ++x) {
      const std::uint32_t v = reinterpret_cast<const std::uint32_t*>(source + y * source_stride)[x];
      const Rgb565 &c = linux_picture.at(x, y), &w = gdi.at(x, y);
      const bool differ = std::abs(c.r - w.r) > 1 || std::abs(c.g - w.g) > 1 || std::abs(c.b - w.b) > 1;
      const unsigned char r = role[static_cast<std::size_t>(y) * gdi.width + x];
      // The Linux picture at a quarter of its brightness, under the marks.
      const std::uint32_t faded = (v >> 2) & 0x3F3F3F;
      std::uint32_t out = faded;
      if (r == 2) out = faded | 0x000080;
      if (r == 1 && differ) out = 0xFF0000;
      reinterpret_cast<std::uint32_t*>(data + y * stride)[x] = out;
    }
  cairo_surface_mark_dirty(diff);
  WritePng(diff, artifacts + "/difference.png");
  cairo_surface_destroy(diff);
  cairo_surface_destroy(cairo_full);
  std::printf("pictures and difference: %s\n", artifacts.c_str());
  return all_match ? 0 : 1;
}

// A panel of every gauge of the built-in panel at its face size (nothing
// scaled), one under another: what the pictures are held on, for whatever
// modules are built. Returns the number of gauges.
int WriteFacesPanel(const std::string& modules, const std::string& out_file) {
  const host::PanelConfig panel = host::ParsePanel(host::DefaultPanelText(modules), "<built-in panel>");
  host::Simulation sim(panel, modules, host::ParseScenario("", "<no scenario>"), false);
  std::ofstream out(out_file);
  out << "[Window Titles]\nWindow00=Faces\n\n[Window00]\n";
  int y = 0, n = 0;
  for (const auto& g : sim.host().gauges()) {
    char line[160];
    std::snprintf(line, sizeof line, "gauge%02d=%s, 0,%d,%d,%d\n", n++, g->label.c_str(), y, g->face_width,
                  g->face_height);
    out << line;
    y += g->face_height + 10;
  }
  if (!out) throw std::runtime_error("cannot write " + out_file);
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--faces") {
    try {
      const int gauges = WriteFacesPanel(argv[2], argv[3]);
      std::printf("%s: %d gauge(s) at their face size\n", argv[3], gauges);
      return gauges ? 0 : 77;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "gdi_render_compare: %s\n", e.what());
      return 2;
    }
  }
  if (argc != 6) {
    std::fprintf(
        stderr,
        "usage: %s MODULES_DIR PANEL_FILE LINUX_PNG GDI_BMP ARTIFACTS_DIR\n"
        "       %s --faces MODULES_DIR PANEL_FILE   (writes the panel of every built-in gauge at its "
        "face size; 77 when there is none)\n",
        argv[0], argv[0]);
    return 2;
  }
  try {
    return Compare(argv[1], argv[2], argv[3], argv[4], argv[5]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "gdi_render_compare: %s\n", e.what());
    return 2;
  }
}
