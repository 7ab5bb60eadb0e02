// What the web view accepts from a client, as pure functions of the bytes it
// received: the request head within its limits, who the request is addressed
// to and sent from, the length of its body, and the action a JSON body asks
// for. No sockets, no simulation: host/views/fuzz/web_request_fuzz.cpp feeds
// them arbitrary bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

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
  bool KeepAlive() const;          // HTTP/1.1 unless "Connection: close"; 1.0 never
};

// The head at the start of `received`: complete (and how many bytes it
// took), not complete yet, or refused (431 past the limits, 400 malformed,
// 505 another HTTP version). A refusal can come before the head is complete:
// a server stops reading as soon as the limits are passed.
struct HeadParse {
  enum State { kIncomplete, kComplete, kRefused } state = kIncomplete;
  std::size_t length = 0;  // kComplete: bytes of the head
  RequestHead head;        // kComplete
  Refusal refusal;         // kRefused
};
HeadParse ParseRequestHead(std::string_view received, const RequestLimits& limits);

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
// 411 for a chunked body (its length is not known before it is read), 413
// for more than `max_body` bytes.
struct BodyLength {
  std::size_t bytes = 0;
  std::optional<Refusal> refusal;
};
BodyLength ReadBodyLength(const RequestHead& head, std::size_t max_body);

// What a POST must be besides its length: JSON by its Content-Type (415).
std::optional<Refusal> CheckActionHead(const RequestHead& head);

// A whole number that is all digits (no sign, no spaces), at most `max`.
std::optional<std::uint64_t> ParseDecimal(std::string_view s, std::uint64_t max);
// The value of `name` in a query string "a=1&b=2", or nullopt.
std::optional<std::string_view> QueryValue(std::string_view query, std::string_view name);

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
  const struct PilotInput* input = nullptr;
  double value = 0;
};

using Action = std::variant<MouseAction, ControlAction, SetAction>;

// The host variables a page may set, each with the range a pilot may ask
// for. Names are catalogue names; the catalogue gives unit and meaning.
struct PilotInput {
  const char* name;
  const char* label;  // how the page names the control
  double min, max;    // accepted values, both included
  double step;        // what one notch of the page's control moves
};
std::span<const PilotInput> PilotInputs();
const PilotInput* FindPilotInput(std::string_view name);

// The action a POST to `path` asks for: /api/mouse, /api/control or
// /api/set with a JSON object. 404 for another path; 400 with a distinct
// sentence for a body that is not JSON, a missing or mistyped member, or a
// value out of its range.
std::variant<Action, Refusal> ParseAction(std::string_view path, std::string_view body);

}  // namespace host
