// The WebSocket protocol as far as the web view's stream needs it (RFC 6455):
// the opening handshake's checks and answer, frames from the server
// (unmasked), and frames from the browser (masked), which carry only a
// close, a ping or a pong. Pure functions, fuzzed with the request checks.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "host/views/web_request.h"

namespace host {

std::array<std::uint8_t, 20> Sha1(std::string_view data);
std::string Base64(std::string_view data);

// The upgrade a browser asks for: GET, "Upgrade: websocket", a Connection
// that names upgrade, version 13 and a key of 16 bytes in base64. On success
// the value of Sec-WebSocket-Accept.
std::variant<std::string, Refusal> CheckWebSocketUpgrade(const RequestHead& head);

enum WebSocketOpcode : std::uint8_t {
  kWsContinuation = 0x0,
  kWsText = 0x1,
  kWsBinary = 0x2,
  kWsClose = 0x8,
  kWsPing = 0x9,
  kWsPong = 0xA,
};

// Appends one whole, unmasked frame.
void AppendWebSocketFrame(std::string* out, WebSocketOpcode opcode, std::string_view payload);

// One frame at the start of what the browser sent.
struct ClientFrame {
  enum State { kIncomplete, kFrame, kRefused } state = kIncomplete;
  std::uint8_t opcode = 0;
  bool fin = false;
  std::size_t length = 0;  // kFrame: bytes of the whole frame
  std::string payload;     // unmasked
};
// Refused: an unmasked frame, reserved bits set, an unknown opcode, a
// control frame that is split or longer than 125 bytes, or a payload over
// `max_payload`.
ClientFrame ParseClientFrame(std::string_view received, std::size_t max_payload);

}  // namespace host
