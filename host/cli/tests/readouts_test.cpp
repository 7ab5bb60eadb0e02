// The readouts as the terminal shows them: a gauge to a line (wrapped under
// itself when it holds more than fits), 120 columns at most.
#include "host/cli/readouts.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace host::cli {
namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(Readouts, EachGaugeStartsItsOwnLineAndNoLinePassesTheWidth) {
  const Scenario scenario = BuiltInFlight(MODULES_DIR);
  Simulation sim(ParsePanel(DefaultPanelText(MODULES_DIR), "panel"), MODULES_DIR, scenario);
  sim.Run(100, nullptr);
  for (const std::size_t columns : {120u, 60u}) {
    SCOPED_TRACE(columns);
    const auto lines = Lines(FormatReadouts(sim.host(), columns));
    std::vector<std::string> starts;
    std::size_t texts = 0;
    for (const std::string& line : lines) {
      EXPECT_LE(line.size(), columns) << line;
      if (line.substr(0, 3) != "   ") starts.push_back(line.substr(2, line.find(' ', 2) - 2));
      std::istringstream words(line);
      for (std::string w; words >> w;) ++texts;
    }
    EXPECT_EQ(starts, (std::vector<std::string>{"bearing_readout!nav", "mode_controller!autopilot",
                                                "test_data_panel!us", "test_data_panel!kt"}));
    // Every text is there: 3 + 2 + 42 + 44, counted by words (the autopilot's
    // two texts are three words each, "ALT 01836 02213").
    EXPECT_EQ(texts, 4u + 3 + 6 + 42 + 44);
  }
}

}  // namespace
}  // namespace host::cli
