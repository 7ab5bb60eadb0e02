// The fault trap on Windows, under wine: bodies that fault in each way the
// trap must take, called through gauge::GuardedCall as the autopilot calls
// its supervisor's body. A vectored handler sees what the system reported
// before any frame handler does; the message box is read as it is shown and
// closed with OK (host/win32/message_boxes.h); the crash log is read back
// byte for byte from drive C:.
#include <windows.h>
#include <tlhelp32.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "framework/fault_capture.h"
#include "framework/fault_trap.h"
#include "host/loading/win32/message_boxes.h"

namespace {

using gauge::Address;

// ---- bodies ------------------------------------------------------------------------

enum Action : std::int32_t {
  kReturn,           // finishes normally
  kRaise,            // a host service raises `raise_code` (flags `raise_flags`)
  kNullWrite,        // through a null pointer
  kDivideByZero,     // integer division
  kIllegal,          // ud2
  kBreakpoint,       // int3
  kClobberAndFault,  // EBX, ESI and EDI changed, then a null read
  kNested,           // a guarded call inside faults; this body goes on
  kOverflowStack,    // recursion without end
};

DWORD raise_code = 0, raise_flags = 0;
int bodies_finished = 0;
Address fault_function = 0;  // where the body's fault lies

// Stands for a host service that the body calls.
__attribute__((noinline)) void HostServiceThatRaises() {
  RaiseException(raise_code, raise_flags, 0, nullptr);
}

__attribute__((noinline)) void NullWrite() {
  volatile int* volatile target = nullptr;
  *target = 1;
}

__attribute__((noinline)) void DivideByZero() {
  volatile int numerator = 1, denominator = 0;
  numerator = numerator / denominator;
}

__attribute__((noinline)) void Illegal() { __builtin_trap(); }

__attribute__((noinline)) void Breakpoint() { asm volatile("int3"); }

__attribute__((noinline)) void ClobberAndFault() {
  asm volatile(
      "movl $1, %%ebx\n\t"
      "movl $2, %%esi\n\t"
      "movl $3, %%edi\n\t"
      "xorl %%eax, %%eax\n\t"
      "movl (%%eax), %%eax"
      :
      :
      : "eax", "ebx", "esi", "edi", "memory");
}

volatile int stop_recursion = 0;
__attribute__((noinline)) int Recurse(int depth) {
  volatile char pad[512];
  pad[depth % 512] = static_cast<char>(depth);
  if (stop_recursion) return pad[0];
  return Recurse(depth + 1) + pad[depth % 512];
}

void Body(std::int32_t action);
void InnerBody(std::int32_t) { NullWrite(); }

void Body(std::int32_t action) {
  switch (action) {
    case kRaise:
      HostServiceThatRaises();
      break;
    case kNullWrite:
      fault_function = reinterpret_cast<Address>(&NullWrite);
      NullWrite();
      break;
    case kDivideByZero:
      fault_function = reinterpret_cast<Address>(&DivideByZero);
      DivideByZero();
      break;
    case kIllegal:
      fault_function = reinterpret_cast<Address>(&Illegal);
      Illegal();
      break;
    case kBreakpoint:
      fault_function = reinterpret_cast<Address>(&Breakpoint);
      Breakpoint();
      break;
    case kClobberAndFault:
      ClobberAndFault();
      break;
    case kNested:
      gauge::GuardedCall(InnerBody, 0);
      break;
    case kOverflowStack:
      Recurse(0);
      break;
    default:
      break;
  }
  ++bodies_finished;
}

// Calls GuardedCall with known values in EBX, ESI and EDI; returns a bit for
// each that did not come back (1 EBX, 2 ESI, 4 EDI).
extern "C" {
void (*trap_under_test)(void (*)(std::int32_t), std::int32_t) = gauge::GuardedCall;
int CallKeepingRegisters(void (*body)(std::int32_t), std::int32_t arg);
}
// clang-format off
asm(R"(
    .text
    .globl _CallKeepingRegisters
_CallKeepingRegisters:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl $0x0B0B0B0B, %ebx
    movl $0x05151515, %esi
    movl $0xD1D1D1D1, %edi
    pushl 12(%ebp)
    pushl 8(%ebp)
    call *_trap_under_test
    addl $8, %esp
    xorl %eax, %eax
    cmpl $0x0B0B0B0B, %ebx
    je 1f
    orl $1, %eax
1:  cmpl $0x05151515, %esi
    je 2f
    orl $2, %eax
2:  cmpl $0xD1D1D1D1, %edi
    je 3f
    orl $4, %eax
3:  popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret
)");
// clang-format on

// ---- what the system reported, before any frame handler -------------------------

struct Reported {
  DWORD code = 0;
  Address address = 0;
  int count = 0;
};
Reported reported;

LONG CALLBACK SeeException(EXCEPTION_POINTERS* e) {
  if (reported.count++ == 0) {
    reported.code = e->ExceptionRecord->ExceptionCode;
    reported.address = reinterpret_cast<Address>(e->ExceptionRecord->ExceptionAddress);
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

// The head of this thread's registration chain, FS:[0].
void* ExceptionList() {
  void* head;
  asm volatile("movl %%fs:0, %0" : "=r"(head));
  return head;
}

bool Emulated() { return std::getenv("GAUGES_WINE_EMULATED") != nullptr; }

std::string Name(DWORD code) {
  char name[gauge::kNameCapacity];
  gauge::ExceptionName(code, name);
  return name;
}

std::string Hex(Address a) {
  char text[16];
  std::snprintf(text, sizeof text, "%X", a);
  return text;
}

std::string ProgramPath() {
  char path[MAX_PATH];
  GetModuleFileNameA(nullptr, path, sizeof path);
  return path;
}

constexpr char kCrashLog[] = "C:\\CorvelAP Crash Log.txt";

std::string ReadLog(const std::string& path = kCrashLog) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// One trapped fault as the user and the crash log saw it.
struct Seen {
  std::string name;      // from the message
  Address location = 0;  // from the message
  std::string record;    // what the crash log gained, bytes as on disk
};

class Trap : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host::win32::AnswerMessageBoxes([this](const host::win32::ShownBox& b) {
      boxes.push_back(b);
    })) << "no window can be made: is there a display?";
    chain_ = ExceptionList();
    reported = {};
    bodies_finished = 0;
    handler_ = AddVectoredExceptionHandler(1, SeeException);
  }
  void TearDown() override {
    RemoveVectoredExceptionHandler(handler_);
    EXPECT_EQ(ExceptionList(), chain_) << "the registration chain is as it was";
  }

