// Cost of one panel update of `nav` through the host, beside the floor: the
// bare formatting of its three texts with the same formats.
#include <benchmark/benchmark.h>

#include "host/test_support/thread_allocations.h"
#include "bench/text_floors.h"
#include "host/sim/panel_host.h"

namespace {

void NavUpdateThroughHost(benchmark::State& state) {
  host::PanelHost host;
  host.AddGauge(host.LoadModule(MODULES_DIR "/bearing_readout.so"), "nav");
  double v = 0;
  host.Update();  // first update outside the count
  const long before = test_support::ThreadAllocations();
  for (auto _ : state) {
    host.variables().Set(25, v);
    host.variables().Set(45, v * 0.5);
    host.variables().Set(550, v * 0.25);
    host.Update();
    v += 17.3;
  }
  state.counters["allocs_per_update"] = static_cast<double>(test_support::ThreadAllocations() - before) /
                                        static_cast<double>(state.iterations());
}
BENCHMARK(NavUpdateThroughHost);

void FormatThreeTextsFloor(benchmark::State& state) {
  char out[3][32];
  double v = 0;
  for (auto _ : state) {
    bench::FormatNavTexts(out, v);
    benchmark::DoNotOptimize(out);
    v += 17.3;
  }
}
BENCHMARK(FormatThreeTextsFloor);

}  // namespace

BENCHMARK_MAIN();
