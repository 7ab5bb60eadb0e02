// The request checks as pure functions: what a head, a length, a host, a
// token and an action body must be, row by row.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "framework/gauge_records.h"
#include "host/views/web_request.h"

namespace host {
namespace {

const std::vector<std::string> kAllowed = {"127.0.0.1:8080", "localhost:8080", "[::1]:8080"};

// A head as Beast hands it over: "Name: value" lines split at the colon.
RequestHead Parsed(const std::string& method, const std::string& lines, std::string target = "/api/mouse") {
  // The method, target and version come from the arguments (always HTTP/1.1); the fields start
  // empty and are filled line by line.
  RequestHead head{method, std::move(target), "HTTP/1.1", {}};
  // Each line must end in "\r\n"; an empty string gives a head with no fields, as the "no host"
  // row needs.
  for (std::size_t at = 0; at < lines.size();) {
    const std::size_t end = lines.find("\r\n", at);
    const std::string line = lines.substr(at, end - at);
    const std::size_t colon = line.find(':');
    // The value starts two characters past the colon, skipping ": ". For example, "Host: a\r\n"
    // gives the name "Host" and the value "a", and `at` moves to 9, the string's end.
    head.fields.push_back({line.substr(0, colon), line.substr(colon + 2)});
    at = end + 2;
  }
  return head;
}

// Checks what CheckHead refuses under the default RequestLimits. From the rows: 100 header lines
// pass and 101 get 431, "*" is taken only with OPTIONS, an absolute target gets 400, HTTP/2.0 gets
// 505 and HTTP/1.0 is taken.
TEST(RequestChecks, WhatTheParserLeavesToUs) {
  const RequestLimits limits;
  std::string hundred;
  // Exactly 100 lines, "X-0: v" to "X-99: v". Appending "X-last" makes the 101 that crosses the
  // limit.
  for (int i = 0; i < 100; ++i) hundred += "X-" + std::to_string(i) + ": v\r\n";
  struct Case {
    const char* name;
    RequestHead head;
    int status;  // 0: taken
  } cases[] = {
      {"a plain GET", Parsed("GET", "Host: a\r\n", "/"), 0},
      {"100 header lines", Parsed("GET", hundred, "/"), 0},
      {"101 header lines", Parsed("GET", hundred + "X-last: v\r\n", "/"), 431},
      {"an absolute target", Parsed("GET", "Host: a\r\n", "http://a/"), 400},
      {"OPTIONS *", Parsed("OPTIONS", "Host: a\r\n", "*"), 0},
      {"GET *", Parsed("GET", "Host: a\r\n", "*"), 400},
      {"HTTP/2.0", {"GET", "/", "HTTP/2.0", {}}, 505},
      {"HTTP/1.0", {"GET", "/", "HTTP/1.0", {}}, 0},
  };
  // A missing refusal counts as status 0, so one column holds both outcomes.
  for (const Case& c : cases) {
    const auto refusal = CheckHead(c.head, limits);
    EXPECT_EQ(refusal ? refusal->status : 0, c.status) << c.name;
  }
}

// Each row runs three independent checks on the same head. Duplicate Host fields are refused even
// when both are allowed. A POST needs a plain decimal length of at most 4096, while a DELETE
// without one passes as having no body.
TEST(RequestChecks, HostOriginAndLength) {
  struct Case {
    const char* name;
    std::string method, lines;
    // The expected status of CheckHost, CheckOrigin and ReadBodyLength, in that order; 0 means the
    // check passed.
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
      {"no length on a DELETE: no body", "DELETE", "Host: localhost:8080\r\n", 0, 0, 0},
  };
  for (const Case& c : cases) {
    const RequestHead head = Parsed(c.method, c.lines);
    // An empty optional maps to 0, matching the table's "passed".
    auto status = [](const std::optional<Refusal>& r) { return r ? r->status : 0; };
    EXPECT_EQ(status(CheckHost(head, kAllowed)), c.host) << c.name;
    EXPECT_EQ(status(CheckOrigin(head, kAllowed)), c.origin) << c.name;
    // 4096 is the body limit for these rows: "4097 bytes" is one over it and gets 413.
    EXPECT_EQ(status(ReadBodyLength(head, 4096).refusal), c.length) << c.name;
  }
}

// ParseAction turns a path and its body into either an Action or a Refusal. Each row checks the
// status, and for a refusal, that its sentence holds the row's fragment.
TEST(RequestChecks, ActionsFromTheirBodies) {
  struct Case {
    const char* path;
    const char* body;
    int status;            // 0: an action
    // An empty fragment is found in any string, since find("") returns 0. Rows without one, such
    // as the 404 for "/api/fly", check only the status.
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
      // Named back cut at 40 bytes: never within a character, which would make the answer's JSON throw.
      {"/api/control", R"({"action":"abcdefghijabcdefghijabcdefghijabcdefghi\u00e9"})", 400, "'abcdefghij"},
      {"/api/set", R"({"name":"pilot_throttle_frac","value":0.7})", 0},
      {"/api/set", R"({"name":"ap_heading_bug_deg","value":360})", 0},
      {"/api/set", R"({"name":"pilot_bank_deg","value":-46})", 400, "between -45 and 45"},
      {"/api/set", R"({"name":"pilot_throttle_frac","value":"1"})", 400, "a number"},
      {"/api/set", R"({"name":"altitude_ft","value":5000})", 400, "pilot's inputs"},
      {"/api/replay", R"({"seek":0})", 0},
      {"/api/replay", R"({"seek":-1})", 400, "0 or more"},
      {"/api/replay", R"({"seek":1.5})", 400, "update number"},
      {"/api/replay", R"({"at":75.5})", 0},
      {"/api/replay", R"({"at":-2})", 400, "0 or more"},
      {"/api/replay", R"({"step":-1})", 0},
      {"/api/replay", R"({"step":2})", 400, "1 or -1"},
      {"/api/replay", R"({"rate":0.25})", 0},
      {"/api/replay", R"({"rate":16})", 0},
      {"/api/replay", R"({"rate":32})", 400, "0.25 and 16"},
      {"/api/replay", R"({"rate":0.1})", 400, "0.25 and 16"},
      {"/api/replay", R"({"open":"flight-2026-12-15T10-00-00Z.db"})", 0},
      // A name, never a path: nothing a page sends reaches another file.
      {"/api/replay", R"({"open":"../secret.db"})", 400, "without a folder"},
      {"/api/replay", R"({"open":"/etc/passwd"})", 400, "without a folder"},
      {"/api/replay", R"({"open":"a\\b.db"})", 400, "without a folder"},
      {"/api/replay", R"({"live":true})", 0},
      {"/api/replay", R"({"jump":1})", 400, "seek, at, step"},
      {"/api/mark", R"({"text":"test point 4 steady"})", 0},
      {"/api/mark", R"({"text":"two\nlines"})", 400, "one line"},
      {"/api/mark", R"({"text":7})", 400, "the mark's words"},
      {"/api/fly", R"({})", 404},
  };
  for (const Case& c : cases) {
    auto r = ParseAction(c.path, c.body);
    const auto* refusal = std::get_if<Refusal>(&r);
    EXPECT_EQ(refusal ? refusal->status : 0, c.status) << c.path << " " << c.body;
    if (refusal) {
      EXPECT_NE(refusal->why.find(c.why), std::string::npos) << c.body << ": " << refusal->why;
      // nlohmann's dump throws on invalid UTF-8 by default. This catches a refusal that cuts the
      // echoed name inside a multi-byte character.
      EXPECT_NO_THROW(nlohmann::json(refusal->why).dump()) << c.body;
    }
  }
  auto click = ParseAction("/api/mouse", R"({"x":20,"y":30,"event":"step-up"})");
  // std::get throws if ParseAction refused, failing the test before the field checks.
  const auto& m = std::get<MouseAction>(std::get<Action>(click));
  EXPECT_EQ(m.x, 20);
  EXPECT_EQ(m.event, MouseStepUp);
}

// Who gets in from beyond loopback: the token of either link, in the
// query or the cookie, and nothing else.
TEST(RequestChecks, AccessByToken) {
  // The full link's token comes first and the watching link's second, as the rows granting kFull
  // and kWatch show.
  const AccessTokens tokens{"full-token-0123456789", "watch-token-0123456789"};
  struct Case {
    const char* name;
    bool loopback;
    std::string target, lines;
    Access access;
    // Whether the granted token came from the query string rather than the cookie.
    bool from_query;
  } cases[] = {
      {"loopback needs no token", true, "/", "", Access::kFull, false},
      {"loopback with a wrong token", true, "/?token=nothing-of-ours-0123", "", Access::kFull, false},
      {"the watching link opened on this machine watches", true, "/?token=watch-token-0123456789", "",
       Access::kWatch, true},
      {"so does its cookie", true, "/", "Cookie: panel_token=watch-token-0123456789\r\n", Access::kWatch,
       false},
      {"the network without one", false, "/", "", Access::kNone, false},
      {"the link", false, "/?token=full-token-0123456789", "", Access::kFull, true},
      {"the watching link", false, "/?a=1&token=watch-token-0123456789", "", Access::kWatch, true},
      {"the cookie", false, "/api/state", "Cookie: a=b; panel_token=full-token-0123456789\r\n", Access::kFull,
       false},
      {"a watching cookie, the full link", false, "/?token=full-token-0123456789",
       "Cookie: panel_token=watch-token-0123456789\r\n", Access::kFull, true},
      {"a token cut short", false, "/?token=full-token-012345678", "", Access::kNone, false},
      {"a token run on", false, "/?token=full-token-01234567890", "", Access::kNone, false},
      {"another cookie's value", false, "/", "Cookie: other=full-token-0123456789\r\n", Access::kNone, false},
      {"an empty token", false, "/?token=", "Cookie: panel_token=\r\n", Access::kNone, false},
  };
  // Each row builds a GET with the given target and cookie lines, then compares both the access
  // level and where the token came from.
  for (const Case& c : cases) {
    const AccessCheck check = CheckAccess(Parsed("GET", c.lines, c.target), c.loopback, tokens);
    EXPECT_EQ(check.access, c.access) << c.name;
    EXPECT_EQ(check.from_query, c.from_query) << c.name;
  }
  // With no tokens configured, an empty query token grants nothing from the network.
  EXPECT_EQ(CheckAccess(Parsed("GET", "", "/?token="), false, AccessTokens{}).access, Access::kNone)
      << "no tokens: nobody from the network";
  // 16 characters pass and 15 do not; a ';' is refused even at a passing length.
  EXPECT_TRUE(IsWellFormedToken("abcdefghijklmnop"));
  EXPECT_FALSE(IsWellFormedToken("abcdefghijklmno")) << "15 characters";
  EXPECT_FALSE(IsWellFormedToken("abcdefghijklmnop;")) << "a cookie separator";
}

// From the rows: the coding's name matches case-insensitively, any spelling of q=0 refuses gzip,
// q=0.001 accepts it, and "x-gzip" does not count.
TEST(RequestChecks, GzipByAcceptEncoding) {
  struct Case {
    const char* value;
    bool gzip;
  } cases[] = {
      {"gzip, deflate, br", true}, {"br;q=1.0, GZIP;q=0.5", true}, {"gzip;q=0", false},
      {"gzip; q=0.000", false},    {"gzip;q=0.001", true},         {"deflate", false},
      {"x-gzip", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AcceptsGzip(Parsed("GET", std::string("Accept-Encoding: ") + c.value + "\r\n")), c.gzip)
        << c.value;
  // With no Accept-Encoding header at all, the answer is sent uncompressed.
  EXPECT_FALSE(AcceptsGzip(Parsed("GET", ""))) << "no Accept-Encoding";
}

}  // namespace
}  // namespace host
