#include "host/records/recording.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <unordered_map>

#include "host/records/schema.h"
#include "host/records/sqlite.h"
#include "host/sim/catalogue.h"
#include "host/sim/simulation.h"

namespace host {
namespace {

// A recording's row numbers stay far below these; beyond, the row is hostile.
constexpr std::int64_t kMostSteps = 1 << 24;
constexpr std::int64_t kMostFace = 1 << 16;

class Reader {
 public:
  Reader(Database& db, const std::string& file) : db_(db), file_(file) {}
  Recording Read();

 private:
  // Every refusal starts with the file and a colon, so the message always says which recording was
  // refused.
  [[noreturn]] void Refuse(const std::string& what) const { throw RecordingError(file_ + ": " + what); }
  std::int64_t Int(const Statement& s, int column, const char* what, std::int64_t least,
                   std::int64_t most) const;
  double Finite(const Statement& s, int column, const std::string& what) const;
  std::string Text(const Statement& s, int column, const char* what) const;
  std::int32_t Update(const Statement& s, int column, bool install_too) const;
  std::int32_t Step(const Statement& s, int column, std::int32_t update) const;

  void Header();
  void Tables();

  Database& db_;
  std::string file_;
  Recording r_;
};

std::int64_t Reader::Int(const Statement& s, int column, const char* what, std::int64_t least,
                         std::int64_t most) const {
  // SQLite lets any column hold any type, so the storage type is checked before the value: a REAL
  // 3.0 is refused where a whole number belongs.
  if (s.Type(column) != SQLITE_INTEGER) Refuse(std::string(what) + " is no whole number");
  const std::int64_t v = s.Int(column);
  if (v < least || v > most)
    Refuse(std::string(what) + " " + std::to_string(v) + " lies outside " + std::to_string(least) + " to " +
           std::to_string(most));
  return v;
}

double Reader::Finite(const Statement& s, int column, const std::string& what) const {
  const int type = s.Type(column);
  // Integers are accepted as values too, since the recorder stores whole values as integers.
  if (type != SQLITE_INTEGER && type != SQLITE_FLOAT) Refuse(what + " is no number");
  const double v = s.Real(column);
  if (!std::isfinite(v)) Refuse(what + " is not finite");
  return v;
}

std::string Reader::Text(const Statement& s, int column, const char* what) const {
  if (s.Type(column) != SQLITE_TEXT) Refuse(std::string(what) + " is no text");
  return s.Text(column);
}

std::int32_t Reader::Update(const Statement& s, int column, bool install_too) const {
  const std::int64_t n = static_cast<std::int64_t>(r_.updates.size());
  // With n update rows, updates run from 0 to n-1. install_too also admits -1, the install, which
  // only changes and events may name.
  return static_cast<std::int32_t>(Int(s, column, "an update number", install_too ? -1 : 0, n - 1));
}

std::int32_t Reader::Step(const Statement& s, int column, std::int32_t update) const {
  // A step lies from 0 to its update's closing step. Install rows have no update row of their own
  // and are bounded by kMostSteps instead.
  const std::int64_t most = update < 0 ? kMostSteps : r_.updates[static_cast<std::size_t>(update)].step;
  return static_cast<std::int32_t>(Int(s, column, "a step", 0, most));
}

void Reader::Header() {
  {
    Statement s(db_, "PRAGMA application_id");
    // A file with another application_id or schema version is refused before any table is queried.
    if (!s.Next() || s.Int(0) != kRecordingApplicationId) Refuse("not a panelhost recording");
  }
  {
    Statement s(db_, "PRAGMA user_version");
    const std::int64_t version = s.Next() ? s.Int(0) : 0;
    if (version != kRecordingSchemaVersion)
      Refuse("a recording of schema version " + std::to_string(version) + "; this panelhost reads version " +
             std::to_string(kRecordingSchemaVersion));
  }
  {
    // quick_check(1) returns "ok" or at most one problem, and that problem's text goes into the
    // refusal.
    Statement s(db_, "PRAGMA quick_check(1)");
    if (s.Next() && s.Text(0) != "ok") Refuse("damaged: " + s.Text(0));
  }
  Statement s(
      db_,
      "SELECT schema_version, started_utc, source, source_text, aircraft, scenario, panel, host_version, "
      "updates_per_second FROM flight");
  if (!s.Next()) Refuse("the flight's description is missing");
  // The schema version and updates a second must equal this host's; they are only checked, not
  // kept.
  Int(s, 0, "the schema version", kRecordingSchemaVersion, kRecordingSchemaVersion);
  r_.started_utc = Text(s, 1, "the start");
  r_.source = Text(s, 2, "the source");
  r_.source_text = Text(s, 3, "the source");
  r_.aircraft = s.IsNull(4) ? "" : Text(s, 4, "the aircraft");
  r_.scenario = Text(s, 5, "the scenario");
  r_.panel = Text(s, 6, "the panel");
  r_.host_version = Text(s, 7, "the host's version");
  Int(s, 8, "updates a second", kUpdatesPerSecond, kUpdatesPerSecond);
  if (s.Next()) Refuse("more than one flight's description");
}

void Reader::Tables() {
  {
    Statement s(db_, "SELECT module, file, sha256, bytes FROM modules ORDER BY module");
    while (s.Next()) {
      ModuleHash m{Text(s, 0, "a module's name"), Text(s, 1, "a module's file"),
                   Text(s, 2, "a module's hash"),
                   Int(s, 3, "a module's size", 0, std::numeric_limits<std::int64_t>::max())};
      // A hash must be exactly 64 lowercase hex digits, as the recorder writes it.
      if (m.sha256.size() != 64 || m.sha256.find_first_not_of("0123456789abcdef") != std::string::npos)
        Refuse("module " + m.module + ": its hash is no SHA-256");
      r_.modules.push_back(std::move(m));
    }
  }
  {
    Statement s(db_, "SELECT gauge, label FROM gauges ORDER BY gauge");
    while (s.Next()) {
      // Gauge numbers must run 0, 1, 2 without a gap, since each row's least and most equal the
      // count read so far.
      Int(s, 0, "a gauge's number", static_cast<std::int64_t>(r_.gauges.size()),
          static_cast<std::int64_t>(r_.gauges.size()));
      r_.gauges.push_back(Text(s, 1, "a gauge's label"));
    }
  }
  std::unordered_map<std::int64_t, std::int32_t> ids;
  {
    Statement s(db_, "SELECT id, token, expression, name FROM variables ORDER BY id");
    while (s.Next()) {
      const std::int64_t id = Int(s, 0, "a variable's id", 0, kMostSteps);
      RecordedVariable v;
      const bool token = !s.IsNull(1), expression = !s.IsNull(2);
      // Each variable names exactly one of a token or an expression. An expression must be one the
      // catalogue finds and holds in exactly that text.
      if (token == expression)
        Refuse("variable " + std::to_string(id) + " names no single token or expression");
      if (token) {
        v.token = static_cast<std::int32_t>(Int(s, 1, "a token", std::numeric_limits<std::int32_t>::min(),
                                                std::numeric_limits<std::int32_t>::max()));
      } else {
        v.expression = Text(s, 2, "an expression");
        const CatalogueRow* row = FindExpression(v.expression);
        if (!row || v.expression != row->expression)
          Refuse("variable " + std::to_string(id) + ": the expression '" + v.expression.substr(0, 80) +
                 "' is none this host keeps");
      }
      if (!s.IsNull(3)) v.name = Text(s, 3, "a variable's name");
      // ids maps the file's variable ids, which need not be dense, to positions in r_.variables.
      ids[id] = static_cast<std::int32_t>(r_.variables.size());
      r_.variables.push_back(std::move(v));
    }
  }
  {
    Statement s(db_, "SELECT id FROM source_events ORDER BY id");
    while (s.Next())
      r_.source_events.push_back(static_cast<std::uint32_t>(Int(s, 0, "an event id", 0, UINT32_MAX)));
  }
  {
    Statement s(db_, "SELECT update_no, t_s, first_step, step FROM updates ORDER BY update_no");
    double last = 0;
    while (s.Next()) {
      const std::int64_t n = static_cast<std::int64_t>(r_.updates.size());
      Int(s, 0, "an update number", n, n);
      const double t = Finite(s, 1, "the time of update " + std::to_string(n));
      // Times may stay equal but never fall, and update 0 must be at time 0: 0, 0.05, 0.05 passes,
      // while 0, 0.1, 0.05 is refused.
      if (t < last || (n == 0 && t != 0)) Refuse("update " + std::to_string(n) + " goes back in time");
      last = t;
      const auto first = static_cast<std::int32_t>(Int(s, 2, "a step", 0, kMostSteps));
      // The closing step may not come before the step where stepping began.
      const auto step = static_cast<std::int32_t>(Int(s, 3, "a step", first, kMostSteps));
      r_.updates.push_back({t, first, step});
    }
    if (r_.updates.empty())
      Refuse("holds no update of the flight (it stopped before its first second was written)");
  }
  {
    Statement s(db_, "SELECT update_no, step, variable, value FROM changes ORDER BY update_no, step");
    // change_first marks where the changes of the install and of each update begin. Update u's
    // changes run from change_first[u+1] to change_first[u+2], and the install's from 0 to
    // change_first[1]. With 2 install changes, 3 in update 0 and one update, the array becomes 0,
    // 2, 5.
    r_.change_first.assign(r_.updates.size() + 2, 0);
    std::int32_t at = -1;
    while (s.Next()) {
      // Rows are ordered by update, so the first row past the last update row ends the loop, and
      // changes of an update never closed in the file are dropped.
      if (s.Int(0) >= static_cast<std::int64_t>(r_.updates.size())) break;  // after the last update
      const std::int32_t update = Update(s, 0, true);
      const std::int32_t step = Step(s, 1, update);
      const auto it = ids.find(s.Int(2));
      if (s.Type(2) != SQLITE_INTEGER || it == ids.end())
        Refuse("update " + std::to_string(update) + " changes a variable the recording does not name");
      const RecordedVariable& v = r_.variables[static_cast<std::size_t>(it->second)];
      const double value =
          Finite(s, 3,
                 "the value of " + (v.name.empty() ? "variable " + std::to_string(s.Int(2)) : v.name) +
                     " at update " + std::to_string(update));
      // Every update passed over, even one with no changes, gets the current count as its start.
      for (; at < update; ++at) r_.change_first[static_cast<std::size_t>(at + 2)] = r_.changes.size();
      r_.changes.push_back({step, it->second, value});
    }
    // Fills the remaining entries so the last update ends at the total count.
    for (; at < static_cast<std::int32_t>(r_.updates.size()); ++at)
      r_.change_first[static_cast<std::size_t>(at + 2)] = r_.changes.size();
  }
  const auto gauge_count = static_cast<std::int64_t>(r_.gauges.size());
  {
    Statement s(db_, "SELECT update_no, step, gauge, x, y, event, origin, reached FROM mouse");
    while (s.Next()) {
      // These tables are read without ORDER BY, so rows past the last update are skipped one by
      // one instead of ending the loop.
      if (s.Int(0) >= static_cast<std::int64_t>(r_.updates.size())) continue;
      RecordedAction a{RecordedAction::kMouse, Update(s, 0, false), 0};
      a.step = Step(s, 1, a.update);
      a.gauge = static_cast<int>(Int(s, 2, "a gauge's number", 0, gauge_count - 1));
      a.x = static_cast<int>(Int(s, 3, "a face point", 0, kMostFace));
      a.y = static_cast<int>(Int(s, 4, "a face point", 0, kMostFace));
      a.event = MouseEventNamed(Text(s, 5, "a mouse event"));
      if (!a.event)
        Refuse("update " + std::to_string(a.update) + ": no mouse event '" + s.Text(5).substr(0, 40) + "'");
      // A mouse call must come from the scenario or the pilot; a panel origin is refused.
      if (!OriginNamed(Text(s, 6, "an origin"), &a.origin) || a.origin == CallOrigin::kPanel)
        Refuse("update " + std::to_string(a.update) + ": a mouse event from '" + s.Text(6).substr(0, 40) +
               "'");
      a.reached = Int(s, 7, "reached", 0, 1) != 0;
      r_.actions.push_back(a);
    }
  }
  {
    Statement s(db_, "SELECT update_no, step FROM refreshes");
    while (s.Next()) {
      if (s.Int(0) >= static_cast<std::int64_t>(r_.updates.size())) continue;
      RecordedAction a{RecordedAction::kRefresh, Update(s, 0, false), 0};
      a.step = Step(s, 1, a.update);
      r_.actions.push_back(a);
    }
  }
  {
    Statement s(db_, "SELECT update_no, step, fault FROM service_faults");
    while (s.Next()) {
      if (s.Int(0) >= static_cast<std::int64_t>(r_.updates.size())) continue;
      RecordedAction a{RecordedAction::kServiceFault, Update(s, 0, false), 0};
      a.step = Step(s, 1, a.update);
      if (!ServiceFaultNamed(Text(s, 2, "a fault"), &a.fault))
        Refuse("update " + std::to_string(a.update) + ": no service fault '" + s.Text(2).substr(0, 40) + "'");
      r_.actions.push_back(a);
    }
  }
  // Actions from the three tables are merged into one order, by update and then by step.
  std::sort(r_.actions.begin(), r_.actions.end(), [](const RecordedAction& a, const RecordedAction& b) {
    return a.update != b.update ? a.update < b.update : a.step < b.step;
  });
  // Two calls may not share a step, and none may sit at the update's closing step, which belongs
  // to the update call itself.
  for (std::size_t i = 1; i < r_.actions.size(); ++i)
    if (r_.actions[i].update == r_.actions[i - 1].update && r_.actions[i].step == r_.actions[i - 1].step)
      Refuse("update " + std::to_string(r_.actions[i].update) + ": two calls at step " +
             std::to_string(r_.actions[i].step));
  for (const RecordedAction& a : r_.actions)
    if (a.step == r_.updates[static_cast<std::size_t>(a.update)].step)
      Refuse("update " + std::to_string(a.update) + ": a call at the step of its panel update");
  {
    // Events come in seq order, the order they were raised. Since seq grows with the update, the
    // first row past the last update ends the loop.
    Statement s(db_, "SELECT update_no, step, gauge, id, value FROM events ORDER BY seq");
    while (s.Next()) {
      if (s.Int(0) >= static_cast<std::int64_t>(r_.updates.size())) break;
      RecordedEvent e{Update(s, 0, true), 0, -1, 0, 0};
      e.step = Step(s, 1, e.update);
      if (!s.IsNull(2)) e.gauge = static_cast<int>(Int(s, 2, "a gauge's number", 0, gauge_count - 1));
      e.id = static_cast<std::uint32_t>(Int(s, 3, "an event id", 0, UINT32_MAX));
      e.value = static_cast<std::uint32_t>(Int(s, 4, "an event's value", 0, UINT32_MAX));
      r_.events.push_back(e);
    }
  }
  {
    Statement s(db_, "SELECT update_no, t_s, kind, text FROM marks ORDER BY rowid");
    while (s.Next()) {
      // Marks are read in insertion order and may not name the install.
      if (s.Int(0) >= static_cast<std::int64_t>(r_.updates.size())) break;
      RecordedMark m{Update(s, 0, false), Finite(s, 1, "a mark's time"), Text(s, 2, "a mark's kind"),
                     Text(s, 3, "a mark's text")};
      r_.marks.push_back(std::move(m));
    }
  }
}

Recording Reader::Read() {
  r_.file = file_;
  try {
    Header();
    Tables();
  } catch (const SqliteError& e) {
    // SQLite errors raised while reading become refusals naming the file; not-a-database and
    // corruption get words of their own.
    if (e.code() == SQLITE_NOTADB) Refuse("not a recording (not an SQLite database)");
    if (e.code() == SQLITE_CORRUPT) Refuse(std::string("damaged: ") + e.what());
    Refuse(std::string("cannot be read: ") + e.what());
  }
  // r_ is moved out, so a Reader reads only once.
  return std::move(r_);
}

}  // namespace

Recording ReadRecording(Database& db, const std::string& file) { return Reader(db, file).Read(); }

Recording ReadRecording(const std::string& path) {
  std::error_code ec;
  // A missing path or a folder is refused before SQLite opens anything.
  if (!std::filesystem::is_regular_file(path, ec)) throw RecordingError(path + ": no such recording");
  try {
    Database db(path, SQLITE_OPEN_READONLY);
    return ReadRecording(db, path);
  } catch (const SqliteError& e) {
    // Only errors from opening reach this catch, since the reader turns its own into
    // RecordingError.
    throw RecordingError(path + ": cannot be opened: " + e.what());
  }
}

}  // namespace host

