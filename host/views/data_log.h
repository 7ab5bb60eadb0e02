// Reading the flight data log "data_log.txt" that the data panel's recorder
// writes: "Recording Enabled", a tab-separated header of 17 titles, one row
// of 18 tab-separated numbers per sample, and "End recording" when stopped.
// The 18th field has no title in the file; it is the AoA warning flag.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace host {

class DataLogError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;  // "file:line: message"
};

struct DataLog {
  std::vector<std::string> titles;           // every column, the untitled last one named
  std::vector<std::vector<double>> columns;  // columns[c][row]; column 0 is the sample index
  bool ended = false;                        // "End recording" was written
  std::size_t rows() const { return columns.empty() ? 0 : columns[0].size(); }
};

// Name given to the field the header leaves without a title.
inline constexpr const char* kUntitledLastColumn = "aoa_warning";

// Parses a whole log. A last line without its line end is one the recorder
// is still writing and is left out. Throws DataLogError naming file and line
// for anything else that is not a log.
DataLog ParseDataLog(std::string_view text, const std::string& file);
// Reads and parses a file; throws DataLogError when it cannot be read.
DataLog LoadDataLog(const std::string& path);

// What a column holds, as the recorder writes it (its LatestValues): the
// unit, and whether it is a 0/1 flag. The airspeeds are in the unit of the
// data panel that samples first: mph on `us`, knots on `kt` (unit null).
struct DataLogColumn {
  const char* title;
  const char* unit;
  bool flag;
  const char* name;   // the quantity, for people ("thrust")
  const char* group;  // charts shown together ("engine")
};
const DataLogColumn* FindDataLogColumn(std::string_view title);

// Simulated seconds at the row of a sample index: the recorder takes a
// sample every 9 ticks (18 a second) from the module's load on, and the
// index counts every sample, recorded or not.
double DataLogSampleSeconds(double index);

// Follows a log while the recorder writes it: each Poll reads only what was
// added since the last, and notices a new recording (the file started anew).
class DataLogTail {
 public:
  explicit DataLogTail(std::string path) : path_(std::move(path)) {}

  struct News {
    bool present = false;  // the file exists
    bool reset = false;    // a new log: forget the rows had so far (titles follow)
    std::string error;     // why the file is not a flight data log, "" when it is
    std::vector<std::string> titles;
    std::vector<std::vector<double>> rows;  // rows added, each with every column
    bool ended = false;                     // "End recording" has been written
  };
  News Poll();

 private:
  std::string path_;
  bool present_ = false;
  std::uint64_t offset_ = 0;  // bytes taken so far (whole lines)
  std::string last_line_;     // the last line taken, with its line end
  std::vector<std::string> titles_;
  bool ended_ = false;
  std::string error_;
  int line_no_ = 0;
};

}  // namespace host
