#include "host/cli/fly.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "host/cli/process.h"
#include "host/cli/readouts.h"

namespace host::cli {

namespace {

void WriteFrame(Simulation& sim, double t, FlyOutputs& out) {
  char name[64];
  std::snprintf(name, sizeof name, "frame_%07.1fs%s", t, PanelPicture::kFileEnding);
  out.pictures->Write(sim.host(), *out.layout, (std::filesystem::path(out.frames_dir) / name).string());
  ++out.frames_written;
}

// The first multiple of `every` after `t`, at once however far `t` went
// (a simulator's clock may jump).
double NextAfter(double t, double every) { return (std::floor(t / every) + 1) * every; }

// Against an outside simulator: an update every 18th of a second of real
// time, its clock deciding when the readouts and pictures are due.
void FlyPaced(Simulation& sim, double seconds, FlyOutputs& out) {
  using Clock = std::chrono::steady_clock;
  const auto period =
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / kUpdatesPerSecond));
  const auto started = Clock::now();
  auto next = started, last_progress = started;
  const bool terminal = StderrIsTerminal();
  bool progress_shown = false;
  std::uint64_t status_seen = 0;
  double show_at = out.show_every > 0 ? 0 : 1e300, frame_at = out.every > 0 ? 0 : 1e300;
  while (sim.updates() == 0 || sim.now() < seconds - 1e-9) {
    std::this_thread::sleep_until(next);
    // A late update (a slow answer) is not made up for with a burst.
    next = std::max(next + period, Clock::now());
    sim.Step();
    if (out.trace) out.trace->AfterUpdate(sim);
    // Where the variables come from, as it changes: FlightGear heard,
    // another sender refused.
    if (const SourceStatus& status = sim.source_status(); status.changes != status_seen) {
      status_seen = status.changes;
      std::fprintf(stderr, "%spanelhost: %s%s\n", progress_shown ? "\r\033[K" : "",
                   status.connected ? "flying against " : "", status.text.c_str());
    }
    const double t = sim.now();
    if (t >= show_at) {
      std::printf("t=%7.2f s\n%s", t, FormatReadouts(sim.host()).c_str());
      std::fflush(stdout);
      show_at = NextAfter(t, out.show_every);
    }
    if (t >= frame_at) {
      WriteFrame(sim, t, out);
      frame_at = NextAfter(t, out.every);
    }
    if (sim.updates() % kUpdatesPerSecond == 0 && out.stop && out.stop()) break;
    const auto wall = Clock::now();
    if (terminal && wall - last_progress > std::chrono::milliseconds(200)) {
      if (std::isfinite(seconds))
        std::fprintf(stderr, "\rpanelhost: %.0f of %.0f simulated seconds  ", t, seconds);
      else
        std::fprintf(stderr, "\rpanelhost: %.0f simulated seconds (Ctrl-C ends)  ", t);
      last_progress = wall;
      progress_shown = true;
    }
  }
  if (progress_shown) std::fprintf(stderr, "\r\033[K");
}

}  // namespace

void Fly(Simulation& sim, double seconds, FlyOutputs& out) {
  if (out.paced) return FlyPaced(sim, seconds, out);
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
      WriteFrame(sim, t, out);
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
