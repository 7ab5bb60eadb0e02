// Each built .gau read as the simulator reads it: loaded with LoadLibraryA,
// its two exports found by name, its records read word by word at the
// positions of the field tables (not through this build's structs), its
// entry point and its bitmap resources. Runs under wine.
#include <windows.h>

#include <gtest/gtest.h>

#include "host/loading/module_file.h"
#include "host/loading/module_loader.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

// One row per built module, from built_modules.inc. An empty string in either bitmap field means
// "none", and the bitmap test reads a first byte of 0 that way.
struct BuiltModule {
  const char* name;
  const char* path;
  const char* bitmap_dir;    // the files draw_bitmaps wrote for it and their list, or ""
  const char* bitmap_forms;  // its folder's table of the bitmaps it carries (tests/bitmap_forms.txt), or ""
};
// None in a build without modules.
const std::vector<BuiltModule> kModules = {
#include "built_modules.inc"
};

// The bitmap resources a module carries, from its folder's table: a module
// without one is held to the bitmaps its build draws.
struct BitmapRow {
  // id is the RT_BITMAP resource number. width, height and bits are compared with the resource's
  // BITMAPINFOHEADER only for rows read from a bitmap_forms table; rows taken from draw_bitmaps's
  // list carry zeros there.
  int id, width, height, bits;
};

using Word = std::uint32_t;

// A loaded module and the ranges of its image, so that every reference read
// from the records can be checked to point into it before it is followed.
class Image {
 public:
  // If LoadLibraryA fails, base_ stays 0, nt_ stays null and sections_ stays empty, so Data and
  // Code return false; nt() is then null, which is why callers assert module() first. Otherwise
  // each section's mapped range is stored as absolute addresses, with a flag for whether it is
  // executable.
  explicit Image(const char* path) : module_(LoadLibraryA(path)) {
    if (!module_) return;
    base_ = reinterpret_cast<std::uintptr_t>(module_);
    nt_ = reinterpret_cast<const IMAGE_NT_HEADERS32*>(
        base_ + reinterpret_cast<const IMAGE_DOS_HEADER*>(base_)->e_lfanew);
    const IMAGE_SECTION_HEADER* s = IMAGE_FIRST_SECTION(nt_);
    for (int i = 0; i < nt_->FileHeader.NumberOfSections; ++i, ++s)
      sections_.push_back({base_ + s->VirtualAddress, base_ + s->VirtualAddress + s->Misc.VirtualSize,
                           (s->Characteristics & IMAGE_SCN_MEM_EXECUTE) != 0});
  }
  // Copying is deleted, so only one Image frees a given load.
  ~Image() {
    if (module_) FreeLibrary(module_);
  }
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

  HMODULE module() const { return module_; }
  const IMAGE_NT_HEADERS32* nt() const { return nt_; }
  std::uintptr_t base() const { return base_; }

  // True only when the whole range [address, address + bytes) lies inside a single section. For
  // example, Data(linkage, 28) covers Linkage's seven words, and a range that crosses from one
  // section into the next is rejected.
  bool Data(Word address, std::size_t bytes) const {
    for (const Section& s : sections_)
      if (address >= s.begin && address + bytes <= s.end) return true;
    return false;
  }
  // Used for every function pointer read from the records. A null pointer fails, because every
  // section begins at base_ plus its offset.
  bool Code(Word address) const {
    for (const Section& s : sections_)
      if (s.exec && address >= s.begin && address < s.end) return true;
    return false;
  }
  // Word n (from 1) of the record at address.
  Word At(Word address, int n) const { return reinterpret_cast<const Word*>(address)[n - 1]; }
  // Only the first byte is checked against the sections; the string is then read up to its NUL.
  std::string Text(Word address) const {
    return Data(address, 1) ? reinterpret_cast<const char*>(address) : "<outside>";
  }

  // Walks the export directory's name-pointer table and turns each RVA into a string. The PE
  // format keeps that table sorted, so "ImportTable" comes before "Linkage". The result is empty
  // when the module has no export directory.
  std::vector<std::string> ExportNames() const {
    std::vector<std::string> names;
    const IMAGE_DATA_DIRECTORY& d = nt_->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (!d.VirtualAddress) return names;
    auto* dir = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base_ + d.VirtualAddress);
    auto* rvas = reinterpret_cast<const DWORD*>(base_ + dir->AddressOfNames);
    for (DWORD i = 0; i < dir->NumberOfNames; ++i)
      names.emplace_back(reinterpret_cast<const char*>(base_ + rvas[i]));
    return names;
  }

 private:
  // begin is inclusive and end is exclusive, both absolute addresses in the loaded image.
  struct Section {
    std::uintptr_t begin, end;
    bool exec;
  };
  HMODULE module_;
  std::uintptr_t base_ = 0;
  const IMAGE_NT_HEADERS32* nt_ = nullptr;
  std::vector<Section> sections_;
};

