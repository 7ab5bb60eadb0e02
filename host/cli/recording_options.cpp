/*
 * Gives the command line its recordings: the journal that run --record and serve write into,
 * replays through run --replay, and the flights command with the flight list and replays of
 * serve's page. Recordings are kept through Recorder and read back with ReadRecording.
 * RecordServedFlight names each file after the UTC time the flight starts and puts it in
 * FlightsFolder(). ListFlights and FlightListings both read that folder through Summaries, and
 * only their order and output differ. PlanReplay keeps a recording in memory and leaves the
 * building of its simulation to a closure that runs later.
 */
#include "host/cli/recording_options.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "host/cli/commands.h"
#include "host/cli/readouts.h"
#include "host/records/recorder.h"
#include "host/records/recording.h"
#include "host/records/replay.h"
#include "host/records/timeline.h"
#include "host/sim/trace.h"
#include "host/views/web_view.h"

namespace host::cli {

const bool kRecordingsBuilt = true;

std::unique_ptr<FlightJournal> RecordInto(const std::string& file, const FlightOptions& flight,
                                          const std::string& scenario, const PanelConfig& panel,
                                          const std::string& modules_dir) {
  FlightInfo info;
  info.source = flight.outside() ? "FlightGear" : "host";
  // The aircraft its protocol files were made for (flightgear-options --aircraft).
  if (flight.outside()) info.aircraft = flight.sim_run.aircraft;
  info.scenario = scenario;
  info.panel = panel;
  info.modules_dir = modules_dir;
  return std::make_unique<Recorder>(file, info);
}

std::string FinishRecording(FlightJournal* journal) {
  auto* recorder = dynamic_cast<Recorder*>(journal);
  // A journal that is not a Recorder, or none at all, gives an empty string, which callers read as
  // "not stopped early".
  if (!recorder) return {};
  recorder->Flush();
  return recorder->stopped();
}

int ReplayRecording(const std::string& file, const std::string& modules_dir, std::ostream* trace) {
  const Recording recording = ReadRecording(file);
  const std::unique_ptr<Simulation> sim = MakeReplay(recording, modules_dir);
  // The fault handler keeps a reference to the unique_ptr, which lives until this function
  // returns, past every fault that Replay can report.
  sim->host().on_fault = [&sim](const FaultNotice& f) { PrintFault(*sim, f); };
  std::unique_ptr<TraceWriter> writer;
  if (trace) writer = std::make_unique<TraceWriter>(*trace);
  // A null writer replays with no trace.
  Replay(recording, *sim, writer.get());
  PrintSummary(*sim);
  std::printf("replayed %s: %zu updates, %.1f s, flown %s from %s\n", file.c_str(), recording.updates.size(),
              recording.length_s(), recording.started_utc.c_str(), recording.source_text.c_str());
  // Errors from reading or replaying leave as exceptions; every return is 0.
  return 0;
}

}  // namespace host::cli

namespace host::cli {

std::string FlightsFolder() {
  const char* data = std::getenv("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is invalid and ignored, as the XDG Base Directory rules say.
  if (data && *data == '/') return std::string(data) + "/panelhost/flights";
  const char* home = std::getenv("HOME");
  // With HOME set to /home/u this gives /home/u/.local/share/panelhost/flights; with HOME unset or
  // empty it falls back to a relative ./.local/share/panelhost/flights.
  return std::string(home && *home ? home : ".") + "/.local/share/panelhost/flights";
}

std::unique_ptr<FlightJournal> RecordServedFlight(const FlightOptions& flight, const std::string& scenario,
                                                  const PanelConfig& panel, const std::string& modules_dir,
                                                  std::string* file_out) {
  try {
    const std::filesystem::path folder = FlightsFolder();
    std::filesystem::create_directories(folder);
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char stamp[32];
    // Colons are left out of the time, and it is taken in UTC, so that names sort in time order
    // and are valid file names.
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H-%M-%SZ", &tm);
    std::filesystem::path file = folder / (std::string("flight-") + stamp + ".db");
    // A second flight started in the same second is named flight-<stamp>-2.db, then -3, and so on.
    for (int n = 2; std::filesystem::exists(file); ++n)
      file = folder / (std::string("flight-") + stamp + "-" + std::to_string(n) + ".db");
    auto journal = RecordInto(file.string(), flight, scenario, panel, modules_dir);
    std::fprintf(stderr, "panelhost: recording the flight into %s\n", file.c_str());
    if (file_out) *file_out = file.string();
    return journal;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "panelhost: the flight goes unrecorded: %s\n", e.what());
    return nullptr;
  }
}

namespace {

std::string Length(double seconds) {
  const long s = static_cast<long>(seconds);
  char text[32];
  // 3725 seconds gives 1:02:05; fractions of a second are dropped.
  std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  return text;
}

std::string Size(std::uintmax_t bytes) {
  char text[32];
  // Sizes from 1 MiB up are shown with one decimal, 5242880 bytes as "5.0 MB"; smaller ones are
  // shown in whole kB, 3000 bytes as "3 kB".
  if (bytes >= 1024 * 1024)
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1024 * 1024));
  else
    std::snprintf(text, sizeof text, "%.0f kB", static_cast<double>(bytes) / 1024);
  return text;
}

