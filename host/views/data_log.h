// Reading the flight data log "data_log.txt" that the data panel's recorder
// writes: "Recording Enabled", a tab-separated header of 17 titles, one row
// of 18 tab-separated numbers per sample, and "End recording" when stopped.
// The 18th field has no title in the file; it is the AoA warning flag.
#pragma once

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

}  // namespace host
