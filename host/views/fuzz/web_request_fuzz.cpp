// libFuzzer target for the web view's own policy over what a client sends
// (Beast parses the protocol and is not ours to fuzz): a head made of the
// input's lines, its absolute target taken apart, then the checks of its
// form, Host, Origin, token, length and codings, the query, and the JSON
// action a body asks for. Besides not
// crashing, it checks what every caller relies on: a refusal is a 4xx or
// 5xx status with a reason, access comes only with a token or from
// loopback, an action's values keep their ranges, and what is named back
// in an answer is UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "host/views/web_request.h"

namespace {

void Require(bool ok) {
  if (!ok) std::abort();
}

// A reason goes back as JSON text, which must be UTF-8 whatever was sent.
bool Utf8(const std::string& text) {
  try {
    nlohmann::json(text).dump();
    return true;
  } catch (const nlohmann::json::exception&) {
    return false;
  }
}

void RequireRefusal(const host::Refusal& r) {
  Require(r.status >= 400 && r.status < 600 && !r.why.empty() && Utf8(r.why));
}

// "METHOD TARGET\n" then "Name: value" lines up to an empty one; the rest is
// the body. Nothing here is checked: that is what the policy is for.
host::RequestHead HeadOf(std::string_view input, std::string_view* body) {
  host::RequestHead head;
  head.version = input.size() % 7 == 0 ? "HTTP/1.0" : "HTTP/1.1";
  auto line = [&] {
    const std::size_t nl = input.find('\n');
    const std::string_view l = input.substr(0, nl);
    input.remove_prefix(nl == std::string_view::npos ? input.size() : nl + 1);
    return l;
  };
  const std::string_view first = line();
  const std::size_t space = first.find(' ');
  head.method = std::string(first.substr(0, space));
  head.target = space == std::string_view::npos ? "" : std::string(first.substr(space + 1));
  while (!input.empty()) {
    const std::string_view l = line();
    if (l.empty()) break;
    const std::size_t colon = l.find(':');
    head.fields.push_back({std::string(l.substr(0, colon)),
                           colon == std::string_view::npos ? "" : std::string(l.substr(colon + 1))});
  }
  *body = input;
  return head;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  static const std::string allowed[] = {"127.0.0.1:8080", "localhost:8080", "[::1]:8080"};
  static const host::AccessTokens tokens{"full-token-0123456789", "watch-token-0123456789"};
  const host::RequestLimits limits;

  std::string_view body;
  host::RequestHead head = HeadOf(input, &body);
  const std::string sent_target = head.target;
  if (auto r = host::TakeAbsoluteForm(head)) {
    RequireRefusal(*r);
  } else if (head.target != sent_target) {
    // An absolute target leaves a path and the one Host it names.
    Require(head.target[0] == '/' && head.Values("Host").size() == 1);
  }
  for (const auto& r : {host::CheckHead(head, limits), host::CheckHost(head, allowed),
                        host::CheckOrigin(head, allowed), host::CheckActionHead(head)})
    if (r) RequireRefusal(*r);
  const host::BodyLength length = host::ReadBodyLength(head, limits.max_body);
  if (length.refusal)
    RequireRefusal(*length.refusal);
  else
    Require(length.bytes <= limits.max_body);
  for (bool loopback : {false, true}) {
    const host::AccessCheck access = host::CheckAccess(head, loopback, tokens);
    if (loopback) Require(access.access != host::Access::kNone);
    if (!loopback && access.access != host::Access::kNone)
      Require(access.token == (access.access == host::Access::kFull ? tokens.full : tokens.watch));
  }
  host::AcceptsGzip(head);
  if (auto x = host::QueryValue(head.Query(), "x")) host::ParseDecimal(*x, 1 << 20);
  if (auto gauge = host::QueryValue(head.Query(), "gauge")) Require(Utf8(host::Quote(*gauge)));
  auto action = host::ParseAction(head.Path(), body.substr(0, limits.max_body));
  if (auto* r = std::get_if<host::Refusal>(&action)) RequireRefusal(*r);
  if (auto* a = std::get_if<host::Action>(&action)) {
    if (auto* set = std::get_if<host::SetAction>(a))
      Require(set->input && set->value >= set->input->min && set->value <= set->input->max);
    if (auto* c = std::get_if<host::ControlAction>(a))
      Require(c->kind != host::ControlAction::kSpeed || c->speed == 1 || c->speed == 2 || c->speed == 4 ||
              c->speed == 8);
    if (auto* r = std::get_if<host::ReplayAction>(a))
      Require((r->kind != host::ReplayAction::kOpen || host::IsFlightFileName(r->file)) &&
              (r->kind != host::ReplayAction::kRate || (r->rate >= 0.25 && r->rate <= 16)) && r->update >= 0);
    if (auto* m = std::get_if<host::MarkAction>(a)) Require(m->text.size() <= 200);
  }
  if (auto file = host::QueryValue(head.Query(), "file")) {
    // A flight's name as a page sends it: never a path, whatever its escapes.
    const auto name = host::PercentDecoded(*file);
    if (name && host::IsFlightFileName(*name)) Require(name->find('/') == std::string::npos);
  }

  // The whole input as an action body, to each route.
  static constexpr std::string_view kPaths[] = {"/api/mouse", "/api/control", "/api/set", "/api/replay",
                                                "/api/mark"};
  action = host::ParseAction(kPaths[size % 5], input.substr(0, limits.max_body));
  if (auto* r = std::get_if<host::Refusal>(&action)) RequireRefusal(*r);
  if (auto n = host::ParseDecimal(input.substr(0, 24), 4096)) Require(*n <= 4096);
  return 0;
}
