// Strip charts of the flight data log drawn with cairo: one small chart per
// logged column against the sample index, in the order and colours the web
// view uses, for people without a browser.
#pragma once

#include <stdexcept>
#include <string>

#include "host/views/data_log.h"

namespace host {

class PlotError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Colours of the charts, shared with the web view's page (as "#RRGGBB").
inline constexpr const char* kChartColours[] = {"#1f77b4", "#d62728", "#2ca02c",
                                                "#9467bd", "#ff7f0e", "#17becf"};

struct PlotLayout {
  int chart_width = 400, chart_height = 150;
  int across = 3;  // charts per row
};

// Writes the charts of every column but the index to a PNG file. Throws
// PlotError when the log has no rows or the file cannot be written.
void PlotDataLog(const DataLog& log, const std::string& title, const std::string& png_path,
                 const PlotLayout& layout = {});

}  // namespace host
