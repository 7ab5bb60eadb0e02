// What gauges use of the simulator's table, found by working them (as
// host/sim/gauge_usage.h does) in a process apart from panelhost's, so that
// a module whose code faults cannot take the command down, and in a scratch
// folder, so that what the gauges write (a recorder's log) lands nowhere.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host/sim/gauge_usage.h"

namespace host::cli {

// Runs `work` with a fresh scratch folder as the working folder, then goes
// back and removes it.
void InScratchFolder(const std::function<void()>& work);

// The uses of the gauges of these module files, each path as given or made
// absolute from where panelhost started. Throws LoadError for a module that
// cannot be used, or one whose code stopped the process apart.
GaugeUsage UsesApart(const std::vector<std::string>& module_paths);

}  // namespace host::cli
