/*
 * Parses a module's INI-like text line by line into a ModuleInfo. A [name] line opens a gauge
 * section or the single data log section. Each key=value line after it goes to the gauge's or the
 * log's key setter, which checks the value and throws ModuleInfoError prefixed with "file:line: ".
 * The open section is held in two variables, a gauge pointer and the log header's position, so
 * that a log's required keys are checked when the next section opens or the text ends. ModulesIn
 * and LoadModuleInfoBeside find the .cfg files beside module files and parse them through
 * ParseTextFile.
 */
#include "host/sim/module_info.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/sim/text_file.h"

namespace host {
namespace {

// Strips spaces, tabs and '\r', so CRLF files parse the same; an all-blank string gives "".
std::string Trim(const std::string& s) {
  const std::size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t\r") + 1 - b);
}

// Accepts only a whole number in -100000..100000. "12x" fails because stol stops before the x,
// leaving used short of the size; text with no number fails through stol's exception. The range
// also keeps the cast to int exact.
bool ParseInt(const std::string& s, int* out) {
  std::size_t used = 0;
  try {
    const long v = std::stol(s, &used);
    if (used != s.size() || v < -100000 || v > 100000) return false;
    *out = static_cast<int>(v);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// "x,y,width,height": whole numbers, the box not empty.
bool ParsePlace(const std::string& value, GaugeInfo* g) {
  // "528,10,400,400" gives x 528, y 10, width 400, height 400. Three parts, a non-number, a zero
  // width or a negative x fails, and placed then stays false.
  std::vector<int> n;
  std::stringstream in(value);
  for (std::string part; std::getline(in, part, ',');) {
    int v = 0;
    if (!ParseInt(Trim(part), &v)) return false;
    n.push_back(v);
  }
  if (n.size() != 4 || n[2] <= 0 || n[3] <= 0 || n[0] < 0 || n[1] < 0) return false;
  g->placed = true;
  g->x = n[0], g->y = n[1], g->width = n[2], g->height = n[3];
  return true;
}

// zoneN, zoneN.subject, zoneN.mode, zoneN.turns: the zone's help, made when first named.
bool SetZoneKey(const std::string& key, const std::string& value, GaugeInfo* g) {
  const std::size_t dot = key.find('.');
  int zone = 0;
  // The caller has checked the "zone" prefix, so the number runs from index 4 to the dot:
  // "zone13.subject" gives zone 13 and field "subject", while "zone1" gives zone 1 and an empty
  // field.
  if (!ParseInt(key.substr(4, dot == std::string::npos ? std::string::npos : dot - 4), &zone) || zone < 0)
    return false;
  const std::string field = dot == std::string::npos ? "" : key.substr(dot + 1);
  if (field != "" && field != "subject" && field != "mode" && field != "turns") return false;
  // All keys of one zone number fill a single ZoneHelp, created by its first key.
  auto z = std::find_if(g->zones.begin(), g->zones.end(), [&](const ZoneHelp& h) { return h.zone == zone; });
  if (z == g->zones.end()) {
    z = g->zones.emplace(g->zones.end());
    z->zone = zone;
  }
  (field.empty() ? z->what : field == "subject" ? z->subject : field == "mode" ? z->mode : z->turns) = value;
  return true;
}

// Splits at every '|' and trims each field: text with no bar gives one field, and "a||b" gives an
// empty middle field.
std::vector<std::string> SplitBars(const std::string& value) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t bar = value.find('|', start);
    fields.push_back(Trim(value.substr(start, bar == std::string::npos ? std::string::npos : bar - start)));
    if (bar == std::string::npos) return fields;
    start = bar + 1;
  }
}

// "title | unit | quantity | group [| flag]": title, quantity and group not
// empty; a title without a tab, as the header separates them by tabs.
std::optional<LogColumn> ParseColumn(const std::string& value) {
  const std::vector<std::string> f = SplitBars(value);
  // Four fields, or five when the fifth is exactly "flag"; flag is then set from the count.
  if (f.size() != 4 && !(f.size() == 5 && f[4] == "flag")) return std::nullopt;
  if (f[0].empty() || f[0].find('\t') != std::string::npos || f[2].empty() || f[3].empty())
    return std::nullopt;
  return LogColumn{f[0], f[1], f[2], f[3], f.size() == 5};
}

// The host opens the file in the folder the gauges run in, serves it under
// its name and names it in a download: a plain name, no path.
bool PlainFileName(const std::string& name) {
  // The leading-'.' rule refuses "." and ".."; '/' is not among the allowed characters, so no path
  // can be named.
  if (name.empty() || name.size() > 100 || name.front() == '.') return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-';
  });
}

