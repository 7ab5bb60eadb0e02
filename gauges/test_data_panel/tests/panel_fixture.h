// `us` and `kt` on a host panel, read the way a user sees them: the text,
// colour and returned value of the readout in a window, the image of a lamp,
// clicks at face points. And a scratch directory to record into.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "host/sim/panel_host.h"

namespace tdp_test {

constexpr char kModule[] = MODULES_DIR "/test_data_panel" MODULE_SUFFIX;
constexpr int kRecordX = 55, kRecordY = 9;  // a point on the recording lamp

// A fresh directory made the process's current one while the object lives:
// the recorder writes "data_log.txt" relative to it.
class WorkDir {
 public:
  WorkDir() : previous_(std::filesystem::current_path()) {
    std::random_device random;
    do {
      path_ = std::filesystem::temp_directory_path() / ("tdp-" + std::to_string(random()));
    } while (!std::filesystem::create_directory(path_));  // a name of our own, never one that existed
    std::filesystem::current_path(path_);
  }
  ~WorkDir() {
    std::filesystem::current_path(previous_);
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all);
    std::filesystem::remove_all(path_);
  }
  WorkDir(const WorkDir&) = delete;
  WorkDir& operator=(const WorkDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The log's text with lines ending in "\n". The file is written in text
  // mode: on Windows every line must end in CR LF on disk, and no CR stands
  // anywhere else.
  static std::string Log() {
    std::ifstream in("data_log.txt", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    std::string bytes = s.str();
#ifdef _WIN32
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
      if (bytes[i] == '\r') {
        ADD_FAILURE() << "a lone CR at byte " << i;
      } else if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) {
        ADD_FAILURE() << "LF without CR at byte " << i;
      }
      text += bytes[i];
    }
    return text;
#else
    EXPECT_EQ(bytes.find('\r'), std::string::npos) << "no CR in a Linux text file";
    return bytes;
#endif
  }
  static std::vector<std::string> LogLines() {
    std::vector<std::string> lines;
    std::istringstream in(Log());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

 private:
  std::filesystem::path previous_, path_;
};

class Panel {
 public:
  // The gauges in panel order, each from the one loaded module.
  explicit Panel(std::vector<std::string> names = {"us"}) {
    host::LoadedModule& m = host.LoadModule(kModule);
    for (const std::string& n : names) gauges.push_back(&host.AddGauge(m, n));
  }

  void Set(int token, double v) { host.variables().Set(token, v); }
  void Set(const char* name, double v) {
    host::Variables::Target t;
    ASSERT_TRUE(host.variables().Resolve(name, &t)) << name;
    *t.value = v;
  }
  // One panel update with the host's tick count at `tick`.
  void UpdateAt(double tick) {
    Set(1, tick);
    host.Update();
  }
  host::MouseResult ClickRecord(int gauge = 0) { return host.Mouse(gauge, kRecordX, kRecordY, MouseClick); }

  // The last element of the tree at a window: the one drawn on top.
  const host::TreeEntry& At(int gauge, int x, int y) const {
    const host::TreeEntry* found = nullptr;
    for (const host::TreeEntry& e : *gauges[gauge]->tree)
      if (e.element->kind == kStringElementKind && e.element->position_x == x && e.element->position_y == y)
        found = &e;
    if (!found) throw std::runtime_error("no readout at " + std::to_string(x) + "," + std::to_string(y));
    return *found;
  }
  const StringElement& Readout(int gauge, int x, int y) const {
    return *reinterpret_cast<const StringElement*>(At(gauge, x, y).element);
  }
  std::string Text(int gauge, int x, int y) const { return Readout(gauge, x, y).text; }
  std::string Counter(int gauge = 0) const { return Text(gauge, 4, 4); }
  // The image an icon shows (-1 none), by its first bitmap.
  int Image(int gauge, int resource_id) const {
    for (const host::TreeEntry& e : *gauges[gauge]->tree)
      if (e.element->kind == kIconElementKind && e.element->resource_id == resource_id) return e.state->image;
    throw std::runtime_error("no icon " + std::to_string(resource_id));
  }
  bool LampsGreen(int gauge = 0) const { return Image(gauge, 8192) == 0 && Image(gauge, 8448) == 0; }
  bool LampsRed(int gauge = 0) const { return Image(gauge, 8192) == 1 && Image(gauge, 8448) == 1; }

  host::PanelHost host;
  std::vector<host::GaugeInstance*> gauges;
};

// The fields of a log row, split at the tabs, padding kept.
inline std::vector<std::string> Fields(const std::string& row) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t tab; (tab = row.find('\t', start)) != std::string::npos; start = tab + 1)
    out.push_back(row.substr(start, tab - start));
  out.push_back(row.substr(start));
  return out;
}

inline constexpr char kOpening[] =
    "Recording Enabled\n"
    "index\tTAS\tIAS\tmach\talt\tpitch\tAoA\tBeta\tclimb\tgforc\troll\thp\tthrst\tcn1\tcn2\tjetlb\ttorque\n";

}  // namespace tdp_test
