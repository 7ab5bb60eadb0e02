// The supervisor: the install set-up's host calls, once per module load, and
// the update poll that mirrors the host's autopilot.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "autopilot_fixture.h"

namespace autopilot_test {
namespace {

using host::PanelHost;

TEST_F(Autopilot, InstallSetUpMakesTheseCallsInOrder) {
  const struct {
    const char* name;
    double master, yaw_damper;
    Calls calls;
  } cases[] = {
      // clang-format off
      {"all off", 0, 0,
       {"refresh 103", "Event66104", "LvlRelease", "Event66107", "refresh 792", "refresh 114", "YdEngage"}},
      {"master and yaw damper on", 1, 1,
       {"refresh 103", "MasterRelease", "Event66104", "LvlRelease", "Event66107", "refresh 792", "refresh 114"}},
      {"master 2.0 does not read 1", 2.0, 1,
       {"refresh 103", "Event66104", "LvlRelease", "Event66107", "refresh 792", "refresh 114"}},
      {"master 0.99 and yaw damper 0.5 read 0", 0.99, 0.5,
       {"refresh 103", "Event66104", "LvlRelease", "Event66107", "refresh 792", "refresh 114", "YdEngage"}},
      {"master -0.5 reads 0, yaw damper 2.0 reads non-zero", -0.5, 2.0,
       {"refresh 103", "Event66104", "LvlRelease", "Event66107", "refresh 792", "refresh 114"}},
      // clang-format on
  };
  for (const auto& c : cases) {
    PanelHost h;
    Calls seen;
    h.on_service_call = [&](const host::ServiceCall& call) { seen.push_back(Describe(call)); };
    h.variables().Set(103, c.master);
    h.variables().Set(114, c.yaw_damper);
    h.variables().Set(104, 1);
    h.AddGauge(h.LoadModule(MODULES_DIR "/mode_controller" MODULE_SUFFIX), "autopilot");
    EXPECT_EQ(seen, c.calls) << c.name;
    EXPECT_EQ(h.variables().Get(104), 0) << c.name << ": wing levelling released";
  }
}

TEST_F(Autopilot, InstallSetUpLeavesMasterOffAndYawDamperOn) {
  Set(103, 1);
  Add();
  EXPECT_EQ(Get(103), 0);
  EXPECT_EQ(Get(114), 1);
  host.Update();
  EXPECT_EQ(Image("ON"), 1);
  EXPECT_EQ(Image("YD"), 0);
}

TEST_F(Autopilot, InstallSetUpRunsOncePerModuleLoad) {
  host::GaugeInstance& g = Add();
  EXPECT_EQ(CallsOf([&] { host.SendService(g.index, ServiceInstall); }), Calls{})
      << "a second ServiceInstall";
  EXPECT_EQ(CallsOf([&] { Add(); }), Calls{}) << "a second instance";
  host.RemoveGauge(g.index);
  EXPECT_EQ(CallsOf([&] { Add(); }), Calls{}) << "installed again after kill";
}

TEST(AutopilotModule, InstallSetUpRunsAgainAfterTheModuleIsReloaded) {
  for (int load = 0; load < 2; ++load) {
    PanelHost h;
    int refreshes = 0;
    h.on_service_call = [&](const host::ServiceCall&) { ++refreshes; };
    h.AddGauge(h.LoadModule(MODULES_DIR "/mode_controller" MODULE_SUFFIX), "autopilot");
    EXPECT_GT(refreshes, 0) << "load " << load;
  }
}

TEST_F(Autopilot, UpdateReadsTheHostInThisOrderAndRaisesNothing) {
  Add();
  const Calls poll = {"refresh 103", "refresh 65",
                      "refresh 74",  "refresh 120",
                      "refresh 109", "refresh 105",
                      "refresh 106", "refresh 112",
                      "refresh 113", "refresh 104",
                      "refresh 108", "refresh 110",
                      "refresh 792", std::string("evaluate ") + kGps,
                      "refresh 114"};
  EXPECT_EQ(CallsOf([&] { host.Update(); }), poll);
  At(kAltUp);  // the gauge's own entry and latch play no part in the poll
  Press("HLD");
  EXPECT_EQ(CallsOf([&] { host.Update(); }), poll);
}

TEST_F(Autopilot, OtherServiceIdsMakeNoCallAndChangeNothing) {
  host::GaugeInstance& g = Add();
  Press("HLD");
  host.Update();
  Set(103, 0);  // HLD engaged the master; a poll now would put ON out
  for (std::int32_t id : {0, 1, 3, 4, 5, 7, 8, 15, -1, 1000})
    EXPECT_EQ(CallsOf([&] { host.SendService(g.index, id); }), Calls{}) << "service id " << id;
  // The element callbacks alone, without a poll, show the mirror unchanged.
  const auto& lamp = (*g.tree)[1];
  auto* on = reinterpret_cast<IconElement*>(lamp.element);
  EXPECT_EQ(on->callback(on), 0.0) << "ON still lit from the last poll";
}

TEST_F(Autopilot, UpdateMirrorsEveryStateAndValue) {
  Add();
  const std::int32_t tokens[] = {103, 106, 105, 112, 113, 104, 792, 114, 108, 110};
  const char* legends[] = {"ON", "HDG", "NAV", "APR", "REV", "LVL", "FD", "YD", "ALT", "ATT"};
  for (std::int32_t t : tokens) Set(t, 1);
  SetExpression(kGps, 1);
  Set(74, 12345.6);
  Set(109, 13000);
  Set(65, 256);  // 196.8498 ft/min
  Set(120, -700);
  host.Update();
  for (const char* l : legends) EXPECT_EQ(Image(l), 0) << l;
  EXPECT_EQ(Image("GPS"), 0);
  EXPECT_EQ(Image("HLD"), 1) << "the latch is not the host's";
  EXPECT_STREQ(AltText(), "ALT 12345 13000");
  EXPECT_STREQ(VsText(), "VS  00196 -0700");
  Set(65, -256);
  for (std::int32_t t : tokens) Set(t, 0);
  SetExpression(kGps, 0);
  host.Update();
  for (const char* l : legends) EXPECT_EQ(Image(l), 1) << l;
  EXPECT_EQ(Image("GPS"), 1);
  EXPECT_STREQ(VsText(), "VS  -0196 -0700");
}

TEST_F(Autopilot, HoldLatchSurvivesUpdates) {
  Add();
  Press("HLD");
  for (int i = 0; i < 3; ++i) host.Update();
  EXPECT_EQ(Image("HLD"), 0);
}

}  // namespace
}  // namespace autopilot_test

