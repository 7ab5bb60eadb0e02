// The web view's server, in process, with the nav gauge on its panel: who it
// answers, what it refuses, and that points on the page reach the gauge's
// mouse list at the face point under them.
#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "host/views/web_view.h"

namespace host {
namespace {

using json = nlohmann::json;

// nav's face (74 x 52) stands in a 148 x 104 box at (10, 10): twice its size.
constexpr const char* kPanel = "[Window00]\nsize_mm=200,150\ngauge00=bearing_readout!nav, 10,10,148,104\n";

class WebViewTest : public ::testing::Test {
 protected:
  void SetUp() override { Start(kPanel, MODULES_DIR, "at 600 end\n"); }
  void Start(std::string panel, std::string modules, std::string scenario) {
    ServeOptions options;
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
  auto r = client->Get("/api/hover?x=1e3&y=2");
  EXPECT_EQ(r->status, 400);
  EXPECT_EQ(client->Get("/frame.png?after=-1")->status, 400);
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

TEST_F(WebViewTest, HoverShowsCursorAndHelpText) {
  json h = json::parse(client->Get("/api/hover?x=46&y=60")->body);
  EXPECT_EQ(h["gauge"], "bearing_readout!nav");
  EXPECT_EQ(h["cursor"]["code"], 5);
  EXPECT_EQ(h["cursor"]["css"], "pointer");
  EXPECT_EQ(h["help"]["id"], 43874);
  EXPECT_NE(h["help"]["text"].get<std::string>().find("NAV1"), std::string::npos);
  EXPECT_EQ(h["steps"], false);
  // Row 0 of the face lies outside both zones: the whole-face help, no cursor.
  json edge = json::parse(client->Get("/api/hover?x=46&y=10")->body);
  EXPECT_EQ(edge["cursor"]["code"], -1);
  EXPECT_EQ(edge["help"]["id"], 43874);
  json off = json::parse(client->Get("/api/hover?x=5&y=5")->body);
  EXPECT_TRUE(off["gauge"].is_null());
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

TEST_F(WebViewTest, FramesArePngsNumberedInOrder) {
  auto first = client->Get("/frame.png");
  ASSERT_EQ(first->status, 200);
  EXPECT_EQ(first->body.substr(1, 3), "PNG");
  const auto seq = std::stoull(first->get_header_value("X-Frame"));
  auto next = client->Get(("/frame.png?after=" + std::to_string(seq)).c_str());
  EXPECT_GT(std::stoull(next->get_header_value("X-Frame")), seq);
  EXPECT_EQ(client->Get("/data_log.txt")->status, 404) << "nothing recorded in this folder";
  EXPECT_EQ(client->Get("/../etc/passwd")->status, 404);
}

// A panel too large to paint: the page says why, and the server and the
// flight go on.
class UnpaintableWebViewTest : public WebViewTest {
 protected:
  void SetUp() override {
    Start("[Window00]\ngauge00=bearing_readout!nav, 40000,10,100\n", MODULES_DIR, "at 600 end\n");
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

}  // namespace
}  // namespace host
