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
      address_(LinkAddress(options_.link)) {
  status_.outside = true;
  latest_.assign(provided_.size(), 0.0);
  left_.assign(provided_.size(), false);
  waiting_.reserve(32);
  try {
    link_ = std::make_unique<FlightGearLink>(options_.link, rows_);
    ever_connected_ = true;
    SetStatus(true, "FlightGear at " + address_);
  } catch (const LinkError& e) {
    if (!options_.reconnect) throw;
    Lose(e.what());
  }
  if (options_.reconnect) thread_ = std::thread([this] { Reconnect(); });
}

FlightGearSource::~FlightGearSource() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void FlightGearSource::SetStatus(bool connected, std::string text) {
  status_.connected = connected;
  status_.text = std::move(text);
  ++status_.changes;
}

void FlightGearSource::Attach(Variables& variables) {
  slots_.clear();
  for (const CatalogueRow* row : provided_) slots_.push_back(variables.SlotOf(*row));
  for (const CatalogueRow* row : rows_)
    if (row->is_event() && row->flightgear_effect.any())
      variables.SetEffect(row->event,
                          [this, row](std::uint32_t, std::uint32_t word, Variables&) { Raise(*row, word); });
}

int FlightGearSource::IndexOf(const char* name) const {
  for (std::size_t i = 0; i < provided_.size(); ++i)
    if (provided_[i]->name && std::strcmp(provided_[i]->name, name) == 0) return static_cast<int>(i);
  return -1;
}

double FlightGearSource::Advance() {
  if (!link_ && !TakeFreshLink()) return kUpdateSeconds;
  const LinkSample* sample = nullptr;
  try {
    sample = &link_->Poll();
  } catch (const LinkError& e) {
    Lose(e.what());
    if (!options_.reconnect) throw LinkError(status_.text);
    return kUpdateSeconds;
  }
  for (std::size_t i = 0; i < provided_.size(); ++i) {
    latest_[i] = sample->values[i];
    if (!left_[i] && slots_.size() == provided_.size()) *slots_[i] = latest_[i];
  }
  // The first sample of a link starts its clock; after a loss the clock went
  // on meanwhile, one update's time a poll.
  double seconds = std::max(0.0, sample->elapsed_s - elapsed_s_);
  if (first_sample_) seconds = kUpdateSeconds;
  first_sample_ = false;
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
  if (!link_) return;  // FlightGear is lost: nothing takes it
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
  if (link_) link_->Queue(fg.property, (value - fg.offset) / fg.factor);
  return true;
}

void FlightGearSource::Release(const double* slot) {
  const auto it = std::find(slots_.begin(), slots_.end(), slot);
  if (it != slots_.end()) left_[static_cast<std::size_t>(it - slots_.begin())] = false;
}

void FlightGearSource::Lose(const std::string& why) {
  link_.reset();
  power_up_ = {};
  waiting_.clear();
  SetStatus(false, "simulator lost: " + why + (options_.reconnect ? "; trying again" : ""));
  if (!options_.reconnect) return;
  {
    std::lock_guard lock(mutex_);
    wanted_ = true;
  }
  wake_.notify_all();
}

bool FlightGearSource::TakeFreshLink() {
  if (!fresh_ready_.load(std::memory_order_acquire)) {
    // Still lost: show the newest reason.
    if (const std::uint64_t errors = errors_.load(std::memory_order_acquire); errors != errors_seen_) {
      errors_seen_ = errors;
      std::lock_guard lock(mutex_);
      // The same reason again is no news.
      std::string text = "simulator lost: " + last_error_ + "; trying again";
      if (text != status_.text) SetStatus(false, std::move(text));
    }
    return false;
  }
  {
    std::lock_guard lock(mutex_);
    link_ = std::move(fresh_);
    fresh_ready_.store(false, std::memory_order_release);
  }
  first_sample_ = true;
  SetStatus(true, std::string("FlightGear at ") + address_ + (ever_connected_ ? " (again)" : ""));
  ever_connected_ = true;
  return true;
}

void FlightGearSource::Reconnect() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || wanted_; });
    if (stopping_) return;
    lock.unlock();
    std::unique_ptr<FlightGearLink> link;
    std::string error;
    try {
      link = std::make_unique<FlightGearLink>(options_.link, rows_);
      link->Poll();
    } catch (const LinkError& e) {
      link.reset();
      error = e.what();
    }
    lock.lock();
    if (link) {
      fresh_ = std::move(link);
      wanted_ = false;
      fresh_ready_.store(true, std::memory_order_release);
      continue;
    }
    last_error_ = error;
    errors_.fetch_add(1, std::memory_order_release);
    wake_.wait_for(lock, options_.retry, [&] { return stopping_; });
  }
}

}  // namespace host
