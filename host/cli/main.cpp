// panelhost: runs gauge modules on Linux the way the simulator's panel does.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <climits>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>

#include <atomic>
#include <ctime>
#include <thread>

#include "host/sim/catalogue.h"
#include "host/views/data_log.h"
#include "host/views/log_plot.h"
#include "host/loading/module_loader.h"
#include "host/sim/panel_config.h"
#include "host/views/render.h"
#include "host/sim/scenario.h"
#include "host/sim/simulation.h"
#include "host/views/web_view.h"

namespace {

std::string ExecutableDir() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string p(buf, static_cast<std::size_t>(n));
  return p.substr(0, p.find_last_of('/'));
}

void PrintReadouts(host::Simulation& sim) {
  for (const auto& g : sim.host().gauges()) {
    if (!g->alive) continue;
    std::printf(" %s:", g->label.c_str());
    for (const host::TreeEntry& e : *g->tree)
      if (e.element->kind == kStringElementKind)
        std::printf(" [%s]", reinterpret_cast<const StringElement*>(e.element)->text);
  }
  std::printf("\n");
}

// A gauge's fault report, as its message box would show it.
void PrintFault(host::Simulation& sim, const host::FaultNotice& f) {
  const auto& gauges = sim.host().gauges();
  std::fprintf(stderr, "panelhost: fault reported by %s at update %ld (t=%.4f s)\n  [%s]\n",
               f.gauge >= 0 ? gauges[f.gauge]->label.c_str() : "a module", sim.updates(),
               static_cast<double>(sim.updates()) / host::kUpdatesPerSecond, f.caption.c_str());
  std::string text = f.text;
  for (std::size_t at = 0; at != std::string::npos;) {
    std::size_t end = text.find('\n', at);
    std::fprintf(stderr, "  %s\n", text.substr(at, end == std::string::npos ? end : end - at).c_str());
    at = end == std::string::npos ? end : end + 1;
  }
}

void PrintSummary(host::Simulation& sim) {
  std::printf("%ld updates, %.2f s simulated, %zu events raised\n", sim.updates(),
              static_cast<double>(sim.updates() - 1) / host::kUpdatesPerSecond,
              sim.host().variables().events().size());
  if (sim.host().fault_count())
    std::printf("%llu fault(s) reported\n", static_cast<unsigned long long>(sim.host().fault_count()));
  std::printf("at the end:");
  PrintReadouts(sim);
}

// What a run does besides flying: readouts printed, pictures written, and a
// progress line while a long run goes on.
struct RunOutputs {
  std::ostream* trace = nullptr;
  double show_every = 0;   // print the readouts every so many seconds
  std::string frames_dir;  // write a picture every `every` seconds
  double every = 0;
  host::Renderer* renderer = nullptr;
  const host::PanelLayout* layout = nullptr;
  int frames_written = 0;
};

