#include "host/link/flightgear_link.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "host/link/outside_text.h"

namespace host {
namespace {

// A record is about 20 bytes a value; room for far longer ones, to report
// them whole.
constexpr std::size_t kDatagramCapacity = 64 * 1024;
// Polls a set may take to show in the records before it is sent again
// (FlightGear takes it within two frames), and the times it is sent.
constexpr int kConfirmPolls = 3;
constexpr int kSetTries = 3;
// FlightGear's clock: a flight of four months at most, and at most this far
// ahead of the sender's record before (a record a frame; even at 32 times
// real time and a few frames a second a record goes a second or two on).
// Anything else would stall or race every loop over the panel's time.
constexpr double kLatestClockS = 1e7;
constexpr double kClockStepS = 5;

// Catalogue value of a row, from its property's value and its reference's.
double ToCatalogue(const FlightGearProperty& fg, double value, double reference) {
  if (fg.convert) return fg.convert(value, reference);
  return value * fg.factor + fg.offset;
}

int IndexIn(std::span<const std::string_view> list, std::string_view item) {
  const auto it = std::find(list.begin(), list.end(), item);
  return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

// A bool reads back as 0 or 1, a float property to its float's precision.
bool Shows(double read, double value) {
  return std::fabs(read - value) <= 1e-6 * std::max(1.0, std::fabs(value));
}

std::string Number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", v);
  return text;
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

FlightGearLink::FlightGearLink(LinkOptions options, std::span<const CatalogueRow* const> rows)
    : rows_(FlightGearRows(rows)),
      address_(LinkAddress(options)),
      port_(options.port),
      deadline_(options.deadline) {
  try {
    layout_ = MakeFlightGearLayout(rows, &options.aircraft);
    layout_.key = options.key;
  } catch (const std::invalid_argument& e) {
    throw LinkError("FlightGear at " + address_ + ": " + e.what());
  }
  for (const CatalogueRow* row : rows_) {
    const FlightGearProperty& fg = row->flightgear;
    // Only what the layout holds: a property the aircraft does not declare
    // is none of the record's, and a row without its system or reference
    // there is never available.
    std::vector<int> candidates;
    auto candidate = [&](const char* p) {
      if (const int field = p ? IndexIn(layout_.fields, p) : -1; field >= 0) candidates.push_back(field);
    };
    candidate(fg.property);
    for (const char* fallback : fg.fallbacks) candidate(fallback);
    const int reference = fg.convert && fg.reference ? IndexIn(layout_.fields, fg.reference) : -1;
    const int system = fg.system ? IndexIn(layout_.fields, fg.system) : -1;
    if ((fg.convert && fg.reference && reference < 0) || (fg.system && system < 0)) candidates.clear();
    candidates_.push_back(std::move(candidates));
    reference_of_row_.push_back(reference);
    system_of_row_.push_back(system);
  }
  datagram_.resize(kDatagramCapacity);
  parsed_.resize(layout_.fields.size());
  raw_.resize(layout_.fields.size());
  parsed_present_.resize(layout_.fields.size());
  present_.resize(layout_.fields.size());
  values_.resize(rows_.size());
  available_.resize(rows_.size());
  taken_.assign(rows_.size(), -1);
  parsed_taken_.assign(rows_.size(), -1);
  pending_.resize(layout_.settable.size());
  sample_.values = values_;
  sample_.available = available_;
  std::string why;
  if (!socket_.Bind(options.host, options.port, &why))
    throw LinkError("cannot listen for FlightGear at " + address_ + ": " + why);
}

void FlightGearLink::Fail(const std::string& what) {
  broken_ = what;
  socket_.Close();
  throw LinkError(what);
}

const LinkSample& FlightGearLink::Poll() {
  const auto start = std::chrono::steady_clock::now();
  while (!TryPoll()) {
    const auto left = deadline_ - std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now() - start);
    if (left.count() <= 0 || !Receive(left)) {
      // One more look: the record may have come as the wait ended.
      if (TryPoll()) break;
      const std::string within = " within " + std::to_string(deadline_.count()) + " ms";
      if (untaken_count_ > 0)
        Fail("FlightGear at " + address_ + ": " + std::to_string(untaken_count_) + " records came, but " +
             untaken_ + "; none taken" + within);
      Fail("FlightGear at " + address_ + " sent no record" + within +
           " (is it running with the options of panelhost flightgear-options --port " +
           std::to_string(port_) + "?)");
    }
  }
  return sample_;
}

bool FlightGearLink::TryPoll() {
  if (!broken_.empty()) throw LinkError(broken_);
  for (PendingSet& set : pending_)
    if (set.setting >= 0 && !set.sent) Send(set);
  Receive(std::chrono::milliseconds(0));
  if (!fresh_) return false;
  fresh_ = false;
  for (std::size_t r = 0; r < rows_.size(); ++r) {
    const int ref = reference_of_row_[r];
    available_[r] = taken_[r] >= 0;
    values_[r] = available_[r] ? ToCatalogue(rows_[r]->flightgear, raw_[static_cast<std::size_t>(taken_[r])],
                                             ref >= 0 ? raw_[static_cast<std::size_t>(ref)] : 0)
                               : 0;
  }
  sample_.elapsed_s = raw_[0];
  sample_.first = first_;
  first_ = false;
  Confirm();
  return true;
}

// Takes every record waiting, waiting `wait` for the first; true when one
// came (taken or dropped).
bool FlightGearLink::Receive(std::chrono::milliseconds wait) {
  bool any = false;
  for (;;) {
    std::size_t size = 0;
    bool truncated = false;
    Peer from;
    std::string why;
    switch (socket_.Receive(datagram_.data(), datagram_.size(), &size, &truncated, &from, wait, &why)) {
      case DatagramSocket::ReceiveStatus::kNone:
        return any;
      case DatagramSocket::ReceiveStatus::kFailed:
        Fail("lost FlightGear at " + address_ + ": " + why);
      case DatagramSocket::ReceiveStatus::kDatagram:
        break;
    }
    any = true;
    wait = std::chrono::milliseconds(0);
    const auto now = std::chrono::steady_clock::now();
    const bool known = sender_.length != 0;
    const bool same = known && from == sender_;
    if (!same) {
      // Only a record of this run's FlightGear makes its sender the one
      // heard, and while one is heard no other is listened to.
      const std::string_view record(datagram_.data(), std::min(size, datagram_.size()));
      const RecordOrigin origin = OriginOf(record, layout_);
      if (origin != RecordOrigin::kThisRun || (known && now - heard_ < deadline_)) {
        ++dropped_;
        Refuse(from, origin, record);
        continue;
      }
    }
    if (truncated)
      Fail("FlightGear at " + address_ + " sent a record of " + std::to_string(size) + " bytes, more than " +
           std::to_string(datagram_.size()));
    if (!ParseFlightGearRecord(std::string_view(datagram_.data(), size), layout_, parsed_, parsed_present_,
                               &why))
      Fail("FlightGear at " + address_ + " sent " + why);
    if (same && parsed_[0] < raw_[0]) {  // late: its clock only goes forward
      ++dropped_;
      ++untaken_count_;
      untaken_ = "their clock went back " + Number(raw_[0] - parsed_[0]) + " s (to " + Number(parsed_[0]) +
                 " s from " + Number(raw_[0]) + " s)";
      continue;
    }
    if (!Take(std::string_view(datagram_.data(), size), same)) continue;
    if (!same) {
      sender_ = from;
      first_ = true;
      for (PendingSet& set : pending_) set.sent = false;  // to the new one
    }
    heard_ = now;
    fresh_ = true;
    untaken_count_ = 0;
  }
}

// Checks a parsed record's rows against their ranges; the record's values
// become the newest.
bool FlightGearLink::Take(std::string_view record, bool same_sender) {
  // Which property each row takes: the first the aircraft has; none when it
  // lacks them all, or the reference its conversion needs.
  for (std::size_t r = 0; r < rows_.size(); ++r) {
    int& taken = parsed_taken_[r];
    taken = -1;
    for (int candidate : candidates_[r])
      if (parsed_present_[static_cast<std::size_t>(candidate)]) {
        taken = candidate;
        break;
      }
    const int ref = reference_of_row_[r];
    if (ref >= 0 && !parsed_present_[static_cast<std::size_t>(ref)]) taken = -1;
    const int system = system_of_row_[r];
    if (system >= 0 && !parsed_present_[static_cast<std::size_t>(system)]) taken = -1;
  }
  for (std::size_t r = 0; r < rows_.size(); ++r) {
    const CatalogueRow& row = *rows_[r];
    const int ref = reference_of_row_[r];
    if (parsed_taken_[r] < 0) continue;
    const std::size_t field = static_cast<std::size_t>(parsed_taken_[r]);
    const double value =
        ToCatalogue(row.flightgear, parsed_[field], ref >= 0 ? parsed_[static_cast<std::size_t>(ref)] : 0);
    if (!row.range.Contains(value))
      Fail("FlightGear at " + address_ + " sent " + std::string(layout_.fields[field]) + " = " +
           Number(parsed_[field]) + ": " + row.name + " would be " + Number(value) + " " + row.unit +
           ", outside " + Number(row.range.min) + ".." + Number(row.range.max) + " (record '" +
           Escaped(record, 200) + "')");
  }
  const double clock = parsed_[0];
  if (clock < 0 || clock > kLatestClockS)
    Fail("FlightGear at " + address_ + " sent " + kElapsedTimeProperty + " = " + Number(clock) +
         ", no clock of a flight (0.." + Number(kLatestClockS) + " s)");
  if (same_sender && clock - raw_[0] > kClockStepS)
    Fail("FlightGear at " + address_ + " sent " + kElapsedTimeProperty + " = " + Number(clock) +
         ": its clock jumped " + Number(clock - raw_[0]) + " s ahead of its record before (at most " +
         Number(kClockStepS) + " s a record)");
  raw_.swap(parsed_);
  present_.swap(parsed_present_);
  taken_.swap(parsed_taken_);
  return true;
}

void FlightGearLink::Refuse(const Peer& from, RecordOrigin origin, std::string_view record) {
  ++refused_;
  ++untaken_count_;
  // Said once a sender and cause: a flood of them costs no allocation.
  if (from == refused_from_ && origin == refused_origin_ && !refused_text_.empty()) return;
  refused_from_ = from;
  refused_origin_ = origin;
  const std::string name = DatagramSocket::NameOf(from);
  switch (origin) {
    case RecordOrigin::kWithoutKey:
      refused_text_ = name + " sends records without this run's key (" + kNotThisRun + ")";
      break;
    case RecordOrigin::kOtherLayout: {
      const std::string_view tag =
          record.substr(0, std::min({record.find(','), record.find('.'), record.find('\n')}));
      refused_text_ = name + " sends records of another layout ('" + Escaped(tag) + "', not '" + layout_.tag +
                      "'): start FlightGear with the options of panelhost flightgear-options";
      break;
    }
    case RecordOrigin::kThisRun:
      refused_text_ = name + " sends records of this run while " + DatagramSocket::NameOf(sender_) +
                      " is heard (a second FlightGear with this run's options?)";
      break;
  }
  untaken_ = refused_text_;
}

void FlightGearLink::Send(PendingSet& set) {
  if (sender_.length == 0) return;  // no FlightGear heard yet: sent once one is
  char text[40];
  char* end = std::to_chars(text, text + sizeof text - 1, set.value).ptr;
  *end++ = '\n';
  std::string why;
  if (!socket_.SendTo(sender_, port_ + 1 + set.setting, text, static_cast<std::size_t>(end - text), &why))
    Fail("cannot send to FlightGear at " + address_ + ": " + why);
  set.sent = true;
  set.polls = 0;
  ++set.tries;
}

void FlightGearLink::Confirm() {
  for (PendingSet& set : pending_) {
    if (set.setting < 0 || !set.sent) continue;
    if (Shows(raw_[static_cast<std::size_t>(set.field)], set.value)) {
      set = {};
      continue;
    }
    if (++set.polls < kConfirmPolls) continue;
    if (set.tries < kSetTries) {
      Send(set);
    } else {
      ++unconfirmed_;
      set = {};
    }
  }
}

int FlightGearLink::SettingOf(std::string_view property) const {
  const int i = IndexIn(layout_.settable, property);
  if (i < 0)
    throw LinkError("FlightGear at " + address_ + ": panelhost sets no '" + Escaped(property) +
                    "' (not in the catalogue's FlightGear writes)");
  return i;
}

void FlightGearLink::Queue(std::string_view property, double value) {
  if (!broken_.empty()) throw LinkError(broken_);
  const int i = SettingOf(property);
  PendingSet& set = pending_[static_cast<std::size_t>(i)];
  set = {i, IndexIn(layout_.fields, property), value, false, 0, 0};
}

void FlightGearLink::Set(std::string_view property, double value) {
  Queue(property, value);
  Send(pending_[static_cast<std::size_t>(SettingOf(property))]);
}

double FlightGearLink::Present(std::string_view property) const {
  const int setting = IndexIn(layout_.settable, property);
  if (setting >= 0 && pending_[static_cast<std::size_t>(setting)].setting >= 0)
    return pending_[static_cast<std::size_t>(setting)].value;
  const int field = IndexIn(layout_.fields, property);
  return field >= 0 ? raw_[static_cast<std::size_t>(field)] : std::numeric_limits<double>::quiet_NaN();
}

const char* FlightGearLink::TakenProperty(std::size_t row) const {
  const int field = row < taken_.size() ? taken_[row] : -1;
  return field >= 0 ? layout_.fields[static_cast<std::size_t>(field)].data() : nullptr;
}

bool FlightGearLink::Has(std::string_view property) const {
  const int field = IndexIn(layout_.fields, property);
  return field >= 0 && present_[static_cast<std::size_t>(field)];
}

int FlightGearLink::RowIndex(std::string_view name) const {
  for (std::size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i]->name && name == rows_[i]->name) return static_cast<int>(i);
  return -1;
}

}  // namespace host
