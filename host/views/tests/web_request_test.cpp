// The request checks as pure functions: what a head, a length, a host and an
// action body must be, row by row.
#include <gtest/gtest.h>

#include "framework/gauge_records.h"
#include "host/views/web_request.h"
#include "host/views/websocket.h"

namespace host {
namespace {

const std::vector<std::string> kAllowed = {"127.0.0.1:8080", "localhost:8080", "[::1]:8080"};

std::string Head(const std::string& lines) { return "GET / HTTP/1.1\r\n" + lines + "\r\n"; }

TEST(RequestHead, KeepsTheLimitsAndTheForm) {
  const RequestLimits limits;
  std::string hundred, hundred_and_one;
  for (int i = 0; i < 100; ++i) hundred += "X-" + std::to_string(i) + ": v\r\n";
  hundred_and_one = hundred + "X-last: v\r\n";
  struct Case {
    const char* name;
    std::string bytes;
    HeadParse::State state;
    int status;  // when refused
  } cases[] = {
      {"a plain GET", Head("Host: a\r\n"), HeadParse::kComplete, 0},
      {"LF line ends", "GET / HTTP/1.1\nHost: a\n\n", HeadParse::kComplete, 0},
      {"half a head", "GET / HTTP/1.1\r\nHost: a\r\n", HeadParse::kIncomplete, 0},
      {"100 header lines", Head(hundred), HeadParse::kComplete, 0},
      {"101 header lines", Head(hundred_and_one), HeadParse::kRefused, 431},
      {"17 KiB of one header", Head("X: " + std::string(17 * 1024, 'a') + "\r\n"), HeadParse::kRefused, 431},
      {"17 KiB not yet ended", "GET / HTTP/1.1\r\nX: " + std::string(17 * 1024, 'a'), HeadParse::kRefused,
       431},
      {"a folded line", Head("Host: a\r\n b\r\n"), HeadParse::kRefused, 400},
      {"a space before the colon", Head("Host : a\r\n"), HeadParse::kRefused, 400},
      {"a control character", Head(std::string("X: a\x01") + "b\r\n"), HeadParse::kRefused, 400},
      {"a bare CR", Head("X: a\rb\r\n"), HeadParse::kRefused, 400},
      {"an absolute target", "GET http://a/ HTTP/1.1\r\n\r\n", HeadParse::kRefused, 400},
      {"two spaces", "GET  / HTTP/1.1\r\n\r\n", HeadParse::kRefused, 400},
      {"HTTP/2.0", "GET / HTTP/2.0\r\n\r\n", HeadParse::kRefused, 505},
      {"not HTTP", "GET / SPDY/1\r\n\r\n", HeadParse::kRefused, 400},
  };
  for (const Case& c : cases) {
    const HeadParse p = ParseRequestHead(c.bytes, limits);
    EXPECT_EQ(p.state, c.state) << c.name;
    if (c.state == HeadParse::kRefused) {
      EXPECT_EQ(p.refusal.status, c.status) << c.name << ": " << p.refusal.why;
    }
    if (c.state == HeadParse::kComplete) {
      EXPECT_EQ(p.length, c.bytes.size()) << c.name;
    }
  }
}

RequestHead Parsed(const std::string& method, const std::string& lines) {
  HeadParse p = ParseRequestHead(method + " /api/mouse HTTP/1.1\r\n" + lines + "\r\n", RequestLimits());
  EXPECT_EQ(p.state, HeadParse::kComplete) << lines;
  return p.head;
}

TEST(RequestChecks, HostOriginAndLength) {
  struct Case {
    const char* name;
    std::string method, lines;
    int host, origin, length;  // status of each check, 0 passed
  } cases[] = {
      {"own page", "POST", "Host: 127.0.0.1:8080\r\nOrigin: http://127.0.0.1:8080\r\nContent-Length: 5\r\n",
       0, 0, 0},
      {"names differ in case", "GET", "Host: LOCALHOST:8080\r\n", 0, 0, 0},
      {"no host", "GET", "", 400, 0, 0},
      {"good host first, then another", "GET", "Host: 127.0.0.1:8080\r\nHost: evil.example\r\n", 400, 0, 0},
      {"two good hosts", "GET", "Host: 127.0.0.1:8080\r\nHost: 127.0.0.1:8080\r\n", 400, 0, 0},
      {"a rebound name", "GET", "Host: evil.example:8080\r\n", 403, 0, 0},
      {"another origin", "POST",
       "Host: localhost:8080\r\nOrigin: http://evil.example\r\nContent-Length: 1\r\n", 0, 403, 0},
      {"an https origin", "POST",
       "Host: localhost:8080\r\nOrigin: https://localhost:8080\r\nContent-Length: 1\r\n", 0, 403, 0},
      {"cross-site fetch", "POST",
       "Host: localhost:8080\r\nSec-Fetch-Site: cross-site\r\nContent-Length: 1\r\n", 0, 403, 0},
      {"length abc", "POST", "Host: localhost:8080\r\nContent-Length: abc\r\n", 0, 0, 400},
      {"length -1", "POST", "Host: localhost:8080\r\nContent-Length: -1\r\n", 0, 0, 400},
      {"length +5", "POST", "Host: localhost:8080\r\nContent-Length: +5\r\n", 0, 0, 400},
      {"length 2^64", "POST", "Host: localhost:8080\r\nContent-Length: 18446744073709551616\r\n", 0, 0, 400},
      {"two lengths", "POST", "Host: localhost:8080\r\nContent-Length: 5\r\nContent-Length: 5\r\n", 0, 0,
       400},
      {"4097 bytes", "POST", "Host: localhost:8080\r\nContent-Length: 4097\r\n", 0, 0, 413},
      {"chunked", "POST", "Host: localhost:8080\r\nTransfer-Encoding: chunked\r\n", 0, 0, 411},
      {"no length on a POST", "POST", "Host: localhost:8080\r\n", 0, 0, 411},
  };
  for (const Case& c : cases) {
    const RequestHead head = Parsed(c.method, c.lines);
    auto status = [](const std::optional<Refusal>& r) { return r ? r->status : 0; };
    EXPECT_EQ(status(CheckHost(head, kAllowed)), c.host) << c.name;
    EXPECT_EQ(status(CheckOrigin(head, kAllowed)), c.origin) << c.name;
    EXPECT_EQ(status(ReadBodyLength(head, 4096).refusal), c.length) << c.name;
  }
}

TEST(RequestChecks, ActionsFromTheirBodies) {
  struct Case {
    const char* path;
    const char* body;
    int status;            // 0: an action
    const char* why = "";  // a part of the refusal's sentence
  } cases[] = {
      {"/api/mouse", R"({"x":20,"y":30,"event":"click"})", 0},
      {"/api/mouse", R"({"x":20,"y":30,"event":"step-down"})", 0},
      {"/api/mouse", "not json", 400, "not JSON"},
      {"/api/mouse", R"({"x":20,"y":30,"event":"click")", 400, "not JSON"},
      {"/api/mouse", "[1,2]", 400, "JSON object"},
      {"/api/mouse", R"({"x":20,"y":30,"event":"drag"})", 400, "event must be"},
      {"/api/mouse", R"({"x":20.5,"y":30,"event":"click"})", 400, "whole numbers"},
      {"/api/mouse", R"({"x":18446744073709551615,"y":30,"event":"click"})", 400, "whole numbers"},
      {"/api/control", R"({"action":"pause"})", 0},
      {"/api/control", R"({"action":"speed","speed":4})", 0},
      {"/api/control", R"({"action":"speed","speed":3})", 400, "1, 2, 4 or 8"},
      {"/api/control", R"({"action":"ack-fault","seq":-1})", 400, "seq"},
      {"/api/control", R"({"action":"jump"})", 400, "unknown action"},
      {"/api/set", R"({"name":"pilot_throttle_frac","value":0.7})", 0},
      {"/api/set", R"({"name":"ap_heading_bug_deg","value":360})", 0},
      {"/api/set", R"({"name":"pilot_bank_deg","value":-46})", 400, "between -45 and 45"},
      {"/api/set", R"({"name":"pilot_throttle_frac","value":"1"})", 400, "a number"},
      {"/api/set", R"({"name":"altitude_ft","value":5000})", 400, "pilot's inputs"},
      {"/api/fly", R"({})", 404},
  };
  for (const Case& c : cases) {
    auto r = ParseAction(c.path, c.body);
    const auto* refusal = std::get_if<Refusal>(&r);
    EXPECT_EQ(refusal ? refusal->status : 0, c.status) << c.path << " " << c.body;
    if (refusal) {
      EXPECT_NE(refusal->why.find(c.why), std::string::npos) << c.body << ": " << refusal->why;
    }
  }
  auto click = ParseAction("/api/mouse", R"({"x":20,"y":30,"event":"step-up"})");
  const auto& m = std::get<MouseAction>(std::get<Action>(click));
  EXPECT_EQ(m.x, 20);
  EXPECT_EQ(m.event, MouseStepUp);
}

TEST(WebSocket, HandshakeAndFrames) {
  // The handshake's example in RFC 6455, section 1.3.
  RequestHead head =
      Parsed("GET",
             "Host: localhost:8080\r\nUpgrade: websocket\r\nConnection: keep-alive, Upgrade\r\n"
             "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n");
  auto accept = CheckWebSocketUpgrade(head);
  ASSERT_TRUE(std::holds_alternative<std::string>(accept));
  EXPECT_EQ(std::get<std::string>(accept), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
  head.fields.push_back({"Sec-WebSocket-Key", "AAAAAAAAAAAAAAAAAAAAAA=="});
  EXPECT_EQ(std::get<Refusal>(CheckWebSocketUpgrade(head)).status, 400) << "two keys";

  std::string frame;
  AppendWebSocketFrame(&frame, kWsBinary, std::string(70000, 'x'));
  EXPECT_EQ(frame.substr(0, 2), std::string("\x82\x7F", 2)) << "a 64-bit length past 65535 bytes";
  EXPECT_EQ(frame.size(), 70000u + 10);

  // A masked close from a browser, whole, then cut short.
  const std::string close =
      std::string("\x88\x82", 2) + std::string("\x01\x02\x03\x04", 4) + std::string("\x02\xEA", 2);
  ClientFrame f = ParseClientFrame(close, 4096);
  ASSERT_EQ(f.state, ClientFrame::kFrame);
  EXPECT_EQ(f.opcode, kWsClose);
  EXPECT_EQ(f.payload, std::string("\x03\xE8", 2)) << "1000, unmasked";
  EXPECT_EQ(ParseClientFrame(close.substr(0, 5), 4096).state, ClientFrame::kIncomplete);
  EXPECT_EQ(ParseClientFrame(std::string("\x88\x02\x03\xE8", 4), 4096).state, ClientFrame::kRefused)
      << "unmasked";
  EXPECT_EQ(ParseClientFrame(std::string("\x82\xFF") + std::string(8, '\x7F'), 4096).state,
            ClientFrame::kRefused)
      << "a length past the limit";
}

}  // namespace
}  // namespace host
