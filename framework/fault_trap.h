// The fault trap a gauge puts around a callback body: a processor fault in
// the body (or in a host service it calls) is caught before anything unwinds,
// the rest of the body is abandoned, the fault is shown to the user and
// appended with a call trace to the crash log, and the call returns normally.
// Each platform layer provides GuardedCall; the pieces it is built from are in
// framework/fault_capture.h.
#pragma once

#include <cstdint>

namespace gauge {

// Runs body(arg) inside the trap. Armed on entry and removed on every way
// out; whatever fault handling the host had is back in force on return.
void GuardedCall(void (*body)(std::int32_t), std::int32_t arg);

}  // namespace gauge
