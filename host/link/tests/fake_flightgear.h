// A stand-in for FlightGear's side of the link on 127.0.0.1: it sends
// records of the link's layout from a table of value texts (from a thread of
// its own, as FlightGear on every frame, or only when the test says), takes
// the sets on its input ports, and sends whatever bytes a test wants from
// the same sender, from a restarted one or from another.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/link/flightgear_protocol.h"

namespace host::testing {

struct FakeFlightGearScript {
  std::map<std::string, std::string> values;  // property -> its text in the records; others "0"
  bool sending = true;                        // a record every few milliseconds; false: only Send*()
  bool apply_sets = true;                     // a set changes what its property reads, as FlightGear
};

class FakeFlightGear {
 public:
  explicit FakeFlightGear(FakeFlightGearScript script, const FlightGearLayout& layout);
  ~FakeFlightGear();
  // The link's port; the sets arrive at the ones after it.
  int port() const;

  // What `property` reads from now on (while sending, returns once a record
  // holding it went out).
  void SetValue(const std::string& property, const std::string& text);
  // Stops and resumes the records (a stall).
  void SetSending(bool sending);
  // The record of the present values.
  std::string Record() const;
  // A datagram from the fake's sender.
  void Send(std::string_view datagram);
  // From a new sender (a restarted FlightGear sends from a new port).
  void Restart();
  // A datagram from another sender on this machine.
  void SendFromElsewhere(std::string_view datagram);
  // The sets received so far, "property value", in order; waits (briefly)
  // until there are `count`.
  std::vector<std::string> sets() const;
  bool WaitForSets(std::size_t count) const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace host::testing
