// The Windows build flies without recordings: their options are refused.
#include <cstdio>
#include <stdexcept>

#include "host/cli/commands.h"
#include "host/cli/recording_options.h"

namespace host::cli {

const bool kRecordingsBuilt = false;

// Throws rather than returning null, so a caller that asks for a recording gets the reason.
std::unique_ptr<FlightJournal> RecordInto(const std::string&, const FlightOptions&, const std::string&,
                                          const PanelConfig&, const std::string&) {
  throw std::runtime_error("recordings are kept by the Linux panelhost only");
}

std::string FinishRecording(FlightJournal*) { return {}; }

// Throws like RecordInto; the output stream is never used.
int ReplayRecording(const std::string&, const std::string&, std::ostream*) {
  throw std::runtime_error("recordings are replayed by the Linux panelhost only");
}

}  // namespace host::cli

namespace host::cli {

std::string FlightsFolder() { return {}; }

// Unlike RecordInto, answers with null and leaves the last argument untouched.
std::unique_ptr<FlightJournal> RecordServedFlight(const FlightOptions&, const std::string&,
                                                  const PanelConfig&, const std::string&, std::string*) {
  return nullptr;
}

// The subcommand still parses and accepts any extra arguments, so it shows in the help; running it
// prints the refusal and exits with 1.
Action AddFlights(CLI::App& app, const Context&) {
  CLI::App* command = app.add_subcommand("flights", "list the recorded flights (Linux only)");
  command->allow_extras();
  return [] {
    std::fprintf(stderr, "panelhost: flights runs on Linux only (the Linux panelhost)\n");
    return 1;
  };
}

}  // namespace host::cli