std::vector<RecordingSummary> Summaries(const std::string& folder, std::error_code& ec) {
  std::vector<RecordingSummary> flights;
  // If the folder cannot be opened, ec is set and the loop sees an empty range. Only regular files
  // ending in .db are summarized.
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
    if (entry.is_regular_file() && entry.path().extension() == ".db")
      flights.push_back(SummarizeRecording(entry.path().string()));
  return flights;
}

int ListFlights(const std::string& folder) {
  std::error_code ec;
  std::vector<RecordingSummary> flights = Summaries(folder, ec);
  // A folder that does not exist yet is not an error: it lists as empty.
  if (ec && ec != std::errc::no_such_file_or_directory) {
    std::fprintf(stderr, "panelhost: cannot list %s: %s\n", folder.c_str(), ec.message().c_str());
    return 1;
  }
  if (flights.empty()) {
    std::printf("no recorded flights in %s\n", folder.c_str());
    return 0;
  }
  std::sort(flights.begin(), flights.end(), [](const RecordingSummary& a, const RecordingSummary& b) {
    // Oldest first; flights with the same start time are ordered by file name so that the order is
    // stable.
    return a.started_utc != b.started_utc ? a.started_utc < b.started_utc : a.file < b.file;
  });
  std::printf("%-20s  %-32s  %-12s  %8s  %8s  %s\n", "date (UTC)", "source", "aircraft", "length", "size",
              "file");
  for (const RecordingSummary& f : flights) {
    if (!f.error.empty()) {
      // An unreadable file keeps its row, with dashes and the error cut to the 32-character source
      // column.
      std::printf("%-20s  %-32s  %-12s  %8s  %8s  %s\n", "-",
                  ("unreadable: " + f.error).substr(0, 32).c_str(), "-", "-", Size(f.bytes).c_str(),
                  f.file.c_str());
      continue;
    }
    std::printf("%-20s  %-32s  %-12s  %8s  %8s  %s\n", f.started_utc.c_str(), f.source.substr(0, 32).c_str(),
                f.aircraft.empty() ? "-" : f.aircraft.substr(0, 12).c_str(), Length(f.length_s).c_str(),
                Size(f.bytes).c_str(), f.file.c_str());
  }
  return 0;
}

}  // namespace

Action AddFlights(CLI::App& app, const Context&) {
  CLI::App* command =
      app.add_subcommand("flights", "list the recorded flights: date, source, aircraft, length, size");
  // The option writes into a shared string, because parsing fills it after this function has
  // returned and the action reads it later.
  auto folder = std::make_shared<std::string>();
  command->add_option("--folder", *folder,
                      "folder of recordings (default: where serve records, " +
                          std::string("$XDG_DATA_HOME/panelhost/flights)"));
  return [folder] { return ListFlights(folder->empty() ? FlightsFolder() : *folder); };
}

std::vector<FlightListing> FlightListings(const std::string& folder) {
  std::error_code ec;
  std::vector<RecordingSummary> flights = Summaries(folder, ec);
  std::sort(flights.begin(), flights.end(), [](const RecordingSummary& a, const RecordingSummary& b) {
    // Newest first, the reverse of ListFlights; a folder that cannot be read gives an empty list.
    return a.started_utc != b.started_utc ? a.started_utc > b.started_utc : a.file > b.file;
  });
  std::vector<FlightListing> out;
  for (const RecordingSummary& f : flights)
    out.push_back({std::filesystem::path(f.file).filename().string(), f.started_utc, f.source, f.aircraft,
                   f.error, f.length_s, f.updates});
  return out;
}

std::shared_ptr<const ReplayPlan> PlanReplay(const std::string& file, const std::string& modules_dir,
                                             const std::string& scratch) {
  // The recording is shared with the `make` closure below, so it stays alive for as long as the
  // plan can still build replays.
  auto recording = std::make_shared<const Recording>(ReadRecording(file));
  auto plan = std::make_shared<ReplayPlan>();
  plan->file = std::filesystem::path(file).filename().string();
  plan->path = std::filesystem::absolute(file).string();  // serve's replays move the working folder
  plan->title = "Replay of " + recording->started_utc + " · " + recording->source_text;
  plan->times.reserve(recording->updates.size());
  // One time for each recorded update, in the recording's order.
  for (const RecordedUpdate& u : recording->updates) plan->times.push_back(u.t);
  for (const RecordingMoment& m : RecordingMoments(*recording))
    plan->markers.push_back({m.update, m.t, m.kind, m.text});
  plan->series_names = {"altitude_ft", "airspeed_indicated_kt", "heading_deg"};
  // SampleRecording picks the three series at plan->every, which is filled in at the same time as
  // the series.
  plan->series = SampleRecording(*recording, plan->series_names, plan->every);
  plan->make = [recording, modules_dir, scratch] {
    // The gauges write their files where they run: in the scratch folder.
    std::filesystem::create_directories(scratch);
    // current_path changes the working folder of the whole process, not only of this replay.
    std::filesystem::current_path(scratch);
    return MakeReplay(*recording, modules_dir, scratch);
  };
  return plan;
}

}  // namespace host::cli
