/*
 * Turns catalogue rows into a generic-protocol layout and serves both ends of it: the XML files
 * and command-line options FlightGear starts with, the key read back, and the parsing of each
 * record. MakeFlightGearLayout fixes the order of fields (elapsed time first) and settables, and
 * Tag hashes both lists, so every output that names the tag or a settable's index stays in step:
 * the record's file and stamp, the input channels' ports, the set files. A record is read by first
 * checking its stamp with OriginOf, then its count of values against layout.fields, then each
 * value in field order.
 */
#include "host/link/flightgear_protocol.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "host/link/outside_text.h"

namespace host {
namespace {

// The same character is written as var_separator by Protocol; the parser splits on it, so the two
// must change together.
constexpr char kSeparator = ',';

// Keeps the first mention only, so a property named by several rows becomes one field, placed
// where it first appeared; the search is linear in the list's length.
void Add(std::vector<std::string_view>& list, std::string_view property) {
  if (std::find(list.begin(), list.end(), property) == list.end()) list.push_back(property);
}

// A path FlightGear's XML, its record and its property tree all take as is.
void CheckPath(std::string_view property) {
  // Commas, spaces and '<' are excluded, so a path can neither split a record's fields nor break
  // the XML it is pasted into unescaped.
  const bool plain = std::all_of(property.begin(), property.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("/_-.[]").find(c) != std::string_view::npos;
  });
  // "/a" passes; "/" (too short) and "a/b" (no leading slash) throw.
  if (property.size() < 2 || property.front() != '/' || !plain)
    throw std::invalid_argument("'" + Escaped(property) + "' is no FlightGear property path");
}

// FNV-1a of the property lists: the layout's name in every record.
std::string Tag(const FlightGearLayout& layout) {
  // Each property is hashed followed by a newline, and the word "set" separates the two lists, so
  // reordering a list or moving a property from one list to the other changes the tag.
  std::uint32_t hash = 2166136261u;
  auto mix = [&](std::string_view text) {
    for (char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    hash = (hash ^ '\n') * 16777619u;
  };
  for (std::string_view p : layout.fields) mix(p);
  mix("set");
  for (std::string_view p : layout.settable) mix(p);
  char text[32];
  // Zero-padded to eight hex digits, so every tag has the same length.
  std::snprintf(text, sizeof text, "corvel-%08x", hash);
  return text;
}

// Inserts its arguments unescaped; CheckPath and IsFlightGearKey keep the paths and the stamp to
// characters that need no escaping.
std::string Chunk(std::string_view property, std::string_view type, std::string_view format) {
  std::string out = "      <chunk><node>";
  out += property;
  out += "</node><type>";
  out += type;
  out += "</type>";
  if (!format.empty()) {
    out += "<format>";
    out += format;
    out += "</format>";
  }
  return out + "</chunk>\n";
}

// ASCII mode with a newline after each record and commas between values: exactly what
// ParseFlightGearRecord requires.
std::string Protocol(std::string_view direction, const std::string& chunks) {
  return "<?xml version=\"1.0\"?>\n"
         "<!-- Made by panelhost flightgear-options from its catalogue; the link reads nothing else. -->\n"
         "<PropertyList>\n  <generic>\n    <" +
         std::string(direction) +
         ">\n      <binary_mode>false</binary_mode>\n"
         "      <line_separator>newline</line_separator>\n"
         "      <var_separator>,</var_separator>\n" +
         chunks + "    </" + std::string(direction) + ">\n  </generic>\n</PropertyList>\n";
}

// Compares every byte whatever the first difference, so that the time a
// refusal takes tells nothing of the key.
bool SameSecret(std::string_view a, std::string_view b) {
  // Sizes that differ return at once; only equal-length contents are compared byte by byte.
  if (a.size() != b.size()) return false;
  unsigned char differ = 0;
  for (std::size_t i = 0; i < a.size(); ++i) differ |= static_cast<unsigned char>(a[i] ^ b[i]);
  return differ == 0;
}

// ReadFlightGearKey finds the key by this opening tag followed by the layout's tag and a '.', as
// the stamp's chunk writes it.
constexpr const char* kKeyStart = "<format>";
constexpr const char* kAircraftFile = "corvel-aircraft.xml";

// The i-th settable's protocol and file name; FlightGearOptions pairs the same i with port + 1 +
// i.
std::string SetName(const FlightGearLayout& layout, std::size_t i) {
  return layout.tag + "-set-" + std::to_string(i);
}

}  // namespace

// A layout with tag T and key K stamps "T.K"; without a key, just "T".
std::string RecordStamp(const FlightGearLayout& layout) {
  return layout.key.empty() ? layout.tag : layout.tag + "." + layout.key;
}

const char* Undeclared(const CatalogueRow& row, std::span<const CatalogueRow* const> rows,
                       const FlightGearAircraft* aircraft) {
  // No aircraft, or one without a name, means any aircraft: nothing is undeclared.
  if (!aircraft || aircraft->name.empty()) return nullptr;
  if (!row.is_event()) {
    for (const char* d : row.flightgear.declared)
      if (d && !aircraft->Declares(d)) return d;
    return nullptr;
  }
  // An event counts as lacking whatever a non-event row it needs, turns on, targets, or writes the
  // property of lacks.
  const FlightGearEffect& fx = row.flightgear_effect;
  for (const CatalogueRow* other : rows) {
    if (other->is_event() || !other->flightgear.property) continue;
    bool concerns = false;
    // The rows it needs, turns on or switches, and those whose property it writes.
    for (const char* name : {fx.needs, fx.turns_on, row.effect.target})
      if (name && other->name && std::string_view(name) == other->name) concerns = true;
    for (const FlightGearWrite& w : fx.writes)
      if (w.property && std::string_view(w.property) == other->flightgear.property) concerns = true;
    // The row recursed into is never an event, so the recursion goes one level deep.
    if (const char* d = concerns ? Undeclared(*other, rows, aircraft) : nullptr) return d;
  }
  return nullptr;
}

FlightGearLayout MakeFlightGearLayout(std::span<const CatalogueRow* const> rows,
                                      const FlightGearAircraft* aircraft) {
  FlightGearLayout layout;
  if (aircraft) layout.aircraft = aircraft->name;
  // Added first, so the elapsed time is always field 0, which the parser never treats as missing.
  Add(layout.fields, kElapsedTimeProperty);
  for (const CatalogueRow* row : rows) {
    const FlightGearProperty& fg = row->flightgear;
    if (fg.property && (row->is_variable() || row->is_expression())) {
      // An undeclared row still brings its fallbacks; its own property, system, set_needs and
      // settable entry come only when declared.
      const bool declared = Undeclared(*row, rows, aircraft) == nullptr;
      if (declared) Add(layout.fields, fg.property);
      bool any = declared;
      for (const char* fallback : fg.fallbacks)
        if (fallback) {
          Add(layout.fields, fallback);
          any = true;
        }
      // The conversion's reference is fetched only if some candidate property of the row is.
      if (any && fg.convert && fg.reference) Add(layout.fields, fg.reference);
      if (declared && fg.system) Add(layout.fields, fg.system);
      if (declared && fg.set_needs) Add(layout.fields, fg.set_needs);
      if (declared && fg.settable) Add(layout.settable, fg.property);
    }
    // Only events whose requirements the aircraft declares contribute; their writes end at the
    // first null property.
    if (row->is_event() && !Undeclared(*row, rows, aircraft))
      for (const FlightGearWrite& w : row->flightgear_effect.writes) {
        if (!w.property) break;
        Add(layout.settable, w.property);
        if (w.reference) Add(layout.fields, w.reference);
      }
  }
  // A set is confirmed by reading its property back.
  for (std::string_view p : layout.settable) Add(layout.fields, p);
  // Throws std::invalid_argument at the first bad path, once both lists are complete.
  for (std::string_view p : layout.fields) CheckPath(p);
  // Computed last so the tag covers the final lists; the key is left empty here.
  layout.tag = Tag(layout);
  return layout;
}

std::vector<ProtocolFile> FlightGearProtocolFiles(const FlightGearLayout& layout) {
  // The tag is a format without a conversion: FlightGear prints it as is.
  std::string chunks = Chunk(kElapsedTimeProperty, "string", RecordStamp(layout));
  // As strings: FlightGear sends a property the aircraft lacks as an empty
  // field (as a double it would send 0), one it has with ten digits.
  // (A chunk's format is "%d" unless given, for strings too.)
  for (std::string_view p : layout.fields) chunks += Chunk(p, "string", "%s");
  // The record's file is named after the tag, the path ReadFlightGearKey opens.
  std::vector<ProtocolFile> files{{layout.tag + ".xml", Protocol("output", chunks)}};
  for (std::size_t i = 0; i < layout.settable.size(); ++i)
    files.push_back(
        {SetName(layout, i) + ".xml", Protocol("input", Chunk(layout.settable[i], "double", ""))});
  return files;
}

std::string WriteFlightGearProtocol(const FlightGearLayout& layout, const std::string& data_folder,
                                    const FlightGearAircraft* aircraft) {
  const std::filesystem::path folder = std::filesystem::path(data_folder) / "Protocol";
  namespace fs = std::filesystem;
  std::error_code error;
  // An existing folder is no error.
  fs::create_directories(folder, error);
  if (error) return "cannot make " + folder.string() + ": " + error.message();
  // Closed to others before the key goes in.
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, error);
  if (error) return "cannot keep " + folder.string() + " to its owner: " + error.message();
  std::vector<ProtocolFile> files = FlightGearProtocolFiles(layout);
  // Removing a file that does not exist reports no error, so a folder without an aircraft file
  // passes.
  if (aircraft)
    files.push_back({kAircraftFile, AircraftFileText(*aircraft)});
  else if (fs::remove(folder / kAircraftFile, error); error)
    return "cannot remove " + (folder / kAircraftFile).string() + ": " + error.message();
  for (const ProtocolFile& file : files) {
    const fs::path path = folder / file.name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return "cannot write " + path.string();
    // Permissions are narrowed on the freshly created file before any text, and so the key, goes
    // in.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, error);
    if (error) return "cannot keep " + path.string() + " to its owner: " + error.message();
    out << file.text;
    out.close();
    // Checked again after close, which flushes, so a failure while writing is still reported.
    if (!out) return "cannot write " + path.string();
  }
  return "";
}

