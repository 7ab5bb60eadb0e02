// Reference renders: a gauge in a known state, rendered and compared with a
// committed PNG, for the tests of each module's folder (gauges/<module>/tests/
// reference/). After a deliberate change to what a gauge looks like, rewrite
// them by running the module's tests with UPDATE_REFERENCE_RENDERS=1, and look
// at them before committing. A failing comparison leaves the picture it got
// in the working folder as <name>.actual.png.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>

#include "host/sim/panel_host.h"

namespace host::testing {

// One gauge in one state. Font rasterising may differ a little between
// builds of FreeType and cairo: a few edge pixels, never a whole glyph.
struct ReferenceCase {
  const char* name;  // <reference folder>/<name>.png
  const char* gauge;
  double scale;
  std::function<void(PanelHost&, GaugeInstance&)> state;
};

// Loads module_path, adds the case's gauge, sets its state, renders it and
// holds it against the reference (a GoogleTest failure where it differs).
void ExpectLooksLike(const std::string& module_path, const std::string& reference_dir,
                     const ReferenceCase& c);

// Sets tokens and updates the panel once.
void SetAndUpdate(PanelHost& host, std::initializer_list<std::pair<std::int32_t, double>> values);

}  // namespace host::testing
