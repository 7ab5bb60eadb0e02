/*
 * Formats what the terminal shows of a flight: the readouts of every live gauge, a fault report on
 * standard error, and the summary at the end of a run. FormatReadouts collects the text of each
 * string element in a gauge's tree. It puts the texts into equal-width cells after labels padded
 * to one width. PrintSummary ends with the readouts that FormatReadouts gives.
 */
#include "host/cli/readouts.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace host::cli {

// A readout whose variables have no source, in place of its text.
constexpr const char* kUnavailableText = "--OFF--";

std::string FormatReadouts(const PanelHost& host, std::size_t columns) {
  // Labels of live gauges alone set the width, so that every gauge's cells start at the same
  // column.
  std::size_t label_width = 0;
  for (const auto& g : host.gauges())
    if (g->alive) label_width = std::max(label_width, g->label.size());
  std::string out;
  std::vector<const char*> texts;
  for (const auto& g : host.gauges()) {
    if (!g->alive) continue;
    texts.clear();
    // A cell is as wide as the gauge's longest text, and at least 1; each gauge sets its own
    // width.
    std::size_t cell = 1;
    for (const TreeEntry& e : *g->tree)
      if (e.element->kind == kStringElementKind) {
        const char* text = reinterpret_cast<const StringElement*>(e.element)->text;  // packed: copy it
        // What it read has no source: flagged, as the pictures show it.
        if (e.state->unavailable) text = kUnavailableText;
        texts.push_back(text);
        cell = std::max(cell, std::strlen(text));
      }
    const std::size_t indent = 2 + label_width + 2;
    // With 120 columns, a label width of 10 (indent 14) and a cell of 7, (120 - 14) / 8 = 13 texts
    // fit on a line. A terminal narrower than the indent still gets one text per line.
    const std::size_t per_line = std::max<std::size_t>(1, (columns - std::min(columns, indent)) / (cell + 1));
    std::string line = "  " + g->label;
    line.resize(indent, ' ');
    auto end_line = [&] {
      while (!line.empty() && line.back() == ' ') line.pop_back();
      out += line + "\n";
      line.assign(indent, ' ');
    };
    for (std::size_t i = 0; i < texts.size(); ++i) {
      if (i > 0 && i % per_line == 0) end_line();
      const std::size_t at = line.size();
      line += texts[i];  // left-aligned cells keep the texts' own padding
      line.resize(at + cell + 1, ' ');
    }
    // A live gauge with no texts still prints its label on a line of its own.
    end_line();
  }
  return out;
}

void PrintFault(Simulation& sim, const FaultNotice& f) {
  const auto& gauges = sim.host().gauges();
  // A fault index below zero means no gauge is named, and "a module" is printed instead.
  std::fprintf(stderr, "panelhost: fault reported by %s at update %ld (t=%.4f s)\n  [%s]\n",
               f.gauge >= 0 ? gauges[f.gauge]->label.c_str() : "a module", sim.updates(),
               static_cast<double>(sim.updates()) / kUpdatesPerSecond, f.caption.c_str());
  const std::string& text = f.text;
  // Each line of the report is indented by two spaces. Text ending in a newline adds a blank
  // indented line, and empty text prints one.
  for (std::size_t at = 0; at != std::string::npos;) {
    std::size_t end = text.find('\n', at);
    std::fprintf(stderr, "  %s\n", text.substr(at, end == std::string::npos ? end : end - at).c_str());
    at = end == std::string::npos ? end : end + 1;
  }
}

void PrintSummary(Simulation& sim) {
  std::printf("%ld updates, %.2f s simulated, %zu events raised\n", sim.updates(),
              static_cast<double>(sim.updates() - 1) / kUpdatesPerSecond,
              sim.host().variables().events().size());
  if (sim.host().fault_count())
    std::printf("%llu fault(s) reported\n", static_cast<unsigned long long>(sim.host().fault_count()));
  std::printf("at the end:\n%s", FormatReadouts(sim.host()).c_str());
}

}  // namespace host::cli
