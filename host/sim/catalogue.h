// The catalogue: one row for every identifier of the simulator that the
// gauges or the host use (variable tokens, calculator expressions, event ids,
// help ids) with its name, unit and description, the gauges that use it, and
// what the host does with it. The gauges keep their numbers; people
// (scenarios, the trace, the web view) use the names, and the host's own code
// reaches a row through its flight-model quantity or its name. No identifier
// is written anywhere else in the host.
//
// The host's own rows are in catalogue.cpp; each gauge module adds the rows
// of what its gauges use from gauges/<module>/host_side.cpp.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/sim/flight_quantities.h"

namespace host {

// What an event does to the host's variables besides being recorded.
struct EventEffect {
  enum Kind : std::uint8_t {
    kRecordOnly,
    kEngage,     // target := 1
    kRelease,    // target := 0
    kToggle,     // target := 1 if it is 0, else 0
    kSetTarget,  // target := the event's value read as a signed 32-bit integer
  } kind = kRecordOnly;
  const char* target = nullptr;  // the name of the row it changes
};
constexpr EventEffect Engage(const char* target) { return {EventEffect::kEngage, target}; }
constexpr EventEffect Release(const char* target) { return {EventEffect::kRelease, target}; }
constexpr EventEffect Toggle(const char* target) { return {EventEffect::kToggle, target}; }
constexpr EventEffect SetTarget(const char* target) { return {EventEffect::kSetTarget, target}; }

// A row names exactly one identifier: a token, an expression, an event or a
// help id. Rows are written with designated initializers, so a row gives only
// the columns it has.
struct CatalogueRow {
  std::int32_t token = 0;
  const char* expression = nullptr;  // exactly as a gauge passes it
  std::uint32_t event = 0;
  std::uint32_t help_id = 0;
  const char* name = nullptr;  // variables lower_snake_case ending in their unit, events CamelCase
  const char* unit = "";
  double initial = 0;
  const char* description = "";
  const char* used_by = "";    // the gauges that use it, "module!gauge ..."; empty: the host alone
  const char* help = nullptr;  // help rows: the text the host shows over the area
  EventEffect effect = {};     // event rows
  FlightOutput driven_by = FlightOutput::kNotDriven;
  FlightInput read_as = FlightInput::kNotRead;

  bool is_variable() const { return token != 0; }
  bool is_expression() const { return expression != nullptr; }
  bool is_event() const { return event != 0; }
  bool is_help() const { return help_id != 0; }
};

// Every row: the host's own, then each module's in the order of
// gauges/modules.cmake.
const std::vector<const CatalogueRow*>& Catalogue();

const CatalogueRow* FindVariable(std::int32_t token);
const CatalogueRow* FindVariable(std::string_view name);
const CatalogueRow* FindExpression(std::string_view text_or_name);
const CatalogueRow* FindEvent(std::uint32_t id);
const CatalogueRow* FindHelp(std::uint32_t help_id);
// A variable or expression row by name.
const CatalogueRow* FindNamed(std::string_view name);

// What an event row does, in words, such as "token N := 1".
std::string EffectText(const CatalogueRow& event);

// Ticks per simulated second of the tick count.
constexpr int kTicksPerSecond = 18;

}  // namespace host
