// What recordings cost: the recorder's share of an update of the built-in
// flight on the whole default panel (its floor: the rest of the update), the bytes a
// flight hour takes, and re-flying an hour to its last update (a seek to
// the worst place: the gauges' own state rules out snapshots of a module,
// so a seek re-flies from the start).
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "host/records/recorder.h"
#include "host/records/recording.h"
#include "host/records/replay.h"
#include "host/sim/simulation.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Flight {
  // The gauges write their files (the data log) where they run: a scratch folder.
  Flight() {
    const fs::path folder = fs::temp_directory_path() / "recording_bench";
    fs::create_directories(folder);
    fs::current_path(folder);
  }
  host::PanelConfig panel = host::ParsePanel(host::DefaultPanelText(MODULES_DIR), "<default panel>");
  host::Scenario scenario = host::BuiltInFlight(MODULES_DIR);
};

std::unique_ptr<host::Simulation> Fly(const Flight& f, const std::string& record_to = {}) {
  std::unique_ptr<host::FlightJournal> journal;
  if (!record_to.empty()) {
    host::FlightInfo info;
    info.scenario = "<built-in flight>";
    info.panel = f.panel;
    info.modules_dir = MODULES_DIR;
    journal = std::make_unique<host::Recorder>(record_to, info);
  }
  return std::make_unique<host::Simulation>(f.panel, MODULES_DIR, f.scenario, true, std::string(),
                                            std::move(journal));
}

std::string Scratch(const char* name) { return (fs::temp_directory_path() / name).string(); }

// The simulation thread's own time: the recorder's writer works on a thread
// of its own, and a loaded machine's waits are no one's cost.
double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The simulation thread's time for the built-in flight's 5400 updates, with
// or without a recorder. As in real time, the writer has each second written
// before the next (the batches' room is used again); waiting for it is no
// one's cost, and its own thread works apart.
double FlightSeconds(const Flight& f, bool recorded) {
  const std::string file = Scratch("recording_bench_share.db");
  host::Recorder* recorder = nullptr;
  std::unique_ptr<host::FlightJournal> journal;
  if (recorded) {
    host::FlightInfo info;
    info.panel = f.panel;
    info.modules_dir = MODULES_DIR;
    auto r = std::make_unique<host::Recorder>(file, info);
    recorder = r.get();
    journal = std::move(r);
  }
  auto sim = std::make_unique<host::Simulation>(f.panel, MODULES_DIR, f.scenario, true, std::string(),
                                                std::move(journal));
  double waited = 0;
  const double started = ThreadSeconds();
  for (long n = 1; n <= 5400; ++n) {
    sim->Step();
    if (recorder && n % host::kUpdatesPerSecond == 0) {
      const double t0 = ThreadSeconds();
      recorder->Flush(true);
      waited += ThreadSeconds() - t0;
    }
  }
  const double seconds = ThreadSeconds() - started - waited;
  sim.reset();
  fs::remove(file);
  return seconds;
}

// The recorder's share of an update against the update itself (its floor),
// one flight after the other (two at once would share the modules' state),
// the least of seven of each (a loaded machine makes either slower, never faster).
void RecordingShareOfAnUpdate(benchmark::State& state) {
  const Flight f;
  double plain = 1e300, recorded = 1e300;
  for (auto _ : state) {
    for (int i = 0; i < 7; ++i) {
      plain = std::min(plain, FlightSeconds(f, false));
      recorded = std::min(recorded, FlightSeconds(f, true));
    }
  }
  state.counters["update_us"] = plain * 1e6 / 5400;
  state.counters["recorded_update_us"] = recorded * 1e6 / 5400;
  state.counters["recording_share"] = (recorded - plain) / plain;
}
BENCHMARK(RecordingShareOfAnUpdate)->Iterations(1)->Unit(benchmark::kMillisecond);

constexpr long kUpdatesAnHour = 3600L * host::kUpdatesPerSecond;

// An hour of the built-in flight (the flight flies on, steady, after its
// scenario ends), recorded once for the benchmarks below.
const std::string& AnHourRecorded() {
  static const std::string file = [] {
    const Flight f;
    const std::string path = Scratch("recording_bench_hour.db");
    auto sim = Fly(f, path);
    for (long i = 0; i < kUpdatesAnHour; ++i) sim->Step();
    return path;
  }();
  return file;
}

void BytesPerFlightHour(benchmark::State& state) {
  const std::string& file = AnHourRecorded();
  for (auto _ : state) benchmark::DoNotOptimize(fs::file_size(file));
  state.counters["bytes_per_flight_hour"] = static_cast<double>(fs::file_size(file));
  state.counters["bytes_per_update"] = static_cast<double>(fs::file_size(file)) / kUpdatesAnHour;
}
BENCHMARK(BytesPerFlightHour)->Iterations(1);

// Reading the hour, then re-flying it to its last update, against flying
// the same hour unrecorded (its floor: what re-flying cannot avoid).
void SeekToTheEndOfAnHour(benchmark::State& state) {
  const std::string& file = AnHourRecorded();
  const Flight f;
  double read_s = 0, refly_s = 0, floor_s = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    const host::Recording recording = host::ReadRecording(file);
    const auto t1 = Clock::now();
    {
      auto sim = host::MakeReplay(recording, MODULES_DIR);
      host::Replay(recording, *sim);
    }
    const auto t2 = Clock::now();
    auto plain = Fly(f);
    for (long i = 0; i < kUpdatesAnHour; ++i) plain->Step();
    const auto t3 = Clock::now();
    read_s += std::chrono::duration<double>(t1 - t0).count();
    refly_s += std::chrono::duration<double>(t2 - t1).count();
    floor_s += std::chrono::duration<double>(t3 - t2).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["read_s"] = read_s / n;
  state.counters["refly_s"] = refly_s / n;
  state.counters["seek_s"] = (read_s + refly_s) / n;
  state.counters["seek_over_flying"] = (read_s + refly_s) / floor_s;
}
BENCHMARK(SeekToTheEndOfAnHour)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
