// The twelve push buttons. A press reads the host state it works on, raises
// the events that switch it, leaves what it read in the ModeMirror and, on
// every button but FD, YD and HLD, puts the HLD latch out first. Every button
// returns 1.
#include <iterator>

#include "mode_controller.h"

namespace mode_controller {
namespace {

// The plain switches: engage when the state reads 0, release otherwise.
struct Switch {
  bool clears_hold;
  State state;
  Event engage, release;
};

// clang-format off
constexpr Switch kOnSwitch  = {true,  kMaster, MasterEngage, MasterRelease};
constexpr Switch kHdgSwitch = {true,  kHdg,    HdgEngage,    HdgRelease};
constexpr Switch kNavSwitch = {true,  kNav,    NavEngage,    NavRelease};
constexpr Switch kRevSwitch = {true,  kRev,    RevEngage,    RevRelease};
constexpr Switch kLvlSwitch = {true,  kLvl,    LvlEngage,    LvlRelease};
constexpr Switch kYdSwitch  = {false, kYd,     YdEngage,     YdRelease};
// clang-format on

std::int32_t Press(const Switch& s) {
  if (s.clears_hold) mirror.hold_latch = 0;
  Raise(ReadState(s.state) == 0 ? s.engage : s.release);
  return 1;
}

// HLD's sweep: each state read, and released only where it reads 1. REV is
// left as it is.
struct Sweep {
  State state;
  Event release;
};
// clang-format off
constexpr Sweep kHoldSweep[] = {
  {kMaster, MasterRelease},
  {kHdg,    HdgRelease},
  {kNav,    NavRelease},
  {kApr,    AprRelease},
  {kLvl,    LvlRelease},
  {kAlt,    AltRelease},
  {kAtt,    AttRelease},
  {kGps,    GpsToggle},
  {kFd,     FdToggle},
  {kYd,     YdRelease},
};
// clang-format on

// The lateral modes that engaging attitude hold brings back when they were
// engaged before it.
struct Restore {
  State state;
  Event engage;
};
constexpr Restore kAttRestores[] = {
    {kHdg, HdgEngage}, {kNav, NavEngage}, {kApr, AprEngage}, {kRev, RevEngage}};

}  // namespace

// on a click over the button of its legend
std::int32_t GAUGE_CALL OnButton(void*, std::uint32_t) { return Press(kOnSwitch); }
std::int32_t GAUGE_CALL HdgButton(void*, std::uint32_t) { return Press(kHdgSwitch); }
std::int32_t GAUGE_CALL NavButton(void*, std::uint32_t) { return Press(kNavSwitch); }
std::int32_t GAUGE_CALL RevButton(void*, std::uint32_t) { return Press(kRevSwitch); }
std::int32_t GAUGE_CALL LvlButton(void*, std::uint32_t) { return Press(kLvlSwitch); }
std::int32_t GAUGE_CALL YdButton(void*, std::uint32_t) { return Press(kYdSwitch); }

// on a click over FD: toggles without reading, HLD stays as it is
std::int32_t GAUGE_CALL FdButton(void*, std::uint32_t) {
  Raise(FdToggle);
  return 1;
}

// on a click over GPS: toggles without reading
std::int32_t GAUGE_CALL GpsButton(void*, std::uint32_t) {
  mirror.hold_latch = 0;
  Raise(GpsToggle);
  return 1;
}

// on a click over APR: engages only while a localizer is received
std::int32_t GAUGE_CALL AprButton(void*, std::uint32_t) {
  mirror.hold_latch = 0;
  if (ReadState(kApr) != 0) {
    Raise(AprRelease);
    return 1;
  }
  Raise(ReadLocalizer() == 1 ? AprEngage : AprRelease);
  return 1;
}

// on a click over ALT: switches altitude hold; attitude hold, if on, goes off
// and wing levelling that was on before comes back after it
std::int32_t GAUGE_CALL AltButton(void*, std::uint32_t) {
  mirror.hold_latch = 0;
  Raise(ReadState(kAlt) == 0 ? AltEngage : AltRelease);
  if (ReadState(kAtt) == 1) {
    const std::int32_t lvl = ReadState(kLvl);
    Raise(AttRelease);
    if (lvl == 1) Raise(LvlEngage);
  }
  return 1;
}

// on a click over ATT: switches attitude hold, then raises what leaves the
// other modes as they were before
std::int32_t GAUGE_CALL AttButton(void*, std::uint32_t) {
  mirror.hold_latch = 0;
  if (ReadState(kAtt) != 0) {
    Raise(AttRelease);
    // The last stored states, not read again.
    if (mirror.alt_state == 0) Raise(AltRelease);
    if (mirror.lvl_state == 1) Raise(LvlEngage);
    return 1;
  }
  // Every state is read before the first event, and tested as read then.
  std::int32_t before[std::size(kAttRestores)];
  for (std::size_t i = 0; i < std::size(kAttRestores); ++i) before[i] = ReadState(kAttRestores[i].state);
  const std::int32_t lvl = ReadState(kLvl);
  ReadState(kAlt);  // read, but it decides nothing here
  Raise(Event66104);
  Raise(Event66585);
  Raise(AttEngage);
  for (std::size_t i = 0; i < std::size(kAttRestores); ++i)
    if (before[i] == 1) Raise(kAttRestores[i].engage);
  if (lvl == 0) Raise(LvlRelease);
  return 1;
}

// on a click over HLD: toggles the latch and switches everything but REV
// off; with the latch coming on, holds the present altitude with wings level
std::int32_t GAUGE_CALL HldButton(void*, std::uint32_t) {
  mirror.hold_latch = mirror.hold_latch == 0 ? 1 : 0;
  for (const Sweep& s : kHoldSweep)
    if (ReadState(s.state) == 1) Raise(s.release);
  if (mirror.hold_latch == 1) {
    Raise(MasterEngage);
    mirror.altitude_entry = gauge::TruncateToInt32(RefreshValue(kAltitudeNow));
    Raise(AltTargetSet, mirror.altitude_entry);
    Raise(AltEngage);
    Raise(LvlEngage);
  }
  return 1;
}

}  // namespace mode_controller
