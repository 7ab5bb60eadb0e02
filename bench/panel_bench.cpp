// Cost of one update of the whole default panel (nav, autopilot, us and kt)
// through the host, beside the floor: the bare formatting of all its texts
// (3 + 2 + 42 + 44), as the gauges' own floors format them.
#include <benchmark/benchmark.h>

#include "host/test_support/thread_allocations.h"
#include "bench/data_panel_flight.h"
#include "bench/text_floors.h"
#include "host/sim/panel_host.h"

namespace {

void PanelUpdateThroughHost(benchmark::State& state) {
  host::PanelHost host;
  host.AddGauge(host.LoadModule(MODULES_DIR "/bearing_readout.so"), "nav");
  host.AddGauge(host.LoadModule(MODULES_DIR "/mode_controller.so"), "autopilot");
  host.AddGauge(host.LoadModule(MODULES_DIR "/test_data_panel.so"), "us");
  host.AddGauge(host.LoadModule(MODULES_DIR "/test_data_panel.so"), "kt");
  bench::SetDataPanelFlight(host, 0);
  host.Update();  // first update outside the count
  double v = 0, wobble = 0;
  const long before = test_support::ThreadAllocations();
  for (auto _ : state) {
    host.variables().Set(25, v);
    host.variables().Set(45, v * 0.5);
    host.variables().Set(550, v * 0.25);
    host.variables().Set(74, 4500 + v);
    host.variables().Set(65, v * 0.5);
    host.variables().Set(106, static_cast<int>(v) & 1);
    host.variables().Set(73, 1524 + wobble);
    host.variables().Set(80, 10 + wobble);
    host.Update();
    v += 17.3;
    wobble = wobble > 50 ? 0 : wobble + 0.37;
  }
  state.counters["allocs_per_update"] = static_cast<double>(test_support::ThreadAllocations() - before) /
                                        static_cast<double>(state.iterations());
}
BENCHMARK(PanelUpdateThroughHost);

void FormatAllPanelTextsFloor(benchmark::State& state) {
  bench::PanelTexts texts;
  for (auto _ : state) {
    texts.FormatOnce();
    benchmark::DoNotOptimize(texts);
  }
}
BENCHMARK(FormatAllPanelTextsFloor);

}  // namespace
