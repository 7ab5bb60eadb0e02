// The fault trap on Linux: signal handlers for the five fault signals,
// installed around the guarded call and restored after it; the handler walks
// the stack from the faulting context and jumps back out of the body. The
// probes read memory through the kernel and find modules through the dynamic
// loader, so no probe can fault.
#include "framework/fault_trap.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "framework/fault_capture.h"
#include "framework/posix/fault_hooks.h"

namespace gauge {
namespace {

constexpr int kTrappedSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP};
constexpr int kSignalCount = sizeof kTrappedSignals / sizeof kTrappedSignals[0];

// Each signal and si_code as the Windows code of the same fault, so that the
// names match on both builds. The first matching row wins.
constexpr int kAnyCode = INT_MIN;
struct SignalCode {
  int signal;
  int si_code;
  std::uint32_t code;
};
// clang-format off
constexpr SignalCode kSignalCodes[] = {
    {SIGSEGV, kAnyCode,   0xC0000005u},  // Access Violation
    {SIGBUS,  BUS_ADRALN, 0x80000002u},  // Datatype Misalignment
    {SIGBUS,  kAnyCode,   0xC0000006u},  // Page Error: a mapped page that cannot be read
    {SIGFPE,  FPE_INTDIV, 0xC0000094u},  // Integer Divide By Zero
    {SIGFPE,  FPE_INTOVF, 0xC0000095u},  // Integer Overflow
    {SIGFPE,  FPE_FLTDIV, 0xC000008Eu},  // Floating Point Divide By Zero
    {SIGFPE,  FPE_FLTOVF, 0xC0000091u},  // Floating Point Overflow
    {SIGFPE,  FPE_FLTUND, 0xC0000093u},  // Floating Point Underflow
    {SIGFPE,  FPE_FLTRES, 0xC000008Fu},  // Floating Point Inexact Result
    {SIGFPE,  FPE_FLTINV, 0xC0000090u},  // Floating Point Invalid Operation
    {SIGFPE,  FPE_FLTSUB, 0xC000008Cu},  // Array Bound Exceeded
    {SIGILL,  ILL_PRVOPC, 0xC0000096u},  // Private Instruction
    {SIGILL,  ILL_PRVREG, 0xC0000096u},  // Private Instruction
    {SIGILL,  kAnyCode,   0xC000001Du},  // Illegal Instruction
    {SIGTRAP, TRAP_TRACE, 0x80000004u},  // Single Step
    {SIGTRAP, kAnyCode,   0x80000003u},  // Breakpoint
};
// clang-format on
constexpr std::uint32_t kStackOverflow = 0xC00000FDu;
// A SIGFPE that says nothing of its kind (one sent by software): a code of
// the software range, named "Unknown Exception".
constexpr std::uint32_t kSoftwareSignal = 0xE0000000u;

// An access this close below (or just above) the stack pointer is the stack
// running into its guard page.
constexpr Address kStackReachBelow = 256 * 1024;
constexpr Address kStackReachAbove = 4096;

// One armed call. Traps nest: a guarded body may make another guarded call.
struct Trap {
  sigjmp_buf jump;
  pid_t thread;
  struct sigaction previous[kSignalCount];
  bool own_stack;
  Trap* outer;
};

Trap* volatile active_trap = nullptr;  // innermost armed call
FaultRecord fault_record;
FaultHooks hooks{};
// The handler runs here when the host has no alternate signal stack, so that
// a body that overflows its stack is trapped too.
alignas(16) char alternate_stack[64 * 1024];

pid_t ThreadId() { return static_cast<pid_t>(syscall(SYS_gettid)); }

struct Registers {
  Address pc, frame, stack;
};

Registers FromContext(void* context) {
  const mcontext_t& m = static_cast<ucontext_t*>(context)->uc_mcontext;
#if defined(__x86_64__)
  return {static_cast<Address>(m.gregs[REG_RIP]), static_cast<Address>(m.gregs[REG_RBP]),
          static_cast<Address>(m.gregs[REG_RSP])};
#elif defined(__i386__)
  return {static_cast<Address>(m.gregs[REG_EIP]), static_cast<Address>(m.gregs[REG_EBP]),
          static_cast<Address>(m.gregs[REG_ESP])};
#elif defined(__aarch64__)
  return {static_cast<Address>(m.pc), static_cast<Address>(m.regs[29]), static_cast<Address>(m.sp)};
#else
#error "the fault trap reads the frame pointer of x86-64, x86 and AArch64 only"
#endif
}

std::uint32_t CodeOf(int signal, const siginfo_t* info, Address stack) {
  if (signal == SIGSEGV) {
    Address at = reinterpret_cast<Address>(info->si_addr);
    if (at + kStackReachBelow >= stack && at < stack + kStackReachAbove) return kStackOverflow;
  }
  for (const SignalCode& row : kSignalCodes)
    if (row.signal == signal && (row.si_code == kAnyCode || row.si_code == info->si_code)) return row.code;
  return kSoftwareSignal | static_cast<std::uint32_t>(signal);
}

int IndexOf(int signal) {
  for (int i = 0; i < kSignalCount; ++i)
    if (kTrappedSignals[i] == signal) return i;
  return 0;
}

// A fault that is not the armed body's goes where it would have gone.
void Forward(const struct sigaction* previous, int signal, siginfo_t* info, void* context) {
  if (previous && (previous->sa_flags & SA_SIGINFO)) {
    previous->sa_sigaction(signal, info, context);
    return;
  }
  if (previous && previous->sa_handler == SIG_IGN) return;
  if (previous && previous->sa_handler != SIG_DFL) {
    previous->sa_handler(signal);
    return;
  }
  // The default action: put it back; a fault then happens again on return,
  // and a signal that was sent is sent again.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigaction(signal, &fallback, nullptr);
  if (info->si_code <= 0) syscall(SYS_tgkill, getpid(), ThreadId(), signal);
}

// Runs on the faulting thread with the faulting frames still on the stack.
void FaultFilter(int signal, siginfo_t* info, void* context) {
  const int saved_errno = errno;
  Trap* trap = active_trap;
  if (!trap || trap->thread != ThreadId()) {
    Forward(trap ? &trap->previous[IndexOf(signal)] : nullptr, signal, info, context);
    errno = saved_errno;
    return;
  }
  const Registers r = FromContext(context);
  StackWalk(r.frame, fault_record);
  fault_record.code = CodeOf(signal, info, r.stack);
  fault_record.address = r.pc;
  siglongjmp(trap->jump, 1);
}

class Armed {
 public:
  explicit Armed(Trap& trap) : trap_(trap) {
    trap.thread = ThreadId();
    trap.outer = active_trap;
    stack_t current{};
    sigaltstack(nullptr, &current);
    trap.own_stack = (current.ss_flags & SS_DISABLE) != 0;
    if (trap.own_stack) {
      stack_t own{};
      own.ss_sp = alternate_stack;
      own.ss_size = sizeof alternate_stack;
      sigaltstack(&own, nullptr);
    }
    active_trap = &trap;
    struct sigaction action {};
    action.sa_sigaction = FaultFilter;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < kSignalCount; ++i) sigaction(kTrappedSignals[i], &action, &trap.previous[i]);
  }
  ~Armed() { Disarm(); }
  Armed(const Armed&) = delete;
  Armed& operator=(const Armed&) = delete;

