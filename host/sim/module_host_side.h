// What the host holds of each gauge module, beside the module file itself:
// the catalogue rows of every identifier its gauges use, and where its gauges
// stand on the built-in panel. Each module defines its own in
// gauges/<module>/host_side.cpp as `host::<module>_host_side`; the build lists
// them in the order of gauges/modules.cmake.
#pragma once

#include <span>

#include "host/sim/catalogue.h"

namespace host {

// A gauge on the built-in panel: gauge name and box, panel pixels.
struct PanelPlace {
  const char* gauge;
  int x, y, width, height;
};

struct ModuleHostSide {
  std::span<const CatalogueRow> rows;
  std::span<const PanelPlace> panel;
};

struct GaugeModule {
  const char* name;                 // the folder and file name
  const ModuleHostSide* host_side;  // null for a module without one
};

// The gauge modules of this build, in the order of gauges/modules.cmake.
std::span<const GaugeModule> GaugeModules();

}  // namespace host
