// A recorded flight as files other programs read: CSV for spreadsheets and
// pandas, GPX for GPS tools, KML for Google Earth, IGC for glider-logger
// viewers, and Tacview's ACMI. Each is sampled from the recording (what the
// gauges were given, update by update) at a fixed interval of simulated
// time, each sample stamped in UTC from the recording's start.
#pragma once

#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/records/recording.h"

namespace host {

// A recording that cannot give the file asked for (a track without
// position), or options out of range. The message names the file.
struct ExportError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

enum class ExportFormat { kCsv, kGpx, kKml, kIgc, kAcmi };
// "csv", "gpx", "kml", "igc", "acmi".
const char* FormatName(ExportFormat format);
bool ParseFormat(const std::string& name, ExportFormat* format);
// The file name's usual ending, with its dot.
const char* FormatExtension(ExportFormat format);
// What a browser is told the file is.
const char* FormatMediaType(ExportFormat format);

struct ExportOptions {
  double from_s = 0;    // simulated seconds since the first update
  double to_s = 1e300;  // through this second
  double every_s = 1;   // between samples; IGC takes whole seconds, at least 1
};

// The recording's flight sampled: one row of every recorded variable's
// value per sample, and the events raised, with their times.
struct FlightSamples {
  std::string file, started_utc, source_text, aircraft, scenario, host_version;
  long long start_epoch_s = 0;       // started_utc as seconds since 1970
  std::vector<std::string> columns;  // variable names, each ending in its unit
  std::vector<double> t;             // simulated seconds of each sample
  std::vector<std::vector<double>> rows;
  struct Event {
    double t;
    std::string name, gauge, origin;
    long long value;  // the 32-bit word read as signed
  };
  std::vector<Event> events;

  int Column(const std::string& name) const;  // -1: not recorded
};

// Samples `recording` by `options`; `progress` (may be empty) is told the
// fraction done now and then. Throws ExportError.
FlightSamples SampleFlight(const Recording& recording, const ExportOptions& options,
                           const std::function<void(double)>& progress = {});

// What of the position the samples lack, in words ("latitude_deg,
// longitude_deg"); empty when they have it.
std::string MissingPosition(const FlightSamples& samples);

// Writes the samples as `format`. The track formats (all but CSV) throw
// ExportError, before writing anything, when the recording has no position.
void WriteExport(const FlightSamples& samples, ExportFormat format, std::ostream& out);

// "2026-12-15T15:25:31.500Z": `epoch_s` seconds since 1970 in UTC, to the
// millisecond.
std::string UtcText(double epoch_s);

}  // namespace host
