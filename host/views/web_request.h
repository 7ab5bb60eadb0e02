// What the web view accepts from a client, as pure functions of a request
// head (Beast parsed it; host/views/http_server.h): who the request is
// addressed to and sent from, whether it carries the access token, the
// length of its body, and the action a JSON body asks for. No sockets, no
// simulation: host/views/fuzz/web_request_fuzz.cpp feeds them arbitrary
// heads and bodies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "host/views/pilot_inputs.h"

namespace host {

// Limits a well-run server sets on what a client sends.
struct RequestLimits {
  std::size_t max_head = 16 * 1024;  // bytes of the request line and headers, blank line included
  std::size_t max_header_lines = 100;
  std::size_t max_body = 4096;  // bytes of an action's body
};

// Why a request is not taken: the HTTP status and a sentence for the page.
struct Refusal {
  int status = 400;
  std::string why;
};

// The head's limits as a refusal (431).
Refusal HeadTooLarge(const RequestLimits& limits);

struct HeaderField {
  std::string name;  // as sent; compared without regard to case
  std::string value;
};

struct RequestHead {
  std::string method, target, version;
  std::vector<HeaderField> fields;

  // Every value of a header, in order.
  std::vector<std::string_view> Values(std::string_view name) const;
  // The single value of a header, or nullopt when it is absent.
  std::optional<std::string_view> Value(std::string_view name) const;
  std::string_view Path() const;   // the target up to '?'
  std::string_view Query() const;  // after '?', or empty
};

// A target in absolute form ("http://127.0.0.1:8080/api/state"), which a
// server must take (RFC 9112, 3.2.2): its path and query become the target
// and its authority the one Host, whatever Host said; CheckHost then decides
// whose it is. 400 for a URL of another scheme or with user information. A
// path, "*" or a target that is no absolute URL is left as it is.
std::optional<Refusal> TakeAbsoluteForm(RequestHead& head);

// What Beast's parser leaves to us: HTTP/1.0 or 1.1 (505), at most
// `max_header_lines` header lines (431), a target that is a path, or "*"
// for OPTIONS (400).
std::optional<Refusal> CheckHead(const RequestHead& head, const RequestLimits& limits);

// Lower-case ASCII copy.
std::string LowerAscii(std::string_view s);

// Exactly one Host header, naming one of `allowed` (compared without regard
// to case): 400 for none or two, 403 for a name not allowed (a page of
// another site that reaches this machine by DNS rebinding still sends its
// own name).
std::optional<Refusal> CheckHost(const RequestHead& head, std::span<const std::string> allowed);

// An action (or a stream) is taken only from this server's own page: Origin,
// when sent, must be "http://" and an allowed host, Sec-Fetch-Site, when
// sent, same-origin or none. 403 otherwise.
std::optional<Refusal> CheckOrigin(const RequestHead& head, std::span<const std::string> allowed);

// The body's length: none (0) when the head announces none; 400 for a
// Content-Length that is not a plain decimal number or for two that differ,
// 411 for a chunked body (its length is not known before it is read) and
// for a POST without a length, 413 for more than `max_body` bytes.
struct BodyLength {
  std::size_t bytes = 0;
  std::optional<Refusal> refusal;
};
BodyLength ReadBodyLength(const RequestHead& head, std::size_t max_body);

// What a POST must be besides its length: JSON by its Content-Type (415).
std::optional<Refusal> CheckActionHead(const RequestHead& head);

// Gzip is among the codings the client takes (and not at q=0).
bool AcceptsGzip(const RequestHead& head);

// The value of a cookie, or nullopt.
std::optional<std::string_view> CookieValue(const RequestHead& head, std::string_view name);

// ---- access ----------------------------------------------------------------

// What a request may do: watch the panel (every GET, the stream), or also
// act on it (the POSTs).
enum class Access { kNone, kWatch, kFull };

// The secrets of the two links a server on the cockpit's network prints.
struct AccessTokens {
  std::string full;   // watch and press
  std::string watch;  // watch only: for extra screens
};
inline constexpr std::string_view kTokenCookie = "panel_token";

// A token is 16 to 128 characters of letters, digits, '-' and '_': safe in
// a URL and a cookie as it is.
bool IsWellFormedToken(std::string_view token);

// Loopback is the pilot's own machine: full access, unless it shows the
// watching token alone (that link opened here only watches). Any other peer
// shows a token, in the query (`?token=`, the printed link) or the cookie
// the server set when the link was opened; compared in constant time.
struct AccessCheck {
  Access access = Access::kNone;
  bool from_query = false;  // the token came in the link: set the cookie
  std::string token;        // the token that gave the access
};
AccessCheck CheckAccess(const RequestHead& head, bool loopback, const AccessTokens& tokens);

// A whole number that is all digits (no sign, no spaces), at most `max`.
std::optional<std::uint64_t> ParseDecimal(std::string_view s, std::uint64_t max);
// The value of `name` in a query string "a=1&b=2", or nullopt.
std::optional<std::string_view> QueryValue(std::string_view query, std::string_view name);
// A query value with its percent-escapes (and '+' for space) decoded;
// nullopt for a broken escape.
std::optional<std::string> PercentDecoded(std::string_view value);
// What a client sent, to be named in an answer: its first 40 bytes, any
// byte but printable ASCII as '?', so that the answer stays valid UTF-8
// whatever came.
std::string Quote(std::string_view sent);

// ---- actions -------------------------------------------------------------

// A mouse event at a point of the page's picture, in panel pixels.
struct MouseAction {
  std::int64_t x = 0, y = 0;
  std::uint32_t event = 0;  // MouseClick, MouseStepUp or MouseStepDown
};

struct ControlAction {
  enum Kind { kPause, kResume, kRestart, kSpeed, kAckFault } kind = kPause;
  int speed = 1;          // kSpeed: 1, 2, 4 or 8
  std::uint64_t seq = 0;  // kAckFault: the last report read
};

// A pilot's input written into a host variable.
struct SetAction {
  const PilotInput* input = nullptr;
  double value = 0;
};

// A replay's timeline: go to an update or a time, one update on or back,
// fly at a rate, open a recorded flight by its file name, or go back to the
// live flight.
struct ReplayAction {
  enum Kind { kSeek, kSeekTime, kStep, kRate, kOpen, kLive } kind = kSeek;
  std::int64_t update = 0;  // kSeek: 0 (before the first) to the recording's last
  double t = 0;             // kSeekTime: the flight's clock, seconds
  int step = 1;             // kStep: +1 or -1
  double rate = 1;          // kRate: 0.25 to 16 times real time
  std::string file;         // kOpen: a name `panelhost flights` lists, no folder
};

// A recorded flight's file name as a page may send it: a name, never a
// path, so that what a page sends reaches no other file.
bool IsFlightFileName(std::string_view name);

// The pilot's mark in the flight's recording.
struct MarkAction {
  std::string text;  // at most 200 bytes of UTF-8, no control characters
};

using Action = std::variant<MouseAction, ControlAction, SetAction, ReplayAction, MarkAction>;

// The action a POST to `path` asks for: /api/mouse, /api/control,
// /api/set, /api/replay or /api/mark with a JSON object. 404 for another path; 400 with a distinct
// sentence for a body that is not JSON, a missing or mistyped member, or a
// value out of its range.
std::variant<Action, Refusal> ParseAction(std::string_view path, std::string_view body);

}  // namespace host
