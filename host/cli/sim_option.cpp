// --sim flightgear[=HOST:PORT]: FlightGear's property server (host/link/).
#include "host/cli/sim_option.h"

#include <charconv>
#include <string_view>

#include "host/link/flightgear_source.h"

namespace host::cli {
namespace {

// --sim's value: "flightgear" or "flightgear=HOST:PORT" ("[::1]:5401" for
// IPv6). Returns false with the reason for anything else.
bool ParseSim(const std::string& text, LinkOptions* link, std::string* why) {
  constexpr std::string_view kName = "flightgear";
  // A bare "flightgear" leaves `link` untouched, so whatever host and port it already holds stand.
  if (text == kName) return true;
  if (text.rfind("flightgear=", 0) != 0) {
    *why = "--sim takes flightgear or flightgear=HOST:PORT, not '" + text + "'";
    return false;
  }
  const std::string address = text.substr(kName.size() + 1);
  // The last colon splits host from port, so "[::1]:5401" gives "[::1]" and "5401"; with no colon
  // both stay empty and are refused below.
  const std::size_t colon = address.rfind(':');
  std::string host = colon == std::string::npos ? "" : address.substr(0, colon);
  const std::string port = colon == std::string::npos ? "" : address.substr(colon + 1);
  // Brackets are stripped only around something: "[::1]" becomes "::1", while "[]" (size 2) stays
  // as it is.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  int number = 0;
  // The whole port must be digits: "54x" stops `end` early and is refused, as are 0 and anything
  // above 65535.
  const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), number);
  if (host.empty() || port.empty() || ec != std::errc() || end != port.data() + port.size() || number < 1 ||
      number > 65535) {
    *why = "--sim flightgear=HOST:PORT: '" + address + "' is no host and port (such as 127.0.0.1:5401)";
    return false;
  }
  // `link` is written only once host and port both passed, so a refused value changes nothing in
  // it.
  link->host = host;
  link->port = number;
  return true;
}

}  // namespace

// This build has FlightGear's link, so the option is offered and taken.
const bool kFlightGearLinkBuilt = true;

const char* const kSimOptionHelp =
    "fly against an outside simulator instead of the host's flight: flightgear[=HOST:PORT] "
    "(default 127.0.0.1:5401, where FlightGear sends its records: see flightgear-options)";

std::string CheckSimOption(const std::string& text) {
  LinkOptions link;
  std::string why;
  // The parse fills a throwaway `link`; only the reason is kept.
  return ParseSim(text, &link, &why) ? std::string() : why;
}

std::string ReadSimulatorRun(const std::string& data_folder, SimulatorRun* run) {
  FlightGearAircraft aircraft;
  // The key is read only when the aircraft was, with a layout made from the catalogue and that
  // aircraft.
  std::string why = ReadProtocolAircraft(data_folder, &aircraft);
  if (why.empty())
    why = ReadFlightGearKey(MakeFlightGearLayout(Catalogue(), &aircraft), data_folder, &run->key);
  // The aircraft's name and declarations are copied into `run` even when reading failed.
  run->aircraft = aircraft.name;
  run->declares = aircraft.declares;
  // Success returns the empty reason; a failure gets the hint of how to write the protocol files.
  return why.empty() ? why
                     : why + "; start FlightGear with the options of panelhost flightgear-options --data " +
                           data_folder + " (or name its folder with --flightgear-data)";
}

std::unique_ptr<OutsideSimulator> MakeOutsideSimulator(const std::string& text, bool reconnect,
                                                       const SimulatorRun& run) {
  FlightGearSourceOptions options;
  std::string why;
  // The result is ignored because `text` already passed CheckSimOption; a bare "flightgear" keeps
  // the options' own host and port.
  ParseSim(text, &options.link, &why);  // checked when parsed
  options.reconnect = reconnect;
  // Key and aircraft are set after the parse, which writes only host and port.
  options.link.key = run.key;
  options.link.aircraft = {run.aircraft, run.declares};
  return std::make_unique<FlightGearSource>(std::move(options));
}

}  // namespace host::cli
