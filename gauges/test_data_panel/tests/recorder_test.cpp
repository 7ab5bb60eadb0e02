// The rate samplers and the flight data recorder, driven through the host:
// tick counts and angles on host variables, clicks on the recording lamp, and
// "data_log.txt" read back byte for byte from a scratch directory.
#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cmath>
#include <functional>
#include <limits>

#include "gauges/test_data_panel/tests/panel_fixture.h"
#include "host/test_support/callback_result.h"

namespace tdp_test {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(Samplers, RatesFromTickAndAngleSteps) {
  // One module from load: each step is one update at a tick count.
  const struct {
    double tick, heading, bank;
    const char *turn, *roll, *counter;
  } steps[] = {
      {0, 0, 0, "    0", "    0", "    0"},
      {8, 30.7, 10, "    0", "    0", "    0"},      // 8 ticks after load: no sample
      {9, 30.7, 10, "   60", "  -20", "    1"},      // first sample: against 0 at tick 0
      {17, 99, 99, "   60", "  -20", "    1"},       // 8 ticks: rates held
      {18, 359.4, 10.9, "  -62", "    0", "    2"},  // 359 - 30 = 329 wraps to -31
      {27, 1.2, 5.1, "    4", "   10", "    3"},     // across north: -358 -> +2; bank 10 -> 5
      {37, 2.9, 4.0, "    1", "    1", "    4"},     // d = +-1 over 10 ticks truncates
      {47, 1.0, 5.0, "   -1", "   -1", "    5"},
      {56, 181, 179.5, "  360", " -348", "    6"},   // d = 180 stays
      {65, 1, -179.5, " -360", "   -4", "    7"},    // d = -180 stays; bank through 180
      {74, 182, -179.5, " -358", "    0", "    8"},  // d = 181 becomes -179
      {50, 0, 0, " -358", "    0", "    8"},         // ticks went back: nothing until 83
      {82, 0, 0, " -358", "    0", "    8"},
      {83, 182, -179.5, "    0", "    0", "    9"},
      // Far outside any flight: no undefined arithmetic, rates saturate.
      {92, 1e12, kNaN, "2147483647", " -358", "   10"},
      {101, -1e12, -1e12, "-2147483648", "2147483647", "   11"},
      {2147483647, 0, 0, "   17", "  -17", "   12"},       // a jump of 2^31 ticks
      {-2147483648.0, 50, 50, "   17", "  -17", "   12"},  // a count that wrapped
      {1e12, 50, 50, "   17", "  -17", "   12"},           // beyond 32 bits: saturates, no step
  };
  Panel p;
  for (const auto& s : steps) {
    p.Set("heading_deg", s.heading);
    p.Set("bank_deg", s.bank);
    p.UpdateAt(s.tick);
    EXPECT_EQ(p.Text(0, 148, 43), s.turn) << "tick " << s.tick;
    EXPECT_EQ(p.Text(0, 148, 30), s.roll) << "tick " << s.tick;
    EXPECT_EQ(p.Counter(), s.counter) << "tick " << s.tick;
    EXPECT_EQ(p.At(0, 148, 43).state->result, host::testing::AsReturned(s.heading))
        << "Turn returns its token";
  }
}

TEST(Samplers, OneSamplePerTickWindowOnAPanelOfBothGauges) {
  Panel p({"us", "kt"});
  p.Set("bank_deg", 9);
  p.UpdateAt(9);
  EXPECT_EQ(p.Text(0, 148, 30), "  -18");
  EXPECT_EQ(p.Counter(0), "    1");
  EXPECT_EQ(p.Counter(1), "    1") << "kt's Roll found the sample already taken";
}

// ---- the log file ----------------------------------------------------------

// A flight whose readouts fill every column; the bank moves so the roll
// column changes.
void SetFlight(Panel& p) {
  p.Set("airspeed_true_mph", 180.44);
  p.Set("airspeed_indicated_mph", 165.25);
  p.Set("mach_20480", 5000);
  p.Set("altitude_m", 1524);
  p.Set("pitch_deg", -2.5);
  p.Set("angle_of_attack_rad", 0.05);
  p.Set("sideslip_angle_rad", -0.01);
  p.Set("vertical_speed_m256ps", 650);
  p.Set("load_factor_g629", 700);
  p.Set("engine_power_ftlbfps", 600000);
  p.Set("thrust_lbf", 850.5);
  p.Set("turbine_n1_pct", 96.12);
  p.Set("turbine_n2_pct", 101.5);
  p.Set("jet_fuel_flow_lbph", 420.7);
  p.Set("engine_torque_ftlbf", 1900.2);
  p.Set("stall_warning_bool", 0);
}

constexpr char kRowTail[] =
    "180.4\t165.2\t0.244\t 5000\t 2.50\t 2.86\t-0.57\t  499\t 1.11\t%s\t 1090\t  850\t 96.12\t101.50\t  "
    "420\t 1900\t    %d\n";

std::string Row(int index, const char* roll, int warning = 0) {
  char buf[256];
  std::snprintf(buf, sizeof buf, "%5d\t", index);
  std::string row = buf;
  std::snprintf(buf, sizeof buf, kRowTail, roll, warning);
  return row + buf;
}

TEST(Log, AScriptedRecordingByteForByte) {
  WorkDir dir;
  Panel p;
  SetFlight(p);
  int tick = 0;
  auto sample = [&] { p.UpdateAt(tick += 9); };
  for (int i = 0; i < 3; ++i) sample();  // idle samples 0, 1, 2
  EXPECT_FALSE(std::filesystem::exists("data_log.txt"));
  EXPECT_TRUE(p.LampsRed());

  p.ClickRecord();
  EXPECT_EQ(WorkDir::Log(), kOpening) << "the opening lines are on disk at once";
  p.UpdateAt(tick + 1);  // between samples: lamps turn, no row
  EXPECT_TRUE(p.LampsGreen());
  EXPECT_EQ(WorkDir::Log(), kOpening);
  p.Set("bank_deg", 10.5);
  sample();  // index 3, rolling left at 20 deg/s
  EXPECT_EQ(WorkDir::Log(), std::string(kOpening) + Row(3, "  -20")) << "each row is on disk as it is taken";
  p.Set("bank_deg", 15);
  p.Set("stall_warning_bool", 1);
  sample();  // index 4
  p.ClickRecord();
  const std::string first = std::string(kOpening) + Row(3, "  -20") + Row(4, "  -10", 1) + "End recording\n";
  EXPECT_EQ(WorkDir::Log(), first);
  sample();  // idle again: index 5 is taken but not written
  EXPECT_TRUE(p.LampsRed());
  EXPECT_EQ(WorkDir::Log(), first);
  EXPECT_EQ(p.Counter(), "    6");

  // A second recording replaces the first.
  p.ClickRecord();
  sample();
  p.ClickRecord();
  EXPECT_EQ(WorkDir::Log(), std::string(kOpening) + Row(6, "    0", 1) + "End recording\n");
}

TEST(Log, AFailedOpenStaysIdleAndResetsTheCounter) {
  const struct {
    const char* name;
    std::function<bool()> block;  // false: this machine cannot block the open
  } cases[] = {
      {"a directory in the way", [] { return std::filesystem::create_directory("data_log.txt"); }},
#ifndef _WIN32  // a read-only attribute on a Windows folder does not stop new files
      {"a read-only directory",
       [] {
         std::filesystem::permissions(
             ".", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
         return access(".", W_OK) != 0;  // root writes anyway
       }},
#endif
  };
  for (const auto& c : cases) {
    WorkDir dir;
    if (!c.block()) {
      std::printf("skipped: %s (this user may write there)\n", c.name);
      continue;
    }
    Panel p;
    p.UpdateAt(9);
    p.UpdateAt(18);
    EXPECT_EQ(p.Counter(), "    2");
    EXPECT_EQ(p.ClickRecord().result, 1);
    p.UpdateAt(19);
    EXPECT_TRUE(p.LampsRed()) << c.name;
    EXPECT_EQ(p.Counter(), "    0") << c.name;
    p.UpdateAt(28);
    EXPECT_EQ(p.Counter(), "    1") << c.name;
    // The next click tries again rather than writing an end line.
    if (std::string(c.name) == "a directory in the way") {
      std::filesystem::remove("data_log.txt");
      p.ClickRecord();
      p.UpdateAt(29);
      EXPECT_TRUE(p.LampsGreen());
      EXPECT_EQ(WorkDir::Log(), kOpening);
      p.UpdateAt(37);
      EXPECT_EQ(WorkDir::LogLines().back().substr(0, 6), "    1\t") << "counted from the failed start";
    }
  }
}

// A disk that takes nothing: the opening lines cannot be written, so the
// recorder closes the file and stays idle; the counter runs on.
TEST(Log, AFullDiskAtTheStartLeavesTheLampsRed) {
#ifdef _WIN32
  GTEST_SKIP() << "Linux only: a full disk is made with a link to /dev/full";
#else
  WorkDir dir;
  std::filesystem::create_symlink("/dev/full", "data_log.txt");
  Panel p;
  p.UpdateAt(9);
  p.ClickRecord();
  p.UpdateAt(18);
  EXPECT_TRUE(p.LampsRed());
  EXPECT_EQ(p.Counter(), "    2");
  p.ClickRecord();  // starts again rather than ending a recording that is not there
  p.UpdateAt(19);
  EXPECT_TRUE(p.LampsRed());
#endif
}

#ifndef _WIN32
// The process's file size limit stops the second row: the file keeps what
// was written, the recorder stops and both lamps turn red.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    old_handler_ = signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG instead
    rlimit l = saved_;
    l.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &l);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit saved_{};
  sighandler_t old_handler_;
};
#endif

