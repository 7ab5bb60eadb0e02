// The parts of the fault trap that every platform shares: the FaultRecord,
// the names of the exception codes, the stack walk and its limits, the texts
// of the message and of the crash-log record, and the order of the report's
// steps. The platform layer supplies the probes declared at the end (memory
// read without faulting, executable code, the module that holds an address,
// the message, the clock and the crash log) and the trap itself.
//
// Addresses and frame words are pointer-sized: 32 bits on the Windows target,
// where every format below prints exactly as the crash log has always shown
// it, and 64 bits on Linux, where they print at least eight digits and in full.
#pragma once

#include <cinttypes>
#include <cstddef>
#include <cstdint>

namespace gauge {

using Address = std::uintptr_t;

// Hexadecimal digits of a full address: 8 on 32-bit, 16 on 64-bit.
constexpr std::size_t kAddressDigits = 2 * sizeof(Address);

// Walk limits.
constexpr int kMaxWalkFrames = 20;                // frames looked at, resolved or not
constexpr int kArgumentWords = 5;                 // words 2 to 6 of a frame
constexpr std::size_t kModulePathCapacity = 260;  // 259 characters and the terminator
constexpr std::size_t kNameCapacity = 33;         // longest name and the terminator

// One resolved frame's line: module, offset, arguments, end of line.
constexpr std::size_t kLongestWalkLine =
    (kAddressDigits + 2 + (kModulePathCapacity - 1)) + (3 + kAddressDigits) +
    (3 + kArgumentWords * kAddressDigits + (kArgumentWords - 1) * 2 + 1) + 1;
static_assert(sizeof(Address) != 4 || kLongestWalkLine == 333);

// walk_text holds twenty of the longest lines, so a trace is never cut; the
// walk still checks every piece against the end of the buffer.
constexpr std::size_t kWalkTextCapacity = kMaxWalkFrames * kLongestWalkLine + 1;

// "An exception has occured.\nType: <name>.  Location: 0x<location>."
constexpr std::size_t kMessageCapacity = 48 + (kNameCapacity - 1) + kAddressDigits + 1;
static_assert(sizeof(Address) != 4 || kMessageCapacity == 88 + 1);

// "\n\n<date> <time>     Exception:  <name> at 0x<location>\n<walk_text>"
constexpr std::size_t kRecordCapacity =
    2 + 8 + 1 + 8 + 5 + 12 + (kNameCapacity - 1) + 6 + kAddressDigits + 1 + (kWalkTextCapacity - 1) + 1;

constexpr const char kFaultCaption[] = "Error";
constexpr const char kCrashLogName[] = "CorvelAP Crash Log.txt";

// The fault being reported: one per module, overwritten by each fault;
// written by FaultFilter and StackWalk, read by FaultReport.
struct FaultRecord {
  std::uint32_t code;                 // exception code, as the Windows system names it
  Address address;                    // the faulting instruction
  Address module_base;                // load address of the first module the walk resolved; 0 none
  char walk_text[kWalkTextCapacity];  // call trace, one line per resolved frame; may be empty
};

// The table's name for `code`, or "Unknown Exception"; copies it with its
// terminator into `name` (kNameCapacity bytes).
void ExceptionName(std::uint32_t code, char* name);

// The words of a frame chain as the walk reads them, copied while the frames
// are still on the stack. The copy takes nothing but platform::ReadMemory, so
// a signal handler may make it; naming the modules and writing the text can
// then wait until the handler has jumped away.
struct FrameChain {
  int frames;                                         // frames copied, at most kMaxWalkFrames
  bool arguments_read[kMaxWalkFrames];                // whether words 2 to 6 could be read
  Address words[kMaxWalkFrames][2 + kArgumentWords];  // caller's frame, return address, arguments
};

// Copies the chain that starts at `first_frame`, up to the first frame that
// cannot be read or kMaxWalkFrames frames.
void ReadFrameChain(Address first_frame, FrameChain& chain);

// Fills record.walk_text and record.module_base from a copied chain; returns
// the length of the text.
std::size_t StackWalk(const FrameChain& chain, FaultRecord& record);

// Both at once, where the walk may run while the frames are still there.
std::size_t StackWalk(Address first_frame, FaultRecord& record);

// The fault address relative to the first resolved module (the absolute
// address when none was resolved), in the unsigned arithmetic of addresses.
Address FaultLocation(const FaultRecord& record);

// The message text for a fault; `text` has kMessageCapacity bytes.
void FormatFaultMessage(const char* name, Address location, char* text);

// One crash-log record; `record_text` has kRecordCapacity bytes. Returns its length.
std::size_t FormatCrashRecord(const char* date, const char* time, const char* name, Address location,
                              const char* walk_text, char* record_text);

// After unwinding: the message, then the clock, then the crash-log record.
void FaultReport(const FaultRecord& record);

// ---- what each platform layer provides -------------------------------------

namespace platform {

// Copies n bytes from `at` into `out`, or returns false when any of them
// cannot be read. Never faults.
bool ReadMemory(Address at, void* out, std::size_t n);

// Whether `at` may be code: the walk stops at a return address that is not.
// Never faults.
bool IsCode(Address at);

// The loaded module that holds `at`: its full path (cut to 259 characters)
// and its load address. Returns false, with an empty path, when none holds it.
bool ModuleForAddress(Address at, char* path, Address* base);

// Shows the message to the user and returns when it has been seen.
void ShowFaultMessage(const char* text, const char* caption);

// The local date as MM/DD/YY and time as HH:MM:SS, both from one reading of
// the clock (9 bytes each).
void ReadClock(char* date, char* time);

// Appends the record to the crash log and closes it again.
void AppendCrashLog(const char* record_text, std::size_t length);

}  // namespace platform
}  // namespace gauge
