// What a recording keeps of the files a flight was flown with: the panel as
// panel.cfg text, and each module file's name and SHA-256, so that a replay
// flies the same panel and refuses other modules.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/sim/panel_config.h"

namespace host {

struct ModuleHash {
  std::string module;  // file name without folder and extension
  std::string file;    // file name
  std::string sha256;  // lowercase hex
  std::int64_t bytes = 0;
};

// The panel in panel.cfg form: ParsePanel reads back the same windows and gauges.
std::string PanelText(const PanelConfig& panel);
// Each module the panel names, once, hashed from `modules_dir`; throws
// std::runtime_error naming a file it cannot read, unless `skip_unreadable`
// (a recorder: loading the panel says why better).
std::vector<ModuleHash> HashModules(const PanelConfig& panel, const std::string& modules_dir,
                                    bool skip_unreadable = false);

}  // namespace host
