// A module for the fault-trap tests: the gauge `supervised`, whose service
// callback is a thin wrapper that runs SupervisorBody inside the trap, as the
// autopilot's does. Host token 9001 chooses what the body does; events tell
// the test how far it got. A readout shows the tick count, so a test sees
// the gauge go on after a fault.
#include <csignal>

#include "framework/fault_trap.h"
#include "framework/gauge_module.h"
#include "framework/posix/module_bitmaps.h"
#include "framework/tests/faults_on_purpose.h"

namespace {

// The image_flags of each kind of element, as the modules set them.
constexpr std::uint32_t kFace = kImageBlackTransparent, kText = kImageErase | kImageBright;

enum : std::int32_t { kActionToken = 9001, kTickToken = 1 };

enum Action : std::int32_t {
  kNothing = 0,
  kNullWrite = 1,        // write through a null pointer in the module
  kDivideByZero = 2,     // integer division by zero in the module
  kRaiseTrap = 3,        // raise(SIGTRAP)
  kTrapInstruction = 4,  // __builtin_trap: an undefined instruction
  kBadVariable = 5,      // RefreshVariable with a record at a bad address: the fault is in the host
  kOverflowStack = 6,    // recursion without end
  kPing = 7,             // raise kPinged, which the test may hook, and finish normally
  kNested = 8,           // a guarded call inside the body faults; the body goes on
};

enum : std::uint32_t {
  kBodyEntered = 0x14000,   // + service id
  kBodyFinished = 0x14100,  // + service id
  kFaultsAt = 0x14200,      // value: low 32 bits of the faulting function's address
  kPinged = 0x14300,
};

ModuleVariable action{kActionToken, nullptr, 0, 0.0, {}};

void Report(std::uint32_t event, void (*where)()) {
  gauge::RaiseEvent(event, static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(where)));
}

void InnerBody(std::int32_t) { NullWrite(); }

void SupervisorBody(std::int32_t service_id) {
  const auto id = static_cast<std::uint32_t>(service_id);
  gauge::RaiseEvent(kBodyEntered + id, 0);
  gauge::Host().refresh_variable(&action);
  switch (gauge::TruncateToInt32(action.value)) {
    case kNullWrite:
      Report(kFaultsAt, NullWrite);
      NullWrite();
      break;
    case kDivideByZero:
      Report(kFaultsAt, DivideByZero);
      DivideByZero();
      break;
    case kRaiseTrap:
      std::raise(SIGTRAP);
      break;
    case kTrapInstruction:
      __builtin_trap();
    case kBadVariable:
      gauge::Host().refresh_variable(reinterpret_cast<ModuleVariable*>(std::uintptr_t{16}));
      break;
    case kOverflowStack:
      Recurse(0);
      break;
    case kPing:
      gauge::RaiseEvent(kPinged, 0);
      break;
    case kNested:
      gauge::GuardedCall(InnerBody, 0);
      break;
    default:
      break;
  }
  gauge::RaiseEvent(kBodyFinished + id, 0);
}

// called at install and on every update
void GAUGE_CALL Supervisor(GaugeHeader*, std::int32_t service_id, std::uint32_t) {
  gauge::GuardedCall(SupervisorBody, service_id);
}

// called on every update
double GAUGE_CALL TickReadout(StringElement* e) {
  gauge::WriteText(e, "%d", gauge::TruncateToInt32(e->variables[0].value));
  return e->variables[0].value;
}

extern GaugeHeader supervised;

constexpr StringElement TickText() {
  StringElement e{};
  e.base = {kStringElementKind, -1, 0, 0, {}, &supervised, 0, nullptr, nullptr, kText, {}};
  e.variables[0].token = kTickToken;
  e.box_width = 4;
  e.box_height = 2;
  e.font_face[0] = 'T';
  e.max_length = 8;
  e.callback = TickReadout;
  return e;
}

StringElement800 tick_text = {TickText(), {}};
ElementBase* const face_children[] = {&tick_text.element.base, nullptr};
StaticImage face = {{kStaticImageKind, 100, 0, 0, {}, &supervised, 0, face_children, nullptr, kFace, {}}, {}};
ElementBase* const root[] = {&face.base, nullptr};

const MouseArea mouse_list[] = {
    {kAreaParent, 0, 0, 0, 0, -1, 0, 0, 0, {nullptr}, 0},
    {kAreaEndOfParent, 0, 0, 0, 0, -1, 0, 0, 0, {nullptr}, 0},
    {kAreaEndOfList, 0, 0, 0, 0, -1, 0, 0, 0, {nullptr}, 0},
};

GaugeHeader supervised = {
    kHeaderVersion800, "supervised", GAUGE_ROOT_AND_ROUTINES(root), 0, 4, {}, mouse_list, Supervisor, 0, {}};

// The gauge `install_fault`: its trap catches a fault while the gauge is
// being installed, before any update, so a test sees where that record lands.
void InstallBody(std::int32_t) { NullWrite(); }

// called at install and on every update
void GAUGE_CALL InstallSupervisor(GaugeHeader*, std::int32_t service_id, std::uint32_t) {
  if (service_id == ServiceInstall) gauge::GuardedCall(InstallBody, service_id);
}

extern GaugeHeader install_fault;
StaticImage install_face = {{kStaticImageKind, 100, 0, 0, {}, &install_fault, 0, nullptr, nullptr, kFace, {}},
                            {}};
ElementBase* const install_root[] = {&install_face.base, nullptr};

GaugeHeader install_fault = {kHeaderVersion800,
                             "install_fault",
                             GAUGE_ROOT_AND_ROUTINES(install_root),
                             0,
                             4,
                             {},
                             mouse_list,
                             InstallSupervisor,
                             0,
                             {}};

void GAUGE_CALL Nothing() {}

// A 4 x 2 24-bit bitmap, rows padded to 12 bytes.
alignas(4) const unsigned char tiny_dib[40 + 2 * 12] = {40, 0, 0, 0, 4, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24};

}  // namespace

extern const gauge::BitmapResource kModuleBitmaps[] = {{100, tiny_dib, sizeof tiny_dib}, {0, nullptr, 0}};

extern "C" {
GAUGE_EXPORT ModuleLinkage<2> Linkage = {{kLinkageId, Nothing, Nothing, 0, 0, 0x900},
                                         {&supervised, &install_fault, nullptr}};
GAUGE_EXPORT ImportPair ImportTable[] = {{kImportServiceTable, nullptr}, {0, nullptr}};
}
