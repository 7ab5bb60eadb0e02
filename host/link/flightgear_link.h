// A live link to FlightGear through its generic protocol (the layout and
// the files: flightgear_protocol.h): the values of the catalogue variables
// FlightGear provides (the rows' FlightGear column, host/sim/catalogue.h),
// in catalogue units, and the properties panelhost sets (the KAP140's modes
// and targets, the heading bug, the OBI course).
//
// Why the generic protocol over UDP: each record is one datagram holding
// every value at its fixed place, so a value cannot reach another
// property, however the records arrive (surplus, short, late, repeated);
// FlightGear is the sender, so nothing of it listens beyond 127.0.0.1 (its
// input channels bind to 127.0.0.1, which the property server and the httpd
// cannot: both listen on every interface); and a record arrives on every
// frame with nothing asked. Measured against FlightGear 2020.3 at 60 frames
// a second: see README.md. The property server's line-for-line answers, the
// link before this one, put values on their neighbours' properties once a
// line came late.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host/link/datagram_socket.h"
#include "host/link/flightgear_protocol.h"
#include "host/sim/catalogue.h"

namespace host {

// Every failure of the link; the message names the address, and the property
// and its value, escaped, where one is at fault.
class LinkError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct LinkOptions {
  std::string host = "127.0.0.1";  // where FlightGear's records arrive
  int port = 5401;                 // records there; FlightGear's input channels at the next ports
  // No record this long is a lost FlightGear.
  std::chrono::milliseconds deadline{2000};
  // The run's key, which every record must carry (flightgear_protocol.h);
  // empty: records without one.
  std::string key;
  // The aircraft flying, as panelhost flightgear-options --aircraft read it:
  // the layout holds only what it declares. No name: any aircraft.
  FlightGearAircraft aircraft;
};

struct LinkSample {
  double elapsed_s = 0;            // FlightGear's /sim/time/elapsed-sec, never going back
  std::span<const double> values;  // one per row of rows(), in catalogue units
  // Per row: 1 when the aircraft flying has its property (or a fallback);
  // 0 when it has none, and the row's value means nothing.
  std::span<const unsigned char> available;
  bool first = false;  // the first of a FlightGear (the link's, or after a restart)
};

class FlightGearLink {
 public:
  // Fetches the property of every variable or expression row with a
  // FlightGear column, what their conversions and the event rows' writes
  // refer to, and FlightGear's elapsed time. Binds the port or throws
  // LinkError. The rows and their texts must outlive the link (the
  // catalogue's do).
  explicit FlightGearLink(LinkOptions options = {}, std::span<const CatalogueRow* const> rows = Catalogue());

  // The newest record FlightGear sent, waiting up to the deadline for one
  // since the last poll; the queued sets go out first. Throws LinkError
  // when none comes, or a record of this FlightGear is not one of the
  // layout's, holds a value that is no finite number or a row's value
  // outside its range, or its clock is none of a flight (beyond 0..1e7 s)
  // or jumps more than a few seconds ahead of its record before; the link
  // then stays broken. When records came but none was taken (their clock
  // went back), the error says so. One FlightGear is heard
  // at a time: records from another sender count only once the one heard
  // has been silent for the deadline (a restarted FlightGear sends from a
  // new port); records older than the newest taken are dropped. The sample
  // lives until the next poll. Allocates nothing.
  const LinkSample& Poll();
  // As Poll, without waiting: false when no new record has come.
  bool TryPoll();
  // The sample of the last poll.
  const LinkSample& sample() const { return sample_; }

