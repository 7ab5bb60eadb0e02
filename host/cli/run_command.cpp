// panelhost run: a scenario flown in simulated time, with its trace, its
// pictures and the readouts on the way.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <memory>
#include <random>

#include "host/cli/commands.h"
#include "host/cli/fly.h"
#include "host/cli/process.h"
#include "host/cli/readouts.h"
#include "host/cli/recording_options.h"
#include "host/sim/trace.h"

namespace host::cli {
namespace {

struct RunArgs {
  FlightOptions flight;
  double seconds = -1;
  std::string trace_file, crash_log_folder, frames_dir;
  std::string record_file, replay_file;
  double show_every = 0, every = 0;
};

// Makes the folder the pictures go to, if one is named; false, said on
// standard error, when it cannot be made.
bool MakeFramesFolder(RunArgs& a) {
  if (a.frames_dir.empty()) return true;
  std::error_code ec;
  std::filesystem::create_directories(a.frames_dir, ec);
  if (ec) {
    std::fprintf(stderr, "panelhost: cannot make the folder %s: %s\n", a.frames_dir.c_str(),
                 ec.message().c_str());
    return false;
  }
  if (a.every <= 0) a.every = 10;
  return true;
}

// Opens the trace, if one is named; false, said on standard error, when it
// cannot be written.
bool OpenTrace(const std::string& file, std::unique_ptr<std::ofstream>& trace) {
  if (file.empty()) return true;
  // Lines end in "\n" on every platform (JSON Lines), so that traces
  // compare byte for byte.
  trace = std::make_unique<std::ofstream>(file, std::ios::binary);
  if (*trace) return true;
  std::fprintf(stderr, "panelhost: cannot write %s\n", file.c_str());
  return false;
}

// What the flight writes on the way, as the command line asked.
FlyOutputs Outputs(const RunArgs& a, TraceWriter* trace, PanelPicture* pictures, const PanelLayout& layout) {
  FlyOutputs out;
  out.trace = trace;
  out.show_every = a.show_every;
  out.frames_dir = a.frames_dir;
  out.every = a.frames_dir.empty() ? 0 : a.every;
  out.pictures = pictures;
  out.layout = &layout;
  out.paced = a.flight.outside();
  return out;
}

// Re-flies a recording: its gauges' own files go to a scratch folder unless
// --workdir names one, never over the flight's own.
int RunReplay(const Context& context, RunArgs a) {
  std::unique_ptr<std::ofstream> trace;
  if (!OpenTrace(a.trace_file, trace)) return 1;
  const std::string replay = Absolute(a.replay_file);
  if (a.flight.workdir.empty()) {
    std::error_code ec;
    a.flight.workdir = (std::filesystem::temp_directory_path(ec) /
                        ("panelhost-replay-" + std::to_string(std::random_device{}())))
                           .string();
  }
  if (!a.flight.EnterWorkdir()) return 1;
  const int status = ReplayRecording(replay, context.modules_dir, trace.get());
  if (trace) {
    trace->close();
    if (!*trace) {
      std::fprintf(stderr, "panelhost: writing %s failed\n", a.trace_file.c_str());
      return 1;
    }
    std::printf("trace: %s\n", a.trace_file.c_str());
  }
  return status;
}

int Run(const Context& context, RunArgs a) {
  if (!a.replay_file.empty()) return RunReplay(context, std::move(a));
  const PanelConfig panel = a.flight.Panel(context.modules_dir);
  const Scenario scenario = a.flight.LoadScenario([&] { return BuiltInFlight(context.modules_dir); }, panel);
  // Files named on the command line are taken from where panelhost started;
  // only what the gauges write lands in the work folder.
  a.crash_log_folder = Absolute(a.crash_log_folder);
  a.record_file = Absolute(a.record_file);
  a.frames_dir = Absolute(a.frames_dir);
  if (!MakeFramesFolder(a)) return 1;
  std::unique_ptr<std::ofstream> trace;
  std::unique_ptr<TraceWriter> trace_writer;
  if (!OpenTrace(a.trace_file, trace)) return 1;
  if (!a.flight.ReadSimKey() || !a.flight.EnterWorkdir()) return 1;
  // Against FlightGear a run may go on until stopped: Ctrl-C ends it as its
  // end would, so that the gauges close their files and the summary shows.
  StopSignals stop;
  if (a.flight.outside()) stop.Block();

  std::unique_ptr<FlightJournal> recorder;
  if (!a.record_file.empty())
    recorder = RecordInto(a.record_file, a.flight,
                          a.flight.scenario_file.empty()
                              ? (a.flight.outside() ? "<no scenario>" : "<built-in flight>")
                              : Absolute(a.flight.scenario_file),
                          panel, context.modules_dir);
  const std::unique_ptr<Simulation> flight = a.flight.MakeSimulation(
      panel, context.modules_dir, scenario, false, a.crash_log_folder, std::move(recorder));
  Simulation& sim = *flight;
  sim.host().on_fault = [&sim](const FaultNotice& f) { PrintFault(sim, f); };
  double seconds = a.seconds < 0 ? scenario.Length() : a.seconds;
  if (a.flight.outside() && a.seconds < 0 && scenario.commands.empty())
    seconds = std::numeric_limits<double>::infinity();
  const PanelLayout layout = LayOut(panel, sim.host());
  std::unique_ptr<PanelPicture> pictures;
  if (!a.frames_dir.empty()) pictures = PanelPicture::Make();

  if (trace) trace_writer = std::make_unique<TraceWriter>(*trace);
  FlyOutputs out = Outputs(a, trace_writer.get(), pictures.get(), layout);
  out.stop = [&stop] { return stop.Wait(std::chrono::milliseconds(0)); };
  Fly(sim, seconds, out);
  if (trace) {
    trace->close();
    if (!*trace) {
      std::fprintf(stderr, "panelhost: writing %s failed\n", a.trace_file.c_str());
      return 1;
    }
  }
  PrintSummary(sim);
  if (a.flight.outside()) std::printf("variables from %s\n", sim.source_status().text.c_str());
  if (trace) std::printf("trace: %s\n", a.trace_file.c_str());
  if (!a.record_file.empty()) {
    const std::string stopped = FinishRecording(sim.journal());
    std::printf("recording: %s%s\n", a.record_file.c_str(), stopped.empty() ? "" : " (stopped early)");
  }
  if (out.frames_written)
    std::printf("frames: %d pictures in %s\n", out.frames_written, a.frames_dir.c_str());
  return 0;
}

}  // namespace

Action AddRun(CLI::App& app, const Context& context) {
  auto [run, a] = AddFlightCommand<RunArgs>(app, "run", "fly a scenario on a panel in simulated time");
  AddSeconds(run, "--seconds", a->seconds, "simulated seconds to run (default: the scenario's length)");
  run->add_option("--trace", a->trace_file, "write one JSON line per update to this file");
  if (HostNamesCrashLogFolder())
    run->add_option("--crash-log-folder", a->crash_log_folder,
                    "folder of the gauges' crash log \"CorvelAP Crash Log.txt\" (default: the work folder)");
  AddSeconds(run, "--show-every", a->show_every,
             "print every gauge's readouts every so many simulated seconds");
  auto* frames = run->add_option("--frames", a->frames_dir,
                                 "write a picture of the panel into this folder every so often");
  AddSeconds(run, "--every", a->every, "simulated seconds between pictures (default 10)", 0.1)->needs(frames);
  if (kRecordingsBuilt) {
    auto* record = run->add_option("--record", a->record_file,
                                   "record what the gauges are given into this file (an SQLite database)");
    run->add_option("--replay", a->replay_file,
                    "re-fly a recording: the gauges given what they were given, the trace as the flight's")
        ->excludes(record)
        ->excludes("--scenario")
        ->excludes("--panel")
        ->excludes("--sim")
        ->excludes("--seconds")
        ->excludes("--frames")
        ->excludes("--show-every")
        ->check(CLI::ExistingFile);
  }
  return [&context, a] { return Run(context, *a); };
}

}  // namespace host::cli
