/*
 * Reads a panel text line by line into windows and their gauges, throwing PanelError tagged
 * "file:line" at the first line it cannot accept. A section header opens a window record when its
 * lower-cased name begins with "window" and is not "window titles". size_mm and gauge keys fill
 * the window that is open, and keys in any other section are skipped. Titles are gathered apart
 * and matched to windows by lower-cased section name only after the whole text is read. LoadPanel
 * hands a file's text to the same parser.
 */
#include "host/sim/panel_config.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <sstream>

#include "host/sim/text_file.h"

namespace host {
namespace {

// Strips spaces, tabs and carriage returns from both ends, so " ab\r" gives "ab"; a line of blanks
// gives "".
std::string Trim(const std::string& s) {
  std::size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t\r") + 1 - b);
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Each part is trimmed: "a,,b" gives a middle empty part, which ParseInt then refuses; an empty
// input gives no parts at all.
std::vector<std::string> SplitCommas(const std::string& s) {
  std::vector<std::string> out;
  std::stringstream in(s);
  std::string part;
  while (std::getline(in, part, ',')) out.push_back(Trim(part));
  return out;
}

// Accepts a whole decimal number from -100000 to 100000 only: "12mm" fails because end stops short
// of the terminator.
bool ParseInt(const std::string& s, int* out) {
  if (s.empty()) return false;
  char* end = nullptr;
  long v = std::strtol(s.c_str(), &end, 10);
  if (*end != '\0' || v < -100000 || v > 100000) return false;
  *out = static_cast<int>(v);
  return true;
}

// A line without its comment (after ';' or '//') and the blanks around it.
std::string Uncommented(std::string line) {
  // Cuts at the first ';', then at the first "//" in what is left, so either mark ends the line,
  // even inside a value.
  for (const char* mark : {";", "//"})
    if (std::size_t c = line.find(mark); c != std::string::npos) line.erase(c);
  return Trim(line);
}

// size_mm=width,height
void ParseSize(const std::string& value, const std::string& where, PanelWindow& window) {
  // "640,480" gives width 640 and height 480; a third number, a zero or a negative size throws.
  std::vector<std::string> p = SplitCommas(value);
  if (p.size() != 2 || !ParseInt(p[0], &window.width) || !ParseInt(p[1], &window.height) ||
      window.width <= 0 || window.height <= 0)
    throw PanelError(where + ": size_mm wants two positive numbers, width,height");
}

// gaugeNN=module!gauge,x,y,width[,height], on line `number`.
PanelGauge ParseGauge(const std::string& value, const std::string& where, int number) {
  std::vector<std::string> p = SplitCommas(value);
  PanelGauge g;
  g.line = number;
  // "nav" (no '!'), "!nav" and "bearing_readout!" all throw: both names must be non-empty.
  std::size_t bang = p.empty() ? std::string::npos : p[0].find('!');
  if (bang == std::string::npos || bang == 0 || bang + 1 == p[0].size())
    throw PanelError(where + ": a gauge is named module!gauge");
  g.module = p[0].substr(0, bang);
  g.gauge = p[0].substr(bang + 1);
  // Any slash or ".." is refused, so the module stays a bare file name inside the modules folder.
  if (g.module.find('/') != std::string::npos || g.module.find("..") != std::string::npos)
    throw PanelError(where + ": a module is named by its file name alone");
  // Takes four or five parts. A missing height stays 0, and an explicit 0 is accepted too; both
  // mean the height is taken from the face.
  if (p.size() < 4 || p.size() > 5 || !ParseInt(p[1], &g.x) || !ParseInt(p[2], &g.y) ||
      !ParseInt(p[3], &g.width) || (p.size() == 5 && !ParseInt(p[4], &g.height)) || g.width <= 0 ||
      g.height < 0)
    throw PanelError(where + ": a gauge's box is x,y,width[,height] with a positive width");
  return g;
}

}  // namespace

PanelConfig ParsePanel(const std::string& text, const std::string& file) {
  PanelConfig panel{file, {}};
  // Kept apart because [Window Titles] may come before or after the windows it names.
  std::map<std::string, std::string> titles;  // lower-case section -> title
  std::istringstream in(text);
  std::string raw, section;
  int number = 0;
  PanelWindow* window = nullptr;
  while (std::getline(in, raw)) {
    ++number;
    const std::string where = file + ":" + std::to_string(number);
    const std::string line = Uncommented(raw);
    if (line.empty()) continue;
    if (line.front() == '[') {
      if (line.back() != ']') throw PanelError(where + ": section header without ']'");
      // The section is compared lower-cased, while the window record keeps the header text exactly
      // as written between the brackets.
      section = Lower(Trim(line.substr(1, line.size() - 2)));
      window = nullptr;
      // rfind(..., 0) == 0 is a prefix test, so "[Window00]" and "[WINDOW7]" each open a window
      // record.
      if (section.rfind("window", 0) == 0 && section != "window titles") {
        panel.windows.push_back({line.substr(1, line.size() - 2), "", 0, 0, {}});
        // The pointer is reset at every header, before the next push_back can move the vector's
        // elements.
        window = &panel.windows.back();
      }
      continue;
    }
    std::size_t eq = line.find('=');
    if (eq == std::string::npos) throw PanelError(where + ": expected key=value");
    std::string key = Lower(Trim(line.substr(0, eq))), value = Trim(line.substr(eq + 1));
    if (section.empty()) throw PanelError(where + ": '" + key + "' before any section");
    if (section == "window titles") {
      titles[key] = value;
      continue;
    }
    // Keys under other sections are read but dropped; they still have to be key=value.
    if (!window) continue;  // sections this host has no use for
    // Any key beginning with "gauge" counts as a gauge line, in file order. Other keys in a window
    // are ignored.
    if (key == "size_mm")
      ParseSize(value, where, *window);
    else if (key.rfind("gauge", 0) == 0)
      window->gauges.push_back(ParseGauge(value, where, number));
  }
  for (PanelWindow& w : panel.windows)
    if (auto t = titles.find(Lower(w.section)); t != titles.end()) w.title = t->second;
  // At least one window must hold a gauge; the error names the last line read.
  bool any = std::any_of(panel.windows.begin(), panel.windows.end(),
                         [](const PanelWindow& w) { return !w.gauges.empty(); });
  if (!any) throw PanelError(file + ":" + std::to_string(number) + ": the panel shows no gauge");
  return panel;
}

// The file's text is read and handed to ParsePanel with "the panel file" as its description.
PanelConfig LoadPanel(const std::string& path) {
  return ParseTextFile<PanelError>(path, "the panel file", ParsePanel);
}

}  // namespace host
