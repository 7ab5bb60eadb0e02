/*
 * Flies a panel through a scenario over simulated time. The constructor sets up the source of
 * values (an outside simulator, the host's flight model, or neither) and the journal, and puts
 * each gauge of the panel up. It then binds every command once to what it acts on, so that a bad
 * name fails before the first update. Step moves the clock one update on, applies the commands now
 * due, moves running ramps, sends due mouse events, updates the panel, and then checks the
 * expectations due at that time. Run repeats Step, and ReloadModule swaps a module and binds the
 * expect lines on its gauges again.
 */
#include "host/sim/simulation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "host/sim/catalogue.h"
#include "host/sim/event_effects.h"

namespace host {
namespace {

// Wraps text in double quotes and escapes quotes and backslashes, which is the reverse of
// LineReader::Quoted. The text a"b becomes "a\"b", so a reported readout can be pasted back into
// an expect line.
std::string Quote(const std::string& text) {
  std::string q = "\"";
  for (char ch : text) {
    if (ch == '"' || ch == '\\') q += '\\';
    q += ch;
  }
  return q + "\"";
}

// A linear search of the catalogue for an event row of that name, or null when there is none.
const CatalogueRow* FindEventNamed(const std::string& name) {
  for (const CatalogueRow* row : Catalogue())
    if (row->is_event() && name == row->name) return row;
  return nullptr;
}

// The tree entry of the readout an expect line names: by its index among
// the gauge's string elements, or by its help (the module's line for it, or
// the catalogue's description of a variable it binds).
std::size_t ReadoutEntry(const GaugeInstance& g, const ScenarioCommand& c, const std::string& where) {
  // Readouts are the string elements in tree order, and indexes count only them. If tree entries 0
  // and 3 are strings, readout 1 is entry 3.
  std::vector<std::size_t> readouts;
  for (std::size_t i = 0; i < g.tree->size(); ++i)
    if ((*g.tree)[i].element->kind == kStringElementKind) readouts.push_back(i);
  if (c.readout.empty()) {
    if (static_cast<std::size_t>(c.x) >= readouts.size())
      throw ScenarioError(where + "gauge '" + c.target + "' has no readout " + std::to_string(c.x) +
                          " (it has " + std::to_string(readouts.size()) + ", from 0)");
    return readouts[static_cast<std::size_t>(c.x)];
  }
  std::string helps;
  for (std::size_t i : readouts) {
    const TreeEntry& e = (*g.tree)[i];
    std::vector<std::string> names;
    // A readout's names are its help from the module's file, found by the element's position, then
    // the catalogue description of each bound variable. The first match in tree order wins, and
    // every name that does not match is listed for the error.
    if (g.info)
      if (const ReadoutHelp* h = g.info->Readout(e.element->position_x, e.element->position_y))
        names.push_back(h->what);
    for (const auto& slot : e.slots)
      if (const CatalogueRow* row = FindVariable(slot.first->token)) names.push_back(row->description);
    for (const std::string& n : names) {
      if (n == c.readout) return i;
      helps += (helps.empty() ? "'" : ", '") + n + "'";
    }
  }
  throw ScenarioError(where + "gauge '" + c.target + "' has no readout '" + c.readout + "' (" +
                      (helps.empty() ? std::string("none has help") : helps) + ")");
}

}  // namespace

// The host-flight form, with no outside simulator.
Simulation::Simulation(const PanelConfig& panel, const std::string& modules_dir, const Scenario& scenario,
                       bool fly, const std::string& crash_log_folder, std::unique_ptr<FlightJournal> journal)
    : Simulation(panel, modules_dir, scenario, fly, nullptr, crash_log_folder, std::move(journal)) {}

// The outside-simulator form, which never runs the host's flight model.
Simulation::Simulation(const PanelConfig& panel, const std::string& modules_dir, const Scenario& scenario,
                       std::unique_ptr<OutsideSimulator> outside, const std::string& crash_log_folder,
                       std::unique_ptr<FlightJournal> journal)
    : Simulation(panel, modules_dir, scenario, false, std::move(outside), crash_log_folder,
                 std::move(journal)) {}

Simulation::~Simulation() = default;

Simulation::Simulation(const PanelConfig& panel, const std::string& modules_dir, const Scenario& scenario,
                       bool fly, std::unique_ptr<OutsideSimulator> outside,
                       const std::string& crash_log_folder, std::unique_ptr<FlightJournal> journal)
    : journal_(std::move(journal)),
      tick_count_(host_.variables().SlotOf(*FindVariable("tick_count"))),
      outside_(std::move(outside)),
      scenario_(scenario) {
  host_.set_crash_log_folder(crash_log_folder);
  own_status_.text = fly ? "the host's flight" : "the scenario alone";
  // The flight (or the outside simulator's values) comes first, so that the
  // gauges see its values from install on; the events it takes
  // go to it before the gauges' install raises any.
  if (outside_) {
    outside_->Attach(host_.variables());
    InstallEventEffects(host_.variables(), outside_.get());
    // This first Advance fills the values before any gauge is installed, and the seconds it
    // reports are dropped. Step's first Advance adds no time either, because updates_ is still 0
    // then.
    outside_->Advance();
  } else if (fly) {
    flight_ = std::make_unique<FlightModel>(host_.variables());
  }
  if (journal_) {
    journal_->Begin(host_, outside_.get());
    host_.set_journal(journal_.get());
  }
  for (const PanelWindow& w : panel.windows) {
    for (const PanelGauge& pg : w.gauges) {
      // LoadModule loads a path only once, so several gauges of one module share it.
      std::string path = modules_dir + "/" + pg.module + ModuleFileSuffix();
      LoadedModule* module = nullptr;
      try {
        module = &host_.LoadModule(path);
        host_.AddGauge(*module, pg.gauge, {pg.x, pg.y, pg.width, pg.height});
      } catch (const LoadError& e) {
        // A load error is thrown again as a PanelError that names the panel file's line.
        throw PanelError(panel.file + ":" + std::to_string(pg.line) + ": " + e.what());
      }
    }
  }
  // Commands are bound in their sorted order, so bound_ is sorted by time and Step can walk it
  // with next_.
  for (const ScenarioCommand& c : scenario_.commands) {
    Bound b{&c};
    const std::string where =
        (c.file.empty() ? scenario_.file : c.file) + ":" + std::to_string(c.line) + ": ";
    if (c.kind == ScenarioCommand::kSet || c.kind == ScenarioCommand::kRamp ||
        c.kind == ScenarioCommand::kRelease) {
      Variables::Target target;
      if (!host_.variables().Resolve(c.target, &target))
        throw ScenarioError(where + "unknown variable '" + c.target +
                            "' (a catalogue name, token number or expression)");
      // Set, ramp and release keep the slot that Resolve gives. Release finds running ramps by
      // comparing these pointers, so two names that resolve to one slot count as one variable.
      b.value = target.value;
    } else if (c.kind == ScenarioCommand::kMouse) {
      GaugeInstance* g = host_.FindGauge(c.target);
      if (!g) throw ScenarioError(where + "the panel has no gauge '" + c.target + "'");
      // For a face of 100 x 50 the point must lie in 0..99, 0..49.
      if (c.x < 0 || c.y < 0 || c.x >= g->face_width || c.y >= g->face_height)
        throw ScenarioError(where + "point " + std::to_string(c.x) + "," + std::to_string(c.y) +
                            " lies outside the face of '" + c.target + "' (" + std::to_string(g->face_width) +
                            " x " + std::to_string(g->face_height) + ")");
      b.gauge = g->index;
    } else if (c.kind == ScenarioCommand::kExpect) {
      GaugeInstance* g = host_.FindGauge(c.target);
      if (!g) throw ScenarioError(where + "the panel has no gauge '" + c.target + "'");
      b.gauge = g->index;
      b.entry = ReadoutEntry(*g, c, where);
      // The description reads, for example, nav readout 0 "90.00". Both checked and passed start
      // false.
      expectations_.push_back({c.file.empty() ? scenario_.file : c.file, c.line,
                               c.target + " readout " +
                                   (c.readout.empty() ? std::to_string(c.x) : Quote(c.readout)) + " " +
                                   Quote(c.text),
                               false, false, ""});
      b.expectation = expectations_.size() - 1;
    } else if (c.kind == ScenarioCommand::kExpectEvent) {
      const CatalogueRow* row = FindEventNamed(c.target);
      if (!row) throw ScenarioError(where + "unknown event '" + c.target + "' (an event's catalogue name)");
      b.event = row->event;
      char value[32];
      // %.0f prints the whole number as written, so -1 stays -1 in the description.
      std::snprintf(value, sizeof value, "%.0f", c.value);
      expectations_.push_back({c.file.empty() ? scenario_.file : c.file, c.line,
                               "event " + c.target + " " + value, false, false, ""});
      b.expectation = expectations_.size() - 1;
    }
    bound_.push_back(b);
  }
}

// The outside simulator's status when there is one; otherwise the text the constructor set.
const SourceStatus& Simulation::source_status() const { return outside_ ? outside_->status() : own_status_; }

// When the outside simulator takes the write, nothing more is done. Otherwise the flight model, if
// there is one, pins the slot so that it stops driving it. With neither, the write simply stands.
void Simulation::Assign(double* slot, double value) {
  *slot = value;
  if (outside_ && outside_->Take(slot, value)) return;
  if (flight_) flight_->Pin(slot);
}

// An unknown name returns false before anything is written or told to the journal.
bool Simulation::Set(std::string_view name, double value) {
  Variables::Target target;
  if (!host_.variables().Resolve(name, &target)) return false;
  if (FlightJournal* j = host_.journal()) j->Input(name, value);
  Assign(target.value, value);
  return true;
}

void Simulation::Step() {
  mouse_.clear();
  // Told through the host, which stops telling it when a module is reloaded.
  FlightJournal* journal = host_.journal();
  if (journal) journal->Stepping(updates_);
  if (outside_) {
    const double seconds = outside_->Advance();
    // The first update stays at time 0, and each later one adds the seconds the outside simulator
    // reports. tick_count is rounded to the nearest tick.
    if (updates_ > 0) now_ += seconds;
    *tick_count_ = std::floor(now_ * kTicksPerSecond + 0.5);
  } else {
    // Without an outside simulator, time is updates divided by the rate, and tick_count counts
    // updates.
    now_ = static_cast<double>(updates_) / kUpdatesPerSecond;
    *tick_count_ = static_cast<double>(updates_);
  }
  const double t = now_;
  if (journal) journal->Clock(t);
  // The first update advances the flight model by 0, so the gauges see its starting state.
  if (flight_) flight_->Advance(updates_ ? 1.0 / kUpdatesPerSecond : 0.0);
  std::vector<std::size_t> due_mouse, due_checks;
  // The 1e-9 allowance keeps a command such as one at 12.5 due at the update whose computed clock
  // lands a hair below it.
  for (; next_ < bound_.size() && bound_[next_].command->time <= t + 1e-9; ++next_) {
    Bound& b = bound_[next_];
    const ScenarioCommand& c = *b.command;
    if (c.kind == ScenarioCommand::kSet) {
      Assign(b.value, c.value);
    } else if (c.kind == ScenarioCommand::kRamp) {
      // A ramp pins its variable so that the flight model does not drive it meanwhile, and it
      // starts from the value the variable has now.
      if (flight_) flight_->Pin(b.value);
      b.from = *b.value;
      ramps_.push_back(next_);
    } else if (c.kind == ScenarioCommand::kRelease) {
      // A ramp still running on the variable stops here.
      ramps_.erase(std::remove_if(ramps_.begin(), ramps_.end(),
                                  [&](std::size_t i) { return bound_[i].value == b.value; }),
                   ramps_.end());
      if (flight_) flight_->Release(b.value);
      if (outside_) outside_->Release(b.value);
    } else if (c.kind == ScenarioCommand::kMouse) {
      due_mouse.push_back(next_);
    } else if (c.kind == ScenarioCommand::kFault) {
      host_.InjectServiceFault(c.fault);
    } else if (c.kind == ScenarioCommand::kExpect || c.kind == ScenarioCommand::kExpectEvent) {
      due_checks.push_back(next_);
    }
  }
  // The fraction stops at 1. For a ramp at 0 from 0 to 90 over 30, t = 10 gives 30. With an
  // outside simulator each value goes through Assign, so the simulator is offered every step.
  for (std::size_t i : ramps_) {
    Bound& b = bound_[i];
    double f = std::min(1.0, (t - b.command->time) / b.command->duration);
    const double value = b.from + (b.command->value - b.from) * f;
    if (outside_)
      Assign(b.value, value);
    else
      *b.value = value;
  }
  // A ramp is dropped only once t reaches its end, after this update has written the final value.
  ramps_.erase(std::remove_if(
                   ramps_.begin(), ramps_.end(),
                   [&](std::size_t i) { return t >= bound_[i].command->time + bound_[i].command->duration; }),
               ramps_.end());
  // Mouse events follow the variable changes and come before the update, in command order.
  for (std::size_t i : due_mouse) {
    const Bound& b = bound_[i];
    MouseResult r = host_.Mouse(b.gauge, b.command->x, b.command->y, b.command->event, CallOrigin::kScenario);
    mouse_.push_back({b.gauge, b.command->x, b.command->y, b.command->event, r.reached});
  }
  host_.Update();
  ++updates_;
  // Expectations are checked after the update at their time, so they see what that update drew and
  // raised.
  for (std::size_t i : due_checks) Check(bound_[i]);
}

// Finds the module by name among the modules of live gauges and returns false when none flies it.
// The host's ReloadModule may still throw LoadError.
bool Simulation::ReloadModule(const std::string& module, const std::string& new_path,
                              PanelHost::Reload* done) {
  LoadedModule* old = nullptr;
  for (const auto& g : host_.gauges())
    if (g->alive && g->module && g->module->name() == module) old = g->module;
  if (!old) return false;
  *done = host_.ReloadModule(*old, new_path);
  // A check of a readout the rebuilt gauge no longer has fails, saying so.
  for (Bound& b : bound_) {
    // Only expect lines on the gauges put up anew are bound again.
    if (b.command->kind != ScenarioCommand::kExpect ||
        std::find(done->gauges.begin(), done->gauges.end(), b.gauge) == done->gauges.end())
      continue;
    const ScenarioCommand& c = *b.command;
    try {
      // The location prefix is left empty because the message is kept in lost.
      b.entry = ReadoutEntry(*host_.gauges()[static_cast<std::size_t>(b.gauge)], c, "");
      b.lost.clear();
    } catch (const ScenarioError& e) {
      b.lost = std::string("no such readout since the module was reloaded: ") + e.what();
    }
  }
  return true;
}

void Simulation::Check(const Bound& b) {
  Expectation& e = expectations_[b.expectation];
  e.checked = true;
  const ScenarioCommand& c = *b.command;
  if (c.kind == ScenarioCommand::kExpect) {
    const GaugeInstance& g = *host_.gauges()[static_cast<std::size_t>(b.gauge)];
    // For a gauge taken off the panel, the expectation stays failed and says why.
    if (!g.alive) {
      e.shown = "no gauge (it was taken off the panel)";
      return;
    }
    if (!b.lost.empty()) {
      e.shown = b.lost;
      return;
    }
    // The entry was chosen among string elements, so the cast holds. A null text counts as empty.
    const auto* s = reinterpret_cast<const StringElement*>((*g.tree)[b.entry].element);
    const std::string shown = s->text ? s->text : "";
    e.passed = shown == c.text;
    if (!e.passed) e.shown = Quote(shown);
    return;
  }
  const std::vector<RaisedEvent>& raised = host_.variables().events();
  // Events raised since the last check join the list unmatched. Each raised event can satisfy only
  // one expect-event.
  event_matched_.resize(raised.size(), 0);
  // The value is turned into the 32-bit word through int64: -1 gives 4294967295, and 1000 stays
  // 1000.
  const auto word = static_cast<std::uint32_t>(static_cast<std::int64_t>(c.value));
  std::string others;
  for (std::size_t i = 0; i < raised.size(); ++i) {
    if (event_matched_[i] || raised[i].id != b.event) continue;
    if (raised[i].value == word) {
      event_matched_[i] = 1;
      e.passed = true;
      return;
    }
    // Other values of the same event are listed as signed numbers for the report.
    others += (others.empty() ? "" : ", ") + std::to_string(static_cast<std::int32_t>(raised[i].value));
  }
  e.shown = others.empty() ? "no such event raised" : "raised with " + others;
}

// With an outside simulator, this runs at least one update and continues until one lands at or
// after `seconds`. Otherwise it runs the updates up to round(seconds x rate), so the last one
// falls at `seconds`. A later call carries on from updates_.
void Simulation::Run(double seconds, Observer* after) {
  if (outside_) {
    // Its time goes by as it says: until an update at `seconds` or later.
    while (updates_ == 0 || now_ < seconds - 1e-9) {
      Step();
      if (after) after->AfterUpdate(*this);
    }
    return;
  }
  const long last = static_cast<long>(seconds * kUpdatesPerSecond + 0.5);
  while (updates_ <= last) {
    Step();
    if (after) after->AfterUpdate(*this);
  }
}

}  // namespace host
