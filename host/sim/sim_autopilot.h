// The simulator's autopilot as this host plays it: the effects of the events
// that the `autopilot` gauge raises. Every Variables starts with them.
//
//   engage / release   the mode's state token := 1 / 0
//   FdToggle           token 792 over (0 -> 1, anything else -> 0)
//   GpsToggle          "(A:GPS DRIVES NAV1:1, bool)" over, the same way
//   AltTargetSet       token 109 := the value read as a signed 32-bit integer
//   VsTargetSet        token 120 := the value read as a signed 32-bit integer
//   65706, 66104, 66107, 66585   recorded, nothing else
//
// "(A:NAV1 HAS LOCALIZER:1, bool)" changes only when a scenario sets it.
#pragma once

#include "host/sim/variables.h"

namespace host {

void InstallAutopilot(Variables& variables);

}  // namespace host
