#include "host/records/schema.h"

namespace host {

// update_no numbers the panel updates of the flight's clock from 0; -1 is
// before the gauges' install. Within an update, step numbers each call into
// the gauges in order: a person's calls between two updates come first, then
// the update's own (from updates.first_step), the panel update last. A
// change is the value a variable took before the call of its step. Its value
// has no type affinity, so that SQLite keeps what was bound: a whole number
// as an INTEGER, anything else (-0 too) as a REAL, bit for bit.
const char* const kRecordingSchema = R"sql(
CREATE TABLE flight (
  schema_version INTEGER NOT NULL,
  started_utc TEXT NOT NULL,
  source TEXT NOT NULL,
  source_text TEXT NOT NULL,
  aircraft TEXT,
  scenario TEXT NOT NULL,
  panel TEXT NOT NULL,
  host_version TEXT NOT NULL,
  updates_per_second INTEGER NOT NULL
);
CREATE TABLE modules (
  module TEXT PRIMARY KEY,
  file TEXT NOT NULL,
  sha256 TEXT NOT NULL,
  bytes INTEGER NOT NULL
);
CREATE TABLE gauges (
  gauge INTEGER PRIMARY KEY,
  label TEXT NOT NULL,
  x INTEGER NOT NULL, y INTEGER NOT NULL, width INTEGER NOT NULL, height INTEGER NOT NULL
);
CREATE TABLE variables (
  id INTEGER PRIMARY KEY,
  token INTEGER,
  expression TEXT,
  name TEXT,
  unit TEXT NOT NULL
);
CREATE TABLE source_events (
  id INTEGER PRIMARY KEY,
  name TEXT
);
CREATE TABLE updates (
  update_no INTEGER PRIMARY KEY,
  t_s REAL NOT NULL,
  first_step INTEGER NOT NULL,
  step INTEGER NOT NULL
);
CREATE TABLE changes (
  update_no INTEGER NOT NULL,
  step INTEGER NOT NULL,
  variable INTEGER NOT NULL,
  value,
  PRIMARY KEY (update_no, step, variable)
) WITHOUT ROWID;
CREATE TABLE mouse (
  update_no INTEGER NOT NULL,
  step INTEGER NOT NULL,
  gauge INTEGER NOT NULL,
  x INTEGER NOT NULL,
  y INTEGER NOT NULL,
  event TEXT NOT NULL,
  origin TEXT NOT NULL,
  reached INTEGER NOT NULL,
  PRIMARY KEY (update_no, step)
) WITHOUT ROWID;
CREATE TABLE refreshes (
  update_no INTEGER NOT NULL,
  step INTEGER NOT NULL,
  PRIMARY KEY (update_no, step)
) WITHOUT ROWID;
CREATE TABLE service_faults (
  update_no INTEGER NOT NULL,
  step INTEGER NOT NULL,
  fault TEXT NOT NULL,
  PRIMARY KEY (update_no, step)
) WITHOUT ROWID;
CREATE TABLE inputs (
  update_no INTEGER NOT NULL,
  step INTEGER NOT NULL,
  name TEXT NOT NULL,
  value REAL
);
CREATE TABLE events (
  seq INTEGER PRIMARY KEY,
  update_no INTEGER NOT NULL,
  step INTEGER NOT NULL,
  gauge INTEGER,
  id INTEGER NOT NULL,
  name TEXT,
  value INTEGER NOT NULL,
  origin TEXT NOT NULL,
  ends_in TEXT NOT NULL
);
CREATE TABLE marks (
  update_no INTEGER NOT NULL,
  t_s REAL NOT NULL,
  kind TEXT NOT NULL,
  text TEXT NOT NULL
);
)sql";

}  // namespace host