  void Disarm() {
    if (!armed_) return;
    armed_ = false;
    for (int i = kSignalCount - 1; i >= 0; --i) sigaction(kTrappedSignals[i], &trap_.previous[i], nullptr);
    active_trap = trap_.outer;
    if (trap_.own_stack) {
      stack_t off{};
      off.ss_flags = SS_DISABLE;
      sigaltstack(&off, nullptr);
    }
  }

 private:
  Trap& trap_;
  bool armed_ = true;
};

// The main program's path: the loader names it "".
void ProgramPath(char* path) {
  ssize_t n = readlink("/proc/self/exe", path, kModulePathCapacity - 1);
  if (n > 0) {
    path[n] = '\0';
    return;
  }
  std::snprintf(path, kModulePathCapacity, "%s", program_invocation_name);
}

bool ReadThroughPipe(Address at, void* out, std::size_t n) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  bool ok = write(fds[1], reinterpret_cast<const void*>(at), n) == static_cast<ssize_t>(n) &&
            read(fds[0], out, n) == static_cast<ssize_t>(n);
  close(fds[0]);
  close(fds[1]);
  return ok;
}

}  // namespace

void GuardedCall(void (*body)(std::int32_t), std::int32_t arg) {
  Trap trap;
  Armed armed(trap);
  if (sigsetjmp(trap.jump, 1) == 0) {
    body(arg);
    armed.Disarm();
    return;
  }
  armed.Disarm();  // the host's handlers are back before the report runs
  FaultReport(fault_record);
}