  // Runs one guarded call; returns what the user and the log at `log` were
  // shown. The message is the report's own, followed by `note`.
  Seen Guarded(std::int32_t action, const std::string& log = kCrashLog, const std::string& note = "") {
    const std::size_t boxes_before = boxes.size();
    const std::size_t log_before = ReadLog(log).size();
    reported = {};
    gauge::GuardedCall(Body, action);
    Seen seen;
    EXPECT_EQ(boxes.size(), boxes_before + 1) << "one message box";
    if (boxes.size() != boxes_before + 1) return seen;
    const host::win32::ShownBox& box = boxes.back();
    EXPECT_EQ(box.caption, "Error");
    EXPECT_TRUE(box.owned_by_main_window) << "owned by the FS98MAIN window";
    EXPECT_TRUE(box.warning_icon);
    EXPECT_EQ(box.buttons, std::vector<int>{IDOK});
    const std::regex message(
        "An exception has occured\\.\nType: ([A-Za-z ]+)\\.  Location: 0x([0-9A-F]+)\\.");
    const bool noted = box.text.size() >= note.size() && box.text.ends_with(note);
    EXPECT_TRUE(noted) << box.text << "\nshould end in\n" << note;
    const std::string report = noted ? box.text.substr(0, box.text.size() - note.size()) : box.text;
    std::smatch m;
    EXPECT_TRUE(std::regex_match(report, m, message)) << box.text;
    if (m.empty()) return seen;
    seen.name = m[1];
    seen.location = static_cast<Address>(std::stoul(m[2], nullptr, 16));
    seen.record = ReadLog(log).substr(log_before);
    return seen;
  }

  std::vector<host::win32::ShownBox> boxes;

 private:
  void* chain_ = nullptr;
  void* handler_ = nullptr;
};

