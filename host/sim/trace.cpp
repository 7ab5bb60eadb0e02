/*
 * Writes one JSON line per update for a Simulation observer: the rounded time, the update index,
 * each gauge's elements, and only the events and fault reports that arrived since the previous
 * line, plus the simulation's mouse records. Progress through the host's ever-growing event list
 * and fault count is kept in events_traced_ and faults_traced_, which only move forward.
 */
#include "host/sim/trace.h"

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "host/sim/catalogue.h"

namespace host {
namespace {

using json = nlohmann::ordered_json;

json Elements(const GaugeInstance& g) {
  json elements = json::array();
  // A gauge that is not alive shows an empty list, and its tree is never read.
  if (!g.alive) return elements;
  for (const TreeEntry& e : *g.tree) {
    const ElementBase* base = e.element;
    if (base->kind == kStringElementKind) {
      auto* s = reinterpret_cast<const StringElement*>(base);
      const char* text = s->text;  // packed: copy it
      char colour[16];
      std::snprintf(colour, sizeof colour, "0x%08X", s->fore_colour);
      elements.push_back({{"kind", "text"}, {"text", text}, {"colour", colour}});
      // What it read has no source: the text means nothing, the views flag it.
      if (e.state->unavailable) elements.back()["unavailable"] = true;
    } else if (base->kind == kIconElementKind) {
      elements.push_back({{"kind", "icon"}, {"id", base->resource_id}, {"image", e.state->image}});
      if (e.state->unavailable) elements.back()["unavailable"] = true;
    } else {
      elements.push_back({{"kind", "image"}, {"id", base->resource_id}});
    }
  }
  return elements;
}

}  // namespace

void TraceWriter::AfterUpdate(Simulation& sim) {
  const auto& gauges = sim.host().gauges();
  // Record fields are packed: each is copied out before it is used.
  auto name_of = [](const GaugeInstance& g) -> const char* { return g.header->name; };
  // An index of -1, raised with no gauge, is written as null.
  auto gauge_name = [&](int index) { return index >= 0 ? json(name_of(*gauges[index])) : json(nullptr); };
  // updates() already counts the update just finished, so the first line shows update 0.
  const long update = sim.updates() - 1;
  json line;
  // Times to four decimals, as people read them.
  line["t"] = std::round(sim.now() * 1e4) / 1e4;
  line["update"] = update;
  json& out_gauges = line["gauges"] = json::array();
  for (const auto& g : gauges)
    out_gauges.push_back({{"gauge", name_of(*g)}, {"module", g->module->name()}, {"elements", Elements(*g)}});

  json& events = line["events"] = json::array();
  const auto& raised = sim.host().variables().events();
  // Starts where the previous line stopped, so each event is written once.
  for (std::size_t i = events_traced_; i < raised.size(); ++i) {
    const RaisedEvent& ev = raised[i];
    const CatalogueRow* row = FindEvent(ev.id);
    events.push_back({{"gauge", gauge_name(ev.gauge)},
                      {"id", ev.id},
                      {"name", row ? json(row->name) : json(nullptr)},
                      {"value", ev.value}});
  }
  events_traced_ = raised.size();

  json& mouse = line["mouse"] = json::array();
  for (const MouseRecord& m : sim.mouse())
    mouse.push_back({{"gauge", gauge_name(m.gauge)},
                     {"x", m.x},
                     {"y", m.y},
                     {"event", MouseEventWordOf(m.event)},
                     {"reached", m.reached}});

  json& faults = line["faults"] = json::array();
  // Reports after the count already written; the count is then moved up to the host's total.
  for (const FaultNotice& f : sim.host().FaultsSince(faults_traced_))
    faults.push_back({{"gauge", gauge_name(f.gauge)}, {"caption", f.caption}, {"text", f.text}});
  faults_traced_ = sim.host().fault_count();
  // No indentation keeps each object on one line; replace substitutes invalid UTF-8 in a gauge's
  // text instead of throwing.
  out_ << line.dump(-1, ' ', false, json::error_handler_t::replace) << '\n';
}

}  // namespace host
