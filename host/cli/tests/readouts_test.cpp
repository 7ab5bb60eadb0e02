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
  const Scenario scenario = BuiltInFlight(TEST_MODULES_DIR);
  Simulation sim(ParsePanel(DefaultPanelText(TEST_MODULES_DIR), "panel"), TEST_MODULES_DIR, scenario);
  sim.Run(3, nullptr);
  for (const std::size_t columns : {120u, 30u}) {  // 30: a text a line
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
    EXPECT_EQ(starts,
              (std::vector<std::string>{"pair_fixture!left", "pair_fixture!right", "dial_fixture!dial"}));
    // Every text is there, a word each: left's 2, right's 1 and dial's 3,
    // beside the three gauges' names.
    EXPECT_EQ(texts, 3u + 2 + 1 + 3);
  }
}

}  // namespace
}  // namespace host::cli
