// The gauge `autopilot` on a Linux panel host, driven the way a pilot and the
// simulator would: host values set on tokens and expressions, clicks and
// step events at points of the face. Every refresh, evaluation and event the
// gauge asks of the host is recorded as a line of text, so a test can compare
// the exact order of its host calls.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/sim/catalogue.h"
#include "host/sim/panel_host.h"

namespace autopilot_test {

inline constexpr const char* kGps = "(A:GPS DRIVES NAV1:1, bool)";
inline constexpr const char* kLocalizer = "(A:NAV1 HAS LOCALIZER:1, bool)";

// Legends in the order of the twelve buttons and of the twelve annunciators.
inline constexpr const char* kLegends[12] = {"ON", "HDG", "NAV", "APR", "REV", "LVL",
                                             "FD", "YD",  "GPS", "ALT", "ATT", "HLD"};

// Face points inside the five display zones.
struct Point {
  int x, y;
};
inline constexpr Point kOnZone = {120, 190}, kAltDown = {400, 270}, kAltUp = {480, 270}, kVsDown = {400, 330},
                       kVsUp = {480, 330};

inline int LegendIndex(const std::string& legend) {
  for (int i = 0; i < 12; ++i)
    if (legend == kLegends[i]) return i;
  ADD_FAILURE() << "no legend " << legend;
  return 0;
}

// "refresh 103", "evaluate (A:...)", "MasterRelease" or, for an event with a
// value, "AltTargetSet 4999" (the value as a signed 32-bit integer).
inline std::string Describe(const host::ServiceCall& c) {
  switch (c.kind) {
    case host::ServiceCall::kRefresh:
      return "refresh " + std::to_string(c.token);
    case host::ServiceCall::kEvaluate:
      return std::string("evaluate ") + c.expression;
    case host::ServiceCall::kRaise: {
      const host::CatalogueRow* e = host::FindEvent(c.id);
      std::string s = e ? e->name : "event " + std::to_string(c.id);
      if (c.value != 0) s += " " + std::to_string(static_cast<std::int32_t>(c.value));
      return s;
    }
  }
  return "?";
}

using Calls = std::vector<std::string>;

class Autopilot : public ::testing::Test {
 protected:
  Autopilot() {
    host.on_service_call = [this](const host::ServiceCall& c) { calls.push_back(Describe(c)); };
  }

  // Puts one more `autopilot` on the panel; the host sends ServiceInstall.
  host::GaugeInstance& Add() {
    host::GaugeInstance& g =
        host.AddGauge(host.LoadModule(MODULES_DIR "/mode_controller" MODULE_SUFFIX), "autopilot");
    if (!first) first = &g;
    return g;
  }

  void Set(std::int32_t token, double value) { host.variables().Set(token, value); }
  void SetExpression(const char* text, double value) { *host.variables().ExpressionValue(text) = value; }
  double Get(std::int32_t token) const { return host.variables().Get(token); }

  host::MouseResult At(Point p, std::uint32_t event = MouseClick, host::GaugeInstance* g = nullptr) {
    return host.Mouse((g ? g : first)->index, p.x, p.y, event);
  }
  // A click in the middle of a push button.
  host::MouseResult Press(const std::string& legend, host::GaugeInstance* g = nullptr) {
    const int i = LegendIndex(legend);
    return At({125 + 70 * (i % 6), i < 6 ? 39 : 562}, MouseClick, g);
  }

  // The host calls that `action` leads to, and nothing else.
  template <typename F>
  Calls CallsOf(F action) {
    calls.clear();
    action();
    return calls;
  }

  // The image the host shows for an annunciator after the last update: 0 lit,
  // 1 unlit (no bitmap, the printed legend shows).
  int Image(const std::string& legend) const { return (*first->tree)[1 + LegendIndex(legend)].state->image; }
  const char* AltText() const { return Text(13); }
  const char* VsText() const { return Text(14); }
  double AltResult() const { return (*first->tree)[13].state->result; }
  double VsResult() const { return (*first->tree)[14].state->result; }
  const char* Text(int entry) const {
    return reinterpret_cast<const StringElement*>((*first->tree)[entry].element)->text;
  }

  host::PanelHost host;
  host::GaugeInstance* first = nullptr;
  Calls calls;
};

}  // namespace autopilot_test
