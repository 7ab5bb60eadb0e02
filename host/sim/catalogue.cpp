/*
 * Finds catalogue rows and describes them in words. Catalogue() builds, once, a vector of pointers
 * to the rows of SimulatorTable(). Each Find function scans that vector in table order through
 * FindRow and returns the first row of the right kind that matches, or nullptr. The text functions
 * resolve an event's target through FindNamed and print conversion functions by comparing their
 * pointers against a fixed list of names.
 */
#include "host/sim/catalogue.h"

#include <charconv>

namespace host {
namespace {

// Linear in the table's size. When two rows match, the earlier one in the table wins.
template <typename Match>
const CatalogueRow* FindRow(Match match) {
  for (const CatalogueRow* row : Catalogue())
    if (match(*row)) return row;
  return nullptr;
}

// A number in its shortest exact form.
std::string Number(double value) {
  // 32 characters hold any double's shortest round-trip form, so 0.1 prints as "0.1" rather than a
  // long expansion.
  char text[32];
  const char* end = std::to_chars(text, text + sizeof text, value).ptr;
  return std::string(text, static_cast<std::size_t>(end - text));
}

// The names of the conversions the rows use, for the catalogue's list.
struct NamedFunction {
  double (*function)(double, double);
  const char* name;
};
// Matched by function pointer. A conversion missing from this list is shown only as "a
// conversion".
constexpr NamedFunction kFunctionNames[] = {
    {fg::AltitudeFtFromPressureInhg, "altitude of the pressure"},
    {fg::Kap140Powered, "1 from 8 V up, else 0"},
    {fg::TargetPressureForFeet, "the pressure of the altitude"},
    {fg::PressureRateForFpm, "value / -58000"},
    {fg::Present, "what it reads"},
    {fg::CourseStepped, "course + value/1000 deg"},
};
std::string FunctionName(double (*function)(double, double)) {
  for (const NamedFunction& f : kFunctionNames)
    if (f.function == function) return f.name;
  return "a conversion";
}

}  // namespace

const std::vector<const CatalogueRow*>& Catalogue() {
  // Filled on the first call only; later calls return the same vector of pointers into the span
  // that SimulatorTable returns.
  static const std::vector<const CatalogueRow*> rows = [] {
    std::vector<const CatalogueRow*> all;
    for (const CatalogueRow& row : SimulatorTable()) all.push_back(&row);
    return all;
  }();
  return rows;
}

const CatalogueRow* FindVariable(std::int32_t token) {
  // Token 0 marks a row as not a variable, so FindVariable(0) finds nothing.
  return FindRow([&](const CatalogueRow& r) { return r.is_variable() && r.token == token; });
}

const CatalogueRow* FindVariable(std::string_view name) {
  return FindRow([&](const CatalogueRow& r) { return r.is_variable() && name == r.name; });
}

const CatalogueRow* FindExpression(std::string_view text_or_name) {
  return FindRow([&](const CatalogueRow& r) {
    // An expression row is found either by the exact text a gauge passes or by its catalogue name.
    return r.is_expression() && (text_or_name == r.expression || text_or_name == r.name);
  });
}

const CatalogueRow* FindEvent(std::uint32_t id) {
  return FindRow([&](const CatalogueRow& r) { return r.is_event() && r.event == id; });
}

const CatalogueRow* FindHelp(std::uint32_t help_id) {
  return FindRow([&](const CatalogueRow& r) { return r.is_help() && r.help_id == help_id; });
}

const CatalogueRow* FindNamed(std::string_view name) {
  return FindRow([&](const CatalogueRow& r) {
    // Rows without a name are skipped before comparing, so an unnamed expression row is never
    // returned here.
    return (r.is_variable() || r.is_expression()) && r.name && name == r.name;
  });
}

std::string EffectText(const CatalogueRow& event) {
  // When the target names no variable or expression row, its raw text is shown as given; with no
  // target at all, the text is empty.
  const CatalogueRow* target = event.effect.target ? FindNamed(event.effect.target) : nullptr;
  // The target appears as the expression's text for expression rows, and as "token N" for variable
  // rows.
  std::string what = !target                   ? std::string(event.effect.target ? event.effect.target : "")
                     : target->is_expression() ? std::string(target->expression)
                                               : "token " + std::to_string(target->token);
  switch (event.effect.kind) {
    case EventEffect::kRecordOnly:
      return "recorded, changes nothing";
    case EventEffect::kEngage:
      return what + " := 1";
    case EventEffect::kRelease:
      return what + " := 0";
    case EventEffect::kToggle:
      return what + " := 1 if it is 0, else 0";
    case EventEffect::kSetTarget:
      return what + " := the value as a signed 32-bit integer";
    case EventEffect::kStepCourse:
      return what + " turned by the value in thousandths of a degree, within 0 to 360";
  }
  // Reached only for a kind value outside the enum.
  return "";
}

std::string FlightGearSourceText(const CatalogueRow& variable) {
  const FlightGearProperty& fg = variable.flightgear;
  // With no property, the row keeps the host's own value.
  if (!fg.property) return "host";
  std::string text = fg.property;
  // A conversion replaces factor and offset. For example, "P (altitude of the pressure for R)" is
  // shown when a reference R is given.
  if (fg.convert) {
    text += std::string(" (") + FunctionName(fg.convert) +
            (fg.reference ? std::string(" for ") + fg.reference : "") + ")";
  } else {
    // Only the parts that alter the value are written: factor 0.5 and offset 10 give "P x 0.5 +
    // 10", while factor 1 and offset 0 give just "P".
    if (fg.factor != 1) text += " x " + Number(fg.factor);
    if (fg.offset != 0) text += " + " + Number(fg.offset);
  }
  if (fg.settable) text += ", set back";
  // Empty fallback slots are skipped, and each fallback present adds ", else" with its property.
  for (const char* fallback : fg.fallbacks)
    if (fallback) text += std::string(", else ") + fallback;
  if (fg.system) text += std::string(", with ") + fg.system;
  std::string declared;
  // Declarations are joined with " and ", and skipped entirely when there are none.
  for (const char* d : fg.declared)
    if (d) declared += (declared.empty() ? "" : " and ") + std::string(d);
  if (!declared.empty()) text += "; the aircraft declaring " + declared;
  return text;
}

std::string FlightGearEffectText(const CatalogueRow& event) {
  const FlightGearEffect& fx = event.flightgear_effect;
  // With no writes, the row is "recorded" when its host effect is record-only, and "host only"
  // otherwise.
  if (!fx.any()) return event.effect.kind == EventEffect::kRecordOnly ? "recorded" : "host only";
  std::string text;
  for (const FlightGearWrite& w : fx.writes) {
    // Writes fill slots from the front, so the first empty slot ends the list.
    if (!w.property) break;
    if (!text.empty()) text += "\n";
    text += std::string(w.property) + " := ";
    // Each write shows a constant value, or the reference property read as is (fg::Present), or
    // the conversion's name with its reference in parentheses.
    if (!w.compute)
      text += Number(w.value);
    else if (w.compute == fg::Present)
      text += w.reference;
    else
      text += FunctionName(w.compute) + (w.reference ? std::string(" (") + w.reference + ")" : "");
  }
  if (fx.needs) text += std::string("\nonly while ") + fx.needs + " reads on";
  if (fx.turns_on)
    text += std::string("\nturns ") + fx.turns_on + " on: what needs it waits until it has read on for " +
            Number(fx.settle_s) + " s";
  return text;
}

}  // namespace host
