// A recording read back whole and checked row by row before anything is
// flown from it: a file that is not a recording, of another schema version,
// damaged, or holding a row that cannot be (a value that is no finite
// number, a step out of order, a gauge the panel lacks) is refused with a
// RecordingError naming the file and what is wrong.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/records/flight_files.h"
#include "host/records/recorder.h"
#include "host/sim/panel_host.h"

namespace host {

class Database;

struct RecordedVariable {
  std::int32_t token = 0;  // 0 for an expression
  std::string expression;
  std::string name;  // empty: none in the catalogue
};

struct RecordedChange {
  std::int32_t step;
  std::int32_t variable;  // index in Recording::variables
  double value;
};

struct RecordedAction {
  enum Kind : std::uint8_t { kMouse, kRefresh, kServiceFault } kind;
  std::int32_t update, step;
  int gauge = -1, x = 0, y = 0;
  std::uint32_t event = 0;
  CallOrigin origin = CallOrigin::kPanel;
  bool reached = false;
  ServiceFault fault = ServiceFault::kNone;
};

struct RecordedUpdate {
  double t;
  std::int32_t first_step, step;
};

struct RecordedEvent {
  std::int32_t update, step;
  int gauge;
  std::uint32_t id, value;
};

struct RecordedMark {
  std::int32_t update;
  double t;
  std::string kind, text;
};

struct Recording {
  std::string file;
  std::string started_utc, source, source_text, aircraft, scenario, panel, host_version;
  std::vector<ModuleHash> modules;
  std::vector<std::string> gauges;  // labels, by index
  std::vector<RecordedVariable> variables;
  std::vector<std::uint32_t> source_events;
  std::vector<RecordedUpdate> updates;
  // The changes of update u (-1: before the install) are
  // changes[change_first[u + 1], change_first[u + 2]), in step order.
  std::vector<RecordedChange> changes;
  std::vector<std::size_t> change_first;
  std::vector<RecordedAction> actions;  // in (update, step) order
  std::vector<RecordedEvent> events;    // in the order raised
  std::vector<RecordedMark> marks;      // as made

  double length_s() const { return updates.empty() ? 0 : updates.back().t; }
};

// Throws RecordingError.
Recording ReadRecording(const std::string& path);
// The same from an open database, named `file` in messages.
Recording ReadRecording(Database& db, const std::string& file);

}  // namespace host

namespace host {

// What `panelhost flights` lists of a recording, read without checking it
// whole: `error` says why it is no readable recording.
struct RecordingSummary {
  std::string file;
  std::string started_utc, source, aircraft, scenario;
  long updates = 0;
  double length_s = 0;
  std::uintmax_t bytes = 0;  // with its write-ahead log
  std::string error;
};
RecordingSummary SummarizeRecording(const std::string& path);

}  // namespace host
