// panelhost flightgear-options: the FlightGear command-line options the link
// needs, one a line, after writing the protocol files they name, so that
// FlightGear started any way (scripts/flightgear, its launcher, by hand) can
// fly the panel: fgfs $(panelhost flightgear-options) --aircraft=c172p ...
#include <chrono>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <cstdio>
#include <string>
#include <thread>

#include "host/cli/commands.h"
#include "host/cli/process.h"
#include "host/cli/sim_option.h"
#include "host/link/flightgear_link.h"
#include "host/link/flightgear_protocol.h"

namespace host::cli {
namespace {

std::string Declarations(const FlightGearAircraft& aircraft) {
  std::string text;
  for (const std::string& d : aircraft.declares) text += (text.empty() ? "" : ", ") + d;
  return text.empty() ? "nothing panelhost reads" : text;
}

}  // namespace

Action AddFlightGearOptions(CLI::App& app, const Context&) {
  struct Args {
    int port = 5401;
    std::string data, aircraft, fg_root;
  };
  auto args = std::make_shared<Args>();
  CLI::App* command = app.add_subcommand("flightgear-options",
                                         "write the link's FlightGear protocol files and print the options "
                                         "FlightGear needs for them, one a line");
  command
      ->add_option("--port", args->port,
                   "where FlightGear sends its records; it listens for sets at the next ports")
      ->check(CLI::Range(1, 65535));
  command->add_option("--data", args->data,
                      "folder for the protocol files, handed to FlightGear as --data (default: flightgear "
                      "beside panelhost)");
  command->add_option("--aircraft", args->aircraft,
                      "the aircraft FlightGear will fly (as its --aircraft): the options then name only what "
                      "its own files declare, and the panel flags the rest");
  command->add_option("--fg-root", args->fg_root,
                      "FlightGear's data folder holding the aircraft (default: $FG_ROOT, else " +
                          std::string(kDebianFlightGearRoot) + ")");
  return [args] {
    std::optional<FlightGearAircraft> aircraft;
    if (!args->aircraft.empty()) {
      const char* env = std::getenv("FG_ROOT");
      const std::string root = !args->fg_root.empty() ? args->fg_root
                               : env && *env != '\0'  ? std::string(env)
                                                      : std::string(kDebianFlightGearRoot);
      try {
        aircraft = ReadFlightGearAircraft(root, args->aircraft);
      } catch (const std::runtime_error& e) {
        std::fprintf(stderr, "panelhost: %s\n", e.what());
        return 1;
      }
    }
    FlightGearLayout layout = MakeFlightGearLayout(Catalogue(), aircraft ? &*aircraft : nullptr);
    // A new key each time: the FlightGear started with these options, and
    // only it, feeds a panelhost that reads them.
    layout.key = RandomToken();
    const int last = args->port + static_cast<int>(layout.settable.size());
    if (last > 65535) {
      std::fprintf(stderr, "panelhost: --port %d: the link needs ports up to %d\n", args->port, last);
      return 2;
    }
    const std::string data = Absolute(args->data.empty() ? ExecutableDir() + "/flightgear" : args->data);
    if (const std::string why = WriteFlightGearProtocol(layout, data, aircraft ? &*aircraft : nullptr);
        !why.empty()) {
      std::fprintf(stderr, "panelhost: %s\n", why.c_str());
      return 1;
    }
    if (aircraft) {
      const std::size_t all = MakeFlightGearLayout(Catalogue()).fields.size();
      std::fprintf(stderr, "panelhost: the %s declares %s; its records hold %zu of %zu properties\n",
                   aircraft->name.c_str(), Declarations(*aircraft).c_str(), layout.fields.size(), all);
    }
    for (const std::string& option : FlightGearOptions(layout, args->port, data))
      std::printf("%s\n", option.c_str());
    std::fprintf(stderr,
                 "panelhost: protocol files in %s/Protocol, with this run's key (yours alone to read); "
                 "FlightGear sends its records to 127.0.0.1:%d and takes sets on 127.0.0.1:%d-%d; then: "
                 "panelhost serve --sim flightgear=127.0.0.1:%d --flightgear-data %s\n",
                 data.c_str(), args->port, args->port + 1, last, args->port, data.c_str());
    return 0;
  };
}

namespace {

struct WaitArgs {
  int port = 5401;
  std::string data;
  SimulatorRun run;
  double clock_s = 8, timeout_s = 240;
  std::string row;  // with at_least: a value the records must show too
  double at_least = 0;
};

using Clock = std::chrono::steady_clock;
double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// One opening of the link, reading records until they show what is waited
// for (0), the wait is over or the link fails (-1, `last` saying how), or
// FlightGear's records will never show it (1, said on standard error).
int ReadRecords(const WaitArgs& a, Clock::time_point start, std::string& last) {
  LinkOptions options;
  options.port = a.port;
  options.deadline = std::chrono::milliseconds(1000);
  options.key = a.run.key;
  options.aircraft = {a.run.aircraft, a.run.declares};
  try {
    FlightGearLink link(options);
    const int row = a.row.empty() ? -1 : link.RowIndex(a.row);
    if (!a.row.empty() && row < 0) {
      std::fprintf(stderr, "panelhost: FlightGear's records have no row '%s'\n", a.row.c_str());
      return 1;
    }
    for (;;) {
      const LinkSample& sample = link.Poll();
      const double clock = sample.elapsed_s;
      if (clock >= a.clock_s && (row < 0 || sample.values[static_cast<std::size_t>(row)] >= a.at_least)) {
        std::fprintf(stderr, "panelhost: FlightGear's records arrive at %s, its clock at %.1f s\n",
                     link.address().c_str(), clock);
        return 0;
      }
      if (SecondsSince(start) >= a.timeout_s) return -1;
    }
  } catch (const LinkError& e) {
    last = e.what();
    // A FlightGear of another layout or key will not change: no use waiting.
    if (last.find("another layout") != std::string::npos ||
        last.find("this run's key") != std::string::npos) {
      std::fprintf(stderr, "panelhost: %s\n", last.c_str());
      return 1;
    }
  }
  return -1;
}

int WaitForFlightGear(const WaitArgs& a) {
  const auto start = Clock::now();
  double next_note = 5;
  std::string last;
  while (SecondsSince(start) < a.timeout_s) {
    if (const int status = ReadRecords(a, start, last); status >= 0) return status;
    if (SecondsSince(start) >= next_note) {
      std::fprintf(stderr, "panelhost: waiting for FlightGear's records on 127.0.0.1:%d (%.0f s)\n", a.port,
                   SecondsSince(start));
      next_note += 5;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::fprintf(stderr, "panelhost: no FlightGear clock at %.0f s within %.0f s: %s\n", a.clock_s, a.timeout_s,
               last.c_str());
  return 1;
}

}  // namespace

// panelhost flightgear-wait: until FlightGear's records show its clock at
// --clock seconds (an aircraft's start done), for scripts that start it.
Action AddFlightGearWait(CLI::App& app, const Context&) {
  auto args = std::make_shared<WaitArgs>();
  CLI::App* command =
      app.add_subcommand("flightgear-wait", "wait until FlightGear sends its records, its clock on");
  command->add_option("--port", args->port, "where FlightGear sends its records")
      ->check(CLI::Range(1, 65535));
  command->add_option("--clock", args->clock_s, "FlightGear's clock to wait for, in seconds");
  command->add_option("--timeout", args->timeout_s, "seconds to wait at most");
  command->add_option("--row", args->row, "and until this catalogue row reads at least --at-least");
  command->add_option("--at-least", args->at_least, "the least value of --row to wait for")->needs("--row");
  command->add_option("--data", args->data,
                      "the folder panelhost flightgear-options wrote the protocol files into (default: "
                      "flightgear beside panelhost)");
  return [args] {
    const std::string data = Absolute(args->data.empty() ? ExecutableDir() + "/flightgear" : args->data);
    if (const std::string why = ReadSimulatorRun(data, &args->run); !why.empty()) {
      std::fprintf(stderr, "panelhost: %s\n", why.c_str());
      return 1;
    }
    return WaitForFlightGear(*args);
  };
}

}  // namespace host::cli
