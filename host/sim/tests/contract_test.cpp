// The order in which the host drives a gauge, seen through a fixture module
// whose callbacks each raise an event naming themselves.
#include <gtest/gtest.h>

#include <vector>

#include "host/sim/panel_host.h"

namespace host {
namespace {

// The fixture raises each element callback as kElement plus its letter, its untouched slot and
// mouse zone as fixed ids, and each service call as kService plus the service code, so tests can
// compare whole id lists.
constexpr std::uint32_t kElement = 0x11000, kSlotUntouched = 0x11100, kService = 0x12000, kZone = 0x13000;

class Contract : public ::testing::Test {
 protected:
  LoadedModule& fixture() { return host.LoadModule(TEST_MODULES_DIR "/contract_fixture.so"); }
  // Returns the ids of events raised from index `from` on; a gauge of -2 takes every gauge's
  // events, any other value only that gauge's. Callers note events().size() as a mark before
  // acting, so they read only what that action raised.
  std::vector<std::uint32_t> IdsSince(std::size_t from, int gauge = -2) const {
    std::vector<std::uint32_t> ids;
    const auto& ev = host.variables().events();
    for (std::size_t i = from; i < ev.size(); ++i)
      if (gauge == -2 || ev[i].gauge == gauge) ids.push_back(ev[i].id);
    return ids;
  }
  PanelHost host;
};

TEST_F(Contract, UpdateRunsCallbacksDepthFirstInTreeOrder) {
  host.AddGauge(fixture(), "tree");
  // The mark is taken after AddGauge, so anything raised while the gauge was added stays out of
  // the comparison.
  std::size_t mark = host.variables().events().size();
  host.Update();
  // face -> {A -> {C}, B}: A, then A's own next_list, then B.
  EXPECT_EQ(IdsSince(mark),
            (std::vector<std::uint32_t>{kElement + 'A', kSlotUntouched, kElement + 'C', kElement + 'B'}));
}

TEST_F(Contract, EmptyVariableSlotIsNeverRefreshed) {
  host.AddGauge(fixture(), "tree");
  host.Update();
  host.Update();
  // Every occurrence, including the one from the second update, must still carry 1, which holds
  // only if the host never rewrote the empty slot between calls.
  for (const RaisedEvent& e : host.variables().events())
    if (e.id == kSlotUntouched) {
      EXPECT_EQ(e.value, 1u);
    }
}

TEST_F(Contract, FilledSlotIsRefreshedBeforeTheCallback) {
  GaugeInstance& g = host.AddGauge(fixture(), "tree");
  // This writes the variable behind element A's slot 1; the callback can return 42.5 only if the
  // host refreshes the slot before calling A.
  host.variables().Set(25, 42.5);
  host.Update();
  // A's callback returns its slot-1 value; the host keeps the result.
  EXPECT_EQ((*g.tree)[1].state->result, 42.5);
}

TEST_F(Contract, ServiceCallsGoOnlyToGaugesThatDeclareOne) {
  GaugeInstance& tree = host.AddGauge(fixture(), "tree");
  GaugeInstance& serviced = host.AddGauge(fixture(), "serviced");
  // From index 0 this covers everything since the host was built: one install, from serviced, and
  // nothing from tree.
  EXPECT_EQ(IdsSince(0), (std::vector<std::uint32_t>{kService + ServiceInstall}))
      << "install once, nothing for tree";
  std::size_t mark = host.variables().events().size();
  host.Update();
  EXPECT_EQ(IdsSince(mark, serviced.index),
            (std::vector<std::uint32_t>{kService + ServiceUpdate, kElement + 'S'}))
      << "the service update comes before the element callbacks";
  // The mask drops the low twelve bits that carry the service code, so any service event tree
  // raised would equal kService, whatever its code.
  for (std::uint32_t id : IdsSince(0, tree.index)) EXPECT_NE(id & 0xFF000, kService);
}

TEST_F(Contract, KilledGaugeIsNoLongerUpdated) {
  GaugeInstance& g = host.AddGauge(fixture(), "serviced");
  host.RemoveGauge(g.index);
  std::size_t mark = host.variables().events().size();
  host.Update();
  EXPECT_TRUE(IdsSince(mark).empty());
}

TEST_F(Contract, IconImageFollowsTheCallbackResult) {
  GaugeInstance& g = host.AddGauge(fixture(), "tree");
  const struct {
    double result;
    int image;
  } cases[] = {{-1, -1}, {0, 0}, {1, 1}, {2, -1}, {0.5, 0}};
  for (const auto& c : cases) {
    // The value written here becomes the callback result of tree element 2, and each update
    // derives that element's image from it. Per the table, 0.5 gives 0 and 2 gives -1, so the
    // image is not simply the result.
    host.variables().Set(45, c.result);
    host.Update();
    EXPECT_EQ((*g.tree)[2].state->image, c.image) << "result " << c.result;
  }
}

TEST_F(Contract, MouseReachesTheChildUnderThePointOnly) {
  GaugeInstance& g = host.AddGauge(fixture(), "tree");  // 4 x 2 face, child (1, 0, 2, 2)
  // With the child at x 1..2 and y 0..1, (3,1) and (1,2) miss it, so right and bottom edges are
  // exclusive. A step-up alone reaches nothing, while click plus step-up reaches the child.
  const struct {
    int x, y;
    std::uint32_t event;
    bool reached;
  } cases[] = {
      {0, 0, MouseClick, false},  {1, 0, MouseClick, true},
      {2, 1, MouseClick, true},   {3, 1, MouseClick, false},
      {1, 2, MouseClick, false},  {-1, 0, MouseClick, false},
      {1, 0, MouseStepUp, false}, {1, 0, MouseClick | MouseStepUp, true},
  };
  for (const auto& c : cases) {
    std::size_t mark = host.variables().events().size();
    MouseResult r = host.Mouse(g.index, c.x, c.y, c.event);
    EXPECT_EQ(r.reached, c.reached) << c.x << "," << c.y << " event " << c.event;
    EXPECT_EQ(IdsSince(mark).size(), c.reached ? 1u : 0u);
    if (c.reached) {
      EXPECT_EQ(IdsSince(mark)[0], kZone);
      // The value is the mouse flags the child got; the combined event must arrive with only its
      // click bit.
      EXPECT_EQ(host.variables().events().back().value, MouseClick) << "the child gets only its own bits";
    }
  }
}

TEST_F(Contract, HoverShowsCursorAndInnermostHelp) {
  GaugeInstance& g = host.AddGauge(fixture(), "tree");
  Hover left = host.HoverAt(g.index, 0, 0);  // nested parent (0,0,2,1) help 22, no child
  EXPECT_EQ(left.cursor, -1);
  EXPECT_EQ(left.help_id, 22u);
  Hover low = host.HoverAt(g.index, 0, 1);  // only the outer parent
  EXPECT_EQ(low.help_id, 11u);
  Hover right = host.HoverAt(g.index, 2, 1);  // tooltip parent, child under it
  EXPECT_EQ(right.cursor, 5);
  ASSERT_NE(right.tooltip, nullptr);
  EXPECT_STREQ(right.tooltip, "right half");
}

}  // namespace
}  // namespace host
