// A plain picture of the panel for the web view: each gauge's bitmaps and
// readout boxes in tree order, scaled to its box. It stands in for the full
// renderer until that is part of the host; it draws no fonts of its own.
#pragma once

#include <map>
#include <string>
#include <utility>

#include "host/panel_host.h"

typedef struct _cairo_surface cairo_surface_t;

namespace host {

class PanelSketch {
 public:
  PanelSketch() = default;
  ~PanelSketch();
  PanelSketch(const PanelSketch&) = delete;
  PanelSketch& operator=(const PanelSketch&) = delete;

  // The panel as PNG bytes, width x height panel pixels.
  std::string Png(const PanelHost& host, int width, int height);
  // Forgets the bitmaps it keeps; call when the modules are loaded anew.
  void Forget();

 private:
  cairo_surface_t* Image(const LoadedModule& module, std::int32_t id, bool black_clear);
  std::map<std::tuple<const LoadedModule*, std::int32_t, bool>, cairo_surface_t*> images_;
};

}  // namespace host
