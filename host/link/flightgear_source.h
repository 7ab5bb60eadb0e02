// FlightGear as a Simulation's outside simulator (--sim flightgear): every
// catalogue variable with a FlightGear column comes from FlightGear at each
// update, the simulated time is FlightGear's, and the events with a
// FlightGear effect (the KAP140's modes and targets, the heading bug, the
// OBI course) become property writes sent with the next poll. Events without
// one keep the host's own effect (ATT, YD, FD, GPS).
//
// A press lights its lamp only when FlightGear took it: the modes' variables
// are read back from FlightGear, never set by the host. The KAP140's mode
// events, like its own buttons, do nothing while it has no power; after the
// master turns it on they wait until it has reset itself (see
// FlightGearEffect in host/sim/catalogue.h).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host/link/flightgear_link.h"
#include "host/sim/outside_simulator.h"

namespace host {

struct FlightGearSourceOptions {
  LinkOptions link;
  // Losing FlightGear (refused, dropped, stalled, an answer that is no
  // number) throws LinkError out of Advance, unless `reconnect` is set
  // (serve): then the variables keep their last values, the clock goes on at
  // one update's time per update, the status says "simulator lost", and a
  // thread of the source tries again every `retry`.
  bool reconnect = false;
  std::chrono::milliseconds retry{1000};
};

class FlightGearSource final : public OutsideSimulator {
 public:
  // Connects at once. Without `reconnect` a failure throws LinkError; with
  // it the source starts lost and keeps trying.
  explicit FlightGearSource(FlightGearSourceOptions options,
                            std::span<const CatalogueRow* const> rows = Catalogue());
  ~FlightGearSource() override;
  FlightGearSource(const FlightGearSource&) = delete;
  FlightGearSource& operator=(const FlightGearSource&) = delete;

  void Attach(Variables& variables) override;
  double Advance() override;
  bool Take(const double* slot, double value) override;
  void Release(const double* slot) override;
  const SourceStatus& status() const override { return status_; }

  // FlightGear's clock at the last poll (seconds since its flight began).
  double elapsed_s() const { return elapsed_s_; }
  const std::string& address() const { return address_; }

 private:
  // An event the gauges raised (its effect in the Variables).
  void Raise(const CatalogueRow& event, std::uint32_t word);
  // Its writes, to the link's queue; the gate checked first.
  void Apply(const CatalogueRow& event, std::int32_t value);
  bool Gated(const CatalogueRow& event) const;
  int IndexOf(const char* name) const;  // in provided_, -1 none
  void SettlePowerUp();
  void Lose(const std::string& why);
  bool TakeFreshLink();
  void SetStatus(bool connected, std::string text);
  void Reconnect();  // the reconnecting thread

  FlightGearSourceOptions options_;
  std::span<const CatalogueRow* const> rows_;
  std::vector<const CatalogueRow*> provided_;  // the link's rows, in order
  std::string address_;
  SourceStatus status_;

  // Simulation thread's own.
  std::unique_ptr<FlightGearLink> link_;  // null while lost
  std::vector<double*> slots_;            // per provided row
  std::vector<bool> left_;                // per provided row: left to the host
  std::vector<double> latest_;            // per provided row, FlightGear's last value
  double elapsed_s_ = 0;
  bool ever_connected_ = false, first_sample_ = true;
  // A variable coming on (the KAP140's power): events that need it wait.
  struct PowerUp {
    int variable = -1;  // in provided_; -1: none coming on
    double started_s = 0, on_since_s = -1, settle_s = 0;
  } power_up_;
  std::vector<std::pair<const CatalogueRow*, std::int32_t>> waiting_;

  // Shared with the reconnecting thread.
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false, wanted_ = false;
  std::unique_ptr<FlightGearLink> fresh_;  // a new link, polled once
  std::atomic<bool> fresh_ready_{false};
  std::string last_error_;
  std::atomic<std::uint64_t> errors_{0};
  std::uint64_t errors_seen_ = 0;
  std::thread thread_;
};

}  // namespace host
