// Whoever keeps what the gauges are given (a recording of the flight): the
// panel core tells it, as they happen, each call it makes into the gauges and
// when the flight's clock moves, so that the same calls with the same
// variables can be made again. The core knows only this interface, never who
// keeps it. Every method is called on the simulation's thread.
#pragma once

#include <cstdint>
#include <string_view>

namespace host {

class OutsideSimulator;
class PanelHost;
enum class ServiceFault;

// Who made a call into the gauges.
enum class CallOrigin : std::uint8_t {
  kPanel,     // the host itself: install, the panel update
  kScenario,  // a scenario's command
  kPilot,     // a person, through a page
};

struct GaugeCall {
  enum Kind : std::uint8_t {
    kInstall,       // a gauge put on the panel: install, initialize, ServiceInstall
    kMouse,         // a mouse event at a face point
    kUpdate,        // a panel update of every gauge
    kServiceFault,  // the host's test hook armed or disarmed
  } kind = kUpdate;
  CallOrigin origin = CallOrigin::kPanel;
  int gauge = -1;           // kInstall, kMouse
  int x = 0, y = 0;         // kMouse, face pixels
  std::uint32_t event = 0;  // kMouse
  ServiceFault fault{};     // kServiceFault
  bool reached = false;     // kMouse, in After: a callback was called
};

class FlightJournal {
 public:
  virtual ~FlightJournal() = default;
  // Once, with the source in place and before the first gauge is put up.
  virtual void Begin(PanelHost& host, const OutsideSimulator* outside) = 0;
  // A Step begins (`update` is its number), and its clock is known: the
  // variables of the source are in place from Clock on.
  virtual void Stepping(long update) = 0;
  virtual void Clock(double t) = 0;
  // Around each call into the gauges; in Before the variables hold what the
  // call is given.
  virtual void Before(const GaugeCall& call) = 0;
  virtual void After(const GaugeCall& call) = 0;
  // A person's input by name (a page's set), as given.
  virtual void Input(std::string_view name, double value) = 0;
  // A mark at the current update ("pilot": the pilot's own words). False
  // when it is kept nowhere.
  virtual bool Mark(std::string_view kind, std::string_view text) {
    (void)kind, (void)text;
    return false;
  }
};

}  // namespace host
