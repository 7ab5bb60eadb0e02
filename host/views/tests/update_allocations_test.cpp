// The simulation thread's update allocates nothing while no page watches: a
// counting operator new, read on that thread before and after a second of
// flight.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

#include "host/test_support/thread_allocations.h"
#include "host/views/web_view.h"

using test_support::ThreadAllocations;

namespace host {
namespace {

TEST(WebViewUpdates, AllocateNothingWhileNoPageWatches) {
  ServeOptions options;
  options.port = 0;
  options.web_dir = WEB_DIR;
  const std::string panel = "[Window00]\ngauge00=dial_fixture!dial, 10,10,148,104\n";
  WebView view(
      [&] {
        return std::make_unique<Simulation>(
            ParsePanel(panel, "panel.cfg"), TEST_MODULES_DIR,
            ParseScenario("at 0 set pilot_throttle_frac 1\nat 600 end\n", "s"));
      },
      options);
  view.Bind();
  std::thread serving([&] { view.Serve(); });
  long before = 0, after = 0, updates_before = 0, updates_after = 0;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the first updates fill what is kept
  ASSERT_TRUE(view.Call([&](Simulation& sim) {
    before = ThreadAllocations();
    updates_before = sim.updates();
  }));
  std::this_thread::sleep_for(std::chrono::seconds(1));
  ASSERT_TRUE(view.Call([&](Simulation& sim) {
    after = ThreadAllocations();
    updates_after = sim.updates();
  }));
  view.Stop();
  serving.join();
  std::printf("%ld updates, %ld allocations on the simulation thread\n", updates_after - updates_before,
              after - before);
  EXPECT_GE(updates_after - updates_before, 9);
  // The hand-over of the second Call is the only thing allowed to allocate.
  EXPECT_LE(after - before, 2);
}

}  // namespace
}  // namespace host