// Sets one key of the data log section. Repeated keys overwrite, except column and untitled, which
// append.
void SetLogKey(const std::string& key, const std::string& value, LogInfo* log, const std::string& where) {
  if (key == "file") {
    if (!PlainFileName(value))
      throw ModuleInfoError(where + "file is a plain file name (letters, digits, '.', '_', '-'), got '" +
                            value + "'");
    log->file = value;
  } else if (key == "start") {
    log->start = value;
  } else if (key == "airspeed_unit") {
    log->airspeed_unit = value;
  } else if (key == "begins" || key == "ends") {
    // begins and ends are whole lines of the log, so a tab is refused, as it is for titles.
    if (value.find('\t') != std::string::npos)
      throw ModuleInfoError(where + key + " is a line without tabs, got '" + value + "'");
    (key == "begins" ? log->begins : log->ends) = value;
  } else if (key == "sample_ticks") {
    // Zero or less is refused because the value is a sampling period in updates.
    if (!ParseInt(value, &log->sample_ticks) || log->sample_ticks <= 0)
      throw ModuleInfoError(where + "sample_ticks is a whole number of updates above 0, got '" + value + "'");
  } else if (key == "column" || key == "untitled") {
    std::optional<LogColumn> column = ParseColumn(value);
    if (!column)
      throw ModuleInfoError(where + key +
                            " is 'title | unit | quantity | group', then '| flag' for a 0/1 flag, got '" +
                            value + "'");
    // A title must differ from every title in both lists together, not just within its own list.
    for (const auto* list : {&log->columns, &log->untitled})
      for (const LogColumn& c : *list)
        if (c.title == column->title) throw ModuleInfoError(where + "a second column " + c.title);
    (key == "column" ? log->columns : log->untitled).push_back(std::move(*column));
  } else {
    throw ModuleInfoError(where + "unknown key '" + key + "'");
  }
}

// What a data log section must give, said at its first line.
void CheckLog(const LogInfo& log, const std::string& where) {
  // Errors name the section's header line (`where`), not the line at which the section was left.
  if (log.file.empty()) throw ModuleInfoError(where + "the data log section gives no file");
  if (log.sample_ticks <= 0) throw ModuleInfoError(where + "the data log section gives no sample_ticks");
  if (log.columns.empty()) throw ModuleInfoError(where + "the data log section gives no column");
}

// readout.X,Y: the help of the readout whose window's top left is X,Y.
void SetReadoutKey(const std::string& key, const std::string& value, GaugeInfo* gauge,
                   const std::string& where) {
  // Drops the eight characters of "readout.": "readout.148,56" gives x 148 and y 56.
  const std::string at = key.substr(8);
  const std::size_t comma = at.find(',');
  int x = 0, y = 0;
  if (comma == std::string::npos || !ParseInt(at.substr(0, comma), &x) ||
      !ParseInt(at.substr(comma + 1), &y) || x < 0 || y < 0)
    throw ModuleInfoError(where + key + ": readout.x,y takes the readout's face point, got '" + at + "'");
  if (value.empty()) throw ModuleInfoError(where + key + " says nothing");
  // One help per face point: a second line for the same x,y is refused.
  if (gauge->Readout(x, y)) throw ModuleInfoError(where + "a second " + key);
  // The line's position is kept, so a later check can name this line if the gauge has no readout
  // there.
  gauge->readouts.push_back({x, y, value, where});
}