namespace host {

RecordingSummary SummarizeRecording(const std::string& path) {
  RecordingSummary s;
  s.file = path;
  std::error_code ec;
  // The size counts the database and its WAL file, whose committed pages may not yet be
  // checkpointed into the database; a missing WAL adds nothing.
  for (const char* end : {"", "-wal"}) {
    const auto size = std::filesystem::file_size(path + end, ec);
    if (!ec) s.bytes += size;
  }
  try {
    Database db(path, SQLITE_OPEN_READONLY);
    {
      Statement q(db, "PRAGMA application_id");
      if (!q.Next() || q.Int(0) != kRecordingApplicationId) {
        s.error = "not a panelhost recording";
        return s;
      }
    }
    {
      Statement q(db, "PRAGMA user_version");
      // Any other version is reported by its number, and nothing else is read.
      if (!q.Next() || q.Int(0) != kRecordingSchemaVersion) {
        s.error = "schema version " + std::to_string(q.Int(0));
        return s;
      }
    }
    Statement f(db, "SELECT started_utc, source_text, aircraft, scenario FROM flight");
    if (f.Next()) {
      s.started_utc = f.Text(0);
      s.source = f.Text(1);
      s.aircraft = f.Text(2);
      s.scenario = f.Text(3);
    }
    Statement u(db, "SELECT count(*), max(t_s) FROM updates");
    if (u.Next()) {
      s.updates = static_cast<long>(u.Int(0));
      // The flight's length is its largest update time, and count gives the number of updates.
      s.length_s = u.Real(1);
    }
  } catch (const SqliteError& e) {
    // Errors go into s.error rather than being thrown, so a bad file still yields a summary
    // carrying its error.
    s.error = e.code() == SQLITE_NOTADB ? "not an SQLite database" : e.what();
  }
  return s;
}

}  // namespace host
