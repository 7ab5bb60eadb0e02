// Any file is a recording whose every row passed its checks, or is refused
// with a RecordingError naming the file; no crash, no other exception. A
// recording that passes is given back to a panel's variables update by
// update (no gauges: the replay's own bookkeeping of rows and clock).
#include <sqlite3.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "host/records/recording.h"
#include "host/records/replay.h"
#include "host/records/sqlite.h"
#include "host/sim/fuzz/fuzz_checks.h"
#include "host/sim/variables.h"

using fuzz_checks::Broken;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  host::Database db(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  auto* bytes = static_cast<unsigned char*>(sqlite3_malloc64(size ? size : 1));
  if (size) std::memcpy(bytes, data, size);
  // Read only: what the reader asks of the file, nothing written back.
  if (sqlite3_deserialize(db.get(), "main", bytes, static_cast<sqlite3_int64>(size),
                          static_cast<sqlite3_int64>(size),
                          SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_READONLY) != SQLITE_OK)
    return 0;
  host::Recording recording;
  try {
    recording = host::ReadRecording(db, "fuzz.db");
  } catch (const host::RecordingError& e) {
    const std::string what = e.what();
    if (what.rfind("fuzz.db: ", 0) != 0 || what.size() <= 9)
      Broken("a refusal that names not the file", what);
    return 0;
  }
  for (const host::RecordedChange& c : recording.changes)
    if (!std::isfinite(c.value)) Broken("a value that is not finite passed", std::to_string(c.value));
  for (std::size_t i = 1; i < recording.updates.size(); ++i)
    if (!(recording.updates[i].t >= recording.updates[i - 1].t)) Broken("time went back", std::to_string(i));
  host::Variables variables;
  host::ReplaySource source(recording);
  source.Attach(variables);
  double now = 0;
  for (std::size_t i = 0; i <= recording.updates.size(); ++i) {
    const double seconds = source.Advance();
    if (i >= 2) now += seconds;
    if (i >= 1 && now != recording.updates[i - 1].t)
      Broken("the clock is not the recording's", std::to_string(now) + " at update " + std::to_string(i - 1));
  }
  return 0;
}
