// panelhost serve: the panel live in a browser, flown in real time.
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>

#include "host/cli/commands.h"
#include "host/cli/process.h"
#include "host/views/free_flight.h"
#include "host/views/web_view.h"

namespace host::cli {
namespace {

struct ServeArgs {
  FlightOptions flight;
  std::string bind = "127.0.0.1";
  int port = 8080;
};

// Serves until SIGINT or SIGTERM, then stops cleanly so that the modules
// close their files.
int Serve(const Context& context, const ServeArgs& a) {
  const PanelConfig panel = a.flight.Panel();
  // With no scenario, serve flies free: airborne, steady, nothing pressed, no end.
  const Scenario scenario = a.flight.LoadScenario(FreeFlightScenarioText());
  const bool scripted = !a.flight.scenario_file.empty();
  if (!a.flight.EnterWorkdir()) return 1;
  StopSignals stop;
  stop.Block();  // every thread started from here on

  ServeOptions options;
  options.bind = a.bind;
  options.port = a.port;
  options.web_dir = ExecutableDir() + "/web";
  options.flight = scripted ? "Scenario " + std::filesystem::path(a.flight.scenario_file).filename().string()
                            : "Free flight";
  options.scenario = scripted ? &scenario : nullptr;
  if (a.flight.outside()) {
    if (!scripted) options.flight = "FlightGear";
    // Said on the terminal too, as it changes (scripts/flightgear shows it).
    options.on_source = [](const SourceStatus& s) {
      std::fprintf(stderr, "panelhost: %s%s\n", s.connected ? "flying against " : "", s.text.c_str());
    };
  }
  const std::string modules_dir = context.modules_dir;
  // Against FlightGear a lost link is waited for: the page says so.
  const FlightOptions flight = a.flight;
  WebView view([=] { return flight.MakeSimulation(panel, modules_dir, scenario, true); }, options);
  const int port = view.Bind();
  if (!IsLoopbackAddress(a.bind))
    std::fprintf(
        stderr,
        "panelhost: warning: %s is not a loopback address: anyone who reaches this machine on port %d "
        "can watch the panel and press its buttons\n",
        a.bind.c_str(), port);
  const std::string shown = a.bind.find(':') != std::string::npos ? "[" + a.bind + "]" : a.bind;
  std::printf("panelhost: serving the panel at http://%s:%d/ (Ctrl-C stops)\n", shown.c_str(), port);
  std::fflush(stdout);

  std::atomic<bool> done{false};
  std::thread waiter([&] {
    while (!done)
      if (stop.Wait(std::chrono::milliseconds(200))) {
        view.Stop();
        return;
      }
  });
  view.Serve();
  done = true;
  waiter.join();
  return 0;
}

}  // namespace

Action AddServe(CLI::App& app, const Context& context) {
  auto [serve, a] =
      AddFlightCommand<ServeArgs>(app, "serve", "show the panel live in a browser, flying in real time",
                                  "a free flight, airborne and steady");
  serve->add_option("--port", a->port, "TCP port (default 8080; 0 picks a free one)")
      ->check(CLI::Range(0, 65535));
  serve->add_option("--bind", a->bind, "address to listen on (default 127.0.0.1, this machine only)");
  return [&context, a] { return Serve(context, *a); };
}

}  // namespace host::cli
