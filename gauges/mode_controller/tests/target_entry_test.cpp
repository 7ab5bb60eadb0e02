// The ON zone and the four target zones, used through the host's mouse
// dispatch with clicks and step events.
#include "autopilot_fixture.h"

namespace autopilot_test {
namespace {

// Adds the gauge once per test, so in the looped cases below the altitude entry and the latch
// carry over from one case to the next.
class TargetEntry : public Autopilot {
 protected:
  TargetEntry() { Add(); }
  // Loads the altitude entry the way a pilot does: HLD at that altitude.
  void EntryFromHold(double altitude) {
    // Updating first brings the HLD image up to date; an image of 0 is the lit state.
    host.Update();
    if (Image("HLD") == 0) Press("HLD");  // lit: put it out first
    Set(74, altitude);
    // Pressing HLD with the altitude just set loads the entry from it.
    Press("HLD");
  }
  // The one host call after the refresh a zone makes: its event.
  std::string StepAt(Point p, std::uint32_t event) {
    Calls c = CallsOf([&] { EXPECT_EQ(At(p, event).result, 0); });
    // An empty call list means the point reached no zone or the zone raised nothing, reported as
    // "nothing".
    return c.empty() ? "nothing" : c.back();
  }
};

// With both step bits set, a zone moves the opposite way to its own direction: the down zone
// raises and the up zone lowers.
constexpr std::uint32_t kBoth = MouseStepUp | MouseStepDown;

TEST_F(TargetEntry, AltitudeZonesStepTheGaugesOwnEntry) {
  const struct {
    const char* name;
    double hold_at;  // the altitude at which HLD loads the entry
    Point zone;
    std::uint32_t event;
    const char* raised;
  } cases[] = {
      {"from 0, up click", 0, kAltUp, MouseClick, "AltTargetSet 100"},
      {"from 0, down click floors at 0", 0, kAltDown, MouseClick, "AltTargetSet"},
      {"from 50, down click gives 0", 50.7, kAltDown, MouseClick, "AltTargetSet"},
      {"from 50, step up over down zone", 50.7, kAltDown, MouseStepUp, "AltTargetSet 150"},
      {"from 50, step down over up zone", 50.7, kAltUp, MouseStepDown, "AltTargetSet"},
      {"from 50, step up over up zone", 50.7, kAltUp, MouseStepUp, "AltTargetSet 150"},
      {"from 500, step down over down zone", 500, kAltDown, MouseStepDown, "AltTargetSet 400"},
      {"both bits: down zone raises", 500, kAltDown, kBoth, "AltTargetSet 600"},
      {"both bits: up zone lowers", 500, kAltUp, kBoth, "AltTargetSet 400"},
      {"from -12, up click", -12.7, kAltUp, MouseClick, "AltTargetSet 88"},
      {"near the top: held at the int32 end", 2147483600, kAltUp, MouseClick, "AltTargetSet 2147483647"},
      {"at the top: stays", 1e12, kAltUp, MouseStepUp, "AltTargetSet 2147483647"},
      {"at the bottom: held, then floored", -1e12, kAltDown, MouseClick, "AltTargetSet"},
  };
  // From 50.7 the entry is 50, so a down click gives 0 (the bare "AltTargetSet") and a step up
  // gives 150 on either zone. From −12.7 it is −12, so up gives 88. 2147483600 + 100 is held at
  // 2147483647, and −1e12 is held at the int32 low end, then floored at 0.
  for (const auto& c : cases) {
    EntryFromHold(c.hold_at);
    EXPECT_EQ(StepAt(c.zone, c.event), c.raised) << c.name;
  }
}

TEST_F(TargetEntry, AfterInstallTheEntryStartsAtZeroAndEveryCallRaisesOneEvent) {
  // Three down clicks from the install value of 0 each raise the floored value once, and the next
  // up click still starts from 0.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(CallsOf([&] { At(kAltDown); }), Calls{"AltTargetSet"}) << "click " << i;
  EXPECT_EQ(CallsOf([&] { At(kAltUp); }), Calls{"AltTargetSet 100"});
}

TEST_F(TargetEntry, AltitudeEntryIsNotReadBackFromTheHost) {
  EntryFromHold(1000);
  Set(109, 5000);  // changed by something other than the gauge
  // Neither the outside change to 109 nor an update reloads the entry: 1000 + 100 gives 1100,
  // which the raise then writes over 109.
  host.Update();
  EXPECT_EQ(StepAt(kAltUp, MouseClick), "AltTargetSet 1100");
  EXPECT_EQ(Get(109), 1100);
}

TEST_F(TargetEntry, TwoAltitudeClicksWithinOneUpdateDoNotWaitForTheHost) {
  EXPECT_EQ(StepAt(kAltUp, MouseClick), "AltTargetSet 100");
  // The second click builds on the entry's 100 with no update between; the readout then shows
  // altitude 0 and target 200.
  EXPECT_EQ(StepAt(kAltUp, MouseClick), "AltTargetSet 200");
  host.Update();
  EXPECT_STREQ(AltText(), "ALT 00000 00200");
}

TEST_F(TargetEntry, VerticalSpeedZonesStepFromTheHostsTarget) {
  const struct {
    const char* name;
    double target;
    Point zone;
    std::uint32_t event;
    const char* raised;
  } cases[] = {
      {"down click", -150.7, kVsDown, MouseClick, "VsTargetSet -250"},
      {"up click", -150.7, kVsUp, MouseClick, "VsTargetSet -50"},
      {"step down over down zone", 0.5, kVsDown, MouseStepDown, "VsTargetSet -100"},
      {"step down over up zone", 0.5, kVsUp, MouseStepDown, "VsTargetSet -100"},
      {"step up over down zone", 0.5, kVsDown, MouseStepUp, "VsTargetSet 100"},
      {"both bits: down zone raises", 700, kVsDown, kBoth, "VsTargetSet 800"},
      {"both bits: up zone lowers", 700, kVsUp, kBoth, "VsTargetSet 600"},
      {"no lower limit", -2000, kVsDown, MouseClick, "VsTargetSet -2100"},
      {"near the top: held at the int32 end", 2147483600, kVsUp, MouseClick, "VsTargetSet 2147483647"},
      {"near the bottom: held at the int32 end", -2147483600, kVsDown, MouseClick, "VsTargetSet -2147483648"},
      {"beyond int32: truncation saturates first", 1e10, kVsUp, MouseStepUp, "VsTargetSet 2147483647"},
  };
  for (const auto& c : cases) {
    Set(120, c.target);
    // Each step first refreshes token 120 and starts from it truncated toward zero: −150.7 becomes
    // −150, so ±100 gives −250 or −50. There is no floor; results clamp to the int32 range, and
    // 1e10 saturates to 2147483647 before the step.
    const Calls seen = CallsOf([&] { EXPECT_EQ(At(c.zone, c.event).result, 0) << c.name; });
    EXPECT_EQ(seen, (Calls{"refresh 120", c.raised})) << c.name;
  }
}

TEST_F(TargetEntry, EachVerticalSpeedClickStartsFromWhatTheHostHoldsThen) {
  Set(120, 0);
  EXPECT_EQ(StepAt(kVsUp, MouseClick), "VsTargetSet 100");
  EXPECT_EQ(StepAt(kVsUp, MouseClick), "VsTargetSet 200") << "the host took the first step at once";
  Set(120, 1000);
  EXPECT_EQ(StepAt(kVsUp, MouseClick), "VsTargetSet 1100");
  host.Update();
  EXPECT_STREQ(VsText(), "VS  00000 01100");
}

TEST_F(TargetEntry, OnZoneSignalsOnlyWhileTheMasterReadsOff) {
  const struct {
    double master;
    Calls calls;
  } cases[] = {
      {0, {"refresh 103", "Event65706"}},
      {0.6, {"refresh 103", "Event65706"}},
      {1, {"refresh 103"}},
      {2, {"refresh 103"}},
  };
  for (const auto& c : cases) {
    // The master counts as on only at 1 or above: 0.6 still raises Event65706. The zone returns 1
    // in every case and leaves 103 unchanged, and step events never reach it.
    Set(103, c.master);
    const Calls seen = CallsOf([&] { EXPECT_EQ(At(kOnZone).result, 1); });
    EXPECT_EQ(seen, c.calls) << c.master;
    EXPECT_EQ(Get(103), c.master) << "recorded only";
  }
  for (std::uint32_t event : {MouseStepUp, MouseStepDown}) EXPECT_FALSE(At(kOnZone, event).reached);
}

TEST_F(TargetEntry, ZoneEdgesAsTheHostDispatches) {
  const struct {
    Point p;
    const char* raised;
  } cases[] = {
      {{371, 240}, "AltTargetSet"},                               // left zone, top-left pixel: down from 0
      {{440, 299}, "AltTargetSet"},     {{441, 270}, "nothing"},  // the column between the two zones
      {{442, 240}, "AltTargetSet 100"}, {{511, 299}, "AltTargetSet 200"},
      {{512, 270}, "nothing"},          {{370, 270}, "nothing"},
  };
  // The down zone spans columns 371 to 440 and the up zone 442 to 511, rows 240 to 299. The entry
  // carries over, so the two up clicks give 100 and then 200.
  for (const auto& c : cases) EXPECT_EQ(StepAt(c.p, MouseClick), c.raised) << c.p.x << "," << c.p.y;
}

}  // namespace
}  // namespace autopilot_test