// Reads every record reached from Linkage by word position, as the field
// tables give them, and records each deviation as a test failure.
class RecordWalk {
 public:
  // Holds a reference to the Image, so the Image must outlive the walk. module is only used to
  // label traces.
  RecordWalk(const Image& image, const char* module) : img_(image), module_(module) {}

  // Words 1–6 of Linkage are its fixed fields and word 7 onward is the null-ended gauge list. The
  // header version is taken from the first gauge, and Gauge then holds every other gauge to it. An
  // ASSERT failing here returns from Module only.
  void Module(Word linkage, Word imports) {
    ASSERT_TRUE(img_.Data(linkage, 7 * 4));
    EXPECT_EQ(img_.At(linkage, 1), 0x13u) << "linkage_id";
    EXPECT_TRUE(img_.Code(img_.At(linkage, 2))) << "module_init";
    EXPECT_TRUE(img_.Code(img_.At(linkage, 3))) << "module_deinit";
    EXPECT_EQ(img_.At(linkage, 4), 0u) << "flags";
    EXPECT_EQ(img_.At(linkage, 5), 0u) << "status";
    std::vector<Word> gauges;
    // Data(linkage, 4 * n + 4) covers word n + 1, which is the next word the loop condition reads.
    // Word 7 is already covered by the 28-byte check above.
    for (int n = 7; img_.At(linkage, n); ++n) {
      ASSERT_TRUE(img_.Data(linkage, 4 * n + 4)) << "gauge list without its null end";
      gauges.push_back(img_.At(linkage, n));
    }
    // Needed before gauges[0] is read.
    ASSERT_FALSE(gauges.empty());
    version_ = img_.At(gauges[0], 1);
    ASSERT_TRUE(version_ == 700 || version_ == 800) << "header_version " << version_;
    EXPECT_EQ(img_.At(linkage, 6), version_ == 700 ? 0u : 0x900u) << "module_version";
    // Import pairs before the host writes anything: 0x0F (and 0x02 in a
    // version-700 module), then the end pair; every table null.
    std::vector<Word> expected = {0x0F, 0};
    // Inserting at index 1 gives {0x0F, 0x02, 0} for version 700; version 800 keeps {0x0F, 0}.
    if (version_ == 700) expected.insert(expected.begin() + 1, 0x02);
    for (std::size_t i = 0; i < expected.size(); ++i) {
      // Pair i sits at words 1 + 2i (id) and 2 + 2i (table). For example, i = 1 reads words 3 and
      // 4.
      EXPECT_EQ(img_.At(imports, 1 + 2 * int(i)), expected[i]) << "import pair " << i + 1;
      EXPECT_EQ(img_.At(imports, 2 + 2 * int(i)), 0u) << "import pair " << i + 1 << " table";
    }
    // Runs only after version_ is set; resource_ids gathers the ids of all gauges together.
    for (Word g : gauges) Gauge(g);
  }

  // Filled by Elements for static images (kind 0) and icons (kind 4). The registration test then
  // looks up each id with FindResourceA.
  std::set<int> resource_ids;  // every bitmap number an element names

