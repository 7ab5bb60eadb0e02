// A simulator outside the host that a Simulation flies the panel against
// (FlightGear: host/link/flightgear_source.h). It gives the catalogue
// variables it knows their values and the simulated time, and takes the
// events the gauges raise; the host's flight model stays out.
#pragma once

#include <cstdint>
#include <string>

#include "host/sim/catalogue.h"
#include "host/sim/variables.h"

namespace host {

// Where the variables come from, for people: the command line and the page.
struct SourceStatus {
  bool outside = false;       // an outside simulator, not the host's own flight
  bool connected = true;      // false while the outside simulator is lost, or not yet heard
  bool waiting = false;       // not yet heard at all: nothing was lost
  std::string text;           // "FlightGear at 127.0.0.1:5401", "simulator lost: ..."
  std::uint64_t changes = 0;  // counts changes, so that a viewer republishes only then
};

class OutsideSimulator {
 public:
  virtual ~OutsideSimulator() = default;

  // Once, before anything else: the variables it writes.
  virtual void Attach(Variables& variables) = 0;
  // Whether an event ends in it rather than in the host's own effect,
  // asked once at start (InstallEventEffects); Raise then takes each one
  // the gauges raise, with its value.
  virtual bool Takes(const CatalogueRow& event) const = 0;
  virtual void Raise(const CatalogueRow& event, std::uint32_t value) = 0;
  // At the start of every update: the newest values into the variables it
  // provides (and has not been told to leave); returns the simulated seconds
  // gone by since the previous call. Throws what it cannot recover from.
  virtual double Advance() = 0;
  // A scenario or a page sets the variable at `slot`: true when the
  // outside simulator takes the value itself (the variable stays its own);
  // false when it cannot, and leaves the variable to the host from then on.
  virtual bool Take(const double* slot, double value) = 0;
  // Hands a variable left to the host back to the outside simulator.
  virtual void Release(const double* slot) = 0;

  virtual const SourceStatus& status() const = 0;
};

}  // namespace host
