// The supervisor: the gauge's ServiceCallback. At install it puts the host's
// autopilot into a known starting configuration, once per module load; on
// every update it copies the host's autopilot into the ModeMirror. It has no
// control law and raises no event after install.
#include "framework/fault_trap.h"
#include "mode_controller.h"

namespace mode_controller {
namespace {

// ServiceInstall: master off, wing levelling released, yaw damper on.
void SupervisorInstall() {
  if (mirror.install_latch == 1) return;
  // Set before the first host call, so a set-up that breaks off midway is
  // never tried again in this module load.
  mirror.install_latch = 1;
  mirror.hold_latch = 0;
  mirror.altitude_entry = 0;
  if (ReadState(kMaster) == 1) Raise(MasterRelease);
  Raise(Event66104);
  Raise(LvlRelease);
  Raise(Event66107);
  ReadState(kFd);
  if (ReadState(kYd) == 0) Raise(YdEngage);
}

// ServiceUpdate: fourteen refreshes and one evaluation, in this order; no
// test, no event, and the gauge's own latches and entry left alone.
void SupervisorUpdate() {
  ReadState(kMaster);
  ReadValue(kVsNow);
  ReadValue(kAltitudeNow);
  ReadValue(kVsTarget);
  ReadValue(kAltitudeTarget);
  ReadState(kNav);
  ReadState(kHdg);
  ReadState(kApr);
  ReadState(kRev);
  ReadState(kLvl);
  ReadState(kAlt);
  ReadState(kAtt);
  ReadState(kFd);
  ReadState(kGps);
  ReadState(kYd);
}

}  // namespace

void SupervisorBody(std::int32_t service_id) {
  switch (service_id) {
    case ServiceInstall:
      SupervisorInstall();
      break;
    case ServiceUpdate:
      SupervisorUpdate();
      break;
    default:
      break;
  }
}

// called with ServiceInstall when the gauge is installed and with
// ServiceUpdate on every panel update; reads only the service id
// A fault anywhere in the body, or in a host service it calls, is trapped,
// reported and logged; the host's update then goes on.
void GAUGE_CALL Supervisor(GaugeHeader*, std::int32_t service_id, std::uint32_t) {
  gauge::GuardedCall(SupervisorBody, service_id);
}

}  // namespace mode_controller
