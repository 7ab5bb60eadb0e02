// The fault trap on 32-bit Windows: structured exception handling without a
// compiler's __try. GuardedCall pushes an exception registration record of
// its own on FS:[0] (a small assembly entry that also keeps ESP and EBP to
// come back to). The system calls its handler while it searches for one,
// with the faulting frames still on the stack: the handler walks them from
// the faulting context, unwinds the records the body left above its own
// (their cleanup runs), and jumps back into the entry, which removes the
// record and returns. The report runs after that, as on every platform.
//
// The walk and the unwinding run on a spare stack of the module's own: after
// a stack overflow the faulting stack has too little left for them.
//
// The probes are the system's own: IsBadReadPtr and IsBadCodePtr, each after
// VirtualQuery has found the memory committed and accessible, so that a probe
// never faults (not even where an emulator reports a fault under another
// code) and never touches a guard page, which would take the guard away from
// a stack; the module list is a Toolhelp snapshot.
#include "framework/fault_trap.h"

#include <windows.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cstring>

#include "framework/fault_capture.h"

#if !defined(__i386__)
#error "the Windows fault trap registers its handler on FS:[0], as 32-bit x86 does"
#endif

namespace gauge {

// The registration record the system sees (its first two words) and where
// to come back to. The assembly below reads it by these offsets.
struct TrapFrame {
  TrapFrame* next;  // 0: the record that was on FS:[0] before
  void* handler;    // 4
  Address esp;      // 8: the entry's stack pointer and
  Address ebp;      // 12: frame pointer after its prologue,
  Address resume;   // 16: and its resume label
};
static_assert(offsetof(TrapFrame, handler) == 4 && offsetof(TrapFrame, resume) == 16);

namespace {

// The ANSI entry the module walk reads, at the size the system expects.
static_assert(sizeof(MODULEENTRY32) == 548);

FaultRecord fault_record;

}  // namespace
}  // namespace gauge

extern "C" {
// Calls body(arg) with `frame` registered; returns 0 when the body returned,
// 1 when the handler came back after a fault. EBX, ESI and EDI are the
// caller's again either way.
int gauge_trap_enter(void (*body)(std::int32_t), std::int32_t arg, gauge::TrapFrame* frame);
// Restores the entry's ESP and EBP and jumps to its resume label.
[[noreturn]] void gauge_trap_resume(gauge::TrapFrame* frame);
// RtlUnwind to `frame`, which does not keep EBX, ESI and EDI: kept here.
void gauge_trap_unwind(gauge::TrapFrame* frame, EXCEPTION_RECORD* record);
// Calls fn(arg) with ESP at `top`, and returns on the caller's stack.
void gauge_trap_on_stack(void (*fn)(void*), void* arg, void* top);
EXCEPTION_DISPOSITION __cdecl gauge_trap_handler(EXCEPTION_RECORD* record, void* frame, CONTEXT* context,
                                                 void* dispatcher);
}

// clang-format off
asm(R"(
    .text
    .globl _gauge_trap_enter
    .def _gauge_trap_enter; .scl 2; .type 32; .endef
_gauge_trap_enter:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl 16(%ebp), %eax
    movl %esp, 8(%eax)
    movl %ebp, 12(%eax)
    movl $gauge_trap_resumed, 16(%eax)
    movl %fs:0, %ecx
    movl %ecx, 0(%eax)
    movl $_gauge_trap_handler, 4(%eax)
    movl %eax, %fs:0
    pushl 12(%ebp)
    call *8(%ebp)
    addl $4, %esp
    xorl %eax, %eax
    jmp gauge_trap_leave
gauge_trap_resumed:
    cld
    fnclex
    movl $1, %eax
gauge_trap_leave:
    movl 16(%ebp), %ecx
    movl 0(%ecx), %ecx
    movl %ecx, %fs:0
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret

    .globl _gauge_trap_resume
    .def _gauge_trap_resume; .scl 2; .type 32; .endef
_gauge_trap_resume:
    movl 4(%esp), %eax
    movl 12(%eax), %ebp
    movl 8(%eax), %esp
    jmp *16(%eax)

    .globl _gauge_trap_unwind
    .def _gauge_trap_unwind; .scl 2; .type 32; .endef
_gauge_trap_unwind:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    pushl $0
    pushl 12(%ebp)
    pushl $gauge_trap_unwound
    pushl 8(%ebp)
    call _RtlUnwind@16
gauge_trap_unwound:
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret

    .globl _gauge_trap_on_stack
    .def _gauge_trap_on_stack; .scl 2; .type 32; .endef
_gauge_trap_on_stack:
    pushl %ebp
    movl %esp, %ebp
    movl 16(%ebp), %esp
    pushl 12(%ebp)
    call *8(%ebp)
    movl %ebp, %esp
    popl %ebp
    ret
)");
// clang-format on

