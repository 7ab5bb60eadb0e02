/*
 * Reads a FlightGear aircraft's -set.xml and every file it includes into Boost property trees,
 * then turns them into a list of declarations. ReadXml reads one file after checking its size and
 * nesting depth. Reader::Load reads a file, and Expand puts each include in place, with a mutable
 * counter limiting how many files one Reader reads. ReadFlightGearAircraft finds the set file and
 * uses one Reader to collect the flight model, the instruments of the instrumentation file and the
 * autopilot paths; Add drops duplicates. AircraftFileText and ParseAircraftFile write and read
 * those declarations as a PropertyList of their own.
 */
#include "host/link/flightgear_aircraft.h"

#include <algorithm>
#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "host/link/outside_text.h"

namespace host {
namespace {

namespace fs = std::filesystem;
using boost::property_tree::ptree;

// FlightGear nests includes a few levels; a loop of them would never end.
constexpr int kMostIncludes = 16;
// The parser recurses per element: deeper files are refused before it runs.
constexpr int kDeepestElement = 200;
// A file included twice by each of its includes would be read exponentially often.
constexpr int kMostFiles = 256;
// 16 << 20 is 16 MiB; the refusal divides it back by 2^20 to say "16 MB".
constexpr std::uintmax_t kLargestFile = 16u << 20;

// The flight models that compute the aircraft's air data, engines and fuel;
// FlightGear's others (ufo, null, magic carpet, external) leave the
// instruments fed by them at rest.
constexpr std::string_view kAeroModels[] = {"jsb", "yasim"};

// Every refusal is a std::runtime_error whose message starts with the offending file, escaped.
[[noreturn]] void Refuse(const fs::path& file, const std::string& why) {
  throw std::runtime_error("FlightGear aircraft file " + Escaped(file.string(), 300) + ": " + why);
}

// The deepest element nesting of an XML text, over-counted rather than
// under (a '<' in CDATA counts): enough to keep the parser's stack small.
int Depth(const std::string& text) {
  // Example: "<a><b/></a>" gives depth 1 at "<a", 2 at "<b" (deepest 2), 1 after "/>" and 0 at
  // "</a", so it returns 2; "<!--" and "<?xml" never count.
  int depth = 0, deepest = 0;
  bool in_tag = false;
  char quote = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_tag) {
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        // A quote inside a tag opens a value in which '/' and '>' neither close the tag nor lower
        // the depth.
        quote = c;
      } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '>') {
        --depth;
      } else if (c == '>') {
        in_tag = false;
      }
    } else if (c == '<' && i + 1 < text.size()) {
      const char next = text[i + 1];
      if (next == '/') {
        --depth;
      } else if (next != '!' && next != '?') {
        in_tag = true;
        deepest = std::max(deepest, ++depth);
      }
    }
  }
  return deepest;
}

ptree ReadXml(const fs::path& file) {
  std::error_code error;
  // The size is checked before reading, so an oversized file is never loaded into memory.
  const std::uintmax_t size = fs::file_size(file, error);
  if (error) Refuse(file, "cannot be read: " + error.message());
  if (size > kLargestFile) Refuse(file, "larger than " + std::to_string(kLargestFile >> 20) + " MB");
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  if (!in) Refuse(file, "cannot be read");
  // The depth is checked on the raw text so the recursive parser never meets nesting deeper than
  // kDeepestElement.
  if (Depth(text.str()) > kDeepestElement)
    Refuse(file, "elements nested deeper than " + std::to_string(kDeepestElement));
  ptree tree;
  try {
    boost::property_tree::read_xml(
        text, tree,
        boost::property_tree::xml_parser::trim_whitespace | boost::property_tree::xml_parser::no_comments);
  } catch (const boost::property_tree::xml_parser_error& e) {
    Refuse(file, "line " + std::to_string(e.line()) + ": " + Escaped(e.message()));
  }
  // read_xml puts the document under an unnamed root; exactly one top element, PropertyList, is
  // required, and its children are returned so callers see its content directly.
  if (tree.size() != 1 || tree.front().first != "PropertyList") Refuse(file, "holds no PropertyList");
  return tree.front().second;
}

