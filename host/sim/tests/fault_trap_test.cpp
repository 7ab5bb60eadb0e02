// The fault trap driven through the host: the fixture module's supervised
// gauge faults in its own code or inside a host service, and each fault must
// give one report and one crash-log record while gauge and host go on.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <thread>

#include "host/sim/panel_config.h"
#include "host/sim/panel_host.h"
#include "host/sim/scenario.h"
#include "host/sim/simulation.h"
#include "host/sim/trace.h"

namespace host {
namespace {

// The action value picks what the fixture body does, and 0 gives no report. The tick value is what
// the body writes to its readout, so an equal readout shows the body's update went on after a
// fault.
constexpr std::int32_t kActionToken = 9001, kTickToken = 1;
// Body entry and exit are raised as these bases plus ServiceUpdate. kFaultsAt carries the low 32
// bits of the faulting function's address, and kPinged is the event a test gives an effect.
constexpr std::uint32_t kBodyEntered = 0x14000, kBodyFinished = 0x14100, kFaultsAt = 0x14200,
                        kPinged = 0x14300;
constexpr const char* kFixture = TEST_MODULES_DIR "/fault_fixture.so";
// The signals the trap catches; HostHandlers installs its own handler on each to check that the
// trap leaves them to the host.
constexpr int kTrappedSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP};

struct LogRecord {
  std::string name;
  std::string location;
  std::string walk;
};

std::filesystem::path FreshFolder(const std::string& name) {
  std::filesystem::path p =
      std::filesystem::path(::testing::TempDir()) / (name + "_" + std::to_string(getpid()));
  // Removing first means a folder left under the same name starts empty.
  std::filesystem::remove_all(p);
  std::filesystem::create_directories(p);
  return p;
}

// Every record of a crash log; fails the test on text that is not a record.
std::vector<LogRecord> ReadLog(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  const std::string text = s.str();
  // A record opens with two newlines, a timestamp, the exception name (group 1) and a hex location
  // (group 2). Walk lines follow (group 3), each a hex base, a module, a +hex offset and
  // optionally five hex values in parentheses.
  static const std::regex record(
      "\n\n\\d\\d/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d     Exception:  ([A-Za-z ]+) at 0x([0-9A-F]+)\n"
      "((?:[0-9A-F]{8,16}  [^\n]+  \\+[0-9A-F]{8,16}(?:  \\((?:[0-9A-F]+, ){4}[0-9A-F]+\\))?\n)*)");
  std::vector<LogRecord> records;
  auto at = text.cbegin();
  std::smatch m;
  while (at != text.cend()) {
    // match_continuous anchors each match at `at`, so stray text between or after records fails
    // the test instead of being skipped; an empty file gives no records.
    if (!std::regex_search(at, text.cend(), m, record, std::regex_constants::match_continuous)) {
      ADD_FAILURE() << "not a record: " << std::string(at, text.cend());
      break;
    }
    records.push_back({m[1], m[2], m[3]});
    at = m[0].second;
  }
  return records;
}

class FaultTrap : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = FreshFolder("fault_trap");
    host_.set_crash_log_folder(folder_.string());
    // The crash log folder is set before the module loads, so every record of this test lands in
    // its own fresh folder.
    gauge_ = &host_.AddGauge(host_.LoadModule(kFixture), "supervised");
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::vector<LogRecord> Log() const { return ReadLog(folder_ / "CorvelAP Crash Log.txt"); }
  bool RaisedSince(std::size_t mark, std::uint32_t id) const {
    const auto& ev = host_.variables().events();
    for (std::size_t i = mark; i < ev.size(); ++i)
      if (ev[i].id == id) return true;
    return false;
  }
  std::uint32_t LastValueOf(std::uint32_t id) const {
    std::uint32_t v = 0;
    for (const RaisedEvent& e : host_.variables().events())
      if (e.id == id) v = e.value;
    return v;
  }
  // Element 1's text is the readout where the body writes the tick.
  std::string Readout() const { return (*gauge_->tree)[1].state->text.get(); }

  // One update with the fixture's action set; returns the reports it gave.
  std::vector<FaultNotice> UpdateWith(double action, ServiceFault service = ServiceFault::kNone) {
    host_.variables().Set(kActionToken, action);
    // The injected service fault is cleared right after Update, so it hits only this one update.
    host_.InjectServiceFault(service);
    // Counting before the update lets FaultsSince return only this update's reports.
    const std::uint64_t before = host_.fault_count();
    // mark_ stays set after the call, so tests can ask RaisedSince what this update raised.
    mark_ = host_.variables().events().size();
    host_.Update();
    host_.InjectServiceFault(ServiceFault::kNone);
    return host_.FaultsSince(before);
  }

