// Flying a simulation to a moment, with what a run does on the way:
// readouts printed, pictures written, a progress line on a terminal.
#pragma once

#include <functional>
#include <string>

#include "host/sim/simulation.h"
#include "host/views/panel_picture.h"

namespace host::cli {

struct FlyOutputs {
  Simulation::Observer* trace = nullptr;
  double show_every = 0;   // print the readouts every so many seconds
  std::string frames_dir;  // write a picture every `every` seconds
  double every = 0;
  PanelPicture* pictures = nullptr;
  const PanelLayout* layout = nullptr;
  int frames_written = 0;
  // In real time, 18 updates a second (flying against an outside
  // simulator, whose clock is its own); `stop`, when given, is asked about
  // once a second and ends the flight early when it says so.
  bool paced = false;
  std::function<bool()> stop;
};

// Flies until `seconds` (may be infinite when paced), stopping at each
// multiple of the intervals.
void Fly(Simulation& sim, double seconds, FlyOutputs& out);

}  // namespace host::cli
