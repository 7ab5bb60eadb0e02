#include "host/views/data_log.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>

namespace host {
namespace {

std::vector<std::string_view> SplitTabs(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  for (;;) {
    std::size_t tab = line.find('\t', start);
    fields.push_back(
        line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
    if (tab == std::string_view::npos) return fields;
    start = tab + 1;
  }
}

bool ParseNumber(std::string_view field, double* out) {
  std::string s(field);  // strtod needs a terminated string
  const char* begin = s.c_str();
  while (*begin == ' ') ++begin;
  if (*begin == '\0') return false;
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(begin, &end);
  if (end == begin || *end != '\0' || errno == ERANGE || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

}  // namespace

const LogInfo* DescriptionOf(const std::vector<LogInfo>& known, const std::vector<std::string>& header) {
  for (const LogInfo& l : known)
    if (l.Describes(header)) return &l;
  return nullptr;
}

namespace {

// The header's titles into *titles, then the names of the fields its
// description adds; "" or why it is no header.
std::string ReadHeader(std::string_view line, const std::vector<LogInfo>& known,
                       std::vector<std::string>* titles, const LogInfo** format) {
  for (std::string_view t : SplitTabs(line)) titles->emplace_back(t);
  for (std::size_t c = 0; c < titles->size(); ++c)
    if ((*titles)[c].empty()) return "the header leaves column " + std::to_string(c + 1) + " without a title";
  *format = DescriptionOf(known, *titles);
  if (*format)
    for (const LogColumn& u : (*format)->untitled) titles->push_back(u.title);
  return "";
}

// Whether `line` is the line that one of the known logs opens with.
bool OpensALog(std::string_view line, const std::vector<LogInfo>& known) {
  for (const LogInfo& l : known)
    if (!l.begins.empty() && line == l.begins) return true;
  return false;
}

// Why a header read after `opening` (the line before it, if the log opened
// with one) does not start the log its description says, or "".
std::string WrongOpening(const LogInfo* format, bool opened, std::string_view opening) {
  if (!format || format->begins.empty()) return "";
  if (!opened || opening != format->begins)
    return "not a flight data log: the line before the header is not '" + format->begins + "'";
  return "";
}

// A row wider than an undescribed header may be one whose module's
// description is missing: said so, since it names the fields after the titles.
std::string WrongWidth(std::size_t fields, std::size_t titles, bool described) {
  return "a row of " + std::to_string(fields) + " fields; the header asks for " + std::to_string(titles) +
         (fields > titles && !described ? " (and no module's description of the log names more)" : "");
}

}  // namespace

void DataLogTail::StartOver(News& news) {
  offset_ = 0;
  last_line_.clear();
  titles_.clear();
  format_ = nullptr;
  header_read_ = false;
  opening_.clear();
  ended_ = false;
  error_.clear();
  line_no_ = 0;
  news.reset = true;
}

// What was added to the file since the last poll. The file started anew when
// it is shorter than what was taken, or the last line taken is no longer
// where it was.
std::string DataLogTail::ReadAdded(std::ifstream& in, News& news) {
  in.seekg(0, std::ios::end);
  const auto size = static_cast<std::uint64_t>(in.tellg());
  bool same = size >= offset_;
  if (same && !last_line_.empty()) {
    std::string check(last_line_.size(), '\0');
    in.seekg(static_cast<std::streamoff>(offset_ - last_line_.size()));
    in.read(check.data(), static_cast<std::streamsize>(check.size()));
    same = in && check == last_line_;
  }
  if (!same) StartOver(news);
  in.clear();
  in.seekg(static_cast<std::streamoff>(offset_));
  std::string added(size - offset_, '\0');
  in.read(added.data(), static_cast<std::streamsize>(added.size()));
  added.resize(static_cast<std::size_t>(in.gcount()));
  return added;
}

// One whole line, the line_no_-th: the mark, the header, a row or the end.
void DataLogTail::TakeLine(std::string_view line, News& news) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  auto fail = [&](const std::string& why) { error_ = path_ + ":" + std::to_string(line_no_) + ": " + why; };
  if (!header_read_) {
    if (line_no_ == 1 && OpensALog(line, known_)) {
      opening_ = line;
      return;
    }
    header_read_ = true;
    std::string why = ReadHeader(line, known_, &titles_, &format_);
    if (why.empty()) why = WrongOpening(format_, line_no_ == 2, opening_);
    if (!why.empty()) fail(why);
    return;
  }
  const std::string& ends = format_ ? format_->ends : std::string();
  if (ended_) {
    fail("a line after '" + ends + "'");
  } else if (!ends.empty() && line == ends) {
    ended_ = true;
  } else {
    const std::vector<std::string_view> fields = SplitTabs(line);
    std::vector<double> row(fields.size());
    if (fields.size() != titles_.size()) fail(WrongWidth(fields.size(), titles_.size(), format_ != nullptr));
    for (std::size_t c = 0; c < fields.size() && error_.empty(); ++c)
      if (!ParseNumber(fields[c], &row[c])) fail("field " + std::to_string(c + 1) + " is not a number");
    if (error_.empty()) news.rows.push_back(std::move(row));
  }
}

void DataLogTail::SetAside() {
  News forgotten;
  StartOver(forgotten);
  present_ = false;
  std::error_code ec;
  aside_written_ = std::filesystem::last_write_time(path_, ec);
  aside_ = !ec;
}

DataLogTail::News DataLogTail::Poll() {
  News news;
  if (aside_) {
    // Its recorder opens the file anew: any write is this flight's.
    std::error_code ec;
    const auto written = std::filesystem::last_write_time(path_, ec);
    if (!ec && written == aside_written_) return news;
    aside_ = false;
  }
  std::ifstream in(path_, std::ios::binary);
  if (!in) {
    if (present_) StartOver(news);
    present_ = false;
    return news;
  }
  news.present = true;
  if (!present_) StartOver(news);
  present_ = true;
  const std::string added = ReadAdded(in, news);
  std::size_t pos = 0;
  while (error_.empty()) {
    const std::size_t nl = added.find('\n', pos);
    if (nl == std::string::npos) break;  // a line still being written waits
    last_line_.assign(added, pos, nl + 1 - pos);
    offset_ += nl + 1 - pos;
    ++line_no_;
    TakeLine(std::string_view(added.data() + pos, nl - pos), news);
    pos = nl + 1;
  }
  news.error = error_;
  news.titles = titles_;
  news.ended = ended_;
  return news;
}

DataLog ParseDataLog(std::string_view text, const std::string& file, const std::vector<LogInfo>& known) {
  DataLog log;
  int line_no = 0;
  bool header_read = false;
  std::string_view opening;  // the line before the header, if the log opened with one
  auto fail = [&](const std::string& why) {
    throw DataLogError(file + ":" + std::to_string(line_no) + ": " + why);
  };
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) break;  // still being written
    std::string_view line = text.substr(pos, nl - pos);
    pos = nl + 1;
    ++line_no;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);  // written on Windows
    if (!header_read) {
      if (line_no == 1 && OpensALog(line, known)) {
        opening = line;
        continue;
      }
      header_read = true;
      const LogInfo* format = nullptr;
      std::string why = ReadHeader(line, known, &log.titles, &format);
      if (why.empty()) why = WrongOpening(format, line_no == 2, opening);
      if (!why.empty()) fail(why);
      if (format) log.format = *format;
      log.columns.resize(log.titles.size());
      continue;
    }
    const std::string ends = log.format ? log.format->ends : std::string();
    if (log.ended) fail("a line after '" + ends + "'");
    if (!ends.empty() && line == ends) {
      log.ended = true;
      continue;
    }
    std::vector<std::string_view> fields = SplitTabs(line);
    if (fields.size() != log.titles.size())
      fail(WrongWidth(fields.size(), log.titles.size(), log.format.has_value()));
    for (std::size_t c = 0; c < fields.size(); ++c) {
      double v = 0;
      if (!ParseNumber(fields[c], &v))
        fail("field " + std::to_string(c + 1) + " ('" + log.titles[c] + "') is not a number");
      log.columns[c].push_back(v);
    }
  }
  return log;
}

DataLog LoadDataLog(const std::string& path, const std::vector<LogInfo>& known) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw DataLogError(path + ": cannot open the log");
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) throw DataLogError(path + ": cannot read the log");
  return ParseDataLog(text.str(), path, known);
}

}  // namespace host
