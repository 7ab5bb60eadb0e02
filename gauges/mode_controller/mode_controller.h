// mode_controller: the gauge `autopilot`, a mode-control panel for the host's
// own autopilot. This header is the module's inner vocabulary, shared by its
// files: the ModeMirror, the host variables it reads and how a value becomes
// a state, the events it raises, and the callbacks the records name.
#pragma once

#include <cstdint>

#include "framework/gauge_module.h"

namespace mode_controller {

// The gauge's copy of the host's autopilot, one per loaded module, shared by
// every instance of the gauge. Zero at load; never freed.
struct ModeMirror {
  std::int32_t master_state;
  std::int32_t hdg_state;
  std::int32_t nav_state;
  std::int32_t apr_state;
  std::int32_t rev_state;
  std::int32_t lvl_state;
  std::int32_t alt_state;
  std::int32_t att_state;
  std::int32_t fd_state;
  std::int32_t yd_state;
  std::int32_t gps_state;
  std::int32_t hold_latch;      // HLD, the gauge's own: 0 or 1
  double altitude_now;          // token 74, host altitude unit
  double altitude_target;       // token 109, host altitude unit
  double vs_now;                // ft/min
  double vs_target;             // token 120, ft/min
  std::int32_t altitude_entry;  // the gauge's own altitude target, never read back
  std::int32_t install_latch;   // 1 once the install set-up has run
};
extern ModeMirror mirror;

// Every event the gauge raises. Each release id of the seven paired autopilot
// modes is its engage id plus 8.
enum Event : std::uint32_t {
  MasterEngage = 65792,
  MasterRelease = 65791,
  HdgEngage = 65807,
  HdgRelease = 65815,
  NavEngage = 65811,
  NavRelease = 65819,
  AprEngage = 65806,
  AprRelease = 65814,
  RevEngage = 65810,
  RevRelease = 65818,
  LvlEngage = 65809,
  LvlRelease = 65817,
  AltEngage = 65808,
  AltRelease = 65816,
  AttEngage = 65804,
  AttRelease = 65812,
  YdEngage = 66069,
  YdRelease = 66070,
  FdToggle = 66288,
  GpsToggle = 66375,
  AltTargetSet = 66124,  // value: the new altitude target, signed
  VsTargetSet = 66036,   // value: the new vertical-speed target, signed, ft/min
  Event65706 = 65706,
  Event66104 = 66104,
  Event66107 = 66107,
  Event66585 = 66585,
};
static_assert(AttRelease == AttEngage + 8 && AprRelease == AprEngage + 8 && HdgRelease == HdgEngage + 8 &&
              AltRelease == AltEngage + 8 && LvlRelease == LvlEngage + 8 && RevRelease == RevEngage + 8 &&
              NavRelease == NavEngage + 8);

// The host states the gauge reads, each stored in its ModeMirror field.
// kGps comes from a calculator expression, every other one from a token.
enum State { kMaster, kHdg, kNav, kApr, kRev, kLvl, kAlt, kAtt, kFd, kYd, kGps };
// The host values the gauge reads.
enum Value { kAltitudeNow, kAltitudeTarget, kVsNow, kVsTarget };

// Refreshes the state's host variable (or evaluates its expression), stores
// the value truncated toward zero in the mirror and returns it. The tests
// made on the result: == 0 "reads 0", != 0 "reads non-zero", == 1 "reads 1".
std::int32_t ReadState(State state);
// Refreshes the value's host variable and returns it unchanged.
double RefreshValue(Value value);
// Refreshes the value, stores it (times its factor) in the mirror, returns it.
double ReadValue(Value value);
// "(A:NAV1 HAS LOCALIZER:1, bool)", truncated; not kept in the mirror.
std::int32_t ReadLocalizer();

inline void Raise(Event event, std::int32_t value = 0) { gauge::RaiseEvent(event, value); }

// a + b, held at the ends of the int32 range instead of overflowing.
constexpr std::int32_t AddSaturating(std::int32_t a, std::int32_t b) {
  const std::int64_t sum = std::int64_t{a} + b;
  return sum > INT32_MAX ? INT32_MAX : sum < INT32_MIN ? INT32_MIN : static_cast<std::int32_t>(sum);
}

// ---- callbacks the records name ----------------------------------------------

// The supervisor's work for one service call: ServiceInstall runs the install
// set-up, ServiceUpdate the poll, any other id nothing. Kept apart from the
// ServiceCallback so that a guard can wrap exactly this.
void SupervisorBody(std::int32_t service_id);
void GAUGE_CALL Supervisor(GaugeHeader* header, std::int32_t service_id, std::uint32_t datum);

// The twelve push buttons: on a click over the button; each returns 1.
std::int32_t GAUGE_CALL OnButton(void*, std::uint32_t);
std::int32_t GAUGE_CALL HdgButton(void*, std::uint32_t);
std::int32_t GAUGE_CALL NavButton(void*, std::uint32_t);
std::int32_t GAUGE_CALL AprButton(void*, std::uint32_t);
std::int32_t GAUGE_CALL RevButton(void*, std::uint32_t);
std::int32_t GAUGE_CALL LvlButton(void*, std::uint32_t);
std::int32_t GAUGE_CALL FdButton(void*, std::uint32_t);
std::int32_t GAUGE_CALL YdButton(void*, std::uint32_t);
std::int32_t GAUGE_CALL GpsButton(void*, std::uint32_t);
std::int32_t GAUGE_CALL AltButton(void*, std::uint32_t);
std::int32_t GAUGE_CALL AttButton(void*, std::uint32_t);
std::int32_t GAUGE_CALL HldButton(void*, std::uint32_t);

// The display zones: the ON annunciator (returns 1) and the four target
// zones over the readouts (click, step up, step down; return 0).
std::int32_t GAUGE_CALL OnZone(void*, std::uint32_t event);
std::int32_t GAUGE_CALL AltDownZone(void*, std::uint32_t event);
std::int32_t GAUGE_CALL AltUpZone(void*, std::uint32_t event);
std::int32_t GAUGE_CALL VsDownZone(void*, std::uint32_t event);
std::int32_t GAUGE_CALL VsUpZone(void*, std::uint32_t event);

}  // namespace mode_controller
