// A module for the trap's own tests: the trap and one guarded entry and
// nothing else, so that a test can load copies of it (each copy a trap of
// its own, with handlers of its own) and drive them without a host.
#include <cstdint>

#include "framework/fault_trap.h"
#include "framework/gauge_module.h"
#include "framework/tests/faults_on_purpose.h"

namespace {

enum Action : std::int32_t {
  kNothing = 0,
  kNullWrite = 1,      // write through a null pointer
  kOverflowStack = 2,  // recursion without end
  kThrow = 3,          // an exception out of the body
};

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
