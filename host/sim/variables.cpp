/*
 * Keeps the simulator's variable values and its raised events. Tokens below kDirectTokens live in
 * a zeroed array and the rest in a map, while catalogued expressions sit in a vector of text-value
 * pairs; the constructor seeds both from the catalogue's initial values. Slots are handed out as
 * raw pointers, which Resolve and SlotOf return to callers that keep them. Raise records an event
 * and then runs any effect set for its id.
 */
#include "host/sim/variables.h"

#include <charconv>
#include <cstring>
#include <limits>

#include "host/sim/catalogue.h"

namespace host {

// The trailing () zero-fills the array, so a direct token absent from the catalogue reads 0.
Variables::Variables() : direct_(new double[kDirectTokens]()) {
  for (const CatalogueRow* row : Catalogue()) {
    if (row->is_variable()) *Slot(row->token) = row->initial;
    if (row->is_expression()) expressions_.emplace_back(row->expression, row->initial);
  }
  events_.reserve(1024);
}

// try_emplace inserts 0 only when the token is new; unordered_map elements keep their address
// across rehashing, so the pointer stays valid.
double* Variables::MappedSlot(std::int32_t token) { return &tokens_.try_emplace(token, 0.0).first->second; }

// Get never creates a slot: an unmapped token reads 0 and the map is left unchanged.
double Variables::Get(std::int32_t token) const {
  if (token >= 0 && token < kDirectTokens) return direct_[static_cast<std::size_t>(token)];
  auto it = tokens_.find(token);
  return it == tokens_.end() ? 0.0 : it->second;
}

void Variables::Set(std::int32_t token, double value) { *Slot(token) = value; }

double Variables::Evaluate(const char* text) const {
  for (const auto& [known, value] : expressions_)
    if (std::strcmp(known.c_str(), text) == 0) return value;
  // Not a plausible 0: a readout of it shows that it has no value.
  return std::numeric_limits<double>::quiet_NaN();
}

double* Variables::ExpressionValue(std::string_view text) {
  for (auto& [known, value] : expressions_)
    if (known == text) return &value;
  return nullptr;
}

double* Variables::SlotOf(const CatalogueRow& row) {
  if (row.is_variable()) return Slot(row.token);
  if (row.is_expression()) return ExpressionValue(row.expression);
  return nullptr;
}

bool Variables::Resolve(std::string_view name, Target* out) {
  if (const CatalogueRow* v = FindVariable(name)) {
    *out = {Slot(v->token), std::string(name)};
    return true;
  }
  std::int32_t token = 0;
  auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), token);
  // A number counts only if it spans the whole name, is above 0 and is a catalogued variable, so
  // "25x" and "0" both fall through.
  if (ec == std::errc() && end == name.data() + name.size() && token > 0 && FindVariable(token)) {
    *out = {Slot(token), "token " + std::string(name)};
    return true;
  }
  if (const CatalogueRow* e = FindExpression(name)) {
    // Points at the stored value for the row's expression text, labelled by the row's name.
    for (auto& [known, value] : expressions_)
      if (known == e->expression) {
        *out = {&value, e->name};
        return true;
      }
  }
  return false;
}

void Variables::SetEffect(std::uint32_t id, EventEffect effect) { effects_[id] = std::move(effect); }

void Variables::Raise(std::uint32_t id, std::uint32_t value, int gauge) {
  // The event is recorded before its effect runs, so any event the effect raises lands after it.
  events_.push_back({id, value, gauge});
  auto it = effects_.find(id);
  if (it != effects_.end()) it->second(id, value, *this);
}

void Variables::MarkUnavailable(const double* slot, bool unavailable) {
  const auto it = std::find(unavailable_.begin(), unavailable_.end(), slot);
  // A slot is listed once; marking it again changes nothing.
  if (unavailable && it == unavailable_.end()) unavailable_.push_back(slot);
  if (!unavailable && it != unavailable_.end()) unavailable_.erase(it);
}

}  // namespace host
