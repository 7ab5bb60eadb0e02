// The host side of mode_controller: what each event the `autopilot` gauge
// raises leaves in the host's variables, by the effects of its catalogue rows.
#include <gtest/gtest.h>

#include "host/sim/event_effects.h"
#include "host/sim/variables.h"

namespace host {
namespace {

// The GPS expression has no token, so cases with token 0 reach its value through this expression
// text instead of a slot.
constexpr char kGps[] = "(A:GPS DRIVES NAV1:1, bool)";

TEST(HostSide, EventsLeaveTheHostInTheStateTheGaugeReliesOn) {
  // Each case presets one slot to before, raises one event and expects after. The raised value is
  // unsigned, and the target-setting rows show it read as signed 32 bits: 4294967284 = 2^32 − 12
  // gives −12.
  const struct {
    const char* name;
    std::uint32_t id, value;
    std::int32_t token;  // 0: the GPS expression
    double before, after;
  } cases[] = {
      {"MasterEngage", 65792, 0, 103, 0, 1},
      {"MasterRelease", 65791, 0, 103, 1, 0},
      {"MasterRelease from 2.0", 65791, 0, 103, 2, 0},
      {"HdgEngage", 65807, 0, 106, 0, 1},
      {"HdgRelease", 65815, 0, 106, 1, 0},
      {"NavEngage", 65811, 0, 105, 0, 1},
      {"NavRelease", 65819, 0, 105, 1, 0},
      {"AprEngage", 65806, 0, 112, 0, 1},
      {"AprRelease", 65814, 0, 112, 1, 0},
      {"RevEngage", 65810, 0, 113, 0, 1},
      {"RevRelease", 65818, 0, 113, 1, 0},
      {"LvlEngage", 65809, 0, 104, 0, 1},
      {"LvlRelease", 65817, 0, 104, 1, 0},
      {"AltEngage", 65808, 0, 108, 0, 1},
      {"AltRelease", 65816, 0, 108, 1, 0},
      {"AttEngage", 65804, 0, 110, 0, 1},
      {"AttRelease", 65812, 0, 110, 1, 0},
      {"YdEngage", 66069, 0, 114, 0, 1},
      {"YdRelease", 66070, 0, 114, 1, 0},
      {"FdToggle on", 66288, 0, 792, 0, 1},
      {"FdToggle off", 66288, 0, 792, 1, 0},
      {"GpsToggle on", 66375, 0, 0, 0, 1},
      {"GpsToggle off", 66375, 0, 0, 1, 0},
      {"AltTargetSet", 66124, 4999, 109, 0, 4999},
      {"AltTargetSet negative", 66124, 4294967284u, 109, 0, -12},
      {"AltTargetSet lowest", 66124, 0x80000000u, 109, 0, -2147483648.0},
      {"VsTargetSet", 66036, 700, 120, 0, 700},
      {"VsTargetSet negative", 66036, 4294966296u, 120, 0, -1000},
      {"Event65706 changes nothing", 65706, 0, 103, 0, 0},
      {"Event66104 changes nothing", 66104, 0, 104, 1, 1},
      {"Event66107 changes nothing", 66107, 0, 114, 0, 0},
      {"Event66585 changes nothing", 66585, 0, 110, 0, 0},
  };
  for (const auto& c : cases) {
    // A fresh Variables per case, with the effects installed before the raise, keeps one case's
    // slot changes out of the next.
    Variables v;
    InstallEventEffects(v);
    double* slot = c.token ? v.Slot(c.token) : v.ExpressionValue(kGps);
    *slot = c.before;
    v.Raise(c.id, c.value, 0);
    EXPECT_EQ(*slot, c.after) << c.name;
    // ASSERT rather than EXPECT, so events()[0] below is never read when nothing was recorded.
    ASSERT_EQ(v.events().size(), 1u) << c.name << ": recorded";
    // The record keeps the raw unsigned value, such as 4294967284 rather than −12.
    EXPECT_EQ(v.events()[0].value, c.value) << c.name;
  }
}

TEST(HostSide, TheLocalizerChangesOnlyWhenSet) {
  Variables v;
  InstallEventEffects(v);
  // Master engage, APR engage and release, GPS toggle and FD toggle: none of them sets the
  // localizer expression, which stays 0.
  for (std::uint32_t id : {65792u, 65806u, 65814u, 66375u, 66288u}) v.Raise(id, 0, 0);
  EXPECT_EQ(v.Evaluate("(A:NAV1 HAS LOCALIZER:1, bool)"), 0.0);
}

}  // namespace
}  // namespace host
