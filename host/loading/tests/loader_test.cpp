// The host refuses a module that breaks a rule, naming the rule, and never
// reads outside the module while checking it. The records under test live in
// this test program, so the checks see them as "the module".
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>

#include "host/loading/module_loader.h"
#include "host/loading/module_platform.h"
#include "host/sim/module_info.h"

namespace host {
namespace {

// The image_flags of each kind of element, as the modules set them.
constexpr std::uint32_t kFace = kImageBlackTransparent, kText = kImageErase | kImageBright,
                        kIcon = kImageBlackTransparent | kImageErase;

// These functions exist only to be non-null function addresses inside this test program's code,
// where the checks look for the module's routines.
std::int32_t GAUGE_CALL Routine() { return 1; }
std::int32_t GAUGE_CALL WordRoutine(std::uint32_t) { return 1; }
void GAUGE_CALL Nothing() {}
double GAUGE_CALL Text(StringElement*) { return 0; }
double GAUGE_CALL Icon(IconElement*) { return 0; }
std::int32_t GAUGE_CALL Zone(void*, std::uint32_t) { return 1; }

alignas(4) const unsigned char tiny_dib[40 + 2 * 12] = {40, 0, 0, 0, 4, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24};
// 4 x 1, 8-bit, a palette of two colours, and a pixel that names entry 5.
alignas(4) const unsigned char short_palette_dib[40 + 2 * 4 + 4] = {
    40, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0, 1, 0, 8, 0, 0, 0, 0,   0,   0,   0, 0, 0, 0, 0,
    0,  0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 0, 0, 1, 5, 0};
// The bitmap lookup handed to CheckModule. Id 101 gives the short-palette bitmap, 100 gives
// tiny_dib, and any other id returns nullptr. For example, 999 returns nullptr, which the "face
// bitmap" case expects to be refused. The size is written even when nothing is returned.
const unsigned char* Bitmaps(std::int32_t id, std::uint32_t* size) {
  if (id == 101) {
    *size = sizeof short_palette_dib;
    return short_palette_dib;
  }
  *size = sizeof tiny_dib;
  return id == 100 ? tiny_dib : nullptr;
}

// A well-formed version-800 module: face -> {text, icon}, one click zone.
struct Rig {
  ModuleLinkage<1> linkage;
  ImportPair imports[2];
  GaugeHeader header;
  StaticImage face;
  StringElement800 text;
  IconElement icon;
  // Reset leaves root[1] null, so the list holds one element. The "two roots" case fills that
  // slot.
  ElementBase* root[2];
  // children[2] stays null and ends the list of the face's two children.
  ElementBase* children[3];
  // mouse[4] is left zeroed, after the end-of-list entry.
  MouseArea mouse[5];