 private:
  // The gauge header is 23 words. Word 2 is the name, word 3 the root list, words 4–10 routines,
  // word 12 the default width (checked as a signed, positive value), word 21 the mouse list and
  // word 22 an optional service callback. An ASSERT failing here skips only this gauge.
  void Gauge(Word g) {
    ASSERT_TRUE(img_.Data(g, 23 * 4));
    const std::string name = img_.Text(img_.At(g, 2));
    SCOPED_TRACE(std::string(module_) + "!" + name);
    EXPECT_EQ(img_.At(g, 1), version_) << "every gauge of a module has its header version";
    for (int n = 4; n <= 10; ++n) EXPECT_TRUE(img_.Code(img_.At(g, n))) << "routine in word " << n;
    Zero(g, {11, 13, 14, 15, 16, 17, 18, 19, 20, 23}, "header");
    EXPECT_GT(static_cast<std::int32_t>(img_.At(g, 12)), 0) << "default_width";
    Word service = img_.At(g, 22);
    EXPECT_TRUE(service == 0 || img_.Code(service)) << "service_callback";
    Word root = img_.At(g, 3);
    // 8 bytes hold the root list's single element pointer and its null end.
    ASSERT_TRUE(img_.Data(root, 8));
    EXPECT_EQ(img_.At(root, 2), 0u) << "root_list holds exactly one element";
    EXPECT_EQ(img_.At(img_.At(root, 1), 1), 0u) << "the root element is a static image";
    Elements(root, 0);
    MouseList(img_.At(g, 21));
  }

  // Walks a null-ended list of element pointers. Every element is first checked for 15 words; then
  // its kind (word 1) sets the full size: 24 words for a static image, 79 or 81 for a string (by
  // version) and 35 for an icon. Word 11 is a child list, walked recursively; the depth limit of
  // 64 stops a list that leads back into itself.
  void Elements(Word list, int depth) {
    ASSERT_LT(depth, 64);
    for (int i = 1;; ++i) {
      // Checks word i before it is read.
      ASSERT_TRUE(img_.Data(list, 4 * i));
      Word e = img_.At(list, i);
      if (!e) return;
      ASSERT_TRUE(img_.Data(e, 15 * 4));
      SCOPED_TRACE("element at depth " + std::to_string(depth) + ", kind " + std::to_string(img_.At(e, 1)));
      Zero(e, {5, 6, 7, 8, 10, 12, 14, 15}, "element");
      EXPECT_TRUE(img_.Data(img_.At(e, 9), 4)) << "gauge";
      switch (img_.At(e, 1)) {
        case 0:
          ASSERT_TRUE(img_.Data(e, 24 * 4));
          resource_ids.insert(static_cast<int>(img_.At(e, 2)));
          Zero(e, {3, 4, 16, 17, 18, 19, 20, 21, 22, 23, 24}, "static image");
          break;
        case 2: {
          // A version-800 string element has two more words, 80 and 81, and both must be zero.
          const int words = version_ == 800 ? 81 : 79;
          ASSERT_TRUE(img_.Data(e, words * 4));
          EXPECT_EQ(img_.At(e, 2), 0xFFFFFFFFu) << "resource_id -1";
          EXPECT_EQ(img_.At(e, 13), 0x6u) << "image_flags";
          // Three seven-word slots begin at words 16, 23 and 30, so words 17–22, 24–29 and 31–36
          // must be zero. The Zero list that follows starts at 37.
          Variables(e, 16, 3);
          Zero(e, {37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 51,
                   52, 56, 57, 58, 59, 60, 61, 62, 75, 76, 77, 78},
               "string element (text included: the host provides the buffer)");
          if (version_ == 800) Zero(e, {80, 81}, "version-800 string element");
          EXPECT_EQ(img_.At(e, 55), 0x5C5C5Cu) << "highlight_colour";
          // The face starts at word 63 (byte offset 62 × 4). A NUL must fall within its 32 bytes
          // before it is read as a std::string.
          const char* face = reinterpret_cast<const char*>(e + 62 * 4);
          EXPECT_NE(std::memchr(face, 0, 32), nullptr) << "font_face is NUL-terminated";
          EXPECT_TRUE(std::string(face) == "Courier New" || std::string(face) == "Quartz") << face;
          EXPECT_EQ(img_.At(e, 72), 1u) << "font_charset";
          EXPECT_EQ(img_.At(e, 73), 0x25u) << "text_format";
          EXPECT_TRUE(img_.Code(img_.At(e, 79))) << "callback";
          break;
        }
        case 4: {
          ASSERT_TRUE(img_.Data(e, 35 * 4));
          EXPECT_EQ(version_, 800u) << "icons only in version-800 modules";
          resource_ids.insert(static_cast<int>(img_.At(e, 2)));
          // One slot at word 16, so words 17–22 must be zero.
          Variables(e, 16, 1);
          Zero(e, {23, 25, 26, 27, 28, 30, 31, 32, 33, 35}, "icon");
          EXPECT_EQ(img_.At(e, 24), 3u) << "switch_kind";
          EXPECT_TRUE(img_.At(e, 29) == 1 || img_.At(e, 29) == 2) << "image_count";
          EXPECT_TRUE(img_.Code(img_.At(e, 34))) << "callback";
          break;
        }
        default:
          // Returns without following this element's child list or the rest of its list.
          ADD_FAILURE() << "element kind " << img_.At(e, 1);
          return;
      }
      // Reached after every known kind's checks; the child list is walked one level deeper.
      if (Word next = img_.At(e, 11)) Elements(next, depth + 1);
    }
  }

