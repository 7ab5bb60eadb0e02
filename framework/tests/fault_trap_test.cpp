// The Linux trap's signal handling, through copies of a module that holds
// the trap and nothing else: its handlers go in at the first guarded call and
// stay, every fault that is not a guarded body's goes where the disposition
// they replaced would send it, and unloading puts back what they replaced.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csetjmp>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "framework/posix/fault_hooks.h"
#include "framework/tests/faults_on_purpose.h"

namespace {

constexpr int kTrappedSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP};
enum Action : std::int32_t { kNothing = 0, kNullWrite = 1, kOverflowStack = 2, kThrow = 3 };

std::vector<std::string> shown;
std::string log_folder;
void RecordMessage(const char* text, const char*) { shown.push_back(text); }
const char* LogFolder() { return log_folder.c_str(); }

// One copy of the fixture module under a file name of its own: the loader
// gives each copy its own trap.
class TrapCopy {
 public:
  TrapCopy(const std::filesystem::path& folder, const std::string& name) : path_(folder / (name + ".so")) {
    std::filesystem::copy_file(TEST_MODULES_DIR "/trap_fixture.so", path_,
                               std::filesystem::copy_options::overwrite_existing);
    handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) throw std::runtime_error(dlerror());
    call_ = reinterpret_cast<bool (*)(std::int32_t)>(dlsym(handle_, "TrapFixtureCall"));
    const FaultHooks hooks = {RecordMessage, LogFolder};
    reinterpret_cast<SetFaultHooksFn>(dlsym(handle_, "SetFaultHooks"))(&hooks);
  }
  ~TrapCopy() { Unload(); }
  TrapCopy(const TrapCopy&) = delete;
  TrapCopy& operator=(const TrapCopy&) = delete;

  // Runs the action in a guarded call; true when its body ran to the end.
  bool Call(Action action) const { return call_(action); }
  void Unload() {
    if (handle_) dlclose(handle_);
    handle_ = nullptr;
  }
  bool StillLoaded() const {
    void* h = dlopen(path_.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h) dlclose(h);
    return h != nullptr;
  }

 private:
  std::filesystem::path path_;
  void* handle_ = nullptr;
  bool (*call_)(std::int32_t) = nullptr;
};

// The host's side: handlers that count what reaches them.
std::atomic<int> host_calls{0}, later_calls{0};
std::atomic<bool> host_mask_in_force{false};
void HostHandler(int, siginfo_t*, void*) {
  ++host_calls;
  sigset_t now;
  pthread_sigmask(SIG_BLOCK, nullptr, &now);
  host_mask_in_force = sigismember(&now, SIGUSR2) == 1;
}

void OverHandler(int, siginfo_t*, void*) {}

void Install(int signal, void (*handler)(int, siginfo_t*, void*), struct sigaction* replaced = nullptr) {
  struct sigaction action {};
  action.sa_sigaction = handler;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaddset(&action.sa_mask, SIGUSR2);
  sigaction(signal, &action, replaced);
}

class TrapHandlers : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::path(::testing::TempDir()) / ("trap_handlers_" + std::to_string(getpid()));
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    log_folder = folder_.string();
    shown.clear();
    host_calls = later_calls = 0;
    for (std::size_t i = 0; i < std::size(kTrappedSignals); ++i) {
      sigaction(kTrappedSignals[i], nullptr, &saved_[i]);
      Install(kTrappedSignals[i], HostHandler);
    }
  }
  void TearDown() override {
    for (std::size_t i = 0; i < std::size(kTrappedSignals); ++i)
      sigaction(kTrappedSignals[i], &saved_[i], nullptr);
    std::filesystem::remove_all(folder_);
  }
  // The handler in force, null unless it takes siginfo and blocks SIGUSR2 as Install asks.
  static void (*HandlerOf(int signal))(int, siginfo_t*, void*) {
    struct sigaction now {};
    sigaction(signal, nullptr, &now);
    if (!(now.sa_flags & SA_SIGINFO) || !sigismember(&now.sa_mask, SIGUSR2)) return nullptr;
    return now.sa_sigaction;
  }

  std::filesystem::path folder_;
  struct sigaction saved_[std::size(kTrappedSignals)]{};
};

