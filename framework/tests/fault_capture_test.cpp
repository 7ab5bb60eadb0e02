// The fault trap's shared pieces on crafted input: the names table, the
// message and record texts byte for byte, the report's order, and the stack
// walk's limits on frame chains built by hand in memory.
#include "framework/fault_capture.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "framework/posix/fault_hooks.h"

namespace gauge {
namespace {

// Every code in the names table maps to its own name, and any code outside it, including one from
// the software range that the trap forms as 0xE0000000 ORed with the signal number, maps to
// "Unknown Exception".
TEST(ExceptionName, NamesEachCodeOfTheTableAndNoOther) {
  const struct {
    std::uint32_t code;
    const char* name;
  } cases[] = {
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
      {0xC0000097u, "Unknown Exception"},  // between two listed codes
      {0x00000000u, "Unknown Exception"},
      {0xC0000004u, "Unknown Exception"},
      {0xE0000005u, "Unknown Exception"},  // a signal that says nothing of its kind
  };
  for (const auto& c : cases) {
    char name[kNameCapacity];
    // Filling the buffer with 'x' first means that a name left unterminated or never written fails
    // the comparison instead of matching stale bytes.
    std::memset(name, 'x', sizeof name);
    ExceptionName(c.code, name);
    // The code is streamed in hex so that a failure names the row.
    EXPECT_STREQ(name, c.name) << std::hex << c.code;
  }
}

TEST(FaultTexts, MessageAndRecordByteForByte) {
  char message[kMessageCapacity];
  FormatFaultMessage("Access Violation", 0x1234, message);
  EXPECT_STREQ(message, "An exception has occured.\nType: Access Violation.  Location: 0x1234.");

  // The longest message is formed in full: on 64-bit the location has 16 digits.
  FormatFaultMessage("Floating Point Invalid Operation", ~Address{0}, message);
  // The fixed text "An exception has occured.\nType: " plus ".  Location: 0x" and the closing "."
  // comes to 48 characters, the name here is 32, and an all-ones address prints every digit, so on
  // 64-bit the message is 96 characters.
  EXPECT_EQ(std::strlen(message), 48 + 32 + kAddressDigits);
  // The location is printed without zero padding, as 0x1234 above shows, so the all-ones address
  // ends as kAddressDigits uppercase F's and then the period.
  EXPECT_EQ(std::string(message).substr(std::strlen(message) - kAddressDigits - 1),
            std::string(kAddressDigits, 'F') + ".");

  char record[kRecordCapacity];
  const std::string walk = "00010000  /sim/host  +00002345  (1, 2, 3, 4, 5)\n";
  std::size_t n = FormatCrashRecord("07/04/24", "23:59:58", "Access Violation", 0x1234, walk.c_str(), record);
  // Comparing the first n bytes checks the returned length as well as the layout: two leading
  // newlines, one space between date and time, five spaces before "Exception:", two after it, and
  // the walk copied verbatim.
  EXPECT_EQ(std::string(record, n),
            "\n\n07/04/24 23:59:58     Exception:  Access Violation at 0x1234\n" + walk);
  n = FormatCrashRecord("07/04/24", "00:00:00", "Breakpoint", 0xABCDEF, "", record);
  EXPECT_EQ(std::string(record, n), "\n\n07/04/24 00:00:00     Exception:  Breakpoint at 0xABCDEF\n")
      << "an empty walk ends the record right after the location line";
}

// ---- the report, through the hooks a host installs ---------------------------------

struct Shown {
  // The hooks are plain function pointers with no context, so what they see is kept in these
  // globals.
  std::string text, caption;
};
std::vector<Shown> shown;
std::string log_folder;

// The texts are copied into strings so the test can inspect them after FaultReport returns.
void RecordMessage(const char* text, const char* caption) { shown.push_back({text, caption}); }
// The pointer stays valid only until log_folder is next assigned;
// UnwritableFolderStillShowsTheMessage assigns it before it triggers the report.
const char* LogFolder() { return log_folder.c_str(); }

class Report : public ::testing::Test {
 protected:
  void SetUp() override {
    shown.clear();
    // A folder named for the process id, emptied first, so a log left by an earlier run cannot
    // satisfy Log().
    folder_ = std::filesystem::path(::testing::TempDir()) / ("fault_report_" + std::to_string(getpid()));
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    log_folder = folder_.string();
    const FaultHooks hooks = {RecordMessage, LogFolder};
    // Messages go to RecordMessage and the crash log goes into folder_.
    SetFaultHooks(&hooks);
  }
  void TearDown() override {
    // A null pointer resets the hooks to an empty set, so later tests fall back to stderr and to a
    // log in the working directory.
    SetFaultHooks(nullptr);
    std::filesystem::remove_all(folder_);
  }
  // A missing log file reads as an empty string.
  std::string Log() const {
    std::ifstream in(folder_ / kCrashLogName, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The fields are positional: code, address, module base, then the walk text, which snprintf cuts
  // to fit walk_text.
  static FaultRecord Record(std::uint32_t code, Address address, Address base, const char* walk) {
    FaultRecord r{code, address, base, {}};
    std::snprintf(r.walk_text, sizeof r.walk_text, "%s", walk);
    return r;
  }
  std::filesystem::path folder_;
};

// The message shows the address minus the module base: 0x11234 - 0x10000 gives 0x1234, while a
// base of 0 leaves 0x42 as it is.
TEST_F(Report, ShowsTheMessageThenAppendsOneRecordPerFault) {
  const FaultRecord first = Record(0xC0000005u, 0x11234, 0x10000, "00010000  /sim/host  +00002345\n");
  const FaultRecord second = Record(0xC0000094u, 0x42, 0, "");  // no module: the absolute address
  // The clock is read before the reports, and only the month and the two-digit year are compared
  // against it; the hour is only checked for range.
  std::time_t before = std::time(nullptr);
  FaultReport(first);
  FaultReport(second);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].caption, "Error");
  EXPECT_EQ(shown[0].text, "An exception has occured.\nType: Access Violation.  Location: 0x1234.");
  EXPECT_EQ(shown[1].text, "An exception has occured.\nType: Integer Divide By Zero.  Location: 0x42.");

