// The form of a recording: one SQLite database a flight (README:
// "Recordings"). A recording of another schema version is refused.
#pragma once

namespace host {

inline constexpr int kRecordingSchemaVersion = 1;
// PRAGMA application_id of a recording: "CRVL".
inline constexpr int kRecordingApplicationId = 0x4352564C;

// The tables, created in a fresh file.
extern const char* const kRecordingSchema;

}  // namespace host
