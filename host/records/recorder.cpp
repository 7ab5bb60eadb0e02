/*
 * Records a flight into an SQLite file on two threads. On the simulation's thread, Begin,
 * Stepping, Clock, Before and After follow each gauge call, diff the panel's variables against
 * their last seen values, and append rows to the current Batch. Flush queues a filled batch under
 * mu_. The writer thread, started by the constructor, writes each queued batch in one transaction
 * through WriteBatch, then returns it to spare_ for reuse. A failed write is kept in failed_, and
 * the next Flush turns it into Stop, which ends the recording but not the flight.
 */
#include "host/records/recorder.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "host/records/schema.h"
#include "host/records/sqlite.h"
#include "host/sim/catalogue.h"
#include "host/sim/outside_simulator.h"
#include "host/sim/panel_host.h"
#include "host/sim/simulation.h"

#ifndef PANELHOST_VERSION
#define PANELHOST_VERSION "unknown"
#endif

namespace host {
namespace {

// OriginWord indexes kOriginWords by the enum's integer value, and OriginNamed pairs the two
// tables by position, so both tables must list origins in the enum's numbering order.
constexpr CallOrigin kOrigins[] = {CallOrigin::kPanel, CallOrigin::kScenario, CallOrigin::kPilot};
constexpr const char* kOriginWords[] = {"panel", "scenario", "pilot"};

std::string UtcNow() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

const char* FaultWord(ServiceFault fault) {
  for (const ServiceFaultWord& w : kServiceFaultWords)
    if (w.fault == fault) return w.word;
  return "off";
}

void RemoveRecording(const std::string& path) {
  std::error_code ec;
  // Removes the database and SQLite's side files; each failure, such as a file that is not there,
  // lands in ec and is ignored.
  for (const char* end : {"", "-wal", "-shm", "-journal"}) std::filesystem::remove(path + end, ec);
}

}  // namespace

const char* OriginWord(CallOrigin origin) { return kOriginWords[static_cast<int>(origin)]; }

bool OriginNamed(std::string_view word, CallOrigin* origin) {
  for (std::size_t i = 0; i < std::size(kOrigins); ++i)
    if (word == kOriginWords[i]) {
      *origin = kOrigins[i];
      return true;
    }
  return false;
}

// Unreadable modules are skipped here because loading the panel reports them. The old file and its
// side files are removed before the new one is created, so nothing from an earlier recording mixes
// in.
Recorder::Recorder(const std::string& path, const FlightInfo& info) : path_(path), info_(info) {
  modules_ = HashModules(info.panel, info.modules_dir, true);
  RemoveRecording(path);
  try {
    db_ = std::make_unique<Database>(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    // WAL with synchronous NORMAL keeps each committed second through a killed process.
    // application_id and user_version are what the reader checks first.
    db_->Exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA application_id=" +
              std::to_string(kRecordingApplicationId) +
              "; PRAGMA user_version=" + std::to_string(kRecordingSchemaVersion) + ";");
    // The schema, the flight row and the module rows commit together; on any SqliteError the catch
    // below deletes the file.
    db_->Exec(std::string("BEGIN;") + kRecordingSchema);
    started_utc_ = UtcNow();
    Statement flight(*db_, "INSERT INTO flight VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
    flight.Bind(1, std::int64_t{kRecordingSchemaVersion}).Bind(2, started_utc_).Bind(3, info.source);
    // Column 4 starts as a description of the source; Flush later replaces it with the outside
    // simulator's own words once it is connected.
    flight.Bind(4, info.source == "host" ? "the host's flight" : info.source);
    // An unknown aircraft is stored as NULL, which the reader reads back as an empty string.
    if (info.aircraft.empty())
      flight.BindNull(5);
    else
      flight.Bind(5, info.aircraft);
    flight.Bind(6, info.scenario).Bind(7, PanelText(info.panel)).Bind(8, PANELHOST_VERSION);
    flight.Bind(9, std::int64_t{kUpdatesPerSecond}).Run();
    Statement module(*db_, "INSERT INTO modules VALUES (?1, ?2, ?3, ?4)");
    for (const ModuleHash& m : modules_)
      module.Bind(1, m.module).Bind(2, m.file).Bind(3, m.sha256).Bind(4, m.bytes).Run();
    db_->Exec("COMMIT;");
  } catch (const SqliteError& e) {
    db_.reset();
    RemoveRecording(path);
    throw RecordingError(path + ": cannot record: " + e.what());
  }
  // The writer thread starts only once the file is set up; from then until the destructor joins
  // it, only the writer touches db_.
  batch_ = std::make_unique<Batch>();
  batch_->changes.reserve(4096);
  writer_ = std::thread([this] { Write(); });
}

Recorder::~Recorder() {
  // The simulation that owns the recorder has ended its source and host by now.
  outside_ = nullptr;
  host_ = nullptr;
  // A waiting flush writes the last partial second. With outside_ cleared, Flush no longer reads
  // the source's status.
  Flush(true);
  {
    std::lock_guard lock(mu_);
    closing_ = true;
  }
  cv_.notify_all();
  writer_.join();
  db_.reset();
  if (!flown_ && stopped_.empty()) RemoveRecording(path_);  // nothing was flown (a panel that failed to load)
}

void Recorder::Batch::Clear() {
  variables.clear();
  changes.clear();
  actions.clear();
  events.clear();
  updates.clear();
  inputs.clear();
  marks.clear();
  gauges.clear();
  source_text.clear();
}

// Notes which catalogue events the outside simulator takes, so WriteBatch can list them in
// source_events and tag each event row as source or host.
void Recorder::Begin(PanelHost& host, const OutsideSimulator* outside) {
  host_ = &host;
  begun_ = true;
  outside_ = outside;
  for (const CatalogueRow* row : Catalogue())
    if (row->is_event() && outside && outside->Takes(*row))
      source_events_.emplace_back(row->event, row->name);
  Track();
}

// The direct-token array is taken from the host once, with its last values zeroed and its ids
// unset. Other slots are added as they appear and deduplicated by address in known_. mapped_seen_
// lets Capture and Absorb call Track again whenever the count of mapped tokens changes.
void Recorder::Track() {
  Variables& variables = host_->variables();
  if (!direct_) {
    direct_ = variables.direct_slots();
    direct_last_.assign(static_cast<std::size_t>(Variables::direct_tokens()), 0.0);
    direct_id_.assign(direct_last_.size(), -1);
  }
  variables.ForEachOtherSlot([&](std::int32_t token, const char* expression, double* slot) {
    if (known_.insert(slot).second) tracked_.push_back({token, expression ? expression : "", slot, 0.0, -1});
  });
  mapped_seen_ = variables.mapped_tokens();
}

// A variable gets its id on its first change, and its variables row goes into the same batch as
// that change, so no change row names an id absent from the file. During the install update_ is
// -1, which the reader accepts for changes.
void Recorder::Record(int& id, std::int32_t token, const std::string& expression, double value) {
  if (id < 0) {
    id = next_variable_++;
    batch_->variables.push_back({id, token, expression});
  }
  batch_->changes.push_back({static_cast<std::int32_t>(update_), step_, id, value});
}

namespace {

// Bit for bit: -0 and 0 differ, as they may in what a gauge prints.
bool Same(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

}  // namespace

// Records what changed outside the gauges since the last call, comparing each watched slot with
// its last value bit for bit.
void Recorder::Capture() {
  if (host_->variables().mapped_tokens() != mapped_seen_) Track();
  static const std::string kNone;
  const auto n = static_cast<std::int32_t>(direct_last_.size());
  if (first_capture_) {
    // Every catalogue variable's value before the install, for readers.
    first_capture_ = false;
    // On the first capture, catalogue variables and expressions get an all-ones bit pattern as
    // their last value, so Same fails and they are recorded even at zero. Other slots start at 0
    // and are recorded only once they differ from 0.
    for (std::int32_t t = 0; t < n; ++t)
      if (FindVariable(t))
        direct_last_[static_cast<std::size_t>(t)] = std::bit_cast<double>(~std::uint64_t{0});
    for (Tracked& t : tracked_)
      if (!t.expression.empty() || FindVariable(t.token)) t.last = std::bit_cast<double>(~std::uint64_t{0});
  }
  for (std::int32_t t = 0; t < n; ++t) {
    const auto i = static_cast<std::size_t>(t);
    if (Same(direct_[i], direct_last_[i])) continue;
    direct_last_[i] = direct_[i];
    Record(direct_id_[i], t, kNone, direct_[i]);
  }
  for (Tracked& t : tracked_) {
    if (Same(*t.slot, t.last)) continue;
    t.last = *t.slot;
    Record(t.id, t.token, t.expression, t.last);
  }
}

// What a call into the gauges changed is made again by the same call in a
// replay: it is taken as known, not recorded.
void Recorder::Absorb() {
  // Copying the live values into the last ones makes the next Capture see only what changed after
  // this call.
  if (host_->variables().mapped_tokens() != mapped_seen_) Track();
  std::copy(direct_, direct_ + direct_last_.size(), direct_last_.begin());
  for (Tracked& t : tracked_) t.last = *t.slot;
}

void Recorder::NoteEvents(const GaugeCall& call) {
  const auto& events = host_->variables().events();
  // Events raised during a mouse call take that call's origin; during any other call they count as
  // the panel's.
  const CallOrigin origin = call.kind == GaugeCall::kMouse ? call.origin : CallOrigin::kPanel;
  // Only the events appended since the last call are new. event_seq_ numbers them across the whole
  // flight, and the reader reads them back in that order.
  for (std::size_t i = events_seen_; i < events.size(); ++i)
    batch_->events.push_back({event_seq_++, static_cast<std::int32_t>(update_), step_, events[i].gauge,
                              events[i].id, events[i].value, origin});
  events_seen_ = events.size();
}

void Recorder::Stepping(long update) {
  if (!live()) return;
  update_ = update;
  stepping_ = true;
  first_step_ = step_;
}

void Recorder::Clock(double t) { t_ = t; }

void Recorder::Before(const GaugeCall& call) {
  if (!live()) return;
  // A non-install call made before any Stepping ends the install phase: update 0 begins at step 0.
  if (call.kind != GaugeCall::kInstall && update_ < 0) {
    update_ = 0;
    step_ = 0;
  }
  Capture();
}

void Recorder::After(const GaugeCall& call) {
  if (!live()) return;
  Absorb();
  NoteEvents(call);
  if (call.kind == GaugeCall::kInstall) {
    const GaugeInstance& g = *host_->gauges().at(static_cast<std::size_t>(call.gauge));
    batch_->gauges.push_back({g.index, g.label, g.box});
  }
  // Only the update call after Stepping closes an update. Any other update call is kept as a
  // refresh action and, like every other call, moves on to the next step.
  const bool clock_update = call.kind == GaugeCall::kUpdate && stepping_;
  if (call.kind != GaugeCall::kInstall && !clock_update)
    batch_->actions.push_back({static_cast<std::int32_t>(update_), step_, call});
  if (!clock_update) {
    ++step_;
    return;
  }
  // The update row keeps the clock, the step where stepping began, and this closing call's step,
  // which the reader uses as the update's last step.
  batch_->updates.push_back({static_cast<std::int32_t>(update_), t_, first_step_, step_});
  stepping_ = false;
  ++update_;
  step_ = 0;
  // A transaction a second of the flight: real time in serve, and a run
  // flown faster than that keeps as little waiting.
  if (update_ % kUpdatesPerSecond == 0) Flush();
}

void Recorder::Input(std::string_view name, double value) {
  if (!live()) return;
  batch_->inputs.push_back(
      {static_cast<std::int32_t>(update_ < 0 ? 0 : update_), step_, std::string(name), value});
}

// Returns false before Begin or once stopped, so the caller knows the mark was not kept; marks
// made during the install are filed under update 0.
bool Recorder::Mark(std::string_view kind, std::string_view text) {
  if (!live()) return false;
  batch_->marks.push_back(
      {static_cast<std::int32_t>(update_ < 0 ? 0 : update_), t_, std::string(kind), std::string(text)});
  return true;
}

bool Recorder::Flush(bool wait) {
  // Before Begin nothing is queued and true is returned; after Stop, false is returned.
  if (!stopped_.empty() || !begun_) return stopped_.empty();
  std::unique_lock lock(mu_);
  // A failure reported by the writer becomes Stop here, on the simulation's thread, which is the
  // thread that owns batch_.
  if (!failed_.empty()) {
    const std::string why = failed_;
    lock.unlock();
    Stop(why);
    return false;
  }
  // A flight faster than the writer (a run) goes on filling the batch it
  // has: at most one waits, and no new one is made on the update's path.
  if (!wait && !queue_.empty()) return true;
  // Against FlightGear its words once heard ("FlightGear at 127.0.0.1:5401"),
  // not the wait before.
  if (outside_ && outside_->status().changes != source_changes_ && outside_->status().connected) {
    // source_changes_ starts at all ones, so the first connected status is taken; later ones are
    // taken only when its change count moves.
    source_changes_ = outside_->status().changes;
    batch_->source_text = outside_->status().text;
  }
  // The filled batch is queued, and a written batch from spare_ is reused so its vectors keep
  // their capacity.
  queue_.push_back(std::move(batch_));
  if (!spare_.empty()) {
    batch_ = std::move(spare_.back());
    spare_.pop_back();
  } else {
    batch_ = std::make_unique<Batch>();
  }
  cv_.notify_all();
  if (!wait) return true;
  // With wait, blocks until the writer has emptied the queue and finished its current batch, or
  // has failed.
  cv_.wait(lock, [&] { return (queue_.empty() && !writing_) || !failed_.empty(); });
  if (failed_.empty()) return true;
  const std::string why = failed_;
  lock.unlock();
  Stop(why);
  return false;
}

void Recorder::Stop(const std::string& why) {
  stopped_ = why;
  // What waits is dropped: the file keeps what it had, and opens.
  batch_->Clear();
  // on_stop is told once, because after Stop the early return in Flush keeps Stop from running
  // again.
  if (on_stop)
    on_stop(why);
  else
    std::fprintf(stderr, "panelhost: recording stopped, the flight goes on: %s\n", why.c_str());
}

void Recorder::Write() {
  std::unique_lock lock(mu_);
  for (;;) {
    // Waits for a batch or for closing. The queue is drained before closing ends the loop, so
    // batches queued by the destructor's Flush are still written.
    cv_.wait(lock, [&] { return closing_ || !queue_.empty(); });
    if (queue_.empty()) return;
    std::unique_ptr<Batch> batch = std::move(queue_.front());
    queue_.pop_front();
    // After a failure, batches are only recycled, not written, until Flush stops the recording.
    if (failed_.empty()) {
      writing_ = true;
      // The lock is released during the write so the simulation's thread can keep queuing;
      // writing_ tells a waiting Flush the batch is not yet in the file.
      lock.unlock();
      std::string why;
      const bool updates = !batch->updates.empty();
      try {
        WriteBatch(*batch);
      } catch (const SqliteError& e) {
        // Rolling back drops the half-written batch and leaves the file at its last committed
        // second.
        sqlite3_exec(db_->get(), "ROLLBACK;", nullptr, nullptr, nullptr);
        why = path_ + ": " + e.what();
      }
      batch->Clear();
      lock.lock();
      writing_ = false;
      if (why.empty()) {
        // described_ is set by the first batch written, so source_events is filled only once.
        // flown_ records that an update reached the file, and the destructor uses it to decide
        // whether to keep the file.
        described_ = true;
        flown_ = flown_ || updates;
      } else {
        failed_ = why;
      }
    }
    batch->Clear();
    spare_.push_back(std::move(batch));
    cv_.notify_all();
  }
}

void Recorder::WriteBatch(const Batch& b) {
  // IMMEDIATE takes SQLite's write lock when the transaction begins, not at its first insert.
  db_->Exec("BEGIN IMMEDIATE;");
  if (!b.source_text.empty()) {
    Statement s(*db_, "UPDATE flight SET source_text = ?1");
    s.Bind(1, b.source_text).Run();
  }
  if (!described_) {
    Statement events(*db_, "INSERT INTO source_events VALUES (?1, ?2)");
    for (const auto& [id, name] : source_events_) events.Bind(1, std::int64_t{id}).Bind(2, name).Run();
  }
  {
    Statement s(*db_, "INSERT INTO gauges VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    for (const GaugeRow& g : b.gauges)
      s.Bind(1, std::int64_t{g.index})
          .Bind(2, g.label)
          .Bind(3, std::int64_t{g.box.x})
          .Bind(4, std::int64_t{g.box.y})
          .Bind(5, std::int64_t{g.box.width})
          .Bind(6, std::int64_t{g.box.height})
          .Run();
  }
  {
    Statement s(*db_, "INSERT INTO variables VALUES (?1, ?2, ?3, ?4, ?5)");
    for (const VariableRow& v : b.variables) {
      s.Bind(1, std::int64_t{v.id});
      const bool expression = !v.expression.empty();
      // A variable is stored with either its token or its expression, the other column NULL. The
      // catalogue supplies its name and unit; when the row or its name is missing, the name is
      // NULL, and without a row the unit is empty.
      const CatalogueRow* row = expression ? FindExpression(v.expression) : FindVariable(v.token);
      if (expression)
        s.BindNull(2).Bind(3, v.expression);
      else
        s.Bind(2, std::int64_t{v.token}).BindNull(3);
      if (row && row->name)
        s.Bind(4, row->name);
      else
        s.BindNull(4);
      s.Bind(5, row ? row->unit : "").Run();
    }
  }
  {
    Statement s(*db_, "INSERT INTO changes VALUES (?1, ?2, ?3, ?4)");
    for (const Change& c : b.changes) {
      s.Bind(1, std::int64_t{c.update}).Bind(2, std::int64_t{c.step}).Bind(3, std::int64_t{c.variable});
      // Whole numbers take a byte or two as integers; -0 stays a REAL.
      const bool whole = c.value == std::trunc(c.value) && std::fabs(c.value) < 9007199254740992.0 &&
                         !(c.value == 0 && std::signbit(c.value));
      if (whole)
        s.Bind(4, static_cast<std::int64_t>(c.value));
      else
        s.Bind(4, c.value);
      s.Run();
    }
  }
  {
    Statement mouse(*db_, "INSERT INTO mouse VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    Statement refresh(*db_, "INSERT INTO refreshes VALUES (?1, ?2)");
    Statement fault(*db_, "INSERT INTO service_faults VALUES (?1, ?2, ?3)");
    for (const Action& a : b.actions) {
      const GaugeCall& c = a.call;
      if (c.kind == GaugeCall::kMouse) {
        const char* word = MouseEventWordOf(c.event);
        mouse.Bind(1, std::int64_t{a.update}).Bind(2, std::int64_t{a.step}).Bind(3, std::int64_t{c.gauge});
        mouse.Bind(4, std::int64_t{c.x}).Bind(5, std::int64_t{c.y}).Bind(6, word ? word : "none");
        mouse.Bind(7, OriginWord(c.origin)).Bind(8, std::int64_t{c.reached}).Run();
      } else if (c.kind == GaugeCall::kUpdate) {
        refresh.Bind(1, std::int64_t{a.update}).Bind(2, std::int64_t{a.step}).Run();
      } else if (c.kind == GaugeCall::kServiceFault) {
        fault.Bind(1, std::int64_t{a.update}).Bind(2, std::int64_t{a.step}).Bind(3, FaultWord(c.fault)).Run();
      }
    }
  }
  {
    Statement s(*db_, "INSERT INTO events VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
    for (const EventRow& e : b.events) {
      s.Bind(1, e.seq).Bind(2, std::int64_t{e.update}).Bind(3, std::int64_t{e.step});
      if (e.gauge >= 0)
        s.Bind(4, std::int64_t{e.gauge});
      else
        s.BindNull(4);
      const CatalogueRow* row = FindEvent(e.id);
      s.Bind(5, std::int64_t{e.id});
      if (row && row->name)
        s.Bind(6, row->name);
      else
        s.BindNull(6);
      bool to_source = false;
      // The event is tagged source when its id is one the outside simulator takes, found by a
      // linear search of source_events_.
      for (const auto& [id, name] : source_events_) to_source |= id == e.id;
      s.Bind(7, std::int64_t{e.value})
          .Bind(8, OriginWord(e.origin))
          .Bind(9, to_source ? "source" : "host")
          .Run();
    }
  }
  {
    Statement s(*db_, "INSERT INTO updates VALUES (?1, ?2, ?3, ?4)");
    for (const UpdateRow& u : b.updates)
      s.Bind(1, std::int64_t{u.update})
          .Bind(2, u.t)
          .Bind(3, std::int64_t{u.first_step})
          .Bind(4, std::int64_t{u.step})
          .Run();
  }
  {
    Statement s(*db_, "INSERT INTO inputs VALUES (?1, ?2, ?3, ?4)");
    for (const InputRow& i : b.inputs)
      s.Bind(1, std::int64_t{i.update}).Bind(2, std::int64_t{i.step}).Bind(3, i.name).Bind(4, i.value).Run();
  }
  {
    Statement s(*db_, "INSERT INTO marks VALUES (?1, ?2, ?3, ?4)");
    for (const MarkRow& m : b.marks)
      s.Bind(1, std::int64_t{m.update}).Bind(2, m.t).Bind(3, m.kind).Bind(4, m.text).Run();
  }
  // All of the batch's rows commit at once; a throw before this point reaches the rollback in
  // Write.
  db_->Exec("COMMIT;");
}

}  // namespace host
