/*
 * Loads gauge modules, installs their gauges into boxes, and drives each gauge through install,
 * update, mouse and kill while module code calls back through one shared service table. The
 * table's static functions receive no host, so a thread-local current host and the Calling scope
 * record which host and gauge each call belongs to. Element trees are built when a gauge installs,
 * bound to variable slots, and refreshed on every update. Mouse lists become click zones and help
 * regions. When a module precision is chosen, module code runs under that x87 control word and
 * host services run under the host's own. An optional journal brackets install, update, mouse and
 * fault-injection calls.
 */
#include "host/sim/panel_host.h"

#include <algorithm>

#include <cstdio>
#include <cstring>

#include "host/loading/module_platform.h"
#include "host/sim/catalogue.h"
#include "host/sim/event_effects.h"

namespace host {
namespace {

// Thread-local, so each thread names its own host; Calling saves and restores it, so nested calls
// into modules unwind to the right host.
thread_local PanelHost* current_host = nullptr;

// The control word held while module code runs, 0 for none; and the
// host's own, which its services called from a module run with, so that
// only the module's code meets the module's precision.
std::uint16_t module_x87_control = 0;
// Captured by SetModuleX87Precision, at the moment a precision is chosen.
std::uint16_t host_x87_control = 0;

#if defined(__i386__) || defined(__x86_64__)
// fnstcw stores the x87 control word and fldcw loads it. On other processors both are empty and
// kHasX87 is false.
constexpr bool kHasX87 = true;
std::uint16_t X87Control() {
  std::uint16_t word;
  asm volatile("fnstcw %0" : "=m"(word));
  return word;
}
void SetX87Control(std::uint16_t word) { asm volatile("fldcw %0" : : "m"(word)); }
#else
constexpr bool kHasX87 = false;
std::uint16_t X87Control() { return 0; }
void SetX87Control(std::uint16_t) {}
#endif

// Holds `word` for a scope while a module precision is set: nothing but a
// test otherwise.
class X87Scope {
 public:
  // Whether the scope acts depends on module_x87_control, not on word. Scopes set to the host word
  // therefore do nothing while no module precision is chosen.
  explicit X87Scope(std::uint16_t word) : active_(module_x87_control != 0) {
    if (!active_) return;
    saved_ = X87Control();
    SetX87Control(word);
  }
  ~X87Scope() {
    if (active_) SetX87Control(saved_);
  }
  X87Scope(const X87Scope&) = delete;
  X87Scope& operator=(const X87Scope&) = delete;

 private:
  bool active_;
  std::uint16_t saved_ = 0;
};

// Box (10, 10, 5, 5) holds x 10..14, so x = 15 falls outside.
bool Inside(int px, int py, int x, int y, int w, int h) {
  // Half-open boxes: a box (x, y, w, h) holds columns x .. x+w-1 and rows
  // y .. y+h-1, so neighbours that share an edge value do not overlap.
  return px >= x && px < x + w && py >= y && py < y + h;
}

}  // namespace

// Linear scan of kMouseEventWords: an unknown word gives 0, which MouseAt treats as a lookup that
// calls nothing.
std::uint32_t MouseEventNamed(std::string_view word) {
  for (const MouseEventWord& w : kMouseEventWords)
    if (word == w.word) return w.event;
  return 0;
}

// nullptr for an event with no word in the table.
const char* MouseEventWordOf(std::uint32_t event) {
  for (const MouseEventWord& w : kMouseEventWords)
    if (event == w.event) return w.word;
  return nullptr;
}

// The comma operator stores the fault, then yields true. When the word is unknown, *fault is left
// untouched.
bool ServiceFaultNamed(std::string_view word, ServiceFault* fault) {
  for (const ServiceFaultWord& w : kServiceFaultWords)
    if (word == w.word) return *fault = w.fault, true;
  return false;
}

// Sets the current host and gauge for one call into module code and puts the previous ones back on
// scope exit. A service callback that raises an event during an update thus leaves the outer gauge
// intact. Gauge -1 stands for calls that belong to the module, not to a gauge.
class PanelHost::Calling {
 public:
  Calling(PanelHost* host, int gauge)
      : prev_host_(current_host), prev_gauge_(host->current_gauge_), host_(host) {
    current_host = host;
    host->current_gauge_ = gauge;
  }
  ~Calling() {
    host_->current_gauge_ = prev_gauge_;
    current_host = prev_host_;
  }

