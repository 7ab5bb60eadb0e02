// Cost of pictures and of long flights.
//   PanelFrame        one picture of the default panel after an update,
//   PanelFrameNoText  the floor: the same bitmaps composited, boxes without text,
//   PngEncode         encoding that picture as PNG (into memory),
//   HourOfFlight      64,800 updates of the default panel flying the default
//                     scenario (then straight on), flight model and all, the
//                     recorder on throughout, no pictures and no trace,
//   HourOfCallbacks   the same number of panel updates, recorder on, with
//                     nothing else: the gauges' callbacks through the host.
// The recorder's log goes to a scratch folder.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "bench/text_floors.h"
#include "host/views/render.h"
#include "host/sim/simulation.h"

namespace {

// Runs in a scratch folder while it lives, so that data_log.txt lands there.
class ScratchFolder {
 public:
  ScratchFolder() : previous_(std::filesystem::current_path()) {
    std::string dir = (std::filesystem::temp_directory_path() / "render-bench-XXXXXX").string();
    if (mkdtemp(dir.data())) {
      dir_ = dir;
      std::filesystem::current_path(dir_);
    }
  }
  ~ScratchFolder() {
    std::filesystem::current_path(previous_);
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

 private:
  std::filesystem::path previous_, dir_;
};

// The default flight with the recorder left on to the end.
host::Scenario RecordingFlight() {
  host::Scenario s = host::ParseScenario(host::DefaultScenarioText(), "default");
  std::erase_if(s.commands, [](const host::ScenarioCommand& c) {
    return c.kind == host::ScenarioCommand::kEnd ||
           (c.kind == host::ScenarioCommand::kMouse && c.target == "kt");
  });
  return s;
}

void Frame(benchmark::State& state, bool text) {
  ScratchFolder scratch;
  host::PanelConfig panel = host::ParsePanel(host::DefaultPanelText(), "default");
  host::Simulation sim(panel, MODULES_DIR, host::ParseScenario(host::DefaultScenarioText(), "default"));
  sim.Run(120, nullptr);
  host::Renderer renderer;
  renderer.draw_text = text;
  const host::PanelLayout layout = host::LayOut(panel, sim.host());
  renderer.RenderPanel(sim.host(), layout);  // fonts and bitmaps loaded outside the count
  for (auto _ : state) benchmark::DoNotOptimize(renderer.RenderPanel(sim.host(), layout));
}
void PanelFrame(benchmark::State& state) { Frame(state, true); }
void PanelFrameNoText(benchmark::State& state) { Frame(state, false); }
BENCHMARK(PanelFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(PanelFrameNoText)->Unit(benchmark::kMicrosecond);

void PngEncode(benchmark::State& state) {
  ScratchFolder scratch;
  host::PanelConfig panel = host::ParsePanel(host::DefaultPanelText(), "default");
  host::Simulation sim(panel, MODULES_DIR, host::ParseScenario(host::DefaultScenarioText(), "default"));
  sim.Run(120, nullptr);
  host::Renderer renderer;
  cairo_surface_t* picture = renderer.RenderPanel(sim.host(), host::LayOut(panel, sim.host()));
  std::vector<unsigned char> png;
  png.reserve(1 << 20);
  std::size_t bytes = 0;
  for (auto _ : state) {
    png.clear();
    cairo_surface_write_to_png_stream(
        picture,
        [](void* closure, const unsigned char* data, unsigned int length) {
          auto* out = static_cast<std::vector<unsigned char>*>(closure);
          out->insert(out->end(), data, data + length);
          return CAIRO_STATUS_SUCCESS;
        },
        &png);
    bytes = png.size();
  }
  state.counters["png_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(PngEncode)->Unit(benchmark::kMicrosecond);

constexpr double kHour = 3600;

void HourOfFlight(benchmark::State& state) {
  ScratchFolder scratch;
  for (auto _ : state) {
    host::Simulation sim(host::ParsePanel(host::DefaultPanelText(), "default"), MODULES_DIR,
                         RecordingFlight());
    sim.Run(kHour - 1.0 / host::kUpdatesPerSecond, nullptr);  // updates 0 .. 64,799
    state.counters["updates"] = static_cast<double>(sim.updates());
  }
}
BENCHMARK(HourOfFlight)->Unit(benchmark::kMillisecond)->Iterations(1);

void HourOfCallbacks(benchmark::State& state) {
  ScratchFolder scratch;
  for (auto _ : state) {
    host::Simulation sim(host::ParsePanel(host::DefaultPanelText(), "default"), MODULES_DIR, host::Scenario{},
                         false);
    host::PanelHost& panel = sim.host();
    panel.Mouse(panel.FindGauge("us")->index, 55, 9, MouseClick);  // recording on
    const long updates = static_cast<long>(kHour * host::kUpdatesPerSecond);
    for (long i = 0; i < updates; ++i) {
      panel.variables().Set(1, static_cast<double>(i));  // the tick count drives the recorder
      panel.Update();
    }
    state.counters["updates"] = static_cast<double>(updates);
  }
}
BENCHMARK(HourOfCallbacks)->Unit(benchmark::kMillisecond)->Iterations(1);

// The floor of an hour: formatting every text of the panel 64,800 times with
// the gauges' formats and nothing else (gauge_bench's FormatAllPanelTextsFloor).
void HourOfTextFloor(benchmark::State& state) {
  char nav[3][32], autopilot[2][32], us[48][32], kt[48][32];
  for (auto _ : state) {
    double v = 0, w = 1.5;
    const long updates = static_cast<long>(kHour * host::kUpdatesPerSecond);
    for (long i = 0; i < updates; ++i) {
      bench::FormatNavTexts(nav, v);
      bench::FormatAutopilotTexts(autopilot, v);
      bench::FormatDataPanelTexts(us, w, 0);
      bench::FormatDataPanelTexts(kt, w, 2);
      benchmark::DoNotOptimize(nav);
      benchmark::DoNotOptimize(autopilot);
      benchmark::DoNotOptimize(us);
      benchmark::DoNotOptimize(kt);
      v += 17.3;
      w = w > 50 ? 1.5 : w + 0.37;
    }
    state.counters["updates"] = static_cast<double>(updates);
  }
}
BENCHMARK(HourOfTextFloor)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
