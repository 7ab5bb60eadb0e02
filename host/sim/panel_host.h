// The Linux panel host: serves the ServiceTable to loaded gauge modules and
// drives their gauges in the order the simulator's panel system does.
//
// One thread. The service operations carry no host argument, so the host
// that is currently calling into a module is kept in a thread-local pointer
// for the duration of each call.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "framework/service_table.h"
#include "host/loading/module_loader.h"
#include "host/sim/flight_journal.h"
#include "host/sim/module_info.h"
#include "host/sim/variables.h"

namespace host {

// Bytes of every string element's text buffer. Gauge callbacks format into a
// 32-byte buffer of their own, so no text they copy is longer than 31.
constexpr std::size_t kTextCapacity = 64;

// What the host keeps for one element record, shared by every gauge tree
// that holds the record.
struct ElementState {
  std::unique_ptr<char[]> text;  // StringElement only
  double result = 0.0;           // the callback's last return value
  int image = -1;                // IconElement only: the image shown, -1 none
  // What the callback read beyond the element's bound slots: the first
  // expression it evaluated and the first token it refreshed (0 none), so
  // that a readout can be explained by what it shows.
  const char* evaluated = nullptr;
  std::int32_t refreshed = 0;
  // At the last update the element read a variable its source has nothing
  // for (Variables::Unavailable): the views draw it flagged, whatever its
  // callback made of it.
  bool unavailable = false;
};

struct TreeEntry {
  ElementBase* element;
  ElementState* state;
  int depth;
  std::vector<std::pair<ModuleVariable*, double*>> slots;  // bound, non-empty slots
};

struct MouseZone {
  int x, y, width, height;
  int cursor;
  std::uint32_t event_mask;
  MouseCallback callback;
};

struct HelpRegion {
  int x, y, width, height;  // a zero box is the whole face
  std::uint32_t help_id;
  const char* tooltip;  // or null
  int depth;            // nesting: the innermost region wins
};

struct Box {
  int x = 0, y = 0, width = 0, height = 0;
};

struct GaugeInstance {
  int index = 0;
  std::string label;  // "module!gauge"
  LoadedModule* module = nullptr;
  GaugeHeader* header = nullptr;
  Box box;  // place on the panel
  int face_width = 0, face_height = 0;
  std::vector<MouseZone> zones;     // children, in list order
  std::vector<HelpRegion> regions;  // parents, in list order
  const std::vector<TreeEntry>* tree = nullptr;
  const GaugeInfo* info = nullptr;  // what its module's file says of it, or null
  bool alive = false;
};

// A fault that a gauge's trap reported: the message and caption it shows.
struct FaultNotice {
  int gauge;  // the gauge being called when the fault happened, -1 none
  std::string caption;
  std::string text;
};

// Test hook: faults that the host's own services commit on purpose.
enum class ServiceFault {
  kNone,
  kNullWrite,     // a write through a null pointer
  kDivideByZero,  // an integer division by zero
};

// The words people use for mouse events and service faults (scenarios, the
// trace, the web view), one row a word.
struct MouseEventWord {
  const char* word;
  std::uint32_t event;
};
inline constexpr MouseEventWord kMouseEventWords[] = {
    {"click", MouseClick}, {"step-up", MouseStepUp}, {"step-down", MouseStepDown}};
struct ServiceFaultWord {
  const char* word;
  ServiceFault fault;
};
inline constexpr ServiceFaultWord kServiceFaultWords[] = {{"null-write", ServiceFault::kNullWrite},
                                                          {"divide-by-zero", ServiceFault::kDivideByZero},
                                                          {"off", ServiceFault::kNone}};

// The event of a mouse word, 0 for none; the word of an event, null for none.
std::uint32_t MouseEventNamed(std::string_view word);
const char* MouseEventWordOf(std::uint32_t event);
// The fault of a word; false for none.
bool ServiceFaultNamed(std::string_view word, ServiceFault* fault);

struct MouseResult {
  bool reached = false;  // a child's callback was called
  int zone = -1;         // index of the child whose box holds the point
  std::int32_t result = 0;
};

// A call a gauge made to RefreshVariable, EvaluateExpression or RaiseEvent.
struct ServiceCall {
  enum Kind { kRefresh, kEvaluate, kRaise } kind;
  int gauge = -1;                    // the gauge whose callback made it, -1 if none
  std::int32_t token = 0;            // kRefresh
  const char* expression = nullptr;  // kEvaluate
  std::uint32_t id = 0, value = 0;   // kRaise: event id and the word received
};

struct Hover {
  int cursor = -1;
  std::uint32_t help_id = 0;
  const char* tooltip = nullptr;
};

class PanelHost {
 public:
  // Variables at the catalogue's initial values, with its event effects.
  PanelHost();
  ~PanelHost();
  PanelHost(const PanelHost&) = delete;
  PanelHost& operator=(const PanelHost&) = delete;

