// The subcommands that run on Linux only, named in the Windows build's help
// so that a reader learns where they are: the web view needs the Linux
// server, the charts cairo.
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

}  // namespace host::cli
