// Any text is a module's file or is refused as "file:line: message"; no
// other exception, no crash, no hang. A parsed one keeps its promises: each
// gauge named once, a place a box that is not empty, a data log with its
// file, its period and its columns, each named once.
#include <cstdint>
#include <set>
#include <utility>
#include <string>

#include "host/sim/fuzz/fuzz_checks.h"
#include "host/sim/module_info.h"

namespace {

constexpr const char* kFile = "fuzz.cfg";

using fuzz_checks::Broken;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  host::ModuleInfo info;
  try {
    info = host::ParseModuleInfo(text, kFile, "fuzz");
  } catch (const host::ModuleInfoError& e) {
    if (!fuzz_checks::FileLineMessage(e.what(), kFile))
      Broken("a refusal that is not file:line: message", e.what());
    return 0;
  }
  std::set<std::string> names;
  for (const host::GaugeInfo& g : info.gauges) {
    if (g.gauge.empty() || !names.insert(g.gauge).second) Broken("a gauge unnamed or named twice", g.gauge);
    if (g.placed && (g.width <= 0 || g.height <= 0 || g.x < 0 || g.y < 0)) Broken("an empty place", g.gauge);
    for (const host::ZoneHelp& z : g.zones)
      if (z.zone < 0) Broken("a zone before the mouse list", g.gauge);
    std::set<std::string> inputs;
    for (const std::string& name : g.inputs)
      if (name.empty() || !inputs.insert(name).second) Broken("an input unnamed or named twice", name);
    std::set<std::pair<std::string, int>> events;
    for (const host::EventWords& e : g.events)
      if (e.event.empty() || e.words.empty() || !events.insert({e.event, e.value}).second)
        Broken("an event's words unnamed, empty or given twice", e.event);
  }
  if (info.log) {
    const host::LogInfo& log = *info.log;
    if (log.file.empty() || log.file.find('/') != std::string::npos || log.file.front() == '.')
      Broken("a log file that is not a plain name", log.file);
    if (log.sample_ticks <= 0 || log.columns.empty()) Broken("a log without its period or columns", log.file);
    std::set<std::string> titles;
    for (const auto* list : {&log.columns, &log.untitled})
      for (const host::LogColumn& c : *list)
        if (c.title.empty() || !titles.insert(c.title).second)
          Broken("a log column unnamed or named twice", c.title);
  }
  return 0;
}
