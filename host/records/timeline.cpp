/*
 * Builds a replay's timeline straight from a Recording's data, without running a simulation. The
 * changes are grouped into slices by change_first: slice k, from change_first[k] to change_first[k
 * + 1], holds the changes shown after k updates, and slice 0 also holds those made before the
 * install. RecordingMoments merges reached presses, changes of two watched variables, and the
 * marks into one list ordered by update. SampleRecording replays the slices into a table of
 * current values and copies chosen columns out every few updates.
 */
#include "host/records/timeline.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace host {
namespace {

// NaN stands for "not given yet". Because NaN equals nothing, the first real value always counts
// as a change.
constexpr double kUnknown = std::numeric_limits<double>::quiet_NaN();

// First index with that name, or -1 when the recording has no such variable.
int VariableNamed(const Recording& r, const std::string& name) {
  for (std::size_t i = 0; i < r.variables.size(); ++i)
    if (r.variables[i].name == name) return static_cast<int>(i);
  return -1;
}

// The panel shows an update's calls after that update.
double TimeAfter(const Recording& r, long update) {
  // Update 0, and counts beyond the recording, are clamped into range. For example, update 3 reads
  // updates[2].t, update 0 reads updates[0].t, and an empty recording gives 0.
  return r.updates.empty() ? 0
                           : r.updates[static_cast<std::size_t>(
                                           std::clamp(update, 1L, static_cast<long>(r.updates.size())) - 1)]
                                 .t;
}

// Integral finite values print without decimals, so 4.0 becomes "4". Anything else keeps
// std::to_string's six decimals, so 4.5 becomes "4.500000".
std::string Whole(double v) {
  return std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 1e15
             ? std::to_string(static_cast<long long>(v))
             : std::to_string(v);
}

}  // namespace

std::vector<RecordingMoment> RecordingMoments(const Recording& r) {
  std::vector<RecordingMoment> out;
  for (const RecordedAction& a : r.actions) {
    // Only mouse actions that reached a gauge become presses; other action kinds are skipped.
    if (a.kind != RecordedAction::kMouse || !a.reached) continue;
    // A press recorded during update N is shown as of N + 1 updates flown.
    const long update = a.update + 1;
    const std::string by = a.origin == CallOrigin::kPilot      ? " (pilot)"
                           : a.origin == CallOrigin::kScenario ? " (scenario)"
                                                               : "";
    out.push_back({update, TimeAfter(r, update), "press",
                   r.gauges[static_cast<std::size_t>(a.gauge)] + " at " + std::to_string(a.x) + "," +
                       std::to_string(a.y) + by});
  }
  struct Watched {
    const char* variable;
    const char* kind;
  };
  // Only these two variables give moments. A recording without one of them simply has no moments
  // of that kind.
  static constexpr Watched kWatched[] = {{"test_point_number", "test point"},
                                         {"stall_warning_bool", "AoA warning"}};
  for (const Watched& w : kWatched) {
    const int v = VariableNamed(r, w.variable);
    if (v < 0) continue;
    double last = kUnknown;
    for (std::size_t u = 0; u + 1 < r.change_first.size(); ++u)
      for (std::size_t c = r.change_first[u]; c < r.change_first[u + 1]; ++c) {
        // A change to the value already held is no moment, so repeated writes of the same value
        // are skipped.
        if (r.changes[c].variable != v || r.changes[c].value == last) continue;
        const bool first = std::isnan(last);
        last = r.changes[c].value;
        if (first && last == 0) continue;          // off from the start: nothing happened
        const long update = static_cast<long>(u);  // changes of update u - 1 show after u updates
        // The warning reads as on or off, while the test point reads as its whole number, for
        // example "4".
        const std::string text =
            w.kind == std::string("AoA warning") ? (last != 0 ? "on" : "off") : Whole(last);
        out.push_back({update, TimeAfter(r, update), w.kind, text});
      }
  }
  // A mark is made between updates: its update_no is the next one's, the count flown.
  for (const RecordedMark& m : r.marks) out.push_back({m.update, m.t, m.kind, m.text});
  // Stable, so moments at the same update keep the order built here: presses, then test points,
  // then warnings, then marks, each in recorded order.
  std::stable_sort(out.begin(), out.end(),
                   [](const RecordingMoment& a, const RecordingMoment& b) { return a.update < b.update; });
  return out;
}

std::vector<std::vector<double>> SampleRecording(const Recording& r, const std::vector<std::string>& names,
                                                 int every) {
  // An `every` of zero or below samples every update.
  every = std::max(every, 1);
  std::vector<int> index;
  // An unknown name keeps index -1 and yields NaN in every sample.
  for (const std::string& n : names) index.push_back(VariableNamed(r, n));
  std::vector<double> now(r.variables.size(), kUnknown);
  std::vector<std::vector<double>> out(names.size());
  // For update 0 this applies slices 0 and 1, the pre-install changes and the first update's. For
  // update u it applies slice u + 1, so change_first needs at least updates.size() + 2 entries.
  for (std::size_t u = 0; u < r.updates.size(); ++u) {
    // Through update u: the changes before the install and those of every update so far.
    for (std::size_t c = r.change_first[u == 0 ? 0 : u + 1]; c < r.change_first[u + 2]; ++c)
      now[static_cast<std::size_t>(r.changes[c].variable)] = r.changes[c].value;
    // Samples are taken at u = 0, every, 2·every, and so on. For example, every = 9 over 90
    // updates gives 10 values.
    if (u % static_cast<std::size_t>(every) != 0) continue;
    for (std::size_t i = 0; i < names.size(); ++i)
      out[i].push_back(index[i] < 0 ? kUnknown : now[static_cast<std::size_t>(index[i])]);
  }
  return out;
}

}  // namespace host
