// Cost of one panel update of `us` and of `kt` through the host, beside the
// floor of formatting their texts alone, and the cost of an update that
// writes a log row. Allocations are counted per update.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/alloc_counter.h"
#include "host/sim/panel_host.h"

namespace {

constexpr char kModule[] = MODULES_DIR "/test_data_panel.so";

// The tokens the readouts bind, with a flight-like value each.
const struct {
  int token;
  double value;
} kFlight[] = {
    {2, 25600},   {64, 5000},  {65, 650},   {67, 0},      {69, 28},     {73, 1524},  {78, -2.5},
    {80, 10},     {84, 90},    {341, 15},   {342, 16210}, {351, 700},   {385, 20},   {386, 60},
    {390, 2400},  {391, 2116}, {402, 6e5},  {404, 1900},  {409, 12},    {415, 800},  {416, 640},
    {417, 600},   {418, 8640}, {421, 360},  {567, 1300},  {624, 95.8},  {625, 98.1}, {626, 96.2},
    {627, 98.4},  {630, 1.42}, {633, 420},  {700, 7},     {702, 910},   {703, 0.52}, {732, 432000},
    {782, -0.02}, {784, 0.03}, {786, 0.01}, {789, 0.07},  {790, 0.004}, {795, 0.25},
};

void SetFlight(host::PanelHost& host, double wobble) {
  for (const auto& f : kFlight) host.variables().Set(f.token, f.value + wobble);
}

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
  SetFlight(host, 0);
  host.Update();  // first update outside the count
  double wobble = 0;
  std::uint64_t before = bench::Allocations();
  for (auto _ : state) {
    host.variables().Set(73, 1524 + wobble);
    host.variables().Set(80, 10 + wobble);
    host.Update();
    wobble = wobble > 50 ? 0 : wobble + 0.37;  // values stay flight-like
  }
  state.counters["allocs_per_update"] =
      static_cast<double>(bench::Allocations() - before) / static_cast<double>(state.iterations());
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
    int i = 0;
    for (int k = 0; k < 13; ++k) std::snprintf(out[i++], 32, "%5d", static_cast<int>(v * 3.28084));
    for (int k = 0; k < 19 + extra; ++k) std::snprintf(out[i++], 32, "%5.1f", v * 57.29578);
    for (int k = 0; k < 3; ++k) std::snprintf(out[i++], 32, "%5.2f", v * 0.0015889);
    std::snprintf(out[i++], 32, "%5.3f", v * 0.00004883);
    for (int k = 0; k < 3; ++k) std::snprintf(out[i++], 32, "%4dF", static_cast<int>(v - 459.7));
    std::snprintf(out[i++], 32, "%4dC", static_cast<int>((v - 492) * 0.5555555555555556));
    std::snprintf(out[i++], 32, "%4.1fF", v * 1.8 + 32);
    std::snprintf(out[i++], 32, "%5d", 7);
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
  SetFlight(host, 0);
  host.Update();
  host.Mouse(us.index, 55, 9, MouseClick);
  double tick = 0;
  std::uint64_t before = bench::Allocations();
  for (auto _ : state) {
    host.variables().Set(1, tick += 9);
    host.Update();
  }
  state.counters["allocs_per_update"] =
      static_cast<double>(bench::Allocations() - before) / static_cast<double>(state.iterations());
  host.Mouse(us.index, 55, 9, MouseClick);
}
BENCHMARK(UsUpdateWritingALogRow);

}  // namespace