  static std::string Message(const std::string& name, const std::string& location) {
    return "An exception has occured.\nType: " + name + ".  Location: 0x" + location + ".";
  }

  PanelHost host_;
  GaugeInstance* gauge_ = nullptr;
  std::filesystem::path folder_;
  std::size_t mark_ = 0;
};

TEST_F(FaultTrap, EachFaultGivesOneReportAndOneRecordAndTheGaugeGoesOn) {
  const struct {
    const char* name;
    double action;
    ServiceFault service;
    const char* exception;
  } cases[] = {
      {"null write in the module", 1, ServiceFault::kNone, "Access Violation"},
      {"integer division by zero in the module", 2, ServiceFault::kNone, "Integer Divide By Zero"},
      {"raise(SIGTRAP)", 3, ServiceFault::kNone, "Breakpoint"},
      {"undefined instruction", 4, ServiceFault::kNone, "Illegal Instruction"},
      {"a bad record handed to RefreshVariable", 5, ServiceFault::kNone, "Access Violation"},
      {"a host service writing through a null pointer", 0, ServiceFault::kNullWrite, "Access Violation"},
      {"a host service dividing by zero", 0, ServiceFault::kDivideByZero, "Integer Divide By Zero"},
      {"the body overflowing its stack", 6, ServiceFault::kNone, "Stack Overflow"},
  };
  std::size_t records = 0;
  double tick = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Tick rises on every update, so a readout equal to it proves this very update finished after
    // the fault.
    host_.variables().Set(kTickToken, ++tick);
    std::vector<FaultNotice> reports = UpdateWith(c.action, c.service);
    ASSERT_EQ(reports.size(), 1u);
    std::vector<LogRecord> log = Log();
    // The log keeps every record, so its length grows by exactly one per case; the clean update
    // below checks it does not grow again.
    ASSERT_EQ(log.size(), ++records);
    EXPECT_EQ(log.back().name, c.exception);
    EXPECT_EQ(reports[0].caption, "Error");
    EXPECT_EQ(reports[0].text, Message(c.exception, log.back().location));
    EXPECT_EQ(reports[0].gauge, gauge_->index);
    EXPECT_TRUE(RaisedSince(mark_, kBodyEntered + ServiceUpdate));
    EXPECT_FALSE(RaisedSince(mark_, kBodyFinished + ServiceUpdate)) << "the rest of the body is abandoned";
    EXPECT_EQ(Readout(), std::to_string(static_cast<int>(tick))) << "the same update goes on";

    // The next update runs the whole body and reports nothing.
    host_.variables().Set(kTickToken, ++tick);
    EXPECT_TRUE(UpdateWith(0).empty());
    EXPECT_TRUE(RaisedSince(mark_, kBodyFinished + ServiceUpdate));
    EXPECT_EQ(Readout(), std::to_string(static_cast<int>(tick)));
    EXPECT_EQ(Log().size(), records);
  }
}

// Where a walk line starts: the module's load address.
std::uintptr_t FirstBase(const LogRecord& r) { return r.walk.empty() ? 0 : std::stoull(r.walk, nullptr, 16); }

TEST_F(FaultTrap, LocationIsRelativeToTheFirstResolvedModule) {
  ASSERT_EQ(UpdateWith(1).size(), 1u);
  LogRecord module_fault = Log().back();
  ASSERT_FALSE(module_fault.walk.empty());
  // The faulting function's caller is the body, in the fixture module itself.
  EXPECT_NE(module_fault.walk.substr(0, module_fault.walk.find('\n')).find("/fault_fixture.so  +"),
            std::string::npos)
      << module_fault.walk;
  // The location is an offset from the first walk line's base, so their sum is the absolute fault
  // address. It is cut to 32 bits to match kFaultsAt. The unsigned difference wraps to a huge
  // value if the address lies below the function, so "< 64" checks both sides.
  const std::uintptr_t fault_address =
      FirstBase(module_fault) + std::stoull(module_fault.location, nullptr, 16);
  const std::uint32_t function_low = LastValueOf(kFaultsAt);
  EXPECT_LT(static_cast<std::uint32_t>(fault_address) - function_low, 64u)
      << "base + location is an address inside the faulting function";

  ASSERT_EQ(UpdateWith(0, ServiceFault::kNullWrite).size(), 1u);
  LogRecord host_fault = Log().back();
  // The same sum for a host fault must land just past the start of the host's faulting service.
  const auto commit = reinterpret_cast<std::uintptr_t>(&PanelHost::CommitServiceFault);
  const std::uintptr_t host_address = FirstBase(host_fault) + std::stoull(host_fault.location, nullptr, 16);
  EXPECT_LT(host_address - commit, 256u) << "the fault lies in the host's faulting service";
}

