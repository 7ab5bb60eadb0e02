/*
 * Puts the POSIX calls behind process.h: the program's folder, terminal checks, a random token,
 * work and scratch folders, running a child program, and stop signals. RunProgram and StopSignals
 * share one set, SIGINT and SIGTERM. StopSignals blocks the set so that a thread can wait for it
 * with sigtimedwait. RunProgram gives each child an empty signal mask and default handling of that
 * set, so a child does not inherit the blocking. MakePrivateFolder puts the process id in each
 * folder name, so that a later run can tell which folders were left by a process that is gone.
 */
#include "host/cli/process.h"

#include <limits.h>
#include <pthread.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/random.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace host::cli {
namespace {
sigset_t StopSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}
}  // namespace

std::string ExecutableDir() {
  char buf[PATH_MAX];
  // One byte is kept back because readlink does not end the text with a NUL; the length it returns
  // is used instead. On failure, or an empty result, the current folder "." is used.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string p(buf, static_cast<std::size_t>(n));
  // With no '/' in the path, find_last_of gives npos and the whole text is returned.
  return p.substr(0, p.find_last_of('/'));
}

bool StderrIsTerminal() { return isatty(STDERR_FILENO) != 0; }
bool StdoutIsTerminal() { return isatty(STDOUT_FILENO) != 0; }

std::string RandomToken() {
  unsigned char bytes[16];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    // A read cut short by a signal is tried again, and a short read continues from where it
    // stopped; only an error or zero bytes ends the loop by throwing.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      throw std::runtime_error(std::string("no random source for the token: ") + std::strerror(errno));
    got += static_cast<std::size_t>(n);
  }
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string token;
  // Bits are taken six at a time from the top of an 8-bit-at-a-time accumulator. Only the low
  // `bits` + 8 bits of value are ever read, so its high bits wrapping away does no harm.
  unsigned bits = 0, value = 0;
  for (unsigned char b : bytes) {
    value = (value << 8) | b;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      token.push_back(kAlphabet[(value >> bits) & 63]);
    }
  }
  // 16 bytes give 128 bits: 21 characters use 126 of them, and the last 2 bits are shifted up to
  // make a 22nd character.
  if (bits > 0) token.push_back(kAlphabet[(value << (6 - bits)) & 63]);
  return token;
}

std::string EnterFolder(const std::string& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  // Both failures come back as text rather than as exceptions; an empty string means the process
  // now works in `folder`.
  if (ec) return ec.message();
  if (chdir(folder.c_str()) != 0) return std::strerror(errno);
  return {};
}

bool HostNamesCrashLogFolder() { return true; }

void KeepRunningPastFileSizeLimit() { signal(SIGXFSZ, SIG_IGN); }

std::string MakePrivateFolder(const std::string& prefix) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path temp = fs::temp_directory_path(ec);
  // A missing or unusable temporary folder falls back to /tmp.
  if (ec) temp = "/tmp";
  // Named after the process, so that the folders of one that was killed
  // before it could remove its own are removed by the next.
  for (fs::directory_iterator it(temp, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.rfind(prefix, 0) != 0) continue;
    // The digits straight after the prefix are read as the owner's pid; a name with no digits
    // there gives 0 and is left alone.
    const long pid = std::strtol(name.c_str() + prefix.size(), nullptr, 10);
    std::error_code owned;
    // kill with signal 0 only checks that the process exists: ESRCH means it is gone. A process
    // that exists but cannot be signalled (EPERM) keeps its folder.
    if (pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH &&
        fs::status(it->path(), owned).type() == fs::file_type::directory)
      fs::remove_all(it->path(), owned);
  }
  std::string pattern = (temp / (prefix + std::to_string(getpid()) + "-XXXXXX")).string();
  // mkdtemp replaces the six X's in place and makes the folder with mode 0700; pattern then holds
  // the real name.
  if (!mkdtemp(pattern.data()))
    throw std::runtime_error("cannot make a folder " + pattern + ": " + std::strerror(errno));
  return pattern;
}

int RunProgram(const std::vector<std::string>& argv, std::string* output) {
  int channel[2];
  if (pipe2(channel, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 in the child gives the new standard output and error without O_CLOEXEC, while both pipe
  // ends themselves close when the child executes the program.
  posix_spawn_file_actions_adddup2(&actions, channel[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, channel[1], STDERR_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, stops = StopSet();
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  // Stop signals get default handling and nothing is blocked, so the child can be stopped even
  // when this process has blocked SIGINT and SIGTERM.
  posix_spawnattr_setsigdefault(&attributes, &stops);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t child = 0;
  const int spawned = posix_spawn(&child, args[0], &actions, &attributes, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // The parent closes its write end before reading; otherwise read would never see end of file
  // after the child exits.
  close(channel[1]);
  if (spawned != 0) {
    close(channel[0]);
    throw std::runtime_error("cannot run " + argv[0] + ": " + std::strerror(spawned));
  }
  output->clear();
  char buffer[4096];
  // Output is read to the end before waitpid, so that a child filling the pipe cannot wait forever
  // on a parent that is itself waiting.
  for (;;) {
    const ssize_t n = read(channel[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    output->append(buffer, static_cast<std::size_t>(n));
  }
  close(channel[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // A child killed by SIGTERM (15) gives 128 + 15 = 143.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void StopSignals::Block() {
  const sigset_t set = StopSet();
  // Only the calling thread's mask changes; threads it starts afterwards inherit it.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

bool StopSignals::Wait(std::chrono::milliseconds wait) {
  const sigset_t set = StopSet();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
  // 1500 ms becomes {1 s, 500000000 ns}; a wait of 0 only checks for a stop signal that is already
  // pending.
  const timespec tick{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
  return sigtimedwait(&set, nullptr, &tick) > 0;
}

}  // namespace host::cli
