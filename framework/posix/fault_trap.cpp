// The fault trap on Linux. Handlers for the five fault signals are installed
// once, at the module's first guarded call, and stay until the module is
// unloaded; arming a call is two stores and a sigsetjmp that keeps no signal
// mask, with no system call. The handler copies the faulting frames and
// jumps back out of the body when its thread is inside a guarded call, and
// passes any other fault to the disposition it replaced. The probes read
// memory through the kernel and find modules through the dynamic loader, so
// no probe can fault.
#include "framework/fault_trap.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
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

// What the handler leaves for the call it jumps back to.
struct Fault {
  std::uint32_t code;
  Address address;
  sigset_t mask;  // the body's signal mask, put back after the jump
  FrameChain chain;
};

// One armed call. Traps nest: a guarded body may make another guarded call.
struct Trap {
  sigjmp_buf jump;
  Trap* outer;
  Fault fault;
};

// The handler runs on any thread, one that never made a guarded call too,
// and reads this before anything else. Initial-exec TLS is a fixed offset
// from the thread pointer, in the static TLS the loader sets up in every
// thread when it loads the module. The default model of a loaded module,
// general-dynamic, goes through __tls_get_addr, which allocates a thread's
// block at its first access and may grow the thread's table after another
// module is loaded: in the handler that would be malloc in a signal. The
// module's whole TLS block then has to fit the loader's spare static TLS (a
// few hundred bytes), so modules keep no other thread_local.
struct ThreadTraps {
  Trap* innermost;  // null outside guarded calls
  bool ready;       // handlers installed, alternate stack arranged
};
__attribute__((tls_model("initial-exec"))) constinit thread_local ThreadTraps thread_traps{};

// The dispositions the handlers replaced, where faults that are not a
// guarded body's go. Written before the handlers go in, read only after.
struct sigaction previous[kSignalCount];
// Loaded objects holding a replaced handler: each is kept loaded while this
// module's handlers may pass faults to it (a second module with a trap of
// its own, unloaded first, would otherwise take the handler with it).
void* chained_objects[kSignalCount];
bool installed = false;

FaultHooks hooks{};

// A thread without an alternate signal stack gets one of this size, for the
// handler to run on when a body has overflowed its stack.
constexpr std::size_t kAlternateStackSize = 64 * 1024;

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

// A fault that is not a guarded body's goes where it would have gone had the
// handlers never been installed. Only async-signal-safe calls.
void Forward(int signal, siginfo_t* info, void* context) {
  const struct sigaction& to = previous[IndexOf(signal)];
  if (to.sa_flags & SA_SIGINFO) {
    pthread_sigmask(SIG_BLOCK, &to.sa_mask, nullptr);  // undone on return from the signal
    to.sa_sigaction(signal, info, context);
    return;
  }
  // The kernel does not let a fault of the processor (si_code > 0) be
  // ignored: it takes the default action.
  if (to.sa_handler == SIG_IGN && info->si_code <= 0) return;
  if (to.sa_handler != SIG_IGN && to.sa_handler != SIG_DFL) {
    pthread_sigmask(SIG_BLOCK, &to.sa_mask, nullptr);
    to.sa_handler(signal);
    return;
  }
  // The default action: put it back and send the signal again, to be taken
  // when this handler returns and unblocks it (a fault would come again too,
  // but a breakpoint or a sent signal would not).
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigaction(signal, &fallback, nullptr);
  syscall(SYS_tgkill, getpid(), ThreadId(), signal);
}

// Runs on the faulting thread with the faulting frames still on the stack.
// Until the jump, only async-signal-safe work: the frame words are copied
// through the kernel, and naming the modules waits for the report.
void FaultFilter(int signal, siginfo_t* info, void* context) {
  Trap* trap = thread_traps.innermost;
  if (!trap) {
    const int saved_errno = errno;
    Forward(signal, info, context);
    errno = saved_errno;
    return;
  }
  const Registers r = FromContext(context);
  Fault& fault = trap->fault;
  fault.code = CodeOf(signal, info, r.stack);
  fault.address = r.pc;
  fault.mask = static_cast<ucontext_t*>(context)->uc_sigmask;
  ReadFrameChain(r.frame, fault.chain);
  siglongjmp(trap->jump, 1);
}

