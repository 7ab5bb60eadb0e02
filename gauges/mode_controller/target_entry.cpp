// The five display zones that act without a push button: the ON annunciator,
// and the four target zones over the readouts that step the altitude target
// and the vertical-speed target by 100.
#include "mode_controller.h"

namespace mode_controller {
namespace {

constexpr std::int32_t kStep = 100;  // host altitude unit, or ft/min

// A click lowers the target over the left (down) zone of a pair and raises
// it over the right (up) one; a step event moves it its own way over either.
// A word holding both step bits counts as a step away from the zone's click.
constexpr std::int32_t StepOf(bool up_zone, std::uint32_t event) {
  if (up_zone) return (event & MouseStepDown) ? -kStep : kStep;
  return (event & MouseStepUp) ? kStep : -kStep;
}

// Steps from the gauge's own last altitude target, never below 0.
std::int32_t StepAltitude(bool up_zone, std::uint32_t event) {
  std::int32_t entry = AddSaturating(mirror.altitude_entry, StepOf(up_zone, event));
  if (entry < 0) entry = 0;
  mirror.altitude_entry = entry;
  Raise(AltTargetSet, entry);
  return 0;
}

// Steps from the host's vertical-speed target as it reads now; the mirror
// keeps the value read, the host shows the new one from the next update.
std::int32_t StepVerticalSpeed(bool up_zone, std::uint32_t event) {
  const std::int32_t v = gauge::TruncateToInt32(ReadValue(kVsTarget));
  Raise(VsTargetSet, AddSaturating(v, StepOf(up_zone, event)));
  return 0;
}

}  // namespace

// on a click over the ON annunciator
std::int32_t GAUGE_CALL OnZone(void*, std::uint32_t) {
  if (ReadState(kMaster) == 0) Raise(Event65706);
  return 1;
}

// on a click or a step event over the left or right half of a readout's
// target number
std::int32_t GAUGE_CALL AltDownZone(void*, std::uint32_t event) { return StepAltitude(false, event); }
std::int32_t GAUGE_CALL AltUpZone(void*, std::uint32_t event) { return StepAltitude(true, event); }
std::int32_t GAUGE_CALL VsDownZone(void*, std::uint32_t event) { return StepVerticalSpeed(false, event); }
std::int32_t GAUGE_CALL VsUpZone(void*, std::uint32_t event) { return StepVerticalSpeed(true, event); }

}  // namespace mode_controller
