// What a Linux host and a module both see of the fault trap's hooks: the
// record the host hands over and the type of the export that takes it. The
// host includes only this, never the module side's headers.
#pragma once

extern "C" {

struct FaultHooks {
  // Shows a fault's message and caption to the user; returns once the user
  // has seen it. Null: the module writes "<caption>: <text>" to standard error.
  void (*show_message)(const char* text, const char* caption);
  // Asked at each fault: the folder that holds "CorvelAP Crash Log.txt".
  // Null, or a null or empty answer: the working directory.
  const char* (*crash_log_folder)();
};

// The export every module holds beside Linkage, ImportTable and ModuleBitmap.
using SetFaultHooksFn = void (*)(const FaultHooks* hooks);
constexpr const char kSetFaultHooksName[] = "SetFaultHooks";
}
