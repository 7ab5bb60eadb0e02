// What a gauge module tells the host beside its records: for each gauge its
// title, its place on the built-in panel, what its click zones do and the
// unit its airspeed readouts show. A module keeps it in its folder
// (gauges/<module>/gauges.cfg); the build puts it beside the module file as
// <module>.cfg, where the host reads it when it loads the module:
//
//   [autopilot]                        ; a gauge, by its name
//   title=Autopilot
//   place=528,10,400,400               ; x,y,width,height on the built-in panel
//   zone1=heading mode (HDG)           ; child zone 1 of the mouse list
//   zone1.mode=ap_heading_hold_bool    ; "click to engage"/"release" by this variable
//   zone13.subject=ALT target          ; the line's subject instead of the title
//   airspeed_unit=mph                  ; the unit its airspeed readouts show
//
// Lines starting with ';' or '#' are comments. A module without the file
// has gauges without titles or help, and none on the built-in panel.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace host {

class ModuleInfoError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;  // "file:line: message"
};

struct ZoneHelp {
  int zone = 0;         // index in the gauge's mouse list
  std::string subject;  // what the line names first; empty: the gauge's title
  std::string mode;     // the mode's variable (catalogue name), or empty
  std::string what;     // what the hand does there
};

struct GaugeInfo {
  std::string gauge;  // the gauge's name in its header
  std::string title;  // for people; empty: the host shows the gauge's label
  bool placed = false;
  int x = 0, y = 0, width = 0, height = 0;  // on the built-in panel, panel pixels
  std::string airspeed_unit;                // empty: no airspeed readouts
  std::vector<ZoneHelp> zones;

  const ZoneHelp* Zone(int zone) const;
};

struct ModuleInfo {
  std::string module;  // file name without extension
  std::vector<GaugeInfo> gauges;

  const GaugeInfo* Gauge(const std::string& name) const;
};

// Parses a module's file; throws ModuleInfoError naming file and line.
ModuleInfo ParseModuleInfo(const std::string& text, const std::string& file, const std::string& module);
// The file beside a module file (its path with .cfg for the extension), or
// nothing when the module has none. Throws ModuleInfoError.
std::optional<ModuleInfo> LoadModuleInfoBeside(const std::string& module_path);
// The modules of a folder that have their file, by module name: every
// <name>.cfg with <name><suffix> beside it. Throws ModuleInfoError.
std::vector<ModuleInfo> ModulesIn(const std::string& folder, const std::string& suffix);

}  // namespace host
