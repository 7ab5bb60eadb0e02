// panelhost check: load modules and check their records, calling nothing.
#include <cstdio>

#include "host/cli/commands.h"
#include "host/loading/module_loader.h"

namespace host::cli {

Action AddCheck(CLI::App& app, const Context&) {
  auto* check = app.add_subcommand("check", "load gauge modules and check their records");
  auto files = std::make_shared<std::vector<std::string>>();
  check->add_option("modules", *files, "module files")->required();
  return [files] {
    for (const std::string& f : *files)
      std::printf("%s: ok, %zu gauge(s)\n", f.c_str(), LoadedModule::CheckApart(f));
    return 0;
  };
}

}  // namespace host::cli
