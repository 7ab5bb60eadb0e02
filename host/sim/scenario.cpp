/*
 * Turns a scenario's text into a list of commands sorted by time. ParseScenario cuts each line's
 * comment off and hands the rest to a LineReader, which reads it one token at a time as "at <time>
 * <verb> <operands>". Every error is thrown as a ScenarioError that names the file and the line.
 * After parsing, the commands are stable-sorted by time, and an 'end' must still be last after
 * that sort. LoadScenario reads a file and puts its text through the same parser.
 */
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

// A cursor over one line. Each read skips leading whitespace and then takes one token, and a
// failure throws with the line's location in front. The reader holds a reference to the line, so
// the line must outlive the reader.
class LineReader {
 public:
  LineReader(const std::string& line, const std::string& where) : s_(line), where_(where) {}

  [[noreturn]] void Fail(const std::string& message) const { throw ScenarioError(where_ + ": " + message); }

  bool AtEnd() {
    Skip();
    return pos_ >= s_.size();
  }

  // A word ends at whitespace, except that a word starting with '(' runs to the first ')' even
  // across spaces. So "(A:AIRSPEED TRUE:1, mph)" comes back as one word with both parentheses, and
  // nested parentheses are not counted.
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

  // strtod must use up the whole word and give a finite value: "12.5" passes, "12s" fails at the
  // 's', and "inf" or "nan" are refused.
  double Number(const char* what) {
    std::string w = Word(what);
    char* end = nullptr;
    double v = std::strtod(w.c_str(), &end);
    if (w.empty() || *end != '\0' || !std::isfinite(v))
      Fail(std::string("expected ") + what + ", got '" + w + "'");
    return v;
  }

  // The limit of 100000 either way keeps the cast to int in range: "3" and "3.0" give 3, while
  // "3.5" fails.
  int Integer(const char* what) {
    double v = Number(what);
    if (v != std::floor(v) || std::fabs(v) > 100000) Fail(std::string("expected a whole number for ") + what);
    return static_cast<int>(v);
  }

  bool AtQuote() {
    Skip();
    return pos_ < s_.size() && s_[pos_] == '"';
  }

  // "text", with \" and \\ for a quote and a backslash inside it.
  std::string Quoted(const char* what) {
    Skip();
    if (pos_ >= s_.size() || s_[pos_] != '"') Fail(std::string("expected ") + what + " in double quotes");
    std::string text;
    for (++pos_; pos_ < s_.size(); ++pos_) {
      if (s_[pos_] == '"') {
        ++pos_;
        return text;
      }
      // A backslash takes whatever character follows it literally, not only a quote or a
      // backslash, so \n yields 'n'. A backslash that ends the line is kept as it is.
      if (s_[pos_] == '\\' && pos_ + 1 < s_.size()) ++pos_;
      text += s_[pos_];
    }
    // Reaching the end of the line with the quote still open fails. Fail never returns, so nothing
    // is returned here.
    Fail(std::string(what) + " without its closing '\"'");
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

// The fault words from kServiceFaultWords joined by ", " for error messages, so the messages
// follow the table.
std::string FaultWords() {
  std::string words;
  for (const ServiceFaultWord& w : kServiceFaultWords)
    words += (words.empty() ? "" : ", ") + std::string(w.word);
  return words;
}

}  // namespace

// An end command fixes the length at its time. Without one, the length is the latest time plus
// duration: "at 10 set" and "at 5 ramp ... over 30" give 35.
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
    // A comment starts at a '#' outside a quoted text.
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '"' && (i == 0 || line[i - 1] != '\\')) quoted = !quoted;
      if (line[i] == '#' && !quoted) {
        line.erase(i);
        break;
      }
    }
    LineReader r(line, file + ":" + std::to_string(number));
    // Blank and comment-only lines are skipped before the 'end' test, so comments may still follow
    // 'end'.
    if (r.AtEnd()) continue;
    if (ended) r.Fail("nothing may follow 'end'");
    ScenarioCommand c{};
    c.line = number;
    c.file = file;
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
    } else if (verb == "expect") {
      c.kind = ScenarioCommand::kExpect;
      c.target = r.Word("a gauge");
      if (r.AtQuote())
        c.readout = r.Quoted("a readout's help");
      else
        c.x = r.Integer("a readout's index or its help in double quotes");
      // By index the number must be 0 or more; by help, x stays 0 and is not used.
      if (c.readout.empty() && c.x < 0) r.Fail("a readout's index is 0 or more");
      c.text = r.Quoted("the text the readout shows");
    } else if (verb == "expect-event") {
      c.kind = ScenarioCommand::kExpectEvent;
      c.target = r.Word("an event's name");
      const double v = r.Number("the event's value");
      // Both the signed and the unsigned 32-bit ranges are accepted, so -1 and 4294967295 both
      // pass and later name the same word.
      if (v != std::floor(v) || v < -2147483648.0 || v > 4294967295.0)
        r.Fail("an event's value is a whole number of 32 bits");
      c.value = v;
    } else if (verb == "end") {
      c.kind = ScenarioCommand::kEnd;
      ended = true;
    } else {
      r.Fail("unknown command '" + verb +
             "' (set, ramp, release, click, step-up, step-down, fault, expect, expect-event, end)");
    }
    // A token left over at the end of the line is an error; Word("") reads it only to quote it in
    // the message.
    if (!r.AtEnd()) r.Fail("unexpected '" + r.Word("") + "' at the end of the line");
    scenario.commands.push_back(c);
  }
  // The sort is stable, so commands with the same time keep their file order.
  std::stable_sort(scenario.commands.begin(), scenario.commands.end(),
                   [](const ScenarioCommand& a, const ScenarioCommand& b) { return a.time < b.time; });
  // Text after 'end' was already refused, so only an earlier line with a later time reaches this.
  // For example, "at 70 set x 1" written above "at 60 end" sorts the end before the set.
  if (ended && scenario.commands.back().kind != ScenarioCommand::kEnd)
    throw ScenarioError(file + ":" + std::to_string(number) + ": 'end' comes before other commands' times");
  return scenario;
}

// ParseTextFile does the reading, and ParseScenario turns the text into commands.
Scenario LoadScenario(const std::string& path) {
  return ParseTextFile<ScenarioError>(path, "the scenario", ParseScenario);
}

}  // namespace host