TEST(Log, ARowThatCannotBeWrittenStopsTheRecording) {
#ifdef _WIN32
  GTEST_SKIP() << "Linux only: a write fails at the process's file size limit (RLIMIT_FSIZE)";
#else
  WorkDir dir;
  Panel p;
  SetFlight(p);
  p.UpdateAt(1);  // every readout has stored once
  const std::string kept = std::string(kOpening) + Row(0, "    0");
  {
    FileSizeLimit limit(kept.size());
    p.ClickRecord();
    p.UpdateAt(9);  // row 0 fits exactly
    EXPECT_TRUE(p.LampsGreen());
    p.UpdateAt(18);  // row 1 does not
    EXPECT_TRUE(p.LampsRed());
    p.UpdateAt(27);
  }
  EXPECT_EQ(WorkDir::Log(), kept);
  EXPECT_EQ(p.Counter(), "    3") << "the samples go on";
  p.ClickRecord();  // a new recording, not an end line
  p.UpdateAt(36);
  EXPECT_TRUE(p.LampsGreen());
  EXPECT_EQ(WorkDir::Log(), std::string(kOpening) + Row(3, "    0"));
#endif
}

TEST(Log, AProcessKilledWhileRecordingLosesNoSampledRow) {
#ifdef _WIN32
  GTEST_SKIP() << "Linux only: needs fork; rows on disk as they are taken are checked in "
                  "AScriptedRecordingByteForByte";
#else
  WorkDir dir;
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Panel p;
    SetFlight(p);
    p.UpdateAt(1);
    p.ClickRecord();
    for (int tick = 9; tick <= 27; tick += 9) p.UpdateAt(tick);
    raise(SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  EXPECT_EQ(WorkDir::Log(), std::string(kOpening) + Row(0, "    0") + Row(1, "    0") + Row(2, "    0"));
#endif
}

#ifdef _WIN32
// Whether the file is open: a file opened anywhere cannot be opened without sharing.
int OpenDescriptors(const std::filesystem::path& file) {
  HANDLE h = CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    CloseHandle(h);
    return 0;
  }
  return GetLastError() == ERROR_SHARING_VIOLATION ? 1 : 0;
}
#else
// The descriptors of this process open on a file of this name.
int OpenDescriptors(const std::filesystem::path& file) {
  int n = 0;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (std::filesystem::read_symlink(fd.path(), ec) == file) ++n;
  }
  return n;
}
#endif

