/*
 * Re-flies a recording and checks that it flew the same way. MakeReplay refuses a panel, module
 * hashes or gauge list that differ from the recording, turns the scenario's own calls into a
 * Scenario, and builds a Simulation around a ReplaySource, giving the source its host only after
 * those checks. Each Advance of the source walks one recorded update, writing recorded values into
 * variable slots and repeating a person's calls between them. Replay steps once per recorded
 * update and compares the raised events with the recorded ones, in order.
 */
#include "host/records/replay.h"

#include <algorithm>
#include <cmath>

#include "host/records/flight_files.h"
#include "host/sim/catalogue.h"

namespace host {

ReplaySource::ReplaySource(const Recording& recording) : r_(recording) {
  status_.outside = true;
  status_.text = "the recording " + recording.file;
}

// Slots follow the recorded order, so a change's variable index picks its slot; Apply skips a slot
// that resolved to null.
void ReplaySource::Attach(Variables& variables) {
  slots_.clear();
  for (const RecordedVariable& v : r_.variables)
    slots_.push_back(v.expression.empty() ? variables.Slot(v.token)
                                          : variables.ExpressionValue(v.expression));
}

bool ReplaySource::Takes(const CatalogueRow& event) const {
  return std::find(r_.source_events.begin(), r_.source_events.end(), event.event) != r_.source_events.end();
}

void ReplaySource::Apply(std::size_t begin, std::size_t end) {
  for (std::size_t i = begin; i < end; ++i) {
    double* slot = slots_[static_cast<std::size_t>(r_.changes[i].variable)];
    if (slot) *slot = r_.changes[i].value;
  }
}

double ReplaySource::Advance() {
  // The first call gives update -1, the second update 0; past the last update nothing is applied
  // and one nominal update period is returned.
  const long update = calls_++ - 1;
  if (update >= static_cast<long>(r_.updates.size())) return 1.0 / kUpdatesPerSecond;  // past its end
  // Update u's changes run from change_first[u+1] to change_first[u+2]: update -1 uses entries 0
  // and 1, update 3 entries 4 and 5.
  const std::size_t first = r_.change_first[static_cast<std::size_t>(update + 1)];
  const std::size_t end = r_.change_first[static_cast<std::size_t>(update + 2)];
  if (update < 0) {
    Apply(first, end);
    return 0;
  }
  const RecordedUpdate& u = r_.updates[static_cast<std::size_t>(update)];
  // A person's calls since the last update, each after the values it was given.
  std::size_t change = first;
  for (; next_action_ < r_.actions.size() && r_.actions[next_action_].update <= update; ++next_action_) {
    const RecordedAction& a = r_.actions[next_action_];
    // Steps from first_step on are the scenario's; the Scenario built in MakeReplay repeats those,
    // so here only a person's calls are made.
    if (a.update < update || a.step >= u.first_step) continue;  // the scenario's: its own commands
    // A change is the value before the call of its step, so changes up to and including the
    // action's own step go in before the call.
    std::size_t upto = change;
    while (upto < end && r_.changes[upto].step <= a.step) ++upto;
    Apply(change, upto);
    change = upto;
    if (!host_) continue;
    if (a.kind == RecordedAction::kMouse)
      host_->Mouse(a.gauge, a.x, a.y, a.event, a.origin);
    else if (a.kind == RecordedAction::kRefresh)
      host_->Update();
    else
      host_->InjectServiceFault(a.fault);
  }
  Apply(change, end);
  // The clock as it went: a step that lands on the recorded time exactly.
  double seconds = u.t - now_;
  // The difference may not add back to u.t exactly; up to four one-ulp nudges make now_ + seconds
  // land on the recorded time.
  for (int i = 0; i < 4 && now_ + seconds != u.t; ++i)
    seconds = std::nextafter(seconds, now_ + seconds < u.t ? INFINITY : -INFINITY);
  if (update > 0) now_ += seconds;
  return seconds;
}

std::unique_ptr<Simulation> MakeReplay(const Recording& recording, const std::string& modules_dir,
                                       const std::string& crash_log_folder) {
  const std::string& file = recording.file;
  PanelConfig panel;
  try {
    panel = ParsePanel(recording.panel, file + " (its panel)");
  } catch (const PanelError& e) {
    throw RecordingError(file + ": its panel cannot be read: " + e.what());
  }
  std::vector<ModuleHash> now;
  try {
    now = HashModules(panel, modules_dir);
  } catch (const std::exception& e) {
    throw RecordingError(file + ": cannot be replayed: " + e.what());
  }
  for (const ModuleHash& m : now) {
    const auto it = std::find_if(recording.modules.begin(), recording.modules.end(),
                                 [&](const ModuleHash& r) { return r.module == m.module; });
    if (it == recording.modules.end())
      throw RecordingError(file + ": the recording does not say which " + m.file + " it was flown with");
    if (it->sha256 != m.sha256)
      throw RecordingError(file + ": flown with another " + m.file + " (SHA-256 " + it->sha256.substr(0, 12) +
                           "…, here " + m.sha256.substr(0, 12) + "… in " + modules_dir +
                           "): the replay would not be the flight");
  }
  // The scenario's own calls, at the updates they were made in.
  Scenario scenario{file, {}};
  for (const RecordedAction& a : recording.actions) {
    const RecordedUpdate& u = recording.updates[static_cast<std::size_t>(a.update)];
    // The complement of the filter in Advance, each command timed at its update's recorded time.
    if (a.step < u.first_step) continue;
    ScenarioCommand c{};
    c.time = u.t;
    if (a.kind == RecordedAction::kMouse) {
      c.kind = ScenarioCommand::kMouse;
      c.target = recording.gauges[static_cast<std::size_t>(a.gauge)];
      c.x = a.x;
      c.y = a.y;
      c.event = a.event;
    } else if (a.kind == RecordedAction::kServiceFault) {
      c.kind = ScenarioCommand::kFault;
      c.fault = a.fault;
    } else {
      throw RecordingError(file + ": update " + std::to_string(a.update) +
                           " refreshes the panel inside itself");
    }
    scenario.commands.push_back(std::move(c));
  }
  auto source = std::make_unique<ReplaySource>(recording);
  // The source is moved into the Simulation, so a raw pointer is kept to hand it the host once the
  // gauges are checked.
  ReplaySource* replay = source.get();
  std::unique_ptr<Simulation> sim;
  try {
    sim = std::make_unique<Simulation>(panel, modules_dir, scenario, std::move(source), crash_log_folder);
  } catch (const ScenarioError& e) {
    throw RecordingError(file + ": a press cannot be made again: " + e.what());
  }
  const auto& gauges = sim->host().gauges();
  // Actions and events name gauges by index, so the panel must put up the same labels in the same
  // order.
  if (gauges.size() != recording.gauges.size())
    throw RecordingError(file + ": its panel puts up " + std::to_string(gauges.size()) +
                         " gauges, the flight had " + std::to_string(recording.gauges.size()));
  for (std::size_t i = 0; i < gauges.size(); ++i)
    if (gauges[i]->label != recording.gauges[i])
      throw RecordingError(file + ": gauge " + std::to_string(i) + " is " + gauges[i]->label +
                           ", the flight's was " + recording.gauges[i]);
  replay->set_host(&sim->host());
  return sim;
}

void Replay(const Recording& recording, Simulation& sim, Simulation::Observer* after) {
  const auto& raised = sim.host().variables().events();
  std::size_t expected = 0;
  // Recorded events are matched by position with raised ones; a recorded event with no raised one
  // at its position, or with a different id, value or gauge, is a divergence.
  auto check = [&](long update) {
    for (; expected < recording.events.size() && recording.events[expected].update <= update; ++expected) {
      const RecordedEvent& e = recording.events[expected];
      if (expected >= raised.size() || raised[expected].id != e.id || raised[expected].value != e.value ||
          raised[expected].gauge != e.gauge)
        throw RecordingError(recording.file + ": the replay went another way at update " +
                             std::to_string(update) + " (event " + std::to_string(expected) +
                             "): the modules or the host do not fly as they did");
    }
  };
  // Events of update -1 are checked before the first Step.
  check(-1);
  for (std::size_t n = 0; n < recording.updates.size(); ++n) {
    sim.Step();
    check(static_cast<long>(n));
    if (after) after->AfterUpdate(sim);
  }
}

}  // namespace host
