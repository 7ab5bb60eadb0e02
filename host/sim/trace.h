// The trace of a flight: after every update one JSON object on a line of its
// own, with the simulated time, every gauge's elements, and the events,
// mouse events and fault reports since the previous line (README: "The
// trace").
#pragma once

#include <cstdint>
#include <ostream>

#include "host/sim/simulation.h"

namespace host {

class TraceWriter : public Simulation::Observer {
 public:
  explicit TraceWriter(std::ostream& out) : out_(out) {}
  void AfterUpdate(Simulation& sim) override;

 private:
  std::ostream& out_;
  std::size_t events_traced_ = 0;
  std::uint64_t faults_traced_ = 0;
};

}  // namespace host
