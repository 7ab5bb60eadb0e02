#include "host/link/flightgear_source.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#include "host/sim/simulation.h"

namespace host {
namespace {

constexpr double kUpdateSeconds = 1.0 / kUpdatesPerSecond;
// How long a variable may take to come on before the events waiting for it
// are dropped (the avionics master off, no battery).
constexpr double kPowerUpGiveUpS = 5;

}  // namespace

FlightGearSource::FlightGearSource(FlightGearSourceOptions options, std::span<const CatalogueRow* const> rows)
    : options_(std::move(options)),
      rows_(rows),
      provided_(FlightGearRows(rows)),
      address_(LinkAddress(options_.link)),
      link_(std::make_unique<FlightGearLink>(options_.link, rows)) {
  status_.outside = true;
  latest_.assign(provided_.size(), 0.0);
  available_.assign(provided_.size(), 1);
  took_.assign(provided_.size(), nullptr);
  left_.assign(provided_.size(), false);
  waiting_.reserve(32);
  if (options_.reconnect) {
    status_.waiting = true;
    SetStatus(false, Waiting());
  }
}

std::string FlightGearSource::Waiting() const {
  return "waiting for FlightGear at " + address_ +
         " (started with the options of panelhost flightgear-options)";
}

void FlightGearSource::SetStatus(bool connected, std::string text) {
  if (status_.connected == connected && status_.text == text) return;  // no news
  status_.connected = connected;
  status_.text = std::move(text);
  ++status_.changes;
}

void FlightGearSource::Attach(Variables& variables) {
  variables_ = &variables;
  slots_.clear();
  for (const CatalogueRow* row : provided_) slots_.push_back(variables.SlotOf(*row));
}

int FlightGearSource::IndexOf(const char* name) const {
  for (std::size_t i = 0; i < provided_.size(); ++i)
    if (provided_[i]->name && std::strcmp(provided_[i]->name, name) == 0) return static_cast<int>(i);
  return -1;
}

// The next record while FlightGear is heard (waiting for it); while it is
// lost, a record that has come, without waiting. Null: none.
const LinkSample* FlightGearSource::NextSample() {
  try {
    if (!link_) link_ = std::make_unique<FlightGearLink>(options_.link, rows_);
    if (heard_ || !options_.reconnect) return &link_->Poll();
    return link_->TryPoll() ? &link_->sample() : nullptr;
  } catch (const LinkError& e) {
    Lose(e.what());
    if (!options_.reconnect) throw LinkError(status_.text);
    return nullptr;
  }
}

double FlightGearSource::Advance() {
  const LinkSample* sample = NextSample();
  if (!sample) {
    // Not heard yet: a sender refused meanwhile is named.
    if (!ever_heard_ && link_ && link_->refused_text() != refused_shown_) {
      refused_shown_ = link_->refused_text();
      SetStatus(false, Waiting() + "; refused: " + refused_shown_);
    }
    return kUpdateSeconds;
  }
  // What the aircraft has: a row it lacks keeps its value and is marked
  // unavailable, so that what reads it is flagged, never shown as 0.
  bool lacks_changed = false;
  for (std::size_t i = 0; i < provided_.size(); ++i) {
    const bool has = sample->available[i] != 0;
    if (has) {
      latest_[i] = sample->values[i];
      if (!left_[i] && slots_.size() == provided_.size()) *slots_[i] = latest_[i];
    }
    const char* took = has ? link_->TakenProperty(i) : nullptr;
    if (has != (available_[i] != 0) || took != took_[i]) {
      available_[i] = has;
      took_[i] = took;
      lacks_changed = true;
      if (variables_ && slots_.size() == provided_.size()) variables_->MarkUnavailable(slots_[i], !has);
    }
  }
  // Heard, and since when another sender was refused, by name, and what the
  // aircraft lacks. Compared without a copy: no allocation while nothing
  // changes.
  if (!heard_ || lacks_changed || link_->refused_text() != refused_shown_) {
    if (!heard_) again_ = ever_heard_;
    heard_ = ever_heard_ = true;
    status_.waiting = false;
    refused_shown_ = link_->refused_text();
    SetStatus(true, HeardText());
  }
  // A FlightGear's first record starts its clock (the panel's went on
  // meanwhile, one update's time a poll); after it, its own clock, which the
  // link keeps from going back.
  const double seconds = sample->first ? kUpdateSeconds : sample->elapsed_s - elapsed_s_;
  elapsed_s_ = sample->elapsed_s;
  SettlePowerUp();
  return seconds;
}

std::string FlightGearSource::HeardText() const {
  std::string text = "FlightGear at " + address_ + (again_ ? " (again)" : "");
  if (!refused_shown_.empty()) text += "; refused: " + refused_shown_;
  // What the aircraft lacks, each property once, and the fallbacks taken.
  std::vector<std::string_view> lacks;
  std::string took;
  int rows_lacking = 0;
  for (std::size_t i = 0; i < provided_.size(); ++i) {
    const FlightGearProperty& fg = provided_[i]->flightgear;
    if (!available_[i]) {
      ++rows_lacking;
      if (std::find(lacks.begin(), lacks.end(), fg.property) == lacks.end()) lacks.push_back(fg.property);
    } else if (took_[i] && std::string_view(took_[i]) != fg.property) {
      took += std::string(took.empty() ? "" : ", ") + provided_[i]->name + " from " + took_[i];
    }
  }
  if (rows_lacking > 0) {
    const std::string& name = options_.link.aircraft.name;
    text += "; the " + (name.empty() ? std::string("aircraft") : name) + " lacks " +
            std::to_string(rows_lacking) + " of " + std::to_string(provided_.size()) + " rows, flagged:";
    for (std::string_view p : lacks) text += " " + std::string(p);
  }
  if (!took.empty()) text += "; in their place: " + took;
  if (!refusal_.empty()) text += "; " + refusal_;
  return text;
}

const char* FlightGearSource::Lacking(const CatalogueRow& event) const {
  const FlightGearEffect& fx = event.flightgear_effect;
  const char* system = fx.needs ? fx.needs : fx.turns_on;
  if (system) {
    const int i = IndexOf(system);
    if (i < 0) return nullptr;
    const FlightGearProperty& fg = provided_[static_cast<std::size_t>(i)]->flightgear;
    if (!link_->Has(fg.property)) return fg.property;
    return fg.system && !link_->Has(fg.system) ? fg.system : nullptr;
  }
  for (const FlightGearWrite& w : fx.writes) {
    if (!w.property) break;
    if (!link_->Has(w.property)) return w.property;
    if (w.reference && !link_->Has(w.reference)) return w.reference;
  }
  return nullptr;
}

bool FlightGearSource::Gated(const CatalogueRow& event) const {
  const char* needs = event.flightgear_effect.needs;
  if (!needs) return false;
  const int i = IndexOf(needs);
  return i >= 0 && latest_[static_cast<std::size_t>(i)] == 0;
}

void FlightGearSource::Raise(const CatalogueRow& event, std::uint32_t word) {
  if (!heard_) return;  // FlightGear is lost: nothing takes it
  const FlightGearEffect& fx = event.flightgear_effect;
  // A write into a property the aircraft lacks would create it in
  // FlightGear's tree (and read back as if it had it): refused, visibly.
  // An event of a system (the KAP140's modes need its power) asks whether
  // the aircraft has the system, whose own properties may be unset until
  // it runs; any other whether it has each property written.
  if (const char* undeclared = Undeclared(event, rows_, &options_.link.aircraft)) {
    refusal_ = "the " + options_.link.aircraft.name + " has no " + DeclarationText(undeclared) + ": " +
               event.name + " not available";
    SetStatus(true, HeardText());
    return;
  }
  if (const char* missing = Lacking(event)) {
    refusal_ = std::string(event.name) + " refused: the aircraft flying has no " + missing;
    SetStatus(true, HeardText());
    return;
  }
  const auto value = static_cast<std::int32_t>(word);
  if (fx.needs && power_up_.variable >= 0 && power_up_.variable == IndexOf(fx.needs)) {
    waiting_.emplace_back(&event, value);
    return;
  }
  if (fx.turns_on) {
    const int on = IndexOf(fx.turns_on);
    if (on >= 0 && latest_[static_cast<std::size_t>(on)] == 0 && power_up_.variable < 0)
      power_up_ = {on, elapsed_s_, -1, fx.settle_s};
  }
  Apply(event, value);
}

void FlightGearSource::Apply(const CatalogueRow& event, std::int32_t value) {
  if (Gated(event)) return;  // as the KAP140's own buttons without power
  for (const FlightGearWrite& w : event.flightgear_effect.writes) {
    if (!w.property) break;
    double v = w.value;
    if (w.compute) v = w.compute(value, w.reference ? link_->Present(w.reference) : 0.0);
    if (std::isfinite(v)) link_->Queue(w.property, v);
  }
}

void FlightGearSource::SettlePowerUp() {
  if (power_up_.variable < 0) return;
  const bool on = latest_[static_cast<std::size_t>(power_up_.variable)] != 0;
  if (on && power_up_.on_since_s < 0) power_up_.on_since_s = elapsed_s_;
  const bool settled = on && elapsed_s_ - power_up_.on_since_s >= power_up_.settle_s;
  const bool given_up = !on && elapsed_s_ - power_up_.started_s > kPowerUpGiveUpS;
  if (!settled && !given_up) return;
  power_up_ = {};
  // Each waiting event through its gate again: power cut meanwhile drops it.
  for (const auto& [event, value] : waiting_) Apply(*event, value);
  waiting_.clear();
}

bool FlightGearSource::Take(const double* slot, double value) {
  const auto it = std::find(slots_.begin(), slots_.end(), slot);
  if (it == slots_.end()) return false;
  const auto i = static_cast<std::size_t>(it - slots_.begin());
  const FlightGearProperty& fg = provided_[i]->flightgear;
  if (!fg.settable) {
    left_[i] = true;
    return false;
  }
  // Never into a property the aircraft lacks (the instrument's, for one it
  // leaves unset until someone sets it): the row stays flagged.
  if (heard_ && link_->Has(fg.set_needs ? fg.set_needs : fg.property))
    link_->Queue(fg.property, (value - fg.offset) / fg.factor);
  return true;
}

void FlightGearSource::Release(const double* slot) {
  const auto it = std::find(slots_.begin(), slots_.end(), slot);
  if (it != slots_.end()) left_[static_cast<std::size_t>(it - slots_.begin())] = false;
}

void FlightGearSource::Lose(const std::string& why) {
  link_.reset();  // listens again, afresh, at the next update
  heard_ = false;
  power_up_ = {};
  waiting_.clear();
  // Before its first record nothing was lost: still waiting, and why none was taken.
  if (!ever_heard_ && options_.reconnect) {
    refused_shown_.clear();
    SetStatus(false, Waiting() + ": " + why);
    return;
  }
  SetStatus(false, "simulator lost: " + why + (options_.reconnect ? "; listening again" : ""));
}

}  // namespace host
