#include "host/sim/simulation.h"

#include <algorithm>
#include <cstdio>

#include "host/sim/catalogue.h"

namespace host {

std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char b[8];
          std::snprintf(b, sizeof b, "\\u%04x", c);
          out += b;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

Simulation::Simulation(const PanelConfig& panel, const std::string& modules_dir, const Scenario& scenario,
                       bool fly)
    : scenario_(scenario) {
  // The flight comes first, so that the gauges see its values from install on.
  if (fly) flight_ = std::make_unique<FlightModel>(host_.variables());
  for (const PanelWindow& w : panel.windows) {
    for (const PanelGauge& pg : w.gauges) {
      std::string path = modules_dir + "/" + pg.module + ModuleFileSuffix();
      LoadedModule* module = nullptr;
      try {
        module = &host_.LoadModule(path);
        host_.AddGauge(*module, pg.gauge, {pg.x, pg.y, pg.width, pg.height});
      } catch (const LoadError& e) {
        throw PanelError(panel.file + ":" + std::to_string(pg.line) + ": " + e.what());
      }
    }
  }
  for (const ScenarioCommand& c : scenario_.commands) {
    Bound b{&c};
    const std::string where = scenario_.file + ":" + std::to_string(c.line) + ": ";
    if (c.kind == ScenarioCommand::kSet || c.kind == ScenarioCommand::kRamp ||
        c.kind == ScenarioCommand::kRelease) {
      Variables::Target target;
      if (!host_.variables().Resolve(c.target, &target))
        throw ScenarioError(where + "unknown variable '" + c.target +
                            "' (a catalogue name, token number or expression)");
      b.value = target.value;
    } else if (c.kind == ScenarioCommand::kMouse) {
      GaugeInstance* g = host_.FindGauge(c.target);
      if (!g) throw ScenarioError(where + "the panel has no gauge '" + c.target + "'");
      if (c.x < 0 || c.y < 0 || c.x >= g->face_width || c.y >= g->face_height)
        throw ScenarioError(where + "point " + std::to_string(c.x) + "," + std::to_string(c.y) +
                            " lies outside the face of '" + c.target + "' (" + std::to_string(g->face_width) +
                            " x " + std::to_string(g->face_height) + ")");
      b.gauge = g->index;
    }
    bound_.push_back(b);
  }
}

void Simulation::Step() {
  const double t = time();
  host_.variables().Set(1, static_cast<double>(updates_));
  if (flight_) flight_->Advance(updates_ ? 1.0 / kUpdatesPerSecond : 0.0);
  std::vector<std::size_t> due_mouse;
  for (; next_ < bound_.size() && bound_[next_].command->time <= t + 1e-9; ++next_) {
    Bound& b = bound_[next_];
    const ScenarioCommand& c = *b.command;
    if (c.kind == ScenarioCommand::kSet) {
      if (flight_) flight_->Pin(b.value);
      *b.value = c.value;
    } else if (c.kind == ScenarioCommand::kRamp) {
      if (flight_) flight_->Pin(b.value);
      b.from = *b.value;
      ramps_.push_back(next_);
    } else if (c.kind == ScenarioCommand::kRelease) {
      // A ramp still running on the variable stops here.
      ramps_.erase(std::remove_if(ramps_.begin(), ramps_.end(),
                                  [&](std::size_t i) { return bound_[i].value == b.value; }),
                   ramps_.end());
      if (flight_) flight_->Release(b.value);
    } else if (c.kind == ScenarioCommand::kMouse) {
      due_mouse.push_back(next_);
    } else if (c.kind == ScenarioCommand::kFault) {
      host_.InjectServiceFault(c.target == "null-write"       ? ServiceFault::kNullWrite
                               : c.target == "divide-by-zero" ? ServiceFault::kDivideByZero
                                                              : ServiceFault::kNone);
    }
  }
  for (std::size_t i : ramps_) {
    Bound& b = bound_[i];
    double f = std::min(1.0, (t - b.command->time) / b.command->duration);
    *b.value = b.from + (b.command->value - b.from) * f;
  }
  ramps_.erase(std::remove_if(
                   ramps_.begin(), ramps_.end(),
                   [&](std::size_t i) { return t >= bound_[i].command->time + bound_[i].command->duration; }),
               ramps_.end());
  for (std::size_t i : due_mouse) {
    const Bound& b = bound_[i];
    MouseResult r = host_.Mouse(b.gauge, b.command->x, b.command->y, b.command->event);
    mouse_.push_back({b.gauge, b.command->x, b.command->y, b.command->event, r.reached});
  }
  host_.Update();
  ++updates_;
}

void Simulation::Run(double seconds, std::ostream* trace) {
  const long last = static_cast<long>(seconds * kUpdatesPerSecond + 0.5);
  while (updates_ <= last) {
    Step();
    if (trace) WriteTraceLine(*trace);
  }
}

void Simulation::WriteTraceLine(std::ostream& out) {
  char number[64];
  std::snprintf(number, sizeof number, "%.4f", static_cast<double>(updates_ - 1) / kUpdatesPerSecond);
  out << "{\"t\":" << number << ",\"update\":" << updates_ - 1 << ",\"gauges\":[";
  const auto& gauges = host_.gauges();
  for (std::size_t gi = 0; gi < gauges.size(); ++gi) {
    const GaugeInstance& g = *gauges[gi];
    out << (gi ? "," : "") << "{\"gauge\":" << JsonString(g.header->name)
        << ",\"module\":" << JsonString(g.module->name()) << ",\"elements\":[";
    if (g.alive) {
      bool first = true;
      for (const TreeEntry& e : *g.tree) {
        out << (first ? "" : ",");
        first = false;
        const ElementBase* base = e.element;
        if (base->kind == kStringElementKind) {
          auto* s = reinterpret_cast<const StringElement*>(base);
          char colour[16];
          std::snprintf(colour, sizeof colour, "0x%08X", s->fore_colour);
          out << "{\"kind\":\"text\",\"text\":" << JsonString(s->text) << ",\"colour\":\"" << colour << "\"}";
        } else if (base->kind == kIconElementKind) {
          out << "{\"kind\":\"icon\",\"id\":" << base->resource_id << ",\"image\":" << e.state->image << "}";
        } else {
          out << "{\"kind\":\"image\",\"id\":" << base->resource_id << "}";
        }
      }
    }
    out << "]}";
  }
  out << "],\"events\":[";
  const auto& events = host_.variables().events();
  for (std::size_t i = events_traced_; i < events.size(); ++i) {
    const RaisedEvent& ev = events[i];
    const EventInfo* info = FindEvent(ev.id);
    out << (i > events_traced_ ? "," : "")
        << "{\"gauge\":" << (ev.gauge >= 0 ? JsonString(gauges[ev.gauge]->header->name) : "null")
        << ",\"id\":" << ev.id << ",\"name\":" << (info ? JsonString(info->name) : "null")
        << ",\"value\":" << ev.value << "}";
  }
  events_traced_ = events.size();
  out << "],\"mouse\":[";
  for (std::size_t i = 0; i < mouse_.size(); ++i) {
    const MouseRecord& m = mouse_[i];
    const char* kind = m.event == MouseClick ? "click" : m.event == MouseStepUp ? "step-up" : "step-down";
    out << (i ? "," : "") << "{\"gauge\":" << JsonString(gauges[m.gauge]->header->name) << ",\"x\":" << m.x
        << ",\"y\":" << m.y << ",\"event\":\"" << kind << "\",\"reached\":" << (m.reached ? "true" : "false")
        << "}";
  }
  mouse_.clear();
  out << "],\"faults\":[";
  const std::vector<FaultNotice> faults = host_.FaultsSince(faults_traced_);
  for (std::size_t i = 0; i < faults.size(); ++i) {
    const FaultNotice& f = faults[i];
    out << (i ? "," : "")
        << "{\"gauge\":" << (f.gauge >= 0 ? JsonString(gauges[f.gauge]->header->name) : "null")
        << ",\"caption\":" << JsonString(f.caption) << ",\"text\":" << JsonString(f.text) << "}";
  }
  faults_traced_ = host_.fault_count();
  out << "]}\n";
}

}  // namespace host
