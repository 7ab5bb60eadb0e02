// libFuzzer target for what the web view accepts from a client: the request
// head within its limits, the Host, Origin, length and upgrade checks, the
// query, the JSON action a body asks for, and a browser's WebSocket frame.
// Besides not crashing, it checks what every caller relies on: a complete
// head lies within the input and the limits, a refusal is a 4xx or 5xx
// status with a reason, and an action's values keep their ranges.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/views/web_request.h"
#include "host/views/websocket.h"

namespace {

void Require(bool ok) {
  if (!ok) std::abort();
}

void RequireRefusal(const host::Refusal& r) { Require(r.status >= 400 && r.status < 600 && !r.why.empty()); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  static const std::string allowed[] = {"127.0.0.1:8080", "localhost:8080", "[::1]:8080"};
  const host::RequestLimits limits;

  const host::HeadParse p = host::ParseRequestHead(input, limits);
  if (p.state == host::HeadParse::kRefused) RequireRefusal(p.refusal);
  if (p.state == host::HeadParse::kComplete) {
    Require(p.length <= input.size() && p.length <= limits.max_head);
    Require(p.head.fields.size() <= limits.max_header_lines);
    Require(!p.head.target.empty() && p.head.target[0] == '/');
    for (const auto& r : {host::CheckHost(p.head, allowed), host::CheckOrigin(p.head, allowed),
                          host::CheckActionHead(p.head)})
      if (r) RequireRefusal(*r);
    const host::BodyLength length = host::ReadBodyLength(p.head, limits.max_body);
    if (length.refusal)
      RequireRefusal(*length.refusal);
    else
      Require(length.bytes <= limits.max_body);
    auto upgrade = host::CheckWebSocketUpgrade(p.head);
    if (auto* r = std::get_if<host::Refusal>(&upgrade)) RequireRefusal(*r);
    if (auto* accept = std::get_if<std::string>(&upgrade)) Require(accept->size() == 28);
    if (auto x = host::QueryValue(p.head.Query(), "x")) host::ParseDecimal(*x, 1 << 20);
    // The body is what follows the head.
    const std::string_view body = input.substr(p.length);
    auto action = host::ParseAction(p.head.Path(), body.substr(0, limits.max_body));
    if (auto* r = std::get_if<host::Refusal>(&action)) RequireRefusal(*r);
    if (auto* a = std::get_if<host::Action>(&action)) {
      if (auto* set = std::get_if<host::SetAction>(a))
        Require(set->input && set->value >= set->input->min && set->value <= set->input->max);
      if (auto* c = std::get_if<host::ControlAction>(a))
        Require(c->kind != host::ControlAction::kSpeed || c->speed == 1 || c->speed == 2 || c->speed == 4 ||
                c->speed == 8);
    }
  }

  // The whole input as an action body, to each route, and as a frame.
  static constexpr std::string_view kPaths[] = {"/api/mouse", "/api/control", "/api/set"};
  auto action = host::ParseAction(kPaths[size % 3], input.substr(0, limits.max_body));
  if (auto* r = std::get_if<host::Refusal>(&action)) RequireRefusal(*r);
  const host::ClientFrame f = host::ParseClientFrame(input, 4096);
  if (f.state == host::ClientFrame::kFrame) Require(f.length <= input.size() && f.payload.size() <= 4096);
  if (auto n = host::ParseDecimal(input.substr(0, 24), 4096)) Require(*n <= 4096);
  return 0;
}
