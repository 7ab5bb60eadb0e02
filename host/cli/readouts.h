// What panelhost prints of a flight on the terminal: every gauge's readouts,
// a gauge to a line, and the gauges' fault reports.
#pragma once

#include <string>

#include "host/sim/simulation.h"

namespace host::cli {

// Every live gauge's readout texts: the gauge's label, then its texts in
// aligned columns, wrapped under themselves so that no line is wider than
// `columns`. Each line ends in a newline.
std::string FormatReadouts(const PanelHost& host, std::size_t columns = 120);

// A gauge's fault report on standard error, as its message box would show it.
void PrintFault(Simulation& sim, const FaultNotice& fault);

// The end of a run: updates, time, events, faults and the readouts.
void PrintSummary(Simulation& sim);

}  // namespace host::cli
