// panelhost test: scenarios that check what the gauges show (their expect and
// expect-event lines), each flown on the panel from the start; every failed
// expectation said as file:line, and JUnit XML for CI servers.
#include <cstdio>
#include <fstream>
#include <memory>

#include "host/cli/commands.h"

namespace host::cli {
namespace {

// What `panelhost test` parses; the action flies from a copy of it.
struct TestArgs {
  FlightOptions flight;  // --panel and --workdir; the scenarios are the arguments
  std::vector<std::string> scenarios;
  std::string junit;
};

// One scenario's results: every expectation it held, and how many of them did not pass.
struct Outcome {
  std::string file;
  std::vector<Simulation::Expectation> expectations;
  std::size_t failed = 0;
};

// An expectation never checked, because the run ended before its time, says so in place of a shown
// text.
std::string Failure(const Simulation::Expectation& e) {
  return e.file + ":" + std::to_string(e.line) + ": expected " + e.what + ", shown " +
         (e.checked ? e.shown : "nothing (the run ended before its time)");
}

// Text as XML character data or an attribute value: the five specials as
// entities, and what XML 1.0 cannot hold (control characters) as '?'.
std::string Xml(const std::string& text) {
  std::string out;
  for (char ch : text) {
    // Read unsigned so that UTF-8 bytes (0x80 and up) pass unchanged; tab, newline and return are
    // kept, while 0x01 or 0x7F becomes '?'.
    const auto u = static_cast<unsigned char>(ch);
    switch (ch) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += (u < 0x20 && ch != '\t' && ch != '\n' && ch != '\r') || u == 0x7F ? '?' : ch;
    }
  }
  return out;
}

bool WriteJUnit(const std::string& path, const std::vector<Outcome>& outcomes) {
  std::size_t tests = 0, failures = 0;
  // The totals over every scenario go on the root element: two scenarios with 3 and 2
  // expectations, one failed, give tests="5" failures="1".
  for (const Outcome& o : outcomes) tests += o.expectations.size(), failures += o.failed;
  std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"panelhost test\" tests=\"" +
                  std::to_string(tests) + "\" failures=\"" + std::to_string(failures) + "\">\n";
  for (const Outcome& o : outcomes) {
    x += "  <testsuite name=\"" + Xml(o.file) + "\" tests=\"" + std::to_string(o.expectations.size()) +
         "\" failures=\"" + std::to_string(o.failed) + "\" errors=\"0\">\n";
    for (const Simulation::Expectation& e : o.expectations) {
      // The line number is part of the name, so two expectations with the same text still name
      // different test cases.
      x += "    <testcase classname=\"" + Xml(o.file) + "\" name=\"" +
           Xml("line " + std::to_string(e.line) + ": " + e.what) + "\" file=\"" + Xml(e.file) + "\" line=\"" +
           std::to_string(e.line) + "\"";
      // A passed expectation is an empty, self-closed test case.
      if (e.passed) {
        x += "/>\n";
        continue;
      }
      // The failure text goes both into the message attribute and into the element's body.
      x += ">\n      <failure type=\"expectation\" message=\"" + Xml(Failure(e)) + "\">" + Xml(Failure(e)) +
           "</failure>\n    </testcase>\n";
    }
    x += "  </testsuite>\n";
  }
  x += "</testsuites>\n";
  // Binary, so that "\n" is written as it stands on every platform.
  std::ofstream out(path, std::ios::binary);
  out << x;
  // Closing first means an error on the final flush counts as a failed write.
  out.close();
  return static_cast<bool>(out);
}

int Test(const Context& context, TestArgs a) {
  const PanelConfig panel = a.flight.Panel(context.modules_dir);
  // Every scenario read and bound before anything flies: a broken one stops
  // the run as file:line, status 2.
  std::vector<Scenario> scenarios;
  for (const std::string& file : a.scenarios) scenarios.push_back(LoadScenario(file));
  // Made absolute before entering the workdir, so that a relative --junit path names a file where
  // test was started.
  if (!a.junit.empty()) a.junit = Absolute(a.junit);
  if (!a.flight.EnterWorkdir()) return 1;
  std::vector<Outcome> outcomes;
  std::size_t tests = 0, failed = 0;
  for (const Scenario& scenario : scenarios) {
    // A new simulation for each scenario, so that each flies the panel from the start.
    Simulation sim(panel, context.modules_dir, scenario, true);
    sim.Run(scenario.Length(), nullptr);
    // `failed` starts at zero and is counted just below.
    Outcome& o = outcomes.emplace_back(Outcome{scenario.file, sim.expectations(), 0});
    for (const Simulation::Expectation& e : o.expectations)
      if (!e.passed) {
        ++o.failed;
        std::printf("%s\n", Failure(e).c_str());
      }
    tests += o.expectations.size();
    failed += o.failed;
  }
  std::printf("%zu expectation(s) in %zu scenario(s): %zu failed\n", tests, scenarios.size(), failed);
  // The XML is written whether or not expectations failed; failing to write it also ends with
  // status 1.
  if (!a.junit.empty() && !WriteJUnit(a.junit, outcomes)) {
    std::fprintf(stderr, "panelhost: cannot write %s\n", a.junit.c_str());
    return 1;
  }
  // Status 1 when any expectation failed, else 0.
  return failed ? 1 : 0;
}

}  // namespace

Action AddTest(CLI::App& app, const Context& context) {
  // Shared so that the action returned below still holds the values that the parser writes into
  // it.
  auto args = std::make_shared<TestArgs>();
  CLI::App* test = app.add_subcommand("test", "fly scenarios and report what their expectations found");
  test->add_option("--panel", args->flight.panel_file, "panel.cfg file (default: the built-in panel)");
  test->add_option("--workdir", args->flight.workdir, "folder to run the gauges in (made if missing)");
  test->add_option("--junit", args->junit, "also write the results as JUnit XML to this file");
  test->add_option("scenarios", args->scenarios, "scenario files")->required();
  // `context` is held by reference, so it must outlive the action.
  return [&context, args] { return Test(context, *args); };
}

}  // namespace host::cli
