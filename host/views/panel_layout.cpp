/*
 * Places every window of a panel file side by side from the left and gives each gauge its window's
 * left edge. A running index walks the host's gauges window by window, in panel order.
 */
#include <algorithm>

#include "host/views/panel_picture.h"

namespace host {

PanelLayout LayOut(const PanelConfig& panel, const PanelHost& host) {
  PanelLayout layout;
  std::size_t index = 0;  // gauges stand on the host in panel order
  for (const PanelWindow& w : panel.windows) {
    int width = w.width, height = w.height;
    const std::size_t first = index;
    index += w.gauges.size();
    if (width <= 0 || height <= 0) {  // no size_mm: the box around its gauges
      for (std::size_t i = first; i < index && i < host.gauges().size(); ++i) {
        const Box& b = host.gauges()[i]->box;
        width = std::max(width, b.x + b.width);
        height = std::max(height, b.y + b.height);
      }
    }
    // Each gauge of the window gets the window's left edge: windows 300 and 200 wide give offsets
    // 0 and 300.
    layout.gauge_dx.insert(layout.gauge_dx.end(), w.gauges.size(), layout.width);
    // A window with no size and no gauges still takes one pixel.
    layout.width += std::max(width, 1);
    layout.height = std::max(layout.height, std::max(height, 1));
  }
  // A panel with no windows gets a 1 x 1 picture.
  if (layout.width == 0) layout.width = layout.height = 1;
  return layout;
}

}  // namespace host