  // count seven-word slots from word `first`: token, then host words only.
  void Variables(Word e, int first, int count) {
    for (int v = 0; v < count; ++v) {
      // w is the slot's token word and is left unchecked. For example, first = 16 and v = 2 give w
      // = 30 and zeros at 31–36.
      int w = first + 7 * v;
      Zero(e, {w + 1, w + 2, w + 3, w + 4, w + 5, w + 6}, "variable slot (raw, value and host words)");
    }
  }

  // Entries are 11 words each, laid end to end and ended by kind 0. Kind 1 opens a parent and kind
  // 3 closes one, so depth must be back at 0 at the end. Children (kind 2) need a handler in code
  // and a nonzero event mask, and tooltips (kind 4) need readable text. Words 9 and 11 must be
  // zero in every entry, including the end entry.
  void MouseList(Word list) {
    // Repeated for each entry in the loop; this first check fails the test before the loop starts.
    ASSERT_TRUE(img_.Data(list, 11 * 4));
    int depth = 0;
    for (Word a = list;; a += 11 * 4) {
      ASSERT_TRUE(img_.Data(a, 11 * 4)) << "mouse list without its end entry";
      Word kind = img_.At(a, 1);
      Zero(a, {9, 11}, "mouse area");
      if (kind == 0) {
        EXPECT_EQ(depth, 0) << "end of list inside an open parent";
        return;
      }
      if (kind == 1) ++depth;
      if (kind == 3) --depth;
      if (kind == 2) {
        EXPECT_TRUE(img_.Code(img_.At(a, 10))) << "child handler";
        EXPECT_NE(img_.At(a, 8), 0u) << "child event_mask";
      }
      if (kind == 4) {
        EXPECT_FALSE(img_.Text(img_.At(a, 10)).empty()) << "tooltip text";
      }
      if (kind == 1 || kind == 3) {
        EXPECT_EQ(img_.At(a, 10), 0u) << "parent handler";
      }
    }
  }

  // Reports one failure per nonzero word, labelled with what and the word number. It does no
  // bounds check of its own and relies on the caller's size assertion.
  void Zero(Word record, std::initializer_list<int> words, const char* what) {
    for (int n : words) EXPECT_EQ(img_.At(record, n), 0u) << what << " word " << n;
  }

  const Image& img_;
  const char* module_;
  // Stays 0 until Module reads it from the first gauge; Gauge and Elements compare against it.
  Word version_ = 0;
};

// The exit code 7 shows that the thread ran to its end.
DWORD WINAPI ThreadBody(LPVOID) { return 7; }

// Used with EnumResourceNamesA: out carries the vector's address. String-named resources are
// skipped, and returning TRUE continues the enumeration.
BOOL CALLBACK CollectBitmapNumber(HMODULE, LPCSTR, LPSTR name, LONG_PTR out) {
  if (IS_INTRESOURCE(name)) reinterpret_cast<std::vector<int>*>(out)->push_back(int(LOWORD(name)));
  return TRUE;
}

// Returns an empty vector when the file cannot be opened.
std::vector<unsigned char> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each module must export exactly these two undecorated names, in sorted order, as data in an i386
// DLL.
TEST(ModuleForm, ExportsExactlyLinkageAndImportTableUndecorated) {
  for (const BuiltModule& m : kModules) {
    SCOPED_TRACE(m.name);
    Image img(m.path);
    ASSERT_TRUE(img.module()) << "LoadLibraryA failed: " << GetLastError();
    std::vector<std::string> names = img.ExportNames();
    EXPECT_EQ(names, (std::vector<std::string>{"ImportTable", "Linkage"}));
    auto linkage = reinterpret_cast<std::uintptr_t>(GetProcAddress(img.module(), "Linkage"));
    auto imports = reinterpret_cast<std::uintptr_t>(GetProcAddress(img.module(), "ImportTable"));
    // 28 bytes are Linkage's seven fixed words. 16 bytes are two import pairs, the shortest table
    // Module accepts (version 800: 0x0F and the end pair).
    EXPECT_TRUE(img.Data(linkage, 28) && !img.Code(linkage)) << "Linkage is data of the module";
    EXPECT_TRUE(img.Data(imports, 16) && !img.Code(imports)) << "ImportTable is data of the module";
    EXPECT_EQ(img.nt()->FileHeader.Machine, IMAGE_FILE_MACHINE_I386);
    EXPECT_TRUE(img.nt()->FileHeader.Characteristics & IMAGE_FILE_DLL);
  }
}

