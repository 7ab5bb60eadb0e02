// A rebuilt module taking over its gauges in a running panel, as the
// simulator's panel reload does: the variables and the other gauges go on,
// nothing of the old module's records is kept, and a module that cannot
// take over leaves a module flying.
#include <gtest/gtest.h>

#include <string>

#include "host/sim/panel_host.h"

namespace host {
namespace {

const char* FirstText(const GaugeInstance& g) {
  for (const TreeEntry& e : *g.tree)
    if (e.element->kind == kStringElementKind) return reinterpret_cast<const StringElement*>(e.element)->text;
  return nullptr;
}

class ModuleReload : public ::testing::Test {
 protected:
  void SetUp() override {
    host.AddGauge(host.LoadModule(TEST_MODULES_DIR "/pair_fixture.so"), "left");
    dial =
        host.AddGauge(host.LoadModule(TEST_MODULES_DIR "/dial_fixture.so"), "dial", {10, 20, 148, 104}).index;
    host.variables().Set(25, 16384);  // a quarter turn
    host.Update();
    ASSERT_STREQ(FirstText(Dial()), "90.00");
  }
  GaugeInstance& Dial() { return *host.gauges()[static_cast<std::size_t>(dial)]; }

  PanelHost host;
  int dial = -1;
};

TEST_F(ModuleReload, TheRebuiltModuleTakesOverInPlaceWhileTheRestGoesOn) {
  const std::string old_path = Dial().module->path();
  GaugeInstance* other = host.gauges()[0].get();
  const PanelHost::Reload done =
      host.ReloadModule(*Dial().module, TEST_MODULES_DIR "/rebuilt/dial_fixture.so");
  EXPECT_EQ(done.gauges, std::vector<int>{dial});
  EXPECT_TRUE(done.old_unloaded);
  EXPECT_FALSE(LoadedModule::StillLoaded(old_path));
  ASSERT_TRUE(Dial().alive);
  EXPECT_EQ(Dial().label, "dial_fixture!dial");
  EXPECT_EQ(Dial().box.x, 10);
  EXPECT_EQ(Dial().box.width, 148);
  EXPECT_EQ(host.gauges()[0].get(), other);
  EXPECT_TRUE(other->alive);
  host.Update();
  EXPECT_STREQ(FirstText(Dial()), " 90.0");  // the rebuilt format, the same variable
  // Its clicks reach the new module's handlers.
  EXPECT_TRUE(host.Mouse(dial, 10, 10, MouseClick).reached);
}

TEST_F(ModuleReload, AModuleThatCannotTakeOverLeavesAModuleFlying) {
  // Without the gauge: refused before the old one is touched.
  LoadedModule* old = Dial().module;
  try {
    host.ReloadModule(*old, TEST_MODULES_DIR "/pair_fixture.so");
    FAIL() << "a module without the gauge took over";
  } catch (const LoadError& e) {
    EXPECT_NE(std::string(e.what()).find("no gauge named 'dial'"), std::string::npos) << e.what();
  }
  EXPECT_EQ(Dial().module, old);
  EXPECT_TRUE(Dial().alive);
  // Refused once installed (a token the table lacks): the old copy flies again.
  try {
    host.ReloadModule(*old, TEST_MODULES_DIR "/refused/dial_fixture.so");
    FAIL() << "a gauge binding token 4242 took over";
  } catch (const LoadError& e) {
    EXPECT_NE(std::string(e.what()).find("4242"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("the old module flies again"), std::string::npos) << e.what();
  }
  ASSERT_TRUE(Dial().alive);
  host.Update();
  EXPECT_STREQ(FirstText(Dial()), "90.00");
}

}  // namespace
}  // namespace host