  // Sets a property at once; Queue sets it with the next poll (a later set
  // of the same property replaces it, as FlightGear would only see the last
  // one of a frame). Each set is sent again until a record shows the
  // property at its value, at most three times. `property` must be one the
  // layout can set (LinkError otherwise) and outlive the link.
  void Set(std::string_view property, double value);
  void Queue(std::string_view property, double value);
  // What the property read at the last poll, or the set queued for it since;
  // NaN for a property the link does not fetch.
  double Present(std::string_view property) const;
  // Sets FlightGear never showed, after their tries.
  std::uint64_t unconfirmed() const { return unconfirmed_; }
  // Records dropped: older than the newest taken, or from another sender.
  std::uint64_t dropped() const { return dropped_; }
  // Records refused because they were not of this run (another layout, no
  // key of this run) or came from another sender while one was heard, and
  // the last such sender and why, in words ("127.0.0.1:40000 sends records
  // without this run's key"); empty: none.
  std::uint64_t refused() const { return refused_; }
  const std::string& refused_text() const { return refused_text_; }

  // The property a row took its value from at the last poll (its own or a
  // fallback); null when the aircraft has none of them.
  const char* TakenProperty(std::size_t row) const;
  // Whether the aircraft flying had `property` in the last record taken.
  bool Has(std::string_view property) const;

  // The rows the sample's values belong to, in order.
  std::span<const CatalogueRow* const> rows() const { return rows_; }
  // The index of a row in rows() by name; -1 when it has none.
  int RowIndex(std::string_view name) const;
  const FlightGearLayout& layout() const { return layout_; }
  const std::string& address() const { return address_; }

 private:
  struct PendingSet {
    int setting = -1;  // index into layout_.settable; -1: the slot is free
    int field = -1;    // the property's place in the record
    double value = 0;
    bool sent = false;
    int polls = 0, tries = 0;  // polls since it was sent, times sent
  };
  [[noreturn]] void Fail(const std::string& what);
  bool Receive(std::chrono::milliseconds wait);
  bool Take(std::string_view record, bool same_sender);
  void Refuse(const Peer& from, RecordOrigin origin, std::string_view record);
  void Send(PendingSet& set);
  void Confirm();
  int SettingOf(std::string_view property) const;

  std::vector<const CatalogueRow*> rows_;  // those with a FlightGear property
  FlightGearLayout layout_;
  std::string address_;
  int port_ = 0;
  std::chrono::milliseconds deadline_;
  std::string broken_;  // the error that ended the link
  // Records since the last one taken that were not, and why the last was
  // not: the deadline's message says what happened.
  std::uint64_t untaken_count_ = 0;
  std::string untaken_;

  DatagramSocket socket_;
  std::vector<char> datagram_;
  Peer sender_;                                  // the FlightGear heard; length 0: none yet
  std::chrono::steady_clock::time_point heard_;  // its last record taken
  bool fresh_ = false;                           // a record taken since the last poll
  bool first_ = true;

  std::vector<std::vector<int>> candidates_;             // per row, its property's field and its fallbacks
  std::vector<int> taken_, parsed_taken_;                // per row, the candidate field taken; -1 none
  std::vector<unsigned char> parsed_present_, present_;  // per field
  std::vector<unsigned char> available_;                 // per row
  std::vector<int> reference_of_row_;                    // -1 without a reference
  std::vector<int> system_of_row_;                       // the field of its system's property; -1 none
  std::vector<double> parsed_;                           // per field, the record being read
  std::vector<double> raw_;                              // per field, the newest record taken
  std::vector<double> values_;                           // per row, catalogue units
  std::vector<PendingSet> pending_;                      // one slot per settable property
  std::uint64_t unconfirmed_ = 0, dropped_ = 0, refused_ = 0;
  Peer refused_from_;  // the last sender refused, and why
  RecordOrigin refused_origin_ = RecordOrigin::kThisRun;
  std::string refused_text_;
  LinkSample sample_;
};

// The rows of `rows` whose values a link fetches: variables and expressions
// with a FlightGear property, in order (FlightGearLink::rows()).
std::vector<const CatalogueRow*> FlightGearRows(std::span<const CatalogueRow* const> rows);

// "host:port", IPv6 hosts in brackets: how messages name FlightGear.
std::string LinkAddress(const LinkOptions& options);

}  // namespace host