TEST_F(FaultTrap, AFaultOnEveryUpdateIsReportedEveryTime) {
  for (int i = 0; i < 100; ++i) {
    host_.variables().Set(kTickToken, i);
    ASSERT_EQ(UpdateWith(2).size(), 1u) << "update " << i;
    ASSERT_EQ(Readout(), std::to_string(i));
  }
  // fault_count counts all 100 faults, but FaultsSince keeps only the last kKeptFaults reports.
  // FaultsSince(99) gives the final one and 100 gives none, while the log file still holds all 100
  // records.
  EXPECT_EQ(host_.fault_count(), 100u);
  // Only the last reports are kept: the memory of a gauge faulting on every
  // update stays flat.
  EXPECT_EQ(host_.FaultsSince(0).size(), PanelHost::kKeptFaults);
  EXPECT_EQ(host_.FaultsSince(99).size(), 1u);
  EXPECT_TRUE(host_.FaultsSince(100).empty());
  EXPECT_EQ(Log().size(), 100u);
  EXPECT_TRUE(UpdateWith(0).empty());
  EXPECT_TRUE(RaisedSince(mark_, kBodyFinished + ServiceUpdate));
}

TEST_F(FaultTrap, AGuardedCallInsideTheBodyReportsAndTheBodyGoesOn) {
  std::vector<FaultNotice> reports = UpdateWith(8);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(Log().size(), 1u);
  EXPECT_TRUE(RaisedSince(mark_, kBodyFinished + ServiceUpdate));
}

TEST_F(FaultTrap, UnwritableCrashLogFolderStillShowsTheReport) {
  // A plain file where the folder should be makes the log impossible to create inside it; the
  // report must still come back and no log may appear.
  std::ofstream(folder_ / "a file") << "x";
  host_.set_crash_log_folder((folder_ / "a file").string());
  ASSERT_EQ(UpdateWith(1).size(), 1u);
  EXPECT_TRUE(UpdateWith(0).empty());
  EXPECT_TRUE(RaisedSince(mark_, kBodyFinished + ServiceUpdate));
  EXPECT_FALSE(std::filesystem::exists(folder_ / "CorvelAP Crash Log.txt"));
}

// ---- the host's own signal handling ----------------------------------------------------

std::atomic<long> handled_on_thread{0};
std::atomic<bool> host_mask_in_force{false};
// Records the thread it ran on and whether SIGUSR2 was blocked while it ran. That holds only when
// this handler's own sa_mask was applied, not some other handler's.
void HostHandler(int, siginfo_t*, void*) {
  handled_on_thread = syscall(SYS_gettid);
  sigset_t now;
  pthread_sigmask(SIG_BLOCK, nullptr, &now);
  host_mask_in_force = sigismember(&now, SIGUSR2) == 1;
}

// A host with handlers and an alternate stack of its own, set up before it
// loads the module.
class HostHandlers : public FaultTrap {
 protected:
  // Handlers and an alternate stack go in before FaultTrap::SetUp loads the module, so the trap is
  // set up on top of them. saved_ and saved_stack_ keep what was there for TearDown to restore
  // after the base teardown.
  void SetUp() override {
    struct sigaction mine {};
    mine.sa_sigaction = HostHandler;
    mine.sa_flags = SA_SIGINFO | SA_RESTART | SA_ONSTACK;
    sigemptyset(&mine.sa_mask);
    sigaddset(&mine.sa_mask, SIGUSR2);
    for (std::size_t i = 0; i < std::size(kTrappedSignals); ++i)
      sigaction(kTrappedSignals[i], &mine, &saved_[i]);
    stack_t own{};
    own.ss_sp = host_stack_;
    own.ss_size = sizeof host_stack_;
    sigaltstack(&own, &saved_stack_);
    handled_on_thread = 0;
    FaultTrap::SetUp();
  }
  void TearDown() override {
    FaultTrap::TearDown();
    sigaltstack(&saved_stack_, nullptr);
    for (std::size_t i = 0; i < std::size(kTrappedSignals); ++i)
      sigaction(kTrappedSignals[i], &saved_[i], nullptr);
  }
  struct sigaction saved_[std::size(kTrappedSignals)]{};
  stack_t saved_stack_{};
  alignas(16) char host_stack_[64 * 1024];
};