namespace gauge {
namespace {

struct Fault {
  EXCEPTION_RECORD* record;
  CONTEXT* context;
  TrapFrame* frame;
  bool on_spare_stack;
};

// The thread's stack bounds in its information block, which the system
// checks registration records against.
struct StackBounds {
  void* base;   // FS:[4], above the stack
  void* limit;  // FS:[8]
};
StackBounds ReadStackBounds() {
  StackBounds b;
  asm volatile("movl %%fs:4, %0\n\tmovl %%fs:8, %1" : "=r"(b.base), "=r"(b.limit));
  return b;
}
void WriteStackBounds(StackBounds b) {
  asm volatile("movl %0, %%fs:4\n\tmovl %1, %%fs:8" : : "r"(b.base), "r"(b.limit) : "memory");
}

alignas(16) char spare_stack[128 * 1024];
volatile LONG spare_stack_taken = 0;

// The filter's work, then the unwinding. During the walk the bounds are
// the spare stack's, as for a fiber, so that a probe's own guarded access
// is dispatched normally; RtlUnwind checks the records it removes against
// the thread's own bounds.
void Handle(void* argument) {
  const Fault& fault = *static_cast<Fault*>(argument);
  const StackBounds own = ReadStackBounds();
  if (fault.on_spare_stack) WriteStackBounds({spare_stack + sizeof spare_stack, spare_stack});
  StackWalk(fault.context->Ebp, fault_record);
  if (fault.on_spare_stack) WriteStackBounds(own);
  fault_record.code = fault.record->ExceptionCode;
  fault_record.address = reinterpret_cast<Address>(fault.record->ExceptionAddress);
  gauge_trap_unwind(fault.frame, fault.record);
}

}  // namespace
}  // namespace gauge

// The filter: every code is taken, on the first pass only; a record being
// unwound by a handler further out is passed over. The spare stack serves
// one fault at a time; a second thread's fault meanwhile is handled where
// it happened.
extern "C" EXCEPTION_DISPOSITION __cdecl gauge_trap_handler(EXCEPTION_RECORD* record, void* frame,
                                                            CONTEXT* context, void*) {
  using namespace gauge;
  if (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) return ExceptionContinueSearch;
  auto* trap = static_cast<TrapFrame*>(frame);
  Fault fault{record, context, trap, false};
  if (InterlockedExchange(&spare_stack_taken, 1) == 0) {
    fault.on_spare_stack = true;
    gauge_trap_on_stack(Handle, &fault, spare_stack + sizeof spare_stack);
    InterlockedExchange(&spare_stack_taken, 0);
  } else {
    Handle(&fault);
  }
  gauge_trap_resume(trap);
}

