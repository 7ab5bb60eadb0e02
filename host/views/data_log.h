// Reading a flight data log that a gauge module's recorder writes: a
// tab-separated header of column titles, one row of tab-separated numbers per
// sample. The columns are the header's; a module that describes the log
// (LogInfo, from its module file) may add fields each row has after them,
// which the header leaves untitled, says what every column holds, and may
// frame the log with a line before its header and one when it stops (its
// `begins` and `ends`).
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host/sim/module_info.h"

namespace host {

class DataLogError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;  // "file:line: message"
};

struct DataLog {
  std::vector<std::string> titles;           // every column, the untitled ones by their names
  std::vector<std::vector<double>> columns;  // columns[c][row]; column 0 counts the samples
  bool ended = false;                        // its description's closing line was written
  std::optional<LogInfo> format;             // what describes it, if anything does
  std::size_t rows() const { return columns.empty() ? 0 : columns[0].size(); }
};

// The description among `known` of a log with this header, or null.
const LogInfo* DescriptionOf(const std::vector<LogInfo>& known, const std::vector<std::string>& header);

// Parses a whole log, described by the one of `known` that describes its
// header, if any. A last line without its line end is one the recorder is
// still writing and is left out. Throws DataLogError naming file and line
// for anything else that is not a log.
DataLog ParseDataLog(std::string_view text, const std::string& file, const std::vector<LogInfo>& known = {});
// Reads and parses a file; throws DataLogError when it cannot be read.
DataLog LoadDataLog(const std::string& path, const std::vector<LogInfo>& known = {});

// Follows a log while the recorder writes it: each Poll reads only what was
// added since the last, and notices a new recording (the file started anew).
class DataLogTail {
 public:
  explicit DataLogTail(std::string path, std::vector<LogInfo> known = {})
      : path_(std::move(path)), known_(std::move(known)) {}
  DataLogTail(const DataLogTail&) = delete;  // format_ points into known_
  DataLogTail& operator=(const DataLogTail&) = delete;
  // What describes the log since its header was read, or null.
  const LogInfo* format() const { return format_; }
  // The file as it is now is an earlier flight's (a server started again in
  // the same folder, or a restart): Poll reports no log until it is written
  // again, by this flight's recorder, and then reads it from its start.
  void SetAside();

  struct News {
    bool present = false;  // the file exists
    bool reset = false;    // a new log: forget the rows had so far (titles follow)
    std::string error;     // why the file is not a flight data log, "" when it is
    std::vector<std::string> titles;
    std::vector<std::vector<double>> rows;  // rows added, each with every column
    bool ended = false;                     // the description's closing line has been written
  };
  News Poll();

 private:
  void StartOver(News& news);
  std::string ReadAdded(std::ifstream& in, News& news);
  void TakeLine(std::string_view line, News& news);

  std::string path_;
  std::vector<LogInfo> known_;
  bool aside_ = false;
  std::filesystem::file_time_type aside_written_{};
  const LogInfo* format_ = nullptr;  // in known_
  bool present_ = false;
  std::uint64_t offset_ = 0;  // bytes taken so far (whole lines)
  std::string last_line_;     // the last line taken, with its line end
  std::vector<std::string> titles_;
  bool header_read_ = false;
  std::string opening_;  // the line before the header, if the log opened with one
  bool ended_ = false;
  std::string error_;
  int line_no_ = 0;
};

}  // namespace host
