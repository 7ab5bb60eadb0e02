// `panelhost check` on damaged copies of the real modules: cut at every 4 KiB
// boundary and at random places, and with random bits flipped. Whatever the
// damage, panelhost ends with status 0 (the module is usable) or 1 with a
// "<file>: <rule>" message, never on a signal; a cut module is refused by a
// rule of the file's form, before the system's loader maps it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

extern char** environ;

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Damage {
  std::string what;  // "cut at N" or "bit B of byte N"
  bool cut;
  std::string bytes;
};

struct Outcome {
  int status = -1;  // exit status, or -signal
  std::string message;
};

// Runs `panelhost check` on each file, four at a time.
std::vector<Outcome> CheckAll(const std::vector<std::string>& files) {
  std::vector<Outcome> outcomes(files.size());
  std::map<pid_t, std::size_t> running;
  auto reap = [&] {
    int status = 0;
    pid_t pid = waitpid(-1, &status, 0);
    const std::size_t i = running.at(pid);
    running.erase(pid);
    outcomes[i].status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    outcomes[i].message = ReadFile(files[i] + ".err");
  };
  for (std::size_t i = 0; i < files.size(); ++i) {
    while (running.size() >= 4) reap();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, (files[i] + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    std::string program = PANELHOST;
    char* argv[] = {program.data(), const_cast<char*>("check"), const_cast<char*>(files[i].c_str()), nullptr};
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ), 0) << "cannot start " << program;
    posix_spawn_file_actions_destroy(&actions);
    if (pid > 0) running[pid] = i;
  }
  while (!running.empty()) reap();
  return outcomes;
}

TEST(PanelhostCheck, NeverDiesOnADamagedModule) {
  const std::string dir = testing::TempDir() + "/module_damage";
  std::filesystem::create_directories(dir);
  std::mt19937_64 random(20261214);  // the same damage on every run
  int ok = 0, by_rule = 0, apart = 0;
  for (const char* name : {"bearing_readout", "test_data_panel", "mode_controller"}) {
    const std::string real = ReadFile(std::string(MODULES_DIR "/") + name + ".so");
    ASSERT_GT(real.size(), 65536u) << name;
    std::vector<Damage> damage;
    std::vector<std::size_t> cuts;
    for (std::size_t at = 0; at < real.size(); at += 4096) cuts.push_back(at);
    for (int i = 0; i < 16; ++i) cuts.push_back(random() % real.size());
    for (std::size_t at : cuts) damage.push_back({"cut at " + std::to_string(at), true, real.substr(0, at)});
    for (int i = 0; i < 64; ++i) {
      // Half in the first 16 KiB, where the headers and the loader's tables lie.
      const std::size_t at = random() % (i % 2 ? real.size() : 16384);
      const int bit = static_cast<int>(random() % 8);
      std::string bytes = real;
      bytes[at] = static_cast<char>(bytes[at] ^ (1 << bit));
      damage.push_back(
          {"bit " + std::to_string(bit) + " of byte " + std::to_string(at), false, std::move(bytes)});
    }
    std::vector<std::string> files;
    for (std::size_t i = 0; i < damage.size(); ++i) {
      files.push_back(dir + "/" + name + "_" + std::to_string(i) + ".so");
      std::ofstream(files.back(), std::ios::binary).write(damage[i].bytes.data(), damage[i].bytes.size());
    }
    const std::vector<Outcome> outcomes = CheckAll(files);
    for (std::size_t i = 0; i < damage.size(); ++i) {
      const Outcome& o = outcomes[i];
      const std::string where = std::string(name) + ", " + damage[i].what + ": ";
      ASSERT_TRUE(o.status == 0 || o.status == 1) << where << "status " << o.status << "\n" << o.message;
      if (o.status == 0) {
        ++ok;
        continue;
      }
      EXPECT_EQ(o.message.rfind(files[i] + ": ", 0), 0u) << where << o.message;
      EXPECT_GT(o.message.size(), files[i].size() + 3) << where;
      const bool was_apart = o.message.find(": loading it ") != std::string::npos;
      if (damage[i].cut) {
        EXPECT_FALSE(was_apart) << where << "a cut file reached the system's loader: " << o.message;
      }
      ++(was_apart ? apart : by_rule);
    }
    for (const std::string& f : files) {
      std::filesystem::remove(f);
      std::filesystem::remove(f + ".err");
    }
  }
  std::printf("damaged modules: %d usable, %d refused by a rule, %d refused after faulting apart\n", ok,
              by_rule, apart);
}

}  // namespace
