// Recordings on the command line: run --record and --replay, serve's
// recording of every flight, panelhost flights. Linux's (recording_options.cpp);
// the Windows build names the options and refuses them
// (win32/recording_options.cpp).
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "host/sim/flight_journal.h"
#include "host/sim/panel_config.h"

namespace host {
struct ReplayPlan;
struct FlightListing;
}  // namespace host

namespace host::cli {

struct FlightOptions;

// Whether this build keeps recordings.
extern const bool kRecordingsBuilt;

// A journal recording the flight into `file` (replaced): what flies is said
// by `flight` and `scenario` (its file, or what flies without one). Throws
// std::runtime_error naming the file.
std::unique_ptr<FlightJournal> RecordInto(const std::string& file, const FlightOptions& flight,
                                          const std::string& scenario, const PanelConfig& panel,
                                          const std::string& modules_dir);
// Writes what the recording of `journal` holds so far; says why it stopped
// early, empty when it did not.
std::string FinishRecording(FlightJournal* journal);

// Re-flies the recording `file` with the modules of `modules_dir`, the
// trace (if any) going to `trace`; prints the summary. Returns the exit
// status, after saying why on standard error.
int ReplayRecording(const std::string& file, const std::string& modules_dir, std::ostream* trace);

// Where serve keeps every flight: $XDG_DATA_HOME/panelhost/flights, by
// default ~/.local/share/panelhost/flights.
std::string FlightsFolder();
// A recording for a flight of serve starting now, in FlightsFolder() (made
// if missing); null, said on standard error, when none can be made: the
// flight flies unrecorded.
// `file` (if given) is told the recording's path.
std::unique_ptr<FlightJournal> RecordServedFlight(const FlightOptions& flight, const std::string& scenario,
                                                  const PanelConfig& panel, const std::string& modules_dir,
                                                  std::string* file = nullptr);

// The recorded flights in `folder`, newest first (Linux's).
std::vector<FlightListing> FlightListings(const std::string& folder);
// The recording `file` flown in serve's page with the modules of
// `modules_dir`, its gauges' own files going to the folder `scratch` (made
// when it flies), never over the flight's own (Linux's). Throws
// std::runtime_error naming the file.
std::shared_ptr<const ReplayPlan> PlanReplay(const std::string& file, const std::string& modules_dir,
                                             const std::string& scratch);

}  // namespace host::cli