namespace gauge {

void GuardedCall(void (*body)(std::int32_t), std::int32_t arg) {
  TrapFrame frame{};  // on the stack, where the system looks for registration records
  if (gauge_trap_enter(body, arg, &frame) != 0) FaultReport(fault_record);
}

namespace platform {
namespace {

constexpr DWORD kReadable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                            PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
constexpr DWORD kExecutable =
    PAGE_EXECUTE | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;

// Whether every byte of [at, at + n) lies in committed pages with one of
// `wanted` protections and no guard.
bool Accessible(Address at, std::size_t n, DWORD wanted) {
  if (n == 0 || at + n < at) return false;
  for (Address p = at; p - at < n;) {
    MEMORY_BASIC_INFORMATION info;
    if (VirtualQuery(reinterpret_cast<const void*>(p), &info, sizeof info) != sizeof info) return false;
    if (info.State != MEM_COMMIT || (info.Protect & (PAGE_GUARD | PAGE_NOACCESS)) || !(info.Protect & wanted))
      return false;
    const Address end = reinterpret_cast<Address>(info.BaseAddress) + info.RegionSize;
    if (end <= p) return false;
    p = end;
  }
  return true;
}

}  // namespace

bool ReadMemory(Address at, void* out, std::size_t n) {
  const void* p = reinterpret_cast<const void*>(at);
  if (!Accessible(at, n, kReadable) || IsBadReadPtr(p, n)) return false;
  std::memcpy(out, p, n);
  return true;
}

bool IsCode(Address at) {
  return Accessible(at, 1, kExecutable) && !IsBadCodePtr(reinterpret_cast<FARPROC>(at));
}

bool ModuleForAddress(Address at, char* path, Address* base) {
  path[0] = '\0';
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return false;
  MODULEENTRY32 entry;
  std::memset(&entry, 0, sizeof entry);
  entry.dwSize = sizeof entry;
  for (BOOL more = Module32First(snapshot, &entry); more; more = Module32Next(snapshot, &entry)) {
    const Address module_base = reinterpret_cast<Address>(entry.modBaseAddr);
    if (at - module_base < entry.modBaseSize) {
      lstrcpynA(path, entry.szExePath, static_cast<int>(kModulePathCapacity));
      *base = module_base;
      break;
    }
  }
  CloseHandle(snapshot);
  return path[0] != '\0';
}

namespace {

// Where this fault's record goes, chosen before the message is shown so that
// the message can say so: "C:\CorvelAP Crash Log.txt" wherever the root of
// drive C: takes the file; since Windows Vista a standard user may make
// folders there but not files, so then %LOCALAPPDATA%\Corvel\ (made if
// missing); empty when neither takes it.
char crash_log_path[MAX_PATH + sizeof kCrashLogName];
char fallback_note[kMessageCapacity + sizeof crash_log_path + 160];

// Whether the log at `path` can be opened for appending; the record itself
// is written after the message, as on every platform.
bool Appendable(const char* path) {
  std::FILE* log = std::fopen(path, "at");
  if (!log) return false;
  std::fclose(log);
  return true;
}

enum class LogPlace { kRoot, kLocalAppData, kNowhere };

LogPlace ChooseCrashLog() {
  std::snprintf(crash_log_path, sizeof crash_log_path, "C:\\%s", kCrashLogName);
  if (Appendable(crash_log_path)) return LogPlace::kRoot;
  char folder[MAX_PATH];
  const DWORD n = GetEnvironmentVariableA("LOCALAPPDATA", folder, sizeof folder);
  const int made = n > 0 && n < sizeof folder
                       ? std::snprintf(crash_log_path, sizeof crash_log_path, "%s\\Corvel", folder)
                       : -1;
  if (made > 0 && static_cast<std::size_t>(made) < sizeof crash_log_path - sizeof kCrashLogName - 1 &&
      (CreateDirectoryA(crash_log_path, nullptr) || GetLastError() == ERROR_ALREADY_EXISTS)) {
    std::snprintf(crash_log_path + made, sizeof crash_log_path - made, "\\%s", kCrashLogName);
    if (Appendable(crash_log_path)) return LogPlace::kLocalAppData;
  }
  crash_log_path[0] = '\0';
  return LogPlace::kNowhere;
}

}  // namespace

// Owned by the simulator's main window where there is one. The text is the
// report's own where the record goes to the root of C:; elsewhere a line
// after it says where the record went, or that it is lost.
void ShowFaultMessage(const char* text, const char* caption) {
  const LogPlace place = ChooseCrashLog();
  if (place == LogPlace::kLocalAppData) {
    std::snprintf(fallback_note, sizeof fallback_note,
                  "%s\n\nThe root of drive C: refuses \"%s\": the crash log is \"%s\".", text, kCrashLogName,
                  crash_log_path);
    text = fallback_note;
  } else if (place == LogPlace::kNowhere) {
    std::snprintf(
        fallback_note, sizeof fallback_note,
        "%s\n\nNo crash log could be written: neither the root of drive C: nor %%LOCALAPPDATA%%\\Corvel "
        "takes \"%s\".",
        text, kCrashLogName);
    text = fallback_note;
  }
  MessageBoxA(FindWindowA("FS98MAIN", nullptr), text, caption, MB_OK | MB_ICONEXCLAMATION);
}

void ReadClock(char* date, char* time) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  const unsigned fields[] = {now.wMonth % 100u, now.wDay % 100u,    now.wYear % 100u,
                             now.wHour % 100u,  now.wMinute % 100u, now.wSecond % 100u};
  std::snprintf(date, 9, "%02u/%02u/%02u", fields[0], fields[1], fields[2]);
  std::snprintf(time, 9, "%02u:%02u:%02u", fields[3], fields[4], fields[5]);
}

// Where ShowFaultMessage found the log could be written, in text mode: each
// "\n" becomes CR LF. A log that cannot be opened loses this record; the
// message has said so.
void AppendCrashLog(const char* record_text, std::size_t length) {
  if (!crash_log_path[0]) return;
  std::FILE* log = std::fopen(crash_log_path, "at");
  if (!log) return;
  std::fwrite(record_text, 1, length, log);
  std::fclose(log);
}

}  // namespace platform
}  // namespace gauge
