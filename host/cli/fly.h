// Flying a simulation to a moment, with what a run does on the way:
// readouts printed, pictures written, a progress line on a terminal.
#pragma once

#include <string>

#include "host/sim/simulation.h"
#include "host/views/render.h"

namespace host::cli {

struct FlyOutputs {
  Simulation::Observer* trace = nullptr;
  double show_every = 0;   // print the readouts every so many seconds
  std::string frames_dir;  // write a picture every `every` seconds
  double every = 0;
  Renderer* renderer = nullptr;
  const PanelLayout* layout = nullptr;
  int frames_written = 0;
};

// Flies until `seconds`, stopping at each multiple of the intervals.
void Fly(Simulation& sim, double seconds, FlyOutputs& out);

}  // namespace host::cli
