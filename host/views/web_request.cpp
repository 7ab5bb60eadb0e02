/*
 * Checks what a client sends to the web view and turns it into data, with no sockets and no
 * simulation. Each check reads a RequestHead and returns nullopt to let the request pass, or a
 * Refusal that carries an HTTP status and a sentence. TakeAbsoluteForm rewrites the target and
 * replaces every Host field, so it has to run before CheckHost and the other head checks. Header
 * names are matched through EqualNoCase, and values are lower-cased where case does not count.
 * ParseAction picks one of five private JSON parsers by path, and each refuses with 400 and its
 * own sentence.
 */
#include "host/views/web_request.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <boost/url/parse.hpp>
#include <boost/url/pct_string_view.hpp>
#include <boost/url/src.hpp>  // Boost.URL compiled here: the only user
#include <nlohmann/json.hpp>

#include "framework/gauge_records.h"
#include "host/sim/panel_host.h"

namespace host {
namespace {

using json = nlohmann::json;

// Compares ASCII without regard to case and is used for header names. Strings of different lengths
// are unequal at once.
bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// Strips only spaces and tabs from both ends. The result is a view into the caller's characters,
// so it must not outlive them.
std::string_view TrimSpaces(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Uses %g for the limits named in refusals: 0.5 gives "0.5", 100000 gives "100000" and 1000000
// gives "1e+06".
std::string Number(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%g", v);
  return b;
}

// A member that must be a whole number that fits a signed 64-bit integer.
bool WholeNumber(const json& object, const char* name, std::int64_t* out) {
  auto it = object.find(name);
  // A float such as 3.0 is refused because it is not stored as an integer.
  if (it == object.end() || !it->is_number_integer()) return false;
  // Non-negative integers may be held as unsigned. One above INT64_MAX, such as
  // 9223372036854775808, is refused rather than wrapped to a negative number.
  if (it->is_number_unsigned()) {
    const auto u = it->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
    *out = static_cast<std::int64_t>(u);
  } else {
    *out = it->get<std::int64_t>();
  }
  return true;
}

std::variant<Action, Refusal> ParseMouse(const json& body) {
  MouseAction a;
  auto event = body.find("event");
  if (event != body.end() && event->is_string())
    a.event = MouseEventNamed(event->get_ref<const std::string&>());
  // a.event stays 0 when "event" is absent or not a string. A zero from MouseEventNamed is refused
  // the same way.
  if (a.event == 0) return Refusal{400, "event must be click, step-up or step-down"};
  // Any 64-bit x and y pass; nothing here checks them against the panel's size.
  if (!WholeNumber(body, "x", &a.x) || !WholeNumber(body, "y", &a.y))
    return Refusal{400, "x and y must be whole numbers"};
  return Action{a};
}

std::variant<Action, Refusal> ParseControl(const json& body) {
  // Names are matched exactly and with case, so "Pause" is refused as unknown.
  static constexpr std::pair<std::string_view, ControlAction::Kind> kKinds[] = {
      {"pause", ControlAction::kPause},
      {"resume", ControlAction::kResume},
      {"restart", ControlAction::kRestart},
      {"speed", ControlAction::kSpeed},
      {"ack-fault", ControlAction::kAckFault}};
  auto action = body.find("action");
  if (action == body.end() || !action->is_string())
    return Refusal{400, "action must be pause, resume, restart, speed or ack-fault"};
  const std::string& name = action->get_ref<const std::string&>();
  const auto* kind =
      std::find_if(std::begin(kKinds), std::end(kKinds), [&](auto& k) { return k.first == name; });
  if (kind == std::end(kKinds))
    return Refusal{400, "unknown action '" + Quote(name) + "': pause, resume, restart, speed or ack-fault"};
  ControlAction c;
  c.kind = kind->second;
  if (c.kind == ControlAction::kSpeed) {
    std::int64_t speed = 0;
    // Speed must be a JSON integer from the set 1, 2, 4 or 8. Both 2.0 and 3 are refused.
    if (!WholeNumber(body, "speed", &speed) || (speed != 1 && speed != 2 && speed != 4 && speed != 8))
      return Refusal{400, "speed must be 1, 2, 4 or 8"};
    c.speed = static_cast<int>(speed);
  } else if (c.kind == ControlAction::kAckFault) {
    auto seq = body.find("seq");
    // Only a non-negative JSON integer passes, so negative numbers and floats are refused.
    if (seq == body.end() || !seq->is_number_unsigned())
      return Refusal{400, "seq must be the number of the last report read"};
    c.seq = seq->get<std::uint64_t>();
  }
  return Action{c};
}

std::variant<Action, Refusal> ParseSet(const json& body) {
  auto name = body.find("name");
  const PilotInput* input =
      name != body.end() && name->is_string() ? FindPilotInput(name->get_ref<const std::string&>()) : nullptr;
  if (!input) {
    std::string names;
    // Builds the names as "a, b, c": the separator goes in only once the list is non-empty.
    for (const PilotInput& p : PilotInputs()) names += (names.empty() ? "" : ", ") + std::string(p.name);
    return Refusal{400, "name must be one of the pilot's inputs: " + names};
  }
  auto value = body.find("value");
  if (value == body.end() || !value->is_number())
    return Refusal{400, std::string(input->label) + ": value must be a number"};
  const double v = value->get<double>();
  // Both bounds are inclusive, so a value equal to min or max is taken.
  if (!std::isfinite(v) || v < input->min || v > input->max)
    return Refusal{400, std::string(input->label) + " must lie between " + Number(input->min) + " and " +
                            Number(input->max)};
  return Action{SetAction{input, v}};
}

std::variant<Action, Refusal> ParseReplay(const json& body) {
  ReplayAction a;
  // Only the first of seek, at, step, rate, open and live found in this order is read, and the
  // rest are ignored. For example {"step":1,"rate":2} is a step.
  if (auto seek = body.find("seek"); seek != body.end()) {
    if (!seek->is_number_integer() || seek->get<std::int64_t>() < 0)
      return Refusal{400, "seek must be an update number, 0 or more"};
    a.kind = ReplayAction::kSeek;
    a.update = seek->get<std::int64_t>();
  } else if (auto at = body.find("at"); at != body.end()) {
    if (!at->is_number() || !std::isfinite(at->get<double>()) || at->get<double>() < 0)
      return Refusal{400, "at must be the flight's time in seconds, 0 or more"};
    a.kind = ReplayAction::kSeekTime;
    a.t = at->get<double>();
  } else if (auto step = body.find("step"); step != body.end()) {
    if (!step->is_number_integer() || (step->get<std::int64_t>() != 1 && step->get<std::int64_t>() != -1))
      return Refusal{400, "step must be 1 or -1"};
    a.kind = ReplayAction::kStep;
    a.step = static_cast<int>(step->get<std::int64_t>());
  } else if (auto rate = body.find("rate"); rate != body.end()) {
    // The negated test refuses anything outside 0.25 to 16 inclusive, as well as non-numbers.
    if (!rate->is_number() || !(rate->get<double>() >= 0.25 && rate->get<double>() <= 16))
      return Refusal{400, "rate must lie between 0.25 and 16"};
    a.kind = ReplayAction::kRate;
    a.rate = rate->get<double>();
  } else if (auto open = body.find("open"); open != body.end()) {
    const std::string* name = open->is_string() ? &open->get_ref<const std::string&>() : nullptr;
    if (!name || !IsFlightFileName(*name))
      return Refusal{400, "open must name a recorded flight's file, without a folder"};
    a.kind = ReplayAction::kOpen;
    a.file = *name;
  } else if (auto live = body.find("live"); live != body.end()) {
    // Only the JSON boolean true passes. Neither 1 nor "true" is equal to it.
    if (*live != true) return Refusal{400, "live must be true"};
    a.kind = ReplayAction::kLive;
  } else {
    return Refusal{400, "a replay takes seek, at, step, rate, open or live"};
  }
  return Action{a};
}

std::variant<Action, Refusal> ParseMark(const json& body) {
  auto text = body.find("text");
  if (text == body.end() || !text->is_string()) return Refusal{400, "text must be the mark's words"};
  const std::string& t = text->get_ref<const std::string&>();
  // The limit counts bytes, not characters.
  if (t.size() > 200) return Refusal{400, "a mark holds at most 200 bytes"};
  // Every byte below 0x20 (tab and newline included) and DEL is refused. Bytes from 0x80 up pass,
  // so multi-byte UTF-8 gets through.
  if (std::any_of(t.begin(), t.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
    return Refusal{400, "a mark is one line of text"};
  return Action{MarkAction{t}};
}

}  // namespace

// The name must be non-empty and at most 200 bytes. A leading dot rules out "." and "..", and with
// no '/' or '\\' and no control bytes the name cannot reach into another folder.
bool IsFlightFileName(std::string_view name) {
  return !name.empty() && name.size() <= 200 && name.front() != '.' &&
         name.find_first_of("/\\") == std::string_view::npos &&
         std::none_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

std::string LowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Scans every field and keeps the values in the order sent, so a repeated header shows up as
// several values.
std::vector<std::string_view> RequestHead::Values(std::string_view name) const {
  std::vector<std::string_view> out;
  for (const HeaderField& f : fields)
    if (EqualNoCase(f.name, name)) out.push_back(f.value);
  return out;
}

// Returns the first matching field and ignores any later duplicates.
std::optional<std::string_view> RequestHead::Value(std::string_view name) const {
  for (const HeaderField& f : fields)
    if (EqualNoCase(f.name, name)) return std::string_view(f.value);
  return std::nullopt;
}

std::string_view RequestHead::Path() const {
  std::string_view t = target;
  // "/api/state?x=1" gives "/api/state". Nothing is percent-decoded.
  return t.substr(0, t.find('?'));
}

std::string_view RequestHead::Query() const {
  std::string_view t = target;
  const std::size_t q = t.find('?');
  // "/a?" gives an empty query, the same as a target with no '?'.
  return q == std::string_view::npos ? std::string_view() : t.substr(q + 1);
}

Refusal HeadTooLarge(const RequestLimits& limits) {
  // Integer division: the default 16384 bytes reads as "16 KiB".
  return {431, "the request head is larger than " + std::to_string(limits.max_head / 1024) + " KiB or " +
                   std::to_string(limits.max_header_lines) + " header lines"};
}

std::optional<Refusal> CheckHead(const RequestHead& head, const RequestLimits& limits) {
  // The version must match one of the two strings exactly.
  if (head.version != "HTTP/1.1" && head.version != "HTTP/1.0")
    return Refusal{505, "only HTTP/1.1 is spoken here"};
  if (head.fields.size() > limits.max_header_lines) return HeadTooLarge(limits);
  // "*" is a valid target only for OPTIONS; every other target must begin with '/'.
  const bool asterisk = head.method == "OPTIONS" && head.target == "*";
  if (!asterisk && (head.target.empty() || head.target[0] != '/'))
    return Refusal{400, "the target must be a path starting with '/'"};
  return std::nullopt;
}

std::optional<Refusal> TakeAbsoluteForm(RequestHead& head) {
  // An origin-form path and "*" are left alone.
  if (head.target.empty() || head.target[0] == '/' || head.target == "*") return std::nullopt;
  const auto url = boost::urls::parse_absolute_uri(head.target);
  // A target that is no absolute URL stays as it is, and CheckHead then refuses it because it does
  // not start with '/'.
  if (!url) return std::nullopt;
  if (url->scheme_id() != boost::urls::scheme::http || !url->has_authority() || url->host().empty())
    return Refusal{400, "an absolute target must be an http:// URL of this server"};
  if (url->has_userinfo()) return Refusal{400, "the target must not carry user information"};
  std::string target = url->encoded_path().empty() ? "/" : std::string(url->encoded_path());
  if (target[0] != '/') return Refusal{400, "the target's path must start with '/'"};
  if (url->has_query()) target += "?" + std::string(url->encoded_query());
  const std::string authority(url->encoded_host_and_port());
  head.target = std::move(target);
  // Every Host field sent is removed before the one from the URL is added, so exactly one remains.
  std::erase_if(head.fields, [](const HeaderField& f) { return EqualNoCase(f.name, "Host"); });
  head.fields.push_back({"Host", authority});
  return std::nullopt;
}

std::optional<Refusal> CheckHost(const RequestHead& head, std::span<const std::string> allowed) {
  const std::vector<std::string_view> hosts = head.Values("Host");
  if (hosts.empty()) return Refusal{400, "the request names no Host"};
  if (hosts.size() > 1) return Refusal{400, "the request names its Host twice"};
  // Only the sent value is lower-cased and it keeps any port. A match therefore needs the allowed
  // entry to be lower-case and to carry that port.
  const std::string host = LowerAscii(hosts[0]);
  if (std::find(allowed.begin(), allowed.end(), host) == allowed.end())
    return Refusal{403, "this server answers only to " + (allowed.empty() ? std::string() : allowed.front())};
  return std::nullopt;
}

std::optional<Refusal> CheckOrigin(const RequestHead& head, std::span<const std::string> allowed) {
  const Refusal foreign{403, "actions are taken only from this server's own page"};
  const std::vector<std::string_view> origins = head.Values("Origin");
  if (origins.size() > 1) return foreign;
  if (!origins.empty()) {
    const std::string o = LowerAscii(origins[0]);
    if (o.rfind("http://", 0) != 0 || std::find(allowed.begin(), allowed.end(), o.substr(7)) == allowed.end())
      return foreign;
  }
  const std::vector<std::string_view> sites = head.Values("Sec-Fetch-Site");
  if (sites.size() > 1) return foreign;
  // A request that sends neither header passes. Sec-Fetch-Site is compared with case.
  if (!sites.empty() && sites[0] != "same-origin" && sites[0] != "none") return foreign;
  return std::nullopt;
}

std::optional<std::uint64_t> ParseDecimal(std::string_view s, std::uint64_t max) {
  // The largest 19-digit number, about 1e19, stays below 2^64 (about 1.8e19). Leading zeros count
  // toward the limit, so a 20-digit "000…1" is refused.
  if (s.empty() || s.size() > 19) return std::nullopt;  // 19 digits cannot overflow 64 bits
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (v > max) return std::nullopt;
  return v;
}

BodyLength ReadBodyLength(const RequestHead& head, std::size_t max_body) {
  BodyLength out;
  // Any Transfer-Encoding is refused before Content-Length is looked at.
  if (!head.Values("Transfer-Encoding").empty()) {
    out.refusal = Refusal{411, "a body needs its Content-Length"};
    return out;
  }
  const std::vector<std::string_view> lengths = head.Values("Content-Length");
  if (lengths.empty()) {
    // Without a length a request has no body; an action must say so.
    if (head.method == "POST") out.refusal = Refusal{411, "a body needs its Content-Length"};
    return out;
  }
  if (lengths.size() > 1) {
    // Two Content-Length fields are refused even when they agree.
    out.refusal = Refusal{400, "the request gives its Content-Length twice"};
    return out;
  }
  // Passing the 64-bit maximum means only the syntax is checked here; the size test follows. With
  // max_body 4096, "4097" gives 413.
  const auto bytes = ParseDecimal(lengths[0], std::numeric_limits<std::uint64_t>::max());
  if (!bytes) {
    out.refusal = Refusal{400, "Content-Length must be a whole number of bytes"};
    return out;
  }
  if (*bytes > max_body) {
    out.refusal = Refusal{413, "the body is larger than " + std::to_string(max_body) + " bytes"};
    return out;
  }
  out.bytes = static_cast<std::size_t>(*bytes);
  return out;
}

std::optional<Refusal> CheckActionHead(const RequestHead& head) {
  const auto type = head.Value("Content-Type");
  // A prefix test after lower-casing, so "Application/JSON; charset=utf-8" passes. A missing
  // Content-Type is refused.
  if (!type || LowerAscii(*type).rfind("application/json", 0) != 0) return Refusal{415, "actions are JSON"};
  return std::nullopt;
}

std::optional<std::string_view> QueryValue(std::string_view query, std::string_view name) {
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    const std::size_t eq = pair.find('=');
    // Returns the first pair whose raw name matches, with nothing decoded. A bare "token" with no
    // '=' gives an empty value.
    if (pair.substr(0, eq) == name)
      return eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

bool AcceptsGzip(const RequestHead& head) {
  for (std::string_view list : head.Values("Accept-Encoding")) {
    while (!list.empty()) {
      const std::size_t comma = list.find(',');
      std::string_view item = TrimSpaces(list.substr(0, comma));
      const std::size_t semi = item.find(';');
      const std::string coding = LowerAscii(TrimSpaces(item.substr(0, semi)));
      // The first gzip item decides, and later ones are never read.
      if (coding == "gzip") {
        // "gzip;q=0" (or 0.0, 0.00 …) refuses it; any other weight takes it.
        std::string q = LowerAscii(semi == std::string_view::npos ? "" : item.substr(semi + 1));
        q.erase(std::remove(q.begin(), q.end(), ' '), q.end());
        if (q.rfind("q=0", 0) != 0) return true;
        q.erase(0, 3);
        if (!q.empty() && q[0] == '.') q.erase(0, 1);
        return q.find_first_not_of('0') != std::string::npos;
      }
      if (comma == std::string_view::npos) break;
      list.remove_prefix(comma + 1);
    }
  }
  return false;
}

std::optional<std::string_view> CookieValue(const RequestHead& head, std::string_view name) {
  for (std::string_view list : head.Values("Cookie")) {
    while (!list.empty()) {
      const std::size_t semi = list.find(';');
      const std::string_view pair = TrimSpaces(list.substr(0, semi));
      const std::size_t eq = pair.find('=');
      // Names are compared with case, and the first match across all Cookie headers wins. Items
      // without '=' are skipped.
      if (eq != std::string_view::npos && pair.substr(0, eq) == name) return pair.substr(eq + 1);
      if (semi == std::string_view::npos) break;
      list.remove_prefix(semi + 1);
    }
  }
  return std::nullopt;
}

bool IsWellFormedToken(std::string_view token) {
  // Only the ASCII letters, digits, '-' and '_' pass, and the length must lie between 16 and 128
  // inclusive.
  return token.size() >= 16 && token.size() <= 128 && std::all_of(token.begin(), token.end(), [](char c) {
           return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
         });
}

namespace {

// Takes as long whatever the guess: a peer cannot learn the token a
// character at a time from how fast it is refused.
bool SameToken(std::string_view given, std::string_view token) {
  // An empty expected token never matches, so an unset link grants nothing.
  if (token.empty()) return false;
  // A length mismatch is recorded in diff, but the loop still runs over the whole expected token
  // and pads the guess with zero bytes. The time spent depends only on the token's length.
  unsigned diff = given.size() != token.size() ? 1u : 0u;
  for (std::size_t i = 0; i < token.size(); ++i)
    diff |=
        static_cast<unsigned char>(token[i]) ^ static_cast<unsigned char>(i < given.size() ? given[i] : 0);
  return diff == 0;
}

}  // namespace

AccessCheck CheckAccess(const RequestHead& head, bool loopback, const AccessTokens& tokens) {
  AccessCheck check;
  // The query token is tried before the cookie.
  const std::optional<std::string_view> given[] = {QueryValue(head.Query(), "token"),
                                                   CookieValue(head, kTokenCookie)};
  for (int i = 0; i < 2; ++i) {
    if (!given[i]) continue;
    const Access access = SameToken(*given[i], tokens.full)    ? Access::kFull
                          : SameToken(*given[i], tokens.watch) ? Access::kWatch
                                                               : Access::kNone;
    // A strictly higher access wins, so on a tie the query token is kept. With a watch token in
    // the query and the full one in the cookie, full wins and from_query is false.
    if (access > check.access) {
      check.access = access;
      check.from_query = i == 0;
      check.token = std::string(*given[i]);
    }
  }
  // This machine's own browser needs no token; the watching link opened
  // here (a second screen beside the simulator) still only watches.
  if (loopback && check.access != Access::kWatch) check.access = Access::kFull;
  return check;
}

std::variant<Action, Refusal> ParseAction(std::string_view path, std::string_view body) {
  using Parser = std::variant<Action, Refusal> (*)(const json&);
  static constexpr std::pair<std::string_view, Parser> kRoutes[] = {{"/api/mouse", ParseMouse},
                                                                    {"/api/control", ParseControl},
                                                                    {"/api/set", ParseSet},
                                                                    {"/api/replay", ParseReplay},
                                                                    {"/api/mark", ParseMark}};
  const auto* route =
      std::find_if(std::begin(kRoutes), std::end(kRoutes), [&](auto& r) { return r.first == path; });
  // The path is checked before the body is parsed, so an unknown path gives 404 even with broken
  // JSON. Paths match exactly, with no trailing slash.
  if (route == std::end(kRoutes)) return Refusal{404, "no such action"};
  // Parses without exceptions; a parse failure yields a discarded value instead.
  const json parsed = json::parse(body, nullptr, false);
  if (parsed.is_discarded()) return Refusal{400, "the body is not JSON"};
  if (!parsed.is_object()) return Refusal{400, "the body must be a JSON object"};
  return route->second(parsed);
}

std::optional<std::string> PercentDecoded(std::string_view value) {
  const auto pct = boost::urls::make_pct_string_view(value);
  if (!pct) return std::nullopt;
  boost::urls::encoding_opts options;
  // '+' is decoded as a space. A broken escape such as "%G1" or a trailing "%4" makes
  // make_pct_string_view fail, which gives nullopt.
  options.space_as_plus = true;
  return pct->decode(options);
}

std::string Quote(std::string_view sent) {
  // Cuts to 40 bytes before replacing bytes.
  std::string out(sent.substr(0, 40));
  for (char& c : out)
    if (c < 0x20 || c > 0x7E) c = '?';
  return out;
}

}  // namespace host
