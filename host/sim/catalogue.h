// Every host variable, calculator expression and event that the gauges use,
// with a name, a unit and a description. Gauges keep their numbers; people
// (scenarios, the trace, the web view) use the names.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace host {

struct VariableInfo {
  std::int32_t token;
  const char* name;  // lower_snake_case, ending in its unit
  const char* unit;
  const char* description;
  double initial;
};

struct ExpressionInfo {
  const char* text;  // exactly as a gauge passes it
  const char* name;
  const char* unit;
  const char* description;
  double initial;
};

struct EventInfo {
  std::uint32_t id;
  const char* name;
  const char* description;
};

std::span<const VariableInfo> CatalogueVariables();
std::span<const ExpressionInfo> CatalogueExpressions();
std::span<const EventInfo> CatalogueEvents();

const VariableInfo* FindVariable(std::int32_t token);
const VariableInfo* FindVariable(std::string_view name);
const ExpressionInfo* FindExpression(std::string_view text_or_name);
const EventInfo* FindEvent(std::uint32_t id);

// Ticks per simulated second of token 1.
constexpr int kTicksPerSecond = 18;

}  // namespace host
