// panelhost plot: the flight data log as strip charts.
#include <cstdio>

#include "host/cli/commands.h"
#include "host/views/log_plot.h"

namespace host::cli {

Action AddPlot(CLI::App& app, const Context&) {
  auto* plot = app.add_subcommand("plot", "draw the flight data log as strip charts into a PNG");
  auto files = std::make_shared<std::pair<std::string, std::string>>();
  plot->add_option("log", files->first, "the recorder's data_log.txt")->required();
  plot->add_option("-o,--output", files->second, "PNG file to write")->required();
  return [files] {
    const auto& [log_file, png_file] = *files;
    DataLog log = LoadDataLog(log_file);
    PlotDataLog(log, log_file, png_file);
    std::printf("%s: %zu samples of %zu columns drawn to %s\n", log_file.c_str(), log.rows(),
                log.titles.size() - 1, png_file.c_str());
    return 0;
  };
}

}  // namespace host::cli