struct Reader {
  fs::path root, aircraft_dir;

  // A path an aircraft file names: beside the file naming it, in the
  // aircraft's folder, or under FG_ROOT, as FlightGear looks.
  // A leading '/' is FG_ROOT's, as FlightGear reads it.
  fs::path Find(const fs::path& from, const std::string& name, const char* what) const {
    if (name.empty()) Refuse(from, std::string("names an empty ") + what);
    // relative_path drops any leading '/', so "/Aircraft/x.xml" is looked up as "Aircraft/x.xml"
    // in each folder in turn, and the first folder holding it wins.
    const fs::path relative = fs::path(name).relative_path();
    for (const fs::path& dir : {from.parent_path(), aircraft_dir, root})
      if (fs::is_regular_file(dir / relative)) return dir / relative;
    Refuse(from, std::string("its ") + what + " '" + Escaped(name, 300) + "' is in none of " +
                     Escaped(from.parent_path().string(), 300) + ", " + Escaped(aircraft_dir.string(), 300) +
                     ", " + Escaped(root.string(), 300));
  }

  // A file's properties with every include put in place: an included file's
  // children first, the including node's own after them (so they win).
  ptree Load(const fs::path& file, int depth) const {
    // The set file loads at depth 0 and each include level adds one.
    if (depth > kMostIncludes) Refuse(file, "includes nested deeper than " + std::to_string(kMostIncludes));
    // loads lives in the Reader, so it counts every file read through it, including those of later
    // Load calls.
    if (++loads > kMostFiles) Refuse(file, "more than " + std::to_string(kMostFiles) + " files included");
    ptree tree = ReadXml(file);
    Expand(tree, file, depth);
    return tree;
  }

  void Expand(ptree& node, const fs::path& file, int depth) const {
    std::string include;
    bool included = false;
    // The include attribute is erased before the children are expanded, so this node is never
    // expanded twice.
    if (auto attributes = node.get_child_optional("<xmlattr>"))
      if (auto name = attributes->get_optional<std::string>("include")) {
        include = *name;
        included = true;
        attributes->erase("include");
      }
    // Children are expanded first, with paths relative to this same file.
    for (auto& child : node)
      if (child.first != "<xmlattr>") Expand(child.second, file, depth);
    if (!included) return;
    // Example: <a include="b.xml"><x>1</x></a>, where b.xml holds <x>0</x><y/>, becomes x=0, y,
    // x=1; a reader taking the last x gets 1.
    ptree merged = Load(Find(file, include, "include"), depth + 1);
    for (auto& child : node)
      if (child.first != "<xmlattr>") merged.push_back(std::move(child));
    node.swap(merged);
  }

  mutable int loads = 0;
};

// Every value at `path` (dot-separated) under `node`, in order.
void Collect(const ptree& node, std::string_view path, std::vector<std::string>& out) {
  const std::size_t dot = path.find('.');
  const std::string head(path.substr(0, dot));
  for (const auto& [key, child] : node) {
    if (key != head) continue;
    if (dot == std::string_view::npos)
      out.push_back(child.data());
    else
      Collect(child, path.substr(dot + 1), out);
  }
}

bool PlainName(std::string_view name) {
  // Letters, digits, '_', '-' and '.', 1 to 100 characters, with no leading dot; with no '/'
  // allowed, name + "-set.xml" is always a single file name.
  return !name.empty() && name.size() <= 100 && name.front() != '.' &&
         std::all_of(name.begin(), name.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  std::string_view("_-.").find(c) != std::string_view::npos;
         });
}

void Add(std::vector<std::string>& list, std::string item) {
  // Linear search: the first occurrence keeps its place and later duplicates are dropped.
  if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(std::move(item));
}

}  // namespace

bool FlightGearAircraft::Declares(std::string_view what) const {
  return std::find(declares.begin(), declares.end(), what) != declares.end();
}

