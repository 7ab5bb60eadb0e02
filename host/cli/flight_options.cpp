#include <charconv>
#include <cstdio>
#include <filesystem>
#include <string_view>

#include "host/cli/commands.h"
#include "host/cli/process.h"
#include "host/link/flightgear_source.h"

namespace host::cli {
namespace {

// --sim's value: "flightgear" or "flightgear=HOST:PORT" ("[::1]:5401" for
// IPv6). Returns false with the reason for anything else.
bool ParseSim(const std::string& text, LinkOptions* link, std::string* why) {
  constexpr std::string_view kName = "flightgear";
  if (text == kName) return true;
  if (text.rfind("flightgear=", 0) != 0) {
    *why = "--sim takes flightgear or flightgear=HOST:PORT, not '" + text + "'";
    return false;
  }
  const std::string address = text.substr(kName.size() + 1);
  const std::size_t colon = address.rfind(':');
  std::string host = colon == std::string::npos ? "" : address.substr(0, colon);
  const std::string port = colon == std::string::npos ? "" : address.substr(colon + 1);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  int number = 0;
  const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), number);
  if (host.empty() || port.empty() || ec != std::errc() || end != port.data() + port.size() || number < 1 ||
      number > 65535) {
    *why = "--sim flightgear=HOST:PORT: '" + address + "' is no host and port (such as 127.0.0.1:5401)";
    return false;
  }
  link->host = host;
  link->port = number;
  return true;
}

}  // namespace

void FlightOptions::AddTo(CLI::App* command, const char* scenario_default) {
  command->add_option("--panel", panel_file, "panel.cfg file (default: the built-in panel)");
  command->add_option("--scenario", scenario_file,
                      std::string("scenario file (default: ") + scenario_default + ")");
  command->add_option("--workdir", workdir,
                      "folder to run the gauges in (made if missing): the data recorder's data_log.txt and "
                      "the crash log land there");
  command
      ->add_option("--sim", sim,
                   "fly against an outside simulator instead of the host's flight: flightgear[=HOST:PORT] "
                   "(default 127.0.0.1:5401, FlightGear's property server)")
      ->check([](const std::string& text) {
        LinkOptions link;
        std::string why;
        return ParseSim(text, &link, &why) ? std::string() : why;
      });
}

PanelConfig FlightOptions::Panel() const {
  return panel_file.empty() ? ParsePanel(DefaultPanelText(), "<default panel>") : LoadPanel(panel_file);
}

Scenario FlightOptions::LoadScenario(const char* default_text) const {
  if (!scenario_file.empty()) return host::LoadScenario(scenario_file);
  // The built-in flight is the host's; FlightGear flies what its pilot flies.
  return outside() ? ParseScenario("", "<no scenario>") : ParseScenario(default_text, "<default scenario>");
}

std::unique_ptr<Simulation> FlightOptions::MakeSimulation(const PanelConfig& panel,
                                                          const std::string& modules_dir,
                                                          const Scenario& scenario, bool reconnect,
                                                          const std::string& crash_log_folder) const {
  if (!outside()) return std::make_unique<Simulation>(panel, modules_dir, scenario, true, crash_log_folder);
  FlightGearSourceOptions options;
  std::string why;
  ParseSim(sim, &options.link, &why);  // checked when parsed
  options.reconnect = reconnect;
  return std::make_unique<Simulation>(
      panel, modules_dir, scenario, std::make_unique<FlightGearSource>(std::move(options)), crash_log_folder);
}

bool FlightOptions::EnterWorkdir() const {
  if (workdir.empty()) return true;
  const std::string why = EnterFolder(workdir);
  if (why.empty()) return true;
  std::fprintf(stderr, "panelhost: cannot work in %s: %s\n", workdir.c_str(), why.c_str());
  return false;
}

CLI::Option* AddSeconds(CLI::App* command, const char* name, double& value, const char* help, double least) {
  return command->add_option(name, value, help)->check(CLI::Range(least, 86400.0));
}

std::string Absolute(const std::string& path) {
  return path.empty() ? path : std::filesystem::absolute(path).string();
}

}  // namespace host::cli
