// The simulator's variables as this host keeps them: one float64 per token and
// per expression text, starting at the catalogue's initial values, and the
// events raised, in order, each followed by the effect set for it (the host
// installs the catalogue's: host/sim/event_effects.h).
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace host {

struct CatalogueRow;

struct RaisedEvent {
  std::uint32_t id;
  std::uint32_t value;  // the 32-bit word as received
  int gauge;            // index of the gauge whose callback raised it, -1 if none
};

class Variables {
 public:
  Variables();

  // Storage of a token. The host binds only the catalogue's (a gauge that
  // binds another is refused when added); any other gets a slot of its own.
  double* Slot(std::int32_t token) {
    if (token >= 0 && token < kDirectTokens) return &direct_[static_cast<std::size_t>(token)];
    return MappedSlot(token);
  }
  double Get(std::int32_t token) const;
  void Set(std::int32_t token, double value);

  // An expression text outside the catalogue evaluates to NaN, never to a
  // number that could pass for a reading.
  double Evaluate(const char* text) const;
  // Storage of a catalogued expression's value, or null.
  double* ExpressionValue(std::string_view text);
  // Storage of a variable or expression row; null for any other row.
  double* SlotOf(const CatalogueRow& row);

  // A target named by catalogue name, token number, or expression text, each
  // of the catalogue.
  struct Target {
    double* value = nullptr;
    std::string label;  // how it is shown in messages
  };
  bool Resolve(std::string_view name, Target* out);

  // Every value kept, for whoever copies them all (a recording): the tokens
  // below direct_tokens() in one array (token t at [t]), then
  // visit(token, expression, slot) for each other token's slot (expression
  // null) and each catalogued expression's (token 0). Slots never move; a
  // token outside the array may get one later, when mapped_tokens() grows.
  static constexpr std::int32_t direct_tokens() { return kDirectTokens; }
  double* direct_slots() { return direct_.get(); }
  template <typename Visit>
  void ForEachOtherSlot(Visit&& visit) {
    for (auto& [token, value] : tokens_) visit(token, nullptr, &value);
    for (auto& [text, value] : expressions_) visit(0, text.c_str(), &value);
  }
  std::size_t mapped_tokens() const { return tokens_.size(); }

  // A variable whose source has nothing for it (an outside simulator's
  // aircraft lacks the property): what it holds means nothing, and a
  // readout that reads it is drawn flagged (PanelHost). Marking allocates
  // only when it changes; asking allocates nothing.
  void MarkUnavailable(const double* slot, bool unavailable);
  bool Unavailable(const double* slot) const {
    return !unavailable_.empty() &&
           std::find(unavailable_.begin(), unavailable_.end(), slot) != unavailable_.end();
  }
  bool AnyUnavailable() const { return !unavailable_.empty(); }

  // Events: every raise is kept in order, then its effect (if any) runs.
  using EventEffect = std::function<void(std::uint32_t id, std::uint32_t value, Variables&)>;
  void SetEffect(std::uint32_t id, EventEffect effect);
  void Raise(std::uint32_t id, std::uint32_t value, int gauge);
  const std::vector<RaisedEvent>& events() const { return events_; }

 private:
  // Tokens below kDirectTokens sit in an array, found without a lookup on
  // every refresh; the rest in a map. Neither moves, so slots stay valid.
  static constexpr std::int32_t kDirectTokens = 1024;
  double* MappedSlot(std::int32_t token);
  std::unique_ptr<double[]> direct_;
  std::unordered_map<std::int32_t, double> tokens_;
  std::vector<std::pair<std::string, double>> expressions_;
  std::unordered_map<std::uint32_t, EventEffect> effects_;
  std::vector<RaisedEvent> events_;
  std::vector<const double*> unavailable_;
};

}  // namespace host
