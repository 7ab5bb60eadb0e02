// The seven gauge routines of every gauge, driven without a host: a recording
// service table stands in the import pair, and each routine must make exactly
// one call, at its entry, with its own gauge's root element.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/gauge_records.h"
#include "framework/service_table.h"

namespace {

// One recorded service call: the entry number, the root element it received and its word, which is
// 0 for entries that take none.
struct Call {
  int entry;
  const void* root;
  std::uint32_t word;
};
// Shared by every recording entry and cleared after each gauge, so the indices always start at 0
// for the next gauge.
std::vector<Call> calls;

// Returns 100 + Entry so the test can check that each routine passes the service's result back
// unchanged.
template <int Entry>
std::int32_t GAUGE_CALL Plain(ElementBase* root) {
  calls.push_back({Entry, root, 0});
  return 100 + Entry;
}
template <int Entry>
std::int32_t GAUGE_CALL WithWord(ElementBase* root, std::uint32_t word) {
  calls.push_back({Entry, root, word});
  return 100 + Entry;
}

// Fills only entries 24 to 29 and 31, with 30 left unset, and leaves every other field zero.
ServiceTable RecordingTable() {
  ServiceTable t{};
  t.element_list_query = Plain<24>;
  t.element_list_install = WithWord<25>;
  t.element_list_initialize = Plain<26>;
  t.element_list_update = Plain<27>;
  t.element_list_generate = WithWord<28>;
  t.element_list_plot = Plain<29>;
  t.element_list_kill = Plain<31>;
  return t;
}

class GaugeRoutines : public ::testing::TestWithParam<const char*> {};

TEST_P(GaugeRoutines, EachMakesOneCallWithItsOwnRoot) {
  const std::string path = GetParam();
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  auto* linkage = static_cast<LinkageHead*>(dlsym(handle, "Linkage"));
  auto* imports = static_cast<ImportPair*>(dlsym(handle, "ImportTable"));
  ASSERT_TRUE(linkage && imports);
  const ServiceTable table = RecordingTable();
  // Points the module's service-table import at this local table. The list ends at an import_id of
  // 0.
  for (ImportPair* p = imports; p->import_id; ++p)
    if (p->import_id == kImportServiceTable) p->table = &table;

  // The gauge pointers directly follow the linkage head and end at a null pointer, as
  // ModuleLinkage lays them out.
  auto* const* gauges = reinterpret_cast<GaugeHeader* const*>(linkage + 1);
  int count = 0;
  for (; *gauges; ++gauges, ++count) {
    GaugeHeader* g = *gauges;
    const void* root = g->root_list[0];
    // A braced list is evaluated left to right, so the seven routines run in this order and
    // calls[i] matches expected[i].
    struct Expect {
      const char* routine;
      std::int32_t result;
      int entry;
      std::uint32_t word;
    } expected[] = {
        {"query", g->query(), 24, 0},
        {"install", g->install(0xABCD), 25, 0xABCD},
        {"initialize", g->initialize(), 26, 0},
        {"update", g->update(), 27, 0},
        {"generate", g->generate(77), 28, 77},
        {"draw", g->draw(), 29, 0},
        {"kill", g->kill(), 31, 0},
    };
    // Seven calls from seven routines means each routine made exactly one.
    ASSERT_EQ(calls.size(), 7u) << g->name;
    for (int i = 0; i < 7; ++i) {
      SCOPED_TRACE(std::string(g->name) + "." + expected[i].routine);
      EXPECT_EQ(calls[i].entry, expected[i].entry);
      EXPECT_EQ(calls[i].root, root);
      EXPECT_EQ(calls[i].word, expected[i].word);
      EXPECT_EQ(expected[i].result, 100 + expected[i].entry) << "result passed on";
    }
    calls.clear();
  }
  EXPECT_GT(count, 0);
  dlclose(handle);
}

// Each module is loaded, run and closed on its own.
INSTANTIATE_TEST_SUITE_P(Modules, GaugeRoutines,
                         ::testing::Values(TEST_MODULES_DIR "/dial_fixture.so",
                                           TEST_MODULES_DIR "/contract_fixture.so"));

}  // namespace
