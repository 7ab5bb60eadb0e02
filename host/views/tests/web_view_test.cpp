// The web view's server, in process, with the dial fixture on its panel: who it
// answers, what it refuses, and that points on the page reach the gauge's
// mouse list at the face point under them.
#include <gtest/gtest.h>
#include <httplib.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "host/views/tests/posix/raw_client.h"
#include "host/views/panel_picture.h"
#include "host/views/render.h"
#include "host/views/web_view.h"

namespace host {
namespace {

using json = nlohmann::json;
using testing::RawClient;
using namespace std::chrono_literals;

// dial's face (74 x 52) stands in a 148 x 104 box at (10, 10): twice its size.
constexpr const char* kPanel = "[Window00]\nsize_mm=200,150\ngauge00=dial_fixture!dial, 10,10,148,104\n";

class WebViewTest : public ::testing::Test {
 protected:
  void SetUp() override { Start(kPanel, TEST_MODULES_DIR, "at 600 end\n"); }
  void Start(std::string panel, std::string modules, std::string scenario, ServerLimits limits = {}) {
    ServeOptions options;
    options.log = log_info;
    options.limits = limits;
    options.port = 0;
    options.web_dir = WEB_DIR;
    view = std::make_unique<WebView>(
        [=] {
          auto sim = std::make_unique<Simulation>(ParsePanel(panel, "panel.cfg"), modules,
                                                  ParseScenario(scenario, "scenario"));
          sim->host().set_crash_log_folder(::testing::TempDir());
          return sim;
        },
        options);
    port = view->Bind();
    serving = std::thread([this] { view->Serve(); });
    client = std::make_unique<httplib::Client>("127.0.0.1", port);
    client->set_connection_timeout(5);
    client->set_read_timeout(5);
  }
  void TearDown() override {
    view->Stop();
    serving.join();
  }
  std::string Host() const { return "127.0.0.1:" + std::to_string(port); }
  httplib::Result PostJson(const std::string& path, const std::string& body, httplib::Headers headers = {}) {
    return client->Post(path.c_str(), headers, body, "application/json");
  }
  json State() { return json::parse(client->Get("/api/state")->body); }

  std::optional<LogInfo> log_info;  // the log the panel writes, if any
  std::unique_ptr<WebView> view;
  int port = 0;
  std::thread serving;
  std::unique_ptr<httplib::Client> client;
};

TEST(WebViewHosts, LoopbackAndTheBoundAddressOnly) {
  EXPECT_TRUE(IsLoopbackAddress("127.0.0.1"));
  EXPECT_TRUE(IsLoopbackAddress("127.1.2.3"));
  EXPECT_TRUE(IsLoopbackAddress("::1"));
  EXPECT_TRUE(IsLoopbackAddress("LocalHost"));
  EXPECT_FALSE(IsLoopbackAddress("0.0.0.0"));
  EXPECT_FALSE(IsLoopbackAddress("192.168.1.4"));
  EXPECT_FALSE(IsLoopbackAddress("::"));
  EXPECT_EQ(AllowedHosts("127.0.0.1", 8080),
            (std::vector<std::string>{"127.0.0.1:8080", "localhost:8080", "[::1]:8080"}));
  EXPECT_EQ(AllowedHosts("10.0.0.5", 8080).back(), "10.0.0.5:8080");
  EXPECT_EQ(AllowedHosts("fe80::1", 8080).back(), "[fe80::1]:8080");
  EXPECT_EQ(AllowedHosts("127.0.0.1", 80).size(), 6u) << "port 80 may be left out of Host";
}

TEST_F(WebViewTest, AnswersOnlyRequestsAddressedToIt) {
  struct Case {
    std::string host;
    int status;
  } cases[] = {
      {Host(), 200},
      {"localhost:" + std::to_string(port), 200},
      {"LOCALHOST:" + std::to_string(port), 200},
      {"[::1]:" + std::to_string(port), 200},
      {"attacker.example:" + std::to_string(port), 403},  // DNS rebinding
      {"127.0.0.1:" + std::to_string(port + 1), 403},
      {"127.0.0.1", 403},
  };
  for (const Case& c : cases) {
    auto r = client->Get("/api/state", {{"Host", c.host}});
    ASSERT_TRUE(r) << c.host;
    EXPECT_EQ(r->status, c.status) << c.host;
  }
}

// HTTP's own rules: HEAD, methods, OPTIONS, and the page's files cached by
// version and compressed.
TEST_F(WebViewTest, MethodsCachingAndCodingsAsHttpSays) {
  const std::string host = "Host: " + Host() + "\r\n";
  // Every request here closes its connection: what came before the close
  // is all of the answer.
  auto exchange = [&](std::string bytes) {
    bytes.insert(bytes.find("\r\n") + 2, "Connection: close\r\n");
    RawClient raw(port);
    raw.Send(bytes);
    raw.ReadUntil([](const std::string&) { return false; }, 10s);
    return raw.received();
  };
  auto header = [](const std::string& answer, const std::string& name) {
    const std::size_t at = answer.find("\r\n" + name + ": ");
    if (at == std::string::npos || at > answer.find("\r\n\r\n")) return std::string();
    const std::size_t from = at + name.size() + 4;
    return answer.substr(from, answer.find("\r\n", from) - from);
  };
  auto after_head = [](const std::string& answer) { return answer.substr(answer.find("\r\n\r\n") + 4); };

  const std::string got = exchange("GET /uplot.js HTTP/1.1\r\n" + host + "\r\n");
  const std::string head = exchange("HEAD /uplot.js HTTP/1.1\r\n" + host + "\r\n");
  EXPECT_EQ(head.substr(0, 12), "HTTP/1.1 200");
  EXPECT_EQ(header(head, "Content-Length"), header(got, "Content-Length")) << "HEAD says the length of GET";
  EXPECT_EQ(after_head(head), "") << "and sends no body";
  EXPECT_EQ(std::to_string(after_head(got).size()), header(got, "Content-Length"));

  struct Case {
    const char* name;
    std::string request;
    int status;
    const char* allow;  // the Allow header, when one is due
  } cases[] = {
      {"DELETE", "DELETE /api/state HTTP/1.1\r\n" + host + "\r\n", 405, "GET, HEAD, OPTIONS"},
      {"GET of an action", "GET /api/mouse HTTP/1.1\r\n" + host + "\r\n", 405, "POST, OPTIONS"},
      {"OPTIONS of a page", "OPTIONS /api/state HTTP/1.1\r\n" + host + "\r\n", 204, "GET, HEAD, OPTIONS"},
      {"OPTIONS *", "OPTIONS * HTTP/1.1\r\n" + host + "\r\n", 204, "GET, HEAD, POST, OPTIONS"},
      {"OPTIONS of nothing", "OPTIONS /nothing HTTP/1.1\r\n" + host + "\r\n", 404, ""},
  };
  for (const Case& c : cases) {
    const std::string answer = exchange(c.request);
    EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 " + std::to_string(c.status)) << c.name << ": " << answer;
    EXPECT_EQ(header(answer, "Allow"), c.allow) << c.name;
  }

  // The request forms RFC 9112 asks a server to take or to answer plainly,
  // and the Date every answer carries (RFC 9110).
  const struct {
    const char* name;
    std::string request;
    int status;
  } forms[] = {
      {"an absolute target of this server",
       "GET http://" + Host() + "/api/state HTTP/1.1\r\nHost: elsewhere.example\r\n\r\n", 200},
      {"an absolute target of this server without a Host",
       "GET http://" + Host() + "/api/state HTTP/1.1\r\n\r\n", 200},
      {"an absolute target of another server",
       "GET http://attacker.example/api/state HTTP/1.1\r\n" + host + "\r\n", 403},
      {"an absolute target of another scheme",
       "GET https://" + Host() + "/api/state HTTP/1.1\r\n" + host + "\r\n", 400},
      {"lines ended by LF alone", "GET /api/state HTTP/1.1\nHost: " + Host() + "\n\n", 400},
      {"a request line ended by LF alone", "GET /api/state HTTP/1.1\n" + host + "\r\n", 400},
  };
  for (const auto& f : forms) {
    RawClient raw(port);
    raw.Send(f.request);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(raw.Status(), f.status) << f.name << ": " << raw.received();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s) << f.name << ": answered at once";
    raw.ReadUntil([](const std::string& s) { return s.find("\r\n\r\n") != std::string::npos; }, 5s);
    EXPECT_TRUE(std::regex_search(raw.received(), std::regex("\r\nDate: [A-Z][a-z]{2}, \\d{2} [A-Z][a-z]{2} "
                                                             "\\d{4} \\d{2}:\\d{2}:\\d{2} GMT\r\n")))
        << f.name << ": " << raw.received();
  }
  // A client that waits for leave to send its body gets it.
  RawClient patient(port);
  const std::string body = R"({"action":"resume"})";
  patient.Send("POST /api/control HTTP/1.1\r\n" + host +
               "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\nExpect: 100-continue\r\n\r\n");
  EXPECT_EQ(patient.Status(), 100) << patient.received();
  patient.received().clear();
  patient.Send(body);
  EXPECT_EQ(patient.Status(), 200) << patient.received();