namespace autopilot_test {
namespace {

// The crash log the module appends to: a fixed file in the root of drive C:
// on Windows, written in text mode; on Linux the host names its folder.
class CrashLog {
 public:
  explicit CrashLog(const std::filesystem::path& folder)
#ifdef _WIN32
      : path_("C:\\CorvelAP Crash Log.txt") {
    static_cast<void>(folder);
  }
#else
      : path_(folder / "CorvelAP Crash Log.txt") {
  }
#endif
  // What was appended since the object was made, lines ending in "\n"
  // (on disk CR LF on Windows).
  std::string Appended() const {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string bytes = text.str().substr(std::min(start_, text.str().size()));
#ifdef _WIN32
    std::string lines;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) ADD_FAILURE() << "LF without CR at " << i;
      if (bytes[i] != '\r') lines += bytes[i];
    }
    return lines;
#else
    return bytes;
#endif
  }

 private:
  std::filesystem::path path_;
  std::size_t start_ = Size();
  std::size_t Size() const {
    std::error_code ec;
    auto n = std::filesystem::file_size(path_, ec);
    return ec ? 0 : static_cast<std::size_t>(n);
  }
};

// The name a null write gets: under qemu-user, wine hears of a processor
// fault under another code (scripts/wine-run says when).
bool NamesANullWrite(const std::string& name) {
  if (name == "Access Violation") return true;
  return std::getenv("GAUGES_WINE_EMULATED") && name == "Illegal Instruction";
}

// A fault inside a host service that the supervisor calls is trapped: the
// rest of that poll is skipped, the report and a crash-log record are made,
// and the next update polls in full again.
TEST(AutopilotFaultTrap, AFaultInTheSupervisorIsReportedAndTheGaugeGoesOn) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "autopilot_fault_trap";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const CrashLog log(folder);
  PanelHost h;
  h.set_crash_log_folder(folder.string());
  host::GaugeInstance& g =
      h.AddGauge(h.LoadModule(MODULES_DIR "/mode_controller" MODULE_SUFFIX), "autopilot");
  auto alt_text = [&] {
    return std::string(reinterpret_cast<const StringElement*>((*g.tree)[13].element)->text);
  };
  h.variables().Set(74, 1234);
  h.Update();
  EXPECT_EQ(alt_text(), "ALT 01234 00000");

  h.variables().Set(74, 5000);
  h.InjectServiceFault(host::ServiceFault::kNullWrite);
  h.Update();
  ASSERT_EQ(h.fault_count(), 1u);
  const host::FaultNotice report = h.FaultsSince(0).at(0);
  EXPECT_EQ(report.caption, "Error");
  const std::regex message("An exception has occured\\.\nType: ([A-Za-z ]+)\\.  Location: 0x[0-9A-F]+\\.");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(report.text, m, message)) << report.text;
  EXPECT_TRUE(NamesANullWrite(m[1])) << m[1];
  EXPECT_EQ(alt_text(), "ALT 01234 00000") << "the poll was abandoned at its first host call";

  h.InjectServiceFault(host::ServiceFault::kNone);
  h.Update();
  EXPECT_EQ(h.fault_count(), 1u);
  EXPECT_EQ(alt_text(), "ALT 05000 00000");

  const std::string record = log.Appended();
  EXPECT_EQ(record.rfind("\n\n", 0), 0u) << record;
  EXPECT_NE(record.find("     Exception:  " + m[1].str() + " at 0x"), std::string::npos) << record;
  EXPECT_NE(record.find(std::string("mode_controller") + MODULE_SUFFIX + "  +"), std::string::npos)
      << "the trace runs through the module: " << record;
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace autopilot_test
