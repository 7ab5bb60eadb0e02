// A gauge that faults on every update for 100,000 updates: panelhost keeps
// counting the reports, and its peak memory stays within 1 MB of the same run
// without faults. Both runs go through panelhost itself, side by side, and
// each child's peak resident size comes from wait4.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct PanelhostRun {
  pid_t pid = 0;
  std::string out;
  long peak_kb = 0;
  int status = -1;
};

// Starts `panelhost run` on the scenario, its output to `out`, its reports
// (one per fault) to nowhere.
PanelhostRun Start(const std::string& panel, const std::string& scenario, const std::string& folder,
                   const std::string& out) {
  PanelhostRun run;
  run.out = out;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> args = {
      PANELHOST,    "--modules", TEST_MODULES_DIR,     "run",  "--panel",   panel,
      "--scenario", scenario,    "--crash-log-folder", folder, "--workdir", folder};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  EXPECT_EQ(posix_spawn(&run.pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  return run;
}

void Finish(PanelhostRun& run) {
  int status = 0;
  rusage usage{};
  ASSERT_EQ(wait4(run.pid, &status, 0, &usage), run.pid);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.peak_kb = usage.ru_maxrss;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(FaultMemory, AHundredThousandFaultsKeepPanelhostsMemoryFlat) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer holds freed memory in quarantine: peak sizes say nothing here";
#endif
  const std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / "fault_memory";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "calm");
  std::filesystem::create_directories(dir / "faulting");
  // 100,000 updates at 18 a second; the fixture's supervised gauge faults in each.
  std::ofstream(dir / "panel.cfg") << "[Window00]\ngauge00=fault_fixture!supervised, 0,0,4\n";
  std::ofstream(dir / "calm.txt") << "at 5556 end\n";
  std::ofstream(dir / "faulting.txt") << "at 0 fault null-write\nat 5556 end\n";
  PanelhostRun calm = Start((dir / "panel.cfg").string(), (dir / "calm.txt").string(),
                            (dir / "calm").string(), (dir / "calm.out").string());
  PanelhostRun faulting = Start((dir / "panel.cfg").string(), (dir / "faulting.txt").string(),
                                (dir / "faulting").string(), (dir / "faulting.out").string());
  Finish(calm);
  Finish(faulting);
  ASSERT_EQ(calm.status, 0) << ReadFile(calm.out);
  ASSERT_EQ(faulting.status, 0) << ReadFile(faulting.out);
  const std::string summary = ReadFile(faulting.out);
  EXPECT_NE(summary.find("100009 fault(s) reported"), std::string::npos) << summary;
  EXPECT_EQ(ReadFile(calm.out).find("fault(s) reported"), std::string::npos);
  std::printf("peak resident size: %ld KB without faults, %ld KB with 100009 faults\n", calm.peak_kb,
              faulting.peak_kb);
  EXPECT_LT(faulting.peak_kb - calm.peak_kb, 1024) << "KB more with the faults";
  std::filesystem::remove_all(dir);  // the crash log alone is some 140 MB
}

}  // namespace
