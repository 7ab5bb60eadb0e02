/*
 * Registers, in a Variables, the effects of the autopilot's events. Each effect is a lambda that
 * writes a state when its event is raised: engage and release set a mode's token to 1 or 0, the
 * toggles flip a value between 0 and 1, and the target setters store the event's value.
 */
#include "host/sim/sim_autopilot.h"

#include <cstdint>

namespace host {
namespace {

// One mode: the event that engages it, the event that releases it, and the token that holds its
// state.
struct ModeSwitch {
  std::uint32_t engage, release;
  std::int32_t token;
};

// clang-format off
constexpr ModeSwitch kModes[] = {
  // engage  release  token
  {65792,    65791,   103},  // master
  {65807,    65815,   106},  // heading
  {65811,    65819,   105},  // NAV
  {65806,    65814,   112},  // approach
  {65810,    65818,   113},  // reverse
  {65809,    65817,   104},  // wing levelling
  {65808,    65816,   108},  // altitude hold
  {65804,    65812,   110},  // attitude hold
  {66069,    66070,   114},  // yaw damper
};
// clang-format on

constexpr std::uint32_t kFdToggle = 66288, kGpsToggle = 66375, kAltTargetSet = 66124, kVsTargetSet = 66036;
constexpr std::int32_t kFlightDirector = 792, kAltitudeTarget = 109, kVsTarget = 120;
constexpr char kGpsDrivesNav1[] = "(A:GPS DRIVES NAV1:1, bool)";

// Flips a toggle: 0 gives 1, and any other value, such as 0.5 or -1, gives 0.
double Over(double v) { return v == 0.0 ? 1.0 : 0.0; }

}  // namespace

void InstallAutopilot(Variables& variables) {
  for (const ModeSwitch& m : kModes) {
    const std::int32_t token = m.token;
    // The token is captured by value because the effect outlives this loop.
    variables.SetEffect(m.engage, [token](std::uint32_t, std::uint32_t, Variables& v) { v.Set(token, 1); });
    variables.SetEffect(m.release, [token](std::uint32_t, std::uint32_t, Variables& v) { v.Set(token, 0); });
  }
  variables.SetEffect(kFdToggle, [](std::uint32_t, std::uint32_t, Variables& v) {
    v.Set(kFlightDirector, Over(v.Get(kFlightDirector)));
  });
  variables.SetEffect(kGpsToggle, [](std::uint32_t, std::uint32_t, Variables& v) {
    // When ExpressionValue gives null for this expression, the event changes nothing.
    if (double* gps = v.ExpressionValue(kGpsDrivesNav1)) *gps = Over(*gps);
  });
  variables.SetEffect(kAltTargetSet, [](std::uint32_t, std::uint32_t value, Variables& v) {
    // The raised word is read as signed: 4294967196 becomes -100.
    v.Set(kAltitudeTarget, static_cast<std::int32_t>(value));
  });
  variables.SetEffect(kVsTargetSet, [](std::uint32_t, std::uint32_t value, Variables& v) {
    v.Set(kVsTarget, static_cast<std::int32_t>(value));
  });
}

}  // namespace host
