// How a Linux host takes the fault trap's report. Every module exports
// SetFaultHooks beside Linkage, ImportTable and ModuleBitmap; a host that
// wants the report calls it once after loading the module, before
// module_init. A module whose host never calls it writes the message to
// standard error and its crash log into the working directory.
#pragma once

#include "framework/gauge_module.h"

extern "C" {

struct FaultHooks {
  // Shows a fault's message and caption to the user; returns once the user
  // has seen it. Null: the module writes "<caption>: <text>" to standard error.
  void (*show_message)(const char* text, const char* caption);
  // Asked at each fault: the folder that holds "CorvelAP Crash Log.txt".
  // Null, or a null or empty answer: the working directory.
  const char* (*crash_log_folder)();
};

// Copies the two entries; null puts the module back to its defaults.
GAUGE_EXPORT void SetFaultHooks(const FaultHooks* hooks);
using SetFaultHooksFn = void (*)(const FaultHooks* hooks);
}