  // regex_match must cover the whole log, so there are exactly two records, in order; the second
  // ends right after its location line because its walk is empty.
  const std::regex record(
      "\n\n(\\d\\d)/(\\d\\d)/(\\d\\d) (\\d\\d):(\\d\\d):(\\d\\d)     Exception:  Access Violation at 0x1234\n"
      "00010000  /sim/host  \\+00002345\n"
      "\n\n\\d\\d/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d     Exception:  Integer Divide By Zero at 0x42\n");
  std::smatch m;
  const std::string log = Log();
  ASSERT_TRUE(std::regex_match(log, m, record)) << log;
  std::tm local{};
  localtime_r(&before, &local);
  EXPECT_EQ(std::stoi(m[1]), local.tm_mon + 1);
  // tm_year counts from 1900, so modulo 100 it gives the year's last two digits, as ReadClock
  // writes them.
  EXPECT_EQ(std::stoi(m[3]), local.tm_year % 100);
  EXPECT_LE(std::stoi(m[4]), 23);
}

TEST_F(Report, UnwritableFolderStillShowsTheMessage) {
  // With a regular file standing where the folder should be, opening the log path inside it fails,
  // so AppendCrashLog reports to stderr and writes nothing.
  std::ofstream(folder_ / "a file") << "x";
  log_folder = (folder_ / "a file").string();  // a file where the folder should be
  FaultReport(Record(0xC0000005u, 0x10, 0, ""));
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, "An exception has occured.\nType: Access Violation.  Location: 0x10.");
  EXPECT_FALSE(std::filesystem::exists(folder_ / kCrashLogName));
}

// ---- the walk on crafted frame chains ------------------------------------------------

// A frame as the walk reads it: caller's frame, return address, five argument words.
struct Frame {
  // Word 0 holds the next frame's address (0 ends the chain), word 1 the return address, and words
  // 2 to 6 the argument words.
  Address words[7];
};

// Its address gives a return address that lies inside the test program's executable code.
__attribute__((noinline)) void SomeCode() { asm volatile(""); }

struct ModuleOf {
  Address base;
  std::string path;
};
// When the code lies in the test program itself, the path is taken from /proc/self/exe, matching
// the trap's ProgramPath for an object the loader names "".
ModuleOf Module(Address code) {
  Dl_info info{}, program{};
  EXPECT_NE(dladdr(reinterpret_cast<void*>(code), &info), 0);
  dladdr(reinterpret_cast<void*>(&SomeCode), &program);
  std::string path = info.dli_fname ? info.dli_fname : "";
  char exe[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (info.dli_fbase == program.dli_fbase && n > 0) path.assign(exe, static_cast<std::size_t>(n));
  return {reinterpret_cast<Address>(info.dli_fbase), path};
}

// getline drops each newline, so text ending in "\n" gives no empty last line.
std::vector<std::string> Lines(const char* text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class Walk : public ::testing::Test {
 protected:
  // A chain of n frames on the heap, which lies in no module; frame i
  // returns to `returns(i)` and has arguments i+1 .. i+5.
  template <typename Returns>
  Frame* Chain(int n, Returns returns) {
    // assign runs before any frame's address is taken, so the links stay valid until the next
    // Chain call.
    frames_.assign(static_cast<std::size_t>(n), Frame{});
    for (int i = 0; i < n; ++i) {
      Frame& f = frames_[static_cast<std::size_t>(i)];
      f.words[0] = i + 1 < n ? reinterpret_cast<Address>(&frames_[static_cast<std::size_t>(i) + 1]) : 0;
      f.words[1] = returns(i);
      for (int k = 0; k < 5; ++k) f.words[2 + k] = static_cast<Address>(i + 1 + k);
    }
    return frames_.data();
  }
  // The first frame's address stands in for the frame pointer; the result is the length of the
  // walk text.
  std::size_t WalkFrom(const void* first) { return StackWalk(reinterpret_cast<Address>(first), record_); }

  // One byte past the start, like a return address just after a call, the address still lies
  // inside the function; if dlsym finds no strlen, libc_code_ is 1.
  const Address code_ = reinterpret_cast<Address>(&SomeCode) + 1;
  const Address libc_code_ = reinterpret_cast<Address>(dlsym(RTLD_DEFAULT, "strlen")) + 1;
  std::vector<Frame> frames_;
  FaultRecord record_{};
};

// With one frame, the line reads: the base in at least eight uppercase hex digits, the path, "+"
// with the offset, and the five arguments (1 to 5).
TEST_F(Walk, ResolvedFrameLineHasEveryPiece) {
  Frame* first = Chain(1, [&](int) { return code_; });
  const ModuleOf exe = Module(code_);
  WalkFrom(first);
  char expected[kLongestWalkLine + 1];
  std::snprintf(expected, sizeof expected, "%08" PRIXPTR "  %s  +%08" PRIXPTR "  (1, 2, 3, 4, 5)\n", exe.base,
                exe.path.c_str(), code_ - exe.base);
  EXPECT_STREQ(record_.walk_text, expected);
  EXPECT_EQ(record_.module_base, exe.base);
  EXPECT_GE(std::string(record_.walk_text).find("  "), 8u) << "the base has at least eight digits";
}

TEST_F(Walk, Limits) {
  // The shown trap code counts a readable address outside every module as code, so such a frame
  // yields no line but does not stop the walk.
  const Address no_module = reinterpret_cast<Address>(&record_);  // readable, outside every module
  const struct {
    const char* name;
    int frames;
    bool loop;
    std::function<Address(int)> returns;
    std::size_t lines;
  } cases[] = {
      {"longer than twenty frames", 25, false, [&](int) { return code_; }, 20},
      {"a chain that loops back on itself", 3, true, [&](int) { return code_; }, 20},
      {"frames in no module count toward twenty", 30, false, [&](int i) { return i % 2 ? code_ : no_module; },
       10},
      {"a short chain ends at its null frame", 4, false, [&](int) { return code_; }, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Frame* first = Chain(c.frames, c.returns);
    // The last frame links back to the first, so only the twenty-frame limit ends the walk.
    if (c.loop) frames_.back().words[0] = reinterpret_cast<Address>(first);
    std::size_t length = WalkFrom(first);
    EXPECT_EQ(length, std::strlen(record_.walk_text));
    std::vector<std::string> lines = Lines(record_.walk_text);
    EXPECT_EQ(lines.size(), c.lines);
    // The first printed line belongs to frame 1, whose arguments start at 2, which shows the walk
    // followed word 0 past an unresolved frame 0.
    if (!lines.empty() && c.frames == 30) {
      EXPECT_NE(lines[0].find("(2, 3, 4, 5, 6)"), std::string::npos) << "the walk went on through word 0";
    }
  }
}

TEST_F(Walk, UnreadableArgumentWordsAreLeftOut) {
  const long page = sysconf(_SC_PAGESIZE);
  auto* pages =
      static_cast<char*>(mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(pages, MAP_FAILED);
  ASSERT_EQ(mprotect(pages + page, page, PROT_NONE), 0);
  // The frame's two words are the last ones in the readable page, so all five argument words fall
  // on the no-access page.
  auto* words = reinterpret_cast<Address*>(pages + page - 2 * sizeof(Address));
  words[0] = 0;
  words[1] = code_;
  WalkFrom(words);
  std::vector<std::string> lines = Lines(record_.walk_text);
  ASSERT_EQ(lines.size(), 1u);
  // A frame whose arguments cannot be read keeps its module and offset but loses the parenthesized
  // list.
  EXPECT_EQ(lines[0].find("  ("), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("  +"), std::string::npos);
  munmap(pages, 2 * page);
}

TEST_F(Walk, ModuleBaseComesFromTheFirstResolvedFrame) {
  ASSERT_NE(libc_code_, 1u);
  const Address no_module = reinterpret_cast<Address>(&record_);
  // The unresolved first frame leaves the base unset; the second, in strlen's object, sets it; the
  // third is printed but does not replace it.
  const Address returns[] = {no_module, libc_code_, code_};
  Frame* first = Chain(3, [&](int i) { return returns[i]; });
  WalkFrom(first);
  EXPECT_EQ(record_.module_base, Module(libc_code_).base);
  EXPECT_NE(record_.module_base, Module(code_).base);
  EXPECT_EQ(Lines(record_.walk_text).size(), 2u);
}

// A frame that cannot be followed ends the walk at once, and the record is cleared even then,
// which is why "old" and 99 are written first.
TEST_F(Walk, StopsWhereTheChainCannotBeRead) {
  static Address data_word = 7;  // in the program, but not code
  const struct {
    const char* name;
    Address first;
    Address return_address;
  } cases[] = {
      {"null first frame", 0, 0},
      {"unmapped first frame", 16, 0},
      {"return address in data", 1, reinterpret_cast<Address>(&data_word)},
      {"return address unreadable", 1, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A return address of 0 in a case means the chain keeps code_; those cases start from a bad
    // first frame instead.
    Frame* frame = Chain(2, [&](int) { return c.return_address ? c.return_address : code_; });
    std::snprintf(record_.walk_text, sizeof record_.walk_text, "old");
    record_.module_base = 99;
    EXPECT_EQ(
        WalkFrom(c.first == 1 ? static_cast<const void*>(frame) : reinterpret_cast<const void*>(c.first)),
        0u);
    EXPECT_STREQ(record_.walk_text, "");
    EXPECT_EQ(record_.module_base, 0u);
  }
}

TEST_F(Walk, TwentyLinesOfTheLongestPathFitAndPathsAreCut) {
  // A module loaded from a path longer than 259 characters.
  std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) /
                                 ("walk_" + std::to_string(getpid())) / std::string(120, 'd') /
                                 std::string(150, 'e');
  std::filesystem::create_directories(folder);
  std::filesystem::path copy = folder / "fault_fixture.so";
  std::filesystem::copy_file(TEST_MODULES_DIR "/fault_fixture.so", copy,
                             std::filesystem::copy_options::overwrite_existing);
  // The copy's path must exceed kModulePathCapacity - 1 characters so that the cut to that length
  // is exercised.
  ASSERT_GT(copy.string().size(), kModulePathCapacity - 1);
  void* handle = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  // An exported function of the fixture gives code inside the long-path object; the +1 works as in
  // code_.
  const Address far_code = reinterpret_cast<Address>(dlsym(handle, "SetFaultHooks")) + 1;
  Frame* first = Chain(25, [&](int) { return far_code; });
  for (Frame& f : frames_)
    for (int k = 2; k < 7; ++k) f.words[k] = ~Address{0};  // every argument at full width
  std::size_t length = WalkFrom(first);
  std::vector<std::string> lines = Lines(record_.walk_text);
  EXPECT_EQ(lines.size(), 20u);
  EXPECT_LT(length, sizeof record_.walk_text);
  char base[32];
  std::snprintf(base, sizeof base, "%08" PRIXPTR "  ", record_.module_base);
  // Each line must begin with the base, the path cut to kModulePathCapacity - 1 characters, and
  // then "  +".
  const std::string start = base + copy.string().substr(0, kModulePathCapacity - 1) + "  +";
  for (const std::string& line : lines) {
    EXPECT_LT(line.size(), kLongestWalkLine);
    EXPECT_EQ(line.substr(0, start.size()), start) << "the path cut to 259 characters";
  }
  // The copied module is unloaded before its folders are removed.
  dlclose(handle);
  std::filesystem::remove_all(std::filesystem::path(::testing::TempDir()) /
                              ("walk_" + std::to_string(getpid())));
}

}  // namespace
}  // namespace gauge
