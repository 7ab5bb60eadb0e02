// panelhost serve: the panel live in a browser, flown in real time.
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include "host/cli/commands.h"
#include "host/cli/process.h"
#include "host/cli/qr_code.h"
#include "host/cli/recording_options.h"
#include "host/exports/flight_export.h"
#include "host/records/recording.h"
#include "host/sim/free_flight.h"
#include "host/views/web_view.h"

namespace host::cli {
namespace {

struct ServeArgs {
  FlightOptions flight;
  std::string bind = "127.0.0.1";
  bool lan = false;
  std::string token, watch_token;  // empty: made afresh
  int port = 8080;
  bool no_record = false;
  bool watch = false;  // given, or decided by the modules folder
  std::string replay_file;
};

// A modules folder in a build tree: live reload is on by default there.
bool IsBuildFolder(const std::string& modules_dir) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::path(modules_dir).parent_path() / "CMakeCache.txt", ec);
}

// The private copies the served flight loads its modules from, so that a
// build writing the modules folder never changes a mapped module; removed
// when serve ends, after every module is unloaded.
class ModuleCopies {
 public:
  ModuleCopies(const PanelConfig& panel, const std::string& modules_dir)
      : folder_(MakePrivateFolder("panelhost-modules-")) {
    namespace fs = std::filesystem;
    for (const PanelWindow& w : panel.windows)
      for (const PanelGauge& g : w.gauges)
        for (const std::string& ending : {std::string(ModuleFileSuffix()), std::string(".cfg")}) {
          const fs::path from = fs::path(modules_dir) / (g.module + ending);
          std::error_code ec;
          if (fs::exists(from, ec))
            fs::copy_file(from, fs::path(folder_) / from.filename(), fs::copy_options::skip_existing, ec);
          if (ec) throw std::runtime_error("cannot copy " + from.string() + ": " + ec.message());
        }
  }
  ~ModuleCopies() {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
  ModuleCopies(const ModuleCopies&) = delete;
  ModuleCopies& operator=(const ModuleCopies&) = delete;
  const std::string& folder() const { return folder_; }

 private:
  std::string folder_;
};

// Checks a rebuilt module as `panelhost check` does, in a process of its
// own: its refusal, naming the file that was built rather than its copy.
std::string CheckRebuilt(const std::string& copy, const std::string& modules_dir) {
  std::string said;
  int status = 0;
  try {
    status = RunProgram({ExecutableDir() + "/panelhost", "check", copy}, &said);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  if (status == 0) return "";
  const std::string built =
      (std::filesystem::path(modules_dir) / std::filesystem::path(copy).filename()).string();
  for (std::size_t at; (at = said.find(copy)) != std::string::npos;) said.replace(at, copy.size(), built);
  while (!said.empty() && (said.back() == '\n' || said.back() == ' ')) said.pop_back();
  if (said.rfind("panelhost: ", 0) == 0) said.erase(0, 11);
  return said.empty() ? "its check ended with status " + std::to_string(status) : said;
}

// The recording of the flight flying now, which the page's downloads export.
struct LiveRecording {
  std::mutex mu;
  std::string file;  // empty: unrecorded
};

// `file` in `format`; a recording it cannot read answers `unreadable`.
ServeOptions::ExportedFile ExportRecording(const std::string& file, ExportFormat format, int unreadable) {
  // Messages name the file, not the folder it is in.
  const std::string name = std::filesystem::path(file).filename().string();
  auto named = [&](std::string text) {
    for (std::size_t at; (at = text.find(file)) != std::string::npos;) text.replace(at, file.size(), name);
    return text;
  };
  try {
    const Recording recording = ReadRecording(file);
    std::ostringstream out;
    WriteExport(SampleFlight(recording, {}), format, out);
    return {200, FormatMediaType(format), out.str(),
            std::filesystem::path(file).stem().string() + FormatExtension(format)};
  } catch (const std::exception& e) {
    return {unreadable, "", named(e.what()), ""};
  }
}

ServeOptions::ExportedFile ExportFlight(LiveRecording& live, const std::string& flights_folder,
                                        const std::string& format_name, const ServeOptions::ExportOf& of) {
  ExportFormat format{};
  if (!ParseFormat(format_name, &format)) return {404, "", "no such format: csv, gpx, kml, igc or acmi", ""};
  switch (of.kind) {
    case ServeOptions::ExportOf::kLive: {
      std::string file;
      {
        std::lock_guard lock(live.mu);
        file = live.file;
      }
      if (file.empty())
        return {404, "", "this flight is not recorded (serve --no-record): nothing to export", ""};
      // What the recorder has written so far: a second behind the flight at most.
      return ExportRecording(file, format, 409);
    }
    case ServeOptions::ExportOf::kListed: {
      // The server passes a bare name: it stays in the folder.
      const std::filesystem::path file = std::filesystem::path(flights_folder) / of.file;
      std::error_code ec;
      if (!std::filesystem::is_regular_file(file, ec))
        return {404, "", "no recorded flight is named '" + of.file + "' (panelhost flights lists them)", ""};
      return ExportRecording(file.string(), format, 422);
    }
    case ServeOptions::ExportOf::kReplayed:
      if (of.file.empty()) return {404, "", "this replay names no file to export", ""};
      return ExportRecording(of.file, format, 422);
  }
  return {500, "", "no such flight to export", ""};
}

std::string UrlHost(const std::string& address) {
  return address.find(':') != std::string::npos && address.front() != '[' ? "[" + address + "]" : address;
}

// Where a tablet on the cockpit's network finds the panel: the bound
// address, or with a wildcard the machine's first address.
std::string LanHost(const std::string& bind) {
  if (!IsWildcardAddress(bind)) return UrlHost(bind);
  const std::vector<std::string> mine = LocalAddresses();
  for (const std::string& a : mine)
    if (a.front() != '[') return a;  // IPv4 first: the easier to type
  if (mine.empty())
    std::fprintf(stderr,
                 "panelhost: this machine has no address on a network: the links below name loopback\n");
  return mine.empty() ? "127.0.0.1" : mine.front();
}

// The links of a server open beyond loopback, and a QR code of the first.
void PrintLanLinks(const ServeArgs& a, const AccessTokens& tokens, int port) {
  const std::string base = "http://" + LanHost(a.bind) + ":" + std::to_string(port) + "/?token=";
  std::printf(
      "panelhost: on the cockpit's network (anyone with a link can use it; it goes unencrypted over the "
      "network):\n  watch and press: %s%s\n  watch only:      %s%s\n",
      base.c_str(), tokens.full.c_str(), base.c_str(), tokens.watch.c_str());
  for (const std::string& line : TerminalQrCode(base + tokens.full, StdoutIsTerminal()))
    std::printf("  %s\n", line.c_str());
}

// Serves until SIGINT or SIGTERM, then stops cleanly so that the modules
// close their files.
int Serve(const Context& context, ServeArgs a) {
  const PanelConfig panel = a.flight.Panel(context.modules_dir);
  // With no scenario, serve flies free: airborne, steady, nothing pressed, no end.
  const Scenario scenario =
      a.flight.LoadScenario([] { return ParseScenario(FreeFlightScenarioText(), "<free flight>"); }, panel);
  const bool scripted = !a.flight.scenario_file.empty();
  std::optional<LogInfo> log = FlightOptions::PanelLog(panel, context.modules_dir);
  const std::string scenario_name = scripted             ? Absolute(a.flight.scenario_file)
                                    : a.flight.outside() ? "<no scenario>"
                                                         : "<free flight>";
  if (!a.flight.ReadSimKey() || !a.flight.EnterWorkdir()) return 1;
  // The live flight's gauges write where serve was asked to work; a replay's
  // go to a scratch folder of this server's own, never over a flight's.
  const std::string workdir = std::filesystem::current_path().string();
  std::error_code temp_error;
  const std::string scratch = (std::filesystem::temp_directory_path(temp_error) /
                               ("panelhost-replay-" + std::to_string(std::random_device{}())))
                                  .string();
  // Gone however serve ends, a replay that cannot fly included.
  struct RemoveScratch {
    const std::string& workdir;
    const std::string& scratch;
    ~RemoveScratch() {
      std::error_code ec;
      std::filesystem::current_path(workdir, ec);
      std::filesystem::remove_all(scratch, ec);
    }
  } remove_scratch{workdir, scratch};
  StopSignals stop;
  stop.Block();  // every thread started from here on

  ServeOptions options;
  options.bind = a.bind;
  if (!IsLoopbackAddress(a.bind)) {
    options.tokens.full = a.token.empty() ? RandomToken() : a.token;
    options.tokens.watch = a.watch_token.empty() ? RandomToken() : a.watch_token;
  } else {
    // On loopback alone only a given watching token means anything: its
    // link opened here only watches (a second screen beside the simulator).
    options.tokens.watch = a.watch_token;
  }
  options.port = a.port;
  options.log = std::move(log);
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
  // Live reload: the modules fly from private copies, and the modules
  // folder is watched for rebuilt ones.
  std::unique_ptr<ModuleCopies> copies;
  if (a.watch) {
    copies = std::make_unique<ModuleCopies>(panel, context.modules_dir);
    options.watch_folder = context.modules_dir;
    options.module_copies = copies->folder();
    options.check_module = [built = context.modules_dir](const std::string& copy) {
      return CheckRebuilt(copy, built);
    };
    options.on_reload = [](bool, const std::string& text) {
      std::fprintf(stderr, "panelhost: %s\n", text.c_str());
    };
  }
  const std::string modules_dir = context.modules_dir;
  const std::string flown_from = copies ? copies->folder() : modules_dir;
  // Against FlightGear a lost link is waited for: the page says so.
  const FlightOptions flight = a.flight;
  // Every flight recorded (a restart begins a new one), unless asked not to.
  const bool record = !a.no_record;
  if (!a.replay_file.empty()) {
    try {
      options.replay = PlanReplay(Absolute(a.replay_file), modules_dir, scratch);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "panelhost: %s\n", e.what());
      return 1;
    }
    std::printf("panelhost: replaying %s (%zu updates); its gauges' files go to %s\n",
                Absolute(a.replay_file).c_str(), options.replay->times.size(), scratch.c_str());
  }
  const std::string flights_folder = FlightsFolder();
  options.flights = [flights_folder] { return FlightListings(flights_folder); };
  options.open_flight = [flights_folder, modules_dir, scratch](const std::string& name) {
    return PlanReplay(flights_folder + "/" + name, modules_dir, scratch);
  };
  auto live = std::make_shared<LiveRecording>();
  options.export_flight = [live, flights_folder](const std::string& format,
                                                 const ServeOptions::ExportOf& of) {
    return ExportFlight(*live, flights_folder, format, of);
  };
  WebView view(
      [=] {
        std::filesystem::current_path(workdir);  // back from a replay's scratch folder
        std::string file;
        auto journal =
            record ? RecordServedFlight(flight, scenario_name, panel, modules_dir, &file) : nullptr;
        {
          std::lock_guard lock(live->mu);
          live->file = journal ? file : std::string();
        }
        return flight.MakeSimulation(panel, flown_from, scenario, true, {}, std::move(journal));
      },
      options);
  const int port = view.Bind();
  // Loopback needs no token: this machine's own browser, at the bound
  // address (127.0.0.2 is loopback, but 127.0.0.1 is then not served).
  const std::string local = IsWildcardAddress(a.bind)
                                ? (a.bind.find(':') != std::string::npos ? "[::1]" : "127.0.0.1")
                                : UrlHost(a.bind);
  std::printf("panelhost: serving the panel at http://%s:%d/ (Ctrl-C stops)\n", local.c_str(), port);
  if (copies)
    std::printf("panelhost: watching %s: a module rebuilt there takes over while the flight goes on\n",
                modules_dir.c_str());
  if (!IsLoopbackAddress(a.bind)) {
    PrintLanLinks(a, options.tokens, port);
  } else if (!options.tokens.watch.empty()) {
    std::printf("panelhost: watch only: http://%s:%d/?token=%s\n", local.c_str(), port,
                options.tokens.watch.c_str());
  }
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
  auto* bind = serve->add_option("--bind", a->bind,
                                 "address to listen on (default 127.0.0.1, this machine only); any other "
                                 "takes requests from elsewhere only with the printed link's token");
  serve
      ->add_flag("--lan", a->lan,
                 "open the panel to the cockpit's network (every address of this machine): prints a link "
                 "with a token and its QR code")
      ->excludes(bind);
  serve->add_flag(
      "--no-record", a->no_record,
      "fly unrecorded (by default every flight is recorded into $XDG_DATA_HOME/panelhost/flights; "
      "panelhost flights lists them)");
  auto* watch = serve->add_flag(
      "--watch,!--no-watch", a->watch,
      "reload a module rebuilt in the modules folder while the flight goes on (default: on when the "
      "modules folder is a build's)");
  serve
      ->add_option("--replay", a->replay_file,
                   "fly a recorded flight again in the page, with its timeline (panelhost flights lists "
                   "them); the panel takes no presses")
      ->check(CLI::ExistingFile);
  auto token_check = CLI::Validator(
      [](std::string& t) {
        return IsWellFormedToken(t) ? std::string() : "a token is 16 to 128 letters, digits, '-' or '_'";
      },
      "TOKEN");
  serve
      ->add_option("--token", a->token,
                   "the secret of the link that watches and presses (default: made afresh)")
      ->check(token_check);
  serve
      ->add_option("--watch-token", a->watch_token,
                   "the secret of the link that only watches, for extra screens (default: made afresh)")
      ->check(token_check);
  return [&context, a, watch] {
    if (a->lan) a->bind = "0.0.0.0";
    // A replay shows the modules it was recorded with: no reload unless asked.
    if (watch->count() == 0) a->watch = a->replay_file.empty() && IsBuildFolder(context.modules_dir);
    if (!a->token.empty() && a->token == a->watch_token) {
      std::fprintf(stderr, "panelhost serve: --watch-token must differ from --token\n");
      return 2;
    }
    return Serve(context, *a);
  };
}

}  // namespace host::cli
