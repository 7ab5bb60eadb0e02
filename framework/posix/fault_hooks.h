// How a Linux host takes the fault trap's report. Every module exports
// SetFaultHooks beside Linkage, ImportTable and ModuleBitmap; a host that
// wants the report calls it once after loading the module, before
// module_init. A module whose host never calls it writes the message to
// standard error and its crash log into the working directory.
#pragma once

#include "framework/gauge_module.h"
#include "framework/fault_hooks_abi.h"

extern "C" {

// Copies the two entries; null puts the module back to its defaults.
GAUGE_EXPORT void SetFaultHooks(const FaultHooks* hooks);
}
