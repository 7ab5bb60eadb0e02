// The subcommands that run on Linux only, named in the Windows build's help
// so that a reader learns where they are: the web view needs the Linux
// server, the charts cairo, the FlightGear link its sockets.
#include "host/cli/commands.h"

#include <cstdio>

namespace host::cli {
namespace {

Action LinuxOnly(CLI::App& app, const char* name, const char* help) {
  CLI::App* command = app.add_subcommand(name, help);
  command->allow_extras();
  return [name] {
    std::fprintf(stderr, "panelhost: %s runs on Linux only (the Linux panelhost)\n", name);
    return 1;
  };
}

}  // namespace

Action AddServe(CLI::App& app, const Context&) {
  return LinuxOnly(app, "serve", "the panel live in a browser (Linux only)");
}

Action AddPlot(CLI::App& app, const Context&) {
  return LinuxOnly(app, "plot", "the flight data log as strip charts (Linux only)");
}

Action AddFlightGearOptions(CLI::App& app, const Context&) {
  return LinuxOnly(app, "flightgear-options", "FlightGear's options for the link (Linux only)");
}

Action AddExport(CLI::App& app, const Context&) {
  return LinuxOnly(app, "export", "a recorded flight as csv, gpx, kml, igc or acmi (Linux only)");
}

Action AddFlightGearWait(CLI::App& app, const Context&) {
  return LinuxOnly(app, "flightgear-wait", "wait for FlightGear's records (Linux only)");
}

}  // namespace host::cli
