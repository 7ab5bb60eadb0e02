// `panelhost check` on damaged copies of the real modules: cut at 4 KiB
// boundaries and at random places, and with random bits flipped. Whatever the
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
#include <string_view>
#include <vector>

extern char** environ;

namespace {

// The modules of a sanitizer build carry the sanitizer's descriptors of their
// globals, which its start-up code trusts: one flipped size there, or one
// relocation moved onto it, has it poison gigabytes of shadow memory in the
// child that loads the module. There only the cuts are tried; the flips are
// the release build's.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kFlips = 0;
#else
constexpr int kFlips = 64;
#endif

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Damage {
  std::string what;  // "cut at N" or "bit B of byte N"
  bool cut;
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
  for (const char* name : {"dial_fixture", "pair_fixture"}) {
    const std::string real = ReadFile(std::string(TEST_MODULES_DIR "/") + name + ".so");
    ASSERT_GT(real.size(), 16384u) << name;
    // Each damaged copy goes straight to its file: the copies of the largest
    // module would take a gigabyte together.
    std::vector<Damage> damage;
    std::vector<std::string> files;
    auto write = [&](Damage d, std::string_view bytes) {
      files.push_back(dir + "/" + name + "_" + std::to_string(damage.size()) + ".so");
      std::ofstream(files.back(), std::ios::binary)
          .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      damage.push_back(std::move(d));
    };
    std::vector<std::size_t> cuts;
    // Every 4 KiB boundary near the ends, where headers, tables and segment
    // edges lie; every 64 KiB through the bitmaps in between.
    for (std::size_t at = 0; at < real.size(); at += 4096)
      if (at < 65536 || real.size() - at < 65536 || at % 65536 == 0) cuts.push_back(at);
    for (int i = 0; i < 16; ++i) cuts.push_back(random() % real.size());
    for (std::size_t at : cuts)
      write({"cut at " + std::to_string(at), true}, std::string_view(real).substr(0, at));
    std::string bytes = real;
    for (int i = 0; i < kFlips; ++i) {
      // Half in the first 16 KiB, where the headers and the loader's tables lie.
      const std::size_t at = random() % (i % 2 ? real.size() : 16384);
      const int bit = static_cast<int>(random() % 8);
      bytes[at] = static_cast<char>(bytes[at] ^ (1 << bit));
      write({"bit " + std::to_string(bit) + " of byte " + std::to_string(at), false}, bytes);
      bytes[at] = real[at];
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
      // The refusal is the last line: before it, a sanitizer may have told
      // how the module's start-up code failed.
      std::string last = o.message;
      while (!last.empty() && last.back() == '\n') last.pop_back();
      last = last.substr(last.rfind('\n') == std::string::npos ? 0 : last.rfind('\n') + 1);
      EXPECT_EQ(last.rfind(files[i] + ": ", 0), 0u) << where << o.message;
      EXPECT_GT(last.size(), files[i].size() + 3) << where << o.message;
      const bool was_apart = last.find(": loading it ") != std::string::npos;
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
