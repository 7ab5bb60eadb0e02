// The simulator's answer to the events the gauges raise, as this host plays
// it: each event row of the catalogue with an effect changes the row it names
// (engage 1, release 0, toggle over, set-target to the value as a signed
// 32-bit integer); every other event is recorded and changes nothing.
#pragma once

#include "host/sim/variables.h"

namespace host {

// Sets the effect of every catalogue event that has one.
void InstallEventEffects(Variables& variables);

}  // namespace host
