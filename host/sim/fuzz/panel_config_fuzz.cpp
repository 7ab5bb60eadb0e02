// Any text is a panel or is refused as "file:line: message"; no other
// exception, no crash, no hang. A parsed panel keeps its promises: at least
// one gauge, each named module!gauge by file name alone, with a positive box.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/sim/panel_config.h"
#include "host/sim/fuzz/fuzz_checks.h"

namespace {

constexpr const char* kFile = "fuzz.cfg";

using fuzz_checks::Broken;

bool FileLineMessage(const std::string& what) { return fuzz_checks::FileLineMessage(what, kFile); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  host::PanelConfig panel;
  try {
    panel = host::ParsePanel(text, kFile);
  } catch (const host::PanelError& e) {
    if (!FileLineMessage(e.what())) Broken("a refusal that is not file:line: message", e.what());
    return 0;
  }
  bool any = false;
  for (const host::PanelWindow& w : panel.windows)
    for (const host::PanelGauge& g : w.gauges) {
      any = true;
      if (g.module.empty() || g.gauge.empty() || g.module.find('/') != std::string::npos)
        Broken("a gauge not named module!gauge by file name", g.module + "!" + g.gauge);
      if (g.width <= 0 || g.height < 0 || g.line < 1) Broken("a gauge box that is not positive", g.module);
    }
  if (!any) Broken("a panel without gauges", "");
  return 0;
}
