// Cost of pictures and of long flights.
//   PanelFrame        one picture of the default panel after an update,
//   PanelFrameNoText  the floor: the same bitmaps composited, boxes without text,
//   PngEncode         encoding that picture as PNG (into memory),
//   WebPaint/pages    what the web view paints after an update of the
//                     default flight, for the pages open: 0 a desktop's page
//                     of the panel at 1x; 1 that and a phone's page of nav at
//                     its own pixels, 8x; 2 the whole panel at 3x (what a
//                     phone showing nav cost when the panel was painted at
//                     the largest scale asked, 3x at most).
//                     The ratios 1:0 and 2:0 are the figures, not the times.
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
#include "host/views/panel_frames.h"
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
  host::Scenario s = host::BuiltInFlight(MODULES_DIR);
  std::erase_if(s.commands, [](const host::ScenarioCommand& c) {
    return c.kind == host::ScenarioCommand::kEnd ||
           (c.kind == host::ScenarioCommand::kMouse && c.target == "kt");
  });
  return s;
}

void Frame(benchmark::State& state, bool text) {
  ScratchFolder scratch;
  host::PanelConfig panel = host::ParsePanel(host::DefaultPanelText(MODULES_DIR), "default");
  host::Simulation sim(panel, MODULES_DIR, host::BuiltInFlight(MODULES_DIR));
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
  host::PanelConfig panel = host::ParsePanel(host::DefaultPanelText(MODULES_DIR), "default");
  host::Simulation sim(panel, MODULES_DIR, host::BuiltInFlight(MODULES_DIR));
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

void WebPaint(benchmark::State& state) {
  ScratchFolder scratch;
  host::PanelConfig panel = host::ParsePanel(host::DefaultPanelText(MODULES_DIR), "default");
  host::Simulation sim(panel, MODULES_DIR, host::BuiltInFlight(MODULES_DIR));
  sim.Run(20, nullptr);
  host::PanelHost& host = sim.host();
  const std::size_t gauges = host.gauges().size();
  int width = 0, height = 0;
  for (const auto& g : host.gauges()) {
    width = std::max(width, g->box.x + g->box.width + 10);
    height = std::max(height, g->box.y + g->box.height + 10);
  }
  std::vector<host::PanelCanvas> canvases(1);
  canvases[0].region = {0, 0, width, height};
  canvases[0].shown.assign(gauges, 1);
  if (state.range(0) == 1) {
    const host::GaugeInstance& nav = *host.FindGauge("nav");
    canvases.emplace_back();
    canvases[1].region = nav.box;
    canvases[1].scale = 8;
    canvases[1].shown.assign(gauges, 0);
    canvases[1].shown[nav.index] = 1;
  }
  if (state.range(0) == 2) canvases[0].scale = 3;
  host::Renderer renderer;
  host::PanelChanges changes;
  changes.Reset(host);
  std::vector<char> changed;
  std::vector<host::Box> painted;
  changes.Look(host, changed);
  for (auto& c : canvases) renderer.PaintCanvas(c, host, changed, true, &painted);
  long paintings = 0;
  for (auto _ : state) {
    state.PauseTiming();
    sim.Step();
    state.ResumeTiming();
    if (!changes.Look(host, changed)) continue;
    for (auto& c : canvases) renderer.PaintCanvas(c, host, changed, false, &painted);
    ++paintings;
  }
  state.counters["painted_share"] = static_cast<double>(paintings) / static_cast<double>(state.iterations());
}
BENCHMARK(WebPaint)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

constexpr double kHour = 3600;

void HourOfFlight(benchmark::State& state) {
  ScratchFolder scratch;
  for (auto _ : state) {
    host::Simulation sim(host::ParsePanel(host::DefaultPanelText(MODULES_DIR), "default"), MODULES_DIR,
                         RecordingFlight());
    sim.Run(kHour - 1.0 / host::kUpdatesPerSecond, nullptr);  // updates 0 .. 64,799
    state.counters["updates"] = static_cast<double>(sim.updates());
  }
}
BENCHMARK(HourOfFlight)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same hour without the flight: every catalogue variable and expression
// is set to what the flight gave it at that update (recorded beforehand,
// outside the count), then the panel updates. So the gauges format the same
// values as in HourOfFlight, and the difference is the flight's own cost.
class VariableRecorder : public host::Simulation::Observer {
 public:
  explicit VariableRecorder(host::Variables& variables) {
    for (const host::CatalogueRow* row : host::Catalogue())
      if (double* slot = variables.SlotOf(*row)) slots_.push_back(slot);
  }
  void AfterUpdate(host::Simulation&) override {
    for (const double* slot : slots_) values.push_back(*slot);
  }
  std::size_t width() const { return slots_.size(); }
  std::vector<double> values;  // update after update, one per slot

 private:
  std::vector<double*> slots_;
};

void HourOfCallbacks(benchmark::State& state) {
  ScratchFolder scratch;
  const long updates = static_cast<long>(kHour * host::kUpdatesPerSecond);
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<double> recorded;
    std::size_t width = 0;
    {
      host::Simulation flight(host::ParsePanel(host::DefaultPanelText(MODULES_DIR), "default"), MODULES_DIR,
                              RecordingFlight());
      VariableRecorder recorder(flight.host().variables());
      flight.Run(kHour - 1.0 / host::kUpdatesPerSecond, &recorder);
      recorded = std::move(recorder.values);
      width = recorder.width();
    }
    host::Simulation sim(host::ParsePanel(host::DefaultPanelText(MODULES_DIR), "default"), MODULES_DIR,
                         host::Scenario{}, false);
    host::PanelHost& panel = sim.host();
    panel.Mouse(panel.FindGauge("us")->index, 55, 9, MouseClick);  // recording on
    std::vector<double*> slots;
    for (const host::CatalogueRow* row : host::Catalogue())
      if (double* slot = panel.variables().SlotOf(*row)) slots.push_back(slot);
    state.ResumeTiming();
    const double* value = recorded.data();
    for (long i = 0; i < updates; ++i) {
      for (double* slot : slots) *slot = *value++;
      panel.Update();
    }
    benchmark::DoNotOptimize(value);
    state.counters["updates"] = static_cast<double>(updates);
    state.counters["variables"] = static_cast<double>(width);
  }
}
BENCHMARK(HourOfCallbacks)->Unit(benchmark::kMillisecond)->Iterations(1);

// The floor of an hour: formatting every text of the panel 64,800 times with
// the gauges' formats and nothing else (gauge_bench's FormatAllPanelTextsFloor).
void HourOfTextFloor(benchmark::State& state) {
  for (auto _ : state) {
    bench::PanelTexts texts;
    const long updates = static_cast<long>(kHour * host::kUpdatesPerSecond);
    for (long i = 0; i < updates; ++i) {
      texts.FormatOnce();
      benchmark::DoNotOptimize(texts);
    }
    state.counters["updates"] = static_cast<double>(updates);
  }
}
BENCHMARK(HourOfTextFloor)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