  Variables& variables() { return variables_; }
  const Variables& variables() const { return variables_; }

  // Loads (once per path), checks, fills the import pair and calls
  // module_init; reads the module's file beside it (module_info.h) when it
  // has one. Throws LoadError.
  LoadedModule& LoadModule(const std::string& path);

  // Puts a gauge on the panel: install, initialize, then ServiceInstall.
  // Throws LoadError when the module has no gauge of that name.
  GaugeInstance& AddGauge(LoadedModule& module, const std::string& gauge_name, Box box = {});
  // Takes a gauge off the panel: kill.
  void RemoveGauge(int index);

  // A rebuilt module takes over as when the simulator reloads a panel: the
  // module at `new_path` is loaded and checked; then the old one's gauges
  // are killed, its module_deinit run and it is unloaded, and the new one's
  // gauges of the same names are put up at the same places and indexes.
  // The variables and every other gauge go on as they were. A journal is
  // told no more from here on: what it kept was flown by the old module.
  // Throws LoadError with the old module still flying when the new one
  // cannot be loaded or lacks one of its gauges; once the old is gone, a
  // LoadError leaves its gauges off the panel (the checks apart, as
  // `check` makes them, refuse such a module first).
  struct Reload {
    std::vector<int> gauges;   // the indexes put up anew
    bool old_unloaded = true;  // false: the system keeps the old copy mapped
  };
  Reload ReloadModule(LoadedModule& old, const std::string& new_path);

  // One panel update of every gauge: ServiceUpdate, update, generate, draw.
  void Update();
  // Sends one service id to a gauge that has a ServiceCallback, as the
  // simulator does at other points of a gauge's life.
  void SendService(int gauge, std::int32_t service_id);

  // A mouse event at a face point of one gauge (face pixels), made by
  // `origin` (for a journal).
  MouseResult Mouse(int gauge, int x, int y, std::uint32_t event, CallOrigin origin = CallOrigin::kPilot);
  Hover HoverAt(int gauge, int x, int y) const;

  std::vector<std::unique_ptr<GaugeInstance>>& gauges() { return gauges_; }
  const std::vector<std::unique_ptr<GaugeInstance>>& gauges() const { return gauges_; }
  GaugeInstance* FindGauge(const std::string& name_or_label);

  // Called by ElementListPlot for the gauge being drawn (for a renderer).
  std::function<void(const GaugeInstance&)> on_plot;
  // Called after each refresh, evaluation or event a gauge asks for (for
  // tests that check the order of a gauge's calls).
  std::function<void(const ServiceCall&)> on_service_call;

  // Fault reports from the modules' traps: how many arrived in all, and the
  // last kKeptFaults of them, so that a gauge faulting on every update does
  // not fill the memory. on_fault sees each as it arrives.
  static constexpr std::size_t kKeptFaults = 64;
  std::uint64_t fault_count() const { return fault_count_; }
  // The kept reports numbered `first` (from 0) and later, oldest first;
  // those no longer kept are left out.
  std::vector<FaultNotice> FaultsSince(std::uint64_t first) const;
  std::function<void(const FaultNotice&)> on_fault;
  // The folder of the modules' crash log; empty: the working directory.
  void set_crash_log_folder(std::string folder) { crash_log_folder_ = std::move(folder); }
  const std::string& crash_log_folder() const { return crash_log_folder_; }