// inputs=a, b: names of lower-case letters, digits and '_', each once.
void SetInputs(const std::string& value, GaugeInfo* gauge, const std::string& where) {
  // Names accumulate over inputs lines, and a name repeated on any later line is refused. "a,,b"
  // is refused for its empty name.
  std::istringstream in(value);
  for (std::string name; std::getline(in, name, ',');) {
    name = Trim(name);
    const bool plain = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    });
    if (!plain)
      throw ModuleInfoError(where +
                            "inputs names the pilot's inputs (a, b: lower-case letters, digits, '_'), got '" +
                            value + "'");
    if (std::find(gauge->inputs.begin(), gauge->inputs.end(), name) != gauge->inputs.end())
      throw ModuleInfoError(where + "inputs names " + name + " twice");
    gauge->inputs.push_back(name);
  }
  // Throws only when no inputs line has yet added a name.
  if (gauge->inputs.empty()) throw ModuleInfoError(where + "inputs says nothing");
}

// event.<name>.<value>=words
void SetEventWords(const std::string& key, const std::string& value, GaugeInfo* gauge,
                   const std::string& where) {
  // The value follows the last dot, so "event.bearing_step.1000" gives event bearing_step and
  // value 1000. The "event." prefix puts that dot at index 5 or later. dot <= 6 refuses keys whose
  // name would be empty, such as "event.1000" or "event..1000".
  const std::size_t dot = key.rfind('.');
  EventWords e;
  if (dot <= 6 || !ParseInt(key.substr(dot + 1), &e.value))
    throw ModuleInfoError(where + key + ": event.<name>.<value> takes the event's name and value");
  e.event = key.substr(6, dot - 6);
  e.words = value;
  if (value.empty()) throw ModuleInfoError(where + key + " says nothing");
  for (const EventWords& o : gauge->events)
    if (o.event == e.event && o.value == e.value) throw ModuleInfoError(where + "a second " + key);
  gauge->events.push_back(std::move(e));
}

void SetGaugeKey(const std::string& key, const std::string& value, GaugeInfo* gauge,
                 const std::string& where) {
  // Prefix keys are tested before exact ones. In the zone branch, a key not starting with "zone",
  // or refused by SetZoneKey, is reported as unknown. Only after SetZoneKey has stored a .turns
  // value is that value checked for up or down.
  if (key.rfind("readout.", 0) == 0)
    SetReadoutKey(key, value, gauge, where);
  else if (key == "title")
    gauge->title = value;
  else if (key == "airspeed_unit")
    gauge->airspeed_unit = value;
  else if (key == "inputs")
    SetInputs(value, gauge, where);
  else if (key.rfind("event.", 0) == 0)
    SetEventWords(key, value, gauge, where);
  else if (key == "place") {
    if (!ParsePlace(value, gauge))
      throw ModuleInfoError(where + "place is x,y,width,height, got '" + value + "'");
  } else if (key.rfind("zone", 0) != 0 || !SetZoneKey(key, value, gauge)) {
    throw ModuleInfoError(where + "unknown key '" + key + "'");
  } else if (key.ends_with(".turns") && value != "up" && value != "down") {
    throw ModuleInfoError(where + key + " is up or down, got '" + value + "'");
  }
}

// The one section name that is a log, not a gauge; a gauge therefore cannot be named so.
constexpr const char* kLogSection = "data log";

}  // namespace

const ZoneHelp* GaugeInfo::Zone(int zone) const {
  for (const ZoneHelp& z : zones)
    if (z.zone == zone) return &z;
  return nullptr;
}

const ReadoutHelp* GaugeInfo::Readout(int face_x, int face_y) const {
  for (const ReadoutHelp& r : readouts)
    if (r.x == face_x && r.y == face_y) return &r;
  return nullptr;
}

// A linear search; a second section of one name is refused, so at most one gauge matches.
const GaugeInfo* ModuleInfo::Gauge(const std::string& name) const {
  for (const GaugeInfo& g : gauges)
    if (g.gauge == name) return &g;
  return nullptr;
}

