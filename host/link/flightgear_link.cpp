#include "host/link/flightgear_link.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace host {
namespace {

// FlightGear sends at most 512 bytes of a connection's answers a frame, and
// an answer line is at most 18 bytes ("-1.234567891e-05\r\n").
constexpr std::size_t kPropertiesPerConnection = 28;
// Room for answers far longer than numbers, to report them.
constexpr std::size_t kAnswerCapacity = 16 * 1024;
// Sets queued between two polls that go out without allocating: a press
// sets at most a few dozen properties.
constexpr std::size_t kQueueRoom = 64;
constexpr std::size_t kSetLineRoom = 96;  // "set <path> <number>\r\n"

// Catalogue value of a row, from its property's value and its reference's.
double ToCatalogue(const FlightGearProperty& fg, double value, double reference) {
  if (fg.convert) return fg.convert(value, reference);
  return value * fg.factor + fg.offset;
}

void AppendSet(std::string& out, std::string_view property, double value) {
  char number[32];
  const char* end = std::to_chars(number, number + sizeof number, value).ptr;
  out += "set ";
  out += property;
  out += ' ';
  out.append(number, static_cast<std::size_t>(end - number));
  out += "\r\n";
}

int IndexOf(std::vector<std::string_view>& properties, std::string_view property) {
  auto it = std::find(properties.begin(), properties.end(), property);
  if (it == properties.end()) it = properties.insert(properties.end(), property);
  return static_cast<int>(it - properties.begin());
}

}  // namespace

std::vector<const CatalogueRow*> FlightGearRows(std::span<const CatalogueRow* const> rows) {
  std::vector<const CatalogueRow*> out;
  for (const CatalogueRow* row : rows)
    if (row->flightgear.property && (row->is_variable() || row->is_expression())) out.push_back(row);
  return out;
}

std::string LinkAddress(const LinkOptions& options) {
  const bool ipv6 = options.host.find(':') != std::string::npos;
  return (ipv6 ? "[" + options.host + "]" : options.host) + ":" + std::to_string(options.port);
}

bool ParsePropertyValue(std::string_view text, double* value) {
  if (text.empty() || text == "false") {
    *value = 0;
    return true;
  }
  if (text == "true") {
    *value = 1;
    return true;
  }
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, *value);
  return ec == std::errc() && ptr == end;
}

FlightGearLink::FlightGearLink(LinkOptions options, std::span<const CatalogueRow* const> rows)
    : rows_(FlightGearRows(rows)), address_(LinkAddress(options)), deadline_(options.deadline) {
  // Each property once, however many rows read it.
  for (const CatalogueRow* row : rows_) {
    const FlightGearProperty& fg = row->flightgear;
    CheckPath(fg.property, address_);
    value_of_row_.push_back(IndexOf(properties_, fg.property));
    const char* reference = fg.convert ? fg.reference : nullptr;
    reference_of_row_.push_back(reference ? IndexOf(properties_, reference) : -1);
  }
  // What the events' writes are computed from.
  for (const CatalogueRow* row : rows)
    if (row->is_event())
      for (const FlightGearWrite& w : row->flightgear_effect.writes)
        if (w.property && w.reference) IndexOf(properties_, w.reference);
  elapsed_ = static_cast<std::size_t>(IndexOf(properties_, kElapsedTimeProperty));
  queued_.reserve(kQueueRoom);
  raw_.resize(properties_.size());
  values_.resize(rows_.size());
  sample_.values = values_;

  // Equal shares of at most kPropertiesPerConnection.
  const std::size_t n = properties_.size();
  const std::size_t count = (n + kPropertiesPerConnection - 1) / kPropertiesPerConnection;
  connections_.resize(count);
  for (std::size_t c = 0, first = 0; c < count; ++c) {
    Connection& conn = connections_[c];
    conn.first = first;
    conn.count = (n - first) / (count - c);
    first += conn.count;
    for (std::size_t i = conn.first; i < conn.first + conn.count; ++i) {
      conn.request += "get ";
      conn.request += properties_[i];
      conn.request += "\r\n";
    }
    conn.answer.resize(kAnswerCapacity);
  }
  outgoing_.reserve(connections_.front().request.size() + kQueueRoom * kSetLineRoom);

  for (Connection& conn : connections_) {
    std::string why;
    switch (conn.socket.Connect(options.host, options.port, options.connect_timeout, deadline_, &why)) {
      case StreamSocket::ConnectResult::kConnected:
        break;
      case StreamSocket::ConnectResult::kRefused:
        throw LinkError("cannot connect to FlightGear at " + address_ +
                        ": connection refused (is it running with --props=socket,bi,60,," +
                        std::to_string(options.port) + ",tcp?)");
      case StreamSocket::ConnectResult::kTimedOut:
      case StreamSocket::ConnectResult::kFailed:
        throw LinkError("cannot connect to FlightGear at " + address_ + ": " + why);
    }
    // Data mode: bare values, no prompt.
    constexpr std::string_view kData = "data\r\n";
    if (!conn.socket.WriteAll(kData.data(), kData.size(), &why))
      Fail("cannot send to FlightGear at " + address_ + ": " + why);
  }
}