// Flies until `seconds`, stopping at each multiple of the intervals.
void Fly(host::Simulation& sim, double seconds, RunOutputs& out) {
  using Clock = std::chrono::steady_clock;
  const auto started = Clock::now();
  auto last_progress = started;
  const bool terminal = isatty(STDERR_FILENO) != 0;
  bool progress_shown = false;
  double show_at = out.show_every > 0 ? 0 : 1e300, frame_at = out.every > 0 ? 0 : 1e300;
  for (;;) {
    // One simulated second at most per leg, so that progress stays current.
    const double now = static_cast<double>(sim.updates()) / host::kUpdatesPerSecond;
    const double leg = std::min({seconds, show_at, frame_at, std::floor(now) + 1});
    sim.Run(leg, out.trace);
    const double t = static_cast<double>(sim.updates() - 1) / host::kUpdatesPerSecond;
    if (show_at <= leg) {
      std::printf("t=%7.2f s ", t);
      PrintReadouts(sim);
      show_at += out.show_every;
    }
    if (frame_at <= leg) {
      char name[64];
      std::snprintf(name, sizeof name, "frame_%07.1fs.png", t);
      host::Renderer::WritePng(out.renderer->RenderPanel(sim.host(), *out.layout),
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

int Catalogue() {
  std::printf("%-6s %-32s %-16s %s\n", "token", "name", "unit", "description");
  for (const host::VariableInfo& v : host::CatalogueVariables())
    std::printf("%-6d %-32s %-16s %s\n", v.token, v.name, v.unit, v.description);
  std::printf("\n%-34s %-26s %-6s %s\n", "expression", "name", "unit", "description");
  for (const host::ExpressionInfo& e : host::CatalogueExpressions())
    std::printf("%-34s %-26s %-6s %s\n", e.text, e.name, e.unit, e.description);
  std::printf("\n%-8s %-16s %s\n", "event", "name", "effect in this host");
  for (const host::EventInfo& e : host::CatalogueEvents())
    std::printf("0x%05X  %-16s %s\n", e.id, e.name, e.description);
  return 0;
}

struct ServeArgs {
  std::string bind = "127.0.0.1";
  int port = 8080;
  std::string workdir;
};

// Serves until SIGINT or SIGTERM, then stops cleanly so that the modules
// close their files.
int Serve(const host::PanelConfig& panel, const host::Scenario& scenario, const std::string& modules_dir,
          const ServeArgs& args) {
  if (!args.workdir.empty() && chdir(args.workdir.c_str()) != 0) {
    std::fprintf(stderr, "panelhost: cannot work in %s\n", args.workdir.c_str());
    return 1;
  }
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);  // every thread started from here on

  host::ServeOptions options;
  options.bind = args.bind;
  options.port = args.port;
  options.web_dir = ExecutableDir() + "/web";
  host::WebView view([&] { return std::make_unique<host::Simulation>(panel, modules_dir, scenario); },
                     options);
  const int port = view.Bind();
  if (!host::IsLoopbackAddress(args.bind))
    std::fprintf(
        stderr,
        "panelhost: warning: %s is not a loopback address: anyone who reaches this machine on port %d "
        "can watch the panel and press its buttons\n",
        args.bind.c_str(), port);
  const std::string shown = args.bind.find(':') != std::string::npos ? "[" + args.bind + "]" : args.bind;
  std::printf("panelhost: serving the panel at http://%s:%d/ (Ctrl-C stops)\n", shown.c_str(), port);
  std::fflush(stdout);

  std::atomic<bool> done{false};
  std::thread waiter([&] {
    const timespec tick{0, 200 * 1000 * 1000};
    while (!done) {
      if (sigtimedwait(&stop_signals, nullptr, &tick) > 0) {
        view.Stop();
        return;
      }
    }
  });
  view.Serve();
  done = true;
  waiter.join();
  return 0;
}

int Plot(const std::string& log_file, const std::string& png_file) {
  host::DataLog log = host::LoadDataLog(log_file);
  host::PlotDataLog(log, log_file, png_file);
  std::printf("%s: %zu samples of %zu columns drawn to %s\n", log_file.c_str(), log.rows(),
              log.titles.size() - 1, png_file.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"panelhost: runs flight-simulator gauge modules on Linux"};
  app.require_subcommand(1);
  std::string modules_dir = ExecutableDir() + "/modules";
  app.add_option("--modules", modules_dir, "folder of the gauge modules (default: beside panelhost)");

  auto* run = app.add_subcommand("run", "fly a scenario on a panel in simulated time");
  std::string panel_file, scenario_file, trace_file;
  double seconds = -1;
  run->add_option("--panel", panel_file, "panel.cfg file (default: the built-in panel)");
  run->add_option("--scenario", scenario_file, "scenario file (default: the built-in flight)");
  run->add_option("--seconds", seconds, "simulated seconds to run (default: the scenario's length)")
      ->check(CLI::Range(0.0, 86400.0));
  run->add_option("--trace", trace_file, "write one JSON line per update to this file");
  std::string crash_log_folder;
  run->add_option(
      "--crash-log-folder", crash_log_folder,
      "folder of the gauges' crash log \"CorvelAP Crash Log.txt\" (default: the working directory)");
  std::string workdir;
  run->add_option("--workdir", workdir,
                  "directory to run in (made if missing): the data recorder writes data_log.txt there");
  double show_every = 0;
  run->add_option("--show-every", show_every, "print every gauge's readouts every so many simulated seconds")
      ->check(CLI::Range(0.0, 86400.0));
  std::string frames_dir;
  double every = 0;
  auto* frames_opt =
      run->add_option("--frames", frames_dir, "write a picture of the panel into this folder every so often");
  run->add_option("--every", every, "simulated seconds between pictures (default 10)")
      ->check(CLI::Range(0.1, 86400.0))
      ->needs(frames_opt);

  auto* render = app.add_subcommand("render", "fly a scenario to a moment and write a picture of the panel");
  std::string png_file;
  double at = -1;
  render->add_option("--panel", panel_file, "panel.cfg file (default: the built-in panel)");
  render->add_option("--scenario", scenario_file, "scenario file (default: the built-in flight)");
  render->add_option("--at", at, "simulated seconds to fly before the picture (default: the scenario's end)")
      ->check(CLI::Range(0.0, 86400.0));
  render->add_option("-o,--output", png_file, "PNG file to write")->required();
  render->add_option("--workdir", workdir,
                     "directory to run in (made if missing): the data recorder writes data_log.txt there");

  auto* check = app.add_subcommand("check", "load gauge modules and check their records");
  std::vector<std::string> check_files;
  check->add_option("modules", check_files, "module files")->required();

  app.add_subcommand("catalogue", "list the host variables, expressions and events");

  auto* serve =
      app.add_subcommand("serve", "show the panel live in a browser, flying the scenario in real time");
  ServeArgs serve_args;
  serve->add_option("--panel", panel_file, "panel.cfg file (default: the built-in panel)");
  serve->add_option("--scenario", scenario_file, "scenario file (default: the built-in flight)");
  serve->add_option("--port", serve_args.port, "TCP port (default 8080; 0 picks a free one)")
      ->check(CLI::Range(0, 65535));
  serve->add_option("--bind", serve_args.bind, "address to listen on (default 127.0.0.1, this machine only)");
  serve->add_option("--workdir", serve_args.workdir, "folder where the recorder's data_log.txt lands");

  auto* plot = app.add_subcommand("plot", "draw the flight data log as strip charts into a PNG");
  std::string plot_log, plot_png;
  plot->add_option("log", plot_log, "the recorder's data_log.txt")->required();
  plot->add_option("-o,--output", plot_png, "PNG file to write")->required();

  CLI11_PARSE(app, argc, argv);

  try {
    if (app.got_subcommand("catalogue")) return Catalogue();
    if (app.got_subcommand("plot")) return Plot(plot_log, plot_png);
    if (app.got_subcommand("check")) {
      for (const std::string& f : check_files)
        std::printf("%s: ok, %zu gauge(s)\n", f.c_str(), host::LoadedModule::CheckApart(f));
      return 0;
    }
    host::PanelConfig panel = panel_file.empty()
                                  ? host::ParsePanel(host::DefaultPanelText(), "<default panel>")
                                  : host::LoadPanel(panel_file);
    host::Scenario scenario = scenario_file.empty()
                                  ? host::ParseScenario(host::DefaultScenarioText(), "<default scenario>")
                                  : host::LoadScenario(scenario_file);
    if (app.got_subcommand("serve")) return Serve(panel, scenario, modules_dir, serve_args);
    host::Simulation sim(panel, modules_dir, scenario);
    // Absolute, so that --workdir does not move it.
    if (!crash_log_folder.empty()) crash_log_folder = std::filesystem::absolute(crash_log_folder).string();
    sim.host().set_crash_log_folder(crash_log_folder);
    sim.host().on_fault = [&sim](const host::FaultNotice& f) { PrintFault(sim, f); };
    const bool rendering = app.got_subcommand("render");
    if (rendering) seconds = at;
    if (!png_file.empty()) png_file = std::filesystem::absolute(png_file).string();
    if (!frames_dir.empty()) frames_dir = std::filesystem::absolute(frames_dir).string();
    if (seconds < 0) seconds = scenario.Length();
    const host::PanelLayout layout = host::LayOut(panel, sim.host());
    std::unique_ptr<host::Renderer> renderer;
    if (rendering || !frames_dir.empty()) renderer = std::make_unique<host::Renderer>();
    if (!frames_dir.empty()) {
      std::error_code ec;
      std::filesystem::create_directories(frames_dir, ec);
      if (ec) {
        std::fprintf(stderr, "panelhost: cannot make the folder %s: %s\n", frames_dir.c_str(),
                     ec.message().c_str());
        return 1;
      }
      if (every <= 0) every = 10;
    }
    std::unique_ptr<std::ofstream> trace;
    if (!trace_file.empty()) {
      trace = std::make_unique<std::ofstream>(trace_file);
      if (!*trace) {
        std::fprintf(stderr, "panelhost: cannot write %s\n", trace_file.c_str());
        return 1;
      }
    }
    // Files named on the command line are taken from where panelhost started;
    // only what the gauges write lands in the work directory.
    if (!workdir.empty()) {
      std::error_code ec;
      std::filesystem::create_directories(workdir, ec);
      if (ec || chdir(workdir.c_str()) != 0) {
        std::fprintf(stderr, "panelhost: cannot work in %s: %s\n", workdir.c_str(),
                     ec ? ec.message().c_str() : std::strerror(errno));
        return 1;
      }
    }
    if (rendering) {
      RunOutputs out;
      Fly(sim, seconds, out);
      host::Renderer::WritePng(renderer->RenderPanel(sim.host(), layout), png_file);
      std::printf("%s: the panel at t=%.2f s (%d x %d)\n", png_file.c_str(),
                  static_cast<double>(sim.updates() - 1) / host::kUpdatesPerSecond, layout.width,
                  layout.height);
      return 0;
    }
    RunOutputs out;
    out.trace = trace.get();
    out.show_every = show_every;
    out.frames_dir = frames_dir;
    out.every = frames_dir.empty() ? 0 : every;
    out.renderer = renderer.get();
    out.layout = &layout;
    Fly(sim, seconds, out);
    if (trace) {
      trace->close();
      if (!*trace) {
        std::fprintf(stderr, "panelhost: writing %s failed\n", trace_file.c_str());
        return 1;
      }
    }
    PrintSummary(sim);
    if (trace) std::printf("trace: %s\n", trace_file.c_str());
    if (out.frames_written)
      std::printf("frames: %d pictures in %s\n", out.frames_written, frames_dir.c_str());
    return 0;
  } catch (const host::ScenarioError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 2;
  } catch (const host::PanelError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 2;
  } catch (const host::LoadError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  } catch (const host::RenderError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  } catch (const host::DataLogError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 2;
  } catch (const std::runtime_error& e) {
    std::fprintf(stderr, "panelhost: %s\n", e.what());
    return 1;
  }
}
