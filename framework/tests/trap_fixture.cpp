// A module for the trap's own tests: the trap and one guarded entry and
// nothing else, so that a test can load copies of it (each copy a trap of
// its own, with handlers of its own) and drive them without a host.
#include <cstdint>

#include "framework/fault_trap.h"
#include "framework/gauge_module.h"

namespace {

enum Action : std::int32_t {
  kNothing = 0,
  kNullWrite = 1,      // write through a null pointer
  kOverflowStack = 2,  // recursion without end
  kThrow = 3,          // an exception out of the body
};

// The sanitizers must not stop these before the processor does.
#define FAULTS_ON_PURPOSE __attribute__((noinline, no_sanitize("address", "undefined")))

FAULTS_ON_PURPOSE void NullWrite() {
  volatile int* volatile target = nullptr;
  *target = 1;
}

volatile int stop_recursion = 0;
FAULTS_ON_PURPOSE int Recurse(int depth) {
  volatile char pad[512];
  pad[depth % 512] = static_cast<char>(depth);
  if (stop_recursion) return pad[0];
  return Recurse(depth + 1) + pad[depth % 512];
}

volatile bool finished = false;

void Body(std::int32_t action) {
  if (action == kNullWrite) NullWrite();
  if (action == kOverflowStack) Recurse(0);
  if (action == kThrow) throw action;
  finished = true;
}

}  // namespace

// Runs the action inside the trap; true when the body ran to its end.
extern "C" GAUGE_EXPORT bool TrapFixtureCall(std::int32_t action) {
  finished = false;
  try {
    gauge::GuardedCall(Body, action);
  } catch (std::int32_t) {
  }
  return finished;
}
