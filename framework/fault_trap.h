// The fault trap a gauge puts around a callback body: a processor fault in
// the body (or in a host service it calls) is caught before anything unwinds,
// the rest of the body is abandoned, the fault is shown to the user and
// appended with a call trace to the crash log, and the call returns normally.
// Each platform layer provides GuardedCall; the pieces it is built from are in
// framework/fault_capture.h.
#pragma once

#include <cstdint>

namespace gauge {

// Runs body(arg) inside the trap. Only the calling thread's faults, and only
// until the body returns, are the trap's; every other fault goes to whatever
// fault handling the host had. On Linux the handlers stay installed from the
// first guarded call until the module is unloaded (framework/posix/fault_trap.cpp).
void GuardedCall(void (*body)(std::int32_t), std::int32_t arg);

}  // namespace gauge
