// Cost of one panel update of `us` and of `kt` through the host, beside the
// floor of formatting their texts alone, and the cost of an update that
// writes a log row. Allocations are counted per update.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "host/test_support/thread_allocations.h"
#include "bench/data_panel_flight.h"
#include "bench/text_floors.h"
#include "host/sim/panel_host.h"

namespace {

constexpr char kModule[] = MODULES_DIR "/test_data_panel.so";

// A scratch directory as the current one, for the recorder's file.
class ScratchDir {
 public:
  ScratchDir() : previous_(std::filesystem::current_path()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "tdp-bench-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
    std::filesystem::current_path(path_);
  }
  ~ScratchDir() {
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(path_);
  }

 private:
  std::filesystem::path previous_, path_;
};

// Updates between samples: the tick count stays put, so the samplers only
// refresh the tick variable.
void UpdateThroughHost(benchmark::State& state, const char* gauge) {
  host::PanelHost host;
  host.AddGauge(host.LoadModule(kModule), gauge);
  bench::SetDataPanelFlight(host, 0);
  host.Update();  // first update outside the count
  double wobble = 0;
  const long before = test_support::ThreadAllocations();
  for (auto _ : state) {
    host.variables().Set(73, 1524 + wobble);
    host.variables().Set(80, 10 + wobble);
    host.Update();
    wobble = wobble > 50 ? 0 : wobble + 0.37;  // values stay flight-like
  }
  state.counters["allocs_per_update"] = static_cast<double>(test_support::ThreadAllocations() - before) /
                                        static_cast<double>(state.iterations());
}
void UsUpdateThroughHost(benchmark::State& state) { UpdateThroughHost(state, "us"); }
void KtUpdateThroughHost(benchmark::State& state) { UpdateThroughHost(state, "kt"); }
BENCHMARK(UsUpdateThroughHost);
BENCHMARK(KtUpdateThroughHost);

// The floor: the texts of one update formatted with the readouts' formats and
// nothing else (42 formattings for us, 44 for kt).
void FormatTexts(benchmark::State& state, int extra) {
  char out[48][32];
  double v = 1.5;
  for (auto _ : state) {
    bench::FormatDataPanelTexts(out, v, extra);
    benchmark::DoNotOptimize(out);
    v = v > 50 ? 1.5 : v + 0.37;
  }
}
void UsFormatTextsFloor(benchmark::State& state) { FormatTexts(state, 0); }
void KtFormatTextsFloor(benchmark::State& state) { FormatTexts(state, 2); }
BENCHMARK(UsFormatTextsFloor);
BENCHMARK(KtFormatTextsFloor);

// An update of `us` that takes a roll sample and writes (and flushes) a row.
void UsUpdateWritingALogRow(benchmark::State& state) {
  ScratchDir dir;
  host::PanelHost host;
  host::GaugeInstance& us = host.AddGauge(host.LoadModule(kModule), "us");
  bench::SetDataPanelFlight(host, 0);
  host.Update();
  host.Mouse(us.index, 55, 9, MouseClick);
  double tick = 0;
  const long before = test_support::ThreadAllocations();
  for (auto _ : state) {
    host.variables().Set(1, tick += 9);
    host.Update();
  }
  state.counters["allocs_per_update"] = static_cast<double>(test_support::ThreadAllocations() - before) /
                                        static_cast<double>(state.iterations());
  host.Mouse(us.index, 55, 9, MouseClick);
}
BENCHMARK(UsUpdateWritingALogRow);

}  // namespace
