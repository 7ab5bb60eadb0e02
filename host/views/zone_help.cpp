/*
 * Builds the plain-word help lines for the area under the pointer from a gauge's module info and
 * the simulator's catalogue. ZoneLine uses GaugeTitle as its default subject and reads the mode
 * variable's current value to choose between engage and release. ReadoutLine hit-tests the gauge's
 * string elements and prefers the module's readout help over catalogue rows.
 */
#include "host/views/zone_help.h"

#include <vector>

#include "host/sim/catalogue.h"
#include "host/sim/module_info.h"

namespace host {

std::string GaugeTitle(const GaugeInstance& gauge) {
  // Falls back to the label both when the gauge has no module info and when that info gives an
  // empty title.
  return gauge.info && !gauge.info->title.empty() ? gauge.info->title : gauge.label;
}

std::string ZoneLine(const GaugeInstance& gauge, int zone, const Variables& variables) {
  const ZoneHelp* z = gauge.info ? gauge.info->Zone(zone) : nullptr;
  if (!z || z->what.empty()) return {};
  const std::string subject = z->subject.empty() ? GaugeTitle(gauge) : z->subject;
  if (z->mode.empty()) return subject + ": " + z->what;
  const CatalogueRow* v = FindVariable(z->mode);
  // A mode variable missing from the catalogue counts as off, so the line says engage; any
  // non-zero value reads as on.
  const bool on = v && variables.Get(v->token) != 0;
  return subject + (on ? ": click to release " : ": click to engage ") + z->what;
}

std::string ReadoutLine(const GaugeInstance& gauge, int x, int y) {
  if (!gauge.tree) return {};
  for (const TreeEntry& e : *gauge.tree) {
    if (e.element->kind != kStringElementKind) continue;
    const auto* s = reinterpret_cast<const StringElement*>(e.element);
    const int left = s->base.position_x, top = s->base.position_y;  // packed: read once
    // The box is half-open: a readout at (10, 20) sized 30 by 8 covers x 10 to 39 and y 20 to 27,
    // so the point (40, 20) misses it.
    if (x < left || y < top || x >= left + s->box_width || y >= top + s->box_height) continue;
    // A readout that converts what it reads is explained by its module.
    if (gauge.info)
      if (const ReadoutHelp* help = gauge.info->Readout(left, top)) return help->what;
    // What it evaluated is what it shows; a bound slot may be there only to
    // be refreshed.
    std::vector<const CatalogueRow*> rows;
    // When an expression was evaluated, only its row is used and the bound slots are ignored.
    if (e.state->evaluated) {
      rows.push_back(FindExpression(e.state->evaluated));
    } else {
      for (const auto& slot : e.slots) rows.push_back(FindVariable(slot.first->token));
      if (e.state->refreshed) rows.push_back(FindVariable(e.state->refreshed));
    }
    std::string line;
    for (const CatalogueRow* row : rows) {
      // Skips rows absent from the catalogue and any description already found as text in the
      // line, so a variable both bound and refreshed appears once.
      if (!row || line.find(row->description) != std::string::npos) continue;
      line += (line.empty() ? "" : "; ") + std::string(row->description) + " (" + row->unit + ")";
    }
    // The first readout holding the point ends the search, even when its line is empty.
    return line;
  }
  return {};
}

}  // namespace host
