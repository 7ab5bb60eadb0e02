// Cost of one panel update of `autopilot` through the host (the supervisor's
// fourteen refreshes and one evaluation, then the fourteen element
// callbacks), beside the floor: the bare formatting of its two texts.
#include <benchmark/benchmark.h>

#include "host/test_support/thread_allocations.h"
#include "bench/text_floors.h"
#include "host/sim/panel_host.h"

namespace {

void AutopilotUpdateThroughHost(benchmark::State& state) {
  host::PanelHost host;
  host.AddGauge(host.LoadModule(MODULES_DIR "/mode_controller.so"), "autopilot");
  double v = 0;
  host.Update();  // first update outside the count
  const long before = test_support::ThreadAllocations();
  for (auto _ : state) {
    host.variables().Set(74, 4500 + v);
    host.variables().Set(65, v * 0.5);
    host.variables().Set(106, static_cast<int>(v) & 1);
    host.Update();
    v += 17.3;
  }
  state.counters["allocs_per_update"] = static_cast<double>(test_support::ThreadAllocations() - before) /
                                        static_cast<double>(state.iterations());
}
BENCHMARK(AutopilotUpdateThroughHost);

void FormatTwoAutopilotTextsFloor(benchmark::State& state) {
  char out[2][32];
  double v = 0;
  for (auto _ : state) {
    bench::FormatAutopilotTexts(out, v);
    benchmark::DoNotOptimize(out);
    v += 17.3;
  }
}
BENCHMARK(FormatTwoAutopilotTextsFloor);

}  // namespace
