#include "host/cli/fly.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "host/cli/process.h"
#include "host/cli/readouts.h"

namespace host::cli {

void Fly(Simulation& sim, double seconds, FlyOutputs& out) {
  using Clock = std::chrono::steady_clock;
  const auto started = Clock::now();
  auto last_progress = started;
  const bool terminal = StderrIsTerminal();
  bool progress_shown = false;
  double show_at = out.show_every > 0 ? 0 : 1e300, frame_at = out.every > 0 ? 0 : 1e300;
  for (;;) {
    // One simulated second at most per leg, so that progress stays current.
    const double now = static_cast<double>(sim.updates()) / kUpdatesPerSecond;
    const double leg = std::min({seconds, show_at, frame_at, std::floor(now) + 1});
    sim.Run(leg, out.trace);
    const double t = static_cast<double>(sim.updates() - 1) / kUpdatesPerSecond;
    if (show_at <= leg) {
      std::printf("t=%7.2f s\n%s", t, FormatReadouts(sim.host()).c_str());
      show_at += out.show_every;
    }
    if (frame_at <= leg) {
      char name[64];
      std::snprintf(name, sizeof name, "frame_%07.1fs.png", t);
      Renderer::WritePng(out.renderer->RenderPanel(sim.host(), *out.layout),
                         (std::filesystem::path(out.frames_dir) / name).string());
      ++out.frames_written;
      frame_at += out.every;
    }
    const auto wall = Clock::now();
    if (terminal && wall - started > std::chrono::milliseconds(500) &&
        wall - last_progress > std::chrono::milliseconds(200)) {
      std::fprintf(stderr, "\rpanelhost: %.0f of %.0f simulated seconds (%.0f%%)  ", t, seconds,
                   seconds > 0 ? 100 * t / seconds : 100.0);
      last_progress = wall;
      progress_shown = true;
    }
    if (leg >= seconds) break;
  }
  if (progress_shown) std::fprintf(stderr, "\r\033[K");
}

}  // namespace host::cli