// The record's lines: the head, then one line per resolved frame, each with
// CR LF; returns the walk's lines.
std::vector<std::string> CheckRecord(const Seen& seen) {
  std::vector<std::string> lines;
  const std::regex head("\r\n\r\n(\\d\\d)/(\\d\\d)/(\\d\\d) (\\d\\d):(\\d\\d):(\\d\\d)     Exception:  " +
                        seen.name + " at 0x" + Hex(seen.location) + "\r\n");
  std::smatch m;
  if (!std::regex_search(seen.record, m, head, std::regex_constants::match_continuous)) {
    ADD_FAILURE() << "record head: " << seen.record;
    return lines;
  }
  SYSTEMTIME now;
  GetLocalTime(&now);
  EXPECT_EQ(std::stoi(m[1]), now.wMonth);
  EXPECT_EQ(std::stoi(m[3]), now.wYear % 100);
  const std::regex frame("[0-9A-F]{8}  [^\r\n]+  \\+[0-9A-F]{8}(  \\([0-9A-F]+(, [0-9A-F]+){4}\\))?\r\n");
  std::string rest = m.suffix();
  while (!rest.empty()) {
    std::smatch f;
    if (!std::regex_search(rest, f, frame, std::regex_constants::match_continuous)) {
      ADD_FAILURE() << "walk line: " << rest;
      break;
    }
    lines.push_back(f[0].str().substr(0, f[0].length() - 2));
    rest = f.suffix();
  }
  return lines;
}

// The module base a walk line names.
Address BaseOf(const std::string& line) {
  return static_cast<Address>(std::stoul(line.substr(0, 8), nullptr, 16));
}

TEST_F(Trap, SoftwareCodesKeepTheirExactNames) {
  const struct {
    DWORD code, flags;
    const char* name;
  } cases[] = {
      {0xC0000005u, 0, "Access Violation"},
      {0xC0000094u, 0, "Integer Divide By Zero"},
      {0x80000003u, 0, "Breakpoint"},
      {0x80000004u, 0, "Single Step"},
      {0xC00000FDu, 0, "Stack Overflow"},
      {0xC0000090u, EXCEPTION_NONCONTINUABLE, "Floating Point Invalid Operation"},
      {0xC0000097u, 0, "Unknown Exception"},  // between two listed codes
      {0xE06D7363u, 0, "Unknown Exception"},  // a C++ exception of the host's compiler
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    raise_code = c.code;
    raise_flags = c.flags;
    const Seen seen = Guarded(kRaise);
    EXPECT_EQ(bodies_finished, 0) << "the rest of the body is skipped";
    EXPECT_EQ(reported.code, c.code);
    EXPECT_EQ(seen.name, c.name);
    const std::vector<std::string> walk = CheckRecord(seen);
    const Address base = walk.empty() ? 0 : BaseOf(walk[0]);
    EXPECT_EQ(seen.location, reported.address - base) << "relative to the first resolved module";
  }
}

TEST_F(Trap, ProcessorFaultsInTheBody) {
  const struct {
    Action action;
    DWORD code;
  } cases[] = {
      {kNullWrite, 0xC0000005u},
      {kDivideByZero, 0xC0000094u},
      {kIllegal, 0xC000001Du},
      {kBreakpoint, 0x80000003u},
  };
  const Address program = reinterpret_cast<Address>(GetModuleHandleA(nullptr));
  for (const auto& c : cases) {
    SCOPED_TRACE(Name(c.code));
    const Seen seen = Guarded(c.action);
    EXPECT_EQ(bodies_finished, 0);
    // Under qemu the system hears of the fault under another code; the
    // trap reports whatever it was told.
    if (!Emulated()) {
      EXPECT_EQ(reported.code, c.code);
    }
    EXPECT_EQ(seen.name, Name(reported.code));
    EXPECT_NE(seen.name, "Unknown Exception");
    EXPECT_GE(reported.address, fault_function);
    EXPECT_LT(reported.address, fault_function + 64) << "the faulting instruction";
    const std::vector<std::string> walk = CheckRecord(seen);
    if (walk.empty()) {
      ADD_FAILURE() << "no frame resolved";
      continue;
    }
    // The faulting function's caller is the body, in this program.
    EXPECT_EQ(BaseOf(walk[0]), program);
    EXPECT_EQ(walk[0].substr(10, ProgramPath().size() + 2), ProgramPath() + "  ");
    EXPECT_NE(walk[0].find("  ("), std::string::npos) << "the arguments are readable";
    EXPECT_EQ(seen.location, reported.address - program);
  }
}

