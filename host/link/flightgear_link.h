// A live link to FlightGear's property server: the values of the catalogue
// variables FlightGear provides (the rows' FlightGear column,
// host/sim/catalogue.h), in catalogue units, and the properties panelhost
// sets (the KAP140's modes and targets, the heading bug, the OBI course).
//
// Why the telnet-style property server (fgfs --props): it needs nothing
// beyond a running FlightGear, no file in FlightGear's installation, and a
// connection both reads and sets. In its `data` mode a `get PATH` line is
// answered with the bare value, so one write of the `get` lines and the
// reads of as many answer lines make a poll. FlightGear serves a connection
// once a frame when started with --props=socket,bi,60,,PORT,tcp (the plain
// --props=PORT serves five times a second: about 400 ms a poll), but sends
// at most 512 bytes of a connection's answers a turn: at 60 frames a second
// a poll came back in 24 ms (median) while its answers fitted, in 68 ms once
// they passed 512 bytes. So the properties are shared among connections of
// at most 28 (answers of up to 18 bytes), each with its one write a poll:
// two for the catalogue's. At 18 polls a second a poll cost FlightGear no
// measurable processor time. The others, measured alike: the generic
// protocol pushes a line of chosen properties at a chosen rate (its XML may
// live outside the installation, under --data=DIR) but needs FlightGear
// started with a file made for the catalogue and a second channel for setting;
// the HTTP server's JSON took 130-180 ms for a single property.
//
// FlightGear's property server listens on every interface whatever address
// it is given: see scripts/flightgear.
#pragma once

#include <chrono>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/sim/catalogue.h"
#include "host/link/stream_socket.h"

namespace host {

// Every failure of the link; the message names the address, and the property
// where one is at fault.
class LinkError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct LinkOptions {
  std::string host = "127.0.0.1";
  int port = 5401;
  std::chrono::milliseconds connect_timeout{2000};
  // A poll or a set that FlightGear leaves unanswered this long fails.
  std::chrono::milliseconds deadline{2000};
};

// FlightGear's simulated time since the flight began, fetched with every poll.
inline constexpr const char* kElapsedTimeProperty = "/sim/time/elapsed-sec";

struct LinkSample {
  double elapsed_s = 0;            // FlightGear's /sim/time/elapsed-sec
  std::span<const double> values;  // one per row of rows(), in catalogue units
};

class FlightGearLink {
 public:
  // Fetches the property of every variable or expression row with a
  // FlightGear column, what their conversions and the event rows' writes
  // refer to, and FlightGear's elapsed time. Connects, or throws LinkError.
  // The rows and their texts must outlive the link (the catalogue's do).
  explicit FlightGearLink(LinkOptions options = {}, std::span<const CatalogueRow* const> rows = Catalogue());

  // Sends the queued sets and fetches every property in one round trip
  // (all connections at once: FlightGear answers them in the same frame;
  // the sets go first on the first connection, so the answers already see
  // them). Throws LinkError when
  // the connection is refused, drops, stalls past the deadline or answers
  // with a value that is not a number; after that the link stays broken.
  // The sample lives until the next poll. Allocates nothing (while the sets
  // queued since the last poll fit the room kept for them).
  const LinkSample& Poll();

  // Sets a property (true and false for FlightGear's bool properties are 1
  // and 0). Waits for no answer: FlightGear gives none in data mode. A poll
  // after it sees the new value.
  void Set(std::string_view property, double value);
  // A set that goes out with the next poll, in its write; a later one of the
  // same property replaces it, as FlightGear would only see the last one of
  // a frame. `property` must outlive the poll (the catalogue's texts do).
  void Queue(std::string_view property, double value);
  // What the property read at the last poll, or the set queued for it since;
  // NaN for a property the link does not fetch and has no set queued for.
  double Present(std::string_view property) const;

  // The rows the sample's values belong to, in order.
  std::span<const CatalogueRow* const> rows() const { return rows_; }
  // The index of a row in rows() by name; -1 when it has none.
  int RowIndex(std::string_view name) const;
  const std::string& address() const { return address_; }

 private:
  struct Connection {
    StreamSocket socket;
    std::size_t first = 0, count = 0;  // its share of properties_
    std::string request;               // its `get` lines, made once
    std::vector<char> answer;          // holds a whole answer
    std::size_t used = 0;              // bytes of the answer received
  };
  [[noreturn]] void Fail(const std::string& what);
  void Receive(Connection& c, std::chrono::steady_clock::time_point start);
  void Parse(const Connection& c);
  static void CheckPath(std::string_view property, const std::string& address);

  std::vector<const CatalogueRow*> rows_;  // those with a FlightGear property
  std::string address_;
  std::chrono::milliseconds deadline_;
  std::string broken_;  // the error that ended the link

  std::vector<std::string_view> properties_;                 // distinct, fetched in this order
  std::vector<int> value_of_row_;                            // index into properties_ per row
  std::vector<int> reference_of_row_;                        // -1 without a reference
  std::size_t elapsed_ = 0;                                  // index of the elapsed time
  std::vector<Connection> connections_;                      // the first also carries sets
  std::vector<std::pair<std::string_view, double>> queued_;  // sets for the next poll
  std::string outgoing_;                                     // the first connection's write
  std::vector<double> raw_;                                  // per property, as FlightGear said
  std::vector<double> values_;                               // per row, catalogue units
  LinkSample sample_;
};

// The rows of `rows` whose values a link fetches: variables and expressions
// with a FlightGear property, in order (FlightGearLink::rows()).
std::vector<const CatalogueRow*> FlightGearRows(std::span<const CatalogueRow* const> rows);

// "host:port", IPv6 hosts in brackets: how messages name FlightGear.
std::string LinkAddress(const LinkOptions& options);

// Reads a property server's answer line: a number, or true/false. An empty
// answer is a property without a value, or none at all, which FlightGear's
// own readers (its autopilots among them) take as 0. False for anything else.
bool ParsePropertyValue(std::string_view text, double* value);

}  // namespace host