 private:
  PanelHost* prev_host_;
  int prev_gauge_;
  PanelHost* host_;
  // Declared last, so the control word is set after the saved pointers and is restored after the
  // destructor body has put the host and gauge back.
  X87Scope precision_{module_x87_control};
};

// 0 turns module precision off and 24, 53 or 64 choose it. Any other value returns false and
// changes nothing. For 53 the word is 0x027F: bits 8-9 = 10. Without x87 the word stays 0 and the
// result is false.
bool PanelHost::SetModuleX87Precision(int bits) {
  // Bits 8-9 of the word choose the precision, 10-11 (0) round to nearest;
  // 0x3F masks every exception, bit 6 reads as 1. Direct3D 9 leaves 0x007F.
  switch (bits) {
    case 0:
      module_x87_control = 0;
      return true;
    case 24:
      module_x87_control = 0x007F;
      break;
    case 53:
      module_x87_control = 0x027F;
      break;
    case 64:
      module_x87_control = 0x037F;
      break;
    default:
      return false;
  }
  if (!kHasX87) module_x87_control = 0;
  host_x87_control = X87Control();
  return kHasX87;
}

// Reverses the mapping: precision bits 00 are 24 only when a word is set, since an all-zero word
// means none; 01 falls to the default and reads as 64.
int PanelHost::ModuleX87Precision() {
  switch (module_x87_control & 0x0300) {
    case 0x0000:
      return module_x87_control ? 24 : 0;
    case 0x0200:
      return 53;
    default:
      return 64;
  }
}

// Built once on first use and shared by every host, which is why the service functions find their
// host through current_host.
const ServiceTable& PanelHost::Table() {
  static const ServiceTable table = [] {
    ServiceTable t{};
    t.element_list_query = ElementListQuery;
    t.element_list_install = ElementListInstall;
    t.element_list_initialize = ElementListInitialize;
    t.element_list_update = ElementListUpdate;
    t.element_list_generate = ElementListGenerate;
    t.element_list_plot = ElementListPlot;
    t.element_list_kill = ElementListKill;
    t.raise_event = RaiseEvent;
    t.refresh_variable = RefreshVariable;
    t.evaluate_expression = EvaluateExpression;
    return t;
  }();
  return table;
}

// The host plays the simulator's answer to the gauges' events from the start.
PanelHost::PanelHost() { InstallEventEffects(variables_); }

// Live gauges are killed before any module is unloaded. The Calling scope lets module_deinit reach
// this host with no gauge.
PanelHost::~PanelHost() {
  for (auto& g : gauges_)
    if (g->alive) RemoveGauge(g->index);
  Calling calling(this, -1);
  modules_.clear();  // module_deinit, then unload, while text buffers still exist
}

// Cached by path, so loading the same path twice yields the same module. The module's info file is
// read before the library, and its error is reported as a LoadError.
LoadedModule& PanelHost::LoadModule(const std::string& path) {
  auto it = modules_.find(path);
  if (it != modules_.end()) return *it->second;
  try {
    if (std::optional<ModuleInfo> info = LoadModuleInfoBeside(path)) module_info_[path] = std::move(*info);
  } catch (const ModuleInfoError& e) {
    throw LoadError(e.what());
  }
  std::unique_ptr<LoadedModule> m = LoadedModule::Load(path);
  StartModule(*m);
  return *modules_.emplace(path, std::move(m)).first->second;
}

// Runs under gauge -1, so faults and service calls made while the module starts reach this host.
// The hooks are static and shared by all modules.
void PanelHost::StartModule(LoadedModule& module) {
  Calling calling(this, -1);
  // The hooks reach whichever host is calling into the module at the time
  // of a fault, as the service operations do.
  static const FaultHooks hooks = {ShowFault, CrashLogFolder};
  module.SetFaultHooks(&hooks);
  platform::TakeFaultMessages(ShowFault);
  module.Start(&Table());
}

// First, with nothing touched yet, the new copy is loaded and every gauge of the old module is
// checked against it; a missing gauge name throws while the old module keeps flying. Then the old
// gauges are killed and the old module unloaded, and each gauge is reinstalled at its old index
// and box.
PanelHost::Reload PanelHost::ReloadModule(LoadedModule& old, const std::string& new_path) {
  std::optional<ModuleInfo> info;
  try {
    info = LoadModuleInfoBeside(new_path);
  } catch (const ModuleInfoError& e) {
    throw LoadError(e.what());
  }
  std::unique_ptr<LoadedModule> fresh = LoadedModule::Load(new_path);
  struct Place {
    int index;
    std::string gauge;
    Box box;
  };
  std::vector<Place> places;
  for (const auto& g : gauges_) {
    if (g->module != &old) continue;
    const std::string name = g->header->name;  // a packed field: copy
    if (!fresh->FindGauge(name)) throw LoadError(new_path + ": no gauge named '" + name + "'");
    places.push_back({g->index, name, g->box});
  }
  // From here on the old module goes, as the simulator's panel reload does.
  journal_ = nullptr;
  Reload done;
  for (const Place& p : places) RemoveGauge(p.index);
  const std::string old_path = old.path();
  // Element addresses are gathered before the tree pointers are cleared, because trees_ and
  // elements_ are keyed by them.
  std::vector<const ElementBase*> elements;
  for (const Place& p : places)
    if (const auto* tree = gauges_[static_cast<std::size_t>(p.index)]->tree)
      for (const TreeEntry& e : *tree) elements.push_back(e.element);
  for (const Place& p : places) {
    GaugeInstance& g = *gauges_[static_cast<std::size_t>(p.index)];
    g.tree = nullptr;
    g.module = nullptr;
  }
  {
    Calling calling(this, -1);
    modules_.erase(old_path);  // module_deinit, then unload, while its text buffers still exist
  }
  // Its records' addresses may come back with another module: nothing of
  // them is kept.
  for (const ElementBase* e : elements) {
    trees_.erase(e);
    elements_.erase(e);
  }
  module_info_.erase(old_path);
  // False when the library is still held after the unload, for example by another handle to the
  // same file.
  done.old_unloaded = !LoadedModule::StillLoaded(old_path);
  if (info) module_info_[new_path] = std::move(*info);
  StartModule(*fresh);
  LoadedModule& module = *modules_.emplace(new_path, std::move(fresh)).first->second;
  // When a reinstall fails, each place is killed and made off-panel before the new module unloads,
  // so no gauge points into it. The old path is then loaded again and every gauge reinstalled. If
  // that fails too, the gauges stay off the panel and the rethrown message says so.
  try {
    for (const Place& p : places) {
      InstallGauge(module, p.gauge, p.box, static_cast<std::size_t>(p.index));
      done.gauges.push_back(p.index);
    }
  } catch (const LoadError& e) {
    // The old copy is still on disk: it flies again, so that no gauge is
    // left naming records that are gone.
    std::vector<const ElementBase*> installed;
    for (const Place& p : places) {
      RemoveGauge(p.index);
      if (const auto* tree = gauges_[static_cast<std::size_t>(p.index)]->tree)
        for (const TreeEntry& t : *tree) installed.push_back(t.element);
      OffPanel(*gauges_[static_cast<std::size_t>(p.index)], p.gauge);
    }
    {
      Calling calling(this, -1);
      modules_.erase(new_path);
    }
    for (const ElementBase* t : installed) {
      trees_.erase(t);
      elements_.erase(t);
    }
    module_info_.erase(new_path);
    std::string again;
    try {
      LoadedModule& back = LoadModule(old_path);
      for (const Place& p : places) InstallGauge(back, p.gauge, p.box, static_cast<std::size_t>(p.index));
      again = "; the old module flies again";
    } catch (const LoadError& e2) {
      again = "; the old module could not fly again (" + std::string(e2.what()) +
              "): its gauges are off the panel";
    }
    throw LoadError(e.what() + again);
  }
  return done;
}

// A gauge whose module is gone: dead, and naming nothing of the module.
void PanelHost::OffPanel(GaugeInstance& g, const std::string& name) {
  // The name and the header are owned by off_panel_names_ and off_panel_, so the dead gauge's
  // header keeps a name to report.
  auto header = std::make_unique<GaugeHeader>();
  off_panel_names_.push_back(name);
  header->name = off_panel_names_.back().c_str();
  g.alive = false;
  g.header = header.get();
  g.module = nullptr;
  g.tree = nullptr;
  g.zones.clear();
  g.regions.clear();
  off_panel_.push_back(std::move(header));
}

// A new gauge always takes the next index at the end of gauges_.
GaugeInstance& PanelHost::AddGauge(LoadedModule& module, const std::string& gauge_name, Box box) {
  return InstallGauge(module, gauge_name, box, gauges_.size());
}

// An index inside gauges_ replaces the instance there (a reload); any other index appends.
GaugeInstance& PanelHost::InstallGauge(LoadedModule& module, const std::string& gauge_name, Box box,
                                       std::size_t index) {
  GaugeHeader* header = module.FindGauge(gauge_name);
  if (!header) throw LoadError(module.path() + ": no gauge named '" + gauge_name + "'");
  auto g = std::make_unique<GaugeInstance>();
  g->index = static_cast<int>(index);
  g->label = module.name() + "!" + gauge_name;
  g->module = &module;
  g->header = header;
  if (auto info = module_info_.find(module.path()); info != module_info_.end())
    g->info = info->second.Gauge(gauge_name);
  Bitmap face;
  module.FindBitmap(header->root_list[0]->resource_id, &face);  // checked at load
  g->face_width = face.width;
  g->face_height = face.height;
  // A zero width takes the gauge's default width. A zero height keeps the face's proportions: face
  // 200x104 and width 100 give 100*104/200 = 52, truncated. A face of width 0 gives a square box.
  if (box.width <= 0) box.width = header->default_width;
  if (box.height <= 0) box.height = face.width ? box.width * face.height / face.width : box.width;
  g->box = box;
  ParseMouseList(*g);
  GaugeInstance& ref = *g;
  if (index < gauges_.size())
    gauges_[index] = std::move(g);  // a reloaded module's gauge, in its old place
  else
    gauges_.push_back(std::move(g));
  const GaugeCall call{.kind = GaugeCall::kInstall, .gauge = ref.index};
  if (journal_) journal_->Before(call);
  // Runs under this gauge's index, so the ElementListInstall called from install builds and binds
  // this gauge's tree.
  Calling calling(this, ref.index);
  header->install(0);
  header->initialize();
  // Install has to reach ElementListInstall for the first root; otherwise the gauge is refused and
  // stays in gauges_, dead.
  auto tree = trees_.find(header->root_list[0]);
  if (tree == trees_.end())
    throw LoadError(module.path() + ": gauge '" + gauge_name + "' did not install its element list");
  ref.tree = &tree->second;
  // A help line of the module's file that names no readout of the gauge
  // would leave a readout unexplained without a word.
  if (ref.info)
    for (const ReadoutHelp& r : ref.info->readouts) {
      const bool there = std::any_of(ref.tree->begin(), ref.tree->end(), [&](const TreeEntry& e) {
        return e.element->kind == kStringElementKind && e.element->position_x == r.x &&
               e.element->position_y == r.y;
      });
      if (!there)
        throw LoadError(r.where + "gauge '" + gauge_name + "' has no readout at face point " +
                        std::to_string(r.x) + "," + std::to_string(r.y));
    }
  // A token the simulator's table does not have has no value: read as 0 it
  // would be a plausible wrong number. Refused, naming the element.
  for (const TreeEntry& e : *ref.tree)
    for (const auto& slot : e.slots)
      if (!FindVariable(slot.first->token))
        throw LoadError(module.path() + ": gauge '" + gauge_name + "': the " +
                        (e.element->kind == kStringElementKind ? "string" : "icon") +
                        " element at face point " + std::to_string(e.element->position_x) + "," +
                        std::to_string(e.element->position_y) + " binds token " +
                        std::to_string(slot.first->token) + ", which the simulator's table does not have");
  // Set only after every check has passed, so a refused gauge is never updated or killed.
  ref.alive = true;
  CallService(ref, ServiceInstall);
  if (journal_) journal_->After(call);
  return ref;
}

// Throws std::out_of_range for an index outside gauges_. A dead gauge is skipped, so kill runs at
// most once per install.
void PanelHost::RemoveGauge(int index) {
  GaugeInstance& g = *gauges_.at(index);
  if (!g.alive) return;
  Calling calling(this, index);
  g.header->kill();
  g.alive = false;
}

// Each live gauge gets its service update, then update, generate(0) and draw, all under its own
// Calling scope.
void PanelHost::Update() {
  const GaugeCall call{.kind = GaugeCall::kUpdate};
  if (journal_) journal_->Before(call);
  for (auto& g : gauges_) {
    if (!g->alive) continue;
    Calling calling(this, g->index);
    // The service update first, so that element callbacks show what it read
    // in the same update.
    CallService(*g, ServiceUpdate);
    g->header->update();
    g->header->generate(0);
    g->header->draw();
  }
  if (journal_) journal_->After(call);
}

// The fault is only stored. It fires in RefreshVariable or EvaluateExpression when they are called
// from a service callback, and it stays set until another call replaces it, kNone included.
void PanelHost::InjectServiceFault(ServiceFault fault) {
  const GaugeCall call{.kind = GaugeCall::kServiceFault, .origin = CallOrigin::kScenario, .fault = fault};
  if (journal_) journal_->Before(call);
  injected_fault_ = fault;
  if (journal_) journal_->After(call);
}

// The flag is saved and restored, not cleared, so a nested service call leaves the outer one still
// marked.
void PanelHost::CallService(GaugeInstance& g, std::int32_t service_id) {
  if (!g.header->service_callback) return;
  const bool outer = in_service_callback_;
  in_service_callback_ = true;
  g.header->service_callback(g.header, service_id, 0);
  in_service_callback_ = outer;
}

void PanelHost::SendService(int gauge, std::int32_t service_id) {
  GaugeInstance& g = *gauges_.at(gauge);
  if (!g.alive) return;
  Calling calling(this, gauge);
  CallService(g, service_id);
}

// Only calls that reach a gauge are journalled, with reached filled in after the call.
MouseResult PanelHost::Mouse(int gauge, int x, int y, std::uint32_t event, CallOrigin origin) {
  GaugeInstance& g = *gauges_.at(gauge);
  // Event 0 finds the zone and calls nothing: not a call into the gauge.
  if (!journal_ || event == 0) return MouseAt(g, x, y, event);
  GaugeCall call{.kind = GaugeCall::kMouse, .origin = origin, .gauge = gauge, .x = x, .y = y, .event = event};
  journal_->Before(call);
  const MouseResult r = MouseAt(g, x, y, event);
  call.reached = r.reached;
  journal_->After(call);
  return r;
}

// Points off the face, or on a dead gauge, give an empty result. The first zone holding the point
// decides. If its mask shares no bit with the event, the zone is reported, but nothing is called
// and later zones are not tried.
MouseResult PanelHost::MouseAt(GaugeInstance& g, int x, int y, std::uint32_t event) {
  MouseResult r;
  const int gauge = g.index;
  if (!g.alive || x < 0 || y < 0 || x >= g.face_width || y >= g.face_height) return r;
  // Where boxes overlap, the child that comes first in the mouse list takes
  // the point.
  for (std::size_t i = 0; i < g.zones.size(); ++i) {
    const MouseZone& z = g.zones[i];
    if (!Inside(x, y, z.x, z.y, z.width, z.height)) continue;
    r.zone = static_cast<int>(i);
    if (z.event_mask & event) {
      Calling calling(this, gauge);
      r.reached = true;
      // The callback receives only the event bits its zone accepts: event 0x3 on a mask 0x1 passes
      // 0x1.
      r.result = z.callback(&g, event & z.event_mask);
    }
    return r;
  }
  return r;
}

// The cursor comes from the first zone holding the point. Help comes from the deepest region
// holding it that has a help id or tooltip; on equal depth the earlier region wins. An all-zero
// box covers the whole face.
Hover PanelHost::HoverAt(int gauge, int x, int y) const {
  Hover h;
  const GaugeInstance& g = *gauges_.at(gauge);
  if (x < 0 || y < 0 || x >= g.face_width || y >= g.face_height) return h;
  for (const MouseZone& z : g.zones)
    if (Inside(x, y, z.x, z.y, z.width, z.height)) {
      h.cursor = z.cursor;
      break;
    }
  int best = -1;
  for (const HelpRegion& r : g.regions) {
    bool whole = r.x == 0 && r.y == 0 && r.width == 0 && r.height == 0;
    if (r.depth <= best || !(whole || Inside(x, y, r.x, r.y, r.width, r.height))) continue;
    if (r.help_id == 0 && !r.tooltip) continue;
    best = r.depth;
    h.help_id = r.help_id;
    h.tooltip = r.tooltip;
  }
  return h;
}

// Matches the label "module!gauge" or the bare gauge name; the first match wins, dead gauges
// included.
GaugeInstance* PanelHost::FindGauge(const std::string& name) {
  for (auto& g : gauges_)
    if (g->label == name || name == g->header->name) return g.get();
  return nullptr;
}

// Each parent becomes a region whose depth is the number of parents open around it, and each child
// becomes a click zone. A tooltip attaches to the innermost open parent. The walk stops once the
// outermost parent closes, so entries after it are not read.
void PanelHost::ParseMouseList(GaugeInstance& g) {
  // The list was checked at load: one parent group, then the end entry.
  std::vector<int> open;  // indices into regions of the open parents
  for (const MouseArea* a = g.header->mouse_list; a->area_kind != kAreaEndOfList; ++a) {
    switch (a->area_kind) {
      case kAreaParent:
        g.regions.push_back({a->area_x, a->area_y, a->area_width, a->area_height, a->help_id, nullptr,
                             static_cast<int>(open.size())});
        open.push_back(static_cast<int>(g.regions.size()) - 1);
        break;
      case kAreaEndOfParent:
        open.pop_back();
        break;
      case kAreaChild:
        g.zones.push_back({a->area_x, a->area_y, a->area_width, a->area_height, a->cursor, a->event_mask,
                           a->handler.callback});
        break;
      case kAreaTooltip:
        if (!open.empty()) g.regions[open.back()].tooltip = a->handler.tooltip;
        break;
    }
    if (open.empty()) break;
  }
}

// ---- service operations ------------------------------------------------------

const std::vector<TreeEntry>& PanelHost::InstallTree(ElementBase* root) {
  // A root that is already installed is not walked again: its existing tree is returned.
  auto found = trees_.find(root);
  if (found != trees_.end()) return found->second;
  std::vector<TreeEntry> tree;
  // Depth first: an element, then each member of its next_list in order,
  // each followed by its own next_list.
  std::function<void(ElementBase*, int)> visit = [&](ElementBase* e, int depth) {
    // An element's state lives in elements_, keyed by its address, and keeps its text buffer
    // across installs of the same record.
    ElementState& state = elements_[e];
    TreeEntry entry{e, &state, depth, {}};
    auto bind = [&](ModuleVariable& v) {
      // Token 0 binds nothing.
      if (v.token != 0) entry.slots.emplace_back(&v, variables_.Slot(v.token));
    };
    if (e->kind == kStringElementKind) {
      auto* s = reinterpret_cast<StringElement*>(e);
      // One buffer of kTextCapacity per element, allocated once. The element's text pointer is set
      // to it, and the module writes the string into it.
      if (!state.text) {
        state.text = std::make_unique<char[]>(kTextCapacity);
        state.text[0] = '\0';
      }
      s->text = state.text.get();
      for (ModuleVariable& v : s->variables) bind(v);
    } else if (e->kind == kIconElementKind) {
      bind(reinterpret_cast<IconElement*>(e)->variable);
    }
    tree.push_back(std::move(entry));
    if (e->next_list)
      for (ElementList l = e->next_list; *l; ++l) visit(*l, depth + 1);
  };
  visit(root, 0);
  return trees_.emplace(root, std::move(tree)).first->second;
}

void PanelHost::UpdateTree(ElementBase* root) {
  // The calling gauge's own tree is at hand: no lookup on every update.
  const std::vector<TreeEntry>* tree = nullptr;
  // Falls back to the map lookup for module-level calls (gauge -1) or a root that is not the
  // gauge's own.
  if (current_gauge_ >= 0) {
    const GaugeInstance& g = *gauges_[static_cast<std::size_t>(current_gauge_)];
    if (g.tree && g.header->root_list[0] == root) tree = g.tree;
  }
  if (!tree) {
    auto it = trees_.find(root);
    if (it == trees_.end()) return;  // update before install: nothing is bound
    tree = &it->second;
  }
  // Asked once per update, so the per-slot check is skipped whenever no variable is unavailable.
  const bool any_unavailable = variables_.AnyUnavailable();
  for (const TreeEntry& entry : *tree) {
    entry.state->unavailable = false;
    for (auto& [variable, storage] : entry.slots) {
      // Each bound variable gets its slot address and the slot's current value before the
      // element's callback runs.
      variable->raw = storage;
      variable->value = *storage;
      if (any_unavailable && variables_.Unavailable(storage)) entry.state->unavailable = true;
    }
    if (entry.element->kind == kStringElementKind) {
      auto* s = reinterpret_cast<StringElement*>(entry.element);
      // current_element_ is set for string elements only, so refreshed and evaluated are recorded
      // only for them; reading_element_ is set for both kinds.
      current_element_ = reading_element_ = entry.state;
      X87Scope module(module_x87_control);
      entry.state->result = s->callback(s);
      current_element_ = reading_element_ = nullptr;
      // The last byte is forced to the terminator, so text that runs too long still ends inside
      // the buffer.
      s->text[kTextCapacity - 1] = '\0';
    } else if (entry.element->kind == kIconElementKind) {
      auto* icon = reinterpret_cast<IconElement*>(entry.element);
      X87Scope module(module_x87_control);
      reading_element_ = entry.state;
      double r = icon->callback(icon);
      reading_element_ = nullptr;
      entry.state->result = r;
      // The result is truncated to an image index: 2.7 with 4 images shows image 2, while -1 or 4
      // shows none (-1).
      entry.state->image = (r >= 0 && r < icon->image_count) ? static_cast<int>(r) : -1;
    }
  }
}

// Query, initialize, generate and kill do nothing beyond returning 1.
std::int32_t PanelHost::ElementListQuery(ElementBase*) { return 1; }

std::int32_t PanelHost::ElementListInstall(ElementBase* root, std::uint32_t) {
  // Host services run under the host's control word while module code runs under the module's.
  X87Scope host(host_x87_control);
  current_host->InstallTree(root);
  return 1;
}

std::int32_t PanelHost::ElementListInitialize(ElementBase*) { return 1; }

std::int32_t PanelHost::ElementListUpdate(ElementBase* root) {
  X87Scope host(host_x87_control);
  current_host->UpdateTree(root);
  return 1;
}

std::int32_t PanelHost::ElementListGenerate(ElementBase*, std::uint32_t) { return 1; }

std::int32_t PanelHost::ElementListPlot(ElementBase*) {
  X87Scope host(host_x87_control);
  PanelHost* h = current_host;
  // Nothing is reported for module-level calls (gauge -1) or when no on_plot is set.
  if (h->on_plot && h->current_gauge_ >= 0) h->on_plot(*h->gauges_[h->current_gauge_]);
  return 1;
}

std::int32_t PanelHost::ElementListKill(ElementBase*) { return 1; }

std::int32_t PanelHost::RaiseEvent(std::uint32_t id, std::uint32_t value) {
  X87Scope host(host_x87_control);
  PanelHost* h = current_host;
  // The event is raised on behalf of the calling gauge, -1 when no gauge is calling.
  h->variables_.Raise(id, value, h->current_gauge_);
  if (h->on_service_call) h->on_service_call({ServiceCall::kRaise, h->current_gauge_, 0, nullptr, id, value});
  return 1;
}

// ---- fault reports -------------------------------------------------------------

void PanelHost::ShowFault(const char* text, const char* caption) {
  X87Scope host(host_x87_control);
  PanelHost* h = current_host;
  // With no host calling, the report goes to stderr only.
  if (!h) {
    std::fprintf(stderr, "%s: %s\n", caption, text);
    return;
  }
  h->faults_.push_back({h->current_gauge_, caption, text});
  // Only the last kKeptFaults are kept, but fault_count_ counts every report.
  if (h->faults_.size() > kKeptFaults) h->faults_.pop_front();
  ++h->fault_count_;
  if (h->on_fault) h->on_fault(h->faults_.back());
}

std::vector<FaultNotice> PanelHost::FaultsSince(std::uint64_t first) const {
  // Fault n is the n-th reported, counting from 0. With 12 reported and 10 kept, oldest is 2:
  // first = 0 returns faults 2..11, and first = 12 returns none.
  const std::uint64_t oldest = fault_count_ - faults_.size();
  std::vector<FaultNotice> since;
  for (std::uint64_t n = std::max(first, oldest); n < fault_count_; ++n) since.push_back(faults_[n - oldest]);
  return since;
}

const char* PanelHost::CrashLogFolder() {
  // nullptr when no host is calling.
  return current_host ? current_host->crash_log_folder_.c_str() : nullptr;
}

// Faults on purpose: the sanitizers must not stop them before the processor does.
__attribute__((noinline, no_sanitize("address", "undefined"))) void PanelHost::CommitServiceFault(
    ServiceFault fault) {
  if (fault == ServiceFault::kNullWrite) {
    // volatile keeps the compiler from removing the write and the division.
    volatile int* volatile target = nullptr;
    *target = 1;
  } else if (fault == ServiceFault::kDivideByZero) {
    volatile int numerator = 1, denominator = 0;
    numerator = numerator / denominator;
  }
}

std::int32_t PanelHost::RefreshVariable(ModuleVariable* variable) {
  X87Scope host(host_x87_control);
  PanelHost* h = current_host;
  // The injected fault fires only inside a service callback; element callbacks refresh normally.
  if (h->in_service_callback_ && h->injected_fault_ != ServiceFault::kNone)
    CommitServiceFault(h->injected_fault_);
  double* storage = h->variables_.Slot(variable->token);
  variable->raw = storage;
  variable->value = *storage;
  // Records only the first token refreshed by the current string element.
  if (h->current_element_ && !h->current_element_->refreshed)
    h->current_element_->refreshed = variable->token;
  // Marks the element being read as unavailable when this slot is.
  if (h->reading_element_ && h->variables_.Unavailable(storage)) h->reading_element_->unavailable = true;
  if (h->on_service_call) h->on_service_call({ServiceCall::kRefresh, h->current_gauge_, variable->token});
  return 1;
}

std::int32_t PanelHost::EvaluateExpression(const char* text, double* result, std::uint32_t, std::uint32_t) {
  X87Scope host(host_x87_control);
  PanelHost* h = current_host;
  if (h->in_service_callback_ && h->injected_fault_ != ServiceFault::kNone)
    CommitServiceFault(h->injected_fault_);
  *result = h->variables_.Evaluate(text);
  // Records the first expression evaluated by the current string element.
  if (h->current_element_ && !h->current_element_->evaluated) h->current_element_->evaluated = text;
  // The expression's own availability is looked up only while some variable is unavailable.
  if (h->reading_element_ && h->variables_.AnyUnavailable() &&
      h->variables_.Unavailable(h->variables_.ExpressionValue(text)))
    h->reading_element_->unavailable = true;
  if (h->on_service_call) h->on_service_call({ServiceCall::kEvaluate, h->current_gauge_, 0, text});
  return 1;
}

}  // namespace host
