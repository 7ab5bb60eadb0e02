// A module file whose form would fault the system's loader is refused on its
// bytes, naming the broken rule: a real module cut short or with one field
// damaged, and a small PE DLL laid out here.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "host/loading/module_file.h"

namespace host {
namespace {

// Reads the whole file as bytes. A path that cannot be opened gives an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Copies sizeof(T) bytes at offset `at` through memcpy, so unaligned offsets work. There is no
// bounds check: the caller keeps at + sizeof(T) within b.
template <typename T>
T Get(const std::string& b, std::size_t at) {
  T v;
  std::memcpy(&v, b.data() + at, sizeof v);
  return v;
}
// Writes v over sizeof(T) bytes at `at`, with no bounds check, like Get.
template <typename T>
void Put(std::string& b, std::size_t at, T v) {
  std::memcpy(b.data() + at, &v, sizeof v);
}

// Places in a real module, found through its own headers.
struct Elf {
  // The module image that every offset below indexes into. Test cases damage a copy of it in
  // place.
  std::string bytes;
  // Offset of program header i, taken from e_phoff at byte 32 plus 56 bytes per ELF64 entry. For
  // example, e_phoff 64 and i = 2 give 176.
  std::size_t Phdr(int i) const { return Get<std::uint64_t>(bytes, 32) + 56 * static_cast<std::size_t>(i); }
  // Index of the first program header of this type, or -1 if there is none; the count is e_phnum
  // at byte 56. Callers pass the result straight to Phdr, so the fixture must hold such a segment.
  int Segment(std::uint32_t type) const {
    for (int i = 0; i < Get<std::uint16_t>(bytes, 56); ++i)
      if (Get<std::uint32_t>(bytes, Phdr(i)) == type) return i;
    return -1;
  }
  // File offset of the address, through the loadable segment holding it.
  std::size_t At(std::uint64_t addr) const {
    // Only LOAD (type 1) headers count. The address maps to p_offset (+8) + (addr - p_vaddr (+16))
    // while it lies below p_vaddr + p_filesz (+32). With vaddr 0x3000 and offset 0x2000, address
    // 0x3010 gives 0x2010. Addresses in a zero-filled tail past filesz are not found.
    for (int i = 0; i < Get<std::uint16_t>(bytes, 56); ++i) {
      std::size_t p = Phdr(i);
      std::uint64_t vaddr = Get<std::uint64_t>(bytes, p + 16), filesz = Get<std::uint64_t>(bytes, p + 32);
      if (Get<std::uint32_t>(bytes, p) == 1 && addr >= vaddr && addr < vaddr + filesz)
        return Get<std::uint64_t>(bytes, p + 8) + (addr - vaddr);
    }
    // Returning 0 keeps the test running after the recorded failure.
    ADD_FAILURE() << "address " << addr << " not in the file";
    return 0;
  }
  // File offset of the value of a dynamic entry.
  std::size_t Dyn(std::int64_t tag) const {
    // Walks 16-byte (tag, value) entries from the DYNAMIC segment's p_offset. It returns the
    // offset of the value half and stops at the tag-0 terminator. There is no other bound, so the
    // table must be terminated.
    for (std::size_t d = Get<std::uint64_t>(bytes, Phdr(Segment(2)) + 8);; d += 16) {
      std::int64_t t = Get<std::int64_t>(bytes, d);
      if (t == tag) return d + 8;
      if (t == 0) break;
    }
    ADD_FAILURE() << "no dynamic entry " << tag;
    return 0;
  }
  std::uint64_t DynValue(std::int64_t tag) const { return Get<std::uint64_t>(bytes, Dyn(tag)); }
  // The first relocation of the type in DT_RELA.
  std::size_t Rela(std::uint32_t type) const {
    // The DT_RELA address becomes a file offset. The entry of tag 8 gives the table's byte length,
    // and each entry is 24 bytes (offset, info, addend). The type is the low 32 bits of info, at
    // +8.
    std::size_t at = At(DynValue(7));
    for (std::size_t r = at; r < at + DynValue(8); r += 24)
      if (static_cast<std::uint32_t>(Get<std::uint64_t>(bytes, r + 8)) == type) return r;
    ADD_FAILURE() << "no relocation of type " << type;
    return 0;
  }
};

// Dynamic-entry tags passed to Dyn and DynValue by the cases below.
constexpr std::int64_t kRela = 7, kRelaEnt = 9, kStrSz = 10, kInitArray = 25, kGnuHash = 0x6FFFFEF5,
                       kVerSym = 0x6FFFFFF0, kRelaCount = 0x6FFFFFF9;

// An empty string means the file is accepted.
TEST(CheckElfFile, AcceptsEveryBuiltModuleAndASystemLibrary) {
  for (const char* name : {"dial_fixture", "pair_fixture"})
    EXPECT_EQ(CheckElfFile(ReadFile(std::string(TEST_MODULES_DIR "/") + name + ".so"), kElfX86_64), "")
        << name;
  EXPECT_EQ(CheckElfFile(ReadFile("/lib/x86_64-linux-gnu/libm.so.6"), kElfX86_64), "");
  // Only the initial image of a thread-local block lies in a segment.
  EXPECT_EQ(CheckElfFile(ReadFile(TEST_MODULES_DIR "/thread_block_fixture.so"), kElfX86_64), "");
}

// Each case damages a fresh copy of one real module. It passes when the expected text occurs
// anywhere in the refusal, so build-dependent parts can be left out of the message.
TEST(CheckElfFile, RefusesEachBrokenRuleByName) {
  const Elf real{ReadFile(TEST_MODULES_DIR "/dial_fixture.so")};
  // The module must be larger than the cuts at 40 and 100 bytes, and large enough for the header
  // reads made before any cut.
  ASSERT_GT(real.bytes.size(), 4096u);
  const struct {
    const char* name;
    std::function<void(Elf&)> breakIt;
    std::string message;
  } cases[] = {
      {"empty", [](Elf& e) { e.bytes.clear(); }, "not an ELF file (no ELF magic number)"},
      {"a linker script", [](Elf& e) { e.bytes = "GROUP ( libc.so.6 )\n"; }, "no ELF magic number"},
      {"cut in the header", [](Elf& e) { e.bytes.resize(40); },
       "file ends inside the ELF header (40 of 64 bytes)"},
      {"cut in the program headers", [](Elf& e) { e.bytes.resize(100); },
       "at byte 64) run past the end of the file (100 bytes)"},  // how many depends on the build
      {"cut in the first segment",
       [](Elf& e) { e.bytes.resize(Get<std::uint64_t>(e.bytes, e.Phdr(0) + 32) - 1); },
       "segment 0 (LOAD) ends at byte " + std::to_string(Get<std::uint64_t>(real.bytes, real.Phdr(0) + 32)) +
           ", past the end of the file (" +
           std::to_string(Get<std::uint64_t>(real.bytes, real.Phdr(0) + 32) - 1) + " bytes)"},
      // Only what the loader maps counts: the section headers at the end may go.
      {"cut in the last segment",
       [](Elf& e) {
         // The LOAD header just before the DYNAMIC header is taken as the writable one. Cutting at
         // p_offset + p_filesz - 1 drops that segment's last byte.
         const std::size_t p = e.Phdr(e.Segment(2) - 1);  // the writable segment holds the dynamic one
         e.bytes.resize(Get<std::uint64_t>(e.bytes, p + 8) + Get<std::uint64_t>(e.bytes, p + 32) - 1);
       },
       "(LOAD) ends at byte "},
      {"32-bit class", [](Elf& e) { e.bytes[4] = 1; }, "ELF class 1, not 64-bit (2) as this host"},
      {"big-endian", [](Elf& e) { e.bytes[5] = 2; }, "ELF data encoding 2, not little-endian (1)"},
      {"a program", [](Elf& e) { Put<std::uint16_t>(e.bytes, 16, 2); },
       "ELF type 2, not a shared object (3)"},
      {"another machine", [](Elf& e) { Put<std::uint16_t>(e.bytes, 18, 183); },
       "built for ELF machine 183, not x86-64 (62)"},
      {"program header size", [](Elf& e) { Put<std::uint16_t>(e.bytes, 54, 32); },
       "program header entries of 32 bytes, not 56"},
      {"no program headers", [](Elf& e) { Put<std::uint16_t>(e.bytes, 56, 0); }, "no program headers"},
      {"program headers far off", [](Elf& e) { Put<std::uint64_t>(e.bytes, 32, ~std::uint64_t{0} - 8); },
       "run past the end of the file"},
      {"segment holds more file than memory",
       [](Elf& e) {
         // p_memsz (+40) becomes p_filesz - 1, so the segment holds one more file byte than
         // memory.
         Put<std::uint64_t>(e.bytes, e.Phdr(0) + 40, Get<std::uint64_t>(e.bytes, e.Phdr(0) + 32) - 1);
       },
       "segment 0 (LOAD) holds more file bytes than memory"},
      {"segments out of order", [](Elf& e) { Put<std::uint64_t>(e.bytes, e.Phdr(1) + 16, 0); },
       "segment 1 (LOAD) overlaps or precedes the loadable segment before it"},
      {"dynamic outside the image",
       [](Elf& e) { Put<std::uint64_t>(e.bytes, e.Phdr(e.Segment(2)) + 16, 1u << 29); },
       "(DYNAMIC) lies outside the loadable segments"},
      {"dynamic without its end", [](Elf& e) { Put<std::uint64_t>(e.bytes, e.Phdr(e.Segment(2)) + 32, 16); },
       "the dynamic section has no end entry"},
      {"relocation entry size", [](Elf& e) { Put<std::uint64_t>(e.bytes, e.Dyn(kRelaEnt), 16); },
       "DT_RELAENT is not 24"},
      {"string table past the file", [](Elf& e) { Put<std::uint64_t>(e.bytes, e.Dyn(kStrSz), 1u << 24); },
       "DT_STRTAB (16777216 bytes at 0x"},
      {"hash without buckets", [](Elf& e) { Put<std::uint32_t>(e.bytes, e.At(e.DynValue(kGnuHash)), 0); },
       "the GNU hash table has no buckets"},
      {"symbol version", [](Elf& e) { Put<std::uint16_t>(e.bytes, e.At(e.DynValue(kVerSym)) + 2, 0x300); },
       "symbol 1 has version 768, which no record defines"},
      {"relocation into code", [](Elf& e) { Put<std::uint64_t>(e.bytes, e.Rela(6), 0x2000); },
       "writes outside the module's writable memory"},
      {"relocation type", [](Elf& e) { Put<std::uint32_t>(e.bytes, e.Rela(6) + 8, 99); },
       "has type 99, which this host's loader does not take"},
      {"relative count",
       [](Elf& e) { Put<std::uint64_t>(e.bytes, e.Dyn(kRelaCount), e.DynValue(kRelaCount) + 1); },
       "is counted by DT_RELACOUNT but is not a relative one"},
      {"start-up routine",
       [](Elf& e) {
         // The relocation that sets the first start-up entry now points at data.
         for (std::size_t r = e.At(e.DynValue(kRela));; r += 24)
           if (Get<std::uint64_t>(e.bytes, r) == e.DynValue(kInitArray)) {
             // Replaces the addend (+16) of the relocation that targets the first DT_INIT_ARRAY
             // slot with the GNU hash table's address. The search loop has no bound, so that
             // relocation must exist.
             Put<std::uint64_t>(e.bytes, r + 16, e.DynValue(kGnuHash));
             break;
           }
       },
       "DT_INIT_ARRAY entry 0 is not code of the module"},
  };
  // Each case copies `real`, so damage never carries over from one case to the next.
  for (const auto& c : cases) {
    Elf broken = real;
    c.breakIt(broken);
    std::string why = CheckElfFile(broken.bytes, kElfX86_64);
    // On a mismatch, the report shows the case name and the message actually returned.
    EXPECT_NE(why.find(c.message), std::string::npos) << c.name << ": got \"" << why << "\"";
  }
}

// A DLL of two sections: headers in 0x200 bytes, .text and .data 0x200 each.
std::string SmallDll() {
  // File layout: headers in 0x000–0x1FF, .text raw data at 0x200, and .data raw data at 0x400.
  // Bytes left unset stay zero.
  std::string b(0x600, '\0');
  b[0] = 'M', b[1] = 'Z';
  // e_lfanew at 0x3C points to the PE signature at 0x40.
  Put<std::uint32_t>(b, 0x3C, 0x40);
  std::memcpy(&b[0x40], "PE\0\0", 4);
  Put<std::uint16_t>(b, 0x44, 0x14C);   // Machine
  Put<std::uint16_t>(b, 0x46, 2);       // NumberOfSections
  Put<std::uint16_t>(b, 0x54, 0xE0);    // SizeOfOptionalHeader
  Put<std::uint16_t>(b, 0x56, 0x2102);  // executable, 32-bit, DLL
  // The optional header follows the signature (4 bytes) and the 20-byte file header: 0x40 + 4 +
  // 0x14 = 0x58.
  const std::size_t opt = 0x58;
  Put<std::uint16_t>(b, opt, 0x10B);
  Put<std::uint32_t>(b, opt + 32, 0x1000);  // SectionAlignment
  Put<std::uint32_t>(b, opt + 36, 0x200);   // FileAlignment
  // Covers the headers page, .text at 0x1000 and .data at 0x2000, each rounded up to the 0x1000
  // SectionAlignment.
  Put<std::uint32_t>(b, opt + 56, 0x3000);  // SizeOfImage
  Put<std::uint32_t>(b, opt + 60, 0x200);   // SizeOfHeaders
  // Sixteen 8-byte data directories starting at opt + 96 fill the 0xE0-byte optional header (96 +
  // 128).
  Put<std::uint32_t>(b, opt + 92, 16);      // NumberOfRvaAndSizes
  const char* names[] = {".text", ".data"};
  for (std::size_t i = 0; i < 2; ++i) {
    // The 40-byte section headers follow the optional header. Names are copied without a
    // terminator, since the rest of the 8-byte field is already zero.
    const std::size_t s = opt + 0xE0 + 40 * i;
    std::memcpy(&b[s], names[i], std::strlen(names[i]));
    Put<std::uint32_t>(b, s + 8, 0x100);                                          // VirtualSize
    // Gives .text 0x1000 and .data 0x2000 as addresses, and raw data at 0x200 and 0x400.
    Put<std::uint32_t>(b, s + 12, static_cast<std::uint32_t>(0x1000 * (i + 1)));  // VirtualAddress
    Put<std::uint32_t>(b, s + 16, 0x200);                                         // SizeOfRawData
    Put<std::uint32_t>(b, s + 20, static_cast<std::uint32_t>(0x200 * (i + 1)));   // PointerToRawData
  }
  return b;
}

TEST(CheckPeFile, RefusesEachBrokenRuleByName) {
  // The unbroken DLL must pass first, so each refusal below comes from its single change.
  ASSERT_EQ(CheckPeFile(SmallDll(), kPeI386), "");
  // data is the offset of the second (.data) section header: 0x58 + 0xE0 + 40 = 0x160.
  const std::size_t opt = 0x58, data = opt + 0xE0 + 40;
  const struct {
    const char* name;
    std::function<void(std::string&)> breakIt;
    const char* message;
  } cases[] = {
      {"empty", [](std::string& b) { b.clear(); }, "not a Windows executable (no MZ header)"},
      {"cut in the last section", [](std::string& b) { b.resize(0x500); },
       "section 2 (.data) ends at byte 1536, past the end of the file (1280 bytes)"},
      {"cut in the headers", [](std::string& b) { b.resize(0x180); },
       "headers (512 bytes) run past the end of the file (384 bytes)"},
      {"cut before the PE header", [](std::string& b) { b.resize(0x48); },
       "PE header at byte 64 lies past the end of the file (72 bytes)"},
      {"no signature", [](std::string& b) { b[0x41] = 'X'; }, "no PE signature at byte 64"},
      {"64-bit machine", [](std::string& b) { Put<std::uint16_t>(b, 0x44, 0x8664); },
       "built for machine 0x8664, not i386 (0x14C)"},
      {"a program", [](std::string& b) { Put<std::uint16_t>(b, 0x56, 0x0102); }, "not a DLL"},
      {"PE32+", [](std::string& b) { Put<std::uint16_t>(b, opt, 0x20B); },
       "optional header magic 0x20B, not PE32"},
      {"file alignment", [](std::string& b) { Put<std::uint32_t>(b, opt + 36, 0x300); },
       "FileAlignment 768 is not a power of two"},
      {"no sections", [](std::string& b) { Put<std::uint16_t>(b, 0x46, 0); }, "no sections"},
      {"section table past the headers", [](std::string& b) { Put<std::uint16_t>(b, 0x46, 9); },
       "the section table runs past the headers"},
      {"raw data far off", [data](std::string& b) { Put<std::uint32_t>(b, data + 20, 0xFFFFFF00); },
       "section 2 (.data) ends at byte 4294967552, past the end of the file"},
      {"section past the image", [data](std::string& b) { Put<std::uint32_t>(b, data + 8, 0x2000); },
       "section 2 (.data) lies past SizeOfImage"},
      {"sections out of order", [data](std::string& b) { Put<std::uint32_t>(b, data + 12, 0x1000); },
       "section 2 (.data) is out of order"},
      {"import directory outside",
       [opt](std::string& b) {
         // Directory 1's RVA 0x2F00 with size 0x200 ends at 0x3100, past SizeOfImage 0x3000.
         Put<std::uint32_t>(b, opt + 96 + 8, 0x2F00);
         Put<std::uint32_t>(b, opt + 100 + 8, 0x200);
       },
       "data directory 1 lies outside the image"},
  };
  for (const auto& c : cases) {
    // A fresh DLL per case keeps each damage alone.
    std::string b = SmallDll();
    c.breakIt(b);
    std::string why = CheckPeFile(b, kPeI386);
    EXPECT_NE(why.find(c.message), std::string::npos) << c.name << ": got \"" << why << "\"";
  }
}

}  // namespace
}  // namespace host
