// panelhost export: a recorded flight as CSV, GPX, KML, IGC or ACMI
// (host/exports/flight_export.h).
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>

#include "host/cli/commands.h"
#include "host/cli/process.h"
#include "host/exports/flight_export.h"
#include "host/records/recording.h"

namespace host::cli {
namespace {

struct ExportArgs {
  std::string recording, format, output;
  double from_s = 0, to_s = 1e300, every_s = 1;
};

int Export(const ExportArgs& a) {
  ExportFormat format{};
  ParseFormat(a.format, &format);
  ExportOptions options{.from_s = a.from_s, .to_s = a.to_s, .every_s = a.every_s};
  // IGC times are whole seconds: a fix a second at most.
  if (format == ExportFormat::kIgc && options.every_s < 1) options.every_s = 1;
  const bool terminal = StderrIsTerminal();
  if (terminal) std::fprintf(stderr, "\rpanelhost: reading %s  ", a.recording.c_str());
  const Recording recording = ReadRecording(a.recording);
  auto last = std::chrono::steady_clock::now();
  bool shown = terminal;
  const FlightSamples samples = SampleFlight(recording, options, [&](double done) {
    const auto now = std::chrono::steady_clock::now();
    if (!terminal || now - last < std::chrono::milliseconds(200)) return;
    last = now;
    std::fprintf(stderr, "\r\033[Kpanelhost: exporting %s: %3.0f %%", a.recording.c_str(), 100 * done);
  });
  if (shown) std::fprintf(stderr, "\r\033[K");
  if (format == ExportFormat::kCsv) {
    const std::string missing = MissingPosition(samples);
    if (!missing.empty())
      std::fprintf(stderr, "panelhost: %s: no position in the CSV: the recording lacks %s\n",
                   a.recording.c_str(), missing.c_str());
  }
  std::string output = a.output;
  if (output.empty())
    output = std::filesystem::path(a.recording).replace_extension(FormatExtension(format)).string();
  if (output == "-") {
    WriteExport(samples, format, std::cout);
    std::cout.flush();
    return std::cout ? 0 : 1;
  }
  // Into a file beside the one named, renamed over it when whole: a refused
  // export or a full disk leaves no half file.
  const std::string partial = output + ".part";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error(output + ": cannot be written");
    try {
      WriteExport(samples, format, out);
    } catch (...) {
      out.close();
      std::filesystem::remove(partial);
      throw;
    }
    out.flush();
    if (!out) {
      out.close();
      std::filesystem::remove(partial);
      throw std::runtime_error(output + ": could not be written whole");
    }
  }
  std::filesystem::rename(partial, output);
  std::printf("%s: %zu samples, %zu events, %s\n", output.c_str(), samples.t.size(), samples.events.size(),
              FormatName(format));
  return 0;
}

}  // namespace

Action AddExport(CLI::App& app, const Context&) {
  auto a = std::make_shared<ExportArgs>();
  CLI::App* command = app.add_subcommand("export",
                                         "a recorded flight as a file others read: csv, gpx (GPS tools), kml "
                                         "(Google Earth), igc, acmi (Tacview)");
  command->add_option("RECORDING", a->recording, "the recording (panelhost flights lists them)")
      ->required()
      ->check(CLI::ExistingFile);
  command->add_option("--format", a->format, "csv, gpx, kml, igc or acmi")
      ->required()
      ->check(CLI::IsMember({"csv", "gpx", "kml", "igc", "acmi"}));
  command->add_option(
      "-o,--output", a->output,
      "the file to write, - for standard output (default: the recording's name with the format's ending)");
  AddSeconds(command, "--from", a->from_s, "from this simulated second of the flight (default: its start)");
  AddSeconds(command, "--to", a->to_s, "through this simulated second (default: its end)");
  AddSeconds(command, "--every", a->every_s, "seconds between samples (default 1; IGC at least 1)", 0.001);
  return [a] {
    try {
      return Export(*a);
    } catch (const ExportError& e) {
      std::fprintf(stderr, "panelhost: %s\n", e.what());
      return 1;
    } catch (const RecordingError& e) {
      std::fprintf(stderr, "panelhost: %s\n", e.what());
      return 1;
    }
  };
}

}  // namespace host::cli
