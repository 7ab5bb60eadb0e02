// Where each event the gauges raise ends, chosen once here: in an outside
// simulator that takes it (FlightGear's writes), or else in the host's own
// effect of its catalogue row, which changes the row it names (engage 1,
// release 0, toggle over, set-target to the value as a signed 32-bit
// integer, step-course by the value in thousandths of a degree); every other
// event is recorded and changes nothing.
#pragma once

#include "host/sim/variables.h"

namespace host {
class OutsideSimulator;
}

namespace host {

// Sets the effect of every catalogue event that has one; with `outside`,
// the events it takes go to it instead.
void InstallEventEffects(Variables& variables, OutsideSimulator* outside = nullptr);

}  // namespace host
