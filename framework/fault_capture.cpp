/*
 * Turns a captured fault into text. ReadFrameChain copies a chain of saved frames through platform
 * memory reads, and StackWalk renders it as whole lines of module base, path, offset and, where
 * read, five argument words. FaultReport then names the code from a fixed table, takes the
 * location relative to the module_base the walk filled, shows a message and appends a dated record
 * to the crash log. So StackWalk must run on the record before FaultReport.
 */
#include "framework/fault_capture.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace gauge {
namespace {

struct NamedCode {
  std::uint32_t code;
  const char* name;
};

// Searched by exact code; any code not listed is reported as kUnknownException.
constexpr NamedCode kExceptionNames[] = {
    {0x80000002u, "Datatype Misalignment"},
    {0x80000003u, "Breakpoint"},
    {0x80000004u, "Single Step"},
    {0xC0000005u, "Access Violation"},
    {0xC0000006u, "Page Error"},
    {0xC000001Du, "Illegal Instruction"},
    {0xC0000025u, "Noncontinuable Exception"},
    {0xC0000026u, "Invalid Disposition"},
    {0xC000008Cu, "Array Bound Exceeded"},
    {0xC000008Du, "Floating Point Denormal Operand"},
    {0xC000008Eu, "Floating Point Divide By Zero"},
    {0xC000008Fu, "Floating Point Inexact Result"},
    {0xC0000090u, "Floating Point Invalid Operation"},
    {0xC0000091u, "Floating Point Overflow"},
    {0xC0000092u, "Floating Point Stack Check"},
    {0xC0000093u, "Floating Point Underflow"},
    {0xC0000094u, "Integer Divide By Zero"},
    {0xC0000095u, "Integer Overflow"},
    {0xC0000096u, "Private Instruction"},
    {0xC00000FDu, "Stack Overflow"},
};
constexpr const char kUnknownException[] = "Unknown Exception";

// Appends to a fixed buffer; a piece that would not fit whole is left out,
// and so is everything after it, so the text never runs past the end.
class Appender {
 public:
  // Empties the buffer at once, so a text with nothing added is a valid empty string; capacity
  // must be at least one.
  Appender(char* buffer, std::size_t capacity) : buffer_(buffer), capacity_(capacity) { buffer_[0] = '\0'; }

#if defined(__GNUC__)
  __attribute__((format(printf, 2, 3)))
#endif
  bool
  Add(const char* format, ...) {
    // Once a piece has failed, later ones are refused even if shorter, so the text is always an
    // unbroken prefix.
    if (full_) return false;
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer_ + length_, capacity_ - length_, format, args);
    va_end(args);
    // vsnprintf returns the length it wanted; with 10 bytes left, n of 10 leaves no room for the
    // terminator and counts as a cut.
    if (n < 0 || static_cast<std::size_t>(n) >= capacity_ - length_) {
      buffer_[length_] = '\0';  // take back the cut piece
      full_ = true;
      return false;
    }
    length_ += static_cast<std::size_t>(n);
    return true;
  }
  // Cuts the text back to `length` (a line that did not fit whole).
  void CutTo(std::size_t length) {
    length_ = length;
    buffer_[length_] = '\0';
  }
  std::size_t length() const { return length_; }
  bool full() const { return full_; }

 private:
  char* buffer_;
  std::size_t capacity_;
  std::size_t length_ = 0;
  bool full_ = false;
};

}  // namespace

// Copies the name with its terminator, so name must have room for the longest table entry plus
// one.
void ExceptionName(std::uint32_t code, char* name) {
  const char* found = kUnknownException;
  for (const NamedCode& row : kExceptionNames)
    if (row.code == code) found = row.name;
  std::memcpy(name, found, std::strlen(found) + 1);
}

// Word 0 of each frame is taken as the next frame, word 1 as the return address. A frame whose
// full words can't be read is still kept if its first two can, with arguments_read false; the walk
// stops at an unreadable frame or at kMaxWalkFrames.
void ReadFrameChain(Address first_frame, FrameChain& chain) {
  chain.frames = 0;
  Address frame = first_frame;
  while (chain.frames < kMaxWalkFrames) {
    const int i = chain.frames;
    Address* words = chain.words[i];
    chain.arguments_read[i] = platform::ReadMemory(frame, words, sizeof chain.words[i]);
    if (!chain.arguments_read[i] && !platform::ReadMemory(frame, words, 2 * sizeof(Address))) break;
    ++chain.frames;
    frame = words[0];
  }
}

// Stops at the first return address that is not code; frames outside any known module are skipped
// without ending the walk. Returns the text's length.
std::size_t StackWalk(const FrameChain& chain, FaultRecord& record) {
  Appender text(record.walk_text, sizeof record.walk_text);
  record.module_base = 0;
  for (int i = 0; i < chain.frames; ++i) {
    const Address* words = chain.words[i];
    const Address return_address = words[1];
    if (!platform::IsCode(return_address)) break;
    char path[kModulePathCapacity];
    Address base = 0;
    if (!platform::ModuleForAddress(return_address, path, &base)) continue;
    if (record.module_base == 0) record.module_base = base;
    const std::size_t line_start = text.length();
    text.Add("%08" PRIXPTR "  %s", base, path);
    text.Add("  +%08" PRIXPTR, return_address - base);
    if (chain.arguments_read[i])
      text.Add("  (%" PRIXPTR ", %" PRIXPTR ", %" PRIXPTR ", %" PRIXPTR ", %" PRIXPTR ")", words[2], words[3],
               words[4], words[5], words[6]);
    // Fails as well if any earlier Add of this line failed, since the appender stays full.
    if (!text.Add("\n")) {
      text.CutTo(line_start);  // whole lines only
      break;
    }
  }
  return text.length();
}

std::size_t StackWalk(Address first_frame, FaultRecord& record) {
  FrameChain chain;
  ReadFrameChain(first_frame, chain);
  return StackWalk(chain, record);
}

// With no module found by the walk, module_base is 0 and this is the raw fault address.
Address FaultLocation(const FaultRecord& record) { return record.address - record.module_base; }

void FormatFaultMessage(const char* name, Address location, char* text) {
  std::snprintf(text, kMessageCapacity, "An exception has occured.\nType: %s.  Location: 0x%" PRIXPTR ".",
                name, location);
}

std::size_t FormatCrashRecord(const char* date, const char* time, const char* name, Address location,
                              const char* walk_text, char* record_text) {
  int n = std::snprintf(record_text, kRecordCapacity, "\n\n%s %s     Exception:  %s at 0x%" PRIXPTR "\n%s",
                        date, time, name, location, walk_text);
  if (n < 0) return 0;
  // If snprintf wanted more room than it had, the stored text is kRecordCapacity - 1 characters,
  // and that length is what gets appended.
  return static_cast<std::size_t>(n) < kRecordCapacity ? static_cast<std::size_t>(n) : kRecordCapacity - 1;
}

void FaultReport(const FaultRecord& record) {
  char name[kNameCapacity];
  ExceptionName(record.code, name);
  const Address location = FaultLocation(record);
  char message[kMessageCapacity];
  FormatFaultMessage(name, location, message);
  platform::ShowFaultMessage(message, kFaultCaption);
  // Nine bytes each: eight characters and a terminator.
  char date[9], time[9];
  platform::ReadClock(date, time);
  static char record_text[kRecordCapacity];  // ~8 KB: kept off the stack the fault may have left short
  std::size_t length = FormatCrashRecord(date, time, name, location, record.walk_text, record_text);
  platform::AppendCrashLog(record_text, length);
}

}  // namespace gauge