  // The page names its files by version: those are kept for good, and
  // asked again only by their tag otherwise.
  auto page = client->Get("/", {{"Accept-Encoding", "identity"}});
  ASSERT_TRUE(page);
  EXPECT_EQ(page->get_header_value("Cache-Control"), "no-cache");
  const std::size_t at = page->body.find("/app.js?v=");
  ASSERT_NE(at, std::string::npos) << page->body;
  const std::string versioned = page->body.substr(at, page->body.find('"', at) - at);
  auto app = client->Get(versioned, {{"Accept-Encoding", "identity"}});
  EXPECT_EQ(app->get_header_value("Cache-Control"), "public, max-age=31536000, immutable");
  auto stale = client->Get("/app.js?v=0000", {{"Accept-Encoding", "identity"}});
  EXPECT_EQ(stale->get_header_value("Cache-Control"), "no-cache") << "another version is not kept";
  const std::string etag = app->get_header_value("ETag");
  auto again = client->Get("/app.js", {{"If-None-Match", etag}, {"Accept-Encoding", "identity"}});
  EXPECT_EQ(again->status, 304);
  EXPECT_EQ(again->body, "");

  const std::string gz =
      exchange("GET /app.js HTTP/1.1\r\n" + host + "Accept-Encoding: gzip, br\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(header(gz, "Content-Encoding"), "gzip");
  EXPECT_NE(header(gz, "ETag"), etag) << "the gzipped bytes have a tag of their own";
  EXPECT_EQ(after_head(gz).substr(0, 2), "\x1f\x8b");
  EXPECT_LT(after_head(gz).size() * 2, app->body.size()) << "the script compresses well";
  EXPECT_EQ(client->Get("/api/state")->get_header_value("Cache-Control"), "no-store")
      << "live data is not kept";
}

TEST_F(WebViewTest, ActionsOnlyAsSameOriginJsonWithSmallBodies) {
  const std::string click = R"({"x":46,"y":60,"event":"click"})";
  struct Case {
    const char* name;
    httplib::Headers headers;
    std::string content_type;
    std::string body;
    int status;
  } cases[] = {
      {"own page",
       {{"Origin", "http://" + Host()}, {"Sec-Fetch-Site", "same-origin"}},
       "application/json",
       click,
       200},
      {"no origin (a tool)", {}, "application/json", click, 200},
      {"another origin", {{"Origin", "http://attacker.example"}}, "application/json", click, 403},
      {"another site", {{"Sec-Fetch-Site", "cross-site"}}, "application/json", click, 403},
      {"a form's type", {}, "text/plain", click, 415},
      {"a large body", {}, "application/json", std::string(5000, ' ') + click, 413},
  };
  for (const Case& c : cases) {
    auto r = client->Post("/api/mouse", c.headers, c.body, c.content_type.c_str());
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(r->status, c.status) << c.name << ": " << r->body;
  }
}

TEST_F(WebViewTest, ChecksEveryPoint) {
  struct Case {
    const char* body;
    int status;
  } cases[] = {
      {R"({"x":-1,"y":20,"event":"click"})", 400},
      {R"({"x":20,"y":99999,"event":"click"})", 400},
      {R"({"x":20.5,"y":20,"event":"click"})", 400},
      {R"({"x":"20","y":20,"event":"click"})", 400},
      {R"({"x":20,"event":"click"})", 400},
      {R"({"x":20,"y":20,"event":"drag"})", 400},
      {R"({"x":18446744073709551615,"y":20,"event":"click"})", 400},
      {R"(not json)", 400},
      {R"({"x":5,"y":5,"event":"click"})", 200},  // on the panel, off every gauge
  };
  for (const Case& c : cases) {
    auto r = PostJson("/api/mouse", c.body);
    ASSERT_TRUE(r) << c.body;
    EXPECT_EQ(r->status, c.status) << c.body << ": " << r->body;
  }
  EXPECT_EQ(client->Get("/api/hover?x=1e3&y=2")->status, 400);
  EXPECT_EQ(client->Get("/api/hover?x=-1&y=2")->status, 400);
  EXPECT_EQ(client->Get("/api/hover?x=2000&y=2")->status, 400) << "off the panel";
}

TEST_F(WebViewTest, PagePointsReachTheFacePointUnderThem) {
  // The box is twice the face: panel (10 + 2*18, 10 + 2*25) is face (18, 25),
  // in the left zone (+1000); face (55, 25) in the right zone (-1000).
  json left = json::parse(PostJson("/api/mouse", R"({"x":46,"y":60,"event":"click"})")->body);
  EXPECT_EQ(left["face"], json::array({18, 25}));
  EXPECT_EQ(left["reached"], true);
  json right = json::parse(PostJson("/api/mouse", R"({"x":120,"y":60,"event":"click"})")->body);
  EXPECT_EQ(right["face"], json::array({55, 25}));
  // A step event over a zone that takes only clicks reaches nothing.
  json step = json::parse(PostJson("/api/mouse", R"({"x":46,"y":60,"event":"step-up"})")->body);
  EXPECT_EQ(step["reached"], false);
  std::vector<std::uint32_t> values;
  ASSERT_TRUE(view->Call([&](Simulation& sim) {
    for (const RaisedEvent& e : sim.host().variables().events())
      if (e.id == 0x1009F) values.push_back(e.value);
  }));
  EXPECT_EQ(values, (std::vector<std::uint32_t>{1000, 4294966296u}));
}

// dial's clicks turn the OBI, and while the flight is paused the gauge shows
// the turn at once, its clock standing; so does a course typed by the pilot.
TEST_F(WebViewTest, WhilePausedWhatAPageChangesShowsAtOnce) {
  // The server copies what the simulation published on its next look.
  auto obi_text_other_than = [&](const std::string& old) {
    std::string text = old;
    for (int i = 0; i < 500 && text == old; ++i) {
      text = State()["readouts"][0]["texts"][1].get<std::string>();
      if (text == old) std::this_thread::sleep_for(10ms);
    }
    return text;
  };
  ASSERT_EQ(PostJson("/api/control", R"({"action":"pause"})")->status, 200);
  const json before = State();
  const std::string obi = before["readouts"][0]["texts"][1];
  EXPECT_EQ(PostJson("/api/mouse", R"({"x":46,"y":60,"event":"click"})")->status, 200);
  double course = -1;
  ASSERT_TRUE(view->Call([&](Simulation& sim) { course = sim.host().variables().Get(45); }));
  EXPECT_EQ(course, 1) << "one degree a click, from 0";
  const std::string turned = obi_text_other_than(obi);
  EXPECT_NE(turned, obi) << "the OBI readout shows the click while paused";
  EXPECT_EQ(PostJson("/api/set", R"({"name":"obi_course_deg","value":270})")->status, 200);
  EXPECT_NE(obi_text_other_than(turned), turned) << "and a typed course";
  const json after = State();
  EXPECT_EQ(after["t"], before["t"]) << "the clock stood";
  EXPECT_EQ(after["updates"], before["updates"]);
}

TEST_F(WebViewTest, HoverShowsCursorAndHelpText) {
  json h = json::parse(client->Get("/api/hover?x=46&y=60")->body);
  EXPECT_EQ(h["gauge"], "dial_fixture!dial");
  EXPECT_EQ(h["cursor"]["code"], 5);
  EXPECT_EQ(h["cursor"]["css"], "pointer");
  EXPECT_EQ(h["help"]["id"], 43874);
  EXPECT_NE(h["help"]["text"].get<std::string>().find("NAV1"), std::string::npos);
  EXPECT_EQ(h["steps"], false);
  // Over the OBI readout: what it shows, with its unit, and what a click does.
  EXPECT_EQ(h["readout"], "omni-bearing indicator course (OBI) (deg)");
  EXPECT_TRUE(h["line"].get<std::string>().starts_with(h["title"].get<std::string>() +
                                                       ": omni-bearing indicator course (OBI) (deg) — "))
      << h["line"];
  // Row 0 of the face lies outside both zones: the whole-face help, no cursor.
  json edge = json::parse(client->Get("/api/hover?x=46&y=10")->body);
  EXPECT_EQ(edge["cursor"]["code"], -1);
  EXPECT_EQ(edge["help"]["id"], 43874);
  json off = json::parse(client->Get("/api/hover?x=5&y=5")->body);
  EXPECT_TRUE(off["gauge"].is_null());
  // The page is told where each readout lies, in panel pixels (the face at
  // twice its size), so that a key reaches the help of each, and how tall
  // its digits' ink is (less than the box, which holds the whole cell), so
  // that it sizes the gauge for them to be read.
  const json panel = json::parse(client->Get("/api/panel")->body);
  const json& readouts = panel["gauges"][0]["readouts"];
  ASSERT_EQ(readouts.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(readouts[i]["box"], json::array({18, 18 + 32 * i, 88, 22}));
    EXPECT_GT(readouts[i]["digit"].get<double>(), 0.5 * 22) << readouts[i];
    EXPECT_LT(readouts[i]["digit"].get<double>(), 0.8 * 22) << readouts[i];
  }
}

// A gauge whose supervisor writes through a null pointer on the updates
// from 0.5 s until 0.55 s: one trapped fault.
class FaultingWebViewTest : public WebViewTest {
 protected:
  void SetUp() override {
    Start("[Window00]\ngauge00=fault_fixture!supervised, 0,0,40,20\n", TEST_MODULES_DIR,
          "at 0.5 set 9001 1\nat 0.55 set 9001 0\nat 600 end\n");
  }
};

TEST_F(FaultingWebViewTest, AFaultReportPausesUntilItsDialogIsClosed) {
  json s;
  for (int i = 0; i < 100; ++i) {
    s = State();
    if (!s["faults"]["open"].empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(s["faults"]["open"].size(), 1u);
  EXPECT_EQ(s["faults"]["open"][0]["caption"], "Error");
  EXPECT_EQ(s["faults"]["open"][0]["gauge"], "fault_fixture!supervised");
  EXPECT_EQ(s["faults"]["open"][0]["text"].get<std::string>().rfind(
                "An exception has occured.\nType: Access Violation.", 0),
            0u);
  EXPECT_TRUE(s["paused"].get<bool>());
  // The report is made inside the update that faulted, before that update is
  // counted: the flight stops once it has ended.
  const long faulting = std::lround(s["faults"]["open"][0]["t"].get<double>() * kUpdatesPerSecond);
  for (int i = 0; i < 100 && s["updates"].get<long>() <= faulting; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    s = State();
  }
  EXPECT_EQ(s["updates"].get<long>(), faulting + 1) << "the flight stops after the update that faulted";
  const long updates = s["updates"];
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(State()["updates"].get<long>(), updates) << "no update while the report is open";
  json after = json::parse(PostJson("/api/control", R"({"action":"ack-fault","seq":1})")->body);
  EXPECT_FALSE(after["paused"].get<bool>());
  EXPECT_TRUE(after["faults"]["open"].empty());
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  s = State();
  EXPECT_GT(s["updates"].get<long>(), updates) << "the flight goes on";
  EXPECT_EQ(s["faults"]["total"], 1) << "the action was put back: one fault";
}

// Opens the page's stream as a browser does and returns the client, the
// 101 answer read.
std::unique_ptr<RawClient> OpenStream(int port, const std::string& query = "", int status = 101) {
  auto c = std::make_unique<RawClient>(port);
  c->Send("GET /api/stream" + query + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
          "\r\nOrigin: http://127.0.0.1:" + std::to_string(port) +
          "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
          "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n");
  EXPECT_EQ(c->Status(), status) << query;
  c->ReadUntil([](const std::string& s) { return s.find("\r\n\r\n") != std::string::npos; }, 5s);
  const std::size_t end = c->received().find("\r\n\r\n");
  if (status == 101) {
    const std::string head = c->received().substr(0, end);
    EXPECT_NE(head.find("\r\nDate: "), std::string::npos) << head;
    EXPECT_EQ(head.find("Beast"), std::string::npos) << "the handshake names no library: " << head;
  }
  c->received().erase(0, end == std::string::npos ? 0 : end + 4);
  return c;
}

// The next whole server frame on a stream: opcode and payload.
std::pair<int, std::string> NextMessage(RawClient& c, std::chrono::milliseconds wait = 5s) {
  auto length = [](const std::string& s) -> std::size_t {
    if (s.size() < 2) return SIZE_MAX;
    std::size_t n = static_cast<unsigned char>(s[1]) & 0x7F, at = 2;
    if (n == 126) {
      if (s.size() < 4) return SIZE_MAX;
      n = (static_cast<std::size_t>(static_cast<unsigned char>(s[2])) << 8) |
          static_cast<unsigned char>(s[3]);
      at = 4;
    } else if (n == 127) {
      if (s.size() < 10) return SIZE_MAX;
      n = 0;
      for (int i = 2; i < 10; ++i) n = (n << 8) | static_cast<unsigned char>(s[i]);
      at = 10;
    }
    return s.size() >= at + n ? at + n : SIZE_MAX;
  };
  const std::string& got = c.ReadUntil([&](const std::string& s) { return length(s) != SIZE_MAX; }, wait);
  const std::size_t whole = length(got);
  if (whole == SIZE_MAX) return {-1, ""};
  const std::size_t header = whole - (static_cast<unsigned char>(got[1]) & 0x7F) < 126
                                 ? 2
                                 : ((static_cast<unsigned char>(got[1]) & 0x7F) == 126 ? 4 : 10);
  std::pair<int, std::string> m{got[0] & 0x0F, got.substr(header, whole - header)};
  c.received().erase(0, whole);
  return m;
}

TEST_F(WebViewTest, AStreamGivesTheFlightThenWholeAndChangedFrames) {
  // The dial moves with the flight: its first and third readouts change as it flies.
  auto stream = OpenStream(port);
  auto hello = NextMessage(*stream);
  ASSERT_EQ(hello.first, 1);
  const json h = json::parse(hello.second);
  EXPECT_EQ(h["type"], "hello");
  EXPECT_EQ(h["panel"]["gauges"][0]["title"], "Test dial");
  std::vector<std::string> inputs;
  for (const json& i : h["pilot_inputs"]) inputs.push_back(i["name"]);
  EXPECT_EQ(inputs, (std::vector<std::string>{"pilot_throttle_frac", "pilot_pitch_up_deg", "pilot_bank_deg",
                                              "ap_heading_bug_deg", "ap_altitude_target_ft",
                                              "ap_vertical_speed_target_fpm", "obi_course_deg"}));
  std::vector<json> frames;
  for (int i = 0; i < 200 && frames.size() < 3; ++i) {
    auto m = NextMessage(*stream);
    ASSERT_NE(m.first, -1) << "the stream went quiet";
    if (m.first != 2) continue;
    const std::uint32_t n = static_cast<unsigned char>(m.second[0]) |
                            static_cast<unsigned char>(m.second[1]) << 8 |
                            static_cast<unsigned char>(m.second[2]) << 16 |
                            static_cast<unsigned>(static_cast<unsigned char>(m.second[3])) << 24;
    json f = json::parse(m.second.substr(4, n));
    EXPECT_EQ(m.second.substr(4 + n + 1, 3), "PNG");
    frames.push_back(f);
  }
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_TRUE(frames[0]["whole"].get<bool>()) << "a page starts with the whole panel";
  EXPECT_EQ(frames[0]["rects"][0], json::array({0, 0, frames[0]["width"], frames[0]["height"]}));
  EXPECT_FALSE(frames[1]["whole"].get<bool>());
  EXPECT_LT(frames[1]["seq"].get<int>(), frames[2]["seq"].get<int>());
  for (const json& r : frames[1]["rects"])
    EXPECT_LE(r[2].get<int>() * r[3].get<int>(), 148 * 104) << "only tiles of the gauge that changed";
  const json s = State();
  EXPECT_GE(s["frames"]["painted"].get<int>(), 3);
  EXPECT_EQ(client->Get("/data_log.txt")->status, 404) << "a panel that writes no log offers none";
  EXPECT_EQ(client->Get("/../etc/passwd")->status, 404);
}

// A panel whose module describes a log it writes: the server follows that
// file in the folder the gauges run in, charts it as described and offers it.
class LoggingWebViewTest : public WebViewTest {
 protected:
  void SetUp() override {
    const std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) / "web_view_log";
    std::filesystem::create_directories(folder);
    // An earlier run's log, written an hour ago.
    std::ofstream(folder / "flight-1.log", std::ios::binary)
        << "Recording Enabled\nindex\tTAS\n    0\t 999.0\t    1\n    1\t 999.0\t    1\n";
    std::filesystem::last_write_time(folder / "flight-1.log",
                                     std::filesystem::file_time_type::clock::now() - 1h);
    started_in = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    log_info = LogInfo{"flight-1.log",
                       9,
                       {{"index", "samples", "sample number", "time"},
                        {"TAS", std::string(kAirspeedUnit), "true airspeed", "speed"}},
                       {{"stall", "0/1", "stall warning", "attitude", true}},
                       "press REC",
                       "Recording Enabled",
                       "",
                       "mph"};
    Start(kPanel, TEST_MODULES_DIR, "at 600 end\n");
  }
  void TearDown() override {
    WebViewTest::TearDown();
    std::filesystem::current_path(started_in);
  }
  std::filesystem::path started_in;
};

// The next log message on a stream for which `wanted` holds, or null.
template <typename Wanted>
json NextLog(RawClient& stream, Wanted wanted) {
  for (int i = 0; i < 400; ++i) {
    const auto [opcode, payload] = NextMessage(stream);
    if (opcode < 0) break;  // nothing came in time
    if (opcode != 1) continue;
    const json m = json::parse(payload);
    if (m["type"] == "log" && wanted(m)) return m;
  }
  return json();
}

TEST_F(LoggingWebViewTest, ChartsTheLogAsItsModuleDescribesItAndOffersItByItsName) {
  auto stream = OpenStream(port);
  const json hello = json::parse(NextMessage(*stream).second);
  EXPECT_EQ(hello["log"]["file"], "flight-1.log");
  EXPECT_EQ(hello["log"]["start"], "press REC") << "how the recorder starts, as its module says";
  EXPECT_EQ(hello["log"]["present"], false) << "the log in the folder is an earlier run's";
  EXPECT_TRUE(hello["log"]["rows"].empty());
  // This flight's recorder starts the file anew.
  std::ofstream("flight-1.log", std::ios::binary)
      << "Recording Enabled\nindex\tTAS\n    4\t 100.0\t    1\n    5\t 101.0\t    0\n";
  const json log = NextLog(*stream, [](const json& m) { return !m["rows"].empty(); });
  ASSERT_FALSE(log.is_null()) << "no rows of the log sent";
  const json& columns = log["columns"];
  ASSERT_EQ(columns.size(), 2u);
  EXPECT_EQ(columns[0]["name"], "true airspeed");
  EXPECT_EQ(columns[0]["unit"], "mph")
      << "no gauge gives an airspeed unit: the log's own, as its module says";
  EXPECT_EQ(columns[1]["title"], "stall") << "the untitled field, by its name";
  EXPECT_EQ(columns[1]["flag"], true);
  // Sample 4 is taken at update (4 + 1) * 9, 18 updates a second.
  EXPECT_EQ(log["rows"][0], json::array({2.5, 100.0, 1.0}));
  const auto got = client->Get("/flight-1.log");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->status, 200);
  EXPECT_EQ(got->get_header_value("Content-Disposition"), "attachment; filename=\"flight-1.log\"");
  EXPECT_EQ(client->Get("/data_log.txt")->status, 404) << "the log is offered by its own name only";

  // A restart: the charts start over, and the log is the last flight's
  // until the new flight's recorder writes it.
  ASSERT_EQ(PostJson("/api/control", R"({"action":"restart"})")->status, 200);
  const json reset = NextLog(*stream, [](const json& m) { return m["reset"] == true; });
  ASSERT_FALSE(reset.is_null());
  EXPECT_EQ(reset["present"], false);
  EXPECT_TRUE(reset["rows"].empty());
  auto next_page = OpenStream(port);
  const json again = json::parse(NextMessage(*next_page).second);
  EXPECT_EQ(again["log"]["present"], false) << again["log"];
  EXPECT_TRUE(again["log"]["rows"].empty());
}

TEST_F(WebViewTest, PaintsNothingWhileNoPageIsOpen) {
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(State()["frames"]["painted"], 0);
  {
    auto stream = OpenStream(port);
    for (int i = 0; i < 100 && State()["frames"]["painted"] == 0; ++i) std::this_thread::sleep_for(20ms);
  }
  for (int i = 0; i < 100 && State()["server"]["streams"] != 0; ++i) std::this_thread::sleep_for(20ms);
  const json before = State();
  EXPECT_GT(before["frames"]["painted"].get<int>(), 0);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(State()["frames"]["painted"], before["frames"]["painted"]) << "the page closed: no more painting";
}

// The header of the next frame on a stream; a picture of millions of
// pixels may take the sanitized build more than the usual wait to paint.
json NextFrameHeader(RawClient& stream, std::chrono::milliseconds wait = 5s) {
  for (int i = 0; i < 200; ++i) {
    auto m = NextMessage(stream, wait);
    if (m.first == -1) break;
    if (m.first != 2) continue;
    std::uint32_t n = 0;
    for (int b = 3; b >= 0; --b) n = n << 8 | static_cast<unsigned char>(m.second[b]);
    return json::parse(m.second.substr(4, n));
  }
  ADD_FAILURE() << "no frame came";
  return json::object();
}

// A page on a screen with more pixels asks for them, within the cap, and
// pages point in panel pixels whatever the scale.
TEST_F(WebViewTest, PaintsAtTheScaleThePagesAskFor) {
  for (const char* bad : {"?scale=0", "?scale=9", "?scale=2.5", "?scale=x"}) OpenStream(port, bad, 400);
  const json panel = json::parse(client->Get("/api/panel")->body);
  const int width = panel["width"], height = panel["height"];
  auto sharp = OpenStream(port, "?scale=3");
  json f = NextFrameHeader(*sharp);
  for (int i = 0; i < 50 && f["width"] != 3 * width; ++i) f = NextFrameHeader(*sharp);
  EXPECT_EQ(f["width"], 3 * width);
  EXPECT_EQ(f["height"], 3 * height);
  EXPECT_EQ(f["scale"], 3);
  json left = json::parse(PostJson("/api/mouse", R"({"x":46,"y":60,"event":"click"})")->body);
  EXPECT_EQ(left["face"], json::array({18, 25})) << "a point in panel pixels";
  sharp.reset();  // the sharp page goes: a plain one gets the panel at its size
  auto plain = OpenStream(port, "?scale=1");
  for (int i = 0; i < 50 && f["width"] != width; ++i) f = NextFrameHeader(*plain);
  EXPECT_EQ(f["width"], width);
  EXPECT_EQ(f["scale"], 1);
}

// A desktop's page of the whole panel and a phone's page of dial alone.
class TwoGaugeWebViewTest : public WebViewTest {
 protected:
  void SetUp() override {
    Start(std::string(kPanel) + "gauge01=pair_fixture!left, 170,10,254,43\n", TEST_MODULES_DIR,
          "at 600 end\n");
  }
  // The status's list of what the simulation paints: scale → gauges.
  std::map<int, json> Painting() {
    std::map<int, json> painting;
    const json state = State();
    for (const json& p : state["frames"]["painting"]) painting[p["scale"].get<int>()] = p["gauges"];
    return painting;
  }
};

// Pages that hold their streams open unread while more are opened: a slow
// (sanitized) build must not drop them for not reading.
class PatientTwoGaugeWebViewTest : public WebViewTest {
 protected:
  void SetUp() override {
    ServerLimits limits;
    limits.stream_stall = 10min;
    Start(std::string(kPanel) + "gauge01=pair_fixture!left, 170,10,762,129\n", TEST_MODULES_DIR,
          "at 600 end\n", limits);
  }
};

// A small gauge filling a phone is painted at the phone's pixels (up to 8x);
// no picture holds more pixels than a 4096 x 2560 screen, and those above
// the panel's own size together no more than three such, whatever the pages ask.
TEST_F(PatientTwoGaugeWebViewTest, APageGetsItsScaleWithinThePixelsAPictureMayHold) {
  const json panel = json::parse(client->Get("/api/panel")->body);
  const long width = panel["width"], height = panel["height"];
  constexpr long kPicture = 4096L * 2560L;
  auto phone = OpenStream(port, "?scale=8&gauge=dial");
  json f = NextFrameHeader(*phone, 60s);
  EXPECT_EQ(f["scale"], 8);
  EXPECT_EQ(f["rects"], json::array({json::array({80, 80, 148 * 8, 104 * 8})}));
  // The whole panel at ever smaller scales, then each gauge alone, until
  // more is asked than all pictures may hold: the last pages give way.
  std::vector<std::unique_ptr<RawClient>> pages;
  long asked = 148L * 104 * 64;
  int lowered = 0;
  for (const auto& [query, pixels] :
       std::vector<std::pair<std::string, long>>{{"?scale=8", width * height * 64},
                                                 {"?scale=7", width * height * 49},
                                                 {"?scale=6", width * height * 36},
                                                 {"?scale=5", width * height * 25},
                                                 {"?scale=8&gauge=left", 762L * 129 * 64},
                                                 {"?scale=7&gauge=dial", 148L * 104 * 49},
                                                 {"?scale=6&gauge=left", 762L * 129 * 36},
                                                 {"?scale=6&gauge=dial", 148L * 104 * 36}}) {
    pages.push_back(OpenStream(port, query));
    f = NextFrameHeader(*pages.back(), 60s);
    const int want = std::stoi(query.substr(7));
    if (query == "?scale=8") {
      int whole = 8;
      while (whole > 1 && width * height * whole * whole > kPicture) --whole;
      EXPECT_EQ(f["scale"], whole) << "the whole panel at the largest scale a picture may hold";
      asked += width * height * whole * whole - pixels;
    }
    asked += pixels;
    lowered += f["scale"].get<int>() < want;
  }
  ASSERT_GT(asked, 3 * kPicture) << "the panel is too small for this test";
  EXPECT_GT(lowered, 0);
  long held = 0;
  const json pictures = State()["frames"]["pictures"];
  EXPECT_EQ(pictures.size(), pages.size() + 1) << "every page kept: " << pictures;
  for (const json& p : pictures) {
    const long pixels = p["region"][2].get<long>() * p["region"][3].get<long>() * p["scale"].get<long>() *
                        p["scale"].get<long>();
    EXPECT_LE(pixels, kPicture) << p;
    held += pixels;
  }
  EXPECT_LE(held, 3 * kPicture) << pictures;
}

// Each page is painted at its own scale with its own gauges: the desktop's
// frames stay at 1x while a phone shows dial at 3x, the phone's frames hold
// dial alone, a second phone shares its picture, and once the phones go
// nothing is painted at 3x.
TEST_F(TwoGaugeWebViewTest, EachPageGetsItsGaugesAtItsScale) {
  for (const char* bad :
       {"?gauge=nope", "?gauge=", "?scale=3&gauge=dial2", "?gauge=left&scale=9", "?gauge=\xff\xfe"})
    OpenStream(port, bad, 400);
  {
    RawClient refused(port);
    refused.Send("GET /api/stream?gauge=nope HTTP/1.1\r\nHost: " + Host() + "\r\nOrigin: http://" + Host() +
                 "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
                 "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n");
    refused.ReadUntil([](const std::string& s) { return s.find('}') != std::string::npos; }, 5s);
    EXPECT_NE(refused.received().find("the panel has no gauge named 'nope'"), std::string::npos)
        << refused.received();
  }
  {
    RawClient page(port);  // a gauge's page by a name that is not UTF-8: refused, and the server goes on
    page.Send("GET /gauge/\xff\xfe HTTP/1.1\r\nHost: " + Host() + "\r\n\r\n");
    EXPECT_EQ(page.Status(), 404);
  }
  const json panel = json::parse(client->Get("/api/panel")->body);
  const int width = panel["width"], height = panel["height"];
  const json dial3 = json::array({30, 30, 148 * 3, 104 * 3});  // dial's box at 3x
  auto desktop = OpenStream(port, "?scale=1");
  EXPECT_EQ(NextFrameHeader(*desktop)["width"], width);
  auto phone = OpenStream(port, "?scale=3&gauge=dial");
  json f = NextFrameHeader(*phone);
  EXPECT_TRUE(f["whole"].get<bool>());
  EXPECT_EQ(f["rects"], json::array({dial3}))
      << "its first frame: dial whole, where it lies on the panel at 3x";
  EXPECT_EQ(f["width"], 3 * width) << "a header speaks of the whole panel at its scale";
  EXPECT_EQ(f["height"], 3 * height);
  for (int i = 0; i < 4; ++i) {
    f = NextFrameHeader(*phone);
    EXPECT_EQ(f["scale"], 3);
    for (const json& r : f["rects"])
      EXPECT_TRUE(r[0] >= 30 && r[1] >= 30 && r[0].get<int>() + r[2].get<int>() <= 30 + 148 * 3 &&
                  r[1].get<int>() + r[3].get<int>() <= 30 + 104 * 3)
          << "within dial: " << r;
    const json d = NextFrameHeader(*desktop);
    EXPECT_EQ(d["scale"], 1) << "the desktop's page stays at its own scale";
    EXPECT_EQ(d["width"], width);
  }
  EXPECT_EQ(Painting(), (std::map<int, json>{{1, {"dial_fixture!dial", "pair_fixture!left"}},
                                             {3, {"dial_fixture!dial"}}}));
  // Another phone, asking by the gauge's label: the same picture, a key frame of its own.
  auto second = OpenStream(port, "?scale=3&gauge=dial_fixture!dial");
  f = NextFrameHeader(*second);
  EXPECT_TRUE(f["whole"].get<bool>());
  EXPECT_EQ(f["rects"], json::array({dial3}));
  const json pictures = State()["frames"]["pictures"];
  ASSERT_EQ(pictures.size(), 2u) << pictures;
  EXPECT_EQ(pictures[1]["streams"], 2) << pictures;
  phone.reset();
  second.reset();
  auto painting = Painting();
  for (int i = 0; i < 250 && painting.count(3); ++i, std::this_thread::sleep_for(20ms)) painting = Painting();
  EXPECT_EQ(painting, (std::map<int, json>{{1, {"dial_fixture!dial", "pair_fixture!left"}}}))
      << "the phones gone, nothing is painted at 3x";
  EXPECT_EQ(NextFrameHeader(*desktop)["width"], width) << "the desktop's page goes on";
}

TEST_F(WebViewTest, PilotInputsWithinTheirRanges) {
  EXPECT_EQ(PostJson("/api/set", R"({"name":"pilot_bank_deg","value":-20})")->status, 200);
  EXPECT_EQ(PostJson("/api/set", R"({"name":"pilot_bank_deg","value":-90})")->status, 400);
  EXPECT_EQ(PostJson("/api/set", R"({"name":"altitude_ft","value":9000})")->status, 400);
  double bank = 0;
  ASSERT_TRUE(view->Call([&](Simulation& sim) { bank = sim.host().variables().Get(9003); }));
  EXPECT_EQ(bank, -20);
  EXPECT_EQ(State()["pilot"]["pilot_bank_deg"], -20);
}

// What a well-run server refuses before any handler sees it, on the wire.
TEST_F(WebViewTest, RefusesWhatBreaksTheLimits) {
  const std::string host = "Host: " + Host() + "\r\n";
  std::string lines;
  for (int i = 0; i < 101; ++i) lines += "X-" + std::to_string(i) + ": v\r\n";
  const std::string post = "POST /api/mouse HTTP/1.1\r\n" + host + "Content-Type: application/json\r\n";
  struct Case {
    const char* name;
    std::string bytes;
    int status;
  } cases[] = {
      {"101 header lines", "GET /api/state HTTP/1.1\r\n" + host + lines + "\r\n", 431},
      {"20 KiB of head", "GET /api/state HTTP/1.1\r\n" + host + "X: " + std::string(20000, 'a') + "\r\n\r\n",
       431},
      {"the good Host first, then another",
       "GET /api/state HTTP/1.1\r\n" + host + "Host: evil.example\r\n\r\n", 400},
      {"Content-Length abc", post + "Content-Length: abc\r\n\r\n", 400},
      {"Content-Length -1", post + "Content-Length: -1\r\n\r\n", 400},
      {"a body that is not JSON", post + "Content-Length: 5\r\n\r\nhello", 400},
      {"HTTP/2", "GET / HTTP/2.0\r\n" + host + "\r\n", 505},
      {"a method it does not take", "DELETE /api/state HTTP/1.1\r\n" + host + "Content-Length: 0\r\n\r\n",
       405},
  };
  for (const Case& c : cases) {
    RawClient raw(port);
    raw.Send(c.bytes);
    EXPECT_EQ(raw.Status(), c.status) << c.name << ": " << raw.received();
  }
  RawClient raw(port);
  raw.Send(post + "Content-Length: 5\r\n\r\nhello");
  raw.ReadUntil([](const std::string& s) { return s.find("}") != std::string::npos; }, 5s);
  EXPECT_NE(raw.received().find("not JSON"), std::string::npos) << "a distinct error: " << raw.received();
}

class LimitedWebViewTest : public WebViewTest {
 protected:
  void SetUp() override {
    ServerLimits limits;
    limits.request_deadline = 300ms;
    limits.max_per_client = 4;
    Start(kPanel, TEST_MODULES_DIR, "at 600 end\n", limits);
  }
};

TEST_F(LimitedWebViewTest, SlowSendersAreLetGoAndCapsHold) {
  // Four connections that send a byte now and then hold the cap, not the server.
  std::vector<std::unique_ptr<RawClient>> slow;
  for (int i = 0; i < 4; ++i) {
    slow.push_back(std::make_unique<RawClient>(port));
    slow.back()->Send("G");
  }
  RawClient fifth(port);
  EXPECT_EQ(fifth.Status(), 429) << "the cap for one address: " << fifth.received();
  const auto started = std::chrono::steady_clock::now();
  for (auto& c : slow) {
    c->Send("ET /api/state HTTP/1.1\r\n");
    EXPECT_EQ(c->Status(), 408);
  }
  const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("slow senders answered 408 after %.2f s (deadline 0.3 s)\n", waited);
  EXPECT_LT(waited, 3.0);
  slow.clear();  // the refused ones hang up; their places free up
  int status = 0;
  for (int i = 0; i < 50 && status != 200; ++i, std::this_thread::sleep_for(20ms)) {
    auto r = client->Get("/api/state");
    status = r ? r->status : 0;
  }
  EXPECT_EQ(status, 200) << "the server goes on";
}

// A panel too large to paint: the page says why, and the server and the
// flight go on.
class UnpaintableWebViewTest : public WebViewTest {
 protected:
  void SetUp() override {
    Start("[Window00]\ngauge00=dial_fixture!dial, 40000,10,100\n", TEST_MODULES_DIR, "at 600 end\n");
  }
};

TEST_F(UnpaintableWebViewTest, SaysWhyAndGoesOn) {
  auto error = [](const json& state) {
    auto it = state.find("error");
    return it != state.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  json s = State();
  for (int i = 0; i < 50 && error(s).empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    s = State();
  }
  EXPECT_NE(error(s), "");
  const long updates = s.value("updates", 0L);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_GT(State().value("updates", 0L), updates) << "the flight goes on";
}

// A flight flown again with its timeline: the dial's heading ramps, so
// every update paints another picture.
class ReplayWebViewTest : public WebViewTest {
 protected:
  static constexpr int kUpdates = 120;
  void SetUp() override {
    ServeOptions options;
    options.port = 0;
    options.web_dir = WEB_DIR;
    auto plan = std::make_shared<ReplayPlan>();
    plan->file = "flight.db";
    plan->title = "Replay of a test flight";
    for (int i = 1; i <= kUpdates; ++i) plan->times.push_back(i / 18.0);
    plan->markers = {{50, 50 / 18.0, "pilot", "steady"}};
    plan->series_names = {"altitude_ft"};
    plan->series = {{1000, std::nan("")}};
    plan->every = 100;
    plan->make = [] {
      return std::make_unique<Simulation>(ParsePanel(kPanel, "panel.cfg"), TEST_MODULES_DIR,
                                          ParseScenario("at 0 ramp 25 60000 over 20\nat 600 end\n", "s"));
    };
    options.replay = plan;
    view = std::make_unique<WebView>(
        []() -> std::unique_ptr<Simulation> { throw std::runtime_error("no live flight"); }, options);
    port = view->Bind();
    serving = std::thread([this] { view->Serve(); });
    client = std::make_unique<httplib::Client>("127.0.0.1", port);
    client->set_connection_timeout(5);
    client->set_read_timeout(10);
  }
  // The panel as the replay shows it now: its update and every pixel.
  std::pair<long, std::vector<unsigned char>> Shown() {
    long updates = -1;
    std::vector<unsigned char> pixels;
    EXPECT_TRUE(view->Call([&](Simulation& sim) {
      updates = sim.updates();
      Renderer renderer;
      cairo_surface_t* s =
          renderer.RenderPanel(sim.host(), LayOut(ParsePanel(kPanel, "panel.cfg"), sim.host()));
      cairo_surface_flush(s);
      const unsigned char* data = cairo_image_surface_get_data(s);
      pixels.assign(data, data + cairo_image_surface_get_stride(s) * cairo_image_surface_get_height(s));
    }));
    return {updates, pixels};
  }
  json Timeline(const std::string& body) {
    auto r = PostJson("/api/replay", body);
    EXPECT_EQ(r->status, 200) << body << ": " << r->body;
    return json::parse(r->body);
  }
};

TEST_F(ReplayWebViewTest, AnUpdateShowsTheSamePixelsHoweverItIsReached) {
  const json first = Timeline(R"({"seek":60})");
  EXPECT_EQ(first["update"], 60);
  EXPECT_EQ(first["paused"], true) << "a replay opens still, at its start";
  const auto forward = Shown();
  ASSERT_EQ(forward.first, 60);
  EXPECT_NE(forward.second, (Timeline(R"({"seek":61})"), Shown().second)) << "the ramp moves the dial";
  Timeline(R"({"seek":90})");
  EXPECT_EQ(Timeline(R"({"seek":60})")["update"], 60) << "back: flown again from the start";
  EXPECT_EQ(Shown(), forward);
  Timeline(R"({"step":-1})");
  EXPECT_EQ(Timeline(R"({"step":1})")["update"], 60);
  EXPECT_EQ(Shown(), forward);
  EXPECT_EQ(Timeline(R"({"at":3.3333333333333335})")["update"], 60) << "the update whose clock is that time";
  EXPECT_EQ(Shown(), forward);
  EXPECT_EQ(Timeline(R"({"seek":100000})")["update"], kUpdates) << "no further than the recording";
}

TEST_F(ReplayWebViewTest, TakesNoPressesAndStopsAtItsEnd) {
  for (auto [path, body] : {std::pair{"/api/mouse", R"({"x":46,"y":60,"event":"click"})"},
                            {"/api/set", R"({"name":"obi_course_deg","value":270})"},
                            {"/api/mark", R"({"text":"here"})"}}) {
    auto r = PostJson(path, body);
    EXPECT_EQ(r->status, 409) << path;
    EXPECT_NE(r->body.find("replay"), std::string::npos) << r->body;
  }
  const json timeline = json::parse(client->Get("/api/replay")->body)["replay"];
  EXPECT_EQ(timeline["updates"], kUpdates);
  EXPECT_EQ(timeline["markers"][0]["text"], "steady");
  EXPECT_EQ(timeline["series"]["altitude_ft"], json::parse("[1000, null]")) << "unknown is null, never 0";
  EXPECT_EQ(Timeline(R"({"rate":16})")["rate"], 16);
  Timeline(R"({"seek":100})");
  ASSERT_EQ(PostJson("/api/control", R"({"action":"resume"})")->status, 200);
  json state = State();
  for (int i = 0; i < 500 && !(state["paused"] == true && state["updates"] == kUpdates); ++i) {
    std::this_thread::sleep_for(10ms);
    state = State();
  }
  EXPECT_EQ(state["updates"], kUpdates);
  EXPECT_EQ(state["paused"], true) << "the replay stands at its last update";
  EXPECT_EQ(Shown().first, kUpdates);
}

// The live flight: a mark goes only where the flight is recorded.
TEST_F(WebViewTest, AMarkNeedsARecording) {
  auto r = PostJson("/api/mark", R"({"text":"here"})");
  EXPECT_EQ(r->status, 409);
  EXPECT_NE(r->body.find("not recorded"), std::string::npos) << r->body;
  EXPECT_EQ(PostJson("/api/replay", R"({"seek":3})")->status, 409) << "no timeline moves a live flight";
}

}  // namespace
}  // namespace host