// ---- where a fault outside the guarded calls goes ----------------------------------------

enum Disposition { kInfoHandler, kPlainHandler, kIgnored, kDefault, kHandlerThatJumps };
enum Commit { kSend, kProcessorFault };

std::atomic<int> seen_signal{0};
sigjmp_buf host_recovery;
void InfoHandler(int signal, siginfo_t* info, void* context) {
  sigset_t now;
  pthread_sigmask(SIG_BLOCK, nullptr, &now);
  if (info && info->si_signo == signal && context && sigismember(&now, SIGUSR2)) seen_signal = signal;
}
void PlainHandler(int signal) { seen_signal = signal; }
void JumpingHandler(int signal, siginfo_t*, void*) {
  seen_signal = signal;
  siglongjmp(host_recovery, 1);
}

// In a child of its own: the disposition, a copy's first guarded call (which
// faults and is trapped), then a fault outside it. Exits 0 when the process
// went on and the disposition's handler, if any, saw the signal.
[[noreturn]] void Child(const std::filesystem::path& folder, Disposition disposition, int signal,
                        Commit commit) {
  const rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  alarm(60);  // a fault taken back again and again would never end: SIGALRM ends it
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  sigaddset(&action.sa_mask, SIGUSR2);
  switch (disposition) {
    case kInfoHandler:
      action.sa_flags = SA_SIGINFO;
      action.sa_sigaction = InfoHandler;
      break;
    case kHandlerThatJumps:
      action.sa_flags = SA_SIGINFO;
      action.sa_sigaction = JumpingHandler;
      break;
    case kPlainHandler:
      action.sa_handler = PlainHandler;
      break;
    case kIgnored:
      action.sa_handler = SIG_IGN;
      break;
    case kDefault:
      action.sa_handler = SIG_DFL;
      break;
  }
  sigaction(signal, &action, nullptr);
  TrapCopy copy(folder, "child");
  if (copy.Call(kNullWrite) || shown.size() != 1) _exit(90);
  if (sigsetjmp(host_recovery, 1) == 0) {
    if (commit == kSend)
      raise(signal);
    else if (signal == SIGFPE)
      DivideByZero();
    else
      NullWrite();
  }
  const bool handled = disposition == kIgnored || seen_signal == signal;
  _exit(handled ? 0 : 91);
}

TEST_F(TrapHandlers, AFaultOutsideTheCallsIsTakenAsTheReplacedDispositionTakesIt) {
  const struct {
    const char* name;
    Disposition disposition;
    int signal;
    Commit commit;
    int killed_by;  // 0: the process goes on
  } cases[] = {
      {"a handler with siginfo and a mask, a sent signal", kInfoHandler, SIGTRAP, kSend, 0},
      {"a plain handler, a sent signal", kPlainHandler, SIGBUS, kSend, 0},
      {"a handler that jumps away from a processor fault", kHandlerThatJumps, SIGSEGV, kProcessorFault, 0},
      {"ignored, a sent signal", kIgnored, SIGILL, kSend, 0},
      {"ignored, a processor fault: the kernel's default", kIgnored, SIGSEGV, kProcessorFault, SIGSEGV},
      {"the default, a sent signal", kDefault, SIGTRAP, kSend, SIGTRAP},
      {"the default, a processor fault", kDefault, SIGFPE, kProcessorFault, SIGFPE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) Child(folder_, c.disposition, c.signal, c.commit);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (c.killed_by) {
      ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
      EXPECT_EQ(WTERMSIG(status), c.killed_by);
    } else {
      ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
      EXPECT_EQ(WEXITSTATUS(status), 0);
    }
  }
}

// ---- handlers that stay, and go with the module -------------------------------------------