TEST_F(Trap, TwoFaultsInARowThenANormalCall) {
  const Seen first = Guarded(kNullWrite);
  raise_code = 0xC0000094u;
  raise_flags = 0;
  const Seen second = Guarded(kRaise);
  EXPECT_EQ(second.name, "Integer Divide By Zero");
  EXPECT_EQ(bodies_finished, 0);
  EXPECT_EQ(boxes.size(), 2u);
  CheckRecord(first);
  CheckRecord(second);
  EXPECT_EQ(first.record.rfind("\r\n\r\n", 0), 0u);
  EXPECT_EQ(second.record.rfind("\r\n\r\n", 0), 0u) << "a record of its own";

  gauge::GuardedCall(Body, kReturn);
  EXPECT_EQ(bodies_finished, 1);
  EXPECT_EQ(boxes.size(), 2u) << "no box without a fault";
}

TEST_F(Trap, NestedTrapTakesTheInnerFaultAndTheOuterBodyGoesOn) {
  const Seen seen = Guarded(kNested);
  EXPECT_EQ(bodies_finished, 1) << "the outer body finished";
  EXPECT_FALSE(seen.name.empty());
  // The outer trap is still armed afterwards.
  const Seen after = Guarded(kNullWrite);
  EXPECT_FALSE(after.name.empty());
  EXPECT_EQ(bodies_finished, 1);
}

