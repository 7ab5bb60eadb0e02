#include "host/views/data_log.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace host {
namespace {

std::vector<std::string_view> SplitTabs(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  for (;;) {
    std::size_t tab = line.find('\t', start);
    fields.push_back(
        line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
    if (tab == std::string_view::npos) return fields;
    start = tab + 1;
  }
}

bool ParseNumber(std::string_view field, double* out) {
  std::string s(field);  // strtod needs a terminated string
  const char* begin = s.c_str();
  while (*begin == ' ') ++begin;
  if (*begin == '\0') return false;
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(begin, &end);
  if (end == begin || *end != '\0' || errno == ERANGE || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

}  // namespace

DataLog ParseDataLog(std::string_view text, const std::string& file) {
  DataLog log;
  int line_no = 0;
  auto fail = [&](const std::string& why) {
    throw DataLogError(file + ":" + std::to_string(line_no) + ": " + why);
  };
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) break;  // still being written
    std::string_view line = text.substr(pos, nl - pos);
    pos = nl + 1;
    ++line_no;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);  // written on Windows
    if (line_no == 1) {
      if (line != "Recording Enabled")
        fail("not a flight data log: the first line is not 'Recording Enabled'");
      continue;
    }
    if (line_no == 2) {
      for (std::string_view t : SplitTabs(line)) log.titles.emplace_back(t);
      if (log.titles.size() < 2 || log.titles[0] != "index")
        fail("the header line does not start with 'index'");
      log.titles.emplace_back(kUntitledLastColumn);
      log.columns.resize(log.titles.size());
      continue;
    }
    if (log.ended) fail("a line after 'End recording'");
    if (line == "End recording") {
      log.ended = true;
      continue;
    }
    std::vector<std::string_view> fields = SplitTabs(line);
    if (fields.size() != log.titles.size())
      fail("a row of " + std::to_string(fields.size()) + " fields; the header asks for " +
           std::to_string(log.titles.size()));
    for (std::size_t c = 0; c < fields.size(); ++c) {
      double v = 0;
      if (!ParseNumber(fields[c], &v))
        fail("field " + std::to_string(c + 1) + " ('" + log.titles[c] + "') is not a number");
      log.columns[c].push_back(v);
    }
  }
  return log;
}

DataLog LoadDataLog(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw DataLogError(path + ": cannot open the log");
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) throw DataLogError(path + ": cannot read the log");
  return ParseDataLog(text.str(), path);
}

}  // namespace host