TEST_F(HostHandlers, TakeEveryFaultOutsideTheCalls) {
  ASSERT_EQ(UpdateWith(1).size(), 1u);
  ASSERT_EQ(UpdateWith(0, ServiceFault::kDivideByZero).size(), 1u);
  ASSERT_EQ(UpdateWith(6).size(), 1u) << "a stack overflow, on the host's alternate stack";
  ASSERT_TRUE(UpdateWith(0).empty());
  // Faults inside guarded calls, including the stack overflow, go to the trap, so the host's
  // handler must not have run.
  EXPECT_EQ(handled_on_thread, 0) << "the trapped faults never reached the host's handler";
  for (int signal : kTrappedSignals) {
    SCOPED_TRACE(signal);
    handled_on_thread = 0;
    host_mask_in_force = false;
    // Outside any call, each trapped signal must reach the host's handler on this thread.
    raise(signal);
    EXPECT_EQ(handled_on_thread, syscall(SYS_gettid));
    EXPECT_TRUE(host_mask_in_force) << "with the mask the host asked for";
  }
  stack_t now{};
  sigaltstack(nullptr, &now);
  EXPECT_EQ(now.ss_sp, host_stack_) << "the host's alternate stack is left as it was";
}

TEST_F(HostHandlers, AFaultOnAnotherThreadDuringTheCallIsNotSwallowed) {
  long other_thread = 0;
  host_.variables().SetEffect(kPinged, [&](std::uint32_t, std::uint32_t, Variables&) {
    // pthread_self() runs inside the new thread, so SIGTRAP goes to that thread while the main
    // thread is inside the guarded update. join keeps the effect from returning before the signal
    // is handled.
    std::thread([&] {
      other_thread = syscall(SYS_gettid);
      pthread_kill(pthread_self(), SIGTRAP);
    }).join();
  });
  // With action 7 the body raises kPinged, running the effect during the update.
  EXPECT_TRUE(UpdateWith(7).empty()) << "not the body's fault: no report";
  EXPECT_TRUE(RaisedSince(mark_, kBodyFinished + ServiceUpdate));
  EXPECT_NE(other_thread, 0);
  EXPECT_EQ(handled_on_thread, other_thread) << "the host's handler got it, on the thread it happened on";
}

// ---- a whole run ------------------------------------------------------------------------

TEST(FaultTrapRun, OneReportPerFaultingUpdateWhileTheOtherGaugesGoOn) {
  const std::filesystem::path folder = FreshFolder("fault_run");
  // Two gauges share the window, so the run shows whether the tree gauge keeps updating while the
  // supervised one faults.
  const PanelConfig panel = ParsePanel(
      "[Window00]\n"
      "gauge00=fault_fixture!supervised, 0,0,4\n"
      "gauge01=contract_fixture!tree, 10,0,4\n",
      "test.cfg");
  const Scenario scenario = ParseScenario(
      "at 1 fault null-write\n"
      "at 2 fault divide-by-zero\n"
      "at 2.5 fault off\n"
      "at 3 end\n",
      "test.scenario");
  Simulation sim(panel, TEST_MODULES_DIR, scenario);
  sim.host().set_crash_log_folder(folder.string());
  std::stringstream trace;
  TraceWriter writer(trace);
  sim.Run(scenario.Length(), &writer);

  int faulting_lines = 0;
  for (std::string line; std::getline(trace, line);) {
    SCOPED_TRACE(line);
    const auto j = nlohmann::json::parse(line);
    const double t = j["t"].get<double>();
    const auto& faults = j["faults"];
    // The 1e-9 margin keeps an update time that lands on a boundary in floating point on the
    // intended side.
    if (t >= 1 - 1e-9 && t < 2.5 - 1e-9) {
      ++faulting_lines;
      ASSERT_EQ(faults.size(), 1u) << "one report per faulting update";
      EXPECT_EQ(faults[0]["gauge"], "supervised");
      EXPECT_EQ(faults[0]["caption"], "Error");
      const std::string name = t < 2 - 1e-9 ? "Access Violation" : "Integer Divide By Zero";
      EXPECT_TRUE(
          faults[0]["text"].get<std::string>().starts_with("An exception has occured.\nType: " + name + "."));
    } else {
      EXPECT_TRUE(faults.empty());
    }
    // The other gauge's readout callback ran on this update too (it raises 0x11041).
    bool tree_ran = false;
    for (const auto& e : j["events"]) tree_ran |= e["gauge"] == "tree" && e["id"] == 0x11041;
    EXPECT_TRUE(tree_ran);
  }
  // Trace lines, reports and log records must all agree: 27 faulting updates and 27 records.
  EXPECT_EQ(faulting_lines, 27);  // 1.5 s of updates
  EXPECT_EQ(ReadLog(folder / "CorvelAP Crash Log.txt").size(), 27u);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace host