TEST_F(Trap, TheCallersRegistersComeBack) {
  EXPECT_EQ(CallKeepingRegisters(Body, kClobberAndFault), 0) << "bits: 1 EBX, 2 ESI, 4 EDI";
  EXPECT_EQ(CallKeepingRegisters(Body, kReturn), 0);
  EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(Trap, StackOverflow) {
  const Seen seen = Guarded(kOverflowStack);
  EXPECT_EQ(reported.code, 0xC00000FDu);
  EXPECT_EQ(seen.name, "Stack Overflow");
  EXPECT_EQ(bodies_finished, 0);
}

// Since Windows Vista a standard user may make folders in the root of C: but
// not files: the record then goes to %LOCALAPPDATA%\Corvel\, and the message
// says where. The root is made to refuse the log by what stands in its place.
TEST_F(Trap, ARefusedRootSendsTheRecordToLocalAppData) {
  char local[MAX_PATH];
  const DWORD n = GetEnvironmentVariableA("LOCALAPPDATA", local, sizeof local);
  ASSERT_TRUE(n > 0 && n < sizeof local) << "no LOCALAPPDATA";
  const std::string folder = std::string(local) + "\\Corvel";
  const std::string fallback = folder + "\\CorvelAP Crash Log.txt";
  const std::string moved =
      "\n\nThe root of drive C: refuses \"CorvelAP Crash Log.txt\": the crash log is \"" + fallback + "\".";
  raise_code = 0xC0000005u;
  raise_flags = 0;
  DeleteFileA(kCrashLog);
  // A folder of the log's name: the file cannot be made whoever runs the
  // test (a read-only file would not do as root, which wine lets write it).
  ASSERT_TRUE(CreateDirectoryA(kCrashLog, nullptr));
  DeleteFileA(fallback.c_str());
  RemoveDirectoryA(folder.c_str());
  // Twice: the first fault makes the folder, the second finds it.
  for (int i = 0; i < 2; ++i) {
    const Seen seen = Guarded(kRaise, fallback, moved);
    EXPECT_EQ(seen.name, "Access Violation");
    EXPECT_FALSE(CheckRecord(seen).empty()) << "the record, walk and all, is in the fallback";
  }

  // Neither place takes it: the message says the record is lost.
  SetEnvironmentVariableA("LOCALAPPDATA", "C:\\no such folder\\Local");
  Guarded(kRaise, fallback,
          "\n\nNo crash log could be written: neither the root of drive C: nor %LOCALAPPDATA%\\Corvel takes "
          "\"CorvelAP Crash Log.txt\".");
  SetEnvironmentVariableA("LOCALAPPDATA", local);
  RemoveDirectoryA(kCrashLog);

  // A root that takes the log again gets the record, and the message is the report's own.
  EXPECT_FALSE(Guarded(kRaise).record.empty());
}

// ---- the probes --------------------------------------------------------------------

class Pages : public ::testing::Test {
 protected:
  void SetUp() override {
    pages_ = static_cast<char*>(VirtualAlloc(nullptr, 4 * kPage, MEM_RESERVE, PAGE_NOACCESS));
    ASSERT_NE(pages_, nullptr);
    // readable | no access | guard | reserved only
    VirtualAlloc(pages_, kPage, MEM_COMMIT, PAGE_READWRITE);
    VirtualAlloc(pages_ + kPage, kPage, MEM_COMMIT, PAGE_NOACCESS);
    VirtualAlloc(pages_ + 2 * kPage, kPage, MEM_COMMIT, PAGE_READWRITE | PAGE_GUARD);
    reported = {};
    handler_ = AddVectoredExceptionHandler(1, SeeException);
  }
  void TearDown() override {
    RemoveVectoredExceptionHandler(handler_);
    EXPECT_EQ(reported.count, 0) << "a probe raised an exception";
    VirtualFree(pages_, 0, MEM_RELEASE);
  }
  Address At(std::size_t offset) const { return reinterpret_cast<Address>(pages_ + offset); }
  static constexpr std::size_t kPage = 4096;
  char* pages_ = nullptr;
  void* handler_ = nullptr;
};

TEST_F(Pages, ReadMemoryNeverFaultsAndKeepsGuardPages) {
  std::memcpy(pages_ + kPage - 8, "ABCDEFGH", 8);
  char out[16] = {};
  EXPECT_TRUE(gauge::platform::ReadMemory(At(kPage - 8), out, 8));
  EXPECT_STREQ(out, "ABCDEFGH");
  const struct {
    const char* name;
    Address at;
    std::size_t n;
  } unreadable[] = {
      {"null", 0, 8},
      {"no access", At(kPage), 8},
      {"reaching into no access", At(kPage - 4), 8},
      {"guard page", At(2 * kPage), 8},
      {"reserved only", At(3 * kPage), 8},
      {"wrapping past the top", ~Address{0} - 3, 8},
  };
  for (const auto& c : unreadable) EXPECT_FALSE(gauge::platform::ReadMemory(c.at, out, c.n)) << c.name;
  MEMORY_BASIC_INFORMATION info;
  ASSERT_EQ(VirtualQuery(pages_ + 2 * kPage, &info, sizeof info), sizeof info);
  EXPECT_TRUE(info.Protect & PAGE_GUARD) << "the guard is still there";
}

TEST_F(Pages, IsCodeOnlyForExecutablePages) {
  EXPECT_TRUE(gauge::platform::IsCode(reinterpret_cast<Address>(&Body)));
  EXPECT_FALSE(gauge::platform::IsCode(At(0))) << "read-write data";
  EXPECT_FALSE(gauge::platform::IsCode(At(kPage)));
  EXPECT_FALSE(gauge::platform::IsCode(0));
  static int data = 1;
  EXPECT_FALSE(gauge::platform::IsCode(reinterpret_cast<Address>(&data)));
}

TEST(ModuleForAddress, FromAToolhelpSnapshot) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, 0);
  const bool can_snapshot = snapshot != INVALID_HANDLE_VALUE;
  if (can_snapshot) CloseHandle(snapshot);
  const HMODULE program = GetModuleHandleA(nullptr), kernel32 = GetModuleHandleA("kernel32.dll");
  const std::unique_ptr<char[]> heap(new char[16]);
  const struct {
    const char* name;
    Address at;
    HMODULE module;  // null: in none
  } cases[] = {
      {"this program's code", reinterpret_cast<Address>(&Body), program},
      {"this program's first byte", reinterpret_cast<Address>(program), program},
      {"inside kernel32", reinterpret_cast<Address>(kernel32) + 0x1000, kernel32},
      {"the heap", reinterpret_cast<Address>(heap.get()), nullptr},
      {"null", 0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    char path[gauge::kModulePathCapacity];
    std::memset(path, 'x', sizeof path);
    Address base = 12345;
    const bool found = gauge::platform::ModuleForAddress(c.at, path, &base);
    if (!can_snapshot || !c.module) {  // the no-module path
      EXPECT_FALSE(found);
      EXPECT_STREQ(path, "");
      continue;
    }
    ASSERT_TRUE(found);
    char expected[MAX_PATH];
    GetModuleFileNameA(c.module, expected, sizeof expected);
    EXPECT_STREQ(path, expected);
    EXPECT_EQ(base, reinterpret_cast<Address>(c.module));
  }
}

}  // namespace
