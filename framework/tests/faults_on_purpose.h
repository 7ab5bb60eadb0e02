// Faults the trap's tests commit on purpose, each in a function of its own so
// that a trace names it. Each file that includes this gets its own copies (an
// unnamed namespace), so a module's faults happen in that module's code.
#pragma once

namespace {

// The sanitizers must not stop these before the processor does.
#define FAULTS_ON_PURPOSE __attribute__((noinline, no_sanitize("address", "undefined")))

FAULTS_ON_PURPOSE [[maybe_unused]] void NullWrite() {
  volatile int* volatile target = nullptr;
  *target = 1;
}

FAULTS_ON_PURPOSE [[maybe_unused]] void DivideByZero() {
  volatile int numerator = 1, denominator = 0;
  numerator = numerator / denominator;
}

// Recursion without end, until the stack runs out.
[[maybe_unused]] volatile int stop_recursion = 0;
FAULTS_ON_PURPOSE [[maybe_unused]] int Recurse(int depth) {
  volatile char pad[512];
  pad[depth % 512] = static_cast<char>(depth);
  if (stop_recursion) return pad[0];
  return Recurse(depth + 1) + pad[depth % 512];
}

}  // namespace
