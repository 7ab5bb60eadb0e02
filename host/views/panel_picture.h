// One picture of the whole panel as this platform paints it, written to a
// file: cairo's PNG on Linux (cairo_picture.cpp), GDI's 16-bit bitmap on
// Windows (win32/gdi_picture.cpp), the simulator's own way of painting. The
// layout is shared: every window of a panel file side by side.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/sim/panel_config.h"
#include "host/sim/panel_host.h"

namespace host {

class RenderError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Where each window of a panel file lies in the picture: side by side from
// the left, each as large as its size_mm (or the box around its gauges).
struct PanelLayout {
  int width = 0, height = 0;
  std::vector<int> gauge_dx;  // per gauge, in panel order: its window's left edge
  // Picture pixels per panel pixel: a screen with more pixels than the panel
  // has gets the gauges painted at its own resolution, not stretched.
  int scale = 1;
};
PanelLayout LayOut(const PanelConfig& panel, const PanelHost& host);

// How large a text comes out, in face pixels: as the font lays it out at
// the box's height, and as drawn once a text wider than its box is narrowed
// to fit it (a look-alike face may be wider than the one a gauge was drawn
// for).
struct TextExtent {
  int width = 0, height = 0;  // laid out at the box's height
  int drawn_width = 0;        // as drawn: never wider than the box
  double narrowing = 1.0;     // drawn width over laid-out width; 1 for a text that fits
};

class PanelPicture {
 public:
  virtual ~PanelPicture() = default;
  // Paints every gauge of `host` as its last update left it and writes the
  // picture to `path`; throws RenderError naming the file when it cannot.
  virtual void Write(const PanelHost& host, const PanelLayout& layout, const std::string& path) = 0;
  // The extent of the text `s` holds in the font Write draws it with, laid
  // out at the box's height and as Write draws it, narrowed to the box where
  // wider. Throws RenderError when the platform has no such font.
  virtual TextExtent MeasureText(const StringElement& s) = 0;
  // This platform's painter; throws RenderError when it cannot be set up.
  static std::unique_ptr<PanelPicture> Make();
  // What Write writes, for people ("PNG") and as a file ending (".png").
  static const char* const kFormat;
  static const char* const kFileEnding;
};

}  // namespace host
