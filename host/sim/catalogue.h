// The catalogue: the simulator's table, one row for every identifier the
// simulator offers (variable tokens, calculator expressions, event ids, help
// ids) with its name, unit and description, what the host does with it, and
// what FlightGear has for it (--sim flightgear). The gauges keep their
// numbers; people (scenarios, the trace, the web view) use the names, and
// the host's own code reaches a row through its flight-model quantity or its
// name. No identifier is written anywhere else in the host. The rows are in
// simulator_table.cpp; which gauges use a row follows from the modules loaded
// (gauge_usage.h).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/sim/flight_quantities.h"
#include "host/sim/flightgear_conversions.h"

namespace host {

// What an event does to the host's variables besides being recorded.
struct EventEffect {
  enum Kind : std::uint8_t {
    kRecordOnly,
    kEngage,      // target := 1
    kRelease,     // target := 0
    kToggle,      // target := 1 if it is 0, else 0
    kSetTarget,   // target := the event's value read as a signed 32-bit integer
    kStepCourse,  // target (a course, deg) += the value as a signed 32-bit integer in thousandths, kept in
                  // [0, 360)
  } kind = kRecordOnly;
  const char* target = nullptr;  // the name of the row it changes
};
constexpr EventEffect Engage(const char* target) { return {EventEffect::kEngage, target}; }
constexpr EventEffect Release(const char* target) { return {EventEffect::kRelease, target}; }
constexpr EventEffect Toggle(const char* target) { return {EventEffect::kToggle, target}; }
constexpr EventEffect SetTarget(const char* target) { return {EventEffect::kSetTarget, target}; }
constexpr EventEffect StepCourse(const char* target) { return {EventEffect::kStepCourse, target}; }

// Where a variable comes from when panelhost flies against FlightGear: a
// property of FlightGear's Cessna 172P and how its value becomes the row's
// unit. A row without a property keeps the host's value there.
struct FlightGearProperty {
  const char* property = nullptr;  // FlightGear property path
  double factor = 1;
  double offset = 0;  // row value = property value * factor + offset
  // Instead of factor and offset, when set: row value =
  // convert(property value, value of the `reference` property).
  double (*convert)(double value, double reference) = nullptr;
  const char* reference = nullptr;
  // A scenario's (or a page's) set writes the property back, as
  // (value - offset) / factor; otherwise the set pins the row to its value.
  bool settable = false;
  // Properties taken in order, with the same conversion, where the aircraft
  // flying has no `property` (FlightGear sends nothing for a property the
  // aircraft lacks); with none of them the row is unavailable, never 0.
  static constexpr int kMaxFallbacks = 2;
  const char* fallbacks[kMaxFallbacks] = {};
  // A settable property the aircraft leaves unset until someone sets it
  // (the c172p's heading bug): a set is written when the aircraft has this
  // property, the system's it belongs to, instead of the property itself.
  const char* set_needs = nullptr;
  // The row is available only while the aircraft has this property too:
  // the system it belongs to, where the row's own property is one any
  // aircraft may have (FlightGear's generic electrical system feeds an
  // autopilot bus in aircraft without an autopilot).
  const char* system = nullptr;
  // What the aircraft's own files must declare for `property` (and the
  // system) to mean what the row says, where FlightGear makes the node
  // itself whatever the aircraft ("instrument/airspeed-indicator",
  // "autopilot/KAP140", "flight-model/aero": see host/link/flightgear_aircraft.h).
  // Against an aircraft that does not, only the fallbacks are read.
  static constexpr int kMaxDeclared = 2;
  const char* declared[kMaxDeclared] = {};
};

// The values a row can sanely take, in its unit. A value from an outside
// simulator beyond them (or not finite) is refused, never shown.
struct ValueRange {
  double min = 0, max = 0;  // none given: nothing but 0 passes
  bool Contains(double v) const { return v >= min && v <= max; }
};

// One property write of an event's effect in FlightGear.
struct FlightGearWrite {
  const char* property = nullptr;
  double value = 0;  // written as is, unless `compute` is set
  // Instead, when set: compute(the event's value as a signed 32-bit integer,
  // what `reference` reads now, a queued write to it included).
  double (*compute)(double event_value, double reference) = nullptr;
  const char* reference = nullptr;
};

// What an event does in FlightGear: its writes, in order, sent with the next
// poll. An event row without writes does there what its EventEffect does in
// the host (FlightGear has nothing for it).
struct FlightGearEffect {
  static constexpr int kMaxWrites = 5;
  FlightGearWrite writes[kMaxWrites] = {};
  // Taken only while this variable reads non-zero, as the KAP140's own
  // buttons do nothing without power; dropped otherwise.
  const char* needs = nullptr;
  // Turns this variable on. FlightGear's KAP140 resets every mode and
  // setting within half a second of its power coming up, so while it comes
  // on the writes of events that need it wait until it has read non-zero
  // for `settle_s` of FlightGear's time.
  const char* turns_on = nullptr;
  double settle_s = 0;

  bool any() const { return writes[0].property != nullptr; }
};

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
  const char* help = nullptr;  // help rows: the text the host shows over the area
  EventEffect effect = {};     // event rows
  FlightOutput driven_by = FlightOutput::kNotDriven;
  FlightInput read_as = FlightInput::kNotRead;
  FlightGearProperty flightgear = {};       // variable and expression rows
  ValueRange range = {};                    // variable and expression rows with a FlightGear property
  FlightGearEffect flightgear_effect = {};  // event rows

  bool is_variable() const { return token != 0; }
  bool is_expression() const { return expression != nullptr; }
  bool is_event() const { return event != 0; }
  bool is_help() const { return help_id != 0; }
};

// The rows as written in simulator_table.cpp.
std::span<const CatalogueRow> SimulatorTable();
// Every row, in the order of the table.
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
// Where a variable or expression row comes from with --sim flightgear, in
// words: "host", or the property and its conversion.
std::string FlightGearSourceText(const CatalogueRow& variable);
// What an event row does in FlightGear, in words: a line a write, then the
// conditions.
std::string FlightGearEffectText(const CatalogueRow& event);

// Ticks per simulated second of the tick count.
constexpr int kTicksPerSecond = 18;

}  // namespace host
