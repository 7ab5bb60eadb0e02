// A thin hold on SQLite: a connection and its prepared statements, closed
// when they go out of scope. Errors throw SqliteError with SQLite's own words.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace host {

class SqliteError : public std::runtime_error {
 public:
  SqliteError(const std::string& what, int code) : std::runtime_error(what), code_(code) {}
  int code() const { return code_; }  // the primary result code (SQLITE_FULL ...)

 private:
  int code_;
};

class Statement;

class Database {
 public:
  // Opens `path` with `flags` (SQLITE_OPEN_*); throws SqliteError.
  Database(const std::string& path, int flags);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  sqlite3* get() const { return db_; }
  // Runs one or more statements that return no rows.
  void Exec(const std::string& sql);
  // Throws SqliteError with the connection's message when `rc` is no success.
  void Check(int rc, std::string_view doing) const;

 private:
  sqlite3* db_ = nullptr;
};

class Statement {
 public:
  Statement(const Database& db, const char* sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& Bind(int i, std::int64_t v);
  Statement& Bind(int i, double v);
  Statement& Bind(int i, std::string_view v);
  Statement& BindNull(int i);
  // Runs a statement that returns no rows, then resets it.
  void Run();
  // The next row: true while there is one.
  bool Next();
  void Reset();

  int Type(int column) const { return sqlite3_column_type(stmt_, column); }
  bool IsNull(int column) const { return Type(column) == SQLITE_NULL; }
  std::int64_t Int(int column) const { return sqlite3_column_int64(stmt_, column); }
  double Real(int column) const { return sqlite3_column_double(stmt_, column); }
  std::string Text(int column) const;

 private:
  const Database& db_;
  sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace host
