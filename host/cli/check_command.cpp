// panelhost check: load modules and check them as `run` would, each apart
// from this process: their records, what the module's file beside it says
// (host/sim/module_info.h) against its gauges, and every token, expression
// and event the gauges use once worked, against the simulator's table.
#include <cstdio>
#include <filesystem>

#include "host/cli/commands.h"
#include "host/loading/module_loader.h"
#include "host/cli/gauge_uses.h"

namespace host::cli {
namespace {

// Runs in the process that checks the module: the gauges worked, in a
// scratch folder (what they write lands nowhere).
void WorkAgainstTheTable(const std::string& path) {
  const std::string absolute = std::filesystem::absolute(path).string();
  GaugeUsage uses;
  InScratchFolder([&] {
    try {
      PanelHost host;
      uses = WhatGaugesUse(host, {absolute});
    } catch (const ModuleInfoError& e) {
      throw LoadError(e.what());
    }
  });
  for (const auto& [key, users] : uses) {
    bool known = false;
    for (const CatalogueRow* row : Catalogue()) known = known || IdentifierKey(*row) == key;
    if (!known && key.rfind("help ", 0) != 0)
      throw LoadError(path + ": gauge '" + users.begin()->substr(users.begin()->find('!') + 1) + "' uses " +
                      key + ", which the simulator's table does not have");
  }
}

}  // namespace

Action AddCheck(CLI::App& app, const Context&) {
  auto* check = app.add_subcommand("check", "load gauge modules and check them as run would");
  auto files = std::make_shared<std::vector<std::string>>();
  check->add_option("modules", *files, "module files")->required();
  return [files] {
    for (const std::string& f : *files) {
      const std::size_t gauges = LoadedModule::CheckApart(f, [&f] { WorkAgainstTheTable(f); });
      std::printf("%s: ok, %zu gauge(s)\n", f.c_str(), gauges);
    }
    return 0;
  };
}

}  // namespace host::cli
