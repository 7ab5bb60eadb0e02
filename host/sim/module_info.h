// What a gauge module tells the host beside its records: for each gauge its
// title, its place on the built-in panel, what its click zones do and the
// unit its airspeed readouts show; and the flight data log it writes, if
// any, so that the host can chart it. A module keeps it in its folder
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
//   inputs=ap_heading_bug_deg          ; pilot's inputs it works from (the host's names)
//   event.bearing_step.1000=OBI +1°    ; a pilot's words for an event it raises with a value
//   readout.148,56=vertical speed (ft/min)  ; the readout at face x,y: what it shows
//
//   [data log]                         ; the log the module writes, if any
//   file=flight.txt                    ; its name in the folder the gauges run in
//   start=click the lamp marked REC    ; how a pilot starts the recorder
//   begins=Recording Enabled           ; a line before the header, if any
//   ends=End recording                 ; the line written when it stops, if any
//   airspeed_unit=mph                  ; its airspeeds' unit where no gauge gives one
//   sample_ticks=9                     ; sample i is taken at update (i + 1) * 9
//   column=index | samples | sample number | time   ; title | unit | quantity | chart group
//   column=TAS | airspeed_unit | true airspeed | speed  ; in the first gauge's airspeed_unit
//   untitled=stall | 0/1 | stall warning | attitude | flag  ; a field after the header's titles
//
// The log is tab-separated: a header of the column titles, then rows of
// numbers, the first column counting samples from 0.
// Lines starting with ';' or '#' are comments. A module without the file
// has gauges without titles or help, and none on the built-in panel.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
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
  // "up" or "down": a vertical drag over the gauge clicks this zone once a
  // step that way (a knob whose two halves turn it); empty: no
  std::string turns;
};

// What a readout shows, with its unit, where the host's own table cannot
// say it: a converted value or a rate worked out from a variable.
struct ReadoutHelp {
  int x = 0, y = 0;  // the readout's window, face pixels (its top left)
  std::string what;
  std::string where;  // "file:line: ", for a line that names no readout of the gauge
};

// A pilot's words for an event the gauge raises with a value ("OBI +1°"
// for bearing_step 1000), said in the page's list of events.
struct EventWords {
  std::string event;  // the simulator's name of the event
  int value = 0;
  std::string words;
};

struct GaugeInfo {
  std::string gauge;  // the gauge's name in its header
  std::string title;  // for people; empty: the host shows the gauge's label
  bool placed = false;
  int x = 0, y = 0, width = 0, height = 0;  // on the built-in panel, panel pixels
  std::string airspeed_unit;                // empty: no airspeed readouts
  // The pilot's inputs (the host's names) it works from, which its own
  // page offers beside it: the autopilot turns to the heading bug.
  std::vector<std::string> inputs;
  std::vector<EventWords> events;
  std::vector<ZoneHelp> zones;
  std::vector<ReadoutHelp> readouts;

  const ZoneHelp* Zone(int zone) const;
  const ReadoutHelp* Readout(int face_x, int face_y) const;
};

// A column of a data log, as its module describes it.
struct LogColumn {
  std::string title;  // as in the log's header; for an untitled field, its name
  std::string
      unit;  // kAirspeedUnit: the airspeed unit of the panel's first gauge that gives one, else the log's
  std::string name;   // the quantity, for people ("thrust")
  std::string group;  // charts shown together ("engine")
  bool flag = false;  // a 0/1 flag
};
inline constexpr std::string_view kAirspeedUnit = "airspeed_unit";

struct LogInfo {
  std::string file;                 // a plain file name: letters, digits, '.', '_' and '-'
  int sample_ticks = 0;             // sample i is taken at update (i + 1) * sample_ticks
  std::vector<LogColumn> columns;   // the header's titles, in order
  std::vector<LogColumn> untitled;  // the fields each row has after them
  std::string start;                // how a pilot starts the recorder, for people; empty: not said
  std::string begins;               // the line before the header; empty: the header comes first
  std::string ends;                 // the line written when the recorder stops; empty: none
  // The unit of its airspeed_unit columns on a panel none of whose gauges
  // gives one; empty: such columns are charted with no unit.
  std::string airspeed_unit;

  // Whether a log with this header is the one described.
  bool Describes(const std::vector<std::string>& header) const {
    if (header.size() != columns.size()) return false;
    for (std::size_t c = 0; c < header.size(); ++c)
      if (header[c] != columns[c].title) return false;
    return true;
  }
  // The column at index c of a row: a titled one, then an untitled one.
  const LogColumn& At(std::size_t c) const {
    return c < columns.size() ? columns[c] : untitled.at(c - columns.size());
  }
};

struct ModuleInfo {
  std::string module;  // file name without extension
  std::vector<GaugeInfo> gauges;
  std::optional<LogInfo> log;  // the data log the module writes

  const GaugeInfo* Gauge(const std::string& name) const;
};

// Parses a module's file; throws ModuleInfoError naming file and line.
ModuleInfo ParseModuleInfo(const std::string& text, const std::string& file, const std::string& module);
// The file beside a module file (its path with .cfg for the extension), or
// nothing when the module has none. Throws ModuleInfoError.
std::optional<ModuleInfo> LoadModuleInfoBeside(const std::string& module_path);
// The modules of a folder that have their file: every <name>.cfg with
// <name><suffix> beside it, in the order of the folder's modules.txt (the
// build's list), then by name. Throws ModuleInfoError.
std::vector<ModuleInfo> ModulesIn(const std::string& folder, const std::string& suffix);

}  // namespace host