ModuleInfo ParseModuleInfo(const std::string& text, const std::string& file, const std::string& module) {
  ModuleInfo info{module, {}, std::nullopt};
  std::istringstream in(text);
  GaugeInfo* gauge = nullptr;
  std::string log_where;  // where the data log section starts, while in it
  int number = 0;
  for (std::string raw; std::getline(in, raw);) {
    ++number;
    // N counts from 1 and includes blank and comment lines, so it matches an editor's line number.
    const std::string where = file + ":" + std::to_string(number) + ": ";
    const std::string line = Trim(raw);
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    if (line.front() == '[') {
      // A '[' line without a closing ']', or "[ ]", gives an empty name and is refused.
      const std::string name = line.back() == ']' ? Trim(line.substr(1, line.size() - 2)) : "";
      if (name.empty()) throw ModuleInfoError(where + "expected [gauge name]");
      if (info.Gauge(name) || (name == kLogSection && info.log))
        throw ModuleInfoError(where + "a second section for " + name);
      // Leaving a log section checks it now, since its keys may come in any order until then.
      if (!log_where.empty()) CheckLog(*info.log, log_where);
      log_where = name == kLogSection ? where : "";
      // Cleared so that keys inside a log section go to the log, not to the previous gauge.
      gauge = nullptr;
      if (name == kLogSection) {
        info.log.emplace();
        continue;
      }
      // emplace_back may move earlier gauges, but only this newest one's address is kept.
      gauge = &info.gauges.emplace_back();
      gauge->gauge = name;
      continue;
    }
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) throw ModuleInfoError(where + "expected key=value");
    // Only the first '=' splits, so a value may contain '='.
    const std::string key = Trim(line.substr(0, eq)), value = Trim(line.substr(eq + 1));
    if (gauge)
      SetGaugeKey(key, value, gauge, where);
    else if (!log_where.empty())
      SetLogKey(key, value, &*info.log, where);
    else
      throw ModuleInfoError(where + "'" + key + "' before any [gauge] section");
  }
  // A log section that runs to the end of the text has no next header to check it, so it is
  // checked here.
  if (!log_where.empty()) CheckLog(*info.log, log_where);
  return info;
}

// "dir/panel.so" gives module "panel" and file "dir/panel.cfg". A missing file, or an error while
// checking for it, gives nullopt rather than a throw.
std::optional<ModuleInfo> LoadModuleInfoBeside(const std::string& module_path) {
  std::filesystem::path path(module_path);
  const std::string module = path.stem().string();
  path.replace_extension(".cfg");
  std::error_code error;
  if (!std::filesystem::exists(path, error)) return std::nullopt;
  return ParseTextFile<ModuleInfoError>(
      path.string(), "module file",
      [&](const std::string& text, const std::string& file) { return ParseModuleInfo(text, file, module); });
}

std::vector<ModuleInfo> ModulesIn(const std::string& folder, const std::string& suffix) {
  std::vector<std::filesystem::path> modules;
  std::error_code error;
  // An unreadable folder sets error and ends the loop at once, giving an empty list.
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::filesystem::path& p = entry.path();
    if (p.extension() != ".cfg") continue;
    std::filesystem::path module = p;
    module.replace_extension(suffix);
    // A .cfg counts only when the module file with `suffix` exists beside it.
    if (std::filesystem::exists(module, error)) modules.push_back(module);
  }
  // The folder's list (modules.txt, a name a line, the build's order) comes
  // first, in its order; the rest by name.
  std::vector<std::string> listed;
  std::ifstream list(std::filesystem::path(folder) / "modules.txt");
  for (std::string line; std::getline(list, line);)
    if (!Trim(line).empty()) listed.push_back(Trim(line));
  auto rank = [&](const std::filesystem::path& p) {
    // A name absent from modules.txt ranks at listed.size(), after every listed one; equal ranks
    // sort by path. With no modules.txt, all rank 0, so the order is by path alone.
    return std::find(listed.begin(), listed.end(), p.stem().string()) - listed.begin();
  };
  std::sort(modules.begin(), modules.end(),
            [&](const auto& a, const auto& b) { return std::pair(rank(a), a) < std::pair(rank(b), b); });
  std::vector<ModuleInfo> infos;
  // A parse error in any .cfg propagates as ModuleInfoError, so one bad file fails the whole list.
  for (const auto& m : modules) infos.push_back(*LoadModuleInfoBeside(m.string()));
  return infos;
}

}  // namespace host