void FlightGearLink::Fail(const std::string& what) {
  broken_ = what;
  for (Connection& conn : connections_) conn.socket.Close();
  throw LinkError(what);
}

const LinkSample& FlightGearLink::Poll() {
  if (!broken_.empty()) throw LinkError(broken_);
  std::string why;
  // The queued sets ride in front of the first connection's requests.
  outgoing_.clear();
  for (const auto& [property, value] : queued_) AppendSet(outgoing_, property, value);
  queued_.clear();
  outgoing_ += connections_.front().request;
  for (Connection& conn : connections_) {
    const std::string& out = &conn == &connections_.front() ? outgoing_ : conn.request;
    if (!conn.socket.WriteAll(out.data(), out.size(), &why))
      Fail("cannot send to FlightGear at " + address_ + ": " + why);
  }
  const auto start = std::chrono::steady_clock::now();
  for (Connection& conn : connections_) Receive(conn, start);
  for (const Connection& conn : connections_) Parse(conn);
  for (std::size_t r = 0; r < rows_.size(); ++r) {
    const int ref = reference_of_row_[r];
    values_[r] = ToCatalogue(rows_[r]->flightgear, raw_[value_of_row_[r]], ref >= 0 ? raw_[ref] : 0);
  }
  sample_.elapsed_s = raw_[elapsed_];
  return sample_;
}

// Reads one connection's answer lines. Each read waits at most the deadline
// (the socket's own timeout); answers that trickle in are held to the same
// deadline from the write on.
void FlightGearLink::Receive(Connection& conn, std::chrono::steady_clock::time_point start) {
  std::string why;
  std::size_t lines = 0;
  conn.used = 0;
  auto received = [&] {
    return " (" + std::to_string(lines) + " of " + std::to_string(conn.count) + " answers)";
  };
  while (lines < conn.count) {
    if (conn.used == conn.answer.size())
      Fail("FlightGear at " + address_ + " answered more than " + std::to_string(conn.answer.size()) +
           " bytes");
    std::size_t got = 0;
    char* at = conn.answer.data() + conn.used;
    switch (conn.socket.Read(at, conn.answer.size() - conn.used, &got, &why)) {
      case StreamSocket::ReadStatus::kData:
        break;
      case StreamSocket::ReadStatus::kClosed:
        Fail("FlightGear at " + address_ + " closed the connection" + received());
      case StreamSocket::ReadStatus::kTimedOut:
        Fail("FlightGear at " + address_ + " did not answer within " + std::to_string(deadline_.count()) +
             " ms" + received());
      case StreamSocket::ReadStatus::kFailed:
        Fail("lost FlightGear at " + address_ + ": " + why + received());
    }
    lines += static_cast<std::size_t>(std::count(at, at + got, '\n'));
    conn.used += got;
    if (lines < conn.count && std::chrono::steady_clock::now() - start > deadline_)
      Fail("FlightGear at " + address_ + " did not answer within " + std::to_string(deadline_.count()) +
           " ms" + received());
  }
  // More lines than asked for means the answers no longer match the requests.
  if (lines > conn.count || conn.answer[conn.used - 1] != '\n')
    Fail("FlightGear at " + address_ + " answered more lines than it was asked for");
}

void FlightGearLink::Parse(const Connection& conn) {
  const char* p = conn.answer.data();
  const char* const end = conn.answer.data() + conn.used;
  for (std::size_t i = conn.first; i < conn.first + conn.count; ++i) {
    const char* eol = std::find(p, end, '\n');
    std::string_view line(p, static_cast<std::size_t>(eol - p));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!ParsePropertyValue(line, &raw_[i]))
      Fail("FlightGear at " + address_ + ": " + std::string(properties_[i]) + " is '" + std::string(line) +
           "', not a number");
    p = eol + 1;
  }
}

void FlightGearLink::CheckPath(std::string_view property, const std::string& address) {
  // A space or line break would make the line another command.
  if (property.empty() || property.find_first_of(" \t\r\n") != std::string_view::npos)
    throw LinkError("FlightGear at " + address + ": '" + std::string(property) + "' is no property path");
}

void FlightGearLink::Set(std::string_view property, double value) {
  if (!broken_.empty()) throw LinkError(broken_);
  CheckPath(property, address_);
  std::string line;
  AppendSet(line, property, value);
  std::string why;
  if (!connections_.front().socket.WriteAll(line.data(), line.size(), &why))
    Fail("cannot send to FlightGear at " + address_ + ": " + why);
}

void FlightGearLink::Queue(std::string_view property, double value) {
  if (!broken_.empty()) throw LinkError(broken_);
  CheckPath(property, address_);
  for (auto& [queued, v] : queued_)
    if (queued == property) {
      v = value;
      return;
    }
  queued_.emplace_back(property, value);
}

double FlightGearLink::Present(std::string_view property) const {
  for (const auto& [queued, v] : queued_)
    if (queued == property) return v;
  for (std::size_t i = 0; i < properties_.size(); ++i)
    if (properties_[i] == property) return raw_[i];
  return std::numeric_limits<double>::quiet_NaN();
}

int FlightGearLink::RowIndex(std::string_view name) const {
  for (std::size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i]->name && name == rows_[i]->name) return static_cast<int>(i);
  return -1;
}

}  // namespace host
