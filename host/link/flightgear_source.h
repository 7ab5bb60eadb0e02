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

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "host/link/flightgear_link.h"
#include "host/sim/outside_simulator.h"

namespace host {

struct FlightGearSourceOptions {
  LinkOptions link;
  // Losing FlightGear (no record for the deadline, a record of another
  // layout, a value that is no finite number or outside its row's range)
  // throws LinkError out of Advance, unless `reconnect` is set (serve):
  // then the variables keep their last good values, the clock goes on at
  // one update's time per update, the status says "simulator lost", and
  // each update listens again without waiting.
  bool reconnect = false;
};

class FlightGearSource final : public OutsideSimulator {
 public:
  // Listens at once (LinkError when it cannot). Without `reconnect` the
  // first Advance waits for FlightGear's first record; with it the source
  // starts lost.
  explicit FlightGearSource(FlightGearSourceOptions options,
                            std::span<const CatalogueRow* const> rows = Catalogue());

  void Attach(Variables& variables) override;
  bool Takes(const CatalogueRow& event) const override { return event.flightgear_effect.any(); }
  // Its writes, queued for the next poll; gated on the KAP140's power.
  void Raise(const CatalogueRow& event, std::uint32_t value) override;
  double Advance() override;
  bool Take(const double* slot, double value) override;
  void Release(const double* slot) override;
  const SourceStatus& status() const override { return status_; }

  // FlightGear's clock at the last record taken (seconds since its flight began).
  double elapsed_s() const { return elapsed_s_; }
  const std::string& address() const { return address_; }
  // The link while FlightGear is heard; null while lost.
  const FlightGearLink* link() const { return heard_ ? link_.get() : nullptr; }

 private:
  const LinkSample* NextSample();
  void Apply(const CatalogueRow& event, std::int32_t value);
  bool Gated(const CatalogueRow& event) const;
  // The property an event needs that the aircraft flying lacks, or null.
  const char* Lacking(const CatalogueRow& event) const;
  int IndexOf(const char* name) const;  // in provided_, -1 none
  void SettlePowerUp();
  void Lose(const std::string& why);
  void SetStatus(bool connected, std::string text);
  std::string Waiting() const;
  std::string HeardText() const;

  FlightGearSourceOptions options_;
  std::span<const CatalogueRow* const> rows_;
  std::vector<const CatalogueRow*> provided_;  // the link's rows, in order
  std::string address_;
  SourceStatus status_;

  std::unique_ptr<FlightGearLink> link_;  // null after a loss, until the next update
  bool heard_ = false;                    // FlightGear's records taken, and none refused since
  bool ever_heard_ = false;
  bool again_ = false;                    // heard after a loss
  std::string refused_shown_;             // the link's refused sender in the status
  std::vector<double*> slots_;            // per provided row
  std::vector<bool> left_;                // per provided row: left to the host
  std::vector<double> latest_;            // per provided row, FlightGear's last good value
  std::vector<unsigned char> available_;  // per provided row: the aircraft has it
  std::vector<const char*> took_;         // per provided row: the property taken
  Variables* variables_ = nullptr;
  std::string refusal_;  // the last event refused, and why
  double elapsed_s_ = 0;
  // A variable coming on (the KAP140's power): events that need it wait.
  struct PowerUp {
    int variable = -1;  // in provided_; -1: none coming on
    double started_s = 0, on_since_s = -1, settle_s = 0;
  } power_up_;
  std::vector<std::pair<const CatalogueRow*, std::int32_t>> waiting_;
};

}  // namespace host