TEST_F(TrapHandlers, StayBetweenCallsAndGiveWayAtUnload) {
  TrapCopy copy(folder_, "a");
  ASSERT_TRUE(copy.Call(kNothing));
  ASSERT_FALSE(copy.Call(kNullWrite));
  EXPECT_EQ(shown.size(), 1u);
  raise(SIGTRAP);
  EXPECT_EQ(host_calls, 1) << "between calls the host's handler takes a fault";
  EXPECT_TRUE(host_mask_in_force);
  ASSERT_FALSE(copy.Call(kThrow));
  raise(SIGTRAP);
  EXPECT_EQ(host_calls, 2) << "and after a call that an exception left";
  // A handler put in over the trap's is left to whoever put it there.
  Install(SIGBUS, OverHandler);
  copy.Unload();
  EXPECT_FALSE(copy.StillLoaded());
  for (int signal : kTrappedSignals) {
    SCOPED_TRACE(signal);
    EXPECT_EQ(HandlerOf(signal), signal == SIGBUS ? OverHandler : HostHandler);
  }
}

std::atomic<void (*)(int, siginfo_t*, void*)> replaced_by_later{nullptr};
void LaterHandler(int signal, siginfo_t* info, void* context) {
  ++later_calls;
  replaced_by_later.load()(signal, info, context);
}

TEST_F(TrapHandlers, AHandlerPutInLaterThatPassesFaultsOnKeepsTheTrapWorking) {
  TrapCopy copy(folder_, "a");
  ASSERT_TRUE(copy.Call(kNothing));
  struct sigaction trap_segv {};
  Install(SIGSEGV, LaterHandler, &trap_segv);
  replaced_by_later = trap_segv.sa_sigaction;
  EXPECT_FALSE(copy.Call(kNullWrite));
  EXPECT_EQ(shown.size(), 1u);
  EXPECT_EQ(later_calls, 1);
  EXPECT_EQ(host_calls, 0);
  raise(SIGSEGV);
  EXPECT_EQ(later_calls, 2);
  EXPECT_EQ(host_calls, 1) << "and on through the trap to the host's";
  sigaction(SIGSEGV, &trap_segv, nullptr);  // taken out again before the module goes
}

TEST_F(TrapHandlers, TwoCopiesUnloadedInTheOrderTheyWereLoaded) {
  auto first = std::make_unique<TrapCopy>(folder_, "first");
  auto second = std::make_unique<TrapCopy>(folder_, "second");
  ASSERT_TRUE(first->Call(kNothing));
  ASSERT_TRUE(second->Call(kNothing));  // its handlers replace the first copy's
  first->Unload();
  EXPECT_FALSE(second->Call(kNullWrite));
  EXPECT_EQ(shown.size(), 1u);
  raise(SIGTRAP);  // through the second copy's handler and the first's to the host's
  EXPECT_EQ(host_calls, 1);
  second->Unload();
  EXPECT_FALSE(first->StillLoaded());
  for (int signal : kTrappedSignals) {
    SCOPED_TRACE(signal);
    EXPECT_EQ(HandlerOf(signal), HostHandler);
  }
}

TEST_F(TrapHandlers, AThreadsFirstGuardedCallTrapsAStackOverflow) {
  TrapCopy copy(folder_, "a");
  ASSERT_TRUE(copy.Call(kNothing));  // the handlers go in on this thread
  bool overflow_finished = true, fault_finished = true;
  std::thread([&] {
    overflow_finished = copy.Call(kOverflowStack);
    fault_finished = copy.Call(kNullWrite);
  }).join();
  EXPECT_FALSE(overflow_finished);
  EXPECT_FALSE(fault_finished);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_NE(shown[0].find("Type: Stack Overflow."), std::string::npos) << shown[0];
  EXPECT_NE(shown[1].find("Type: Access Violation."), std::string::npos) << shown[1];
  EXPECT_EQ(host_calls, 0);
}

}  // namespace
