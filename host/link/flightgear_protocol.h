// What panelhost and FlightGear say to each other, written once: FlightGear's
// generic protocol, made from the catalogue's FlightGear column.
//
// FlightGear sends one record a frame, a UDP datagram to panelhost on
// 127.0.0.1 (FlightGear is the sender, so it listens for nothing of it):
//
//   corvel-1a2b3c4d.<key>,<elapsed-sec>,<value>,,<value>,...\n
//
// Each value is the property's text, empty for a property the aircraft
// flying lacks (FlightGear's string chunk; its double chunk would send 0).
//
// The tag names the layout (a hash of its property list), so a FlightGear
// started with another catalogue's protocol is refused. The key is the
// run's: a secret that panelhost flightgear-options writes into the
// protocol files, which only their owner can read, so that only the
// FlightGear started with them feeds the link, not whatever process on the
// machine sends first (anyone may send to a port on 127.0.0.1). Each value's place
// in the record is its property, so no value can land on another property.
// Every property panelhost sets has an input channel of its own, FlightGear
// listening on 127.0.0.1 at the next ports, a datagram holding one number;
// the record shows the property again, which confirms the set.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/link/flightgear_aircraft.h"
#include "host/sim/catalogue.h"

namespace host {

// FlightGear's simulated time since the flight began: the first value of
// every record.
inline constexpr const char* kElapsedTimeProperty = "/sim/time/elapsed-sec";

struct FlightGearLayout {
  std::vector<std::string_view> fields;    // the record's properties in order, the elapsed time first
  std::vector<std::string_view> settable;  // one input channel each, at port + 1 + index
  std::string tag;                         // "corvel-" and 8 hex digits
  std::string key;                         // the run's secret, after the tag and a '.'; empty: none
  std::string aircraft;                    // the aircraft it was made for; empty: any
};

// The record's fields: the elapsed time, then each distinct property that
// the rows with a FlightGear column, their conversions' references and the
// event rows' writes name. Every property that an event writes or a settable
// row sets back is settable. Throws std::invalid_argument for a property
// path that the protocol's XML or record could not carry.
// With `aircraft`, a row whose declarations it lacks brings only its
// fallbacks, and an event of such a row (or writing its property) nothing,
// so that FlightGear makes no node for what the aircraft does not have.
FlightGearLayout MakeFlightGearLayout(std::span<const CatalogueRow* const> rows,
                                      const FlightGearAircraft* aircraft = nullptr);

// The first declaration of a row `aircraft` lacks (its own, or for an event
// the row it needs or writes); null when it has them all or is null.
const char* Undeclared(const CatalogueRow& row, std::span<const CatalogueRow* const> rows,
                       const FlightGearAircraft* aircraft);

// A record's first field: the tag, and the key after a '.' when it has one.
std::string RecordStamp(const FlightGearLayout& layout);

// The protocol files: "corvel-panel.xml" (the record) and one
// "<tag>-set-N.xml" per settable property, as FlightGear reads them from
// <data folder>/Protocol/.
struct ProtocolFile {
  std::string name;
  std::string text;
};
std::vector<ProtocolFile> FlightGearProtocolFiles(const FlightGearLayout& layout);
// Writes them into `data_folder`/Protocol, a folder only its owner can
// enter, each file only its owner can read (they hold the key); returns ""
// or why it could not.
// With `aircraft`, its name and declarations go beside them
// ("corvel-aircraft.xml"), so that the link makes the same layout; without,
// an earlier run's is removed.
std::string WriteFlightGearProtocol(const FlightGearLayout& layout, const std::string& data_folder,
                                    const FlightGearAircraft* aircraft = nullptr);
// The aircraft `data_folder`'s protocol files were made for, into
// `aircraft` (no name: any aircraft); returns "" or why its file is none.
std::string ReadProtocolAircraft(const std::string& data_folder, FlightGearAircraft* aircraft);
// The key `data_folder`'s protocol files of `layout` hold, into `key`;
// returns "" or why there is none.
std::string ReadFlightGearKey(const FlightGearLayout& layout, const std::string& data_folder,
                              std::string* key);
// A key holds only characters that need no escaping in XML, a record or a
// command line.
bool IsFlightGearKey(std::string_view key);

// Whose a datagram is, by its first field: this run's FlightGear's (the
// layout's tag and key), a sender's without this run's key (the tag, and
// another key or none), or one of another layout or none.
enum class RecordOrigin { kThisRun, kWithoutKey, kOtherLayout };
// Who sends without the key, for messages.
inline constexpr const char* kNotThisRun =
    "not the FlightGear started with the protocol files panelhost flightgear-options wrote for this run";
RecordOrigin OriginOf(std::string_view record, const FlightGearLayout& layout);

// FlightGear's command-line options for a link on 127.0.0.1:`port`, the
// protocol files in `data_folder`.
std::vector<std::string> FlightGearOptions(const FlightGearLayout& layout, int port,
                                           const std::string& data_folder);

// Reads one record into `values` (one per field, the elapsed time first).
// False with the reason in `why`, FlightGear's bytes escaped (never a key),
// for anything but a record of this layout and key holding finite numbers.
// `present` says per field whether the aircraft has the property: an empty
// field is one it lacks (its value 0 then); "true" and "false" read 1 and 0.
bool ParseFlightGearRecord(std::string_view record, const FlightGearLayout& layout, std::span<double> values,
                           std::span<unsigned char> present, std::string* why);

}  // namespace host
