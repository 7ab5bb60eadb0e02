// Any text is a flight data log or is refused as "file:line: message"; no
// other exception, no crash, no hang. A parsed log is a table that `plot`
// can draw: a title per column, every column as long as the first. The
// recorder's description is known, as `plot` knows it from its module: its
// header gains the untitled field, any other is read by its own titles.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "host/views/data_log.h"
#include "host/sim/fuzz/fuzz_checks.h"

namespace {

constexpr const char* kFile = "data_log.txt";

using fuzz_checks::Broken;

std::vector<host::LogInfo> Known() {
  host::LogInfo recorder{kFile,
                         9,
                         {},
                         {{"aoa_warning", "0/1", "angle-of-attack warning", "attitude", true}},
                         "",
                         "Recording Enabled",
                         "End recording",
                         ""};
  for (const char* t : {"index", "TAS", "IAS", "mach", "alt", "pitch", "AoA", "Beta", "climb", "gforc",
                        "roll", "hp", "thrst", "cn1", "cn2", "jetlb", "torque"})
    recorder.columns.push_back({t, "", t, "all", false});
  return {recorder};
}

bool FileLineMessage(const std::string& what) { return fuzz_checks::FileLineMessage(what, kFile); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::vector<host::LogInfo> known = Known();
  host::DataLog log;
  try {
    log = host::ParseDataLog(std::string_view(reinterpret_cast<const char*>(data), size), kFile, known);
  } catch (const host::DataLogError& e) {
    if (!FileLineMessage(e.what())) Broken("a refusal that is not file:line: message", e.what());
    return 0;
  }
  if (log.titles.size() != log.columns.size()) Broken("titles and columns differ in number", "");
  if (log.format && log.titles.size() != log.format->columns.size() + log.format->untitled.size())
    Broken("a described log without its described columns", "");
  for (const auto& column : log.columns)
    if (column.size() != log.rows()) Broken("a column of another length", std::to_string(column.size()));
  return 0;
}
