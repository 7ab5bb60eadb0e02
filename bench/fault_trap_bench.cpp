// Cost of the fault trap: a guarded call that does not fault, beside the
// same body called bare, and a whole faulting call with its report.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "host/test_support/thread_allocations.h"
#include "framework/fault_capture.h"
#include "framework/fault_trap.h"
#include "framework/posix/fault_hooks.h"

namespace {

volatile std::int32_t sink;
__attribute__((noinline)) void Body(std::int32_t arg) { sink = arg; }
__attribute__((noinline, no_sanitize("address", "undefined"))) void FaultingBody(std::int32_t) {
  volatile int* volatile target = nullptr;
  *target = 1;
}

void BareCall(benchmark::State& state) {
  void (*volatile body)(std::int32_t) = Body;
  for (auto _ : state) body(1);
}
BENCHMARK(BareCall);

void GuardedCallNoFault(benchmark::State& state) {
  gauge::GuardedCall(Body, 1);  // the thread's first call, which installs the handlers, outside the count
  const long before = test_support::ThreadAllocations();
  for (auto _ : state) gauge::GuardedCall(Body, 1);
  state.counters["allocs_per_call"] = static_cast<double>(test_support::ThreadAllocations() - before) /
                                      static_cast<double>(state.iterations());
}
BENCHMARK(GuardedCallNoFault);

void Quiet(const char*, const char*) {}
std::string folder;
const char* Folder() { return folder.c_str(); }

// A fault, its walk, the message through the hook and one record appended.
void GuardedCallFaulting(benchmark::State& state) {
  folder = (std::filesystem::temp_directory_path() / ("fault_bench_" + std::to_string(getpid()))).string();
  std::filesystem::create_directories(folder);
  const FaultHooks hooks = {Quiet, Folder};
  SetFaultHooks(&hooks);
  for (auto _ : state) gauge::GuardedCall(FaultingBody, 1);
  SetFaultHooks(nullptr);
  std::filesystem::remove_all(folder);
}
BENCHMARK(GuardedCallFaulting);

}  // namespace
