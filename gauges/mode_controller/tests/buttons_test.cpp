// The twelve push buttons, pressed at points of the face: what each reads and
// raises, in order, and what the host's autopilot ends up as.
#include <algorithm>

#include "autopilot_fixture.h"

namespace autopilot_test {
namespace {

// Each test adds one gauge, so the host has already sent ServiceInstall and its reads and events
// have run before the test body. PressCalls then clears the record, so a comparison holds only the
// calls of one press.
class Buttons : public Autopilot {
 protected:
  Buttons() { Add(); }
  // Clicks the named button at its centre, expects the callback to return 1, and returns only the
  // host calls made during that click.
  Calls PressCalls(const char* legend) {
    return CallsOf([&] { EXPECT_EQ(Press(legend).result, 1) << legend; });
  }
};

// A state counts as off when it truncates to 0, so 0.99 and -0.5 engage while 1, 2.0 and -1
// release. Each press reads its one token first, and the host variable ends at 1 or 0 once the
// event is handled.
TEST_F(Buttons, PlainSwitchesEngageOnReads0AndReleaseOtherwise) {
  const struct {
    const char* legend;
    std::int32_t token;
    const char *engage, *release;
  } buttons[] = {
      {"ON", 103, "MasterEngage", "MasterRelease"}, {"HDG", 106, "HdgEngage", "HdgRelease"},
      {"NAV", 105, "NavEngage", "NavRelease"},      {"REV", 113, "RevEngage", "RevRelease"},
      {"LVL", 104, "LvlEngage", "LvlRelease"},      {"YD", 114, "YdEngage", "YdRelease"},
  };
  const struct {
    double value;
    bool engages;
  } values[] = {{0, true}, {0.99, true}, {-0.5, true}, {1, false}, {2.0, false}, {-1, false}};
  // Every case sets its token before pressing, so the cases can run in turn on one instance
  // without a reset.
  for (const auto& b : buttons)
    for (const auto& v : values) {
      Set(b.token, v.value);
      const Calls want = {"refresh " + std::to_string(b.token), v.engages ? b.engage : b.release};
      EXPECT_EQ(PressCalls(b.legend), want) << b.legend << " at " << v.value;
      EXPECT_EQ(Get(b.token), v.engages ? 1 : 0) << b.legend << " at " << v.value;
    }
}

// FD and GPS raise their toggle without reading anything, so the host's value flips on each press.
// GPS has no token, so its state is checked through the host's expression. The update lets the GPS
// lamp show it lit as image 0.
TEST_F(Buttons, FdAndGpsToggleWithoutReading) {
  Set(792, 0);
  EXPECT_EQ(PressCalls("FD"), Calls{"FdToggle"});
  EXPECT_EQ(Get(792), 1);
  EXPECT_EQ(PressCalls("FD"), Calls{"FdToggle"});
  EXPECT_EQ(Get(792), 0);
  EXPECT_EQ(PressCalls("GPS"), Calls{"GpsToggle"});
  EXPECT_EQ(host.variables().Evaluate(kGps), 1);
  host.Update();
  EXPECT_EQ(Image("GPS"), 0);
  EXPECT_EQ(PressCalls("GPS"), Calls{"GpsToggle"});
  EXPECT_EQ(host.variables().Evaluate(kGps), 0);
}

// HLD's latch belongs to the gauge, not the host. HLD is lit before each button is pressed, and
// after the next update every button but FD and YD has put it out.
TEST_F(Buttons, HoldLatchIsPutOutByEveryButtonButFdYdAndHld) {
  for (const char* legend : kLegends) {
    if (std::string(legend) == "HLD") continue;
    const bool keeps = std::string(legend) == "FD" || std::string(legend) == "YD";
    // Pressing HLD only when it is unlit, since a press while lit would put it out again.
    if (Image("HLD") != 0) Press("HLD");
    host.Update();
    ASSERT_EQ(Image("HLD"), 0) << "HLD lit before " << legend;
    Press(legend);
    host.Update();
    EXPECT_EQ(Image("HLD"), keeps ? 0 : 1) << legend;
  }
}

// The localizer is evaluated only when APR reads 0, and APR engages only if that expression reads
// exactly 1. So a localizer of 0.99 or 2.0 releases, and an APR already non-zero releases after a
// single refresh.
TEST_F(Buttons, AprEngagesOnlyWithALocalizer) {
  const std::string evaluate = std::string("evaluate ") + kLocalizer;
  const struct {
    const char* name;
    double apr, localizer;
    Calls calls;
  } cases[] = {
      {"off, localizer", 0, 1, {"refresh 112", evaluate, "AprEngage"}},
      {"off, no localizer", 0, 0, {"refresh 112", evaluate, "AprRelease"}},
      {"off, localizer 0.99 reads 0", 0, 0.99, {"refresh 112", evaluate, "AprRelease"}},
      {"off, localizer 2.0 does not read 1", 0, 2.0, {"refresh 112", evaluate, "AprRelease"}},
      {"0.99 reads 0", 0.99, 1, {"refresh 112", evaluate, "AprEngage"}},
      {"on", 1, 1, {"refresh 112", "AprRelease"}},
      {"2.0 reads non-zero", 2.0, 1, {"refresh 112", "AprRelease"}},
  };
  for (const auto& c : cases) {
    Set(112, c.apr);
    SetExpression(kLocalizer, c.localizer);
    EXPECT_EQ(PressCalls("APR"), c.calls) << c.name;
  }
}

// ALT switches on its read of 108, then always refreshes 110. Only a 1 there leads on to reading
// 104, releasing attitude hold and engaging levelling if 104 read 1. A value of 2.0 passes neither
// of those == 1 tests.
TEST_F(Buttons, AltSwitchesAltitudeHoldAndReleasesAttitudeHold) {
  const struct {
    const char* name;
    double alt, att, lvl;
    Calls calls;
  } cases[] = {
      // clang-format off
      {"engage, attitude hold off", 0, 0, 1,
       {"refresh 108", "AltEngage", "refresh 110"}},
      {"release, attitude hold on, levelling on", 1, 1, 1,
       {"refresh 108", "AltRelease", "refresh 110", "refresh 104", "AttRelease", "LvlEngage"}},
      {"engage, attitude hold on, levelling off", 0, 1, 0,
       {"refresh 108", "AltEngage", "refresh 110", "refresh 104", "AttRelease"}},
      {"attitude hold at 2.0 is not released", 0, 2.0, 1,
       {"refresh 108", "AltEngage", "refresh 110"}},
      {"levelling at 2.0 is not restored", 0, 1, 2.0,
       {"refresh 108", "AltEngage", "refresh 110", "refresh 104", "AttRelease"}},
      // clang-format on
  };
  for (const auto& c : cases) {
    Set(108, c.alt);
    Set(110, c.att);
    Set(104, c.lvl);
    EXPECT_EQ(PressCalls("ALT"), c.calls) << c.name;
  }
}

// When ATT reads non-zero, the press releases attitude hold and then acts on the mirror's
// altitude-hold and levelling states without reading them again. A stored levelling of 1 adds
// LvlEngage; a stored altitude hold of 0 adds AltRelease. The last case shows host values changed
// after the update are ignored.
TEST_F(Buttons, AttReleaseRestoresFromTheLastStoredStates) {
  const struct {
    const char* name;
    double alt_polled, lvl_polled;  // what the last update read
    double alt_now, lvl_now;        // what the host holds at the press
    Calls calls;
  } cases[] = {
      {"altitude hold on", 1, 0, 1, 0, {"refresh 110", "AttRelease"}},
      {"altitude hold and levelling on", 1, 1, 1, 1, {"refresh 110", "AttRelease", "LvlEngage"}},
      {"altitude hold off", 0, 0, 0, 0, {"refresh 110", "AttRelease", "AltRelease"}},
      {"levelling 2.0 is not restored", 1, 2.0, 1, 2.0, {"refresh 110", "AttRelease"}},
      {"not read again: the poll's values count", 1, 1, 0, 0, {"refresh 110", "AttRelease", "LvlEngage"}},
  };
  for (const auto& c : cases) {
    Set(110, 1);
    Set(108, c.alt_polled);
    Set(104, c.lvl_polled);
    // The update writes tokens 108 and 104 into the mirror; the values set after it reach only the
    // host.
    host.Update();
    Set(108, c.alt_now);
    Set(104, c.lvl_now);
    EXPECT_EQ(PressCalls("ATT"), c.calls) << c.name;
    EXPECT_EQ(Get(110), 0) << c.name;
  }
}

// A button's own read writes the mirror too. ALT's refresh stores altitude hold 1, so ATT raises
// no AltRelease although the update stored 0. ATT's release needs only a non-zero read, so 2.0 is
// released here.
TEST_F(Buttons, AttReleaseSeesWhatAButtonStoredSinceTheLastUpdate) {
  Set(110, 1);
  Set(108, 0);
  host.Update();
  Set(108, 1);
  Set(110, 2.0);  // ALT will not release attitude hold at 2.0
  Press("ALT");   // reads altitude hold 1 into the mirror, releases it
  EXPECT_EQ(PressCalls("ATT"), (Calls{"refresh 110", "AttRelease"}));
}

// When ATT reads 0, the press reads 110 and six mode tokens in a fixed order and raises the three
// fixed events. It then re-engages each of HDG, NAV, APR and REV that read exactly 1, and releases
// levelling only when it read 0. Altitude hold is read but never re-engaged in these cases.
TEST_F(Buttons, AttEngageBringsBackTheModesThatWereOn) {
  const std::string reads[] = {"refresh 110", "refresh 106", "refresh 105", "refresh 112",
                               "refresh 113", "refresh 104", "refresh 108"};
  const Calls engage = {"Event66104", "Event66585", "AttEngage"};
  const struct {
    const char* name;
    double hdg, nav, apr, rev, lvl, alt;
    Calls after;
  } cases[] = {
      {"HDG and LVL on", 1, 0, 0, 0, 1, 0, {"HdgEngage"}},
      // clang-format off
      {"all lateral modes on, LVL off", 1, 1, 1, 1, 0, 1,
       {"HdgEngage", "NavEngage", "AprEngage", "RevEngage", "LvlRelease"}},
      // clang-format on
      {"everything off", 0, 0, 0, 0, 0, 0, {"LvlRelease"}},
      {"2.0 is not brought back, LVL 2.0 not released", 2.0, 2.0, 2.0, 2.0, 2.0, 2.0, {}},
      {"0.99 reads 0", 0.99, 0, 0, 0, 0.99, 0, {"LvlRelease"}},
  };
  for (const auto& c : cases) {
    Set(110, 0);
    Set(106, c.hdg);
    Set(105, c.nav);
    Set(112, c.apr);
    Set(113, c.rev);
    Set(104, c.lvl);
    Set(108, c.alt);
    // The expected list is the fixed reads, then the fixed events, then the case's own tail.
    Calls want(std::begin(reads), std::end(reads));
    want.insert(want.end(), engage.begin(), engage.end());
    want.insert(want.end(), c.after.begin(), c.after.end());
    EXPECT_EQ(PressCalls("ATT"), want) << c.name;
    EXPECT_EQ(Get(110), 1) << c.name;
  }
}

TEST_F(Buttons, HldComingOnSetsUpAltitudeHoldInOnePress) {
  Set(103, 1);
  Set(106, 1);
  Set(105, 2.0);  // not released by the sweep: it reads non-zero but not 1
  Set(112, 0);
  Set(113, 1);  // REV is never read
  Set(104, 1);
  Set(108, 0);
  Set(110, 1);
  SetExpression(kGps, 1);
  Set(792, 1);
  Set(114, 1);
  Set(74, 4999.9);
  const std::string gps = std::string("evaluate ") + kGps;
  EXPECT_EQ(
      PressCalls("HLD"),
      (Calls{"refresh 103", "MasterRelease",     "refresh 106", "HdgRelease",  "refresh 105", "refresh 112",
             "refresh 104", "LvlRelease",        "refresh 108", "refresh 110", "AttRelease",  gps,
             "GpsToggle",   "refresh 792",       "FdToggle",    "refresh 114", "YdRelease",   "MasterEngage",
             "refresh 74",  "AltTargetSet 4999", "AltEngage",   "LvlEngage"}));
  // After the update NAV stays lit at 2.0 and REV at 1, and the readout shows altitude 4999.9
  // truncated next to the new target, both padded to five digits.
  host.Update();
  const struct {
    const char* legend;
    int image;
  } lamps[] = {{"ON", 0}, {"HDG", 1}, {"NAV", 0}, {"APR", 1}, {"REV", 0}, {"LVL", 0},
               {"FD", 1}, {"YD", 1},  {"GPS", 1}, {"ALT", 0}, {"ATT", 1}, {"HLD", 0}};
  for (const auto& l : lamps) EXPECT_EQ(Image(l.legend), l.image) << l.legend;
  EXPECT_EQ(Get(109), 4999);
  EXPECT_STREQ(AltText(), "ALT 04999 04999");
}

// Putting HLD out repeats the sweep's reads but only releases. Master, levelling and altitude
// hold, engaged by the first press, go off, HDG at 2.0 stays on, and no target is sent.
TEST_F(Buttons, HldGoingOffOnlyReleases) {
  Set(113, 1);
  Press("HLD");  // master, altitude hold and levelling on
  Set(106, 2.0);
  const std::string gps = std::string("evaluate ") + kGps;
  EXPECT_EQ(PressCalls("HLD"), (Calls{"refresh 103", "MasterRelease", "refresh 106", "refresh 105",
                                      "refresh 112", "refresh 104", "LvlRelease", "refresh 108", "AltRelease",
                                      "refresh 110", gps, "refresh 792", "refresh 114"}));
  host.Update();
  EXPECT_EQ(Image("HLD"), 1);
  EXPECT_EQ(Image("REV"), 0) << "REV engaged before HLD stays engaged";
  EXPECT_EQ(Image("HDG"), 0) << "2.0 is not released by the sweep";
}

// The altitude is truncated toward zero and held at the int32 ends. A value of 0 appears without a
// number because Describe leaves a zero value out. Each case first puts HLD out if it is lit, so
// the checked press turns it on.
TEST_F(Buttons, HldSendsTheIntegerPartOfTheAltitude) {
  const struct {
    double altitude;
    const char* sent;
  } cases[] = {
      {4999.9, "AltTargetSet 4999"},
      {-12.7, "AltTargetSet -12"},
      {0.99, "AltTargetSet"},  // the value 0
      {1e12, "AltTargetSet 2147483647"},
      {-1e12, "AltTargetSet -2147483648"},
  };
  for (const auto& c : cases) {
    host.Update();
    if (Image("HLD") == 0) Press("HLD");
    Set(74, c.altitude);
    const Calls seen = PressCalls("HLD");
    EXPECT_NE(std::find(seen.begin(), seen.end(), c.sent), seen.end()) << c.altitude;
  }
}

// Step events never reach a button: the first button's centre reports no hit, and one at the last
// bottom-row button's centre records no host call.
TEST_F(Buttons, StepEventsDoNotReachTheButtons) {
  for (std::uint32_t event : {MouseStepUp, MouseStepDown}) {
    EXPECT_FALSE(At({125, 39}, event).reached);
    EXPECT_EQ(CallsOf([&] { At({475, 562}, event); }), Calls{});
  }
}

}  // namespace
}  // namespace autopilot_test