// The host checks a module file's PE form before LoadLibrary maps it: each
// built file passes, and one cut short is refused with the section it loses.
TEST(ModuleForm, TheHostRefusesAModuleFileCutShort) {
  // CheckPeFile's empty result means the file passed. Then half of the file is written out, and
  // Load must throw a LoadError naming both the cut file and its size. The cut file is removed
  // whether or not it loaded.
  for (const BuiltModule& m : kModules) {
    SCOPED_TRACE(m.name);
    std::vector<unsigned char> bytes = ReadFile(m.path);
    const std::string_view file(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    EXPECT_EQ(host::CheckPeFile(file, host::kPeI386), "");
    // Named per module, in the working directory, so one module's cut file never overwrites
    // another's.
    const std::string cut = std::string("cut_") + m.name + ".gau";
    // For example, an 8192-byte module gives a 4096-byte file, and the message must say "(4096
    // bytes)".
    std::ofstream(cut, std::ios::binary).write(file.data(), static_cast<std::streamsize>(file.size() / 2));
    try {
      host::LoadedModule::Load(cut);
      ADD_FAILURE() << "a cut module loaded";
    } catch (const host::LoadError& e) {
      const std::string why = e.what();
      // rfind(prefix, 0) == 0 checks that the message starts with the prefix.
      EXPECT_EQ(why.rfind(cut + ": section ", 0), 0u) << why;
      EXPECT_NE(why.find("past the end of the file (" + std::to_string(file.size() / 2) + " bytes)"),
                std::string::npos)
          << why;
    }
    std::remove(cut.c_str());
  }
}

TEST(ModuleForm, RecordsReadWordByWordAsTheFieldTablesPlaceThem) {
  for (const BuiltModule& m : kModules) {
    SCOPED_TRACE(m.name);
    Image img(m.path);
    ASSERT_TRUE(img.module());
    RecordWalk walk(img, m.name);
    // The cast to the 32-bit Word compiles only where pointers are 32 bits wide, so this test runs
    // in a 32-bit process, as the i386 modules need.
    walk.Module(reinterpret_cast<Word>(GetProcAddress(img.module(), "Linkage")),
                reinterpret_cast<Word>(GetProcAddress(img.module(), "ImportTable")));
    // Resource type 2 is RT_BITMAP.
    for (int id : walk.resource_ids)
      EXPECT_TRUE(FindResourceA(img.module(), MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(2)))
          << "an element names bitmap " << id << ", which the module does not hold";
  }
}

TEST(ModuleForm, EntryPointSucceedsForEveryNotification) {
  for (const BuiltModule& m : kModules) {
    SCOPED_TRACE(m.name);
    // Two rounds check that attaching succeeds again after an unload.
    for (int round = 0; round < 2; ++round) {  // loaded, unloaded and loaded again
      HMODULE module = LoadLibraryA(m.path);
      ASSERT_TRUE(module) << "process attach refused: " << GetLastError();
      auto base = reinterpret_cast<std::uintptr_t>(module);
      auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(
          base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
      using Entry = BOOL(WINAPI*)(HINSTANCE, DWORD, LPVOID);
      // The entry point is an RVA, added to the module's base address.
      auto entry = reinterpret_cast<Entry>(base + nt->OptionalHeader.AddressOfEntryPoint);
      EXPECT_TRUE(entry(module, DLL_THREAD_ATTACH, nullptr));
      EXPECT_TRUE(entry(module, DLL_THREAD_DETACH, nullptr));
      // a real thread: the loader sends thread attach and detach
      HANDLE thread = CreateThread(nullptr, 0, ThreadBody, nullptr, 0, nullptr);
      ASSERT_TRUE(thread);
      WaitForSingleObject(thread, INFINITE);
      DWORD code = 0;
      GetExitCodeThread(thread, &code);
      CloseHandle(thread);
      EXPECT_EQ(code, 7u);
      EXPECT_TRUE(FreeLibrary(module));
    }
  }
}

// held lists the numeric bitmap resources the module carries. rows comes from the bitmap_forms
// table when there is one, and otherwise from draw_bitmaps's list. Each row must be an
// uncompressed DIB that is byte for byte the drawn file, and the sorted numbers must match
// exactly, so an extra or a missing resource fails.
TEST(ModuleForm, BitmapResourcesAreTheDrawnBitmapsUnderTheirNumbers) {
  for (const BuiltModule& m : kModules) {
    SCOPED_TRACE(m.name);
    Image img(m.path);
    ASSERT_TRUE(img.module());
    std::vector<int> held;
    EnumResourceNamesA(img.module(), MAKEINTRESOURCEA(2), CollectBitmapNumber,
                       reinterpret_cast<LONG_PTR>(&held));
    std::vector<BitmapRow> rows;
    // An empty path means the module has no table.
    const bool in_table = *m.bitmap_forms != 0;
    if (in_table) {
      // "<number> <width> <height> <bits>" a line; '#' begins a comment
      const std::vector<unsigned char> forms = ReadFile(m.bitmap_forms);
      ASSERT_FALSE(forms.empty()) << "cannot read " << m.bitmap_forms;
      std::istringstream table(std::string(forms.begin(), forms.end()));
      for (std::string line; std::getline(table, line);) {
        if (line.empty() || line[0] == '#') continue;
        BitmapRow row{};
        std::istringstream fields(line);
        ASSERT_TRUE(fields >> row.id >> row.width >> row.height >> row.bits)
            << m.bitmap_forms << ": " << line;
        rows.push_back(row);
      }
    } else {
      // draw_bitmaps's list of what it drew: "<number> <file>" a line
      const std::vector<unsigned char> drawn =
          *m.bitmap_dir ? ReadFile(std::string(m.bitmap_dir) + "/bitmaps.txt") : std::vector<unsigned char>();
      std::istringstream list(std::string(drawn.begin(), drawn.end()));
      for (std::string line; std::getline(list, line);)
        if (int id = std::atoi(line.c_str())) rows.push_back({id, 0, 0, 0});
    }
    std::vector<int> listed;
    for (const BitmapRow& row : rows) {
      listed.push_back(row.id);
      SCOPED_TRACE("bitmap " + std::to_string(row.id));
      HRSRC found = FindResourceA(img.module(), MAKEINTRESOURCEA(row.id), MAKEINTRESOURCEA(2));
      ASSERT_TRUE(found);
      const DWORD size = SizeofResource(img.module(), found);
      auto* dib = static_cast<const unsigned char*>(LockResource(LoadResource(img.module(), found)));
      ASSERT_TRUE(dib && size >= sizeof(BITMAPINFOHEADER));
      BITMAPINFOHEADER info;
      // Copied rather than cast, so no alignment of the resource bytes is assumed.
      std::memcpy(&info, dib, sizeof info);
      if (in_table) {
        EXPECT_EQ(info.biWidth, row.width);
        // abs, because a negative biHeight marks a top-down DIB.
        EXPECT_EQ(std::abs(info.biHeight), row.height);
        EXPECT_EQ(info.biBitCount, row.bits);
      }
      EXPECT_EQ(info.biCompression, DWORD(BI_RGB)) << "uncompressed";
      // the very bytes draw_bitmaps wrote, less the 14-byte file header
      std::vector<unsigned char> file =
          ReadFile(std::string(m.bitmap_dir) + "/" + std::to_string(row.id) + ".bmp");
      ASSERT_GT(file.size(), 14u) << "no drawn file in " << m.bitmap_dir;
      // An RT_BITMAP resource holds the DIB without the 14-byte BITMAPFILEHEADER, so it must equal
      // the .bmp from byte 14 on.
      EXPECT_EQ(std::vector<unsigned char>(dib, dib + size),
                std::vector<unsigned char>(file.begin() + 14, file.end()));
    }
    std::sort(held.begin(), held.end());
    std::sort(listed.begin(), listed.end());
    // Sorted so that the order of enumeration and the order of the table rows do not matter.
    EXPECT_EQ(held, listed) << "the module holds exactly the bitmaps of its table rows";
  }
}

}  // namespace