  // Assigning a fresh Rig first undoes whatever the previous case broke. The pointers that follow
  // all aim into this same global object.
  void Reset() {
    *this = Rig{};
    linkage = {{kLinkageId, Nothing, Nothing, 0, 0, 0x900}, {&header, nullptr}};
    imports[0] = {kImportServiceTable, nullptr};
    header = {kHeaderVersion800, "rig", root, Routine, WordRoutine, Routine, Routine, WordRoutine, Routine,
              Routine,           0,     4,    {},      mouse,       nullptr, 0,       {}};
    // Resource 100 is one that Bitmaps serves, so the face has a bitmap to check.
    face.base = {kStaticImageKind, 100, 0, 0, {}, &header, 0, children, nullptr, kFace, {}};
    text.element.base = {kStringElementKind, -1, 0, 0, {}, &header, 0, nullptr, nullptr, kText, {}};
    text.element.callback = Text;
    icon.base = {kIconElementKind, 100, 0, 0, {}, &header, 0, nullptr, nullptr, kIcon, {}};
    icon.image_count = 2;
    icon.callback = Icon;
    root[0] = &face.base;
    children[0] = &text.element.base;
    children[1] = &icon.base;
    // The list is one parent group holding one clickable child, closed by an end-of-parent entry
    // and then an end-of-list entry.
    mouse[0] = {kAreaParent, 0, 0, 0, 0, -1, 0, 0, 0, {nullptr}, 0};
    mouse[1] = {kAreaChild, 0, 0, 4, 2, 5, 0, MouseClick, 0, {Zone}, 0};
    mouse[2] = {kAreaEndOfParent, 0, 0, 0, 0, -1, 0, 0, 0, {nullptr}, 0};
    mouse[3] = {kAreaEndOfList, 0, 0, 0, 0, -1, 0, 0, 0, {nullptr}, 0};
  }
  std::string Check() {
    // rig is a global, so Containing(&linkage) yields this program's own segments, and every
    // record checked counts as inside "the module".
    return CheckModule(&linkage.head, imports, Bitmaps, ObjectMemory::Containing(&linkage));
  }
};
// This is static storage rather than stack memory, so its address lies in a loaded segment of the
// program.
Rig rig;
// Allocated with new, so it lies on the heap outside every loaded segment, for the "header
// elsewhere" case.
GaugeHeader* const heap_header = new GaugeHeader{};

TEST(CheckModule, AcceptsAWellFormedModule) {
  rig.Reset();
  EXPECT_EQ(rig.Check(), "");
}

TEST(CheckModule, RefusesEachBrokenRuleByName) {
  const struct {
    const char* name;
    std::function<void(Rig&)> breakIt;
    const char* message;
  } cases[] = {
      {"linkage id", [](Rig& r) { r.linkage.head.linkage_id = 0x12; }, "linkage_id is 0x12, not 0x13"},
      {"no gauges", [](Rig& r) { r.linkage.gauges[0] = nullptr; }, "gauge list is empty"},
      {"header version", [](Rig& r) { r.header.header_version = 900; },
       "header_version 900 (700 or 800 expected)"},
      {"routine missing", [](Rig& r) { r.header.update = nullptr; }, "a gauge routine is missing"},
      {"two roots", [](Rig& r) { r.root[1] = &r.icon.base; }, "root_list holds more than one element"},
      {"root is text", [](Rig& r) { r.root[0] = &r.text.element.base; },
       "the root element is not a static image"},
      {"unknown kind", [](Rig& r) { r.text.element.base.kind = 3; }, "element kind 3 (0, 2 or 4 expected)"},
      {"tree loop", [](Rig& r) { r.text.element.base.next_list = r.root; }, "loops back on itself"},
      {"icon in 700", [](Rig& r) { r.header.header_version = 700; },
       "an icon element in a version-700 gauge"},
      {"text callback", [](Rig& r) { r.text.element.callback = nullptr; },
       "a string element has no callback"},
      {"font face", [](Rig& r) { std::memset(r.text.element.font_face, 'x', 32); },
       "font_face is not NUL-terminated"},
      {"icon images", [](Rig& r) { r.icon.image_count = 0; }, "image_count is out of range"},
      {"foreign owner", [](Rig& r) { r.icon.base.gauge = nullptr; }, "gauge is not a gauge of the module"},
      {"face bitmap", [](Rig& r) { r.face.base.resource_id = 999; }, "static image 999 has no bitmap"},
      {"palette", [](Rig& r) { r.face.base.resource_id = 101; },
       "bitmap 101: a pixel names palette entry 5 of 2"},
      {"service pair", [](Rig& r) { r.imports[0].import_id = 5; }, "no pair 0x0F"},
      {"header elsewhere", [](Rig& r) { r.linkage.gauges[0] = heap_header; },
       "header lies outside the module"},
      {"mouse opens", [](Rig& r) { r.mouse[0].area_kind = kAreaChild; }, "does not open with a parent"},
      {"mouse unclosed", [](Rig& r) { r.mouse[2].area_kind = kAreaEndOfList; }, "ends inside an open parent"},
      {"mouse two groups", [](Rig& r) { r.mouse[3].area_kind = kAreaParent; },
       "more than one outer parent group"},
      {"child handler", [](Rig& r) { r.mouse[1].handler.callback = nullptr; }, "a child area has no handler"},
      {"mouse kind", [](Rig& r) { r.mouse[1].area_kind = 9; }, "area_kind 9 (0 to 4 expected)"},
      // Found by module_records_fuzz: records read in place at an odd address.
      {"element off its boundary",
       [](Rig& r) { r.children[0] = reinterpret_cast<ElementBase*>(reinterpret_cast<char*>(&r.text) + 2); },
       "an element is not aligned"},
      {"element list off its boundary",
       [](Rig& r) {
         // Four bytes into the pointer array is off the 8-byte boundary a pointer has on x86-64.
         r.face.base.next_list = reinterpret_cast<ElementList>(reinterpret_cast<char*>(r.children) + 4);
       },
       "an element list is not aligned"},
      {"mouse list off its boundary",
       [](Rig& r) {
         r.header.mouse_list = reinterpret_cast<const MouseArea*>(reinterpret_cast<char*>(r.mouse) + 1);
       },
       "mouse_list is not aligned"},
  };
  // Each case starts from a fresh rig, breaks one rule, and expects the message naming it.
  for (const auto& c : cases) {
    rig.Reset();
    c.breakIt(rig);
    std::string why = rig.Check();
    // A substring match lets the checker add context around the message.
    EXPECT_NE(why.find(c.message), std::string::npos) << c.name << ": got \"" << why << "\"";
  }
}

// Load throws LoadError for both files, and each message must begin with the path. libm opens
// normally but does not export Linkage.
TEST(LoadedModule, NamesTheFileWhenItCannotBeUsed) {
  const struct {
    const char* path;
    const char* message;
  } cases[] = {
      {"/nonexistent/gauge.so", "/nonexistent/gauge.so: cannot load"},
      {"/lib/x86_64-linux-gnu/libm.so.6", "/lib/x86_64-linux-gnu/libm.so.6: exports no Linkage"},
  };
  for (const auto& c : cases) {
    try {
      LoadedModule::Load(c.path);
      ADD_FAILURE() << c.path << " loaded";
    } catch (const LoadError& e) {
      // rfind(message, 0) returns 0 only when the text starts with message.
      EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
    }
  }
}

// A module cut short would be mapped past the end of its file, and the first
// touch of the missing bytes would stop the host with a bus error.
TEST(LoadedModule, RefusesAModuleFileCutShortBeforeMappingIt) {
  std::ifstream in(TEST_MODULES_DIR "/pair_fixture.so", std::ios::binary);
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const std::string cut = testing::TempDir() + "/cut_pair_fixture.so";
  // Only the first 5000 bytes are written, so segment 0 of the cut file ends past its end.
  std::ofstream(cut, std::ios::binary).write(bytes.data(), 5000);
  // The unary + turns each captureless lambda into a plain function pointer, so the braced list
  // has a single element type. Both Load and CheckApart must refuse the file.
  for (auto load : {+[](const std::string& p) { LoadedModule::Load(p); },
                    +[](const std::string& p) { LoadedModule::CheckApart(p); }}) {
    try {
      load(cut);
      ADD_FAILURE() << "a cut module loaded";
    } catch (const LoadError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(cut + ": segment 0 (LOAD) ends at byte ", 0), 0u) << e.what();
      EXPECT_NE(std::string(e.what()).find("past the end of the file (5000 bytes)"), std::string::npos)
          << e.what();
    }
  }
}

// No check of the file vouches for the code the system's loader runs while
// opening it; checked apart, a module whose start-up code faults is refused.
TEST(LoadedModule, CheckApartRefusesAModuleWhoseStartUpFaults) {
  const std::string path = TEST_MODULES_DIR "/startup_fault_fixture.so";
  try {
    // The faulting start-up runs in the child of RunApart, so this process survives to see the
    // LoadError.
    LoadedModule::CheckApart(path);
    ADD_FAILURE() << "the module was taken";
  } catch (const LoadError& e) {
    EXPECT_EQ(std::string(e.what()).rfind(path + ": loading it ", 0), 0u) << e.what();
    EXPECT_NE(std::string(e.what()).find("start-up code"), std::string::npos) << e.what();
  }
  // After the refusal, the same call still accepts a sound module.
  EXPECT_EQ(LoadedModule::CheckApart(TEST_MODULES_DIR "/pair_fixture.so"), 2u);
}

TEST(LoadedModule, LoadsEveryBuiltModuleWithItsFaceBitmaps) {
  // Every module built into the fixtures directory is listed, and exactly two are expected.
  const std::vector<ModuleInfo> modules = ModulesIn(TEST_MODULES_DIR, ModuleFileSuffix());
  ASSERT_EQ(modules.size(), 2u);
  for (const ModuleInfo& module : modules) {
    const std::string& name = module.module;
    auto m = LoadedModule::Load(std::string(TEST_MODULES_DIR "/") + name + ModuleFileSuffix());
    ASSERT_FALSE(m->gauges().empty()) << name;
    for (GaugeHeader* g : m->gauges()) {
      Bitmap face;
      // The face is the first element of root_list, so its resource_id must have a bitmap.
      EXPECT_TRUE(m->FindBitmap(g->root_list[0]->resource_id, &face)) << g->name;
    }
  }
}

// The face its recipe draws (host/test_support/modules/dial_bitmaps.cpp),
// under the number the recipe gives, and nothing under another.
TEST(LoadedModule, FaceIsTheBitmapItsRecipeDraws) {
  auto m = LoadedModule::Load(TEST_MODULES_DIR "/dial_fixture.so");
  Bitmap face;
  ASSERT_TRUE(m->FindBitmap(100, &face));
  EXPECT_EQ(face.width, 74);
  EXPECT_EQ(face.height, 52);
  EXPECT_EQ(face.bits_per_pixel, 24);
  // Rgb packs a pixel as 0xRRGGBB, so frame and outline share one colour and ground and interior
  // share another.
  EXPECT_EQ(face.Rgb(0, 0), 0xD7D7C6u) << "frame";
  EXPECT_EQ(face.Rgb(1, 1), 0x202020u) << "ground";
  EXPECT_EQ(face.Rgb(3, 3), 0xD7D7C6u) << "window outline";
  EXPECT_EQ(face.Rgb(4, 4), 0x202020u) << "window interior";
  EXPECT_FALSE(m->FindBitmap(101, &face));
  // Each module answers only for its own bitmaps, even though the two fixtures are loaded in the
  // same process.
  EXPECT_FALSE(m->FindBitmap(200, &face)) << "pair_fixture's face, not this module's";
}

}  // namespace
}  // namespace host
