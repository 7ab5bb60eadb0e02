// panelhost: runs flight-simulator gauge modules outside the simulator. Each subcommand is
// a file of its own (commands.h); this file parses the command line and turns
// the host's errors into messages and exit statuses.
#include <cstdio>
#include <stdexcept>

#include "host/cli/commands.h"
#include "host/cli/process.h"
#include "host/loading/module_loader.h"
#include "host/sim/module_info.h"
#include "host/views/data_log.h"
#include "host/views/panel_picture.h"

int main(int argc, char** argv) {
  using namespace host::cli;
  // A file that reaches the size limit fails its write, which the recorder
  // and the crash log handle; the process goes on.
  KeepRunningPastFileSizeLimit();

  CLI::App app{"panelhost: runs flight-simulator gauge modules outside the simulator"};
  app.require_subcommand(1);
  Context context{ExecutableDir() + "/modules"};
  app.add_option("--modules", context.modules_dir, "folder of the gauge modules (default: beside panelhost)");
  using Add = Action (*)(CLI::App&, const Context&);
  constexpr Add kCommands[] = {AddRun,
                               AddRender,
                               AddTest,
                               AddCheck,
                               AddCatalogue,
                               AddServe,
                               AddPlot,
                               AddFlightGearOptions,
                               AddFlightGearWait,
                               AddFlights,
                               AddExport};
  std::vector<std::pair<CLI::App*, Action>> commands;
  for (Add add : kCommands) {
    Action action = add(app, context);
    commands.emplace_back(app.get_subcommands({}).back(), std::move(action));
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help is status 0; a mistake on the command line is 2, as one in a
    // file named on it (CLI11's own codes are 105 and up).
    return app.exit(e) == 0 ? 0 : 2;
  }
  context.modules_dir = Absolute(context.modules_dir);

  // Errors in what a person wrote (panel, scenario, data log) are status 2;
  // a module or picture that cannot be used, and anything else, status 1.
  auto refuse = [](const std::exception& e, int status, const char* prefix = "") {
    std::fprintf(stderr, "%s%s\n", prefix, e.what());
    return status;
  };
  try {
    for (auto& [command, action] : commands)
      if (command->parsed()) return action();
    return 1;
  } catch (const host::ScenarioError& e) {
    return refuse(e, 2);
  } catch (const host::PanelError& e) {
    return refuse(e, 2);
  } catch (const host::DataLogError& e) {
    return refuse(e, 2);
  } catch (const host::ModuleInfoError& e) {
    return refuse(e, 2);
  } catch (const host::LoadError& e) {
    return refuse(e, 1);
  } catch (const host::RenderError& e) {
    return refuse(e, 1);
  } catch (const std::runtime_error& e) {
    return refuse(e, 1, "panelhost: ");
  }
}