  // Test hook: while set, RefreshVariable and EvaluateExpression commit this
  // fault when a gauge's service callback calls them (and only then: no
  // other callback is trapped).
  void InjectServiceFault(ServiceFault fault);
  // The code that commits it, named so that tests can tell where it faults.
  static void CommitServiceFault(ServiceFault fault);

  static const ServiceTable& Table();

  // Told of every call into the gauges from now on (null: none); it must
  // outlive its use here.
  void set_journal(FlightJournal* journal) { journal_ = journal; }
  FlightJournal* journal() const { return journal_; }

  // The x87 precision every host holds while it calls into a module: 24, 53
  // or 64 bits (round to nearest, exceptions masked), the caller's control
  // word restored after each call; 0, the default, leaves the word as it is.
  // Direct3D 9 leaves the simulator's panel thread at 24 bits, where a
  // program's start-up leaves 64: a harness that calls the modules as the
  // simulator does. Returns false for another figure, or where the processor
  // has no x87 unit.
  static bool SetModuleX87Precision(int bits);
  static int ModuleX87Precision();

 private:
  class Calling;  // sets the current host and gauge around a call into a module

  static std::int32_t GAUGE_CALL ElementListQuery(ElementBase* root);
  static std::int32_t GAUGE_CALL ElementListInstall(ElementBase* root, std::uint32_t word);
  static std::int32_t GAUGE_CALL ElementListInitialize(ElementBase* root);
  static std::int32_t GAUGE_CALL ElementListUpdate(ElementBase* root);
  static std::int32_t GAUGE_CALL ElementListGenerate(ElementBase* root, std::uint32_t word);
  static std::int32_t GAUGE_CALL ElementListPlot(ElementBase* root);
  static std::int32_t GAUGE_CALL ElementListKill(ElementBase* root);
  static std::int32_t GAUGE_CALL RaiseEvent(std::uint32_t id, std::uint32_t value);
  static std::int32_t GAUGE_CALL RefreshVariable(ModuleVariable* variable);
  static std::int32_t GAUGE_CALL EvaluateExpression(const char* text, double* result, std::uint32_t,
                                                    std::uint32_t);

  static void ShowFault(const char* text, const char* caption);
  static const char* CrashLogFolder();
  void CallService(GaugeInstance& g, std::int32_t service_id);
  MouseResult MouseAt(GaugeInstance& g, int x, int y, std::uint32_t event);

  GaugeInstance& InstallGauge(LoadedModule& module, const std::string& gauge_name, Box box,
                              std::size_t index);
  void StartModule(LoadedModule& module);
  void OffPanel(GaugeInstance& g, const std::string& name);
  const std::vector<TreeEntry>& InstallTree(ElementBase* root);
  void UpdateTree(ElementBase* root);
  void ParseMouseList(GaugeInstance& g);

  Variables variables_;
  std::map<std::string, std::unique_ptr<LoadedModule>> modules_;
  std::map<std::string, ModuleInfo> module_info_;  // by module path
  std::vector<std::unique_ptr<GaugeInstance>> gauges_;
  std::unordered_map<const ElementBase*, ElementState> elements_;
  std::unordered_map<const ElementBase*, std::vector<TreeEntry>> trees_;
  int current_gauge_ = -1;
  ElementState* current_element_ = nullptr;  // whose callback runs, while one does
  ElementState* reading_element_ = nullptr;  // a string's or an icon's, while its callback runs
  std::deque<FaultNotice> faults_;           // the last kKeptFaults
  std::uint64_t fault_count_ = 0;
  std::string crash_log_folder_;
  ServiceFault injected_fault_ = ServiceFault::kNone;
  bool in_service_callback_ = false;
  FlightJournal* journal_ = nullptr;
  std::deque<std::string> off_panel_names_;              // of gauges whose module is gone
  std::vector<std::unique_ptr<GaugeHeader>> off_panel_;  // their headers, naming nothing else
};

}  // namespace host
