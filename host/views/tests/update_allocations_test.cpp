// The simulation thread's update allocates nothing while no page watches: a
// counting operator new, read on that thread before and after a second of
// flight.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

#include "host/views/web_view.h"

namespace {
thread_local long allocations = 0;
}

void* operator new(std::size_t n) {
  ++allocations;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  ++allocations;
  return std::malloc(n ? n : 1);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace host {
namespace {

TEST(WebViewUpdates, AllocateNothingWhileNoPageWatches) {
  ServeOptions options;
  options.port = 0;
  options.web_dir = WEB_DIR;
  const std::string panel = "[Window00]\ngauge00=bearing_readout!nav, 10,10,148,104\n";
  WebView view(
      [&] {
        return std::make_unique<Simulation>(
            ParsePanel(panel, "panel.cfg"), MODULES_DIR,
            ParseScenario("at 0 set pilot_throttle_frac 1\nat 600 end\n", "s"));
      },
      options);
  view.Bind();
  std::thread serving([&] { view.Serve(); });
  long before = 0, after = 0, updates_before = 0, updates_after = 0;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the first updates fill what is kept
  ASSERT_TRUE(view.Call([&](Simulation& sim) {
    before = allocations;
    updates_before = sim.updates();
  }));
  std::this_thread::sleep_for(std::chrono::seconds(1));
  ASSERT_TRUE(view.Call([&](Simulation& sim) {
    after = allocations;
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