std::string ReadProtocolAircraft(const std::string& data_folder, FlightGearAircraft* aircraft) {
  const std::filesystem::path path = std::filesystem::path(data_folder) / "Protocol" / kAircraftFile;
  *aircraft = {};
  std::error_code error;
  // An error while checking also yields false and is treated as no file.
  if (!std::filesystem::exists(path, error)) return "";
  try {
    *aircraft = ParseAircraftFile(path.string());
  } catch (const std::runtime_error& e) {
    return std::string(e.what()) + " (panelhost flightgear-options --aircraft writes it anew)";
  }
  return "";
}

bool IsFlightGearKey(std::string_view key) {
  // Between 16 and 64 characters; no '.', ',' or '<' can occur, so a key neither splits the stamp
  // or the record nor runs past its closing tag in the file.
  return key.size() >= 16 && key.size() <= 64 && std::all_of(key.begin(), key.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                  c == '_';
         });
}

std::string ReadFlightGearKey(const FlightGearLayout& layout, const std::string& data_folder,
                              std::string* key) {
  const std::filesystem::path path = std::filesystem::path(data_folder) / "Protocol" / (layout.tag + ".xml");
  std::ifstream in(path, std::ios::binary);
  if (!in) return "no protocol file " + path.string() + " (panelhost flightgear-options writes it)";
  // At most 64 KiB is read; the stamp's chunk is the first one written, near the file's start.
  std::string text(64 * 1024, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  const std::string start = kKeyStart + layout.tag + ".";
  const std::size_t at = text.find(start);
  // The key ends at the next '<', the one of "</format>".
  const std::size_t end = at == std::string::npos ? at : text.find('<', at + start.size());
  // The message never echoes what was found, so no key text reaches it.
  if (end == std::string::npos ||
      !IsFlightGearKey(std::string_view(text).substr(at + start.size(), end - at - start.size())))
    return path.string() + " holds no key of this run (panelhost flightgear-options writes it anew)";
  *key = text.substr(at + start.size(), end - at - start.size());
  return "";
}

RecordOrigin OriginOf(std::string_view record, const FlightGearLayout& layout) {
  // The first field ends at the first comma or newline, whichever comes earlier; with neither, it
  // is the whole record.
  const std::string_view first = record.substr(0, std::min(record.find(kSeparator), record.find('\n')));
  // With tag T, "Tx" is another layout, while "T" and "T.k" are this layout.
  if (first.substr(0, layout.tag.size()) != layout.tag ||
      (first.size() > layout.tag.size() && first[layout.tag.size()] != '.'))
    return RecordOrigin::kOtherLayout;
  const std::string_view key = first.size() > layout.tag.size() ? first.substr(layout.tag.size() + 1) : "";
  // The key must match and a '.' must be present exactly when the layout has a key: with an empty
  // layout key, "T." has an equal empty key but is still kWithoutKey.
  return SameSecret(key, layout.key) && (first.size() > layout.tag.size()) == !layout.key.empty()
             ? RecordOrigin::kThisRun
             : RecordOrigin::kWithoutKey;
}

std::vector<std::string> FlightGearOptions(const FlightGearLayout& layout, int port,
                                           const std::string& data_folder) {
  std::vector<std::string> options{"--data=" + data_folder};
  // 60 a second: a record every frame of a FlightGear held at 60 frames.
  options.push_back("--generic=socket,out,60,127.0.0.1," + std::to_string(port) + ",udp," + layout.tag);
  for (std::size_t i = 0; i < layout.settable.size(); ++i)
    options.push_back("--generic=socket,in,60,127.0.0.1," + std::to_string(port + 1 + static_cast<int>(i)) +
                      ",udp," + SetName(layout, i));
  return options;
}

bool ParseFlightGearRecord(std::string_view record, const FlightGearLayout& layout, std::span<double> values,
                           std::span<unsigned char> present, std::string* why) {
  // FlightGear ends every record with its line separator; a datagram cut short lacks it.
  if (record.empty() || record.back() != '\n') {
    *why = "a record that does not end its line: '" + Escaped(record) + "'";
    return false;
  }
  record.remove_suffix(1);
  const std::size_t tag_end = record.find(kSeparator);
  // Holds the key too when there is one; only the part before the '.' is ever shown.
  const std::string_view tag = record.substr(0, tag_end);
  switch (OriginOf(record, layout)) {
    case RecordOrigin::kThisRun:
      break;
    case RecordOrigin::kWithoutKey:
      *why = "a record without this run's key: " + std::string(kNotThisRun);
      return false;
    case RecordOrigin::kOtherLayout:
      // Up to a key, which is not shown.
      *why = "a record of another layout ('" + Escaped(tag.substr(0, tag.find('.'))) + "', not '" +
             layout.tag + "'): start FlightGear with the options of panelhost flightgear-options";
      return false;
  }
  // Fields {elapsed, /a, /b} and "T.k,12.5,,3\n" give rest "12.5,,3" and a count of 3, with /a
  // missing.
  std::string_view rest = tag_end == std::string_view::npos ? std::string_view() : record.substr(tag_end + 1);
  const std::size_t count = static_cast<std::size_t>(std::count(rest.begin(), rest.end(), kSeparator)) + 1;
  // A record with no comma at all is reported as holding 0 values.
  if (tag_end == std::string_view::npos || count != layout.fields.size()) {
    *why = "a record of " + std::to_string(tag_end == std::string_view::npos ? 0 : count) + " values, not " +
           std::to_string(layout.fields.size());
    return false;
  }
  // `values` and `present` must each hold one entry per field; their sizes are not checked.
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t end = std::min(rest.find(kSeparator), rest.size());
    const std::string_view text = rest.substr(0, end);
    double& value = values[i];
    // Empty: the aircraft has no such property (its clock it always has);
    // a bool property reads as its word.
    const bool missing = text.empty() && i > 0;
    present[i] = missing ? 0 : 1;
    std::errc ec{};
    // Starts at the text's end so that empty and word fields pass the check below.
    const char* ptr = text.data() + text.size();
    if (missing || text == "false") {
      value = 0;
    } else if (text == "true") {
      value = 1;
    } else {
      // The whole text must be consumed; "nan" and "inf" do parse, and the finiteness test then
      // refuses them.
      const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
      ec = r.ec;
      ptr = r.ptr;
    }
    if (ec != std::errc() || ptr != text.data() + text.size() || !std::isfinite(value)) {
      *why = std::string(layout.fields[i]) + " is '" + Escaped(text) + "', not a finite number";
      return false;
    }
    // The last field has no separator after it; the min keeps remove_prefix within rest.
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  // On a false return, the entries before the failing field are already overwritten.
  return true;
}

}  // namespace host
