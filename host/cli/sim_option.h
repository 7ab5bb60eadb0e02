// --sim: the outside simulator a flight may fly against instead of the
// host's flight. FlightGear's link runs on Linux (sim_option.cpp); the
// Windows build names the option and refuses it (win32/sim_option.cpp).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/sim/outside_simulator.h"

namespace host::cli {

// The option's help text.
extern const char* const kSimOptionHelp;
// Whether this build flies against FlightGear at all.
extern const bool kFlightGearLinkBuilt;

// Empty when `text` is a --sim value this build takes, else why not.
std::string CheckSimOption(const std::string& text);

// What the protocol files panelhost flightgear-options wrote say of the
// run: its key, and the aircraft they were made for (its name and what its
// files declare; no name: any aircraft).
struct SimulatorRun {
  std::string key;
  std::string aircraft;
  std::vector<std::string> declares;
};
// Reads them from `data_folder` into `run`; "" or why it cannot.
std::string ReadSimulatorRun(const std::string& data_folder, SimulatorRun* run);

// The outside simulator that a checked `text` names, connected, taking only
// records of `run` (its key, its aircraft's layout). With `reconnect`, a
// lost simulator is waited for; otherwise losing it throws.
std::unique_ptr<OutsideSimulator> MakeOutsideSimulator(const std::string& text, bool reconnect,
                                                       const SimulatorRun& run);

}  // namespace host::cli
