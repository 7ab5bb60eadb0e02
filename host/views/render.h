// Pictures of the panel: each gauge's element tree painted with cairo the way
// the simulator's panel paints it, from the module's own bitmaps and the
// texts and images the last update left.
//
// Painting follows tree order, so a later element lies above an earlier one:
//   static image  the bitmap resource_id at the element's position;
//   icon          the bitmap resource_id + k for the image k the host chose
//                 at the update; nothing for -1 or a number the module lacks;
//   string        a box of back_colour, box_width x box_height, with the text
//                 in fore_colour centred across and down on one line, in the
//                 element's font family and weight, the font's cell height
//                 (ascent + descent) equal to the box height. A text wider
//                 than the box is narrowed to its width: the free look-alike
//                 fonts can be wider than the ones the gauges were drawn for.
// Where image_flags has kImageBlackTransparent, pure black pixels (0, 0, 0) are left out.
// Colours are 0x00BBGGRR words. A gauge is drawn in face pixels and scaled
// into its box on the panel.
//
// Fonts: the gauges name Windows fonts; host/views/fonts/fonts.conf, built into
// the program, answers each with a Debian look-alike, and only the font
// folders it names are consulted.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "host/sim/panel_config.h"
#include "host/sim/panel_host.h"
#include "host/views/panel_picture.h"

namespace host {

struct SurfaceDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

// A picture of part of the panel at a whole scale, kept from update to
// update: what the pages showing some gauges at some scale are sent.
struct PanelCanvas {
  Box region;               // the panel pixels it shows
  int scale = 1;            // picture pixels per panel pixel
  std::vector<char> shown;  // per gauge, in panel order: a page shows it
  Surface surface;          // region x scale, made by the first paint
};

class Renderer {
 public:
  // Loads the font configuration; throws RenderError when it cannot.
  Renderer();
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // Paints one gauge as its last update left it, scaled into `box` (panel
  // pixels) on `cr`. A gauge that is off the panel paints nothing.
  void DrawGauge(cairo_t* cr, const GaugeInstance& gauge, const Box& box);

  // The whole panel: every gauge of `host` (in panel order) at its box.
  // The surface is the renderer's own and is reused by the next call.
  cairo_surface_t* RenderPanel(const PanelHost& host, const PanelLayout& layout);

  // Paints `canvas`: whole when `whole` (or its picture is not made yet or
  // of another size), else again only where a gauge marked in `changed`
  // (one entry per gauge) lies on a gauge the canvas shows. Each such place
  // is cleared and every gauge that reaches into it drawn again, clipped to
  // it; outside the shown gauges' boxes is the panel's grey. `painted` gets
  // the places painted, in picture pixels.
  void PaintCanvas(PanelCanvas& canvas, const PanelHost& host, const std::vector<char>& changed, bool whole,
                   std::vector<Box>* painted);

  // Throws RenderError when a picture of this size cannot be made.
  static void CheckSize(int width, int height);

  // One gauge alone, its face scaled by `scale`.
  Surface RenderGauge(const GaugeInstance& gauge, double scale = 1.0);

  // Throws RenderError naming the file when it cannot be written.
  static void WritePng(cairo_surface_t* surface, const std::string& path);
  // The surface as PNG bytes, for serving.
  static std::string EncodePng(cairo_surface_t* surface);

  // Off: string elements paint their box but no text (the benchmark's floor).
  bool draw_text = true;

  struct Font {
    cairo_font_face_t* face = nullptr;
    double ascent = 0, cell = 0;  // per unit of font size
  };
  // The font that answers a family and Windows weight (400 normal, 900 heaviest).
  const Font& FontFor(const char* family, int weight);
  // How much of a text's cell (its box height) the ink of its digits fills,
  // in the font that draws it: what a reader's eye gets of a readout.
  double DigitShare(const char* family, int weight);
  // The font and size a string element's text is drawn in (its cell as
  // high as the box); false when there is nothing to draw.
  bool SetTextFont(cairo_t* cr, const StringElement& s);
  // The advance width and cell height of the element's text at that size,
  // and its width once a text wider than its box is narrowed as drawn.
  TextExtent MeasureText(const StringElement& s);

 private:
  cairo_surface_t* Finish(cairo_t* cr, cairo_surface_t* surface);
  cairo_surface_t* BitmapSurface(const LoadedModule& module, std::int32_t id, bool black_transparent);
  void DrawImage(cairo_t* cr, const LoadedModule& module, std::int32_t id, int x, int y, std::uint32_t flags,
                 cairo_filter_t filter);
  void DrawString(cairo_t* cr, const StringElement& s, bool unavailable);

  struct FontConfig;
  std::unique_ptr<FontConfig> fc_;
  cairo_font_options_t* font_options_ = nullptr;
  std::map<std::pair<std::string, int>, Font> fonts_;
  std::map<std::tuple<std::string, std::int32_t, bool>, cairo_surface_t*> bitmaps_;
  Surface panel_;
  Surface measure_;  // a pixel to measure texts on
};

}  // namespace host
