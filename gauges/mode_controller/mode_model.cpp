// The host variables the autopilot reads and how a value becomes a state.
#include "mode_controller.h"

namespace mode_controller {

ModeMirror mirror;

namespace {

// A free-standing binding of one host token, holding its last refreshed value.
constexpr ModuleVariable Bound(std::int32_t token) {
  ModuleVariable v{};
  v.token = token;
  return v;
}

// One bound host variable per token, refreshed only when a read names it.
struct StateRow {
  ModuleVariable variable;  // token; empty for the GPS state
  const char* expression;   // the GPS state's calculator expression, else null
  std::int32_t ModeMirror::*field;
};

// clang-format off
StateRow states[] = {
  // (indexed by State)
  {Bound(103), nullptr,                       &ModeMirror::master_state},  // kMaster
  {Bound(106), nullptr,                       &ModeMirror::hdg_state},     // kHdg
  {Bound(105), nullptr,                       &ModeMirror::nav_state},     // kNav
  {Bound(112), nullptr,                       &ModeMirror::apr_state},     // kApr
  {Bound(113), nullptr,                       &ModeMirror::rev_state},     // kRev
  {Bound(104), nullptr,                       &ModeMirror::lvl_state},     // kLvl
  {Bound(108), nullptr,                       &ModeMirror::alt_state},     // kAlt
  {Bound(110), nullptr,                       &ModeMirror::att_state},     // kAtt
  {Bound(792), nullptr,                       &ModeMirror::fd_state},      // kFd
  {Bound(114), nullptr,                       &ModeMirror::yd_state},      // kYd
  {Bound(0),   "(A:GPS DRIVES NAV1:1, bool)", &ModeMirror::gps_state},     // kGps
};
// clang-format on
static_assert(sizeof states / sizeof states[0] == kGps + 1);

struct ValueRow {
  ModuleVariable variable;
  double ModeMirror::*field;
  double factor;  // applied when stored
};

// 60 x 3.28083 / 256, exactly: 1/256 m/s to ft/min.
constexpr double kM256psToFpm = 0.76894453125;

ValueRow values[] = {
    {Bound(74), &ModeMirror::altitude_now, 1.0},      // kAltitudeNow
    {Bound(109), &ModeMirror::altitude_target, 1.0},  // kAltitudeTarget
    {Bound(65), &ModeMirror::vs_now, kM256psToFpm},   // kVsNow
    {Bound(120), &ModeMirror::vs_target, 1.0},        // kVsTarget
};
static_assert(sizeof values / sizeof values[0] == kVsTarget + 1);

const char kLocalizer[] = "(A:NAV1 HAS LOCALIZER:1, bool)";

}  // namespace

std::int32_t ReadState(State state) {
  StateRow& row = states[state];
  double value = 0.0;
  if (row.expression) {
    gauge::Host().evaluate_expression(row.expression, &value, 0, 0);
  } else {
    gauge::Host().refresh_variable(&row.variable);
    value = row.variable.value;
  }
  return mirror.*row.field = gauge::TruncateToInt32(value);
}

double RefreshValue(Value value) {
  ModuleVariable& v = values[value].variable;
  gauge::Host().refresh_variable(&v);
  return v.value;
}

double ReadValue(Value value) {
  const double v = RefreshValue(value);
  mirror.*values[value].field = v * values[value].factor;
  return v;
}

std::int32_t ReadLocalizer() {
  double value = 0.0;
  gauge::Host().evaluate_expression(kLocalizer, &value, 0, 0);
  return gauge::TruncateToInt32(value);
}

}  // namespace mode_controller