namespace platform {

bool ReadMemory(Address at, void* out, std::size_t n) {
  iovec local{out, n};
  iovec remote{reinterpret_cast<void*>(at), n};
  ssize_t got = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
  if (got == static_cast<ssize_t>(n)) return true;
  if (got < 0 && (errno == ENOSYS || errno == EPERM)) return ReadThroughPipe(at, out, n);
  return false;
}

bool IsCode(Address at) {
  // Inside a loaded object only its executable segments are code; memory
  // outside every object may be generated code, so there reading is enough.
  struct Search {
    Address at;
    int verdict = -1;
  } search{at};
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) -> int {
        auto* s = static_cast<Search*>(data);
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& ph = info->dlpi_phdr[i];
          if (ph.p_type != PT_LOAD) continue;
          if (s->at - (info->dlpi_addr + ph.p_vaddr) < ph.p_memsz) {
            s->verdict = (ph.p_flags & PF_X) != 0;
            return 1;
          }
        }
        return 0;
      },
      &search);
  if (search.verdict >= 0) return search.verdict == 1;
  unsigned char byte;
  return ReadMemory(at, &byte, 1);
}

bool ModuleForAddress(Address at, char* path, Address* base) {
  path[0] = '\0';
  struct Search {
    Address at;
    char* path;
    Address* base;
  } search{at, path, base};
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) -> int {
        auto* s = static_cast<Search*>(data);
        Address low = ~Address{0}, high = 0;
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& ph = info->dlpi_phdr[i];
          if (ph.p_type != PT_LOAD) continue;
          low = std::min<Address>(low, info->dlpi_addr + ph.p_vaddr);
          high = std::max<Address>(high, info->dlpi_addr + ph.p_vaddr + ph.p_memsz);
        }
        if (low >= high || s->at - low >= high - low) return 0;
        if (info->dlpi_name && info->dlpi_name[0])
          std::snprintf(s->path, kModulePathCapacity, "%s", info->dlpi_name);
        else
          ProgramPath(s->path);
        *s->base = low;
        return 1;
      },
      &search);
  return path[0] != '\0';
}

void ShowFaultMessage(const char* text, const char* caption) {
  if (hooks.show_message) {
    hooks.show_message(text, caption);
    return;
  }
  std::fprintf(stderr, "%s: %s\n", caption, text);
}

void ReadClock(char* date, char* time) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // Two digits each, the year's last two: the crash log's form.
  const unsigned fields[] = {unsigned(local.tm_mon + 1) % 100, unsigned(local.tm_mday) % 100,
                             unsigned(local.tm_year) % 100,    unsigned(local.tm_hour) % 100,
                             unsigned(local.tm_min) % 100,     unsigned(local.tm_sec) % 100};
  std::snprintf(date, 9, "%02u/%02u/%02u", fields[0], fields[1], fields[2]);
  std::snprintf(time, 9, "%02u:%02u:%02u", fields[3], fields[4], fields[5]);
}

void AppendCrashLog(const char* record_text, std::size_t length) {
  const char* folder = hooks.crash_log_folder ? hooks.crash_log_folder() : nullptr;
  static char path[PATH_MAX];
  int n = folder && folder[0] ? std::snprintf(path, sizeof path, "%s/%s", folder, kCrashLogName)
                              : std::snprintf(path, sizeof path, "%s", kCrashLogName);
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof path) {
    std::fprintf(stderr, "crash log not written: the folder's path is too long\n");
    return;
  }
  // One write with O_APPEND: the record lands whole after whatever is there.
  int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    std::fprintf(stderr, "crash log not written: %s: %s\n", path, std::strerror(errno));
    return;
  }
  std::size_t done = 0;
  while (done < length) {
    ssize_t w = write(fd, record_text + done, length - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      std::fprintf(stderr, "crash log not written in full: %s: %s\n", path, std::strerror(errno));
      break;
    }
    done += static_cast<std::size_t>(w);
  }
  close(fd);
}

}  // namespace platform
}  // namespace gauge

extern "C" void SetFaultHooks(const FaultHooks* h) { gauge::hooks = h ? *h : FaultHooks{}; }