// Keeps the object that holds the action's handler loaded until Uninstall;
// null when the handler is none or lies in the program or in no object.
void* HoldObjectOf(const struct sigaction& action) {
  if (action.sa_handler == SIG_DFL || action.sa_handler == SIG_IGN) return nullptr;
  void* code = (action.sa_flags & SA_SIGINFO) ? reinterpret_cast<void*>(action.sa_sigaction)
                                              : reinterpret_cast<void*>(action.sa_handler);
  Dl_info info{};
  link_map* object = nullptr;
  if (!dladdr1(code, &info, reinterpret_cast<void**>(&object), RTLD_DL_LINKMAP) || !object) return nullptr;
  if (!object->l_name || !object->l_name[0]) return nullptr;  // the program, which stays
  return dlopen(object->l_name, RTLD_LAZY | RTLD_NOLOAD);
}

void Install() {
  for (int i = 0; i < kSignalCount; ++i) {
    sigaction(kTrappedSignals[i], nullptr, &previous[i]);
    chained_objects[i] = HoldObjectOf(previous[i]);
  }
  struct sigaction action {};
  action.sa_sigaction = FaultFilter;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int signal : kTrappedSignals) sigaction(signal, &action, nullptr);
  installed = true;
}

// At unload: a handler still ours gives way to the one it replaced; one that
// someone put in over it is theirs to keep (and theirs not to pass faults to
// this module once it is gone).
__attribute__((destructor)) void Uninstall() {
  if (!installed) return;
  installed = false;
  for (int i = 0; i < kSignalCount; ++i) {
    struct sigaction now {};
    sigaction(kTrappedSignals[i], nullptr, &now);
    if ((now.sa_flags & SA_SIGINFO) && now.sa_sigaction == FaultFilter)
      sigaction(kTrappedSignals[i], &previous[i], nullptr);
  }
  for (void*& object : chained_objects) {
    if (object) dlclose(object);
    object = nullptr;
  }
}

// Once per thread, at its first guarded call: the handlers (once per
// module), and an alternate signal stack unless the thread has one. The
// stack stays for the thread's life: the kernel keeps pointing at it, and a
// module loaded later finds it there and uses it. A thread that ends leaves
// it mapped.
__attribute__((noinline)) void PrepareThread() {
  static const bool once = (Install(), true);
  (void)once;
  stack_t current{};
  if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE)) {
    const long page = sysconf(_SC_PAGESIZE);
    const std::size_t size = std::max<std::size_t>(kAlternateStackSize, sysconf(_SC_SIGSTKSZ));
    // A page below it with no access: a handler that overran it would fault
    // rather than write over whatever lies below.
    void* map = mmap(nullptr, size + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map != MAP_FAILED) {
      mprotect(map, page, PROT_NONE);
      stack_t own{};
      own.ss_sp = static_cast<char*>(map) + page;
      own.ss_size = size;
      if (sigaltstack(&own, nullptr) != 0) munmap(map, size + page);
    }
  }
  thread_traps.ready = true;
}

// The thread is inside the call from Arm until Disarm or any other way out,
// an exception from the body too.
class Armed {
 public:
  explicit Armed(Trap& trap) : trap_(trap) { trap.outer = thread_traps.innermost; }
  ~Armed() { Disarm(); }
  Armed(const Armed&) = delete;
  Armed& operator=(const Armed&) = delete;

  void Arm() {
    thread_traps.innermost = &trap_;
    std::atomic_signal_fence(std::memory_order_seq_cst);
  }
  void Disarm() {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    thread_traps.innermost = trap_.outer;
  }

 private:
  Trap& trap_;
};

__attribute__((noinline)) void Report(const Fault& fault) {
  FaultRecord record;
  record.code = fault.code;
  record.address = fault.address;
  StackWalk(fault.chain, record);
  FaultReport(record);
}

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
  if (!thread_traps.ready) PrepareThread();
  Trap trap;
  Armed armed(trap);
  if (sigsetjmp(trap.jump, 0) == 0) {
    armed.Arm();
    body(arg);
    return;
  }
  armed.Disarm();
  // The handler's mask is still in force (the faulting signal blocked).
  pthread_sigmask(SIG_SETMASK, &trap.fault.mask, nullptr);
  Report(trap.fault);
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
