// A recording as the source of the simulator's variables: the panel core
// re-flies the very gauges from what they were given, so that every update
// shows what it showed in flight. The recording's values are set before each
// update as they were; a person's presses between updates are made again
// where they were made; the scenario's presses and test hooks become a
// scenario of their own at their updates.
#pragma once

#include <memory>
#include <string>

#include "host/records/recording.h"
#include "host/sim/outside_simulator.h"
#include "host/sim/simulation.h"

namespace host {

class ReplaySource final : public OutsideSimulator {
 public:
  explicit ReplaySource(const Recording& recording);
  // The host whose gauges a person's presses go to (before the first Step).
  void set_host(PanelHost* host) { host_ = host; }

  void Attach(Variables& variables) override;
  bool Takes(const CatalogueRow& event) const override;
  void Raise(const CatalogueRow&, std::uint32_t) override {}
  double Advance() override;
  // What the recording holds stands: a page does not change it.
  bool Take(const double*, double) override { return true; }
  void Release(const double*) override {}
  const SourceStatus& status() const override { return status_; }

 private:
  void Apply(std::size_t begin, std::size_t end);

  const Recording& r_;
  PanelHost* host_ = nullptr;
  std::vector<double*> slots_;  // per recorded variable
  long calls_ = 0;              // Advance calls made; the first is before the install
  std::size_t next_action_ = 0;
  double now_ = 0;
  SourceStatus status_;
};

// The simulation that re-flies `recording` with the modules of
// `modules_dir`, whose files must be the recorded ones byte for byte.
// Throws RecordingError naming the recording and what does not fit.
std::unique_ptr<Simulation> MakeReplay(const Recording& recording, const std::string& modules_dir,
                                       const std::string& crash_log_folder = {});

// Re-flies the whole recording, `after` seeing every update; checks that
// each update raised the events the recording says it raised, and throws
// RecordingError where the replay went another way.
void Replay(const Recording& recording, Simulation& sim, Simulation::Observer* after = nullptr);

}  // namespace host
