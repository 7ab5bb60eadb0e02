/*
 * Finds which gauges use which identifiers. A service-call hook records each refresh, evaluate and
 * raise under the calling gauge's label. Meanwhile each module's gauges are added, their bound
 * tokens and help ids are read off, and every mouse zone is pressed. The hook captures locals by
 * reference, so it is cleared before returning.
 */
#include "host/sim/gauge_usage.h"

namespace host {

// Builds the same keys WhatGaugesUse writes, so a row can be looked up in its result; a row that
// is none of the first three kinds is read as a help row.
std::string IdentifierKey(const CatalogueRow& r) {
  if (r.is_variable()) return "token " + std::to_string(r.token);
  if (r.is_expression()) return std::string("expression ") + r.expression;
  if (r.is_event()) return "event " + std::to_string(r.event);
  return "help " + std::to_string(r.help_id);
}

GaugeUsage WhatGaugesUse(PanelHost& host, const std::vector<std::string>& module_paths) {
  GaugeUsage uses;
  host.on_service_call = [&](const ServiceCall& c) {
    const std::string& gauge = host.gauges()[static_cast<std::size_t>(c.gauge)]->label;
    switch (c.kind) {
      case ServiceCall::kRefresh:
        uses["token " + std::to_string(c.token)].insert(gauge);
        break;
      case ServiceCall::kEvaluate:
        uses[std::string("expression ") + c.expression].insert(gauge);
        break;
      case ServiceCall::kRaise:
        uses["event " + std::to_string(c.id)].insert(gauge);
        break;
    }
  };
  for (const std::string& path : module_paths) {
    LoadedModule& m = host.LoadModule(path);
    for (GaugeHeader* g : m.gauges()) {
      GaugeInstance& gi = host.AddGauge(m, g->name);
      for (const TreeEntry& e : *gi.tree)
        for (const auto& slot : e.slots) uses["token " + std::to_string(slot.first->token)].insert(gi.label);
      for (const HelpRegion& r : gi.regions)
        if (r.help_id) uses["help " + std::to_string(r.help_id)].insert(gi.label);
    }
  }
  // Before each press, every variable slot gets the first value and every expression slot the
  // second, so a button that acts in only one state is still found.
  for (const auto& [token_value, expression_value] : {std::pair{0, 0}, {1, 1}, {0, 1}, {1, 0}})
    for (const auto& g : host.gauges())
      for (const MouseZone& z : g->zones)
        for (std::uint32_t event : {MouseClick, MouseStepUp, MouseStepDown}) {
          if (!(z.event_mask & event)) continue;
          for (const CatalogueRow* row : Catalogue())
            if (double* slot = host.variables().SlotOf(*row))
              *slot = row->is_expression() ? expression_value : token_value;
          // Presses at the zone's centre; the Update after it lets the gauge make the calls the
          // hook records.
          host.Mouse(g->index, z.x + z.width / 2, z.y + z.height / 2, event);
          host.Update();
        }
  host.on_service_call = nullptr;
  return uses;
}

}  // namespace host
