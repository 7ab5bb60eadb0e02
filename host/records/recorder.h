// The recorder: keeps what the gauges are given, as the panel core tells it
// (host/sim/flight_journal.h), in a recording (schema.cpp). The simulation's
// thread only copies rows into memory; a writer thread of the recorder puts
// them in the file, one transaction a second of the flight (WAL): a killed panelhost loses at most that
// second, and the file still opens. A write that fails (a full disk, the file-size limit) stops the
// recording, says why once, and leaves the flight flying.
#pragma once

#include <condition_variable>
#include <deque>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <vector>

#include "host/records/flight_files.h"
#include "host/sim/flight_journal.h"
#include "host/sim/panel_config.h"
#include "host/sim/panel_host.h"

namespace host {

class Database;
class Statement;
class Variables;

// A recording that cannot be made or read: "file: what is wrong".
class RecordingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What describes the flight besides what the core tells.
struct FlightInfo {
  std::string source = "host";  // "host" (the host's flight or a scenario alone), "FlightGear"
  std::string aircraft;         // FlightGear's, when known
  std::string scenario;         // its file, or what flies without one
  PanelConfig panel;
  std::string modules_dir;
};

class Recorder final : public FlightJournal {
 public:
  // Creates the recording at `path` (a file there is replaced); throws
  // RecordingError naming it.
  Recorder(const std::string& path, const FlightInfo& info);
  ~Recorder() override;  // writes what waits

  const std::string& path() const { return path_; }
  // Why the recording stopped, empty while it goes on.
  const std::string& stopped() const { return stopped_; }
  // Told once when the recording stops early (default: standard error).
  std::function<void(const std::string& why)> on_stop;
  // A mark at the current update: kind ("pilot", "recorder"), text.
  bool Mark(std::string_view kind, std::string_view text) override;
  // Hands what waits to the writer; with `wait`, until it is in the file.
  // False once the recording has stopped.
  bool Flush(bool wait = false);
  long updates() const { return update_ < 0 ? 0 : update_; }

  void Begin(PanelHost& host, const OutsideSimulator* outside) override;
  void Stepping(long update) override;
  void Clock(double t) override;
  void Before(const GaugeCall& call) override;
  void After(const GaugeCall& call) override;
  void Input(std::string_view name, double value) override;

 private:
  // A variable outside the array of direct tokens.
  struct Tracked {
    std::int32_t token;
    std::string expression;  // empty for a token
    double* slot;
    double last;
    int id = -1;  // in the variables table, once recorded
  };
  struct VariableRow {
    int id;
    std::int32_t token;
    std::string expression;
  };
  struct Change {
    std::int32_t update, step, variable;
    double value;
  };
  struct Action {
    std::int32_t update, step;
    GaugeCall call;
  };
  struct EventRow {
    std::int64_t seq;
    std::int32_t update, step, gauge;
    std::uint32_t id, value;
    CallOrigin origin;
  };
  struct UpdateRow {
    std::int32_t update;
    double t;
    std::int32_t first_step, step;
  };
  struct InputRow {
    std::int32_t update, step;
    std::string name;
    double value;
  };
  struct GaugeRow {
    int index;
    std::string label;
    Box box;
  };
  struct MarkRow {
    std::int32_t update;
    double t;
    std::string kind, text;
  };
  // The rows of one transaction.
  struct Batch {
    std::vector<VariableRow> variables;
    std::vector<Change> changes;
    std::vector<Action> actions;
    std::vector<EventRow> events;
    std::vector<UpdateRow> updates;
    std::vector<InputRow> inputs;
    std::vector<MarkRow> marks;
    std::vector<GaugeRow> gauges;
    std::string source_text;  // the source's words, when they changed
    void Clear();
  };

  void Track();
  void Record(int& id, std::int32_t token, const std::string& expression, double value);
  void Capture();
  void Absorb();
  void NoteEvents(const GaugeCall& call);
  void Stop(const std::string& why);
  bool live() const { return stopped_.empty() && begun_; }
  // The writer's thread: each batch in a transaction of its own.
  void Write();
  void WriteBatch(const Batch& batch);

  std::string path_;
  FlightInfo info_;
  std::vector<ModuleHash> modules_;
  std::unique_ptr<Database> db_;  // the writer's, once started
  std::string started_utc_;
  PanelHost* host_ = nullptr;
  const OutsideSimulator* outside_ = nullptr;
  std::uint64_t source_changes_ = ~std::uint64_t{0};
  std::vector<std::pair<std::uint32_t, const char*>> source_events_;
  bool begun_ = false;
  std::string stopped_;

  // What the replay will hold, to tell what changed: the direct tokens as
  // one array beside the host's (a tight loop on every call), the rest apart.
  double* direct_ = nullptr;
  std::vector<double> direct_last_;
  std::vector<int> direct_id_;
  std::vector<Tracked> tracked_;
  std::unordered_set<const double*> known_;
  std::size_t mapped_seen_ = 0;
  bool first_capture_ = true;  // gives every catalogue variable, whatever its value
  int next_variable_ = 0;

  long update_ = -1;  // -1: the install
  std::int32_t step_ = 0;
  bool stepping_ = false;
  std::int32_t first_step_ = 0;
  double t_ = 0;
  std::size_t events_seen_ = 0;
  std::int64_t event_seq_ = 0;

  std::unique_ptr<Batch> batch_;  // filling, on the simulation's thread

  // Shared with the writer, under mu_.
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::unique_ptr<Batch>> queue_;
  std::vector<std::unique_ptr<Batch>> spare_;  // written, kept for their room
  bool writing_ = false, closing_ = false;
  bool described_ = false;  // the first batch written
  bool flown_ = false;      // an update written
  std::string failed_;      // why a write failed
  std::thread writer_;
};

// The words of a call's origin in a recording.
const char* OriginWord(CallOrigin origin);
bool OriginNamed(std::string_view word, CallOrigin* origin);

}  // namespace host
