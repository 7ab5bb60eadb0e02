/*
 * Holds a SQLite connection and its prepared statements, turning every failing result into a
 * SqliteError with SQLite's message and the primary result code. Database::Check judges all codes;
 * each Statement keeps a reference to its Database for that, so a Statement must not outlive it.
 */
#include "host/records/sqlite.h"

#include <cstring>

namespace host {

Database::Database(const std::string& path, int flags) {
  const int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open can still leave a handle; its message is used if so, and it is closed either
    // way.
    const std::string why = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    sqlite3_close(db_);
    db_ = nullptr;
    throw SqliteError(why, rc & 0xff);
  }
  sqlite3_extended_result_codes(db_, 0);
  // A recording open in another process (being written) is waited for a moment.
  sqlite3_busy_timeout(db_, 2000);
}

Database::~Database() { sqlite3_close_v2(db_); }

void Database::Check(int rc, std::string_view doing) const {
  // SQLITE_DONE and SQLITE_ROW pass as well, so step results can be checked directly.
  if (rc == SQLITE_OK || rc == SQLITE_DONE || rc == SQLITE_ROW) return;
  std::string why = std::string(doing) + ": " + sqlite3_errmsg(db_);
  // A failed write says what the system said: "File too large", "No space left on device".
  if (const int system = sqlite3_system_errno(db_); system != 0 && (rc & 0xff) == SQLITE_IOERR)
    why += std::string(" (") + std::strerror(system) + ")";
  throw SqliteError(why, rc & 0xff);
}

void Database::Exec(const std::string& sql) {
  char* message = nullptr;
  const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
  if (rc == SQLITE_OK) return;
  // Check reads the error text from the connection instead.
  sqlite3_free(message);
  Check(rc, "write");
}

Statement::Statement(const Database& db, const char* sql) : db_(db) {
  db_.Check(sqlite3_prepare_v2(db.get(), sql, -1, &stmt_, nullptr), sql);
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement& Statement::Bind(int i, std::int64_t v) {
  db_.Check(sqlite3_bind_int64(stmt_, i, v), "bind");
  return *this;
}

Statement& Statement::Bind(int i, double v) {
  db_.Check(sqlite3_bind_double(stmt_, i, v), "bind");
  return *this;
}

Statement& Statement::Bind(int i, std::string_view v) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the view need not outlive the call.
  db_.Check(sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT), "bind");
  return *this;
}

Statement& Statement::BindNull(int i) {
  db_.Check(sqlite3_bind_null(stmt_, i), "bind");
  return *this;
}

void Statement::Run() {
  const int rc = sqlite3_step(stmt_);
  // Reset comes before Check, so the statement can run again even after a throw.
  sqlite3_reset(stmt_);
  db_.Check(rc, "write");
}

bool Statement::Next() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  db_.Check(rc, "read");
  return false;
}

void Statement::Reset() { sqlite3_reset(stmt_); }

std::string Statement::Text(int column) const {
  // A NULL column reads as empty; the byte length is taken after the text, so embedded NULs
  // survive.
  const unsigned char* text = sqlite3_column_text(stmt_, column);
  return text ? std::string(reinterpret_cast<const char*>(text),
                            static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)))
              : std::string();
}

}  // namespace host