std::string DeclarationText(std::string_view declaration) {
  // Examples: "instrument/nav" becomes "nav instrument", "autopilot/KAP140" becomes "KAP140", and
  // "flight-model/jsb" becomes "jsb flight model".
  const std::size_t slash = declaration.find('/');
  const std::string_view kind = declaration.substr(0, slash);
  const std::string what(slash == std::string_view::npos ? "" : declaration.substr(slash + 1));
  if (kind == "autopilot") return what;
  if (kind == "instrument") return what + " instrument";
  if (declaration == "flight-model/aero") return "flight model that computes the air, engines and fuel";
  if (kind == "flight-model") return what + " flight model";
  return std::string(declaration);
}

FlightGearAircraft ReadFlightGearAircraft(const std::string& fg_root, const std::string& name) {
  const fs::path aircraft_root = fs::path(fg_root) / "Aircraft";
  if (!PlainName(name)) throw std::runtime_error("'" + Escaped(name) + "' is no FlightGear aircraft name");
  fs::path set_file;
  std::error_code error;
  // If the folder cannot be opened, the loop makes no pass and the error is reported below;
  // otherwise the first folder met holding the set file is used.
  for (const fs::directory_entry& dir : fs::directory_iterator(aircraft_root, error))
    if (fs::is_regular_file(dir.path() / (name + "-set.xml"))) {
      set_file = dir.path() / (name + "-set.xml");
      break;
    }
  if (set_file.empty())
    throw std::runtime_error("no FlightGear aircraft '" + name + "': no " + name +
                             "-set.xml in a folder of " + Escaped(aircraft_root.string(), 300) +
                             (error ? " (" + error.message() + ")" : std::string()));

  // Includes are searched for beside the naming file, then in the set file's folder, then under
  // fg_root.
  const Reader reader{fs::path(fg_root), set_file.parent_path()};
  const ptree set = reader.Load(set_file, 0);
  FlightGearAircraft aircraft{name, {}};

  std::vector<std::string> values;
  Collect(set, "sim.flight-model", values);
  if (!values.empty()) {  // the including file's, last, wins
    Add(aircraft.declares, "flight-model/" + values.back());
    // A jsb or yasim model is declared both by its own name and as flight-model/aero.
    if (std::find(std::begin(kAeroModels), std::end(kAeroModels), values.back()) != std::end(kAeroModels))
      Add(aircraft.declares, "flight-model/aero");
  }

  values.clear();
  Collect(set, "sim.instrumentation.path", values);
  // Without one of its own an aircraft flies FlightGear's generic instruments.
  const std::string instrumentation =
      values.empty() ? "Aircraft/Generic/generic-instrumentation.xml" : values.back();
  // Loaded at depth 1 by the same Reader, so its files count toward kMostFiles. Each top-level
  // element is one instrument, named by its <name> child or else by its element name.
  const ptree instruments = reader.Load(reader.Find(set_file, instrumentation, "instrumentation file"), 1);
  for (const auto& [key, instrument] : instruments)
    if (key != "<xmlattr>") Add(aircraft.declares, "instrument/" + instrument.get<std::string>("name", key));

  values.clear();
  Collect(set, "sim.systems.autopilot.path", values);
  for (const std::string& path : values)
    if (!path.empty()) Add(aircraft.declares, "autopilot/" + fs::path(path).stem().string());
  return aircraft;
}

std::string AircraftFileText(const FlightGearAircraft& aircraft) {
  ptree list;
  list.put("aircraft", aircraft.name);
  // add, unlike put, appends one declares element for each declaration.
  for (const std::string& d : aircraft.declares) list.add("declares", d);
  ptree tree;
  tree.add_child("PropertyList", list);
  std::ostringstream out;
  boost::property_tree::write_xml(out, tree,
                                  boost::property_tree::xml_writer_make_settings<std::string>(' ', 2));
  return out.str();
}

FlightGearAircraft ParseAircraftFile(const std::string& path) {
  // ReadXml applies the same size, depth and PropertyList checks as for aircraft files;
  // declarations are deduplicated again on reading.
  const ptree list = ReadXml(path);
  FlightGearAircraft aircraft{list.get<std::string>("aircraft", ""), {}};
  if (!PlainName(aircraft.name)) Refuse(path, "names no aircraft");
  for (const auto& [key, value] : list)
    if (key == "declares") Add(aircraft.declares, value.data());
  return aircraft;
}

}  // namespace host