TEST(Log, UnloadingTheModuleClosesAnOpenLogWithoutAnEndLine) {
  WorkDir dir;
  const std::filesystem::path log = std::filesystem::canonical(dir.path()) / "data_log.txt";
  {
    Panel p;
    SetFlight(p);
    p.UpdateAt(1);
    p.ClickRecord();
    p.UpdateAt(9);
    p.UpdateAt(18);
    EXPECT_EQ(OpenDescriptors(log), 1);
  }
  EXPECT_EQ(OpenDescriptors(log), 0);
  EXPECT_EQ(WorkDir::Log(), std::string(kOpening) + Row(0, "    0") + Row(1, "    0"));
  Panel again;  // a fresh module: idle, counter 0
  again.UpdateAt(1);
  EXPECT_TRUE(again.LampsRed());
  EXPECT_EQ(again.Counter(), "    0");
}

TEST(Log, UsAndKtShareOneRecorderAndOneSetOfLatestValues) {
  for (bool us_first : {true, false}) {
    WorkDir dir;
    Panel p(us_first ? std::vector<std::string>{"us", "kt"} : std::vector<std::string>{"kt", "us"});
    const int us = us_first ? 0 : 1, kt = 1 - us;
    SetFlight(p);
    p.Set("airspeed_true_kt", 156.8);
    p.Set("airspeed_indicated_kt", 143.6);
    p.ClickRecord(kt);
    p.UpdateAt(9);
    EXPECT_TRUE(p.LampsGreen(us));
    EXPECT_TRUE(p.LampsGreen(kt));
    p.ClickRecord(us);
    p.UpdateAt(10);
    EXPECT_TRUE(p.LampsRed(us));
    EXPECT_TRUE(p.LampsRed(kt));
    std::vector<std::string> lines = WorkDir::LogLines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[3], "End recording");
    // The row is taken by the first gauge's Roll, after its own airspeeds.
    std::vector<std::string> fields = Fields(lines[2]);
    EXPECT_EQ(fields[1], us_first ? "180.4" : "156.8");
    EXPECT_EQ(fields[2], us_first ? "165.2" : "143.6");
  }
}

}  // namespace
}  // namespace tdp_test
