// The Windows build flies the host's flight only: FlightGear's link (its
// sockets and threads) is built for Linux.
#include "host/cli/sim_option.h"

#include <stdexcept>

namespace host::cli {

const char* const kSimOptionHelp =
    "fly against FlightGear instead of the host's flight (Linux only: this Windows build flies the host's "
    "flight)";

const bool kFlightGearLinkBuilt = false;

std::string CheckSimOption(const std::string&) {
  return "the FlightGear link runs on Linux only; this Windows build flies the host's flight";
}

std::string ReadSimulatorRun(const std::string&, SimulatorRun*) { return {}; }

std::unique_ptr<OutsideSimulator> MakeOutsideSimulator(const std::string&, bool, const SimulatorRun&) {
  throw std::logic_error("--sim is refused when parsed on Windows");
}

}  // namespace host::cli
