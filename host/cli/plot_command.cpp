// panelhost plot: the flight data log as strip charts.
#include <cstdio>

#include "host/cli/commands.h"
#include "host/loading/module_loader.h"
#include "host/views/log_plot.h"

namespace host::cli {

Action AddPlot(CLI::App& app, const Context& context) {
  auto* plot = app.add_subcommand("plot", "draw the flight data log as strip charts into a PNG");
  // The two names go into a shared pair, because CLI11 fills them while parsing, after this
  // function has returned.
  auto files = std::make_shared<std::pair<std::string, std::string>>();
  plot->add_option("log", files->first,
                   "a recorder's log; the modules of --modules that describe it name its columns")
      ->required();
  plot->add_option("-o,--output", files->second, "PNG file to write")->required();
  return [files, &context] {
    const auto& [log_file, png_file] = *files;
    std::vector<LogInfo> known;
    // Only modules that describe a log contribute its column names; LoadDataLog chooses among
    // them.
    for (const ModuleInfo& m : ModulesIn(context.modules_dir, ModuleFileSuffix()))
      if (m.log) known.push_back(*m.log);
    DataLog log = LoadDataLog(log_file, known);
    PlotDataLog(log, log_file, png_file);
    // One title is not counted as a column.
    std::printf("%s: %zu samples of %zu columns drawn to %s\n", log_file.c_str(), log.rows(),
                log.titles.size() - 1, png_file.c_str());
    return 0;
  };
}

}  // namespace host::cli
