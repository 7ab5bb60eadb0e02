#include "host/link/flightgear_source.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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
  // Heard, and since when another sender was refused, by name. Compared
  // without a copy: no allocation while nothing changes.
  if (!heard_ || link_->refused_text() != refused_shown_) {
    if (!heard_) again_ = ever_heard_;
    heard_ = ever_heard_ = true;
    status_.waiting = false;
    refused_shown_ = link_->refused_text();
    SetStatus(true, "FlightGear at " + address_ + (again_ ? " (again)" : "") +
                        (refused_shown_.empty() ? "" : "; refused: " + refused_shown_));
  }
  for (std::size_t i = 0; i < provided_.size(); ++i) {
    latest_[i] = sample->values[i];
    if (!left_[i] && slots_.size() == provided_.size()) *slots_[i] = latest_[i];
  }
  // A FlightGear's first record starts its clock (the panel's went on
  // meanwhile, one update's time a poll); after it, its own clock, which the
  // link keeps from going back.
  const double seconds = sample->first ? kUpdateSeconds : sample->elapsed_s - elapsed_s_;
  elapsed_s_ = sample->elapsed_s;
  SettlePowerUp();
  return seconds;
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
  if (heard_) link_->Queue(fg.property, (value - fg.offset) / fg.factor);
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
