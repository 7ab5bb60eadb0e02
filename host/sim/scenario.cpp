#include "host/sim/scenario.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>

#include "host/sim/text_file.h"

namespace host {
namespace {

// A run counts its updates in a long and `panelhost run --seconds` goes to a
// day: times beyond it would give a length no run can reach.
constexpr double kLongestScenario = 86400;

class LineReader {
 public:
  LineReader(const std::string& line, const std::string& where) : s_(line), where_(where) {}

  [[noreturn]] void Fail(const std::string& message) const { throw ScenarioError(where_ + ": " + message); }

  bool AtEnd() {
    Skip();
    return pos_ >= s_.size();
  }

  std::string Word(const char* what) {
    Skip();
    if (pos_ >= s_.size()) Fail(std::string("expected ") + what);
    if (s_[pos_] == '(') {  // an expression text runs to its closing parenthesis
      std::size_t close = s_.find(')', pos_);
      if (close == std::string::npos) Fail("expression without ')'");
      std::string w = s_.substr(pos_, close + 1 - pos_);
      pos_ = close + 1;
      return w;
    }
    std::size_t start = pos_;
    while (pos_ < s_.size() && !std::isspace(static_cast<unsigned char>(s_[pos_]))) ++pos_;
    return s_.substr(start, pos_ - start);
  }

  double Number(const char* what) {
    std::string w = Word(what);
    char* end = nullptr;
    double v = std::strtod(w.c_str(), &end);
    if (w.empty() || *end != '\0' || !std::isfinite(v))
      Fail(std::string("expected ") + what + ", got '" + w + "'");
    return v;
  }

  int Integer(const char* what) {
    double v = Number(what);
    if (v != std::floor(v) || std::fabs(v) > 100000) Fail(std::string("expected a whole number for ") + what);
    return static_cast<int>(v);
  }

  void Expect(const char* word) {
    std::string w = Word(word);
    if (w != word) Fail(std::string("expected '") + word + "', got '" + w + "'");
  }

 private:
  void Skip() {
    while (pos_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[pos_]))) ++pos_;
  }
  const std::string& s_;
  std::string where_;
  std::size_t pos_ = 0;
};

std::string FaultWords() {
  std::string words;
  for (const ServiceFaultWord& w : kServiceFaultWords)
    words += (words.empty() ? "" : ", ") + std::string(w.word);
  return words;
}

}  // namespace

double Scenario::Length() const {
  double length = 0;
  for (const ScenarioCommand& c : commands) {
    if (c.kind == ScenarioCommand::kEnd) return c.time;
    length = std::max(length, c.time + c.duration);
  }
  return length;
}

Scenario ParseScenario(const std::string& text, const std::string& file) {
  Scenario scenario{file, {}};
  std::istringstream in(text);
  std::string line;
  int number = 0;
  bool ended = false;
  while (std::getline(in, line)) {
    ++number;
    if (std::size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    LineReader r(line, file + ":" + std::to_string(number));
    if (r.AtEnd()) continue;
    if (ended) r.Fail("nothing may follow 'end'");
    ScenarioCommand c{};
    c.line = number;
    r.Expect("at");
    c.time = r.Number("a time in seconds");
    if (c.time < 0) r.Fail("time is negative");
    if (c.time > kLongestScenario) r.Fail("time beyond a day (86400 s)");
    std::string verb = r.Word("a command");
    if (verb == "set" || verb == "ramp") {
      c.kind = verb == "set" ? ScenarioCommand::kSet : ScenarioCommand::kRamp;
      c.target = r.Word("a variable");
      c.value = r.Number("a value");
      if (c.kind == ScenarioCommand::kRamp) {
        r.Expect("over");
        c.duration = r.Number("a duration in seconds");
        if (c.duration <= 0) r.Fail("a ramp lasts longer than 0 seconds");
        if (c.duration > kLongestScenario) r.Fail("a ramp longer than a day (86400 s)");
      }
    } else if (verb == "release") {
      c.kind = ScenarioCommand::kRelease;
      c.target = r.Word("a variable");
    } else if (const std::uint32_t event = MouseEventNamed(verb)) {
      c.kind = ScenarioCommand::kMouse;
      c.event = event;
      c.target = r.Word("a gauge");
      c.x = r.Integer("x");
      c.y = r.Integer("y");
    } else if (verb == "fault") {
      c.kind = ScenarioCommand::kFault;
      c.target = r.Word("a fault: null-write, divide-by-zero or off");
      if (!ServiceFaultNamed(c.target, &c.fault))
        r.Fail("unknown fault '" + c.target + "' (" + FaultWords() + ")");
    } else if (verb == "end") {
      c.kind = ScenarioCommand::kEnd;
      ended = true;
    } else {
      r.Fail("unknown command '" + verb + "' (set, ramp, release, click, step-up, step-down, fault, end)");
    }
    if (!r.AtEnd()) r.Fail("unexpected '" + r.Word("") + "' at the end of the line");
    scenario.commands.push_back(c);
  }
  std::stable_sort(scenario.commands.begin(), scenario.commands.end(),
                   [](const ScenarioCommand& a, const ScenarioCommand& b) { return a.time < b.time; });
  if (ended && scenario.commands.back().kind != ScenarioCommand::kEnd)
    throw ScenarioError(file + ":" + std::to_string(number) + ": 'end' comes before other commands' times");
  return scenario;
}

Scenario LoadScenario(const std::string& path) {
  return ParseTextFile<ScenarioError>(path, "the scenario", ParseScenario);
}

}  // namespace host
